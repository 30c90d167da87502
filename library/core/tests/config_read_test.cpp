#include <gtest/gtest.h>
#include <string>
#include "core/config_read.h"
#include "core/numbers.h"
#include "support/ini_text.h"
#include "support/worked_example.h"

namespace {

const std::string exampleFile = std::string("[System]\nAP Name=Key Receiver\nShow Window=1\n") +
                                WorkedExample::keys + WorkedExample::devices;

// The members stand in the order of the comma-separated fields, so an expected row reads like the
// text it comes from.
struct KeyRow {
    uint16_t deviceNumber;
    uint32_t checkReportId;
    uint8_t reportId, bytePosition;
    uint32_t exactPosition;
    uint8_t compareMode, compareValue;
    uint16_t keyCode;
};

// The run-time fields held, repeatCount and hit are not compared here; a test that cares about
// them has to check them itself.
void ExpectEntry(const KeyRow& r, const KeyDefinition& e, const std::string& name) {
    EXPECT_EQ(r.deviceNumber, e.deviceNumber) << name;
    EXPECT_EQ(r.checkReportId, e.checkReportId) << name;
    EXPECT_EQ(r.reportId, e.reportId) << name;
    EXPECT_EQ(r.bytePosition, e.bytePosition) << name;
    EXPECT_EQ(r.exactPosition, e.exactPosition) << name;
    EXPECT_EQ(r.compareMode, e.compareMode) << name;
    EXPECT_EQ(r.compareValue, e.compareValue) << name;
    EXPECT_EQ(r.keyCode, e.keyCode) << name;
}

TEST(LoadDefinitions, WorkedExample) {
    IniText ini{exampleFile};
    KeyTable keys = {};
    uint16_t count = LoadKeyDefinitions(&keys, IniRead, &ini, nullptr);
    // An assertion that ends the test, because the loop below reads this many entries and would
    // otherwise compare some that were not loaded.
    ASSERT_EQ(WorkedExample::acceptedKeys, count);
    const KeyRow expected[WorkedExample::acceptedKeys] = {
        {1, 1, 3, 1, 1, 0, 0x0D, 0x0100},
        {1, 1, 3, 2, 0, 1, 0x80, 0x0101},
        {2, 0, 0, 1, 1, 2, 0x01, 0x0200},
        {2, 0, 0, 2, 1, 0, 0x05, 0x0202},
    };
    for (int i = 0; i < WorkedExample::acceptedKeys; i++)
        ExpectEntry(expected[i], keys.entries[i], "entry " + std::to_string(i));

    DeviceTable devices;
    ASSERT_TRUE(LoadDeviceDefinitions(&devices, IniRead, &ini, nullptr));
    ASSERT_EQ(2, devices.count);
    const DeviceSlot& a = devices.slots[0];
    // Slot indexes count from 0 while the names in the text count from 1, so the device of HID 1
    // has index 0.
    EXPECT_EQ(0, a.slotIndex);
    EXPECT_EQ(1, a.usage);
    EXPECT_EQ(0x0C, a.usagePage);
    EXPECT_EQ(0x123, a.vendorId);
    EXPECT_EQ(0x456, a.productId);
    EXPECT_EQ(3, a.inputReportId);
    EXPECT_EQ(0u, a.simulateKeyUp);
    const DeviceSlot& b = devices.slots[1];
    EXPECT_EQ(1, b.slotIndex);
    EXPECT_EQ(6, b.usage);
    EXPECT_EQ(1, b.usagePage);
    EXPECT_EQ(0, b.productId);
    EXPECT_EQ(0, b.inputReportId);
    EXPECT_EQ(1u, b.simulateKeyUp);
}

// One Key n value on its own: what it becomes.
struct ValueRow {
    const char* value;
    KeyEntryStatus status;
    // Counts from 1, after empty fields are skipped, and is 0 unless the status is
    // KEY_END_MISSING. For "1,1,3,1,1" five fields are there, so it is 6.
    int missingField;
    KeyRow entry; // checked on KEY_ACCEPTED
};

// Leading semicolons are skipped and a later one starts a remark. Runs of commas count as one
// separator, and fields after the eighth are ignored. The first field is decimal, while the byte
// position, compare value and key code are hexadecimal: 10 gives device 10 but position 0x10.
// Values are cut to their field's width before they are tested, so a mode of 100 becomes 0 and is
// accepted, and a compare value of 100 becomes 0 and drops the entry.
const ValueRow valueRows[] = {
    {"1,1,3,1,1,0,0D,0100 ;power button", KEY_ACCEPTED, 0, {1, 1, 3, 1, 1, 0, 0x0D, 0x0100}},
    {";1,0,0,0,0,0,01,0001", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {";;;1,0,0,0,0,0,01,0001;x", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {"1, 0 ,0,0,0 ,0,01,0001", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {"10,0,0,10,0,0,10,10", KEY_ACCEPTED, 0, {10, 0, 0, 0x10, 0, 0, 0x10, 0x0010}},
    {",,1,,0,0,,0,0,0,,01,,0001,,", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {"1,0,0,0,0,0,01,0001,9,9,9", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {"1,0,103,0,0,100,01,1FFFF", KEY_ACCEPTED, 0, {1, 0, 0x03, 0, 0, 0, 0x01, 0xFFFF}},
    {"x,0,0,0,0,0,01,0001", KEY_ACCEPTED, 0, {0, 0, 0, 0, 0, 0, 0x01, 0x0001}},
    {"1,-1,0,0,0,0,01,0001", KEY_ACCEPTED, 0, {1, 0xFFFFFFFF, 0, 0, 0, 0, 0x01, 0x0001}},
    {"1,0,0,0,0,0,0D h,0001 0", KEY_ACCEPTED, 0, {1, 0, 0, 0, 0, 0, 0x0D, 0x0001}},
    {"", KEY_END_ABSENT, 0, {}},
    {";", KEY_END_REMARK_ONLY, 0, {}},
    {";;;", KEY_END_REMARK_ONLY, 0, {}},
    {";;; text after a leading remark is the definition", KEY_END_MISSING, 2, {}},
    {",,,", KEY_END_MISSING, 1, {}},
    {"1,,3,1,1,0,0D,0100", KEY_END_BAD_MODE, 0, {}}, // fields shift: 0D is the mode
    {"1,1,3,1,1", KEY_END_MISSING, 6, {}},
    {"1,1,3,1,1,0", KEY_END_MISSING, 7, {}},
    {"1,1,3,1,1,0,0D", KEY_END_MISSING, 8, {}},
    {"1,1,3,1,1,0,0D;,0100", KEY_END_MISSING, 8, {}},
    {"1,1,3,1,1,3,0D,0100", KEY_END_BAD_MODE, 0, {}},
    {"1,1,3,1,1,103,0D,0100", KEY_END_BAD_MODE, 0, {}},
    {"1,1,3,1,1,3", KEY_END_BAD_MODE, 0, {}}, // the mode is tested before field 7
    {"1,1,3,1,1,0,00,0100", KEY_DROPPED_ZERO, 0, {}},
    {"1,1,3,1,1,0,100,0100", KEY_DROPPED_ZERO, 0, {}},
    {"1,1,3,1,1,0,0", KEY_DROPPED_ZERO, 0, {}}, // dropped before field 8 is looked for
};

TEST(ParseKeyValue, GrammarAndOutcomes) {
    for (const ValueRow& r : valueRows) {
        const std::string name = "\"" + std::string(r.value) + "\"";
        KeyDefinition e = {};
        // Set to values a fresh entry would not have, so that a parser writing or clearing these
        // fields shows up. They are checked after every outcome, not just for accepted rows.
        e.held = 1;
        e.repeatCount = 7;
        KeyValueResult got = ParseKeyValue(r.value, &e);
        EXPECT_EQ(r.status, got.status) << name;
        EXPECT_EQ(r.missingField, got.missingField) << name;
        if (r.status == KEY_ACCEPTED)
            ExpectEntry(r.entry, e, name);
        EXPECT_EQ(1u, e.held) << name << ": run-time fields are never written";
        EXPECT_EQ(7u, e.repeatCount) << name;
    }
}

// The fields the parser read before its outcome, which the tools check for
// numbers that do not read cleanly: none before a missing field that ends
// the list early, up to the mode for a bad mode, up to the compare value
// for a dropped entry.
TEST(ParseKeyValue, ReportsTheFieldsItRead) {
    const struct Row {
        const char* value;
        KeyEntryStatus status;
        int fieldsRead;
    } rows[] = {
        {"1,1,3,1,1,0,0D,0100 ;power button", KEY_ACCEPTED, KEY_FIELDS},
        {"1,1,3,1,1,0,0D,0100,7,7", KEY_ACCEPTED, KEY_FIELDS},
        {"", KEY_END_ABSENT, 0},
        {";", KEY_END_REMARK_ONLY, 0},
        {"1,1,3,1,1", KEY_END_MISSING, 0},
        {"1\t1\t3\t1\t1\t0\t0D\t0100", KEY_END_MISSING, 0},
        {"1,1,3,1,1,0", KEY_END_MISSING, FIELD_COMPARE_MODE + 1},
        {"1,1,3,1,1,0,0D", KEY_END_MISSING, FIELD_COMPARE_VALUE + 1},
        {"1,1,3,1,1,3,0D,0100", KEY_END_BAD_MODE, FIELD_COMPARE_MODE + 1},
        {"1,1,3,1,1,0,00,0100", KEY_DROPPED_ZERO, FIELD_COMPARE_VALUE + 1},
    };
    for (const Row& r : rows) {
        KeyDefinition e = {};
        KeyValueResult got = ParseKeyValue(r.value, &e);
        EXPECT_EQ(r.status, got.status) << r.value;
        EXPECT_EQ(r.fieldsRead, got.fieldsRead) << r.value;
    }
}

// Each field is read as the field table says: in its base, keeping the
// bits of its widest value. Every field here is written wider than it
// keeps, and the decimal one in digits that read otherwise in hexadecimal.
TEST(ParseKeyValue, ReadsEachFieldAsTheTableSays) {
    const char* const texts[KEY_FIELDS] = {"65546",    "-1",  "103", "1FE",
                                           "12345678", "101", "1FF", "1ABCD"};
    std::string value;
    for (int k = 0; k < KEY_FIELDS; k++)
        value += std::string(k ? "," : "") + texts[k];
    KeyDefinition e = {};
    ASSERT_EQ(KEY_ACCEPTED, ParseKeyValue(value.c_str(), &e).status) << value;
    const uint32_t stored[KEY_FIELDS] = {e.deviceNumber, e.checkReportId, e.reportId,
                                         e.bytePosition, e.exactPosition, e.compareMode,
                                         e.compareValue, e.keyCode};
    for (int k = 0; k < KEY_FIELDS; k++) {
        const KeyField& f = KEY_FIELD_TABLE[k];
        EXPECT_EQ(ParseNumber(texts[k], f.base) & f.widest, stored[k]) << f.name;
        EXPECT_NE(0u, f.widest & stored[k]) << f.name;
    }
    EXPECT_EQ(10u, e.deviceNumber) << "the device number is decimal";
}

// The window title of [System], as the library and the tools read it.
TEST(ReadWindowTitleWith, TheFileOrTheDefault) {
    const struct Row {
        const char* name;
        const char* text;
        const char* title;
        bool given;
    } rows[] = {
        {"given", "[System]\nAP Name=Media Center\n", "Media Center", true},
        {"letter case of the names", "[SYSTEM]\nap name=Media Center\n", "Media Center", true},
        {"empty", "[System]\nAP Name=\n", DEFAULT_WINDOW_TITLE, false},
        {"absent", "[System]\nShow Window=1\n", DEFAULT_WINDOW_TITLE, false},
        {"no section", "[USB KeyCodes]\nAP Name=x\n", DEFAULT_WINDOW_TITLE, false},
    };
    for (const Row& r : rows) {
        IniText ini{r.text};
        char title[64] = "left over";
        EXPECT_EQ(r.given, ReadWindowTitleWith(IniRead, &ini, title, sizeof title)) << r.name;
        EXPECT_STREQ(r.title, title) << r.name;
    }
    IniText longTitle{"[System]\nAP Name=" + std::string(300, 'x') + "\n"};
    char cut[8];
    EXPECT_TRUE(ReadWindowTitleWith(IniRead, &longTitle, cut, sizeof cut));
    EXPECT_STREQ("xxxxxxx", cut) << "cut to the buffer";
}

// Does not clear the table first; KeepsRunTimeStateAcrossReadings depends on that when it loads
// twice into one table.
uint16_t LoadKeys(const std::string& keys, KeyTable* table) {
    IniText ini{"[USB KeyCodes]\n" + keys};
    return LoadKeyDefinitions(table, IniRead, &ini, nullptr);
}

// A zero compare value drops just its own entry and reading goes on, while an absent, remark-only
// or malformed value ends the list, whatever follows. Accepted entries are packed: when Key 1 is
// dropped, Key 2 lands in entries[0], which firstKeyCode shows.
TEST(LoadKeyDefinitions, ListEndsAndDrops) {
    struct Row {
        const char* name;
        const char* keys;
        uint16_t count;
        uint16_t firstKeyCode;
    } rows[] = {
        {"no key", "", 0, 0},
        {"Key 1 absent", "Key 2=1,0,0,0,0,0,01,0002\n", 0, 0},
        {"dropped, then Key 2", "Key 1=1,0,0,0,0,0,00,0001\nKey 2=1,0,0,0,0,0,01,0002\n", 1, 2},
        {"a remark only ends the list",
         "Key 1=1,0,0,0,0,0,01,0001\nKey 2=;\nKey 3=1,0,0,0,0,0,01,0003\n", 1, 1},
        {"a bad mode ends the list",
         "Key 1=1,0,0,0,0,0,01,0001\nKey 2=1,,3,1,1,0,0D,0100\nKey 3=1,0,0,0,0,0,01,0003\n", 1, 1},
        {"a gap ends the list", "Key 1=1,0,0,0,0,0,01,0001\nKey 3=1,0,0,0,0,0,01,0003\n", 1, 1},
        {"the reader trims quotes", "Key 1=  \"1,0,0,0,0,0,01,0005\"  \n", 1, 5},
        {"the first name wins", "key 1=1,0,0,0,0,0,01,0006\nKEY 1=1,0,0,0,0,0,01,0007\n", 1, 6},
    };
    for (const Row& r : rows) {
        KeyTable table = {};
        EXPECT_EQ(r.count, LoadKeys(r.keys, &table)) << r.name;
        if (r.count > 0) {
            EXPECT_EQ(r.firstKeyCode, table.entries[0].keyCode) << r.name;
        }
    }
}

TEST(LoadKeyDefinitions, StopsAt256AndNeverReadsKey257) {
    std::string keys;
    for (int n = 1; n <= 300; n++)
        keys += "Key " + std::to_string(n) + "=1,0,0,0,0,0,01," + std::to_string(n) + "\n";
    // Carries the text together with the highest key number asked for, since the reader gets a
    // single context pointer and its lambda can capture nothing.
    struct Context {
        IniText ini;
        int highestKeyRead;
    } context{{"[USB KeyCodes]\n" + keys}, 0};
    KeyTable table = {};
    auto reader = [](void* c, const char* s, const char* k, char* out, uint32_t size) {
        Context* ctx = static_cast<Context*>(c);
        // Skips the four characters of "Key " to reach the number, so this reader works just for
        // names of that form.
        int n = atoi(k + 4);
        if (n > ctx->highestKeyRead)
            ctx->highestKeyRead = n;
        return IniRead(&ctx->ini, s, k, out, size);
    };
    EXPECT_EQ(256, LoadKeyDefinitions(&table, reader, &context, nullptr));
    // The count alone would not show a read of Key 257 whose value was then thrown away; the text
    // does define that key.
    EXPECT_EQ(256, context.highestKeyRead);
    // The number was written in decimal digits but is read as hexadecimal, so Key 256 has key code
    // 0x256, not 256.
    EXPECT_EQ(0x256, table.entries[255].keyCode);
}

TEST(LoadKeyDefinitions, KeepsRunTimeStateAcrossReadings) {
    KeyTable table = {};
    ASSERT_EQ(2, LoadKeys("Key 1=1,0,0,0,0,0,01,0001\nKey 2=1,0,0,0,0,0,02,0002\n", &table));
    table.entries[0].held = 1;
    table.entries[0].repeatCount = 4;
    table.entries[1].hit = 0;
    ASSERT_EQ(1, LoadKeys("Key 1=2,0,0,0,0,0,03,0009\n", &table));
    EXPECT_EQ(9, table.entries[0].keyCode);
    EXPECT_EQ(2, table.entries[0].deviceNumber);
    // Run-time state belongs to the position in the table, not to the key: entry 0 now describes
    // another device and key code, yet keeps the press recorded before.
    EXPECT_EQ(1u, table.entries[0].held);
    EXPECT_EQ(4u, table.entries[0].repeatCount);
}

TEST(LoadKeyDefinitions, TellsTheObserverEveryEntry) {
    struct Seen {
        std::string log;
    } seen;
    ConfigObserver observer = {
        &seen,
        [](void* c, int n, const char*, const KeyValueResult* r, const KeyDefinition*) {
            static_cast<Seen*>(c)->log += std::to_string(n) + ":" + std::to_string(r->status) +
                                          "/" + std::to_string(r->missingField) + " ";
        },
        nullptr};
    IniText ini{"[USB KeyCodes]\nKey 1=1,0,0,0,0,0,00,1\nKey 2=1,0,0,0,0,0,01,2\nKey 3=1,0,0\n"};
    KeyTable table = {};
    EXPECT_EQ(1, LoadKeyDefinitions(&table, IniRead, &ini, &observer));
    EXPECT_EQ("1:1/0 2:0/0 3:4/4 ", seen.log);
}

bool LoadDevices(const std::string& text, DeviceTable* table) {
    IniText ini{text};
    return LoadDeviceDefinitions(table, IniRead, &ini, nullptr);
}

// Has no Product ID or Simulate KeyUp line and still loads, so those two are optional. It ends
// inside [Dev], so lines appended to it belong to that section until another header follows.
const char* const deviceSection = "[Dev]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                  "Input Button Report ID=3\n";

// The result is true once at least one device has loaded: a faulty second section ends the list
// but keeps the first device, while a faulty first one gives false and a count of 0.
TEST(LoadDeviceDefinitions, ListEnds) {
    struct Row {
        const char* name;
        std::string text;
        bool result;
        uint16_t count;
    } rows[] = {
        {"no device list", "", false, 0},
        {"one device", std::string("[HID Info]\nHID 1=Dev\n") + deviceSection, true, 1},
        {"a gap ends the list", std::string("[HID Info]\nHID 1=Dev\nHID 3=Dev\n") + deviceSection,
         true, 1},
        {"two slots of one section",
         std::string("[HID Info]\nHID 1=Dev\nHID 2=Dev\n") + deviceSection, true, 2},
        {"a missing section ends the list",
         std::string("[HID Info]\nHID 1=Nowhere\nHID 2=Dev\n") + deviceSection, false, 0},
        {"no Input Button Report ID",
         "[HID Info]\nHID 1=Dev\n[Dev]\nUsage=1\nUsagePage=C\nVendor ID=123\n", false, 0},
        {"an empty UsagePage",
         "[HID Info]\nHID 1=Dev\n[Dev]\nUsage=1\nUsagePage=\nVendor ID=123\n"
         "Input Button Report ID=3\n",
         false, 0},
        {"an incomplete second section",
         std::string("[HID Info]\nHID 1=Dev\nHID 2=Bad\n") + deviceSection + "[Bad]\nUsage=1\n",
         true, 1},
    };
    for (const Row& r : rows) {
        DeviceTable table;
        EXPECT_EQ(r.result, LoadDevices(r.text, &table)) << r.name;
        EXPECT_EQ(r.count, table.count) << r.name;
    }
}

TEST(LoadDeviceDefinitions, ClearsTheTableAndStopsAtFortySlots) {
    std::string text = "[HID Info]\n";
    for (int n = 1; n <= 45; n++)
        text += "HID " + std::to_string(n) + "=Dev\n";
    // All 45 names point to this one section, so the limit of 40 is the sole reason for the list
    // to stop early.
    text += std::string(deviceSection) + "Product ID=10000\nSimulate KeyUp=-1\n";
    DeviceTable table;
    // Leftovers in the last slot that gets filled, to show that a load replaces old contents
    // there, unlike the run-time fields of a key table.
    table.slots[39].vendorId = 5;
    table.slots[39].simulateKeyUp = 5;
    ASSERT_TRUE(LoadDevices(text, &table));
    EXPECT_EQ(40, table.count);
    EXPECT_EQ(39, table.slots[39].slotIndex);
    EXPECT_EQ(0x123, table.slots[39].vendorId) << "read afresh";
    EXPECT_EQ(0, table.slots[39].productId);              // 0x10000 keeps its low 16 bits
    EXPECT_EQ(0xFFFFFFFFu, table.slots[0].simulateKeyUp); // a 32-bit field keeps all
}

} // namespace
