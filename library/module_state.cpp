// The definitions of the library's Win32 values (module_state.h).
#include "module_state.h"
#include "messages.h"

HINSTANCE libraryInstance;
ATOM classAtom;
wchar_t ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;
ClientRegistration clientRegistration;
const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASSA;

SlotBinding slotBindings[MAX_DEVICE_SLOTS];
SlotReader slotReaders[MAX_DEVICE_SLOTS];

void ResetSlotStates() {
    for (unsigned i = 0; i < MAX_DEVICE_SLOTS; i++) {
        SlotBinding& b = slotBindings[i];
        b.deviceHandle = INVALID_HANDLE_VALUE;
        b.deviceNotification = NULL;
        b.inputReportLength = 0;
        SlotReader& r = slotReaders[i];
        r.readEvent = INVALID_HANDLE_VALUE;
        r.readerStarted = 0;
        r.threadHandle = NULL;
        r.threadId = 0;
        r.keepReading = 0;
        r.threadExitEvent = INVALID_HANDLE_VALUE;
        r.retryDelay = 0;
        r.moduleReference = NULL;
    }
}

// The library's references to itself (module_state.h).
//
// ReleaseModuleLater runs on a thread that is in the library's code and
// goes on in it: the window's thread in its teardown (inside the window
// procedure, maybe several calls deep, maybe inside DestroyWindow called
// from the library), or an export called inside another. The module may
// be unmapped only once that thread is out of the library. A fixed pause
// guesses at that; instead, every entry into the library (the window
// procedure, the exports) counts itself in a per-thread depth, and the
// outermost one, as its last call on its way out, sets the event that the
// releasing thread waits for. The releasing thread also wakes when the
// thread ends (a thread that ends has left the library too).
//
// After that SetEvent the thread runs only the returns of LeaveLibraryCode
// and of the entry that called it: no further call, no memory of the
// library's data. The releasing thread still has to close its handles,
// free its block, take the loader lock and run the detach of DllMain
// (which unregisters the window class) before the image goes. It runs at
// idle priority, so on one processor it cannot take the processor from the
// returning thread (whose priority is at least normal) until that thread
// waits somewhere in the host's code; on several processors the returning
// thread needs a few instructions against that whole path. The exact
// alternative, ending every entry with a jump into SetEvent as the destroy
// export ends with one into FreeLibrary, would replace the window
// procedure's result by SetEvent's.

HMODULE moduleReference;
// The deferred reference (HandOverUntilWindowGoes); swapped atomically, as
// the destroy export hands it over on its thread while the window's
// thread may be dropping it.
static HMODULE volatile deferredReference;

// The TLS slots of the per-thread entry depth and of the event to set when
// it comes back to 0; TLS_OUT_OF_INDEXES before DllMain made them (also in
// the test programs that link this file without the DLL's entry).
static DWORD depthSlot = TLS_OUT_OF_INDEXES;
static DWORD leaveEventSlot = TLS_OUT_OF_INDEXES;

// The releasing thread waits and ends: 64 KB of address space is plenty.
static const SIZE_T RELEASE_STACK_RESERVE = 64 * 1024;

struct PendingRelease {
    HMODULE module;   // the reference to drop
    HANDLE leftEvent; // set when the thread has left the library; the releaser's to close
    HANDLE thread;    // that thread, to wake when it ends; the releaser's to close
};

void StartModuleState() {
    depthSlot = TlsAlloc();
    leaveEventSlot = TlsAlloc();
    if (depthSlot == TLS_OUT_OF_INDEXES || leaveEventSlot == TLS_OUT_OF_INDEXES)
        EndModuleState();
}

void EndModuleState() {
    if (depthSlot != TLS_OUT_OF_INDEXES)
        TlsFree(depthSlot);
    if (leaveEventSlot != TLS_OUT_OF_INDEXES)
        TlsFree(leaveEventSlot);
    depthSlot = TLS_OUT_OF_INDEXES;
    leaveEventSlot = TLS_OUT_OF_INDEXES;
}

