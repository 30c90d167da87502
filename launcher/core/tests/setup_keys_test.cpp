/*
 * These checks pin down how a platform description becomes fifteen setup keys, which key answers
 * first, and how the found value joins its folder. A descriptor made by Platform goes either
 * through Keys, which yields all keys for comparison, or into TrySetupCandidates with FakeLookup,
 * which answers from a map instead of an INF file. FakeInf carries the answers in and the list of
 * asked keys out, so a test sees both the choice and where the walk stopped. The remaining checks
 * call the version rules and the path join directly. Indexes in code count from 0, candidate
 * numbers in comments and messages from 1.
 */
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "setup_keys.h"
#include "../../../common/text.h"

namespace {

// Six of the seven parameters are plain texts, so swapped arguments still compile; the generic
// language comes before the specific one.
PlatformDescriptor Platform(const char* family, const char* major, const char* minor,
                            const char* servicePack, int mediaCenter, const char* generic,
                            const char* specific) {
    // Zeroed first, so whatever the copies below leave alone reads as empty text.
    PlatformDescriptor p = {};
    CopyText(p.familyName, sizeof p.familyName, family);
    CopyText(p.majorText, sizeof p.majorText, major);
    CopyText(p.minorText, sizeof p.minorText, minor);
    CopyText(p.servicePackText, sizeof p.servicePackText, servicePack);
    p.mediaCenter = mediaCenter;
    CopyText(p.genericLanguage, sizeof p.genericLanguage, generic);
    CopyText(p.specificLanguage, sizeof p.specificLanguage, specific);
    return p;
}

// Builds the keys in walk order, so keys[i] belongs to candidate i + 1. EXPECT_TRUE does not stop
// the loop: a failed build still adds an entry, and the later keys keep their positions.
std::vector<std::string> Keys(const PlatformDescriptor& p) {
    std::vector<std::string> keys;
    for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++) {
        char key[LAUNCHER_TEXT_SIZE];
        EXPECT_TRUE(BuildCandidateKey(&p, i, key, sizeof key)) << "candidate " << i + 1;
        keys.push_back(key);
    }
    return keys;
}

// The wide form of an ASCII text.
std::wstring Wide(const std::string& text) {
    // Each char turns into one wchar_t by plain conversion with no code page involved, which gives
    // the right character only up to 0x7F.
    return std::wstring(text.begin(), text.end());
}

// An INF section in memory behind the lookup contract of LookupSetupFile;
// it writes down every key it was asked.
struct FakeInf {
    // Full key to value. The match is exact, so case and the number of blanks count.
    std::map<std::string, std::string> values;
    // Has to end in a backslash, since the join adds no separator.
    std::string baseFolder;
    // Grows across walks until a test clears it; its size is the number of keys tried.
    std::vector<std::string> asked;
};

// Follows the steps of LookupSetupFile: compose the key, refuse a missing or empty value,
// otherwise join the path and report an answer. The context pointer must be a FakeInf.
bool FakeLookup(void* context, const SetupKeyParts* parts, wchar_t* result) {
    FakeInf* inf = static_cast<FakeInf*>(context);
    char key[LAUNCHER_TEXT_SIZE];
    if (!ComposeSetupKey(parts, key, sizeof key))
        return false;
    // Noted before the search, so keys without an answer are counted too.
    inf->asked.push_back(key);
    auto found = inf->values.find(key);
    if (found == inf->values.end() || found->second.empty())
        return false;
    // The join's result is left aside on purpose. A key with a value has answered even if its path
    // does not fit, and the empty result then tells the caller so.
    JoinSetupPath(Wide(inf->baseFolder).c_str(), Wide(found->second).c_str(), result,
                  LAUNCHER_TEXT_SIZE);
    return true;
}

