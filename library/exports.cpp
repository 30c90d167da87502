// The module entry and the two exports: class registration at load, the
// take-over of any older hook window, creation and destruction of our own.
#include "exports.h"
#include "ansi_path.h"
#include "binding.h"
#include "hook_window.h"
#include "../common/text.h"

HINSTANCE libraryInstance;
ATOM classAtom;
char ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;

const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASS;

// How long the take-over loop waits for older hook windows to go: a window
// whose thread no longer pumps messages would otherwise hang the create
// call for ever. 200 rounds of 10 ms are two seconds, far beyond the few
// milliseconds a live window needs to close.
static const int TAKE_OVER_ROUNDS = 200;
static const DWORD TAKE_OVER_PAUSE_MS = 10;

// A reference on our own module, held from a successful creation until the
// destroy export has seen the window go, so that a host unloading the
// library while the window lives never leaves the window procedure or a
// reader thread running in unloaded code.
static HMODULE moduleReference;

static const char CONFIG_FILE_NAME[] = "Quenvale.CFG";
static const char DEFAULT_TITLE[] = "Quenvale Center";

ATOM RegisterHookClass(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = HookWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = HOOK_CLASS_NAME;
    return (ATOM)(RegisterClassA(&wc) & 0xFFFF);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        libraryInstance = instance;
        classAtom = RegisterHookClass(libraryInstance);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (classAtom != 0)
            UnregisterClassA(HOOK_CLASS_NAME, libraryInstance);
    }
    return TRUE;
}

// ConfigPath: "Quenvale.CFG" in the library's own folder. The folder comes
// from the wide module path, as the ANSI one turns every character that the
// code page cannot hold into "?"; the profile calls still read the file
// through the ANSI name of the folder (its short form where the code page
// cannot hold its own), so every value keeps its bytes. A module path that
// had to be cut, a path of the file longer than 255 characters, and a
// folder without an ANSI name leave ConfigPath empty and the result false:
// a cut or "?" path could name another file.
static bool DeriveConfigPath() {
    wchar_t path[CONFIG_PATH_SIZE] = {};
    SetLastError(0);
    DWORD length = GetModuleFileNameW(libraryInstance, path, CONFIG_PATH_SIZE);
    ConfigPath[0] = '\0';
    if (length == 0 || length >= CONFIG_PATH_SIZE || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    size_t cut = 0;
    for (size_t i = 0; path[i] != 0; i++) {
        if (path[i] == L'\\')
            cut = i + 1;
    }
    path[cut] = 0;
    char folder[CONFIG_PATH_SIZE];
    if (cut + TextLength(CONFIG_FILE_NAME) >= CONFIG_PATH_SIZE ||
        !GetAnsiPath(path, folder, sizeof folder) ||
        !CopyText(ConfigPath, sizeof ConfigPath, folder) ||
        !AppendText(ConfigPath, sizeof ConfigPath, CONFIG_FILE_NAME)) {
        ConfigPath[0] = '\0';
        return false;
    }
    return true;
}

// Closes every hook window on the desktop, in any process. SendNotifyMessageA
// runs the close at once for a window of this thread and queues it for any
// other; the pause gives other threads and processes time to handle it.
static bool TakeOverOlderWindows() {
    for (int round = 0; round < TAKE_OVER_ROUNDS; round++) {
        HWND older = FindWindowA(HOOK_CLASS_NAME, NULL);
        if (older == NULL)
            return true;
        SendNotifyMessageA(older, UM_CLOSE_HOOK, CLOSE_GUARD, 0);
        Sleep(TAKE_OVER_PAUSE_MS);
    }
    return FindWindowA(HOOK_CLASS_NAME, NULL) == NULL;
}

int CreateHookWindow(HINSTANCE instance) {
    char title[256] = {};
    DWORD length = GetPrivateProfileStringA("System", "AP Name", NULL, title, sizeof title, ConfigPath);
    if (length == 0 || title[0] == '\0')
        CopyText(title, sizeof title, DEFAULT_TITLE);
    hookWindow = CreateWindowExA(0, HOOK_CLASS_NAME, title,
                                 WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 400, 300, NULL, NULL, instance, NULL);
    if (hookWindow == NULL)
        return 0;
    if (moduleReference == NULL)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&HookWindowProc,
                           &moduleReference);
    showWindow = (LONG)GetPrivateProfileIntA("System", "Show Window", 0, ConfigPath);
    if (showWindow != 0) {
        ShowWindow(hookWindow, SW_SHOW);
        UpdateWindow(hookWindow);
    }
    return 1;
}

extern "C" HWND __cdecl Quenvale_CreateWindow(void) {
    if (!DeriveConfigPath())
        return NULL;
    if (classAtom == 0)
        return NULL;
    // A window that will not go is left alone, and no second one is made.
    if (!TakeOverOlderWindows())
        return NULL;
    if (!CreateHookWindow(libraryInstance))
        return NULL;
    return hookWindow;
}

extern "C" int __cdecl Quenvale_DestroyWindow(void) {
    HWND found = FindWindowA(HOOK_CLASS_NAME, NULL);
    if (found != NULL && found == hookWindow) {
        // From another thread than the window's, the window's own thread
        // unbinds (in WM_DESTROY) while this one waits in SendMessageA, so the
        // two never work on the slots at the same time.
        if (GetWindowThreadProcessId(found, NULL) == GetCurrentThreadId())
            UnbindAllDevices(found);
        SendMessageA(found, UM_CLOSE_HOOK, CLOSE_GUARD, 0);
    }
    Sleep(50);
    // The host still holds its own reference while it calls us, so dropping
    // ours cannot unload the code that runs this line.
    if (moduleReference != NULL && (hookWindow == NULL || !IsWindow(hookWindow))) {
        HMODULE reference = moduleReference;
        moduleReference = NULL;
        FreeLibrary(reference);
    }
    return 1;
}
