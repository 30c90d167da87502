// samples/Quenvale.CFG as the library reads it: the key and device lists
// run to their ends (no entry is lost to a pitfall), and every key of the
// sample reaches a client through the shipped DLL, from simulated devices
// that answer to the sample's device sections.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "core/config_read.h"
#include "simhid.h"
#include "../sample_devices.h"
#include "support/reader_watch.h"
#include "support/test_host.h"

namespace {

// Goes to the library in UM_REGISTER_CLIENT and again to ShowLog in Deliver, so both must keep
// using this one constant.
const UINT clientMessage = WM_APP + 1;

// The sample, in the source tree (environment QV_SAMPLE_CONFIG).
std::string SamplePath() {
    // Zero-filled, so an unset variable leaves an empty path, which the file check in
    // ListsRunToTheirEnds then reports.
    char path[MAX_PATH] = {};
    GetEnvironmentVariableA("QV_SAMPLE_CONFIG", path, sizeof path);
    return path;
}

// The reader callback handed to both loaders; their void* argument carries the path of the file.
// With a NULL default, an absent key reads as an empty string of length 0.
uint32_t ReadSample(void* path, const char* section, const char* key, char* out, uint32_t size) {
    return GetPrivateProfileStringA(section, key, NULL, out, size, (const char*)path);
}

// Context shared by the two observers. Numbers and statuses are overwritten at each call, so after
// a load they describe the last entry reported; `dropped` adds up over the whole list.
struct ListEnds {
    int keyNumber = 0;
    KeyEntryStatus keyStatus = KEY_ACCEPTED;
    int dropped = 0;
    int hidNumber = 0;
    DeviceEntryStatus deviceStatus = DEVICE_ACCEPTED;
};

void OnKey(void* context, int n, const char*, const KeyValueResult* result, const KeyDefinition*) {
    KeyEntryStatus status = result->status;
    ListEnds* ends = (ListEnds*)context;
    ends->keyNumber = n;
    ends->keyStatus = status;
    ends->dropped += status == KEY_DROPPED_ZERO;
}

void OnDevice(void* context, int n, const char*, DeviceEntryStatus status, const char*,
              const DeviceSlot*) {
    ListEnds* ends = (ListEnds*)context;
    ends->hidNumber = n;
    ends->deviceStatus = status;
}

TEST(SampleConfig, ListsRunToTheirEnds) {
    std::string path = SamplePath();
    // The profile functions return defaults for a file that does not exist, so a wrong path would
    // otherwise look like an empty key list.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << path;
    ListEnds ends;
    ConfigObserver observer = {&ends, OnKey, OnDevice};
    static KeyTable keys;
    // The 20 keys are the remote control's nine (codes 100 to 108) and the keypad's eleven (200 to
    // 20A). The observer also hears of the entry that ends the list, hence 21 below.
    EXPECT_EQ(20, LoadKeyDefinitions(&keys, ReadSample, (void*)path.c_str(), &observer));
    EXPECT_EQ(21, ends.keyNumber);
    EXPECT_EQ(KEY_END_ABSENT, ends.keyStatus) << "the key list ends at Key " << ends.keyNumber;
    EXPECT_EQ(0, ends.dropped);

    static DeviceTable devices;
    ASSERT_TRUE(LoadDeviceDefinitions(&devices, ReadSample, (void*)path.c_str(), &observer));
    // Two devices are accepted, and the absent third entry ends the list.
    EXPECT_EQ(3, ends.hidNumber);
    EXPECT_EQ(DEVICE_END_ABSENT, ends.deviceStatus)
        << "the device list ends at HID " << ends.hidNumber;
    struct Row {
        const char* name;
        // Usage stands before usage page here, while sample_devices.h gives the same values the
        // other way round.
        uint16_t usage, usagePage, vendorId, productId;
        uint8_t reportId;
        uint32_t simulateKeyUp;
    } rows[] = {
        {"Remote Control", 0x0001, 0x000C, 0x1234, 0x0101, 3, 0},
        {"Keypad", 0x0006, 0x0001, 0x1234, 0x0102, 0, 1},
    };
    // Fatal on a mismatch, because the loop below reads both slots.
    ASSERT_EQ(2, devices.count);
    for (int i = 0; i < 2; i++) {
        const Row& r = rows[i];
        const DeviceSlot& s = devices.slots[i];
        EXPECT_EQ(r.usage, s.usage) << r.name;
        EXPECT_EQ(r.usagePage, s.usagePage) << r.name;
        EXPECT_EQ(r.vendorId, s.vendorId) << r.name;
        EXPECT_EQ(r.productId, s.productId) << r.name;
        EXPECT_EQ(r.reportId, s.inputReportId) << r.name;
        EXPECT_EQ(r.simulateKeyUp, s.simulateKeyUp) << r.name;
    }
    // The default of 7 tells an explicit 0 from a missing key, which would fail here.
    EXPECT_EQ(0, (int)GetPrivateProfileIntA("System", "Show Window", 7, path.c_str()))
        << "the sample keeps the diagnostic display off";
}

// Notifications in ShowLog's form, "(100,1)(100,0)": one per "(".
size_t CountOf(const char* notifications) {
    size_t n = 0;
    for (const char* p = notifications; *p != '\0'; p++)
        n += *p == '(';
    return n;
}

class SampleKeys : public ::testing::Test {
  protected:
    // These defaults matter because TearDown also runs after a fatal failure in SetUp, when later
    // members are still unset.
    HostedLibrary library = {};
    HWND hook = NULL;
    HWND client = NULL;
    int remote = -1, keypad = -1;

