// Behaviours of the service through the shipped DLL that only show with a
// view of its inside: the desktop's take-over lock of a creator that was
// killed holding it; a take-over close and the window's end that come in
// while a pass waits for a reader; passes that follow passes; a burst of
// arrivals; and the readers' pause after failed reads.
//
// The view comes from the loaded DLL's import table (the DLL itself is the
// build's file, unchanged):
//  - each wait of a stop on the window's thread (the unbounded wait that
//    handles sent messages while a reader ends) first runs the next of the
//    test's scripted events, on that thread and inside that wait, as a
//    handler that came in through it would;
//  - every hook window the DLL makes is subclassed, and what the DLL posts
//    to it is counted until the window has handled it, so that a test sees
//    how many of each of its own messages were queued at once;
//  - the take-over lock's name, the threads the DLL starts, its device
//    notifications, the pauses of a create call's take-over and the reads
//    and bounded waits of a reader are seen or scripted.
// Wine sends no device broadcasts, so the tests send WM_DEVICECHANGE and
// WM_POWERBROADCAST to the hook window as the system would.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/import_table.h"
#include "support/stop_door.h"
#include "support/test_host.h"
#include "support/slots_config.h"

namespace {

DWORD windowThread; // the thread of the test's hook windows (the test's own)

// --- A stop's wait ------------------------------------------------------

// What comes in at a stop's wait, or what the test sends itself.
enum EventKind {
    REMOVAL, // the removal broadcast of a device's handle
    SUSPEND,
    RESUME,
    RESCAN,  // UM_RESCAN_DEVICES
    DESTROY, // the host destroys the window (DestroyWindow on its thread)
};
struct Event {
    EventKind kind;
    int device; // device number of a removal
};

typedef DWORD(WINAPI* MsgWaitFn)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
MsgWaitFn realMsgWait;
std::deque<std::function<void()>> inStops; // run one at each next stop's wait
bool inStopsArmed;                         // only between a test's arming and its disarming
// The library's one bounded wait that handles sent messages is a create
// call's for the desktop's take-over lock: on `lockWaiter` it sets
// `lockWaitBegun`.
DWORD lockWaiter;
HANDLE lockWaitBegun;

// The library's waits that handle sent messages without a bound are its
// stops' and its exports' lock; the lock is waited for only by export
// calls, which a test makes while it is disarmed.
DWORD WINAPI ActingMsgWait(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                           DWORD flags) {
    if (timeoutMs != INFINITE && GetCurrentThreadId() == lockWaiter)
        SetEvent(lockWaitBegun);
    if (inStopsArmed && timeoutMs == INFINITE && GetCurrentThreadId() == windowThread &&
        !inStops.empty()) {
        std::function<void()> action = inStops.front();
        inStops.pop_front();
        action();
    }
    return realMsgWait(count, handles, timeoutMs, wakeMask, flags);
}

// Handles the messages other threads send to this one until every one of
// `objects` is signalled, as the library's stop does (it is not the
// library's wait, so it runs no scripted event).
bool HandleSendsUntil(const std::vector<HANDLE>& objects, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (WaitForMultipleObjects((DWORD)objects.size(), objects.data(), TRUE, 0) == WAIT_TIMEOUT) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjectsEx(0, NULL, 20, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

// --- The library's posts to its window -----------------------------------

typedef BOOL(WINAPI* PostFn)(HWND, UINT, WPARAM, LPARAM);
PostFn realPost;
SRWLOCK postLock = SRWLOCK_INIT;
std::map<UINT, int> queuedPosts; // posted to a hook window and not yet handled, by message
std::map<UINT, int> mostQueued;  // the most of each that were queued at once

bool IsHookWindow(HWND window) {
    char name[64] = {};
    return GetClassNameA(window, name, sizeof name) != 0 &&
           lstrcmpA(name, QUENVALE_WINDOW_CLASS) == 0;
}

// Counted before the post: the window's thread may handle it before the
// call returns.
BOOL WINAPI CountedPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool counted = IsHookWindow(window);
    if (counted) {
        AcquireSRWLockExclusive(&postLock);
        int n = ++queuedPosts[message];
        if (n > mostQueued[message])
            mostQueued[message] = n;
        ReleaseSRWLockExclusive(&postLock);
    }
    BOOL posted = realPost(window, message, wParam, lParam);
    if (counted && !posted) {
        AcquireSRWLockExclusive(&postLock);
        queuedPosts[message]--;
        ReleaseSRWLockExclusive(&postLock);
    }
    return posted;
}

int QueuedPosts() {
    AcquireSRWLockExclusive(&postLock);
    int n = 0;
    for (const auto& q : queuedPosts)
        n += q.second;
    ReleaseSRWLockExclusive(&postLock);
    return n;
}

// Each message that was queued more than once at a time, and how often.
std::string QueuedMoreThanOnce() {
    AcquireSRWLockExclusive(&postLock);
    std::string s;
    for (const auto& m : mostQueued) {
        char line[64];
        snprintf(line, sizeof line, "message 0x%X queued %d times at once; ", m.first, m.second);
        if (m.second > 1)
            s += line;
    }
    ReleaseSRWLockExclusive(&postLock);
    return s;
}

void ForgetPosts() {
    AcquireSRWLockExclusive(&postLock);
    queuedPosts.clear();
    mostQueued.clear();
    ReleaseSRWLockExclusive(&postLock);
}

// --- The hook windows ------------------------------------------------------

typedef HWND(WINAPI* CreateWindowFn)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                                     HINSTANCE, LPVOID);
CreateWindowFn realCreateWindow;
WNDPROC hookProcedure;       // the class's procedure, the same for every hook window
HANDLE takeOverCloseHandled; // set once a window has handled a take-over close

// The tests send none of the library's own messages, so a queued one of
// them that reaches the procedure outside a send is one that was posted.
LRESULT CALLBACK SeeHookMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!InSendMessage()) {
        AcquireSRWLockExclusive(&postLock);
        auto q = queuedPosts.find(message);
        if (q != queuedPosts.end() && q->second > 0)
            q->second--;
        ReleaseSRWLockExclusive(&postLock);
    }
    LRESULT result = CallWindowProcA(hookProcedure, window, message, wParam, lParam);
    if (message == UM_CLOSE_HOOK && wParam == QUENVALE_CLOSE_GUARD && lParam != 0)
        SetEvent(takeOverCloseHandled);
    return result;
}

