// Matching runs in two passes so that every event of one report goes out in
// table order after all matches are known: the matching pass marks `hit`
// and counts matching bytes into `repeatCount`, the event pass turns hits
// into presses or repeats and held entries without a hit into releases. The
// event pass covers every entry, so a report of any device releases the held
// keys of all others.
#include "matcher.h"

uint8_t ReportBuffer[REPORT_BUFFER_SIZE];
KeyTable keyTable;

static bool ByteMatches(const KeyDefinition* d, uint8_t b) {
    switch (d->compareMode) {
    case COMPARE_EQUAL:
        return b == d->compareValue;
    case COMPARE_ANY_BIT:
        return (b & d->compareValue) != 0;
    case COMPARE_NO_BIT:
        return (b & d->compareValue) == 0;
    default:
        return false;
    }
}

static void MatchDefinition(KeyDefinition* d, uint32_t count) {
    for (uint32_t j = 0; j < count; j++) {
        uint8_t b = ReportBuffer[j];
        if (b == 0)
            continue; // a zero byte never matches, in any mode
        if (d->exactPosition ? j != d->bytePosition : j < d->bytePosition)
            continue;
        if (!ByteMatches(d, b))
            continue;
        if (d->held) {
            d->repeatCount++;
        } else {
            d->held = 1;
            d->repeatCount = 1;
        }
        d->hit = 1;
    }
}

void EvaluateReport(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context) {
    if (count == 0 || count > REPORT_BUFFER_SIZE)
        count = REPORT_BUFFER_SIZE;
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
        for (int i = 0; i < REPORT_BUFFER_SIZE; i++)
            ReportBuffer[i] = 0;
        break;
    case REPORT_BYTE:
        if (position < REPORT_BUFFER_SIZE)
            ReportBuffer[position] = byteValue;
        break;
    case REPORT_END:
        EvaluateReport(deviceNumber, position, sink, context);
        break;
    default:
        break;
    }
}
