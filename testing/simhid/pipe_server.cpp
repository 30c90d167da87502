// A simulated device delivers each input report to every handle open on it,
// as a HID device does. Each client handle is connected to a pipe instance of
// its own, so the server keeps listening instances ready at all times (a
// client that finds none gets ERROR_PIPE_BUSY) and writes each report to
// every connected instance. One thread per device replaces the listening
// instances that clients take.
#include "pipe_server.h"

#include <string.h>
#include "device_table.h"

namespace {

// Listening instances kept per device. More than one, so that a client that
// opens the device again right after an open still finds one before the
// device's thread has replaced the instance taken.
const int SPARE_LISTENERS = 4;
// Handles open on one device at a time; beyond what any test opens.
const int MAX_CLIENTS = 32;
// Pipe buffer size, in bytes: large, so that writes complete at once even
// while a client is slow to read.
const DWORD PIPE_BUFFER = SIM_MAX_REPORT_LENGTH;
// How long a write may wait for a client that leaves the buffer full; then
// the client is dropped.
const DWORD WRITE_TIMEOUT_MS = 2000;
// How soon the thread retries a listening instance that could not be created.
const DWORD RELISTEN_DELAY_MS = 20;

struct Listener {
    HANDLE pipe;          // instance waiting for a client; INVALID_HANDLE_VALUE when none
    OVERLAPPED connect;   // the pending ConnectNamedPipe; its event is signalled on a connection
};

struct ServedDevice {
    int id;                               // device served here, -1 when the place is free
    char path[MAX_PATH];                  // the device's pipe path
    Listener listeners[SPARE_LISTENERS];  // instances waiting for clients
    HANDLE clients[MAX_CLIENTS];          // instances with a client connected
    int clientCount;                      // entries of clients in use
    HANDLE refusedPipe;                   // the single instance of a refused device
    HANDLE holder;                        // the sim's own client that keeps it busy
    HANDLE stopEvent;                     // ends the device's thread
    HANDLE thread;                        // the device's thread; NULL when none
};

ServedDevice served[SIM_MAX_DEVICES];
// Guards the pipe handles of served[] between the device threads and the
// test API.
CRITICAL_SECTION serveLock;

void ClosePipe(HANDLE* pipe) {
    if (*pipe == INVALID_HANDLE_VALUE)
        return;
    // A pending ConnectNamedPipe ends with the handle; its OVERLAPPED is
    // static, so nothing is left pointing at freed memory.
    DisconnectNamedPipe(*pipe);
    CloseHandle(*pipe);
    *pipe = INVALID_HANDLE_VALUE;
}

HANDLE CreateInstance(const char* path, DWORD maxInstances) {
    return CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, maxInstances,
                            PIPE_BUFFER, PIPE_BUFFER, 0, NULL);
}

// An overlapped ConnectNamedPipe that finds a client already connected
// returns ERROR_PIPE_CONNECTED and does not signal the event; it is set here,
// so that every connection shows as a signalled event.
bool StartConnect(HANDLE pipe, OVERLAPPED* connect) {
    ResetEvent(connect->hEvent);
    HANDLE event = connect->hEvent;
    ZeroMemory(connect, sizeof *connect);
    connect->hEvent = event;
    if (ConnectNamedPipe(pipe, connect))
        return SetEvent(event) != 0;
    DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED)
        return SetEvent(event) != 0;
    return error == ERROR_IO_PENDING;
}

bool Listen(ServedDevice& d, Listener& l) {
    l.pipe = CreateInstance(d.path, PIPE_UNLIMITED_INSTANCES);
    if (l.pipe == INVALID_HANDLE_VALUE)
        return false;
    if (!StartConnect(l.pipe, &l.connect)) {
        ClosePipe(&l.pipe);
        return false;
    }
    return true;
}

void DropClient(ServedDevice& d, int i) {
    ClosePipe(&d.clients[i]);
    d.clients[i] = d.clients[--d.clientCount];
    d.clients[d.clientCount] = INVALID_HANDLE_VALUE;
}