HWND WINAPI SubclassedCreateWindow(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                                   int x, int y, int width, int height, HWND parent, HMENU menu,
                                   HINSTANCE instance, LPVOID parameter) {
    HWND window = realCreateWindow(exStyle, className, title, style, x, y, width, height, parent,
                                   menu, instance, parameter);
    if (window != NULL)
        hookProcedure = (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)SeeHookMessages);
    return window;
}

// --- Threads, notifications, the take-over lock ---------------------------

typedef HANDLE(WINAPI* CreateThreadFn)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                       LPVOID, DWORD, LPDWORD);
CreateThreadFn realCreateThread;
SRWLOCK threadLock = SRWLOCK_INIT;
std::vector<HANDLE> libraryThreads; // a handle of each thread the library started

HANDLE WINAPI RecordedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                   LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                   LPDWORD id) {
    HANDLE thread = realCreateThread(security, stack, start, parameter, flags, id);
    HANDLE copy = NULL;
    if (thread != NULL && DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy,
                                          SYNCHRONIZE, FALSE, 0)) {
        AcquireSRWLockExclusive(&threadLock);
        libraryThreads.push_back(copy);
        ReleaseSRWLockExclusive(&threadLock);
    }
    return thread;
}

// How many of the library's threads still run after waiting for them.
int LibraryThreadsRunning(DWORD timeoutMs) {
    AcquireSRWLockExclusive(&threadLock);
    std::vector<HANDLE> threads = libraryThreads;
    ReleaseSRWLockExclusive(&threadLock);
    int running = 0;
    DWORD start = GetTickCount();
    for (HANDLE t : threads) {
        DWORD spent = GetTickCount() - start;
        if (WaitForSingleObject(t, spent < timeoutMs ? timeoutMs - spent : 0) != WAIT_OBJECT_0)
            running++;
    }
    return running;
}

void ForgetLibraryThreads() {
    AcquireSRWLockExclusive(&threadLock);
    for (HANDLE t : libraryThreads)
        CloseHandle(t);
    libraryThreads.clear();
    ReleaseSRWLockExclusive(&threadLock);
}

typedef HDEVNOTIFY(WINAPI* RegisterNotificationFn)(HANDLE, LPVOID, DWORD);
typedef BOOL(WINAPI* UnregisterNotificationFn)(HDEVNOTIFY);
RegisterNotificationFn realRegister;
UnregisterNotificationFn realUnregister;
volatile LONG liveNotifications; // registrations the library holds

HDEVNOTIFY WINAPI CountedRegister(HANDLE recipient, LPVOID filter, DWORD flags) {
    HDEVNOTIFY n = realRegister(recipient, filter, flags);
    if (n != NULL)
        InterlockedIncrement(&liveNotifications);
    return n;
}

BOOL WINAPI CountedUnregister(HDEVNOTIFY n) {
    BOOL released = realUnregister(n);
    if (released)
        InterlockedDecrement(&liveNotifications);
    return released;
}

