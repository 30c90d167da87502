#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "config_read.h"
#include "matcher.h"
#include "process_state.h"
#include "ini_text.h"

namespace {

struct Event {
    uint16_t keyCode;
    uint32_t count;
    bool operator==(const Event& o) const {
        return keyCode == o.keyCode && count == o.count;
    }
};

std::string Show(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events)
        s += "(" + std::to_string(e.keyCode) + "," + std::to_string(e.count) + ")";
    return s;
}

void Record(void* context, uint16_t keyCode, uint32_t count) {
    static_cast<std::vector<Event>*>(context)->push_back({keyCode, count});
}

// Loads key definitions into the matcher's table, all released.
void LoadTable(const std::string& keys) {
    IniText ini{"[USB KeyCodes]\n" + keys};
    keyTable = KeyTable();
    keyTable.count = LoadKeyDefinitions(&keyTable, IniRead, &ini, nullptr);
}

// Delivers one report in its phases, as a reader does.
std::vector<Event> Deliver(uint16_t device, std::vector<uint8_t> bytes) {
    std::vector<Event> events;
    ApplyReport(device, bytes.data(), (uint32_t)bytes.size(), (uint16_t)bytes.size(), Record,
                &events);
    return events;
}

const char* const exampleKeys = "Key 1=1,1,3,1,1,0,0D,0100 ;power\n"
                                "Key 2=1,1,3,2,0,1,80,0101\n"
                                "Key 3=2,0,0,1,1,2,01,0200\n"
                                "Key 4=2,0,0,2,1,0,00,0201\n"
                                "Key 5=2,0,0,2,1,0,05,0202\n";

struct ReportRow {
    uint16_t device;
    std::vector<uint8_t> bytes;
    std::vector<Event> events;
};

void PlayRows(const std::vector<ReportRow>& rows) {
    int row = 0;
    for (const ReportRow& r : rows) {
        std::vector<Event> got = Deliver(r.device, r.bytes);
        EXPECT_EQ(Show(r.events), Show(got)) << "row " << row;
        row++;
    }
}

TEST(EvaluateReport, WorkedExample) {
    LoadTable(exampleKeys);
    ASSERT_EQ(4, keyTable.count);
    PlayRows({
        {1, {0x03, 0x0D, 0x00, 0x00}, {{0x100, 1}}},
        {1, {0x03, 0x0D, 0x00, 0x00}, {{0x100, 2}}},
        {1, {0x03, 0x0D, 0x80, 0x81}, {{0x100, 3}, {0x101, 2}}},
        {2, {0x00, 0x00}, {{0x100, 0}, {0x101, 0}}},
        {1, {0x04, 0x0D, 0x80, 0x00}, {}},
    });
}

TEST(EvaluateReport, SimulatedKeyUpReleasesAtOnce) {
    LoadTable(exampleKeys);
    for (int press = 0; press < 2; press++) {
        std::vector<Event> events = Deliver(1, {0x03, 0x0D, 0x00, 0x00});
        std::vector<Event> keyUp;
        ApplyReportPhase(1, REPORT_BEGIN, 0, 0, Record, &keyUp);
        ApplyReportPhase(1, REPORT_END, 4, 0, Record, &keyUp);
        EXPECT_EQ("(256,1)", Show(events)) << "press " << press;
        EXPECT_EQ("(256,0)", Show(keyUp)) << "press " << press;
    }
}

TEST(EvaluateReport, EdgeCases) {
    // Entry 0: no-bit mask 1 at byte 1 exactly; entry 1: any byte from 0 on
    // equal to 3 (so the report ID byte counts too); entry 2 and 3 share a key
    // code; entry 4 names a device that no slot has.
    LoadTable("Key 1=1,0,0,1,1,2,01,0010\n"
              "Key 2=1,1,3,0,0,0,03,0020\n"
              "Key 3=2,0,0,0,1,0,07,0030\n"
              "Key 4=2,0,0,1,1,0,07,0030\n"
              "Key 5=9,0,0,0,0,1,FF,0090\n");
    PlayRows({
        {1, {0x03, 0x00}, {{0x20, 1}}},                  // zero byte never matches no-bit
        {1, {0x03, 0x02}, {{0x10, 1}, {0x20, 2}}},       // 0x02 has no bit 0: matches
        {1, {0x03, 0x03, 0x03}, {{0x10, 0}, {0x20, 5}}}, // three 3s, bit 0 set at byte 1
        {2, {0x07, 0x00}, {{0x20, 0}, {0x30, 1}}},       // same key code, separate entries
        {2, {0x00, 0x07}, {{0x30, 0}, {0x30, 1}}},       // release of one, press of other
        {2, {0x07}, {{0x30, 1}, {0x30, 0}}},             // exact position 1 beyond 1 byte
        {9, {}, {{0x30, 0}}},                            // count 0 evaluates 256 zero bytes
    });
    EXPECT_EQ(0u, keyTable.entries[4].held);
}

