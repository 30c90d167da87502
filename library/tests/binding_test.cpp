// Binding, hot-plug and power, end to end: the shipped DLL reads simulated
// devices and a client window of this thread receives the notifications.
// Wine sends no device broadcasts, so the tests send WM_DEVICECHANGE and
// WM_POWERBROADCAST to the hook window as the system would.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/test_host.h"

namespace {

const UINT clientMessage = WM_USER + 700;

// Device 1 "Receiver": report ID 3, byte 1 = 0x0D is key 0x100. Device 2
// "Keypad": byte 1 = 0x05 is key 0x200. Device 3 "Receiver" again (a second
// slot of the same section): byte 1 = 0x0D is key 0x300.
const char* const baseKeys = "[USB KeyCodes]\n"
                             "Key 1=1,1,3,1,1,0,0D,0100\n"
                             "Key 2=2,0,0,1,1,0,05,0200\n"
                             "Key 3=3,1,3,1,1,0,0D,0300\n";
const char* const receiverSection = "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                    "Product ID=456\nInput Button Report ID=3\n";
const char* const keypadSection = "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                                  "Input Button Report ID=0\nSimulate KeyUp=1\n";

SimHidDevice Receiver(USHORT productId = 0x456) {
    return SimHidDescription(0x123, productId, 0x0C, 1, 4, {3, 4});
}

SimHidDevice Keypad() {
    return SimHidDescription(0x123, 0x999, 1, 6, 2, {0});
}

int Add(const SimHidDevice& device) {
    return SimHid_AddDevice(&device);
}

DWORD WINAPI DestroyOnThisThread(LPVOID library) {
    return (DWORD)((HostedLibrary*)library)->destroy();
}

std::string DevicePath(int id) {
    char path[MAX_PATH];
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

class Binding : public ::testing::Test {
protected:
    static HostedLibrary library;
    HWND hook = NULL;
    HWND client = NULL;

    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("binding"), &library));
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    void SetUp() override {
        SimHid_RemoveAll();
        SimHid_FailClassDevs(FALSE);
        client = CreateClientWindow();
        ClientLog().clear();
    }
    void TearDown() override {
        Destroy();
        DestroyWindow(client);
        SimHid_RemoveAll();
        PumpMessages();
    }
    // The press state outlives the window: release every key (an empty
    // report releases whatever it does not match) before the window goes, so
    // that the next test starts released.
    void Destroy() {
        if (hook != NULL && IsWindow(hook)) {
            SendReport(hook, 1, {});
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        }
        library.destroy();
        hook = NULL;
        PumpMessages();
        ClientLog().clear();
    }
    // Creates the hook window with the given [HID Info] lines and sections.
    void Create(const std::string& hidInfo, const std::string& sections) {
        WriteConfig(library, std::string(baseKeys) + "[HID Info]\n" + hidInfo + sections);
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        Register();
    }
    void Register() {
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    }
    // Writes a report and handles messages until `count` notifications have
    // arrived in all (or 5 s pass); returns the notifications of this report.
    std::string Press(int device, const std::vector<BYTE>& bytes, size_t count) {
        size_t before = ClientLog().size();
        SimHid_WriteReport(device, bytes.data(), (DWORD)bytes.size());
        struct Wait {
            size_t target;
        } wait = {before + count};
        PumpUntil([](void* w) { return ClientLog().size() >= ((Wait*)w)->target; }, &wait, 5000);
        PumpFor(count == 0 ? 150 : 20); // nothing more may come
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return ShowLog(got, clientMessage);
    }
    void Broadcast(WPARAM event, DEV_BROADCAST_HDR* header) {
        EXPECT_EQ(TRUE, SendMessageA(hook, WM_DEVICECHANGE, event, (LPARAM)header));
    }
    void Arrival(int device) {
        std::string path = DevicePath(device);
        std::vector<char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + path.size());
        auto* b = (DEV_BROADCAST_DEVICEINTERFACE_A*)buffer.data();
        b->dbcc_size = (DWORD)buffer.size();
        b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        memcpy(b->dbcc_name, path.c_str(), path.size() + 1);
        Broadcast(DBT_DEVICEARRIVAL, (DEV_BROADCAST_HDR*)b);
    }
    void Removal(HANDLE handle) {
        DEV_BROADCAST_HANDLE b = {};
        b.dbch_size = sizeof b;
        b.dbch_devicetype = DBT_DEVTYP_HANDLE;
        b.dbch_handle = handle;
        Broadcast(DBT_DEVICEREMOVECOMPLETE, (DEV_BROADCAST_HDR*)&b);
    }
    void Power(WPARAM event) {
        EXPECT_EQ(TRUE, SendMessageA(hook, WM_POWERBROADCAST, event, 0));
        PumpFor(30); // the posted rescan, if any
    }
};
HostedLibrary Binding::library;

