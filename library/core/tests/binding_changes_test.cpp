// The record of binding changes against a reference written apart: the
// same events handled one at a time, in arrival order. Every sequence up to
// length 5 over the alphabet below is handled twice and compared with the
// one-at-a-time result, once the rescans that either posted have run:
//  - recorded: every event comes in while a stop waits, so the window
//    records it and carries the record out after the stop;
//  - posted: no stop waits, so each event is carried out as it comes, and
//    the rescans posted meanwhile wait in the window's queue until the
//    queue runs (an event of its own), behind the suspends' marks. Here
//    the slots must also agree after every event, in the same opens: a
//    device closed and opened again where the reference keeps it shows.
//
// The model: slot 1 takes device 1 only, slot 2 device 2 only. At the start
// device 1 is present and bound to slot 1; device 2 is plugged in by its
// arrival. A removal broadcast leaves its device connected (the system may
// send one for a device that comes back at once), so a rescan binds it
// again. A new open takes the lowest free handle value, as handle tables
// do, so a closed handle's value comes back with the next binding.
//
// The written rules where the service may differ from one at a time, and
// which the reference applies as well:
//  - a suspend outranks what came before it: a rescan posted before it and
//    not run yet (by an arrival, a resume or a client) is void, so no
//    device is read while the system sleeps;
//  - a resume rebinds only when no resume came since the last suspend (or
//    since the window began): Windows reports one wake with up to two;
//  - a take-over close counts when its create call still waits: the model
//    has live tickets, which stay live, and dead ones;
//  - rescans are idempotent, so their number may differ, not the result.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/binding_changes.h"

namespace {

enum EventKind {
    ARRIVAL_BOUND,   // device 1, bound to slot 1 at the start, is announced again
    ARRIVAL_UNBOUND, // device 2 is plugged in
    REMOVAL_BOUND,   // the handle bound to slot 1 at the start is reported removed
    REMOVAL_STALE,   // a handle that no slot holds is reported removed
    RESCAN,
    SUSPEND,
    RESUME,
    HOST_CLOSE,
    LIVE_TAKE_OVER,
    DEAD_TAKE_OVER,
    WINDOW_GONE,
    POSTED_RESCAN, // a client posts UM_RESCAN_DEVICES
    RECORDED_KINDS,
    QUEUE_RUNS = RECORDED_KINDS, // the window's queue hands over what it holds; never inside a stop
    EVENT_KINDS
};

const char* const eventNames[EVENT_KINDS] = {
    "arrival-bound", "arrival-unbound", "removal-bound", "removal-stale",  "rescan",
    "suspend",       "resume",          "host-close",    "live-take-over", "dead-take-over",
    "window-gone",   "posted-rescan",   "queue-runs"};

const char* const devicePaths[3] = {"", "\\\\?\\hid#device-1", "\\\\?\\HID#DEVICE-2"};
const uintptr_t STALE_HANDLE = 90;
const uint32_t LIVE_TICKET = 0xC001;

struct Model {
    bool alive = true;
    bool present[3] = {false, true, false}; // by device number
    int boundDevice[2] = {1, 0};            // by slot; 0 unbound
    uintptr_t handle[2] = {1, 0};           // handle value, by slot
    int handleId[2] = {1, 0};               // which open it was, by slot: the start's is 1
    int opens = 1;                          // opens so far
    bool resumeRebinds = true;        // the reference's: no resume since the start or a suspend
    std::vector<uint32_t> queue;      // posted to the window: 0 a rescan, else a suspend's mark
    SleepState sleep = {};            // the service's: what a resume does, which rescans are void
    BindingChanges* record = nullptr; // the record whose removals closes forget

