#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "support/ini_text.h"
#include "support/worked_example.h"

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

// Loads the key definitions of a configuration text into the matcher's
// table, all released.
void LoadIni(const std::string& text) {
    IniText ini{text};
    keyTable = KeyTable();
    keyTable.count = LoadKeyDefinitions(&keyTable, IniRead, &ini, nullptr);
}

// The same for the Key n lines of [USB KeyCodes] alone.
void LoadTable(const std::string& keys) {
    LoadIni("[USB KeyCodes]\n" + keys);
}

// Delivers one report in its phases, as a reader does.
std::vector<Event> Deliver(uint16_t device, std::vector<uint8_t> bytes) {
    std::vector<Event> events;
    ApplyReport(device, bytes.data(), (uint32_t)bytes.size(), (uint16_t)bytes.size(), Record,
                &events);
    return events;
}

struct ReportRow {
    const char* name;
    uint16_t device;
    std::vector<uint8_t> bytes;
    std::vector<Event> events;
};

void PlayRows(const std::vector<ReportRow>& rows) {
    for (const ReportRow& r : rows) {
        std::vector<Event> got = Deliver(r.device, r.bytes);
        EXPECT_EQ(Show(r.events), Show(got)) << r.name;
    }
}

TEST(EvaluateReport, WorkedExample) {
    LoadIni(WorkedExample::keys);
    ASSERT_EQ(WorkedExample::acceptedKeys, keyTable.count);
    std::vector<ReportRow> rows;
    for (const WorkedExample::Row& r : WorkedExample::Reports()) {
        std::vector<Event> events;
        for (const WorkedExample::Event& e : r.events)
            events.push_back({e.keyCode, e.count});
        rows.push_back({r.name, r.device, r.bytes, events});
    }
    PlayRows(rows);
}

TEST(EvaluateReport, SimulatedKeyUpReleasesAtOnce) {
    LoadIni(WorkedExample::keys);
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
        {"a zero byte never matches no-bit", 1, {0x03, 0x00}, {{0x20, 1}}},
        {"0x02 has no bit 0: matches", 1, {0x03, 0x02}, {{0x10, 1}, {0x20, 2}}},
        {"three 3s, bit 0 set at byte 1", 1, {0x03, 0x03, 0x03}, {{0x10, 0}, {0x20, 5}}},
        {"same key code, separate entries", 2, {0x07, 0x00}, {{0x20, 0}, {0x30, 1}}},
        {"release of one, press of the other", 2, {0x00, 0x07}, {{0x30, 0}, {0x30, 1}}},
        {"exact position 1 beyond 1 byte", 2, {0x07}, {{0x30, 1}, {0x30, 0}}},
        {"count 0 evaluates 256 zero bytes", 9, {}, {{0x30, 0}}},
    });
    EXPECT_EQ(0u, keyTable.entries[4].held);
}

