// The service's lifecycle through the shipped DLL: binding changes that
// meet inside stops, readers that must have ended when a stop returns, the
// device notifications the service holds, and the exports called where a
// host can call them: on another thread, or from inside a stop.
//
// The test sees two things the DLL does not show through its messages, by
// replacing entries of the loaded DLL's import table (the DLL itself is the
// build's file, unchanged):
//  - RegisterDeviceNotificationA and UnregisterDeviceNotification are
//    counted, so that every registration can be matched with its release;
//  - every overlapped ReadFile runs on an OVERLAPPED of the test's own and
//    is handed back to the library's OVERLAPPED only when the system is
//    done with it, and CancelIoEx takes effect only after a delay that a
//    test sets. A read whose completion comes after its reader thread has
//    ended would have written into a stack that is gone: the test counts
//    it, and every test ends by asserting that none came;
//  - a chosen point of one thread's export call (its reading of Key 1, the
//    start of its first reader) starts another thread's call and waits
//    until that call has reached the library's first wait or module-path
//    read, or has returned, so that the two calls meet in a known order.
// Wine sends no device broadcasts, so the tests send WM_DEVICECHANGE and
// WM_POWERBROADCAST to the hook window as the system would.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
#include <functional>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/import_table.h"
#include "support/handle_count.h"
#include "support/reader_watch.h"
#include "support/stop_door.h"
#include "support/test_host.h"
#include "support/slots_config.h"

namespace {

// --- The DLL's imports --------------------------------------------------

// Device notifications: the registrations the DLL holds now.
typedef HDEVNOTIFY(WINAPI* RegisterNotificationFn)(HANDLE, LPVOID, DWORD);
typedef BOOL(WINAPI* UnregisterNotificationFn)(HDEVNOTIFY);
RegisterNotificationFn realRegister;
UnregisterNotificationFn realUnregister;
SRWLOCK notificationLock = SRWLOCK_INIT;
std::vector<HDEVNOTIFY> liveNotifications;
int strayUnregisters; // releases of a registration that is not held

HDEVNOTIFY WINAPI CountedRegister(HANDLE recipient, LPVOID filter, DWORD flags) {
    HDEVNOTIFY n = realRegister(recipient, filter, flags);
    AcquireSRWLockExclusive(&notificationLock);
    if (n != NULL)
        liveNotifications.push_back(n);
    ReleaseSRWLockExclusive(&notificationLock);
    return n;
}

BOOL WINAPI CountedUnregister(HDEVNOTIFY n) {
    AcquireSRWLockExclusive(&notificationLock);
    bool held = false;
    for (size_t k = 0; k < liveNotifications.size() && !held; k++) {
        if (liveNotifications[k] == n) {
            liveNotifications.erase(liveNotifications.begin() + k);
            held = true;
        }
    }
    strayUnregisters += held ? 0 : 1;
    ReleaseSRWLockExclusive(&notificationLock);
    return realUnregister(n);
}

size_t LiveNotifications() {
    AcquireSRWLockExclusive(&notificationLock);
    size_t n = liveNotifications.size();
    ReleaseSRWLockExclusive(&notificationLock);
    return n;
}

// Overlapped reads, each on a shadow OVERLAPPED that a watcher thread hands
// back to the library's once the system has completed it.
typedef BOOL(WINAPI* ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* CancelIoExFn)(HANDLE, LPOVERLAPPED);
ReadFileFn realReadFile;
CancelIoExFn realCancelIoEx;

struct ShadowRead {
    HANDLE device;
    OVERLAPPED shadow;    // the OVERLAPPED the system works on
    OVERLAPPED* original; // the library's, on its reader's stack
    HANDLE originalEvent; // a duplicate of original->hEvent
    HANDLE reader;        // the thread that issued the read
    HANDLE cancelAsked;   // set by the library's CancelIoEx
};

SRWLOCK readLock = SRWLOCK_INIT;
std::vector<ShadowRead*> readsInFlight;
volatile LONG cancelDelayMs;           // how long a cancel waits before it takes effect
volatile LONG cancelCalls;             // CancelIoEx calls of the library
volatile LONG completedAfterReaderEnd; // reads the system completed after their reader ended

void FreeShadow(ShadowRead* r) {
    CloseHandle(r->shadow.hEvent);
    CloseHandle(r->originalEvent);
    CloseHandle(r->reader);
    CloseHandle(r->cancelAsked);
    delete r;
}

DWORD WINAPI WatchRead(LPVOID parameter) {
    ShadowRead* r = (ShadowRead*)parameter;
    HANDLE events[2] = {r->shadow.hEvent, r->cancelAsked};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
        !HasOverlappedIoCompleted(&r->shadow)) {
        Sleep((DWORD)cancelDelayMs);
        realCancelIoEx(r->device, &r->shadow);
    }
    WaitForSingleObject(r->shadow.hEvent, INFINITE);
    while (!HasOverlappedIoCompleted(&r->shadow))
        Sleep(1);
    bool readerEnded = WaitForSingleObject(r->reader, 0) == WAIT_OBJECT_0;
    // Out of the table before the library can see the completion, so that
    // a stop that returns after its reader has ended finds no read left.
    AcquireSRWLockExclusive(&readLock);
    for (size_t k = 0; k < readsInFlight.size(); k++) {
        if (readsInFlight[k] == r)
            readsInFlight.erase(readsInFlight.begin() + k);
    }
    ReleaseSRWLockExclusive(&readLock);
    if (readerEnded) {
        InterlockedIncrement(&completedAfterReaderEnd);
    } else {
        r->original->InternalHigh = r->shadow.InternalHigh;
        MemoryBarrier();
        r->original->Internal = r->shadow.Internal;
        SetEvent(r->originalEvent);
    }
    FreeShadow(r);
    return 0;
}

