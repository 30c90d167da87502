// qvtool learn on simulated devices: the idle report, the press, and the
// Key n line it proposes; devices chosen by device number or VID:PID.
#include <gtest/gtest.h>
#include <string>
#include "expect_run.h"
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"

namespace {

// The simulated report is six bytes long and starts with report ID 2; the vendor, usage page and
// usage are those of [Remote] in the configurations below, so HID 1 binds to it. Byte numbers in
// Key lines count from the ID byte as 0: in {0x02, 0, 0, 0x10, 0, 0} the press is in byte 3.
const SimHidDevice remote = {0x1234, 0x0001, 0x000C, 0x0001, 6, 1, {0x02}, 0};
// No configuration here describes this device, so it is reached by VID:PID alone. Its four-byte
// reports carry ID 0, which is why the line proposed for it starts with 1,0,0 where one for the
// remote has 1,1,02.
const SimHidDevice keypad = {0x0ABC, 0x00EF, 0x0001, 0x0006, 4, 1, {0x00}, 0};

// Key 1 fires when byte 1 of report 2 is 01, and it is the only key, so Key 2 is the first free
// number that learn can propose. Tests that need a press to be new keep byte 1 at another value.
const char* const config = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n"
                           "[HID Info]\nHID 1=Remote\n"
                           "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                           "Input Button Report ID=2\n";

using namespace std::string_literals;

// The first two keep one byte per unit of the fixture text; the two UTF-16 kinds differ in the
// order of the bytes in each unit and in their mark.
enum FileEncoding { EIGHT_BIT, UTF8_MARKED, UTF16_LE, UTF16_BE };

// A fixture text (UTF-8) as the bytes of a file in `encoding`, with its
// byte-order mark; an 8-bit file takes the text's bytes as they are.
std::string Encode(const std::string& text, FileEncoding encoding) {
    if (encoding == EIGHT_BIT)
        return text;
    if (encoding == UTF8_MARKED)
        return "\xEF\xBB\xBF" + text;
    // UTF-16 never needs more units than UTF-8 has bytes, so text.size() is enough room. The extra
    // element keeps &wide[0] and the buffer length valid for an empty text, for which the
    // conversion returns 0 and the result is the mark alone.
    std::wstring wide(text.size() + 1, L'\0');
    // The length is passed explicitly, so a NUL inside the text is converted like any other
    // character and no terminator is counted in n. The unused tail of wide is therefore never
    // written out.
    int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], (int)wide.size());
    std::string bytes = encoding == UTF16_LE ? "\xFF\xFE" : "\xFE\xFF";
    // Each unit is split by hand so that the byte order does not depend on the machine: U+00FC,
    // the C3 BC of the fixtures, becomes FC 00 in little-endian and 00 FC in big-endian.
    for (int i = 0; i < n; i++) {
        char low = (char)(wide[i] & 0xFF), high = (char)(wide[i] >> 8);
        bytes += encoding == UTF16_LE ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

class Learn : public ::testing::Test {
  protected:
    std::string folder, file;
    // Each test gets a new folder with two files: Fixture.CFG, which the tests overwrite freely,
    // and Ended.CFG, where Key 2 ends the key list and Key 4 follows. There the first free number
    // is 3, a key that would not be read, which is the case learn has to warn about.
    void SetUp() override {
        folder = MakeTestFolder("qvtool-learn");
        file = folder + "\\Fixture.CFG";
        WriteTextFile(file, config);
        std::string ended = config;
        // Replacing zero characters inserts the two keys just before [HID Info], so they fall at
        // the end of [USB KeyCodes].
        ended.replace(ended.find("[HID Info]"), 0,
                      "Key 2=1,0,0,0,0,3,01,0101\nKey 4=1,0,0,0,0,0,02,0102\n");
        WriteTextFile(folder + "\\Ended.CFG", ended);
    }
    // An ASSERT leaves the test at once and skips its own SimHid_RemoveDevice, so all devices are
    // removed here; one left behind would be present for the next test and change which interface
    // the tool finds.
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }
};

// Each row attaches one device, waits for the prompt, plays its reports and looks for texts in the
// output. In the second row the first report already holds the press, {0x02, 0, 0, 0, 0, 0x0B};
// the next has 0 there, so learn must turn its reading round and propose byte 5 with 0B, not with
// the 00 that came last.
TEST_F(Learn, ProposesTheDifferingByte) {
    struct Row {
        const char* name;
        const SimHidDevice* device;
        std::string arguments;
        // The prompt depends on the idle state: without --idle-zero the first report may have to
        // serve as the idle one, so the user is told to hold nothing first; with it the press can
        // come straight away.
        const char* prompt;
        std::vector<std::vector<BYTE>> reports;
        std::vector<std::string> expected;
    } rows[] = {
        {"idle, then press",
         &remote,
         "learn \"" + file + "\" 1 --presses 1 --timeout 10",
         "Hold nothing, then press the button.",
         {{0x02, 0, 0, 0, 0, 0}, {0x02, 0, 0, 0, 0, 0}, {0x02, 0, 0, 0x10, 0, 0}},
         {"report: 02 00 00 00 00 00\n  taken as the idle report\n",
          "byte 3 (0x3): 00 when idle, 10 pressed", "Key 2=1,1,02,3,1,0,10\n",
          "The key code is left out: add it as the eighth field"}},
        {"press only, then the release",
         &remote,
         "learn \"" + file + "\" 1 --presses 1 --timeout 10",
         "Hold nothing, then press the button.",
         {{0x02, 0, 0, 0, 0, 0x0B}, {0x02, 0, 0, 0, 0, 0}},
         {"the bytes return to 0: the first report held the press", "Key 2=1,1,02,5,1,0,0B\n"}},
        {"key list ended before the free number",
         &remote,
         "learn \"" + folder + "\\Ended.CFG\" 1 --idle-zero --presses 1 --timeout 10",
         "Press the button.",
         {{0x02, 0, 0x07, 0, 0, 0}},
         {"Note: Key 2 already ends the key list (see qvtool check), so a Key 3 is not read",
          "Key 3=1,1,02,2,1,0,07\n"}},
        {"VID:PID, no report IDs, no configuration, zero idle",
         &keypad,
         "learn ABC:EF --idle-zero --code 1a0 --presses 1 --timeout 10",
         "Press the button.",
         {{0, 0, 0x1E, 0}},
         {"There is no configuration (no ", "the line uses device 1, for a HID 1",
          "byte 2 (0x2): 00 when idle, 1E pressed", "Key 1=1,0,0,2,1,0,1E,01A0\n"}},
        {"VID:PID of a configured device",
         &remote,
         "learn \"" + file + "\" 1234:1:C:1 --idle-zero --presses 1 --timeout 10",
         "Press the button.",
         {{0x02, 0x0C, 0, 0, 0, 0}},
         {"Key 2=1,1,02,1,1,0,0C\n"}},
    };
    for (const Row& r : rows) {
        // The device is attached before the tool starts and removed at the end of the row, so a
        // row's tool finds this one interface and not the one of the row before.
        int id = SimHid_AddDevice(r.device);
        ASSERT_GE(id, 0) << r.name;
        ToolProcess tool(ToolPath(), r.arguments);
        // Reports go out only after the prompt: by then the tool has opened the device, and a
        // write made earlier could find no reader and be lost.
        ASSERT_TRUE(tool.WaitForOutput(r.prompt, 10000)) << r.name;
        // SimHid_WriteReport returns how many open clients took the report. Exactly 1 is expected,
        // so a tool that stopped reading too early fails here and not just in its output.
        for (const std::vector<BYTE>& report : r.reports)
            EXPECT_EQ(1, SimHid_WriteReport(id, report.data(), (DWORD)report.size())) << r.name;
        ExpectRun(r.name, tool.Finish(10000), 0, r.expected);
        SimHid_RemoveDevice(id);
    }
}

