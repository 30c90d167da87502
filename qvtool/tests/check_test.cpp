// qvtool check on fixture files: every entry's fate and its reason, the
// effective tables, the pitfalls, and the exit code that says whether the
// library would start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "expect_run.h"
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"
#include "support/worked_example.h"

namespace {

// The worked example in two halves, devices here and keys below. They are kept apart so that a row
// can join its own faulty text for one half to the unchanged other half, such as a broken key list
// plus these devices.
const char* const devices = WorkedExample::devices;
// Several rows count on what these keys hold. When only device 1 is configured, the expected text
// says that Key 3 and Key 5 name device 2, so an edit of the worked example also changes
// expectations in this file.
const char* const exampleKeys = WorkedExample::keys;

// Builds a key section of any length for the limits and for grouped warnings. Each definition is
// for device 1, without a report-ID check, and differs only in its key code. The number n is
// written in decimal but the field is read as hexadecimal, so Key 10 gets 0x10. The codes still
// differ from each other, so no two keys share one.
std::string ManyKeys(int count) {
    std::string keys = "[USB KeyCodes]\n";
    // Counts from 1 without a gap, because the first absent number ends the list. With 258 entries
    // the end must therefore come from the full table: 256 are accepted, and Key 257 and Key 258
    // are reported as never read.
    for (int n = 1; n <= count; n++)
        keys += "Key " + std::to_string(n) + "=1,0,0,0,0,0,01," + std::to_string(n) + "\n";
    return keys;
}

// Builds a device list of any length in which each entry names the same section. One valid section
// is enough to fill the slots, so 41 entries reach the limit: 40 slots are accepted and HID 41 is
// never read.
std::string ManyDevices(int count) {
    std::string text = "[HID Info]\n";
    // The entries end with a newline each, so the section header added after the loop starts on
    // its own line.
    for (int n = 1; n <= count; n++)
        text += "HID " + std::to_string(n) + "=Receiver\n";
    // The section goes behind the whole list, since a header in the middle would take the
    // remaining HID lines out of [HID Info]. It has no Product ID, which is optional, but it does
    // have a Vendor ID: without one the device list would end at the first entry.
    return text + "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n";
}

// The interfaces present while check runs: the worked example's receiver
// (report ID 3, 4-byte reports) and keypad (no report IDs, 9 bytes), and a
// remote whose input buttons carry report IDs 3 and 4.
const SimHidDevice presentDevices[] = {
    SimHidDescription(0x123, 0x456, 0x0C, 0x01, 4, {3}),
    SimHidDescription(0x123, 0x789, 0x01, 0x06, 9, {0}),
    SimHidDescription(0x124, 0x001, 0x0C, 0x01, 6, {3, 4}),
};

// Fixture for files judged with a fixed set of interfaces present. googletest builds a new object
// for each test, so each test gets its own folder and its own devices, while the rows inside one
// test share both and replace the same Fixture.CFG one after the other.
class Check : public ::testing::Test {
  protected:
    // Folder of this test, set in SetUp and removed in TearDown. The tests put the configuration
    // files in it, and one test a copy of the tool as well.
    std::string folder;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-check");
        // The order of the array matters. Expected texts call the receiver interface 1 and the
        // keypad interface 2, so a device put in front of them would change those numbers. A
        // device that cannot be added is a fatal failure, and googletest then skips the test body
        // but still runs TearDown.
        for (const SimHidDevice& d : presentDevices)
            ASSERT_GE(SimHid_AddDevice(&d), 0);
    }
    // The simulated devices must go as well as the folder. Tests of the other fixture have rows
    // that need a machine without any device, and a receiver left over from here would fit their
    // sections.
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }
    // Writes the text under one fixed name and checks that file. The file stays in the folder
    // after the run, which lets a caller run the tool again on the same text with other options.
    ToolResult CheckText(const std::string& text) {
        WriteTextFile(folder + "\\Fixture.CFG", text);
        // The path is quoted so that a folder name with spaces still reaches the tool as one
        // argument.
        return RunTool("check \"" + folder + "\\Fixture.CFG\"");
    }
    // Checks `config` and expects the exit code, every text of `expected`
    // in the output and none of `absent`.
    ToolResult CheckExpecting(const char* name, const std::string& config, DWORD exitCode,
                              const std::vector<std::string>& expected,
                              const std::vector<std::string>& absent = {}) {
        ToolResult result = CheckText(config);
        ExpectRun(name, result, exitCode, expected, absent);
        // Handed back for what the shared expectations do not cover, such as an empty error stream
        // or a text that must be missing on a condition.
        return result;
    }
};

