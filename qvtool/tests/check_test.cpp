// qvtool check on fixture files: every entry's fate and its reason, the
// effective tables, the pitfalls, and the exit code that says whether the
// library would start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "run_tool.h"
#include "support/test_host.h"
#include "support/worked_example.h"

namespace {

const char* const devices = WorkedExample::devices;
const char* const exampleKeys = WorkedExample::keys;

std::string ManyKeys(int count) {
    std::string keys = "[USB KeyCodes]\n";
    for (int n = 1; n <= count; n++)
        keys += "Key " + std::to_string(n) + "=1,0,0,0,0,0,01," + std::to_string(n) + "\n";
    return keys;
}

std::string ManyDevices(int count) {
    std::string text = "[HID Info]\n";
    for (int n = 1; n <= count; n++)
        text += "HID " + std::to_string(n) + "=Receiver\n";
    return text + "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nInput Button Report ID=3\n";
}

class Check : public ::testing::Test {
  protected:
    std::string folder;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-check");
    }
    void TearDown() override {
        RemoveTestFolder(folder);
    }
    ToolResult CheckText(const std::string& text) {
        WriteTextFile(folder + "\\Fixture.CFG", text);
        return RunTool("check \"" + folder + "\\Fixture.CFG\"");
    }
    // Checks `config` and expects the exit code and every text of `expected`
    // in the output.
    ToolResult CheckExpecting(const char* name, const std::string& config, DWORD exitCode,
                              const std::vector<std::string>& expected) {
        ToolResult result = CheckText(config);
        EXPECT_EQ(exitCode, result.exitCode) << name << "\n" << result.output;
        for (const std::string& text : expected)
            EXPECT_NE(std::string::npos, result.output.find(text))
                << name << ": no \"" << text << "\" in\n"
                << result.output;
        return result;
    }
};

TEST_F(Check, ReasonsForEveryEntry) {
    struct Row {
        const char* name;
        std::string config;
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
          "Keys 3, 5 name device 2, which no HID n configures: they never fire."}},
        {"forty slots",
         std::string(exampleKeys) + ManyDevices(41),
         0,
         {"40 device slots are accepted, as many as the table holds.",
          "HID 41 and later are never read.", "Device table: 40 slots"}},
        {"empty file", "", 1, {"Key 1 is absent (or empty)", "Key table: 0 entries"}},
        {"system keys",
         std::string("[System]\nAP Name=Living Room\nShow Window=1\n") + exampleKeys + devices,
         0,
         {"Window title: Living Room", "Show Window: 1 (the diagnostic display is shown)"}},
    };
    for (const Row& r : rows) {
        ToolResult result = CheckExpecting(r.name, r.config, r.exitCode, r.expected);
        EXPECT_EQ("", result.errors) << r.name;
    }
}

// The mistakes the library passes over in silence: numbers that do not read
// cleanly, names it never reads, each problem once, and the summary; with
// --strict any of them makes the answer no.
TEST_F(Check, WarningsAndStrict) {
    const std::string receiver = "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                 "Input Button Report ID=3\n";
    struct Row {
        const char* name;
        std::string config;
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
          "8 problems: 1 device number that no HID n configures, 7 warnings."},
         {}},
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
         {"Keys 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 name device "
          "1, which no HID n configures: they never fire.",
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
    for (const Row& r : rows) {
        ToolResult result = CheckExpecting(r.name, r.config, r.exitCode, r.expected);
        for (const std::string& text : r.absent)
            EXPECT_EQ(std::string::npos, result.output.find(text))
                << r.name << ": \"" << text << "\" in\n"
                << result.output;
        ToolResult strict = RunTool("check --strict \"" + folder + "\\Fixture.CFG\"");
        EXPECT_EQ(r.strictCode, strict.exitCode) << r.name << " (--strict)\n" << strict.output;
    }
}

TEST_F(Check, FilesAndArguments) {
    WriteTextFile(folder + "\\Quenvale.CFG", std::string(exampleKeys) + devices);
    struct Row {
        const char* name;
        std::string arguments;
        std::string directory;
        DWORD exitCode;
        std::string output; // text of the output, or ""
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
        {"help of a command", "try --help", "", 0, "qvtool try [FILE] DEVICE BYTES", ""},
        {"version", "--version", "", 0, std::string("qvtool ") + getenv("QV_VERSION") + "\n", ""},
        {"an option of another command", "check --explain", "", 2, "",
         "--explain is not an option of this command"},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool(r.arguments, r.directory);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name;
        EXPECT_NE(std::string::npos, result.output.find(r.output)) << r.name << "\n"
                                                                   << result.output;
        EXPECT_NE(std::string::npos, result.errors.find(r.errors)) << r.name << "\n"
                                                                   << result.errors;
        if (r.errors[0] == '\0') {
            EXPECT_EQ("", result.errors) << r.name;
        }
    }
}

TEST_F(Check, DefaultFileBesideTheTool) {
    std::string tool = folder + "\\qvtool.exe";
    ASSERT_TRUE(CopyFileA(ToolPath().c_str(), tool.c_str(), FALSE));
    ToolProcess missing(tool, "check");
    ToolResult none = missing.Finish(10000);
    EXPECT_EQ(2u, none.exitCode);
    EXPECT_NE(std::string::npos, none.errors.find(folder + "\\Quenvale.CFG does not exist"))
        << none.errors;

    WriteTextFile(folder + "\\Quenvale.CFG", std::string(exampleKeys) + devices);
    ToolProcess beside(tool, "check", "C:\\");
    ToolResult found = beside.Finish(10000);
    EXPECT_EQ(0u, found.exitCode);
    EXPECT_NE(std::string::npos,
              found.output.find("Configuration file: " + folder + "\\Quenvale.CFG"))
        << found.output;
}

} // namespace
