// qvtool setup-keys on two Windows versions: the fifteen keys in their
// order, the one the INF file answers, and the command line. Wine reports
// the version that HKCU\Software\Wine\AppDefaults\<file name>\Version names,
// so each version runs a copy of qvtool.exe under a name of its own. The
// language is US English (the test runs under LC_ALL=en_US).
#include <gtest/gtest.h>
#include "run_tool.h"
#include "support/test_host.h"
#include "support/utf16_file.h"

namespace {

// The Windows version Wine reports to programs of one file name, for the
// life of this record.
struct WineVersionFor {
    // Kept for the destructor, which deletes the same key by name.
    std::string key;
    WineVersionFor(const std::string& exeName, const char* version)
        : key("Software\\Wine\\AppDefaults\\" + exeName) {
        HKEY k;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &k,
                            NULL) != ERROR_SUCCESS)
            return;
        // REG_SZ data includes its terminating NUL, so "winxp" is stored as 6 bytes.
        RegSetValueExA(k, "Version", 0, REG_SZ, (const BYTE*)version, lstrlenA(version) + 1);
        RegCloseKey(k);
    }
    // Takes the Version value away with the key, so the record has to outlive the run that depends
    // on it.
    ~WineVersionFor() {
        RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    }
};

// Each entry answers one row of TwoWindowsVersions: the first winxp, the second win7, the third
// win98. There is no bare "Setup-File" entry to catch the rest, which is why win10 ends without an
// answer.
const char* const inf = "[Info]\n"
                        "WinNT 5 1 Service Pack 3 English Setup-File=XP\\setup.exe\n"
                        "WinNT 6 1 Setup-File=Seven\\setup.exe\n"
                        "Windows Setup-File=Nine\\setup.exe\n";

