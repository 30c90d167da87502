// qvtool send against a running service: this test process hosts the
// shipped Quenvale.dll, of its own width, with a client window that records
// the notifications, and runs the 32-bit qvtool.exe, whose reports reach
// the hook window from another process. Built in both widths: in 64 bits
// the tool cannot read the host's modules and checks the window's title and
// visibility instead. These tests make hook windows, so they take turns on
// the desktop with the other tests that do.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "expect_run.h"
#include "run_tool.h"
#include "simhid.h"
#include "core/report_phase.h"
#include "support/test_host.h"
#include "support/worked_example.h"

namespace {

const UINT clientMessage = WM_USER + 600;
const bool host64 = sizeof(void*) == 8;

const std::string config = std::string(WorkedExample::keys) + WorkedExample::devices;

// The 32-bit qvtool.exe: beside this program in the 32-bit build, named by
// QV_TOOL in the 64-bit one, whose build makes no qvtool.
std::string SendTool() {
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("QV_TOOL", path, sizeof path) > 0)
        return path;
    return ToolPath();
}

// Runs the tool to its end on another thread while this one, the hook
// window's, handles the messages that the tool sends it.
struct ToolRun {
    std::string arguments;
    ToolResult result;
    HANDLE ended;
};
DWORD WINAPI RunToolThread(void* context) {
    ToolRun* run = (ToolRun*)context;
    ToolProcess tool(SendTool(), run->arguments);
    run->result = tool.Finish(30000);
    SetEvent(run->ended);
    return 0;
}
ToolResult RunServed(const std::string& arguments) {
    ToolRun run = {arguments, {STILL_ACTIVE, "", ""}, CreateEventA(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, RunToolThread, &run, 0, NULL);
    EXPECT_TRUE(
        PumpUntil([&]() { return WaitForSingleObject(run.ended, 0) == WAIT_OBJECT_0; }, 40000));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(run.ended);
    return run.result;
}

// The report lines of try's output, from the first device or report line
// to the last event, which send prints alike.
std::string ReportLines(const std::string& output) {
    size_t begin = output.find("\nDevice ");
    size_t end = output.find("\n(qvtool try --explain");
    if (end == std::string::npos)
        end = output.find("\nSent ");
    if (end == std::string::npos)
        end = output.size() - 1; // try --explain ends with its last explanation
    if (begin == std::string::npos || end < begin)
        return "";
    return output.substr(begin + 1, end - begin);
}

// UM_REPORT_DATA phases that reached a window of the hook window class
// that the test registers itself, as another program could.
LONG phasesToImpostor;
LRESULT CALLBACK ImpostorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_REPORT_DATA)
        phasesToImpostor++;
    return DefWindowProcA(window, message, wParam, lParam);
}

class Send : public ::testing::Test {
  protected:
    static HostedLibrary library;
    static std::string file; // the hosted library's Quenvale.CFG
    HWND hook = NULL, client = NULL;
    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("qvtool-send"), &library));
        file = library.folder + "\\Quenvale.CFG";
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    void TearDown() override {
        Stop();
        SimHid_RemoveAll();
    }
    // Hosts the library with `text` as its configuration and registers a
    // client with notifications on.
    void Host(const std::string& text) {
        WriteConfig(library, text);
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        client = CreateClientWindow();
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ClientLog().clear();
    }
    void Stop() {
        if (hook != NULL && IsWindow(hook)) {
            // The press state outlives the window: release what is held,
            // for the next row.
            SendReport(hook, 1, {});
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        }
        library.destroy();
        if (client != NULL)
            DestroyWindow(client);
        PumpMessages();
        hook = client = NULL;
    }
};
HostedLibrary Send::library;
std::string Send::file;

