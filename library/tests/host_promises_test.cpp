// What Quenvale.h and the integration guide promise a host developer, through
// the shipped DLL and simulated devices: the refusal codes and their
// debugger lines, the thread that owns the window, the notifications as a
// client receives them, the switch and the numbers clients use, the closes
// a window accepts, the results of the report phases and of the destroy
// export, modal loops on the window's thread, client messages inside a
// stop, how devices are opened, and that nothing reaches the user.
//
// The debugger lines are caught in this process: OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C, which a vectored handler sees before the call's own
// handler swallows it (on Windows, and under Wine 8). The DLL writes its
// line with OutputDebugStringW, which Wine 8 hands on to OutputDebugStringA
// in the ANSI code page; Windows 10 and later raise
// DBG_PRINTEXCEPTION_WIDE_C first, which this handler does not take. The
// wide text itself is checked at the DLL's import (wide_folder_test.cpp).
// The DLL's calls are seen or failed by rewriting its import table in
// memory.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/import_table.h"
#include "support/stop_door.h"
#include "support/test_host.h"
#include "support/slots_config.h"
#include "core/report_phase.h"

namespace {

const UINT clientMessage = WM_USER + 730;
const char* const linePrefix = "Quenvale_CreateWindow: no window: ";

const BYTE pressBytes[] = {0x03, 0x0D, 0x00, 0x00};
const BYTE releaseBytes[] = {0x03, 0x00, 0x00, 0x00};

int AddDevice(int deviceNumber) {
    SimHidDevice d = SimHidDescription((USHORT)(0x100 + deviceNumber), 1, 0x0C, 1, 4, {3});
    return SimHid_AddDevice(&d);
}

// Key codes with the high bit set and a report fed by the host itself:
// byte 0 of a report of device 1 picks the key.
const char* const codesConfig = "[USB KeyCodes]\n"
                                "Key 1=1,0,0,0,0,0,01,FFFF\n"
                                "Key 2=1,0,0,0,0,0,02,8000\n"
                                "Key 3=1,0,0,0,0,0,03,0001\n"
                                "[HID Info]\nHID 1=Receiver\n"
                                "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                "Input Button Report ID=3\n";

// The notifications of `message` in the log, with wParam and lParam whole
// (in 64 bits a sign-extended key code shows as 16 hex digits).
std::string Show(const std::vector<Notification>& log, UINT message) {
    std::string s;
    char item[64];
    for (const Notification& n : log) {
        if (n.message != message)
            continue;
        snprintf(item, sizeof item, "(%llX,%lld)", (unsigned long long)n.wParam,
                 (long long)n.lParam);
        s += item;
    }
    return s;
}

bool LogHas(void* count) {
    return ClientLog().size() >= *(size_t*)count;
}

// --- Debugger lines ------------------------------------------------------

struct DebugLines {
    DWORD thread; // the thread whose lines are kept; 0 keeps none
    std::vector<std::string> lines;
} debugLines;

LONG CALLBACK CatchDebugLine(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2 &&
        GetCurrentThreadId() == debugLines.thread) {
        const char* text = (const char*)r->ExceptionInformation[1];
        size_t length = (size_t)r->ExceptionInformation[0];
        debugLines.lines.push_back(std::string(text, length > 0 ? length - 1 : 0));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Catches this thread's debugger lines while it lives.
struct CatchLines {
    PVOID handler;
    CatchLines() : handler(AddVectoredExceptionHandler(1, CatchDebugLine)) {
        debugLines.lines.clear();
        debugLines.thread = GetCurrentThreadId();
    }
    ~CatchLines() {
        debugLines.thread = 0;
        RemoveVectoredExceptionHandler(handler);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(debugLines.lines);
        return taken;
    }
};

// --- Imports the tests fail or watch -------------------------------------

typedef HDEVNOTIFY(WINAPI* RegisterNotificationFn)(HANDLE, LPVOID, DWORD);
RegisterNotificationFn realRegister;
DWORD interfaceNotificationError; // 0: the interface registration goes through

HDEVNOTIFY WINAPI FailingInterfaceRegistration(HANDLE recipient, LPVOID filter, DWORD flags) {
    const DEV_BROADCAST_HDR* header = (const DEV_BROADCAST_HDR*)filter;
    if (interfaceNotificationError != 0 && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(interfaceNotificationError);
        return NULL;
    }
    return realRegister(recipient, filter, flags);
}

typedef HWND(WINAPI* CreateWindowExAFn)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND,
                                        HMENU, HINSTANCE, LPVOID);
CreateWindowExAFn realCreateWindowExA;
DWORD windowCreationError; // 0: the hook window's creation goes through

HWND WINAPI FailingWindowCreation(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                                  int y, int width, int height, HWND parent, HMENU menu,
                                  HINSTANCE instance, LPVOID parameter) {
    if (windowCreationError != 0) {
        SetLastError(windowCreationError);
        return NULL;
    }
    return realCreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu,
                               instance, parameter);
}

