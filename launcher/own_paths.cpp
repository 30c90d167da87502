// The launcher's own paths from its wide module path; the ANSI form would
// turn every character the code page cannot hold into "?".
#include "own_paths.h"
#include "paths.h"
#include "wide_calls.h"

wchar_t InfPath[LAUNCHER_TEXT_SIZE];
wchar_t BaseFolder[LAUNCHER_TEXT_SIZE];

bool FindOwnPaths(HINSTANCE instance) {
    wchar_t modulePath[LAUNCHER_TEXT_SIZE];
    InfPath[0] = 0;
    BaseFolder[0] = 0;
    // A path that does not fit comes back cut to the capacity: XP and later
    // return the capacity with ERROR_INSUFFICIENT_BUFFER, 2000 the capacity
    // without a terminator. A 259-character path still fits.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetOwnModulePath(instance, modulePath, LAUNCHER_TEXT_SIZE);
    if (length == 0 || length >= LAUNCHER_TEXT_SIZE || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    return DeriveOwnPaths(modulePath, InfPath, LAUNCHER_TEXT_SIZE, BaseFolder, LAUNCHER_TEXT_SIZE);
}