// The order is the rule under test. Candidates 1 to 10 are five pairs, the specific language
// before the generic one, dropping in turn the service pack, the minor version, the major version
// and the family. Candidates 11 to 15 repeat the same five steps without a language. MCE stays in
// all of them.
const char* const WorkedExampleKeys[SETUP_KEY_CANDIDATE_COUNT] = {
    "WinNT 5 1 Service Pack 2 MCE English-USA Setup-File",
    "WinNT 5 1 Service Pack 2 MCE English Setup-File",
    "WinNT 5 1 MCE English-USA Setup-File",
    "WinNT 5 1 MCE English Setup-File",
    "WinNT 5 MCE English-USA Setup-File",
    "WinNT 5 MCE English Setup-File",
    "WinNT MCE English-USA Setup-File",
    "WinNT MCE English Setup-File",
    "MCE English-USA Setup-File",
    "MCE English Setup-File",
    "WinNT 5 1 Service Pack 2 MCE Setup-File",
    "WinNT 5 1 MCE Setup-File",
    "WinNT 5 MCE Setup-File",
    "WinNT MCE Setup-File",
    "MCE Setup-File",
};

// Compares whole texts, so a changed blank, a changed order or a changed spelling fails at its own
// candidate number.
TEST(SetupKeys, WorkedExampleKeysToTheLetter) {
    PlatformDescriptor p =
        Platform("WinNT", "5", "1", "Service Pack 2", 1, "English", "English-USA");
    std::vector<std::string> keys = Keys(p);
    for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++)
        EXPECT_EQ(WorkedExampleKeys[i], keys[i]) << "candidate " << i + 1;
}

// One INF section serves two systems that differ only in the Media Center flag. With the flag,
// "WinNT 5 1 MCE Setup-File" answers as candidate 12; without it no key contains MCE, so the walk
// goes on to "WinNT Setup-File", candidate 14. The return value is the index, one less than the
// number.
TEST(SetupKeys, WorkedExampleSelection) {
    FakeInf inf;
    inf.values = {{"WinNT 5 1 MCE Setup-File", "MCE\\Setup.exe"},
                  {"WinNT Setup-File", "NT\\Setup.exe"}};
    inf.baseFolder = "D:\\Install\\";
    wchar_t result[LAUNCHER_TEXT_SIZE] = L"";

    PlatformDescriptor mce =
        Platform("WinNT", "5", "1", "Service Pack 2", 1, "English", "English-USA");
    EXPECT_EQ(11, TrySetupCandidates(&mce, FakeLookup, &inf, result)); // candidate 12
    EXPECT_STREQ(L"D:\\Install\\MCE\\Setup.exe", result);
    EXPECT_EQ(12u, inf.asked.size()); // stops at the first answer

    PlatformDescriptor plain =
        Platform("WinNT", "5", "1", "Service Pack 2", 0, "English", "English-USA");
    // Both walks write into the same record. Uncleared, it would hold 12 + 14 = 26 keys and start
    // with one of the Media Center keys.
    inf.asked.clear();
    result[0] = 0;
    EXPECT_EQ(13, TrySetupCandidates(&plain, FakeLookup, &inf, result)); // candidate 14
    EXPECT_STREQ(L"D:\\Install\\NT\\Setup.exe", result);
    ASSERT_EQ(14u, inf.asked.size());
    EXPECT_EQ("WinNT 5 1 Service Pack 2 English-USA Setup-File", inf.asked[0]);
    EXPECT_EQ("WinNT Setup-File", inf.asked[13]);
}