typedef HANDLE(WINAPI* CreateMutexFn)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
CreateMutexFn realCreateMutex;
char lockName[256]; // the name of the one named mutex the library makes: the take-over lock

HANDLE WINAPI NamedCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
    if (name != NULL)
        lstrcpynA(lockName, name, sizeof lockName);
    return realCreateMutex(security, owned, name);
}

// A create call's take-over pauses 10 ms between its looks at an older
// window and gives up after 200 pauses. On the creator's thread the first
// pause lasts until a window has handled the call's close; with
// `givesUpAtOnce` the others pass at once, so the call gives up as soon as
// its close is in.
typedef VOID(WINAPI* SleepFn)(DWORD);
SleepFn realSleep;
struct CreatorPauses {
    DWORD thread;       // the creating thread; 0: none
    bool givesUpAtOnce; // the pauses after the first take no time
    int pauses;         // pauses so far
} creatorPauses;

VOID WINAPI GatedSleep(DWORD ms) {
    if (creatorPauses.thread != 0 && GetCurrentThreadId() == creatorPauses.thread && ms == 10) {
        if (creatorPauses.pauses++ == 0)
            WaitForSingleObject(takeOverCloseHandled, 10000);
        if (creatorPauses.givesUpAtOnce)
            return;
    }
    realSleep(ms);
}

// --- A reader's reads and pauses -----------------------------------------

