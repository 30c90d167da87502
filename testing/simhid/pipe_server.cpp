// A simulated device delivers each input report to every handle open on it,
// as a HID device does. Each client handle is connected to a pipe instance of
// its own, so the server keeps listening instances ready at all times (a
// client that finds none gets ERROR_PIPE_BUSY) and writes each report to
// every connected instance.
//
// A new pipe instance takes a client without ConnectNamedPipe, and
// PeekNamedPipe tells at once whether one has come. The server learns of
// clients that way, synchronously, whenever the HID calls of this process see
// a handle of the device and whenever the test API looks at it, and replaces
// the instances taken then; a thread per device does the same every few
// milliseconds for clients in other processes. A server thread woken by
// overlapped connects alone falls behind a client that opens and closes the
// device in a quick loop, whose next open then fails with ERROR_PIPE_BUSY.
#include "pipe_server.h"

#include <string.h>
#include "device_table.h"

namespace {

// Listening instances kept per device, for clients that open the device
// several times before the server next replaces the instances taken.
const int SPARE_LISTENERS = 4;
// Handles open on one device at a time; beyond what any test opens.
const int MAX_CLIENTS = 32;
// Pipe buffer size, in bytes: large, so that writes complete at once even
// while a client is slow to read.
const DWORD PIPE_BUFFER = SIM_MAX_REPORT_LENGTH;
// How long a write may wait for a client that leaves the buffer full; then
// the client is dropped.
const DWORD WRITE_TIMEOUT_MS = 2000;
// How often a device's thread replaces the instances taken.
const DWORD REFRESH_MS = 5;

struct ServedDevice {
    int id;                            // device served here, -1 when the place is free
    char path[MAX_PATH];               // the device's pipe path
    HANDLE listeners[SPARE_LISTENERS]; // instances waiting for a client, or INVALID_HANDLE_VALUE
    HANDLE clients[MAX_CLIENTS];       // instances with a client connected
    int clientCount;                   // entries of clients in use
    HANDLE refusedPipe;                // the single instance of a refused device
    HANDLE holder;                     // the sim's own client that keeps it busy
    HANDLE stopEvent;                  // ends the device's thread
    HANDLE thread;                     // the device's thread; NULL when none
};

enum InstanceState { WAITING, CONNECTED, CLIENT_GONE };

ServedDevice served[SIM_MAX_DEVICES];
// Guards the pipe handles of served[] between the device threads and the
// test API.
CRITICAL_SECTION serveLock;

void ClosePipe(HANDLE* pipe) {
    if (*pipe == INVALID_HANDLE_VALUE)
        return;
    DisconnectNamedPipe(*pipe);
    CloseHandle(*pipe);
    *pipe = INVALID_HANDLE_VALUE;
}

HANDLE CreateInstance(const char* path, DWORD maxInstances) {
    return CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, maxInstances,
                            PIPE_BUFFER, PIPE_BUFFER, 0, NULL);
}

// A peek on a server instance succeeds while a client is connected, fails
// with ERROR_BAD_PIPE while none has come, and with ERROR_BROKEN_PIPE once the
// client has closed its handle.
InstanceState StateOf(HANDLE pipe) {
    DWORD available = 0;
    SetLastError(0);
    if (PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL))
        return CONNECTED;
    return GetLastError() == ERROR_BAD_PIPE ? WAITING : CLIENT_GONE;
}

void DropClient(ServedDevice& d, int i) {
    ClosePipe(&d.clients[i]);
    d.clients[i] = d.clients[--d.clientCount];
    d.clients[d.clientCount] = INVALID_HANDLE_VALUE;
}

// Moves every instance that a client has taken into the clients and creates
// a new one in its place. Called with serveLock held.
void AcceptConnections(ServedDevice& d) {
    // A refused device keeps its single instance busy and takes no client.
    if (d.refusedPipe != INVALID_HANDLE_VALUE)
        return;
    for (HANDLE& l : d.listeners) {
        if (l != INVALID_HANDLE_VALUE) {
            InstanceState state = StateOf(l);
            if (state == WAITING)
                continue;
            if (state == CONNECTED && d.clientCount < MAX_CLIENTS) {
                d.clients[d.clientCount++] = l;
                l = INVALID_HANDLE_VALUE;
            } else {
                ClosePipe(&l);
            }
        }
        l = CreateInstance(d.path, PIPE_UNLIMITED_INSTANCES);
    }
}

void PruneClients(ServedDevice& d) {
    for (int i = d.clientCount - 1; i >= 0; i--) {
        if (StateOf(d.clients[i]) != CONNECTED)
            DropClient(d, i);
    }
}

DWORD WINAPI ServeThread(void* parameter) {
    ServedDevice& d = *(ServedDevice*)parameter;
    while (WaitForSingleObject(d.stopEvent, REFRESH_MS) == WAIT_TIMEOUT) {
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
    d.holder = CreateFileA(d.path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    return d.holder != INVALID_HANDLE_VALUE;
}

void ResetPlace(ServedDevice& d) {
    d.id = -1;
    d.path[0] = 0;
    for (HANDLE& l : d.listeners)
        l = INVALID_HANDLE_VALUE;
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
    if (ok && (device.flags & SIM_OPEN_REFUSED)) {
        ok = HoldBusy(d);
    } else if (ok) {
        for (HANDLE& l : d.listeners) {
            l = CreateInstance(d.path, PIPE_UNLIMITED_INSTANCES);
            ok = ok && l != INVALID_HANDLE_VALUE;
        }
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
    for (HANDLE& l : d.listeners)
        ClosePipe(&l);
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
