// Binding, hot-plug and power, end to end: the shipped DLL reads simulated
// devices and a client window of this thread receives the notifications.
// Wine sends no device broadcasts, so the tests send WM_DEVICECHANGE and
// WM_POWERBROADCAST to the hook window as the system would.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <tlhelp32.h>
#include <functional>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/reader_watch.h"
#include "support/stop_door.h"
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
        ASSERT_TRUE(WatchReads(library.module));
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
    // Writes a report to a device that one reader reads and handles messages
    // until `count` notifications have arrived in all, the reader waits in
    // its next read and what it posted has been handled (or 5 s pass);
    // returns the notifications of this report.
    std::string Press(int device, const std::vector<BYTE>& bytes, size_t count) {
        std::string path = DevicePath(device);
        EXPECT_TRUE(PumpUntilReaderWaits(path, 0, 5000)) << "a reader waits on device " << device;
        LONG reads = PendingReads(path);
        size_t before = ClientLog().size();
        SimHid_WriteReport(device, bytes.data(), (DWORD)bytes.size());
        PumpUntil([&]() { return ClientLog().size() >= before + count; }, 5000);
        // Nothing more may come: the reader has sent all of this report.
        EXPECT_TRUE(PumpUntilReaderWaits(path, reads, 5000)) << "device " << device << " read on";
        EXPECT_TRUE(FlushWindowThread(client));
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return ShowLog(got, clientMessage);
    }
    void Broadcast(WPARAM event, DEV_BROADCAST_HDR* header) {
        EXPECT_EQ(TRUE, SendMessageA(hook, WM_DEVICECHANGE, event, (LPARAM)header));
    }
    void Arrival(int device) {
        EXPECT_EQ(TRUE, SendArrival(hook, DevicePath(device)));
    }
    void Removal(HANDLE handle) {
        EXPECT_EQ(TRUE, SendRemoval(hook, handle));
    }
    void Power(WPARAM event) {
        EXPECT_EQ(TRUE, SendMessageA(hook, WM_POWERBROADCAST, event, 0));
        EXPECT_TRUE(FlushWindowThread(hook)); // the posted rescan, if any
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
    // One reader reads the handle, under the first slot's device number: a
    // held button repeats key 1 and never reaches key 3 of slot 3.
    std::string held, expected;
    for (int count = 1; count <= 100; count++) {
        held += Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1);
        expected += "(100," + std::to_string(count) + ")";
    }
    EXPECT_EQ(expected, held);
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
    EXPECT_TRUE(SimHid_WaitForClients(receiver, 1, 5000)) << "bound by the posted rescan";
    EXPECT_TRUE(FlushWindowThread(hook)); // a second rescan, which must not come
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
    EXPECT_TRUE(FlushWindowThread(hook));
    EXPECT_EQ(scans, SimHid_ClassDevsCalls());
    EXPECT_EQ(0, SimHid_ClientCount(another));
    EXPECT_EQ("(100,2)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << "still held and read";

    // An arrival of another device type is ignored.
    DEV_BROADCAST_HDR volume = {};
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    Broadcast(DBT_DEVICEARRIVAL, &volume);
    EXPECT_TRUE(FlushWindowThread(hook));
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

// Windows reports every wake with PBT_APMRESUMEAUTOMATIC, and adds
// PBT_APMRESUMESUSPEND (PBT_APMRESUMESTANDBY) when a user's input woke the
// system, at once or when the user comes back to an unattended wake. Each
// row's events go to a new window with the receiver bound; the queue runs
// where a row says so and after the last event. The first resume after a
// suspend rebinds; a later one changes nothing: no enumeration, the device
// stays open and the held button repeats, one key per report.
const WPARAM QUEUE_RUNS = (WPARAM)-1; // not an event: this thread handles its queue

TEST_F(Binding, OneWakeRebindsOnceWhateverEventsReportIt) {
    int receiver = Add(Receiver());
    struct Row {
        const char* name;
        std::vector<WPARAM> events;
        LONG enumerations; // SetupDiGetClassDevsA calls that the events made
    } rows[] = {
        {"an unattended wake: the automatic resume alone",
         {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC},
         1},
        {"a user's wake: automatic, then from suspend",
         {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND},
         1},
        {"from suspend, then automatic",
         {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC},
         1},
        {"the user comes back after the rescan ran",
         {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, QUEUE_RUNS, PBT_APMRESUMESUSPEND},
         1},
        {"standby: automatic, then from standby",
         {PBT_APMSTANDBY, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESTANDBY},
         1},
        {"two wakes",
         {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, QUEUE_RUNS, PBT_APMSUSPEND,
          PBT_APMRESUMEAUTOMATIC, QUEUE_RUNS, PBT_APMRESUMESUSPEND},
         2},
        {"a new window's first resume rebinds (it may have missed the suspend)",
         {PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND},
         1},
    };
    for (const Row& r : rows) {
        Create("HID 1=Receiver\n", receiverSection);
        LONG scans = SimHid_ClassDevsCalls();
        for (WPARAM event : r.events) {
            if (event == QUEUE_RUNS)
                PumpMessages();
            else
                EXPECT_EQ(TRUE, SendPower(hook, event)) << r.name;
        }
        PumpMessages();
        EXPECT_EQ(1, SimHid_ClientCount(receiver)) << r.name;
        EXPECT_EQ(scans + r.enumerations, SimHid_ClassDevsCalls()) << r.name;
        EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << r.name;
        // Held across a second report of the wake: it is read on, once.
        scans = SimHid_ClassDevsCalls();
        EXPECT_EQ(TRUE, SendPower(hook, r.events.back() == PBT_APMRESUMEAUTOMATIC
                                            ? PBT_APMRESUMESUSPEND
                                            : PBT_APMRESUMEAUTOMATIC))
            << r.name;
        PumpMessages();
        EXPECT_EQ(scans, SimHid_ClassDevsCalls()) << r.name << ": a further resume";
        EXPECT_EQ(1, SimHid_ClientCount(receiver)) << r.name << ": a further resume";
        EXPECT_EQ("(100,2)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1))
            << r.name << ": a further resume";
        Destroy();
    }
}

DWORD WINAPI SendRescan(LPVOID hook) {
    return (DWORD)SendMessageA((HWND)hook, UM_RESCAN_DEVICES, 0, 0);
}

// A suspend voids every rescan posted before it that the queue has not
// handed over, whoever posted it; the resume after it binds again. Each
// row posts its rescan and sends the suspend from the window's own thread
// before this thread handles its queue. The receiver is bound at the
// start; the keypad, where a row plugs it in, fits the unbound slot 2.
TEST_F(Binding, ASuspendVoidsTheRescansPostedBeforeIt) {
    struct Row {
        const char* name;
        std::function<void(HWND hook, int keypad)>
            before;        // what the row does before the queue runs
        bool boundAfter;   // the receiver is open once the queue has run
        LONG enumerations; // SetupDiGetClassDevsA calls until then
    } rows[] = {
        {"a resume, then a suspend",
         [](HWND h, int) {
             SendPower(h, PBT_APMSUSPEND);
             PumpMessages();
             SendPower(h, PBT_APMRESUMESUSPEND);
             SendPower(h, PBT_APMSUSPEND);
         },
         false, 0},
        {"a client's rescan, then a suspend",
         [](HWND h, int) {
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
             SendPower(h, PBT_APMSUSPEND);
         },
         false, 0},
        {"an arrival, then a suspend",
         [](HWND h, int keypad) {
             SendArrival(h, DevicePath(keypad));
             SendPower(h, PBT_APMSUSPEND);
         },
         false, 0},
        {"an arrival, a client's rescan, a resume's, then a standby",
         [](HWND h, int keypad) {
             SendPower(h, PBT_APMSUSPEND);
             PumpMessages();
             SendArrival(h, DevicePath(keypad));
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
             SendPower(h, PBT_APMRESUMESUSPEND);
             SendPower(h, PBT_APMSTANDBY);
         },
         false, 0},
        {"a client's rescan, a suspend and a resume: only the resume's rescan runs",
         [](HWND h, int) {
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
             SendPower(h, PBT_APMSUSPEND);
             SendPower(h, PBT_APMRESUMEAUTOMATIC);
         },
         true, 1},
        {"a client's rescan posted after the suspend runs",
         [](HWND h, int) {
             SendPower(h, PBT_APMSUSPEND);
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
         },
         true, 1},
        {"a rescan another thread sends after the suspend runs",
         [](HWND h, int) {
             SendPower(h, PBT_APMSUSPEND);
             HANDLE sender = CreateThread(NULL, 0, SendRescan, h, 0, NULL);
             // Handled before the suspend's mark, which is still queued.
             EXPECT_TRUE(WaitForASend(5000));
             PumpUntil([](void* t) { return WaitForSingleObject(t, 0) == WAIT_OBJECT_0; }, sender,
                       5000);
             CloseHandle(sender);
         },
         true, 1},
        {"a rescan this thread sends before its queue has run is void as a posted one",
         [](HWND h, int) {
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
             SendPower(h, PBT_APMSUSPEND);
             SendMessageA(h, UM_RESCAN_DEVICES, 0, 0);
         },
         false, 0},
        {"two suspends: a rescan posted between them is void too",
         [](HWND h, int) {
             SendPower(h, PBT_APMSUSPEND);
             PostMessageA(h, UM_RESCAN_DEVICES, 0, 0);
             SendPower(h, PBT_APMSUSPEND);
         },
         false, 0},
    };
    for (const Row& r : rows) {
        SimHid_RemoveAll();
        int receiver = Add(Receiver());
        Create("HID 1=Receiver\nHID 2=Keypad\n", std::string(receiverSection) + keypadSection);
        ASSERT_EQ(1, SimHid_ClientCount(receiver)) << r.name;
        int keypad = Add(Keypad());
        LONG scans = SimHid_ClassDevsCalls();
        r.before(hook, keypad);
        PumpMessages();
        EXPECT_EQ(scans + r.enumerations, SimHid_ClassDevsCalls()) << r.name;
        EXPECT_EQ(r.boundAfter ? 1 : 0, SimHid_ClientCount(receiver)) << r.name;
        EXPECT_EQ(r.boundAfter ? 1 : 0, SimHid_ClientCount(keypad)) << r.name;
        if (r.boundAfter) {
            EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1)) << r.name;
        } else {
            EXPECT_EQ(0, SimHid_WriteReport(receiver, "\x03\x0D\x00\x00", 4))
                << r.name << ": nobody reads";
            // The next wake binds both devices.
            EXPECT_EQ(TRUE, SendPower(hook, PBT_APMRESUMEAUTOMATIC)) << r.name;
            EXPECT_TRUE(SimHid_WaitForClients(receiver, 1, 5000)) << r.name << ": after the resume";
            EXPECT_TRUE(SimHid_WaitForClients(keypad, 1, 5000)) << r.name << ": after the resume";
            EXPECT_EQ("(100,1)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1))
                << r.name << ": after the resume";
        }
        Destroy();
    }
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

// Pads 1 to n of PadsWithAlarmKeys(n, 0), with reports of 6 bytes.
std::vector<int> AddPads(int devices) {
    std::vector<int> ids;
    for (int d = 1; d <= devices; d++) {
        SimHidDevice pad = Keypad();
        pad.vendorId = (USHORT)d;
        pad.inputReportLength = 6;
        ids.push_back(SimHid_AddDevice(&pad));
    }
    return ids;
}

// Several readers deliver at once. Each device's bytes all carry its own
// number, and every device has alarm keys for the numbers of the others:
// a report whose bytes mixed with another reader's would press an alarm.
TEST_F(Binding, ReadersStreamingAtOnceNeverMix) {
    const int devices = 4, reports = 8;
    WriteConfig(library, PadsWithAlarmKeys(devices, 0));
    std::vector<int> ids = AddPads(devices);
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    Register();
    std::vector<LONG> reads;
    for (int id : ids) {
        EXPECT_TRUE(PumpUntilReaderWaits(DevicePath(id), 0, 5000)) << "device " << id;
        reads.push_back(PendingReads(DevicePath(id)));
    }
    // Every device queues all its reports at once; the readers then compete.
    for (int r = 0; r < reports; r++) {
        for (int d = 1; d <= devices; d++) {
            std::vector<BYTE> bytes(6, (BYTE)d);
            SimHid_WriteReport(ids[d - 1], bytes.data(), 6);
        }
    }
    // Each report gives one press or repeat, of its device's key or of an
    // alarm: the wait ends once every report has been evaluated.
    struct Count {
        size_t wanted;
    } count = {(size_t)(devices * reports)};
    PumpUntil(
        [](void* c) {
            size_t events = 0;
            for (const Notification& note : ClientLog())
                events += note.lParam != 0;
            return events >= ((Count*)c)->wanted;
        },
        &count, 10000);
    // Nothing more may come: each reader has sent all of its reports.
    for (int d = 0; d < devices; d++)
        EXPECT_TRUE(PumpUntilReaderWaits(DevicePath(ids[d]), reads[d], 5000)) << "device " << d;
    EXPECT_TRUE(FlushWindowThread(hook));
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
        EXPECT_EQ(reports, presses[d]) << "device " << d << ": every report, once";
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
    EXPECT_TRUE(PumpUntil(
        [](void* d) { return WaitForSingleObject(((Done*)d)->thread, 0) == WAIT_OBJECT_0; }, &done,
        5000));
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    EXPECT_EQ(1u, result);
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    hook = NULL;
}

// Makes the hook window's thread stop a reader part-way through a delivery
// and runs `inside` in that stop, as the handler of a message another
// thread sends: this thread stops pumping, the reader's first send and then
// the knock queue up in that order, and the rescan's stop handles both.
// False when the reader did not get to its send.
bool RunInsideAStop(HWND hook, HWND door, int device, std::function<void()> inside) {
    SimHid_WriteReport(device, "\x03\x0D\x00\x00", 4);
    return InsideAStop(
        door, [hook]() { SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0); }, inside);
}

// Binding changes that come in while a rescan stops a reader part-way
// through a delivery: each returns what its sender expects at once, takes
// effect only after the stop and the rescan, and the report in delivery
// arrives whole. The reader is made to be part-way: this thread stops
// pumping, the reader's first send and then the knock queue up in that
// order, and the rescan's stop handles both.
DWORD createInsideAStopError; // the last error that create left

TEST_F(Binding, ChangesThatComeInDuringAStopTakeEffectAfterIt) {
    HWND door = CreateTestWindow("QuenvaleTestDoor", DoorProc);
    int receiver = Add(Receiver());
    struct Row {
        const char* name;
        std::function<LRESULT(HWND hook, HANDLE bound)> change; // sent from inside the stop
        LRESULT result;                                         // what its sender gets
        int clientsAfter;                                       // devices open after the rescan
        bool windowAfter;                                       // the hook window after the rescan
        LONG enumerations;                                      // SetupDiGetClassDevsA calls in all
    } rows[] = {
        {"suspend",
         [](HWND h, HANDLE) { return SendMessageA(h, WM_POWERBROADCAST, PBT_APMSUSPEND, 0); }, TRUE,
         0, true, 1},
        {"removal of the handle being unbound",
         [](HWND h, HANDLE bound) {
             DEV_BROADCAST_HANDLE b = {};
             b.dbch_size = sizeof b;
             b.dbch_devicetype = DBT_DEVTYP_HANDLE;
             b.dbch_handle = bound;
             return SendMessageA(h, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, (LPARAM)&b);
         },
         TRUE, 1, true, 1},
        {"guarded close",
         [](HWND h, HANDLE) { return SendMessageA(h, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0); }, 0,
         0, false, 1},
        {"close box", [](HWND h, HANDLE) { return SendMessageA(h, WM_CLOSE, 0, 0); }, 0, 0, false,
         1},
        {"an arrival of the bound device, then a suspend",
         [receiver](HWND h, HANDLE) {
             SendArrival(h, DevicePath(receiver));
             return SendPower(h, PBT_APMSUSPEND);
         },
         TRUE, 0, true, 1},
        {"a resume, then a suspend",
         [](HWND h, HANDLE) {
             SendPower(h, PBT_APMRESUMESUSPEND);
             return SendPower(h, PBT_APMSUSPEND);
         },
         TRUE, 0, true, 1},
        {"create, which refuses inside a stop",
         [](HWND, HANDLE) {
             SetLastError(0xDEADBEEF);
             HWND created = library.create();
             createInsideAStopError = GetLastError();
             return (LRESULT)created;
         },
         0, 1, true, 1},
        {"rescan (last: it keeps the window and the client)",
         [](HWND h, HANDLE) { return SendMessageA(h, UM_RESCAN_DEVICES, 0, 0); }, 1, 1, true, 2},
    };
    for (const Row& r : rows) {
        WriteConfig(library,
                    std::string(baseKeys) + "[HID Info]\nHID 1=Receiver\n" + receiverSection);
        hook = library.create();
        ASSERT_NE(nullptr, hook) << r.name;
        // The client of a window that a row closed is still registered.
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        Register();
        SendReport(hook, 1, {}); // released, whatever an earlier row left held
        PumpMessages();
        ClientLog().clear();
        HANDLE bound = SimHid_LastOpenedHandle(receiver);
        LONG scans = SimHid_ClassDevsCalls();
        bool ran = false, unchangedInside = false;
        LRESULT result = -5;
        doorAction = [&]() {
            result = r.change(hook, bound);
            ran = true;
            unchangedInside = IsWindow(hook) && SimHid_ClientCount(receiver) == 1 &&
                              SimHid_ClassDevsCalls() == scans;
        };
        SimHid_WriteReport(receiver, "\x03\x0D\x00\x00", 4);
        ASSERT_TRUE(WaitForASend(5000)) << r.name << ": the reader waits in its first send";
        Knock k = {door, CreateEventA(NULL, TRUE, FALSE, NULL)};
        HANDLE knock = CreateThread(NULL, 0, KnockAtTheDoor, &k, 0, NULL);
        WaitForSingleObject(k.sending, 5000);
        Sleep(50); // from the event to the queued send
        EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0)) << r.name;
        EXPECT_TRUE(ran) << r.name << ": the knock came in during the stop";
        EXPECT_EQ(r.result, result) << r.name;
        EXPECT_TRUE(unchangedInside) << r.name << ": nothing changed inside the stop";
        // What came in during the rescan's stops is carried out after it, by
        // a pass posted to this thread (the client's: the hook may be gone).
        EXPECT_TRUE(FlushWindowThread(client)) << r.name;
        EXPECT_EQ(r.windowAfter, IsWindow(hook) != FALSE) << r.name;
        EXPECT_EQ(r.clientsAfter, SimHid_ClientCount(receiver)) << r.name;
        EXPECT_EQ(scans + r.enumerations, SimHid_ClassDevsCalls()) << r.name;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(knock, 5000)) << r.name;
        CloseHandle(knock);
        CloseHandle(k.sending);
        EXPECT_EQ("(100,1)", ShowLog(ClientLog(), clientMessage))
            << r.name << ": the report arrived whole";
        if (r.clientsAfter == 1) {
            EXPECT_EQ("(100,2)", Press(receiver, {0x03, 0x0D, 0x00, 0x00}, 1))
                << r.name << ": read on";
        }
        Destroy();
    }
    EXPECT_EQ((DWORD)QUENVALE_ERROR_INSIDE_A_STOP, createInsideAStopError);
    doorAction = nullptr;
    DestroyWindow(door);
}

