// The device table of a namespace lives in a named file mapping that every
// process of the namespace maps, guarded by a named mutex. A record names the
// process that serves the device; once that process has ended its pipe is
// gone, so records of ended owners count as free.
#include "device_table.h"

#include <stdio.h>
#include <string.h>

namespace {

const DWORD TABLE_MAGIC = 0x51534944; // marks a table initialised by its first user

struct SharedTable {
    DWORD magic;        // TABLE_MAGIC once initialised
    LONG nextId;        // id of the next device added
    LONG generation;    // counts additions and removals
    LONG failIndex;     // interface index at which enumeration fails, -1 for none
    DWORD failError;    // the error of that failure
    LONG failClassDevs; // non-zero: SetupDiGetClassDevsA fails
    DeviceRecord records[SIM_MAX_DEVICES]; // the devices, in no particular order
};

// Longest namespace kept; the rest of a longer name is ignored.
const size_t MAX_NAMESPACE = 64;

char simNamespace[MAX_NAMESPACE + 1];
HANDLE tableMapping;
HANDLE tableMutex;
SharedTable* table;
DWORD ownPid;
FILETIME ownStart;

// Kernel object names take no backslash after their "Local\" prefix.
void ReadNamespace() {
    char value[256];
    DWORD n = GetEnvironmentVariableA("QV_SIM_NAMESPACE", value, sizeof value);
    if (n == 0 || n >= sizeof value)
        strcpy(value, "default");
    size_t i = 0;
    for (; value[i] && i < MAX_NAMESPACE; i++) {
        char c = value[i];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '.' || c == '-';
        simNamespace[i] = plain ? c : '_';
    }
    simNamespace[i] = 0;
}

bool ProcessStart(HANDLE process, FILETIME* start) {
    FILETIME exitTime, kernelTime, userTime;
    return GetProcessTimes(process, start, &exitTime, &kernelTime, &userTime) != 0;
}

bool OwnerAlive(const DeviceRecord& r) {
    if (r.ownerPid == ownPid)
        return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, r.ownerPid);
    if (!process)
        return false;
    FILETIME start;
    DWORD code = 0;
    bool alive = ProcessStart(process, &start) && CompareFileTime(&start, &r.ownerStart) == 0 &&
                 GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

bool Present(const DeviceRecord& r) {
    return r.used && OwnerAlive(r);
}

// A mutex abandoned by a process that ended while holding it is still ours.
bool Lock() {
    if (!table)
        return false;
    DWORD w = WaitForSingleObject(tableMutex, INFINITE);
    return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
}

void Unlock() {
    ReleaseMutex(tableMutex);
}

} // namespace

bool OpenDeviceTable() {
    ReadNamespace();
    ownPid = GetCurrentProcessId();
    ProcessStart(GetCurrentProcess(), &ownStart);
    char name[128];
    snprintf(name, sizeof name, "Local\\quenvale-sim-%s-lock", simNamespace);
    tableMutex = CreateMutexA(NULL, FALSE, name);
    snprintf(name, sizeof name, "Local\\quenvale-sim-%s", simNamespace);
    tableMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                      sizeof(SharedTable), name);
    if (!tableMutex || !tableMapping) {
        CloseDeviceTable();
        return false;
    }
    table =
        (SharedTable*)MapViewOfFile(tableMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedTable));
    if (!table) {
        CloseDeviceTable();
        return false;
    }
    if (Lock()) {
        // A new mapping is all zeros.
        if (table->magic != TABLE_MAGIC) {
            table->failIndex = -1;
            table->magic = TABLE_MAGIC;
        }
        Unlock();
    }
    return true;
}

void CloseDeviceTable() {
    if (table)
        UnmapViewOfFile(table);
    table = NULL;
    if (tableMapping)
        CloseHandle(tableMapping);
    tableMapping = NULL;
    if (tableMutex)
        CloseHandle(tableMutex);
    tableMutex = NULL;
}

int AddRecord(const SimHidDevice* device, int* place) {
    if (!Lock())
        return -1;
    int id = -1;
    for (int i = 0; i < SIM_MAX_DEVICES; i++) {
        DeviceRecord& r = table->records[i];
        if (Present(r))
            continue;
        r.used = 1;
        r.id = id = table->nextId++;
        r.ownerPid = ownPid;
        r.ownerStart = ownStart;
        r.device = *device;
        r.opens = 0;
        table->generation++;
        *place = i;
        break;
    }
    Unlock();
    return id;
}