// Holds the difference between an entry that is dropped and one that ends its list. In the worked
// example Key 4 is dropped because its compare value is 0, and reading goes on with Key 5. Key 6
// has compare mode 3, which ends the list, so Key 7 is never read. Keys 1, 2, 3 and 5 remain,
// hence the 4 entries expected in the key table.
TEST_F(Check, ReasonsForEveryEntry) {
    // Two rows show how empty fields vanish. "1,,3,1,1,0,0D,0100" is read as 1, 3, 1, 1, 0, 0D,
    // 0100: each value moves one field forward, and 0D lands in field 6, the compare mode, where
    // 13 ends the list. "1,0,0,0,0,0,,05," leaves seven fields, so the key code is missing,
    // although the line has enough commas for eight.
    struct Row {
        const char* name;
        // A std::string, not a pointer, because many rows are joined from parts while the table is
        // built, and the row has to own the result.
        std::string config;
        // 0 when at least one key definition and at least one device slot are accepted, otherwise
        // 1. A list that ends early does not make it 1 by itself: with [Broken] as HID 2 the table
        // still has one slot, so that row expects 0.
        DWORD exitCode;
        std::vector<std::string> expected; // texts the output holds
    } rows[] = {
        {"worked example",
         std::string(exampleKeys) + devices,
         0,
         {"Key 1: device 1, first byte (report ID) must be 03, byte 1 only, equal to 0D, key "
          "code 0x0100 (256), named \"power\"",
          "Key 4 is dropped: its compare value 00 is 0 in its low byte",
          "reading goes on with Key 5.",
          "Key 6 has compare mode \"3\" (read as 0x3, 3), which ends the key list.",
          "Key 7 and later are never read.", "Present in [USB KeyCodes] but never read: Key 7.",
          "Key table: 4 entries",
          "  Key 5   device 2  report ID any byte 2    equal to            05  key code 0x0202 "
          "(514)",
          "HID 2=Keypad: device 2, Usage 0x0006, UsagePage 0x0001, Vendor ID 0x0123 (291), "
          "Product ID any, Input Button Report ID 0x00, Simulate KeyUp on",
          "HID 3 is absent (or empty), which ends the device list.", "Device table: 2 slots",
          "The library would start with this file: 4 key definitions, 2 device slots."}},
        {"gap before the first key",
         std::string("[USB KeyCodes]\nKey 2=1,0,0,0,0,0,01,0100\nKey 3=1,0,0,0,0,0,02,0101\n") +
             devices,
         1,
         {"Key 1 is absent (or empty), which ends the key list.",
          "Present but never read: Key 2, Key 3. The numbers must run on from Key 1 without "
          "a gap.",
          "The library would not start with this file: no key definition is accepted."}},
        {"empty field shifts the compare mode",
         std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\nKey 2=1,,3,1,1,0,0D,0100\n"
                     "Key 3=1,0,0,0,0,0,02,0101\n") +
             devices,
         0,
         {"Key 2 has compare mode \"0D\" (read as 0xD, 13), which ends the key list.",
          "Key 3 and later are never read.",
          "This definition has an empty field. Empty fields do not exist: \",,\" counts as one "
          "separator",
          "Present in [USB KeyCodes] but never read: Key 3.", "Key table: 1 entry"}},
        {"empty field leaves the key code out",
         std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,,05,\nKey 2=1,0,0,0,0,0,02,0101\n") +
             devices,
         1,
         {"Key 1 has only 7 fields, so field 8 (key code) is missing, which ends the key list.",
          "This definition has an empty field.", "Key 2 and later are never read.",
          "Present in [USB KeyCodes] but never read: Key 2."}},
        {"remark in place of the definition",
         std::string("[USB KeyCodes]\nKey 1=;power button\n") + devices,
         1,
         {"Key 1 has only 1 field, so field 2 (report-ID check) is missing",
          "The \";\" at the start is passed over"}},
        {"too few fields",
         std::string("[USB KeyCodes]\nKey 1=1,0,0 ;short\n") + devices,
         1,
         {"Key 1 has only 3 fields, so field 4 (byte position) is missing"}},
        {"remark only",
         std::string(
             "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\nKey 2=;\nKey 3=1,0,0,0,0,0,01,0101\n") +
             devices,
         0,
         {"Key 2 is only a remark (nothing before its \";\"), which ends the key list.",
          "Present in [USB KeyCodes] but never read: Key 3."}},
        {"compare mode beyond a byte",
         std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,103,01,0100\n") + devices,
         1,
         {"Key 1 has compare mode \"103\", read as 0x103 and taken as 3 (its low byte), which "
          "ends the key list.",
          "Key 2 and later are never read."}},
        {"table full",
         ManyKeys(258) + devices,
         0,
         {"Key table: 256 entries", "256 key definitions are accepted, as many as the table holds.",
          "Key 257 and later are never read.",
          "Present in [USB KeyCodes] but never read: Key 257, "
          "Key 258."}},
        {"device section missing",
         std::string(exampleKeys) + "[HID Info]\nHID 1=Nowhere\n",
         1,
         {"HID 1 names section [Nowhere], which does not exist (or is empty), which ends the "
          "device list.",
          "The library would not start with this file: no device slot is accepted."}},
        {"mandatory key missing",
         std::string(exampleKeys) +
             "[HID Info]\nHID 1=Receiver\nHID 2=Broken\nHID 3=Receiver\n"
             "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n"
             "[Broken]\nUsage=1\nUsagePage=C\nInput Button Report ID=3\n",
         0,
         {"HID 2 names section [Broken], which has no \"Vendor ID\" (or it is empty), which ends "
          "the device list.",
          "Present in [HID Info] but never read: HID 3.", "Device table: 1 slot"}},
        {"gap in the devices",
         std::string(exampleKeys) +
             "[HID Info]\nHID 1=Receiver\nHID 3=Receiver\n"
             "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n",
         0,
         {"HID 2 is absent (or empty), which ends the device list.",
          "Present but never read: HID 3. The numbers must run on from HID 1 without a gap.",
          "Key 3 and Key 5 name device 2, which no HID n configures: they never fire."}},
        {"forty slots",
         std::string(exampleKeys) + ManyDevices(41),
         0,
         {"40 device slots are accepted, as many as the table holds.",
          "HID 41 and later are never read.", "Device table: 40 slots"}},
        {"empty file", "", 1, {"Key 1 is absent (or empty)", "Key table: 0 entries"}},
        {"fields separated by tabs",
         std::string("[USB KeyCodes]\nKey 1=1\t1\t3\t1\t1\t0\t0D\t0100\n") + devices,
         1,
         {"Key 1 has only 1 field, so field 2 (report-ID check) is missing",
          "Fields are separated by commas; this definition separates them with tabs, which makes "
          "them one field."}},
        {"system keys",
         std::string("[System]\nAP Name=Living Room\nShow Window=1\n") + exampleKeys + devices,
         0,
         {"Window title: Living Room", "Show Window: 1 (the diagnostic display is shown)"}},
    };
    // The rows run in order in the same folder and do not depend on each other. The row's name is
    // passed along so that a failure can be traced to its row.
    for (const Row& r : rows) {
        ToolResult result = CheckExpecting(r.name, r.config, r.exitCode, r.expected);
        // Findings about a configuration belong in the normal output, even when the exit code is
        // 1. The error stream stays empty for a file that could be read.
        EXPECT_EQ("", result.errors) << r.name;
    }
}

