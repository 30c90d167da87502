// The explanations qvtool gives, held to the components' own code: number
// readings to ParseNumber, match explanations to the matcher's events on
// random tables, key shapes to the launcher's candidate keys.
#include <gtest/gtest.h>
#include <string.h>
#include <random>
#include <string>
#include <vector>
#include "explain.h"
#include "core/matcher.h"
#include "core/process_state.h"

namespace {

TEST(Explain, NumberFields) {
    // The widest value shows the size of the field, and the stored value is what remains after
    // cutting to it: 12345 read as hexadecimal into 16 bits leaves 2345. A negative number wraps
    // the same way, so -1 in 8 bits is FF.
    struct Row {
        const char* text;
        unsigned base;
        uint32_t widest;
        // One problem is named for each text even where two apply: " -2 x" has trailing text as
        // well, but is reported as negative. "0x1" is a hexadecimal prefix problem in base 10
        // only, where reading stops after the 0.
        NumberProblem problem;
        uint32_t stored;
    } rows[] = {
        {"1G", 10, 0xFFFF, NUMBER_TRAILING, 1},
        {"1O", 16, 0xFF, NUMBER_TRAILING, 1},
        {"12345", 16, 0xFFFF, NUMBER_TOO_WIDE, 0x2345},
        {"103", 16, 0xFF, NUMBER_TOO_WIDE, 0x03},
        {"FF", 16, 0xFF, NUMBER_CLEAN, 0xFF},
        {"FFFF", 16, 0xFFFF, NUMBER_CLEAN, 0xFFFF},
        {"yes", 16, 0xFFFFFFFF, NUMBER_NO_DIGITS, 0},
        {"KEYCODE", 16, 0xFFFF, NUMBER_NO_DIGITS, 0},
        {"0x1", 10, 0xFFFF, NUMBER_HEX_PREFIX, 0},
        {"0x1", 16, 0xFF, NUMBER_CLEAN, 1},
        {" 0100 ", 16, 0xFFFF, NUMBER_CLEAN, 0x100},
        {"0D h", 16, 0xFF, NUMBER_TRAILING, 0x0D},
        {"-1", 16, 0xFF, NUMBER_NEGATIVE, 0xFF},
        {"-1", 16, 0xFFFFFFFF, NUMBER_NEGATIVE, 0xFFFFFFFF},
        {" -2 x", 10, 0xFFFF, NUMBER_NEGATIVE, 0xFFFE},
        {"-0", 16, 0xFF, NUMBER_CLEAN, 0},
        {"-", 16, 0xFF, NUMBER_NO_DIGITS, 0},
        {"", 16, 0xFF, NUMBER_NO_DIGITS, 0},
    };
    for (const Row& r : rows) {
        // Both the problem and the number are compared, since a faulty field still yields a value
        // that the configuration would use.
        NumberReading n = ReadNumberField(r.text, strlen(r.text), r.base, r.widest);
        EXPECT_EQ(r.problem, n.problem) << r.text;
        EXPECT_EQ(r.stored, n.stored) << r.text;
    }
    // The field ends where its length says, not at the NUL.
    EXPECT_EQ(NUMBER_CLEAN, ReadNumberField("12,G", 2, 16, 0xFF).problem);
}

TEST(Explain, FieldsAndRemark) {
    const char* starts[KEY_FIELDS];
    size_t lengths[KEY_FIELDS];
    // The leading semicolon and the empty place between two commas yield no field, so three fields
    // are left: "1", "03" and "1 ". The semicolon after them starts the remark, and a later one is
    // part of its text.
    const char* value = ";1,,03,1 ;Volume Up ; more ";
    ASSERT_EQ(3, SplitKeyFields(value, starts, lengths));
    EXPECT_EQ("03", std::string(starts[1], lengths[1]));
    // A field keeps the blank after it, while a remark loses the blanks at both ends.
    EXPECT_EQ("1 ", std::string(starts[2], lengths[2]));
    // There is room for two characters and the NUL, which is why 0300 is cut to 03 below and still
    // counts as found.
    char field[3];
    EXPECT_TRUE(KeyFieldText(value, 1, field, sizeof field));
    EXPECT_STREQ("03", field);
    EXPECT_TRUE(KeyFieldText(";1,,0300,1", 1, field, sizeof field)); // cut to the buffer
    EXPECT_STREQ("03", field);
    // Index 3 is one past the last field. The answer is false and the buffer is emptied, so no
    // earlier text stays in it.
    EXPECT_FALSE(KeyFieldText(value, 3, field, sizeof field));
    EXPECT_STREQ("", field);
    char remark[64];
    KeyRemark(value, remark, sizeof remark);
    EXPECT_STREQ("Volume Up ; more", remark);
    KeyRemark("1,0,0,0,0,0,01,0100", remark, sizeof remark);
    EXPECT_STREQ("", remark);
    // A size of 6 takes five characters and the NUL.
    KeyRemark("1,0,0,0,0,0,01,0100 ;Power button", remark, 6);
    EXPECT_STREQ("Power", remark);
}

TEST(Explain, OtherSeparators) {
    // A separator is reported only where it stands between two numbers. Where blanks and a tab
    // stand together, as in the third row, the answer is tabs.
    struct Row {
        const char* value;
        const char* separator; // null: none
    } rows[] = {
        {"1\t0\t0\t1\t1\t0\t0D\t0100", "tabs"},
        {"1 0 0 1 1 0 0D 0100 ;power", "blanks"},
        {"1,0,0,1,1,0 \t 0D 0100", "tabs"},
        {"1, 0 ,0,1,1,0,0D,0100", nullptr}, // blanks around a field are read over
        {"1,0,0,1,1,0,0D h", nullptr},      // trailing text, no second number
        {"1,0,0 ;1 0 0", nullptr},          // the remark is not looked at
    };
    for (const Row& r : rows) {
        const char* found = OtherFieldSeparator(r.value);
        // A null answer is turned into a text, so that a wrongly found or missed separator shows
        // up readably in the failure message.
        EXPECT_STREQ(r.separator ? r.separator : "(none)", found ? found : "(none)") << r.value;
    }
}

TEST(Explain, FileTexts) {
    // The answer is 1 for low byte first, 2 for high byte first and 0 for anything else. Text that
    // begins with a byte order mark gives 0 too, as only unmarked UTF-16 is looked for.
    struct Row {
        const char* name;
        // Texts with NULs are built with their length, because a plain literal would end at the
        // first one.
        std::string bytes;
        int utf16;
    } rows[] = {
        {"UTF-16LE", std::string("[\0U\0S\0B\0 \0K\0]\0\r\0\n\0", 18), 1},
        {"UTF-16BE", std::string("\0[\0U\0S\0B\0 \0K\0]\0\r\0\n", 18), 2},
        {"with a mark", std::string("\xFF\xFE[\0U\0S\0B\0]\0", 10), 0},
        {"8-bit", "[USB KeyCodes]\r\nKey 1=1\r\n", 0},
        {"UTF-8 with a mark", "\xEF\xBB\xBF[USB KeyCodes]\n", 0},
        {"too short", std::string("[\0", 2), 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.utf16, Utf16WithoutMark((const uint8_t*)r.bytes.data(), r.bytes.size()))
            << r.name;

    const std::string text = "[USB KeyCodes]\r\n  # Volume keys\r\nKey 1=1 # no\r\n#Key 2=1\n";
    int line = 0;
    // Eight bytes hold seven characters and the NUL, so the first such line is returned without
    // its leading blanks and cut to "# Volum".
    char first[8];
    EXPECT_EQ(2, CountHashLines(text.data(), text.size(), &line, first, sizeof first));
    EXPECT_EQ(2, line);
    EXPECT_STREQ("# Volum", first);
    EXPECT_EQ(0, CountHashLines("a\nb #\n", 6, &line, first, sizeof first));
    EXPECT_EQ(2, CountHashLines("a\r#b\r#c", 8, &line, first, sizeof first)); // CR alone
    EXPECT_EQ(2, line);
    EXPECT_STREQ("#b", first);
}

TEST(Explain, NearMissNames) {
    // Letter case costs nothing, and a wrong letter costs one. Two neighbouring letters that
    // changed places also cost one, not two.
    EXPECT_EQ(0, NameDistance("Vendor ID", "vendor id"));
    EXPECT_EQ(1, NameDistance("Vender ID", "Vendor ID"));
    EXPECT_EQ(1, NameDistance("UsagePgae", "UsagePage"));
    EXPECT_EQ(3, NameDistance("abc", ""));

    // The answers below are indexes into this list, so its order matters: 2 is "Vendor ID" and 5
    // is "Simulate KeyUp".
    const char* const keys[] = {
        "Usage",         "UsagePage", "Vendor ID", "Product ID", "Input Button Report ID",
        "Simulate KeyUp"};
    // The answer -1 covers two cases, a name that is already right in some letter case and one
    // that is too far from every key.
    struct Row {
        const char* name;
        int nearest;
    } rows[] = {
        {"Vender ID", 2},  {"ProductID", 3}, {"usage page", 1}, {"Usage", -1},
        {"VENDOR ID", -1}, {"Colour", -1},   {"Usag", 0},       {"Simulate Key Up", 5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.nearest, NearestName(r.name, keys, 6)) << r.name;

    // The number is returned only when the name is written wrongly but its meaning is clear. A
    // correct "Key 3" gives -1, and so do number 0 and a number with letters behind it.
    struct Numbered {
        const char* name;
        const char* prefix;
        int n;
    } numbered[] = {
        {"Key3", "Key ", 3},   {"key  03", "Key ", 3}, {"Key_12", "Key ", 12},
        {"Key 3", "Key ", -1}, {"KEY 3", "Key ", -1},  {"Keys 3", "Key ", -1},
        {"HID2", "HID ", 2},   {"Key 0", "Key ", -1},  {"Key 3a", "Key ", -1},
    };
    for (const Numbered& r : numbered)
        EXPECT_EQ(r.n, NumberedNearMiss(r.name, r.prefix)) << r.name;
}

// Every explanation agrees with the matcher: the number of matching bytes
// it finds is the count the matcher presses a released definition with.
TEST(Explain, NumberZeroNames) {
    // Any run of zeros counts, with or without the blank before it. The first letter picks the
    // prefix that the name is tried with.
    for (const char* name : {"Key 0", "key 00", "Key0", "HID 0"})
        EXPECT_TRUE(IsNumberZeroName(name, name[0] == 'H' ? "HID " : "Key ")) << name;
    // "Key 10" ends in a zero but its number is ten, and "Key" alone has no number at all.
    for (const char* name : {"Key 1", "Key 10", "Key", "Key 0x", "Keypad 0"})
        EXPECT_FALSE(IsNumberZeroName(name, "Key ")) << name;
}

// Whether any report of a device can match a definition, against the
// matcher itself: a definition matches some report exactly when it matches
// one whose only non-zero byte besides the report ID is a single button
// byte, so those reports, all of them, settle it. Where it can fire, the
// matcher presses it on its press report. A device known by its section
// (report ID 03 named, others possible) is tried with the other IDs that
// can matter: the one the definition asks for, and its compare value and
// that value's complement, one of which byte 0 alone takes if any does.
TEST(Explain, NeverFiresAgreesWithTheMatcher) {
    // The three arrays are read with one index. Sets 1 and 3 name the same ID, but in set 3 the
    // device may have others that aren't listed.
    static const uint8_t idSets[4][2] = {{0x00}, {0x03}, {0x03, 0x04}, {0x03}};
    static const int idCounts[4] = {1, 1, 2, 1};
    static const bool otherIds[4] = {false, false, false, true};
    // The seed is fixed, so each run draws the same sequence and a round number in a failure
    // message leads back to the same case.
    std::mt19937 random(11);
    uint32_t counted = 0;
    auto count = [](void* c, uint16_t, uint32_t n) {
        // Releases arrive with a count of 0 and are left out, so only presses add to the total.
        if (n > 0)
            *(uint32_t*)c += 1;
    };
    int never = 0, fires = 0;
    for (int round = 0; round < 600; round++) {
        KeyDefinition d = {};
        d.deviceNumber = 1;
        d.checkReportId = random() % 2;
        d.reportId = (uint8_t)(random() % 5);
        // Positions go up to 6 while reports have 1 to 6 bytes, so some definitions point beyond
        // the report.
        d.bytePosition = (uint8_t)(random() % 7);
        d.exactPosition = random() % 2;
        d.compareMode = (uint8_t)(random() % 3);
        // FF is drawn in about one round of four, since compare mode 2 can never match with it and
        // chance alone would seldom show that. A compare value of 0 isn't drawn.
        d.compareValue = (uint8_t)(random() % 4 == 0 ? 0xFF : 1 + random() % 255);
        d.keyCode = 0x100;
        int set = (int)(random() % 4);
        DeviceView view = {(uint32_t)(1 + random() % 6), idSets[set], idCounts[set], otherIds[set]};
        std::vector<uint8_t> ids(idSets[set], idSets[set] + idCounts[set]);
        if (view.otherIds) {
            for (uint8_t other : {d.reportId, d.compareValue, (uint8_t)~d.compareValue}) {
                // An ID of 0 stands for a device without report IDs and can't be one of the
                // others. The complement of FF is 0, so it is dropped here.
                if (other != 0)
                    ids.push_back(other);
            }
        }
        // The matcher reads its definitions from this shared table, so the one under test is put
        // there as the only entry.
        keyTable.count = 1;
        keyTable.entries[0] = d;
        bool matched = false;
        for (size_t i = 0; i < ids.size() && !matched; i++) {
            for (uint32_t j = 0; j < view.reportLength && !matched; j++) {
                // For byte 0 this runs once, with the report that holds nothing but its ID. Each
                // later byte is tried with 1 to 255, so a 6-byte report gives 1 + 5 * 255 = 1276
                // tries for each ID.
                for (uint32_t v = j == 0 ? 0 : 1; v < (j == 0 ? 1u : 256u) && !matched; v++) {
                    uint8_t report[MAX_REPORT_LENGTH] = {ids[i]};
                    if (j > 0)
                        report[j] = (uint8_t)v;
                    counted = 0;
                    // Each report has to meet a released key, or what an earlier round of the
                    // search left held would influence the result.
                    keyTable.entries[0].held = 0;
                    ApplyReport(1, report, view.reportLength, (uint16_t)view.reportLength, count,
                                &counted);
                    matched = counted > 0;
                }
            }
        }
        // A match in the search leaves the key held, and the press report further down must start
        // from a released one.
        keyTable.entries[0].held = 0;
        NeverFireReason reason = WhyNeverFires(&d, &view);
        ASSERT_EQ(matched, reason == FIRES_SOMETIMES) << "round " << round << " reason " << reason;
        uint8_t press[MAX_REPORT_LENGTH];
        uint32_t length = 0;
        // PressReport has to agree on whether the definition can fire at all, before the report it
        // builds is tried on the matcher.
        ASSERT_EQ(matched, PressReport(&d, &view, press, &length)) << "round " << round;
        if (!matched) {
            never++;
            continue;
        }
        fires++;
        counted = 0;
        ApplyReport(1, press, length, (uint16_t)length, count, &counted);
        ASSERT_EQ(1u, counted) << "round " << round;
        // A report as long as the device's reports, as the device sends them.
        ASSERT_EQ(view.reportLength, length) << "round " << round;
    }
    // These floors make sure that the random draws reached both outcomes often enough for the
    // agreement to mean something.
    EXPECT_GT(never, 50);
    EXPECT_GT(fires, 50);
    // The table is shared with the other tests of the program, so no definition is left in it.
    keyTable.count = 0;
}

// A definition of device 1 with key code 0x100.
KeyDefinition Definition(uint32_t check, uint8_t id, uint8_t position, uint32_t exact, uint8_t mode,
                         uint8_t value) {
    KeyDefinition d = {};
    d.deviceNumber = 1;
    d.checkReportId = check;
    d.reportId = id;
    d.bytePosition = position;
    d.exactPosition = exact;
    d.compareMode = mode;
    d.compareValue = value;
    d.keyCode = 0x100;
    return d;
}

TEST(Explain, WhyDefinitionsNeverFire) {
    static const uint8_t withIds[1] = {0x03}, withoutIds[1] = {0x00};
    // A report length of 0 means that it isn't known, and then no position counts as beyond the
    // report. The remote's 4 bytes are 0 to 3, so position 3 can fire and position 4 can't.
    const DeviceView remote = {4, withIds, 1, false}, keypad = {0, withoutIds, 1, false};
    // Judged by a section alone: its report ID is the first button
    // capability's, and the device may have others.
    const DeviceView remoteSection = {0, withIds, 1, true},
                     keypadSection = {0, withoutIds, 1, true};
    // Byte 0 is the report ID, or 0 on a device without IDs, so an exact position 0 is decided by
    // the IDs alone. With ID 5 asked for, mode 1 and value 4 fire because the two share a bit,
    // while mode 0 and value 6 never do because they aren't equal.
    struct Row {
        const char* name;
        KeyDefinition d;
        const DeviceView* device;
        NeverFireReason reason;
    } rows[] = {
        {"mode 2 with FF", Definition(0, 0, 1, 1, 2, 0xFF), &keypad, NEVER_NO_BIT_OF_FF},
        {"mode 2 with FE", Definition(0, 0, 1, 1, 2, 0xFE), &keypad, FIRES_SOMETIMES},
        {"the last byte", Definition(1, 3, 3, 1, 0, 0x0D), &remote, FIRES_SOMETIMES},
        {"beyond the report", Definition(1, 3, 4, 0, 0, 0x0D), &remote, NEVER_BEYOND_REPORT},
        {"any length when unknown", Definition(0, 0, 0xFF, 1, 0, 0x0D), &keypad, FIRES_SOMETIMES},
        {"another report ID", Definition(1, 4, 1, 1, 0, 0x0D), &remote, NEVER_REPORT_ID},
        {"report ID 0 on a device with IDs", Definition(1, 0, 1, 1, 0, 0x0D), &remote,
         NEVER_REPORT_ID},
        {"an ID on a device without", Definition(1, 3, 1, 1, 0, 0x0D), &keypad, NEVER_REPORT_ID},
        {"byte 0 without report IDs", Definition(0, 0, 0, 1, 1, 0x01), &keypad, NEVER_BYTE_ZERO},
        {"byte 0 and later", Definition(0, 0, 0, 0, 1, 0x01), &keypad, FIRES_SOMETIMES},
        {"byte 0 is the report ID", Definition(0, 0, 0, 1, 0, 0x03), &remote, FIRES_SOMETIMES},
        {"byte 0 is another ID", Definition(0, 0, 0, 1, 0, 0x05), &remote, NEVER_BYTE_ZERO},
        {"a report ID the section does not name", Definition(1, 5, 1, 1, 0, 0x0D), &remoteSection,
         FIRES_SOMETIMES},
        {"report ID 0 by a section with IDs", Definition(1, 0, 1, 1, 0, 0x0D), &remoteSection,
         NEVER_REPORT_ID},
        {"an ID by a section without", Definition(1, 5, 1, 1, 0, 0x0D), &keypadSection,
         NEVER_REPORT_ID},
        {"byte 0 may be an ID the section does not name", Definition(0, 0, 0, 1, 0, 0x05),
         &remoteSection, FIRES_SOMETIMES},
        {"byte 0 is the asked-for ID", Definition(1, 5, 0, 1, 1, 0x04), &remoteSection,
         FIRES_SOMETIMES},
        {"byte 0 is not the asked-for ID", Definition(1, 5, 0, 1, 0, 0x06), &remoteSection,
         NEVER_BYTE_ZERO},
        {"byte 0 by a section without IDs", Definition(0, 0, 0, 1, 0, 0x05), &keypadSection,
         NEVER_BYTE_ZERO},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.reason, WhyNeverFires(&r.d, r.device)) << r.name;
}

TEST(Explain, MatchAgreesWithTheMatcher) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; round++) {
        KeyDefinition d = {};
        // The definition and the report each draw device 1 or 2, so about half of the rounds test
        // a report of another device.
        d.deviceNumber = (uint16_t)(1 + random() % 2);
        d.checkReportId = random() % 2;
        d.reportId = (uint8_t)(random() % 3);
        d.bytePosition = (uint8_t)(random() % 8);
        d.exactPosition = random() % 2;
        d.compareMode = (uint8_t)(random() % 3);
        d.compareValue = (uint8_t)(1 + random() % 255);
        d.keyCode = 0x100;
        uint8_t bytes[MAX_REPORT_LENGTH] = {};
        uint32_t count = 1 + random() % 8;
        // About a quarter of the bytes are made zero, as a zero byte is a case of its own in the
        // explanation.
        for (uint32_t j = 0; j < count; j++)
            bytes[j] = (uint8_t)(random() % 4 == 0 ? 0 : random() % 256);
        uint16_t device = (uint16_t)(1 + random() % 2);

        keyTable.count = 1;
        keyTable.entries[0] = d;
        // EvaluateReport takes the bytes from this shared buffer and not as an argument. The whole
        // array is copied, so nothing of a longer report from an earlier round remains behind the
        // new one.
        memcpy(ReportBuffer, bytes, sizeof bytes);
        uint32_t pressed = 0;
        // The entry was replaced just before, so the key is released and the count given is the
        // number of matching bytes, not a running count of repeats. Without a call, pressed stays
        // 0.
        EvaluateReport(
            device, count, [](void* c, uint16_t, uint32_t n) { *(uint32_t*)c = n; }, &pressed);
        DefinitionMatch e = MatchDefinition(&d, device, bytes, count);
        ASSERT_EQ(pressed, e.matches) << "round " << round;
    }
    keyTable.count = 0;
}

TEST(Explain, MatchDetails) {
    KeyDefinition d = {};
    d.deviceNumber = 1;
    d.checkReportId = 1;
    d.reportId = 3;
    // Position 5 lies outside a report of 4 bytes, so there is nothing to compare although the
    // report ID is right.
    d.bytePosition = 5;
    d.exactPosition = 1;
    d.compareValue = 0x0D;
    const uint8_t report[4] = {0x03, 0x0D, 0, 0};
    DefinitionMatch e = MatchDefinition(&d, 1, report, 4);
    EXPECT_TRUE(e.beyondReport);
    EXPECT_EQ(0u, e.matches);
    // The value 0D stands where the report ID belongs, so the ID differs. Byte 1 is still looked
    // at and counted as zero, so one explanation can carry both reasons.
    const uint8_t other[4] = {0x0D, 0, 0, 0};
    d.bytePosition = 1;
    e = MatchDefinition(&d, 1, other, 4);
    EXPECT_TRUE(e.reportIdDiffers);
    EXPECT_EQ(1u, e.zeroBytes);
    // With the right ID the same definition matches at byte 1, which is both the number of matches
    // and the place of the first.
    e = MatchDefinition(&d, 1, report, 4);
    EXPECT_EQ(1u, e.matches);
    EXPECT_EQ(1u, e.firstMatch);
    EXPECT_TRUE(MatchDefinition(&d, 2, report, 4).deviceDiffers);
}

TEST(Explain, SlotMismatch) {
    DeviceSlot slot = {};
    slot.usage = 1;
    slot.usagePage = 0x0C;
    slot.vendorId = 0x1234;
    slot.productId = 0x258;
    slot.inputReportId = 3;
    // The values equal the slot's in each field that is compared, and the cases below change a
    // copy of them, so a difference is always one made on purpose.
    InterfaceFields fits = {1, 0x0C, 0x1234, 0x258, true, true, 3, 6};
    char text[512];
    EXPECT_EQ(0, DescribeSlotMismatch(&slot, &fits, text, sizeof text));
    EXPECT_STREQ("", text);

    InterfaceFields differs = fits;
    // The interface has 258 in decimal, 0x0102, while the section's digits 258 were read as 0x258.
    // The text has to name both readings and the digits to write instead.
    differs.productId = 258;
    differs.buttonReportId = 2;
    EXPECT_EQ(2, DescribeSlotMismatch(&slot, &differs, text, sizeof text));
    EXPECT_STREQ("report ID 2, the section asks for 3; Product ID 258 is read as hexadecimal "
                 "0x258; the interface has 258 (0x0102), to be written 102",
                 text);

    InterfaceFields other = fits;
    other.usage = 6;
    // The report ID left in the structure still equals the slot's, but without a button capability
    // it doesn't count as fitting.
    other.hasButtonReportId = false;
    other.inputReportLength = 300;
    EXPECT_EQ(3, DescribeSlotMismatch(&slot, &other, text, sizeof text));
    EXPECT_NE(nullptr, strstr(text, "Usage 0x0006, the section asks for 0x0001")) << text;
    EXPECT_NE(nullptr, strstr(text, "no input button capability")) << text;
    EXPECT_NE(nullptr, strstr(text, "input reports of 300 bytes")) << text;

    // A section that accepts any product ignores the product ID.
    slot.productId = 0;
    EXPECT_EQ(1, DescribeSlotMismatch(&slot, &differs, text, sizeof text));
    // An interface that couldn't be opened has no fields to compare, so a long list of reasons is
    // expected rather than a single one.
    InterfaceFields closed = {};
    EXPECT_GT(DescribeSlotMismatch(&slot, &closed, text, sizeof text), 5);
}

// The explanation of a slot that an interface does not fit names one
// reason for each condition that binding's own test finds failing, and
// none when it fits: the words come from MatchSlot's answer, on random
// sections and interfaces near each other.
TEST(Explain, SlotMismatchIsBindingsOwnAnswer) {
    std::mt19937 random(5);
    for (int round = 0; round < 3000; round++) {
        DeviceSlot slot = {};
        // Three values for each field make equal and different ones both frequent, so many
        // combinations of failing conditions come up.
        slot.usage = (uint16_t)(random() % 3);
        slot.usagePage = (uint16_t)(random() % 3);
        slot.vendorId = (uint16_t)(random() % 3);
        slot.productId = (uint16_t)(random() % 3);
        slot.inputReportId = (uint8_t)(random() % 3);
        InterfaceFields f = {};
        f.opened = random() % 8 != 0;
        f.usage = (uint16_t)(random() % 3);
        f.usagePage = (uint16_t)(random() % 3);
        f.vendorId = (uint16_t)(random() % 3);
        f.productId = (uint16_t)(random() % 3);
        f.hasButtonReportId = random() % 4 != 0;
        f.buttonReportId = (uint8_t)(random() % 3);
        // The length is one below, equal to or one above the greatest allowed, which tests the
        // limit from both sides.
        f.inputReportLength = MAX_REPORT_LENGTH - 1 + random() % 3;
        uint32_t failing = MatchSlot(&slot, &f);
        int conditions = 0;
        // Each condition has a bit of its own in the answer, so the number of set bits is the
        // number of reasons expected.
        for (uint32_t bit = 1; bit < 1u << SLOT_CONDITIONS; bit <<= 1)
            conditions += (failing & bit) != 0;
        char text[1024];
        int described = DescribeSlotMismatch(&slot, &f, text, sizeof text);
        // For an unopened interface MatchSlot sets the one bit and stops there, while the
        // description counts each of the other conditions. The two numbers can't be compared, so
        // this case has its own check.
        if (!f.opened) {
            ASSERT_EQ((uint32_t)SLOT_OPENED, failing) << "round " << round;
            ASSERT_EQ(SLOT_CONDITIONS - 1, described) << "round " << round;
            continue;
        }
        ASSERT_EQ(conditions, described) << "round " << round << ": " << text;
        ASSERT_EQ(failing == 0, text[0] == '\0') << "round " << round << ": " << text;
        int parts = text[0] == '\0' ? 0 : 1;
        // Reasons are joined by "; ", but the product ID hint has the same mark inside it. The 19
        // characters compared are that inner piece, which isn't counted as a new reason.
        for (const char* p = text; (p = strstr(p, "; ")) != nullptr; p += 2)
            parts += strncmp(p, "; the interface has", 19) != 0;
        ASSERT_EQ(described, parts) << "round " << round << ": " << text;
    }
}

TEST(Explain, LinesAddedToASection) {
    // New lines go behind the last line of the section that isn't blank, remarks included, so the
    // blank line before the next section stays where it was. A last line without an end gets one
    // first, and a missing section is added at the end of the file.
    struct Row {
        const char* name;
        const char* text;
        const char* expected;
    } rows[] = {
        {"after the last line of the section",
         "; remote\r\n[usb keycodes]\r\nKey 1=1\r\n; old\r\n\r\n[HID Info]\r\nHID 1=R\r\n",
         "; remote\r\n[usb keycodes]\r\nKey 1=1\r\n; old\r\nKey 2=2\r\n\r\n[HID Info]\r\nHID "
         "1=R\r\n"},
        {"last section without a line end", "[USB KeyCodes]\r\nKey 1=1",
         "[USB KeyCodes]\r\nKey 1=1\r\nKey 2=2\r\n"},
        {"the first of two equal sections", "[USB KeyCodes]\r\nKey 1=1\r\n[ USB KeyCodes ]\r\n",
         "[USB KeyCodes]\r\nKey 1=1\r\nKey 2=2\r\n[ USB KeyCodes ]\r\n"},
        {"no such section", "[HID Info]\r\nHID 1=R\r\n",
         "[HID Info]\r\nHID 1=R\r\n[USB KeyCodes]\r\nKey 2=2\r\n"},
        {"empty file", "", "[USB KeyCodes]\r\nKey 2=2\r\n"},
    };
    for (const Row& r : rows) {
        char out[512];
        // The line end is passed in by the caller and is used for the heading or the missing line
        // end that the function adds itself.
        ASSERT_TRUE(
            AddLinesToSection(r.text, "USB KeyCodes", "Key 2=2\r\n", "\r\n", out, sizeof out))
            << r.name;
        EXPECT_STREQ(r.expected, out) << r.name;
    }
    // The result doesn't fit into 8 bytes, and the call has to say so instead of handing back part
    // of a file.
    char small[8];
    EXPECT_FALSE(AddLinesToSection("[USB KeyCodes]\n", "USB KeyCodes", "Key 2=2\n", "\n", small,
                                   sizeof small));
}

// The line of a key as the profile reader finds it: the first section of
// the name only, the name before "=" (or the whole line) in any letter
// case, lines ending at LF, CR LF or a CR alone, NULs as characters.
TEST(Explain, KeyLinesAndLineEnds) {
    struct Row {
        const char* name;
        // The text is a string with a length because one row has a NUL inside the name, which
        // makes it a different name and not a shorter one.
        std::string text;
        bool found;
        const char* line; // the line found
        const char* newline;
    } rows[] = {
        {"empty value", "[USB KeyCodes]\r\nKey 1=1\r\nKey 2=\r\n", true, "Key 2=", "\r\n"},
        {"no \"=\", other case, blanks", "[usb keycodes]\n  KEY 2 \nKey 3=", true, "  KEY 2 ",
         "\n"},
        {"lines ending in CR", "[USB KeyCodes]\rKey 1=1\rKey 2=\r[X]\r", true, "Key 2=", "\r"},
        {"only in a second section of the name",
         "[USB KeyCodes]\nKey 1=1\n[USB KeyCodes]\nKey 2=\n", false, "", "\n"},
        {"in another section", "[X]\nKey 2=\n[USB KeyCodes]\nKey 1=\n", false, "", "\n"},
        {"a longer name", "[USB KeyCodes]\nKey 22=\nKey 2x=\n", false, "", "\n"},
        {"a NUL in the name", std::string("[USB KeyCodes]\nKey 2\0=\n", 23), false, "", "\n"},
        {"no line end", "[USB KeyCodes]", false, "", "\r\n"},
    };
    for (const Row& r : rows) {
        // The range found leaves out the line end but keeps the blanks around the name, as the
        // second row shows.
        size_t start = 0, end = 0;
        bool found =
            FindKeyLine(r.text.data(), r.text.size(), "USB KeyCodes", "Key 2", &start, &end);
        EXPECT_EQ(r.found, found) << r.name;
        if (found) {
            EXPECT_EQ(r.line, r.text.substr(start, end - start)) << r.name;
        }
        // The line end is taken from the text itself, and a text that has none gets CR LF.
        EXPECT_STREQ(r.newline, LineEndOfText(r.text.data(), r.text.size())) << r.name;
    }
    SectionPlace place;
    const std::string nul("[USB KeyCodes]\nKey 1=\0\n\n[X]\n", 28);
    FindSectionEnd(nul.data(), nul.size(), "USB KeyCodes", &place);
    EXPECT_TRUE(place.found);
    // The place is right behind the line feed of the Key 1 line, before the blank line that
    // separates the sections.
    EXPECT_EQ(nul.find("\n\n[X]") + 1, place.insertAt) << "after the line with the NUL";
    FindSectionEnd("[A]]\nx=1", 8, "A", &place);
    EXPECT_FALSE(place.found) << "the name ends at the line's last \"]\"";
    // The blanks around the name are ignored. All 9 characters belong to the section and the last
    // line has no end, so the place is the end of the text and a line end is still needed.
    FindSectionEnd("[ A ]\nx=1", 9, "A", &place);
    EXPECT_TRUE(place.found && place.insertAt == 9 && place.needsLineEnd);
}

TEST(Explain, IdsOfInterfacePaths) {
    // The IDs are read as four hexadecimal digits after the vid and pid marks, in either letter
    // case. Two digits, as in vid_12, aren't enough, and a path without the marks names nothing.
    struct Row {
        const char* path;
        bool named;
        uint32_t vendorId, productId;
    } rows[] = {
        {"\\\\?\\hid#vid_046d&pid_c52b&mi_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         true, 0x046D, 0xC52B},
        {"\\\\?\\HID#VID_1234&PID_00EF#1", true, 0x1234, 0x00EF},
        {"\\\\?\\hid#vid_12&pid_0001#1", false, 0, 0},
        {"\\\\.\\pipe\\quenvale-sim-1", false, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t vendorId = 0, productId = 0;
        EXPECT_EQ(r.named, IdsOfInterfacePath(r.path, &vendorId, &productId)) << r.path;
        // The numbers are compared only where the path names them, as otherwise the call promises
        // nothing about them.
        if (r.named) {
            EXPECT_EQ(r.vendorId, vendorId) << r.path;
            EXPECT_EQ(r.productId, productId) << r.path;
        }
    }
}

TEST(Explain, NamedSystemsAndTheirKeys) {
    // A service pack of -1 takes the last one of the system, 3 for winxp and 6a for nt40, while 0
    // means none. Candidate 0 is the most detailed key, and later candidates leave parts out.
    PlatformDescriptor p;
    ASSERT_TRUE(DescribeNamedPlatform("winxp", -1, true, 0x0407, &p));
    char key[LAUNCHER_TEXT_SIZE];
    ASSERT_TRUE(BuildCandidateKey(&p, 0, key, sizeof key));
    EXPECT_STREQ("WinNT 5 1 Service Pack 3 MCE German-German Setup-File", key);
    ASSERT_TRUE(DescribeNamedPlatform("Vista", 0, true, 0x0409, &p));
    // Media Center is asked for here too, but the key leaves it out because the named system
    // didn't have it.
    ASSERT_TRUE(BuildCandidateKey(&p, 0, key, sizeof key));
    EXPECT_STREQ("WinNT 6 0 English-USA Setup-File", key) << "no Media Center on 6.0";
    ASSERT_TRUE(DescribeNamedPlatform("win98", 2, false, 0x0411, &p));
    ASSERT_TRUE(BuildCandidateKey(&p, 2, key, sizeof key));
    EXPECT_STREQ("Windows 4 10 Japanese Setup-File", key);
    ASSERT_TRUE(DescribeNamedPlatform("win95", -1, false, 0x0409, &p));
    ASSERT_TRUE(BuildCandidateKey(&p, 0, key, sizeof key));
    EXPECT_STREQ("Windows 4 0 English-USA Setup-File", key);
    ASSERT_TRUE(DescribeNamedPlatform("nt40", -1, true, 0x0409, &p));
    ASSERT_TRUE(BuildCandidateKey(&p, 0, key, sizeof key));
    EXPECT_STREQ("WinNT 4 0 Service Pack 6a English-USA Setup-File", key) << "no Media Center";
    // An unknown name is refused rather than replaced by some default system.
    EXPECT_FALSE(DescribeNamedPlatform("win31", -1, false, 0x0409, &p));

    // Every key of every named system, in several languages, with and
    // without Media Center, is one some system makes.
    const char* names[] = {"win95",   "win98", "winme", "nt40", "win2k", "winxp",
                           "win2003", "vista", "win7",  "win8", "win81", "win10"};
    // The language 0 is included to see that a platform without a usable language still gives keys
    // that are accepted.
    const uint16_t languages[] = {0x0409, 0x0407, 0x0c07, 0x0411, 0x1009, 0x0000};
    for (const char* name : names) {
        for (uint16_t language : languages) {
            for (int mce = 0; mce < 2; mce++) {
                ASSERT_TRUE(DescribeNamedPlatform(name, -1, mce != 0, language, &p));
                for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++) {
                    ASSERT_TRUE(BuildCandidateKey(&p, i, key, sizeof key));
                    EXPECT_TRUE(SomeSystemMakesKey(key)) << name << ": " << key;
                    uint32_t major = 0, minor = 0;
                    // Windows tells a program without a manifest for 8.1 or 10 that it runs on
                    // 6.2, so even the keys made for win81 and win10 must not need one.
                    EXPECT_FALSE(NeedsManifestVersion(key, &major, &minor)) << name << ": " << key;
                }
            }
        }
    }
    // Each of these breaks the form in one way, such as a part after Setup-File, a version of the
    // wrong family, a leading zero or an unknown language.
    const char* impossible[] = {
        "WinNT 5 1 Setup-File English",
        "Windows 5 0 Setup-File",
        "WinNT 6 0 MCE Setup-File",
        "Win NT 5 Setup-File",
        "WinNT 05 Setup-File",
        "5 1 Setup-File",
        "WinNT 5 1 MCE Klingon Setup-File",
        "Windows MCE Setup-File",
        "SetupFile",
    };
    for (const char* k : impossible)
        EXPECT_FALSE(SomeSystemMakesKey(k)) << k;
    // Letter case doesn't matter, and the bare name is accepted as the key that fits any system.
    EXPECT_TRUE(SomeSystemMakesKey("winnt 5 1 mce english-usa setup-file"));
    EXPECT_TRUE(SomeSystemMakesKey("Setup-File"));
}

TEST(Explain, VersionsOnlyAManifestGets) {
    // Versions above 6.2 of WinNT need a manifest. A missing minor number is read as 0, so "WinNT
    // 10" is 10.0, and the number of a service pack isn't taken for part of the version. The
    // Windows family has no such limit.
    struct Row {
        const char* key;
        bool needsManifest;
        uint32_t major, minor;
    } rows[] = {
        {"WinNT 6 3 Setup-File", true, 6, 3},
        {"WinNT 10 0 Setup-File", true, 10, 0},
        {"winnt 10 0 English Setup-File", true, 10, 0},
        {"WinNT 10 Setup-File", true, 10, 0},
        {"WinNT 6 3 Service Pack 1 Setup-File", true, 6, 3},
        {"WinNT 7 MCE Setup-File", true, 7, 0},
        {"WinNT 6 2 Setup-File", false, 6, 2},
        {"WinNT 6 Setup-File", false, 6, 0},
        {"WinNT Setup-File", false, 0, 0},
        {"Windows 10 0 Setup-File", false, 0, 0},
        {"Setup-File", false, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t major = 0, minor = 0;
        EXPECT_EQ(r.needsManifest, NeedsManifestVersion(r.key, &major, &minor)) << r.key;
        // The version is compared only in the rows that need a manifest, so the numbers in the
        // other rows have no effect.
        if (r.needsManifest) {
            EXPECT_EQ(r.major, major) << r.key;
            EXPECT_EQ(r.minor, minor) << r.key;
        }
    }
}

} // namespace
