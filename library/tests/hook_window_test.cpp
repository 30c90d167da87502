// The exports and the hook window's message protocol, through the shipped
// DLL, under Wine.
#include <gtest/gtest.h>
#include "support/test_host.h"
#include <dbt.h>

namespace {

// Checks that the DLL's create call makes one hook window from a configuration file, that the
// window answers its messages as agreed, and that it goes when destroyed, closed or taken over.
// The HookWindow tests share one loaded library, and a client registration outlives the window, so
// a test that registers a client must unregister it before the next one starts. A configuration is
// written before each create call, since creation reads it. The take-over tests add a second
// thread or a child process as the old window's host, and the last two tests load copies of their
// own.
const char* const validConfig = "[System]\nAP Name=Key Receiver\nShow Window=0\n"
                                "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n"
                                "[HID Info]\nHID 1=Receiver\n"
                                "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                "Input Button Report ID=3\n";

class HookWindow : public ::testing::Test {
  protected:
    // Loaded once for the suite, so state inside the DLL carries over from test to test; only the
    // window is renewed.
    static HostedLibrary library;
    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("hook"), &library));
    }
    static void TearDownTestSuite() {
        // The window has to go before the unload, because a living window keeps the DLL loaded.
        // The folder name is still read after the unload, so UnloadHostedLibrary must leave that
        // member alone.
        library.destroy();
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    // Runs after a failed ASSERT too, so no window reaches the next test. Where a test has already
    // destroyed its window, the second call does no harm: destroy without a window just returns 1.
    void TearDown() override {
        library.destroy();
        PumpMessages();
    }
    HWND Create(const std::string& config) {
        WriteConfig(library, config);
        return library.create();
    }
};
HostedLibrary HookWindow::library;

