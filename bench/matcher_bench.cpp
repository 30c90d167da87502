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
#include <benchmark/benchmark.h>
#include <string.h>
#include "core/matcher.h"
#include "core/process_state.h"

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
    for (int j = 0; j < MAX_REPORT_LENGTH; j++)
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
        ApplyReport(1, report, 8, 8, CountEvent, nullptr);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_EvaluateTypical);
BENCHMARK(BM_EvaluateWorstCase);
BENCHMARK(BM_PhasesTypical);
BENCHMARK_MAIN();
