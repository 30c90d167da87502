// EvaluateReport natively, with Google Benchmark: the evaluation that every
// REPORT_END runs on the hook window's thread while the reader waits.
//
//  - Typical: 50 definitions over two devices (25 each, report-ID test on,
//    one exact byte position each, equal compare), an 8-byte report of
//    device 1 that holds one definition pressed: one repeat event per
//    evaluation.
//  - Worst case: 256 definitions, all of the reported device, each testing
//    every position for any bit, and a 256-byte report with no zero byte:
//    256 × 256 matching bytes and 256 events per evaluation.
//
// The event sink only counts; the library's sink also posts one message per
// event, which the Wine benchmarks measure with the rest of a delivery.
//
// BM_RestructuredWorstCase measures a sketch of the same evaluation with the
// byte loop restructured (see RestructuredEvaluate): the figure the worst
// case could reach. Before any benchmark runs, the sketch is checked against
// EvaluateReport on random tables and reports: same events, same state.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "matcher.h"

namespace {

uint32_t eventCount;

void CountEvent(void*, uint16_t, uint32_t) {
    eventCount++;
}

KeyDefinition Definition(uint16_t device, uint32_t checkId, uint8_t id, uint8_t position,
                         uint32_t exact, uint8_t mode, uint8_t value, uint16_t keyCode) {
    KeyDefinition d = {};
    d.deviceNumber = device;
    d.checkReportId = checkId;
    d.reportId = id;
    d.bytePosition = position;
    d.exactPosition = exact;
    d.compareMode = mode;
    d.compareValue = value;
    d.keyCode = keyCode;
    return d;
}

void TypicalTable() {
    keyTable = KeyTable();
    for (uint16_t i = 0; i < 50; i++) {
        uint16_t device = (uint16_t)(1 + i / 25);
        uint8_t position = (uint8_t)(1 + i % 7);
        uint8_t value = (uint8_t)(0x10 + i);
        keyTable.entries[i] =
            Definition(device, 1, 0x02, position, 1, COMPARE_EQUAL, value, (uint16_t)(0x100 + i));
    }
    keyTable.count = 50;
    memset(ReportBuffer, 0, sizeof ReportBuffer);
    // Report ID 2; byte 3 matches definition 2 (position 3, value 0x12).
    const uint8_t report[8] = {0x02, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00};
    memcpy(ReportBuffer, report, sizeof report);
}

void WorstTable() {
    keyTable = KeyTable();
    for (uint16_t i = 0; i < MAX_KEY_DEFINITIONS; i++)
        keyTable.entries[i] = Definition(1, 0, 0, 0, 0, COMPARE_ANY_BIT, 0xFF, i);
    keyTable.count = MAX_KEY_DEFINITIONS;
    for (int j = 0; j < REPORT_BUFFER_SIZE; j++)
        ReportBuffer[j] = (uint8_t)(1 + j % 255);
}

void BM_EvaluateTypical(benchmark::State& state) {
    TypicalTable();
    eventCount = 0;
    for (auto _ : state) {
        EvaluateReport(1, 8, CountEvent, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["events/eval"] =
        benchmark::Counter((double)eventCount / (double)state.iterations());
}

void BM_EvaluateWorstCase(benchmark::State& state) {
    WorstTable();
    eventCount = 0;
    for (auto _ : state) {
        EvaluateReport(1, 256, CountEvent, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["events/eval"] =
        benchmark::Counter((double)eventCount / (double)state.iterations());
    // The counts grow by 256 per evaluation and would wrap after 2^24 of
    // them; far beyond any run here.
}

// The whole UM_REPORT_DATA sequence of the typical report as the window
// procedure applies it: REPORT_BEGIN, eight REPORT_BYTE, REPORT_END.
void BM_PhasesTypical(benchmark::State& state) {
    TypicalTable();
    const uint8_t report[8] = {0x02, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00};
    for (auto _ : state) {
        ApplyReportPhase(1, REPORT_BEGIN, 0, 0, CountEvent, nullptr);
        for (uint16_t k = 0; k < 8; k++)
            ApplyReportPhase(1, REPORT_BYTE, k, report[k], CountEvent, nullptr);
        ApplyReportPhase(1, REPORT_END, 8, 0, CountEvent, nullptr);
        benchmark::ClobberMemory();
    }
}

// The matching bytes of one definition, counted in a register: the mode is
// decided once per definition, the position test becomes the loop's bounds,
// and the loop body is a compare and an add, which the compiler vectorises.
// A zero byte never matches: an equal compare has a non-zero value in every
// accepted definition (and a zero value matches nothing here either), an
// any-bit compare cannot hold for zero, and the no-bit compare tests it.
uint32_t CountMatches(const KeyDefinition* d, uint32_t count) {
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

void RestructuredEvaluate(uint16_t deviceNumber, uint32_t count, KeyEventSink sink, void* context) {
    if (count == 0 || count > REPORT_BUFFER_SIZE)
        count = REPORT_BUFFER_SIZE;
    for (uint16_t i = 0; i < keyTable.count; i++) {
        KeyDefinition* d = &keyTable.entries[i];
        if (d->deviceNumber != deviceNumber || (d->checkReportId && ReportBuffer[0] != d->reportId))
            continue;
        uint32_t k = CountMatches(d, count);
        if (k == 0)
            continue;
        d->repeatCount = d->held ? d->repeatCount + k : k;
        d->held = 1;
        d->hit = 1;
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
        sink(context, d->keyCode, d->repeatCount);
    }
}

void RecordEvent(void* context, uint16_t keyCode, uint32_t count) {
    static_cast<std::vector<uint32_t>*>(context)->push_back((uint32_t)keyCode << 16 ^ count);
}

// The sketch against the library on random tables and reports, both run
// from the same state; any difference ends the program before it measures.
void CheckRestructuredAgrees() {
    srand(1);
    for (int round = 0; round < 2000; round++) {
        keyTable = KeyTable();
        keyTable.count = (uint16_t)(rand() % (MAX_KEY_DEFINITIONS + 1));
        for (uint16_t i = 0; i < keyTable.count; i++) {
            KeyDefinition& d = keyTable.entries[i];
            d.deviceNumber = (uint16_t)(1 + rand() % 2);
            d.checkReportId = rand() % 2;
            d.reportId = (uint8_t)(rand() % 4);
            d.bytePosition = (uint8_t)rand();
            d.exactPosition = rand() % 2;
            d.compareMode = (uint8_t)(rand() % 4);
            d.compareValue = (uint8_t)(rand() % 3 == 0 ? rand() % 4 : rand());
            d.keyCode = i;
            d.held = rand() % 2;
            d.repeatCount = d.held ? 1 + rand() % 5 : 0;
        }
        for (int j = 0; j < REPORT_BUFFER_SIZE; j++)
            ReportBuffer[j] = (uint8_t)(rand() % 3 == 0 ? 0 : rand());
        uint16_t device = (uint16_t)(1 + rand() % 2);
        uint32_t count = (uint32_t)(rand() % 300);
        static KeyTable start, library;
        start = keyTable;
        std::vector<uint32_t> want, got;
        EvaluateReport(device, count, RecordEvent, &want);
        library = keyTable;
        keyTable = start;
        RestructuredEvaluate(device, count, RecordEvent, &got);
        bool same = want == got;
        for (uint16_t i = 0; i < keyTable.count && same; i++) {
            same = library.entries[i].held == keyTable.entries[i].held &&
                   library.entries[i].hit == keyTable.entries[i].hit &&
                   library.entries[i].repeatCount == keyTable.entries[i].repeatCount;
        }
        if (!same) {
            fprintf(stderr, "the restructured evaluation differs in round %d\n", round);
            exit(1);
        }
    }
}

void BM_RestructuredWorstCase(benchmark::State& state) {
    WorstTable();
    eventCount = 0;
    for (auto _ : state) {
        RestructuredEvaluate(1, 256, CountEvent, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["events/eval"] =
        benchmark::Counter((double)eventCount / (double)state.iterations());
}

} // namespace

BENCHMARK(BM_EvaluateTypical);
BENCHMARK(BM_EvaluateWorstCase);
BENCHMARK(BM_PhasesTypical);
BENCHMARK(BM_RestructuredWorstCase);

int main(int argc, char** argv) {
    CheckRestructuredAgrees();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
