// The table of simulated devices that every process of a namespace shares.
#ifndef SIMHID_DEVICE_TABLE_H
#define SIMHID_DEVICE_TABLE_H

#include <windows.h>
#include "simhid.h"

// Devices one namespace holds at a time; beyond what any test plugs in and
// what the throughput benchmark does (40 devices for the library and 40 more
// for its floor).
enum { SIM_MAX_DEVICES = 128 };

struct DeviceRecord {
    LONG used;           // non-zero while the record describes a device
    LONG id;             // the device's id
    DWORD ownerPid;      // process that serves the device's pipe
    FILETIME ownerStart; // that process's creation time, against a reused pid
    SimHidDevice device; // the description given when it was added
    LONG opens;          // HidD_GetPreparsedData calls on its handles, in any process
};

bool OpenDeviceTable(); // maps this process's namespace; at process attach
void CloseDeviceTable();

// Adds a record owned by this process; returns its id and table place, or -1.
int AddRecord(const SimHidDevice* device, int* place);
// Frees the record of a device of this process; returns its place, or -1.
int RemoveRecord(int id);
// Frees every record of this process; at process detach.
void RemoveOwnRecords();
// Copies the record of a present device (its owner alive).
bool FindRecord(int id, DeviceRecord* record, int* place);
// Ids of present devices in ascending order; returns how many there are.
int ListPresentIds(int* ids, int capacity);
bool OwnedByThisProcess(const DeviceRecord& record);
// Counts an open of device `id` in table place `place`, in any process.
void NoteOpen(int place, int id);
// The opens counted in `place` so far; a memory read, no lock.
LONG OpensAt(int place);

LONG TableGeneration();
void SetEnumerationFailure(int index, DWORD error);
DWORD EnumerationFailure(int index);
void SetClassDevsFailure(bool fail);
bool ClassDevsFailure();

// "\\.\pipe\quenvale-sim-<namespace>-<id>".
bool FormatDevicePath(int id, char* path, DWORD size);
// The id in a pipe name as GetFileInformationByHandleEx gives it
// ("\quenvale-sim-<namespace>-<id>"), or -1 if it names no device of this
// namespace.
int IdFromPipeName(const char* name);

#endif