TEST_F(Binding, PresentDevicesReachTheClient) {
    int receiver = Add(Receiver());
    int keypad = Add(Keypad());
    Create("HID 1=Receiver\nHID 2=Keypad\n", std::string(receiverSection) + keypadSection);
    EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1));
    EXPECT_EQ("(100,2)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << "held: a repeat";
    EXPECT_EQ("(100,0)", Press(receiver, {0x03, 0x00, 0x00, 0x00}, 1));
    // Simulate KeyUp on the keypad: each press is followed by its release, and
    // the keypad's report releases what another device held.
    EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1));
    EXPECT_EQ("(100,0)(200,1)(200,0)", Press(keypad, {0x00, 0x05}, 3));
    EXPECT_EQ("(200,1)(200,0)", Press(keypad, {0x00, 0x05}, 2)) << "never a repeat";
}

TEST_F(Binding, OneDeviceTwoSlotsShareOneHandle) {
    int receiver = Add(Receiver());
    Create("HID 1=Receiver\nHID 2=Keypad\nHID 3=Receiver\n",
           std::string(receiverSection) + keypadSection);
    EXPECT_EQ(1, SimHid_ClientCount(receiver)) << "one handle for both slots";
    // Both slots' readers wait on the one handle, and each report completes
    // one of their reads: it arrives as device 1 or as device 3.
    std::string first = Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1);
    EXPECT_TRUE(first == "(100,1)" || first == "(300,1)") << first;
    HANDLE handle = SimHid_LastOpenedHandle(receiver);
    Destroy();
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    DWORD flags;
    EXPECT_FALSE(GetHandleInformation(handle, &flags)) << "closed";
}