// Moves every instance whose client has connected into the clients and
// listens anew in its place. Called with serveLock held.
void AcceptConnections(ServedDevice& d) {
    for (Listener& l : d.listeners) {
        if (l.pipe == INVALID_HANDLE_VALUE) {
            Listen(d, l);
            continue;
        }
        if (WaitForSingleObject(l.connect.hEvent, 0) != WAIT_OBJECT_0)
            continue;
        DWORD unused;
        if (!GetOverlappedResult(l.pipe, &l.connect, &unused, FALSE)) {
            ClosePipe(&l.pipe);
        } else if (d.clientCount < MAX_CLIENTS) {
            d.clients[d.clientCount++] = l.pipe;
            l.pipe = INVALID_HANDLE_VALUE;
        } else {
            ClosePipe(&l.pipe);
        }
        Listen(d, l);
    }
}

// A client that has closed its handle leaves its instance broken: a peek
// then fails (Wine sets no error code for it).
void PruneClients(ServedDevice& d) {
    for (int i = d.clientCount - 1; i >= 0; i--) {
        DWORD available = 0;
        if (!PeekNamedPipe(d.clients[i], NULL, 0, NULL, &available, NULL))
            DropClient(d, i);
    }
}

DWORD WINAPI ServeThread(void* parameter) {
    ServedDevice& d = *(ServedDevice*)parameter;
    for (;;) {
        HANDLE waits[1 + SPARE_LISTENERS];
        DWORD count = 0;
        bool missing = false;
        waits[count++] = d.stopEvent;
        EnterCriticalSection(&serveLock);
        for (Listener& l : d.listeners) {
            if (l.pipe != INVALID_HANDLE_VALUE)
                waits[count++] = l.connect.hEvent;
            else
                missing = true;
        }
        LeaveCriticalSection(&serveLock);
        DWORD w = WaitForMultipleObjects(count, waits, FALSE, missing ? RELISTEN_DELAY_MS : INFINITE);
        if (w == WAIT_OBJECT_0 || w == WAIT_FAILED)
            break;
        EnterCriticalSection(&serveLock);
        AcceptConnections(d);
        LeaveCriticalSection(&serveLock);
    }
    return 0;
}

// A refused device has a single instance, taken by a client of the sim's
// own that stays connected: every other open fails with ERROR_PIPE_BUSY,
// as for a device that another program holds without sharing.
bool HoldBusy(ServedDevice& d) {
    d.refusedPipe = CreateInstance(d.path, 1);
    if (d.refusedPipe == INVALID_HANDLE_VALUE)
        return false;
    if (!StartConnect(d.refusedPipe, &d.listeners[0].connect))
        return false;
    d.holder = CreateFileA(d.path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    return d.holder != INVALID_HANDLE_VALUE &&
           WaitForSingleObject(d.listeners[0].connect.hEvent, WRITE_TIMEOUT_MS) == WAIT_OBJECT_0;
}

void ResetPlace(ServedDevice& d) {
    d.id = -1;
    d.path[0] = 0;
    for (Listener& l : d.listeners) {
        l.pipe = INVALID_HANDLE_VALUE;
        ZeroMemory(&l.connect, sizeof l.connect);
    }
    for (HANDLE& c : d.clients)
        c = INVALID_HANDLE_VALUE;
    d.clientCount = 0;
    d.refusedPipe = INVALID_HANDLE_VALUE;
    d.holder = INVALID_HANDLE_VALUE;
    d.stopEvent = NULL;
    d.thread = NULL;
}

ServedDevice* ServedAt(int place, int id) {
    if (place < 0 || place >= SIM_MAX_DEVICES || served[place].id != id || id < 0)
        return NULL;
    return &served[place];
}

} // namespace

void InitServing() {
    InitializeCriticalSection(&serveLock);
    for (ServedDevice& d : served)
        ResetPlace(d);
}

