// One reader thread per bound slot, delivering reports to the hook window.
#pragma once
#include <windows.h>

bool StartAllReaders();
bool StopAllReaders();
bool StartReader(unsigned slotIndex);
bool StopReader(unsigned slotIndex);