// The mistakes the library passes over in silence: numbers that do not read
// cleanly, names it never reads, each problem once, and the summary; with
// --strict any of them makes the answer no.
TEST_F(Check, WarningsAndStrict) {
    // Ends inside [Receiver], so lines that a row adds behind it belong to that section. The first
    // row uses this to add a bad Simulate KeyUp and a bad Product ID. With no Product ID of its
    // own, the section fits the present receiver by its other values.
    const std::string receiver = "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                 "Input Button Report ID=3\n";
    // The first row's total can be counted by hand. The warnings are 1G, 1O, 12345, 0x1, KEYCODE,
    // yes and 1FFFF, which makes 7. Key 2 adds a device number that is not configured, since 0x1
    // read as decimal gives 0. The device itself is the ninth problem, because no present
    // interface has the product number read from 1FFFF.
    struct Row {
        const char* name;
        std::string config;
        // Two answers for the same file. The plain code says whether the library would start, and
        // the strict code is 1 as soon as one problem is counted. A row with 0 and 1 is thus a
        // file that works but has a mistake in it, and only the row without a problem expects 0
        // twice.
        DWORD exitCode, strictCode;
        std::vector<std::string> expected; // texts the output holds
        std::vector<std::string> absent;   // texts it must not hold
    } rows[] = {
        {"numbers that do not read cleanly",
         "[USB KeyCodes]\nKey 1=1G,0,0,1O,1,0,01,12345 ;Power\nKey 2=0x1,0,0,0,0,0,03,KEYCODE\n"
         "[HID Info]\nHID 1=Receiver\n" +
             receiver + "Simulate KeyUp=yes\nProduct ID=1FFFF\n",
         0,
         1,
         {"Warning: field 1 (device number) \"1G\" has characters after its digits, which are "
          "ignored: it reads as 1.",
          "Warning: field 4 (byte position) \"1O\" has characters after its digits, which are "
          "ignored: it reads as 0x1.",
          "Warning: field 8 (key code) \"12345\" is too wide for its field, which keeps only "
          "its low bits: it reads as 0x2345.",
          "Warning: field 1 (device number) \"0x1\" is written in hexadecimal, but the field is "
          "decimal: it reads as 0.",
          "Warning: field 8 (key code) \"KEYCODE\" has no digits: it reads as 0x0.",
          "Warning: \"Simulate KeyUp\" \"yes\" has no digits: it reads as 0x0.",
          "Warning: \"Product ID\" \"1FFFF\" is too wide",
          "Key 2 names device 0, which no HID n configures: it never fires.",
          "9 problems: 1 device number that no HID n configures, 1 device that no present "
          "interface fits, 7 warnings."},
         {}},
        {"a negative number",
         "[USB KeyCodes]\nKey 1=1,1,3,1,-1,0,0D,0100\n[HID Info]\nHID 1=Receiver\n" + receiver,
         0,
         1,
         {"Warning: field 5 (exact-position flag) \"-1\" is negative, and a negative number wraps "
          "around (modulo 2^32) to a large one: it reads as 0xFFFFFFFF.",
          "1 problem: 1 warning."},
         {"too wide"}},
        {"fields the library never reads are not judged",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,9,G,H\n[HID Info]\nHID 1=Receiver\n" + receiver,
         1,
         1,
         {"Key 1 has compare mode \"9\""},
         {"Warning: field 7"}},
        {"names that are never read",
         "[USB Key Codes]\nKey 1=1,0,0,0,0,0,01,0100\n[USB KeyCodes]\nKey3=1,0,0,0,0,0,01,0100\n"
         "key  4=1\n[HID Info]\nHID 1=Receiver\nHID2=Receiver\n"
         "[Receiver]\nUsage=1\nUsagePage=C\nVender ID=123\nvendor id=123\n"
         "Input Button Report ID=3\n[system]\nShow Windows=1\n",
         1,
         1,
         {"[USB Key Codes] is never read: the section is [USB KeyCodes].",
          "\"Key3\" in [USB KeyCodes] is never read: the library reads \"Key 3\".",
          "\"key  4\" in [USB KeyCodes] is never read: the library reads \"Key 4\".",
          "\"HID2\" in [HID Info] is never read: the library reads \"HID 2\".",
          "\"Vender ID\" in [Receiver] is never read: the library reads \"Vendor ID\".",
          "\"Show Windows\" in [system] is never read: the library reads \"Show Window\"."},
         {"\"vendor id\" in"}},
        {"a numbered name written another way, where the list ends",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\nKey 2=1,0,0,0,0,0,02,0101\n"
         "Key3=1,0,0,0,0,0,03,0102\n[HID Info]\nHID 1=Receiver\n" +
             receiver,
         0,
         1,
         {"  Key 3 is absent (or empty), which ends the key list.\n"
          "    The file has \"Key3\", which is not the name \"Key 3\" (see the warnings).\n",
          "1 problem: 1 warning."},
         {}},
        {"a misspelt mandatory key",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=Receiver\n"
         "[Receiver]\nUsage=1\nUsagePage=C\nVender ID=123\nInput Button Report ID=3\n",
         1,
         1,
         {"HID 1 names section [Receiver], which has no \"Vendor ID\"",
          "\"Vender ID\" in [Receiver] is never read: the library reads \"Vendor ID\"."},
         {}},
        {"a missing section, once",
         "[USB Key Codes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=Reciever\n" + receiver,
         1,
         1,
         {"The file has no section [USB KeyCodes] (or it is empty) (the file has [USB Key Codes], "
          "a different name).",
          "HID 1 names section [Reciever], which does not exist (or is empty) (the file has "
          "[Receiver], a different name), which ends the device list."},
         {}},
        {"one warning for a device no section configures",
         ManyKeys(20) + "[HID Info]\nHID 1=Nowhere\n",
         1,
         1,
         {"Key 1, Key 2, Key 3, Key 4, Key 5, Key 6, Key 7, Key 8, Key 9, Key 10, Key 11, Key 12, "
          "Key 13, Key 14, Key 15, Key 16, Key 17, Key 18, Key 19 and Key 20 name device 1, which "
          "no HID n configures: they never fire.",
          "2 problems: 1 list ends early, 1 device number that no HID n configures."},
         {"Key 1 names device 1"}},
        {"a dropped entry and a list that ends early",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\nKey 2=1,0,0,0,0,0,00,0101\nKey 3=1,0,0\n"
         "Key 4=1,0,0,0,0,0,01,0102\n[HID Info]\nHID 1=Receiver\n" +
             receiver,
         0,
         1,
         {"2 problems: 1 entry dropped, 1 list ends early."},
         {}},
        {"no problem",
         std::string(exampleKeys, 0, 40) + "\n[HID Info]\nHID 1=Receiver\n" + receiver,
         0,
         0,
         {"No problems found."},
         {"Warning"}},
    };
    // The last row takes the first 40 characters of the example's keys, which is meant to leave a
    // file with nothing to report. That length is tied to the example's opening text: a longer
    // header or first definition would be cut in another place.
    for (const Row& r : rows) {
        // Runs first because it writes Fixture.CFG, which the strict run below reads again.
        CheckExpecting(r.name, r.config, r.exitCode, r.expected, r.absent);
        // The same file with --strict added, so a difference between the two exit codes can come
        // only from the option.
        ToolResult strict = RunTool("check --strict \"" + folder + "\\Fixture.CFG\"");
        // Only the exit code is compared here, so the output is added to the message to show which
        // problem was counted or missed.
        EXPECT_EQ(r.strictCode, strict.exitCode) << r.name << " (--strict)\n" << strict.output;
    }
}

// UTF-16 little-endian bytes of an ASCII text, without a byte-order mark.
std::string Utf16(const std::string& text) {
    // Holds raw bytes, not text. A std::string keeps zero bytes inside it, and its length is twice
    // that of the input.
    std::string bytes;
    for (char ch : text) {
        bytes += ch;
        // The high byte follows the low one, so "K" becomes 4B 00. A fixed zero is right only for
        // ASCII; a character beyond it would need its real high byte.
        bytes += '\0';
    }
    return bytes;
}

