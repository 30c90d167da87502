// What the HID class calls remember per process for the test API.
#ifndef SIMHID_HID_CALLS_H
#define SIMHID_HID_CALLS_H

#include <windows.h>

void InitHidCalls(); // at process attach
HANDLE LastOpenedHandle(int id);

#endif