// The press runs through the file's definitions; several buttons in one
// run, each named; --append adds the accepted lines to the file and keeps
// the old one.
TEST_F(Learn, AgainstTheFileAndAppended) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    // This first run has neither --append nor --code and only shows how a known press is reported.
    // Byte 1 = 01 is what Key 1 tests, so the press fires Key 1 now, and a new Key 2 for the same
    // byte would fire together with it.
    ToolProcess known(ToolPath(), "learn \"" + file + "\" 1 --idle-zero --presses 1 --timeout 10");
    ASSERT_TRUE(known.WaitForOutput("Press the button.", 10000));
    const BYTE volume[6] = {0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(1, SimHid_WriteReport(id, volume, sizeof volume));
    ToolResult first = known.Finish(10000);
    EXPECT_EQ(0u, first.exitCode) << first.output;
    for (const char* text : {"This press already fires Key 1 (0x0100).",
                             "With it, this press would fire Key 2 together with Key 1 (0x0100)."})
        EXPECT_NE(std::string::npos, first.output.find(text)) << text << "\n" << first.output;

    // The remark and the blank line after Key 1 test where the new lines go: behind the last line
    // with text in [USB KeyCodes], ahead of the blank line that separates the sections.
    const std::string original = "; living room remote\n[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n"
                                 "; more to come\n\n[HID Info]\nHID 1=Remote\n"
                                 "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                                 "Input Button Report ID=2\n";
    WriteTextFile(file, original);
    ToolProcess loop(ToolPath(),
                     "learn \"" + file +
                         "\" 1 --idle-zero --names \"Volume Up, Mute,Again\" --code 0110 "
                         "--append --presses 1 --timeout 10");
    // Only the first prompt is waited for. The seven reports are then written in one go and wait
    // in the tool's handle, so the tool has to match each press to the right name by itself, using
    // the releases between them.
    ASSERT_TRUE(loop.WaitForOutput("Press Volume Up.", 10000));
    // Volume Up is byte 3 = 10 and Mute is byte 4 = 20. Again first repeats byte 3 = 10, which Key
    // 2 from this same run already fires, so it is asked for once more and gets byte 5 = 30. The
    // codes count up by name from 0110, so Again still has 0112. The last press needs no release.
    const std::vector<std::vector<BYTE>> reports = {{0x02, 0, 0, 0x10, 0, 0}, {0x02, 0, 0, 0, 0, 0},
                                                    {0x02, 0, 0, 0, 0x20, 0}, {0x02, 0, 0, 0, 0, 0},
                                                    {0x02, 0, 0, 0x10, 0, 0}, {0x02, 0, 0, 0, 0, 0},
                                                    {0x02, 0, 0, 0, 0, 0x30}};
    for (const std::vector<BYTE>& report : reports)
        EXPECT_EQ(1, SimHid_WriteReport(id, report.data(), (DWORD)report.size()));
    ToolResult result = loop.Finish(10000);
    EXPECT_EQ(0u, result.exitCode) << result.output << result.errors;
    for (const char* text :
         {"Key 2=1,1,02,3,1,0,10,0110 ;Volume Up\n", "  released\nPress Mute.\n",
          "Key 3=1,1,02,4,1,0,20,0111 ;Mute\n", "Press Again.\n",
          "This press already fires Key 2 \"Volume Up\" (0x0110).",
          "Not appended: another key already fires on this press.", "Press Again again.\n",
          "Key 4=1,1,02,5,1,0,30,0112 ;Again\n", "Added 3 lines to [USB KeyCodes] of "})
        EXPECT_NE(std::string::npos, result.output.find(text)) << text << "\n" << result.output;
    std::string expected = original;
    // Adding 1 to the position found skips the line end of the last remark, so the expected lines
    // start on a line of their own and the blank line stays behind them.
    expected.insert(expected.find("\n\n[HID Info]") + 1,
                    "Key 2=1,1,02,3,1,0,10,0110 ;Volume Up\nKey 3=1,1,02,4,1,0,20,0111 ;Mute\n"
                    "Key 4=1,1,02,5,1,0,30,0112 ;Again\n");
    EXPECT_EQ(expected, ReadTextFile(file));
    // The backup must be the file as it was before the whole run, not a state between two of the
    // three added lines.
    EXPECT_EQ(original, ReadTextFile(file + ".bak"));
    // The file is read back by the tool's own check, which shows that the appended lines are not
    // just the right text but are read as definitions: 0111 is 273 in decimal, and the remark
    // after the line gives the name Mute.
    ToolResult checked = RunTool("check --strict \"" + file + "\"");
    EXPECT_EQ(0u, checked.exitCode) << checked.output;
    EXPECT_NE(std::string::npos, checked.output.find("key code 0x0111 (273), named \"Mute\""))
        << checked.output;
    SimHid_RemoveDevice(id);
}

