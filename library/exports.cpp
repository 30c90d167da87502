// The module entry and the two exports: class registration at load, the
// take-over of any older hook window, creation and destruction of our own.
//
// The exports share the process's values (ConfigPath, hookWindow,
// moduleReference, the service's tables) with each other, and a host may
// call them on several threads at once: one creating while another
// destroys, or two creating. So each call holds exportLock from its first
// use of those values to its last, and a call that comes while another
// thread's runs waits for it whole: a destroy that comes during a create
// then destroys the window that the create made. The lock is a mutex, for
// two reasons:
//  - its wait handles the messages that other threads send to this one
//    (WaitHandlingSentMessages). The holder may be waiting for this thread:
//    a create's take-over for this thread's window to close, a destroy in
//    the send of its close to it. Every handler of this thread's windows
//    may come in through that wait, as in any SendMessage of the thread;
//    the waiting call has touched nothing yet.
//  - it is taken again by its holder. A call holds it while it waits in
//    ways that handle sent messages (the desktop's take-over lock, the
//    send of a close to another thread, a stop), and a host's handler that
//    comes in there may call an export on the same thread: it runs inside
//    the outer call, as it did before there was a lock, and must not
//    deadlock on it. A create inside a stop refuses before it waits.
#include "config.h"
#include "hook_window.h"
#include "messages.h"
#include "module_state.h"
#include "readers.h"
#include "service.h"
#include "take_over.h"
#include "core/config_read.h"
#include "../common/text.h"

// How long the destroy export, on another thread than the window's, waits
// for the window to go when its close came in during a stop and is carried
// out after it (a stop lasts as long as one report's delivery).
static const int DESTROY_WAIT_ROUNDS = 200;
static const DWORD DESTROY_WAIT_PAUSE_MS = 10;

// Serialises the exports (above); made at load. Without it (no mutex
// could be made) the exports run unlocked, as a lone caller's would.
static HANDLE exportLock;
// Export calls under way on the thread that holds exportLock: 1 for one
// call, more for calls made from inside it.
static int exportDepth;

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

// At process exit (`reserved` non-NULL) the system ends every handle and
// class itself, and other threads may have been ended holding the lock.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        libraryInstance = instance;
        StartModuleState();
        classAtom = RegisterHookClass(libraryInstance);
        exportLock = CreateMutexA(NULL, FALSE, NULL);
    } else if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        if (classAtom != 0)
            UnregisterClassA(HOOK_CLASS_NAME, libraryInstance);
        if (exportLock != NULL)
            CloseHandle(exportLock);
        exportLock = NULL;
        EndModuleState();
    }
    return TRUE;
}

static void EnterExports() {
    if (exportLock != NULL)
        WaitHandlingSentMessages(exportLock, INFINITE);
    exportDepth++;
}

// Keeps the last error that the call sets for the host.
static void LeaveExports() {
    DWORD error = GetLastError();
    exportDepth--;
    if (exportLock != NULL)
        ReleaseMutex(exportLock);
    SetLastError(error);
}

// `path` (CONFIG_PATH_SIZE characters) gets "Quenvale.CFG" in the
// library's own folder, by its full wide path, which the profile calls
// read as it stands (config.cpp): the ANSI module path would turn every
// character that the code page cannot hold into "?". 0, or the reason when
// there is none: a module path or a path of the file longer than 255
// characters leaves `path` empty, as a cut path could name another file.
// `module` (`size` characters, more than the bound, so that a refusal can
// show it) gets the module path. Only the caller's buffers are written:
// ConfigPath, which another thread's window creation may be reading, is
// set under the lock.
static DWORD DeriveConfigPath(wchar_t* path, wchar_t* module, DWORD size) {
    path[0] = 0;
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
        path[i] = module[i];
    path[cut] = 0;
    AppendText(path, CONFIG_PATH_SIZE, CONFIG_FILE_NAME);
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
    char title[WINDOW_TITLE_SIZE];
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
        HoldModule(&moduleReference);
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
// the debug output call may leave a last error of its own. The causes are
// written in UTF-8, so that a path keeps the characters that the ANSI code
// page cannot hold, and the line goes out wide: a debugger that reads wide
// lines (Windows 10 and later give them to one that asks) shows the folder
// whole; one that reads 8-bit lines gets the system's conversion.
enum { REASON_SIZE = 1024 };

static HWND Refuse(DWORD code, const char* cause) {
    char line[REASON_SIZE + 32] = "Quenvale_CreateWindow: no window: ";
    AppendText(line, sizeof line, cause);
    AppendText(line, sizeof line, " (error ");
    AppendDecimal(line, sizeof line, code);
    AppendText(line, sizeof line, ")\n");
    wchar_t wide[sizeof line];
    if (MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, sizeof line) == 0)
        wide[0] = 0;
    OutputDebugStringW(wide);
    SetLastError(code);
    return NULL;
}

static HWND RefusePath(DWORD code, const wchar_t* module) {
    if (code != QUENVALE_ERROR_PATH_TOO_LONG)
        return Refuse(code, "the library's own path could not be read");
    char cause[REASON_SIZE] = "the path of Quenvale.CFG beside ";
    // Up to three bytes of UTF-8 for each UTF-16 unit.
    char path[MODULE_PATH_SHOWN * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, module, -1, path, sizeof path, NULL, NULL) == 0)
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