BOOL WINAPI ShadowedReadFile(HANDLE device, LPVOID buffer, DWORD length, LPDWORD bytesRead,
                             LPOVERLAPPED overlapped) {
    if (overlapped == NULL)
        return realReadFile(device, buffer, length, bytesRead, overlapped);
    ShadowRead* r = new ShadowRead();
    r->device = device;
    r->original = overlapped;
    r->shadow.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    r->cancelAsked = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE self = GetCurrentProcess();
    DuplicateHandle(self, overlapped->hEvent, self, &r->originalEvent, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    DuplicateHandle(self, GetCurrentThread(), self, &r->reader, 0, FALSE, DUPLICATE_SAME_ACCESS);
    ResetEvent(overlapped->hEvent);
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    BOOL done = realReadFile(device, buffer, length, bytesRead, &r->shadow);
    DWORD error = GetLastError();
    if (done || error != ERROR_IO_PENDING) {
        overlapped->InternalHigh = r->shadow.InternalHigh;
        overlapped->Internal = r->shadow.Internal;
        if (done)
            SetEvent(overlapped->hEvent);
        FreeShadow(r);
        SetLastError(error);
        return done;
    }
    AcquireSRWLockExclusive(&readLock);
    readsInFlight.push_back(r);
    ReleaseSRWLockExclusive(&readLock);
    HANDLE watcher = CreateThread(NULL, 0, WatchRead, r, 0, NULL);
    if (watcher != NULL)
        CloseHandle(watcher);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// The cancels a stop's reader asks for: of the reads of `device` issued by
// `thread` (0: any thread) that `overlapped` names (NULL: all of them).
BOOL AskToCancel(HANDLE device, LPOVERLAPPED overlapped, DWORD thread) {
    InterlockedIncrement(&cancelCalls);
    bool found = false;
    AcquireSRWLockExclusive(&readLock);
    for (ShadowRead* r : readsInFlight) {
        if (r->device == device && (overlapped == NULL || r->original == overlapped) &&
            (thread == 0 || GetThreadId(r->reader) == thread)) {
            SetEvent(r->cancelAsked);
            found = true;
        }
    }
    ReleaseSRWLockExclusive(&readLock);
    if (!found)
        SetLastError(ERROR_NOT_FOUND);
    return found;
}

BOOL WINAPI DelayedCancelIoEx(HANDLE device, LPOVERLAPPED overlapped) {
    return AskToCancel(device, overlapped, 0);
}

BOOL WINAPI DelayedCancelIo(HANDLE device) {
    return AskToCancel(device, NULL, GetCurrentThreadId());
}

size_t ReadsInFlight() {
    AcquireSRWLockExclusive(&readLock);
    size_t n = readsInFlight.size();
    ReleaseSRWLockExclusive(&readLock);
    return n;
}

// The thread that issued the one read pending now, for the caller to close.
HANDLE ReaderOfTheReadInFlight() {
    HANDLE reader = NULL;
    AcquireSRWLockExclusive(&readLock);
    if (readsInFlight.size() == 1)
        DuplicateHandle(GetCurrentProcess(), readsInFlight[0]->reader, GetCurrentProcess(), &reader,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
    ReleaseSRWLockExclusive(&readLock);
    return reader;
}

// Waits, without handling messages, until `count` reads are pending.
bool WaitForReadsInFlight(size_t count, DWORD timeoutMs) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(2)) {
        if (ReadsInFlight() == count)
            return true;
    }
    return ReadsInFlight() == count;
}

// Handle values: the process takes the lowest free one. While
// reusedHandleValue is set, the library's next enumeration first takes
// every free value below it, so that the first device it opens gets that
// value again (once it is free).
typedef HDEVINFO(WINAPI* ClassDevsFn)(const GUID*, PCSTR, HWND, DWORD);
ClassDevsFn realClassDevs;
HANDLE reusedHandleValue;
std::vector<HANDLE> valuesTaken;

HDEVINFO WINAPI ClassDevsReusingAValue(const GUID* guid, PCSTR enumerator, HWND window,
                                       DWORD flags) {
    // The devices' pipe servers close their side of the handles that the
    // unbinding has just closed a moment later, on threads of their own.
    if (reusedHandleValue != NULL)
        Sleep(50);
    while (reusedHandleValue != NULL && valuesTaken.size() < 4096) {
        HANDLE h = CreateEventA(NULL, TRUE, FALSE, NULL);
        if (h == NULL || (ULONG_PTR)h >= (ULONG_PTR)reusedHandleValue) {
            CloseHandle(h);
            reusedHandleValue = NULL;
        } else {
            valuesTaken.push_back(h);
        }
    }
    return realClassDevs(guid, enumerator, window, flags);
}

void EndHandleReuse() {
    reusedHandleValue = NULL;
    for (HANDLE h : valuesTaken)
        CloseHandle(h);
    valuesTaken.clear();
}

// Two threads' export calls in a forced order: when the first thread's
// call reaches `point`, the second thread starts its call and the first
// goes on once that call has begun: it has reached the library's first
// wait that handles sent messages (the lock of the exports, or of the
// desktop's take-over), or its read of the module path, or has returned.
// The second call's path read then waits until the first has passed the
// point, so that it is under way while the first reads; with `hold`, its
// first wait starts only once the test sets `release`.
enum MeetingPoint { NO_POINT, READING_KEY_1, STARTING_A_READER };
struct Meeting {
    MeetingPoint point;          // where the first thread's call meets the second's
    DWORD firstThread;           // the thread whose call reaches the point
    LPTHREAD_START_ROUTINE call; // the second thread's export call
    void* context;               // its parameter
    volatile DWORD secondThread; // the thread that runs `call`; 0 before it started
    volatile LONG began;         // the second call has begun (see above)
    HANDLE beganEvent;           // set with `began`
    HANDLE passed;               // set once the first call has passed the point
    HANDLE release;              // while reset, the second call's first wait is held
    HANDLE thread;               // the second thread, for the test to wait for
    bool met;                    // the first call reached the point and the second began
} meeting;

typedef DWORD(WINAPI* ProfileStringFn)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, DWORD, LPCWSTR);
typedef DWORD(WINAPI* ModuleFileNameFn)(HMODULE, LPWSTR, DWORD);
typedef DWORD(WINAPI* MsgWaitFn)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
typedef HANDLE(WINAPI* CreateThreadFn)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE,
                                       LPVOID, DWORD, LPDWORD);
ProfileStringFn realProfileString;
ModuleFileNameFn realModuleFileName;
MsgWaitFn realMsgWait;
CreateThreadFn realCreateThread;

void ArmMeeting(MeetingPoint point, LPTHREAD_START_ROUTINE call, void* context, bool hold) {
    meeting.point = NO_POINT;
    meeting.firstThread = GetCurrentThreadId();
    meeting.call = call;
    meeting.context = context;
    meeting.secondThread = 0;
    meeting.began = 0;
    meeting.beganEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    meeting.passed = CreateEventA(NULL, TRUE, FALSE, NULL);
    meeting.release = CreateEventA(NULL, TRUE, !hold, NULL);
    meeting.thread = NULL;
    meeting.met = false;
    meeting.point = point;
}

DWORD WINAPI RunSecondCall(LPVOID) {
    meeting.secondThread = GetCurrentThreadId();
    DWORD result = meeting.call(meeting.context);
    if (InterlockedExchange(&meeting.began, 1) == 0)
        SetEvent(meeting.beganEvent);
    return result;
}

// On the first thread, at the point.
void MeetTheSecondCall() {
    meeting.point = NO_POINT;
    meeting.thread = CreateThread(NULL, 0, RunSecondCall, NULL, 0, NULL);
    meeting.met =
        meeting.thread != NULL && WaitForSingleObject(meeting.beganEvent, 10000) == WAIT_OBJECT_0;
}

// On the second thread: true the first time its call reaches the library.
bool SecondCallBegins() {
    if (meeting.secondThread == 0 || GetCurrentThreadId() != meeting.secondThread)
        return false;
    if (InterlockedExchange(&meeting.began, 1) == 0)
        SetEvent(meeting.beganEvent);
    return true;
}

DWORD WINAPI MeetingProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR value,
                                  DWORD size, LPCWSTR file) {
    bool atThePoint = meeting.point == READING_KEY_1 &&
                      GetCurrentThreadId() == meeting.firstThread && section != NULL &&
                      key != NULL && lstrcmpiW(section, L"USB KeyCodes") == 0 &&
                      lstrcmpiW(key, L"Key 1") == 0;
    if (atThePoint)
        MeetTheSecondCall();
    DWORD length = realProfileString(section, key, fallback, value, size, file);
    if (atThePoint)
        SetEvent(meeting.passed);
    return length;
}

DWORD WINAPI MeetingModuleFileName(HMODULE module, LPWSTR name, DWORD size) {
    if (SecondCallBegins())
        WaitForSingleObject(meeting.passed, 10000);
    return realModuleFileName(module, name, size);
}

DWORD WINAPI MeetingMsgWait(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                            DWORD flags) {
    if (SecondCallBegins())
        WaitForSingleObject(meeting.release, 10000);
    return realMsgWait(count, handles, timeoutMs, wakeMask, flags);
}

// The thread by which the library drops a reference to itself, watched
// while `armed`: a reader's parameter is its slot index, the releasing
// thread's a pointer. Its FreeLibraryAndExitThread records whether the
// host's handler that the reference was handed on from had ended.
struct ReleaseWatch {
    volatile LONG armed;       // the next releasing thread is watched
    volatile DWORD thread;     // that thread; 0 before it was made
    volatile LONG handlerDone; // set by the test's handler as its last step
    LONG handlerDoneAtRelease; // handlerDone when the reference was dropped
    HANDLE released;           // set when it was dropped
} releaseWatch;

typedef void(WINAPI* FreeAndExitFn)(HMODULE, DWORD);
FreeAndExitFn realFreeAndExit;

void WINAPI WatchedFreeLibraryAndExitThread(HMODULE module, DWORD code) {
    if (releaseWatch.thread != 0 && GetCurrentThreadId() == releaseWatch.thread) {
        releaseWatch.handlerDoneAtRelease = releaseWatch.handlerDone;
        releaseWatch.thread = 0;
        SetEvent(releaseWatch.released);
    }
    realFreeAndExit(module, code);
}

HANDLE WINAPI MeetingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                  LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                  LPDWORD id) {
    bool atThePoint =
        meeting.point == STARTING_A_READER && GetCurrentThreadId() == meeting.firstThread;
    if (atThePoint)
        MeetTheSecondCall();
    bool watched = (UINT_PTR)parameter > 0xFFFF && InterlockedExchange(&releaseWatch.armed, 0);
    // Made suspended here, so that its id is stored before it can end.
    HANDLE thread =
        realCreateThread(security, stack, start, parameter, flags | CREATE_SUSPENDED, id);
    if (thread != NULL) {
        if (watched)
            releaseWatch.thread = GetThreadId(thread);
        if (!(flags & CREATE_SUSPENDED))
            ResumeThread(thread);
    }
    if (atThePoint)
        SetEvent(meeting.passed);
    return thread;
}

