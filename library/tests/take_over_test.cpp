// The take-over between processes, through the shipped DLL: create calls
// at the same moment in several processes, a creator killed while it
// waits for an older window, and an older host whose thread handles
// messages again at points of the wait that the test forces. The child
// processes (take_over_child.exe, host_child.exe) see this test's simulated
// devices.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/import_table.h"
#include "support/test_host.h"

namespace {

const UINT clientMessage = WM_USER + 700;

// Byte 1 = 0x0D of a report with ID 3 is key 0x100.
const char* const receiverConfig = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                                   "[HID Info]\nHID 1=Receiver\n"
                                   "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                   "Input Button Report ID=3\n";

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
        // The reader is another process's, so a second press and release
        // stand in for the end of the first: a key delivered twice, or by
        // a second window, comes before the second press.
        const BYTE press[] = {3, 0x0D, 0, 0}, release[] = {3, 0, 0, 0};
        for (int twice = 0; twice < 2; twice++) {
            SimHid_WriteReport(device, press, sizeof press);
            SimHid_WriteReport(device, release, sizeof release);
        }
        PumpUntil([]() { return ClientLog().size() >= 4; }, 3000);
        EXPECT_EQ("(100,1)(100,0)(100,1)(100,0)", ShowLog(ClientLog(), clientMessage));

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
        FlushWindowThread(client); // the creators have ended: what they posted is queued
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