// The client gets exactly the events that try predicts for the same file
// and reports, and send prints them as try does.
TEST_F(Send, ClientGetsWhatTryPredicts) {
    std::string copy = library.folder + "\\copy";
    CreateDirectoryA(copy.c_str(), NULL);
    WriteTextFile(copy + "\\Remote.CFG", config);
    // The same file by another spelling of its path: its short (8.3) form.
    WriteConfig(library, config);
    char shortForm[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameA(file.c_str(), shortForm, sizeof shortForm));
    ASSERT_NE(file, shortForm);
    struct Row {
        const char* name;
        std::string file; // FILE as given; "" for none
        const char* reports;
        const char* events; // as the client receives them
        const char* reads;  // what send says of the service's file
    } rows[] = {
        {"press, repeats and another report ID with report ID 3", file,
         "1 03 0D 00 00 / 03 0D 00 00 / 03 0D 80 81 / 04 0D 80 00",
         "(100,1)(100,2)(100,3)(101,2)(100,0)(101,0)", "The service reads this file"},
        {"a keypad with Simulate KeyUp", file, "2 00 00 05 / 00 02 00 / 00 00 00",
         "(202,1)(202,0)(200,1)(200,0)", "The service reads this file"},
        {"two devices: a report of the other releases", file,
         "1 03 0D 80 00 / 2: 00 00 05 / 1: 03 0D 00 00",
         "(100,1)(101,1)(100,0)(101,0)(202,1)(202,0)(100,1)", "The service reads this file"},
        {"press and release in one argument", file, "1 \"03 0D 00 00/03 00 00 00\"",
         "(100,1)(100,0)", "The service reads this file"},
        {"the file by its short path", shortForm, "1 03 0D 00 00 / 03 00 00 00", "(100,1)(100,0)",
         "The service reads this file"},
        {"--explain", file, "1 03 0D 80 00 / 03 00 00 00 --explain", "(100,1)(101,1)(100,0)(101,0)",
         "The service reads this file"},
        {"a copy with the same text", copy + "\\Remote.CFG", "1 03 0D 00 00 / 03 00 00 00",
         "(100,1)(100,0)", "which has the same text as this file"},
        {"no FILE: the service's own", "", "1 03 0D 00 00 / 03 00 00 00", "(100,1)(100,0)",
         "The service reads this file"},
    };
    for (const Row& r : rows) {
        // The 64-bit host's file cannot be learnt: a FILE must be given.
        if (host64 && r.file.empty())
            continue;
        std::string given = r.file.empty() ? "" : "\"" + r.file + "\" ";
        WriteConfig(library, config);
        ToolResult tried = RunServed("try \"" + file + "\" " + r.reports);
        ASSERT_EQ(0u, tried.exitCode) << r.name << "\n" << tried.errors;
        ASSERT_EQ(r.events, ToolEvents(tried.output)) << r.name << "\n" << tried.output;

        Host(config);
        ToolResult sent = RunServed("send " + given + r.reports);
        PumpMessages();
        EXPECT_EQ(0u, sent.exitCode) << r.name << "\n" << sent.output << sent.errors;
        EXPECT_EQ(r.events, ShowLog(ClientLog(), clientMessage)) << r.name << "\n" << sent.output;
        EXPECT_EQ(ReportLines(tried.output), ReportLines(sent.output)) << r.name;
        EXPECT_NE("", ReportLines(sent.output)) << r.name << "\n" << sent.output;
        std::string reads = host64 ? "agree with this file" : r.reads;
        EXPECT_NE(std::string::npos, sent.output.find(reads)) << r.name << "\n" << sent.output;
        std::string found = "Service: hook window 0x";
        char process[32];
        snprintf(process, sizeof process, " of process %lu (", GetCurrentProcessId());
        EXPECT_EQ(0u, sent.output.find(found)) << r.name << "\n" << sent.output;
        EXPECT_NE(std::string::npos, sent.output.find(process)) << r.name << "\n" << sent.output;
        Stop();
    }
}

