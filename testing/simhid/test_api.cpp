// The test API of the stand-in hid.dll (simhid.h) and its module entry.
#include <windows.h>

#include "device_table.h"
#include "hid_calls.h"
#include "pipe_server.h"
#include "simhid.h"

namespace {

// Longest wait of SimHid_WaitForClients between two counts, in
// milliseconds: a device's thread wakes it when a client comes or goes, but
// a wake meant for another waiter of the same device is lost to this one.
const DWORD CLIENT_RECOUNT_MS = 50;

LONG classDevsCalls;
// Serialises adding and removal in this process, so that a table place is
// not served twice while it changes hands.
CRITICAL_SECTION plugLock;

// Place of a device that this process serves, or -1.
int OwnPlace(int id) {
    DeviceRecord record;
    int place;
    if (!FindRecord(id, &record, &place) || !OwnedByThisProcess(record))
        return -1;
    return place;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

extern "C" {

int WINAPI SimHid_AddDevice(const SimHidDevice* device) {
    if (!device || device->buttonCapCount > sizeof device->buttonReportIds)
        return -1;
    EnterCriticalSection(&plugLock);
    int place;
    int id = AddRecord(device, &place);
    if (id >= 0 && !ServeDevice(place, id, *device)) {
        RemoveRecord(id);
        id = -1;
    }
    LeaveCriticalSection(&plugLock);
    return id;
}

BOOL WINAPI SimHid_RemoveDevice(int id) {
    EnterCriticalSection(&plugLock);
    int place = OwnPlace(id) >= 0 ? RemoveRecord(id) : -1;
    // The device leaves the enumeration before its handles break, so that a
    // reader that sees its read fail finds the device gone.
    if (place >= 0)
        StopServing(place);
    LeaveCriticalSection(&plugLock);
    return place >= 0;
}

void WINAPI SimHid_RemoveAll(void) {
    int ids[SIM_MAX_DEVICES];
    int count = ListPresentIds(ids, SIM_MAX_DEVICES);
    for (int i = 0; i < count && i < SIM_MAX_DEVICES; i++)
        SimHid_RemoveDevice(ids[i]);
}

int WINAPI SimHid_WriteReport(int id, const void* bytes, DWORD length) {
    return WriteToClients(OwnPlace(id), id, bytes, length);
}

int WINAPI SimHid_ClientCount(int id) {
    return CountClients(OwnPlace(id), id);
}

BOOL WINAPI SimHid_WaitForClients(int id, int count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        int n = SimHid_ClientCount(id);
        if (n < 0)
            return FALSE;
        if (count == 0 ? n == 0 : n >= count)
            return TRUE;
        DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs)
            return FALSE;
        DWORD left = timeoutMs - waited;
        WaitForClientChange(OwnPlace(id), id, left < CLIENT_RECOUNT_MS ? left : CLIENT_RECOUNT_MS);
        PumpMessages();
    }
}

HANDLE WINAPI SimHid_LastOpenedHandle(int id) {
    return LastOpenedHandle(id);
}

BOOL WINAPI SimHid_GetDevicePath(int id, char* path, DWORD size) {
    return FormatDevicePath(id, path, size);
}

void WINAPI SimHid_FailEnumerationAt(int index, DWORD error) {
    SetEnumerationFailure(index, error);
}

void WINAPI SimHid_FailClassDevs(BOOL fail) {
    SetClassDevsFailure(fail != FALSE);
}

LONG WINAPI SimHid_ClassDevsCalls(void) {
    return classDevsCalls;
}

int WINAPI SimHid_ListDevices(int* ids, int capacity) {
    int all[SIM_MAX_DEVICES];
    int count = ListPresentIds(all, SIM_MAX_DEVICES);
    for (int i = 0; ids && i < count && i < capacity; i++)
        ids[i] = all[i];
    return count;
}

LONG WINAPI SimHid_Generation(void) {
    return TableGeneration();
}

LONG WINAPI SimHid_NoteClassDevsCall(void) {
    return InterlockedIncrement(&classDevsCalls);
}

BOOL WINAPI SimHid_ClassDevsFailing(void) {
    return ClassDevsFailure();
}

DWORD WINAPI SimHid_EnumerationError(int index) {
    return EnumerationFailure(index);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&plugLock);
        InitServing();
        InitHidCalls();
        return OpenDeviceTable();
    }
    if (reason == DLL_PROCESS_DETACH) {
        // The pipes end with the process; the records go now, so that other
        // processes see the devices gone at once.
        RemoveOwnRecords();
        if (!reserved)
            CloseDeviceTable();
    }
    return TRUE;
}

} // extern "C"