// A change recorded during a stop is carried out after the host's posted
// messages even when the host's queue never runs dry: here the host posts
// itself one message for each it handles, and the suspend still unbinds.
TEST_F(Binding, ChangesRecordedInAStopRunOnABusyQueue) {
    HWND door = CreateTestWindow("QuenvaleTestDoor", DoorProc);
    int receiver = Add(Receiver());
    Create("HID 1=Receiver\n", receiverSection);
    ASSERT_TRUE(
        RunInsideAStop(hook, door, receiver, [this]() { SendPower(hook, PBT_APMSUSPEND); }));
    ASSERT_EQ(1, SimHid_ClientCount(receiver)) << "the suspend came inside the stop";
    const UINT busy = WM_APP + 51;
    PostMessageA(door, busy, 0, 0);
    int handled = 0;
    for (DWORD start = GetTickCount();
         GetTickCount() - start < 3000 && SimHid_ClientCount(receiver) != 0;) {
        PostMessageA(door, busy, 0, 0);
        MSG msg;
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
            handled++;
        }
    }
    EXPECT_EQ(0, SimHid_ClientCount(receiver)) << "after " << handled << " host messages";
    EXPECT_TRUE(IsWindow(hook));
    DestroyWindow(door);
}

// A burst of binding changes from other threads while two devices stream:
// two threads send rescans and one sends suspends and resumes, all with
// SendMessageTimeoutA as a client or the system would. Each change that
// comes in while a stop waits for a reader is carried out after that stop,
// so the window thread never nests one in another: every send is answered,
// the host's own posted messages keep being handled, and no reader ever
// reads another slot's device (each device's bytes all carry its number,
// and its alarm keys catch any other number). A destroy on another thread
// while rescans still come ends it all: no reader, no open device, no
// thread left.
struct Burst {
    HWND hook;
    int rounds;           // sends per thread; 0: until the window is gone
    volatile LONG failed; // sends not answered as expected
    volatile LONG slow;   // sends that took 5 s or more
};