TEST(EvaluateReport, TwoMatchingBytesPressWithTwo) {
    LoadTable("Key 1=1,0,0,0,0,1,80,0001\n");
    PlayRows({
        {1, {0x80, 0x81, 0x01}, {{1, 2}}},
        {1, {0x80, 0x81, 0x01}, {{1, 4}}},
        {1, {0x01}, {{1, 0}}},
    });
}

TEST(ApplyReportPhase, BoundsOfTheBuffer) {
    LoadTable("Key 1=1,0,0,FF,1,0,42,0001\n");
    std::vector<Event> events;
    ApplyReportPhase(1, REPORT_BEGIN, 0, 0, Record, &events);
    ApplyReportPhase(1, REPORT_BYTE, 255, 0x42, Record, &events);
    ApplyReportPhase(1, REPORT_BYTE, 256, 0x99, Record, &events);    // ignored
    ApplyReportPhase(1, REPORT_BYTE, 0xFFFF, 0x99, Record, &events); // ignored
    ApplyReportPhase(1, 3, 0, 0, Record, &events);                   // unknown phase
    ApplyReportPhase(1, REPORT_END, 0, 0, Record, &events);          // 0 means 256
    EXPECT_EQ("(1,1)", Show(events));
    EXPECT_EQ(0x42, ReportBuffer[255]);
    // A count beyond the message's contract is taken as 256, never beyond.
    events.clear();
    ApplyReportPhase(1, REPORT_END, 0xFFFF, 0, Record, &events);
    EXPECT_EQ("(1,2)", Show(events));
    // Bytes stored beyond the count are not looked at.
    events.clear();
    ApplyReportPhase(1, REPORT_END, 255, 0, Record, &events);
    EXPECT_EQ("(1,0)", Show(events));
}

} // namespace

namespace {

// The evaluation written position by position, as the matcher's rules say
// it, to check the matcher's own loop against: for every definition of the
// device whose report-ID test passes, every position j, a non-zero byte at
// an allowed position that passes the compare counts once.
void ReferenceEvaluate(KeyTable* table, const uint8_t* buffer, uint16_t device, uint32_t count,
                       std::vector<Event>* events) {
    if (count == 0 || count > 256)
        count = 256;
    for (uint16_t i = 0; i < table->count; i++) {
        KeyDefinition* d = &table->entries[i];
        if (d->deviceNumber != device || (d->checkReportId && buffer[0] != d->reportId))
            continue;
        for (uint32_t j = 0; j < count; j++) {
            uint8_t b = buffer[j];
            if (b == 0 || (d->exactPosition ? j != d->bytePosition : j < d->bytePosition))
                continue;
            bool match = d->compareMode == COMPARE_EQUAL     ? b == d->compareValue
                         : d->compareMode == COMPARE_ANY_BIT ? (b & d->compareValue) != 0
                         : d->compareMode == COMPARE_NO_BIT  ? (b & d->compareValue) == 0
                                                             : false;
            if (!match)
                continue;
            d->repeatCount = d->held ? d->repeatCount + 1 : 1;
            d->held = 1;
            d->hit = 1;
        }
    }
    for (uint16_t i = 0; i < table->count; i++) {
        KeyDefinition* d = &table->entries[i];
        if (d->hit) {
            d->hit = 0;
        } else if (d->held) {
            d->held = 0;
            d->repeatCount = 0;
        } else {
            continue;
        }
        events->push_back({d->keyCode, d->repeatCount});
    }
}

TEST(EvaluateReport, AgreesWithThePositionByPositionRules) {
    srand(7);
    for (int round = 0; round < 3000; round++) {
        keyTable = KeyTable();
        keyTable.count = (uint16_t)(rand() % 40);
        for (uint16_t i = 0; i < keyTable.count; i++) {
            KeyDefinition& d = keyTable.entries[i];
            d.deviceNumber = (uint16_t)(1 + rand() % 2);
            d.checkReportId = rand() % 2;
            d.reportId = (uint8_t)(rand() % 3);
            d.bytePosition = (uint8_t)(rand() % 2 ? rand() % 8 : rand());
            d.exactPosition = rand() % 2;
            d.compareMode = (uint8_t)(rand() % 4);
            d.compareValue = (uint8_t)(rand() % 5 ? 1 << (rand() % 8) : rand());
            d.keyCode = (uint16_t)i;
        }
        KeyTable reference = keyTable;
        for (int report = 0; report < 4; report++) {
            uint32_t count = (uint32_t)(rand() % 5 ? rand() % 10 : rand() % 300);
            for (int k = 0; k < 256; k++)
                ReportBuffer[k] = (uint8_t)(rand() % 3 ? rand() % 4 : rand());
            uint16_t device = (uint16_t)(1 + rand() % 2);
            std::vector<Event> want, got;
            uint8_t buffer[256];
            memcpy(buffer, ReportBuffer, 256);
            ReferenceEvaluate(&reference, buffer, device, count, &want);
            EvaluateReport(device, count, Record, &got);
            ASSERT_EQ(Show(want), Show(got)) << "round " << round << " report " << report;
        }
    }
}

} // namespace
