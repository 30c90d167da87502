// qvtool against the shipped Quenvale.dll on simulated devices: try gives
// the events the library posts for the same reports, a section printed by
// devices binds the device when pasted, and monitor prints the reports and
// events of a hosted library. These tests make hook windows, so they take
// turns on the desktop with the other tests that do.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include "run_tool.h"
#include "simhid.h"
#include "core/report_phase.h"
#include "support/test_host.h"
#include "support/worked_example.h"

#include <dbt.h> // after windows.h, which it needs

namespace {

// The client registers with this number and ShowLog is given the same one, so both sides of a
// comparison must use this constant.
const UINT clientMessage = WM_USER + 600;

// Both the tool and the hosted library are given this one text, so a difference in their events
// can't come from different configurations.
const std::string config = std::string(WorkedExample::keys) + WorkedExample::devices;

// The fields run vendor ID, product ID, usage page, usage, report length, count of report IDs and
// the IDs. They have to fit the sections of the worked example, or the library binds nothing and
// the waits for clients run out.
const SimHidDevice receiver = {0x0123, 0x0456, 0x000C, 0x0001, 4, 1, {0x03}, 0};
const SimHidDevice keypad = {0x0123, 0x0999, 0x0001, 0x0006, 3, 1, {0x00}, 0};

// REPORT_END phases that reached the hook window, counted by a subclass.
WNDPROC libraryProc;
// This total is never set back, not even between rows or tests, so a wait has to start from the
// value it finds and add to it.
LONG reportEnds;
LRESULT CALLBACK CountReportEnds(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Other phases of a report pass uncounted, so one report adds one to the total however many
    // messages it takes.
    if (message == UM_REPORT_DATA && UnpackReportPhase(wParam, lParam).phase == QUENVALE_REPORT_END)
        reportEnds++;
    // The count has already risen when the library's own procedure gets the message, so a reached
    // total alone doesn't mean that the client has received the events. CallWindowProcA is needed
    // because the value SetWindowLongPtrA returned may be a handle and not a plain address.
    return CallWindowProcA(libraryProc, window, message, wParam, lParam);
}

// The target is an absolute total of reportEnds: with 7 ends counted before and 2 to come, it is
// 9.
struct Awaited {
    LONG ends;
};
// The test is "at least", as several ends may be dispatched between two looks at the total.
bool EndsReached(void* context) {
    return reportEnds >= ((Awaited*)context)->ends;
}
bool LogHasOne(void*) {
    return !ClientLog().empty();
}

// The buffer starts zeroed, so the text is terminated, and empty, if the call writes nothing.
std::string DevicePath(int id) {
    char path[MAX_PATH] = {};
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

// The library is loaded once for the suite, while each hook window, client and simulated device
// lasts for one test or one row. Tests that run the library inside the tool's process don't call
// Host, so both handles may still be NULL at the end.
class Desktop : public ::testing::Test {
  protected:
    static HostedLibrary library;
    HWND hook = NULL, client = NULL;
    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("qvtool-desktop"), &library));
    }
    static void TearDownTestSuite() {
        // Windows doesn't delete the file of a loaded DLL, so unloading comes before the folder is
        // removed. The folder's name is still read from the structure afterwards.
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    // This runs after each test and is also called by hand between rows. Keys are released while
    // the client is still registered, the hook window goes before the client, and the simulated
    // devices go last, when the library no longer reads them.
    void TearDown() override {
        if (hook != NULL && IsWindow(hook)) {
            SendReport(hook, 1, {}); // releases what is held, for the next test
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        }
        library.destroy();
        if (client != NULL)
            DestroyWindow(client);
        // Messages still queued are taken off here, so that none of them is dispatched in the
        // middle of the next test.
        PumpMessages();
        SimHid_RemoveAll();
    }
    // Hosts the library with `text` as its configuration and registers a
    // client; the hook window's report ends are counted.
    void Host(const std::string& text) {
        // The configuration has to be in place before the hook window is created, because the
        // library reads it when it starts and refuses one without a valid key.
        WriteConfig(library, text);
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        // The subclass goes on before any report is written. There is one libraryProc for the
        // program, so one hook window at a time can be counted.
        libraryProc = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)CountReportEnds);
        client = CreateClientWindow();
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        // The log starts empty here, so whatever arrived during the set-up isn't taken for an
        // event of a report.
        ClientLog().clear();
    }
};
HostedLibrary Desktop::library;