void SendToHook(Burst* b, UINT message, WPARAM wParam, LRESULT expected) {
    DWORD_PTR result = 0;
    DWORD start = GetTickCount();
    LRESULT sent = SendMessageTimeoutA(b->hook, message, wParam, 0, SMTO_NORMAL, 10000, &result);
    if (GetTickCount() - start >= 5000)
        InterlockedIncrement(&b->slow);
    if ((sent == 0 || (LRESULT)result != expected) && (b->rounds != 0 || IsWindow(b->hook)))
        InterlockedIncrement(&b->failed);
}

DWORD WINAPI RescanSender(LPVOID p) {
    Burst* b = (Burst*)p;
    for (int i = 0; b->rounds == 0 ? IsWindow(b->hook) != FALSE : i < b->rounds; i++)
        SendToHook(b, UM_RESCAN_DEVICES, 0, 1);
    return 0;
}

DWORD WINAPI PowerSender(LPVOID p) {
    Burst* b = (Burst*)p;
    for (int i = 0; i < b->rounds; i++)
        SendToHook(b, WM_POWERBROADCAST, i % 2 ? PBT_APMRESUMESUSPEND : PBT_APMSUSPEND, TRUE);
    return 0;
}

struct Stream {
    std::vector<int> ids;
    volatile LONG stop;
};

