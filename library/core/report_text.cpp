/*
 * Builds a report's display line by appending to the caller's buffer, emptied first.
 */
#include "report_text.h"
#include "../../common/text.h"

void BuildReportLine(const uint8_t* bytes, uint32_t count, char line[REPORT_LINE_SIZE]) {
    line[0] = '\0';
    // 51 bytes fill 255 characters; 52 are cut to 50, making 250 plus 3.
    bool cut = count > REPORT_LINE_BYTES;
    uint32_t shown = cut ? (uint32_t)REPORT_CUT_BYTES : count;
    for (uint32_t k = 0; k < shown; k++) {
        AppendText(line, REPORT_LINE_SIZE, "0x");
        AppendHex(line, REPORT_LINE_SIZE, bytes[k], 2);
        AppendText(line, REPORT_LINE_SIZE, " ");
    }
    if (cut)
        AppendText(line, REPORT_LINE_SIZE, "...");
}