struct FileOpen {
    std::string path;
    DWORD access, share, disposition;
};
std::vector<FileOpen> fileOpens; // the DLL's CreateFileA and CreateFileW calls, of any thread
SRWLOCK fileOpensLock = SRWLOCK_INIT;
typedef HANDLE(WINAPI* CreateFileAFn)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                      HANDLE);
CreateFileAFn realCreateFileA;

HANDLE WINAPI WatchedCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE from) {
    AcquireSRWLockExclusive(&fileOpensLock);
    fileOpens.push_back({path != NULL ? path : "", access, share, disposition});
    ReleaseSRWLockExclusive(&fileOpensLock);
    return realCreateFileA(path, access, share, security, disposition, flags, from);
}

// The configuration file is opened by its wide path, only to learn whether
// it can be read.
typedef HANDLE(WINAPI* CreateFileWFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                      HANDLE);
CreateFileWFn realCreateFileW;

HANDLE WINAPI WatchedCreateFileW(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE from) {
    char narrow[4 * MAX_PATH] = "?";
    if (path != NULL)
        WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow, NULL, NULL);
    AcquireSRWLockExclusive(&fileOpensLock);
    fileOpens.push_back({narrow, access, share, disposition});
    ReleaseSRWLockExclusive(&fileOpensLock);
    return realCreateFileW(path, access, share, security, disposition, flags, from);
}

class HostPromises : public ::testing::Test {
  protected:
    static HostedLibrary library;
    HWND hook = NULL;
    HWND client = NULL;

    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("promises"), &library));
        realRegister = (RegisterNotificationFn)PatchImport(library.module, "user32.dll",
                                                           "RegisterDeviceNotificationA",
                                                           (void*)FailingInterfaceRegistration);
        realCreateFileA = (CreateFileAFn)PatchImport(library.module, "kernel32.dll", "CreateFileA",
                                                     (void*)WatchedCreateFileA);
        realCreateWindowExA = (CreateWindowExAFn)PatchImport(
            library.module, "user32.dll", "CreateWindowExA", (void*)FailingWindowCreation);
        ASSERT_NE(nullptr, realRegister);
        ASSERT_NE(nullptr, realCreateWindowExA);
        ASSERT_NE(nullptr, realCreateFileA);
        realCreateFileW = (CreateFileWFn)PatchImport(library.module, "kernel32.dll", "CreateFileW",
                                                     (void*)WatchedCreateFileW);
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    void SetUp() override {
        SimHid_RemoveAll();
        interfaceNotificationError = 0;
        windowCreationError = 0;
        client = CreateClientWindow();
        ClientLog().clear();
    }
    void TearDown() override {
        Destroy();
        DestroyWindow(client);
        SimHid_RemoveAll();
        PumpMessages();
        ClientLog().clear();
    }
    // The press state and the registration outlive the window: the window
    // goes with every key released and no client registered.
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
    void Create(const std::string& config) {
        WriteConfig(library, config);
        hook = library.create();
        ASSERT_NE(nullptr, hook);
    }
    void Register(UINT message = clientMessage) {
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, message));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    }
    // Writes the device a press and a release; returns the notifications of
    // `message` among those that came until two had come (or 5 s passed)
    // and the queue was then empty.
    std::string PressAndRelease(int id, UINT message = clientMessage) {
        size_t before = ClientLog().size(), wanted = before + 2;
        SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
        SimHid_WriteReport(id, releaseBytes, sizeof releaseBytes);
        PumpUntil(LogHas, &wanted, 5000);
        PumpMessages();
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return Show(got, message);
    }
};
HostedLibrary HostPromises::library;

// The codes of Quenvale.h are the numbers the guide's table gives and the
// system's own codes of winerror.h, so that FormatMessage has a text for
// each.
TEST(HostPromisesCodes, TheRefusalCodesAreTheSystemsOwn) {
    struct Row {
        const char* name;
        DWORD code;       // the header's macro
        DWORD documented; // the number the header and the guide give
        DWORD system;     // the winerror.h code
    } rows[] = {
        {"QUENVALE_ERROR_NO_CONFIG_FILE", QUENVALE_ERROR_NO_CONFIG_FILE, 2, ERROR_FILE_NOT_FOUND},
        {"QUENVALE_ERROR_NO_KEY_DEFINITION", QUENVALE_ERROR_NO_KEY_DEFINITION, 13,
         ERROR_INVALID_DATA},
        {"QUENVALE_ERROR_NO_DEVICE_ENTRY", QUENVALE_ERROR_NO_DEVICE_ENTRY, 1610,
         ERROR_BAD_CONFIGURATION},
        {"QUENVALE_ERROR_PATH_TOO_LONG", QUENVALE_ERROR_PATH_TOO_LONG, 206,
         ERROR_FILENAME_EXCED_RANGE},
        {"QUENVALE_ERROR_OLDER_WINDOW_STAYED", QUENVALE_ERROR_OLDER_WINDOW_STAYED, 1460,
         ERROR_TIMEOUT},
        {"QUENVALE_ERROR_INSIDE_A_STOP", QUENVALE_ERROR_INSIDE_A_STOP, 1131,
         ERROR_POSSIBLE_DEADLOCK},
        {"QUENVALE_ERROR_NO_WINDOW_CLASS", QUENVALE_ERROR_NO_WINDOW_CLASS, 1411,
         ERROR_CLASS_DOES_NOT_EXIST},
        {"a hook refused the window", ERROR_INVALID_WINDOW_HANDLE, 1400,
         ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.documented, r.code) << r.name;
        EXPECT_EQ(r.system, r.code) << r.name;
        char text[512] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      NULL, r.code, 0, text, sizeof text, NULL);
        EXPECT_GT(length, 0u) << r.name << ": FormatMessage has no text";
    }
}

