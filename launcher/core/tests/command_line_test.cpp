#include <gtest/gtest.h>
#include <set>
#include <string>
#include "command_line.h"

namespace {

// The expected texts fix where the program name ends. A name that starts with a quote ends at the
// closing one, so "x y"z rest leaves z rest, while a quote later in the name does not shield a
// blank: name"a b" c leaves b" c. Blanks before the arguments go, those after them stay.
TEST(CommandLine, ArgumentString) {
    struct Row {
        const char* name;
        const wchar_t* commandLine;
        const wchar_t* arguments;
    } rows[] = {
        {"empty", L"", L""},
        {"name only", L"launcher.exe", L""},
        {"name and blanks", L"launcher.exe  \t ", L""},
        {"two arguments", L"launcher.exe a b", L"a b"},
        {"blanks, tabs, case, quotes", L"launcher.exe\t \t Mixed CASE  \"q r\" \t",
         L"Mixed CASE  \"q r\" \t"},
        {"quoted name with blanks", L"\"C:\\My Install\\launcher.exe\" /S /D=C:\\A B",
         L"/S /D=C:\\A B"},
        {"text right after the closing quote", L"\"x y\"z rest", L"z rest"},
        {"unclosed quote", L"\"unclosed rest", L""},
        {"quote inside an unquoted name", L"name\"a b\" c", L"b\" c"},
        {"empty quoted name", L"\"\" arg", L"arg"},
        {"empty quoted argument", L"launcher.exe \"\"", L"\"\""},
        {"leading blank: empty name", L"  launcher.exe x", L"launcher.exe x"},
        {"control characters", L"launcher.exe\x01\x1f\x20x\x01y", L"x\x01y"},
        {"Cyrillic name and argument", L"\"C:\\\x414\x43C\\l.exe\" /D=C:\\Users\\\x414\x43C",
         L"/D=C:\\Users\\\x414\x43C"},
        // The characters whose code-page-932 trail bytes are 0x5C, and one
        // above 0xFF whose low byte is a blank: whole characters, never a
        // separator.
        {"no trail bytes in wide text", L"\x8868\x30BD.exe \x8868", L"\x8868"},
        {"low byte of a blank",
         L"a\x0120"
         L"b c",
         L"c"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.arguments, FindArgumentString(r.commandLine)) << r.name;
}

// Files that exist, for the program-part rule.
bool InSet(void* context, const wchar_t* path) {
    // `context` is the set handed to the function under test. The match is exact, case and
    // extension included, so a row finds just the spellings it lists.
    return static_cast<std::set<std::wstring>*>(context)->count(path) != 0;
}

// The folder's length is passed along with the joined path, as it tells ComposeCommandLine where
// the value begins.
std::wstring Compose(const std::wstring& folder, const std::wstring& value,
                     const std::set<std::wstring>& files, const std::wstring& arguments = L"") {
    std::wstring path = folder + value;
    // Filled beforehand, so that a failing call that leaves the buffer alone shows up as "(none,
    // buffer not emptied)".
    wchar_t buffer[COMMAND_LINE_SIZE] = L"old";
    // The callback's context is a plain void pointer, to which a const set does not convert.
    std::set<std::wstring> copy = files;
    if (!ComposeCommandLine(buffer, COMMAND_LINE_SIZE, path.c_str(), folder.size(),
                            arguments.c_str(), InSet, &copy))
        return buffer[0] == 0 ? L"(none)" : L"(none, buffer not emptied)";
    return buffer;
}

// The folder itself contains a blank, so the rows also show that the search for the program's end
// starts after it. With the files a and a b, the value a b c gives the program a b and the option
// c.
TEST(CommandLine, ProgramAndOptions) {
    const std::wstring f = L"D:\\My Install\\";
    struct Row {
        const char* name;
        std::wstring value;
        // Full paths that InSet reports as files. Some are decoys: My Setup\set.exe would be found
        // if the value were cut at the blank inside set up.exe and ".exe" were added.
        std::set<std::wstring> files;
        // Ends in a blank in the rows that succeed, because one stands ahead of the launcher's
        // arguments, which are empty here.
        std::wstring commandLine;
    } rows[] = {
        {"no blank: the whole value, never looked at",
         L"setup.exe",
         {},
         L"\"D:\\My Install\\setup.exe\" "},
        {"program and options",
         L"Setup\\setup.exe /quiet /norestart",
         {f + L"Setup\\setup.exe"},
         L"\"D:\\My Install\\Setup\\setup.exe\" /quiet /norestart "},
        {"blanks in the program's name",
         L"My Setup\\set up.exe /q",
         {f + L"My Setup\\set up.exe"},
         L"\"D:\\My Install\\My Setup\\set up.exe\" /q "},
        {"longest that names a file",
         L"a b c",
         {f + L"a", f + L"a b"},
         L"\"D:\\My Install\\a b\" c "},
        {"the whole value when it names a file",
         L"a b",
         {f + L"a", f + L"a b"},
         L"\"D:\\My Install\\a b\" "},
        {"\".exe\" added to a name without one",
         L"Setup\\setup /S",
         {f + L"Setup\\setup.exe"},
         L"\"D:\\My Install\\Setup\\setup\" /S "},
        {"no \".exe\" for a name with an extension",
         L"x.com /S",
         {f + L"x.com.exe"},
         L"\"D:\\My Install\\x.com /S\" "},
        {"options keep their blanks and tabs",
         L"s.exe  /a\t\"b c\"",
         {f + L"s.exe"},
         L"\"D:\\My Install\\s.exe\"  /a\t\"b c\" "},
        {"no part names a file: the whole value",
         L"absent.exe /q",
         {},
         L"\"D:\\My Install\\absent.exe /q\" "},
        {"a folder's blank never ends the program",
         L"setup.exe /q",
         {L"D:\\My", L"D:\\My.exe"},
         L"\"D:\\My Install\\setup.exe /q\" "},
        {"quoted program",
         L"\"Setup\\set up.exe\" /q",
         {},
         L"\"D:\\My Install\\Setup\\set up.exe\" /q "},
        {"quoted program, options right after the quote",
         L"\"s.exe\"/q",
         {},
         L"\"D:\\My Install\\s.exe\"/q "},
        {"quoted program alone", L"\"s.exe\"", {}, L"\"D:\\My Install\\s.exe\" "},
        {"quote without its closing quote", L"\"s.exe /q", {f + L"\"s.exe"}, L"(none)"},
        {"empty quotes", L"\"\" /q", {}, L"(none)"},
        {"quote inside the program", L"set\"up.exe", {}, L"(none)"},
        {"quote inside the program with options", L"a\"b /q", {}, L"(none)"},
        {"quotes in the options",
         L"s.exe /D=\"C:\\a b\"",
         {f + L"s.exe"},
         L"\"D:\\My Install\\s.exe\" /D=\"C:\\a b\" "},
        // Values as the INI reader hands them over when the written value
        // opened and ended with a quote; "set.exe" is the decoy that the
        // longest-name rule would find.
        {"reader dropped the quotes: quoted last option",
         L"My Setup\\set up.exe\" /title \"My Product",
         {f + L"My Setup\\set.exe", f + L"My Setup\\set up.exe"},
         L"\"D:\\My Install\\My Setup\\set up.exe\" /title \"My Product\" "},
        {"reader dropped the quotes: quoted option alone",
         L"My Setup\\set up.exe\" \"/S",
         {f + L"My Setup\\set.exe", f + L"My Setup\\set up.exe"},
         L"\"D:\\My Install\\My Setup\\set up.exe\" \"/S\" "},
        {"reader dropped the quotes: program not looked for, tab",
         L"a b.exe\"\t\"/S\" \"/D=x",
         {f + L"a.exe"},
         L"\"D:\\My Install\\a b.exe\"\t\"/S\" \"/D=x\" "},
        {"a name's closing quote whose later quotes do not pair",
         L"My Setup\\set up.exe\" /S",
         {f + L"My Setup\\set.exe", f + L"My Setup\\set up.exe"},
         L"(none)"},
        {"a name's closing quote with a pair after it",
         L"set up.exe\" \"a\" /S",
         {f + L"set.exe"},
         L"(none)"},
        {"a quote after \"=\" opens an option",
         L"s.exe /msg=\" hi\"",
         {f + L"s.exe"},
         L"\"D:\\My Install\\s.exe\" /msg=\" hi\" "},
        {"a quote inside an option word",
         L"s.exe /v\"/qn x\"",
         {f + L"s.exe"},
         L"\"D:\\My Install\\s.exe\" /v\"/qn x\" "},
        {"a quoted option after a blank",
         L"My Setup\\set up.exe \"/S\"",
         {f + L"My Setup\\set.exe", f + L"My Setup\\set up.exe"},
         L"\"D:\\My Install\\My Setup\\set up.exe\" \"/S\" "},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.commandLine, Compose(f, r.value, r.files)) << r.name;
    EXPECT_EQ(L"\"D:\\My Install\\s.exe\" /q /x \"y\"",
              Compose(f, L"s.exe /q", {f + L"s.exe"}, L"/x \"y\""))
        << "options, then the launcher's arguments";
}

// What the platform starts for a composed command line: the quoted program
// when that file exists, or with ".exe" added when its file name has none;
// "(nothing)" otherwise.
std::wstring StartedProgram(const std::wstring& commandLine, const std::set<std::wstring>& files) {
    if (commandLine.empty() || commandLine[0] != L'"')
        return L"(nothing)";
    std::wstring program = commandLine.substr(1, commandLine.find(L'"', 1) - 1);
    if (files.count(program) != 0)
        return program;
    size_t name = program.rfind(L'\\');
    bool extension =
        program.find(L'.', name == std::wstring::npos ? 0 : name) != std::wstring::npos;
    if (!extension && files.count(program + L".exe") != 0)
        return program + L".exe";
    return L"(nothing)";
}

// Options that pass quotes on to an inner installer, and the quoted forms
// whose outer pair the INI reader drops. Every row but those marked
// "quoted" starts what the longest-name rule alone started; a quoted row
// is written as `"..."` in the INF file and listed as it arrives.
// "set.exe" is the decoy that a name cut at the program's blank would
// start.
TEST(CommandLine, QuotesInOptionsAndDroppedOuterQuotes) {
    const std::wstring f = L"D:\\My Install\\";
    const std::set<std::wstring> setup = {f + L"Setup\\setup.exe"};
    const std::set<std::wstring> both = {f + L"My Setup\\set.exe", f + L"My Setup\\set up.exe"};
    const std::set<std::wstring> decoy = {f + L"My Setup\\set.exe"};
    const std::wstring program = f + L"Setup\\setup.exe";
    const std::wstring spaced = f + L"My Setup\\set up.exe";
    struct Row {
        const char* name;
        std::wstring value;
        std::set<std::wstring> files;
        std::wstring started;     // the program the platform starts, or "(nothing)"
        std::wstring commandLine; // when something starts
    } rows[] = {
        {"/v with a blank before the inner options", L"Setup\\setup.exe /s /v\" /qn\"", setup,
         program, L"\"" + program + L"\" /s /v\" /qn\" "},
        {"/msg: of a blank", L"Setup\\setup.exe /msg:\" \"", setup, program,
         L"\"" + program + L"\" /msg:\" \" "},
        {"/msg: of a blank, then /S", L"Setup\\setup.exe /msg:\" \" /S", setup, program,
         L"\"" + program + L"\" /msg:\" \" /S "},
        {"/sep: of a blank and a comma", L"Setup\\setup.exe /sep:\" \",x", setup, program,
         L"\"" + program + L"\" /sep:\" \",x "},
        {"/v with escaped quotes inside",
         L"Setup\\setup.exe /s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\"", setup, program,
         L"\"" + program + L"\" /s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\" "},
        {"/v and a quoted log file", L"Setup\\setup.exe /s /v\" /qn\" /l\"C:\\setup log.txt\"",
         setup, program, L"\"" + program + L"\" /s /v\" /qn\" /l\"C:\\setup log.txt\" "},
        {"/v without a blank", L"Setup\\setup.exe /s /v\"/qn\"", setup, program,
         L"\"" + program + L"\" /s /v\"/qn\" "},
        {"/v whose quote is never closed", L"Setup\\setup.exe /s /v\" /qn", setup, program,
         L"\"" + program + L"\" /s /v\" /qn "},
        {"-title: with blanks inside", L"Setup\\setup.exe -title:\" My Product \"", setup, program,
         L"\"" + program + L"\" -title:\" My Product \" "},
        {"\".exe\" added, /v with a blank", L"Setup\\setup /s /v\" /qn\"", setup, program,
         L"\"" + f + L"Setup\\setup\" /s /v\" /qn\" "},
        {"a name with a blank, the decoy beside it, /v with a blank",
         L"My Setup\\set up.exe /s /v\" /qn\"", both, spaced,
         L"\"" + spaced + L"\" /s /v\" /qn\" "},
        {"/v with a blank, the program missing",
         L"Setup\\setup.exe /s /v\" /qn\"",
         {},
         L"(nothing)",
         L""},
        {"quoted: program and a quoted last option", L"My Setup\\set up.exe\" /title \"My Product",
         both, spaced, L"\"" + spaced + L"\" /title \"My Product\" "},
        {"quoted: program and a quoted last option, no decoy",
         L"My Setup\\set up.exe\" /title \"My Product",
         {spaced},
         spaced,
         L"\"" + spaced + L"\" /title \"My Product\" "},
        {"quoted: program and a quoted option alone", L"My Setup\\set up.exe\" \"/S", both, spaced,
         L"\"" + spaced + L"\" \"/S\" "},
        {"quoted: tab and three quoted options",
         L"a b.exe\"\t\"/S\" \"/D=x",
         {f + L"a.exe", f + L"a b.exe"},
         f + L"a b.exe",
         L"\"" + f + L"a b.exe\"\t\"/S\" \"/D=x\" "},
        {"quoted: program and /v with a blank", L"Setup\\setup.exe\" /s /v\" /qn", setup, program,
         L"\"" + program + L"\" /s /v\" /qn\" "},
        {"quoted: program with blanks, the decoy, /v with a blank",
         L"My Setup\\set up.exe\" /s /v\" /qn", both, spaced,
         L"\"" + spaced + L"\" /s /v\" /qn\" "},
        {"quoted: program and /msg: of a blank", L"Setup\\setup.exe\" /msg:\" ", setup, program,
         L"\"" + program + L"\" /msg:\" \" "},
        {"quoted: the later quotes unpaired", L"My Setup\\set up.exe\" /S", both, L"(nothing)",
         L""},
        // The quoted program is not there: its name's last word is no
        // option, so the decoy that the longest-name rule finds is not
        // started in its place.
        {"quoted: only the decoy", L"My Setup\\set up.exe\" /title \"My Product", decoy,
         L"(nothing)", L""},
        {"quoted: only the decoy, /v with a blank", L"My Setup\\set up.exe\" /s /v\" /qn", decoy,
         L"(nothing)", L""},
        {"-v with a blank (an option of the dash kind)", L"Setup\\setup.exe -s -v\" -qn\"", setup,
         program, L"\"" + program + L"\" -s -v\" -qn\" "},
    };
    for (const Row& r : rows) {
        std::wstring line = Compose(f, r.value, r.files);
        std::wstring started = StartedProgram(line, r.files);
        EXPECT_EQ(r.started, started) << r.name << ": " << line;
        if (r.started != L"(nothing)") {
            EXPECT_EQ(r.commandLine, line) << r.name;
        }
    }
}

TEST(CommandLine, CopySetupProgram) {
    std::set<std::wstring> files = {L"C:\\I\\s.exe"};
    std::wstring path = L"C:\\I\\s.exe /q";
    SetupProgramPart part;
    ASSERT_TRUE(FindSetupProgram(path.c_str(), 5, InSet, &files, &part));
    wchar_t program[20];
    ASSERT_TRUE(CopySetupProgram(path.c_str(), 5, &part, program, 20));
    EXPECT_STREQ(L"C:\\I\\s.exe", program);
    EXPECT_STREQ(L" /q", path.c_str() + part.optionsStart);
    // The program C:\I\s.exe has 10 characters and needs 11 with its terminator, so a size of 10
    // must fail and empty the buffer.
    EXPECT_FALSE(CopySetupProgram(path.c_str(), 5, &part, program, 10));
    EXPECT_STREQ(L"", program);
    // The quoted program is not in `files` and is still expected to be found; its copy comes
    // without the quotes.
    path = L"C:\\I\\\"x y\" z";
    ASSERT_TRUE(FindSetupProgram(path.c_str(), 5, InSet, &files, &part));
    ASSERT_TRUE(CopySetupProgram(path.c_str(), 5, &part, program, 20));
    EXPECT_STREQ(L"C:\\I\\x y", program);
    EXPECT_STREQ(L" z", path.c_str() + part.optionsStart);
    wchar_t options[8];
    // The value lacks its outermost quotes, so the last option opens a quote that nothing closes;
    // the copied options are expected to close it.
    path = L"C:\\I\\x y\" \"z";
    ASSERT_TRUE(FindSetupProgram(path.c_str(), 5, InSet, &files, &part));
    ASSERT_TRUE(CopySetupOptions(path.c_str(), &part, options, 8));
    EXPECT_STREQ(L" \"z\"", options) << "with the quote the reader dropped";
    // The options with the added quote take 4 characters, 5 with the terminator, so a size of 4 is
    // one too small.
    EXPECT_FALSE(CopySetupOptions(path.c_str(), &part, options, 4));
    EXPECT_STREQ(L"", options);
}

TEST(CommandLine, ComposeBounds) {
    // A path of 259 characters leaves 257 for the arguments: two quotes,
    // one blank and the terminator take the rest of the 520.
    std::wstring path = L"C:\\" + std::wstring(256, 'p');
    // At the limit the sum is 259 + 3 + 257 + 1 = 520, so the rows 257 and 258 stand on either
    // side of it.
    struct Row {
        size_t argumentLength;
        bool fits;
    } rows[] = {{0, true}, {256, true}, {257, true}, {258, false}, {1000, false}};
    for (const Row& r : rows) {
        std::wstring arguments(r.argumentLength, 'a');
        // substr(3) takes off the drive and backslash that Compose puts back as the folder. The
        // value has no blank, so an empty file set is enough.
        EXPECT_EQ(r.fits ? L"\"" + path + L"\" " + arguments : L"(none)",
                  Compose(L"C:\\", path.substr(3), {}, arguments))
            << r.argumentLength;
    }
}

} // namespace
