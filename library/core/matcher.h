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

// The bytes a REPORT_END count stands for: 0, and any count above
// MAX_REPORT_LENGTH, mean MAX_REPORT_LENGTH.
uint32_t ReportByteCount(uint32_t count);

// The value test of one byte: equal, any bit of or none of the bits of the
// compare value. A zero byte never passes.
bool PassesValueTest(const KeyDefinition* d, uint8_t byteValue);
// The report-ID test: none asked for, or byte 0 is the report ID.
bool PassesReportIdTest(const KeyDefinition* d, uint8_t firstByte);

// One definition against one report, and why it did or did not match.
struct DefinitionMatch {
    bool deviceDiffers;   // the definition belongs to another device
    bool reportIdDiffers; // the report-ID test fails
    bool beyondReport;    // exact position at or beyond the report's length
    uint32_t first, end;  // positions tested: first .. end-1
    uint32_t matches;     // matching bytes in that range; 0 when a test above fails
    uint32_t zeroBytes;   // zero bytes in that range, which never match
    uint32_t firstMatch;  // position of the first matching byte (with matches > 0)
};

// Evaluates `d` against bytes 0 .. count-1 of `report` (a count as
// ReportByteCount takes it) from `deviceNumber`, by the rules the matching
// pass applies; `report` holds MAX_REPORT_LENGTH bytes. `matches` is what
// the pass adds to the definition's count.
DefinitionMatch MatchDefinition(const KeyDefinition* d, uint16_t deviceNumber,
                                const uint8_t* report, uint32_t count);

// The matching pass and the event pass of one report of `deviceNumber`
// over `table` (its run-time fields change): bytes 0 .. count-1 of
// `report` (MAX_REPORT_LENGTH bytes), the count as ReportByteCount takes it.
void EvaluateReportOn(KeyTable* table, const uint8_t* report, uint16_t deviceNumber, uint32_t count,
                      KeyEventSink sink, void* context);

// EvaluateReportOn over the process-wide keyTable and ReportBuffer.
void EvaluateReport(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context);
