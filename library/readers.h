// One reader thread per bound slot, delivering reports to the hook window.
#pragma once
#include <windows.h>

// The address space each reader thread reserves for its stack (committed
// as it is used). At its deepest, a report delivered in diagnostic mode
// while the window repaints, a reader uses about 1.3 KB of it in 32 bits
// and 2 KB in 64 bits (measured under Wine); the rest is the margin for
// what the system and the host's DLLs run on the thread (thread attach,
// hooks). Without a size of its own a thread reserves the host
// executable's default, 1 or 2 MB, which forty readers would take from a
// 32-bit host's 2 GB.
enum { READER_STACK_RESERVE = 64 * 1024 };

void StartAllReaders();
void StopAllReaders();
bool StartReader(unsigned slotIndex);
bool StopReader(unsigned slotIndex);
// True while this thread waits in a stop for a reader to end, handling the
// messages other threads send meanwhile.
bool StopWaitingOnThisThread();
