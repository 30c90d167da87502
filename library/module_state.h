// The library's Win32 values that outlive a call, in one place: the module,
// its window class, the configuration's path and the hook window with its
// client. The comment beside each says what it holds and which module
// writes it.
//
// Values read across threads: the reader threads read hookWindow and
// showWindow, which only the window's thread (or the create and destroy
// exports) writes. Each is one naturally aligned machine value, read and
// written whole, and a reader that sees the old value for a moment
// delivers one report to a window that is going (the send fails) or
// paints one line less; nothing else is shared without a lock.
//
// The other values that outlive a call live beside the code that alone
// uses them, each a static of its file. All of them, with who touches
// them:
//  - exports.cpp: exportLock (the mutex over both exports; made and closed
//    by DllMain) and exportDepth (the export calls under way on the thread
//    that holds it; that thread only).
//  - service.cpp: the service's ServiceState (the recorded binding
//    changes, the pass under way, the queued pass, the sleep state): the
//    window's thread, or an export under the exports' lock once the
//    window is gone.
//  - binding.cpp: interfaceNotification (the device-interface
//    registration of the window; the same threads as the service).
//  - readers.cpp: deliveryLock (held by a reader from a report's first
//    send to its last), readEventLock (over the publishing and signalling
//    of each reader's read event) and stopWaitThread (the thread waiting
//    in a stop; written by that thread, compared by any).
//  - display.cpp: displayLines under displayLock (written by the readers
//    and the window's thread, read by the paint).
//  - config.cpp: listEnd (where the last reading of the lists ended; the
//    thread that reads them, under the exports' lock or inside the
//    window's creation).
//  - take_over.cpp: ticketsIssued (the count that seeds each ticket's
//    value; interlocked). The take-over's lock and its tickets are the
//    create call's own (TakeOver).
//  - module_state.cpp: the deferred module reference (swapped
//    interlocked) and the two TLS slots of the entries' depth (each
//    thread its own values).
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include "core/tables.h"

enum { CONFIG_PATH_SIZE = 256 };

struct ClientRegistration {
    HWND clientWindow;    // registered client window; 0 when none
    UINT clientMessage;   // message number of its notifications (>= WM_USER); 0 when none
    WPARAM notifyEnabled; // wParam of the last UM_ENABLE_NOTIFY; non-zero posts notifications
};

// The run-time state of configured slot i, beside its configuration
// (deviceTable.slots[i], core/process_state.h): what binding holds ...
struct SlotBinding {
    HANDLE deviceHandle;           // bound device; INVALID_HANDLE_VALUE when unbound
    HDEVNOTIFY deviceNotification; // handle notification registered at binding; 0 when none
    uint32_t inputReportLength;    // bound device's input report length in bytes
};

// ... and what its reader holds.
struct SlotReader {
    HANDLE readEvent;        // event of the read in progress; INVALID_HANDLE_VALUE between reads
    uint32_t readerStarted;  // set once StartAllReaders dealt with the slot
    HANDLE threadHandle;     // reader thread, the stop's to close after its wait; 0 when none
    uint32_t threadId;       // reader thread's identifier; 0 when none
    uint32_t keepReading;    // non-zero while the reader is to go on
    HANDLE threadExitEvent;  // manual-reset event the reader sets when it ends; made by the
                             // start and closed by the stop; INVALID_HANDLE_VALUE when none
    uint32_t retryDelay;     // reader only: pause in ms before the next read after failures
    HMODULE moduleReference; // the reader's reference to the library: taken by the start,
                             // dropped as the reader ends (FreeLibraryAndExitThread)
};

// A reader and the thread that starts and stops it share keepReading,
// readEvent and threadExitEvent without a lock (the reader writes only
// readEvent, and signals threadExitEvent, which the start stores before
// the thread exists and the stop clears only after the signal); threadHandle
// and threadId are the stop's alone. The reader reads its slot's
// deviceHandle and inputReportLength, which change only while it has no
// reader. That holds only while each is one naturally aligned machine
// value, read and written whole in both pointer widths: the flags and the
// identifier 32 bits, the handles one pointer.
static_assert(sizeof(SlotReader::keepReading) == 4 && offsetof(SlotReader, keepReading) % 4 == 0,
              "keepReading is one aligned 32-bit value");
