// One run of the failure-injection scenario, started by
// failure_injection_test.cpp as its debugger:
//   failure_injection_child FOLDER FUNCTION CALL [LATE_MS]
// loads FOLDER\Quenvale.dll (and FOLDER\Quenvale.CFG: three devices),
// redirects its fallible imports (support/fault_injection.h) and makes call
// CALL of FUNCTION fail ("none" 0: a clean run), or with LATE_MS succeed
// after that pause (the run is then held to the clean run's invariants,
// as nothing failed), then plays the scenario:
// create with devices 1 and 2 present; reports from each, device 1's button
// held; device 2 removed and device 3 arriving; a suspend and a resume; a
// rescan; one more rescan after which every present device must be read; a
// take-over by a second host (take_over_child); destroy and FreeLibrary.
// It checks the invariants as it goes and at the end, and tells the test
// through debug output lines "qvfi ...":
//   qvfi mark N            the scenario reached phase N
//   qvfi refused CODE      a create returned NULL with last error CODE
//   qvfi fired N           the armed call was made (and failed, or came late) in phase N
//   qvfi count NAME CALLS  calls of each import
//   qvfi violation TEXT    an invariant that did not hold
// Exit code: the number of violations (0: every invariant held).
#include <windows.h>
#include <dbt.h>
#include <tlhelp32.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "simhid/simhid.h"
#include "support/fault_injection.h"
#include "support/handle_count.h"
#include "support/hosted_exports.h"
#include "support/slots_config.h"

namespace {

const UINT CLIENT_MESSAGE = WM_USER + 710;
// A report arrives within milliseconds; one that a failure lost does not
// come at all, and the run goes on after this much.
const DWORD REPORT_WAIT_MS = 400;
const DWORD CLEAN_REPORT_WAIT_MS = 2000; // in the clean run every report must come
const DWORD RECOVERY_WAIT_MS = 1000;     // the devices read after the last rescan
enum { DEVICES = 3 };

int violations;
bool cleanRun;
std::vector<std::pair<WPARAM, LPARAM>> keys; // notifications, in order
bool deviceBound[DEVICES + 1];               // device d may deliver now
LPARAM lastCount[DEVICES + 1];               // of device d's key: 0 released, n held
int lostNotifications; // posts to the client that a failure made fail, not yet accounted

void Say(const char* format, ...) {
    char line[512] = "qvfi ";
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line + 5, sizeof line - 6, format, arguments);
    va_end(arguments);
    OutputDebugStringA(line);
}

void Violation(const std::string& what) {
    violations++;
    Say("violation %s", what.c_str());
}

void Mark(int phase) {
    static DWORD start = GetTickCount();
    SetFaultMark(phase);
    Say("mark %d %lu", phase, GetTickCount() - start);
}

