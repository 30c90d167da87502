// The setup program's start: no application name, so the platform takes
// the program from the (quoted) start of the command line; no inherited
// handles, the launcher's environment, and no wait.
#include <windows.h>
#include "setup_start.h"
#include "own_paths.h"
#include "wide_calls.h"

bool SetupFileExists(void*, const wchar_t* path) {
    DWORD attributes = GetPathAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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