// The desktop's take-over lock held by a thread of the test when a create
// call of `creator` is about to wait for it: the thread takes the lock by
// the name the library asks for, sends the door its message (handled
// inside the create call's wait) and only then lets the lock go.
struct LockHolder {
    DWORD creator;   // the thread whose next take-over meets the holder; 0: none
    char name[256];  // the lock's name, as the library asked for it
    HWND door;       // where the holder knocks while it holds the lock
    HANDLE held;     // set once the holder has the lock
    HANDLE thread;   // the holder, for the test to wait for
    LRESULT knocked; // what the send to the door returned
} lockHolder;

typedef HANDLE(WINAPI* CreateMutexFn)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR);
CreateMutexFn realCreateMutex;

DWORD WINAPI HoldTheLockAndKnock(LPVOID) {
    HANDLE lock = CreateMutexA(NULL, FALSE, lockHolder.name);
    if (lock == NULL || WaitForSingleObject(lock, 10000) != WAIT_OBJECT_0)
        return 0;
    SetEvent(lockHolder.held);
    lockHolder.knocked = SendMessageA(lockHolder.door, doorMessage, 0, 0);
    ReleaseMutex(lock);
    CloseHandle(lock);
    return 1;
}

HANDLE WINAPI HeldCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) {
    if (name != NULL && lockHolder.creator != 0 && GetCurrentThreadId() == lockHolder.creator) {
        lockHolder.creator = 0;
        lstrcpynA(lockHolder.name, name, sizeof lockHolder.name);
        lockHolder.thread = CreateThread(NULL, 0, HoldTheLockAndKnock, NULL, 0, NULL);
        WaitForSingleObject(lockHolder.held, 10000);
    }
    return realCreateMutex(security, owned, name);
}

// The cancel calls are patched where the library imports them; a library
// that cancels no read imports neither.
bool PatchLibraryImports(HMODULE module) {
    realRegister = (RegisterNotificationFn)PatchImport(
        module, "user32.dll", "RegisterDeviceNotificationA", (void*)CountedRegister);
    realUnregister = (UnregisterNotificationFn)PatchImport(
        module, "user32.dll", "UnregisterDeviceNotification", (void*)CountedUnregister);
    realReadFile =
        (ReadFileFn)PatchImport(module, "kernel32.dll", "ReadFile", (void*)ShadowedReadFile);
    realClassDevs = (ClassDevsFn)PatchImport(module, "setupapi.dll", "SetupDiGetClassDevsA",
                                             (void*)ClassDevsReusingAValue);
    realCancelIoEx =
        (CancelIoExFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "CancelIoEx");
    PatchImport(module, "kernel32.dll", "CancelIoEx", (void*)DelayedCancelIoEx);
    PatchImport(module, "kernel32.dll", "CancelIo", (void*)DelayedCancelIo);
    realProfileString = (ProfileStringFn)PatchImport(
        module, "kernel32.dll", "GetPrivateProfileStringW", (void*)MeetingProfileString);
    realModuleFileName = (ModuleFileNameFn)PatchImport(module, "kernel32.dll", "GetModuleFileNameW",
                                                       (void*)MeetingModuleFileName);
    realMsgWait = (MsgWaitFn)PatchImport(module, "user32.dll", "MsgWaitForMultipleObjectsEx",
                                         (void*)MeetingMsgWait);
    realCreateThread = (CreateThreadFn)PatchImport(module, "kernel32.dll", "CreateThread",
                                                   (void*)MeetingCreateThread);
    realCreateMutex =
        (CreateMutexFn)PatchImport(module, "kernel32.dll", "CreateMutexA", (void*)HeldCreateMutex);
    realFreeAndExit = (FreeAndExitFn)PatchImport(module, "kernel32.dll", "FreeLibraryAndExitThread",
                                                 (void*)WatchedFreeLibraryAndExitThread);
    return realRegister && realUnregister && realReadFile && realClassDevs && realCancelIoEx &&
           realProfileString && realModuleFileName && realMsgWait && realCreateThread &&
           realCreateMutex && realFreeAndExit;
}

// --- Devices, configuration, the door into a stop ------------------------

const UINT clientMessage = WM_USER + 710;
const BYTE pressBytes[] = {0x03, 0x0D, 0x00, 0x00};

int AddDevice(int deviceNumber) {
    SimHidDevice d = SimHidDescription((USHORT)(0x100 + deviceNumber), 1, 0x0C, 1, 4, {3});
    return SimHid_AddDevice(&d);
}

std::string DevicePath(int id) {
    char path[MAX_PATH];
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

LRESULT SendArrival(HWND hook, int id) {
    return SendArrival(hook, DevicePath(id));
}

// Runs `stop` on this thread while the reader of device `id` is part-way
// through delivering a press, and `inside` in the stop it causes.
bool InsideAStop(HWND door, int id, std::function<void()> stop, std::function<void()> inside) {
    SimHid_WriteReport(id, pressBytes, sizeof pressBytes);
    return InsideAStop(door, stop, inside);
}

struct Until {
    std::function<bool()> done;
};
bool PumpUntilTrue(std::function<bool()> done, DWORD timeoutMs) {
    Until u = {done};
    return PumpUntil([](void* c) { return ((Until*)c)->done(); }, &u, timeoutMs);
}

bool ThreadEnded(HANDLE thread) {
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

class Lifecycle : public ::testing::Test {
  protected:
    static HostedLibrary library;
    HWND hook = NULL;
    HWND client = NULL;
    HWND door = NULL;
    std::vector<int> ids; // simulated device of each device number - 1; -1 none

    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("lifecycle"), &library));
        ASSERT_TRUE(PatchLibraryImports(library.module));
        ASSERT_TRUE(WatchReads(library.module)); // in front of the shadowed reads
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    void SetUp() override {
        SimHid_RemoveAll();
        client = CreateClientWindow();
        door = CreateTestWindow("QuenvaleLifecycleDoor", DoorProc);
        ClientLog().clear();
        cancelDelayMs = 0;
        completedAfterReaderEnd = 0;
        strayUnregisters = 0;
        liveNotifications.clear(); // an earlier test's leak is that test's failure
    }
    void TearDown() override {
        Destroy();
        DestroyWindow(client);
        DestroyWindow(door);
        SimHid_RemoveAll();
        PumpMessages();
        EXPECT_TRUE(WaitForReadsInFlight(0, 5000)) << ReadsInFlight() << " reads still pending";
        EXPECT_EQ(0, (LONG)completedAfterReaderEnd)
            << "reads completed after their reader had ended";
        EXPECT_EQ(0u, LiveNotifications()) << "device notifications left registered";
        EXPECT_EQ(0, strayUnregisters) << "releases of registrations not held";
    }
    // The press state outlives the window: the window goes with every key
    // released, so that the next test starts released.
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
    // An empty report releases whatever is held.
    void ReleaseAll() {
        SendReport(hook, 1, {});
        PumpMessages();
        ClientLog().clear();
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
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    }
    HANDLE Handle(int deviceNumber) {
        return SimHid_LastOpenedHandle(ids[deviceNumber - 1]);
    }
    // Presses and releases the key of device `deviceNumber` on its device;
    // returns the notifications that came until its reader waits in its
    // next read and what it posted has been handled.
    std::string PressAndRelease(int deviceNumber) {
        const BYTE release[] = {0x03, 0x00, 0x00, 0x00};
        std::string path = DevicePath(ids[deviceNumber - 1]);
        EXPECT_TRUE(PumpUntilReaderWaits(path, 0, 5000)) << "device " << deviceNumber << " read";
        LONG reads = PendingReads(path);
        size_t before = ClientLog().size();
        SimHid_WriteReport(ids[deviceNumber - 1], pressBytes, sizeof pressBytes);
        SimHid_WriteReport(ids[deviceNumber - 1], release, sizeof release);
        PumpUntilTrue([before]() { return ClientLog().size() >= before + 2; }, 5000);
        // Nothing more may come: the reader has sent both reports.
        EXPECT_TRUE(PumpUntilReaderWaits(path, reads, 5000)) << "device " << deviceNumber;
        EXPECT_TRUE(FlushWindowThread(client)); // the hook's may be another thread
        std::vector<Notification> got(ClientLog().begin() + before, ClientLog().end());
        return ShowLog(got, clientMessage);
    }
    static std::string Expected(int deviceNumber) {
        char text[32];
        snprintf(text, sizeof text, "(%X,1)(%X,0)", deviceNumber * 0x100, deviceNumber * 0x100);
        return text;
    }
};
HostedLibrary Lifecycle::library;