// One letter per read of the reader from the window's creation on: 'F'
// fails as a read of an unplugged device does, 'R' reads. Every read after
// them reads. The reader's bounded waits (its pauses after failures) are
// recorded and end at once.
typedef BOOL(WINAPI* ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef DWORD(WINAPI* WaitFn)(HANDLE, DWORD);
ReadFileFn realReadFile;
WaitFn realWait;
struct ReadScript {
    bool active;
    std::string reads;
    volatile LONG made;        // reads made so far
    volatile DWORD reader;     // the thread whose read failed
    HANDLE past;               // set when the first read after the script is made
    std::vector<DWORD> pauses; // timeouts of the reader's bounded waits, in ms
} readScript;

BOOL WINAPI ScriptedReadFile(HANDLE device, LPVOID buffer, DWORD length, LPDWORD bytesRead,
                             LPOVERLAPPED overlapped) {
    if (readScript.active) {
        LONG k = InterlockedIncrement(&readScript.made) - 1;
        if (k < (LONG)readScript.reads.size() && readScript.reads[k] == 'F') {
            readScript.reader = GetCurrentThreadId();
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return FALSE;
        }
        if (k == (LONG)readScript.reads.size())
            SetEvent(readScript.past);
    }
    return realReadFile(device, buffer, length, bytesRead, overlapped);
}

DWORD WINAPI RecordedWait(HANDLE object, DWORD timeoutMs) {
    if (readScript.active && GetCurrentThreadId() == readScript.reader && timeoutMs != 0 &&
        timeoutMs != INFINITE) {
        readScript.pauses.push_back(timeoutMs);
        timeoutMs = 0;
    }
    return realWait(object, timeoutMs);
}

bool PatchLibraryImports(HMODULE module) {
    realMsgWait = (MsgWaitFn)PatchImport(module, "user32.dll", "MsgWaitForMultipleObjectsEx",
                                         (void*)ActingMsgWait);
    realPost = (PostFn)PatchImport(module, "user32.dll", "PostMessageA", (void*)CountedPost);
    realCreateWindow = (CreateWindowFn)PatchImport(module, "user32.dll", "CreateWindowExA",
                                                   (void*)SubclassedCreateWindow);
    realCreateThread = (CreateThreadFn)PatchImport(module, "kernel32.dll", "CreateThread",
                                                   (void*)RecordedCreateThread);
    realRegister = (RegisterNotificationFn)PatchImport(
        module, "user32.dll", "RegisterDeviceNotificationA", (void*)CountedRegister);
    realUnregister = (UnregisterNotificationFn)PatchImport(
        module, "user32.dll", "UnregisterDeviceNotification", (void*)CountedUnregister);
    realCreateMutex =
        (CreateMutexFn)PatchImport(module, "kernel32.dll", "CreateMutexA", (void*)NamedCreateMutex);
    realSleep = (SleepFn)PatchImport(module, "kernel32.dll", "Sleep", (void*)GatedSleep);
    realReadFile =
        (ReadFileFn)PatchImport(module, "kernel32.dll", "ReadFile", (void*)ScriptedReadFile);
    realWait =
        (WaitFn)PatchImport(module, "kernel32.dll", "WaitForSingleObject", (void*)RecordedWait);
    return realMsgWait && realPost && realCreateWindow && realCreateThread && realRegister &&
           realUnregister && realCreateMutex && realSleep && realReadFile && realWait;
}

// --- Devices, configuration ---------------------------------------------

const UINT clientMessage = WM_USER + 730;
const BYTE pressBytes[] = {0x03, 0x0D, 0x00, 0x00};
const BYTE releaseBytes[] = {0x03, 0x00, 0x00, 0x00};

int AddDevice(int deviceNumber) {
    SimHidDevice d = SimHidDescription((USHORT)(0x100 + deviceNumber), 1, 0x0C, 1, 4, {3});
    return SimHid_AddDevice(&d);
}

std::string DevicePath(int id) {
    char path[MAX_PATH];
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

struct Until {
    std::function<bool()> done;
};
bool PumpUntilTrue(std::function<bool()> done, DWORD timeoutMs) {
    Until u = {done};
    return PumpUntil([](void* c) { return ((Until*)c)->done(); }, &u, timeoutMs);
}

// The device has `count` open handles (0: none), once its pipe server has
// seen the library's opens and closes.
bool OpenHandlesBecome(int id, int count) {
    if (count == 0)
        return SimHid_WaitForClients(id, 0, 5000) != FALSE;
    return SimHid_WaitForClients(id, count, 5000) && SimHid_ClientCount(id) == count;
}

void PumpUntilSet(HANDLE event) {
    while (MsgWaitForMultipleObjects(1, &event, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        PumpMessages();
}

class ServiceBehaviour : public ::testing::Test {
  protected:
    static HostedLibrary library;
    HWND hook = NULL;
    HWND client = NULL;
    std::vector<int> ids; // simulated device of each device number - 1; -1 none

    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("behaviour"), &library));
        ASSERT_TRUE(PatchLibraryImports(library.module));
        takeOverCloseHandled = CreateEventA(NULL, TRUE, FALSE, NULL);
        readScript.past = CreateEventA(NULL, TRUE, FALSE, NULL);
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
        CloseHandle(takeOverCloseHandled);
        CloseHandle(readScript.past);
        ForgetLibraryThreads();
    }
    void SetUp() override {
        windowThread = GetCurrentThreadId();
        SimHid_RemoveAll();
        client = CreateClientWindow();
        ClientLog().clear();
        inStops.clear();
        inStopsArmed = false;
        ForgetPosts();
        ForgetLibraryThreads();
        ResetEvent(takeOverCloseHandled);
    }
    void TearDown() override {
        inStopsArmed = false;
        inStops.clear();
        readScript.active = false;
        Destroy();
        DestroyWindow(client);
        SimHid_RemoveAll();
        PumpMessages();
        EXPECT_EQ(0, (LONG)liveNotifications) << "device notifications left registered";
        liveNotifications = 0; // an earlier test's leak is that test's failure
    }
    void Destroy() {
        if (hook != NULL && IsWindow(hook)) {
            ReleaseAll();
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        }
        library.destroy();
        hook = NULL;
        PumpMessages();
        ClientLog().clear();
    }
    // An empty report releases whatever is held, so that the next window
    // starts released.
    void ReleaseAll() {
        SendReport(hook, 1, {});
        PumpMessages();
        ClientLog().clear();
    }
    void Register() {
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    }
    // Configures `slots` slots, plugs in devices 1 to `present` and creates
    // the window with this test's client registered and enabled.
    void Create(int slots, int present) {
        WriteConfig(library, SlotsConfiguration(slots));
        ids.assign(slots, -1);
        for (int d = 1; d <= present; d++)
            ids[d - 1] = AddDevice(d);
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        Register();
    }
    HANDLE Handle(int deviceNumber) {
        return SimHid_LastOpenedHandle(ids[deviceNumber - 1]);
    }
    void Send(const Event& e) {
        switch (e.kind) {
        case REMOVAL:
            SendRemoval(hook, Handle(e.device));
            break;
        case SUSPEND:
            SendPower(hook, PBT_APMSUSPEND);
            break;
        case RESUME:
            SendPower(hook, PBT_APMRESUMEAUTOMATIC);
            break;
        case RESCAN:
            SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0);
            break;
        case DESTROY:
            DestroyWindow(hook);
            break;
        }
    }
    // `sent` are sent at once, one after the other and without handling the
    // queue in between; `inside` come in at the stops' waits, one at each,
    // in the order the waits come.
    void Script(const std::vector<Event>& sent, const std::vector<Event>& inside) {
        for (const Event& e : inside)
            inStops.push_back([this, e]() { Send(e); });
        inStopsArmed = true;
        for (const Event& e : sent)
            Send(e);
    }
    // Handles the queue until every post of the library to its window has
    // been handled: a pass posts the next before it returns.
    bool Settle() {
        return PumpUntilTrue([]() { return QueuedPosts() == 0; }, 5000);
    }
    // Presses and releases the key of device `deviceNumber` on its device;
    // returns the notifications that came.
    std::string PressAndRelease(int deviceNumber) {
        size_t before = ClientLog().size();
        SimHid_WriteReport(ids[deviceNumber - 1], pressBytes, sizeof pressBytes);
        SimHid_WriteReport(ids[deviceNumber - 1], releaseBytes, sizeof releaseBytes);
        PumpUntilTrue([before]() { return ClientLog().size() >= before + 2; }, 5000);
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return ShowLog(got, clientMessage);
    }
    static std::string Expected(int deviceNumber) {
        char text[32];
        snprintf(text, sizeof text, "(%X,1)(%X,0)", deviceNumber * 0x100, deviceNumber * 0x100);
        return text;
    }
};
HostedLibrary ServiceBehaviour::library;