// Key d00 of device d: no key delivered twice (a held key's count only
// grows, a release comes once), none from a device that is not bound.
void CheckKey(WPARAM key, LPARAM count) {
    int d = (int)(key >> 8);
    char text[160];
    if ((key & 0xFF) != 0 || d < 1 || d > DEVICES) {
        snprintf(text, sizeof text, "key 0x%04X is no device's key", (unsigned)key);
        return Violation(text);
    }
    if (!deviceBound[d]) {
        snprintf(text, sizeof text, "key 0x%04X from device %d, which is not bound", (unsigned)key,
                 d);
        Violation(text);
    }
    bool repeatedPress = count != 0 && lastCount[d] != 0 && count <= lastCount[d];
    bool repeatedRelease = count == 0 && lastCount[d] == 0;
    // A notification post that failed loses that one event (a release, say),
    // and the next one of the key then looks repeated, once.
    if ((repeatedPress || repeatedRelease) && lostNotifications > 0) {
        lostNotifications--;
        repeatedPress = repeatedRelease = false;
    }
    if (repeatedPress || repeatedRelease) {
        snprintf(text, sizeof text, "key 0x%04X delivered twice (count %ld after %ld)",
                 (unsigned)key, (long)count, (long)lastCount[d]);
        Violation(text);
    }
    lastCount[d] = count;
}

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CLIENT_MESSAGE) {
        static bool counted;
        if (!counted && Faults().fired != 0 && Faults().armedRow == FaultRowIndex("PostMessageA")) {
            counted = true;
            lostNotifications = 1;
        }
        keys.push_back({wParam, lParam});
        CheckKey(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateClient() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ClientProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "QvfiClient";
    RegisterClassA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, wc.hInstance,
                           NULL);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

template <typename Done> bool PumpUntil(Done done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Pump();
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

int AddDevice(int d) {
    SimHidDevice device = SimHidDescription((USHORT)(0x100 + d), 1, 0x0C, 1, 4, {3});
    return SimHid_AddDevice(&device);
}

const BYTE PRESS[4] = {0x03, 0x0D, 0x00, 0x00};
const BYTE RELEASE[4] = {0x03, 0x00, 0x00, 0x00};

// Writes one report of device d and waits until its notification came:
// `count` 0 a release, otherwise a press or repeat. A report that a failure
// lost does not come; in the clean run every one must.
bool Report(int id, int d, const BYTE* bytes, DWORD waitMs) {
    // A device that the library does not hold open now gets no report: one
    // written to it would reach no one.
    if (SimHid_ClientCount(id) <= 0) {
        if (cleanRun)
            Violation("device " + std::to_string(d) + " is not open");
        return false;
    }
    if (cleanRun)
        waitMs = CLEAN_REPORT_WAIT_MS;
    size_t before = keys.size();
    SimHid_WriteReport(id, bytes, 4);
    bool release = bytes[1] == 0;
    bool came = PumpUntil(
        [&] {
            for (size_t k = before; k < keys.size(); k++) {
                if (keys[k].first == (WPARAM)(d << 8) && (keys[k].second == 0) == release)
                    return true;
            }
            return false;
        },
        waitMs);
    if (!came && cleanRun) {
        char text[96];
        snprintf(text, sizeof text, "device %d: a %s report was not delivered", d,
                 release ? "release" : "press");
        Violation(text);
    }
    return came;
}

bool PressAndRelease(int id, int d, DWORD waitMs = REPORT_WAIT_MS) {
    bool pressed = Report(id, d, PRESS, waitMs);
    return Report(id, d, RELEASE, waitMs) && pressed;
}

LRESULT SendRemoval(HWND hook, HANDLE handle) {
    DEV_BROADCAST_HANDLE b = {};
    b.dbch_size = sizeof b;
    b.dbch_devicetype = DBT_DEVTYP_HANDLE;
    b.dbch_handle = handle;
    return SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, (LPARAM)&b);
}

LRESULT SendArrival(HWND hook, int id) {
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_A header;
        char rest[MAX_PATH];
    } b = {};
    b.header.dbcc_size = sizeof b;
    b.header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    SimHid_GetDevicePath(id, b.header.dbcc_name, MAX_PATH);
    return SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (LPARAM)&b);
}

BOOL CALLBACK FindOwnHookWindow(HWND window, LPARAM found) {
    char name[64] = "";
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    GetClassNameA(window, name, sizeof name);
    if (process == GetCurrentProcessId() && strcmp(name, QUENVALE_WINDOW_CLASS) == 0)
        *(HWND*)found = window;
    return TRUE;
}

// The desktop's take-over lock, by the name the library gives it.
bool TakeOverLockExists() {
    char station[64] = "", desktop[64] = "";
    DWORD needed;
    GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, station, sizeof station - 1,
                              &needed);
    GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                              sizeof desktop - 1, &needed);
    std::string name = std::string("Local\\Quenvale take-over ") + station + "/" + desktop;
    HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (lock != NULL)
        CloseHandle(lock);
    return lock != NULL;
}

// A create that returns NULL names one of the documented codes, or the
// system's own code of the failed call; one that returns a window leaves 0.
bool DocumentedRefusal(DWORD code, DWORD injected) {
    static const DWORD documented[] = {
        QUENVALE_ERROR_NO_CONFIG_FILE,
        QUENVALE_ERROR_NO_KEY_DEFINITION,
        QUENVALE_ERROR_NO_DEVICE_ENTRY,
        QUENVALE_ERROR_PATH_TOO_LONG,
        ERROR_SHARING_VIOLATION,
        ERROR_ACCESS_DENIED,
        QUENVALE_ERROR_OLDER_WINDOW_STAYED,
        QUENVALE_ERROR_INSIDE_A_STOP,
        QUENVALE_ERROR_NO_WINDOW_CLASS,
        ERROR_INVALID_WINDOW_HANDLE,
    };
    for (DWORD c : documented) {
        if (code == c)
            return true;
    }
    return code != 0 && code == injected;
}

HWND Create(QuenvaleCreateWindowFn create, DWORD injected) {
    SetLastError(0xDEADBEEF);
    HWND hook = create();
    DWORD code = GetLastError();
    char text[128];
    if (hook == NULL) {
        Say("refused %lu", code);
        if (!DocumentedRefusal(code, injected)) {
            snprintf(text, sizeof text, "create returned NULL with last error %lu", code);
            Violation(text);
        }
    } else if (code != 0) {
        snprintf(text, sizeof text, "create returned a window with last error %lu", code);
        Violation(text);
    }
    return hook;
}