// Each row is checked twice: the tool's events against the expected text, then the hosted
// library's log against the tool's events.
TEST_F(Desktop, TryGivesWhatTheLibraryPosts) {
    std::string file = library.folder + "\\Quenvale.CFG";
    struct Report {
        WORD device;
        std::vector<BYTE> bytes;
    };
    // A row states its reports twice, as the tool's arguments and as bytes for the simulator, and
    // the two must be changed together.
    struct Row {
        const char* name;
        const char* arguments;
        std::vector<Report> reports;
        // Each pair is a key code in hexadecimal and a count, 0 being a release. In the first row
        // 80 81 holds two bytes that match key 101, so its first press has count 2, while 100 goes
        // on from 2 to 3. The report with ID 04 then releases both.
        const char* events; // as the library posts them
    } rows[] = {
        {"presses and repeats",
         "1 03 0D 00 00 / 03 0D 00 00 / 03 0D 80 81 / 04 0D 80 00",
         {{1, {0x03, 0x0D, 0, 0}},
          {1, {0x03, 0x0D, 0, 0}},
          {1, {0x03, 0x0D, 0x80, 0x81}},
          {1, {0x04, 0x0D, 0x80, 0}}},
         "(100,1)(100,2)(100,3)(101,2)(100,0)(101,0)"},
        {"Simulate KeyUp",
         "2 00 00 05 / 00 02 00 / 00 00 00",
         {{2, {0, 0, 0x05}}, {2, {0, 0x02, 0}}, {2, {0, 0, 0}}},
         "(202,1)(202,0)(200,1)(200,0)"},
        {"a report of another device releases",
         "1 03 0D 80 00 / 2: 00 00 05 / 1: 03 0D 00 00",
         {{1, {0x03, 0x0D, 0x80, 0}}, {2, {0, 0, 0x05}}, {1, {0x03, 0x0D, 0, 0}}},
         "(100,1)(101,1)(100,0)(101,0)(202,1)(202,0)(100,1)"},
    };
    SimHidDevice devices[] = {receiver, keypad};
    for (const Row& r : rows) {
        WriteConfig(library, config);
        // The tool runs before this row's devices are added, so its events come from the
        // configuration and the arguments alone.
        ToolResult tried = RunTool(std::string("try \"") + file + "\" " + r.arguments);
        ASSERT_EQ(0u, tried.exitCode) << r.name << "\n" << tried.errors;
        EXPECT_EQ(r.events, ToolEvents(tried.output)) << r.name << "\n" << tried.output;

        int ids[2] = {SimHid_AddDevice(&devices[0]), SimHid_AddDevice(&devices[1])};
        ASSERT_GE(ids[0], 0) << r.name;
        ASSERT_GE(ids[1], 0) << r.name;
        Host(config);
        // A report written before the library has opened the device would have no reader, so both
        // devices must have their client first.
        ASSERT_TRUE(SimHid_WaitForClients(ids[0], 1, 5000)) << r.name;
        ASSERT_TRUE(SimHid_WaitForClients(ids[1], 1, 5000)) << r.name;
        // Each report is awaited at the hook window before the next goes,
        // as the readers of two devices would otherwise race.
        Awaited awaited = {reportEnds};
        for (const Report& report : r.reports) {
            int id = ids[report.device - 1];
            ASSERT_EQ(1, SimHid_WriteReport(id, report.bytes.data(), (DWORD)report.bytes.size()))
                << r.name;
            // In the third row the three reports go to devices 1, 2 and 1, so the target rises by
            // 1, 2 and 1, four ends in all.
            awaited.ends += report.device == 2 ? 2 : 1; // Simulate KeyUp adds the empty report
            ASSERT_TRUE(PumpUntil(EndsReached, &awaited, 5000)) << r.name;
        }
        // The last end may be counted while its events are still in the client's queue, and this
        // delivers them before the log is read.
        PumpMessages();
        EXPECT_EQ(ToolEvents(tried.output), ShowLog(ClientLog(), clientMessage)) << r.name;
        // The next row needs a library that holds no keys and a simulator without devices, or its
        // first counts would go on from this row's.
        TearDown();
        // The fixture calls TearDown again after the last row, and without this it would use the
        // handles of destroyed windows.
        hook = client = NULL;
    }
}

// The section of the interface at `path` in the output of devices: from
// its "[Device n]" line to the blank line after it.
std::string SectionOf(const std::string& output, const std::string& path) {
    size_t at = output.find(path);
    if (at == std::string::npos)
        return "";
    size_t begin = output.find("\n[Device ", at);
    size_t end = output.find("\n\n", at);
    // When the next section heading lies beyond the blank line it belongs to another interface,
    // and this one has no section to give.
    if (begin == std::string::npos || end == std::string::npos || begin > end)
        return "";
    // The start skips the line feed before the bracket and the length keeps the one that ends the
    // last line. With begin 10 and end 50, characters 11 to 50 are returned, 40 of them.
    return output.substr(begin + 1, end - begin);
}

