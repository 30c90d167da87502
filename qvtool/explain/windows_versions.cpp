// The platform texts of a named Windows system, and the setup keys a
// system makes; see explain.h.
#include "explain.h"
#include "language_names.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"

namespace {

// True when `text` (to `end`) ends in `word` in any letter case, `word`
// standing alone (the whole text, or after a blank); `rest` is then the
// text before the word and its blank.
bool EndsInWord(const char* text, size_t length, const char* word, size_t* rest) {
    size_t n = TextLength(word);
    if (n > length)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (Lower(text[length - n + i]) != Lower(word[i]))
            return false;
    }
    if (n == length) {
        *rest = 0;
        return true;
    }
    if (text[length - n - 1] != ' ')
        return false;
    *rest = length - n - 1;
    return true;
}

} // namespace

namespace {

struct NamedPlatform {
    const char* name;        // Wine's version name
    uint32_t platformId;     // 1 Windows, 2 WinNT
    uint32_t major, minor;   // as reported to a program without a manifest
    const char* servicePack; // as Wine reports it
};

// Windows 8 and later report 6.2 to a program without a compatibility
// manifest, and launcher.exe has none.
const NamedPlatform NamedPlatforms[] = {
    {"win95", 1, 4, 0, ""},
    {"win98", 1, 4, 10, " A "},
    {"winme", 1, 4, 90, " "},
    {"nt40", 2, 4, 0, "Service Pack 6a"},
    {"win2k", 2, 5, 0, "Service Pack 4"},
    {"winxp", 2, 5, 1, "Service Pack 3"},
    {"win2003", 2, 5, 2, "Service Pack 2"},
    {"vista", 2, 6, 0, "Service Pack 2"},
    {"win7", 2, 6, 1, "Service Pack 1"},
    {"win8", 2, 6, 2, ""},
    {"win81", 2, 6, 2, ""},
    {"win10", 2, 6, 2, ""},
};

// True when text[0 .. length) is a decimal number as "%ld" writes it.
bool IsVersionNumber(const char* text, size_t length, uint32_t* value) {
    if (length == 0 || length > 9 || (text[0] == '0' && length > 1))
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (uint32_t)(text[i] - '0');
    }
    *value = v;
    return true;
}

// The service-pack texts systems report: "Service Pack N" (with a letter
// after N at times) on WinNT, " A ", " B ", " C " or " " on Windows.
bool IsServicePackText(const char* text, size_t length, bool windows) {
    if (windows) {
        return (length == 1 && text[0] == ' ') ||
               (length == 3 && text[0] == ' ' && text[2] == ' ' &&
                (Lower(text[1]) == 'a' || Lower(text[1]) == 'b' || Lower(text[1]) == 'c'));
    }
    const size_t prefix = 13; // "Service Pack "
    if (length <= prefix || !SameNameN(text, "Service Pack ", prefix))
        return false;
    size_t i = prefix;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        i++;
    if (i == prefix)
        return false;
    return i == length || (i + 1 == length && Lower(text[i]) >= 'a' && Lower(text[i]) <= 'z');
}

// The components before the language and "MCE": family, major, minor and
// service pack, each only after the one before it.
bool VersionPartIsPossible(const char* text, size_t length, bool mediaCenter) {
    if (length == 0)
        return true;
    size_t word = 0;
    while (word < length && text[word] != ' ')
        word++;
    bool nt = word == 5 && SameNameN(text, "WinNT", 5);
    bool windows = word == 7 && SameNameN(text, "Windows", 7);
    if (!nt && !windows)
        return false;
    if (windows && mediaCenter)
        return false;
    if (word == length)
        return true;
    size_t p = word + 1;
    size_t e = p;
    while (e < length && text[e] != ' ')
        e++;
    uint32_t major = 0, minor = 0;
    if (!IsVersionNumber(text + p, e - p, &major))
        return false;
    if ((windows && major != 4) || (mediaCenter && major < 5))
        return false;
    if (e == length)
        return true;
    p = e + 1;
    e = p;
    while (e < length && text[e] != ' ')
        e++;
    if (!IsVersionNumber(text + p, e - p, &minor))
        return false;
    if (mediaCenter && minor < 1)
        return false;
    if (e == length)
        return true;
    return IsServicePackText(text + e + 1, length - e - 1, windows);
}

