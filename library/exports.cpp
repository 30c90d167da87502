// The module entry and the two exports: class registration at load, the
// take-over of any older hook window, creation and destruction of our own.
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

static const wchar_t CONFIG_FILE_NAME[] = L"Quenvale.CFG";

// The module path read for the configuration's: twice the bound, so that a
// refusal shows a path that is too long whole, or nearly.
enum { MODULE_PATH_SHOWN = CONFIG_PATH_SIZE * 2 };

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

// ConfigPath: "Quenvale.CFG" in the library's own folder, by its full wide
// path, which the profile calls read as it stands (config.cpp): the ANSI
// module path would turn every character that the code page cannot hold
// into "?". 0, or the reason when there is none: a module path or a path of
// the file longer than 255 characters leaves ConfigPath empty, as a cut
// path could name another file. `module` (`size` characters, more than
// the bound, so that a refusal can show it) gets the module path.
static DWORD DeriveConfigPath(wchar_t* module, DWORD size) {
    ConfigPath[0] = 0;
    module[0] = 0;
    SetLastError(0);
    DWORD length = GetModuleFileNameW(libraryInstance, module, size);
    DWORD error = GetLastError();
    // A cut path need not end in a NUL (so on Windows XP, and under Wine).
    module[size - 1] = 0;
    if (length == 0)
        return error != 0 ? error : ERROR_INVALID_HANDLE;
    if (length >= CONFIG_PATH_SIZE)
        return QUENVALE_ERROR_PATH_TOO_LONG;
    size_t cut = 0;
    for (size_t i = 0; module[i] != 0; i++) {
        if (module[i] == L'\\')
            cut = i + 1;
    }
    if (cut + TextLength(CONFIG_FILE_NAME) >= CONFIG_PATH_SIZE)
        return QUENVALE_ERROR_PATH_TOO_LONG;
    for (size_t i = 0; i < cut; i++)
        ConfigPath[i] = module[i];
    ConfigPath[cut] = 0;
    AppendText(ConfigPath, CONFIG_PATH_SIZE, CONFIG_FILE_NAME);
    return 0;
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

// `systemCode` gets the last error as the window's creation left it. The
// title and the diagnostic switch are read first, as part of the reading
// that the service's start goes on with: a file that could not be opened
// at any of its empty values refuses the window (config.h).
static HWND CreateHookWindow(HINSTANCE instance, DWORD* systemCode) {
    ForgetListReading();
    char title[256];
    ReadWindowTitle(title, sizeof title);
    LONG show = ReadShowWindow();
    SetLastError(0);
    hookWindow =
        CreateWindowExA(0, HOOK_CLASS_NAME, title, WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, NULL, NULL, instance, NULL);
    *systemCode = GetLastError();
    if (hookWindow == NULL)
        return NULL;
    if (moduleReference == NULL)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&HookWindowProc,
                           &moduleReference);
    showWindow = show;
    if (showWindow != 0) {
        ShowWindow(hookWindow, SW_SHOW);
        UpdateWindow(hookWindow);
    }
    return hookWindow;
}

// A refused create names its cause on the two channels that stay silent to
// the user: the thread's last error for the host (the codes are in
// Quenvale.h), and one line for a debugger. The line goes out first, as
// the debug output call may leave a last error of its own.
enum { REASON_SIZE = 1024 };

static HWND Refuse(DWORD code, const char* cause) {
    char line[REASON_SIZE + 32] = "Quenvale_CreateWindow: no window: ";
    AppendText(line, sizeof line, cause);
    AppendText(line, sizeof line, " (error ");
    AppendDecimal(line, sizeof line, code);
    AppendText(line, sizeof line, ")\n");
    OutputDebugStringA(line);
    SetLastError(code);
    return NULL;
}

static HWND RefusePath(DWORD code, const wchar_t* module) {
    if (code != QUENVALE_ERROR_PATH_TOO_LONG)
        return Refuse(code, "the library's own path could not be read");
    char cause[REASON_SIZE] = "the path of Quenvale.CFG beside ";
    char path[MODULE_PATH_SHOWN * 2];
    if (WideCharToMultiByte(CP_ACP, 0, module, -1, path, sizeof path, NULL, NULL) == 0)
        path[0] = '\0';
    AppendText(cause, sizeof cause, path);
    AppendText(cause, sizeof cause, " exceeds 255 characters");
    return Refuse(code, cause);
}

static HWND RefuseTakeOver(HWND stayed) {
    char cause[REASON_SIZE];
    if (stayed == NULL) {
        CopyText(cause, sizeof cause,
                 "the desktop's take-over lock was not obtained in time (another create call "
                 "held it)");
        return Refuse(QUENVALE_ERROR_OLDER_WINDOW_STAYED, cause);
    }
    DWORD process = 0;
    DWORD thread = GetWindowThreadProcessId(stayed, &process);
    CopyText(cause, sizeof cause, "the older hook window 0x");
    AppendHex(cause, sizeof cause, (uint32_t)(UINT_PTR)stayed, 8);
    AppendText(cause, sizeof cause, " (process ");
    AppendDecimal(cause, sizeof cause, process);
    AppendText(cause, sizeof cause, ", thread ");
    AppendDecimal(cause, sizeof cause, thread);
    AppendText(cause, sizeof cause, ") did not close in time; it stays");
    return Refuse(QUENVALE_ERROR_OLDER_WINDOW_STAYED, cause);
}