// --- The take-over lock ----------------------------------------------------

// True once another thread or process holds the mutex `name`.
bool HeldElsewhere(const char* name, DWORD timeoutMs) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(5)) {
        HANDLE lock = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
        if (lock == NULL)
            continue;
        DWORD result = WaitForSingleObject(lock, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            ReleaseMutex(lock);
        CloseHandle(lock);
        if (result == WAIT_TIMEOUT)
            return true;
    }
    return false;
}

// A create call on another thread of the host, which handles its window's
// messages until `finish` when it made one, and then destroys it.
struct Creator {
    HostedLibrary* library;
    HANDLE created, finish; // events: the call returned; the window may go
    HWND window;            // what the call returned
    DWORD code;             // the last error after it
};

DWORD WINAPI RunCreator(LPVOID p) {
    Creator* c = (Creator*)p;
    creatorPauses.thread = GetCurrentThreadId();
    lockWaiter = GetCurrentThreadId();
    SetLastError(0xDEADBEEF);
    c->window = c->library->create();
    c->code = GetLastError();
    creatorPauses.thread = 0;
    lockWaiter = 0;
    SetEvent(c->created);
    if (c->window != NULL) {
        PumpUntilSet(c->finish);
        c->library->destroy();
    }
    return 0;
}

// A hook window on a thread of the test that handles no message until
// `release` is set, and then until the window is gone (taken over).
struct OldHost {
    HostedLibrary* library;
    HANDLE created, release; // events: the window exists; go on
    HWND window;
};

DWORD WINAPI RunOldHost(LPVOID p) {
    OldHost* h = (OldHost*)p;
    h->window = h->library->create();
    SetEvent(h->created);
    WaitForSingleObject(h->release, 30000); // busy: handles no message
    if (!PumpUntil([](void* w) { return !IsWindow((HWND)w); }, h->window, 10000))
        h->library->destroy();
    return 0;
}

// A creator in another process takes the desktop's take-over lock and
// waits for an older window that does not close, and a second create
// call, on a thread of the test, waits for the lock meanwhile. The first
// is killed holding the lock: the system hands the lock to the waiting
// call, as abandoned, and the call takes the older window over and gets
// its own window. (Once no handle to it is left, the lock is made anew by
// the next call; only a waiter sees it abandoned.)
TEST_F(ServiceBehaviour, ACreatorKilledHoldingTheTakeOverLockLeavesItToTheNext) {
    WriteConfig(library, SlotsConfiguration(1));
    lockName[0] = '\0';
    OldHost old = {&library, CreateEventA(NULL, TRUE, FALSE, NULL),
                   CreateEventA(NULL, TRUE, FALSE, NULL), NULL};
    HANDLE oldThread = CreateThread(NULL, 0, RunOldHost, &old, 0, NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(old.created, 10000));
    ASSERT_NE(nullptr, old.window);
    ASSERT_NE('\0', lockName[0]) << "the old window's create took the lock by its name";

    HANDLE started = CreateEventA(NULL, TRUE, FALSE, "QuenvaleBehaviourCreatorStarted");
    std::string command = "\"" + ProgramBesideThis("take_over_child.exe") + "\" \"" +
                          library.folder + "\" create QuenvaleBehaviourCreatorStarted";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION killed = {};
    ASSERT_TRUE(CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &killed));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
    EXPECT_TRUE(HeldElsewhere(lockName, 10000)) << "the creator waits for the old window";

    Creator next = {&library, CreateEventA(NULL, TRUE, FALSE, NULL),
                    CreateEventA(NULL, TRUE, FALSE, NULL), NULL, 0};
    creatorPauses = {0, false, 0};
    ResetEvent(takeOverCloseHandled);
    lockWaitBegun = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE nextThread = CreateThread(NULL, 0, RunCreator, &next, 0, NULL);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lockWaitBegun, 10000)) << "the next call waits";
    TerminateProcess(killed.hProcess, 77);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(killed.hProcess, 10000));
    CloseHandle(killed.hProcess);
    CloseHandle(killed.hThread);
    SetEvent(old.release);

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(next.created, 15000));
    EXPECT_NE(nullptr, next.window) << "error " << next.code;
    EXPECT_EQ((DWORD)ERROR_SUCCESS, next.code);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(oldThread, 15000));
    EXPECT_FALSE(IsWindow(old.window)) << "taken over";
    EXPECT_EQ(next.window, FindHookWindow());
    SetEvent(next.finish);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(nextThread, 10000));
    for (HANDLE h : {oldThread, nextThread, old.created, old.release, started, next.created,
                     next.finish, lockWaitBegun})
        CloseHandle(h);
    lockWaitBegun = NULL;
}