// Mistakes the library reads without a word, and that check names: each
// row's texts, the summary it ends in and the texts it must not hold. The
// receiver and the keypad are present; [Absent] fits no interface.
TEST_F(Check, MistakesTheLibraryPassesOver) {
    // Fits the first present device by vendor 123 and product 456. Keys bound to it are therefore
    // judged by a real interface, with report ID 3 and reports of 4 bytes.
    const std::string receiver = "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nProduct ID=456\n"
                                 "Input Button Report ID=3\n";
    // Has the receiver's vendor and no Product ID, so Usage 6 on page 1 is what leads it to the
    // keypad. That interface has no report IDs, and byte 0 of its reports is 00.
    const std::string keypad = "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                               "Input Button Report ID=0\n";
    // Names report ID 3 only, while the present interface also has buttons in report 4. A key that
    // asks for report 4 must pass without a warning, which shows that the interface is consulted
    // and not just the section.
    const std::string twoIds = "[Two IDs]\nUsage=1\nUsagePage=C\nVendor ID=124\n"
                               "Input Button Report ID=3\n";
    // Vendor 999 is not among the present devices, so only the section can be judged. It gives no
    // report length and only one of the possible report IDs. A key on byte 40 or on report ID 04
    // must therefore not be called dead, but report ID 00 still is, because the section shows that
    // the device uses report IDs.
    const std::string absent = "[Absent]\nUsage=1\nUsagePage=C\nVendor ID=999\n"
                               "Input Button Report ID=3\n";
    // Starts with its own header, so it can follow directly behind any list of keys and closes the
    // key section there.
    const std::string onReceiver = "[HID Info]\nHID 1=Receiver\n" + receiver;
    // Ends inside [USB KeyCodes], so a row can add "Key 2=..." right behind it and the list goes
    // on. The definition itself fires on report 03 with 0D in byte 1.
    const std::string power = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100 ;Power\n";
    // A file without a problem, as a base. Each row that adds one mistake to it can then expect a
    // total of exactly one, and a second finding would show up as a false alarm.
    const std::string clean = power + onReceiver;
    // One row follows the overlap of two definitions. Key 1 needs byte 1 to equal 0D, and Key 2
    // tests it for the bit 01. 0D contains that bit, so the press of Key 1 fires both. With the
    // masks 01 and 02 no such overlap is reported: the press made for one bit does not contain the
    // other.
    struct Row {
        const char* name;
        // The rows on length can be counted. "1,1,3,1,1,0,0D," has 15 characters, and 250 spaces
        // and "0100" bring it to 269. The first 255 end inside the spaces, so the key code is
        // lost. In the row with the long remark the definition ends after 19 characters, and the
        // cut removes nothing but remark.
        std::string config;
        // 0 in most rows, since these mistakes do not keep the library from starting. It is 1
        // where no key or no device is left, as with a cut section name that matches nothing or a
        // text whose encoding is not recognised.
        DWORD exitCode;
        // Many summaries are written with a newline before and after them. The text then has to be
        // the whole line, so an extra category at its end or a different total does not pass.
        std::vector<std::string> expected; // texts the output holds, the summary among them
        std::vector<std::string> absent;   // texts it must not hold
    } rows[] = {
        {"a key defined twice",
         power + "Key 2=1,1,3,1,1,0,0E,0101\nkey 2=1,1,3,1,1,0,0F,0102\n" + onReceiver,
         0,
         {"\"Key 2\" appears 2 times in [USB KeyCodes]: the library reads only the first "
          "(\"1,1,3,1,1,0,0E,0101\"), and the later ones are lost.",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"a second key section",
         clean + "[USB KeyCodes]\nKey 2=1,1,3,1,1,0,0E,0101\n",
         0,
         {"[USB KeyCodes] appears 2 times: the library reads only the first, so the keys of the "
          "later ones are never read.",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"a device section twice",
         clean + "[receiver]\nUsage=6\n",
         0,
         {"[Receiver] appears 2 times", "\n1 problem: 1 warning.\n"},
         {}},
        {"mode 2 with FF",
         power + "Key 2=1,1,3,1,1,2,FF,0101\n" + onReceiver,
         0,
         {"Key 2 can never fire: mode 2 with FF asks for a byte with none of the bits of FF, "
          "which only a zero byte is, and a zero byte never matches.",
          "\n1 problem: 1 definition that can never fire.\n"},
         {}},
        {"beyond the reports of the bound interface",
         power + "Key 2=1,1,3,4,0,0,0E,0101\n" + onReceiver,
         0,
         {"Key 2 can never fire: it tests byte 4, and the reports of device 1 are 4 bytes long "
          "(its interface 1), so their last byte is byte 3."},
         {}},
        {"a far byte without an interface to judge by",
         "[USB KeyCodes]\nKey 1=1,1,3,40,1,0,0D,0100\n[HID Info]\nHID 1=Absent\n" + absent,
         0,
         {"\n1 problem: 1 device that no present interface fits.\n"},
         {"can never fire"}},
        {"a report ID the section does not name",
         "[USB KeyCodes]\nKey 1=1,1,4,1,1,0,0D,0100\n[HID Info]\nHID 1=Absent\n" + absent,
         0,
         {"\n1 problem: 1 device that no present interface fits.\n"},
         {"can never fire"}},
        {"report ID 00 on a section with report IDs",
         "[USB KeyCodes]\nKey 1=1,1,0,1,1,0,0D,0100\n[HID Info]\nHID 1=Absent\n" + absent,
         0,
         {"Key 1 can never fire: it asks for report ID 00, and the reports of device 1 start "
          "with a report ID (03 by its section [Absent], and maybe others), never 00."},
         {}},
        {"a report ID of the bound interface's second button capability",
         "[USB KeyCodes]\nKey 1=1,1,4,1,1,0,0D,0100\n[HID Info]\nHID 1=Two IDs\n" + twoIds,
         0,
         {"No problems found."},
         {}},
        {"a report ID on a device without report IDs",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n[HID Info]\nHID 1=Keypad\n" + keypad,
         0,
         {"Key 1 can never fire: it asks for report ID 03, and device 1 has no report IDs (its "
          "interface 2): byte 0 of its reports is always 00."},
         {}},
        {"byte 0 on a device without report IDs",
         "[USB KeyCodes]\nKey 1=1,0,0,0,1,1,01,0200\n[HID Info]\nHID 1=Keypad\n" + keypad,
         0,
         {"Key 1 can never fire: it tests byte 0 alone, which is always 00 on device 1, a device "
          "without report IDs (its interface 2), and a zero byte never matches."},
         {}},
        {"one press fires two definitions",
         power + "Key 2=1,1,3,1,0,1,01,0101\n" + onReceiver,
         0,
         {"The press of Key 1 \"Power\" fires Key 2 as well: one button gives two key codes "
          "(qvtool try 1 03 0D 00 00 shows them).",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"one line for one press of three copies",
         power + "Key 2=1,1,3,1,1,0,0D,0101\nKey 3=1,1,3,1,1,0,0D,0102\n" + onReceiver,
         0,
         {"The press of Key 1 \"Power\" fires Key 2 and Key 3 as well: one button gives "
          "several key codes",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"bits of one byte are separate buttons",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,1,01,0100\nKey 2=1,1,3,1,1,1,02,0101\n" + onReceiver,
         0,
         {"No problems found."},
         {}},
        {"one key code for two functions",
         power + "Key 2=1,1,3,1,1,0,0E,0100 ;Mute\nKey 3=1,1,3,1,1,0,0F,0100\n" + onReceiver,
         0,
         {"Key 1 \"Power\", Key 2 \"Mute\" and Key 3 give the same key code 0x0100: the client "
          "cannot tell them apart."},
         {}},
        {"a copied name on one device is one function",
         power + "Key 2=1,1,3,1,1,0,0E,0100 ;Power\n" + onReceiver,
         0,
         {"No problems found."},
         {"the same key code"}},
        {"one function on two devices",
         power + "Key 2=2,0,0,3,0,0,62,0100 ;Power\n[HID Info]\nHID 1=Receiver\nHID 2=Keypad\n" +
             receiver + keypad,
         0,
         {"No problems found."},
         {}},
        {"two entries of one section on one interface",
         power + "Key 2=2,1,3,1,1,0,0E,0101\n[HID Info]\nHID 1=Receiver\nHID 2=Receiver\n" +
             receiver,
         0,
         {"HID 2=Receiver shares interface 1 with HID 1=Receiver: the reports of an interface "
          "carry the number of the first device that holds it, 1, so the keys of device 2 (Key "
          "2) never fire while the two share it.",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"two entries of one section, no interface present",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n[HID Info]\nHID 1=Absent\nHID 2=Absent\n" +
             absent,
         0,
         {"HID 2=Absent asks for the same interface as HID 1=Absent (the same section): the "
          "reports of an interface that fits both carry the number of the first, 1, so the keys "
          "of device 2 (it has no keys) never fire while the two share one.",
          "2 devices that no present interface fits, 1 warning."},
         {}},
        {"a word for Show Window",
         "[System]\nShow Window=yes\n" + clean,
         0,
         {"Show Window: 0 (the hook window stays hidden)\n    Warning: \"Show Window\" \"yes\" is "
          "not a decimal number: the library reads it as 0, so the hook window stays hidden.",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"a device that no present interface fits",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n[HID Info]\nHID 1=Absent\n" + absent,
         0,
         {"no interface present fits it yet",
          "\n1 problem: 1 device that no present interface fits.\n"},
         {"No problems found."}},
        {"a definition cut at 255 characters",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D," + std::string(250, ' ') + "0100\n" + onReceiver,
         0,
         {"Warning: the value is 269 characters long, and the library reads only its first 255: "
          "its definition is cut after \"...1,1,3,1,1,0,0D,\", and \"0100\" is never read."},
         {}},
        {"a long remark is cut harmlessly",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100 ;" + std::string(300, 'x') + "\n" + onReceiver,
         0,
         {"No problems found."},
         {}},
        {"a section name cut at 127 characters",
         power + "[HID Info]\nHID 1=" + std::string(130, 'R') + "\n",
         1,
         {"Warning: the value is 130 characters long, and the library reads only its first 127: "
          "the section name is cut after \"...RRRRRRRRRRRRRRRR\", and \"RRR\" is never read."},
         {}},
        {"Key 0 and HID 0",
         "[USB KeyCodes]\nKey 0=1,1,3,1,1,0,0E,0101\nKey 1=1,1,3,1,1,0,0D,0100\n"
         "[HID Info]\nHID 0=Receiver\nHID 1=Receiver\n" +
             receiver,
         0,
         {"\"Key 0\" in [USB KeyCodes] is never read: the list starts at Key 1.",
          "\"HID 0\" in [HID Info] is never read: the list starts at HID 1.",
          "\n2 problems: 2 warnings.\n"},
         {}},
        {"# lines and # remarks",
         "[USB KeyCodes]\n# Volume keys\nKey 1=1,1,3,1,1,0,0D,0100 # power\n#Key 2=1\n" +
             onReceiver,
         0,
         {"Warning: \"#\" starts no remark: only \";\" does, so \"# power\" is part of the "
          "definition.",
          "Line 2 (\"# Volume keys\") starts with \"#\", and 1 more line does: \"#\" is no comment "
          "character, only \";\" at the start of a line is.",
          "\n3 problems: 3 warnings.\n"},
         {}},
        {"a # line first in UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF# Remote\n" + clean,
         0,
         {"Line 1 (\"# Remote\") starts with \"#\": \"#\" is no comment character",
          "\n1 problem: 1 warning.\n"},
         {}},
        {"UTF-16 without a byte-order mark",
         Utf16(clean),
         1,
         {"Warning: the file looks like UTF-16 text (little-endian) without a byte-order mark",
          "The file has no section [USB KeyCodes] (or it is empty): it looks like UTF-16 without "
          "a byte-order mark"},
         {}},
        {"UTF-16 with a byte-order mark", "\xFF\xFE" + Utf16(clean), 0, {"No problems found."},
         {}},
        {"no Key 1, nothing else wrong",
         onReceiver,
         1,
         {"\n1 problem: 1 list ends early.\nThe library would not start with this file: no key "
          "definition is accepted.\n"},
         {}},
        {"no HID 1",
         power,
         1,
         {"\n2 problems: 1 list ends early, 1 device number that no HID n configures.\nThe "
          "library would not start with this file: no device slot is accepted.\n"},
         {}},
        {"every key dropped",
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,00,0100\n" + onReceiver,
         1,
         {"\n1 problem: 1 entry dropped.\nThe library would not start"},
         {}},
    };
    // There is no strict run in this test; the summary line in a row's texts pins the count
    // instead.
    for (const Row& r : rows) {
        // The result is kept because the check below needs the whole output together with the
        // row's exit code.
        ToolResult result = CheckExpecting(r.name, r.config, r.exitCode, r.expected, r.absent);
        // The summary never clears a file that the library refuses.
        if (r.exitCode != 0) {
            EXPECT_EQ(std::string::npos, result.output.find("No problems found."))
                << r.name << "\n"
                << result.output;
        }
    }
}

// Realistic files and remotes that check once judged wrong: each row's
// devices are present while check runs (none: a build machine), and the
// row gives the texts, the exit code and the exit code with --strict.
class CheckRealistic : public ::testing::Test {
  protected:
    // Folder for the fixture file, which each row writes anew.
    std::string folder;
    // Adds no devices, unlike the other fixture. Each row adds its own, and an empty list has to
    // mean a machine on which nothing is present.
    void SetUp() override {
        folder = MakeTestFolder("qvtool-check-real");
    }
    // The rows remove their devices themselves, but a fatal failure leaves the test in the middle
    // of a row. RemoveAll clears whatever is still present then, so that later tests do not see
    // it.
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }
};

// A media remote: consumer control, its first input button capability in
// report 2 (the volume keys), its power button in report 5; reports of 4
// bytes.
const SimHidDevice mediaRemote = SimHidDescription(0x1784, 0x0008, 0x0C, 0x01, 4, {2, 5});
// Names report 2 alone, although the remote also sends report 5. The section cannot tell about the
// second one, and the rows check that this gap does not turn into a warning. It begins with [HID
// Info], so it belongs behind the keys.
const char* const mediaRemoteSection = "[HID Info]\nHID 1=Media Remote\n"
                                       "[Media Remote]\nUsage=1\nUsagePage=C\nVendor ID=1784\n"
                                       "Product ID=8\nInput Button Report ID=2\n";
// A receiver of a remote with a toggle bit: byte 1 is the button's code,
// with 80 added on every other press of it.
const SimHidDevice toggleReceiver = SimHidDescription(0x123, 0x456, 0x0C, 0x01, 4, {3});
// Vendor, product, usage and report ID all agree with toggleReceiver, so the device binds whenever
// a row makes it present.
const char* const toggleSection = "[HID Info]\nHID 1=Receiver\n"
                                  "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                  "Product ID=456\nInput Button Report ID=3\n";
// A keypad without report IDs: boot keyboard reports of 8 bytes behind the
// 00 that stands for the missing report ID, key codes from byte 3 on.
const SimHidDevice keypad = SimHidDescription(0x123, 0x789, 0x01, 0x06, 9, {0});
// Report ID 0 states that the device has no report IDs. Even with the keypad absent, a key that
// asks for report ID 05 can thus be judged from the section: byte 0 is 00, and the key can never
// fire.
const char* const keypadSection = "[HID Info]\nHID 1=Keypad\n"
                                  "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                                  "Input Button Report ID=0\nSimulate KeyUp=1\n";

TEST_F(CheckRealistic, NoFalseWarnings) {
    // Key 3 waits for report 5, which the section does not mention. It must not be called dead
    // whether the remote is present, absent or left out of the check by --no-devices.
    const std::string remoteKeys = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,E9,0101 ;Volume Up\n"
                                   "Key 2=1,1,2,1,1,0,EA,0102 ;Volume Down\n"
                                   "Key 3=1,1,5,1,1,0,0C,0100 ;Power\n";
    // Each button has two definitions, with and without the added 80: 0C and 8C for Power, 0D and
    // 8D for Mute. The pairs share key code and name, so they count as one function and give no
    // warning about a shared code.
    const std::string toggleKeys = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\n"
                                   "Key 2=1,1,3,1,1,0,8C,0100 ;Power\n"
                                   "Key 3=1,1,3,1,1,0,0D,0101 ;Mute\n"
                                   "Key 4=1,1,3,1,1,0,8D,0101 ;Mute\n";
    // Codes 28 and 58 both give 0210 under the name Enter, which is one function on two physical
    // keys. A row adds a fourth key with the same code and no name, and that is enough to bring
    // the warning back for all three.
    const std::string enterKeys = "[USB KeyCodes]\nKey 1=1,0,0,3,0,0,1E,0201 ;1\n"
                                  "Key 2=1,0,0,3,0,0,28,0210 ;Enter\n"
                                  "Key 3=1,0,0,3,0,0,58,0210 ;Enter\n";
    // Two devices of different kinds: HID 1 has report IDs and HID 2 has none. A rule for report
    // IDs must therefore look at the section of the key's own device and not at the file as a
    // whole.
    const std::string both = "[HID Info]\nHID 1=Media Remote\nHID 2=Keypad\n"
                             "[Media Remote]\nUsage=1\nUsagePage=C\nVendor ID=1784\n"
                             "Product ID=8\nInput Button Report ID=2\n"
                             "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                             "Input Button Report ID=0\nSimulate KeyUp=1\n";
    // The first field binds Keys 1 and 2 to the remote and Keys 3 and 4 to the keypad. A row
    // appends Key 5 with report ID 03 on device 2, which is wrong for the keypad although it would
    // be possible on the remote.
    const std::string bothKeys = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,E9,0101 ;Volume Up\n"
                                 "Key 2=1,1,5,1,1,0,0C,0100 ;Power\n"
                                 "Key 3=2,0,0,3,0,0,28,0210 ;Enter\n"
                                 "Key 4=2,0,0,3,0,0,58,0210 ;Enter\n";
    struct Row {
        // Rows on a second definition spell out the press that is tested. Report ID 03 and byte 1
        // 0D, filled with 00 to the interface's 4 bytes, give 03 0D 00 00. By the section alone
        // the length is unknown, and the press stops at 03 0D. The keypad's press has 9 bytes with
        // 28 in byte 3, behind the 00 for its missing report ID.
        const char* name;
        // Empty for a build machine or for a remote that is not plugged in. Some --no-devices rows
        // list a device all the same, to show that it is left out of the judgement.
        std::vector<SimHidDevice> devices; // present while check runs
        std::string config;
        // Empty or "--no-devices". The option is used in both the plain and the strict run of the
        // row.
        const char* options; // after "check"
        // The strict code separates an absent device from one that is not asked about. The same
        // remote file gives 1 when no interface fits it, and 0 with --no-devices, where presence
        // is no longer a problem.
        DWORD exitCode, strictCode;
        std::vector<std::string> expected; // texts the output holds
        std::vector<std::string> absent;   // texts it must not hold
    } rows[] = {
        // The section fixes the first button report ID only.
        {"a second report ID, the remote present",
         {mediaRemote},
         remoteKeys + mediaRemoteSection,
         "",
         0,
         0,
         {"No problems found."},
         {"can never fire"}},
        {"a second report ID, the remote absent",
         {},
         remoteKeys + mediaRemoteSection,
         "",
         0,
         1,
         {"\n1 problem: 1 device that no present interface fits.\n"},
         {"can never fire"}},
        {"a second report ID, the file alone",
         {},
         remoteKeys + mediaRemoteSection,
         "--no-devices",
         0,
         0,
         {"No problems found."},
         {"can never fire", "no interface present fits"}},
        {"report ID 00 on a remote with report IDs, the file alone",
         {},
         remoteKeys + "Key 4=1,1,0,1,1,0,E2,0103 ;Mute\n" + mediaRemoteSection,
         "--no-devices",
         0,
         1,
         {"Key 4 \"Mute\" can never fire: it asks for report ID 00, and the reports of device 1 "
          "start with a report ID (02 by its section [Media Remote], and maybe others), never "
          "00.",
          "\n1 problem: 1 definition that can never fire.\n"},
         {}},
        {"a report ID on a keypad without report IDs, the keypad absent",
         {},
         "[USB KeyCodes]\nKey 1=1,1,5,3,0,0,28,0210 ;Enter\n" + std::string(keypadSection),
         "",
         0,
         1,
         {"Key 1 \"Enter\" can never fire: it asks for report ID 05, and device 1 has no report "
          "IDs (its section [Keypad]): byte 0 of its reports is always 00."},
         {}},
        {"the report ID as the button, the file alone",
         {},
         "[USB KeyCodes]\nKey 1=1,0,0,0,1,0,05,0100 ;Power\n" + std::string(mediaRemoteSection),
         "--no-devices",
         0,
         0,
         {"No problems found."},
         {}},
        // One function written twice: a code and a name shared.
        {"a toggle-bit button written twice",
         {toggleReceiver},
         toggleKeys + toggleSection,
         "",
         0,
         0,
         {"No problems found."},
         {"the same key code"}},
        {"a keypad's Enter and keypad Enter",
         {keypad},
         enterKeys + keypadSection,
         "",
         0,
         0,
         {"No problems found."},
         {"the same key code"}},
        {"one code, two names",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=1,1,3,1,1,0,8C,0100 ;Standby\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"Key 1 \"Power\" and Key 2 \"Standby\" give the same key code 0x0100: the client cannot "
          "tell them apart."},
         {}},
        {"one code, a name and none",
         {keypad},
         enterKeys + "Key 4=1,0,0,3,0,0,62,0210\n" + keypadSection,
         "",
         0,
         1,
         {"Key 2 \"Enter\", Key 3 \"Enter\" and Key 4 give the same key code 0x0210"},
         {}},
        // The press that check builds is a report of the device.
        {"a press fires a second definition",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100 ;Power\nKey 2=1,1,3,1,0,1,01,0101 ;Mute\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"The press of Key 1 \"Power\" fires Key 2 \"Mute\" as well: one button gives two key "
          "codes (qvtool try 1 03 0D 00 00 shows them). That press, 03 0D 00 00, is made from "
          "the bytes it tests (report ID 03, byte 1 0D), every other byte at its idle value "
          "00, 4 bytes long as the reports of its interface 1 are.",
          "\n1 problem: 1 warning.\n"},
         {"try 1 03 0D shows"}},
        {"a keypad press fires a second definition",
         {keypad},
         "[USB KeyCodes]\nKey 1=1,0,0,3,0,0,28,0210 ;Enter\nKey 2=1,0,0,3,1,0,28,0211 ;OK\n" +
             std::string(keypadSection),
         "",
         0,
         1,
         {"The press of Key 1 \"Enter\" fires Key 2 \"OK\" as well",
          "(qvtool try 1 00 00 00 28 00 00 00 00 00 shows them)",
          "(byte 3 28, behind report ID 00)", "9 bytes long as the reports of its interface 1 are"},
         {}},
        {"a press judged by the section alone",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100 ;Power\nKey 2=1,1,3,1,0,1,01,0101 ;Mute\n" +
             std::string(toggleSection),
         "--no-devices",
         0,
         1,
         {"(qvtool try 1 03 0D shows them). That press, 03 0D, is made from the bytes it tests "
          "(report ID 03, byte 1 0D), every other byte at its idle value 00, and ends at byte 1: "
          "its section [Receiver] gives no report length."},
         {}},
        // Every key a warning mentions, by number and name.
        {"a key of a device no HID n configures",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=3,1,3,1,1,0,0D,0101 ;Mute\n"
         "Key 3=3,1,3,1,1,0,0E,0102\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"Key 2 \"Mute\" and Key 3 name device 3, which no HID n configures: they never fire."},
         {}},
        {"one key of a device no HID n configures",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=3,1,3,1,1,0,0D,0101 ;Mute\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"Key 2 \"Mute\" names device 3, which no HID n configures: it never fires."},
         {}},
        {"the keys of an entry that shares an interface",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=2,1,3,1,1,0,0D,0101 ;Mute\n"
         "Key 3=2,1,3,1,1,0,0E,0102\n[HID Info]\nHID 1=Receiver\nHID 2=Receiver\n"
         "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nProduct ID=456\n"
         "Input Button Report ID=3\n",
         "",
         0,
         1,
         {"so the keys of device 2 (Key 2 \"Mute\" and Key 3) never fire while the two share it."},
         {}},
        {"keys never read, after a list's end",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=1,1,3 ;Mute\n"
         "Key 3=1,1,3,1,1,0,0E,0102 ;Volume Up\nKey 4=1,1,3,1,1,0,0F,0103\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"Present in [USB KeyCodes] but never read: Key 3 \"Volume Up\", Key 4.\n"},
         {}},
        {"keys never read, after a gap",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\n"
         "Key 3=1,1,3,1,1,0,0E,0102 ;Volume Up\n" +
             std::string(toggleSection),
         "",
         0,
         1,
         {"Present but never read: Key 3 \"Volume Up\". The numbers must run on from Key 1 "
          "without a gap.\n"},
         {}},
        // A build machine: the file alone, judged by its sections.
        {"a build machine",
         {},
         bothKeys + both,
         "",
         0,
         1,
         {"\n2 problems: 2 devices that no present interface fits.\n"},
         {}},
        {"a build machine, the file alone",
         {},
         bothKeys + both,
         "--no-devices",
         0,
         0,
         {"\nBinding: not judged (--no-devices): the file is checked alone, and what depends on "
          "the devices is judged by their sections.\n",
          "No problems found.",
          "The library would start with this file: 4 key definitions, 2 device slots."},
         {"interface", "no interface present fits"}},
        {"the file alone, its devices present",
         {toggleReceiver},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=1,1,3,4,1,0,0D,0101 ;Mute\n" +
             std::string(toggleSection),
         "--no-devices",
         0,
         0,
         {"No problems found."},
         {"can never fire", "interface"}},
        {"the file alone, a fault its sections show",
         {},
         bothKeys + "Key 5=2,1,3,3,0,0,29,0211 ;Escape\n" + both,
         "--no-devices",
         0,
         1,
         {"Key 5 \"Escape\" can never fire: it asks for report ID 03, and device 2 has no report "
          "IDs (its section [Keypad]): byte 0 of its reports is always 00.",
          "\n1 problem: 1 definition that can never fire.\n"},
         {}},
        {"the file alone, two entries of one section",
         {},
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0C,0100 ;Power\nKey 2=2,1,3,1,1,0,0D,0101 ;Mute\n"
         "[HID Info]\nHID 1=Receiver\nHID 2=Receiver\n"
         "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n",
         "--no-devices",
         0,
         1,
         {"HID 2=Receiver asks for the same interface as HID 1=Receiver (the same section)",
          "\n1 problem: 1 warning.\n"},
         {}},
    };
    for (const Row& r : rows) {
        // Ids of this row's devices, kept so that they can be removed again before the next row.
        std::vector<int> ids;
        for (const SimHidDevice& d : r.devices) {
            // Devices are added in the order of the row, and the expected texts refer to a row's
            // single device as interface 1. That holds only if the row before has left nothing
            // behind.
            ids.push_back(SimHid_AddDevice(&d));
            // A negative id means that the device was not added. The check is fatal and ends the
            // whole test, not just this row, because the remaining results would be judged against
            // the wrong set of devices.
            ASSERT_GE(ids.back(), 0) << r.name;
        }
        // Written once for both runs below, so they judge the same text.
        WriteTextFile(folder + "\\Fixture.CFG", r.config);
        // Starts with a space to separate it from the options. When these are empty, two spaces
        // stand side by side, which does not create another argument.
        std::string file = " \"" + folder + "\\Fixture.CFG\"";
        ToolResult result = RunTool(std::string("check ") + r.options + file);
        ExpectRun(r.name, result, r.exitCode, r.expected, r.absent);
        // Warnings, too, belong to the normal output; nothing may appear on the error stream in
        // any row.
        EXPECT_EQ("", result.errors) << r.name;
        // Repeats the row's options behind --strict, so that a row with --no-devices is also
        // strict without looking at devices.
        ToolResult strict = RunTool(std::string("check --strict ") + r.options + file);
        EXPECT_EQ(r.strictCode, strict.exitCode) << r.name << " (--strict)\n" << strict.output;
        // Comes after the strict run, which has to see the same devices as the plain one. Without
        // it the next row would start with this row's interfaces still present, and its empty list
        // would not mean an empty machine.
        for (int id : ids)
            SimHid_RemoveDevice(id);
    }
}

