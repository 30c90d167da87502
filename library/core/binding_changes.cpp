// The record of binding changes (binding_changes.h has the rules).
#include "binding_changes.h"
#include "../../common/text.h"

// The entries themselves keep their old contents; the zero counts put them out of reach.
void ClearBindingChanges(BindingChanges* changes) {
    changes->windowGone = 0;
    changes->hostClose = 0;
    changes->closeTicket = 0;
    changes->mode = KEEP_BINDING;
    changes->postRescan = 0;
    changes->changeCount = 0;
    changes->arrivalCount = 0;
}

static bool HasSlotChanges(const BindingChanges& c) {
    for (uint32_t k = 0; k < c.changeCount; k++) {
        if (c.changes[k].kind == SLOT_CHANGE_ARRIVAL || c.changes[k].handle != NO_DEVICE_HANDLE)
            return true;
    }
    return false;
}

bool AnyBindingChange(const BindingChanges& c) {
    return c.windowGone || c.hostClose || c.closeTicket != 0 || c.mode != KEEP_BINDING ||
           c.postRescan || HasSlotChanges(c);
}

// Every slot is unbound first by what sets the mode.
static void SetMode(BindingChanges* changes, BindingMode mode) {
    // postRescan is left to the callers: a rescan keeps it, a suspend clears it and a resume sets
    // it.
    changes->mode = mode;
    changes->changeCount = 0;
    changes->arrivalCount = 0;
}

void RecordRescan(BindingChanges* changes) {
    SetMode(changes, REBIND_ALL);
}

void RecordSuspend(BindingChanges* changes) {
    SetMode(changes, UNBIND_ALL);
    changes->postRescan = 0;
}

void RecordResume(BindingChanges* changes) {
    SetMode(changes, UNBIND_ALL);
    changes->postRescan = 1;
}

void RecordArrival(BindingChanges* changes, const char* interfaceName) {
    for (uint32_t k = changes->changeCount; k-- > 0;) {
        const SlotChange& c = changes->changes[k];
        if (c.kind == SLOT_CHANGE_REMOVAL)
            break;
        if (SameName(changes->arrivals[c.arrival], interfaceName))
            return;
    }
    if (changes->arrivalCount == MAX_RECORDED_ARRIVALS ||
        changes->changeCount == MAX_SLOT_CHANGES ||
        !CopyText(changes->arrivals[changes->arrivalCount], ARRIVAL_NAME_SIZE, interfaceName)) {
        changes->postRescan = 1;
        return;
    }
    SlotChange& c = changes->changes[changes->changeCount++];
    c.kind = SLOT_CHANGE_ARRIVAL;
    c.arrival = changes->arrivalCount++;
    c.handle = NO_DEVICE_HANDLE;
}

void RecordRemoval(BindingChanges* changes, DeviceHandle deviceHandle) {
    if (changes->mode != KEEP_BINDING || deviceHandle == NO_DEVICE_HANDLE)
        return;
    for (uint32_t k = 0; k < changes->changeCount; k++) {
        if (changes->changes[k].kind == SLOT_CHANGE_REMOVAL &&
            changes->changes[k].handle == deviceHandle)
            return;
    }
    // Only handles that slots hold are recorded, each once: the record
    // has room for all of them.
    if (changes->changeCount == MAX_SLOT_CHANGES)
        return;
    SlotChange& c = changes->changes[changes->changeCount++];
    c.kind = SLOT_CHANGE_REMOVAL;
    c.arrival = 0;
    c.handle = deviceHandle;
}

void RecordHostClose(BindingChanges* changes) {
    changes->hostClose = 1;
}

// A later ticket replaces an earlier one; 0 means that there is none.
void RecordTakeOverClose(BindingChanges* changes, uint32_t ticket) {
    changes->closeTicket = ticket;
}

void RecordWindowGone(BindingChanges* changes) {
    changes->windowGone = 1;
}

void ForgetRemoval(BindingChanges* changes, DeviceHandle deviceHandle) {
    for (uint32_t k = 0; k < changes->changeCount; k++) {
        if (changes->changes[k].kind == SLOT_CHANGE_REMOVAL &&
            changes->changes[k].handle == deviceHandle)
            changes->changes[k].handle = NO_DEVICE_HANDLE;
    }
}

void ApplyBindingChanges(BindingChanges* c, const BindingActions* a, void* context) {
    if (c->windowGone) {
        a->stopService(context);
        return;
    }
    if (c->hostClose || (c->closeTicket != 0 && a->takeOverStillWaits(context, c->closeTicket))) {
        a->destroyWindow(context);
        return;
    }
    if (c->mode == REBIND_ALL)
        a->rebindAll(context);
    else if (c->mode == UNBIND_ALL)
        a->unbindAll(context);
    bool rescanPosted = c->postRescan && a->postRescan(context);
    for (uint32_t k = 0; k < c->changeCount; k++) {
        const SlotChange& change = c->changes[k];
        if (change.kind == SLOT_CHANGE_REMOVAL) {
            if (change.handle != NO_DEVICE_HANDLE)
                a->unbindRemoved(context, change.handle);
        } else if (!rescanPosted &&
                   a->arrivalFitsUnboundSlot(context, c->arrivals[change.arrival])) {
            a->unbindAll(context);
            rescanPosted = a->postRescan(context);
        }
    }
}

void StartSleepState(SleepState* state) {
    state->resumeRebinds = 1;
    state->voidPosted = 0;
}

uint32_t NoteSuspend(SleepState* state) {
    state->resumeRebinds = 1;
    state->newestMark++;
    if (state->newestMark == 0)
        state->newestMark = 1;
    return state->newestMark;
}

void NoteMarkPosted(SleepState* state, bool posted) {
    state->voidPosted = posted;
}

void NoteMarkReached(SleepState* state, uint32_t mark) {
    if (mark == state->newestMark)
        state->voidPosted = 0;
}

bool NoteResume(SleepState* state) {
    if (!state->resumeRebinds)
        return false;
    state->resumeRebinds = 0;
    return true;
}

bool PostedRescanRuns(const SleepState& state) {
    return !state.voidPosted;
}