// QUENVALE_CREATE_REFUSALS, from which hosts and qvtool take the causes,
// names each code of a refusal for a cause of the library's own once, with
// a cause, and no other code.
TEST(HostPromisesCodes, EveryRefusalHasItsCauseOnce) {
    struct Cause {
        DWORD code;
        const char* text;
    };
#define QV_CAUSE_ROW(code, text) {code, text},
    const Cause causes[] = {QUENVALE_CREATE_REFUSALS(QV_CAUSE_ROW)};
#undef QV_CAUSE_ROW
    const struct Row {
        const char* name;
        DWORD code;
    } rows[] = {
        {"QUENVALE_ERROR_NO_CONFIG_FILE", QUENVALE_ERROR_NO_CONFIG_FILE},
        {"QUENVALE_ERROR_NO_KEY_DEFINITION", QUENVALE_ERROR_NO_KEY_DEFINITION},
        {"QUENVALE_ERROR_NO_DEVICE_ENTRY", QUENVALE_ERROR_NO_DEVICE_ENTRY},
        {"QUENVALE_ERROR_PATH_TOO_LONG", QUENVALE_ERROR_PATH_TOO_LONG},
        {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
        {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
        {"QUENVALE_ERROR_OLDER_WINDOW_STAYED", QUENVALE_ERROR_OLDER_WINDOW_STAYED},
        {"QUENVALE_ERROR_INSIDE_A_STOP", QUENVALE_ERROR_INSIDE_A_STOP},
        {"QUENVALE_ERROR_NO_WINDOW_CLASS", QUENVALE_ERROR_NO_WINDOW_CLASS},
    };
    EXPECT_EQ(sizeof rows / sizeof rows[0], sizeof causes / sizeof causes[0]);
    for (const Row& r : rows) {
        int found = 0;
        for (const Cause& c : causes) {
            if (c.code != r.code)
                continue;
            found++;
            EXPECT_GT(strlen(c.text), 10u) << r.name;
        }
        EXPECT_EQ(1, found) << r.name;
    }
}

// A refusal by the system, and one inside a stop: NULL, the code, and one
// line for a debugger with the prefix, the cause and the code; no window
// is left, and the next create call serves.
TEST_F(HostPromises, RefusalsOfTheSystemAndInsideAStopWriteTheirLine) {
    CatchLines catcher;
    OutputDebugStringA("Quenvale_CreateWindow: no window: the test's own line\n");
    ASSERT_EQ(std::vector<std::string>{std::string(linePrefix) + "the test's own line\n"},
              catcher.Take())
        << "debugger lines are not caught in this process";

    struct Row {
        const char* name;
        DWORD* failure; // the call to fail
        DWORD code;     // with this code
        const char* cause;
    } rows[] = {
        {"the device-interface notification refused", &interfaceNotificationError,
         ERROR_SERVICE_NOT_ACTIVE, "the device-interface notification could not be registered"},
        {"the window refused with a code", &windowCreationError, ERROR_NOT_ENOUGH_MEMORY,
         "the system refused the window"},
    };
    WriteConfig(library, SlotsConfiguration(1));
    for (const Row& r : rows) {
        *r.failure = r.code;
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(nullptr, library.create()) << r.name;
        EXPECT_EQ(r.code, GetLastError()) << r.name << ": the system's own code";
        *r.failure = 0;
        EXPECT_EQ(std::vector<std::string>{std::string(linePrefix) + r.cause + " (error " +
                                           std::to_string(r.code) + ")\n"},
                  catcher.Take())
            << r.name;
        EXPECT_EQ(nullptr, FindHookWindow()) << r.name;
    }
    int id = AddDevice(1);
    Create(SlotsConfiguration(1));
    Register();
    EXPECT_EQ("(100,1)(100,0)", PressAndRelease(id)) << "the next create call serves";
    catcher.Take();

    HWND door = CreateTestWindow("QuenvalePromisesDoor", DoorProc);
    HWND inside = (HWND)1;
    DWORD insideError = 0;
    std::vector<std::string> insideLines;
    SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
    ASSERT_TRUE(InsideAStop(
        door, [&]() { SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0); },
        [&]() {
            SetLastError(0xDEADBEEF);
            inside = library.create();
            insideError = GetLastError();
            insideLines = catcher.Take();
        }));
    EXPECT_EQ(nullptr, inside);
    EXPECT_EQ((DWORD)QUENVALE_ERROR_INSIDE_A_STOP, insideError);
    ASSERT_EQ(1u, insideLines.size());
    const std::string& line = insideLines[0];
    EXPECT_EQ(0u, line.find(linePrefix)) << line;
    EXPECT_NE(std::string::npos, line.find("inside a stop")) << line;
    const std::string suffix = " (error 1131)\n";
    EXPECT_TRUE(line.size() > suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        << line;
    PumpMessages();
    EXPECT_TRUE(IsWindow(hook)) << "the refused call left the window alone";
    EXPECT_EQ(hook, FindHookWindow());
    DestroyWindow(door);
}

// What the hook window's procedure handles: each message of WM_USER or
// above, its phase (LOWORD(wParam)) and the thread that handled it.
struct Handled {
    UINT message;
    WORD phase;
    DWORD thread;
};
std::vector<Handled> handled;
SRWLOCK handledLock = SRWLOCK_INIT;
WNDPROC hookProcedure;

LRESULT CALLBACK NoteHandled(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER) {
        AcquireSRWLockExclusive(&handledLock);
        handled.push_back({message, LOWORD(wParam), GetCurrentThreadId()});
        ReleaseSRWLockExclusive(&handledLock);
    }
    return CallWindowProcA(hookProcedure, window, message, wParam, lParam);
}

// Called on the window's thread.
void WatchHook(HWND hook) {
    AcquireSRWLockExclusive(&handledLock);
    handled.clear();
    ReleaseSRWLockExclusive(&handledLock);
    hookProcedure = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)NoteHandled);
}