// Two devices are bound. While the stop for B's removal waits for B's
// reader, A's removal and a rescan come in, in either order. The rescan
// makes the removal moot: afterwards A is bound again and reads, although
// the rebind gives it its old handle value, which the removal named.
TEST_F(Lifecycle, RemovalAndRescanInsideAnotherRemovalsStop) {
    struct Row {
        const char* name;
        bool removalFirst;
    } rows[] = {{"A's removal, then a rescan", true}, {"a rescan, then A's removal", false}};
    for (const Row& r : rows) {
        Create(2, 2);
        HANDLE a = Handle(1), b = Handle(2);
        ASSERT_TRUE(InsideAStop(
            door, ids[1], [&]() { SendRemoval(hook, b); },
            [&]() {
                if (r.removalFirst)
                    SendRemoval(hook, a);
                SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0);
                if (!r.removalFirst)
                    SendRemoval(hook, a);
            }))
            << r.name;
        reusedHandleValue = a; // for the rebind's first open
        // The pass that carries out what came in during the stop is posted
        // to this thread (flushed through the client: the hook may be gone).
        EXPECT_TRUE(FlushWindowThread(client)) << r.name;
        EndHandleReuse();
        EXPECT_TRUE(Handle(1) == a || Handle(2) == a)
            << r.name << ": the rebind was to reuse A's old handle value";
        EXPECT_EQ(1, SimHid_ClientCount(ids[0])) << r.name;
        EXPECT_EQ(1, SimHid_ClientCount(ids[1])) << r.name << ": B is present, so rebound";
        ReleaseAll();
        EXPECT_EQ(Expected(1), PressAndRelease(1)) << r.name;
        EXPECT_EQ(Expected(2), PressAndRelease(2)) << r.name;
        Destroy();
        SimHid_RemoveAll();
    }
}

// A removal broadcast for a device that is still connected, while its
// reader waits on a read whose cancel takes a while: when the broadcast
// returns, the reader has ended and no read of it is pending. Over repeated
// removals and arrivals the process's handle count does not grow.
TEST_F(Lifecycle, RemovalOfAConnectedDeviceEndsItsReader) {
    cancelDelayMs = 100;
    Create(1, 1);
    const int cycles = 12;
    DWORD handlesAfterFirst = 0;
    for (int cycle = 0; cycle < cycles; cycle++) {
        ASSERT_TRUE(WaitForReadsInFlight(1, 5000)) << "cycle " << cycle;
        HANDLE reader = ReaderOfTheReadInFlight();
        EXPECT_EQ(TRUE, SendRemoval(hook, Handle(1)));
        EXPECT_EQ(0u, ReadsInFlight()) << "cycle " << cycle << ": a read pending after the removal";
        EXPECT_EQ(0, SimHid_ClientCount(ids[0])) << "cycle " << cycle;
        // The reader signals its end just before its thread ends.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader, 1000)) << "cycle " << cycle;
        CloseHandle(reader);
        EXPECT_EQ(TRUE, SendArrival(hook, ids[0]));
        ASSERT_TRUE(SimHid_WaitForClients(ids[0], 1, 5000)) << "cycle " << cycle;
        if (cycle == 0) {
            ASSERT_TRUE(WaitForReadsInFlight(1, 5000));
            handlesAfterFirst = OwnHandleCount();
            ASSERT_NE(0u, handlesAfterFirst);
        }
    }
    ASSERT_TRUE(WaitForReadsInFlight(1, 5000));
    DWORD handles = OwnHandleCount();
    EXPECT_LT(handles, handlesAfterFirst + cycles / 2)
        << "handles after the first cycle " << handlesAfterFirst << ", after " << cycles;
    ReleaseAll();
    EXPECT_EQ(Expected(1), PressAndRelease(1));
}

// Every registration the service makes is released: a slot's when the slot
// moves to a later matching device, is removed or rebound, and all of them
// when the window goes (TearDown checks that none is left).
TEST_F(Lifecycle, DeviceNotificationsBalance) {
    // No Product ID: both receivers match the slot, and the later one holds it.
    WriteConfig(library, "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n[HID Info]\nHID 1=Receiver\n"
                         "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                         "Input Button Report ID=3\n");
    SimHidDevice receiver = SimHidDescription(0x123, 0x456, 0x0C, 1, 4, {3});
    int earlier = SimHid_AddDevice(&receiver);
    receiver.productId = 0x457;
    int later = SimHid_AddDevice(&receiver);
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(1, SimHid_ClientCount(later));
    EXPECT_EQ(0, SimHid_ClientCount(earlier));
    EXPECT_EQ(2u, LiveNotifications()) << "the interfaces', and the slot's handle's";
    EXPECT_EQ(1, SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0));
    EXPECT_EQ(2u, LiveNotifications()) << "after a rescan";
    EXPECT_EQ(TRUE, SendRemoval(hook, SimHid_LastOpenedHandle(later)));
    EXPECT_EQ(1u, LiveNotifications()) << "after the removal";
    EXPECT_EQ(TRUE, SendMessageA(hook, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0));
    ASSERT_TRUE(SimHid_WaitForClients(later, 1, 5000));
    EXPECT_EQ(2u, LiveNotifications()) << "after a resume";
    library.destroy();
    hook = NULL;
    EXPECT_EQ(0u, LiveNotifications()) << "after destroy";
}

// Interface arrivals that come in while the stop for a removal waits: the
// same interface twice gives one rescan. Five different ones are more than
// the service records: here the four it can record fit no slot, and the
// one rescan it falls back to binds the fifth.
TEST_F(Lifecycle, ArrivalsDuringAStop) {
    struct Row {
        const char* name;
        int strangers;         // interfaces of no configured device, arriving first
        std::vector<int> fits; // device numbers, arriving after them
    } rows[] = {
        {"the same interface twice", 0, {2, 2}},
        {"five different interfaces", 4, {2}},
    };
    for (const Row& r : rows) {
        Create(2, 1);
        LONG scans = SimHid_ClassDevsCalls();
        ASSERT_TRUE(InsideAStop(
            door, ids[0], [&]() { SendRemoval(hook, Handle(1)); },
            [&]() {
                for (int k = 0; k < r.strangers; k++) {
                    SimHidDevice stranger = SimHidDescription(0x999, (USHORT)k, 0x0C, 1, 4, {3});
                    SendArrival(hook, SimHid_AddDevice(&stranger));
                }
                for (int d : r.fits) {
                    if (ids[d - 1] < 0)
                        ids[d - 1] = AddDevice(d);
                    SendArrival(hook, ids[d - 1]);
                }
            }))
            << r.name;
        for (int d = 1; d <= 2; d++) {
            EXPECT_TRUE(SimHid_WaitForClients(ids[d - 1], 1, 5000)) << r.name << ": device " << d;
        }
        EXPECT_TRUE(FlushWindowThread(hook)) << r.name; // a second rescan, which must not come
        EXPECT_EQ(scans + 1, SimHid_ClassDevsCalls()) << r.name << ": enumerations";
        ReleaseAll();
        EXPECT_EQ(Expected(2), PressAndRelease(2)) << r.name;
        Destroy();
        SimHid_RemoveAll();
    }
}

