// The HID interfaces present, as the library's own enumeration opens them
// (hid_devices.cpp), with each interface's path for the explanations, the
// test by which binding picks a device for a slot, the slots that share one
// interface, and the product string.
#pragma once
#include "core/config_read.h"
#include "hid_devices.h"
#include "core/matcher.h"
#include "core/tables.h"

struct LoadedConfig;

enum {
    INTERFACE_PATH_SIZE = 512, // shown path of one interface, terminator included
    PRODUCT_TEXT_SIZE = 128,   // product string, terminator included
    // the sentence on a shared interface: two section names, every key of
    // a device ("Key 256, " each) and the words around them
    SHARED_INTERFACE_TEXT_SIZE = MAX_KEY_DEFINITIONS * 10 + 2 * SECTION_NAME_SIZE + 512,
};

struct PresentDevices {
    HidDeviceInfo* records; // from EnumerateHidDevices, one per interface index
    DWORD count;            // records
    char* paths;            // count paths of INTERFACE_PATH_SIZE; "" where none was had
};

// False when the enumeration fails.
bool ListPresentDevices(PresentDevices* present);
const char* PathOf(const PresentDevices* present, DWORD index);
// Releases every record, keeping the handle of record `keep` open (-1: none).
void ReleasePresentDevices(PresentDevices* present, long keep);

// The test by which binding gives a device to a slot: usage, usage page,
// vendor ID, the report ID of the first input button capability, the
// product ID unless the slot accepts any, and an input report of at most
// MAX_REPORT_LENGTH bytes.
bool DeviceFitsSlot(const HidDeviceInfo* device, const DeviceSlot* slot);

// The device that binding would give the slot: binding walks the devices in
// enumeration order and moves a slot on to every later device that fits, so
// the last one that fits wins. -1 when none fits.
long FindDeviceForSlot(const PresentDevices* present, const DeviceSlot* slot);

// True when the record holds an opened device with its capabilities.
bool DeviceOpened(const HidDeviceInfo* device);

void GetProductText(const HidDeviceInfo* device, char* text, size_t size);

// The interface that binding would give each slot of a configuration.
struct SlotBindings {
    bool listed;                  // the present interfaces could be listed
    long index[MAX_DEVICE_SLOTS]; // 0-based interface index of each slot; -1 when none fits
};
void FindSlotBindings(const LoadedConfig* config, const PresentDevices* present,
                      SlotBindings* bindings);

// The first earlier slot that shares its interface with slot `i`, whose
// device number that interface's reports then carry: the same bound
// interface, or with none bound (or none listed) the same fields to match.
// -1 when none.
int SharedWith(const LoadedConfig* config, const SlotBindings* bindings, uint16_t i);

// Why the keys of slot `i` never fire while it shares an interface with an
// earlier slot, naming that slot, into `text` (SHARED_INTERFACE_TEXT_SIZE
// holds any); false when it shares none.
bool DescribeSharedInterface(const LoadedConfig* config, const SlotBindings* bindings, uint16_t i,
                             char* text, size_t size);

// For each slot of the configuration: the interface binding would give it,
// or that none fits, with the closest present interface and every
// condition of binding it fails; with `noteShared`, also why the keys of a
// slot that shares an earlier slot's interface never fire. Each line
// starts with `indent`.
void PrintBindingDiagnosis(const LoadedConfig* config, const PresentDevices* present,
                           const char* indent, bool noteShared);
