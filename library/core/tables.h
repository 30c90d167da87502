// The types of the library's fixed, process-wide tables: the key
// definitions that the matcher applies and the device slots that binding
// and the readers work on. Both are filled by the configuration reading
// (config_read.cpp) and live for the whole life of the process; the tables
// themselves are in process_state.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    MAX_KEY_DEFINITIONS = 256, // entries of KeyTable
    MAX_DEVICE_SLOTS = 40,     // slots of DeviceTable; the device list stops here
};

// The longest report: the size of ReportBuffer, of a reader's read, and the
// longest input report for which binding takes a device. A byte count of 0
// in REPORT_END (matcher.h) stands for this many, as the count travels in
// 16 bits.
enum { MAX_REPORT_LENGTH = 256 };

enum CompareMode : uint8_t {
    COMPARE_EQUAL = 0,   // byte equals compareValue
    COMPARE_ANY_BIT = 1, // byte has at least one bit of compareValue
    COMPARE_NO_BIT = 2,  // byte has none of the bits of compareValue
};

struct KeyDefinition {
    uint16_t deviceNumber;  // 1-based device number (slotIndex + 1) whose reports apply
    uint32_t checkReportId; // non-zero: byte 0 of the report must equal reportId
    uint8_t reportId;       // report ID required when checkReportId is set
    uint8_t bytePosition;   // zero-based position of the byte to test
    uint32_t exactPosition; // non-zero: only bytePosition; zero: bytePosition and later
    uint8_t compareMode;    // CompareMode
    uint8_t compareValue;   // value or bit mask; never 0 in an accepted definition
    uint16_t keyCode;       // the notification's wParam
    uint32_t held;          // run time: 1 from the press to the release
    uint32_t hit;           // run time: 1 while the report under evaluation matched
    uint32_t repeatCount;   // run time: matching bytes since the press; 0 when released
};

struct KeyTable {
    KeyDefinition entries[MAX_KEY_DEFINITIONS];
    uint16_t count; // accepted definitions, in entries[0 .. count-1]
};

// A configured device: what the configuration says of it. The binding's and
// the reader's state of the slot live beside it in the library
// (module_state.h), indexed alike.
struct DeviceSlot {
    uint16_t slotIndex;     // zero-based index; the device number is slotIndex + 1
    uint32_t simulateKeyUp; // non-zero: an empty report follows each report
    uint16_t usage;         // top-level collection usage to match
    uint16_t usagePage;     // top-level collection usage page to match
    uint16_t vendorId;      // vendor ID to match
    uint16_t productId;     // product ID to match; 0 accepts any product
    uint8_t inputReportId;  // report ID of the first input button capability
};

struct DeviceTable {
    DeviceSlot slots[MAX_DEVICE_SLOTS];
    uint16_t count; // accepted slots, in slots[0 .. count-1]
};