// Every kind of stop meets readers that wait on pending reads whose cancel
// takes 150 ms to complete: each stop waits for the completion before the
// reader ends (TearDown counts reads that completed later).
TEST_F(Lifecycle, ACancelledReadCompletesBeforeItsReaderEnds) {
    cancelDelayMs = 150;
    struct Row {
        const char* name;
        std::function<void(HWND hook, HANDLE first)> stop;
        LONG cancels; // reads the stop cancels
    } rows[] = {
        {"rescan", [](HWND h, HANDLE) { SendMessageA(h, UM_RESCAN_DEVICES, 0, 0); }, 2},
        {"removal", [](HWND h, HANDLE first) { SendRemoval(h, first); }, 1},
        {"suspend", [](HWND h, HANDLE) { SendMessageA(h, WM_POWERBROADCAST, PBT_APMSUSPEND, 0); },
         2},
        {"destroy", [](HWND, HANDLE) { library.destroy(); }, 2},
    };
    for (const Row& r : rows) {
        Create(2, 2);
        ASSERT_TRUE(WaitForReadsInFlight(2, 5000)) << r.name;
        LONG cancels = cancelCalls;
        r.stop(hook, Handle(1));
        EXPECT_EQ(cancels + r.cancels, (LONG)cancelCalls) << r.name << ": the readers were waiting";
        EXPECT_EQ(0, (LONG)completedAfterReaderEnd) << r.name;
        Destroy();
        SimHid_RemoveAll();
        ASSERT_TRUE(WaitForReadsInFlight(0, 5000)) << r.name;
    }
}

// What reaches the hook window's procedure: the UM_REPORT_DATA phases by
// device number, and the take-over closes (those that carry a value in
// lParam, where a host's close carries 0).
struct HookLog {
    WNDPROC original;
    std::vector<std::pair<WORD, WORD>> phases; // device number, phase
    int takeOverCloses;
} hookLog;

LRESULT CALLBACK LogHookMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_REPORT_DATA)
        hookLog.phases.push_back({HIWORD(wParam), LOWORD(wParam)});
    if (message == UM_CLOSE_HOOK && wParam == QUENVALE_CLOSE_GUARD && lParam != 0)
        hookLog.takeOverCloses++;
    return CallWindowProcA(hookLog.original, window, message, wParam, lParam);
}

void StartHookLog(HWND hook) {
    hookLog.phases.clear();
    hookLog.takeOverCloses = 0;
    hookLog.original = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)LogHookMessages);
}

std::string PhasesOf(WORD device) {
    std::string s;
    for (const auto& p : hookLog.phases) {
        if (p.first == device)
            s += "BYE"[p.second < 3 ? p.second : 0];
    }
    return s;
}

typedef VOID(WINAPI* AcquireExclusiveFn)(PSRWLOCK);
AcquireExclusiveFn realAcquireExclusive;
volatile LONG heldLockWaits; // exclusive acquisitions that found the lock held

// The library's exclusive acquisitions, counted when they are about to wait.
VOID WINAPI CountedAcquireExclusive(PSRWLOCK lock) {
    if (TryAcquireSRWLockExclusive(lock))
        return;
    InterlockedIncrement(&heldLockWaits);
    realAcquireExclusive(lock);
}

// Reader 2 is stuck in the middle of a delivery (this thread does not
// pump), and reader 1 has read a report and waits to deliver it behind
// reader 2. A suspend stops all readers: reader 2's report arrives whole,
// and no phase of reader 1's.
TEST_F(Lifecycle, NoDeliveryAfterAStopWasAskedFor) {
    Create(2, 2);
    StartHookLog(hook);
    ASSERT_TRUE(WaitForReadsInFlight(2, 5000));
    SimHid_WriteReport(ids[1], pressBytes, sizeof pressBytes);
    ASSERT_TRUE(WaitForASend(5000)) << "reader 2 waits in its first send";
    // Reader 2 holds the delivery lock until its report is sent: reader 1
    // tells through the library's import that it has come to wait for it.
    heldLockWaits = 0;
    realAcquireExclusive = (AcquireExclusiveFn)PatchImport(
        library.module, "kernel32.dll", "AcquireSRWLockExclusive", (void*)CountedAcquireExclusive);
    ASSERT_NE(nullptr, (void*)realAcquireExclusive);
    SimHid_WriteReport(ids[0], pressBytes, sizeof pressBytes);
    ASSERT_TRUE(WaitForReadsInFlight(0, 5000)) << "reader 1 has its report";
    for (DWORD start = GetTickCount(); heldLockWaits == 0 && GetTickCount() - start < 5000;)
        Sleep(1); // this thread must not pump: reader 2 stays in its send
    PatchImport(library.module, "kernel32.dll", "AcquireSRWLockExclusive",
                (void*)realAcquireExclusive);
    ASSERT_EQ(1, heldLockWaits) << "reader 1 waits behind reader 2";
    EXPECT_EQ(TRUE, SendMessageA(hook, WM_POWERBROADCAST, PBT_APMSUSPEND, 0));
    EXPECT_TRUE(FlushWindowThread(hook)); // the readers have ended: only posts can follow
    EXPECT_EQ("BYYYYE", PhasesOf(2)) << "reader 2's report, whole";
    EXPECT_EQ("", PhasesOf(1)) << "reader 1's report, asked to stop first";
    EXPECT_EQ("(200,1)", ShowLog(ClientLog(), clientMessage));
    EXPECT_EQ(0, SimHid_ClientCount(ids[0]));
    EXPECT_EQ(0, SimHid_ClientCount(ids[1]));
}

struct Destroyer {
    HostedLibrary* library;
    HWND hook;
    int result;
    BOOL windowAtReturn; // IsWindow(hook) as the destroy export returned
};

DWORD WINAPI DestroyAndLook(LPVOID p) {
    Destroyer* d = (Destroyer*)p;
    d->result = d->library->destroy();
    d->windowAtReturn = IsWindow(d->hook);
    return 0;
}

// The destroy export on another thread while the window's thread is inside
// a stop: its close comes in during the stop and is carried out after it,
// and the window's thread is then busy for longer than the export's 50 ms
// pause. The export returns only once the window is gone.
TEST_F(Lifecycle, DestroyFromAnotherThreadReturnsAfterTheWindowIsGone) {
    Create(1, 1);
    Destroyer d = {&library, hook, 0, TRUE};
    HANDLE thread = NULL;
    ASSERT_TRUE(InsideAStop(
        door, ids[0], [&]() { SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0); },
        [&]() {
            thread = CreateThread(NULL, 0, DestroyAndLook, &d, 0, NULL);
            Sleep(100); // its close is queued behind the reader's next phase
        }));
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(IsWindow(hook)) << "the close waits until the stop is over";
    Sleep(300); // busy
    EXPECT_TRUE(PumpUntilTrue([thread]() { return ThreadEnded(thread); }, 5000));
    CloseHandle(thread);
    EXPECT_EQ(1, d.result);
    EXPECT_FALSE(d.windowAtReturn) << "the window was still there when the export returned";
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(0, SimHid_ClientCount(ids[0]));
    hook = NULL;
}

// A create call from inside the stop that the destroy export's own
// teardown makes returns NULL and leaves the teardown alone: it tries no
// take-over of the window on its way out. A create call after the destroy
// gives a window that binds and reads.
TEST_F(Lifecycle, CreateInsideTheDestroyExportsStop) {
    Create(1, 1);
    StartHookLog(hook);
    HWND inside = (HWND)1;
    int destroyed = 0;
    ASSERT_TRUE(InsideAStop(
        door, ids[0], [&]() { destroyed = library.destroy(); },
        [&]() { inside = library.create(); }));
    EXPECT_EQ(nullptr, inside);
    EXPECT_EQ(0, hookLog.takeOverCloses);
    EXPECT_EQ(1, destroyed);
    EXPECT_FALSE(IsWindow(hook));
    EXPECT_EQ(nullptr, FindHookWindow());
    EXPECT_EQ(0, SimHid_ClientCount(ids[0]));

    // The client registration outlives the window.
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(1, SimHid_ClientCount(ids[0])) << "bound";
    ReleaseAll();
    EXPECT_EQ(Expected(1), PressAndRelease(1));
}

// Takes `value` with a global atom: the atom table hands out the lowest
// free value, so atoms are added until one has it. Returns the atoms
// added; `taken` tells whether an atom has the value now.
std::vector<ATOM> TakeAtomValue(ATOM value, bool* taken) {
    std::vector<ATOM> added;
    char name[64];
    for (int k = 0; k < 0x4000; k++) {
        snprintf(name, sizeof name, "quenvale test filler %lu %d", GetCurrentProcessId(), k);
        ATOM atom = GlobalAddAtomA(name);
        if (atom == 0)
            break;
        added.push_back(atom);
        if (atom >= value)
            break;
    }
    *taken = GlobalGetAtomNameA(value, name, sizeof name) != 0;
    return added;
}

