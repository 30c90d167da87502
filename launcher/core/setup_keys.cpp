// The fifteen setup-file keys and the walk over them; see setup_keys.h.
#include "setup_keys.h"
#include "../../common/text.h"

// Family, major, minor, service pack, language; "MCE" joins every key or none.
const SetupKeyCandidate SetupKeyCandidates[SETUP_KEY_CANDIDATE_COUNT] = {
    {true, true, true, true, LANGUAGE_SPECIFIC},     // 1
    {true, true, true, true, LANGUAGE_GENERIC},      // 2
    {true, true, true, false, LANGUAGE_SPECIFIC},    // 3
    {true, true, true, false, LANGUAGE_GENERIC},     // 4
    {true, true, false, false, LANGUAGE_SPECIFIC},   // 5
    {true, true, false, false, LANGUAGE_GENERIC},    // 6
    {true, false, false, false, LANGUAGE_SPECIFIC},  // 7
    {true, false, false, false, LANGUAGE_GENERIC},   // 8
    {false, false, false, false, LANGUAGE_SPECIFIC}, // 9
    {false, false, false, false, LANGUAGE_GENERIC},  // 10
    {true, true, true, true, LANGUAGE_NONE},         // 11
    {true, true, true, false, LANGUAGE_NONE},        // 12
    {true, true, false, false, LANGUAGE_NONE},       // 13
    {true, false, false, false, LANGUAGE_NONE},      // 14
    {false, false, false, false, LANGUAGE_NONE},     // 15
};

// Some systems report a minor version in the second byte of the build-number
// field, marked by a top byte equal to the major version; the larger of the
// two minor versions is the one the keys use.
uint32_t SelectMinorVersion(uint32_t major, uint32_t minor, uint32_t buildNumber) {
    // Version 4.0 with build number 0x040A0000 has top byte 4 and second byte 10, so the result is
    // 10; with a top byte other than 4 the reported 0 stays.
    uint32_t top = buildNumber >> 24;
    uint32_t second = (buildNumber >> 16) & 0xFF;
    if (top == major && minor < second)
        return second;
    return minor;
}

// The two numbers are tested apart, so 5.1 and 6.1 pass while 5.0 and 6.0 do not.
bool IsMediaCenterVersion(uint32_t major, uint32_t minor) {
    return major >= 5 && minor >= 1;
}

// The version fields are DWORDs formatted as "%ld", so a value above
// 0x7FFFFFFF comes out negative.
static bool SetNumberText(char* text, uint32_t value) {
    // The number is appended, so the text has to be emptied first.
    text[0] = '\0';
    return AppendSignedDecimal(text, LAUNCHER_TEXT_SIZE, (int32_t)value);
}

bool SetVersionTexts(PlatformDescriptor* platform, uint32_t platformId, uint32_t major,
                     uint32_t minor, uint32_t buildNumber, const char* servicePack) {
    // The family is settled before anything is written, so a refused platform id leaves the
    // descriptor as it was.
    const char* family = platformId == 1 ? "Windows" : platformId == 2 ? "WinNT" : nullptr;
    if (family == nullptr)
        return false;
    CopyText(platform->familyName, LAUNCHER_TEXT_SIZE, family);
    SetNumberText(platform->majorText, major);
    SetNumberText(platform->minorText, SelectMinorVersion(major, minor, buildNumber));
    CopyText(platform->servicePackText, LAUNCHER_TEXT_SIZE, servicePack);
    return true;
}

// Copies no text: the parts point into `platform`, which has to outlive them. `candidate` is used
// as an index without a check and must lie in 0 to 14.
void GetCandidateParts(const PlatformDescriptor* platform, int candidate, SetupKeyParts* parts) {
    const SetupKeyCandidate& c = SetupKeyCandidates[candidate];
    parts->familyName = c.family ? platform->familyName : nullptr;
    parts->majorText = c.major ? platform->majorText : nullptr;
    parts->minorText = c.minor ? platform->minorText : nullptr;
    parts->servicePackText = c.servicePack ? platform->servicePackText : nullptr;
    // Taken over for every candidate, as the table has no column for it.
    parts->mediaCenter = platform->mediaCenter;
    parts->language = c.form == LANGUAGE_SPECIFIC  ? platform->specificLanguage
                      : c.form == LANGUAGE_GENERIC ? platform->genericLanguage
                                                   : nullptr;
}

// A null or empty text counts as success and adds neither itself nor a blank, so an empty service
// pack leaves no double blank in the key.
static bool AppendComponent(char* key, size_t size, const char* text) {
    if (text == nullptr || text[0] == '\0')
        return true;
    if (key[0] != '\0' && !AppendText(key, size, " "))
        return false;
    return AppendText(key, size, text);
}

bool ComposeSetupKey(const SetupKeyParts* parts, char* key, size_t size) {
    if (size == 0)
        return false;
    key[0] = '\0';
    const SetupKeyParts& p = *parts;
    // The order of the calls is the order of the key, and the first one that does not fit stops
    // the rest. Family "WinNT", version 5 and 1, no service pack and "English-USA" give "WinNT 5 1
    // English-USA Setup-File"; with every part left out the key is "Setup-File" alone.
    bool fits =
        AppendComponent(key, size, p.familyName) && AppendComponent(key, size, p.majorText) &&
        AppendComponent(key, size, p.minorText) && AppendComponent(key, size, p.servicePackText) &&
        AppendComponent(key, size, p.mediaCenter == 1 ? "MCE" : nullptr) &&
        AppendComponent(key, size, p.language) && AppendComponent(key, size, "Setup-File");
    // Components added before the failure are still in the buffer, so they are wiped.
    if (!fits)
        key[0] = '\0';
    return fits;
}

bool BuildCandidateKey(const PlatformDescriptor* platform, int candidate, char* key, size_t size) {
    SetupKeyParts p;
    GetCandidateParts(platform, candidate, &p);
    return ComposeSetupKey(&p, key, size);
}

bool JoinSetupPath(const wchar_t* baseFolder, const wchar_t* value, wchar_t* result, size_t size) {
    if (CopyText(result, size, baseFolder) && AppendText(result, size, value))
        return true;
    // With a size of 0 there is no room even for a terminator, so nothing is written.
    if (size != 0)
        result[0] = 0;
    return false;
}

int TrySetupCandidates(const PlatformDescriptor* platform, SetupKeyLookup lookup, void* context,
                       wchar_t* result) {
    // The index counts from 0, while the numbers beside the table count from 1. An empty service
    // pack makes candidates 0 and 2 compose the same key, which may then be asked for twice.
    for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++) {
        SetupKeyParts p;
        GetCandidateParts(platform, i, &p);
        // The first true ends the walk, even when the lookup left `result` empty because its path
        // was too long; a caller has to tell that case by the empty text, not by the index.
        if (lookup(context, &p, result))
            return i;
    }
    return -1;
}
