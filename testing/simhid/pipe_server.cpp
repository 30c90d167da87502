// A simulated device delivers each input report to every handle open on it,
// as a HID device does. Each client handle is connected to a pipe instance of
// its own, so the server keeps listening instances ready at all times (a
// client that finds none gets ERROR_PIPE_BUSY) and writes each report to
// every connected instance.
//
// Each device has a thread that sleeps until one of its instances has news:
// an overlapped ConnectNamedPipe completes when a client arrives, and an
// overlapped ReadFile kept pending on each connected instance fails when its
// client closes the handle (clients never write, so nothing is read). The
// thread alone issues and ends that I/O, so its completions reach it in its
// own wait, and it alone closes instances, so no handle it waits on goes
// away under it. Nothing polls: an idle device costs nothing.
//
// A client must not wait for that thread, though: an open that is closed
// and opened again at once would find every instance taken, and a report
// written right after a client of another process opened the device would
// miss it. So the HID calls of this process, the test API and a write after
// an open in any process look at a device's listening instances
// synchronously too: PeekNamedPipe tells at once whether a
// client has come or gone, and new listening instances are created on the spot (the thread issues
// their connects when it wakes). Writes are issued by the writing thread on every connected
// instance at once, and waited for together. Each device has a lock of its own, held only while
// instances change state or a write is under way, never across the thread's wait.
#include "pipe_server.h"

#include <string.h>
#include "device_table.h"

namespace {

// Listening instances kept per device, for clients that open the device
// several times before the server next replaces the instances taken.
const int SPARE_LISTENERS = 4;
// Handles open on one device at a time; beyond what any test opens.
const int MAX_CLIENTS = 32;
// Instances of one device: the connected ones and the listening spares.
const int MAX_INSTANCES = MAX_CLIENTS + SPARE_LISTENERS;
// Pipe buffer size, in bytes: large, so that writes complete at once even
// while a client is slow to read.
const DWORD PIPE_BUFFER = SIM_MAX_REPORT_LENGTH;
// How long a write may wait for a client that leaves the buffer full; then
// the client is dropped.
const DWORD WRITE_TIMEOUT_MS = 2000;
// The bytes a watching read takes; a client that does write something loses
// it, and the read is issued again.
const DWORD WATCH_BUFFER = 16;

enum InstanceState {
    FREE,      // no pipe
    NEW,       // created, listening without a connect issued yet
    LISTENING, // waiting for a client; its connect may be pending
    CONNECTED, // a client holds it
    GONE,      // its client has left, or it failed: the thread closes it
};

enum PendingOp { NO_OP, CONNECT_OP, WATCH_OP };

struct Instance {
    InstanceState state;            // where the instance is in its life
    HANDLE pipe;                    // the server end, or INVALID_HANDLE_VALUE
    PendingOp op;                   // the thread's I/O pending on it
    OVERLAPPED opOverlapped;        // of that I/O
    HANDLE opEvent;                 // manual-reset event of that I/O
    OVERLAPPED writeOverlapped;     // of a report being written
    HANDLE writeEvent;              // manual-reset event of that write
    BYTE watchBuffer[WATCH_BUFFER]; // what a watching read would take
};

struct ServedDevice {
    CRITICAL_SECTION lock; // guards the instances and id below
    int id;                // device served here, -1 when the place is free
    char path[MAX_PATH];   // the device's pipe path
    Instance instances[MAX_INSTANCES];
    HANDLE refusedPipe;  // the single instance of a refused device
    HANDLE holder;       // the sim's own client that keeps it busy
    HANDLE stopEvent;    // ends the device's thread
    HANDLE wakeEvent;    // auto-reset: instances changed outside the thread
    HANDLE changedEvent; // auto-reset: a client came or went
    HANDLE thread;       // the device's thread; NULL when none
    LONG opensSeen;      // the opens counted in the table at the last write
};

// The thread waits on its two events and one per instance.
static_assert(2 + MAX_INSTANCES <= MAXIMUM_WAIT_OBJECTS, "a device's wait holds every instance");

ServedDevice served[SIM_MAX_DEVICES];

HANDLE CreateInstance(const char* path, DWORD maxInstances) {
    return CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, maxInstances,
                            PIPE_BUFFER, PIPE_BUFFER, 0, NULL);
}

void CloseEvent(HANDLE* event) {
    if (*event)
        CloseHandle(*event);
    *event = NULL;
}