// --- A take-over close inside a stop ---------------------------------------

// While the stop for a removal waits for the reader, a create call on
// another thread closes the window for its take-over; the window records
// the close. A call that gives up before the stop is over has taken its
// close back: the close is not carried out after the stop, and the window
// stays and serves. A call that still waits when the stop is over gets
// the window's going and makes its own.
TEST_F(ServiceBehaviour, ATakeOverCloseFromInsideAStopCountsWhileItsCallWaits) {
    struct Row {
        const char* name;
        bool givesUp; // the call gives up before the stop is over
    } rows[] = {
        {"the call gives up during the stop", true},
        {"the call still waits after the stop", false},
    };
    for (const Row& r : rows) {
        Create(1, 1);
        ResetEvent(takeOverCloseHandled);
        Creator c = {&library, CreateEventA(NULL, TRUE, FALSE, NULL),
                     CreateEventA(NULL, TRUE, FALSE, NULL), NULL, 0};
        creatorPauses = {0, r.givesUp, 0};
        HANDLE thread = NULL;
        bool closeInStop = false, returnedInStop = false;
        inStops.push_back([&]() {
            thread = CreateThread(NULL, 0, RunCreator, &c, 0, NULL);
            closeInStop = HandleSendsUntil({takeOverCloseHandled}, 10000);
            if (r.givesUp)
                returnedInStop = HandleSendsUntil({c.created}, 10000);
        });
        Script({{REMOVAL, 1}}, {});
        inStopsArmed = false;
        ASSERT_NE(nullptr, thread) << r.name;
        EXPECT_TRUE(closeInStop) << r.name << ": the close came in during the stop";
        EXPECT_EQ(r.givesUp, returnedInStop) << r.name << ": the call returned during the stop";
        EXPECT_TRUE(PumpUntilTrue([&]() { return WaitForSingleObject(c.created, 0) == 0; }, 10000))
            << r.name;
        PumpMessages(); // the pass that follows the stop
        if (r.givesUp) {
            EXPECT_EQ(nullptr, c.window) << r.name;
            EXPECT_EQ((DWORD)QUENVALE_ERROR_OLDER_WINDOW_STAYED, c.code) << r.name;
            EXPECT_TRUE(IsWindow(hook)) << r.name << ": a close its call took back was carried out";
            EXPECT_EQ(hook, FindHookWindow()) << r.name;
            // The removal was carried out; an arrival binds the device again.
            EXPECT_EQ(TRUE, SendArrival(hook, DevicePath(ids[0]))) << r.name;
            EXPECT_TRUE(Settle()) << r.name;
            EXPECT_TRUE(OpenHandlesBecome(ids[0], 1)) << r.name;
            ReleaseAll();
            EXPECT_EQ(Expected(1), PressAndRelease(1)) << r.name;
        } else {
            EXPECT_NE(nullptr, c.window) << r.name << ": error " << c.code;
            EXPECT_FALSE(IsWindow(hook)) << r.name << ": the window did not go";
            EXPECT_EQ(c.window, FindHookWindow()) << r.name;
            EXPECT_TRUE(OpenHandlesBecome(ids[0], 1)) << r.name << ": bound by the call's window";
            hook = NULL;
        }
        SetEvent(c.finish);
        EXPECT_TRUE(PumpUntilTrue([&]() { return WaitForSingleObject(thread, 0) == 0; }, 10000))
            << r.name;
        CloseHandle(thread);
        CloseHandle(c.created);
        CloseHandle(c.finish);
        Destroy();
        SimHid_RemoveAll();
    }
}

// --- The window's end inside a pass ------------------------------------------