// The section offers only the bare "Setup-File". A Media Center system asks all 15 keys, finds
// nothing and gets -1 with the result as it was, because its last key is still "MCE Setup-File".
TEST(SetupKeys, MediaCenterKeysNeverDropMce) {
    FakeInf inf;
    inf.values = {{"Setup-File", "any.exe"}};
    inf.baseFolder = "C:\\";
    wchar_t result[LAUNCHER_TEXT_SIZE] = L"";
    PlatformDescriptor mce = Platform("WinNT", "5", "1", "", 1, "English", "English-USA");
    EXPECT_EQ(-1, TrySetupCandidates(&mce, FakeLookup, &inf, result));
    EXPECT_STREQ(L"", result);
    ASSERT_EQ(15u, inf.asked.size());
    for (size_t i = 0; i < inf.asked.size(); i++)
        EXPECT_NE(std::string::npos, inf.asked[i].find("MCE")) << "candidate " << i + 1;
    EXPECT_EQ("MCE Setup-File", inf.asked[14]);

    // Without the flag the bare key serves every system.
    PlatformDescriptor plain = Platform("WinNT", "5", "1", "", 0, "English", "English-USA");
    EXPECT_EQ(14, TrySetupCandidates(&plain, FakeLookup, &inf, result));
    EXPECT_STREQ(L"C:\\any.exe", result);
}

// With no service pack, candidates 1 and 3 are both "WinNT 6 1 English-USA Setup-File". Its empty
// value is passed over both times, and the walk goes on to candidate 11.
TEST(SetupKeys, EmptyValueIsNoAnswer) {
    FakeInf inf;
    inf.values = {{"WinNT 6 1 English-USA Setup-File", ""}, {"WinNT 6 1 Setup-File", "b.exe"}};
    inf.baseFolder = "C:\\I\\";
    wchar_t result[LAUNCHER_TEXT_SIZE] = L"";
    PlatformDescriptor p = Platform("WinNT", "6", "1", "", 0, "English", "English-USA");
    EXPECT_EQ(10, TrySetupCandidates(&p, FakeLookup, &inf, result)); // candidate 11
    EXPECT_STREQ(L"C:\\I\\b.exe", result);
}

TEST(SetupKeys, AnswerTooLongEndsTheWalkEmpty) {
    // The first answering key decides; a path that does not fit leaves the
    // result empty rather than falling through to a less specific key.
    FakeInf inf;
    // The folder has 3 + 240 + 1 = 244 characters. With the 16 of the value that makes 260, one
    // more than a buffer of 260 holds beside its terminator; "x.exe" would have fitted with 249.
    inf.baseFolder = "C:\\" + std::string(240, 'f') + "\\";
    inf.values = {{"WinNT 6 1 Setup-File", std::string(16, 'v')}, {"Setup-File", "x.exe"}};
    wchar_t result[LAUNCHER_TEXT_SIZE] = L"";
    PlatformDescriptor p = Platform("WinNT", "6", "1", "", 0, "English", "English-USA");
    // Index 10 and not -1: the key did answer, so only the empty result shows that there is no
    // usable path.
    EXPECT_EQ(10, TrySetupCandidates(&p, FakeLookup, &inf, result)); // candidate 11
    EXPECT_STREQ(L"", result);
}

// Blanks inside the service pack text are kept and the separating blanks come on top. " A "
// therefore stands between two blanks on each side, and trimming it would miss INF keys written
// that way.
TEST(SetupKeys, ServicePackExactlyAsReported) {
    PlatformDescriptor p = Platform("Windows", "4", "10", " A ", 0, "German", "German-Austrian");
    std::vector<std::string> keys = Keys(p);
    EXPECT_EQ("Windows 4 10  A  German-Austrian Setup-File", keys[0]);
    EXPECT_EQ("Windows 4 10  A  German Setup-File", keys[1]);
    EXPECT_EQ("Windows 4 10  A  Setup-File", keys[10]);
    EXPECT_EQ("Windows 4 10 Setup-File", keys[11]);

    // A single blank is not an empty text, so it counts as a component: separator, the blank
    // itself and separator give three blanks in a row.
    PlatformDescriptor me = Platform("Windows", "4", "90", " ", 0, "", "");
    EXPECT_EQ("Windows 4 90   Setup-File", Keys(me)[10]);
}