// DisconnectNamedPipe fails a client's pending read with
// ERROR_PIPE_NOT_CONNECTED, and every later read of it fails the same way:
// that is what an unplug looks like. Called with no I/O of the thread
// pending on the instance.
void CloseInstance(Instance& in) {
    if (in.pipe != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(in.pipe);
        CloseHandle(in.pipe);
    }
    in.pipe = INVALID_HANDLE_VALUE;
    CloseEvent(&in.opEvent);
    CloseEvent(&in.writeEvent);
    in.op = NO_OP;
    in.state = FREE;
}

// A new listening instance in a free entry; false when there is none or
// the pipe cannot be made.
bool AddListener(ServedDevice& d) {
    for (Instance& in : d.instances) {
        if (in.state != FREE)
            continue;
        in.pipe = CreateInstance(d.path, PIPE_UNLIMITED_INSTANCES);
        in.opEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        in.writeEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        in.op = NO_OP;
        in.state = NEW;
        if (in.pipe == INVALID_HANDLE_VALUE || !in.opEvent || !in.writeEvent) {
            CloseInstance(in);
            return false;
        }
        return true;
    }
    return false;
}

int CountInState(const ServedDevice& d, InstanceState a, InstanceState b) {
    int n = 0;
    for (const Instance& in : d.instances)
        n += in.state == a || in.state == b;
    return n;
}

// Keeps SPARE_LISTENERS instances listening while clients may still come.
// Returns whether one was added. Called with the device's lock held.
bool TopUpListeners(ServedDevice& d) {
    bool added = false;
    int spare = CountInState(d, NEW, LISTENING);
    int clients = CountInState(d, CONNECTED, CONNECTED);
    while (spare < SPARE_LISTENERS && clients + spare < MAX_INSTANCES && AddListener(d)) {
        spare++;
        added = true;
    }
    return added;
}

// A peek on a server instance succeeds while a client is connected, fails
// with ERROR_BAD_PIPE while none has come, and with ERROR_BROKEN_PIPE once the
// client has closed its handle.
InstanceState PeekedState(HANDLE pipe) {
    DWORD available = 0;
    SetLastError(0);
    if (PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL))
        return CONNECTED;
    return GetLastError() == ERROR_BAD_PIPE ? LISTENING : GONE;
}

// Learns at once of clients that have come or gone, creates listeners for
// the instances taken and wakes the thread to deal with the rest. Called
// with the device's lock held, on the thread of a HID call, the test API or
// a write.
void LookAtClients(ServedDevice& d, bool departures) {
    bool changed = false;
    for (Instance& in : d.instances) {
        bool listening = in.state == NEW || in.state == LISTENING;
        if (!listening && !(departures && in.state == CONNECTED))
            continue;
        InstanceState seen = PeekedState(in.pipe);
        if (seen == LISTENING)
            continue;
        if (seen != in.state) {
            in.state = seen;
            changed = true;
        }
    }
    changed = TopUpListeners(d) || changed;
    if (changed)
        SetEvent(d.wakeEvent);
}

// Keeps a read pending on a connected instance; it fails when the client
// leaves.
void Watch(Instance& in) {
    in.op = NO_OP;
    in.opOverlapped = OVERLAPPED();
    in.opOverlapped.hEvent = in.opEvent;
    DWORD got = 0;
    for (;;) {
        if (ReadFile(in.pipe, in.watchBuffer, sizeof in.watchBuffer, &got, &in.opOverlapped))
            continue; // the client wrote something: drop it, watch on
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            in.op = WATCH_OP;
            return;
        }
        if (error != ERROR_MORE_DATA) {
            in.state = GONE;
            return;
        }
    }
}

// Issues the connect of a new instance. A client may already have come (a
// new instance takes one without it), or come and gone.
void Listen(Instance& in) {
    in.opOverlapped = OVERLAPPED();
    in.opOverlapped.hEvent = in.opEvent;
    if (ConnectNamedPipe(in.pipe, &in.opOverlapped)) {
        in.state = CONNECTED;
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        in.op = CONNECT_OP;
        in.state = LISTENING;
    } else {
        in.state = error == ERROR_PIPE_CONNECTED ? CONNECTED : GONE;
    }
}