// The host destroys the window while a pass waits for a reader: in the
// pass that a rescan, a removal or a suspend begins at once, and in a
// deferred pass, which carries out a removal that came in during an
// earlier stop. When the pass is over the service has stopped: every
// device is closed, every thread of the library has ended and no device
// notification is left. A later create gets a window that binds and reads.
TEST_F(ServiceBehaviour, TheWindowDestroyedWhileAPassWaitsStopsTheService) {
    struct Row {
        const char* name;
        std::vector<Event> sent;   // what begins the pass
        std::vector<Event> inside; // what comes in at its stops
    } rows[] = {
        {"in a rescan's pass", {{RESCAN, 0}}, {{DESTROY, 0}}},
        {"in a removal's pass", {{REMOVAL, 1}}, {{DESTROY, 0}}},
        {"in a suspend's pass", {{SUSPEND, 0}}, {{DESTROY, 0}}},
        {"in a deferred pass", {{REMOVAL, 1}}, {{REMOVAL, 2}, {DESTROY, 0}}},
    };
    for (const Row& r : rows) {
        Create(2, 2);
        ReleaseAll();
        Script(r.sent, r.inside);
        EXPECT_TRUE(PumpUntilTrue([this]() { return !IsWindow(hook); }, 5000)) << r.name;
        inStopsArmed = false;
        EXPECT_TRUE(inStops.empty()) << r.name << ": stops that did not come";
        PumpMessages();
        for (int d = 1; d <= 2; d++) {
            EXPECT_TRUE(OpenHandlesBecome(ids[d - 1], 0)) << r.name << ": device " << d;
        }
        EXPECT_EQ(0, LibraryThreadsRunning(5000)) << r.name << ": threads of the library";
        EXPECT_EQ(0, (LONG)liveNotifications) << r.name << ": device notifications";

        // The client's registration outlives the window.
        hook = library.create();
        ASSERT_NE(nullptr, hook) << r.name;
        for (int d = 1; d <= 2; d++) {
            EXPECT_TRUE(OpenHandlesBecome(ids[d - 1], 1)) << r.name << ": device " << d;
        }
        EXPECT_EQ(Expected(2), PressAndRelease(2)) << r.name;
        Destroy();
        SimHid_RemoveAll();
        ForgetLibraryThreads();
    }
}

// --- Passes that follow passes -----------------------------------------------