DWORD WINAPI StreamReports(LPVOID p) {
    Stream* s = (Stream*)p;
    while (!s->stop) {
        for (size_t d = 0; d < s->ids.size(); d++) {
            std::vector<BYTE> bytes(6, (BYTE)(d + 1));
            SimHid_WriteReport(s->ids[d], bytes.data(), 6);
        }
        Sleep(1);
    }
    return 0;
}

// Threads of this process that started in `module`'s code. The system and
// the test framework start threads of their own when first needed, so
// counting every thread would blame the library for them.
int ThreadsStartedIn(HMODULE module) {
    typedef LONG(WINAPI * QueryThread)(HANDLE, int, PVOID, ULONG, PULONG);
    const int threadQuerySetWin32StartAddress = 9;
    auto query = (QueryThread)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                    "NtQueryInformationThread");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        void* start = NULL;
        HMODULE owner = NULL;
        if (thread != NULL &&
            query(thread, threadQuerySetWin32StartAddress, &start, sizeof start, NULL) == 0)
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               (LPCSTR)start, &owner);
        n += owner == module;
        if (thread != NULL)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return n;
}

// Handles messages until every thread has ended, posting this thread a
// probe every 20 ms; returns the longest a probe waited to be handled.
DWORD PumpWithProbes(const std::vector<HANDLE>& threads) {
    const UINT probe = WM_APP + 77;
    DWORD worst = 0, lastPost = 0;
    while (WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 0) == WAIT_TIMEOUT) {
        if (GetTickCount() - lastPost >= 20) {
            lastPost = GetTickCount();
            PostThreadMessageA(GetCurrentThreadId(), probe, lastPost, 0);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == probe && msg.hwnd == NULL) {
                DWORD waited = GetTickCount() - (DWORD)msg.wParam;
                worst = waited > worst ? waited : worst;
            } else {
                DispatchMessageA(&msg);
            }
        }
    }
    return worst;
}