// Rows of candidates whose keys must be equal when a component is empty.
struct SameKeys {
    const char* name;
    PlatformDescriptor platform;
    std::vector<std::pair<int, int>> equal; // 1-based candidate numbers
    // Pairs that must stay apart, numbered from 1 as well; they catch a builder that drops more
    // than the empty component.
    std::vector<std::pair<int, int>> differ;
};

// An empty component takes its separator with it, so neighbouring candidates can become the same
// key. Without a service pack, candidates 1 and 3 are both "WinNT 6 2 English-USA Setup-File",
// while 1 and 2 still differ by language.
TEST(SetupKeys, EmptyComponentsDropOut) {
    const SameKeys rows[] = {
        {"no service pack",
         Platform("WinNT", "6", "2", "", 0, "English", "English-USA"),
         {{1, 3}, {2, 4}, {11, 12}},
         {{1, 2}, {3, 5}, {11, 13}}},
        {"no language",
         Platform("WinNT", "6", "1", "Service Pack 1", 0, "", ""),
         {{1, 11},
          {2, 11},
          {3, 12},
          {4, 12},
          {5, 13},
          {6, 13},
          {7, 14},
          {8, 14},
          {9, 15},
          {10, 15}},
         {{11, 12}, {13, 14}}},
        {"generic only",
         Platform("WinNT", "6", "1", "Service Pack 1", 0, "German", ""),
         {{1, 11}, {3, 12}, {5, 13}, {7, 14}, {9, 15}},
         {{1, 2}, {9, 10}}},
        {"one-name language",
         Platform("WinNT", "5", "1", "", 0, "Japanese", "Japanese"),
         {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {1, 3}},
         {{1, 11}}},
    };
    for (const SameKeys& row : rows) {
        std::vector<std::string> keys = Keys(row.platform);
        // The pairs count from 1 and the vector from 0, hence the - 1 on both sides.
        for (auto e : row.equal)
            EXPECT_EQ(keys[e.first - 1], keys[e.second - 1])
                << row.name << ": candidates " << e.first << " and " << e.second;
        for (auto d : row.differ)
            EXPECT_NE(keys[d.first - 1], keys[d.second - 1])
                << row.name << ": candidates " << d.first << " and " << d.second;
    }
    // A generic name without a specific one: the key without a language
    // comes before the generic key at each level.
    std::vector<std::string> keys = Keys(rows[2].platform);
    // These keys come from rows[2], the "generic only" row, so that row must keep its place in the
    // table. The empty specific name gives keys[0] and keys[8], the German one keys[1] and
    // keys[9].
    EXPECT_EQ("WinNT 6 1 Service Pack 1 Setup-File", keys[0]);
    EXPECT_EQ("WinNT 6 1 Service Pack 1 German Setup-File", keys[1]);
    EXPECT_EQ("Setup-File", keys[8]);
    EXPECT_EQ("German Setup-File", keys[9]);
}

// Null and empty text both mean that the part is absent, and any subset of parts may be given:
// "WinNT", an empty major version and "1" become "WinNT 1 Setup-File" with one blank between them.
TEST(SetupKeys, ComposeComponents) {
    struct Row {
        const char* family;
        const char* major;
        const char* minor;
        const char* servicePack;
        int mediaCenter;
        const char* language;
        const char* key;
        const char* name;
    } rows[] = {
        {nullptr, nullptr, nullptr, nullptr, 0, nullptr, "Setup-File", "no parts"},
        {"", "", "", "", 0, "", "Setup-File", "empty parts"},
        {nullptr, nullptr, nullptr, nullptr, 1, nullptr, "MCE Setup-File", "Media Center alone"},
        {nullptr, "5", nullptr, nullptr, 0, nullptr, "5 Setup-File", "a major version alone"},
        {nullptr, nullptr, nullptr, nullptr, 0, "Dutch", "Dutch Setup-File", "a language alone"},
        {"WinNT", "", "1", nullptr, 0, nullptr, "WinNT 1 Setup-File", "an empty major version"},
        {"Windows", "4", "0", "", 1, "English-New Zealand",
         "Windows 4 0 MCE English-New Zealand Setup-File", "every part"},
        {"WinNT", "5", "1", "\tSP\t", 0, nullptr, "WinNT 5 1 \tSP\t Setup-File",
         "a service pack with tabs"},
        {nullptr, nullptr, nullptr, nullptr, 2, nullptr, "Setup-File", "only 1 adds MCE"},
    };
    for (const Row& r : rows) {
        char key[LAUNCHER_TEXT_SIZE];
        // Filled by position, so this list must follow the field order of SetupKeyParts.
        SetupKeyParts parts = {r.family,      r.major,       r.minor,
                               r.servicePack, r.mediaCenter, r.language};
        EXPECT_TRUE(ComposeSetupKey(&parts, key, sizeof key)) << r.name;
        EXPECT_STREQ(r.key, key) << r.name;
    }
}

