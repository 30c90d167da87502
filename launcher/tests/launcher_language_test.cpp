// The system language under Wine: a launcher started by a program whose
// LC_ALL names the row's locale. Wine takes the system language of a new
// process from the Unix environment that its parent started with, not from
// the Windows environment block it gets, so ctest runs this program once
// per locale (launcher_language_<locale>) with LC_ALL set, and the row is
// picked by that value. A locale without a row fails.
#include <gtest/gtest.h>
#include <string>
#include "support/launcher_fixture.h"

namespace {

const char* const Keys = "[Info]\n"
                         "WinNT 6 1 Service Pack 1 German-Austrian Setup-File=de-at.exe\n"
                         "WinNT 6 1 Service Pack 1 German Setup-File=german.exe\n"
                         "WinNT 6 1 Service Pack 1 Setup-File=nolang.exe\n"
                         "English-UK Setup-File=uk.exe\n"
                         "Spanish-Modern Setup-File=es.exe\n"
                         "Japanese Setup-File=ja.exe\n"
                         "Setup-File=wrong.exe\n";

struct Row {
    const char* locale;  // LC_ALL
    LANGID languageId;   // what Wine reports for it
    const char* program; // selected from Keys
} const Rows[] = {
    {"de_AT.UTF-8", 0x0c07, "de-at.exe"},  // candidate 1
    {"de_CH.UTF-8", 0x0807, "german.exe"}, // German-Swiss not in the file: candidate 2
    {"de_LU.UTF-8", 0x1007, "nolang.exe"}, // no specific name: candidate 1 carries none
    {"en_GB.UTF-8", 0x0809, "uk.exe"},     // candidate 9
    {"es_ES.UTF-8", 0x0c0a, "es.exe"},     // candidate 9
    {"ja_JP.UTF-8", 0x0411, "ja.exe"},     // one name for both forms: candidate 9
    {"th_TH.UTF-8", 0x041e, "nolang.exe"}, // a language without a name
    {"en_US.UTF-8", 0x0409, "nolang.exe"}, // English-USA not in the file
};

TEST(LauncherLanguage, SelectsByTheSystemLanguage) {
    char locale[64] = "";
    GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
    const Row* row = nullptr;
    for (const Row& r : Rows) {
        if (std::string(r.locale) == locale)
            row = &r;
    }
    ASSERT_NE(nullptr, row) << "no row for LC_ALL=" << locale;
    ASSERT_EQ(row->languageId, GetSystemDefaultLangID()) << locale;

    // A name per locale: ctest runs the locales side by side.
    std::string name = std::string("launcher-") + row->locale;
    name = name.substr(0, name.find('.'));
    TestFolder f;
    ASSERT_TRUE(CopyLauncher(f.path + name + ".exe"));
    ASSERT_TRUE(WriteTextFile(f.path + name + ".inf", Keys));
    for (const char* p :
         {"de-at.exe", "german.exe", "nolang.exe", "uk.exe", "es.exe", "ja.exe", "wrong.exe"})
        ASSERT_TRUE(CopyRecorder(f.path + p)) << p;
    WineVersionFor version(name + ".exe", "win7");
    ASSERT_TRUE(version.set);
    LauncherRun r = RunLauncher(f.path + name + ".exe", name + ".exe", f.path);
    EXPECT_EQ(0u, r.exitCode) << locale;
    EXPECT_EQ(2u, r.totalProcesses) << locale;
    ASSERT_TRUE(r.recorded) << locale;
    EXPECT_EQ(f.path + row->program, r.module) << locale;
    EXPECT_EQ("\"" + f.path + row->program + "\" ", r.command) << locale;
}

} // namespace
