// The record of binding changes that come in while the window's thread
// cannot carry them out (a stop waits for a reader): plain data, the net
// effect of what arrived, in the order it arrived, and the order in which
// it is carried out, through actions that the caller supplies (the
// service's act on the window and the devices; the tests' on a model).
//
// The rules, each the net effect of handling the same events one at a time:
//  - a close (a host's, a live take-over's) or the window's end makes the
//    rest moot: the window goes, which unbinds everything;
//  - a rescan, suspend or resume unbinds every slot first, so the slot
//    changes recorded before it (arrivals, removals) are moot, and so are
//    removals after it: they name handles that it closes;
//  - a suspend outranks what came before it: also a rescan still to be
//    posted (by a resume or an arrival), so no device is read while the
//    system sleeps;
//  - arrivals and removals are kept in their order, so each is examined
//    against the slots as they are at its own place in the sequence;
//  - an arrival of an interface already recorded since the last removal
//    adds nothing; more arrivals than the record holds, or a longer name,
//    fall back to one posted rescan, which binds whatever is present.
#pragma once
#include <stdint.h>
#include "tables.h"

// A bound device's handle, which the record only keeps and compares: the
// library's Win32 HANDLE, void* in both widths, so the service passes its
// handles as they are.
typedef void* DeviceHandle;
// No handle: the value of Win32's INVALID_HANDLE_VALUE, which an unbound
// slot holds; a removal made moot is set to it.
const DeviceHandle NO_DEVICE_HANDLE = (DeviceHandle)(intptr_t)-1;

enum BindingMode : uint32_t {
    KEEP_BINDING = 0, // no rescan, suspend or resume came
    UNBIND_ALL = 1,   // the last was a suspend, standby or resume
    REBIND_ALL = 2,   // the last was a rescan
};

enum SlotChangeKind : uint32_t {
    SLOT_CHANGE_ARRIVAL = 0, // an interface arrived: `arrival` indexes its name
    SLOT_CHANGE_REMOVAL = 1, // a bound handle was reported removed: `handle`
};

enum {
    MAX_RECORDED_ARRIVALS = 4,
    ARRIVAL_NAME_SIZE = 512,
    // Each removal names a distinct handle that a slot holds.
    MAX_SLOT_CHANGES = MAX_RECORDED_ARRIVALS + MAX_DEVICE_SLOTS,
};

struct SlotChange {
    uint32_t kind;       // SlotChangeKind
    uint32_t arrival;    // arrivals entry of an arrival
    DeviceHandle handle; // handle of a removal; NO_DEVICE_HANDLE once moot
};

struct BindingChanges {
    uint32_t windowGone;  // WM_DESTROY came while a stop waited
    uint32_t hostClose;   // a guarded close without a ticket (a host's, WM_CLOSE)
    uint32_t closeTicket; // take-over ticket of the latest close that was live; 0 none
    uint32_t mode;        // BindingMode
    uint32_t postRescan;  // non-zero: post UM_RESCAN_DEVICES (a resume, arrivals over the record)
    SlotChange changes[MAX_SLOT_CHANGES];                    // arrivals and removals, in order
    uint32_t changeCount;                                    // entries used in changes
    char arrivals[MAX_RECORDED_ARRIVALS][ARRIVAL_NAME_SIZE]; // interface names of arrivals
    uint32_t arrivalCount;                                   // names used in arrivals
};

void ClearBindingChanges(BindingChanges* changes);
bool AnyBindingChange(const BindingChanges& changes);

void RecordRescan(BindingChanges* changes);
void RecordSuspend(BindingChanges* changes);
void RecordResume(BindingChanges* changes);
void RecordArrival(BindingChanges* changes, const char* interfaceName);
void RecordRemoval(BindingChanges* changes, DeviceHandle deviceHandle);
void RecordHostClose(BindingChanges* changes);
void RecordTakeOverClose(BindingChanges* changes, uint32_t ticket);
void RecordWindowGone(BindingChanges* changes);
// The handle is closed: a removal recorded for it changes nothing more,
// also when a later binding gets the same handle value.
void ForgetRemoval(BindingChanges* changes, DeviceHandle deviceHandle);

// What carrying out a record does; `context` is the caller's.
struct BindingActions {
    void (*stopService)(void* context); // the window went: release everything
    bool (*takeOverStillWaits)(void* context,
                               uint32_t ticket); // the ticket's create call still waits
    void (*destroyWindow)(void* context);        // the window goes (and stops the service)
    void (*rebindAll)(void* context);            // unbind all, bind the present, start readers
    void (*unbindAll)(void* context);
    bool (*postRescan)(void* context); // true when the rescan was posted
    void (*unbindRemoved)(void* context, DeviceHandle deviceHandle);
    bool (*arrivalFitsUnboundSlot)(void* context, const char* interfaceName);
};

// What the window has heard of the system's sleep, kept from pass to pass
// (the record above is cleared by each).
//
// Windows reports one wake with up to two events: PBT_APMRESUMEAUTOMATIC
// on every wake, and PBT_APMRESUMESUSPEND besides when a user's input woke
// the system or comes after an unattended wake, possibly minutes later.
// The first of them rebinds; one that follows it before the next suspend
// changes nothing, so devices that read are not closed and opened again.
// A new window has heard no suspend: it may have been made in the moments
// between the suspend's broadcast and the sleep, so its first resume
// rebinds.
//
// A suspend voids the rescans posted to the window before it that the
// queue has not handed over yet, whoever posted them (an arrival, a resume,
// a client): the window posts itself a mark behind them, and a posted
// rescan that the queue hands over before the newest mark is void. A
// rescan posted after the suspend runs: it was asked for knowing of it.
struct SleepState {
    uint32_t resumeRebinds; // the next resume rebinds: no resume since the window began or the last
                            // suspend
    uint32_t newestMark;    // number of the mark posted behind the newest suspend; 0 none yet
    uint32_t voidPosted;    // non-zero: posted rescans are void until the queue reaches newestMark
};

// A new window: its first resume rebinds, and no posted rescan is void.
// Mark numbers go on counting, so a mark of an earlier window never ends
// a void of this one.
void StartSleepState(SleepState* state);
// A suspend or standby: the next resume rebinds. Returns the number of the
// mark to post behind the suspend.
uint32_t NoteSuspend(SleepState* state);
// Whether the newest suspend's mark is in the window's queue: then the
// posted rescans before it are void. A mark that could not be posted voids
// nothing, where waiting for it would void every later rescan.
void NoteMarkPosted(SleepState* state, bool posted);
// The queue has handed over the mark.
void NoteMarkReached(SleepState* state, uint32_t mark);
// A resume: true when it rebinds, false when a resume since the last
// suspend already did.
bool NoteResume(SleepState* state);
// A rescan that the queue handed over: false when it was posted before the
// newest suspend.
bool PostedRescanRuns(const SleepState& state);

// Carries out `changes` in order: the window's end or a close first, which
// make the rest moot; then the rescan, suspend or resume; then the
// arrivals and removals in their order. An arrival that fits an unbound
// slot unbinds all and posts one rescan, which binds whatever is present,
// so the arrivals after it add nothing. The actions may forget removals in
// `changes` (ForgetRemoval) as they close handles.
void ApplyBindingChanges(BindingChanges* changes, const BindingActions* actions, void* context);