bool ServeDevice(int place, int id, const SimHidDevice& device) {
    if (place < 0 || place >= SIM_MAX_DEVICES)
        return false;
    EnterCriticalSection(&serveLock);
    ServedDevice& d = served[place];
    ResetPlace(d);
    d.id = id;
    bool ok = FormatDevicePath(id, d.path, sizeof d.path);
    for (Listener& l : d.listeners) {
        l.connect.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        ok = ok && l.connect.hEvent;
    }
    if (ok && (device.flags & SIM_OPEN_REFUSED)) {
        ok = HoldBusy(d);
    } else if (ok) {
        for (Listener& l : d.listeners)
            ok = ok && Listen(d, l);
        d.stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        ok = ok && d.stopEvent;
        if (ok)
            d.thread = CreateThread(NULL, 0, ServeThread, &d, 0, NULL);
        ok = ok && d.thread;
    }
    LeaveCriticalSection(&serveLock);
    if (!ok)
        StopServing(place);
    return ok;
}

void StopServing(int place) {
    if (place < 0 || place >= SIM_MAX_DEVICES)
        return;
    ServedDevice& d = served[place];
    // The thread takes serveLock, so it is ended before the lock is held here.
    if (d.thread) {
        SetEvent(d.stopEvent);
        WaitForSingleObject(d.thread, INFINITE);
        CloseHandle(d.thread);
    }
    EnterCriticalSection(&serveLock);
    // DisconnectNamedPipe fails a client's pending read with
    // ERROR_PIPE_NOT_CONNECTED, and every later read of it fails the same way.
    for (int i = d.clientCount - 1; i >= 0; i--)
        DropClient(d, i);
    for (Listener& l : d.listeners) {
        ClosePipe(&l.pipe);
        if (l.connect.hEvent)
            CloseHandle(l.connect.hEvent);
    }
    if (d.holder != INVALID_HANDLE_VALUE)
        CloseHandle(d.holder);
    ClosePipe(&d.refusedPipe);
    if (d.stopEvent)
        CloseHandle(d.stopEvent);
    ResetPlace(d);
    LeaveCriticalSection(&serveLock);
}

int WriteToClients(int place, int id, const void* bytes, DWORD length) {
    if (length > SIM_MAX_REPORT_LENGTH || (!bytes && length > 0))
        return -1;
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!event)
        return -1;
    char none = 0;
    const void* data = length ? bytes : &none;
    int reached = -1;
    EnterCriticalSection(&serveLock);
    if (ServedDevice* d = ServedAt(place, id)) {
        reached = 0;
        AcceptConnections(*d);
        for (int i = d->clientCount - 1; i >= 0; i--) {
            OVERLAPPED write = {};
            write.hEvent = event;
            ResetEvent(event);
            DWORD written = 0;
            BOOL ok = WriteFile(d->clients[i], data, length, &written, &write);
            if (!ok && GetLastError() == ERROR_IO_PENDING) {
                if (WaitForSingleObject(event, WRITE_TIMEOUT_MS) != WAIT_OBJECT_0)
                    CancelIoEx(d->clients[i], &write);
                ok = GetOverlappedResult(d->clients[i], &write, &written, TRUE);
            }
            // A client that has gone fails the write with ERROR_NO_DATA.
            if (ok && written == length)
                reached++;
            else
                DropClient(*d, i);
        }
    }
    LeaveCriticalSection(&serveLock);
    CloseHandle(event);
    return reached;
}

int CountClients(int place, int id) {
    int count = -1;
    EnterCriticalSection(&serveLock);
    if (ServedDevice* d = ServedAt(place, id)) {
        AcceptConnections(*d);
        PruneClients(*d);
        count = d->clientCount;
    }
    LeaveCriticalSection(&serveLock);
    return count;
}

void RefreshServing(int place, int id) {
    EnterCriticalSection(&serveLock);
    if (ServedDevice* d = ServedAt(place, id))
        AcceptConnections(*d);
    LeaveCriticalSection(&serveLock);
}
