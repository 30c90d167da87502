#include "present_devices.h"
#include "device_match.h"
#include "config_file.h"
#include "explain.h"
#include "output.h"
#include <setupapi.h>
#include <stdio.h>
#include "../common/text.h"

// The paths come from a walk of their own over the same device-interface
// set: the library's records keep no path. Both walks run one after the
// other, so an interface plugged in between them may shift a path; the
// records themselves are the library's.
static void ReadInterfacePaths(PresentDevices* present) {
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hidGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    // The enumeration index doubles as the record index, so a failed step skips to the next i
    // instead of closing the gap. The skipped path stays "" because the caller allocated the block
    // zeroed.
    for (DWORD i = 0; i < present->count; i++) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, NULL, &hidGuid, i, &data))
            continue;
        DWORD required = 0;
        // Called without a buffer, this fails by design and only reports the size needed;
        // `required` stays 0 if not even that is known.
        SetupDiGetDeviceInterfaceDetailA(set, &data, NULL, 0, &required, NULL);
        if (required <= sizeof(DWORD))
            continue;
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_A*)HeapAlloc(
            GetProcessHeap(), HEAP_ZERO_MEMORY, required);
        if (detail == NULL)
            continue;
        // The API expects the size of the fixed structure here, not the allocated size, and
        // refuses the call otherwise.
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, NULL, NULL))
            CopyText(present->paths + i * INTERFACE_PATH_SIZE, INTERFACE_PATH_SIZE,
                     detail->DevicePath);
        HeapFree(GetProcessHeap(), 0, detail);
    }
    SetupDiDestroyDeviceInfoList(set);
}

bool ListPresentDevices(PresentDevices* present) {
    present->records = NULL;
    present->count = 0;
    present->paths = NULL;
    if (!EnumerateHidDevices(&present->records, &present->count))
        return false;
    if (present->count > 0) {
        present->paths = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                          present->count * INTERFACE_PATH_SIZE);
        // Without memory for the paths the listing still succeeds: matching needs only the
        // records, and PathOf then answers "".
        if (present->paths != NULL)
            ReadInterfacePaths(present);
    }
    return true;
}

// The result points into the block of `present`, so it must be copied if it is needed after
// ReleasePresentDevices.
const char* PathOf(const PresentDevices* present, DWORD index) {
    if (present->paths == NULL || index >= present->count)
        return "";
    return present->paths + index * INTERFACE_PATH_SIZE;
}

void ReleasePresentDevices(PresentDevices* present, long keep) {
    // The kept handle is the caller's, which copied it from the record.
    if (keep >= 0 && (DWORD)keep < present->count)
        TakeHidDeviceHandle(&present->records[keep]);
    FreeHidDeviceList(present->records, present->count);
    if (present->paths != NULL)
        HeapFree(GetProcessHeap(), 0, present->paths);
    present->records = NULL;
    present->paths = NULL;
    present->count = 0;
}

bool DeviceFitsSlot(const HidDeviceInfo* device, const DeviceSlot* slot) {
    return DeviceMatchesSlot(device, slot);
}

// Binding's own pass over the present records, recording what each slot
// would take; the tool opens nothing, so every fitting interface is taken.
struct ChosenInterfaces {
    const PresentDevices* present;
    long* index; // per slot: the interface it takes, -1 when none
};

static void ChosenFields(void* context, uint32_t d, InterfaceFields* fields) {
    *fields = FieldsOfDevice(&((ChosenInterfaces*)context)->present->records[d]);
}

static bool TakeChosen(void* context, uint32_t d, uint16_t i) {
    ((ChosenInterfaces*)context)->index[i] = (long)d;
    return true;
}

// The interface binding would give each slot of `table`, into `index`.
static void ChooseInterfaces(const PresentDevices* present, const DeviceTable* table, long* index) {
    for (uint16_t i = 0; i < table->count; i++)
        index[i] = -1;
    ChosenInterfaces chosen = {present, index};
    BindingPass pass = {&chosen, ChosenFields, TakeChosen, NULL};
    RunBindingPass(table, present->count, &pass);
}

long FindDeviceForSlot(const PresentDevices* present, const DeviceSlot* slot) {
    DeviceTable one;
    one.slots[0] = *slot;
    one.count = 1;
    long index = -1;
    ChooseInterfaces(present, &one, &index);
    return index;
}

bool DeviceOpened(const HidDeviceInfo* device) {
    return device->deviceHandle != INVALID_HANDLE_VALUE && device->preparsedData != NULL;
}

// Leaves "" when the device is not open or gives no product string. `size` must be at least 1,
// since the terminator is written unconditionally.
void GetProductText(const HidDeviceInfo* device, char* text, size_t size) {
    text[0] = '\0';
    WCHAR wide[PRODUCT_TEXT_SIZE] = {};
    // The length passed leaves out the last element of the zeroed array, so the string is
    // terminated even if the device fills the rest.
    if (device->deviceHandle == INVALID_HANDLE_VALUE ||
        !HidD_GetProductString(device->deviceHandle, wide, sizeof wide - sizeof(WCHAR)))
        return;
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, (int)size, NULL, NULL);
    // WideCharToMultiByte writes no terminator when the text does not fit.
    text[size - 1] = '\0';
}