// Moves every instance on by what has happened to it: completed connects
// and watching reads, connects for new instances, watching reads for new
// clients, departed clients closed, listeners replaced. Repeats until
// nothing is left to do, so that every live instance has its I/O pending
// when the thread waits. Returns whether a client came or went. Called by
// the thread with the device's lock held.
bool Advance(ServedDevice& d) {
    bool changed = false;
    for (bool again = true; again;) {
        again = false;
        for (Instance& in : d.instances) {
            if (in.state == FREE)
                continue;
            if (in.op != NO_OP && HasOverlappedIoCompleted(&in.opOverlapped)) {
                DWORD got = 0;
                BOOL ok = GetOverlappedResult(in.pipe, &in.opOverlapped, &got, FALSE);
                DWORD error = ok ? 0 : GetLastError();
                PendingOp done = in.op;
                in.op = NO_OP;
                if (done == CONNECT_OP && in.state == LISTENING) {
                    in.state = ok ? CONNECTED : GONE;
                    changed = true;
                } else if (done == WATCH_OP && in.state == CONNECTED && !ok &&
                           error != ERROR_MORE_DATA) {
                    in.state = GONE;
                    changed = true;
                }
            }
            if (in.state == NEW) {
                Listen(in);
                changed = changed || in.state != LISTENING;
            }
            if (in.state == CONNECTED && in.op == NO_OP)
                Watch(in);
            if (in.state == GONE) {
                // The instance may only go once its I/O is over.
                if (in.op != NO_OP) {
                    CancelIoEx(in.pipe, &in.opOverlapped);
                } else {
                    CloseInstance(in);
                    changed = true;
                }
            }
        }
        again = TopUpListeners(d);
    }
    return changed;
}

// Cancels the thread's own I/O before it ends, while the buffers and
// OVERLAPPEDs are still its own.
void CancelThreadIo(ServedDevice& d) {
    for (Instance& in : d.instances) {
        if (in.state == FREE || in.op == NO_OP)
            continue;
        DWORD got = 0;
        CancelIoEx(in.pipe, &in.opOverlapped);
        GetOverlappedResult(in.pipe, &in.opOverlapped, &got, TRUE);
        in.op = NO_OP;
    }
}

DWORD WINAPI ServeThread(void* parameter) {
    ServedDevice& d = *(ServedDevice*)parameter;
    for (;;) {
        HANDLE waits[2 + MAX_INSTANCES];
        DWORD count = 0;
        waits[count++] = d.stopEvent;
        waits[count++] = d.wakeEvent;
        EnterCriticalSection(&d.lock);
        bool changed = Advance(d);
        for (const Instance& in : d.instances) {
            if (in.state != FREE && in.op != NO_OP)
                waits[count++] = in.opEvent;
        }
        LeaveCriticalSection(&d.lock);
        if (changed)
            SetEvent(d.changedEvent);
        if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            break;
    }
    EnterCriticalSection(&d.lock);
    CancelThreadIo(d);
    LeaveCriticalSection(&d.lock);
    return 0;
}

// A refused device has a single instance, taken by a client of the sim's
// own that stays connected: every other open fails with ERROR_PIPE_BUSY,
// as for a device that another program holds without sharing.
bool HoldBusy(ServedDevice& d) {
    d.refusedPipe = CreateInstance(d.path, 1);
    if (d.refusedPipe == INVALID_HANDLE_VALUE)
        return false;
    d.holder = CreateFileA(d.path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    return d.holder != INVALID_HANDLE_VALUE;
}

void ResetPlace(ServedDevice& d) {
    d.id = -1;
    d.path[0] = 0;
    for (Instance& in : d.instances) {
        in = Instance();
        in.pipe = INVALID_HANDLE_VALUE;
    }
    d.refusedPipe = INVALID_HANDLE_VALUE;
    d.holder = INVALID_HANDLE_VALUE;
    d.stopEvent = NULL;
    d.wakeEvent = NULL;
    d.changedEvent = NULL;
    d.thread = NULL;
    d.opensSeen = 0;
}

// The device in `place` with its lock held, or NULL (and no lock) when this
// process does not serve `id` there.
ServedDevice* LockServed(int place, int id) {
    if (place < 0 || place >= SIM_MAX_DEVICES || id < 0)
        return NULL;
    ServedDevice* d = &served[place];
    EnterCriticalSection(&d->lock);
    if (d->id == id)
        return d;
    LeaveCriticalSection(&d->lock);
    return NULL;
}

} // namespace

void InitServing() {
    for (ServedDevice& d : served) {
        InitializeCriticalSection(&d.lock);
        ResetPlace(d);
    }
}

bool ServeDevice(int place, int id, const SimHidDevice& device) {
    if (place < 0 || place >= SIM_MAX_DEVICES)
        return false;
    ServedDevice& d = served[place];
    EnterCriticalSection(&d.lock);
    ResetPlace(d);
    d.id = id;
    bool ok = FormatDevicePath(id, d.path, sizeof d.path);
    if (ok && (device.flags & SIM_OPEN_REFUSED)) {
        ok = HoldBusy(d);
    } else if (ok) {
        TopUpListeners(d);
        ok = CountInState(d, NEW, NEW) == SPARE_LISTENERS;
        d.stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        d.wakeEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
        d.changedEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
        ok = ok && d.stopEvent && d.wakeEvent && d.changedEvent;
        if (ok)
            d.thread = CreateThread(NULL, 0, ServeThread, &d, 0, NULL);
        ok = ok && d.thread;
    }
    LeaveCriticalSection(&d.lock);
    if (!ok)
        StopServing(place);
    return ok;
}