std::string WindowTitle(HWND window) {
    // The zeroed buffer yields an empty string when the window has no title or the call fails; a
    // title over 255 characters would be cut.
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

TEST_F(HookWindow, CreateAndDestroy) {
    HWND hook = Create(validConfig);
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(hook, FindHookWindow());
    char className[64] = {};
    GetClassNameA(hook, className, sizeof className);
    EXPECT_STREQ("VelmarQuenvaleWndClass", className);
    // Visibility depends on the configuration and the system may add WS_CLIPSIBLINGS by itself, so
    // both bits are masked out before the exact comparison. The cast is needed because
    // GetWindowLongA returns a signed LONG.
    EXPECT_EQ((LONG)0x80C80000, GetWindowLongA(hook, GWL_STYLE) & ~WS_VISIBLE & ~WS_CLIPSIBLINGS);
    RECT r;
    GetWindowRect(hook, &r);
    EXPECT_EQ(400, r.right - r.left);
    EXPECT_EQ(300, r.bottom - r.top);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    EXPECT_EQ(1, library.destroy());
    QueryPerformanceCounter(&end);
    // Multiplying before dividing keeps the milliseconds in integer arithmetic: at 10,000,000
    // ticks per second, 500,000 ticks give 50, whereas dividing first would give 0. The bound of
    // 40 leaves room for a timer that wakes a little early.
    EXPECT_GE((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart, 40)
        << "the destroy export pauses 50 ms";
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(nullptr, FindHookWindow());
    EXPECT_EQ(1, library.destroy()) << "destroy without a window";
}

TEST_F(HookWindow, TitleAndVisibility) {
    // A missing and an empty AP Name both fall back to the default title. Show Window counts as a
    // number, so -1 shows the window, while text that is no number hides it, as a missing entry
    // does.
    struct Row {
        const char* name;
        const char* system;
        const char* title;
        bool visible;
    } rows[] = {
        {"both given", "AP Name=Key Receiver\nShow Window=0\n", "Key Receiver", false},
        {"an empty AP Name", "AP Name=\nShow Window=1\n", "Quenvale Center", true},
        {"Show Window not a number", "Show Window=x\n", "Quenvale Center", false},
        {"an empty [System]", "", "Quenvale Center", false},
        {"blanks trimmed, a negative Show Window", "AP Name=  Living Room  \nShow Window=-1\n",
         "Living Room", true},
    };
    for (const Row& r : rows) {
        // strstr drops validConfig's own [System] section and keeps everything from [USB KeyCodes]
        // on, so the row's lines are the only [System] entries and the rest stays valid.
        std::string config = std::string("[System]\n") + r.system + (strstr(validConfig, "[USB"));
        HWND hook = Create(config);
        ASSERT_NE(nullptr, hook) << r.name;
        // The right side is a std::string, so this compares the characters, not the pointers.
        EXPECT_EQ(r.title, WindowTitle(hook)) << r.name;
        EXPECT_EQ(r.visible, IsWindowVisible(hook) != FALSE) << r.name;
        library.destroy();
    }
}

TEST_F(HookWindow, RefusingConfigurationsLeaveNoWindow) {
    // A complete device part, so that the rows using it can be refused only for their key list.
    // The last row's section differs from it by lacking the Input Button Report ID.
    const char* device = "[HID Info]\nHID 1=Receiver\n[Receiver]\nUsage=1\nUsagePage=C\n"
                         "Vendor ID=123\nInput Button Report ID=3\n";
    struct Row {
        const char* name;
        // Owns its text: some rows are joined from temporaries, to which a plain pointer would
        // dangle.
        std::string config;
    } rows[] = {
        {"an empty file", ""},
        {"no key list", device},
        {"no Key 1", std::string("[USB KeyCodes]\nKey 2=1,0,0,0,0,0,01,0100\n") + device},
        {"only a dropped key", std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,00,0100\n") + device},
        {"no device list", "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n"},
        {"an incomplete device section",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=Receiver\n"
         "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(nullptr, Create(r.config)) << r.name;
        // A NULL result alone would not reveal a window that was created and then left behind.
        EXPECT_EQ(nullptr, FindHookWindow()) << r.name;
    }
    // Calls the export directly afterwards, because Create would write the file again. Later tests
    // write their own, so the deletion does not affect them.
    DeleteFileA((library.folder + "\\Quenvale.CFG").c_str());
    EXPECT_EQ(nullptr, library.create()) << "no configuration file";
}

TEST_F(HookWindow, MessageResults) {
    HWND hook = Create(validConfig);
    ASSERT_NE(nullptr, hook);
    // A bare header of a volume, which is neither a device interface nor a handle: the window must
    // answer TRUE without finding a device in it.
    DEV_BROADCAST_HDR other = {};
    other.dbch_size = sizeof other;
    other.dbch_devicetype = DBT_DEVTYP_VOLUME;
    // For UM_REPORT_DATA the high word of wParam is the device number and the low word the phase,
    // so 0x00010007 is phase 7 of device 1.
    struct Row {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    } rows[] = {
        {"query suspend", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, TRUE},
        {"critical resume", WM_POWERBROADCAST, PBT_APMRESUMECRITICAL, 0, TRUE},
        {"query remove", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, (LPARAM)&other, TRUE},
        {"arrival of a volume", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (LPARAM)&other, TRUE},
        {"rescan", UM_RESCAN_DEVICES, 0, 0, 1},
        {"an unknown report phase", UM_REPORT_DATA, 0x00010007, 0, 1},
        // Nothing but default processing.
        {"a close with the wrong guard", UM_CLOSE_HOOK, 0x1234, 0, 0},
        {"an unknown message", WM_USER + 4, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // The window belongs to this thread, so SendMessageA runs its procedure directly and the
        // IsWindow check that follows already sees the effect.
        EXPECT_EQ(r.result, SendMessageA(hook, r.message, r.wParam, r.lParam)) << r.name;
        EXPECT_TRUE(IsWindow(hook)) << r.name;
    }
    // The wrong guard gave 0 as well, so the result cannot tell the two apart; only the window's
    // disappearance shows that this close was accepted.
    EXPECT_EQ(0, SendMessageA(hook, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0));
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(nullptr, FindHookWindow());

    // WM_CLOSE (the close box) is left to default processing, which destroys
    // the window with the same release.
    hook = Create(validConfig);
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(0, SendMessageA(hook, WM_CLOSE, 0, 0));
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(nullptr, FindHookWindow());
    EXPECT_EQ(1, library.destroy()) << "nothing left to destroy";
}

TEST_F(HookWindow, ClientRegistration) {
    HWND hook = Create(validConfig);
    ASSERT_NE(nullptr, hook);
    HWND a = CreateClientWindow(), b = CreateClientWindow();
    // The rows run in order and build on each other. Unregistering succeeds when wParam equals the
    // registered window, and with nobody registered that is NULL: hence 1 in the first row, but 0
    // for NULL while a is registered. The refused message numbers come after a has left, so the
    // number alone can be the reason. The last row leaves nobody registered.
    struct Row {
        const char* name;
        UINT message;
        HWND window;
        LPARAM lParam;
        LRESULT result;
    } rows[] = {
        {"unregister with nobody registered: clears notifyEnabled", UM_UNREGISTER_CLIENT, NULL, 0,
         1},
        {"enable before any registration", UM_ENABLE_NOTIFY, (HWND)1, 0, 1},
        {"register no window", UM_REGISTER_CLIENT, NULL, 2000, 0},
        {"register below WM_USER", UM_REGISTER_CLIENT, a, 1023, 0},
        {"register a at WM_USER", UM_REGISTER_CLIENT, a, 1024, 1},
        {"register a again", UM_REGISTER_CLIENT, a, 1024, 0},
        {"register b while a is registered", UM_REGISTER_CLIENT, b, 2000, 0},
        {"unregister b, not the registered one", UM_UNREGISTER_CLIENT, b, 0, 0},
        {"unregister no window", UM_UNREGISTER_CLIENT, NULL, 0, 0},
#ifdef _WIN64
        // The whole 64-bit wParam names the window, not its low 32 bits.
        {"unregister a with high bits set", UM_UNREGISTER_CLIENT,
         (HWND)((ULONG_PTR)a | (ULONG_PTR)1 << 32), 0, 0},
#endif
        {"unregister a", UM_UNREGISTER_CLIENT, a, 0, 1},
        {"unregister a again", UM_UNREGISTER_CLIENT, a, 0, 0},
        // Numbers above 0xFFFF are the system's and never delivered: refused,
        // judged on the low 32 bits of lParam in both widths.
        {"register 0x10000", UM_REGISTER_CLIENT, b, (LPARAM)0x10000, 0},
        {"register 0x80000000", UM_REGISTER_CLIENT, b, (LPARAM)0x80000000u, 0},
        {"register 0xFFFFFFFF", UM_REGISTER_CLIENT, b, (LPARAM)0xFFFFFFFFu, 0},
#ifdef _WIN64
        // As a 32-bit client's 0x80000000 arrives: sign-extended.
        {"register 0x80000000 sign-extended", UM_REGISTER_CLIENT, b,
         (LPARAM)(LONG_PTR)(LONG)0x80000000u, 0},
        // High bits beyond 32 are not the number: this is 1024, as a 32-bit
        // window would see it.
        {"register 1024 with high bits set", UM_REGISTER_CLIENT, b,
         (LPARAM)((ULONG_PTR)1 << 32 | 1024), 1},
        {"unregister b after the high-bit registration", UM_UNREGISTER_CLIENT, b, 0, 1},
#endif
        {"register 0xFFFF, the highest", UM_REGISTER_CLIENT, b, (LPARAM)0xFFFF, 1},
        {"unregister b", UM_UNREGISTER_CLIENT, b, 0, 1},
    };
    for (const Row& r : rows) {
        // The window column is simply wParam; for UM_ENABLE_NOTIFY it carries the flag 1, not a
        // window.
        EXPECT_EQ(r.result, SendMessageA(hook, r.message, (WPARAM)r.window, r.lParam)) << r.name;
    }
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(HookWindow, DeadClientDoesNotLockOutTheNext) {
    HWND hook = Create(validConfig);
    HWND gone = CreateClientWindow();
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)gone, 2000));
    DestroyWindow(gone); // ends without unregistering
    HWND next = CreateClientWindow();
    // The registered window no longer exists, so its place is given away. The same request
    // repeated is refused, because now the holder is alive.
    EXPECT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)next, 2001));
    EXPECT_EQ(0, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)next, 2001))
        << "live and registered";
    EXPECT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)next, 0));
    DestroyWindow(next);
}

