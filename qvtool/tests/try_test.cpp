// qvtool try on fixture files: the events that reports give, in the order
// and with the counts the library's matcher gives them, Simulate KeyUp
// applied, and the report syntax.
#include <gtest/gtest.h>
#include "run_tool.h"
#include "support/test_host.h"

namespace {

// Each Key line gives, in order: device, whether the report ID is checked, report ID, byte
// position, whether only that byte counts (0 means from there on), compare mode, compare value and
// key code. Key 2 thus wants report ID 03 on device 1 and a bit of 80 in some byte from 2 on. Keys
// 4 and 7 repeat Key 5 except for value 00 or mode 3 and their key codes; the loader drops both,
// while the rest keep their own numbers. Device 3 has a key but no HID line, and only device 2 has
// Simulate KeyUp.
const char* const exampleConfig = "[USB KeyCodes]\n"
                                  "Key 1=1,1,3,1,1,0,0D,0100 ;power\n"
                                  "Key 2=1,1,3,2,0,1,80,0101\n"
                                  "Key 3=2,0,0,1,1,2,01,0200\n"
                                  "Key 4=2,0,0,2,1,0,00,0201\n"
                                  "Key 5=2,0,0,2,1,0,05,0202\n"
                                  "Key 6=3,0,0,0,0,0,01,0300\n"
                                  "Key 7=2,0,0,2,1,3,05,0203\n"
                                  "[HID Info]\nHID 1=Receiver\nHID 2=Keypad\n"
                                  "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                  "Product ID=456\nInput Button Report ID=3\n"
                                  "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                                  "Input Button Report ID=0\nSimulate KeyUp=1\n";

// The words that open the lines Events keeps; NULL ends the list. Lines about the configuration,
// the device or --explain begin otherwise and drop out of the comparison.
const char* const eventWords[] = {"press", "repeat", "release", "no event", "Report", "then", NULL};

// Joins the kept lines, one newline each, into a single string that can be compared whole. The
// expected texts carry no indentation, although the tool indents events by two or four spaces.
std::string Events(const std::string& output) {
    std::string joined;
    for (const std::string& line : LinesStartingWith(output, eventWords))
        joined += line + "\n";
    return joined;
}

class Try : public ::testing::Test {
  protected:
    // Set anew before each test; tests that need further configurations write them into the same
    // folder.
    std::string folder, file;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-try");
        file = folder + "\\Fixture.CFG";
        WriteTextFile(file, exampleConfig);
    }
    void TearDown() override {
        RemoveTestFolder(folder);
    }
};

