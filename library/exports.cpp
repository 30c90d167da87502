// The module entry and the two exports: class registration at load, the
// take-over of any older hook window, creation and destruction of our own.
#include "ansi_path.h"
#include "config.h"
#include "hook_window.h"
#include "messages.h"
#include "module_state.h"
#include "readers.h"
#include "service.h"
#include "take_over.h"
#include "../common/text.h"

// How long the destroy export, on another thread than the window's, waits
// for the window to go when its close came in during a stop and is carried
// out after it (a stop lasts as long as one report's delivery).
static const int DESTROY_WAIT_ROUNDS = 200;
static const DWORD DESTROY_WAIT_PAUSE_MS = 10;

// A reference on our own module, held from a successful creation until the
// destroy export has seen the window go, so that a host unloading the
// library while the window lives never leaves the window procedure or a
// reader thread running in unloaded code.
static HMODULE moduleReference;

static const char CONFIG_FILE_NAME[] = "Quenvale.CFG";

static ATOM RegisterHookClass(HINSTANCE instance) {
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

// Our window is alive: not gone through WM_DESTROY, nor with the thread
// that created it, whose end destroys it without WM_DESTROY.
static bool OwnWindowAlive() {
    if (hookWindow == NULL || !IsWindow(hookWindow))
        return false;
    DWORD process = 0;
    GetWindowThreadProcessId(hookWindow, &process);
    return process == GetCurrentProcessId() &&
           (ATOM)GetClassLongPtrA(hookWindow, GCW_ATOM) == classAtom;
}

// A window that ended with its thread leaves its readers running and its
// devices open. They are released here, on the calling thread: the readers'
// sends to the gone window fail at once, so their stops end at once too.
static void ReleaseOrphanedService() {
    StopService(NULL);
}

static int CreateHookWindow(HINSTANCE instance) {
    char title[256];
    ReadWindowTitle(title, sizeof title);
    hookWindow =
        CreateWindowExA(0, HOOK_CLASS_NAME, title, WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, NULL, NULL, instance, NULL);
    if (hookWindow == NULL)
        return 0;
    if (moduleReference == NULL)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&HookWindowProc,
                           &moduleReference);
    showWindow = ReadShowWindow();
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
    // Called from inside a stop (a host's handler of a message the stop let
    // in), the take-over could not close our own window before the stop
    // ends, and the release of an orphaned service would stop readers inside
    // a stop: the call refuses at once.
    if (StopWaitingOnThisThread())
        return NULL;
    // A window that will not go is left alone, and no second one is made.
    if (!BeginTakeOver())
        return NULL;
    // Every window of the class is gone now, ours too; a service left by one
    // that ended with its thread must not be read over by the new one.
    ReleaseOrphanedService();
    int created = CreateHookWindow(libraryInstance);
    EndTakeOver();
    return created ? hookWindow : NULL;
}

// On the window's own thread the close runs inside SendMessageA; from
// another thread it runs on the window's thread (its WM_DESTROY unbinds there,
// so the two threads never work on the slots at the same time) and may come
// in during a stop, which carries it out when it ends: hence the wait.
static void CloseOwnWindow(HWND window) {
    SendMessageA(window, UM_CLOSE_HOOK, CLOSE_GUARD, 0);
    if (GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
        return;
    for (int round = 0; round < DESTROY_WAIT_ROUNDS && IsWindow(window); round++)
        Sleep(DESTROY_WAIT_PAUSE_MS);
}

extern "C" int __cdecl Quenvale_DestroyWindow(void) {
    HWND found = FindWindowA(HOOK_CLASS_NAME, NULL);
    bool closing = found != NULL && found == hookWindow;
    if (closing)
        CloseOwnWindow(found);
    if (!OwnWindowAlive() && !StopWaitingOnThisThread())
        ReleaseOrphanedService();
    // The pause the export promises hosts (Quenvale.h): hosts written for it
    // unload the library straight after the call, and it gives a window
    // closed from here and readers told to stop a moment to be done first.
    Sleep(50);
    // The host still holds its own reference while it calls us, so dropping
    // ours cannot unload the code that runs this line. Readers hold their
    // own references until their threads end.
    if (moduleReference == NULL)
        return 1;
    HMODULE reference = moduleReference;
    if (!OwnWindowAlive()) {
        moduleReference = NULL;
        FreeLibrary(reference);
    } else if (closing) {
        // The close came inside a stop and is carried out after it (or the
        // window's thread is busy): the service drops the reference when
        // the window actually goes.
        moduleReference = NULL;
        ReleaseModuleWhenWindowGoes(reference);
    }
    return 1;
}