TEST_F(Learn, NoPressAndBadDevices) {
    // The remote has to be present even though nothing is pressed: without it the time-out row
    // would end for lack of a device and not for lack of a press. Its number is not kept, since
    // TearDown removes it.
    ASSERT_GE(SimHid_AddDevice(&remote), 0);
    std::string other = config;
    // The 24 characters replaced are the length of the text searched for. Only the report ID
    // changes, from 2 to 3, so vendor and usage still fit the remote but device 1 does not bind,
    // and learn has to name interface 1 as the closest.
    other.replace(other.find("Input Button Report ID=2"), 24, "Input Button Report ID=3");
    WriteTextFile(folder + "\\Other.CFG", other);
    // One byte over what --append changes, made without writing it: a file
    // that is only extended holds no data until written.
    const std::string big = folder + "\\Big.CFG";
    // The handle shares nothing, so it has to be closed before the first row runs; until then the
    // tool could not open the file and would fail for that reason and not for its size.
    HANDLE handle = CreateFileA(big.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    LARGE_INTEGER size;
    // 64 << 20 is 67,108,864 bytes, the 64 MiB limit, and the added 1 makes this the smallest size
    // that is refused.
    size.QuadPart = (64 << 20) + 1;
    // SetEndOfFile cuts or extends the file at the current file pointer, so the pointer has to be
    // moved first; the && keeps that order and skips the second call if the first fails.
    EXPECT_TRUE(SetFilePointerEx(handle, size, NULL, FILE_BEGIN) && SetEndOfFile(handle));
    CloseHandle(handle);
    struct Row {
        const char* name;
        std::string arguments;
        // In these rows 2 goes with a request that cannot be carried out as given, such as a
        // missing name, a device number the file does not configure or a file that is too large; 1
        // goes with a run that started properly but found no press or no fitting device.
        DWORD exitCode;
        const char* output;
        const char* errors;
    } rows[] = {
        {"time-out", "learn \"" + file + "\" 1 --timeout 1", 1,
         "No button press within 1 second.\n", ""},
        {"not configured", "learn \"" + file + "\" 2", 2, "", "configures no device 2"},
        {"not present", "learn \"" + file + "\" 9999:1", 1, "No HID interface present fits 9999:1",
         ""},
        {"not a device", "learn \"" + file + "\" remote", 2, "",
         "neither a device number (1 to 40) nor VID:PID"},
        {"bad key code", "learn 1234:1 --code 12345", 2, "", "--code needs a key code"},
        {"no device", "learn", 2, "", "learn needs a device"},
        {"no name", "learn \"" + file + "\" 1 --names \",\"", 2, "",
         "--names needs at least one name"},
        {"append without a key code", "learn \"" + file + "\" 1 --append", 2, "",
         "--append needs FILE and --code"},
        {"a file larger than --append changes, refused before the press",
         "learn \"" + big + "\" 1 --append --code 0110", 2, "",
         "Big.CFG is larger than the 64 MiB that --append changes; it is unchanged"},
        {"no presses", "learn \"" + file + "\" 1 --presses 0", 2, "",
         "--presses needs a number of presses"},
        {"too many presses", "learn \"" + file + "\" 1 --presses 10", 2, "",
         "--presses needs a number of presses from 1 to 9"},
        {"a device that binds to nothing", "learn \"" + folder + "\\Other.CFG\" 1", 1,
         "  closest: interface 1, ", ""},
    };
    for (const Row& r : rows) {
        ToolResult result = RunTool(r.arguments);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        // The find succeeds at position 0 for an empty expected text, so a row that leaves one of
        // the two streams empty makes no claim about that stream.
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
    // The remark holds a character outside ASCII, two bytes in UTF-8 and one unit in UTF-16. A
    // tool that decoded the file and wrote it back in another encoding would change it, and the
    // comparison of whole files would show that.
    const std::string devices = "[HID Info]\nHID 1=Remote\n; Z\xC3\xBCrich\n[Remote]\nUsage=1\n"
                                "UsagePage=C\nVendor ID=1234\nInput Button Report ID=2\n";
    // The keys end in a line end and have no blank line after them, so most expected files can be
    // put together as keys + line + devices. Key 1 tests byte 1, which leaves the press on byte 3
    // new.
    const std::string keys = "; remote\n[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100 ;Power\n";
    const std::string line = "Key 2=1,1,02,3,1,0,10,0110 ;Up\n";
    auto crlf = [](std::string text) {
        // The search goes on at + 2, behind the inserted CR LF. For "a\nb" the LF is at 1, the
        // text becomes "a\r\nb" and the search resumes at 3; starting again at + 1 would find the
        // same LF for ever.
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
        // Rows with a NUL use the s suffix, since a plain literal turned into a string would end
        // at the first NUL and the row would lose the bytes it is about.
        std::string original; // UTF-8, or the bytes of an 8-bit file
        // The big-endian row drops the last line end of its original but expects keys + line: the
        // tool has to end the unfinished line first, or the new definition would run on from Key
        // 1's remark.
        std::string expected; // the file afterwards; "" when it stays as it was
        DWORD exitCode;
        std::string message; // in the output, or on the error stream when it fails
        // A folder with the name FILE.bak cannot be replaced by a file, which makes the backup
        // step fail without any special rights or a faked system call.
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
        // Files are compared as encoded bytes, so a changed byte-order mark, line end or NUL
        // counts as a difference as much as a changed letter does.
        std::string original = Encode(r.original, r.encoding);
        WriteTextFile(file, original);
        // The name FILE.bak may be free, a file from the row before or a folder. Each of the two
        // calls removes one kind and fails on the other, so their results are not looked at.
        DeleteFileA((file + ".bak").c_str());
        RemoveDirectoryA((file + ".bak").c_str());
        if (r.backupIsFolder) {
            ASSERT_TRUE(CreateDirectoryA((file + ".bak").c_str(), NULL)) << r.name;
        }
        ToolProcess tool(ToolPath(), "learn \"" + file +
                                         "\" 1 --idle-zero --names Up --code 0110 --append "
                                         "--presses 1 --timeout 10");
        ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.name;
        const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
        EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.name;
        ToolResult result = tool.Finish(10000);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        // Success is reported on the output and failure on the error stream; looking in just the
        // one that applies also checks that the message went to the right place.
        std::string shown = r.exitCode == 0 ? result.output : result.errors;
        EXPECT_NE(std::string::npos, shown.find(r.message))
            << r.name << ": no \"" << r.message << "\" in\n"
            << shown;
        std::string expected = r.expected.empty() ? original : Encode(r.expected, r.encoding);
        EXPECT_EQ(expected, ReadTextFile(file)) << r.name;
        // FILE.new is the intermediate file of the replacement and must be gone after a refused
        // append as well as after a successful one.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((file + ".new").c_str())) << r.name;
        if (r.exitCode != 0)
            continue;
        EXPECT_EQ(original, ReadTextFile(file + ".bak")) << r.name;
        // The byte comparison shows that the text is right; this shows that the profile reader
        // finds the key in the file's encoding and with its line ends. 0110 is 272 in decimal.
        ToolResult checked = RunTool("check \"" + file + "\"");
        EXPECT_NE(std::string::npos, checked.output.find("key code 0x0110 (272)"))
            << r.name << "\n"
            << checked.output;
    }
    RemoveDirectoryA((file + ".bak").c_str());
    SimHid_RemoveDevice(id);
}

// A run of learn on the remote: `early` reports go out once the tool has
// opened the device, `gapMs` apart, before the prompt (they wait in the
// handle to be read); `reports` after the prompt.
struct Played {
    const char* name;
    std::string arguments; // after "learn FILE 1"
    std::vector<std::vector<BYTE>> early;
    // The gap, in milliseconds, spreads the early reports over the time the tool watches the idle
    // device; with 0 they all arrive in one burst.
    DWORD gapMs;
    std::vector<std::vector<BYTE>> reports;
    std::vector<std::string> expected;
    // Texts that must not be in the output, mainly the start of a line for the wrong byte: "Key
    // 2=1,1,02,5," would mean that the counter in byte 5 was taken for the button.
    std::vector<std::string> absent;
};

// Idle reports of the remote whose byte 5 counts up from 1.
std::vector<std::vector<BYTE>> Counting(int count) {
    std::vector<std::vector<BYTE>> reports;
    // Starting at 1 makes even the first report differ from an all-zero idle state. The cast keeps
    // the low eight bits, so a count above 255 would wrap to 0 and repeat values.
    for (int i = 1; i <= count; i++)
        reports.push_back({0x02, 0, 0, 0, 0, (BYTE)i});
    return reports;
}

// Plays rows one after the other on a single device. Finish ends each tool before the next one
// starts, so a client count of 1 refers to the current row's tool. The rows must not give
// --presses or --timeout themselves, since both are added here.
void PlayRows(const std::string& file, const Played* rows, size_t count) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    for (size_t i = 0; i < count; i++) {
        const Played& r = rows[i];
        ToolProcess tool(ToolPath(),
                         "learn \"" + file + "\" 1 " + r.arguments + " --presses 1 --timeout 15");
        // A tool that took the noise for a press has closed its handle.
        for (const std::vector<BYTE>& report : r.early) {
            // A report written before the tool has opened the device would reach nobody, so each
            // early write first waits for one client. If none is there within 10 seconds the rest
            // is dropped, and the checks below report what the tool did.
            if (!SimHid_WaitForClients(id, 1, 10000))
                break;
            SimHid_WriteReport(id, report.data(), (DWORD)report.size());
            Sleep(r.gapMs);
        }
        // "ress " without its first letter fits both "Press the button." and "then press the
        // button.", whichever the row's options lead to. A miss does not end the test, so
        // ExpectRun can still check the output against the row.
        EXPECT_TRUE(tool.WaitForOutput("ress ", 10000)) << r.name;
        for (const std::vector<BYTE>& report : r.reports)
            EXPECT_EQ(1, SimHid_WriteReport(id, report.data(), (DWORD)report.size())) << r.name;
        ExpectRun(r.name, tool.Finish(15000), 0, r.expected, r.absent);
    }
    SimHid_RemoveDevice(id);
}

// A byte that changes by itself is never the button: seen while idle, or
// told apart by the release; a press that a key already fires is asked
// for again, and keeps its name's key code.
// Writes that the system refuses: the message names the file and the
// refusal, and says the way round it (qvtool.exe's manifest has Windows
// refuse a write under Program Files instead of sending it to the
// VirtualStore). Wine refuses the rename over a FILE that another handle
// holds without delete sharing with access denied, as Windows does, and
// the creation of a FILE.new held open without sharing; it replaces a
// read-only FILE, which Windows refuses, so that case is not here.
TEST_F(Learn, RefusedWriteSaysTheWayRound) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    struct Row {
        const char* name;
        std::string held;    // the file another handle holds open
        // FILE_SHARE_READ lets the tool read FILE as usual and blocks only its replacement, which
        // appears as error 5. With 0 nobody else can open the file at all, so creating FILE.new
        // fails with error 32, and the two refusals need different advice.
        DWORD sharing;       // what that handle shares
        std::string refused; // the file the message names as refused
        std::string refusal;
        std::string way; // the way round it that the message gives
    } rows[] = {
        {"FILE held open, shared for reading only", file, FILE_SHARE_READ, file,
         " (error 5: access is denied)",
         "needs an administrator's console (qvtool run as administrator), or a copy of the file"},
        {"FILE.new held open without sharing", file + ".new", 0, file + ".new",
         " (error 32: another program holds it open)",
         "needs that program closed, or a copy of the file"},
    };
    for (const Row& r : rows) {
        WriteTextFile(file, config);
        // FILE.new has to exist before the holder opens it, because OPEN_EXISTING creates nothing.
        // In the row that holds FILE it is just a left-over that the tool has to cope with.
        WriteTextFile(file + ".new", "");
        DeleteFileA((file + ".bak").c_str());
        HANDLE holder =
            CreateFileA(r.held.c_str(), GENERIC_READ, r.sharing, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << r.name;
        ToolProcess tool(ToolPath(), "learn \"" + file +
                                         "\" 1 --idle-zero --presses 1 --names Up --code 0110 --append "
                                         "--timeout 10");
        ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.name;
        const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
        EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.name;
        ToolResult result = tool.Finish(10000);
        // The handle must stay open until the tool has ended, or the refusal might not happen. It
        // must be closed before the clean-up below, since FILE.new cannot be deleted while it is
        // held without sharing.
        CloseHandle(holder);
        EXPECT_EQ(1u, result.exitCode) << r.name << "\n" << result.output << result.errors;
        for (const std::string& text : {"The system refused the access to " + r.refused + r.refusal,
                                        "Changing " + file + " " + r.way}) {
            EXPECT_NE(std::string::npos, result.errors.find(text))
                << r.name << ": no \"" << text << "\" in\n"
                << result.errors;
        }
        // Whichever step was refused, FILE must still be the configuration written at the start of
        // the row.
        EXPECT_EQ(config, ReadTextFile(file)) << r.name;
        DeleteFileA((file + ".new").c_str());
    }
    DeleteFileA((file + ".bak").c_str());
    SimHid_RemoveDevice(id);
}

TEST_F(Learn, NoiseAndNumbers) {
    // In the last row Up takes 0110. Power's first press has byte 1 = 01, which fires Key 1, so
    // its line is shown but the name is asked for again; byte 5 = 30 then gives Key 3 with the
    // same 0111, and Down follows with Key 4 and 0112. A rejected press uses up neither a key
    // number nor a code.
    const Played rows[] = {
        {"a counter while idle",
         "",
         Counting(30),
         50,
         {{0x02, 0, 0, 0, 0, 0x40}, {0x02, 0, 0, 0x10, 0, 0x41}},
         {"byte 5 (0x5) changes while nothing is held (a counter or a status): it is not taken",
          "Key 2=1,1,02,3,1,0,10\n", "(changes by itself: not the button)"},
         {"Key 2=1,1,02,5,"}},
        {"a press and its release while the watch runs, beside a counter",
         "",
         {{0x02, 0, 0, 0, 0, 1},
          {0x02, 0, 0, 0, 0, 2},
          {0x02, 0, 0, 0, 0, 3},
          {0x02, 0, 0, 0x10, 0, 4},
          {0x02, 0, 0, 0, 0, 5}},
         0,
         {},
         {"byte 5 (0x5) changes while nothing is held", "Key 2=1,1,02,3,1,0,10\n"},
         {"byte 3 (0x3) changes"}},
        {"a second byte, before the button's, that does not go back on the release",
         "--idle-zero",
         {},
         0,
         {{0x02, 0x07, 0, 0, 0x10, 0}, {0x02, 0x08, 0, 0, 0x10, 0}, {0x02, 0x09, 0, 0, 0, 0}},
         {"2 bytes changed: the release tells which is the button's",
          "byte 1 (0x1): set aside, it takes another value in each report (a counter)",
          "Key 2=1,1,02,4,1,0,10\n"},
         {}},
        {"two bytes that both go back",
         "--idle-zero",
         {},
         0,
         {{0x02, 0, 0x01, 0x20, 0, 0}, {0x02, 0, 0, 0, 0, 0}},
         {"byte 3 went back to its idle value too: byte 2, the first, is taken",
          "Key 2=1,1,02,2,1,0,01\n"},
         {}},
        {"a known press among the names",
         "--idle-zero --names Up,Power,Down --code 0110",
         {},
         0,
         {{0x02, 0, 0, 0x10, 0, 0},
          {0x02, 0, 0, 0, 0, 0},
          {0x02, 0x01, 0, 0, 0, 0},
          {0x02, 0, 0, 0, 0, 0},
          {0x02, 0, 0, 0, 0, 0x30},
          {0x02, 0, 0, 0, 0, 0},
          {0x02, 0, 0, 0, 0x20, 0}},
         {"Key 2=1,1,02,3,1,0,10,0110 ;Up\n", "This press already fires Key 1 (0x0100).",
          "Key 3=1,1,02,1,1,0,01,0111 ;Power\n",
          "With it, this press would fire Key 3 \"Power\" together with Key 1 (0x0100).",
          "Press Power again.\n",
          "Key 3=1,1,02,5,1,0,30,0111 ;Power\n", "Key 4=1,1,02,4,1,0,20,0112 ;Down\n"},
         {"Key 3=1,1,02,4,"}},
    };
    PlayRows(file, rows, sizeof rows / sizeof rows[0]);
}

// A reading that ends before every name is learnt (time-out, Ctrl+C) says
// what was learnt and written, exits with 1, and --append keeps the
// complete lines.
TEST_F(Learn, EndedPartWay) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    // The configuration is split where a new line belongs, so the file expected after a run is
    // keys + up + rest if Up was written and keys + rest if not.
    const std::string keys = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n";
    const std::string rest = "[HID Info]\nHID 1=Remote\n[Remote]\nUsage=1\nUsagePage=C\n"
                             "Vendor ID=1234\nInput Button Report ID=2\n";
    const std::string up = "Key 2=1,1,02,3,1,0,10,0110 ;Up\n";
    struct Row {
        const char* name;
        bool ctrlC;          // else a time-out of 2 s
        const char* options; // besides the names and the code
        // At most one press of Up is sent: any value above 0 sends one press and one release.
        int presses;         // of Up, before the end
        std::vector<std::string> expected;
        std::string file; // afterwards
    } rows[] = {
        {"time-out after one of two",
         false,
         "--append",
         1,
         {"No button press within 2 seconds.", "Learnt: Up (Key 2).", "Not learnt: Down.",
          "Added 1 line to [USB KeyCodes] of "},
         keys + up + rest},
        {"Ctrl+C after one of two",
         true,
         "--append",
         1,
         {"Stopped by Ctrl+C.", "Learnt: Up (Key 2).", "Not learnt: Down.", "Added 1 line"},
         keys + up + rest},
        {"Ctrl+C before any press",
         true,
         "--append",
         0,
         {"Stopped by Ctrl+C.", "Learnt: none.", "Not learnt: Up, Down.",
          "Nothing was written to "},
         keys + rest},
        {"Ctrl+C without --append",
         true,
         "",
         1,
         {"Learnt: Up (Key 2).", "Nothing was written to a file (no --append)"},
         keys + rest},
    };
    for (const Row& r : rows) {
        WriteTextFile(file, keys + rest);
        // The time-out rows shorten the wait to 2 seconds so that the missing press for Down ends
        // the run soon. The Ctrl+C rows leave the option out, so the short time-out cannot end the
        // run before the key does.
        ToolProcess tool(ToolPath(),
                         "learn \"" + file +
                             "\" 1 --idle-zero --presses 1 --names Up,Down --code 0110 " +
                             r.options + (r.ctrlC ? "" : " --timeout 2"),
                         "", true);
        ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.name;
        if (r.presses > 0) {
            // The release is needed for the tool to go on to the next name. Waiting for "Press
            // Down." then makes certain that Up is learnt before the run is cut off; a Ctrl+C sent
            // earlier could leave it unlearnt.
            const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0}, release[6] = {0x02, 0, 0, 0, 0, 0};
            EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.name;
            EXPECT_EQ(1, SimHid_WriteReport(id, release, sizeof release)) << r.name;
            ASSERT_TRUE(tool.WaitForOutput("Press Down.", 10000)) << r.name;
        }
        if (r.ctrlC) {
            EXPECT_TRUE(tool.SendCtrlC()) << r.name;
        }
        // The exit code is 1 in every row, even where Up was learnt and written, so a script can
        // tell an incomplete run from a complete one.
        ExpectRun(r.name, tool.Finish(10000), 1, r.expected);
        EXPECT_EQ(r.file, ReadTextFile(file)) << r.name;
    }
    SimHid_RemoveDevice(id);
}