// A hook window on a thread of its own that stops handling messages while
// a create call on the test's thread tries to take it over and gives up.
// When the thread handles the queued closes again, a global atom is made
// to hold their value first.
struct OldHost {
    HostedLibrary* library;
    HANDLE created, release; // events: the window exists; pump again
    HWND window;
    WNDPROC original;
    LPARAM staleValue;       // lParam of the first take-over close; 0 none came
    bool valueTaken;         // a global atom held it when the window saw it
    std::vector<ATOM> atoms; // the atoms added for it
    bool aliveAfter;         // the window, once the closes were handled
} oldHost;

LRESULT CALLBACK SeeStaleCloses(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_CLOSE_HOOK && wParam == QUENVALE_CLOSE_GUARD && lParam >= MAXINTATOM &&
        lParam <= 0xFFFF && oldHost.staleValue == 0) {
        oldHost.staleValue = lParam;
        oldHost.atoms = TakeAtomValue((ATOM)lParam, &oldHost.valueTaken);
    }
    return CallWindowProcA(oldHost.original, window, message, wParam, lParam);
}

DWORD WINAPI RunOldHost(LPVOID) {
    OldHost* h = &oldHost;
    h->window = h->library->create();
    if (h->window != NULL)
        h->original = (WNDPROC)SetWindowLongPtrA(h->window, GWLP_WNDPROC, (LONG_PTR)SeeStaleCloses);
    SetEvent(h->created);
    WaitForSingleObject(h->release, INFINITE); // busy: handles no message
    // The closes queued meanwhile.
    FlushWindowThread(h->window);
    h->aliveAfter = IsWindow(h->window) != FALSE;
    h->library->destroy();
    return 0;
}

// After a take-over gave up, another global atom takes the value of its
// closes before the old window's thread handles them. The old window
// stays all the same: the closes came from a create call that no longer
// waits for them.
TEST_F(Lifecycle, AStaleCloseWithAReusedValueLeavesTheOldWindow) {
    WriteConfig(library, SlotsConfiguration(1));
    oldHost.library = &library;
    oldHost.created = CreateEventA(NULL, TRUE, FALSE, NULL);
    oldHost.release = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, RunOldHost, NULL, 0, NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(oldHost.created, 10000));
    ASSERT_NE(nullptr, oldHost.window);
    EXPECT_EQ(nullptr, library.create()) << "the take-over gives up on a window that never goes";
    SetEvent(oldHost.release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    CloseHandle(thread);
    EXPECT_NE(0, oldHost.staleValue) << "the closes reached the window late";
    EXPECT_TRUE(oldHost.valueTaken) << "value " << std::hex << oldHost.staleValue;
    EXPECT_TRUE(oldHost.aliveAfter) << "a stale close counted";
    for (ATOM atom : oldHost.atoms)
        GlobalDeleteAtom(atom);
    EXPECT_FALSE(IsWindow(oldHost.window)) << "its own host destroyed it";
    CloseHandle(oldHost.created);
    CloseHandle(oldHost.release);
}

// Unregistering disables notifications: a client registered afterwards
// receives nothing until it enables them itself.
TEST_F(Lifecycle, UnregisteringTurnsNotificationsOff) {
    Create(1, 0);
    HWND next = CreateClientWindow();
    const UINT nextMessage = clientMessage + 1;
    ASSERT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0));
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)next, nextMessage));
    SendReport(hook, 1, {0x03, 0x0D, 0x00, 0x00});
    SendReport(hook, 1, {0x03, 0x00, 0x00, 0x00});
    EXPECT_TRUE(FlushWindowThread(hook));
    EXPECT_EQ(0u, ClientLog().size()) << ShowLog(ClientLog(), nextMessage);
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    SendReport(hook, 1, {0x03, 0x0D, 0x00, 0x00});
    SendReport(hook, 1, {0x03, 0x00, 0x00, 0x00});
    EXPECT_TRUE(FlushWindowThread(hook));
    EXPECT_EQ("(100,1)(100,0)", ShowLog(ClientLog(), nextMessage)) << "once enabled";
    ASSERT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)next, 0));
    DestroyWindow(next);
    ClientLog().clear();
}

// --- Two threads of one host ------------------------------------------

// Lets a held second call go on, waits (handling messages: it may close a
// window of this thread) until its thread has ended, and disarms.
bool EndMeeting() {
    meeting.point = NO_POINT;
    SetEvent(meeting.release);
    SetEvent(meeting.passed);
    HANDLE thread = meeting.thread;
    bool ended = thread == NULL || PumpUntilTrue([thread]() { return ThreadEnded(thread); }, 15000);
    if (thread != NULL)
        CloseHandle(thread);
    CloseHandle(meeting.beganEvent);
    CloseHandle(meeting.passed);
    CloseHandle(meeting.release);
    meeting = Meeting();
    return ended;
}

// Threads released together: each says it is ready and spins until the
// test lets them all go, so that they start within a fraction of a
// microsecond of each other (an event's waiters wake one by one, tens of
// microseconds apart under Wine); each then waits `delayUs` more.
struct Release {
    volatile LONG ready; // threads spinning
    volatile LONG go;    // non-zero: go
};

void WaitForRelease(Release* r, DWORD delayUs) {
    InterlockedIncrement(&r->ready);
    while (InterlockedCompareExchange(&r->go, 0, 0) == 0)
        YieldProcessor();
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < delayUs);
}

// Lets `count` threads go once they all spin.
void ReleaseTogether(Release* r, LONG count) {
    while (InterlockedCompareExchange(&r->ready, 0, 0) < count)
        Sleep(0);
    InterlockedExchange(&r->go, 1);
}

// A host thread that calls the create export, then handles messages until
// `finish` is set: another thread's take-over or destroy closes its window
// through them.
struct Creator {
    HostedLibrary* library;
    Release* release; // released together with other threads; NULL: at once
    DWORD delayUs;    // after the release, before the call
    HANDLE created;   // set when the create call has returned
    HANDLE finish;    // set by the test: stop handling messages and end
    HWND window;      // what the create call returned
    DWORD error;      // the last error it left
    HANDLE thread;    // the thread, when the test started it
};