    void SetUp() override {
        SimHidDevice r = RemoteControl(), k = Keypad();
        remote = SimHid_AddDevice(&r);
        keypad = SimHid_AddDevice(&k);
        ASSERT_GE(remote, 0);
        ASSERT_GE(keypad, 0);
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("sample-config"), &library));
        ASSERT_TRUE(WatchReads(library.module));
        WriteConfig(library, ReadTextFile(SamplePath()));
        hook = library.create();
        ASSERT_NE(nullptr, hook) << "the sample configuration starts the library";
        client = CreateClientWindow();
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ASSERT_TRUE(SimHid_WaitForClients(remote, 1, 5000));
        ASSERT_TRUE(SimHid_WaitForClients(keypad, 1, 5000));
        ClientLog().clear();
    }
    void TearDown() override {
        if (hook != NULL)
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        if (library.destroy != NULL)
            library.destroy();
        DestroyWindow(client);
        SimHid_RemoveAll();
        PumpMessages();
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    // Writes one report and collects its notifications (`count` of them).
    // Nothing more may come once the device's reader waits in its next
    // read and what it posted has been handled.
    std::string Deliver(int device, const std::vector<BYTE>& bytes, size_t count) {
        char path[MAX_PATH];
        SimHid_GetDevicePath(device, path, sizeof path);
        EXPECT_TRUE(PumpUntilReaderWaits(path, 0, 5000)) << "device " << device << " read";
        LONG reads = PendingReads(path);
        size_t before = ClientLog().size();
        EXPECT_EQ(1, SimHid_WriteReport(device, bytes.data(), (DWORD)bytes.size()));
        PumpUntil([&]() { return ClientLog().size() >= before + count; }, 5000);
        EXPECT_TRUE(PumpUntilReaderWaits(path, reads, 5000)) << "device " << device << " read on";
        EXPECT_TRUE(FlushWindowThread(client));
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return ShowLog(got, clientMessage);
    }
};

TEST_F(SampleKeys, EveryRemoteControlButton) {
    struct Row {
        const char* name;
        BYTE byte1, byte2; // the button code, the flags
        const char* pressed;
        const char* letGo;
    } rows[] = {
        {"Power", 0x0C, 0, "(100,1)", "(100,0)"},
        {"Volume Up", 0x10, 0, "(101,1)", "(101,0)"},
        {"Volume Down", 0x11, 0, "(102,1)", "(102,0)"},
        {"Mute", 0x0D, 0, "(103,1)", "(103,0)"},
        {"Channel Up", 0x20, 0, "(104,1)", "(104,0)"},
        {"Channel Down", 0x21, 0, "(105,1)", "(105,0)"},
        {"Play/Pause", 0x2C, 0, "(106,1)", "(106,0)"},
        {"OK", 0x5C, 0, "(107,1)", "(107,0)"},
        {"Back", 0x00, 0x01, "(108,1)", "(108,0)"},
        {"Back among other flags, with OK", 0x5C, 0x83, "(107,1)(108,1)", "(107,0)(108,0)"},
        {"an unknown code", 0x7E, 0, "", ""},
    };
    // The second report clears code and flags, so nothing stays held for the next row. With flags
    // 0x83, bit 0 presses Back and the other set bits add nothing: two notifications for the
    // press, two for the release.
    for (const Row& r : rows) {
        size_t n = CountOf(r.pressed);
        EXPECT_EQ(r.pressed, Deliver(remote, {0x03, r.byte1, r.byte2, 0x00}, n)) << r.name;
        EXPECT_EQ(r.letGo, Deliver(remote, {0x03, 0x00, 0x00, 0x00}, n)) << r.name;
    }
}

TEST_F(SampleKeys, EveryKeypadKeyPressesAndReleases) {
    struct Row {
        const char* name;
        BYTE usage;
        int place; // 3 to 8: where in the report the key stands
        const char* events;
    } rows[] = {
        {"0", 0x62, 3, "(200,1)(200,0)"},
        {"1", 0x59, 3, "(201,1)(201,0)"},
        {"2", 0x5A, 4, "(202,1)(202,0)"},
        {"3", 0x5B, 5, "(203,1)(203,0)"},
        {"4", 0x5C, 6, "(204,1)(204,0)"},
        {"5", 0x5D, 7, "(205,1)(205,0)"},
        {"6", 0x5E, 8, "(206,1)(206,0)"},
        {"7", 0x5F, 3, "(207,1)(207,0)"},
        {"8", 0x60, 3, "(208,1)(208,0)"},
        {"9", 0x61, 3, "(209,1)(209,0)"},
        {"Enter", 0x58, 3, "(20A,1)(20A,0)"},
        // Byte 1 holds the modifiers: a usage there is no key.
        {"a modifier byte", 0x59, 1, ""},
    };
    // No release report is written: a single report must yield both press and release. For "6",
    // byte 8, the last of the nine, holds 0x5E and two notifications are awaited.
    for (const Row& r : rows) {
        std::vector<BYTE> report(9, 0);
        report[r.place] = r.usage;
        EXPECT_EQ(r.events, Deliver(keypad, report, CountOf(r.events))) << "keypad " << r.name;
    }
}

TEST_F(SampleKeys, KeypadReleasesTheHeldRemoteButton) {
    EXPECT_EQ("(101,1)", Deliver(remote, {0x03, 0x10, 0, 0}, 1));
    // The same report again, with no release between, gives 2 instead of a second 1.
    EXPECT_EQ("(101,2)", Deliver(remote, {0x03, 0x10, 0, 0}, 1));
    // Simulate KeyUp's empty report releases what the remote control holds.
    EXPECT_EQ("(101,0)(201,1)(201,0)", Deliver(keypad, {0, 0, 0, 0x59, 0, 0, 0, 0, 0}, 3));
}

} // namespace
