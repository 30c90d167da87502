// Enumeration of the present HID interfaces, each opened for overlapped
// I/O with the capabilities that binding compares.
#pragma once
#include <windows.h>
// mingw-w64's HID headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

struct HidDeviceInfo {
    HANDLE deviceHandle;               // open interface; INVALID_HANDLE_VALUE when none
    PHIDP_PREPARSED_DATA preparsedData; // from HidD_GetPreparsedData; 0 when none
    HIDP_CAPS caps;                    // top-level collection capabilities
    HIDD_ATTRIBUTES attributes;        // vendor and product ID
    HIDP_BUTTON_CAPS* inputButtonCaps; // NumberInputButtonCaps entries; 0 when none
};

void InitHidDevice(HidDeviceInfo* device); // an empty record
bool EnumerateHidDevices(HidDeviceInfo** list, DWORD* count);
bool OpenHidDevice(const char* path, HidDeviceInfo* device);
void ReleaseHidDevice(HidDeviceInfo* device);
void ReleaseHidDeviceKeepHandle(HidDeviceInfo* device);
void ReleaseHidDeviceList(HidDeviceInfo* list, DWORD count);
void FreeHidDeviceList(HidDeviceInfo* list); // the array itself, after its records
// The ReportID of the first input button capability; false when there is none.
bool GetInputButtonReportId(const HidDeviceInfo* device, UCHAR* reportId);