// Changes that come in during a pass's stops are carried out by the next
// pass, and those that come in during that one's by the one after it, for
// as long as they come; the service never has more than one pass message
// (or any other of its own messages) queued at a time, also when two
// broadcasts each begin a pass before the queue runs.
TEST_F(ServiceBehaviour, EachDeferredPassCarriesOutWhatCameInDuringTheLast) {
    struct Row {
        const char* name;
        std::vector<Event> sent;
        std::vector<Event> inside;
        std::vector<int> expected; // open handles of devices 1 to 4 afterwards
    } rows[] = {
        {"a removal in the stops of three passes in turn",
         {{REMOVAL, 1}},
         {{REMOVAL, 2}, {REMOVAL, 3}, {REMOVAL, 4}},
         {0, 0, 0, 0}},
        {"a suspend, and a resume in the stop of the pass that carries it out",
         {{REMOVAL, 1}},
         {{SUSPEND, 0}, {RESUME, 0}},
         {1, 1, 1, 1}},
        {"two removals sent before the queue runs, each pass with one more in its stop",
         {{REMOVAL, 1}, {REMOVAL, 3}},
         {{REMOVAL, 2}, {REMOVAL, 4}},
         {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        Create(4, 4);
        ReleaseAll();
        ForgetPosts();
        Script(r.sent, r.inside);
        EXPECT_TRUE(Settle()) << r.name << ": " << QueuedPosts() << " posts still queued";
        inStopsArmed = false;
        EXPECT_TRUE(inStops.empty()) << r.name << ": stops that did not come";
        for (int d = 1; d <= 4; d++) {
            EXPECT_TRUE(OpenHandlesBecome(ids[d - 1], r.expected[d - 1]))
                << r.name << ": device " << d << " has " << SimHid_ClientCount(ids[d - 1]);
        }
        EXPECT_EQ("", QueuedMoreThanOnce()) << r.name;
        if (r.expected[3] == 1) {
            EXPECT_EQ(Expected(4), PressAndRelease(4)) << r.name;
        }
        Destroy();
        SimHid_RemoveAll();
    }
}

// --- A burst of arrivals -------------------------------------------------------

struct Announcer {
    HWND hook;
    std::string path;
    HANDLE go; // released together
};

DWORD WINAPI Announce(LPVOID p) {
    Announcer* a = (Announcer*)p;
    WaitForSingleObject(a->go, 10000);
    return (DWORD)SendArrival(a->hook, a->path);
}

// While the stop for a removal waits, threads of the host announce
// arrivals all at once: the service enumerates the devices once, binds
// every present device (the removed one too, which is still plugged in),
// and never has two of its messages of a kind queued.
TEST_F(ServiceBehaviour, ABurstOfArrivalsGivesOneRescan) {
    struct Row {
        const char* name;
        int slots;
        std::vector<int> arrivals; // device numbers, one thread each
    } rows[] = {
        {"three devices", 4, {2, 3, 4}},
        {"one device, from six threads", 2, {2, 2, 2, 2, 2, 2}},
        {"five devices, more than the record holds", 6, {2, 3, 4, 5, 6}},
    };
    for (const Row& r : rows) {
        Create(r.slots, 1);
        ReleaseAll();
        for (int d : r.arrivals) {
            if (ids[d - 1] < 0)
                ids[d - 1] = AddDevice(d);
        }
        std::vector<Announcer> announcers;
        HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
        for (int d : r.arrivals)
            announcers.push_back({hook, DevicePath(ids[d - 1]), go});
        std::vector<HANDLE> threads;
        bool allIn = false;
        inStops.push_back([&]() {
            for (Announcer& a : announcers)
                threads.push_back(CreateThread(NULL, 0, Announce, &a, 0, NULL));
            SetEvent(go);
            allIn = HandleSendsUntil(threads, 10000);
        });
        ForgetPosts();
        LONG scans = SimHid_ClassDevsCalls();
        Script({{REMOVAL, 1}}, {});
        inStopsArmed = false;
        EXPECT_TRUE(allIn) << r.name << ": every arrival came in during the stop";
        EXPECT_TRUE(Settle()) << r.name;
        EXPECT_EQ(scans + 1, SimHid_ClassDevsCalls()) << r.name << ": enumerations";
        for (int d = 1; d <= r.slots; d++) {
            EXPECT_TRUE(OpenHandlesBecome(ids[d - 1], 1)) << r.name << ": device " << d;
        }
        EXPECT_EQ("", QueuedMoreThanOnce()) << r.name;
        EXPECT_EQ(Expected(r.arrivals.back()), PressAndRelease(r.arrivals.back())) << r.name;
        for (HANDLE t : threads)
            CloseHandle(t);
        CloseHandle(go);
        Destroy();
        SimHid_RemoveAll();
    }
}

// --- The reader's pause after failed reads ----------------------------------

// A reader whose reads fail pauses between attempts, 10 ms at first,
// doubling up to 200 ms. A read that succeeds ends the run: the next
// failure pauses 10 ms again. The pauses are the timeouts the reader asks
// its waits for; they end at once here.
TEST_F(ServiceBehaviour, AReadThatSucceedsResetsTheReadersPause) {
    struct Row {
        const char* reads;         // 'F' fails, 'R' reads a report (press, release, press ...)
        std::vector<DWORD> pauses; // in ms
    } rows[] = {
        {"FFFFFFRFF", {10, 20, 40, 80, 160, 200, 10, 20}},
        {"FRF", {10, 10}},
        {"FFFFFFFFRRFFF", {10, 20, 40, 80, 160, 200, 200, 200, 10, 20, 40}},
    };
    for (const Row& r : rows) {
        readScript.reads = r.reads;
        readScript.made = 0;
        readScript.reader = 0;
        readScript.pauses.clear();
        ResetEvent(readScript.past);
        readScript.active = true;
        Create(1, 1);
        // The reports wait in the device for the reads that read; one read
        // before the window exists would drop its report.
        std::string expected;
        int reports = 0;
        for (const char* c = r.reads; *c != '\0'; c++) {
            if (*c != 'R')
                continue;
            bool press = reports++ % 2 == 0;
            SimHid_WriteReport(ids[0], press ? pressBytes : releaseBytes, sizeof pressBytes);
            expected += press ? "(100,1)" : "(100,0)";
        }
        EXPECT_TRUE(
            PumpUntilTrue([]() { return WaitForSingleObject(readScript.past, 0) == 0; }, 10000))
            << r.reads << ": " << readScript.made << " reads";
        readScript.active = false;
        EXPECT_EQ(r.pauses, readScript.pauses) << r.reads;
        PumpUntilTrue([&]() { return ClientLog().size() >= (size_t)reports; }, 5000);
        EXPECT_EQ(expected, ShowLog(ClientLog(), clientMessage)) << r.reads;
        Destroy();
        SimHid_RemoveAll();
    }
}

// A folder named Quenvale.CFG beside the DLL is refused as "not found"
// (QUENVALE_ERROR_NO_CONFIG_FILE): a row of
// CreateReasons.AFileThatCannotBeReadIsNamed (create_reasons_test.cpp).

} // namespace
