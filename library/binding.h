// Binding the configured slots to present devices, and unbinding them.
// Everything here runs on the hook window's thread, or on the destroy
// export's once the window is gone (service.cpp decides which).
#pragma once
#include <windows.h>
#include "device_match.h"

bool RegisterHidInterfaceNotification(HWND window);
void UnregisterHidInterfaceNotification();
HDEVNOTIFY RegisterHandleNotification(HWND window, HANDLE deviceHandle);
// Unbinds every slot, then binds the present devices that match; true when
// at least one slot was bound. The caller starts the readers.
bool BindConfiguredDevices(HWND window);
// Stops every reader and closes every bound handle.
void UnbindAllDevices();
// Stops the readers of the slots that hold `deviceHandle` and unbinds them;
// false when no slot holds it.
bool UnbindDevice(HANDLE deviceHandle);
bool HandleHeldByAnySlot(HANDLE deviceHandle);
// True when the interface fits a slot that is unbound: the caller rebinds.
bool ArrivalFitsUnboundSlot(const char* interfaceName);