TEST_F(Binding, TheLaterOfTwoMatchingDevicesHoldsTheSlot) {
    int earlier = Add(Receiver(0x456));
    int later = Add(Receiver(0x111));
    // No Product ID: any product matches.
    Create("HID 1=Receiver\n", "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                               "Input Button Report ID=3\n");
    EXPECT_EQ(0, SimHid_ClientCount(earlier)) << "the earlier handle is closed";
    EXPECT_EQ(1, SimHid_ClientCount(later));
    EXPECT_EQ("(100,1)", Press(later, {0x03, 0x0D, 0x00, 0x00}, 1));
    EXPECT_EQ(0, SimHid_WriteReport(earlier, "\x03\x0D\x00\x00", 4)) << "nobody reads it";
}

TEST_F(Binding, DevicesThatNeverBind) {
    struct Row {
        const char* name;
        SimHidDevice device;
    } rows[] = {
        {"no input button capability", Receiver()},
        {"other product", Receiver(0x457)},
        {"other vendor", Receiver()},
        {"other report ID", Receiver()},
        {"other usage page", Receiver()},
        {"input reports over 256 bytes", Receiver()},
        {"open refused", Receiver()},
        {"no preparsed data", Receiver()},
    };
    rows[0].device.buttonCapCount = 0;
    rows[2].device.vendorId = 0x124;
    rows[3].device.buttonReportIds[0] = 4;
    rows[3].device.buttonReportIds[1] = 3;
    rows[4].device.usagePage = 0x0D;
    rows[5].device.inputReportLength = 257;
    rows[6].device.flags = SIM_OPEN_REFUSED;
    rows[7].device.flags = SIM_NO_PREPARSED_DATA;
    for (const Row& r : rows) {
        SimHid_RemoveAll();
        int id = SimHid_AddDevice(&r.device);
        ASSERT_GE(id, 0) << r.name;
        Create("HID 1=Receiver\n", receiverSection);
        EXPECT_EQ(0, SimHid_ClientCount(id)) << r.name;
        EXPECT_EQ(0, SimHid_WriteReport(id, "\x03\x0D\x00\x00", 4)) << r.name;
        Destroy();
    }
    // The length bound holds on its other side: 256 bytes bind.
    SimHid_RemoveAll();
    SimHidDevice longest = Receiver();
    longest.inputReportLength = 256;
    int id = SimHid_AddDevice(&longest);
    Create("HID 1=Receiver\n", receiverSection);
    std::vector<BYTE> report(256, 0);
    report[0] = 3;
    report[1] = 0x0D;
    EXPECT_EQ("(100,1)", Press(id, report, 1)) << "a 256-byte report";
}

TEST_F(Binding, RemovalUnbindsOnlyItsSlot) {
    int receiver = Add(Receiver());
    int keypad = Add(Keypad());
    Create("HID 1=Receiver\nHID 2=Keypad\n", std::string(receiverSection) + keypadSection);
    HANDLE receiverHandle = SimHid_LastOpenedHandle(receiver);
    ASSERT_TRUE(SimHid_RemoveDevice(receiver)); // unplugged; its reads now fail
    EXPECT_EQ("(200,1)(200,0)", Press(keypad, {0x00, 0x05}, 2)) << "before the broadcast";
    DEV_BROADCAST_HANDLE otherHandle = {};
    otherHandle.dbch_size = sizeof otherHandle;
    otherHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
    otherHandle.dbch_handle = (HANDLE)0x1234;
    Broadcast(DBT_DEVICEREMOVECOMPLETE, (DEV_BROADCAST_HDR*)&otherHandle); // no slot's: nothing
    LONG scans = SimHid_ClassDevsCalls();
    Removal(receiverHandle);
    DWORD flags;
    EXPECT_FALSE(GetHandleInformation(receiverHandle, &flags)) << "closed";
    EXPECT_EQ(scans, SimHid_ClassDevsCalls()) << "no rescan";
    EXPECT_EQ("(200,1)(200,0)", Press(keypad, {0x00, 0x05}, 2)) << "the keypad reads on";
}

TEST_F(Binding, ArrivalRebindsThroughOneRescan) {
    // Nothing present at create: the window waits for a device. The device
    // that then arrives fits two unbound slots, and still one rescan is made.
    Create("HID 1=Receiver\nHID 2=Receiver\n", receiverSection);
    int receiver = Add(Receiver());
    LONG scans = SimHid_ClassDevsCalls();
    Arrival(receiver);
    PumpFor(50);
    EXPECT_EQ(scans + 1, SimHid_ClassDevsCalls());
    EXPECT_EQ(1, SimHid_ClientCount(receiver));
    Destroy();
    SimHid_RemoveAll();

    Create("HID 1=Receiver\n", receiverSection);
    receiver = Add(Receiver());
    Arrival(receiver);
    EXPECT_TRUE(SimHid_WaitForClients(receiver, 1, 5000)) << "bound by the posted rescan";
    EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1));

    // A second receiver that fits only the bound slot changes nothing.
    int another = Add(Receiver());
    scans = SimHid_ClassDevsCalls();
    Arrival(another);
    PumpFor(50);
    EXPECT_EQ(scans, SimHid_ClassDevsCalls());
    EXPECT_EQ(0, SimHid_ClientCount(another));
    EXPECT_EQ("(100,2)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << "still held and read";

    // An arrival of another device type is ignored.
    DEV_BROADCAST_HDR volume = {};
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    Broadcast(DBT_DEVICEARRIVAL, &volume);
    PumpFor(50);
    EXPECT_EQ(scans, SimHid_ClassDevsCalls());
}