TEST_F(Desktop, PastedDeviceSectionBinds) {
    // This device is added first so that the remote becomes interface 2, which shows that the
    // section is found by path and not by being the first.
    SimHidDevice other = {0x1234, 0x0001, 0x0001, 0x0006, 8, 1, {0x00}, 0};
    SimHidDevice remote = {0x1234, 0x0002, 0x000C, 0x0001, 6, 1, {0x02}, 0};
    ASSERT_GE(SimHid_AddDevice(&other), 0);
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    std::string path = DevicePath(id);
    ToolResult listed = RunTool("devices");
    ASSERT_EQ(0u, listed.exitCode);
    std::string section = SectionOf(listed.output, path);
    ASSERT_EQ("[Device 2]\nUsage=1\nUsagePage=C\nVendor ID=1234\nProduct ID=2\n"
              "Input Button Report ID=2\n"
              "; input report length 6 bytes; byte 0 of each report is its report ID\n",
              section)
        << listed.output;

    // The pasted section keeps its name, Device 2, but HID 1 refers to it, so the key definition
    // asks for device 1. The key wants report ID 2 and the value 10, hexadecimal, at byte 1, which
    // is what the press below sends.
    Host("[USB KeyCodes]\nKey 1=1,1,2,1,1,0,10,0100\n[HID Info]\nHID 1=Device 2\n" + section);
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, 5000));
    const BYTE press[6] = {0x02, 0x10};
    ASSERT_EQ(1, SimHid_WriteReport(id, press, sizeof press));
    ASSERT_TRUE(PumpUntil(LogHasOne, NULL, 5000));
    EXPECT_EQ("(100,1)", ShowLog(ClientLog(), clientMessage));
}

TEST_F(Desktop, MonitorPrintsReportsAndEvents) {
    std::string file = library.folder + "\\Monitor.CFG";
    std::string keyUp = config;
    // The 25 characters replaced are the whole line with its line feed. If the worked example
    // loses that line, find gives npos and replace throws. With Simulate KeyUp, one report is
    // enough for both a press and a release.
    keyUp.replace(keyUp.find("Input Button Report ID=3\n"), 25,
                  "Input Button Report ID=3\nSimulate KeyUp=1\n");
    WriteTextFile(file, keyUp);
    int id = SimHid_AddDevice(&receiver);
    ASSERT_GE(id, 0);
    std::string path = DevicePath(id);

    // The monitor ends by itself after its 4 seconds, so the report, the arrival and the removal
    // all have to reach it within that time.
    ToolProcess monitor(ToolPath(), "monitor \"" + file + "\" --seconds 4");
    ASSERT_TRUE(monitor.WaitForOutput("Monitoring for 4 seconds.\n", 10000));
    const BYTE power[4] = {0x03, 0x0D, 0x00, 0x00};
    EXPECT_EQ(1, SimHid_WriteReport(id, power, sizeof power));
    // The release is the last thing printed for this report, so waiting for it keeps the report's
    // lines clear of the device changes that follow.
    ASSERT_TRUE(monitor.WaitForOutput("release 0x0100", 5000));

    // Wine sends no device broadcasts: the test sends them to the monitor's
    // hook window, as Windows would.
    HWND hook = FindHookWindow();
    ASSERT_NE(nullptr, hook);
    int pad = SimHid_AddDevice(&keypad);
    ASSERT_GE(pad, 0);
    char padPath[MAX_PATH] = {};
    SimHid_GetDevicePath(pad, padPath, sizeof padPath);
    // The structure already holds one character of the name, which leaves room for the terminating
    // NUL after the path.
    std::vector<char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + strlen(padPath));
    auto* arrival = (DEV_BROADCAST_DEVICEINTERFACE_A*)buffer.data();
    arrival->dbcc_size = (DWORD)buffer.size();
    arrival->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(arrival->dbcc_name, padPath, strlen(padPath) + 1);
    // The keypad is in the simulator before its arrival is announced, so the rescan that follows
    // can find and bind it.
    SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (LPARAM)arrival);
    EXPECT_TRUE(monitor.WaitForOutput("device 2 (HID 2=Keypad): interface 2", 5000));
    ASSERT_TRUE(SimHid_RemoveDevice(id));
    DEV_BROADCAST_HANDLE removal = {};
    removal.dbch_size = sizeof removal;
    removal.dbch_devicetype = DBT_DEVTYP_HANDLE;
    // This handle belongs to no device, and the printout must still name device 1 as the one
    // removed.
    removal.dbch_handle = INVALID_HANDLE_VALUE;
    SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, (LPARAM)&removal);

    ToolResult result = monitor.Finish(15000);
    EXPECT_EQ(0u, result.exitCode) << result.errors;
    std::string expected[] = {
        "Hosting ",
        "device 1 (HID 1=Receiver): interface 1, " + path + "\n",
        "device 2 (HID 2=Keypad): no interface present fits it yet\n"
        "  closest: interface 1, " +
            path +
            ": Usage 0x0001, the section asks for 0x0006; UsagePage 0x000C, the section asks for "
            "0x0001; report ID 3, the section asks for 0\n",
        "device 1: 03 0D 00 00\n",
        "device 1: empty report of 4 bytes (Simulate KeyUp)\n",
        "press 0x0100 count 1 \"power\"\n",
        "release 0x0100 \"power\"\n",
        "arrival: " + std::string(padPath) + ": fits device 2 (HID 2=Keypad)\n",
        "rescan:\n",
        "device 2 (HID 2=Keypad): interface 2, " + std::string(padPath) + "\n",
        "removal: device 1 (HID 1=Receiver), interface " + path + "\n",
        "Ended.\n",
    };
    // Each text is looked for in the whole output, so the order of the lines isn't checked here.
    for (const std::string& text : expected)
        EXPECT_NE(std::string::npos, result.output.find(text)) << "no \"" << text << "\" in\n"
                                                               << result.output;
    EXPECT_EQ(nullptr, FindHookWindow()) << "the monitor's hook window is gone";

    WriteTextFile(file, "[USB KeyCodes]\n");
    // The file now has no keys, so the library refuses to start: exit code 1, with the reason in
    // the normal output. The last run uses the same file, yet a DLL that can't be found gives 2.
    ToolResult refused = RunTool("monitor \"" + file + "\" --seconds 1");
    EXPECT_EQ(1u, refused.exitCode);
    EXPECT_NE(std::string::npos,
              refused.output.find("Quenvale.dll did not start with " + file +
                                  ": Quenvale.CFG has no valid key definition (error 13;"))
        << refused.output;
    EXPECT_EQ(2u, RunTool("monitor \"" + file + "\" --dll nowhere.dll").exitCode);
}

