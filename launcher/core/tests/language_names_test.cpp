/*
 * Compares LanguageNameFor with a second copy of the name tables, kept here so that a difference
 * between the two shows up. LanguageId packs the two parts of an id; the tests run over every
 * sub-language of the listed languages and over a sample for the other primary ids, asking for
 * both forms each time. The two row tables are shared: the third test also uses them to tell which
 * primary ids are listed, so a language added to the launcher needs a row here too.
 */
#include <gtest/gtest.h>
#include <string>
#include "language_names.h"

namespace {

// Puts `sub` above the low 10 bits: LanguageId(7, 5) is 5 * 1024 + 7 = 0x1407. `primary` must stay
// below 1024, or its high bits would mix with those of `sub`.
uint16_t LanguageId(unsigned primary, unsigned sub) {
    return (uint16_t)((sub << 10) | primary);
}

struct OneName {
    unsigned primary;
    const char* name;
} const OneNameRows[] = {
    {0, "Neutral"},   {1, "Arabic"},   {2, "Bulgarian"}, {5, "Czech"},      {6, "Danish"},
    {8, "Greek"},     {11, "Finnish"}, {13, "Hebrew"},   {14, "Hungarian"}, {15, "Icelandic"},
    {17, "Japanese"}, {18, "Korean"},  {21, "Polish"},   {24, "Romanian"},  {25, "Russian"},
    {26, "Croatian"}, {27, "Slovak"},  {29, "Swedish"},  {31, "Turkish"},   {36, "Slovenian"},
};

struct WithForms {
    unsigned primary;
    const char* generic;
    std::vector<const char*> specific; // by sub-language 1, 2, ...
} const WithFormsRows[] = {
    {4,
     "Chinese",
     {"Chinese-Traditional", "Chinese-Simplified", "Chinese-HongKong", "Chinese-Singapore"}},
    {7, "German", {"German-German", "German-Swiss", "German-Austrian"}},
    {9,
     "English",
     {"English-USA", "English-UK", "English-Australian", "English-Canadian", "English-New Zealand",
      "English-Irish"}},
    {10, "Spanish", {"Spanish-Spanish", "Spanish-Mexican", "Spanish-Modern"}},
    {12, "French", {"French-French", "French-Belgian", "French-Canadian", "French-Swiss"}},
    {16, "Italian", {"Italian-Italian", "Italian-Swiss"}},
    {19, "Dutch", {"Dutch-Dutch", "Dutch-Belgian"}},
    {20, "Norwegian", {"Norwegian-Bokmal", "Norwegian-Nynorsk"}},
    {22, "Portuguese", {"Portuguese-Brazilian", "Portuguese-Portuguese"}},
};

TEST(LanguageNames, OneNameForEverySubLanguage) {
    for (const OneName& row : OneNameRows) {
        // Six bits hold the sub-language, so 0 to 63 is its full range.
        for (unsigned sub = 0; sub < 64; sub++) {
            uint16_t id = LanguageId(row.primary, sub);
            EXPECT_STREQ(row.name, LanguageNameFor(id, true)) << row.name << " sub " << sub;
            EXPECT_STREQ(row.name, LanguageNameFor(id, false)) << row.name << " sub " << sub;
        }
    }
}

TEST(LanguageNames, SpecificForms) {
    for (const WithForms& row : WithFormsRows) {
        for (unsigned sub = 0; sub < 64; sub++) {
            uint16_t id = LanguageId(row.primary, sub);
            EXPECT_STREQ(row.generic, LanguageNameFor(id, true)) << row.generic << " sub " << sub;
            // The vector starts at sub-language 1, hence the - 1; testing sub >= 1 first keeps 0
            // from wrapping to a huge index. German has three forms, so 1 to 3 expect a name while
            // 0 and 4 to 63 expect "".
            const char* specific =
                sub >= 1 && sub <= row.specific.size() ? row.specific[sub - 1] : "";
            EXPECT_STREQ(specific, LanguageNameFor(id, false)) << row.generic << " sub " << sub;
        }
    }
}

TEST(LanguageNames, UnlistedPrimaryIdsHaveNoName) {
    for (unsigned primary = 0; primary < 1024; primary++) {
        bool listed = false;
        for (const OneName& row : OneNameRows)
            listed = listed || row.primary == primary;
        for (const WithForms& row : WithFormsRows)
            listed = listed || row.primary == primary;
        if (listed)
            continue;
        // A sample that includes both ends of the six-bit range.
        for (unsigned sub : {0u, 1u, 2u, 63u}) {
            uint16_t id = LanguageId(primary, sub);
            EXPECT_STREQ("", LanguageNameFor(id, true)) << "primary " << primary << " sub " << sub;
            EXPECT_STREQ("", LanguageNameFor(id, false)) << "primary " << primary << " sub " << sub;
        }
    }
}

// Nearly all ids are literals, so the bit layout is checked without LanguageId: 1033 is 0x0409,
// primary 9 and sub 1; 0x041e is primary 30, which no table lists; 0xFFFF is primary 1023 with sub
// 63.
TEST(LanguageNames, NamedExamples) {
    struct Row {
        uint16_t id;
        const char* generic;
        const char* specific;
    } rows[] = {
        {1033, "English", "English-USA"},
        {0x0809, "English", "English-UK"},
        {0x0c07, "German", "German-Austrian"},
        {LanguageId(7, 5), "German", ""},
        {0x0411, "Japanese", "Japanese"},
        {0x0c0a, "Spanish", "Spanish-Modern"},
        {0x1404, "Chinese", ""},
        {0x0000, "Neutral", "Neutral"},
        {0x0400, "Neutral", "Neutral"},
        {0x0003, "", ""},
        {0x041e, "", ""},
        {0xFFFF, "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(r.generic, LanguageNameFor(r.id, true)) << std::hex << r.id;
        EXPECT_STREQ(r.specific, LanguageNameFor(r.id, false)) << std::hex << r.id;
    }
}

} // namespace
