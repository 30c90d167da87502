// Matching runs in two passes so that every event of one report goes out in
// table order after all matches are known: the matching pass marks `hit`
// and counts matching bytes into `repeatCount`, the event pass turns hits
// into presses or repeats and held entries without a hit into releases. The
// event pass covers every entry, so a report of any device releases the held
// keys of all others. The tables are the caller's: the library passes the
// process-wide ones, the tools tables of their own.
#include "matcher.h"
#include "process_state.h"

uint32_t ReportByteCount(uint32_t count) {
    return count == 0 || count > MAX_REPORT_LENGTH ? (uint32_t)MAX_REPORT_LENGTH : count;
}

// The value test of each mode, written once. A zero byte never passes: a
// zero compare value passes nothing in an equal compare (and no accepted
// definition has one), an any-bit compare cannot hold for zero, and the
// no-bit compare tests for it.
template <uint8_t MODE> static inline bool Passes(uint8_t b, uint8_t v) {
    return MODE == COMPARE_EQUAL     ? b == v && v != 0
           : MODE == COMPARE_ANY_BIT ? (b & v) != 0
                                     : b != 0 && (b & v) == 0;
}

bool PassesValueTest(const KeyDefinition* d, uint8_t byteValue) {
    switch (d->compareMode) {
    case COMPARE_EQUAL:
        return Passes<COMPARE_EQUAL>(byteValue, d->compareValue);
    case COMPARE_ANY_BIT:
        return Passes<COMPARE_ANY_BIT>(byteValue, d->compareValue);
    case COMPARE_NO_BIT:
        return Passes<COMPARE_NO_BIT>(byteValue, d->compareValue);
    default:
        return false;
    }
}

bool PassesReportIdTest(const KeyDefinition* d, uint8_t firstByte) {
    return d->checkReportId == 0 || firstByte == d->reportId;
}

// The loop body is a compare and an add, which the compiler can
// vectorise: the worst case (256 definitions of 256 bytes) stays in
// microseconds.
template <uint8_t MODE>
static uint32_t CountPassing(const uint8_t* b, uint32_t first, uint32_t end, uint8_t v) {
    uint32_t k = 0;
    for (uint32_t j = first; j < end; j++)
        k += Passes<MODE>(b[j], v);
    return k;
}

// The mode is decided once, and the position test becomes the loop's
// bounds.
static uint32_t CountMatchingBytes(const KeyDefinition* d, const uint8_t* b, uint32_t first,
                                   uint32_t end) {
    switch (d->compareMode) {
    case COMPARE_EQUAL:
        return CountPassing<COMPARE_EQUAL>(b, first, end, d->compareValue);
    case COMPARE_ANY_BIT:
        return CountPassing<COMPARE_ANY_BIT>(b, first, end, d->compareValue);
    case COMPARE_NO_BIT:
        return CountPassing<COMPARE_NO_BIT>(b, first, end, d->compareValue);
    default:
        return 0;
    }
}

// The positions a definition tests in a report of `count` bytes
// (ReportByteCount's): the byte at its position alone, or it and every
// later one; an empty range beyond the report.
static void TestedRange(const KeyDefinition* d, uint32_t count, uint32_t* first, uint32_t* end) {
    *first = d->bytePosition;
    if (d->exactPosition)
        *end = *first < count ? *first + 1 : *first;
    else
        *end = count > *first ? count : *first;
}

// What the matching pass adds to one definition's count: nothing for
// another device or a report ID it does not ask for.
static uint32_t MatchingBytes(const KeyDefinition* d, uint16_t deviceNumber, const uint8_t* report,
                              uint32_t count) {
    if (d->deviceNumber != deviceNumber || !PassesReportIdTest(d, report[0]))
        return 0;
    uint32_t first, end;
    TestedRange(d, count, &first, &end);
    return CountMatchingBytes(d, report, first, end);
}

DefinitionMatch MatchDefinition(const KeyDefinition* d, uint16_t deviceNumber,
                                const uint8_t* report, uint32_t count) {
    count = ReportByteCount(count);
    DefinitionMatch m = {};
    m.deviceDiffers = d->deviceNumber != deviceNumber;
    m.reportIdDiffers = !PassesReportIdTest(d, report[0]);
    m.beyondReport = d->exactPosition && d->bytePosition >= count;
    TestedRange(d, count, &m.first, &m.end);
    m.matches = MatchingBytes(d, deviceNumber, report, count);
    bool found = false;
    for (uint32_t j = m.first; j < m.end; j++) {
        m.zeroBytes += report[j] == 0;
        if (m.matches > 0 && !found && PassesValueTest(d, report[j])) {
            m.firstMatch = j;
            found = true;
        }
    }
    return m;
}

// Every matching byte counts once: a released definition is pressed with
// the number of its matching bytes, a held one gains that many.
static void AddMatches(KeyDefinition* d, uint32_t k) {
    if (k == 0)
        return;
    d->repeatCount = d->held ? d->repeatCount + k : k;
    d->held = 1;
    d->hit = 1;
}

void EvaluateReportOn(KeyTable* table, const uint8_t* report, uint16_t deviceNumber, uint32_t count,
                      KeyEventSink sink, void* context) {
    count = ReportByteCount(count);
    // Read once: the stores into the entries would have the compiler read
    // it again at every step (about a sixth of a typical evaluation).
    const uint16_t entries = table->count;
    for (uint16_t i = 0; i < entries; i++) {
        KeyDefinition* d = &table->entries[i];
        AddMatches(d, MatchingBytes(d, deviceNumber, report, count));
    }
    for (uint16_t i = 0; i < entries; i++) {
        KeyDefinition* d = &table->entries[i];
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

void EvaluateReport(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context) {
    EvaluateReportOn(&keyTable, ReportBuffer, deviceNumber, count, sink, context);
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