// When nothing may be sent, nothing is: the client gets no event, and the
// tool says why with exit code 1, or 2 for bad arguments.
TEST_F(Send, SendsNothingItCannotStandFor) {
    std::string other = library.folder + "\\Other.CFG";
    std::string titled = library.folder + "\\Titled.CFG";
    std::string unstartable = library.folder + "\\Empty.CFG";
    std::string withoutKeyUp = config;
    withoutKeyUp.erase(withoutKeyUp.find("Simulate KeyUp=1\n"));
    WriteTextFile(other, withoutKeyUp);
    WriteTextFile(titled, "[System]\nAP Name=Living Room\n" + config);
    WriteTextFile(unstartable, "[USB KeyCodes]\n");
    const SimHidDevice receiver = {0x0123, 0x0456, 0x000C, 0x0001, 4, 1, {0x03}, 0};
    enum Setup { HOSTED, NOTHING_HOSTED, DEVICE_PRESENT, FILE_CHANGED, IMPOSTOR, NOT_SERVED };
    struct Row {
        const char* name;
        Setup setup;
        std::string arguments;
        DWORD exitCode;
        std::vector<std::string> said; // in the output, or for exit code 2 the error stream
    } rows[] = {
        {"no service runs",
         NOTHING_HOSTED,
         "1 03 0D 00 00",
         1,
         {"No Quenvale service runs on this desktop: there is no window of class "
          "VelmarQuenvaleWndClass."}},
        {"another file",
         HOSTED,
         "\"" + other + "\" 1 03 0D 00 00",
         host64 ? 0u : 1u,
         {host64 ? "agree with this file"
                 : "The running service reads " + file + ", not this file, and the two differ"}},
        {"another title",
         HOSTED,
         "\"" + titled + "\" 1 03 0D 00 00",
         1,
         {host64 ? "Its window is titled \"Quenvale Center\" and hidden, but this file gives "
                   "\"Living Room\""
                 : "The running service reads " + file + ", not this file"}},
        {"the service's file changed since it was read",
         FILE_CHANGED,
         "\"" + file + "\" 1 03 0D 00 00",
         1,
         {"The library would not start with this file (see qvtool check), so the service "
          "cannot have read it as it is now. Nothing was sent."}},
        {"a configured device is present",
         DEVICE_PRESENT,
         "\"" + file + "\" 1 03 0D 00 00",
         1,
         {"Nothing was sent: the service reads a configured device that is present",
          "  device 1 (HID 1=Receiver): interface 1, "}},
        {"a window of the class that the library did not register",
         IMPOSTOR,
         "\"" + file + "\" 1 03 0D 00 00",
         1,
         {host64 ? "Its window is titled \"impostor\""
                 : "is not the service's: its class was registered by "}},
        {"the service's thread handles no message",
         NOT_SERVED,
         "\"" + file + "\" 1 03 0D 00 00 / 03 00 00 00",
         1,
         {"Report 1 did not reach the service: its window handled no message within 5 seconds. "
          "0 of the 2 reports went out whole."}},
        {"no FILE: for a 64-bit host the one beside qvtool.exe",
         HOSTED,
         "1 03 0D 00 00",
         host64 ? 2u : 0u,
         {host64 ? "simbin\\Quenvale.CFG does not exist" : "The service reads this file"}},
        {"no arguments", HOSTED, "", 2, {"send needs a device number"}},
        {"no report bytes", HOSTED, "1", 2, {"no report bytes given"}},
        {"a byte that is not hexadecimal", HOSTED, "1 03 0G", 2, {"\"0G\" is not a hexadecimal"}},
        {"a report without bytes", HOSTED, "1 03 0D /", 2, {"a report without bytes after"}},
        {"an option of another command",
         HOSTED,
         "1 03 --strict",
         2,
         {"--strict is not an option of this command"}},
        {"a missing file",
         HOSTED,
         "\"" + library.folder + "\\Missing.CFG\" 1 03",
         2,
         {"Missing.CFG"}},
    };
    for (const Row& r : rows) {
        ClientLog().clear();
        HWND impostor = NULL;
        if (r.setup == IMPOSTOR) {
            // A class of the same name from this program's module.
            WNDCLASSA wc = {};
            wc.lpfnWndProc = ImpostorProc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.lpszClassName = QUENVALE_WINDOW_CLASS;
            ASSERT_NE(0, RegisterClassA(&wc)) << r.name;
            impostor = CreateWindowExA(0, QUENVALE_WINDOW_CLASS, "impostor", WS_POPUP, 0, 0, 10, 10,
                                       NULL, NULL, GetModuleHandleA(NULL), NULL);
            ASSERT_NE(nullptr, impostor) << r.name;
            phasesToImpostor = 0;
        } else if (r.setup != NOTHING_HOSTED) {
            if (r.setup == DEVICE_PRESENT) {
                int id = SimHid_AddDevice(&receiver);
                ASSERT_GE(id, 0) << r.name;
                Host(config);
                ASSERT_TRUE(SimHid_WaitForClients(id, 1, 5000)) << r.name;
            } else {
                Host(config);
            }
            if (r.setup == FILE_CHANGED)
                WriteConfig(library, "[USB KeyCodes]\n");
        }
        ToolResult result;
        if (r.setup == NOT_SERVED) {
            // This thread, the hook window's, waits for the tool without
            // handling the messages sent to it, as a busy host would.
            ToolProcess tool(SendTool(), "send " + r.arguments);
            result = tool.Finish(30000);
        } else {
            result = RunServed("send " + r.arguments);
        }
        PumpMessages();
        EXPECT_EQ(r.exitCode, result.exitCode) << r.name << "\n" << result.output << result.errors;
        const std::string& said = r.exitCode == 2 ? result.errors : result.output;
        for (const std::string& text : r.said)
            EXPECT_NE(std::string::npos, said.find(text))
                << r.name << ": no \"" << text << "\" in\n"
                << result.output << result.errors;
        if (r.exitCode != 0) {
            EXPECT_EQ("", ShowLog(ClientLog(), clientMessage)) << r.name;
            EXPECT_EQ(std::string::npos, result.output.find("\nReport 1: ")) << r.name;
        }
        if (impostor != NULL) {
            EXPECT_EQ(0, phasesToImpostor) << r.name;
            DestroyWindow(impostor);
            UnregisterClassA(QUENVALE_WINDOW_CLASS, GetModuleHandleA(NULL));
        }
        Stop();
        SimHid_RemoveAll();
    }
}

} // namespace