// The second host: take_over_child beside this program takes the desktop's
// service over. Returns its process (NULL when it did not start).
// A program beside this one, started with `arguments`; NULL when it did not start.
HANDLE StartBeside(const char* program, const std::string& arguments) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string command = exe;
    command = "\"" + command.substr(0, command.rfind('\\') + 1) + program + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

HANDLE StartSecondHost(const std::string& folder, HANDLE* finish) {
    char names[3][64];
    const char* kinds[3] = {"go", "finish", "ready"};
    for (int i = 0; i < 3; i++)
        snprintf(names[i], sizeof names[i], "qvfi-%s-%lu", kinds[i], GetCurrentProcessId());
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, names[0]);
    *finish = CreateEventA(NULL, TRUE, FALSE, names[1]);
    HANDLE ready = CreateSemaphoreA(NULL, 0, 1, names[2]);
    HANDLE process = StartBeside("take_over_child.exe", "\"" + folder + "\" race " + names[0] +
                                                            " " + names[1] + " " + names[2]);
    if (process != NULL) {
        HANDLE both[2] = {ready, process};
        if (WaitForMultipleObjects(2, both, FALSE, 10000) == WAIT_OBJECT_0)
            SetEvent(go);
    }
    CloseHandle(go);
    CloseHandle(ready);
    return process;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 250;
    std::string folder = argv[1];
    const char* function = argv[2];
    LONG call = atol(argv[3]);
    DWORD lateMs = argc > 4 ? (DWORD)atol(argv[4]) : 0;
    bool none = strcmp(function, "none") == 0;
    int row = none ? -1 : FaultRowIndex(function);
    if (!none && row < 0)
        return 251;
    cleanRun = none || lateMs != 0;

    std::string config = SlotsConfiguration(DEVICES);
    HANDLE file = CreateFileA((folder + "\\Quenvale.CFG").c_str(), GENERIC_WRITE, 0, NULL,
                              CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, config.data(), (DWORD)config.size(), &written, NULL))
        return 253;
    CloseHandle(file);

    HWND client = CreateClient();
    // What the simulation keeps for the whole process is made before the
    // count; each device's own thread and pipes go with the device.
    SimHid_RemoveDevice(AddDevice(DEVICES + 1));
    // So is the system's listener of device notifications (under Wine a
    // thread and its handles, made at the first registration).
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    UnregisterDeviceNotification(
        RegisterDeviceNotificationA(client, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    // And what the first start of a process leaves (seen under Wine): a
    // second host started with no arguments ends at once.
    HANDLE warmUp = StartBeside("take_over_child.exe", "");
    if (warmUp != NULL) {
        WaitForSingleObject(warmUp, 10000);
        CloseHandle(warmUp);
    }
    DWORD handlesBefore = OwnHandleCount();
    DWORD threadsBefore = OwnThreadCount();
    int ids[DEVICES + 1] = {-1, AddDevice(1), AddDevice(2), -1};
    deviceBound[1] = deviceBound[2] = true;

    HMODULE module = LoadLibraryA((folder + "\\Quenvale.dll").c_str());
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    if (module == NULL || !FindExports(module, &create, &destroy))
        return 252;
    InstallFaults(module);
    DWORD injected = cleanRun ? 0 : Faults().rows[row].error;
    ArmFault(row, call, lateMs);
    Mark(0); // the attach
    RunAttachAgain(module);

    Mark(1);
    HWND hook = Create(create, injected);
    if (hook == NULL) // the failure is spent: the next create serves
        hook = Create(create, injected);
    if (hook == NULL && (Faults().fired == 0 || Faults().firedAtMark != 0))
        Violation("a second create after a refused one returned NULL");
    if (hook != NULL) {
        SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, CLIENT_MESSAGE);
        SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0);

        Mark(2); // reports from each, device 1's button held
        Report(ids[1], 1, PRESS, REPORT_WAIT_MS);
        Report(ids[1], 1, PRESS, REPORT_WAIT_MS);
        Report(ids[1], 1, PRESS, REPORT_WAIT_MS);
        Report(ids[1], 1, RELEASE, REPORT_WAIT_MS);
        PressAndRelease(ids[2], 2);

        Mark(3); // device 2 removed
        HANDLE removed = SimHid_LastOpenedHandle(ids[2]);
        SimHid_RemoveDevice(ids[2]);
        deviceBound[2] = false;
        SendRemoval(hook, removed);

        Mark(4); // device 3 arrives
        ids[3] = AddDevice(3);
        deviceBound[3] = true;
        SendArrival(hook, ids[3]);
        // The arrival is carried out by a rescan that the window posts itself.
        SimHid_WaitForClients(ids[3], 1, cleanRun ? CLEAN_REPORT_WAIT_MS : REPORT_WAIT_MS);
        PressAndRelease(ids[3], 3);

        Mark(5); // a suspend and a resume
        SendMessageA(hook, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        Pump();
        SendMessageA(hook, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        PumpUntil([&] { return SimHid_ClientCount(ids[1]) > 0 && SimHid_ClientCount(ids[3]) > 0; },
                  cleanRun ? CLEAN_REPORT_WAIT_MS : REPORT_WAIT_MS);
        PressAndRelease(ids[1], 1);
        PressAndRelease(ids[3], 3);

        Mark(6); // a rescan
        SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0);
        PressAndRelease(ids[1], 1);

        // Whatever failed before, the next rescan binds and reads every
        // present device. A failure inside this phase itself waits for the
        // rescan after it.
        for (int attempt = 0; attempt < 2; attempt++) {
            int phase = 7 + attempt;
            Mark(phase);
            SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0);
            bool read1 = PressAndRelease(ids[1], 1, RECOVERY_WAIT_MS);
            bool read3 = PressAndRelease(ids[3], 3, RECOVERY_WAIT_MS);
            bool failedNow = Faults().fired != 0 && Faults().firedAtMark == phase;
            if (read1 && read3)
                break;
            if (!failedNow || attempt == 1) {
                Violation(std::string("device ") + (read1 ? "3" : "1") +
                          " not read after the rescan that followed the failure");
                break;
            }
        }

        Mark(9); // a take-over by a second host
        HANDLE finish = NULL;
        HANDLE second = StartSecondHost(folder, &finish);
        if (second == NULL)
            Violation("the second host did not start");
        // A window that does not take the close (its ticket could not be
        // read) stays, and the second host's create gives up after about 2 s.
        PumpUntil([&] { return !IsWindow(hook); }, cleanRun ? 5000 : 2500);
        if (IsWindow(hook) && cleanRun)
            Violation("the second host did not take the service over");

        Mark(10); // destroy, FreeLibrary
        destroy();
        FreeLibrary(module);
        SetEvent(finish);
        if (second != NULL && WaitForSingleObject(second, 10000) != WAIT_OBJECT_0)
            TerminateProcess(second, 1);
        CloseHandle(second);
        CloseHandle(finish);
    } else {
        Mark(10);
        destroy();
        FreeLibrary(module);
    }

    SimHid_RemoveAll();
    // The library leaves nothing behind: its module, threads, window,
    // device notifications, take-over lock and handles are gone. Its last
    // reader threads and the deferred drop of its reference end on their
    // own, shortly.
    Mark(11);
    PumpUntil([&] { return GetModuleHandleA("Quenvale.dll") == NULL; }, 3000);
    if (GetModuleHandleA("Quenvale.dll") != NULL)
        Violation("the module is still loaded after destroy and FreeLibrary");
    PumpUntil([&] { return OwnThreadCount() <= threadsBefore; }, 3000);
    if (OwnThreadCount() > threadsBefore) {
        char text[96];
        snprintf(text, sizeof text, "%lu threads left", OwnThreadCount() - threadsBefore);
        Violation(text);
    }
    HWND window = NULL;
    EnumWindows(FindOwnHookWindow, (LPARAM)&window);
    if (window != NULL)
        Violation("a hook window of this process is left");
    int reg = FaultRowIndex("RegisterDeviceNotificationA");
    int unreg = FaultRowIndex("UnregisterDeviceNotification");
    LONG notifications = Faults().succeeded[reg] - Faults().succeeded[unreg];
    if (notifications != 0) {
        char text[96];
        snprintf(text, sizeof text, "%ld device notifications left registered", notifications);
        Violation(text);
    }
    if (TakeOverLockExists())
        Violation("the desktop's take-over lock is left");
    DWORD handlesAfter = OwnHandleCount();
    // Compared with the clean run's by the test: a take-over by another
    // process leaves one handle of the system's here (seen under Wine 8;
    // not waitable, not a file), whatever the library does.
    Say("handles %ld", (long)handlesAfter - (long)handlesBefore);
    if (!none && Faults().fired == 0)
        Say("unreached");
    if (Faults().fired != 0)
        Say("fired %ld", Faults().firedAtMark);
    int count;
    const FaultRow* rows = FaultTable(&count);
    for (int i = 0; i < count; i++)
        Say("count %s %ld", rows[i].function, Faults().calls[i]);
    DestroyWindow(client);
    return violations;
}