int RemoveRecord(int id) {
    if (!Lock())
        return -1;
    int place = -1;
    for (int i = 0; i < SIM_MAX_DEVICES; i++) {
        DeviceRecord& r = table->records[i];
        if (r.used && r.id == id && r.ownerPid == ownPid) {
            r.used = 0;
            table->generation++;
            place = i;
            break;
        }
    }
    Unlock();
    return place;
}

void RemoveOwnRecords() {
    if (!Lock())
        return;
    for (int i = 0; i < SIM_MAX_DEVICES; i++) {
        DeviceRecord& r = table->records[i];
        if (r.used && r.ownerPid == ownPid) {
            r.used = 0;
            table->generation++;
        }
    }
    Unlock();
}

bool FindRecord(int id, DeviceRecord* record, int* place) {
    if (id < 0 || !Lock())
        return false;
    bool found = false;
    for (int i = 0; i < SIM_MAX_DEVICES && !found; i++) {
        const DeviceRecord& r = table->records[i];
        if (r.used && r.id == id && OwnerAlive(r)) {
            *record = r;
            if (place)
                *place = i;
            found = true;
        }
    }
    Unlock();
    return found;
}

int ListPresentIds(int* ids, int capacity) {
    if (!Lock())
        return 0;
    // Places are reused, so place order is not adding order: sort the ids.
    int found[SIM_MAX_DEVICES];
    int count = 0;
    for (int i = 0; i < SIM_MAX_DEVICES; i++) {
        const DeviceRecord& r = table->records[i];
        if (!Present(r))
            continue;
        int at = count++;
        for (; at > 0 && found[at - 1] > r.id; at--)
            found[at] = found[at - 1];
        found[at] = r.id;
    }
    Unlock();
    for (int i = 0; i < count && i < capacity; i++)
        ids[i] = found[i];
    return count;
}

bool OwnedByThisProcess(const DeviceRecord& record) {
    return record.ownerPid == ownPid && CompareFileTime(&record.ownerStart, &ownStart) == 0;
}

void NoteOpen(int place, int id) {
    if (table && place >= 0 && place < SIM_MAX_DEVICES && table->records[place].id == id)
        InterlockedIncrement(&table->records[place].opens);
}

LONG OpensAt(int place) {
    if (!table || place < 0 || place >= SIM_MAX_DEVICES)
        return 0;
    return InterlockedCompareExchange(&table->records[place].opens, 0, 0);
}

LONG TableGeneration() {
    return table ? table->generation : 0;
}

void SetEnumerationFailure(int index, DWORD error) {
    if (!Lock())
        return;
    table->failIndex = index < 0 ? -1 : index;
    table->failError = error;
    Unlock();
}

DWORD EnumerationFailure(int index) {
    if (!Lock())
        return 0;
    DWORD error = index >= 0 && table->failIndex == index ? table->failError : 0;
    Unlock();
    return error;
}

void SetClassDevsFailure(bool fail) {
    if (table)
        InterlockedExchange(&table->failClassDevs, fail ? 1 : 0);
}

bool ClassDevsFailure() {
    return table && table->failClassDevs != 0;
}

bool FormatDevicePath(int id, char* path, DWORD size) {
    if (id < 0 || !path || size == 0)
        return false;
    int n = snprintf(path, size, "\\\\.\\pipe\\quenvale-sim-%s-%d", simNamespace, id);
    if (n < 0 || (DWORD)n >= size) {
        path[0] = 0;
        return false;
    }
    return true;
}

int IdFromPipeName(const char* name) {
    char prefix[128];
    int n = snprintf(prefix, sizeof prefix, "\\quenvale-sim-%s-", simNamespace);
    if (n < 0 || (size_t)n >= sizeof prefix || _strnicmp(name, prefix, n) != 0)
        return -1;
    const char* digits = name + n;
    if (!*digits)
        return -1;
    long id = 0;
    for (const char* p = digits; *p; p++) {
        if (*p < '0' || *p > '9' || id > 100000000)
            return -1;
        id = id * 10 + (*p - '0');
    }
    return (int)id;
}