// The lines from "System:" to the answer: the platform texts and the
// fifteen keys with their notes.
std::string KeyLines(const std::string& output) {
    // The slice stops before the current folder, so two runs can be compared by system and keys
    // alone. Without "System:" it is empty; two empty slices would be equal, but each row also
    // expects a "System:" text through ExpectAll, so such a run still fails.
    size_t from = output.find("System:");
    size_t to = output.find("Current folder:");
    if (from == std::string::npos)
        return "";
    return output.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Every text of `expected` is in `text`; `row` names the case.
void ExpectAll(const std::string& text, const std::vector<std::string>& expected, const char* row) {
    // Each text is searched for from the start, so the order of the entries is not checked. Lines
    // that must follow each other directly are written as one entry with "\n" inside. EXPECT
    // rather than ASSERT lets one run report all the missing texts.
    for (const std::string& e : expected)
        EXPECT_NE(std::string::npos, text.find(e)) << row << ": no\n" << e << "\nin\n" << text;
}

// Keys are tried from the most specific to the plain "Setup-File", and the first with a value ends
// the search. On winxp, key 1 (English-USA) has no value, key 2 (English) answers XP\setup.exe,
// and key 3 is "not tried". On win10 the service pack is empty, so key 3 comes out the same as key
// 1 and is marked so.
TEST(SetupKeys, TwoWindowsVersions) {
    std::string folder = MakeTestFolder("qvtool-setup");
    // The default INF is looked for beside the tool, so it lies in the folder that the copies go
    // to.
    WriteTextFile(folder + "\\launcher.inf", inf);
    struct Row {
        const char* version;
        bool explicitInf; // the INF named on the command line, else the default beside the tool
        // 0 when a key answers, 1 when none does.
        DWORD exitCode;
        std::vector<std::string> expected;
    } rows[] = {
        {"winxp",
         false,
         0,
         {"INF file: " + folder + "\\launcher.inf\n",
          "System: WinNT 5 1, service pack \"Service Pack 3\", Media Center no\n",
          "Language: \"English-USA\" (specific), \"English\" (generic)\n",
          "   1  WinNT 5 1 Service Pack 3 English-USA Setup-File    no value\n"
          "   2  WinNT 5 1 Service Pack 3 English Setup-File    <- answers: XP\\setup.exe\n"
          "   3  WinNT 5 1 English-USA Setup-File    not tried\n",
          "  15  Setup-File    not tried\n",
          "Command line: \"" + folder + "\\XP\\setup.exe\" <the arguments launcher.exe was given>",
          "Current folder: " + folder + "\\\n"}},
        {"win7",
         true,
         0,
         {"System: WinNT 6 1, service pack \"Service Pack 1\", Media Center no\n",
          "  11  WinNT 6 1 Service Pack 1 Setup-File    no value\n"
          "  12  WinNT 6 1 Setup-File    <- answers: Seven\\setup.exe\n"
          "  13  WinNT 6 Setup-File    not tried\n",
          "Setup program: " + folder +
              "\\Seven\\setup.exe (no such file beside the INF file yet)"}},
        {"win98",
         true,
         0,
         {"System: Windows 4 10, service pack \" A \", Media Center no\n",
          "   8  Windows English Setup-File    no value\n",
          "  14  Windows Setup-File    <- answers: Nine\\setup.exe\n"}},
        {"win10",
         true,
         1,
         {"System: WinNT 6 2, service pack \"\", Media Center no\n",
          "   3  WinNT 6 2 English-USA Setup-File    no value (same key as 1)\n",
          "  15  Setup-File    no value\n",
          "No key has a value: launcher.exe would start nothing.\n"}},
    };
    for (const Row& r : rows) {
        // Wine's setting goes by file name, so each version needs a name of its own; the winxp row
        // runs qvtool-winxp.exe.
        std::string name = std::string("qvtool-") + r.version + ".exe";
        std::string tool = folder + "\\" + name;
        // Without the copy the rest of the row would test nothing, so the test stops here.
        ASSERT_TRUE(CopyFileA(ToolPath().c_str(), tool.c_str(), FALSE)) << r.version;
        // Declared before `run`, so that it is destroyed after it: the registry key is there
        // before the process starts and stays until the process has been closed.
        WineVersionFor version(name, r.version);
        ToolProcess run(tool, r.explicitInf ? "setup-keys \"" + folder + "\\launcher.inf\""
                                            : "setup-keys");
        ToolResult result = run.Finish(10000);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.version << "\n" << result.errors;
        ExpectAll(result.output, r.expected, r.version);
        // The same system named with --as, from a tool that runs on another
        // version, gives the same keys and the same answer.
        ToolResult named = RunTool("setup-keys \"" + folder + "\\launcher.inf\" --as " + r.version);
        EXPECT_EQ(r.exitCode, named.exitCode) << r.version << "\n" << named.errors;
        // Compares the whole list with its notes, not just the answering key, so a key made
        // differently under --as shows even where the answer is the same.
        EXPECT_EQ(KeyLines(result.output), KeyLines(named.output)) << r.version << "\n"
                                                                   << named.output;
        EXPECT_NE(std::string::npos, named.output.find("As system " + std::string(r.version)))
            << named.output;
    }
    ToolResult missing = RunTool("setup-keys \"" + folder + "\\none.inf\"");
    // The "u" matches the unsigned DWORD in the comparison. Code 2 goes with a message on the
    // error stream, where codes 0 and 1 are checked on standard output.
    EXPECT_EQ(2u, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.errors.find("none.inf does not exist")) << missing.errors;
    RemoveTestFolder(folder);
}

// Other systems by name, and the mistakes of an INF file the launcher
// passes over in silence.
TEST(SetupKeys, NamedSystemsAndWarnings) {
    std::string folder = MakeTestFolder("qvtool-setup-as");
    std::string path = folder + "\\launcher.inf";
    // An INI line splits at its first "=", so the second entry has the key "WinNT 5 1 Setup-File
    // English" and the value "Never\setup.exe"; the test expects a warning about that key. The
    // first entry is for the backslash warning, and the last answers systems that match nothing
    // else.
    WriteTextFile(path, "[Info]\n"
                        "WinNT 5 1 Service Pack 2 MCE German-Austrian Setup-File=\\MCE\\setup.exe\n"
                        "WinNT 5 1 Setup-File English=Never\\setup.exe\n"
                        "Setup-File=Any\\setup.exe\n");
    // One letter off [Info], so that its entry is out of reach although the file has one.
    WriteTextFile(folder + "\\Wrong.inf", "[Infos]\nSetup-File=Any\\setup.exe\n");
    // A language id holds the primary language in its low ten bits and the variant above them:
    // 0x0c07 is 3 * 0x400 + 7, variant 3 (Austrian) of language 7 (German). The Vista row gives
    // 409 without "0x", so both spellings are covered, and passes --mce to a system expected to
    // report "Media Center no".
    struct Row {
        const char* name;
        std::string arguments;
        DWORD exitCode;
        std::vector<std::string> expected; // in the output, or with exit code 2 the errors
    } rows[] = {
        {"Media Center, service pack and language",
         "\"" + path + "\" --as winxp --sp 2 --mce --language 0x0c07",
         0,
         {"System: WinNT 5 1, service pack \"Service Pack 2\", Media Center yes",
          "Language: \"German-Austrian\" (specific), \"German\" (generic)",
          "   1  WinNT 5 1 Service Pack 2 MCE German-Austrian Setup-File    <- answers: "
          "\\MCE\\setup.exe\n",
          "Warning: the value of \"WinNT 5 1 Service Pack 2 MCE German-Austrian Setup-File\" "
          "starts with a backslash",
          "Warning: no system makes the key \"WinNT 5 1 Setup-File English\""}},
        {"no Media Center on Vista",
         "\"" + path + "\" --as vista --mce --language 409",
         0,
         {"System: WinNT 6 0, service pack \"Service Pack 2\", Media Center no",
          "  15  Setup-File    <- answers: Any\\setup.exe"}},
        {"a misspelt section",
         "\"" + folder + "\\Wrong.inf\" --as win2k",
         1,
         {"Warning: the file has no section [Info] (or it is empty)",
          "The file has [Infos], a different name.",
          "No key has a value: launcher.exe would start nothing."}},
        {"unknown system",
         "\"" + path + "\" --as win31",
         2,
         {"\"win31\" is not a system qvtool knows: win95, win98, winme, nt40, win2k"}},
        {"bad language",
         "\"" + path + "\" --as win7 --language German",
         2,
         {"--language needs a language id in hexadecimal"}},
        {"--mce alone", "\"" + path + "\" --mce", 2, {"go with --as NAME"}},
        {"bad service pack",
         "\"" + path + "\" --as winxp --sp two",
         2,
         {"--sp needs a service pack number"}},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool("setup-keys " + r.arguments);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        // The misspelt section exits with 1, not 2, so its warnings are looked for in standard
        // output.
        ExpectAll(r.exitCode == 2 ? result.errors : result.output, r.expected, r.name);
    }
    RemoveTestFolder(folder);
}

// What setup-keys says matches what launcher.exe does with the same file:
// the program as the launcher finds it, the value as the INI reader hands
// it over, the systems and languages the launcher can meet.
TEST(SetupKeys, AgreesWithTheLauncher) {
    // "Дмитрий" as UTF-16 code units, and as setup-keys shows them where
    // neither code page 1252 nor the pipe it writes to can hold them.
    const std::wstring cyrillic = L"\x0414\x043C\x0438\x0442\x0440\x0438\x0439";
    const std::string units = "<U+0414 U+043C U+0438 U+0442 U+0440 U+0438 U+0439>";
    const std::string decoy = "My Setup\\set.exe", program = "My Setup\\set up.exe";
    struct Row {
        const char* name;
        std::string inf;                // the INF file's bytes
        std::vector<std::string> files; // created beside it
        std::string options;            // after the INF file's path
        DWORD exitCode;
        std::vector<std::string> expected; // in the output, or with exit code 2 the errors
        std::vector<std::string> absent;   // in neither
    } rows[] = {
        {"\".exe\" added as the launcher adds it",
         "[Info]\nSetup-File=Vista Plus\\setup /S\n",
         {"Vista Plus\\setup.exe"},
         "--as win7",
         0,
         {"\\Vista Plus\\setup (the system adds \".exe\" to the name",
          "Options from the INF file: /S\n", "\\Vista Plus\\setup\" /S <the arguments"},
         {"no such file"}},
        {"quotes dropped around a quoted program and a quoted option",
         "[Info]\nSetup-File=\"My Setup\\set up.exe\" /title \"My Product\"\n",
         {decoy, program},
         "--as win7",
         0,
         {"the INI reader drops that pair: launcher.exe reads My Setup\\set up.exe\" /title \"My "
          "Product\n",
          "Its first quote ends the program's name", "would stop at a blank inside that name",
          "\\" + program + "\n", "Options from the INF file: /title \"My Product\"\n",
          "\\" + program + "\" /title \"My Product\" <the arguments"},
         {"set.exe", "no such file"}},
        {"quotes dropped around a quoted program alone",
         "[Info]\nSetup-File=\"My Setup\\set up.exe\"\n",
         {decoy, program},
         "--as win7",
         0,
         {"launcher.exe reads My Setup\\set up.exe\n", "the longest-name rule applies",
          "\\" + program + "\" <the arguments"},
         {"set.exe"}},
        {"quotes dropped, the later ones unpaired",
         "[Info]\nSetup-File=\"My Setup\\set up.exe\" /S\"\n",
         {decoy, program},
         "--as win7",
         1,
         {"launcher.exe reads My Setup\\set up.exe\" /S\n", "do not pair up",
          "launcher.exe would start nothing"},
         {"Command line:"}},
        // Options that hand quoted text on: the longest-name rule names the
        // program, as launcher.exe starts it, and no quote was dropped.
        {"/v with a blank before the inner options",
         "[Info]\nSetup-File=Setup\\setup.exe /s /v\" /qn\"\n",
         {"Setup\\setup.exe"},
         "--as win7",
         0,
         {"Setup program: ", "\\Setup\\setup.exe\n", "Options from the INF file: /s /v\" /qn\"\n",
          "\\Setup\\setup.exe\" /s /v\" /qn\" <the arguments"},
         {"begins and ends", "quote ends", "would start nothing", "no such file"}},
        {"/msg: of a blank, then /S",
         "[Info]\nSetup-File=Setup\\setup.exe /msg:\" \" /S\n",
         {"Setup\\setup.exe"},
         "--as win7",
         0,
         {"Options from the INF file: /msg:\" \" /S\n",
          "\\Setup\\setup.exe\" /msg:\" \" /S <the arguments"},
         {"begins and ends", "quote ends", "would start nothing"}},
        {"/v with escaped quotes inside",
         "[Info]\nSetup-File=Setup\\setup.exe /s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\"\n",
         {"Setup\\setup.exe"},
         "--as win7",
         0,
         {"\\Setup\\setup.exe\" /s /v\" /qb INSTALLDIR=\\\"C:\\My App\\\"\" <the arguments"},
         {"begins and ends", "quote ends", "would start nothing"}},
        {"quotes dropped around a quoted program and /v with a blank",
         "[Info]\nSetup-File=\"Setup\\setup.exe\" /s /v\" /qn\"\n",
         {"Setup\\setup.exe"},
         "--as win7",
         0,
         {"launcher.exe reads Setup\\setup.exe\" /s /v\" /qn\n",
          "Its first quote ends the program's name",
          "the longest-name rule names no existing program here",
          "\\Setup\\setup.exe\" /s /v\" /qn\" <the arguments"},
         {}},
        {"quotes dropped around a whole line whose program the longest-name rule finds",
         "[Info]\nSetup-File=\"Setup\\setup.exe /s /v\" /qn\"\"\n",
         {"Setup\\setup.exe"},
         "--as win7",
         0,
         {"launcher.exe reads Setup\\setup.exe /s /v\" /qn\"\n",
          "launcher.exe keeps the longest-name rule",
          "\\Setup\\setup.exe\" /s /v\" /qn\" <the arguments"},
         {"quote ends"}},
        {"a language's code, not a number",
         "[Info]\nSetup-File=s.exe\n",
         {},
         "--as win7 --language de",
         2,
         {"--language needs a language id in hexadecimal", "not \"de\""},
         {}},
        {"a number that names no language",
         "[Info]\nSetup-File=s.exe\n",
         {},
         "--as win7 --language 0xDE",
         0,
         {"Note: language 0x00DE has no name", "   1  WinNT 6 1 Service Pack 1 Setup-File"},
         {}},
        {"a variant with the generic name only",
         "[Info]\nSetup-File=s.exe\n",
         {},
         "--as win7 --language 0x1007",
         0,
         {"Note: language 0x1007 has the generic name but no specific one",
          "   2  WinNT 6 1 Service Pack 1 German Setup-File"},
         {}},
        {"--mce where it cannot apply",
         "[Info]\nMCE Setup-File=m.exe\nSetup-File=s.exe\n",
         {},
         "--as win2k --mce",
         0,
         {"Warning: --mce does not apply to win2k (version 5.0)", "answers: s.exe"},
         {}},
        {"--mce where it applies",
         "[Info]\nMCE Setup-File=m.exe\nSetup-File=s.exe\n",
         {},
         "--as winxp --mce",
         0,
         {"answers: m.exe"},
         {"--mce does not apply"}},
        {"versions a program without a manifest never sees",
         "[Info]\nWinNT 10 0 Setup-File=Ten\\s.exe\nWinNT 6 3 English Setup-File=Blue\\s.exe\n"
         "WinNT 6 2 Setup-File=Eight\\s.exe\n",
         {},
         "--as win10",
         0,
         {"no system reports version 10.0 to launcher.exe, so the key \"WinNT 10 0 Setup-File\"",
          "no system reports version 6.3 to launcher.exe", "compatibility manifest",
          "answers: Eight\\s.exe"},
         {"version 6.2 to"}},
        {"Windows 95",
         "[Info]\nWindows 4 0 Setup-File=95\\s.exe\nWindows Setup-File=9x\\s.exe\n",
         {},
         "--as win95",
         0,
         {"System: Windows 4 0, service pack \"\", Media Center no", "answers: 95\\s.exe"},
         {}},
        {"Windows NT 4.0",
         "[Info]\nWinNT 4 Setup-File=NT4\\s.exe\nWinNT Setup-File=NT\\s.exe\n",
         {},
         "--as nt40",
         0,
         {"System: WinNT 4 0, service pack \"Service Pack 6a\", Media Center no",
          "answers: NT4\\s.exe"},
         {}},
        {"a Cyrillic program in a UTF-16 file",
         Utf16File(L"[Info]\r\nSetup-File=" + cyrillic + L"\\" + cyrillic + L".exe\r\n"),
         {},
         "--as win7",
         0,
         {"answers: " + units + "\\" + units + ".exe\n", "UTF-16 code units",
          "\\" + units + "\\" + units + ".exe\" <the arguments"},
         {"?"}},
    };
    int index = 0;
    for (const Row& r : rows) {
        std::string folder = MakeTestFolder("qvtool-agree-" + std::to_string(index++));
        WriteTextFile(folder + "\\launcher.inf", r.inf);
        for (const std::string& file : r.files) {
            size_t slash = file.rfind('\\');
            if (slash != std::string::npos)
                CreateDirectoryA((folder + "\\" + file.substr(0, slash)).c_str(), NULL);
            WriteTextFile(folder + "\\" + file, "MZ");
        }
        ToolResult result =
            RunTool("setup-keys \"" + folder + "\\launcher.inf\" " + r.options, folder);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        const std::string& text = r.exitCode == 2 ? result.errors : result.output;
        ExpectAll(text, r.expected, r.name);
        // The INF file's path has no "?" or "set.exe" of its own.
        std::string afterPath = text.substr(std::min(text.size(), text.find('\n') + 1));
        for (const std::string& a : r.absent)
            EXPECT_EQ(std::string::npos, afterPath.find(a)) << r.name << ": unexpected\n"
                                                            << a << "\nin\n"
                                                            << text;
        RemoveTestFolder(folder);
    }
}

} // namespace
