// The simulated devices that answer to samples/Quenvale.CFG, for the demo
// and the samples' tests. The remote control sends report ID 3 with the
// button's code in byte 1; the keypad has no report IDs (the system puts a 0
// first), modifiers in byte 1 and keys in bytes 3 to 8.
#pragma once
#include "simhid.h"

inline SimHidDevice RemoteControl() {
    return SimHidDescription(0x1234, 0x0101, 0x000C, 0x0001, 4, {3});
}

inline SimHidDevice Keypad() {
    return SimHidDescription(0x1234, 0x0102, 0x0001, 0x0006, 9, {0});
}
