// Binding changes of the hook window, recorded as they arrive and carried
// out on the window's thread where nothing else changes a binding.
//
// Why: a stop waits for its reader while handling the messages that other
// threads and processes send to the window thread (readers.cpp), and every
// rescan, power or device broadcast and close comes in through that wait
// too. Run there, such a handler would stop the very reader the stop waits
// for, close handles the outer code still works on, or start readers on
// slots that are about to be unbound. So every such handler records its
// change here and calls CarryOutBindingChanges: outside a stop that carries
// it out at once; inside one it returns, the sender gets its usual result,
// and the stop's owner carries the change out when its own work is done.
//
// What is kept is the net effect of what arrived, in the order it arrived:
//  - a close (a host's, or a take-over whose create call still waits)
//    makes everything else moot: the window is destroyed, which unbinds;
//  - rescans, suspends and resumes each begin by unbinding every slot, so
//    only the last of them matters (a rescan binds again, a suspend or
//    resume leaves all unbound), plus one posted rescan if any resume came;
//  - removals name a handle; closing that handle (any unbinding) makes the
//    removal moot, so a removal for a handle being unbound changes nothing
//    more, and one whose handle value a later binding reuses cannot unbind
//    the new device;
//  - arrivals are examined against the slots as they are after the rest,
//    as they would be had they come just after it.
// A pass carries out what was recorded when it began. What comes in during
// the pass's own stops waits for a timer, which the system sends only once
// the host's posted messages are handled, so a burst of broadcasts and
// rescans can never keep the host's own messages waiting.
#include "pending_changes.h"
#include "process_state.h"
#include "binding.h"
#include "take_over.h"
#include "hook_window.h"
#include "readers.h"
#include "tables.h"
#include "../common/text.h"

enum BindingMode : uint32_t {
    KEEP_BINDING = 0, // no rescan, suspend or resume came
    UNBIND_ALL = 1,   // the last was a suspend, standby or resume
    REBIND_ALL = 2,   // the last was a rescan
};

// Arrivals kept by name; more, or a longer name, post a rescan instead,
// which binds whatever is present.
enum { MAX_PENDING_ARRIVALS = 4, ARRIVAL_NAME_SIZE = 512 };

struct BindingChanges {
    uint32_t windowGone; // WM_DESTROY came while a stop waited
    uint32_t hostClose;  // a guarded close without a ticket (a host's, WM_CLOSE)
    LPARAM closeTicket;  // take-over ticket of the latest ticketed close; 0 none
    uint32_t mode;       // BindingMode
    uint32_t postRescan; // non-zero: post UM_RESCAN_DEVICES (a resume, arrivals over the table)
    HANDLE removals[MAX_DEVICE_SLOTS]; // handles reported removed; INVALID_HANDLE_VALUE when free
    uint32_t removalCount;             // entries used in removals, free ones included
    char arrivals[MAX_PENDING_ARRIVALS][ARRIVAL_NAME_SIZE]; // interface names of arrivals
    uint32_t arrivalCount;                                  // names in arrivals
};

static BindingChanges pending; // recorded, not begun
static BindingChanges current; // the pass under way
static bool carryingOut;       // a pass is under way on the window's thread

static void Clear(BindingChanges* changes) {
    changes->windowGone = 0;
    changes->hostClose = 0;
    changes->closeTicket = 0;
    changes->mode = KEEP_BINDING;
    changes->postRescan = 0;
    changes->removalCount = 0;
    changes->arrivalCount = 0;
}

static bool HasRemovals(const BindingChanges& changes) {
    for (uint32_t k = 0; k < changes.removalCount; k++) {
        if (changes.removals[k] != INVALID_HANDLE_VALUE)
            return true;
    }
    return false;
}

static bool AnyChange(const BindingChanges& c) {
    return c.windowGone || c.hostClose || c.closeTicket != 0 || c.mode != KEEP_BINDING ||
           c.postRescan || HasRemovals(c) || c.arrivalCount != 0;
}

void NoteRescan() {
    pending.mode = REBIND_ALL;
}