size_t CountEnds() {
    size_t ends = 0;
    AcquireSRWLockExclusive(&handledLock);
    for (const Handled& h : handled)
        ends += h.message == UM_REPORT_DATA && h.phase == QUENVALE_REPORT_END;
    ReleaseSRWLockExclusive(&handledLock);
    return ends;
}

bool EndsHandled(void* count) {
    return CountEnds() >= *(size_t*)count;
}

// The thread that calls create owns the window, and every message of the
// window is handled on it: the client messages other threads send and the
// reports of the device's reader. The destroy export from another thread
// while that thread pumps closes it.
struct WindowThread {
    HostedLibrary* library;
    HANDLE created, finish; // events
    HWND hook;
    DWORD id;
};

DWORD WINAPI CreateAndPump(LPVOID p) {
    WindowThread* t = (WindowThread*)p;
    t->hook = t->library->create();
    if (t->hook != NULL)
        WatchHook(t->hook);
    SetEvent(t->created);
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &t->finish, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            return 0;
        PumpMessages();
    }
}

bool ThreadEnded(void* thread) {
    return WaitForSingleObject((HANDLE)thread, 0) == WAIT_OBJECT_0;
}

DWORD WINAPI DestroyHere(LPVOID library) {
    return (DWORD)((HostedLibrary*)library)->destroy();
}

TEST_F(HostPromises, TheCreatingThreadOwnsTheWindowAndHandlesItsMessages) {
    int id = AddDevice(1);
    WriteConfig(library, SlotsConfiguration(1));
    WindowThread t = {&library, CreateEventA(NULL, TRUE, FALSE, NULL),
                      CreateEventA(NULL, TRUE, FALSE, NULL), NULL, 0};
    HANDLE thread = CreateThread(NULL, 0, CreateAndPump, &t, 0, &t.id);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.created, 10000));
    ASSERT_NE(nullptr, t.hook);
    DWORD process = 0;
    EXPECT_EQ(t.id, GetWindowThreadProcessId(t.hook, &process));
    EXPECT_EQ(GetCurrentProcessId(), process);

    hook = t.hook;
    Register(); // sent from this thread
    EXPECT_EQ("(100,1)(100,0)", PressAndRelease(id));
    EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0));
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, 5000));
    EXPECT_EQ("(100,1)(100,0)", PressAndRelease(id)) << "after the rescan";
    EXPECT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0));

    HANDLE destroyer = CreateThread(NULL, 0, DestroyHere, &library, 0, NULL);
    EXPECT_TRUE(PumpUntil(ThreadEnded, destroyer, 5000));
    DWORD destroyed = 0;
    GetExitCodeThread(destroyer, &destroyed);
    CloseHandle(destroyer);
    EXPECT_EQ(1u, destroyed);
    EXPECT_FALSE(IsWindow(t.hook));
    EXPECT_EQ(0, SimHid_ClientCount(id));
    hook = NULL;
    SetEvent(t.finish);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));

    size_t reports = 0, others = 0;
    for (const Handled& h : handled) {
        EXPECT_EQ(t.id, h.thread) << "message " << std::hex << h.message << " on another thread";
        reports += h.message == UM_REPORT_DATA;
        others += h.message != UM_REPORT_DATA;
    }
    EXPECT_GE(reports, 3u * 4) << "four reports, in three phases or more each";
    EXPECT_GE(others, 4u) << "register, enable, rescan, unregister, close";
    CloseHandle(thread);
    CloseHandle(t.created);
    CloseHandle(t.finish);
}

