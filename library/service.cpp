// The service behind the hook window (service.h): one start, rebind and
// teardown, and the binding changes, recorded as they arrive and carried
// out on the window's thread where nothing else changes a binding.
//
// Why the record: a stop waits for its reader while handling the messages
// that other threads and processes send to the window thread (readers.cpp),
// and every rescan, power or device broadcast and close comes in through
// that wait too. Run there, such a handler would stop the very reader the
// stop waits for, close handles the outer code still works on, or start
// readers on slots that are about to be unbound. So every such handler
// records its change (core/binding_changes.h, with the rules of the net
// effect) and asks for a pass: outside a stop the pass runs at once; inside
// one the handler returns, the sender gets its usual result, and the pass
// runs when the stop's owner is done.
//
// A pass carries out what was recorded when it began. What comes in during
// the pass's own stops is carried out by the next pass, which the service
// posts itself as UM_CARRY_OUT_CHANGES: one message at a time, behind the
// messages that were posted before it, so a host whose queue never runs
// dry still gets it, and a burst of broadcasts still cannot keep the
// host's own messages waiting.
//
// A suspend also voids the rescans that are already posted to the window,
// whoever posted them: it posts a mark behind them, and a rescan that the
// queue hands over before the newest mark does nothing (SleepState in
// core/binding_changes.h, with the rule of the resumes).
#include "service.h"
#include <dbt.h>
#include "binding.h"
#include "config.h"
#include "messages.h"
#include "module_state.h"
#include "readers.h"
#include "take_over.h"
#include "core/binding_changes.h"
#include "core/process_state.h"

// The service's state between messages. Only the window's thread touches
// it (or the destroy and create exports once the window is gone, under the
// exports' lock), so it goes without a lock; a handler that comes in
// through a stop's wait sees it as the stop's owner left it.
struct ServiceState {
    BindingChanges pending; // recorded, not begun
    BindingChanges current; // the pass under way
    bool carryingOut;       // a pass is under way on the window's thread
    bool passPosted;        // a UM_CARRY_OUT_CHANGES is queued for the window
    SleepState sleepState;  // what a resume does, which posted rescans are void
};
static ServiceState service;
static void DiscardChanges() {
    ClearBindingChanges(&service.pending);
    ClearBindingChanges(&service.current);
}

// A closed handle's recorded removals are moot, also when a later binding
// gets the same handle value.
static unsigned BoundHandles(HANDLE* handles) {
    unsigned n = 0;
    for (unsigned i = 0; i < deviceTable.count; i++) {
        if (slotBindings[i].deviceHandle != INVALID_HANDLE_VALUE)
            handles[n++] = slotBindings[i].deviceHandle;
    }
    return n;
}

static void ForgetClosed(const HANDLE* handles, unsigned count) {
    for (unsigned k = 0; k < count; k++) {
        ForgetRemoval(&service.pending, handles[k]);
        ForgetRemoval(&service.current, handles[k]);
    }
}

static void UnbindAll() {
    HANDLE bound[MAX_DEVICE_SLOTS];
    unsigned count = BoundHandles(bound);
    UnbindAllDevices();
    ForgetClosed(bound, count);
}

static void Rebind(HWND window) {
    HANDLE bound[MAX_DEVICE_SLOTS];
    unsigned count = BoundHandles(bound);
    if (BindConfiguredDevices(window))
        StartAllReaders();
    ForgetClosed(bound, count);
}

static void UnbindRemoved(HANDLE handle) {
    if (UnbindDevice(handle))
        ForgetClosed(&handle, 1);
}

// Asks for the next pass behind what the host has posted, once.
static void PostNextPass(HWND window) {
    if (service.passPosted || !AnyBindingChange(service.pending) || !IsWindow(window))
        return;
    service.passPosted = PostMessageA(window, UM_CARRY_OUT_CHANGES, 0, 0) != FALSE;
}

bool StartService(HWND window) {
    DiscardChanges();
    service.passPosted = false;
    StartSleepState(&service.sleepState);
    keyTable.count = ReadKeyDefinitions(&keyTable);
    if (keyTable.count == 0)
        return false;
    if (!RegisterHidInterfaceNotification(window))
        return false;
    if (!ReadDeviceDefinitions())
        return false;
    // The readers start inside CreateWindowExA, before the create export has
    // stored hookWindow: a report read in that window finds hookWindow 0 and
    // is dropped (readers.cpp).
    Rebind(window);
    // Changes that came in through the binding's stops wait until the
    // window exists.
    PostNextPass(window);
    return true;
}

void StopService(HWND window) {
    UnbindAll();
    UnregisterHidInterfaceNotification();
    DiscardChanges();
    service.passPosted = false;
    if (window == NULL || hookWindow == window)
        hookWindow = NULL;
    // Inside the window procedure or an export: the reference goes once
    // this thread has left the library's code.
    DropDeferredReference();
}

