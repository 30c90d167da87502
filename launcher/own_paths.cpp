// The launcher's own paths from its module path.
#include "own_paths.h"
#include "paths.h"

char InfPath[LAUNCHER_TEXT_SIZE];
char BaseFolder[LAUNCHER_TEXT_SIZE];

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

bool SetOwnPaths(const char* modulePath) {
    return DeriveOwnPaths(modulePath, IsAnsiLeadByte, InfPath, sizeof InfPath, BaseFolder,
                          sizeof BaseFolder);
}

bool FindOwnPaths(HINSTANCE instance) {
    char modulePath[LAUNCHER_TEXT_SIZE];
    InfPath[0] = '\0';
    BaseFolder[0] = '\0';
    // A path that does not fit comes back cut to the capacity: XP and later
    // return the capacity with ERROR_INSUFFICIENT_BUFFER, 2000 the capacity
    // without a terminator. A 259-character path still fits.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetModuleFileNameA(instance, modulePath, sizeof modulePath);
    if (length == 0 || length >= sizeof modulePath || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    return SetOwnPaths(modulePath);
}