// The file could not be opened when a value read empty: the system's code
// as it gave it, and what the two usual ones mean.
static DWORD DescribeUnreadableFile(char* cause, size_t size) {
    DWORD code = ListReadingError();
    AppendText(cause, size, " could not be read: ");
    AppendText(cause, size,
               code == ERROR_SHARING_VIOLATION ? "another program holds it open without sharing"
               : code == ERROR_ACCESS_DENIED   ? "access is denied"
                                               : "the system refused to open it");
    return code;
}

// The window's creation ran the service's start, which read the lists in
// this order: the key definitions, then (after the device-interface
// notification) the device entries, and the reading ahead of the take-over
// read them alike. How far the last reading got tells the cause, into
// `cause`; returns the code. Called right after that reading, before this
// process can begin another.
static DWORD DescribeRefusedWindow(DWORD systemCode, char* cause, size_t size) {
    cause[0] = '\0';
    ListReading reading = LastListReading();
    if (reading == LISTS_NO_FILE || reading == LISTS_UNREADABLE) {
        AppendConfigPath(cause, size);
        if (reading == LISTS_UNREADABLE)
            return DescribeUnreadableFile(cause, size);
        AppendText(cause, size, " not found");
        return QUENVALE_ERROR_NO_CONFIG_FILE;
    }
    if (reading == LISTS_NO_KEY || reading == LISTS_NO_DEVICE) {
        AppendConfigPath(cause, size);
        AppendText(cause, size,
                   reading == LISTS_NO_KEY ? " has no valid key definition: "
                                           : " has no complete device entry: ");
        AppendListEnd(cause, size);
        return reading == LISTS_NO_KEY ? QUENVALE_ERROR_NO_KEY_DEFINITION
                                       : QUENVALE_ERROR_NO_DEVICE_ENTRY;
    }
    CopyText(cause, size,
             reading == LISTS_KEYS_READ
                 ? "the device-interface notification could not be registered"
                 : "the system refused the window");
    // The system gives no code when a hook of the host refused the window
    // (seen under Wine); the one it gives for a window whose creation was
    // cut short then stands in for it.
    return systemCode != 0 ? systemCode : ERROR_INVALID_WINDOW_HANDLE;
}

extern "C" HWND __cdecl Quenvale_CreateWindow(void) {
    wchar_t module[MODULE_PATH_SHOWN];
    DWORD pathError = DeriveConfigPath(module, MODULE_PATH_SHOWN);
    if (pathError != 0)
        return RefusePath(pathError, module);
    if (classAtom == 0)
        return Refuse(QUENVALE_ERROR_NO_WINDOW_CLASS,
                      "the window class " QUENVALE_WINDOW_CLASS
                      " was not registered when the library was loaded");
    // Called from inside a stop (a host's handler of a message the stop let
    // in), the take-over could not close our own window before the stop
    // ends, and the release of an orphaned service would stop readers inside
    // a stop: the call refuses at once.
    if (StopWaitingOnThisThread())
        return Refuse(QUENVALE_ERROR_INSIDE_A_STOP,
                      "called inside a stop of the service on this thread (from a handler of a "
                      "message sent while the service waited for a reader)");
    // A call that could not serve with its own file leaves the desktop's
    // service to the older window: the file is read first as the window's
    // creation will read it. The creation reads it again, and when the file
    // changed in between, that later reading decides.
    char cause[REASON_SIZE];
    if (ReadListsAhead() != LISTS_READ) {
        DWORD fileCode = DescribeRefusedWindow(0, cause, sizeof cause);
        return Refuse(fileCode, cause);
    }
    // A window that will not go is left alone, and no second one is made.
    HWND stayed = NULL;
    if (!BeginTakeOver(&stayed))
        return RefuseTakeOver(stayed);
    // Every window of the class is gone now, ours too; a service left by one
    // that ended with its thread (its readers running, its devices open)
    // must not be read over by the new one. It is released on this thread:
    // the readers' sends to the gone window fail at once, so their stops
    // end at once too.
    StopService(NULL);
    DWORD systemCode = 0;
    HWND created = CreateHookWindow(libraryInstance, &systemCode);
    DWORD code = created == NULL ? DescribeRefusedWindow(systemCode, cause, sizeof cause) : 0;
    EndTakeOver();
    if (created == NULL)
        return Refuse(code, cause);
    SetLastError(ERROR_SUCCESS);
    return created;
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
    // A window gone with its thread leaves its service to release here.
    if (!OwnWindowAlive() && !StopWaitingOnThisThread())
        StopService(NULL);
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