static bool Tracking() {
    return depthSlot != TLS_OUT_OF_INDEXES && leaveEventSlot != TLS_OUT_OF_INDEXES;
}

void EnterLibraryCode() {
    if (!Tracking())
        return;
    DWORD error = GetLastError();
    UINT_PTR depth = (UINT_PTR)TlsGetValue(depthSlot);
    TlsSetValue(depthSlot, (LPVOID)(depth + 1));
    SetLastError(error);
}

void LeaveLibraryCode() {
    if (!Tracking())
        return;
    DWORD error = GetLastError();
    UINT_PTR depth = (UINT_PTR)TlsGetValue(depthSlot);
    if (depth > 0)
        depth--;
    TlsSetValue(depthSlot, (LPVOID)depth);
    HANDLE leftEvent = NULL;
    if (depth == 0) {
        leftEvent = (HANDLE)TlsGetValue(leaveEventSlot);
        TlsSetValue(leaveEventSlot, NULL);
    }
    SetLastError(error);
    // The last call of the library on this thread (see the top of this file).
    if (leftEvent != NULL)
        SetEvent(leftEvent);
}

static DWORD WINAPI DropModuleAndEnd(LPVOID parameter) {
    PendingRelease* release = (PendingRelease*)parameter;
    HANDLE waits[2] = {release->leftEvent, release->thread};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    HMODULE module = release->module;
    CloseHandle(release->leftEvent);
    CloseHandle(release->thread);
    HeapFree(GetProcessHeap(), 0, release);
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

// Starts the thread that drops `release->module` once this thread has left
// the library; false when it could not be started (nothing is then kept).
static bool StartRelease(PendingRelease* release) {
    release->leftEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (release->leftEvent == NULL)
        return false;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &release->thread, SYNCHRONIZE, FALSE, 0)) {
        CloseHandle(release->leftEvent);
        return false;
    }
    HANDLE leftEvent = release->leftEvent;
    // Nothing waits for this thread: the loader lock that its start and its
    // FreeLibrary take may be held by the caller's caller (a host calling
    // in from its DllMain), and it runs once that is released. From here
    // the block and its handles are the thread's.
    HANDLE thread = CreateThread(NULL, RELEASE_STACK_RESERVE, DropModuleAndEnd, release,
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (thread == NULL) {
        CloseHandle(release->leftEvent);
        CloseHandle(release->thread);
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
    TlsSetValue(leaveEventSlot, leftEvent);
    ResumeThread(thread);
    CloseHandle(thread);
    return true;
}

void ReleaseModuleLater(HMODULE module) {
    if (module == NULL || !Tracking() || TlsGetValue(depthSlot) == NULL)
        return; // the reference stays, and so does the library
    // A release already waits for this thread to leave: its reference holds
    // the module until then, so this one may go at once.
    if (TlsGetValue(leaveEventSlot) != NULL) {
        FreeLibrary(module);
        return;
    }
    PendingRelease* release =
        (PendingRelease*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PendingRelease));
    if (release == NULL)
        return;
    release->module = module;
    if (!StartRelease(release))
        HeapFree(GetProcessHeap(), 0, release);
}

bool HoldModule(HMODULE* reference) {
    *reference = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)&HoldModule,
                            reference)) {
        *reference = NULL;
        return false;
    }
    return true;
}

static HMODULE ExchangeDeferredReference(HMODULE replacement) {
    return (HMODULE)InterlockedExchangePointer((void* volatile*)&deferredReference, replacement);
}

HMODULE HandOverUntilWindowGoes(HMODULE reference) {
    HMODULE earlier = ExchangeDeferredReference(reference);
    // The reference just stored holds the module while this one goes.
    if (earlier != NULL)
        FreeLibrary(earlier);
    // The window may have gone meanwhile, with nobody left to drop it.
    if (hookWindow == NULL || !IsWindow(hookWindow))
        return ExchangeDeferredReference(NULL);
    return NULL;
}

void DropDeferredReference() {
    ReleaseModuleLater(ExchangeDeferredReference(NULL));
}