TEST_F(Binding, BindingChangesFromManyThreadsWhileDevicesStream) {
    const int devices = 2;
    WriteConfig(library, PadsWithAlarmKeys(devices, 0));
    Stream stream = {};
    stream.ids = AddPads(devices);
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    Register();

    HANDLE streamer = CreateThread(NULL, 0, StreamReports, &stream, 0, NULL);
    Burst rescans = {hook, 100, 0, 0}, power = {hook, 100, 0, 0};
    std::vector<HANDLE> senders = {CreateThread(NULL, 0, RescanSender, &rescans, 0, NULL),
                                   CreateThread(NULL, 0, RescanSender, &rescans, 0, NULL),
                                   CreateThread(NULL, 0, PowerSender, &power, 0, NULL)};
    DWORD worst = PumpWithProbes(senders);
    for (HANDLE t : senders)
        CloseHandle(t);
    EXPECT_EQ(0, rescans.failed + power.failed);
    EXPECT_EQ(0, rescans.slow + power.slow);
    // Nested handlers held the host's messages for 10 s and more; a pass of
    // binding changes takes a few tens of milliseconds, and a loaded machine
    // (a fresh clone's first run) has made a probe wait 2.2 s behind the
    // burst's sends, which are handled before any posted message.
    EXPECT_LT(worst, 5000u) << "longest wait of a posted message, ms";
    // The last change is a rescan or a resume (whose rescan is posted):
    // both devices end up bound and read.
    for (int id : stream.ids)
        EXPECT_TRUE(SimHid_WaitForClients(id, 1, 5000)) << "device " << id;
    size_t before = ClientLog().size();
    PumpUntil([](void* b) { return ClientLog().size() > *(size_t*)b + 4; }, &before, 5000);
    EXPECT_GT(ClientLog().size(), before + 4) << "reports still reach the client";
    EXPECT_EQ(devices, ThreadsStartedIn(library.module)) << "one reader per device";

    Burst last = {hook, 0, 0, 0};
    HANDLE lastSender = CreateThread(NULL, 0, RescanSender, &last, 0, NULL);
    PumpFor(100);
    HANDLE destroyer = CreateThread(NULL, 0, DestroyOnThisThread, &library, 0, NULL);
    PumpWithProbes({destroyer, lastSender});
    DWORD destroyed = 0;
    GetExitCodeThread(destroyer, &destroyed);
    EXPECT_EQ(1u, destroyed);
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(0, last.failed + last.slow);
    stream.stop = 1;
    WaitForSingleObject(streamer, 5000);
    for (HANDLE t : {streamer, destroyer, lastSender})
        CloseHandle(t);
    for (int id : stream.ids)
        EXPECT_EQ(0, SimHid_ClientCount(id)) << "device " << id;
    // A reader's thread ends just after it has signalled its stop.
    for (DWORD start = GetTickCount();
         ThreadsStartedIn(library.module) > 0 && GetTickCount() - start < 2000;)
        Sleep(10);
    EXPECT_EQ(0, ThreadsStartedIn(library.module)) << "no reader left";
    for (const Notification& note : ClientLog())
        ASSERT_LT(note.wParam, 0xE000u)
            << "another device's report: alarm " << std::hex << note.wParam;
    hook = NULL;
}

