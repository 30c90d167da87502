// One reader thread per bound slot, delivering reports to the hook window.
#pragma once
#include <windows.h>

bool StartAllReaders();
bool StopAllReaders();
bool StartReader(unsigned slotIndex);
bool StopReader(unsigned slotIndex);
// True while this thread waits in a stop for a reader to end, handling the
// messages other threads send meanwhile.
bool StopWaitingOnThisThread();
