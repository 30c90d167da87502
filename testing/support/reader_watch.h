// The reads that a hosted Quenvale.dll's readers make, seen through its
// import table: for each device, how many reads were left pending and
// whether its reader waits in one now. A reader delivers a report with
// sends to the hook window before it issues its next read, so once a read
// issued after a report was written stays pending, that report has been
// delivered in full: a test waits for this instead of sleeping.
#pragma once
#include <windows.h>
#include <string>

// Points `module`'s ReadFile, GetOverlappedResult and CancelIoEx at the
// watch (calling through to the system's); false when one is not imported.
bool WatchReads(HMODULE module);

// The reads of the device at `devicePath` (as the device interface names
// it, "\\.\pipe\...") that were left pending so far, by any handle.
LONG PendingReads(const std::string& devicePath);

// Handles this thread's messages (a reader may be blocked sending to a
// window of it) until a reader waits in a pending read of the device that
// has not completed, one that is pending read number `after` + 1 or later;
// false after `timeoutMs`. With `after` 0 it waits until the reader has
// taken everything written so far; with a PendingReads() taken while the
// reader waited before reports were written, until it has taken those.
// Meant for a device that one reader reads.
bool PumpUntilReaderWaits(const std::string& devicePath, LONG after, DWORD timeoutMs);
