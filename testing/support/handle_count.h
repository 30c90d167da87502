// The number of handles and of threads this process holds, for tests that
// check that rounds of work leave none behind. Header-only, so that the
// tests' child programs, which link no test support library, count the
// same way.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

// Values probed past the highest open handle before the count ends: 4 096
// handles, far more than any test program opens and then closes at once.
const ULONG_PTR HANDLE_PROBE_GAP = 4096 * 4;

// 0 when no count could be had. GetProcessHandleCount gives 0 under Wine
// (seen under Wine 8), so the count then probes this process's own handle
// values, which are multiples of 4, given lowest free first. The system's
// list of every process's handles (NtQuerySystemInformation) is not asked:
// Wine 8's server walks every process's table for it and crashes on a
// table that is empty (a process that is starting or ending), which ends
// every process of the prefix with it.
inline DWORD OwnHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    count = 0;
    DWORD flags;
    for (ULONG_PTR value = 4, highest = 0; value < highest + HANDLE_PROBE_GAP; value += 4) {
        if (GetHandleInformation((HANDLE)value, &flags)) {
            count++;
            highest = value;
        }
    }
    return count;
}

// The threads of this process; 0 when no snapshot could be had.
inline DWORD OwnThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}