// A key event reaches the client as a posted message: it waits in the
// client's queue until the client's thread takes it, in the order of the
// events, with the 16-bit key code zero-extended in wParam and the count in
// lParam.
TEST_F(HostPromises, KeyEventsArePostedInOrderWithTheirCodesWhole) {
    Create(codesConfig);
    Register();
    struct Row {
        const char* name;
        std::vector<BYTE> report;
        const char* events;
    } rows[] = {
        {"FFFF pressed", {0x01}, "(FFFF,1)"},
        {"FFFF repeats", {0x01}, "(FFFF,2)"},
        {"FFFF released, 8000 pressed", {0x02}, "(FFFF,0)(8000,1)"},
        {"8000 released, 0001 pressed", {0x03}, "(8000,0)(1,1)"},
        {"0001 released", {0x00}, "(1,0)"},
    };
    for (const Row& r : rows) {
        ClientLog().clear();
        SendReport(hook, 1, r.report);
        EXPECT_TRUE(ClientLog().empty()) << r.name << ": nothing before the queue is handled";
        EXPECT_NE(0u, HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE)
            << r.name << ": posted to the client's queue";
        MSG msg;
        if (strlen(r.events) > 0) {
            EXPECT_TRUE(PeekMessageA(&msg, client, clientMessage, clientMessage, PM_NOREMOVE))
                << r.name;
        }
        PumpMessages();
        EXPECT_EQ(r.events, Show(ClientLog(), clientMessage)) << r.name;
    }
}

// UM_ENABLE_NOTIFY: any non-zero wParam, whole in 64 bits, switches the
// notifications on, 0 off; it works before a registration too, and the
// registration keeps the setting it finds. Each row also registers one of
// the numbers clients really use.
TEST_F(HostPromises, TheNotificationSwitchAndTheNumbersClientsUse) {
    int id = AddDevice(1);
    Create(SlotsConfiguration(1));
    WatchHook(hook);
    const UINT registered = RegisterWindowMessageA("Quenvale host promises key event");
    ASSERT_GE(registered, 0xC000u);
    struct Row {
        const char* name;
        UINT message;      // the client's notification number
        bool switchFirst;  // UM_ENABLE_NOTIFY before UM_REGISTER_CLIENT
        WPARAM enable;     // its wParam
        const char* notes; // what the client receives for a press and a release
    } rows[] = {
        {"1 after the registration", WM_APP + 1, false, 1, "(100,1)(100,0)"},
        {"2", WM_APP + 1, false, 2, "(100,1)(100,0)"},
        {"0xFFFFFFFF", registered, false, 0xFFFFFFFF, "(100,1)(100,0)"},
#ifdef _WIN64
        {"only a bit above the low 32", registered, false, (WPARAM)1 << 32, "(100,1)(100,0)"},
        {"the top bit", WM_USER, false, (WPARAM)1 << 63, "(100,1)(100,0)"},
#endif
        {"0 after the registration", WM_APP + 1, false, 0, ""},
        {"1 before the registration", registered, true, 1, "(100,1)(100,0)"},
        {"0 before the registration", WM_USER, true, 0, ""},
        {"a registered number", registered, false, 1, "(100,1)(100,0)"},
        {"WM_USER, the lowest", WM_USER, false, 1, "(100,1)(100,0)"},
    };
    for (const Row& r : rows) {
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0); // notifications off
        if (r.switchFirst) {
            EXPECT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, r.enable, 0)) << r.name;
        }
        EXPECT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, r.message)) << r.name;
        if (!r.switchFirst) {
            EXPECT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, r.enable, 0)) << r.name;
        }
        ClientLog().clear();
        if (strlen(r.notes) > 0) {
            EXPECT_EQ(r.notes, PressAndRelease(id, r.message)) << r.name;
        } else {
            // Nothing comes: once both reports have been evaluated, a
            // marker posted after them arrives alone.
            size_t ends = CountEnds() + 2;
            SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
            SimHid_WriteReport(id, releaseBytes, sizeof releaseBytes);
            EXPECT_TRUE(PumpUntil(EndsHandled, &ends, 5000)) << r.name << ": the reports";
            PostMessageA(client, clientMessage, 0xAA, 0);
            size_t one = 1;
            PumpUntil(LogHas, &one, 5000);
            EXPECT_EQ("(AA,0)", Show(ClientLog(), clientMessage) + Show(ClientLog(), r.message))
                << r.name;
        }
    }
}