    uintptr_t Open() {
        for (uintptr_t value = 1;; value++) {
            if (handle[0] != value && handle[1] != value)
                return value;
        }
    }
    void Close(int slot) {
        if (boundDevice[slot] == 0)
            return;
        if (record != nullptr)
            ForgetRemoval(record, (DeviceHandle)handle[slot]);
        boundDevice[slot] = 0;
        handle[slot] = 0;
    }
    void UnbindAll() {
        Close(0);
        Close(1);
    }
    void RebindAll() {
        UnbindAll();
        for (int slot = 0; slot < 2; slot++) {
            if (present[slot + 1]) {
                handle[slot] = Open();
                handleId[slot] = ++opens;
                boundDevice[slot] = slot + 1;
            }
        }
    }
    void Teardown() {
        UnbindAll();
        alive = false;
    }
    bool FitsUnboundSlot(int device) const {
        return present[device] && boundDevice[device - 1] == 0;
    }
    // The system names the handle it registered: one at a time that is the
    // open itself, whatever value a later open reuses.
    void UnbindOpen(int id) {
        for (int slot = 0; slot < 2; slot++) {
            if (boundDevice[slot] != 0 && handleId[slot] == id)
                Close(slot);
        }
    }
    void UnbindHandle(uintptr_t h) {
        for (int slot = 0; slot < 2; slot++) {
            if (boundDevice[slot] != 0 && handle[slot] == h)
                Close(slot);
        }
    }
    // The queue hands over what it holds, and what that posts, in order:
    // the reference runs every rescan left in it, the service only those
    // that PostedRescanRuns lets through (its rescan then records and
    // carries out a rebind, which is RebindAll outside a stop).
    void RunQueue(bool reference) {
        while (alive && !queue.empty()) {
            uint32_t item = queue.front();
            queue.erase(queue.begin());
            if (item != 0)
                NoteMarkReached(&sleep, item);
            else if (reference || PostedRescanRuns(sleep))
                RebindAll();
        }
    }
    std::string Show() const {
        if (!alive)
            return "window gone";
        return "slot 1: " + std::to_string(boundDevice[0]) +
               ", slot 2: " + std::to_string(boundDevice[1]);
    }
    // Also which open holds each slot: a device closed and opened again
    // shows.
    std::string ShowOpens() const {
        if (!alive)
            return Show();
        return Show() + " (opens " + std::to_string(boundDevice[0] ? handleId[0] : 0) + ", " +
               std::to_string(boundDevice[1] ? handleId[1] : 0) + ")";
    }
};

// The reference: one event at a time, each taking its full effect at once;
// a suspend clears the queue of the rescans posted before it.
void HandleAtOnce(Model* m, EventKind e) {
    if (e == ARRIVAL_UNBOUND)
        m->present[2] = true;
    if (!m->alive)
        return;
    switch (e) {
    case ARRIVAL_BOUND:
    case ARRIVAL_UNBOUND: {
        int device = e == ARRIVAL_BOUND ? 1 : 2;
        if (m->FitsUnboundSlot(device)) {
            m->UnbindAll();
            m->queue.push_back(0);
        }
        break;
    }
    case REMOVAL_BOUND:
        m->UnbindOpen(1);
        break;
    case REMOVAL_STALE:
        break;
    case RESCAN:
        m->RebindAll();
        break;
    case SUSPEND:
        m->UnbindAll();
        m->queue.clear();
        m->resumeRebinds = true;
        break;
    case RESUME:
        if (!m->resumeRebinds)
            break;
        m->resumeRebinds = false;
        m->UnbindAll();
        m->queue.push_back(0);
        break;
    case HOST_CLOSE:
    case LIVE_TAKE_OVER:
    case WINDOW_GONE:
        m->Teardown();
        break;
    case POSTED_RESCAN:
        m->queue.push_back(0);
        break;
    case QUEUE_RUNS:
        m->RunQueue(true);
        break;
    default:
        break;
    }
}

// What the window's handlers record as an event arrives: a removal only for
// a handle that a slot holds (`slots`: inside a stop they do not change), a
// take-over close only while its ticket is live; what the service notes of
// a suspend or resume, in `m`, and the mark a suspend posts to its queue;
// a client's rescan only goes into the queue.
void Record(BindingChanges* c, Model* m, const Model& slots, EventKind e) {
    switch (e) {
    case ARRIVAL_BOUND:
        RecordArrival(c, devicePaths[1]);
        break;
    case ARRIVAL_UNBOUND:
        RecordArrival(c, devicePaths[2]);
        break;
    case REMOVAL_BOUND: {
        // The system names the start's open, which only a slot that still
        // holds it has registered.
        for (int slot = 0; slot < 2; slot++) {
            if (slots.boundDevice[slot] != 0 && slots.handleId[slot] == 1)
                RecordRemoval(c, (DeviceHandle)slots.handle[slot]);
        }
        break;
    }
    case REMOVAL_STALE:
        if (slots.handle[0] == STALE_HANDLE || slots.handle[1] == STALE_HANDLE)
            RecordRemoval(c, (DeviceHandle)STALE_HANDLE);
        break;
    case RESCAN:
        RecordRescan(c);
        break;
    case SUSPEND: {
        uint32_t mark = NoteSuspend(&m->sleep);
        m->queue.push_back(mark);
        NoteMarkPosted(&m->sleep, true);
        RecordSuspend(c);
        break;
    }
    case RESUME:
        if (NoteResume(&m->sleep))
            RecordResume(c);
        break;
    case POSTED_RESCAN:
        m->queue.push_back(0);
        break;
    case HOST_CLOSE:
        RecordHostClose(c);
        break;
    case LIVE_TAKE_OVER:
        RecordTakeOverClose(c, LIVE_TICKET);
        break;
    case WINDOW_GONE:
        RecordWindowGone(c);
        break;
    default:
        break;
    }
}

Model* Of(void* context) {
    return static_cast<Model*>(context);
}

const BindingActions modelActions = {
    [](void* m) { Of(m)->Teardown(); },
    [](void*, uint32_t ticket) { return ticket == LIVE_TICKET; },
    [](void* m) { Of(m)->Teardown(); },
    [](void* m) { Of(m)->RebindAll(); },
    [](void* m) { Of(m)->UnbindAll(); },
    [](void* m) {
        Of(m)->queue.push_back(0);
        return true;
    },
    [](void* m, DeviceHandle h) { Of(m)->UnbindHandle((uintptr_t)h); },
    [](void* m, const char* name) {
        for (int device = 1; device <= 2; device++) {
            std::string a = name, b = devicePaths[device];
            for (char& ch : a)
                ch = (char)toupper((unsigned char)ch);
            for (char& ch : b)
                ch = (char)toupper((unsigned char)ch);
            if (a == b)
                return Of(m)->FitsUnboundSlot(device);
        }
        return false;
    },
};

std::string Name(const std::vector<EventKind>& sequence) {
    std::string s;
    for (EventKind e : sequence)
        s += std::string(s.empty() ? "" : ", ") + eventNames[e];
    return s.empty() ? "(none)" : s;
}

// Every sequence of `length` events out of the first `kinds`, in counting
// order.
bool NextSequence(std::vector<EventKind>* s, int kinds) {
    for (size_t k = s->size(); k-- > 0;) {
        if ((*s)[k] + 1 < kinds) {
            (*s)[k] = (EventKind)((*s)[k] + 1);
            return true;
        }
        (*s)[k] = (EventKind)0;
    }
    return false;
}

void Apply(BindingChanges* record, Model* m) {
    m->record = record;
    ApplyBindingChanges(record, &modelActions, m);
    m->record = nullptr;
}

// Every event inside one stop: recorded as it comes, carried out after.
Model Recorded(const std::vector<EventKind>& sequence) {
    static BindingChanges record;
    Model m;
    StartSleepState(&m.sleep);
    ClearBindingChanges(&record);
    const Model atStart = m;
    for (EventKind e : sequence) {
        if (e == ARRIVAL_UNBOUND)
            m.present[2] = true;
        Record(&record, &m, atStart, e);
    }
    Apply(&record, &m);
    return m;
}

// No stop: the event carried out as it comes, the queue run when it runs.
void HandlePosted(Model* m, EventKind e) {
    static BindingChanges record;
    if (e == ARRIVAL_UNBOUND)
        m->present[2] = true;
    if (!m->alive)
        return;
    if (e == QUEUE_RUNS) {
        m->RunQueue(false);
        return;
    }
    ClearBindingChanges(&record);
    const Model now = *m;
    Record(&record, m, now, e);
    Apply(&record, m);
}

bool SameOpens(const Model& a, const Model& b) {
    if (a.alive != b.alive)
        return false;
    for (int slot = 0; slot < 2; slot++) {
        if (a.alive && (a.boundDevice[slot] != b.boundDevice[slot] ||
                        (a.boundDevice[slot] != 0 && a.handleId[slot] != b.handleId[slot])))
            return false;
    }
    return true;
}

// Recorded: the sequence ends as the reference ends. Posted: each event
// leaves the slots as the reference does, in the same opens, so a device
// closed and opened again where the reference keeps it shows.
int CheckEverySequence(bool posted) {
    int kinds = posted ? EVENT_KINDS : RECORDED_KINDS, checked = 0;
    for (size_t length = 0; length <= 5; length++) {
        std::vector<EventKind> sequence(length, (EventKind)0);
        do {
            Model once, service;
            StartSleepState(&service.sleep);
            for (size_t k = 0; k < sequence.size(); k++) {
                HandleAtOnce(&once, sequence[k]);
                if (!posted)
                    continue;
                HandlePosted(&service, sequence[k]);
                if (SameOpens(once, service))
                    continue;
                EXPECT_EQ(once.ShowOpens(), service.ShowOpens())
                    << Name(sequence) << ": after event " << k + 1;
                return -1;
            }
            if (!posted)
                service = Recorded(sequence);
            once.RunQueue(true);
            service.RunQueue(false);
            std::string expected = posted ? once.ShowOpens() : once.Show();
            std::string got = posted ? service.ShowOpens() : service.Show();
            EXPECT_EQ(expected, got) << Name(sequence) << ": once the queue has run";
            if (expected != got)
                return -1;
            checked++;
        } while (NextSequence(&sequence, kinds));
    }
    return checked;
}

TEST(BindingChanges, EverySequenceEndsAsOneAtATime) {
    EXPECT_EQ(1 + 12 + 144 + 1728 + 20736 + 248832, CheckEverySequence(false));
}

TEST(BindingChanges, EveryPostedSequenceGoesAsOneAtATime) {
    EXPECT_EQ(1 + 13 + 169 + 2197 + 28561 + 371293, CheckEverySequence(true));
}

// The faults that the order of the record mends, and the sizes it holds,
// by name.
TEST(BindingChanges, RecordedEffects) {
    static BindingChanges c;
    struct Row {
        const char* name;
        std::vector<EventKind> events;
        uint32_t mode, postRescan, changeCount;
    } rows[] = {
        {"an arrival, then a suspend: only the suspend",
         {ARRIVAL_BOUND, SUSPEND},
         UNBIND_ALL,
         0,
         0},
        {"a resume, then a suspend: no rescan", {RESUME, SUSPEND}, UNBIND_ALL, 0, 0},
        {"a suspend, then a resume: one rescan", {SUSPEND, RESUME}, UNBIND_ALL, 1, 0},
        {"an arrival, then a removal: both, in order",
         {ARRIVAL_BOUND, REMOVAL_BOUND},
         KEEP_BINDING,
         0,
         2},
        {"the same interface twice: once", {ARRIVAL_UNBOUND, ARRIVAL_UNBOUND}, KEEP_BINDING, 0, 1},
        {"a removal after a rescan: moot", {RESCAN, REMOVAL_BOUND}, REBIND_ALL, 0, 0},
    };
    Model atStart;
    for (const Row& r : rows) {
        ClearBindingChanges(&c);
        Model notes;
        StartSleepState(&notes.sleep);
        for (EventKind e : r.events)
            Record(&c, &notes, atStart, e);
        EXPECT_EQ(r.mode, c.mode) << r.name;
        EXPECT_EQ(r.postRescan, c.postRescan) << r.name;
        EXPECT_EQ(r.changeCount, c.changeCount) << r.name;
    }

    // Five different interfaces, or a name longer than the record holds,
    // fall back to one posted rescan.
    ClearBindingChanges(&c);
    for (int k = 0; k < MAX_RECORDED_ARRIVALS + 1; k++)
        RecordArrival(&c, ("\\\\?\\hid#" + std::to_string(k)).c_str());
    EXPECT_EQ((uint32_t)MAX_RECORDED_ARRIVALS, c.arrivalCount);
    EXPECT_EQ(1u, c.postRescan);
    ClearBindingChanges(&c);
    RecordArrival(&c, std::string(ARRIVAL_NAME_SIZE - 1, 'n').c_str());
    EXPECT_EQ(1u, c.arrivalCount) << "the longest name that fits";
    RecordArrival(&c, std::string(ARRIVAL_NAME_SIZE, 'n').c_str());
    EXPECT_EQ(1u, c.arrivalCount);
    EXPECT_EQ(1u, c.postRescan) << "a longer one";

    // A removal for every slot's handle fits beside the arrivals.
    ClearBindingChanges(&c);
    for (uintptr_t h = 1; h <= MAX_DEVICE_SLOTS; h++)
        RecordRemoval(&c, (DeviceHandle)h);
    EXPECT_EQ((uint32_t)MAX_DEVICE_SLOTS, c.changeCount);
    EXPECT_TRUE(AnyBindingChange(c));
    for (uintptr_t h = 1; h <= MAX_DEVICE_SLOTS; h++)
        ForgetRemoval(&c, (DeviceHandle)h);
    EXPECT_FALSE(AnyBindingChange(c)) << "every removal forgotten";
}

// The suspends' marks by name: which posted rescans are void after the
// notes in `notes` ('s' a suspend whose mark was posted, 'f' one whose mark
// could not be, a digit n the queue reaching mark n, 'w' a new window), and
// what a resume then does.
TEST(BindingChanges, SuspendMarksAndResumes) {
    struct Row {
        const char* name;
        const char* notes;
        bool rescanRuns;    // PostedRescanRuns afterwards
        bool resumeRebinds; // what NoteResume then returns
    } rows[] = {
        {"a new window", "", true, true},
        {"a suspend, its mark queued", "s", false, true},
        {"its mark reached", "s1", true, true},
        {"a suspend whose mark could not be posted voids nothing", "f", true, true},
        {"a queued mark, then a suspend without one", "sf", true, true},
        {"two suspends, the first mark reached", "ss1", false, true},
        {"two suspends, both marks reached", "ss12", true, true},
        {"a new window after a suspend", "sw", true, true},
        {"an earlier window's mark ends no void of this one", "sws1", false, true},
        {"this one's does", "sws2", true, true},
    };
    for (const Row& r : rows) {
        SleepState state = {};
        StartSleepState(&state);
        for (const char* n = r.notes; *n != 0; n++) {
            if (*n == 's' || *n == 'f') {
                NoteSuspend(&state);
                NoteMarkPosted(&state, *n == 's');
            } else if (*n == 'w') {
                StartSleepState(&state);
            } else {
                NoteMarkReached(&state, (uint32_t)(*n - '0'));
            }
        }
        EXPECT_EQ(r.rescanRuns, PostedRescanRuns(state)) << r.name;
        EXPECT_EQ(r.resumeRebinds, NoteResume(&state)) << r.name;
        EXPECT_FALSE(NoteResume(&state)) << r.name << ": a second resume";
    }
}

} // namespace