TEST_F(HookWindow, RegistrationSurvivesRecreation) {
    HWND hook = Create(validConfig);
    HWND client = CreateClientWindow();
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, 2000));
    // Sent only once: the notifications expected after the recreation show that the enabled state
    // survives along with the registration.
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    library.destroy();
    hook = Create(validConfig);
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(0, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, 2000))
        << "still registered";
    ClientLog().clear();
    // The byte 01 matches the code in Key 1=1,0,0,0,0,0,01,0100 and presses key 0100, logged as
    // (100,1); the 00 that follows releases it, logged as (100,0).
    SendReport(hook, 1, {0x01});
    SendReport(hook, 1, {0x00});
    PumpMessages();
    EXPECT_EQ("(100,1)(100,0)", ShowLog(ClientLog(), 2000));
    EXPECT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0));
    DestroyWindow(client);
}

TEST_F(HookWindow, TakeOverWithinOneProcess) {
    HWND first = Create(validConfig);
    ASSERT_NE(nullptr, first);
    // No destroy in between: the second create call itself has to remove the first window.
    HWND second = Create(validConfig);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(second, FindHookWindow());
}

// Starts host_child.exe (beside this program) on the library's folder and
// waits until its hook window exists; returns that window, NULL on failure.
HWND StartHostChild(const std::string& folder, const char* extra, PROCESS_INFORMATION* pi) {
    const char* createdName = "QuenvaleTestChildCreated";
    // Must exist before the child starts, since the child only opens it by name. Being
    // manual-reset, it stays set even if the child signals before the wait begins.
    HANDLE created = CreateEventA(NULL, TRUE, FALSE, createdName);
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string child = exe;
    child = child.substr(0, child.rfind('\\')) + "\\host_child.exe";
    // The quotes keep paths with blanks whole. An empty extra leaves only a trailing blank, so the
    // child sees no third argument and does not sleep.
    std::string command = "\"" + child + "\" \"" + folder + "\" " + createdName + " " + extra;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    *pi = PROCESS_INFORMATION();
    bool started = CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, pi);
    bool signalled = started && WaitForSingleObject(created, 10000) == WAIT_OBJECT_0;
    CloseHandle(created);
    // The child signals even when its create call failed, so the signal is no proof of a window;
    // the search decides.
    return signalled ? FindHookWindow() : NULL;
}