// What learn says about interfaces the library never binds, identical
// remotes, interfaces that cannot be opened, and a missing configuration.
TEST_F(Learn, InterfacesAndConfigurations) {
    // Three devices that learn has to explain and not read: one without a report ID, which gives
    // it no input button capability; one with reports of 300 bytes, over the library's 256; and
    // one that matches the remote in every number but refuses to be opened.
    const SimHidDevice vendorOnly = SimHidDescription(0x2222, 0x0001, 0xFF00, 0x0001, 8, {});
    const SimHidDevice tooLong = SimHidDescription(0x2222, 0x0002, 0x000C, 0x0001, 300, {0});
    const SimHidDevice refused =
        SimHidDescription(0x1234, 0x0001, 0x000C, 0x0001, 6, {2}, SIM_OPEN_REFUSED);
    struct Row {
        const char* name;
        // Pointers let a row name the same description twice, which attaches two interfaces that
        // no configuration entry can tell apart.
        std::vector<const SimHidDevice*> devices;
        std::string arguments;
        DWORD exitCode;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } rows[] = {
        {"no input button capability",
         {&vendorOnly},
         "learn 2222:1",
         1,
         {"The library cannot bind this interface: it has no input button capability."},
         {"HID 1", "Hold nothing"}},
        {"reports too long",
         {&tooLong},
         "learn 2222:2",
         1,
         {"The library cannot bind this interface: its input reports are longer than the 256 "
          "bytes the library reads."},
         {"HID 1", "Hold nothing"}},
        {"cannot be opened, by VID:PID",
         {&refused},
         "learn \"" + file + "\" 1234:1",
         1,
         {"HID interface 1 (", ") is present but cannot be opened",
          "No HID interface that can "
          "be opened fits 1234:1."},
         {"no interface present fits"}},
        {"cannot be opened, by number",
         {&refused},
         "learn \"" + file + "\" 1",
         1,
         {"is present but cannot be opened", "No HID interface that can be opened fits 1."},
         {}},
        {"two identical remotes, by VID:PID",
         {&remote, &remote},
         "learn \"" + file + "\" 1234:1 --idle-zero",
         0,
         {"Reading HID interface 2: ",
          "1 other present interface fits device 1 (HID 1=Remote) as "
          "well: the library reads only interface 2",
          "no HID n can tell identical devices apart", "Key 2=1,1,02,3,1,0,10\n"},
         {"No device of the configuration binds", "for a HID"}},
        {"two identical remotes, by number",
         {&remote, &remote},
         "learn \"" + file + "\" 1 --idle-zero",
         0,
         {"Reading HID interface 2: ", "1 other present interface fits device 1"},
         {"for a HID"}},
    };
    for (const Row& r : rows) {
        std::vector<int> ids;
        for (const SimHidDevice* d : r.devices) {
            ids.push_back(SimHid_AddDevice(d));
            ASSERT_GE(ids.back(), 0) << r.name;
        }
        ToolProcess tool(ToolPath(), r.arguments + " --presses 1 --timeout 10");
        // Only the rows that should succeed reach a prompt. The others end by themselves, and
        // waiting for a prompt there would fail the test.
        if (r.exitCode == 0) {
            ASSERT_TRUE(tool.WaitForOutput("Press the button.", 10000)) << r.name;
            const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
            // The press goes to every interface, but the tool opens just one of two identical
            // remotes, so the number of clients is not checked. The expected line and "Reading HID
            // interface 2" show which one was read.
            for (int id : ids)
                SimHid_WriteReport(id, press, sizeof press);
        }
        ExpectRun(r.name, tool.Finish(10000), r.exitCode, r.expected, r.absent);
        // Rows expect interface numbers such as 1 or 2, so the devices of one row must be gone
        // before the next adds its own.
        SimHid_RemoveAll();
    }
}