bool EndsInLanguage(const char* text, size_t length, size_t* rest) {
    // The generic form ignores the sub-language; the specific one has at
    // most seven.
    for (uint32_t primary = 0; primary < 1024; primary++) {
        const char* name = LanguageNameFor((uint16_t)primary, true);
        if (name[0] == '\0')
            continue;
        if (EndsInWord(text, length, name, rest))
            return true;
        for (uint32_t sub = 0; sub < 8; sub++) {
            name = LanguageNameFor((uint16_t)(primary | sub << 10), false);
            if (name[0] != '\0' && EndsInWord(text, length, name, rest))
                return true;
        }
    }
    return false;
}

} // namespace

const char NamedPlatformList[] =
    "win95, win98, winme, nt40, win2k, winxp, win2003, vista, win7, win8, win81, win10";

bool DescribeNamedPlatform(const char* name, int servicePack, bool mediaCenter, uint16_t languageId,
                           PlatformDescriptor* platform) {
    for (const NamedPlatform& p : NamedPlatforms) {
        if (!SameName(name, p.name))
            continue;
        char pack[32] = {};
        if (servicePack < 0) {
            CopyText(pack, sizeof pack, p.servicePack);
        } else if (servicePack > 0) {
            CopyText(pack, sizeof pack, "Service Pack ");
            AppendDecimal(pack, sizeof pack, (uint32_t)servicePack);
        }
        if (!SetVersionTexts(platform, p.platformId, p.major, p.minor, 0, pack))
            return false;
        platform->mediaCenter = mediaCenter && IsMediaCenterVersion(p.major, p.minor) ? 1 : 0;
        CopyText(platform->genericLanguage, LAUNCHER_TEXT_SIZE, LanguageNameFor(languageId, true));
        CopyText(platform->specificLanguage, LAUNCHER_TEXT_SIZE,
                 LanguageNameFor(languageId, false));
        return true;
    }
    return false;
}

bool SomeSystemMakesKey(const char* key) {
    size_t length = TextLength(key);
    size_t rest = 0;
    if (!EndsInWord(key, length, "Setup-File", &rest))
        return false;
    // With or without a language, then with or without "MCE".
    size_t withoutLanguage[2] = {rest, rest};
    int forms = EndsInLanguage(key, rest, &withoutLanguage[1]) ? 2 : 1;
    for (int f = 0; f < forms; f++) {
        size_t part = withoutLanguage[f];
        size_t beforeMce = 0;
        if (VersionPartIsPossible(key, part, false))
            return true;
        if (EndsInWord(key, part, "MCE", &beforeMce) && VersionPartIsPossible(key, beforeMce, true))
            return true;
    }
    return false;
}

bool NeedsManifestVersion(const char* key, uint32_t* major, uint32_t* minor) {
    size_t length = TextLength(key);
    if (length < 6 || !SameNameN(key, "WinNT ", 6))
        return false;
    size_t p = 6, e = 6;
    while (e < length && key[e] != ' ')
        e++;
    if (!IsVersionNumber(key + p, e - p, major))
        return false;
    *minor = 0;
    if (e < length) {
        p = e + 1;
        e = p;
        while (e < length && key[e] != ' ')
            e++;
        uint32_t value = 0;
        if (IsVersionNumber(key + p, e - p, &value))
            *minor = value;
    }
    // Windows 8.1, 10 and later report 6.2 unless the program's manifest
    // names them.
    return *major > 6 || (*major == 6 && *minor > 2);
}
