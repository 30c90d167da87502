// samples/launcher.inf as launcher.exe answers it under Wine: copies of the
// launcher beside copies of the sample, and of the recording setup program
// at every path the sample names. Wine reports the Windows version that
// HKCU\Software\Wine\AppDefaults\<file name> names, so each version row runs
// a launcher copy under a name of its own with the sample under the
// matching name. The system language comes from LC_ALL at Wine's start:
// ctest runs the English rows under en_US, the German rows under de_DE and
// the Luxembourg German row under de_LU.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/launcher_fixture.h"

namespace {

// The sample, read from the source tree (environment QV_SAMPLE_INF).
std::string SampleInf() {
    char path[MAX_PATH] = {};
    GetEnvironmentVariableA("QV_SAMPLE_INF", path, sizeof path);
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// Every program the sample names, relative to the launcher's folder.
const char* const programs[] = {"Win9x\\Setup.exe",      "XP MCE\\Setup.exe", "NT5\\Setup.exe",
                                "NT6 German\\Setup.exe", "NT6\\Setup.exe",    "NT\\Setup.exe"};

// A launcher copy `name`.exe beside the sample as `name`.inf, with the
// recorder at every path; runs it with one argument.
LauncherRun RunSample(const TestFolder& folder, const std::string& name) {
    std::string inf = SampleInf();
    EXPECT_FALSE(inf.empty()) << "QV_SAMPLE_INF";
    EXPECT_TRUE(CopyLauncher(folder.path + name + ".exe")) << name;
    EXPECT_TRUE(WriteTextFile(folder.path + name + ".inf", inf)) << name;
    for (const char* p : programs) {
        std::string path = folder.path + p;
        MakeFolder(path.substr(0, path.rfind('\\')));
        EXPECT_TRUE(CopyRecorder(path)) << path;
    }
    std::string launcher = folder.path + name + ".exe";
    return RunLauncher(launcher, "\"" + launcher + "\" /quiet", folder.path);
}

void ExpectStarted(const LauncherRun& run, const std::string& program, const std::string& row) {
    EXPECT_EQ(0u, run.exitCode) << row;
    ASSERT_TRUE(run.recorded) << row << ": nothing started";
    EXPECT_EQ(program, run.module) << row;
    EXPECT_EQ("\"" + program + "\" /quiet", run.command) << row;
}

WORD PrimaryLanguage() {
    return PRIMARYLANGID(GetSystemDefaultLangID());
}

TEST(SampleInf, AnswersTheRunningSystem) {
    ASSERT_EQ(LANG_ENGLISH, PrimaryLanguage()) << "ctest runs this under LC_ALL=en_US";
    TestFolder folder;
    // The sample's own name, on the Windows version this Wine prefix reports.
    LauncherRun run = RunSample(folder, "launcher");
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    std::string expected = v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? "Win9x\\Setup.exe"
                           : v.dwMajorVersion == 5                      ? "NT5\\Setup.exe"
                           : v.dwMajorVersion == 6                      ? "NT6\\Setup.exe"
                                                                        : "NT\\Setup.exe";
    ExpectStarted(run, folder.path + expected, "running system");
}

TEST(SampleInf, EveryWindowsVersion) {
    ASSERT_EQ(LANG_ENGLISH, PrimaryLanguage()) << "ctest runs this under LC_ALL=en_US";
    struct Row {
        const char* version; // Wine's name of the Windows version
        const char* program; // what the sample selects for it
    } rows[] = {
        {"win95", "Win9x\\Setup.exe"}, {"win98", "Win9x\\Setup.exe"}, {"winme", "Win9x\\Setup.exe"},
        {"nt40", "NT\\Setup.exe"},     {"win2k", "NT5\\Setup.exe"},   {"winxp", "NT5\\Setup.exe"},
        {"win2003", "NT5\\Setup.exe"}, {"vista", "NT6\\Setup.exe"},   {"win7", "NT6\\Setup.exe"},
        {"win10", "NT6\\Setup.exe"},
    };
    TestFolder folder;
    for (const Row& r : rows) {
        std::string name = std::string("sample-") + r.version;
        WineVersionFor version(name + ".exe", r.version);
        ASSERT_TRUE(version.set) << r.version;
        ExpectStarted(RunSample(folder, name), folder.path + r.program, r.version);
    }
}

TEST(SampleInfGerman, LanguageKeyComesFirst) {
    ASSERT_EQ(LANG_GERMAN, PrimaryLanguage()) << "ctest runs this under LC_ALL=de_DE";
    struct Row {
        const char* version;
        const char* program;
    } rows[] = {
        {"win7", "NT6 German\\Setup.exe"}, // "WinNT 6 German" before "WinNT 6"
        {"winxp", "NT5\\Setup.exe"},       // no German key for NT 5
    };
    TestFolder folder;
    for (const Row& r : rows) {
        std::string name = std::string("sample-de-") + r.version;
        WineVersionFor version(name + ".exe", r.version);
        ASSERT_TRUE(version.set) << r.version;
        ExpectStarted(RunSample(folder, name), folder.path + r.program, r.version);
    }
}

// A German variant without a specific name: its specific keys carry no
// language, so "WinNT 6" (fifth) answers before "WinNT 6 German" (sixth).
TEST(SampleInfLuxembourg, VariantWithoutSpecificName) {
    ASSERT_EQ(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_LUXEMBOURG), GetSystemDefaultLangID())
        << "ctest runs this under LC_ALL=de_LU";
    TestFolder folder;
    WineVersionFor version("sample-lu-win7.exe", "win7");
    ASSERT_TRUE(version.set);
    ExpectStarted(RunSample(folder, "sample-lu-win7"), folder.path + "NT6\\Setup.exe", "win7");
}

} // namespace
