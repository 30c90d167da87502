// The present HID interfaces, each opened for shared overlapped reading and
// writing with its attributes, capabilities and input button capabilities.
// Records are owned by the caller of the enumeration and released in one
// call; the one hand-over is a device handle, to a slot or a tool, taken out
// of its record first. Storage comes from the process heap.
#include "hid_devices.h"
#include <setupapi.h>

static const DWORD INITIAL_CAPACITY = 8;
// The structure sizes that the platform checks are those of the build's
// pointer width (SetupAPI refuses the others): in 64 bits they are 32 and 8.
static const DWORD INTERFACE_DATA_SIZE = sizeof(SP_DEVICE_INTERFACE_DATA);
static const DWORD DETAIL_FIXED_SIZE = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
#ifndef _WIN64
static_assert(INTERFACE_DATA_SIZE == 28, "SP_DEVICE_INTERFACE_DATA of the 32-bit build");
static_assert(DETAIL_FIXED_SIZE == 5,
              "fixed part of SP_DEVICE_INTERFACE_DETAIL_DATA_A of the 32-bit build");
#endif

// Errors about the call itself (its set, its arguments, the size of its
// structure) come back at every index, so a scan that passed over them
// would never reach ERROR_NO_MORE_ITEMS and would grow its record array
// until memory ran out. They end the enumeration as a failure.
static bool IsCallError(DWORD error) {
    return error == ERROR_INVALID_USER_BUFFER || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_INVALID_HANDLE;
}

static void* Allocate(SIZE_T size) {
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

static void Free(void* block) {
    if (block != NULL)
        HeapFree(GetProcessHeap(), 0, block);
}

void InitHidDevice(HidDeviceInfo* device) {
    ZeroMemory(device, sizeof *device);
    device->deviceHandle = INVALID_HANDLE_VALUE;
}

static HidDeviceInfo* AllocateRecords(DWORD capacity) {
    HidDeviceInfo* list = (HidDeviceInfo*)Allocate(capacity * sizeof(HidDeviceInfo));
    if (list != NULL) {
        for (DWORD i = 0; i < capacity; i++)
            InitHidDevice(&list[i]);
    }
    return list;
}

bool OpenHidDevice(const char* path, HidDeviceInfo* device) {
    device->deviceHandle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    if (device->deviceHandle == INVALID_HANDLE_VALUE)
        return false;
    if (!HidD_GetPreparsedData(device->deviceHandle, &device->preparsedData)) {
        device->preparsedData = NULL;
        return false;
    }
    if (!HidD_GetAttributes(device->deviceHandle, &device->attributes) ||
        HidP_GetCaps(device->preparsedData, &device->caps) != HIDP_STATUS_SUCCESS) {
        HidD_FreePreparsedData(device->preparsedData);
        device->preparsedData = NULL;
        return false;
    }
    USHORT count = device->caps.NumberInputButtonCaps;
    if (count > 0) {
        device->inputButtonCaps = (HIDP_BUTTON_CAPS*)Allocate(count * sizeof(HIDP_BUTTON_CAPS));
        if (device->inputButtonCaps != NULL)
            HidP_GetSpecificButtonCaps(HidP_Input, 0, 0, 0, device->inputButtonCaps, &count,
                                       device->preparsedData);
    }
    return true;
}

bool GetInputButtonReportId(const HidDeviceInfo* device, UCHAR* reportId) {
    if (device->inputButtonCaps == NULL || device->caps.NumberInputButtonCaps == 0)
        return false;
    *reportId = device->inputButtonCaps[0].ReportID;
    return true;
}

void ReleaseHidDevice(HidDeviceInfo* device) {
    if (device->deviceHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(device->deviceHandle);
        device->deviceHandle = INVALID_HANDLE_VALUE;
    }
    if (device->preparsedData != NULL) {
        HidD_FreePreparsedData(device->preparsedData);
        device->preparsedData = NULL;
    }
    Free(device->inputButtonCaps);
    device->inputButtonCaps = NULL;
    ZeroMemory(&device->caps, sizeof device->caps);
    ZeroMemory(&device->attributes, sizeof device->attributes);
}

HANDLE TakeHidDeviceHandle(HidDeviceInfo* device) {
    HANDLE handle = device->deviceHandle;
    device->deviceHandle = INVALID_HANDLE_VALUE;
    return handle;
}

void FreeHidDeviceList(HidDeviceInfo* list, DWORD count) {
    if (list == NULL)
        return;
    for (DWORD i = 0; i < count; i++)
        ReleaseHidDevice(&list[i]);
    Free(list);
}

// Opens the interface that `data` names into `record`; false only when the
// detail query fails or its buffer cannot be had, which ends the scan.
static bool OpenInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, HidDeviceInfo* record) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, data, NULL, 0, &required, NULL);
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_A*)Allocate(
        required > DETAIL_FIXED_SIZE ? required : DETAIL_FIXED_SIZE + 1);
    if (detail == NULL)
        return false;
    detail->cbSize = DETAIL_FIXED_SIZE;
    bool ok = SetupDiGetDeviceInterfaceDetailA(set, data, detail, required, NULL, NULL) != FALSE;
    if (ok)
        OpenHidDevice(detail->DevicePath, record); // counted whatever the open gave
    Free(detail);
    return ok;
}

bool EnumerateHidDevices(HidDeviceInfo** list, DWORD* count) {
    *list = NULL;
    *count = 0;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hidGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;

    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = INTERFACE_DATA_SIZE;
    DWORD capacity = INITIAL_CAPACITY;
    DWORD index = 0;
    HidDeviceInfo* records = AllocateRecords(capacity);
    bool ok = records != NULL;
    while (ok) {
        if (index == capacity) {
            HidDeviceInfo* larger = AllocateRecords(capacity * 2);
            if (larger == NULL) {
                ok = false;
                break;
            }
            CopyMemory(larger, records, capacity * sizeof(HidDeviceInfo));
            Free(records);
            records = larger;
            capacity *= 2;
        }
        if (!SetupDiEnumDeviceInterfaces(set, NULL, &hidGuid, index, &data)) {
            DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            if (IsCallError(error)) {
                ok = false;
                break;
            }
            // Any other error leaves this record empty; the scan goes on.
        } else if (!OpenInterface(set, &data, &records[index])) {
            ok = false;
            break;
        }
        index++;
    }
    SetupDiDestroyDeviceInfoList(set);
    if (!ok) {
        FreeHidDeviceList(records, index + 1 <= capacity ? index + 1 : capacity);
        return false;
    }
    *list = records;
    *count = index;
    return true;
}