// Covers the command line and not the contents of a file. Exit code 2 stands for a call that could
// not be carried out, such as a missing file, a folder or an unknown option. It is distinct from
// 1, which says that a file was read and the library would not start with it.
TEST_F(Check, FilesAndArguments) {
    // Needed by the row with a relative name, which runs in this folder and expects the full path
    // in the output.
    WriteTextFile(folder + "\\Quenvale.CFG", std::string(exampleKeys) + devices);
    struct Row {
        const char* name;
        std::string arguments;
        // Working directory for the run. Only the relative name depends on it; the other rows
        // leave it empty.
        std::string directory;
        DWORD exitCode;
        // Empty in the rows that expect an error, where it places no condition on the output.
        std::string output; // text of the output, or ""
        // Here an empty text is a condition: the error stream has to be empty, which the loop
        // checks separately.
        const char* errors; // text of the error stream, or ""
    } rows[] = {
        {"relative name", "check Quenvale.CFG", folder, 0,
         "Configuration file: " + folder + "\\Quenvale.CFG\n", ""},
        {"missing file", "check \"" + folder + "\\None.CFG\"", "", 2, "",
         "None.CFG does not exist"},
        {"a folder", "check \"" + folder + "\"", "", 2, "", "is a folder"},
        {"two files", "check a.cfg b.cfg", "", 2, "", "at most one file"},
        {"unknown option", "check --timeout 3", "", 2, "", "--timeout is not an option"},
        {"unknown command", "verify", "", 2, "Usage:", "unknown command \"verify\""},
        {"no command", "", "", 0, "Usage:", ""},
        {"help", "--help", "", 0, "qvtool check [FILE]", ""},
        {"help as -?", "-?", "", 0, "qvtool check [FILE]", ""},
        {"help of check as -h", "check -h", "", 0, "qvtool check [FILE]", ""},
        {"help of check as /?", "check /?", "", 0, "qvtool check [FILE]", ""},
        {"help of check as -?", "check -?", "", 0, "qvtool check [FILE]", ""},
        {"monitor without an end", "monitor --help", "", 0,
         "(--seconds 0, like no --seconds, runs until\n      Ctrl+C)", ""},
        {"help of a command", "try --help", "", 0, "qvtool try [FILE] DEVICE BYTES", ""},
        {"version", "--version", "", 0, std::string("qvtool ") + getenv("QV_VERSION") + "\n", ""},
        {"an option of another command", "check --explain", "", 2, "",
         "--explain is not an option of this command"},
        {"--no-devices is check's", "try --no-devices 1 03", "", 2, "",
         "--no-devices is not an option of this command"},
        {"help names --no-devices", "check --help", "", 0,
         "qvtool check [FILE] [--strict] [--no-devices]", ""},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool(r.arguments, r.directory);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name;
        // Searching for an empty text succeeds at position 0, so a row without an expected output
        // passes this line whatever the tool prints.
        EXPECT_NE(std::string::npos, result.output.find(r.output)) << r.name << "\n"
                                                                   << result.output;
        EXPECT_NE(std::string::npos, result.errors.find(r.errors)) << r.name << "\n"
                                                                   << result.errors;
        // The search above also succeeds for an empty text and would let an unexpected error
        // message through. Rows that expect no errors therefore need this exact comparison.
        if (r.errors[0] == '\0') {
            EXPECT_EQ("", result.errors) << r.name;
        }
    }
}