    // The old host handles the creator's closes once its 3 s are over.
    EXPECT_TRUE(FlushWindowThread(theirs, 10000));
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

// --- An older host whose thread stops handling messages -------------------

// How the last moments of a row go.
enum Hold {
    NO_HOLD,        // the pause at which the older host resumes ends as usual
    UNTIL_TEARDOWN, // it ends once the older window's WM_DESTROY has begun
    DECISION_AFTER, // the older window, at the point of taking its close, waits
                    // until the call has returned
    TEARDOWN_AFTER, // as UNTIL_TEARDOWN, and the older window's teardown then
                    // waits until the call has returned
};

// The create call's pauses on this thread, seen through the DLL's import of
// Sleep: between its looks at an older window it pauses 10 ms, 200 times,
// and then gives up on a window that has not taken its close; for a window
// that took it, it waits 1000 pauses more. At pause `resumeAt` the older
// host's thread handles messages again. In a row whose teardown waits for
// the call, the pauses of that second wait pass at once: its bound is
// counted in pauses.
struct PauseScript {
    DWORD thread;      // the creating thread; 0: no pause is counted
    int resumeAt;      // the pause at which the older host resumes; -1: after the call
    Hold hold;         // how that pause ends
    HANDLE resume;     // set: the older host handles messages again
    HANDLE destroying; // set by the older host as its window's WM_DESTROY begins
    HANDLE deciding;   // set by the older host as its window is about to take its close
    int pauses;        // 10 ms pauses of the call so far
} script;

typedef VOID(WINAPI* SleepFn)(DWORD);
SleepFn realSleep;

VOID WINAPI ScriptedSleep(DWORD ms) {
    if (GetCurrentThreadId() != script.thread || ms != 10) {
        realSleep(ms);
        return;
    }
    int pause = script.pauses++;
    if (pause == script.resumeAt) {
        SetEvent(script.resume);
        if (script.hold == UNTIL_TEARDOWN || script.hold == TEARDOWN_AFTER)
            WaitForSingleObject(script.destroying, 10000);
        else if (script.hold == DECISION_AFTER)
            WaitForSingleObject(script.deciding, 10000);
    } else if (script.hold == TEARDOWN_AFTER && pause > script.resumeAt) {
        return;
    }
    realSleep(ms);
}

bool PumpUntilGone(HWND window) {
    return PumpUntil([](void* w) { return !IsWindow((HWND)w); }, window, 10000);
}

enum Outcome {
    TAKES_OVER, // the call makes its window; the older one is gone
    GIVES_UP,   // NULL with QUENVALE_ERROR_OLDER_WINDOW_STAYED; the older one serves
    EITHER,     // the window resumes too close to the deadline to say which
};

struct ResumeRow {
    const char* name;
    int resumeAt;
    Hold hold;
    Outcome expected;
};

// Whichever way a row ends, one window serves: the call's, or the older one.
const ResumeRow resumeRows[] = {
    {"resumes at the first pause", 0, NO_HOLD, TAKES_OVER},
    {"resumes half way", 100, NO_HOLD, TAKES_OVER},
    {"resumes 300 ms before the deadline", 170, NO_HOLD, EITHER},
    {"resumes 100 ms before the deadline", 190, NO_HOLD, EITHER},
    {"resumes 30 ms before the deadline", 197, NO_HOLD, EITHER},
    {"resumes 20 ms before the deadline", 198, NO_HOLD, EITHER},
    {"resumes at the last pause", 199, NO_HOLD, EITHER},
    {"resumes at the last pause and is going as it ends", 199, UNTIL_TEARDOWN, TAKES_OVER},
    {"resumes at the last pause and takes its close after the call", 199, DECISION_AFTER, GIVES_UP},
    {"resumes at the last pause and is not gone after the wait", 199, TEARDOWN_AFTER, TAKES_OVER},
    {"resumes after the call gave up", -1, NO_HOLD, GIVES_UP},
};

// The older host's thread is busy while a create call here waits for its
// window, and handles messages again at each row's point. Afterwards
// exactly one hook window exists and serves (its device open once, a press
// reaching a client): the call's, when it made one, or the older one, when
// the call returned NULL with the code; and never a NULL while the older
// window was already gone. A window that took its close but is not gone
// after the wait goes on its own, behind the call's window.
TEST_F(TakeOver, AnOlderHostResumingDuringTheWaitLeavesOneServingWindow) {
    SimHidDevice receiver = SimHidDescription(0x123, 0x456, 0x0C, 1, 4, {3});
    int device = SimHid_AddDevice(&receiver);
    ASSERT_GE(device, 0);
    realSleep = (SleepFn)PatchImport(library.module, "kernel32.dll", "Sleep", (void*)ScriptedSleep);
    ASSERT_NE(nullptr, (void*)realSleep);
    HWND client = CreateClientWindow();
    std::string child = ProgramBesideThis("take_over_child.exe");
    for (const ResumeRow& r : resumeRows) {
        SCOPED_TRACE(r.name);
        HANDLE created = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBusyCreated");
        HANDLE resume = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBusyResume");
        HANDLE destroying = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBusyDestroying");
        HANDLE finish = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBusyFinish");
        HANDLE deciding = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBusyDeciding");
        HANDLE decide = CreateEventA(NULL, TRUE, r.hold != DECISION_AFTER, "QuenvaleBusyDecide");
        HANDLE tearDown =
            CreateEventA(NULL, TRUE, r.hold != TEARDOWN_AFTER, "QuenvaleBusyTearDown");
        PROCESS_INFORMATION older;
        ASSERT_TRUE(Start(child,
                          "\"" + library.folder +
                              "\" busy QuenvaleBusyCreated QuenvaleBusyResume "
                              "QuenvaleBusyDestroying QuenvaleBusyFinish QuenvaleBusyDeciding "
                              "QuenvaleBusyDecide QuenvaleBusyTearDown",
                          &older));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(created, 10000));
        HWND theirs = FindHookWindow();
        ASSERT_NE(nullptr, theirs);

        script = {GetCurrentThreadId(), r.resumeAt, r.hold, resume, destroying, deciding, 0};
        SetLastError(0xDEADBEEF);
        HWND ours = library.create();
        DWORD code = GetLastError();
        bool olderAtReturn = IsWindow(theirs) != FALSE;
        script.thread = 0;
        SetEvent(resume);
        SetEvent(decide);
        SetEvent(tearDown);
        if (ours != NULL) {
            EXPECT_NE(GIVES_UP, r.expected) << "the call made a window";
            EXPECT_EQ(r.hold == TEARDOWN_AFTER, olderAtReturn)
                << "the older window at the call's return";
            EXPECT_TRUE(PumpUntilGone(theirs)) << "the older window took its close";
        } else {
            EXPECT_NE(TAKES_OVER, r.expected)
                << "the call gave up after " << script.pauses << " pauses";
            EXPECT_EQ((DWORD)QUENVALE_ERROR_OLDER_WINDOW_STAYED, code);
            EXPECT_TRUE(olderAtReturn) << "the call gave up on a window that was gone";
        }

        // Our messages reach the older window behind the close the call
        // sent it, so it has handled that close when it answers.
        HWND serving = ours != NULL ? ours : theirs;
        ClientLog().clear();
        EXPECT_EQ(1, SendMessageA(serving, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        EXPECT_EQ(1, SendMessageA(serving, UM_ENABLE_NOTIFY, 1, 0));
        EXPECT_EQ(std::vector<HWND>{serving}, HookWindows())
            << (ours != NULL ? "the call's window" : "the older window") << " alone";
        EXPECT_EQ(1, SimHid_ClientCount(device)) << "open handles of the device";
        const BYTE press[] = {3, 0x0D, 0, 0}, release[] = {3, 0, 0, 0};
        SimHid_WriteReport(device, press, sizeof press);
        SimHid_WriteReport(device, release, sizeof release);
        PumpUntil([](void*) { return ClientLog().size() >= 2; }, NULL, 3000);
        EXPECT_EQ("(100,1)(100,0)", ShowLog(ClientLog(), clientMessage));
        SendMessageA(serving, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);

        if (ours != NULL) {
            EXPECT_EQ(1, library.destroy());
        }
        SetEvent(finish);
        EXPECT_EQ(ours != NULL ? 1u : 3u, WaitForExit(&older))
            << "the older host's exit code: 1 taken over, 3 its window lived to the end";
        for (HANDLE event : {created, resume, destroying, finish, deciding, decide, tearDown})
            CloseHandle(event);
        PumpMessages();
    }
    DestroyWindow(client);
}

} // namespace
