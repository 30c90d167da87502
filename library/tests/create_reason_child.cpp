// A host process for the tests of a refused create: loads the Quenvale.dll
// of the folder named by argv[1], calls the create export once with the
// last error set to 0xDEADBEEF before, destroys a window it got, and exits
// with the last error that the call left. argv[2] prepares the call:
//   plain        nothing more;
//   class-taken  a window class of the hook window's name is registered for
//                the module's address between an unload and a reload, so
//                that the library's own registration at load fails;
//   hook-refuses a CBT hook of this thread refuses every window.
// Exit codes above 0xFFFF0000 say that the preparation failed.
#include <windows.h>
#include <string.h>
#include <string>
#include "support/hosted_exports.h"

static const DWORD NOT_LOADED = 0xFFFF0001;
static const DWORD NO_EXPORTS = 0xFFFF0002;
static const DWORD MOVED = 0xFFFF0003;
static const DWORD NOT_PREPARED = 0xFFFF0004;

static LRESULT CALLBACK RefuseEveryWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND)
        return 1;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc < 3)
        return (int)NOT_PREPARED;
    std::string path = std::string(argv[1]) + "\\Quenvale.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == NULL)
        return (int)NOT_LOADED;
    if (strcmp(argv[2], "class-taken") == 0) {
        // The DLL unregisters its class when it unloads; a class of the same
        // name and instance registered meanwhile makes its next load's
        // registration fail. The reload lands on the same address, the
        // DLL's preferred one.
        HMODULE first = module;
        FreeLibrary(module);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = first;
        wc.lpszClassName = QUENVALE_WINDOW_CLASS;
        if (RegisterClassA(&wc) == 0)
            return (int)NOT_PREPARED;
        module = LoadLibraryA(path.c_str());
        if (module != first)
            return (int)MOVED;
    } else if (strcmp(argv[2], "hook-refuses") == 0) {
        if (SetWindowsHookExA(WH_CBT, RefuseEveryWindow, NULL, GetCurrentThreadId()) == NULL)
            return (int)NOT_PREPARED;
    } else if (strcmp(argv[2], "plain") != 0) {
        return (int)NOT_PREPARED;
    }
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    if (!FindExports(module, &create, &destroy))
        return (int)NO_EXPORTS;
    SetLastError(0xDEADBEEF);
    HWND window = create();
    DWORD error = GetLastError();
    if (window != NULL)
        destroy();
    return (int)error;
}