DWORD WINAPI CreateAndEnd(LPVOID library) {
    return ((HostedLibrary*)library)->create() != NULL;
}

// A host thread creates the window and ends without the destroy export: the
// system destroys the window without WM_DESTROY, and the reader reads on.
// The destroy export releases the device all the same, and the library can
// then be unloaded while the device still sends reports. A create call after
// such an end takes the device over instead of reading it twice.
TEST(ServiceLifetime, AWindowThatEndsWithItsThread) {
    SimHid_RemoveAll();
    HostedLibrary copy = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("ended"), &copy));
    WriteConfig(copy, std::string(baseKeys) + "[HID Info]\nHID 1=Receiver\n" + receiverSection);
    std::string path = copy.folder + "\\Quenvale.dll";
    int receiver = Add(Receiver());
    const char* press = "\x03\x0D\x00\x00";
    auto createOnAThreadThatEnds = [&copy]() {
        HANDLE thread = CreateThread(NULL, 0, CreateAndEnd, &copy, 0, NULL);
        WaitForSingleObject(thread, 10000);
        DWORD created = 0;
        GetExitCodeThread(thread, &created);
        CloseHandle(thread);
        return created == 1;
    };

    ASSERT_TRUE(createOnAThreadThatEnds());
    EXPECT_EQ(nullptr, FindHookWindow()) << "gone with its thread";
    EXPECT_EQ(1, SimHid_WriteReport(receiver, press, 4)) << "the reader reads on";
    EXPECT_EQ(1, copy.destroy());
    EXPECT_EQ(0, SimHid_ClientCount(receiver)) << "the destroy export closed the device";
    UnloadHostedLibrary(&copy);
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(0, SimHid_WriteReport(receiver, press, 4));
        Sleep(20);
    }

    ASSERT_TRUE(LoadHostedLibrary(copy.folder, &copy));
    ASSERT_TRUE(WatchReads(copy.module));
    ASSERT_TRUE(createOnAThreadThatEnds());
    HWND client = CreateClientWindow();
    HWND hook = copy.create();
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(1, SimHid_ClientCount(receiver)) << "the old reader's handle is closed";
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    ClientLog().clear();
    std::string device = DevicePath(receiver);
    EXPECT_TRUE(PumpUntilReaderWaits(device, 0, 5000)) << "the new window's reader waits";
    LONG reads = PendingReads(device);
    SimHid_WriteReport(receiver, press, 4);
    PumpUntil([](void*) { return !ClientLog().empty(); }, NULL, 5000);
    // Nothing more may come: the reader has sent all of the report.
    EXPECT_TRUE(PumpUntilReaderWaits(device, reads, 5000)) << "the reader reads on";
    EXPECT_TRUE(FlushWindowThread(hook));
    EXPECT_EQ("(100,1)", ShowLog(ClientLog(), clientMessage));
    SendReport(hook, 1, {});
    SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    EXPECT_EQ(1, copy.destroy());
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    UnloadHostedLibrary(&copy);
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));
    DestroyWindow(client);
    PumpMessages();
    ClientLog().clear();
    SimHid_RemoveAll();
    RemoveTestFolder(copy.folder);
}