TEST_F(Try, EventsOfReports) {
    // In the first row, report 3 raises Key 1 from 2 to 3, and Key 2 starts at 2 because both 80
    // and 81 have the bit 80. Report 4 has the same 0D and 80, but its ID 04 fails both
    // definitions, so both are released. With two devices, the report of device 2 releases the key
    // held by device 1, which is why report 3 is a press with count 1 again and not a repeat. A
    // device switch holds until the next one.
    struct Row {
        const char* name;
        const char* arguments; // after the file
        const char* events;
    } rows[] = {
        {"press, repeat and a second key",
         "1 03 0D 00 00 / 03 0D 00 00 / 03 0D 80 81 / 04 0D 80 00",
         "Report 1: 03 0D 00 00\n"
         "press 0x0100 count 1 (Key 1 \"power\")\n"
         "Report 2: 03 0D 00 00\n"
         "repeat 0x0100 count 2 (Key 1 \"power\")\n"
         "Report 3: 03 0D 80 81\n"
         "repeat 0x0100 count 3 (Key 1 \"power\")\n"
         "press 0x0101 count 2 (Key 2)\n"
         "Report 4: 04 0D 80 00\n"
         "release 0x0100 (Key 1 \"power\")\n"
         "release 0x0101 (Key 2)\n"},
        {"no event", "1 04 0D 80 00", "Report 1: 04 0D 80 00\nno event\n"},
        {"Simulate KeyUp", "2 00 00 05 / 00 02",
         "Report 1: 00 00 05\n"
         "press 0x0202 count 1 (Key 5)\n"
         "then the empty report of Simulate KeyUp (3 zero bytes):\n"
         "release 0x0202 (Key 5)\n"
         "Report 2: 00 02\n"
         "press 0x0200 count 1 (Key 3)\n"
         "then the empty report of Simulate KeyUp (2 zero bytes):\n"
         "release 0x0200 (Key 3)\n"},
        {"slashes inside arguments, 0x and lower case", "1 03,0d 0x00/03 0d",
         "Report 1: 03 0D 00\npress 0x0100 count 1 (Key 1 \"power\")\n"
         "Report 2: 03 0D\nrepeat 0x0100 count 2 (Key 1 \"power\")\n"},
        {"a zero byte never matches", "2 00 00 00",
         "Report 1: 00 00 00\nno event\n"
         "then the empty report of Simulate KeyUp (3 "
         "zero bytes):\nno event\n"},
        {"reports of two devices", "1 03 0D 00 00 / 2: 00 00 / 1: 03 0D",
         "Report 1 (device 1): 03 0D 00 00\n"
         "press 0x0100 count 1 (Key 1 \"power\")\n"
         "Report 2 (device 2): 00 00\n"
         "release 0x0100 (Key 1 \"power\")\n"
         "then the empty report of Simulate KeyUp (2 zero bytes):\n"
         "no event\n"
         "Report 3 (device 1): 03 0D\n"
         "press 0x0100 count 1 (Key 1 \"power\")\n"},
        {"device without slot", "3 01", "Report 1: 01\npress 0x0300 count 1 (Key 6)\n"},
    };
    for (const Row& r : rows) {
        // Each row is a run of its own: held counts carry over between the reports of a row, never
        // from one row to the next.
        ToolResult result = RunTool("try \"" + file + "\" " + r.arguments);
        EXPECT_EQ(0u, result.exitCode) << r.name << "\n" << result.errors;
        // Comparing the whole text makes an extra, missing or reordered event fail, not just a
        // wrong one.
        EXPECT_EQ(r.events, Events(result.output)) << r.name << "\n" << result.output;
    }
    // The note about a missing slot is not among the event words, so it is looked for in the full
    // output.
    ToolResult unconfigured = RunTool("try \"" + file + "\" 3 01");
    EXPECT_NE(std::string::npos,
              unconfigured.output.find("Device 3: no HID 3 is configured, so the library never "
                                       "reads reports of this device"))
        << unconfigured.output;
}

// The counts of the heading, in the singular for one.
TEST_F(Try, Counts) {
    // One key and one device, so that both nouns of the heading must lose their plural s.
    WriteTextFile(folder + "\\One.CFG", "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                                         "[HID Info]\nHID 1=Receiver\n[Receiver]\nUsage=1\n"
                                         "UsagePage=C\nVendor ID=123\nInput Button Report ID=3\n");
    struct Row {
        std::string file;
        const char* counts;
    } rows[] = {
        {file, "(5 key definitions, 2 device slots)\n"},
        {folder + "\\One.CFG", "(1 key definition, 1 device slot)\n"},
    };
    for (const Row& r : rows) {
        // The report is there only because try refuses to run without bytes; the heading is
        // printed before any report is evaluated.
        ToolResult result = RunTool("try \"" + r.file + "\" 1 03 0D");
        EXPECT_NE(std::string::npos, result.output.find(r.counts)) << result.output;
    }
}

