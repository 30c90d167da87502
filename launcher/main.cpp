// The launcher's entry: it links no C runtime, so its entry point takes the
// argument string from the command line itself, runs the one pass of
// WinMain (own paths, selection, start) and ends with exit code 0.
#include <windows.h>
#include "command_line.h"
#include "own_paths.h"
#include "setup_select.h"
#include "setup_start.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    char commandLine[COMMAND_LINE_SIZE];
    char setupPath[LAUNCHER_TEXT_SIZE];
    commandLine[0] = '\0';
    if (!FindOwnPaths(instance))
        return 0;
    if (!SelectSetupFile(setupPath, sizeof setupPath))
        return 0;
    // Cut arguments would hand the setup program other options than the
    // user gave, so a command line that does not fit starts nothing.
    if (!ComposeCommandLine(commandLine, sizeof commandLine, setupPath, arguments))
        return 0;
    StartSetupProgram(commandLine);
    return 0;
}

// The loader gives the entry point a stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI LauncherEntry(void) {
    const char* arguments = FindArgumentString(GetCommandLineA(), IsAnsiLeadByte);
    ExitProcess(
        (UINT)WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR)arguments, SW_SHOWDEFAULT));
}
