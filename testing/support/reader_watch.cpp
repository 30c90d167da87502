#include "reader_watch.h"
#include <string.h>
#include "import_table.h"
#include "test_host.h"

namespace {

typedef BOOL(WINAPI* ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* GetOverlappedResultFn)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
typedef BOOL(WINAPI* CancelIoExFn)(HANDLE, LPOVERLAPPED);

ReadFileFn realReadFile;
GetOverlappedResultFn realGetOverlappedResult;
CancelIoExFn realCancelIoEx;

// Simulated devices get new ids for the whole life of the process, and a
// test program adds some hundreds of them.
const int watchedDevices = 2048;

struct WatchedDevice {
    char name[64];    // the pipe's name as the handle reports it ("\quenvale-sim-...")
    LONG pending;     // reads of the device left pending so far
    bool waiting;     // the last of them was neither collected nor cancelled yet
    OVERLAPPED* read; // that read's, in its reader's frame while `waiting` holds
};

CRITICAL_SECTION lock;
bool lockReady;
WatchedDevice devices[watchedDevices];

// The file system name of a device path: "\\.\pipe\NAME" is "\NAME" to
// GetFileInformationByHandleEx, which names a pipe client's handle so.
std::string PipeName(const std::string& devicePath) {
    const char prefix[] = "\\\\.\\pipe";
    if (devicePath.compare(0, sizeof prefix - 1, prefix) == 0)
        return devicePath.substr(sizeof prefix - 1);
    return devicePath;
}

bool HandleName(HANDLE handle, char* name, size_t size) {
    union {
        FILE_NAME_INFO info;
        BYTE bytes[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    } buffer = {};
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, &buffer, sizeof buffer))
        return false;
    size_t length = buffer.info.FileNameLength / sizeof(WCHAR);
    if (length >= size)
        return false;
    for (size_t k = 0; k < length; k++)
        name[k] = (char)buffer.info.FileName[k]; // the simulated devices' names are ASCII
    name[length] = 0;
    return true;
}

// The record of `name`, made on first use; NULL when the table is full.
// Called with the lock held.
WatchedDevice* Record(const char* name) {
    for (WatchedDevice& d : devices) {
        if (d.name[0] == 0)
            lstrcpynA(d.name, name, sizeof d.name);
        if (lstrcmpiA(d.name, name) == 0)
            return &d;
    }
    return NULL;
}

void NoteWaiting(HANDLE handle, OVERLAPPED* pending) {
    char name[sizeof devices[0].name];
    if (!HandleName(handle, name, sizeof name))
        return;
    EnterCriticalSection(&lock);
    if (WatchedDevice* d = Record(name)) {
        d->pending += pending != NULL ? 1 : 0;
        d->waiting = pending != NULL;
        d->read = pending;
    }
    LeaveCriticalSection(&lock);
}

BOOL WINAPI WatchedReadFile(HANDLE device, LPVOID buffer, DWORD length, LPDWORD bytesRead,
                            LPOVERLAPPED overlapped) {
    NoteWaiting(device, NULL);
    BOOL done = realReadFile(device, buffer, length, bytesRead, overlapped);
    DWORD error = GetLastError();
    if (!done && error == ERROR_IO_PENDING && overlapped != NULL)
        NoteWaiting(device, overlapped);
    SetLastError(error);
    return done;
}

BOOL WINAPI WatchedGetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD bytes,
                                       BOOL wait) {
    NoteWaiting(device, NULL);
    return realGetOverlappedResult(device, overlapped, bytes, wait);
}

BOOL WINAPI WatchedCancelIoEx(HANDLE device, LPOVERLAPPED overlapped) {
    NoteWaiting(device, NULL);
    return realCancelIoEx(device, overlapped);
}

} // namespace

bool WatchReads(HMODULE module) {
    if (!lockReady) {
        InitializeCriticalSection(&lock);
        lockReady = true;
    }
    void* read = PatchImport(module, "kernel32.dll", "ReadFile", (void*)WatchedReadFile);
    void* result = PatchImport(module, "kernel32.dll", "GetOverlappedResult",
                               (void*)WatchedGetOverlappedResult);
    void* cancel = PatchImport(module, "kernel32.dll", "CancelIoEx", (void*)WatchedCancelIoEx);
    // Patching a module a second time returns the watch itself: keep the system's.
    if (read != NULL && read != (void*)WatchedReadFile)
        realReadFile = (ReadFileFn)read;
    if (result != NULL && result != (void*)WatchedGetOverlappedResult)
        realGetOverlappedResult = (GetOverlappedResultFn)result;
    if (cancel != NULL && cancel != (void*)WatchedCancelIoEx)
        realCancelIoEx = (CancelIoExFn)cancel;
    return read != NULL && result != NULL && cancel != NULL;
}

LONG PendingReads(const std::string& devicePath) {
    std::string name = PipeName(devicePath);
    EnterCriticalSection(&lock);
    WatchedDevice* d = Record(name.c_str());
    LONG pending = d != NULL ? d->pending : 0;
    LeaveCriticalSection(&lock);
    return pending;
}

bool PumpUntilReaderWaits(const std::string& devicePath, LONG after, DWORD timeoutMs) {
    std::string name = PipeName(devicePath);
    return PumpUntil(
        [&]() {
            EnterCriticalSection(&lock);
            WatchedDevice* d = Record(name.c_str());
            // A read that has completed but was not collected yet has data:
            // its reader is about to deliver it. The reader collects or
            // cancels it only after the watch has heard of it, so while
            // `waiting` holds, the OVERLAPPED is still there to look at.
            bool waits =
                d != NULL && d->waiting && d->pending > after && !HasOverlappedIoCompleted(d->read);
            LeaveCriticalSection(&lock);
            return waits;
        },
        timeoutMs);
}
