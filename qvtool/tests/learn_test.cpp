// qvtool learn on simulated devices: the idle report, the press, and the
// Key n line it proposes; devices chosen by device number or VID:PID.
#include <gtest/gtest.h>
#include <string>
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"

namespace {

const SimHidDevice remote = {0x1234, 0x0001, 0x000C, 0x0001, 6, 1, {0x02}, 0};
const SimHidDevice keypad = {0x0ABC, 0x00EF, 0x0001, 0x0006, 4, 1, {0x00}, 0};

const char* const config = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n"
                           "[HID Info]\nHID 1=Remote\n"
                           "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                           "Input Button Report ID=2\n";

using namespace std::string_literals;

enum FileEncoding { EIGHT_BIT, UTF8_MARKED, UTF16_LE, UTF16_BE };

// A fixture text (UTF-8) as the bytes of a file in `encoding`, with its
// byte-order mark; an 8-bit file takes the text's bytes as they are.
std::string Encode(const std::string& text, FileEncoding encoding) {
    if (encoding == EIGHT_BIT)
        return text;
    if (encoding == UTF8_MARKED)
        return "\xEF\xBB\xBF" + text;
    std::wstring wide(text.size() + 1, L'\0');
    int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], (int)wide.size());
    std::string bytes = encoding == UTF16_LE ? "\xFF\xFE" : "\xFE\xFF";
    for (int i = 0; i < n; i++) {
        char low = (char)(wide[i] & 0xFF), high = (char)(wide[i] >> 8);
        bytes += encoding == UTF16_LE ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

class Learn : public ::testing::Test {
  protected:
    std::string folder, file;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-learn");
        file = folder + "\\Fixture.CFG";
        WriteTextFile(file, config);
        std::string ended = config;
        ended.replace(ended.find("[HID Info]"), 0,
                      "Key 2=1,0,0,0,0,3,01,0101\nKey 4=1,0,0,0,0,0,02,0102\n");
        WriteTextFile(folder + "\\Ended.CFG", ended);
    }
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }
};

TEST_F(Learn, ProposesTheDifferingByte) {
    struct Row {
        const char* name;
        const SimHidDevice* device;
        std::string arguments;
        const char* prompt;
        std::vector<std::vector<BYTE>> reports;
        std::vector<std::string> expected;
    } rows[] = {
        {"idle, then press",
         &remote,
         "learn \"" + file + "\" 1 --timeout 10",
         "Hold nothing, then press the button.",
         {{0x02, 0, 0, 0, 0, 0}, {0x02, 0, 0, 0, 0, 0}, {0x02, 0, 0, 0x10, 0, 0}},
         {"report: 02 00 00 00 00 00\n  taken as the idle report\n",
          "byte 3 (0x3): 00 when idle, 10 pressed", "Key 2=1,1,02,3,1,0,10\n",
          "The key code is left out: add it as the eighth field"}},
        {"press only, then the release",
         &remote,
         "learn \"" + file + "\" 1 --timeout 10",
         "Hold nothing, then press the button.",
         {{0x02, 0, 0, 0, 0, 0x0B}, {0x02, 0, 0, 0, 0, 0}},
         {"the bytes return to 0: the first report held the press", "Key 2=1,1,02,5,1,0,0B\n"}},
        {"key list ended before the free number",
         &remote,
         "learn \"" + folder + "\\Ended.CFG\" 1 --idle-zero --timeout 10",
         "Press the button.",
         {{0x02, 0, 0x07, 0, 0, 0}},
         {"Note: Key 2 already ends the key list (see qvtool check), so a Key 3 is not read",
          "Key 3=1,1,02,2,1,0,07\n"}},
        {"VID:PID, no report IDs, no configuration, zero idle",
         &keypad,
         "learn ABC:EF --idle-zero --code 1a0 --timeout 10",
         "Press the button.",
         {{0, 0, 0x1E, 0}},
         {"No device of the configuration binds this interface: the line uses device 1",
          "byte 2 (0x2): 00 when idle, 1E pressed", "Key 1=1,0,0,2,1,0,1E,01A0\n"}},
        {"VID:PID of a configured device",
         &remote,
         "learn \"" + file + "\" 1234:1:C:1 --idle-zero --timeout 10",
         "Press the button.",
         {{0x02, 0x0C, 0, 0, 0, 0}},
         {"Key 2=1,1,02,1,1,0,0C\n"}},
    };
    for (const Row& r : rows) {
        int id = SimHid_AddDevice(r.device);
        ASSERT_GE(id, 0) << r.name;
        ToolProcess tool(ToolPath(), r.arguments);
        ASSERT_TRUE(tool.WaitForOutput(r.prompt, 10000)) << r.name;
        for (const std::vector<BYTE>& report : r.reports)
            EXPECT_EQ(1, SimHid_WriteReport(id, report.data(), (DWORD)report.size())) << r.name;
        ToolResult result = tool.Finish(10000);
        EXPECT_EQ(0u, result.exitCode) << r.name << "\n" << result.output << result.errors;
        for (const std::string& text : r.expected)
            EXPECT_NE(std::string::npos, result.output.find(text))
                << r.name << ": no \"" << text << "\" in\n"
                << result.output;
        SimHid_RemoveDevice(id);
    }
}

