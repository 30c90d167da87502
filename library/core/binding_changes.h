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

#ifdef _WIN32
#include <windows.h>
#else
// The native build (sanitizers, fuzzers) compiles the platform-free modules
// without windows.h; a device handle is an opaque value there.
typedef void* HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#endif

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
    uint32_t kind;    // SlotChangeKind
    uint32_t arrival; // arrivals entry of an arrival
    HANDLE handle;    // handle of a removal; INVALID_HANDLE_VALUE once moot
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
void RecordRemoval(BindingChanges* changes, HANDLE deviceHandle);
void RecordHostClose(BindingChanges* changes);
void RecordTakeOverClose(BindingChanges* changes, uint32_t ticket);
void RecordWindowGone(BindingChanges* changes);
// The handle is closed: a removal recorded for it changes nothing more,
// also when a later binding gets the same handle value.
void ForgetRemoval(BindingChanges* changes, HANDLE deviceHandle);

// What carrying out a record does; `context` is the caller's.
struct BindingActions {
    void (*stopService)(void* context); // the window went: release everything
    bool (*takeOverStillWaits)(void* context,
                               uint32_t ticket); // the ticket's create call still waits
    void (*destroyWindow)(void* context);        // the window goes (and stops the service)
    void (*rebindAll)(void* context);            // unbind all, bind the present, start readers
    void (*unbindAll)(void* context);
    bool (*postRescan)(void* context); // true when the rescan was posted
    void (*unbindRemoved)(void* context, HANDLE deviceHandle);
    bool (*arrivalFitsUnboundSlot)(void* context, const char* interfaceName);
};

// Carries out `changes` in order: the window's end or a close first, which
// make the rest moot; then the rescan, suspend or resume; then the
// arrivals and removals in their order. An arrival that fits an unbound
// slot unbinds all and posts one rescan, which binds whatever is present,
// so the arrivals after it add nothing. The actions may forget removals in
// `changes` (ForgetRemoval) as they close handles.
void ApplyBindingChanges(BindingChanges* changes, const BindingActions* actions, void* context);
