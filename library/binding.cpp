// Binds the configured slots to the present devices that match them, and
// unbinds them. A slot is bound exactly while its deviceHandle is valid;
// its reader is stopped before the handle changes. What to bind and when
// (arrivals, removals, suspend and resume) is the service's (service.cpp).
#include "binding.h"
#include <dbt.h>
#include "module_state.h"
#include "core/binding_rules.h"
#include "core/process_state.h"
#include "device_match.h"
#include "readers.h"

// The device-interface registration made at window creation; released when
// the window is destroyed. Handle registrations live in each slot's
// deviceNotification and are released when the slot is unbound.
static HDEVNOTIFY interfaceNotification;

// The filters carry their own size, which is that of the build's pointer
// width: DEV_BROADCAST_HANDLE holds a handle and a notification handle, so
// it is 56 bytes in 64 bits.
#ifndef _WIN64
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32,
              "interface filter of the 32-bit build");
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 44, "handle filter of the 32-bit build");
#endif

bool RegisterHidInterfaceNotification(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    UnregisterHidInterfaceNotification();
    interfaceNotification =
        RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return interfaceNotification != NULL;
}

void UnregisterHidInterfaceNotification() {
    if (interfaceNotification != NULL) {
        UnregisterDeviceNotification(interfaceNotification);
        interfaceNotification = NULL;
    }
}

HDEVNOTIFY RegisterHandleNotification(HWND window, HANDLE deviceHandle) {
    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = deviceHandle;
    return RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

static void ReleaseSlotNotification(SlotBinding* binding) {
    if (binding->deviceNotification != NULL) {
        UnregisterDeviceNotification(binding->deviceNotification);
        binding->deviceNotification = NULL;
    }
}

bool HandleHeldByAnySlot(HANDLE handle) {
    for (unsigned i = 0; i < deviceTable.count; i++) {
        if (slotBindings[i].deviceHandle == handle)
            return true;
    }
    return false;
}

// The pass of BindConfiguredDevices over the enumerated records.
struct BindingRun {
    HWND window;         // receives the handle notifications
    HidDeviceInfo* list; // the enumeration's records
    bool bound;          // some slot took an interface
};

static void FieldsOfRecord(void* context, uint32_t d, InterfaceFields* fields) {
    *fields = FieldsOfDevice(&((BindingRun*)context)->list[d]);
}

static bool TakeRecord(void* context, uint32_t d, uint16_t i) {
    BindingRun* run = (BindingRun*)context;
    HANDLE handle = run->list[d].deviceHandle;
    SlotBinding* binding = &slotBindings[i];
    HDEVNOTIFY notification = RegisterHandleNotification(run->window, handle);
    if (notification == NULL)
        return false;
    HANDLE earlier = binding->deviceHandle;
    ReleaseSlotNotification(binding);
    binding->deviceNotification = notification;
    binding->deviceHandle = handle;
    binding->inputReportLength = run->list[d].caps.InputReportByteLength;
    run->bound = true;
    // A slot that an earlier device held moves to this one. That handle is
    // the slots' since its hand-over, and goes once no slot holds it.
    if (earlier != INVALID_HANDLE_VALUE && !HandleHeldByAnySlot(earlier))
        CloseHandle(earlier);
    return true;
}

static void HandOverRecord(void* context, uint32_t d) {
    TakeHidDeviceHandle(&((BindingRun*)context)->list[d]); // the slots own it now
}

bool BindConfiguredDevices(HWND window) {
    UnbindAllDevices();
    DWORD count;
    BindingRun run = {window, NULL, false};
    if (!EnumerateHidDevices(&run.list, &count))
        return false;
    BindingPass pass = {&run, FieldsOfRecord, TakeRecord, HandOverRecord};
    RunBindingPass(&deviceTable, count, &pass);
    FreeHidDeviceList(run.list, count);
    return run.bound;
}

// Unbinds every slot that holds `handle` (every bound slot when it is
// NULL), closing each handle once however many slots share it.
static void UnbindSlots(HANDLE handle) {
    HANDLE closed[MAX_DEVICE_SLOTS];
    unsigned closedCount = 0;
    for (unsigned i = 0; i < deviceTable.count; i++) {
        SlotBinding* binding = &slotBindings[i];
        if (binding->deviceHandle == INVALID_HANDLE_VALUE)
            continue;
        if (handle != NULL && binding->deviceHandle != handle)
            continue;
        ReleaseSlotNotification(binding);
        bool closedAlready = false;
        for (unsigned k = 0; k < closedCount; k++)
            closedAlready = closedAlready || closed[k] == binding->deviceHandle;
        if (!closedAlready) {
            CloseHandle(binding->deviceHandle);
            closed[closedCount++] = binding->deviceHandle;
        }
        binding->deviceHandle = INVALID_HANDLE_VALUE;
    }
}

void UnbindAllDevices() {
    StopAllReaders();
    UnbindSlots(NULL);
}

bool ArrivalFitsUnboundSlot(const char* interfaceName) {
    for (unsigned i = 0; i < deviceTable.count; i++) {
        if (slotBindings[i].deviceHandle != INVALID_HANDLE_VALUE)
            continue;
        HidDeviceInfo device;
        InitHidDevice(&device);
        OpenHidDevice(interfaceName, &device);
        bool match = DeviceMatchesSlot(&device, &deviceTable.slots[i]);
        ReleaseHidDevice(&device);
        if (match)
            return true;
    }
    return false;
}

bool UnbindDevice(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == NULL || !HandleHeldByAnySlot(handle))
        return false;
    for (unsigned i = 0; i < deviceTable.count; i++) {
        if (slotBindings[i].deviceHandle == handle)
            StopReader(i);
    }
    UnbindSlots(handle);
    return true;
}
