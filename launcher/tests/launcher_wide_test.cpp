// launcher.exe in folders whose names the ANSI code page cannot hold, and
// with such arguments: Cyrillic names under code page 1252. ctest runs this
// program with LC_ALL=C.UTF-8 (always present on Debian): Wine then runs
// programs from Cyrillic folders, its ANSI code page is 1252, and the ANSI
// calls give "?" for every Cyrillic letter. The launcher it starts inherits
// the Unix environment of this process, and with it the code page.
#include <gtest/gtest.h>
#include <string>
#include "support/launcher_fixture.h"
#include "support/utf16_file.h"

namespace {

// "Установка Дмитрия" and "Дмитрий" in UTF-8, as the fixtures take paths.
const std::string InstallFolder =
    "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA"
    "\xD0\xB0 \xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD1\x8F";
const std::string UserName = "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9";
const std::string CyrillicLetter = "\xD0\xB4"; // "д"

class LauncherWide : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(1252u, GetACP()) << "LC_ALL must be C.UTF-8";
    }
};

TEST_F(LauncherWide, CyrillicFolderAndArguments) {
    TestFolder f;
    std::string folder = f.path + InstallFolder + "\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + "Setup\\"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup\\setup.exe"));
    struct Row {
        const char* name;
        std::string value, arguments, expected;
    } rows[] = {
        {"plain value", "Setup\\setup.exe", "/D=C:\\Users\\" + UserName,
         "/D=C:\\Users\\" + UserName},
        {"value with options, quoted argument", "Setup\\setup.exe /S",
         "/D=\"C:\\Users\\" + UserName + "\\" + InstallFolder + "\"  x",
         "/S /D=\"C:\\Users\\" + UserName + "\\" + InstallFolder + "\"  x"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=" + r.value + "\n"));
        LauncherRun run = RunLauncher(folder + "launcher.exe",
                                      "\"" + folder + "launcher.exe\" " + r.arguments, f.path);
        ExpectStarted(run, folder + "Setup\\setup.exe", r.expected, folder, r.name);
    }
}

TEST_F(LauncherWide, UnicodeInfFileNamesACyrillicProgram) {
    TestFolder f;
    std::string folder = f.path + "install\\";
    std::string program = folder + UserName + "\\" + UserName + ".exe";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + UserName + "\\"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(program));
    ASSERT_TRUE(WriteTextFile(
        folder + "launcher.inf",
        Utf16File(Wide("[Info]\r\nSetup-File=" + UserName + "\\" + UserName + ".exe /S\r\n"))));
    LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe a", f.path);
    ExpectStarted(r, program, "/S a", folder, "Unicode INF file");
}

TEST_F(LauncherWide, ModulePathOf259CyrillicCharacters) {
    // The bounds count characters: 247 of the folder, Cyrillic but for the
    // temporary folder's, and launcher.exe make 259. Longer module paths are
    // refused by Wine's CreateProcess itself (long_module_path.sh).
    TestFolder f;
    std::string folder = MakeDeepFolder(f.path, 247, CyrillicLetter);
    ASSERT_EQ(247u, Wide(folder).size());
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=s.exe\n"));
    ASSERT_TRUE(CopyRecorder(folder + "s.exe"));
    LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe " + UserName, f.path);
    ExpectStarted(r, folder + "s.exe", UserName, folder, "module path of 259");
}

TEST_F(LauncherWide, SetupPathBoundInACyrillicFolder) {
    // A folder of 240 characters: a value of 19 gives a setup path of 259,
    // which starts; one of 20 gives 260, which starts nothing.
    TestFolder f;
    std::string folder = MakeDeepFolder(f.path, 240, CyrillicLetter);
    ASSERT_EQ(240u, Wide(folder).size());
    ASSERT_TRUE(MakeFolder(folder + "sub-folde\\"));
    ASSERT_TRUE(MakeFolder(folder + "sub-folder\\"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "sub-folde\\setup.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "sub-folder\\setup.exe"));
    ASSERT_TRUE(CopyRecorder(folder + "sub-folder\\setup.ex"));

    ASSERT_TRUE(
        WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=sub-folde\\setup.exe\n"));
    LauncherRun r = RunLauncher(folder + "launcher.exe", "launcher.exe", f.path);
    ExpectStarted(r, folder + "sub-folde\\setup.exe", "", folder, "setup path of 259");

    ASSERT_TRUE(
        WriteTextFile(folder + "launcher.inf", "[Info]\nSetup-File=sub-folder\\setup.exe\n"));
    r = RunLauncher(folder + "launcher.exe", "launcher.exe", f.path);
    ExpectNothingStarted(r, "setup path of 260");
}

} // namespace

// Windows 95, 98 and Me have stubs for the wide calls, so there the launcher
// takes the ANSI ones: a folder the code page holds ("ü" in 1252) is found
// and passed on whole, and the command line arrives as those systems hand
// it over, with "?" for the letters the code page cannot hold. Wine has the
// wide calls under every version setting, so the Cyrillic letters show
// which route was taken.
TEST_F(LauncherWide, Windows9xTakesTheAnsiCalls) {
    TestFolder f;
    const std::string folder = f.path + "Installation M\xC3\xBCller\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(MakeFolder(folder + "Setup\\"));
    ASSERT_TRUE(CopyRecorder(folder + "Setup\\setup.exe"));
    ASSERT_TRUE(
        WriteTextFile(folder + "launcher-9x.inf", "[Info]\nSetup-File=Setup\\setup.exe /S\n"));
    ASSERT_TRUE(CopyLauncher(folder + "launcher-9x.exe"));
    const std::string arguments = "/D=\"C:\\" + UserName + " \xC3\x84\"";
    for (const char* version : {"win95", "win98", "winme"}) {
        WineVersionFor setting("launcher-9x.exe", version);
        ASSERT_TRUE(setting.set) << version;
        LauncherRun r =
            RunLauncher(folder + "launcher-9x.exe", "launcher-9x.exe " + arguments, f.path);
        ExpectStarted(r, folder + "Setup\\setup.exe", "/S /D=\"C:\\??????? \xC3\x84\"", folder,
                      version);
    }
    LauncherRun r = RunLauncher(folder + "launcher-9x.exe", "launcher-9x.exe " + arguments, f.path);
    ExpectStarted(r, folder + "Setup\\setup.exe", "/S " + arguments, folder, "win7, wide calls");
}