// The press runs through the file's definitions; several buttons in one
// run, each named; --append adds the accepted lines to the file and keeps
// the old one.
TEST_F(Learn, AgainstTheFileAndAppended) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    ToolProcess known(ToolPath(), "learn \"" + file + "\" 1 --idle-zero --timeout 10");
    ASSERT_TRUE(known.WaitForOutput("Press the button.", 10000));
    const BYTE volume[6] = {0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(1, SimHid_WriteReport(id, volume, sizeof volume));
    ToolResult first = known.Finish(10000);
    EXPECT_EQ(0u, first.exitCode) << first.output;
    for (const char* text : {"This press already fires Key 1 (0x0100).",
                             "With it, this press would fire Key 2 together with Key 1 (0x0100)."})
        EXPECT_NE(std::string::npos, first.output.find(text)) << text << "\n" << first.output;

    const std::string original = "; living room remote\n[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n"
                                 "; more to come\n\n[HID Info]\nHID 1=Remote\n"
                                 "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                                 "Input Button Report ID=2\n";
    WriteTextFile(file, original);
    ToolProcess loop(ToolPath(),
                     "learn \"" + file +
                         "\" 1 --idle-zero --names \"Volume Up, Mute,Again\" --code 0110 "
                         "--append --timeout 10");
    ASSERT_TRUE(loop.WaitForOutput("Press Volume Up.", 10000));
    const std::vector<std::vector<BYTE>> reports = {{0x02, 0, 0, 0x10, 0, 0},
                                                    {0x02, 0, 0, 0, 0, 0},
                                                    {0x02, 0, 0, 0, 0x20, 0},
                                                    {0x02, 0, 0, 0, 0, 0},
                                                    {0x02, 0, 0, 0x10, 0, 0}};
    for (const std::vector<BYTE>& report : reports)
        EXPECT_EQ(1, SimHid_WriteReport(id, report.data(), (DWORD)report.size()));
    ToolResult result = loop.Finish(10000);
    EXPECT_EQ(0u, result.exitCode) << result.output << result.errors;
    for (const char* text : {"Key 2=1,1,02,3,1,0,10,0110 ;Volume Up\n", "  released\nPress Mute.\n",
                             "Key 3=1,1,02,4,1,0,20,0111 ;Mute\n", "Press Again.\n",
                             "This press already fires Key 2 \"Volume Up\" (0x0110).",
                             "Not appended: another key already fires on this press.",
                             "Added 2 lines to [USB KeyCodes] of "})
        EXPECT_NE(std::string::npos, result.output.find(text)) << text << "\n" << result.output;
    std::string expected = original;
    expected.insert(expected.find("\n\n[HID Info]") + 1,
                    "Key 2=1,1,02,3,1,0,10,0110 ;Volume Up\nKey 3=1,1,02,4,1,0,20,0111 ;Mute\n");
    EXPECT_EQ(expected, ReadTextFile(file));
    EXPECT_EQ(original, ReadTextFile(file + ".bak"));
    ToolResult checked = RunTool("check --strict \"" + file + "\"");
    EXPECT_EQ(0u, checked.exitCode) << checked.output;
    EXPECT_NE(std::string::npos, checked.output.find("key code 0x0111 (273), named \"Mute\""))
        << checked.output;
    SimHid_RemoveDevice(id);
}

TEST_F(Learn, NoPressAndBadDevices) {
    ASSERT_GE(SimHid_AddDevice(&remote), 0);
    std::string other = config;
    other.replace(other.find("Input Button Report ID=2"), 24, "Input Button Report ID=3");
    WriteTextFile(folder + "\\Other.CFG", other);
    struct Row {
        const char* name;
        std::string arguments;
        DWORD exitCode;
        const char* output;
        const char* errors;
    } rows[] = {
        {"time-out", "learn \"" + file + "\" 1 --timeout 1", 1, "No button press within 1 seconds.",
         ""},
        {"not configured", "learn \"" + file + "\" 2", 2, "", "configures no device 2"},
        {"not present", "learn \"" + file + "\" 9999:1", 1, "No HID interface present fits 9999:1",
         ""},
        {"not a device", "learn \"" + file + "\" remote", 2, "",
         "neither a device number (1 to 40) nor VID:PID"},
        {"bad key code", "learn 1234:1 --code 12345", 2, "", "--code needs a key code"},
        {"no device", "learn", 2, "", "learn needs a device"},
        {"append without a key code", "learn \"" + file + "\" 1 --append", 2, "",
         "--append needs FILE and --code"},
        {"a device that binds to nothing", "learn \"" + folder + "\\Other.CFG\" 1", 1,
         "  closest: interface 1, ", ""},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool(r.arguments);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        EXPECT_NE(std::string::npos, result.output.find(r.output)) << r.name << "\n"
                                                                   << result.output;
        EXPECT_NE(std::string::npos, result.errors.find(r.errors)) << r.name << "\n"
                                                                   << result.errors;
    }
}

