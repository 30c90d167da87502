// One UM_REPORT_DATA phase as it travels in wParam and lParam: the device
// number in the high word of wParam and the phase in its low word, the byte
// position (the byte count for REPORT_END) in the high word of lParam and
// the byte in its low byte. The readers, the tests and the benchmarks pack
// phases here and the hook window and the tools unpack them here, so the
// layout is written once. Only the low 32 bits count in 64 bits too.
// Platform-free: WPARAM is uintptr_t and LPARAM intptr_t in both widths.
#pragma once
#include <stdint.h>

struct ReportPhaseFields {
    uint16_t deviceNumber; // 1-based device number (slotIndex + 1)
    uint16_t phase;        // ReportPhase (matcher.h)
    uint16_t position;     // REPORT_BYTE: byte position; REPORT_END: byte count (0 stands for 256)
    uint8_t byteValue;     // REPORT_BYTE: the byte
};

inline uintptr_t ReportPhaseWParam(uint16_t deviceNumber, uint16_t phase) {
    return ((uintptr_t)deviceNumber << 16) | phase;
}

inline intptr_t ReportPhaseLParam(uint16_t position, uint8_t byteValue) {
    return (intptr_t)(((uint32_t)position << 16) | byteValue);
}

inline ReportPhaseFields UnpackReportPhase(uintptr_t wParam, intptr_t lParam) {
    ReportPhaseFields f;
    f.deviceNumber = (uint16_t)(wParam >> 16);
    f.phase = (uint16_t)wParam;
    f.position = (uint16_t)((uintptr_t)lParam >> 16);
    f.byteValue = (uint8_t)lParam;
    return f;
}
