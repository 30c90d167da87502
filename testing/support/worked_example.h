// The worked example that the tests of the configuration reading, the
// matcher, the notifications and the tool share: seven key definitions
// over two devices, the device sections, and reports with the events they
// give, in order.
//
// Key 1 and Key 2 are the receiver's (report ID 3: byte 1 exactly equal to
// 0D; any byte from byte 2 on with a bit of 80); Key 3 and Key 5 the
// keypad's (no report IDs: byte 1 exactly with none of the bits of 01;
// byte 2 exactly equal to 05). Key 4 is dropped (compare value 0) and
// reading goes on; Key 6 ends the list (compare mode 3), so Key 7 is never
// read: four definitions in all. The keypad has "Simulate KeyUp".
#pragma once
#include <stdint.h>
#include <vector>

namespace WorkedExample {

const char* const keys = "[USB KeyCodes]\n"
                         "Key 1=1,1,3,1,1,0,0D,0100 ;power\n"
                         "Key 2=1,1,3,2,0,1,80,0101\n"
                         "Key 3=2,0,0,1,1,2,01,0200\n"
                         "Key 4=2,0,0,2,1,0,00,0201\n"
                         "Key 5=2,0,0,2,1,0,05,0202\n"
                         "Key 6=2,0,0,2,1,3,05,0203\n"
                         "Key 7=2,0,0,2,1,0,06,0204\n";

const char* const devices = "[HID Info]\nHID 1=Receiver\nHID 2=Keypad\n"
                            "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nProduct ID=456\n"
                            "Input Button Report ID=3\n"
                            "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                            "Input Button Report ID=0\nSimulate KeyUp=1\n";

const int acceptedKeys = 4;

struct Event {
    uint16_t keyCode;
    uint32_t count; // 0 for a release
};

struct Row {
    const char* name;
    uint16_t device;
    std::vector<uint8_t> bytes;
    std::vector<Event> events; // in the order they go out
};

// Delivered one after the other from the released state.
inline const std::vector<Row>& Reports() {
    static const std::vector<Row> rows = {
        {"power pressed", 1, {0x03, 0x0D, 0x00, 0x00}, {{0x100, 1}}},
        {"power repeats", 1, {0x03, 0x0D, 0x00, 0x00}, {{0x100, 2}}},
        {"power and the bit of key 2", 1, {0x03, 0x0D, 0x80, 0x81}, {{0x100, 3}, {0x101, 2}}},
        {"a keypad report releases both", 2, {0x00, 0x00}, {{0x100, 0}, {0x101, 0}}},
        {"another report ID matches nothing", 1, {0x04, 0x0D, 0x80, 0x00}, {}},
    };
    return rows;
}

} // namespace WorkedExample