// The destroy export called inside a stop: the window goes only after the
// stop, and then the library's own reference goes too, so the host's last
// FreeLibrary unloads it.
TEST(ServiceLifetime, DestroyInsideAStopReleasesTheModuleWhenTheWindowGoes) {
    SimHid_RemoveAll();
    HostedLibrary copy = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("deferred"), &copy));
    WriteConfig(copy, std::string(baseKeys) + "[HID Info]\nHID 1=Receiver\n" + receiverSection);
    std::string path = copy.folder + "\\Quenvale.dll";
    int receiver = Add(Receiver());
    HWND door = CreateTestWindow("QuenvaleTestDoor", DoorProc);
    HWND hook = copy.create();
    ASSERT_NE(nullptr, hook);
    bool aliveInside = false;
    ASSERT_TRUE(RunInsideAStop(hook, door, receiver, [&]() {
        EXPECT_EQ(1, copy.destroy());
        aliveInside = IsWindow(hook) != FALSE;
    }));
    EXPECT_TRUE(aliveInside) << "the window goes only after the stop";
    PumpUntil([hook]() { return !IsWindow(hook); }, 5000);
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(0, SimHid_ClientCount(receiver));
    UnloadHostedLibrary(&copy);
    struct Path {
        const char* path;
    } module = {path.c_str()};
    EXPECT_TRUE(PumpUntil([](void* m) { return GetModuleHandleA(((Path*)m)->path) == NULL; },
                          &module, 3000))
        << "the library stayed loaded";
    DestroyWindow(door);
    PumpMessages();
    ClientLog().clear();
    SimHid_RemoveAll();
    RemoveTestFolder(copy.folder);
}

} // namespace