// --explain: for each definition of the report's device, why it matches or
// not: the report ID, the bytes at its position, the compare mode.
TEST_F(Try, Explain) {
    // The expected texts keep the tool's indentation, since they are sought in the raw output. For
    // "2 00 00", Key 3 misses although 00 has none of the bits of 01, because a zero byte never
    // matches; Key 5 wants byte 2, but a report of 2 bytes ends at byte 1.
    struct Row {
        const char* name;
        const char* arguments; // after the file
        std::vector<std::string> expected;
    } rows[] = {
        {"a press and the definitions that miss",
         "1 03 0D 00 00",
         {"press 0x0100 count 1 (Key 1 \"power\")\n"
          "    Key 1 matches: report ID as asked; byte 1 (0D) must equal 0D: 1 matching byte, the "
          "first byte 1 (0D)\n"
          "    Key 2: report ID as asked; bytes 2 to 3 (00 00) must have a bit of 80: none does (a "
          "zero byte never matches)\n"}},
        {"the report ID left out",
         "1 0D 00 00",
         {"no event\n    Key 1: report ID: byte 0 is 0D, the definition asks for 03 (a report "
          "starts with its report ID)\n"}},
        {"a zero byte and a short report",
         "2 00 00",
         {"    Key 3: byte 1 (00) must have none of the bits of 01: it does not (a zero byte "
          "never matches)\n",
          "    Key 5: byte 2 only, but the report has only 2 bytes\n"}},
        {"a byte that differs",
         "2 00 04 06",
         {"    Key 5: byte 2 (06) must equal 05: it does not\n"}},
        {"no definition of the device", "4 01", {"    no definition names device 4\n"}},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool("try \"" + file + "\" --explain " + r.arguments);
        EXPECT_EQ(0u, result.exitCode) << r.name << "\n" << result.errors;
        // Each text is sought by itself, so the order of separate texts is not checked; lines that
        // must follow one another stand in one text.
        for (const std::string& text : r.expected)
            EXPECT_NE(std::string::npos, result.output.find(text))
                << r.name << ": no \"" << text << "\" in\n"
                << result.output;
    }
}

TEST_F(Try, BadArguments) {
    // The leading 1 is the device number, so the 257 bytes added below are one more than a report
    // may hold.
    std::string longReport = "1";
    for (int i = 0; i < 257; i++)
        longReport += " 01";
    // Exit code 2 means that the arguments or the file were refused before any evaluation; 1 means
    // that the reports were evaluated although the library would not start with the file. Bytes
    // are parsed before the file is looked up, so the missing-file row needs a valid report to get
    // that far.
    struct Row {
        const char* name;
        std::string arguments;
        DWORD exitCode;
        const char* errors;
    } rows[] = {
        {"no device", "try \"" + file + "\"", 2, "try needs a device number"},
        {"no bytes", "try \"" + file + "\" 1", 2, "no report bytes given"},
        {"bad byte", "try \"" + file + "\" 1 03 0G", 2, "\"0G\" is not a hexadecimal byte"},
        {"three digits", "try \"" + file + "\" 1 103", 2, "\"103\" is not a hexadecimal byte"},
        {"empty report", "try \"" + file + "\" 1 03 / / 04", 2, "a report without bytes"},
        {"device inside a report", "try \"" + file + "\" 1 03 2: 04", 2,
         "\"2:\" must start a report"},
        {"trailing slash", "try \"" + file + "\" 1 03 /", 2, "a report without bytes after"},
        {"too long", "try \"" + file + "\" " + longReport, 2, "longer than 256 bytes"},
        {"missing file", "try \"" + folder + "\\None.CFG\" 1 03", 2, "does not exist"},
        {"library would not start", "try \"" + folder + "\\Empty.CFG\" 1 03", 1, ""},
    };
    // Must exist before the loop runs, or its row would end with 2 like None.CFG, which is never
    // written.
    WriteTextFile(folder + "\\Empty.CFG", "[USB KeyCodes]\n");
    for (const Row& r : rows) {
        ToolResult result = RunTool(r.arguments);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name;
        EXPECT_NE(std::string::npos, result.errors.find(r.errors)) << r.name << "\n"
                                                                   << result.errors;
    }
}

} // namespace