TEST(SetupKeys, LongestKeyFits) {
    std::string servicePack(127, 's');
    PlatformDescriptor p = Platform("Windows", "-2147483648", "-2147483648", servicePack.c_str(), 1,
                                    "Portuguese", "Portuguese-Portuguese");
    char key[LAUNCHER_TEXT_SIZE];
    ASSERT_TRUE(BuildCandidateKey(&p, 0, key, sizeof key));
    // Seven parts and the six blanks between them: 190 + 6 = 196 characters, which leaves room in
    // the 260 of the buffer. The version texts are the longest a signed 32-bit number can have.
    EXPECT_EQ(7u + 11 + 11 + 127 + 3 + 21 + 10 + 6, TextLength(key));
    // A key that does not fit its buffer is refused whole.
    char small[20] = "old";
    // "Windows -2147483648" has 19 characters and would just fill the 20 bytes, so a key appended
    // part by part must be wiped once the next part fails.
    EXPECT_FALSE(BuildCandidateKey(&p, 0, small, sizeof small));
    EXPECT_STREQ("", small);
}

// Folder and value together may have 259 characters, the terminator taking the last place. The
// rows sit on both sides of that limit: 200 + 59 fits, 200 + 60 does not.
TEST(SetupKeys, JoinSetupPathBounds) {
    struct Row {
        size_t baseLength, valueLength;
        bool fits;
    } rows[] = {{3, 256, true},   {3, 257, false}, {200, 59, true},
                {200, 60, false}, {259, 0, true},  {259, 1, false}};
    for (const Row& r : rows) {
        // "C:" and the backslash make up 3 of the length, so a row needs a baseLength of at least
        // 3; less would wrap the unsigned subtraction.
        std::wstring base = L"C:" + std::wstring(r.baseLength - 3, L'b') + L"\\";
        std::wstring value(r.valueLength, L'v');
        // Starts with a text, so that a refused join is seen to clear it.
        wchar_t result[LAUNCHER_TEXT_SIZE] = L"old";
        std::string name = "base of " + std::to_string(r.baseLength) + ", value of " +
                           std::to_string(r.valueLength);
        EXPECT_EQ(r.fits, JoinSetupPath(base.c_str(), value.c_str(), result, LAUNCHER_TEXT_SIZE))
            << name;
        EXPECT_EQ(r.fits ? base + value : L"", result) << name;
    }
    wchar_t result[LAUNCHER_TEXT_SIZE];
    EXPECT_TRUE(JoinSetupPath(L"D:\\Install\\", L"\\Setup.exe", result, LAUNCHER_TEXT_SIZE));
    EXPECT_STREQ(L"D:\\Install\\\\Setup.exe", result); // no separator handling
}

