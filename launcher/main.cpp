// The launcher's entry: it links no C runtime, so its entry point takes the
// argument string from the wide command line itself (the ANSI form turns
// every character the code page cannot hold into "?"), runs the one pass of
// wWinMain (own paths, selection, start) and ends with exit code 0.
#include <windows.h>
#include "command_line.h"
#include "own_paths.h"
#include "setup_select.h"
#include "setup_start.h"
#include "wide_calls.h"
#include "../common/text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int) {
    wchar_t commandLine[COMMAND_LINE_SIZE];
    wchar_t setupPath[LAUNCHER_TEXT_SIZE];
    commandLine[0] = 0;
    if (!FindOwnPaths(instance))
        return 0;
    if (!SelectSetupFile(setupPath, LAUNCHER_TEXT_SIZE))
        return 0;
    // Cut arguments would hand the setup program other options than the
    // user gave, so a command line that does not fit starts nothing. Nor
    // does one whose program was found while a file test could not tell
    // whether a file is there: the program may be a shorter name.
    bool testFailed = false;
    if (!ComposeCommandLine(commandLine, COMMAND_LINE_SIZE, setupPath, TextLength(BaseFolder),
                            arguments, SetupFileExists, &testFailed) ||
        testFailed)
        return 0;
    StartSetupProgram(commandLine);
    return 0;
}

// The loader gives the entry point a stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI LauncherEntry(void) {
    const wchar_t* commandLine = GetOwnCommandLine();
    // Arguments that could not be read whole start nothing, as cut ones do.
    if (commandLine == nullptr)
        ExitProcess(0);
    const wchar_t* arguments = FindArgumentString(commandLine);
    ExitProcess(
        (UINT)wWinMain(GetModuleHandleA(nullptr), nullptr, (LPWSTR)arguments, SW_SHOWDEFAULT));
}
