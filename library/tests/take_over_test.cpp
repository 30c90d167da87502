// The take-over between processes, through the shipped DLL: create calls
// at the same moment in several processes, and a creator killed while it
// waits for an older window. The child processes (take_over_child.exe,
// host_child.exe) see this test's simulated devices.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/test_host.h"

namespace {

const UINT clientMessage = WM_USER + 700;

// Byte 1 = 0x0D of a report with ID 3 is key 0x100.
const char* const receiverConfig = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                                   "[HID Info]\nHID 1=Receiver\n"
                                   "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                   "Input Button Report ID=3\n";

std::string ProgramBesideThis(const char* name) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string path = exe;
    return path.substr(0, path.rfind('\\') + 1) + name;
}

bool Start(const std::string& program, const std::string& arguments, PROCESS_INFORMATION* pi) {
    std::string command = "\"" + program + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    *pi = PROCESS_INFORMATION();
    return CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, pi) != 0;
}

DWORD WaitForExit(PROCESS_INFORMATION* pi) {
    DWORD code = 999;
    if (WaitForSingleObject(pi->hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi->hProcess, &code);
    CloseHandle(pi->hProcess);
    CloseHandle(pi->hThread);
    return code;
}

std::vector<HWND> HookWindows() {
    std::vector<HWND> windows;
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, QUENVALE_WINDOW_CLASS, NULL)) != NULL;)
        windows.push_back(w);
    return windows;
}

class TakeOver : public ::testing::Test {
  protected:
    HostedLibrary library = {};
    void SetUp() override {
        SimHid_RemoveAll();
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("takeover"), &library));
        WriteConfig(library, receiverConfig);
        ClientLog().clear();
    }
    void TearDown() override {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
        SimHid_RemoveAll();
        PumpMessages();
    }
};

// Three processes are released by one event and call create at the same
// moment, round after round. Whatever the order, one hook window remains,
// the device is open once, and a press reaches a client once.
TEST_F(TakeOver, CreateCallsAtTheSameMomentLeaveOneWindow) {
    const int rounds = 8, creators = 3;
    SimHidDevice receiver = SimHidDescription(0x123, 0x456, 0x0C, 1, 4, {3});
    int device = SimHid_AddDevice(&receiver);
    ASSERT_GE(device, 0);
    HWND client = CreateClientWindow();
    std::string child = ProgramBesideThis("take_over_child.exe");
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        HANDLE go = CreateEventA(NULL, TRUE, FALSE, "QuenvaleTakeOverGo");
        HANDLE finish = CreateEventA(NULL, TRUE, FALSE, "QuenvaleTakeOverFinish");
        HANDLE ready = CreateSemaphoreA(NULL, 0, 2 * creators, "QuenvaleTakeOverReady");
        PROCESS_INFORMATION pi[creators];
        for (int k = 0; k < creators; k++)
            ASSERT_TRUE(Start(child,
                              "\"" + library.folder +
                                  "\" race QuenvaleTakeOverGo QuenvaleTakeOverFinish "
                                  "QuenvaleTakeOverReady",
                              &pi[k]));
        // Every child has loaded the DLL and waits for the event.
        for (int k = 0; k < creators; k++)
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000));
        SetEvent(go);
        // Each create returns once the older windows are gone and its own
        // exists; the closed ones have released their devices by then.
        for (int k = 0; k < creators; k++)
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000));
        PumpFor(200);
        std::vector<HWND> windows = HookWindows();
        EXPECT_EQ(1u, windows.size());
        EXPECT_EQ(1, SimHid_ClientCount(device)) << "open handles of the device";

        ClientLog().clear();
        for (HWND hook : windows) {
            SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage);
            SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0);
        }
        const BYTE press[] = {3, 0x0D, 0, 0}, release[] = {3, 0, 0, 0};
        SimHid_WriteReport(device, press, sizeof press);
        SimHid_WriteReport(device, release, sizeof release);
        PumpUntil([](void*) { return ClientLog().size() >= 2; }, NULL, 3000);
        PumpFor(150);
        EXPECT_EQ("(100,1)(100,0)", ShowLog(ClientLog(), clientMessage));

        SetEvent(finish);
        int alive = 0;
        for (int k = 0; k < creators; k++) {
            DWORD code = WaitForExit(&pi[k]);
            EXPECT_TRUE(code == 1 || code == 3) << "creator " << k << " exit code " << code;
            alive += code == 3 ? 1 : 0;
        }
        EXPECT_EQ(1, alive) << "creators whose window lived to the end";
        CloseHandle(go);
        CloseHandle(finish);
        CloseHandle(ready);
        PumpFor(100);
    }
    DestroyWindow(client);
}