// UM_CLOSE_HOOK: the result is 0; with the guard in wParam, whole in 64
// bits, a host's close (lParam 0, or any value outside the take-over
// tickets' range) closes the window, and a value of that range closes it
// only while a create call waits for it, which none does here. Any other
// wParam is ignored.
TEST_F(HostPromises, TheClosesAWindowAccepts) {
    const WPARAM guard = QUENVALE_CLOSE_GUARD;
    struct Row {
        const char* name;
        WPARAM wParam;
        LPARAM lParam;
        bool closes;
    } rows[] = {
        {"0, a host's close", guard, 0, true},
        {"1", guard, 1, true},
        {"0xBFFF, below the tickets", guard, 0xBFFF, true},
        {"0x10000, above the tickets", guard, 0x10000, true},
        {"-1", guard, (LPARAM)-1, true},
        {"0xC000, a ticket no call waits for", guard, 0xC000, false},
        {"0xFFFF, a ticket no call waits for", guard, 0xFFFF, false},
        {"another wParam", 0x1234, 0, false},
        {"wParam 0", 0, 0, false},
        {"the guard's complement", ~guard, 0, false},
#ifdef _WIN64
        {"0xC000 with a bit above 32", guard, (LPARAM)((ULONG_PTR)1 << 32 | 0xC000), true},
        {"the guard with a bit above 32", guard | (WPARAM)1 << 32, 0, false},
#endif
    };
    for (const Row& r : rows) {
        Create(codesConfig);
        EXPECT_EQ(0, SendMessageA(hook, UM_CLOSE_HOOK, r.wParam, r.lParam)) << r.name;
        PumpMessages();
        EXPECT_EQ(r.closes, !IsWindow(hook)) << r.name;
        EXPECT_EQ(r.closes, FindHookWindow() == NULL) << r.name;
        Destroy();
    }
}

// Every phase of UM_REPORT_DATA answers 1, a byte from position 256 on is
// ignored, and an end with count 0 evaluates 256 bytes.
TEST_F(HostPromises, TheReportPhasesAnswerOne) {
    Create(codesConfig);
    Register();
    struct Row {
        const char* name;
        WORD phase;
        WORD position; // the position, or the count of an end
        BYTE value;
        const char* events; // what the client has received after the phase
    } rows[] = {
        {"begin", QUENVALE_REPORT_BEGIN, 0, 0, ""},
        {"byte 0", QUENVALE_REPORT_BYTE, 0, 0x01, ""},
        {"byte 256, ignored", QUENVALE_REPORT_BYTE, 256, 0x02, ""},
        {"byte 0xFFFF, ignored", QUENVALE_REPORT_BYTE, 0xFFFF, 0x03, ""},
        {"end of 0, which means 256", QUENVALE_REPORT_END, 0, 0, "(FFFF,1)"},
        {"begin again", QUENVALE_REPORT_BEGIN, 0, 0, "(FFFF,1)"},
        {"end of 1 zero byte", QUENVALE_REPORT_END, 1, 0, "(FFFF,1)(FFFF,0)"},
    };
    ClientLog().clear();
    for (const Row& r : rows) {
        LPARAM lParam = r.phase == QUENVALE_REPORT_BYTE  ? ReportPhaseLParam(r.position, r.value)
                        : r.phase == QUENVALE_REPORT_END ? ReportPhaseLParam(r.position, 0)
                                                         : 0;
        EXPECT_EQ(1, SendMessageA(hook, UM_REPORT_DATA, ReportPhaseWParam(1, r.phase), lParam))
            << r.name;
        PumpMessages();
        EXPECT_EQ(r.events, Show(ClientLog(), clientMessage)) << r.name;
    }
}

// The destroy export returns 1 in every case, after its pause of 50 ms:
// with a window, without one, after the window was closed, and on another
// thread.
TEST_F(HostPromises, DestroyReturnsOneAfterItsPauseInEveryCase) {
    struct Row {
        const char* name;
        const char* before; // "create", "close hook", "close box" or "" (no window)
        bool otherThread;
    } rows[] = {
        {"its own window", "create", false},
        {"no window at all", "", false},
        {"a window closed with UM_CLOSE_HOOK", "close hook", false},
        {"a window closed with its close box", "close box", false},
        {"no window, on another thread", "", true},
    };
    for (const Row& r : rows) {
        if (strcmp(r.before, "") != 0)
            Create(codesConfig);
        if (strcmp(r.before, "close hook") == 0)
            SendMessageA(hook, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0);
        if (strcmp(r.before, "close box") == 0)
            SendMessageA(hook, WM_CLOSE, 0, 0);
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        DWORD result = 0;
        if (r.otherThread) {
            HANDLE thread = CreateThread(NULL, 0, DestroyHere, &library, 0, NULL);
            PumpUntil(ThreadEnded, thread, 5000);
            GetExitCodeThread(thread, &result);
            CloseHandle(thread);
        } else {
            result = (DWORD)library.destroy();
        }
        QueryPerformanceCounter(&end);
        LONGLONG ms = (end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
        EXPECT_EQ(1u, result) << r.name;
        EXPECT_GE(ms, 45) << r.name << ": the pause";
        EXPECT_EQ(nullptr, FindHookWindow()) << r.name;
        hook = NULL;
    }
}

// A modal dialog or a message box on the window's thread: its loop handles
// the reader's reports and the client's notifications. A timer of this
// thread ends the loop once both notifications have come (or 5 s passed).
// Under Wine 8 and Xvfb each box takes about 2 s to go after its IDOK; the
// test waits for the loop to end, not for a time.
struct Modal {
    HWND dialog;    // the dialog or message box, once it is up
    DWORD started;  // GetTickCount at the start of the loop
    bool answered;  // both notifications came inside the loop
    UINT_PTR timer; // the thread timer
} modal;

BOOL CALLBACK FindMessageBox(HWND window, LPARAM) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") != 0)
        return TRUE;
    modal.dialog = window;
    return FALSE;
}

