// Binding the configured slots to present devices, and the device and
// power broadcasts that change it.
#pragma once
#include <windows.h>
#include "hid_devices.h"
#include "tables.h"

bool RegisterHidInterfaceNotification(HWND window);
void UnregisterHidInterfaceNotification();
HDEVNOTIFY RegisterHandleNotification(HWND window, HANDLE deviceHandle);
bool BindConfiguredDevices(HWND window);
bool UnbindAllDevices(HWND window);
bool DeviceMatchesSlot(const HidDeviceInfo* device, const DeviceSlot* slot);
// The broadcasts: recorded, then carried out unless a stop waits.
void OnDeviceChange(HWND window, WPARAM event, LPARAM header);
void OnPowerBroadcast(HWND window, WPARAM powerEvent);
// What they do when carried out: an arrival that fits an unbound slot
// unbinds all and posts a rescan; a removal stops and unbinds the slots that
// hold the handle.
void ExamineArrival(HWND window, const char* interfaceName);
void UnbindRemovedDevice(HANDLE handle);