TEST(EvaluateReport, TwoMatchingBytesPressWithTwo) {
    LoadTable("Key 1=1,0,0,0,0,1,80,0001\n");
    PlayRows({
        {"two bytes press with 2", 1, {0x80, 0x81, 0x01}, {{1, 2}}},
        {"two more repeat with 4", 1, {0x80, 0x81, 0x01}, {{1, 4}}},
        {"none releases", 1, {0x01}, {{1, 0}}},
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

// The evaluation as the rules state it, written apart from the matcher and
// keeping its own press state, to check the matcher's loops and its
// run-time fields against. A definition's matches are the non-zero bytes,
// among the first `count` (0 and above 256 standing for 256), at a position
// it allows and passing its compare, counted only for its own device and
// when its report-ID test passes. With matches it is pressed or repeated:
// its count grows by them (from 0 when it was released). Without any, a
// held definition is released. The events go out in table order.
struct ReferenceState {
    bool held[MAX_KEY_DEFINITIONS];
    uint32_t count[MAX_KEY_DEFINITIONS];
};

bool ReferenceCompare(uint8_t mode, uint8_t value, uint8_t b) {
    switch (mode) {
    case COMPARE_EQUAL:
        return b == value;
    case COMPARE_ANY_BIT:
        return (b & value) != 0;
    case COMPARE_NO_BIT:
        return (b & value) == 0;
    default:
        return false;
    }
}

uint32_t ReferenceMatches(const KeyDefinition& d, const uint8_t* buffer, uint16_t device,
                          uint32_t count) {
    if (d.deviceNumber != device || (d.checkReportId && buffer[0] != d.reportId))
        return 0;
    uint32_t first = d.bytePosition;
    uint32_t end = d.exactPosition ? first + 1 : count;
    if (end > count)
        end = count;
    uint32_t matches = 0;
    for (uint32_t j = first; j < end; j++)
        matches += buffer[j] != 0 && ReferenceCompare(d.compareMode, d.compareValue, buffer[j]);
    return matches;
}

void ReferenceEvaluate(const KeyTable& table, ReferenceState* state, const uint8_t* buffer,
                       uint16_t device, uint32_t count, std::vector<Event>* events) {
    if (count == 0 || count > 256)
        count = 256;
    for (uint16_t i = 0; i < table.count; i++) {
        uint32_t matches = ReferenceMatches(table.entries[i], buffer, device, count);
        if (matches > 0) {
            state->count[i] = (state->held[i] ? state->count[i] : 0) + matches;
            state->held[i] = true;
            events->push_back({table.entries[i].keyCode, state->count[i]});
        } else if (state->held[i]) {
            state->held[i] = false;
            state->count[i] = 0;
            events->push_back({table.entries[i].keyCode, 0});
        }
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
        ReferenceState reference = {};
        for (int report = 0; report < 4; report++) {
            uint32_t count = (uint32_t)(rand() % 5 ? rand() % 10 : rand() % 300);
            for (int k = 0; k < 256; k++)
                ReportBuffer[k] = (uint8_t)(rand() % 3 ? rand() % 4 : rand());
            uint16_t device = (uint16_t)(1 + rand() % 2);
            std::vector<Event> want, got;
            uint8_t buffer[256];
            memcpy(buffer, ReportBuffer, 256);
            ReferenceEvaluate(keyTable, &reference, buffer, device, count, &want);
            EvaluateReport(device, count, Record, &got);
            ASSERT_EQ(Show(want), Show(got)) << "round " << round << " report " << report;
            for (uint16_t i = 0; i < keyTable.count; i++) {
                ASSERT_EQ(reference.held[i], keyTable.entries[i].held != 0)
                    << "round " << round << " report " << report << " entry " << i;
                ASSERT_EQ(reference.count[i], keyTable.entries[i].repeatCount)
                    << "round " << round << " report " << report << " entry " << i;
            }
        }
    }
}

} // namespace

namespace {

// One line per finding, so that a row's failure shows all of them.
std::string Describe(const DefinitionMatch& m) {
    return std::string(m.deviceDiffers ? "another device; " : "") +
           (m.reportIdDiffers ? "another report ID; " : "") +
           (m.beyondReport ? "beyond the report; " : "") + "bytes " + std::to_string(m.first) +
           ".." + std::to_string(m.end) + ", " + std::to_string(m.matches) + " matching from " +
           std::to_string(m.firstMatch) + ", " + std::to_string(m.zeroBytes) + " zero";
}

// Why one definition did or did not match a report: the tests before the
// bytes, the positions tested and what was found there.
TEST(MatchDefinition, SaysWhy) {
    // Device, report-ID check, report ID, position, exact, mode, value, code.
    const KeyDefinition power = {1, 1, 3, 1, 1, COMPARE_EQUAL, 0x0D, 0x100, 0, 0, 0};
    const KeyDefinition volume = {1, 1, 3, 2, 0, COMPARE_ANY_BIT, 0x80, 0x101, 0, 0, 0};
    const KeyDefinition noBit = {2, 0, 0, 1, 1, COMPARE_NO_BIT, 0x01, 0x200, 0, 0, 0};
    const KeyDefinition anyId = {2, 0, 0, 0, 0, COMPARE_EQUAL, 0x05, 0x202, 0, 0, 0};
    const struct Row {
        const char* name;
        KeyDefinition d;
        uint16_t device;
        std::vector<uint8_t> report;
        uint32_t count;
        DefinitionMatch expected;
    } rows[] = {
        {"press", power, 1, {0x03, 0x0D, 0, 0}, 4, {false, false, false, 1, 2, 1, 0, 1}},
        {"another device", power, 2, {0x03, 0x0D}, 2, {true, false, false, 1, 2, 0, 0, 0}},
        {"another report ID", power, 1, {0x04, 0x0D}, 2, {false, true, false, 1, 2, 0, 0, 0}},
        {"exact position beyond", power, 1, {0x03}, 1, {false, false, true, 1, 1, 0, 0, 0}},
        {"from byte 2 on: two bytes",
         volume,
         1,
         {0x03, 0x80, 0x00, 0x81, 0x80},
         5,
         {false, false, false, 2, 5, 2, 1, 3}},
        {"count 0 is 256 bytes",
         volume,
         1,
         {0x03, 0x00, 0x80},
         0,
         {false, false, false, 2, MAX_REPORT_LENGTH, 1, MAX_REPORT_LENGTH - 3, 2}},
        {"range starts beyond the count",
         volume,
         1,
         {0x03},
         1,
         {false, false, false, 2, 2, 0, 0, 0}},
        {"no bit: a zero byte never matches",
         noBit,
         2,
         {0x00, 0x00},
         2,
         {false, false, false, 1, 2, 0, 1, 0}},
        {"no bit of 01", noBit, 2, {0x00, 0x02}, 2, {false, false, false, 1, 2, 1, 0, 1}},
        {"byte 0 counts when no ID is asked",
         anyId,
         2,
         {0x05, 0x00, 0x05},
         3,
         {false, false, false, 0, 3, 2, 1, 0}},
    };
    for (const Row& r : rows) {
        uint8_t report[MAX_REPORT_LENGTH] = {};
        memcpy(report, r.report.data(), r.report.size());
        DefinitionMatch m = MatchDefinition(&r.d, r.device, report, r.count);
        EXPECT_EQ(Describe(r.expected), Describe(m)) << r.name;
    }
}

// The evaluation over tables of the caller's own leaves the process-wide
// ones alone, keeps each table's press state apart, and gives the events
// the process-wide evaluation gives for the same definitions.
TEST(EvaluateReportOn, TablesOfTheCallersOwn) {
    LoadIni(WorkedExample::keys);
    static KeyTable mine, other;
    mine = keyTable;
    other = keyTable;
    uint8_t report[MAX_REPORT_LENGTH] = {0x03, 0x0D};
    std::vector<Event> first, second, wide;
    EvaluateReportOn(&mine, report, 1, 4, Record, &first);
    EXPECT_EQ("(256,1)", Show(first));
    EXPECT_EQ(0u, keyTable.entries[0].held) << "the process-wide table is untouched";
    EXPECT_EQ(0u, other.entries[0].held) << "another table is untouched";
    EvaluateReportOn(&mine, report, 1, 4, Record, &second);
    EXPECT_EQ("(256,2)", Show(second)) << "the table keeps its own press state";
    memcpy(ReportBuffer, report, sizeof report);
    EvaluateReport(1, 4, Record, &wide);
    EXPECT_EQ(Show(first), Show(wide));
}

// A definition's matching bytes as MatchDefinition tells them are what the
// matching pass adds to its count, on random definitions and reports.
TEST(MatchDefinition, AgreesWithTheMatchingPass) {
    srand(11);
    for (int round = 0; round < 3000; round++) {
        KeyTable table = {};
        table.count = 1;
        KeyDefinition& d = table.entries[0];
        d = {(uint16_t)(1 + rand() % 2),
             (uint32_t)(rand() % 2),
             (uint8_t)(rand() % 3),
             (uint8_t)(rand() % 2 ? rand() % 8 : rand()),
             (uint32_t)(rand() % 2),
             (uint8_t)(rand() % 4),
             (uint8_t)(rand() % 5 ? 1 << (rand() % 8) : rand()),
             1,
             0,
             0,
             0};
        uint8_t report[MAX_REPORT_LENGTH];
        for (int k = 0; k < MAX_REPORT_LENGTH; k++)
            report[k] = (uint8_t)(rand() % 3 ? rand() % 4 : rand());
        uint32_t count = (uint32_t)(rand() % 5 ? rand() % 10 : rand() % 300);
        uint16_t device = (uint16_t)(1 + rand() % 2);
        DefinitionMatch m = MatchDefinition(&d, device, report, count);
        uint32_t pressed = 0;
        EvaluateReportOn(
            &table, report, device, count, [](void* c, uint16_t, uint32_t n) { *(uint32_t*)c = n; },
            &pressed);
        ASSERT_EQ(pressed, m.matches) << "round " << round;
        if (m.matches > 0) {
            ASSERT_TRUE(PassesValueTest(&d, report[m.firstMatch])) << "round " << round;
        }
    }
}

} // namespace