int CountHookWindows() {
    int n = 0;
    // Each search continues behind the window found last, so every top-level window of the class
    // is counted once.
    for (HWND w = NULL; (w = FindWindowExA(NULL, w, QUENVALE_WINDOW_CLASS, NULL)) != NULL;)
        n++;
    return n;
}

TEST_F(HookWindow, TakeOverAcrossProcesses) {
    WriteConfig(library, validConfig);
    PROCESS_INFORMATION pi;
    HWND theirs = StartHostChild(library.folder, "", &pi);
    ASSERT_NE(nullptr, theirs);
    DWORD owner = 0;
    GetWindowThreadProcessId(theirs, &owner);
    // Proves that the window found is the child's, not one left in this process.
    EXPECT_EQ(pi.dwProcessId, owner);

    HWND ours = library.create();
    ASSERT_NE(nullptr, ours);
    EXPECT_NE(theirs, ours);
    // The child's destroy export finds a window that is not its own.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 15000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // 1 for the child's window being gone, 10 for destroy returning 1 and 100 for seeing another
    // hook window: 111 in all.
    EXPECT_EQ(111u, code) << "taken over, destroy returned 1, our window left alive";
    EXPECT_TRUE(IsWindow(ours));
    EXPECT_EQ(ours, FindHookWindow());
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// Lives on the test's stack while the thread uses it, so the thread must have ended before the
// test returns. The window member is written before created is set and read only after waiting for
// it.
struct Stuck {
    HostedLibrary* library;
    HANDLE created, release;
    HWND window;
};

// Creates a hook window, then stops handling messages until released.
DWORD WINAPI StuckHost(LPVOID p) {
    Stuck* s = (Stuck*)p;
    s->window = s->library->create();
    SetEvent(s->created);
    WaitForSingleObject(s->release, INFINITE);
    // Runs on the thread that created the window, as Windows lets only that thread destroy it.
    s->library->destroy();
    return 0;
}

// A hook window whose thread no longer handles messages never goes: the
// create call gives up after its bound, returns NULL and makes no window.
TEST_F(HookWindow, TakeOverGivesUpOnAWindowThatNeverCloses) {
    WriteConfig(library, validConfig);
    Stuck stuck = {&library, CreateEventA(NULL, TRUE, FALSE, NULL),
                   CreateEventA(NULL, TRUE, FALSE, NULL), NULL};
    HANDLE thread = CreateThread(NULL, 0, StuckHost, &stuck, 0, NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stuck.created, 10000));
    ASSERT_NE(nullptr, stuck.window);
    DWORD start = GetTickCount();
    EXPECT_EQ(nullptr, library.create());
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 1500u);
    EXPECT_LT(waited, 6000u);
    EXPECT_EQ(stuck.window, FindHookWindow());
    SetEvent(stuck.release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    EXPECT_EQ(nullptr, FindHookWindow());
    CloseHandle(thread);
    CloseHandle(stuck.created);
    CloseHandle(stuck.release);
}