// Runs check without a file argument, once without and once with a Quenvale.CFG beside the
// program. The tool is copied into the test's folder, so the test decides what lies beside it and
// the folder of the real tool is not touched.
TEST_F(Check, DefaultFileBesideTheTool) {
    std::string tool = folder + "\\qvtool.exe";
    // Fatal, because both runs start this copy and would say nothing about the default file
    // without it. FALSE lets the copy replace a file of the same name.
    ASSERT_TRUE(CopyFileA(ToolPath().c_str(), tool.c_str(), FALSE));
    // Has to run before the configuration file is written below, since this half of the test is
    // about its absence.
    ToolProcess missing(tool, "check");
    ToolResult none = missing.Finish(10000);
    // The same code as for a missing file named on the command line: the default file gets no
    // special treatment.
    EXPECT_EQ(2u, none.exitCode);
    // The message must give the full path in the test's folder, which shows where the tool looked
    // and not only that it found nothing.
    EXPECT_NE(std::string::npos, none.errors.find(folder + "\\Quenvale.CFG does not exist"))
        << none.errors;

    // The only change beside the tool between the two runs, and a valid file, so the second run
    // can end with 0.
    WriteTextFile(folder + "\\Quenvale.CFG", std::string(exampleKeys) + devices);
    // Starts the copy from the root of the drive. The file is not in that working directory, so
    // finding it shows that the tool looks beside its own program file.
    ToolProcess beside(tool, "check", "C:\\");
    ToolResult found = beside.Finish(10000);
    EXPECT_EQ(0u, found.exitCode);
    // Exit code 0 alone would not tell which file was read, so the path in the output is compared
    // as well.
    EXPECT_NE(std::string::npos,
              found.output.find("Configuration file: " + folder + "\\Quenvale.CFG"))
        << found.output;
}

} // namespace
