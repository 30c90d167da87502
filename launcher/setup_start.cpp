// The setup program's start: no application name, so the platform takes
// the program from the (quoted) start of the command line; no inherited
// handles, the launcher's environment, and no wait.
#include <windows.h>
#include "setup_start.h"
#include "own_paths.h"

bool StartSetupProgram(char* commandLine) {
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    ZeroMemory(&process, sizeof process);
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, BaseFolder,
                        &startup, &process))
        return false;
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    return true;
}
