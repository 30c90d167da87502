// The record of binding changes against a reference written apart: the
// same events handled one at a time, in arrival order. Every sequence up to
// length 5 over the alphabet below is recorded, carried out on a model of
// two slots and two devices, and compared with the one-at-a-time result,
// once the rescans that either posted have run.
//
// The model: slot 1 takes device 1 only, slot 2 device 2 only. At the start
// device 1 is present and bound to slot 1; device 2 is plugged in by its
// arrival. A removal broadcast leaves its device connected (the system may
// send one for a device that comes back at once), so a rescan binds it
// again. A new open takes the lowest free handle value, as handle tables
// do, so a closed handle's value comes back with the next binding.
//
// The written rules where the record may differ from one at a time, and
// which the reference applies as well:
//  - a suspend outranks what came before it: a rescan posted before it and
//    not run yet (by an arrival or a resume) is void, so no device is read
//    while the system sleeps;
//  - a take-over close counts when its create call still waits: the model
//    has live tickets, which stay live, and dead ones;
//  - rescans are idempotent, so their number may differ, not the result.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "binding_changes.h"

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
    EVENT_KINDS
};

const char* const eventNames[EVENT_KINDS] = {
    "arrival-bound", "arrival-unbound", "removal-bound",  "removal-stale",  "rescan",     "suspend",
    "resume",        "host-close",      "live-take-over", "dead-take-over", "window-gone"};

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
    int queuedRescans = 0;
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
            ForgetRemoval(record, (HANDLE)handle[slot]);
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
    void DrainRescans() {
        while (alive && queuedRescans > 0) {
            queuedRescans--;
            RebindAll();
        }
    }
    std::string Show() const {
        if (!alive)
            return "window gone";
        return "slot 1: " + std::to_string(boundDevice[0]) +
               ", slot 2: " + std::to_string(boundDevice[1]);
    }
};

// One at a time, as the window's handlers do when no stop waits.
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
            m->queuedRescans++;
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
        m->queuedRescans = 0;
        break;
    case RESUME:
        m->UnbindAll();
        m->queuedRescans++;
        break;
    case HOST_CLOSE:
    case LIVE_TAKE_OVER:
    case WINDOW_GONE:
        m->Teardown();
        break;
    default:
        break;
    }
}

// What the window's handlers record while a stop waits: a removal only for
// a handle that a slot holds (the slots do not change during the stop), a
// take-over close only while its ticket is live.
void Record(BindingChanges* c, const Model& atStart, EventKind e) {
    switch (e) {
    case ARRIVAL_BOUND:
        RecordArrival(c, devicePaths[1]);
        break;
    case ARRIVAL_UNBOUND:
        RecordArrival(c, devicePaths[2]);
        break;
    case REMOVAL_BOUND:
    case REMOVAL_STALE: {
        uintptr_t h = e == REMOVAL_BOUND ? 1 : STALE_HANDLE;
        if (atStart.handle[0] == h || atStart.handle[1] == h)
            RecordRemoval(c, (HANDLE)h);
        break;
    }
    case RESCAN:
        RecordRescan(c);
        break;
    case SUSPEND:
        RecordSuspend(c);
        break;
    case RESUME:
        RecordResume(c);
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
        Of(m)->queuedRescans++;
        return true;
    },
    [](void* m, HANDLE h) { Of(m)->UnbindHandle((uintptr_t)h); },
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

// Every sequence of `length` events, in counting order.
bool NextSequence(std::vector<EventKind>* s) {
    for (size_t k = s->size(); k-- > 0;) {
        if ((*s)[k] + 1 < EVENT_KINDS) {
            (*s)[k] = (EventKind)((*s)[k] + 1);
            return true;
        }
        (*s)[k] = (EventKind)0;
    }
    return false;
}

TEST(BindingChanges, EverySequenceEndsAsOneAtATime) {
    static BindingChanges record;
    int checked = 0;
    for (size_t length = 0; length <= 5; length++) {
        std::vector<EventKind> sequence(length, (EventKind)0);
        do {
            Model once;
            for (EventKind e : sequence)
                HandleAtOnce(&once, e);
            once.DrainRescans();

            Model recorded;
            ClearBindingChanges(&record);
            const Model atStart = recorded;
            for (EventKind e : sequence) {
                if (e == ARRIVAL_UNBOUND)
                    recorded.present[2] = true;
                Record(&record, atStart, e);
            }
            recorded.record = &record;
            ApplyBindingChanges(&record, &modelActions, &recorded);
            recorded.record = nullptr;
            recorded.DrainRescans();

            ASSERT_EQ(once.Show(), recorded.Show()) << Name(sequence);
            checked++;
        } while (NextSequence(&sequence));
    }
    EXPECT_EQ(1 + 11 + 121 + 1331 + 14641 + 161051, checked);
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
        for (EventKind e : r.events)
            Record(&c, atStart, e);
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
        RecordRemoval(&c, (HANDLE)h);
    EXPECT_EQ((uint32_t)MAX_DEVICE_SLOTS, c.changeCount);
    EXPECT_TRUE(AnyBindingChange(c));
    for (uintptr_t h = 1; h <= MAX_DEVICE_SLOTS; h++)
        ForgetRemoval(&c, (HANDLE)h);
    EXPECT_FALSE(AnyBindingChange(c)) << "every removal forgotten";
}

} // namespace