// A working older host (take_over_child, its device bound, keys arriving)
// and a newer host of another process with its own copy of the DLL in
// another folder. A newer create call refused for its own Quenvale.CFG
// leaves the older window in place and serving; one whose file is valid
// takes over.
TEST_F(TakeOver, ACreateRefusedForItsOwnFileLeavesTheOlderWindowServing) {
    SimHidDevice receiver = SimHidDescription(0x123, 0x456, 0x0C, 1, 4, {3});
    int device = SimHid_AddDevice(&receiver);
    ASSERT_GE(device, 0);
    HWND client = CreateClientWindow();
    std::string base = MakeTestFolder("takeover-newer");
    std::string newer = base + "\\dll";
    CreateDirectoryA(newer.c_str(), NULL);
    std::string longFolder = FolderOfLength(
        base, 243, 'd', [](const std::string& f) { CreateDirectoryA(f.c_str(), NULL); });
    for (const std::string& folder : {newer, longFolder})
        ASSERT_TRUE(
            CopyFileA(BuiltLibraryPath().c_str(), (folder + "\\Quenvale.dll").c_str(), FALSE));
    const std::string keys = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n";
    const std::string devices = "[HID Info]\nHID 1=Receiver\n[Receiver]\nUsage=1\nUsagePage=C\n"
                                "Vendor ID=123\nInput Button Report ID=3\n";
    struct Row {
        const char* name;
        std::string folder; // the newer host's DLL and file
        bool hasConfig;     // false: no Quenvale.CFG there
        std::string config;
        bool held;  // the test holds the file open without sharing meanwhile
        DWORD code; // the newer create call's last error
    } rows[] = {
        {"no Quenvale.CFG", newer, false, "", false, QUENVALE_ERROR_NO_CONFIG_FILE},
        {"a compare mode above 2", newer, true,
         "[USB KeyCodes]\nKey 1=1,1,3,1,1,3,0D,0100\n" + devices, false,
         QUENVALE_ERROR_NO_KEY_DEFINITION},
        {"no device list", newer, true, keys, false, QUENVALE_ERROR_NO_DEVICE_ENTRY},
        {"a folder of 243 characters", longFolder, true, keys + devices, false,
         QUENVALE_ERROR_PATH_TOO_LONG},
        {"held open without sharing", newer, true, keys + devices, true, ERROR_SHARING_VIOLATION},
        {"a valid file: it takes over", newer, true, keys + devices, false, ERROR_SUCCESS},
    };
    std::string olderHost = ProgramBesideThis("take_over_child.exe");
    std::string newerHost = ProgramBesideThis("..\\bin\\create_reason_child.exe");
    const BYTE press[] = {3, 0x0D, 0, 0}, release[] = {3, 0, 0, 0};
    auto pressAndRelease = [&]() {
        ClientLog().clear();
        SimHid_WriteReport(device, press, sizeof press);
        SimHid_WriteReport(device, release, sizeof release);
        PumpUntil([](void*) { return ClientLog().size() >= 2; }, NULL, 3000);
        return ShowLog(ClientLog(), clientMessage);
    };
    for (const Row& r : rows) {
        HANDLE go = CreateEventA(NULL, TRUE, FALSE, "QuenvaleRefusedGo");
        HANDLE finish = CreateEventA(NULL, TRUE, FALSE, "QuenvaleRefusedFinish");
        HANDLE ready = CreateSemaphoreA(NULL, 0, 2, "QuenvaleRefusedReady");
        PROCESS_INFORMATION older;
        ASSERT_TRUE(
            Start(olderHost,
                  "\"" + library.folder +
                      "\" race QuenvaleRefusedGo QuenvaleRefusedFinish QuenvaleRefusedReady",
                  &older))
            << r.name;
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000)) << r.name;
        SetEvent(go);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000)) << r.name;
        HWND theirs = FindHookWindow();
        ASSERT_NE(nullptr, theirs) << r.name;
        ASSERT_TRUE(SimHid_WaitForClients(device, 1, 5000)) << r.name;
        SendMessageA(theirs, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage);
        SendMessageA(theirs, UM_ENABLE_NOTIFY, 1, 0);
        ASSERT_EQ("(100,1)(100,0)", pressAndRelease()) << r.name << ": the older host serves";

        std::string config = r.folder + "\\Quenvale.CFG";
        DeleteFileA(config.c_str());
        if (r.hasConfig)
            WriteTextFile(config, r.config);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (r.held) {
            holder = CreateFileA(config.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                 OPEN_EXISTING, 0, NULL);
            EXPECT_NE(INVALID_HANDLE_VALUE, holder) << r.name;
        }
        PROCESS_INFORMATION creator;
        ASSERT_TRUE(Start(newerHost, "\"" + r.folder + "\" plain", &creator)) << r.name;
        EXPECT_EQ(r.code, WaitForExit(&creator)) << r.name << ": the newer create call";
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);

        bool takenOver = r.code == ERROR_SUCCESS;
        EXPECT_EQ(!takenOver, IsWindow(theirs) != FALSE) << r.name << ": the older window";
        if (!takenOver) {
            EXPECT_EQ("(100,1)(100,0)", pressAndRelease()) << r.name << ": the older window serves";
        }
        SetEvent(finish);
        EXPECT_EQ(takenOver ? 1u : 3u, WaitForExit(&older))
            << r.name << ": 3 when the older window lived to the end";
        CloseHandle(go);
        CloseHandle(finish);
        CloseHandle(ready);
        PumpMessages();
    }
    DestroyWindow(client);
    RemoveTestFolder(base);
}