DWORD WINAPI CreateThenPump(LPVOID p) {
    Creator* c = (Creator*)p;
    if (c->release != NULL)
        WaitForRelease(c->release, c->delayUs);
    SetLastError(0xDEADBEEF);
    c->window = c->library->create();
    c->error = GetLastError();
    SetEvent(c->created);
    while (MsgWaitForMultipleObjects(1, &c->finish, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        PumpMessages();
    return 0;
}

Creator* StartCreator(HostedLibrary* library, Release* release, DWORD delayUs, bool start) {
    Creator* c = new Creator{library,
                             release,
                             delayUs,
                             CreateEventA(NULL, TRUE, FALSE, NULL),
                             CreateEventA(NULL, TRUE, FALSE, NULL),
                             NULL,
                             0,
                             NULL};
    if (start)
        c->thread = CreateThread(NULL, 0, CreateThenPump, c, 0, NULL);
    return c;
}

bool Signalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Ends the creator's thread (its window must be gone or not need it).
bool EndCreator(Creator* c) {
    SetEvent(c->finish);
    bool ended = c->thread == NULL || WaitForSingleObject(c->thread, 10000) == WAIT_OBJECT_0;
    if (c->thread != NULL)
        CloseHandle(c->thread);
    CloseHandle(c->created);
    CloseHandle(c->finish);
    delete c;
    return ended;
}

// A host thread that calls the destroy export.
struct DestroyCall {
    HostedLibrary* library;
    Release* release; // NULL: at once
    DWORD delayUs;    // after the release, before the call
    int result;       // what the destroy call returned; -1 before
};

DWORD WINAPI DestroyAfterRelease(LPVOID p) {
    DestroyCall* d = (DestroyCall*)p;
    if (d->release != NULL)
        WaitForRelease(d->release, d->delayUs);
    d->result = d->library->destroy();
    return 0;
}

// Thread B's create call begins while thread A's (this one's) reads Key 1.
// A's call reads its own valid file to the end and returns its window; B's
// then takes that window over and serves: its window is bound and reads.
TEST_F(Lifecycle, ACreateThatBeginsWhileAnotherReadsTheFile) {
    WriteConfig(library, SlotsConfiguration(1));
    ids.assign(1, AddDevice(1));
    Creator* b = StartCreator(&library, NULL, 0, false);
    ArmMeeting(READING_KEY_1, CreateThenPump, b, false);
    SetLastError(0xDEADBEEF);
    HWND a = library.create();
    DWORD aError = GetLastError();
    EXPECT_TRUE(meeting.met) << "B's call began while A read Key 1";
    EXPECT_NE(nullptr, a) << "A's create, error " << aError;
    EXPECT_EQ(0u, aError) << "A's create";
    EXPECT_TRUE(PumpUntilTrue([b]() { return Signalled(b->created); }, 15000));
    EXPECT_NE(nullptr, b->window) << "B's create, error " << b->error;
    EXPECT_EQ(0u, b->error) << "B's create";
    EXPECT_FALSE(a != NULL && IsWindow(a)) << "B took A's window over";
    EXPECT_EQ(b->window, FindHookWindow());
    if (b->window != NULL && IsWindow(b->window)) {
        hook = b->window;
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ReleaseAll();
        EXPECT_EQ(Expected(1), PressAndRelease(1)) << "B's window reads";
    }
    Destroy(); // B's thread handles the close
    SetEvent(b->finish);
    EXPECT_TRUE(EndMeeting());
    b->thread = NULL; // the meeting's, closed there
    EndCreator(b);
}

// Thread B's destroy call comes while thread A's (this one's) create starts
// its first reader. It waits for the create call, which returns a window
// that is bound and reads; then it destroys that window and closes the
// device.
TEST_F(Lifecycle, ADestroyThatComesWhileACreateStartsItsReaders) {
    WriteConfig(library, SlotsConfiguration(1));
    ids.assign(1, AddDevice(1));
    DestroyCall b = {&library, NULL, 0, -1};
    ArmMeeting(STARTING_A_READER, DestroyAfterRelease, &b, true);
    hook = library.create();
    EXPECT_TRUE(meeting.met) << "B's call began while A started a reader";
    EXPECT_NE(nullptr, hook);
    EXPECT_EQ(-1, b.result) << "B's destroy returned before A's create";
    EXPECT_EQ(1, SimHid_ClientCount(ids[0])) << "A's window is bound when its create returns";
    if (hook != NULL) {
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ReleaseAll();
        EXPECT_EQ(Expected(1), PressAndRelease(1)) << "A's window reads";
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    }
    EXPECT_TRUE(EndMeeting()) << "B's destroy ended";
    EXPECT_EQ(1, b.result);
    EXPECT_FALSE(hook != NULL && IsWindow(hook)) << "B destroyed what A made";
    EXPECT_EQ(nullptr, FindHookWindow());
    EXPECT_TRUE(SimHid_WaitForClients(ids[0], 0, 5000)) << "the device is closed";
    hook = NULL;
}

// A host's handler calls the destroy export on the thread whose create
// call waits for the desktop's take-over lock, which another thread holds:
// the handler runs inside the create call and is not held up by it. The
// destroy call destroys the process's window there; the create call then
// takes the lock and returns a window that is bound and reads.
TEST_F(Lifecycle, ADestroyFromAHandlerInsideACreatesWait) {
    Create(1, 1);
    HWND older = hook;
    int nested = 0;
    bool goneInside = false;
    doorAction = [&]() {
        nested = library.destroy();
        goneInside = !IsWindow(older);
    };
    lockHolder = LockHolder();
    lockHolder.door = door;
    lockHolder.held = CreateEventA(NULL, TRUE, FALSE, NULL);
    lockHolder.creator = GetCurrentThreadId();
    hook = library.create();
    doorAction = nullptr;
    EXPECT_NE(nullptr, lockHolder.thread) << "the create call took over";
    if (lockHolder.thread != NULL) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lockHolder.thread, 10000));
        CloseHandle(lockHolder.thread);
    }
    CloseHandle(lockHolder.held);
    EXPECT_EQ(1, lockHolder.knocked) << "the handler ran inside the create call's wait";
    EXPECT_EQ(1, nested) << "the destroy call in the handler";
    EXPECT_TRUE(goneInside) << "it destroyed the older window";
    ASSERT_NE(nullptr, hook);
    EXPECT_NE(older, hook);
    EXPECT_EQ(1, SimHid_ClientCount(ids[0])) << "the new window is bound";
    // The registration outlives the window.
    ReleaseAll();
    EXPECT_EQ(Expected(1), PressAndRelease(1)) << "and reads";
}

// A create that a host's hook calls inside another create's take-over:
// the older window's destruction, which the outer call's close brings,
// runs a CBT hook of the host on this thread, and the hook creates. The
// inner call takes the desktop's lock once more (the mutex is this
// thread's already), finds the older window still there and busy going,
// and refuses; the outer call makes its window. Afterwards the lock is
// free again: the inner call's end releases the inner take-over only, and
// the outer call's end its own.
struct NestedCreate {
    HostedLibrary* library; // whose create the hook calls
    HWND target;            // the window whose destruction calls it; cleared then
    HWND window;            // what the inner call returned
    DWORD error;            // and its last error
} nestedCreate;

LRESULT CALLBACK CreateWhenTheTargetGoes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND && nestedCreate.target != NULL &&
        (HWND)wParam == nestedCreate.target) {
        nestedCreate.target = NULL;
        nestedCreate.window = nestedCreate.library->create();
        nestedCreate.error = GetLastError();
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Waits for the desktop's take-over lock on a thread of its own: true when
// it is free (no thread holds it, and none ended holding it).
DWORD WINAPI ProbeTheLock(LPVOID name) {
    HANDLE lock = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, (const char*)name);
    if (lock == NULL)
        return 2; // no lock left open by anyone: free as well
    DWORD result = WaitForSingleObject(lock, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        ReleaseMutex(lock);
    CloseHandle(lock);
    return result == WAIT_OBJECT_0 ? 1 : 0;
}

TEST_F(Lifecycle, ACreateInsideACreatesTakeOverLeavesTheLockFree) {
    Create(1, 1);
    HWND older = hook;
    char station[64] = {}, desktop[64] = {}, name[256] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, station,
                                          sizeof station - 1, &needed));
    ASSERT_TRUE(GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                                          sizeof desktop - 1, &needed));
    snprintf(name, sizeof name, "Local\\Quenvale take-over %s/%s", station, desktop);
    nestedCreate = NestedCreate();
    nestedCreate.library = &library;
    nestedCreate.target = older;
    HHOOK cbt = SetWindowsHookExA(WH_CBT, CreateWhenTheTargetGoes, NULL, GetCurrentThreadId());
    ASSERT_NE(nullptr, cbt);
    hook = library.create();
    UnhookWindowsHookEx(cbt);
    EXPECT_EQ(nullptr, nestedCreate.target) << "the hook ran inside the outer create";
    EXPECT_EQ(nullptr, nestedCreate.window) << "the inner create refuses";
    EXPECT_EQ((DWORD)QUENVALE_ERROR_OLDER_WINDOW_STAYED, nestedCreate.error);
    ASSERT_NE(nullptr, hook) << "the outer create makes its window";
    EXPECT_FALSE(IsWindow(older));
    DWORD probe = 0;
    HANDLE thread = CreateThread(NULL, 0, ProbeTheLock, name, 0, NULL);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    GetExitCodeThread(thread, &probe);
    CloseHandle(thread);
    EXPECT_NE(0u, probe) << "the desktop's take-over lock is still held by this thread";
    // The registration outlives the window.
    ReleaseAll();
    EXPECT_EQ(Expected(1), PressAndRelease(1)) << "the new window reads";
}

