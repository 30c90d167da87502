// Matching runs in two passes so that every event of one report goes out in
// table order after all matches are known: the matching pass marks `hit`
// and counts matching bytes into `repeatCount`, the event pass turns hits
// into presses or repeats and held entries without a hit into releases. The
// event pass covers every entry, so a report of any device releases the held
// keys of all others.
#include "matcher.h"
#include "process_state.h"

// The matching bytes of one definition. The mode is decided once, the
// position test becomes the loop's bounds, and the loop body is a compare
// and an add, which the compiler can vectorise: the worst case (256
// definitions of 256 bytes) stays in microseconds. A zero byte never
// matches: an equal compare has a non-zero value in every accepted
// definition, an any-bit compare cannot hold for zero, and the no-bit
// compare tests for it.
static uint32_t CountMatchingBytes(const KeyDefinition* d, uint32_t count) {
    uint32_t first = d->bytePosition, end = count;
    if (d->exactPosition) {
        if (first >= count)
            return 0;
        end = first + 1;
    }
    const uint8_t* b = ReportBuffer;
    const uint8_t v = d->compareValue;
    uint32_t k = 0;
    switch (d->compareMode) {
    case COMPARE_EQUAL:
        if (v == 0)
            return 0;
        for (uint32_t j = first; j < end; j++)
            k += b[j] == v;
        break;
    case COMPARE_ANY_BIT:
        for (uint32_t j = first; j < end; j++)
            k += (b[j] & v) != 0;
        break;
    case COMPARE_NO_BIT:
        for (uint32_t j = first; j < end; j++)
            k += b[j] != 0 && (b[j] & v) == 0;
        break;
    default:
        break;
    }
    return k;
}

// Every matching byte counts once: a released definition is pressed with
// the number of its matching bytes, a held one gains that many.
static void MatchDefinition(KeyDefinition* d, uint32_t count) {
    uint32_t k = CountMatchingBytes(d, count);
    if (k == 0)
        return;
    d->repeatCount = d->held ? d->repeatCount + k : k;
    d->held = 1;
    d->hit = 1;
}

void EvaluateReport(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context) {
    if (count == 0 || count > MAX_REPORT_LENGTH)
        count = MAX_REPORT_LENGTH;
    for (uint16_t i = 0; i < keyTable.count; i++) {
        KeyDefinition* d = &keyTable.entries[i];
        if (d->deviceNumber != deviceNumber)
            continue;
        if (d->checkReportId && ReportBuffer[0] != d->reportId)
            continue;
        MatchDefinition(d, count);
    }
    for (uint16_t i = 0; i < keyTable.count; i++) {
        KeyDefinition* d = &keyTable.entries[i];
        if (d->hit) {
            d->hit = 0;
        } else if (d->held) {
            d->held = 0;
            d->repeatCount = 0;
        } else {
            continue;
        }
        if (sink)
            sink(context, d->keyCode, d->repeatCount);
    }
}

void ApplyReportPhase(uint16_t deviceNumber, uint16_t phase, uint16_t position, uint8_t byteValue,
                      KeyEventSink sink, void* context) {
    switch (phase) {
    case REPORT_BEGIN:
        for (int i = 0; i < MAX_REPORT_LENGTH; i++)
            ReportBuffer[i] = 0;
        break;
    case REPORT_BYTE:
        if (position < MAX_REPORT_LENGTH)
            ReportBuffer[position] = byteValue;
        break;
    case REPORT_END:
        EvaluateReport(deviceNumber, position, sink, context);
        break;
    default:
        break;
    }
}

void ApplyReport(uint16_t deviceNumber, const uint8_t* bytes, uint32_t byteCount, uint16_t endCount,
                 KeyEventSink sink, void* context) {
    ApplyReportPhase(deviceNumber, REPORT_BEGIN, 0, 0, sink, context);
    for (uint32_t k = 0; k < byteCount; k++)
        ApplyReportPhase(deviceNumber, REPORT_BYTE, (uint16_t)k, bytes[k], sink, context);
    ApplyReportPhase(deviceNumber, REPORT_END, endCount, 0, sink, context);
}