void NotePowerEvent(WPARAM powerEvent) {
    switch (powerEvent) {
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY:
        pending.mode = UNBIND_ALL;
        break;
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY:
        pending.mode = UNBIND_ALL;
        pending.postRescan = 1;
        break;
    default:
        break;
    }
}

void NoteArrival(const char* interfaceName) {
    for (uint32_t k = 0; k < pending.arrivalCount; k++) {
        if (lstrcmpiA(pending.arrivals[k], interfaceName) == 0)
            return;
    }
    if (pending.arrivalCount == MAX_PENDING_ARRIVALS ||
        !CopyText(pending.arrivals[pending.arrivalCount], ARRIVAL_NAME_SIZE, interfaceName)) {
        pending.postRescan = 1;
        return;
    }
    pending.arrivalCount++;
}

void NoteRemoval(HANDLE deviceHandle) {
    uint32_t free = pending.removalCount;
    for (uint32_t k = 0; k < pending.removalCount; k++) {
        if (pending.removals[k] == deviceHandle)
            return;
        if (pending.removals[k] == INVALID_HANDLE_VALUE && free == pending.removalCount)
            free = k;
    }
    // Binding notes only handles that a slot holds, at most one per slot.
    if (free == MAX_DEVICE_SLOTS)
        return;
    pending.removals[free] = deviceHandle;
    if (free == pending.removalCount)
        pending.removalCount++;
}

void NoteClose(LPARAM lParam) {
    if (IsTakeOverTicket(lParam))
        pending.closeTicket = lParam;
    else
        pending.hostClose = 1;
}

void NoteWindowGone() {
    pending.windowGone = 1;
}

static void ForgetRemovalIn(BindingChanges* changes, HANDLE deviceHandle) {
    for (uint32_t k = 0; k < changes->removalCount; k++) {
        if (changes->removals[k] == deviceHandle)
            changes->removals[k] = INVALID_HANDLE_VALUE;
    }
}

void ForgetRemoval(HANDLE deviceHandle) {
    ForgetRemovalIn(&pending, deviceHandle);
    ForgetRemovalIn(&current, deviceHandle);
}

static void CarryOut(HWND window) {
    if (current.windowGone) {
        UnbindAllDevices(window);
        UnregisterHidInterfaceNotification();
        if (hookWindow == window)
            hookWindow = NULL;
        Clear(&pending);
        return;
    }
    if (current.hostClose || TakeOverTicketIsLive(current.closeTicket)) {
        DestroyWindow(window); // its WM_DESTROY unbinds and discards the rest
        return;
    }
    if (current.mode == REBIND_ALL) {
        if (BindConfiguredDevices(window))
            StartAllReaders();
    } else if (current.mode == UNBIND_ALL) {
        UnbindAllDevices(window);
    }
    if (current.postRescan)
        PostMessageA(window, UM_RESCAN_DEVICES, 0, 0);
    for (uint32_t k = 0; k < current.removalCount; k++) {
        if (current.removals[k] != INVALID_HANDLE_VALUE)
            UnbindRemovedDevice(current.removals[k]);
    }
    for (uint32_t k = 0; k < current.arrivalCount; k++)
        ExamineArrival(window, current.arrivals[k]);
}

void CarryOutBindingChanges(HWND window) {
    if (carryingOut || StopWaitingOnThisThread())
        return;
    carryingOut = true;
    current = pending;
    Clear(&pending);
    CarryOut(window);
    if (pending.windowGone) {
        // The window went during the pass: no timer comes for it any more.
        current = pending;
        Clear(&pending);
        CarryOut(window);
    }
    Clear(&current);
    carryingOut = false;
    ScheduleBindingChanges(window);
}

void ScheduleBindingChanges(HWND window) {
    if (AnyChange(pending) && IsWindow(window))
        SetTimer(window, BINDING_CHANGE_TIMER, USER_TIMER_MINIMUM, NULL);
}

void OnBindingChangeTimer(HWND window) {
    KillTimer(window, BINDING_CHANGE_TIMER);
    CarryOutBindingChanges(window);
}

void DiscardBindingChanges(HWND window) {
    Clear(&pending);
    Clear(&current);
    KillTimer(window, BINDING_CHANGE_TIMER);
}
