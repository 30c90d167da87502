// The setup-file keys: the texts that describe a Windows system, the fifteen
// candidate keys built from them in their fixed order (every key with a
// language first, fullest to barest, then the keys without one), and the
// walk over the candidates that stops at the first key the INF file answers.
// Platform-free, so that the native sanitizer build, the fuzzers and the
// console tool reach the same code as the launcher.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    LAUNCHER_TEXT_SIZE = 260,      // launcher texts and paths in characters, terminator included
    SETUP_KEY_CANDIDATE_COUNT = 15 // keys tried per selection
};

struct PlatformDescriptor {
    char familyName[LAUNCHER_TEXT_SIZE];       // "Windows" (platform id 1) or "WinNT" (2)
    char majorText[LAUNCHER_TEXT_SIZE];        // major version, decimal
    char minorText[LAUNCHER_TEXT_SIZE];        // minor version after the minor-version rule
    char servicePackText[LAUNCHER_TEXT_SIZE];  // service pack exactly as reported; may be empty
    int mediaCenter;                           // 1: every key carries "MCE"; else 0
    char genericLanguage[LAUNCHER_TEXT_SIZE];  // language alone, e.g. "English"; may be empty
    char specificLanguage[LAUNCHER_TEXT_SIZE]; // with sub-language, "English-USA"; may be empty
};

enum LanguageForm {
    LANGUAGE_NONE = 0,     // the key carries no language
    LANGUAGE_SPECIFIC = 1, // specificLanguage
    LANGUAGE_GENERIC = 2,  // genericLanguage
};

struct SetupKeyCandidate {
    bool family;       // familyName takes part
    bool major;        // majorText takes part
    bool minor;        // minorText takes part
    bool servicePack;  // servicePackText takes part
    LanguageForm form; // which language text takes part, if any
};

extern const SetupKeyCandidate SetupKeyCandidates[SETUP_KEY_CANDIDATE_COUNT];

// The texts one candidate passes to a lookup; a left-out component is null.
struct SetupKeyParts {
    const char* familyName;      // or null
    const char* majorText;       // or null
    const char* minorText;       // or null
    const char* servicePackText; // or null
    int mediaCenter;             // 1 adds "MCE"
    const char* language;        // or null
};

// Answers one key: true when the INF file holds a non-empty value for it.
// `result` (LAUNCHER_TEXT_SIZE wide characters) then holds the setup path,
// or stays empty when that path would not fit; it is left untouched
// otherwise. The keys are 8-bit texts of the ANSI code page, the paths wide.
typedef bool (*SetupKeyLookup)(void* context, const SetupKeyParts* parts, wchar_t* result);

uint32_t SelectMinorVersion(uint32_t major, uint32_t minor, uint32_t buildNumber);
bool IsMediaCenterVersion(uint32_t major, uint32_t minor);

// Fills familyName, majorText, minorText and servicePackText from the
// version record's fields; false for a platform id other than 1 or 2.
bool SetVersionTexts(PlatformDescriptor* platform, uint32_t platformId, uint32_t major,
                     uint32_t minor, uint32_t buildNumber, const char* servicePack);

void GetCandidateParts(const PlatformDescriptor* platform, int candidate, SetupKeyParts* parts);

// The key of one lookup: the non-empty components joined by single blanks,
// then "Setup-File". False when the key does not fit `size`.
bool ComposeSetupKey(const SetupKeyParts* parts, char* key, size_t size);

bool BuildCandidateKey(const PlatformDescriptor* platform, int candidate, char* key, size_t size);

// `baseFolder` followed by `value` into `result`; a path that does not fit
// leaves `result` empty, so that no cut path is ever started.
bool JoinSetupPath(const wchar_t* baseFolder, const wchar_t* value, wchar_t* result, size_t size);

// Tries the candidates in their order; returns the index (0-based) of the
// one that answered, or -1 when none did.
int TrySetupCandidates(const PlatformDescriptor* platform, SetupKeyLookup lookup, void* context,
                       wchar_t* result);
