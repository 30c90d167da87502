// The stand-in setupapi.dll: device-interface enumeration of the simulated
// HID devices. A device-information set is a snapshot of the devices present
// when it was made, in ascending id order; the device table and the test
// settings come from the stand-in hid.dll.
#include <windows.h>
#include <initguid.h>
// The header's switch for the DLL that defines the calls: no dllimport.
#define _SETUPAPI_
#include <setupapi.h>
#include <stddef.h>
#include <string.h>
extern "C" {
#include <hidclass.h>
}

#include "device_table.h"
#include "simhid.h"

namespace {

const DWORD SET_MAGIC = 0x53455444; // marks a live DeviceSet

// Interfaces one set holds: as many as the device table.
const int MAX_SET_DEVICES = SIM_MAX_DEVICES;

struct DeviceSet {
    DWORD magic;              // SET_MAGIC until destroyed
    int count;                // interfaces in the set
    int ids[MAX_SET_DEVICES]; // their device ids, ascending
};

DeviceSet* CheckSet(HDEVINFO set) {
    DeviceSet* s = (DeviceSet*)set;
    if (set == INVALID_HANDLE_VALUE || !s || s->magic != SET_MAGIC)
        return NULL;
    return s;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The interface that SetupDiEnumDeviceInterfaces put into `data`: its index
// in the set plus one is kept in Reserved.
int InterfaceIndex(const DeviceSet* set, const SP_DEVICE_INTERFACE_DATA* data) {
    ULONG_PTR r = data->Reserved;
    return r >= 1 && r <= (ULONG_PTR)set->count ? (int)(r - 1) : -1;
}

} // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(CONST GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent,
                                     DWORD Flags) {
    (void)Enumerator;
    (void)hwndParent;
    SimHid_NoteClassDevsCall();
    if (SimHid_ClassDevsFailing()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DeviceSet* set = (DeviceSet*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DeviceSet));
    if (!set) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    set->magic = SET_MAGIC;
    // Only a set of interfaces of the HID class (or of every class) holds
    // the simulated devices; any other set is empty.
    bool hid = (Flags & DIGCF_ALLCLASSES) || IsEqualGUID(*ClassGuid, GUID_DEVINTERFACE_HID);
    if ((Flags & DIGCF_DEVICEINTERFACE) && hid) {
        int count = SimHid_ListDevices(set->ids, MAX_SET_DEVICES);
        set->count = count < MAX_SET_DEVICES ? count : MAX_SET_DEVICES;
    }
    return (HDEVINFO)set;
}

// Device-information elements are not simulated: DeviceInfoData must be
// NULL.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        CONST GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    DeviceSet* set = CheckSet(DeviceInfoSet);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (DeviceInfoData || !InterfaceClassGuid || !DeviceInterfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (DWORD error = SimHid_EnumerationError((int)MemberIndex))
        return Fail(error);
    if (!IsEqualGUID(*InterfaceClassGuid, GUID_DEVINTERFACE_HID) ||
        MemberIndex >= (DWORD)set->count)
        return Fail(ERROR_NO_MORE_ITEMS);
    DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA DeviceInfoData) {
    DeviceSet* set = CheckSet(DeviceInfoSet);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!DeviceInterfaceData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    int index = InterfaceIndex(set, DeviceInterfaceData);
    if (index < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!DeviceInterfaceDetailData && DeviceInterfaceDetailDataSize != 0)
        return Fail(ERROR_INVALID_USER_BUFFER);
    // cbSize is the size of the fixed part of the structure (5 in the 32-bit
    // build), not of the buffer.
    if (DeviceInterfaceDetailData &&
        DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);

    char path[MAX_PATH];
    if (!SimHid_GetDevicePath(set->ids[index], path, sizeof path))
        return Fail(ERROR_INVALID_DATA);
    DWORD required =
        (DWORD)(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + strlen(path) + 1);
    if (RequiredSize)
        *RequiredSize = required;
    if (!DeviceInterfaceDetailData || DeviceInterfaceDetailDataSize < required)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    memcpy(DeviceInterfaceDetailData->DevicePath, path, strlen(path) + 1);
    if (DeviceInfoData) {
        ZeroMemory(&DeviceInfoData->ClassGuid, sizeof DeviceInfoData->ClassGuid);
        DeviceInfoData->DevInst = (DWORD)set->ids[index] + 1;
        DeviceInfoData->Reserved = 0;
    }
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    DeviceSet* set = CheckSet(DeviceInfoSet);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    set->magic = 0;
    HeapFree(GetProcessHeap(), 0, set);
    return TRUE;
}

} // extern "C"
