// launcher.exe from end to end under Wine: copies of it in folders that the
// tests make, INF files they write, and copies of the recording setup
// program (record_setup.exe) at the paths those files name. Each run shows
// which program the launcher started, with which command line and in which
// current directory, how many processes it created, and its exit code.
//
// Wine reports the Windows version that the value Version of the key
// HKCU\Software\Wine\AppDefaults\<file name> names, so each version row
// runs a launcher copy under a file name of its own (launcher-win98.exe with
// launcher-win98.inf). Wine always reports a Media Center metric of 0, so
// the "MCE" keys are covered by the table tests of setup_keys_test.cpp, and
// end to end by launcher_failure_test.cpp, whose stand-in answers 1.
// The system languages are in launcher_language_test.cpp.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/launcher_fixture.h"
#include "support/utf16_file.h"

namespace {

// ctest runs these tests with LC_ALL=en_US.UTF-8; Wine takes the system
// language from the Unix environment at the start, so it holds for every
// launcher the tests start.
const LANGID UsEnglish = 0x0409;

// A launcher copy with its INF file and recorder copies for `programs`.
void MakeLauncher(const std::string& folder, const std::string& name, const std::string& inf,
                  const std::vector<std::string>& programs) {
    ASSERT_TRUE(CopyLauncher(folder + name + ".exe")) << folder << name;
    ASSERT_TRUE(WriteTextFile(folder + name + ".inf", inf)) << folder << name;
    for (const std::string& p : programs)
        ASSERT_TRUE(CopyRecorder(folder + p)) << folder << p;
}

TEST(LauncherRun, ArgumentsPassThrough) {
    TestFolder f;
    std::string folder = f.path + "args\\";
    ASSERT_TRUE(MakeFolder(folder));
    MakeLauncher(folder, "launcher", "[Info]\nSetup-File=setup.exe\n", {"setup.exe"});
    struct Row {
        const char* name;
        const char* commandLine;
        const char* arguments;
    } rows[] = {
        {"no arguments", "launcher.exe", ""},
        {"no arguments, blanks", "launcher.exe \t ", ""},
        {"blanks and tabs", "launcher.exe \t  one  two\tthree \t", "one  two\tthree \t"},
        {"quotes and case", "LAUNCHER.EXE /S \"C:\\Program Files\\X\" MiXeD",
         "/S \"C:\\Program Files\\X\" MiXeD"},
        {"quoted name with blanks", "\"C:\\some where\\launcher.exe\"  /q \"a\"", "/q \"a\""},
        {"text after the closing quote", "\"a b\"c d", "c d"},
        {"unclosed quote", "\"a b c", ""},
        {"quote inside an unquoted name", "launcher\"a b\" c", "b\" c"},
        {"empty quoted argument", "launcher.exe \"\"", "\"\""},
    };
    for (const Row& row : rows) {
        // Started from another folder: the setup program still runs in the
        // launcher's.
        LauncherRun r = RunLauncher(folder + "launcher.exe", row.commandLine, f.path);
        ExpectStarted(r, folder + "setup.exe", row.arguments, folder, row.name);
    }
}

// Candidate 1 of each version (service pack exact, blanks included), and a
// second file with the bare family and version keys.
const char* const FullVersionKeys = "[Info]\n"
                                    "Windows 4 10 A English-USA Setup-File=wrong.exe\n"
                                    "Windows 4 10  A  English-USA Setup-File=win98.exe\n"
                                    "Windows 4 0 English-USA Setup-File=win95.exe\n"
                                    "Windows 4 90   English-USA Setup-File=winme.exe\n"
                                    "WinNT 4 0 Service Pack 6a English-USA Setup-File=nt40.exe\n"
                                    "WinNT 5 0 Service Pack 4 English-USA Setup-File=win2k.exe\n"
                                    "WinNT 5 1 Service Pack 3 English-USA Setup-File=winxp.exe\n"
                                    "WinNT 5 2 Service Pack 2 English-USA Setup-File=win2003.exe\n"
                                    "WinNT 6 0 Service Pack 2 English-USA Setup-File=vista.exe\n"
                                    "WinNT 6 1 Service Pack 1 English-USA Setup-File=win7.exe\n"
                                    "WinNT 6 2 English-USA Setup-File=win10.exe\n"
                                    "Setup-File=wrong.exe\n";
const char* const FamilyVersionKeys = "[Info]\n"
                                      "Windows Setup-File=9x.exe\n"
                                      "WinNT 6 Setup-File=nt6.exe\n"
                                      "WinNT Setup-File=nt.exe\n"
                                      "Setup-File=wrong.exe\n";

struct VersionRow {
    const char* version; // Wine's name of the Windows version
    const char* full;    // selected from FullVersionKeys
    const char* family;  // selected from FamilyVersionKeys
};

const VersionRow VersionRows[] = {
    {"win98", "win98.exe", "9x.exe"},     {"win95", "win95.exe", "9x.exe"},
    {"winme", "winme.exe", "9x.exe"},     {"nt40", "nt40.exe", "nt.exe"},
    {"win2k", "win2k.exe", "nt.exe"},     {"winxp", "winxp.exe", "nt.exe"},
    {"win2003", "win2003.exe", "nt.exe"}, {"vista", "vista.exe", "nt6.exe"},
    {"win7", "win7.exe", "nt6.exe"},      {"win8", "win10.exe", "nt6.exe"},
    {"win81", "win10.exe", "nt6.exe"},    {"win10", "win10.exe", "nt6.exe"},
};

// One test per version, so that ctest's shards run them side by side.
class WindowsVersion : public testing::TestWithParam<VersionRow> {};

TEST_P(WindowsVersion, SelectsByVersionAndServicePack) {
    ASSERT_EQ(UsEnglish, GetSystemDefaultLangID()) << "LC_ALL must be en_US.UTF-8";
    const VersionRow& row = GetParam();
    const std::vector<std::string> programs = {
        "wrong.exe",   "win98.exe", "win95.exe", "winme.exe", "nt40.exe", "win2k.exe", "winxp.exe",
        "win2003.exe", "vista.exe", "win7.exe",  "win10.exe", "9x.exe",   "nt6.exe",   "nt.exe"};
    TestFolder f;
    std::string full = f.path + "full\\", family = f.path + "family\\";
    ASSERT_TRUE(MakeFolder(full));
    ASSERT_TRUE(MakeFolder(family));
    std::string name = std::string("launcher-") + row.version;
    MakeLauncher(full, name, FullVersionKeys, programs);
    MakeLauncher(family, name, FamilyVersionKeys, programs);
    WineVersionFor version(name + ".exe", row.version);
    ASSERT_TRUE(version.set) << row.version;
    LauncherRun r = RunLauncher(full + name + ".exe", name + ".exe /v", f.path);
    ExpectStarted(r, full + row.full, "/v", full, std::string(row.version) + " full keys");
    r = RunLauncher(family + name + ".exe", name + ".exe", f.path);
    ExpectStarted(r, family + row.family, "", family, std::string(row.version) + " family keys");
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsVersion, testing::ValuesIn(VersionRows),
                         [](const testing::TestParamInfo<VersionRow>& info) {
                             return std::string(info.param.version);
                         });

TEST(LauncherRun, FolderWithBlanksStartsTheSelectedProgram) {
    TestFolder f;
    std::string folder = f.path + "My Install\\";
    ASSERT_TRUE(MakeFolder(folder));
    MakeLauncher(folder, "launcher", "[Info]\nSetup-File=setup.exe\n", {"setup.exe"});
    // The decoy: what the platform starts for the unquoted path.
    ASSERT_TRUE(CopyRecorder(f.path + "My.exe"));
    {
        // The fixture proves something only if an unquoted command line
        // really starts the decoy here.
        std::string unquoted = folder + "setup.exe ";
        LauncherRun control = RunLauncher("", unquoted, f.path);
        ASSERT_TRUE(control.recorded);
        ASSERT_EQ(f.path + "My.exe", control.module);
    }
    LauncherRun r =
        RunLauncher(folder + "launcher.exe", "\"" + folder + "launcher.exe\" /x y", f.path);
    ExpectStarted(r, folder + "setup.exe", "/x y", folder, "blanks");
}

TEST(LauncherRun, ValueWithOptionsInAFolderWithBlanks) {
    TestFolder f;
    std::string folder = f.path + "My Install\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + "Setup\\"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup\\my setup.exe"));
    ASSERT_TRUE(MakeFolder(folder + "Setup.v2\\"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup.v2\\setup.exe"));
    // The decoys: what the platform starts first for the unquoted path, at
    // the folder's blank and at the blank inside the program's own name.
    ASSERT_TRUE(CopyRecorder(f.path + "My.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup\\my.exe"));
    struct Row {
        const char* name;
        const char* value;
        const char* options; // before the launcher's arguments; null: nothing starts
        const char* program = "Setup\\my setup.exe"; // the program started
        const char* written = "";                    // its name on the command line, if another
    } rows[] = {
        {"options", "Setup\\my setup.exe /quiet  /log=\"a b\"", "/quiet  /log=\"a b\" "},
        {"quoted program", "\"Setup\\my setup.exe\" /q", "/q "},
        {"no options", "Setup\\my setup.exe", ""},
        // The INI reader drops a pair of quotes that opens and ends the
        // whole value, in both encodings: this one arrives as
        // `Setup\my setup.exe" /title "My Product`.
        {"quoted program, quoted last option", "\"Setup\\my setup.exe\" /title \"My Product\"",
         "/title \"My Product\" "},
        {"quoted program, quoted option alone", "\"Setup\\my setup.exe\" \"/S\"", "\"/S\" "},
        // Arrives as `Setup\my setup.exe" /S`: no name may end inside the
        // quotes, and the quotes after them do not pair.
        {"unpaired quote after the quoted program", "\"Setup\\my setup.exe\" /S\"", nullptr},
        // The "." of the folder's name is no extension of the program's.
        {"\".exe\" added in a folder with a dot", "Setup.v2\\setup /S", "/S ",
         "Setup.v2\\setup.exe", "Setup.v2\\setup"},
    };
    for (const Row& row : rows) {
        std::string inf = std::string("[Info]\r\nSetup-File=") + row.value + "\r\n";
        for (bool utf16 : {false, true}) {
            ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", utf16 ? Utf16File(Wide(inf)) : inf));
            LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe /x y", f.path);
            std::string name = std::string(row.name) + (utf16 ? ", UTF-16" : ", 8-bit");
            if (row.options == nullptr)
                ExpectNothingStarted(r, name);
            else
                ExpectStarted(r, folder + row.program, std::string(row.options) + "/x y", folder,
                              name, *row.written ? folder + row.written : "");
        }
    }
}

TEST(LauncherRun, QuotesInOptionsAndDroppedOuterQuotes) {
    // Options that hand quoted text on to an inner installer, written as
    // integrators write them, beside the quoted forms whose outer pair the
    // INI reader drops (those rows are marked "quoted"). Every other row
    // starts what the longest-name rule alone started. set.exe is the decoy
    // that a name cut at the blank of "set up.exe" would start.
    TestFolder f;
    std::string folder = f.path + "My Install\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + "Setup\\"));
    ASSERT_TRUE(MakeFolder(folder + "My Setup\\"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup\\setup.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "My Setup\\set up.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "My Setup\\set.exe"));
    struct Row {
        const char* name;
        const char* value;   // as written in the INF file
        const char* program; // the program started; null: nothing starts
        const char* options; // before the launcher's arguments
        const char* written; // the program's name on the command line, if another
    } rows[] = {
        {"/v with a blank", "Setup\\setup.exe /s /v\" /qn\"", "Setup\\setup.exe", "/s /v\" /qn\" ",
         ""},
        {"/msg: of a blank", "Setup\\setup.exe /msg:\" \"", "Setup\\setup.exe", "/msg:\" \" ", ""},
        {"/msg: of a blank, then /S", "Setup\\setup.exe /msg:\" \" /S", "Setup\\setup.exe",
         "/msg:\" \" /S ", ""},
        {"/sep: of a blank and a comma", "Setup\\setup.exe /sep:\" \",x", "Setup\\setup.exe",
         "/sep:\" \",x ", ""},
        {"/v with escaped quotes", "Setup\\setup.exe /s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\"",
         "Setup\\setup.exe", "/s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\" ", ""},
        {"/v whose quote is never closed", "Setup\\setup.exe /s /v\" /qn", "Setup\\setup.exe",
         "/s /v\" /qn ", ""},
        {"\".exe\" added, /v with a blank", "Setup\\setup /s /v\" /qn\"", "Setup\\setup.exe",
         "/s /v\" /qn\" ", "Setup\\setup"},
        {"a name with a blank, /v with a blank", "My Setup\\set up.exe /s /v\" /qn\"",
         "My Setup\\set up.exe", "/s /v\" /qn\" ", ""},
        {"/v with a blank, the program missing", "Other\\setup.exe /s /v\" /qn\"", nullptr, "", ""},
        {"quoted: program and a quoted last option",
         "\"My Setup\\set up.exe\" /title \"My Product\"", "My Setup\\set up.exe",
         "/title \"My Product\" ", ""},
        {"quoted: program and /v with a blank", "\"My Setup\\set up.exe\" /s /v\" /qn\"",
         "My Setup\\set up.exe", "/s /v\" /qn\" ", ""},
        {"quoted: program and /msg: of a blank", "\"Setup\\setup.exe\" /msg:\" \"",
         "Setup\\setup.exe", "/msg:\" \" ", ""},
        {"quoted: the later quotes unpaired", "\"My Setup\\set up.exe\" /S\"", nullptr, "", ""},
    };
    for (const Row& row : rows) {
        std::string inf = std::string("[Info]\r\nSetup-File=") + row.value + "\r\n";
        for (bool utf16 : {false, true}) {
            ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", utf16 ? Utf16File(Wide(inf)) : inf));
            LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe /x y", f.path);
            std::string name = std::string(row.name) + (utf16 ? ", UTF-16" : ", 8-bit");
            if (row.program == nullptr)
                ExpectNothingStarted(r, name);
            else
                ExpectStarted(r, folder + row.program, std::string(row.options) + "/x y", folder,
                              name, *row.written ? folder + row.written : "");
        }
    }
}

TEST(LauncherRun, DotInFolderNameOnly) {
    // The last "." of the whole path is in the folder name: the INF file is
    // rel.inf beside the folder, not one inside it.
    TestFolder f;
    std::string folder = f.path + "rel.d\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(CopyLauncher(folder + "launcher"));
    ASSERT_TRUE(WriteTextFile(f.path + "rel.inf", "[Info]\nSetup-File=setup.exe\n"));
    ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=wrong.exe\n"));
    ASSERT_TRUE(CopyRecorder(folder + "setup.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "wrong.exe"));
    LauncherRun r = RunLauncher(folder + "launcher", "launcher a", f.path);
    ExpectStarted(r, folder + "setup.exe", "a", folder, "dot in folder");
}

TEST(LauncherRun, NoSelectionStartsNothing) {
    struct Row {
        const char* name;
        const char* inf; // null: no INF file
    } rows[] = {
        {"missing INF file", nullptr},
        {"no section Info", "[Other]\nSetup-File=setup.exe\n"},
        {"no key answers", "[Info]\nWinNT 3 Setup-File=setup.exe\nSetup-Files=setup.exe\n"},
        {"only empty values", "[Info]\nSetup-File=\n"},
        {"program missing", "[Info]\nSetup-File=absent.exe\n"},
        {"empty file", ""},
        {"quote inside the program", "[Info]\nSetup-File=set\"up.exe\n"},
        {"quote without its closing quote", "[Info]\nSetup-File=\"setup.exe /q\n"},
    };
    for (const Row& row : rows) {
        TestFolder f;
        ASSERT_TRUE(CopyLauncher(f.path + "launcher.exe"));
        ASSERT_TRUE(CopyRecorder(f.path + "setup.exe"));
        if (row.inf != nullptr) {
            ASSERT_TRUE(WriteTextFile(f.path + "launcher.inf", row.inf));
        }
        LauncherRun r = RunLauncher(f.path + "launcher.exe", "launcher.exe x", f.path);
        ExpectNothingStarted(r, row.name);
    }
}

TEST(LauncherRun, EmptyValuesArePassedOver) {
    ASSERT_EQ(UsEnglish, GetSystemDefaultLangID()) << "LC_ALL must be en_US.UTF-8";
    TestFolder f;
    MakeLauncher(f.path, "launcher",
                 "[Info]\n"
                 "English-USA Setup-File=\n"
                 "English Setup-File=   \n"
                 "Setup-File=setup.exe\n",
                 {"setup.exe"});
    LauncherRun r = RunLauncher(f.path + "launcher.exe", "launcher.exe", f.path);
    ExpectStarted(r, f.path + "setup.exe", "", f.path, "empty values");
}

TEST(LauncherRun, SetupPathLengthBound) {
    // BaseFolder of 240 characters: a value of 19 gives a setup path of 259
    // characters, which starts; one of 20 gives 260, which starts nothing,
    // neither the program named nor the one at the path cut to 259.
    TestFolder f;
    std::string folder = MakeDeepFolder(f.path, 240);
    ASSERT_EQ(240u, folder.size());
    ASSERT_TRUE(MakeFolder(folder + "sub-folde\\"));
    ASSERT_TRUE(MakeFolder(folder + "sub-folder\\"));
    std::string recorder = BuildFolder() + "record_setup.exe";
    ASSERT_TRUE(CopyFileW(BuildFolder() + "launcher.exe", folder + "launcher.exe"));
    ASSERT_TRUE(CopyFileW(recorder, folder + "sub-folde\\setup.exe"));
    ASSERT_TRUE(CopyFileW(recorder, folder + "sub-folder\\setup.exe"));
    ASSERT_TRUE(CopyFileW(recorder, folder + "sub-folder\\setup.ex"));

    ASSERT_TRUE(
        WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=sub-folde\\setup.exe\n"));
    LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe", f.path);
    ASSERT_EQ(259u, (folder + "sub-folde\\setup.exe").size());
    ExpectStarted(r, folder + "sub-folde\\setup.exe", "", folder, "setup path of 259");

    ASSERT_TRUE(
        WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=sub-folder\\setup.exe\n"));
    r = RunLauncher(folder + "launcher.exe", "launcher.exe", f.path);
    ExpectNothingStarted(r, "setup path of 260");
}

TEST(LauncherRun, ArgumentStringLengthBound) {
    // The command line holds 519 characters: the quoted setup path, one
    // blank and the arguments. Arguments that do not fit start nothing
    // rather than reach the setup program cut.
    TestFolder f;
    MakeLauncher(f.path, "launcher", "[Info]\nSetup-File=setup.exe\n", {"setup.exe"});
    std::string program = f.path + "setup.exe";
    size_t room = 519 - (program.size() + 3);
    std::string fits = "/a \"b c\"\t" + std::string(room - 9, 'z');
    ASSERT_EQ(room, fits.size());
    LauncherRun r = RunLauncher(f.path + "launcher.exe", "launcher.exe " + fits, f.path);
    ExpectStarted(r, program, fits, f.path, "arguments that just fit");
    r = RunLauncher(f.path + "launcher.exe", "launcher.exe " + fits + "z", f.path);
    ExpectNothingStarted(r, "arguments one too long");
}

TEST(LauncherRun, ModulePathOf259Fits) {
    // Longer module paths are tested in long_module_path.sh: Wine's
    // CreateProcess refuses to start a program from a path over 259
    // characters, a start from the Unix shell does not.
    TestFolder f;
    std::string recorder = BuildFolder() + "record_setup.exe";
    std::string launcher = BuildFolder() + "launcher.exe";

    ASSERT_TRUE(MakeFolder(f.path + "short\\"));
    std::string folder = MakeDeepFolder(f.path + "short\\", 247);
    ASSERT_EQ(247u, folder.size());
    ASSERT_TRUE(CopyFileW(launcher, folder + "launcher.exe"));
    ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=s.exe\n"));
    ASSERT_TRUE(CopyFileW(recorder, folder + "s.exe"));
    LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe", f.path);
    ExpectStarted(r, folder + "s.exe", "", folder, "module path of 259");
}

} // namespace
