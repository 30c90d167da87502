// The setup-file selection on the running system: the platform texts from
// the version, metric and language calls, and the INF lookups through the
// platform's INI reader, so that its rules for names, blanks and comments
// hold.
#include <windows.h>
#include "setup_select.h"
#include "language.h"
#include "own_paths.h"
#include "wide_calls.h"
#include "../common/text.h"

#ifndef SM_MEDIACENTER
#define SM_MEDIACENTER 87
#endif

bool DescribeRunningPlatform(PlatformDescriptor* platform) {
    platform->familyName[0] = '\0';
    platform->majorText[0] = '\0';
    platform->minorText[0] = '\0';
    platform->servicePackText[0] = '\0';
    platform->mediaCenter = 0;
    platform->genericLanguage[0] = '\0';
    platform->specificLanguage[0] = '\0';

    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return false;
    // The metric is asked only on versions that had a Media Center edition,
    // and before the minor-version rule touches the minor version.
    if (IsMediaCenterVersion(version.dwMajorVersion, version.dwMinorVersion) &&
        GetSystemMetrics(SM_MEDIACENTER) != 0)
        platform->mediaCenter = 1;
    if (!SetVersionTexts(platform, version.dwPlatformId, version.dwMajorVersion,
                         version.dwMinorVersion, version.dwBuildNumber, version.szCSDVersion))
        return false;
    GetLanguageName(platform->genericLanguage, 1);
    GetLanguageName(platform->specificLanguage, 0);
    return true;
}

// The reader's answers for a key that the file does not hold, or for a
// file that is not there: ERROR_FILE_NOT_FOUND, or no code at all (seen
// under Wine 8 from the wide reader for a missing key, and for an empty
// value). Any other code is a read that failed.
static bool IsAbsentKey(DWORD error) {
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool LookupSetupFile(const SetupKeyParts* parts, wchar_t* result) {
    char key[LAUNCHER_TEXT_SIZE];
    wchar_t wideKey[LAUNCHER_TEXT_SIZE];
    wchar_t value[LAUNCHER_TEXT_SIZE];
    value[0] = 0;
    if (!ComposeSetupKey(parts, key, sizeof key))
        return false;
    // The wide reader, since InfPath may hold what the code page cannot. The
    // key's texts are the ANSI code page's (the service pack as the version
    // record has it), turned wide as the ANSI reader itself would; so is an
    // 8-bit INF file's content, so each value names the same file as before.
    // A key that could not be turned wide or read may be in the file, and
    // the less specific keys name programs meant for other systems: the
    // selection ends there, with an empty result.
    if (MultiByteToWideChar(CP_ACP, 0, key, -1, wideKey, LAUNCHER_TEXT_SIZE) == 0) {
        result[0] = 0;
        return true;
    }
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetInfString(L"Info", wideKey, value, LAUNCHER_TEXT_SIZE, InfPath);
    if (length == 0 && !IsAbsentKey(GetLastError())) {
        result[0] = 0;
        return true;
    }
    if (length == 0 || value[0] == 0)
        return false;
    // The reader cuts a longer value to 259 characters without saying so;
    // such a value never fits behind a folder of at least "C:\", so the
    // join below empties the result instead of passing on the cut path.
    JoinSetupPath(BaseFolder, value, result, LAUNCHER_TEXT_SIZE);
    return true;
}

static bool LookupInInfFile(void*, const SetupKeyParts* parts, wchar_t* result) {
    return LookupSetupFile(parts, result);
}

bool SelectSetupFile(wchar_t* output, size_t capacity) {
    if (capacity == 0)
        return false;
    output[0] = 0;
    PlatformDescriptor platform;
    if (!DescribeRunningPlatform(&platform))
        return false;
    wchar_t result[LAUNCHER_TEXT_SIZE];
    result[0] = 0;
    TrySetupCandidates(&platform, LookupInInfFile, nullptr, result);
    // An answering key whose path did not fit also leaves the result empty:
    // the less specific keys name programs meant for other systems.
    if (result[0] == 0)
        return false;
    if (!CopyText(output, capacity, result)) {
        output[0] = 0;
        return false;
    }
    return true;
}