// Remotes as they behave in the hand: a report ID, a counter that moves
// only with events, a key-up flag, a toggle byte, a status that blinks,
// and files that already map a press or hold empty Key lines. Each row
// presses every button as often as --presses asks (three by default) and
// checks the line, the bytes set aside and the file afterwards.
TEST_F(Learn, RealRemotes) {
    // Reports are four bytes: the ID 1, then bytes 1 to 3. In the rows byte 2 carries the button,
    // while bytes 1 and 3 play the counter, toggle, key-up flag or status that learn has to leave
    // out.
    const SimHidDevice media = {0x1234, 0x0002, 0x000C, 0x0001, 4, 1, {0x01}, 0};
    // Record is byte 2 = 0B. Rows use 0C and 0D for buttons that are new and 0B for one that the
    // file maps already.
    const std::string keys = "[USB KeyCodes]\nKey 1=1,1,01,2,1,0,0B,0100 ;Record\n";
    const std::string rest = "[HID Info]\nHID 1=Media\n[Media]\nUsage=1\nUsagePage=C\n"
                             "Vendor ID=1234\nInput Button Report ID=1\n";
    using Report = std::vector<BYTE>;
    using Reports = std::vector<Report>;
    // `times` presses of byte 2 = `code`, each followed by `release`.
    auto presses = [](int times, BYTE code, Report release = {0x01, 0, 0, 0}) {
        Reports reports;
        for (int i = 0; i < times; i++) {
            reports.push_back({0x01, 0, code, 0});
            reports.push_back(release);
        }
        return reports;
    };
    // Puts the presses of several buttons into one sequence in the order given, as one user would
    // press them name after name.
    auto join = [](std::initializer_list<Reports> parts) {
        Reports all;
        for (const Reports& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Reports idle = {{0x01, 0, 0, 0}, {0x01, 0, 0, 0}, {0x01, 0, 0, 0}, {0x01, 0, 0, 0}};
    std::string padding; // more than a mebibyte of remarks
    // The loop stops at the first length above 1,048,576 bytes. Each piece is a whole remark line,
    // so the padding stays inside [USB KeyCodes] without adding a key, and the new line is
    // expected after all of it.
    while (padding.size() <= (1u << 20))
        padding += "; a long remark that a file of many remotes might hold, line after line\n";
    // With three presses a byte must have the same value in each and go back on the release.
    // Values 0C, 8C, 0C in byte 2 differ by the bit 80, so that row has no usable byte and writes
    // nothing. Where Key 3= stands above Key 2=, names follow the key numbers and not the places:
    // Power fills Key 2, Mute fills Key 3, and both lines stay where they were.
    struct Row {
        const char* name;
        std::string original;  // the file
        std::string arguments; // after "learn FILE 1"
        Reports idle;          // while the idle watch runs, 40 ms apart
        // Names are pressed in order, three times each by default. Where 0B comes first for Power,
        // all three presses go to the rejected attempt, so the row adds three of 0C for Power
        // again and three of 0D for Mute.
        Reports reports;       // after the prompt
        DWORD exitCode;
        std::vector<std::string> expected, absent;
        std::string after; // the file afterwards; "": as it was
    } rows[] = {
        {"a counter that moves with events only, silent while idle",
         keys + rest,
         "",
         {},
         {{0x01, 0x05, 0x0C, 0},
          {0x01, 0x06, 0, 0},
          {0x01, 0x07, 0x0C, 0},
          {0x01, 0x08, 0, 0},
          {0x01, 0x09, 0x0C, 0},
          {0x01, 0x0A, 0, 0}},
         0,
         {"Key 2=1,1,01,2,1,0,0C\n", "byte 1 (0x1): set aside, it takes another value in each "
                                     "report (a counter)"},
         {"Key 2=1,1,01,1,"},
         ""},
        {"the same counter, one press",
         keys + rest,
         "--presses 1",
         {},
         {{0x01, 0x05, 0x0C, 0}, {0x01, 0x06, 0, 0}},
         0,
         {"Key 2=1,1,01,2,1,0,0C\n", "byte 1 (0x1): set aside"},
         {"Key 2=1,1,01,1,"},
         ""},
        {"a press repeated while held, its reports counted",
         keys + rest,
         "",
         {},
         {{0x01, 0x01, 0x0C, 0},
          {0x01, 0x02, 0x0C, 0},
          {0x01, 0x03, 0x0C, 0},
          {0x01, 0x04, 0, 0},
          {0x01, 0x05, 0x0C, 0},
          {0x01, 0x06, 0x0C, 0},
          {0x01, 0x07, 0, 0},
          {0x01, 0x08, 0x0C, 0},
          {0x01, 0x09, 0, 0}},
         0,
         {"Key 2=1,1,01,2,1,0,0C\n", "byte 1 (0x1): set aside, it takes another value in each "
                                     "report (a counter)"},
         {"Key 2=1,1,01,1,"},
         ""},
        {"a release with a key-up flag, unlike the idle report",
         keys + rest,
         "--names Power,Mute --code 0120",
         idle,
         join({presses(3, 0x0C, {0x01, 0, 0, 0x01}), presses(3, 0x0D, {0x01, 0, 0, 0x01})}),
         0,
         {"Key 2=1,1,01,2,1,0,0C,0120 ;Power\n", "Press Mute.\n",
          "Key 3=1,1,01,2,1,0,0D,0121 ;Mute\n"},
         {"No button press"},
         ""},
        {"a press the file maps already: the name is asked for again and keeps its code",
         keys + rest,
         "--names Power,Mute --code 0120 --append",
         {},
         join({presses(3, 0x0B), presses(3, 0x0C), presses(3, 0x0D)}),
         0,
         {"This press already fires Key 1 \"Record\" (0x0100).",
          "Not appended: another key already fires on this press.\n",
          "  released\nPress Power again.\n", "Added 2 lines"},
         {"Not learnt"},
         keys + "Key 2=1,1,01,2,1,0,0C,0120 ;Power\nKey 3=1,1,01,2,1,0,0D,0121 ;Mute\n" + rest},
        {"only presses the file maps already, until the time runs out",
         keys + rest,
         "--names Power,Mute --code 0120 --append --timeout 3",
         {},
         presses(3, 0x0B),
         1,
         {"No button press within 3 seconds.", "Learnt: none.", "Not learnt: Power, Mute.",
          "Nothing was written to "},
         {"0121"},
         ""},
        {"the idle watch's reports are not shown again after the prompt",
         keys + rest,
         "",
         idle,
         presses(3, 0x0C),
         0,
         {"report: 01 00 00 00\n  taken as the idle report\n",
          "Press the button.\nreport: 01 00 0C 00\n", "Key 2=1,1,01,2,1,0,0C\n"},
         {},
         ""},
        {"a status byte that blinks while idle",
         keys + rest,
         "",
         {{0x01, 0, 0, 0},
          {0x01, 0, 0, 0x40},
          {0x01, 0, 0, 0},
          {0x01, 0, 0, 0x40},
          {0x01, 0, 0, 0}},
         join({presses(3, 0x0C, {0x01, 0, 0, 0x40})}),
         0,
         {"byte 3 (0x3) changes while nothing is held", "Key 2=1,1,01,2,1,0,0C\n"},
         {"Key 2=1,1,01,3,"},
         ""},
        {"a byte that toggles with each press",
         keys + rest,
         "",
         {},
         {{0x01, 0, 0x0C, 0},
          {0x01, 0, 0, 0},
          {0x01, 0x01, 0x0C, 0},
          {0x01, 0x01, 0, 0},
          {0x01, 0, 0x0C, 0},
          {0x01, 0, 0, 0}},
         0,
         {"byte 1 (0x1): set aside, it differs from one press to the next (a toggle)",
          "Key 2=1,1,01,2,1,0,0C\n"},
         {"Key 2=1,1,01,1,"},
         ""},
        {"a toggle bit in the button's own byte: no byte qualifies, nothing is written",
         keys + rest,
         "--names Power --code 0120 --append",
         {},
         {{0x01, 0, 0x0C, 0},
          {0x01, 0, 0, 0},
          {0x01, 0, 0x8C, 0},
          {0x01, 0, 0, 0},
          {0x01, 0, 0x0C, 0},
          {0x01, 0, 0, 0}},
         1,
         {"byte 2 (0x2): set aside, it differs from one press to the next (a toggle)",
          "No byte has the same value in every press and goes back on the release: no line for "
          "Power.",
          "Not learnt: Power.", "Nothing was written to "},
         {"Key 2="},
         ""},
        {"two empty Key lines, filled in the file's order",
         "[USB KeyCodes]\nKey 1=1,1,01,2,1,0,0B,0100 ;Record\nKey 3=\nKey 2=\n" + rest,
         "--names Power,Mute --code 0120 --append",
         {},
         join({presses(3, 0x0C), presses(3, 0x0D)}),
         0,
         {"Added 2 lines"},
         {"do not fit"},
         "[USB KeyCodes]\nKey 1=1,1,01,2,1,0,0B,0100 ;Record\n"
         "Key 3=1,1,01,2,1,0,0D,0121 ;Mute\nKey 2=1,1,01,2,1,0,0C,0120 ;Power\n" +
             rest},
        {"two empty Key lines in their order",
         "[USB KeyCodes]\nKey 1=1,1,01,2,1,0,0B,0100 ;Record\nKey 2=\n; next\nKey 3=\n" + rest,
         "--names Power,Mute --code 0120 --append",
         {},
         join({presses(3, 0x0C), presses(3, 0x0D)}),
         0,
         {"Added 2 lines"},
         {"do not fit"},
         "[USB KeyCodes]\nKey 1=1,1,01,2,1,0,0B,0100 ;Record\n"
         "Key 2=1,1,01,2,1,0,0C,0120 ;Power\n; next\nKey 3=1,1,01,2,1,0,0D,0121 ;Mute\n" +
             rest},
        {"a file of more than a mebibyte",
         keys + padding + rest,
         "--names Power --code 0120 --append",
         {},
         presses(3, 0x0C),
         0,
         {"Added 1 line"},
         {},
         keys + padding + "Key 2=1,1,01,2,1,0,0C,0120 ;Power\n" + rest},
    };
    int id = SimHid_AddDevice(&media);
    ASSERT_GE(id, 0);
    for (const Row& r : rows) {
        WriteTextFile(file, r.original);
        // A row that is about the time-out brings its own; the others get 20 seconds, long enough
        // for the idle watch and all presses.
        ToolProcess tool(
            ToolPath(),
            "learn \"" + file + "\" 1 " + r.arguments +
                (r.arguments.find("--timeout") == std::string::npos ? " --timeout 20" : ""));
        // These reports arrive during the idle watch, before any prompt, so each write first makes
        // sure that the tool has the device open; a row without idle reports skips this and leaves
        // the tool a silent device.
        for (const Report& report : r.idle) {
            if (!SimHid_WaitForClients(id, 1, 10000))
                break;
            SimHid_WriteReport(id, report.data(), (DWORD)report.size());
            Sleep(40);
        }
        EXPECT_TRUE(tool.WaitForOutput("ress ", 10000)) << r.name;
        // The tool ends once it has its last press, so the reports written
        // after that one may find it gone (the sooner, the more loaded the
        // machine); until then each reaches it, and once gone it stays gone.
        bool gone = false;
        for (const Report& report : r.reports) {
            // One client means the tool took the report, 0 that it has closed the device. A count
            // above 1 would mean that a tool from an earlier row is still reading.
            int clients = SimHid_WriteReport(id, report.data(), (DWORD)report.size());
            EXPECT_TRUE(clients == 1 || clients == 0) << r.name << ": " << clients;
            // The counts may run 1, 1, 0, 0 but not 1, 0, 1: a later 1 would mean that the tool
            // closed the device and opened it again, losing the report in between.
            EXPECT_FALSE(gone && clients != 0) << r.name << ": the tool came back";
            gone = gone || clients == 0;
        }
        // The 25 seconds allowed here are more than the tool's own 20, so a run without enough
        // presses ends with its own message and exit code.
        ExpectRun(r.name, tool.Finish(25000), r.exitCode, r.expected, r.absent);
        // Compared whole, not by gtest's line diff, which a file of a
        // mebibyte would take too long to make.
        const std::string& expected = r.after.empty() ? r.original : r.after;
        std::string text = ReadTextFile(file);
        // At most the first 4096 characters are printed on a mismatch, which keeps the failure
        // message readable for the row with the padded file.
        EXPECT_TRUE(expected == text) << r.name << ": the file is\n"
                                      << (text.size() < 4096 ? text : text.substr(0, 4096));
    }
    SimHid_RemoveDevice(id);
}

} // namespace
