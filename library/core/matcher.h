// The key-code matcher: collects the bytes of one report, delivered in the
// phases of UM_REPORT_DATA, in ReportBuffer and evaluates them against
// KeyTable. Every press, repeat and release goes to an event sink; the
// library's sink (notify.cpp) updates the display and posts to the client.
//
// Reports of several readers never mix in the one ReportBuffer because the
// readers serialise their deliveries: a reader holds the delivery lock
// (readers.cpp) from its REPORT_BEGIN to its REPORT_END (and through the
// empty report of Simulate KeyUp), so the window thread sees the phases of
// one report as one unit. The window thread itself never takes that lock.
// Platform-free.
#pragma once
#include "tables.h"

enum ReportPhase {
    REPORT_BEGIN = 0, // clear ReportBuffer
    REPORT_BYTE = 1,  // store one byte at a position
    REPORT_END = 2,   // evaluate the first n bytes (0 stands for 256)
};

// Told of every event: count >= 1 for a press or repeat, 0 for a release.
typedef void (*KeyEventSink)(void* context, uint16_t keyCode, uint32_t count);

// One UM_REPORT_DATA phase. `position` is the high word of lParam (the byte
// position for REPORT_BYTE, the byte count for REPORT_END), `byteValue` its
// low byte. Unknown phases do nothing.
void ApplyReportPhase(uint16_t deviceNumber, uint16_t phase, uint16_t position, uint8_t byteValue,
                      KeyEventSink sink, void* context);

// One whole report in its phases, as a reader delivers it: REPORT_BEGIN,
// REPORT_BYTE for bytes 0 .. byteCount-1, and REPORT_END with `endCount`.
void ApplyReport(uint16_t deviceNumber, const uint8_t* bytes, uint32_t byteCount, uint16_t endCount,
                 KeyEventSink sink, void* context);

// Evaluates bytes 0 .. count-1 of ReportBuffer for `deviceNumber`: the
// matching pass over the definitions of that device, then the event pass over
// every definition. A count of 0, and any count above MAX_REPORT_LENGTH, means MAX_REPORT_LENGTH.
void EvaluateReport(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context);
