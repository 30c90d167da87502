// The server side of the devices that this process added: the named pipe
// instances that clients of each device connect to.
#ifndef SIMHID_PIPE_SERVER_H
#define SIMHID_PIPE_SERVER_H

#include <windows.h>
#include "simhid.h"

void InitServing(); // at process attach

// Starts serving device `id` in table place `place`: its path can be opened
// when this returns (or, with SIM_OPEN_REFUSED, is held busy).
bool ServeDevice(int place, int id, const SimHidDevice& device);
// Breaks every handle of the device and stops serving it.
void StopServing(int place);

// -1 when this process does not serve device `id` in `place`.
int WriteToClients(int place, int id, const void* bytes, DWORD length);
// Looks at the device's instances now, so the count is exact when it returns.
int CountClients(int place, int id);
// Waits at most timeoutMs for a client of the device to come or go, or for
// a message for this thread; false when this process does not serve it.
bool WaitForClientChange(int place, int id, DWORD timeoutMs);
// Takes in the clients that have connected and listens anew at once, instead
// of when the device's thread runs next.
void RefreshServing(int place, int id);

#endif
