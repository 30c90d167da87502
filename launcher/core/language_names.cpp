// The language-name tables; see language_names.h.
#include "language_names.h"
#include <stddef.h>

struct SingleNameLanguage {
    uint16_t primaryId; // low 10 bits of the language id
    const char* name;   // both forms, whatever the sub-language
};

struct SpecificNameLanguage {
    uint16_t primaryId;          // low 10 bits of the language id
    const char* genericName;     // the generic form, whatever the sub-language
    const char* specificName[7]; // by sub-language id; null where the language has none
};

// LanguageNameFor scans this table first, so a primary id standing in both tables would get its
// name from here and its specific forms would never be reached.
static const SingleNameLanguage SingleNameLanguages[] = {
    {0, "Neutral"},   {1, "Arabic"},   {2, "Bulgarian"}, {5, "Czech"},      {6, "Danish"},
    {8, "Greek"},     {11, "Finnish"}, {13, "Hebrew"},   {14, "Hungarian"}, {15, "Icelandic"},
    {17, "Japanese"}, {18, "Korean"},  {21, "Polish"},   {24, "Romanian"},  {25, "Russian"},
    {26, "Croatian"}, {27, "Slovak"},  {29, "Swedish"},  {31, "Turkish"},   {36, "Slovenian"},
};

// Slot 0 of each list is null so that the sub-language id serves as the index without an offset.
// Slots a row does not fill are null too, by aggregate initialization; English fills all seven, so
// a sub-language 7 would need a longer array.
static const SpecificNameLanguage SpecificNameLanguages[] = {
    {4,
     "Chinese",
     {nullptr, "Chinese-Traditional", "Chinese-Simplified", "Chinese-HongKong",
      "Chinese-Singapore"}},
    {7, "German", {nullptr, "German-German", "German-Swiss", "German-Austrian"}},
    {9,
     "English",
     {nullptr, "English-USA", "English-UK", "English-Australian", "English-Canadian",
      "English-New Zealand", "English-Irish"}},
    {10, "Spanish", {nullptr, "Spanish-Spanish", "Spanish-Mexican", "Spanish-Modern"}},
    {12, "French", {nullptr, "French-French", "French-Belgian", "French-Canadian", "French-Swiss"}},
    {16, "Italian", {nullptr, "Italian-Italian", "Italian-Swiss"}},
    {19, "Dutch", {nullptr, "Dutch-Dutch", "Dutch-Belgian"}},
    {20, "Norwegian", {nullptr, "Norwegian-Bokmal", "Norwegian-Nynorsk"}},
    {22, "Portuguese", {nullptr, "Portuguese-Brazilian", "Portuguese-Portuguese"}},
};

// The low 10 bits select the row and the upper 6 the form: 0x0809 gives primary 9 and sub 2, hence
// "English" or "English-UK".
const char* LanguageNameFor(uint16_t languageId, bool generic) {
    uint16_t primary = languageId & 0x3FF;
    uint16_t sub = languageId >> 10;
    for (const SingleNameLanguage& l : SingleNameLanguages) {
        if (l.primaryId == primary)
            return l.name;
    }
    for (const SpecificNameLanguage& l : SpecificNameLanguages) {
        if (l.primaryId != primary)
            continue;
        if (generic)
            return l.genericName;
        // A sub-language id can reach 63 while the array ends at index 6, so the bound is tested
        // before the slot is read. For 0x1404, primary 4 and sub 5, the slot exists but is null,
        // and the result is "" rather than the generic name.
        const size_t count = sizeof l.specificName / sizeof l.specificName[0];
        if (sub < count && l.specificName[sub] != nullptr)
            return l.specificName[sub];
        return "";
    }
    return "";
}
