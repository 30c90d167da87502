// A second host process for the take-over tests: loads the Quenvale.dll of
// the folder named by argv[1], creates the hook window, signals the event
// named by argv[2], pumps messages until its window is gone (taken over by
// another process) or 10 s pass, then calls the destroy export. With argv[3],
// it first sleeps that many milliseconds without handling messages, as a
// host whose thread is busy. Its exit
// code: 1 when the window was taken over, plus 10 when destroy returned 1,
// plus 100 when a hook window (not its own) is there afterwards.
#include <windows.h>
#include <stdlib.h>
#include <string>
#include "support/hosted_exports.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 255;
    HMODULE module = LoadLibraryA((std::string(argv[1]) + "\\Quenvale.dll").c_str());
    if (module == NULL)
        return 254;
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    if (!FindExports(module, &create, &destroy))
        return 254;
    HWND window = create();
    HANDLE created = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (created != NULL)
        SetEvent(created);
    if (window == NULL)
        return 253;
    if (argc > 3)
        Sleep((DWORD)atoi(argv[3]));
    DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
    int code = IsWindow(window) ? 0 : 1;
    if (destroy() == 1)
        code += 10;
    // The window that took over may still be on its way (its creation reads
    // the configuration and enumerates devices): give it a moment.
    start = GetTickCount();
    HWND other = NULL;
    while ((other == NULL || other == window) && GetTickCount() - start < 5000) {
        other = FindWindowA(QUENVALE_WINDOW_CLASS, NULL);
        Sleep(10);
    }
    if (other != NULL && other != window)
        code += 100;
    return code;
}