void StopServing(int place) {
    if (place < 0 || place >= SIM_MAX_DEVICES)
        return;
    ServedDevice& d = served[place];
    // The thread takes the lock, so it is ended before the lock is held here.
    if (d.thread) {
        SetEvent(d.stopEvent);
        WaitForSingleObject(d.thread, INFINITE);
        CloseHandle(d.thread);
    }
    EnterCriticalSection(&d.lock);
    for (Instance& in : d.instances)
        CloseInstance(in);
    if (d.holder != INVALID_HANDLE_VALUE)
        CloseHandle(d.holder);
    if (d.refusedPipe != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(d.refusedPipe);
        CloseHandle(d.refusedPipe);
    }
    CloseEvent(&d.stopEvent);
    CloseEvent(&d.wakeEvent);
    CloseEvent(&d.changedEvent);
    ResetPlace(d);
    LeaveCriticalSection(&d.lock);
}

int WriteToClients(int place, int id, const void* bytes, DWORD length) {
    if (length > SIM_MAX_REPORT_LENGTH || (!bytes && length > 0))
        return -1;
    char none = 0;
    const void* data = length ? bytes : &none;
    ServedDevice* d = LockServed(place, id);
    if (!d)
        return -1;
    int reached = 0;
    bool lost = false;
    Instance* pending[MAX_INSTANCES];
    HANDLE events[MAX_INSTANCES];
    DWORD pendingCount = 0;
    // A client of another process that has just opened the device is
    // connected before the device's thread hears of it, and a report written
    // now must reach it. Such a client takes the preparsed data next, which
    // counts an open in the shared table: only then are the listening
    // instances looked at, so that a stream of writes asks nothing of the
    // wineserver beyond the writes.
    LONG opens = OpensAt(place);
    if (opens != d->opensSeen) {
        d->opensSeen = opens;
        LookAtClients(*d, false);
    }
    for (Instance& in : d->instances) {
        if (in.state != CONNECTED)
            continue;
        in.writeOverlapped = OVERLAPPED();
        in.writeOverlapped.hEvent = in.writeEvent;
        DWORD written = 0;
        if (WriteFile(in.pipe, data, length, &written, &in.writeOverlapped)) {
            reached++;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            pending[pendingCount] = &in;
            events[pendingCount++] = in.writeEvent;
        } else {
            // A client that has gone fails the write with ERROR_NO_DATA.
            in.state = GONE;
            lost = true;
        }
    }
    if (pendingCount > 0)
        WaitForMultipleObjects(pendingCount, events, TRUE, WRITE_TIMEOUT_MS);
    for (DWORD k = 0; k < pendingCount; k++) {
        Instance& in = *pending[k];
        if (!HasOverlappedIoCompleted(&in.writeOverlapped))
            CancelIoEx(in.pipe, &in.writeOverlapped);
        DWORD written = 0;
        if (GetOverlappedResult(in.pipe, &in.writeOverlapped, &written, TRUE) &&
            written == length) {
            reached++;
        } else {
            in.state = GONE;
            lost = true;
        }
    }
    if (lost)
        SetEvent(d->wakeEvent);
    LeaveCriticalSection(&d->lock);
    return reached;
}

int CountClients(int place, int id) {
    ServedDevice* d = LockServed(place, id);
    if (!d)
        return -1;
    LookAtClients(*d, true);
    int count = CountInState(*d, CONNECTED, CONNECTED);
    LeaveCriticalSection(&d->lock);
    return count;
}

bool WaitForClientChange(int place, int id, DWORD timeoutMs) {
    ServedDevice* d = LockServed(place, id);
    if (!d)
        return false;
    HANDLE changed = d->changedEvent;
    LeaveCriticalSection(&d->lock);
    // Sent and posted messages wake the wait too, for the caller to handle.
    MsgWaitForMultipleObjects(changed ? 1 : 0, &changed, FALSE, timeoutMs, QS_ALLINPUT);
    return true;
}

void RefreshServing(int place, int id) {
    if (ServedDevice* d = LockServed(place, id)) {
        LookAtClients(*d, false);
        LeaveCriticalSection(&d->lock);
    }
}
