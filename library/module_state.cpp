// The definitions of the library's Win32 values (module_state.h).
#include "module_state.h"
#include "messages.h"

// Defines the storage the window thread and the readers share; it starts zeroed, which is not the
// unbound mark for device handles, so ResetSlotStates has to run before slots are used.
HINSTANCE libraryInstance;
ATOM classAtom;
wchar_t ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;
ClientRegistration clientRegistration;

const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASS;

SlotBinding slotBindings[MAX_DEVICE_SLOTS];
SlotReader slotReaders[MAX_DEVICE_SLOTS];

void ResetSlotStates() {
    for (unsigned i = 0; i < MAX_DEVICE_SLOTS; i++) {
        SlotBinding& b = slotBindings[i];
        // Overwritten without being closed, so a handle still held here would leak.
        b.deviceHandle = INVALID_HANDLE_VALUE;
        b.deviceNotification = NULL;
        b.inputReportLength = 0;
        SlotReader& r = slotReaders[i];
        r.readEvent = INVALID_HANDLE_VALUE;
        r.readerStarted = 0;
        r.threadHandle = NULL;
        r.threadId = 0;
        r.keepReading = 0;
        // WaitForReaderEnd returns at once on this value; NULL would go on to the wait.
        r.threadExitEvent = INVALID_HANDLE_VALUE;
        r.retryDelay = 0;
    }
}
