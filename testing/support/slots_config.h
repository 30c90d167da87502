// The configuration that tests with several device slots write: slot d
// (1 to `slots`) is section [Dev d], vendor ID 100 + d, report ID 3, and
// byte 1 = 0D of its report is key d00. Header only, so that the child
// host programs use it too.
#pragma once
#include <stdio.h>
#include <string>

inline std::string SlotsConfiguration(int slots) {
    std::string keys = "[USB KeyCodes]\n", hidInfo = "[HID Info]\n", sections;
    char line[128];
    for (int d = 1; d <= slots; d++) {
        snprintf(line, sizeof line, "Key %d=%d,1,3,1,1,0,0D,%02X00\n", d, d, d);
        keys += line;
        snprintf(line, sizeof line, "HID %d=Dev %d\n", d, d);
        hidInfo += line;
        snprintf(line, sizeof line,
                 "[Dev %d]\nUsage=1\nUsagePage=C\nVendor ID=%X\nInput Button Report ID=3\n", d,
                 0x100 + d);
        sections += line;
    }
    return keys + hidInfo + sections;
}