void CALLBACK EndTheModalLoop(HWND, UINT, UINT_PTR, DWORD) {
    modal.answered = ClientLog().size() >= 2;
    if (!modal.answered && GetTickCount() - modal.started < 5000)
        return;
    if (modal.dialog == NULL)
        EnumThreadWindows(GetCurrentThreadId(), FindMessageBox, 0);
    if (modal.dialog == NULL)
        return;
    KillTimer(NULL, modal.timer);
    PostMessageA(modal.dialog, WM_COMMAND, IDOK, 0);
}

INT_PTR CALLBACK EmptyDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        modal.dialog = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

TEST_F(HostPromises, AModalLoopOnTheWindowsThreadServes) {
    int id = AddDevice(1);
    Create(SlotsConfiguration(1));
    Register();
    struct Row {
        const char* name;
        bool dialog; // a dialog box; false: a message box
    } rows[] = {{"a modal dialog", true}, {"a message box", false}};
    for (const Row& r : rows) {
        ClientLog().clear();
        modal = Modal{NULL, GetTickCount(), false, 0};
        modal.timer = SetTimer(NULL, 0, 20, EndTheModalLoop);
        ASSERT_NE(0u, modal.timer) << r.name;
        // Read by the reader now; delivered only once the loop below runs.
        SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
        SimHid_WriteReport(id, releaseBytes, sizeof releaseBytes);
        if (r.dialog) {
            struct alignas(4) {
                DLGTEMPLATE head;
                WORD menu, windowClass, title;
            } empty = {};
            empty.head.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
            empty.head.cx = 80;
            empty.head.cy = 40;
            DialogBoxIndirectParamA(GetModuleHandleA(NULL), &empty.head, NULL, EmptyDialog, 0);
        } else {
            MessageBoxA(NULL, "inside a message box", "host promises", MB_OK);
        }
        KillTimer(NULL, modal.timer);
        EXPECT_TRUE(modal.answered) << r.name;
        EXPECT_EQ("(100,1)(100,0)", Show(ClientLog(), clientMessage)) << r.name;
    }
}

// While the window stops a reader (here in a rescan, with the reader
// part-way through a report), the client messages are answered at once
// and in effect at once; the client registered inside the stop receives
// the device's events after it.
TEST_F(HostPromises, ClientMessagesInsideAStopAreAnsweredAtOnce) {
    int id = AddDevice(1);
    Create(SlotsConfiguration(1));
    Register();
    HWND door = CreateTestWindow("QuenvalePromisesDoor", DoorProc);
    HWND next = CreateClientWindow();
    const UINT nextMessage = clientMessage + 1;
    struct Row {
        const char* name;
        UINT message;
        HWND window;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {"register another while one is registered", UM_REGISTER_CLIENT, next, nextMessage, 0},
        {"unregister the registered one", UM_UNREGISTER_CLIENT, client, 0, 1},
        {"unregister it again", UM_UNREGISTER_CLIENT, client, 0, 0},
        {"register the other", UM_REGISTER_CLIENT, next, nextMessage, 1},
        {"register it again", UM_REGISTER_CLIENT, next, nextMessage, 0},
        {"enable", UM_ENABLE_NOTIFY, (HWND)1, 0, 1},
    };
    std::vector<LRESULT> results;
    ClientLog().clear();
    SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
    ASSERT_TRUE(InsideAStop(
        door, [&]() { SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0); },
        [&]() {
            for (const Row& r : rows)
                results.push_back(SendMessageA(hook, r.message, (WPARAM)r.window, r.lParam));
        }));
    ASSERT_EQ(sizeof rows / sizeof rows[0], results.size());
    for (size_t k = 0; k < results.size(); k++)
        EXPECT_EQ(rows[k].expected, results[k]) << rows[k].name;
    // The report in delivery during the stop went to the client registered
    // inside it; the rescan has rebound the device by now.
    EXPECT_EQ(1, SimHid_ClientCount(id)) << "rebound by the rescan";
    SimHid_WriteReport(id, releaseBytes, sizeof releaseBytes);
    SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
    SimHid_WriteReport(id, releaseBytes, sizeof releaseBytes);
    size_t wanted = 4;
    PumpUntil(
        [](void* n) {
            size_t count = 0;
            for (const Notification& note : ClientLog())
                count += note.message == clientMessage + 1;
            return count >= *(size_t*)n;
        },
        &wanted, 5000);
    PumpMessages();
    EXPECT_EQ("(100,1)(100,0)(100,1)(100,0)", Show(ClientLog(), nextMessage));
    EXPECT_EQ("", Show(ClientLog(), clientMessage)) << "the client unregistered inside the stop";
    EXPECT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)next, 0));
    DestroyWindow(next);
    DestroyWindow(door);
}