static_assert(sizeof(SlotReader::threadId) == 4 && offsetof(SlotReader, threadId) % 4 == 0,
              "threadId is one aligned 32-bit value");
static_assert(sizeof(SlotReader::readEvent) == sizeof(void*) &&
                  offsetof(SlotReader, readEvent) % sizeof(void*) == 0 &&
                  offsetof(SlotReader, threadExitEvent) % sizeof(void*) == 0 &&
                  offsetof(SlotReader, threadHandle) % sizeof(void*) == 0,
              "the shared handles are aligned pointers");
static_assert(offsetof(SlotBinding, deviceHandle) % sizeof(void*) == 0 &&
                  offsetof(SlotBinding, inputReportLength) % 4 == 0,
              "the binding's values that a reader reads are aligned");

// Filled by binding.cpp; the readers read their own.
extern SlotBinding slotBindings[MAX_DEVICE_SLOTS];
// The readers' (readers.cpp).
extern SlotReader slotReaders[MAX_DEVICE_SLOTS];
// Every slot unbound and without a reader, as before the device
// definitions are read (no reader may run).
void ResetSlotStates();

// The library's own module; set by DllMain.
extern HINSTANCE libraryInstance;
// Non-zero while the window class is registered; set by DllMain.
extern ATOM classAtom;
// Full wide path of "Quenvale.CFG" beside the library, at most 255
// characters; "" when it has none (the create export).
extern wchar_t ConfigPath[CONFIG_PATH_SIZE];
// This library's hook window; 0 when none (the create export, the
// service's teardown). Read by the readers.
extern HWND hookWindow;
// The library's references to its own module, all of them made and
// dropped here (module_state.cpp):
//  - moduleReference, held from a successful creation until the destroy
//    export has seen the window go (the exports), so that a host that
//    unloads the library while the window lives never leaves the window
//    procedure in unloaded code. 0 when none.
//  - the deferred reference: the exports' one, handed over when the window
//    goes only after the destroy export returned (HandOverUntilWindowGoes);
//    dropped by the service's teardown (DropDeferredReference).
//  - one per reader thread, taken before the thread starts (HoldModule)
//    and dropped by FreeLibraryAndExitThread as the thread ends.
extern HMODULE moduleReference;
// Takes a reference to the module that holds the library's code into
// `*reference`; false (and NULL) when the system refused.
bool HoldModule(HMODULE* reference);
// Drops `module`, a reference of the library to itself, once the calling
// thread has left the library's code, from a thread of its own that ends
// in the system's code (FreeLibraryAndExitThread). For callers that run in
// the library's code and go on doing so (a window procedure, a stop, an
// export inside another export): were theirs the last reference, dropping
// it themselves would unmap the code under them. Where that cannot be
// arranged (no thread, no event) the reference stays, and so does the
// library, which is safe.
void ReleaseModuleLater(HMODULE module);
// The destroy export came inside a stop, or the window's thread is busy,
// and the window goes only later: `reference` is kept as the deferred one
// and dropped when the window goes (DropDeferredReference). Returns it
// when the window has gone already, for the caller to drop.
HMODULE HandOverUntilWindowGoes(HMODULE reference);
// The window's teardown: drops the deferred reference, if any, with
// ReleaseModuleLater (the teardown runs in the library's code).
void DropDeferredReference();
// Every entry into the library's code on a thread (the exports and the
// window procedure) is bracketed by these; ReleaseModuleLater waits until
// the outermost one on its thread has left. LeaveLibraryCode keeps the
// thread's last error.
void EnterLibraryCode();
void LeaveLibraryCode();
// DllMain's: the per-thread record of the entries above; without it
// (TlsAlloc failed) ReleaseModuleLater keeps its references.
void StartModuleState();
void EndModuleState();
// [System] "Show Window": non-zero is diagnostic mode (the create export).
// Read by the readers.
extern LONG showWindow;
// The one client (the hook window's handlers).
extern ClientRegistration clientRegistration;

// QUENVALE_WINDOW_CLASS, the class of the hook window.
extern const char HOOK_CLASS_NAME[];

static_assert(sizeof(hookWindow) == sizeof(void*) && alignof(HWND) == sizeof(void*),
              "hookWindow is one aligned pointer");
static_assert(sizeof(showWindow) == 4 && alignof(LONG) == 4,
              "showWindow is one aligned 32-bit value");
