// Enumeration of the present HID interfaces, each opened for overlapped
// I/O with the capabilities that binding compares.
#pragma once
#include <windows.h>
// mingw-w64's HID headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

struct HidDeviceInfo {
    HANDLE deviceHandle;                // open interface; INVALID_HANDLE_VALUE when none
    PHIDP_PREPARSED_DATA preparsedData; // from HidD_GetPreparsedData; 0 when none
    HIDP_CAPS caps;                     // top-level collection capabilities
    HIDD_ATTRIBUTES attributes;         // vendor and product ID
    HIDP_BUTTON_CAPS* inputButtonCaps;  // NumberInputButtonCaps entries; 0 when none
};

// A record owns what it holds until it is released. Its device handle
// goes to a new owner by hand-over: the owner copies it, and the record's
// copy is cleared (TakeHidDeviceHandle), so that the release closes only
// the handles nobody took.
void InitHidDevice(HidDeviceInfo* device); // an empty record
bool OpenHidDevice(const char* path, HidDeviceInfo* device);
// Everything the record holds: handle, preparsed data, capabilities.
void ReleaseHidDevice(HidDeviceInfo* device);
// The record's handle, which the caller now owns; the record's copy is
// cleared.
HANDLE TakeHidDeviceHandle(HidDeviceInfo* device);
// `*list` gets `*count` records, released together by FreeHidDeviceList.
bool EnumerateHidDevices(HidDeviceInfo** list, DWORD* count);
// Releases each of the `count` records and frees the array (NULL: nothing).
void FreeHidDeviceList(HidDeviceInfo* list, DWORD count);
// The ReportID of the first input button capability; false when there is none.
bool GetInputButtonReportId(const HidDeviceInfo* device, UCHAR* reportId);
