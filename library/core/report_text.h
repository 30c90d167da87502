// The text of a report on the diagnostic display: each byte as "0x%02X "
// (five characters). A line holds 255 characters, which is 51 bytes; a
// longer report shows its first 50 bytes followed by "...", so the line
// shows that it was cut and never runs past its buffer. Platform-free.
#pragma once
#include <stdint.h>

enum {
    REPORT_LINE_SIZE = 256, // characters of a line, terminator included
    REPORT_LINE_BYTES = 51, // bytes that fit a line whole
    REPORT_CUT_BYTES = 50,  // bytes shown before "..." in a cut line
};

void BuildReportLine(const uint8_t* bytes, uint32_t count, char line[REPORT_LINE_SIZE]);
