// The number of handles this process holds, for tests that check that
// rounds of work leave none behind.
#pragma once
#include <windows.h>

// 0 when no count could be had. GetProcessHandleCount gives 0 under Wine
// (seen under Wine 8), so the count then comes from the system's handle
// table, which Wine fills (NtQuerySystemInformation with
// SystemExtendedHandleInformation).
DWORD OwnHandleCount();