// The record's actions on the window and the devices; the context is the
// window.
static void ActStopService(void* window) {
    StopService((HWND)window);
}
// Asked only right before the window would be destroyed: a yes is the
// window's acceptance, which the create call waits on, so the window must
// go at once.
static bool ActTakeOverStillWaits(void* window, uint32_t ticket) {
    return AcceptTakeOverClose((HWND)window, (LPARAM)ticket);
}
static void ActDestroyWindow(void* window) {
    DestroyWindow((HWND)window); // its WM_DESTROY stops the service
}
static void ActRebindAll(void* window) {
    Rebind((HWND)window);
}
static void ActUnbindAll(void*) {
    UnbindAll();
}
static bool ActPostRescan(void* window) {
    return PostMessageA((HWND)window, UM_RESCAN_DEVICES, 0, 0) != FALSE;
}
static void ActUnbindRemoved(void*, HANDLE handle) {
    UnbindRemoved(handle);
}
static bool ActArrivalFitsUnboundSlot(void*, const char* interfaceName) {
    return ArrivalFitsUnboundSlot(interfaceName);
}
static const BindingActions serviceActions = {
    ActStopService, ActTakeOverStillWaits, ActDestroyWindow, ActRebindAll,
    ActUnbindAll,   ActPostRescan,         ActUnbindRemoved, ActArrivalFitsUnboundSlot,
};

static void CarryOut(HWND window) {
    ApplyBindingChanges(&service.current, &serviceActions, window);
}

static void CarryOutChanges(HWND window) {
    if (service.carryingOut || StopWaitingOnThisThread())
        return;
    service.carryingOut = true;
    service.current = service.pending;
    ClearBindingChanges(&service.pending);
    CarryOut(window);
    if (service.pending.windowGone) {
        // The window went during the pass: no message reaches it any more.
        service.current = service.pending;
        ClearBindingChanges(&service.pending);
        CarryOut(window);
    }
    ClearBindingChanges(&service.current);
    service.carryingOut = false;
    PostNextPass(window);
}

void OnCarryOutChanges(HWND window) {
    service.passPosted = false;
    CarryOutChanges(window);
}

void OnSuspendMark(WPARAM mark) {
    NoteMarkReached(&service.sleepState, (uint32_t)mark);
}

// A rescan that another thread sends is asked for now, and runs. One that
// comes from the queue and was posted before the newest suspend is void.
// A send from the window's own thread looks like a posted one here (both
// leave InSendMessage false); in a host whose loop handles its queue, one
// sent while a suspend's mark is still queued comes from the handling of
// what was queued before the suspend, and counts as that.
void OnServiceRescan(HWND window) {
    if (!InSendMessage() && !PostedRescanRuns(service.sleepState))
        return;
    RecordRescan(&service.pending);
    CarryOutChanges(window);
}

// The mark goes behind whatever the queue holds when the suspend arrives,
// also inside a stop, where the suspend itself is only recorded.
static void PostSuspendMark(HWND window) {
    uint32_t mark = NoteSuspend(&service.sleepState);
    NoteMarkPosted(&service.sleepState,
                   IsWindow(window) && PostMessageA(window, UM_SUSPEND_MARK, mark, 0) != FALSE);
}

void OnServicePowerBroadcast(HWND window, WPARAM powerEvent) {
    switch (powerEvent) {
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY:
        PostSuspendMark(window);
        RecordSuspend(&service.pending);
        break;
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY:
        if (!NoteResume(&service.sleepState))
            return;
        RecordResume(&service.pending);
        break;
    default:
        return;
    }
    CarryOutChanges(window);
}

void OnServiceDeviceChange(HWND window, WPARAM event, LPARAM header) {
    const DEV_BROADCAST_HDR* broadcast = (const DEV_BROADCAST_HDR*)header;
    if (broadcast == NULL)
        return;
    if (event == DBT_DEVICEARRIVAL && broadcast->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        RecordArrival(&service.pending,
                      ((const DEV_BROADCAST_DEVICEINTERFACE_A*)broadcast)->dbcc_name);
    } else if (event == DBT_DEVICEREMOVECOMPLETE &&
               broadcast->dbch_devicetype == DBT_DEVTYP_HANDLE) {
        // A handle that no slot holds changes nothing, now or later.
        HANDLE handle = ((const DEV_BROADCAST_HANDLE*)broadcast)->dbch_handle;
        if (handle == INVALID_HANDLE_VALUE || handle == NULL || !HandleHeldByAnySlot(handle))
            return;
        RecordRemoval(&service.pending, handle);
    } else {
        return;
    }
    CarryOutChanges(window);
}

// A take-over's close counts only while its create call still waits; it is
// judged as it arrives, and taken (accepted) when it is carried out.
void OnServiceClose(HWND window, LPARAM lParam) {
    if (!IsTakeOverTicket(lParam))
        RecordHostClose(&service.pending);
    else if (TakeOverTicketIsLive(window, lParam))
        RecordTakeOverClose(&service.pending, (uint32_t)lParam);
    else
        return;
    CarryOutChanges(window);
}

// Inside a stop the window cannot wait for its readers; the stop's owner
// releases them once the stop is over.
void OnServiceDestroy(HWND window) {
    if (StopWaitingOnThisThread()) {
        RecordWindowGone(&service.pending);
        return;
    }
    StopService(window);
}