// --append changes only what it adds, in every encoding the profile reader
// takes; an empty Key n is filled where it stands, since the reader takes
// the first of two equal keys; where the new file would not read as
// written, or a step fails, the file stays as it was.
TEST_F(Learn, AppendKeepsEveryOtherByte) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    const std::string devices = "[HID Info]\nHID 1=Remote\n; Z\xC3\xBCrich\n[Remote]\nUsage=1\n"
                                "UsagePage=C\nVendor ID=1234\nInput Button Report ID=2\n";
    const std::string keys = "; remote\n[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100 ;Power\n";
    const std::string line = "Key 2=1,1,02,3,1,0,10,0110 ;Up\n";
    auto crlf = [](std::string text) {
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.replace(at, 1, "\r\n");
        return text;
    };
    auto cr = [](std::string text) {
        for (char& c : text)
            c = c == '\n' ? '\r' : c;
        return text;
    };
    struct Row {
        const char* name;
        FileEncoding encoding;
        std::string original; // UTF-8, or the bytes of an 8-bit file
        std::string expected; // the file afterwards; "" when it stays as it was
        DWORD exitCode;
        std::string message; // in the output, or on the error stream when it fails
        bool backupIsFolder;
    } rows[] = {
        {"UTF-16 with CR LF", UTF16_LE, crlf(keys + "\n" + devices),
         crlf(keys + line + "\n" + devices), 0,
         "The file is UTF-16 (little-endian), and so are the new lines.", false},
        {"UTF-16 with LF", UTF16_LE, keys + devices, keys + line + devices, 0,
         "Added 1 line to [USB KeyCodes] of ", false},
        {"UTF-16 big-endian, no line end at the end", UTF16_BE,
         devices + keys.substr(0, keys.size() - 1), devices + keys + line, 0, "UTF-16 (big-endian)",
         false},
        {"UTF-8 with its mark", UTF8_MARKED, keys + devices, keys + line + devices, 0,
         "The file is UTF-8", false},
        {"8-bit with NUL bytes", EIGHT_BIT, "; a\0b\n"s + keys + "Key 9=\0\n"s + devices,
         "; a\0b\n"s + keys + "Key 9=\0\n"s + line + devices, 0, "Added 1 line", false},
        {"8-bit, lines ending in a CR alone", EIGHT_BIT, cr(keys + devices),
         cr(keys + line + devices), 0, "Added 1 line", false},
        {"an empty Key 2, UTF-16", UTF16_LE,
         crlf(keys + "Key 2=\nKey 3=1,1,2,1,1,0,03,0103\n" + devices),
         crlf(keys + line + "Key 3=1,1,2,1,1,0,03,0103\n" + devices), 0,
         "Key 2 stood in the file with an empty value: its line now holds the new definition",
         false},
        {"an empty Key 2 without \"=\"", EIGHT_BIT, keys + "  key 2  \n" + devices,
         keys + line + devices, 0, "Key 2 stood in the file with an empty value", false},
        // Wine's reader ends a key name at a NUL, so it reads this line as
        // an empty Key 2 that a line of the name written after it cannot
        // override.
        {"a key the reader sees and the text does not", EIGHT_BIT,
         keys + "Key 2\0old=\n"s + devices, "", 1, "Key 2 would read as \"\", not as written",
         false},
        {"the backup cannot be written", UTF16_LE, keys + devices, "", 1,
         "cannot write the backup ", true},
    };
    for (const Row& r : rows) {
        std::string original = Encode(r.original, r.encoding);
        WriteTextFile(file, original);
        DeleteFileA((file + ".bak").c_str());
        RemoveDirectoryA((file + ".bak").c_str());
        if (r.backupIsFolder) {
            ASSERT_TRUE(CreateDirectoryA((file + ".bak").c_str(), NULL)) << r.name;
        }
        ToolProcess tool(ToolPath(), "learn \"" + file +
                                         "\" 1 --idle-zero --names Up --code 0110 --append "
                                         "--timeout 10");
        ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.name;
        const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
        EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.name;
        ToolResult result = tool.Finish(10000);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        std::string shown = r.exitCode == 0 ? result.output : result.errors;
        EXPECT_NE(std::string::npos, shown.find(r.message))
            << r.name << ": no \"" << r.message << "\" in\n"
            << shown;
        std::string expected = r.expected.empty() ? original : Encode(r.expected, r.encoding);
        EXPECT_EQ(expected, ReadTextFile(file)) << r.name;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((file + ".new").c_str())) << r.name;
        if (r.exitCode != 0)
            continue;
        EXPECT_EQ(original, ReadTextFile(file + ".bak")) << r.name;
        ToolResult checked = RunTool("check \"" + file + "\"");
        EXPECT_NE(std::string::npos, checked.output.find("key code 0x0110 (272)"))
            << r.name << "\n"
            << checked.output;
    }
    RemoveDirectoryA((file + ".bak").c_str());
    SimHid_RemoveDevice(id);
}

} // namespace