// The create export's work once the lock is held.
static HWND CreateUnderLock(const wchar_t* path) {
    CopyText(ConfigPath, CONFIG_PATH_SIZE, path);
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
    TakeOver takeOver;
    if (!BeginTakeOver(&takeOver, &stayed))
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
    EndTakeOver(&takeOver);
    if (created == NULL)
        return Refuse(code, cause);
    SetLastError(ERROR_SUCCESS);
    return created;
}

static HWND CreateWindowExport() {
    wchar_t module[MODULE_PATH_SHOWN];
    wchar_t path[CONFIG_PATH_SIZE];
    DWORD pathError = DeriveConfigPath(path, module, MODULE_PATH_SHOWN);
    if (pathError != 0)
        return RefusePath(pathError, module);
    if (classAtom == 0)
        return Refuse(QUENVALE_ERROR_NO_WINDOW_CLASS,
                      "the window class " QUENVALE_WINDOW_CLASSA
                      " was not registered when the library was loaded");
    // Called from inside a stop (a host's handler of a message the stop let
    // in), the take-over could not close our own window before the stop
    // ends, and the release of an orphaned service would stop readers inside
    // a stop: the call refuses at once, before it could wait for the lock
    // that another thread holds while it waits for this one's window.
    if (StopWaitingOnThisThread())
        return Refuse(QUENVALE_ERROR_INSIDE_A_STOP,
                      "called inside a stop of the service on this thread (from a handler of a "
                      "message sent while the service waited for a reader)");
    EnterExports();
    HWND created = CreateUnderLock(path);
    LeaveExports();
    return created;
}

extern "C" HWND __cdecl Quenvale_CreateWindow(void) {
    EnterLibraryCode();
    HWND created = CreateWindowExport();
    LeaveLibraryCode();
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

// The destroy export's work, under the lock. Returns the module reference
// that the export drops on its way out (NULL when none): once the window is
// gone nothing of ours needs it, and it may be the last one, as when the
// host unloaded the library early.
static HMODULE DestroyUnderLock() {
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
    // Readers hold their own references until their threads end.
    HMODULE reference = moduleReference;
    if (reference == NULL)
        return NULL;
    if (!OwnWindowAlive()) {
        moduleReference = NULL;
        return reference;
    }
    if (closing) {
        // The close came inside a stop and is carried out after it (or the
        // window's thread is busy): the service drops the reference when
        // the window actually goes.
        moduleReference = NULL;
        return HandOverUntilWindowGoes(reference);
    }
    return NULL;
}

// Called by Quenvale_DestroyWindow, which drops the reference that this
// returns. The thread goes on in the library's code after this call only
// when it is an export called inside another, or inside a stop: the
// reference then goes from a thread of its own.
extern "C" HMODULE __cdecl QuenvaleDestroyAndHandOver() {
    EnterLibraryCode();
    EnterExports();
    HMODULE reference = DestroyUnderLock();
    bool inside = exportDepth > 1 || StopWaitingOnThisThread();
    LeaveExports();
    if (reference != NULL && inside) {
        ReleaseModuleLater(reference);
        reference = NULL;
    }
    LeaveLibraryCode();
    return reference;
}

// Quenvale_DestroyWindow. It drops the library's reference to itself on
// its way out, and that may be the last reference (the host unloaded the
// library early, which the integration guide allows): FreeLibrary then
// unmaps this code, and a call that returned into it would crash. So the
// export ends with a jump to FreeLibrary, which returns straight to the
// host, TRUE (1) for the export's 1: after the drop no instruction of ours
// runs on this thread, whoever holds the module then. The host's own
// reference, when it still has one, is its FreeLibrary's to drop, which
// then unloads the library at once. Written out for each width, as C++
// cannot promise a jump in place of a call.
#if defined(__x86_64__)
// The prologue reserves the callee's 32 bytes of shadow space and keeps
// the stack aligned; the unwind data lets the system walk through it.
asm(".text\n"
    ".globl Quenvale_DestroyWindow\n"
    ".def Quenvale_DestroyWindow; .scl 2; .type 32; .endef\n"
    ".seh_proc Quenvale_DestroyWindow\n"
    "Quenvale_DestroyWindow:\n"
    "    subq $40, %rsp\n"
    "    .seh_stackalloc 40\n"
    "    .seh_endprologue\n"
    "    call QuenvaleDestroyAndHandOver\n"
    "    movq %rax, %rcx\n"
    "    movl $1, %eax\n"
    "    testq %rcx, %rcx\n"
    "    jz 1f\n"
    "    addq $40, %rsp\n"
    "    jmp *__imp_FreeLibrary(%rip)\n"
    "1:  addq $40, %rsp\n"
    "    ret\n"
    ".seh_endproc\n");
#elif defined(__i386__)
// __cdecl without arguments: the return address alone is on the stack.
// FreeLibrary (__stdcall) pops its argument, so it is pushed under the
// return address, which FreeLibrary's return then takes.
asm(".text\n"
    ".globl _Quenvale_DestroyWindow\n"
    ".def _Quenvale_DestroyWindow; .scl 2; .type 32; .endef\n"
    "_Quenvale_DestroyWindow:\n"
    "    call _QuenvaleDestroyAndHandOver\n"
    "    testl %eax, %eax\n"
    "    jz 1f\n"
    "    popl %ecx\n"
    "    pushl %eax\n"
    "    pushl %ecx\n"
    "    jmp *__imp__FreeLibrary@4\n"
    "1:  movl $1, %eax\n"
    "    ret\n");
#else
#error "Quenvale.dll is built for x86 and x86-64"
#endif