void FindSlotBindings(const LoadedConfig* config, const PresentDevices* present,
                      SlotBindings* bindings) {
    bindings->listed = true;
    for (uint16_t i = 0; i < MAX_DEVICE_SLOTS; i++)
        bindings->index[i] = -1;
    ChooseInterfaces(present, &config->devices, bindings->index);
}

static bool SameMatchFields(const DeviceSlot* a, const DeviceSlot* b) {
    return a->usage == b->usage && a->usagePage == b->usagePage && a->vendorId == b->vendorId &&
           a->productId == b->productId && a->inputReportId == b->inputReportId;
}

struct SharingSlots {
    const LoadedConfig* config;
    const SlotBindings* bindings;
};

// Slot `b`'s interface is the one slot `a` holds: the same bound
// interface, or with none bound (or none listed) the same fields to match.
static bool SameSlotInterface(void* context, uint16_t a, uint16_t b) {
    const SharingSlots* s = (const SharingSlots*)context;
    long index = s->bindings->index[b];
    return s->bindings->listed && index >= 0
               ? s->bindings->index[a] == index
               : SameMatchFields(&s->config->devices.slots[a], &s->config->devices.slots[b]);
}

int SharedWith(const LoadedConfig* config, const SlotBindings* bindings, uint16_t i) {
    SharingSlots sharing = {config, bindings};
    uint16_t reading = ReadingSlot(i, SameSlotInterface, &sharing);
    return reading == i ? -1 : reading;
}

bool DescribeSharedInterface(const LoadedConfig* config, const SlotBindings* bindings, uint16_t i,
                             char* text, size_t size) {
    int e = SharedWith(config, bindings, i);
    if (e < 0)
        return false;
    static char keys[KEY_LIST_TEXT_SIZE];
    keys[0] = '\0';
    AppendKeysOfDevice(keys, sizeof keys, config, i + 1u);
    if (bindings->listed && bindings->index[i] >= 0)
        snprintf(text, size,
                 "HID %u=%s shares interface %ld with HID %d=%s: the reports of an interface "
                 "carry the number of the first device that holds it, %d, so the keys of device "
                 "%u (%s) never fire while the two share it.",
                 i + 1u, config->sections[i], bindings->index[i] + 1, e + 1, config->sections[e],
                 e + 1, i + 1u, keys);
    else
        snprintf(text, size,
                 "HID %u=%s asks for the same interface as HID %d=%s (%s): the reports of an "
                 "interface that fits both carry the number of the first, %d, so the keys of "
                 "device %u (%s) never fire while the two share one.",
                 i + 1u, config->sections[i], e + 1, config->sections[e],
                 SameProfileName(config->sections[i], config->sections[e])
                     ? "the same section"
                     : "the same Usage, UsagePage, Vendor ID, Product ID and Input Button "
                       "Report ID",
                 e + 1, i + 1u, keys);
    return true;
}

// The closest present interface to a slot that none fits, and every
// condition of binding that it fails.
static void PrintClosest(const DeviceSlot* slot, const PresentDevices* present,
                         const char* indent) {
    // The closest: the fewest failing conditions, the first of equals.
    long closest = -1;
    int fewest = 1000;
    char text[1024], best[1024] = {};
    for (DWORD d = 0; d < present->count; d++) {
        InterfaceFields f = FieldsOfDevice(&present->records[d]);
        int count = DescribeSlotMismatch(slot, &f, text, sizeof text);
        if (count < fewest) {
            fewest = count;
            closest = (long)d;
            CopyText(best, sizeof best, text);
        }
    }
    if (closest < 0)
        Print("%s  no HID interface is present\n", indent);
    else
        Print("%s  closest: interface %ld, %s: %s\n", indent, closest + 1,
              PathOf(present, (DWORD)closest), best);
}

void PrintBindingDiagnosis(const LoadedConfig* config, const PresentDevices* present,
                           const char* indent, bool noteShared) {
    SlotBindings bindings;
    FindSlotBindings(config, present, &bindings);
    for (uint16_t i = 0; i < config->devices.count; i++) {
        long found = bindings.index[i];
        if (found >= 0) {
            Print("%sdevice %u (HID %u=%s): interface %ld, %s\n", indent, i + 1, i + 1,
                  config->sections[i], found + 1, PathOf(present, (DWORD)found));
        } else {
            Print("%sdevice %u (HID %u=%s): no interface present fits it yet\n", indent, i + 1,
                  i + 1, config->sections[i]);
            PrintClosest(&config->devices.slots[i], present, indent);
        }
        static char text[SHARED_INTERFACE_TEXT_SIZE];
        // This follows both branches, so two slots asking for the same unplugged device also get
        // the note, through their equal settings.
        if (noteShared && DescribeSharedInterface(config, &bindings, i, text, sizeof text))
            Print("%s  %s\n", indent, text);
    }
}