// The destroy export called from a host's handler inside a create call
// cannot drop the library's reference itself (the thread goes on in the
// library's code), and hands it on. It goes once the thread has left the
// library, not after a fixed pause: here the handler takes 400 ms, longer
// than such a pause, and the reference is still there until it is done.
TEST_F(Lifecycle, AReferenceHandedOnGoesOnceTheThreadHasLeftTheLibrary) {
    Create(1, 1);
    int nested = 0;
    releaseWatch = ReleaseWatch();
    releaseWatch.released = CreateEventA(NULL, TRUE, FALSE, NULL);
    doorAction = [&]() {
        InterlockedExchange(&releaseWatch.armed, 1);
        nested = library.destroy();
        Sleep(400); // a host's handler that takes its time
        InterlockedExchange(&releaseWatch.handlerDone, 1);
    };
    lockHolder = LockHolder();
    lockHolder.door = door;
    lockHolder.held = CreateEventA(NULL, TRUE, FALSE, NULL);
    lockHolder.creator = GetCurrentThreadId();
    hook = library.create();
    doorAction = nullptr;
    if (lockHolder.thread != NULL) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lockHolder.thread, 10000));
        CloseHandle(lockHolder.thread);
    }
    CloseHandle(lockHolder.held);
    EXPECT_EQ(1, lockHolder.knocked) << "the handler ran inside the create call's wait";
    EXPECT_EQ(1, nested) << "the destroy call in the handler";
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(releaseWatch.released, 10000))
        << "the handed-on reference was dropped";
    EXPECT_EQ(1, releaseWatch.handlerDoneAtRelease)
        << "dropped while the thread was still in the handler inside the library";
    InterlockedExchange(&releaseWatch.armed, 0);
    CloseHandle(releaseWatch.released);
}

// Two threads released together call create, round after round, and take
// the window of the round before over: both calls return a window (the
// later takes the earlier's over), and one window is left, bound; in the
// last round it reads.
TEST_F(Lifecycle, TwoThreadsCreateAtOnce) {
    const int rounds = 40;
    WriteConfig(library, SlotsConfiguration(1));
    ids.assign(1, AddDevice(1));
    std::vector<Creator*> before; // the round before's, pumping until taken over
    for (int round = 0; round < rounds && !HasFailure(); round++) {
        Release release = {0, 0};
        std::vector<Creator*> now = {StartCreator(&library, &release, 0, true),
                                     StartCreator(&library, &release, 0, true)};
        ReleaseTogether(&release, 2);
        EXPECT_TRUE(PumpUntilTrue(
            [&now]() { return Signalled(now[0]->created) && Signalled(now[1]->created); }, 20000))
            << "round " << round;
        for (int k = 0; k < 2; k++) {
            EXPECT_NE(nullptr, now[k]->window)
                << "round " << round << ", thread " << k << ": error " << now[k]->error;
        }
        HWND left = FindHookWindow();
        EXPECT_TRUE(left != NULL && (left == now[0]->window || left == now[1]->window))
            << "round " << round;
        EXPECT_TRUE(SimHid_WaitForClients(ids[0], 1, 5000)) << "round " << round << ": bound";
        for (Creator* c : before)
            EXPECT_TRUE(EndCreator(c)) << "round " << round;
        before = now;
    }
    hook = FindHookWindow();
    if (hook != NULL) {
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ReleaseAll();
        EXPECT_EQ(Expected(1), PressAndRelease(1)) << "the window left reads";
    }
    Destroy(); // the window's thread handles the close
    for (Creator* c : before)
        EXPECT_TRUE(EndCreator(c));
}

// A thread that creates and one that destroys, released together round
// after round, one of them a little later: in the first half the creator,
// by 2 ms down to 0.1 ms, so that the destroy mostly comes first, then
// the destroyer, by 0 to 9.5 ms (the span of a create call here). Each
// call ends whole: either the destroy came first and the window lives,
// bound and reading, or it destroyed the window and closed the device;
// never a window left without its device. Either order comes in several
// rounds of every run.
TEST_F(Lifecycle, CreateAndDestroyOnTwoThreadsAtOnce) {
    const int rounds = 40, half = rounds / 2;
    WriteConfig(library, SlotsConfiguration(1));
    ids.assign(1, AddDevice(1));
    for (int round = 0; round < rounds && !HasFailure(); round++) {
        Release release = {0, 0};
        DWORD creatorDelayUs = round < half ? (DWORD)((half - round) * 2000 / half) : 0;
        DWORD destroyerDelayUs = round < half ? 0 : (DWORD)((round - half) * 10000 / half);
        Creator* a = StartCreator(&library, &release, creatorDelayUs, true);
        DestroyCall b = {&library, &release, destroyerDelayUs, -1};
        HANDLE destroyer = CreateThread(NULL, 0, DestroyAfterRelease, &b, 0, NULL);
        ReleaseTogether(&release, 2);
        EXPECT_TRUE(
            PumpUntilTrue([&]() { return Signalled(a->created) && ThreadEnded(destroyer); }, 20000))
            << "round " << round;
        CloseHandle(destroyer);
        EXPECT_NE(nullptr, a->window) << "round " << round << ": error " << a->error;
        EXPECT_EQ(1, b.result) << "round " << round;
        bool lives = a->window != NULL && IsWindow(a->window);
        hook = lives ? a->window : NULL;
        if (lives) {
            EXPECT_EQ(a->window, FindHookWindow()) << "round " << round;
            // The registration would outlive the window, but Destroy()
            // below unregisters this test's client from each live window.
            ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage))
                << "round " << round;
            ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0)) << "round " << round;
            ReleaseAll();
            EXPECT_EQ(Expected(1), PressAndRelease(1))
                << "round " << round << ": a live window that does not read";
        } else {
            EXPECT_EQ(nullptr, FindHookWindow()) << "round " << round;
            EXPECT_TRUE(SimHid_WaitForClients(ids[0], 0, 5000))
                << "round " << round << ": the window destroyed, its device open";
        }
        Destroy(); // the creator's thread handles the close
        EXPECT_TRUE(EndCreator(a)) << "round " << round;
    }
}

// Runs unload_child.exe (beside this program) on `folder` with `steps`;
// returns its exit code, 999 when it did not end in time.
DWORD RunUnloadChild(const std::string& folder, const char* steps) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string child = exe;
    child = child.substr(0, child.rfind('\\')) + "\\unload_child.exe";
    std::string command = "\"" + child + "\" \"" + folder + "\" " + steps;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 998;
    DWORD code = 999;
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 999);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

// Every order of create, destroy, FreeLibrary and a host's UM_CLOSE_HOOK
// that the integration guide allows ("Unloading": an early unload does
// not crash the library, and only the destroy call, once the window is
// gone, lets it be unloaded), in a host process of its own with a device
// bound, so that a crash shows as its exit code. The library stays loaded
// until the destroy call and FreeLibrary have both come, and leaves the
// process after the later of them (unload_child.cpp says what each letter
// does and what each code means).
TEST_F(Lifecycle, EveryUnloadOrderTheGuideAllows) {
    struct Row {
        const char* name;
        const char* steps;
    } rows[] = {
        {"destroy, then unload (the guide's order)", "CDF"},
        {"destroy, unload, then a close to the gone window", "CDFK"},
        {"destroy, a close to the gone window, unload", "CDKF"},
        {"an early unload, then destroy", "CFD"},
        {"an early unload, destroy, a close to the gone window", "CFDK"},
        {"an early unload, a host's close, destroy", "CFKD"},
        {"a host's close, destroy, unload", "CKDF"},
        {"a host's close, an early unload, destroy", "CKFD"},
        {"destroy on another thread, then unload", "CdF"},
        {"an early unload, then destroy on another thread", "CFd"},
        {"an early unload, a host's close, destroy on another thread", "CFKd"},
        {"a window that ended with its thread, destroy, unload", "EDF"},
        {"a window that ended with its thread, an early unload, destroy", "EFD"},
    };
    std::string folder = MakeTestFolder("unload-orders");
    ASSERT_TRUE(CopyFileA(BuiltLibraryPath().c_str(), (folder + "\\Quenvale.dll").c_str(), FALSE));
    WriteTextFile(folder + "\\Quenvale.CFG", SlotsConfiguration(1));
    ids.assign(1, AddDevice(1));
    for (const Row& r : rows) {
        EXPECT_EQ(0u, RunUnloadChild(folder, r.steps))
            << r.name << " (" << r.steps << "): 10 + n: step n failed; 40 + n: loaded or gone "
            << "against the rule after step n; 0xC0000005: a crash";
    }
    RemoveTestFolder(folder);
}

} // namespace