// Two entries that name one section share its one interface: the binding
// printout says so at the start and again after a rescan.
TEST_F(Desktop, MonitorTellsOfASharedInterface) {
    std::string file = library.folder + "\\Shared.CFG";
    // The keys differ in device number and value, but both HID entries lead to the Receiver
    // section and so to the one interface there is.
    WriteTextFile(file, "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\nKey 2=2,1,3,1,1,0,0E,0101\n"
                        "[HID Info]\nHID 1=Receiver\nHID 2=Receiver\n"
                        "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\nProduct ID=456\n"
                        "Input Button Report ID=3\n");
    int id = SimHid_AddDevice(&receiver);
    ASSERT_GE(id, 0);
    std::string path = DevicePath(id);

    ToolProcess monitor(ToolPath(), "monitor \"" + file + "\" --seconds 3");
    ASSERT_TRUE(monitor.WaitForOutput("Monitoring for 3 seconds.\n", 10000));
    HWND hook = FindHookWindow();
    ASSERT_NE(nullptr, hook);
    // A rescan with no device added or removed has to print the same binding again, which gives
    // the second copy searched for below.
    EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0));
    ToolResult result = monitor.Finish(15000);
    EXPECT_EQ(0u, result.exitCode) << result.errors;
    const std::string binding =
        "device 1 (HID 1=Receiver): interface 1, " + path + "\n" +
        "device 2 (HID 2=Receiver): interface 1, " + path + "\n" +
        "  HID 2=Receiver shares interface 1 with HID 1=Receiver: the reports of an interface "
        "carry the number of the first device that holds it, 1, so the keys of device 2 (Key 2) "
        "never fire while the two share it.\n";
    size_t first = result.output.find(binding);
    ASSERT_NE(std::string::npos, first) << result.output;
    EXPECT_LT(first, result.output.find("Monitoring for 3 seconds.")) << result.output;
    // The search starts after the first copy, so the printout from the start can't pass for the
    // one made by the rescan.
    EXPECT_NE(std::string::npos, result.output.find("rescan:\n" + binding, first + 1))
        << result.output;
}

} // namespace