// The rows agree with a major version of at least 5 and a minor version of at least 1, which is
// why 10.0 fails. 0xFFFFFFFF passes because the comparison is unsigned; as a signed number it
// would be -1. DescribeRunningPlatform asks for the metric only when this test passes.
TEST(SetupKeys, MediaCenterVersionTest) {
    struct Row {
        uint32_t major, minor;
        bool passes;
    } rows[] = {{5, 1, true},   {5, 2, true},          {6, 1, true},   {6, 2, true},
                {6, 0, false},  {5, 0, false},         {4, 10, false}, {4, 90, false},
                {10, 0, false}, {0xFFFFFFFF, 1, true}, {3, 51, false}};
    for (const Row& r : rows)
        EXPECT_EQ(r.passes, IsMediaCenterVersion(r.major, r.minor)) << r.major << "." << r.minor;
}

// The second byte of the build replaces the minor version when the top byte equals the major
// version and the second byte is greater. For 4.0 with 0x04030000 the top byte is 4 and the second
// byte 3, so 3 is selected; for 4.10 with 0x040A08AE the second byte is 10, not greater, so 10
// stays.
TEST(SetupKeys, MinorVersionRule) {
    struct Row {
        uint32_t major, minor, build, selected;
    } rows[] = {
        {4, 0, 0x04030000, 3},                   // top byte = major, second byte greater
        {4, 0, 0x0403FFFF, 3},                   // the low word does not matter
        {4, 3, 0x04030000, 3},                   // equal: stays
        {4, 5, 0x04030000, 5},                   // smaller second byte: stays
        {5, 0, 0x04030000, 0},                   // top byte not the major version
        {4, 10, 0x040A08AE, 10},                 // a 98 build field
        {4, 0, 950, 0},                          // a plain build number
        {6, 1, 7601, 1},                         // top byte 0, major above 0
        {0, 0, 0x00050000, 5},                   // top byte 0 equal to a major of 0
        {4, 0x80000000, 0x04FF0000, 0x80000000}, // compared unsigned
        {255, 2, 0xFF090000, 9},
    };
    // std::hex comes last, so only the build is printed in hexadecimal.
    for (const Row& r : rows)
        EXPECT_EQ(r.selected, SelectMinorVersion(r.major, r.minor, r.build))
            << r.major << "." << r.minor << " build " << std::hex << r.build;
}

// Platform id 1 gives "Windows" and 2 gives "WinNT"; any other id in the rows is refused with
// every text empty. The second row shows that the minor-version rule is applied before the text is
// made: 4.0 becomes "4" and "3".
TEST(SetupKeys, VersionTexts) {
    struct Row {
        uint32_t platformId, major, minor, build;
        const char* servicePack;
        bool ok;
        const char *family, *majorText, *minorText;
    } rows[] = {
        {1, 4, 10, 0x040A08AE, " A ", true, "Windows", "4", "10"},
        {1, 4, 0, 0x04030000, "", true, "Windows", "4", "3"},
        {2, 5, 1, 2600, "Service Pack 3", true, "WinNT", "5", "1"},
        {2, 0xFFFFFFFF, 0x80000000, 0, "", true, "WinNT", "-1", "-2147483648"}, // "%ld"
        {2, 10, 0, 19045, "", true, "WinNT", "10", "0"},
        {0, 3, 10, 0, "", false, "", "", ""}, // Win32s
        {3, 4, 0, 0, "", false, "", "", ""},  // CE
        {7, 6, 1, 0, "", false, "", "", ""},
    };
    for (const Row& r : rows) {
        PlatformDescriptor p = {};
        std::string name = "platform " + std::to_string(r.platformId) + " " +
                           std::to_string(r.major) + "." + std::to_string(r.minor) + " build " +
                           std::to_string(r.build);
        EXPECT_EQ(r.ok, SetVersionTexts(&p, r.platformId, r.major, r.minor, r.build, r.servicePack))
            << name;
        EXPECT_STREQ(r.family, p.familyName) << name;
        EXPECT_STREQ(r.majorText, p.majorText) << name;
        EXPECT_STREQ(r.minorText, p.minorText) << name;
        EXPECT_STREQ(r.ok ? r.servicePack : "", p.servicePackText) << name;
    }
}

} // namespace