// Take-over tickets in the window station's atom table, as an older
// release made them.
int TicketAtoms() {
    int found = 0;
    for (UINT atom = MAXINTATOM; atom <= 0xFFFF; atom++) {
        char name[64] = {};
        if (GlobalGetAtomNameA((ATOM)atom, name, sizeof name) != 0 &&
            strncmp(name, "Quenvale take-over", 18) == 0)
            found++;
    }
    return found;
}

// The old window's thread is busy for 3 s; the creator that waits for it
// to close is killed meanwhile. When the thread pumps again, the closes
// that creator queued count no more: the old window stays and still
// serves, nothing of the ticket is left, and a later create takes over.
TEST_F(TakeOver, KilledCreatorLeavesTheOldWindowInPlace) {
    HANDLE created = CreateEventA(NULL, TRUE, FALSE, "QuenvaleTestChildCreated");
    PROCESS_INFORMATION old;
    ASSERT_TRUE(Start(ProgramBesideThis("..\\bin\\host_child.exe"),
                      "\"" + library.folder + "\" QuenvaleTestChildCreated 3000", &old));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(created, 10000));
    DWORD busyFrom = GetTickCount();
    HWND theirs = FindHookWindow();
    ASSERT_NE(nullptr, theirs);

    HANDLE started = CreateEventA(NULL, TRUE, FALSE, "QuenvaleTakeOverStarted");
    PROCESS_INFORMATION creator;
    ASSERT_TRUE(Start(ProgramBesideThis("take_over_child.exe"),
                      "\"" + library.folder + "\" create QuenvaleTakeOverStarted", &creator));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
    Sleep(500); // the creator's closes are queued by now
    TerminateProcess(creator.hProcess, 77);
    EXPECT_EQ(77u, WaitForExit(&creator));

    while (GetTickCount() - busyFrom < 4000) // the 3 s, and time to handle the queue
        PumpFor(50);
    EXPECT_TRUE(IsWindow(theirs)) << "the killed creator's closes still counted";
    EXPECT_EQ(1u, HookWindows().size());
    EXPECT_EQ(0, TicketAtoms());
    EXPECT_EQ(1, SendMessageA(theirs, UM_ENABLE_NOTIFY, 1, 0)) << "the old window still answers";

    HWND ours = library.create();
    EXPECT_NE(nullptr, ours) << "a later create takes over";
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_EQ(111u, WaitForExit(&old)) << "taken over, destroy returned 1, our window seen";
    library.destroy();
    CloseHandle(started);
    CloseHandle(created);
}

} // namespace
