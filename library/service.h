// The service behind the hook window: its one start, rebind and teardown,
// and the binding changes that broadcasts, rescans and closes bring, which
// it records and carries out on the window's thread, never inside a stop.
// The hook window's handlers, the exports and WM_DESTROY all come here.
#pragma once
#include <windows.h>

// WM_CREATE: the key and device definitions, the interface notification,
// the binding and the readers; false refuses the window.
bool StartService(HWND window);
// Releases the service: every reader stopped, every device closed, the
// notifications unregistered, nothing recorded left. `window` is the
// window that goes (NULL for a service whose window ended with its
// thread); hookWindow is cleared when it is that window.
void StopService(HWND window);

// The window's messages that change a binding. Each records its change and
// carries out what is recorded unless a stop waits on this thread; then
// the stop's owner carries it out after the stop.
void OnServiceRescan(HWND window);
void OnServiceDeviceChange(HWND window, WPARAM event, LPARAM header);
void OnServicePowerBroadcast(HWND window, WPARAM powerEvent);
void OnServiceClose(HWND window, LPARAM lParam);
// WM_DESTROY: the teardown, or inside a stop its record for the stop's owner.
void OnServiceDestroy(HWND window);
// UM_CARRY_OUT_CHANGES and UM_SUSPEND_MARK, which the service posts itself.
void OnCarryOutChanges(HWND window);
void OnSuspendMark(WPARAM mark);
