// The definitions of the library's Win32 values (module_state.h).
#include "module_state.h"
#include "messages.h"

HINSTANCE libraryInstance;
ATOM classAtom;
wchar_t ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;
ClientRegistration clientRegistration;
HMODULE moduleReference;

const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASS;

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
    }
}

// How long the thread that drops a handed-over module reference waits
// first: the thread that handed it over is then back in the host's code,
// out of the window procedure or the export it ran in, before the module
// may be unmapped. Its last instructions in the library take microseconds;
// 200 ms leaves room for a loaded system.
static const DWORD MODULE_RELEASE_DELAY_MS = 200;
// The releasing thread sleeps and ends: 64 KB of address space is plenty.
static const SIZE_T RELEASE_STACK_RESERVE = 64 * 1024;

static DWORD WINAPI DropModuleAndEnd(LPVOID module) {
    Sleep(MODULE_RELEASE_DELAY_MS);
    FreeLibraryAndExitThread((HMODULE)module, 0);
    return 0;
}

void ReleaseModuleLater(HMODULE module) {
    if (module == NULL)
        return;
    // Nothing waits for this thread: the loader lock that its start and its
    // FreeLibrary take may be held by the caller's caller (a host calling
    // in from its DllMain), and it runs once that is released.
    HANDLE thread = CreateThread(NULL, RELEASE_STACK_RESERVE, DropModuleAndEnd, module,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (thread != NULL)
        CloseHandle(thread);
}
