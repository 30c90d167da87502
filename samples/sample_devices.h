// The simulated devices that answer to samples/Quenvale.CFG, for the demo
// and the samples' tests. The remote control sends report ID 3 with the
// button's code in byte 1; the keypad has no report IDs (the system puts a 0
// first), modifiers in byte 1 and keys in bytes 3 to 8.
#pragma once
#include "simhid.h"

inline SimHidDevice RemoteControl() {
    SimHidDevice d = {};
    d.vendorId = 0x1234;
    d.productId = 0x0101;
    d.usagePage = 0x000C;
    d.usage = 0x0001;
    d.inputReportLength = 4;
    d.buttonCapCount = 1;
    d.buttonReportIds[0] = 3;
    return d;
}

inline SimHidDevice Keypad() {
    SimHidDevice d = {};
    d.vendorId = 0x1234;
    d.productId = 0x0102;
    d.usagePage = 0x0001;
    d.usage = 0x0006;
    d.inputReportLength = 9;
    d.buttonCapCount = 1;
    d.buttonReportIds[0] = 0;
    return d;
}