// The same in another process, which pumps again after the create call has
// given up: the closes that call queued there are void by then, so the old
// window stays, and it is the only one. A host's own close (lParam 0) still
// closes it, and a later create call takes over as usual.
TEST_F(HookWindow, TakeOverThatGaveUpLeavesTheOldWindowInPlace) {
    WriteConfig(library, validConfig);
    PROCESS_INFORMATION pi;
    HWND theirs = StartHostChild(library.folder, "4000", &pi);
    DWORD createdAt = GetTickCount();
    ASSERT_NE(nullptr, theirs);

    EXPECT_EQ(nullptr, library.create());
    DWORD waited = GetTickCount() - createdAt;
    EXPECT_GE(waited, 1500u);
    EXPECT_LT(waited, 3900u) << "gave up before the child pumped again";
    // The child handles the closes queued by the call once its 4 s are over.
    EXPECT_TRUE(FlushWindowThread(theirs, 10000));
    EXPECT_TRUE(IsWindow(theirs));
    EXPECT_EQ(theirs, FindHookWindow());
    EXPECT_EQ(1, CountHookWindows());

    DWORD_PTR result = 1;
    EXPECT_TRUE(SendMessageTimeoutA(theirs, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0, SMTO_NORMAL,
                                    5000, &result));
    EXPECT_FALSE(IsWindow(theirs)) << "a host's close";
    HWND ours = library.create();
    EXPECT_NE(nullptr, ours);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 15000));
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(111u, code) << "closed, destroy returned 1, our window seen";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// The host unloads the library while its window lives: the code stays
// loaded, so the window keeps working and closes cleanly. A host that calls
// the destroy export first and then unloads leaves nothing loaded.
TEST(ModuleLifetime, UnloadWhileTheWindowLives) {
    HostedLibrary copy = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("unload"), &copy));
    WriteConfig(copy, validConfig);
    // The full path singles out this copy from a Quenvale.dll loaded from another folder.
    // GetModuleHandleA adds no reference, so asking does not keep the DLL loaded.
    std::string path = copy.folder + "\\Quenvale.dll";

    ASSERT_NE(nullptr, copy.create());
    EXPECT_EQ(1, copy.destroy());
    UnloadHostedLibrary(&copy);
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str())) << "destroyed, then unloaded";

    ASSERT_TRUE(LoadHostedLibrary(copy.folder, &copy));
    HWND hook = copy.create();
    ASSERT_NE(nullptr, hook);
    // Kept for the comparison after the unload, when copy should no longer be relied on for it.
    HMODULE module = copy.module;
    UnloadHostedLibrary(&copy);
    EXPECT_EQ(module, GetModuleHandleA(path.c_str())) << "still loaded while the window lives";
    EXPECT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 0, 0)) << "the window procedure still runs";
    EXPECT_EQ(0, SendMessageA(hook, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0));
    EXPECT_FALSE(IsWindow(hook));
}

// "Quenvale.CFG" must fit 255 characters beside the DLL: a folder of 242
// characters just fits, one of 243 makes the create call refuse.
TEST(ModuleLifetime, ConfigPathBound) {
    std::string base = MakeTestFolder("long");
    // 242 characters, a backslash and the 12 of Quenvale.CFG make 255; 243 make 256, one too many.
    for (size_t length : {242u, 243u}) {
        std::string folder = FolderOfLength(
            base, length, 'd', [](const std::string& f) { CreateDirectoryA(f.c_str(), NULL); });
        ASSERT_EQ(length, folder.size());
        HostedLibrary copy = {};
        // Quenvale.dll is as long as the configuration's name, and 256 characters are still within
        // MAX_PATH, so the DLL loads from both folders and only the create call tells them apart.
        ASSERT_TRUE(LoadHostedLibrary(folder, &copy)) << length;
        WriteConfig(copy, validConfig);
        HWND hook = copy.create();
        EXPECT_EQ(length == 242, hook != NULL) << "folder of " << length;
        copy.destroy();
        UnloadHostedLibrary(&copy);
    }
    RemoveTestFolder(base);
}

} // namespace
