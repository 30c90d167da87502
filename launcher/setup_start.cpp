// The setup program's start: no application name, so the platform takes
// the program from the (quoted) start of the command line; no inherited
// handles, the launcher's environment, and no wait.
#include <windows.h>
#include "setup_start.h"
#include "own_paths.h"
#include "wide_calls.h"

// The answers that say a path names no file. Any other failure (access
// denied, a sharing violation, a drive not ready) leaves it open whether the
// file is there.
static bool NamesNoFile(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_PATHNAME || error == ERROR_DIRECTORY ||
           error == ERROR_FILENAME_EXCED_RANGE;
}

bool SetupFileExists(void* context, const wchar_t* path) {
    SetLastError(ERROR_SUCCESS);
    DWORD attributes = GetPathAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (context != nullptr && !NamesNoFile(GetLastError()))
            *(bool*)context = true;
        return false;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool StartSetupProgram(wchar_t* commandLine) {
    PROCESS_INFORMATION process;
    if (!CreateProcessFromLine(commandLine, BaseFolder, &process))
        return false;
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    return true;
}