TEST_F(Binding, SuspendUnbindsAndResumeRebinds) {
    int receiver = Add(Receiver());
    Create("HID 1=Receiver\n", receiverSection);
    struct Row {
        WPARAM event;
        const char* name;
        int clientsAfter;
        LONG rescans;
    } rows[] = {
        {PBT_APMQUERYSUSPEND, "query suspend", 1, 0},
        {PBT_APMRESUMECRITICAL, "resume critical", 1, 0},
        {PBT_APMSUSPEND, "suspend", 0, 0},
        {PBT_APMRESUMESUSPEND, "resume from suspend", 1, 1},
        {PBT_APMSTANDBY, "standby", 0, 0},
        {PBT_APMRESUMESTANDBY, "resume from standby", 1, 1},
    };
    for (const Row& r : rows) {
        LONG scans = SimHid_ClassDevsCalls();
        Power(r.event);
        if (r.clientsAfter)
            SimHid_WaitForClients(receiver, 1, 5000);
        EXPECT_EQ(r.clientsAfter, SimHid_ClientCount(receiver)) << r.name;
        EXPECT_EQ(scans + r.rescans, SimHid_ClassDevsCalls()) << r.name;
    }
    EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << "after resume";
}

TEST_F(Binding, FailedEnumerationBindsNothingUntilTheNextRescan) {
    int receiver = Add(Receiver());
    SimHid_FailClassDevs(TRUE);
    Create("HID 1=Receiver\n", receiverSection);
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    SimHid_FailClassDevs(FALSE);
    EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0));
    EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1));
}

// Several readers deliver at once. Each device's bytes all carry its own
// number, and every device has alarm keys for the numbers of the others:
// a report whose bytes mixed with another reader's would press an alarm.
TEST_F(Binding, ReadersStreamingAtOnceNeverMix) {
    const int devices = 4, reports = 8;
    std::string keys = "[USB KeyCodes]\n", hidInfo, sections;
    int n = 1;
    for (int d = 1; d <= devices; d++) {
        for (int e = 1; e <= devices; e++) {
            char key[64];
            snprintf(key, sizeof key, "Key %d=%d,0,0,0,0,0,%02X,%04X\n", n++, d, e, d == e ? d : 0xE000 + d * 16 + e);
            keys += key;
        }
        hidInfo += "HID " + std::to_string(d) + "=Pad" + std::to_string(d) + "\n";
        sections += "[Pad" + std::to_string(d) + "]\nUsage=6\nUsagePage=1\nVendor ID=" +
                    std::to_string(d) + "\nInput Button Report ID=0\n";
    }
    WriteConfig(library, keys + "[HID Info]\n" + hidInfo + sections);
    std::vector<int> ids;
    for (int d = 1; d <= devices; d++) {
        SimHidDevice pad = Keypad();
        pad.vendorId = (USHORT)d;
        pad.inputReportLength = 6;
        ids.push_back(SimHid_AddDevice(&pad));
    }
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    Register();
    // Every device queues all its reports at once; the readers then compete.
    for (int r = 0; r < reports; r++) {
        for (int d = 1; d <= devices; d++) {
            std::vector<BYTE> bytes(6, (BYTE)d);
            SimHid_WriteReport(ids[d - 1], bytes.data(), 6);
        }
    }
    PumpFor(1500);
    int presses[devices + 1] = {};
    for (const Notification& note : ClientLog()) {
        ASSERT_LT(note.wParam, 0xE000u) << "mixed report: alarm " << std::hex << note.wParam;
        ASSERT_LE(note.wParam, (WPARAM)devices);
        if (note.lParam != 0) {
            EXPECT_EQ(0, note.lParam % 6) << "counts grow by whole reports of 6 bytes";
            presses[note.wParam]++;
        }
    }
    for (int d = 1; d <= devices; d++)
        EXPECT_GE(presses[d], 1) << "device " << d;
}

// The destroy export on another thread than the window's: the window's own
// thread unbinds while the caller waits, and everything is released.
TEST_F(Binding, DestroyFromAnotherThread) {
    int receiver = Add(Receiver());
    Create("HID 1=Receiver\n", receiverSection);
    SimHid_WriteReport(receiver, "\x03\x0D\x00\x00", 4);
    HANDLE thread = CreateThread(NULL, 0, DestroyOnThisThread, &library, 0, NULL);
    // Keep pumping, as the host's window thread must, until the call returns.
    struct Done {
        HANDLE thread;
    } done = {thread};
    EXPECT_TRUE(PumpUntil([](void* d) { return WaitForSingleObject(((Done*)d)->thread, 0) == WAIT_OBJECT_0; },
                          &done, 5000));
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    EXPECT_EQ(1u, result);
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    hook = NULL;
}

} // namespace