// Devices are opened for shared reading and writing and only ever read;
// nothing reaches the user: the library imports no call that shows a
// message box, writes to a console or a file, or writes to a device, it
// creates no file, and a refused create leaves the folder as it was.
TEST_F(HostPromises, DevicesAreOnlyReadAndNothingReachesTheUser) {
    // The MinGW runtime linked into the DLL imports fwrite and vfprintf for
    // its own start-up failure report (a pseudo-relocation it cannot apply),
    // which runs before any code of the library.
    const char* const forbidden[] = {
        "user32.dll!MessageBoxA",
        "user32.dll!MessageBoxW",
        "user32.dll!MessageBoxExA",
        "user32.dll!MessageBoxExW",
        "user32.dll!MessageBoxIndirectA",
        "user32.dll!MessageBoxIndirectW",
        "user32.dll!DialogBoxParamA",
        "user32.dll!DialogBoxIndirectParamA",
        "user32.dll!CreateDialogParamA",
        "kernel32.dll!AllocConsole",
        "kernel32.dll!AttachConsole",
        "kernel32.dll!WriteConsoleA",
        "kernel32.dll!WriteConsoleW",
        "kernel32.dll!GetStdHandle",
        "kernel32.dll!WriteFile",
        "kernel32.dll!WriteFileEx",
        "kernel32.dll!DeviceIoControl",
        "kernel32.dll!WritePrivateProfileStringA",
        "kernel32.dll!WritePrivateProfileStringW",
        "msvcrt.dll!printf",
        "msvcrt.dll!puts",
        "msvcrt.dll!fopen",
        "msvcrt.dll!_wfopen",
        "hid.dll!HidD_SetOutputReport",
        "hid.dll!HidD_SetFeature",
    };
    std::vector<std::string> imports = ImportedFunctions(library.module);
    ASSERT_FALSE(imports.empty());
    for (const char* name : forbidden) {
        bool found = false;
        for (const std::string& i : imports)
            found = found || i == name;
        EXPECT_FALSE(found) << name << " is imported";
    }

    auto folderFiles = []() {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((library.folder + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0)
                    names.push_back(data.cFileName);
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        return names;
    };
    AcquireSRWLockExclusive(&fileOpensLock);
    fileOpens.clear();
    ReleaseSRWLockExclusive(&fileOpensLock);
    int id = AddDevice(1);
    Create(SlotsConfiguration(1));
    Register();
    EXPECT_EQ("(100,1)(100,0)", PressAndRelease(id));
    EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0));
    Destroy();
    DeleteFileA((library.folder + "\\Quenvale.CFG").c_str());
    std::vector<std::string> before = folderFiles();
    EXPECT_EQ(nullptr, library.create()) << "no Quenvale.CFG";
    EXPECT_EQ(before, folderFiles()) << "the refusal left the folder as it was";

    char device[MAX_PATH];
    SimHid_GetDevicePath(id, device, sizeof device);
    int deviceOpens = 0;
    AcquireSRWLockExclusive(&fileOpensLock);
    for (const FileOpen& f : fileOpens) {
        EXPECT_EQ((DWORD)OPEN_EXISTING, f.disposition) << f.path << ": may create a file";
        // Devices are opened read-write, as the platform needs for HID
        // calls; any other file only for reading.
        if (lstrcmpiA(f.path.c_str(), device) != 0) {
            EXPECT_EQ(0u, f.access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE))
                << f.path << ": opened for writing";
            continue;
        }
        deviceOpens++;
        EXPECT_EQ((DWORD)(FILE_SHARE_READ | FILE_SHARE_WRITE), f.share) << f.path;
    }
    ReleaseSRWLockExclusive(&fileOpensLock);
    EXPECT_GE(deviceOpens, 2) << "opened at the create and at the rescan";
}

// A process loads only a DLL of its own width: the other build's
// Quenvale.dll is refused with ERROR_BAD_EXE_FORMAT.
TEST(HostPromisesWidth, TheOtherWidthsLibraryIsRefused) {
    char other[MAX_PATH] = {};
    GetEnvironmentVariableA("QV_OTHER_WIDTH_DLL", other, sizeof other);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(other))
        << "the other width's build is missing: '" << other << "' (tools/test.sh builds both)";
    SetLastError(0xDEADBEEF);
    HMODULE module = LoadLibraryA(other);
    DWORD error = GetLastError();
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ((DWORD)ERROR_BAD_EXE_FORMAT, error);
    if (module != NULL)
        FreeLibrary(module);
}

} // namespace
