// `qvtool monitor [FILE]`: hosts Quenvale.dll as an application would, with
// FILE as its configuration, registers a client window of its own and
// prints every report that reaches the hook window and every notification
// that reaches the client, until Ctrl+C (or --seconds).
//
// The hook window lives on this thread, so the tool sees the reports by
// subclassing it: the readers' UM_REPORT_DATA phases pass through
// OnHookMessage before the library's own window procedure gets them.
#include <windows.h>
#include <dbt.h>
#include "../include/Quenvale.h"
#include "commands.h"
#include "config_file.h"
#include "files.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "output.h"
#include "present_devices.h"
#include "core/report_phase.h"
#include "../common/text.h"

struct MonitorOptions {
    uint32_t seconds;    // end by itself after this long; 0 runs until Ctrl+C
    const char* dllPath; // the Quenvale.dll to host; null: the one beside qvtool
};

static const OptionSpec MONITOR_OPTIONS[] = {
    {"--seconds", OPTION_SECONDS, offsetof(MonitorOptions, seconds), "N",
     "end after N seconds; 0 runs until Ctrl+C", NULL},
    {"--dll", OPTION_TEXT, offsetof(MonitorOptions, dllPath), "PATH",
     "host this Quenvale.dll, not the one beside qvtool.exe", NULL},
};

namespace {

const UINT CLIENT_MESSAGE = WM_APP + 1; // the notification message the client registers
const char CLIENT_CLASS[] = "QvtoolMonitorClient";

WNDPROC libraryProc; // the hook window's own procedure
HANDLE stopEvent;    // set by Ctrl+C, Ctrl+Break or the console's close
HANDLE endedEvent;   // set when the monitor has let go of the library

struct ReportInProgress {
    uint8_t bytes[MAX_REPORT_LENGTH]; // the bytes of the report being delivered
    uint32_t byteCount;               // REPORT_BYTE phases since REPORT_BEGIN
};
ReportInProgress report;

uint32_t lastCount[0x10000]; // the last count the client saw per key code

LoadedConfig config;                                   // the hosted file, as the library reads it
char boundPath[MAX_DEVICE_SLOTS][INTERFACE_PATH_SIZE]; // interface each slot binds; "" when none

void OnReportPhase(WPARAM wParam, LPARAM lParam) {
    ReportPhaseFields f = UnpackReportPhase(wParam, lParam);
    if (f.phase == REPORT_BEGIN) {
        ZeroMemory(&report, sizeof report);
    } else if (f.phase == REPORT_BYTE) {
        if (f.position < MAX_REPORT_LENGTH)
            report.bytes[f.position] = f.byteValue;
        report.byteCount++;
    } else if (f.phase == REPORT_END) {
        uint32_t length = f.position == 0 ? (uint32_t)MAX_REPORT_LENGTH : f.position;
        if (report.byteCount == 0) {
            Print("device %u: empty report of %u bytes (Simulate KeyUp)\n", f.deviceNumber, length);
        } else {
            char text[MAX_REPORT_LENGTH * 3 + 8];
            FormatBytes(report.bytes, length, text, sizeof text);
            Print("device %u: %s\n", f.deviceNumber, text);
        }
    }
}

// Which present interface each configured device would be bound to, by
// the library's own enumeration and binding's test, with the closest
// interface for a device that none fits; remembered for the removal lines.
void PrintBindings() {
    PresentDevices present;
    if (!ListPresentDevices(&present))
        return;
    PrintBindingDiagnosis(&config, &present, "", true);
    for (uint16_t i = 0; i < config.devices.count; i++) {
        long found = FindDeviceForSlot(&present, &config.devices.slots[i]);
        CopyText(boundPath[i], INTERFACE_PATH_SIZE,
                 found >= 0 ? PathOf(&present, (DWORD)found) : "");
    }
    ReleasePresentDevices(&present, -1);
}

// An arriving interface, and the configured devices it fits.
void PrintArrival(const DEV_BROADCAST_HDR* header) {
    if (header == NULL || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return;
    const char* name = ((const DEV_BROADCAST_DEVICEINTERFACE_A*)header)->dbcc_name;
    HidDeviceInfo device;
    InitHidDevice(&device);
    char fits[256] = {};
    if (OpenHidDevice(name, &device)) {
        for (uint16_t i = 0; i < config.devices.count; i++) {
            if (!DeviceFitsSlot(&device, &config.devices.slots[i]))
                continue;
            AppendText(fits, sizeof fits, fits[0] ? ", device " : "fits device ");
            AppendDecimal(fits, sizeof fits, i + 1u);
            AppendText(fits, sizeof fits, " (HID ");
            AppendDecimal(fits, sizeof fits, i + 1u);
            AppendText(fits, sizeof fits, "=");
            AppendText(fits, sizeof fits, config.sections[i]);
            AppendText(fits, sizeof fits, ")");
        }
        if (fits[0] == '\0')
            CopyText(fits, sizeof fits, "fits no configured device");
    } else {
        CopyText(fits, sizeof fits, "cannot be opened");
    }
    ReleaseHidDevice(&device);
    Print("arrival: %s: %s\n", name, fits);
}

// A removal names only a handle; the configured devices whose interface
// is no longer present are the ones it took.
void PrintRemoval(const DEV_BROADCAST_HDR* header) {
    if (header == NULL || header->dbch_devicetype != DBT_DEVTYP_HANDLE)
        return;
    PresentDevices present;
    if (!ListPresentDevices(&present))
        return;
    bool any = false;
    for (uint16_t i = 0; i < config.devices.count; i++) {
        if (boundPath[i][0] == '\0')
            continue;
        bool gone = true;
        for (DWORD d = 0; d < present.count && gone; d++)
            gone = lstrcmpiA(PathOf(&present, d), boundPath[i]) != 0;
        if (!gone)
            continue;
        any = true;
        Print("removal: device %u (HID %u=%s), interface %s\n", i + 1, i + 1, config.sections[i],
              boundPath[i]);
        boundPath[i][0] = '\0';
    }
    if (!any)
        Print("removal: no configured device's interface is gone\n");
    ReleasePresentDevices(&present, -1);
}

LRESULT CALLBACK OnHookMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_REPORT_DATA)
        OnReportPhase(wParam, lParam);
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL)
        PrintArrival((const DEV_BROADCAST_HDR*)lParam);
    LRESULT result = CallWindowProcA(libraryProc, window, message, wParam, lParam);
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEREMOVECOMPLETE)
        PrintRemoval((const DEV_BROADCAST_HDR*)lParam);
    if (message == UM_RESCAN_DEVICES) {
        Print("rescan:\n");
        PrintBindings();
    }
    return result;
}

// The client sees counts only: a count after a release (or the first one) is
// a press, a count after a count is a repeat.
void OnNotification(WPARAM wParam, LPARAM lParam) {
    uint16_t code = (uint16_t)wParam;
    uint32_t count = (uint32_t)lParam;
    char name[KEY_NAME_SIZE + 4] = {};
    if (NameOfKeyCode(&config, code)[0] != '\0') {
        CopyText(name, sizeof name, " \"");
        AppendText(name, sizeof name, NameOfKeyCode(&config, code));
        AppendText(name, sizeof name, "\"");
    }
    if (count == 0)
        Print("release 0x%04X%s\n", code, name);
    else
        Print("%s 0x%04X count %u%s\n", lastCount[code] == 0 ? "press" : "repeat", code,
              (unsigned)count, name);
    lastCount[code] = count;
}

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CLIENT_MESSAGE) {
        OnNotification(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateClient() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ClientProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = CLIENT_CLASS;
    RegisterClassA(&wc);
    return CreateWindowExA(0, CLIENT_CLASS, "qvtool monitor", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

// Runs on a thread of its own that the console starts. For the close event
// the process ends when this returns, so it waits for the monitor to let go
// of the library first.
BOOL WINAPI OnConsoleControl(DWORD type) {
    SetEvent(stopEvent);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(endedEvent, 3000);
    return TRUE;
}

// The library reads Quenvale.CFG beside itself. Another file is hosted by a
// copy of the library in a folder of its own, beside a copy of the file.
struct HostFolder {
    wchar_t folder[TOOL_PATH_SIZE]; // "" when the library is hosted where it lies
    wchar_t dll[TOOL_PATH_SIZE];    // the Quenvale.dll to load
    wchar_t config[TOOL_PATH_SIZE]; // the configuration copy, when a folder was made
};

bool SameFile(const wchar_t* a, const wchar_t* b) {
    return lstrcmpiW(a, b) == 0;
}

bool PrepareHost(const wchar_t* dllPath, const wchar_t* configPath, HostFolder* host) {
    ZeroMemory(host, sizeof *host);
    wchar_t beside[TOOL_PATH_SIZE];
    CopyText(beside, TOOL_PATH_SIZE, dllPath);
    beside[FileNameOf(dllPath) - dllPath] = 0;
    AppendText(beside, TOOL_PATH_SIZE, L"Quenvale.CFG");
    if (SameFile(beside, configPath)) {
        CopyText(host->dll, TOOL_PATH_SIZE, dllPath);
        return true;
    }
    wchar_t temp[TOOL_PATH_SIZE] = {};
    if (!GetTempFolder(temp, TOOL_PATH_SIZE))
        return false;
    char name[32] = "qvtool-monitor-";
    AppendDecimal(name, sizeof name, GetCurrentProcessId());
    wchar_t wideName[32] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 32);
    CopyText(host->folder, TOOL_PATH_SIZE, temp);
    if (!AppendText(host->folder, TOOL_PATH_SIZE, wideName))
        return false;
    CreateDirectoryW(host->folder, NULL);
    CopyText(host->dll, TOOL_PATH_SIZE, host->folder);
    AppendText(host->dll, TOOL_PATH_SIZE, L"\\Quenvale.dll");
    CopyText(host->config, TOOL_PATH_SIZE, host->folder);
    if (!AppendText(host->config, TOOL_PATH_SIZE, L"\\Quenvale.CFG"))
        return false;
    return CopyFileW(dllPath, host->dll, FALSE) && CopyFileW(configPath, host->config, FALSE);
}

void RemoveHost(const HostFolder& host) {
    if (host.folder[0] == 0)
        return;
    DeleteFileW(host.dll);
    DeleteFileW(host.config);
    RemoveDirectoryW(host.folder);
}

// Pumps this thread's messages until Ctrl+C, the time limit, or the end of
// the hook window (another host took the desktop over).
bool Pump(HWND hook, uint32_t seconds) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD wait = INFINITE;
        if (seconds != 0) {
            DWORD elapsed = GetTickCount() - start;
            if (elapsed >= seconds * 1000)
                return true;
            wait = seconds * 1000 - elapsed;
        }
        DWORD r = MsgWaitForMultipleObjects(1, &stopEvent, FALSE, wait, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            return true;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!IsWindow(hook))
            return false;
    }
}

// What the last error of a refused create says (Quenvale.h). The tool hosts
// a copy of the file beside a copy of the DLL, so "Quenvale.CFG" there is
// the copy.
const char* CreateRefusal(DWORD error) {
#define QV_REFUSAL_CASE(code, cause)                                                               \
    case code:                                                                                     \
        return cause;
    switch (error) {
        QUENVALE_CREATE_REFUSALS(QV_REFUSAL_CASE)
    default:
        return "the system refused the window";
    }
#undef QV_REFUSAL_CASE
}

} // namespace

int RunMonitor(int argc, char** argv, const MonitorOptions& options) {
    if (argc > 1)
        return Complain("monitor takes at most one file (see qvtool --help)");
    wchar_t configPath[TOOL_PATH_SIZE], dllPath[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "Quenvale.CFG", configPath, TOOL_PATH_SIZE) ||
        !CheckReadable(configPath, "a configuration file") ||
        !ResolveFile(options.dllPath, "Quenvale.dll", dllPath, TOOL_PATH_SIZE) ||
        !CheckReadable(dllPath, "Quenvale.dll"))
        return EXIT_BAD_INPUT;

    HostFolder host;
    if (!PrepareHost(dllPath, configPath, &host)) {
        RemoveHost(host);
        return Complain("cannot copy %ls and %ls into a folder of their own", dllPath, configPath);
    }
    HMODULE library = LoadLibraryW(host.dll);
    QuenvaleCreateWindowFn create = NULL;
    QuenvaleDestroyWindowFn destroy = NULL;
    if (library != NULL) {
        create = (QuenvaleCreateWindowFn)(void*)GetProcAddress(library, "Quenvale_CreateWindow");
        destroy = (QuenvaleDestroyWindowFn)(void*)GetProcAddress(library, "Quenvale_DestroyWindow");
    }
    if (create == NULL || destroy == NULL) {
        DWORD error = GetLastError();
        if (library != NULL)
            FreeLibrary(library);
        RemoveHost(host);
        // This tool is 32-bit, so it hosts the 32-bit DLL only; the 64-bit
        // one reads the same file in the same way, so the 32-bit DLL's
        // answer holds for it.
        if (error == ERROR_BAD_EXE_FORMAT)
            return Complain("%ls is not a 32-bit Quenvale.dll; monitor hosts the 32-bit one, "
                            "which reads the configuration as the 64-bit one does",
                            dllPath);
        return Complain("%ls cannot be loaded as Quenvale.dll (error %lu)", dllPath,
                        (unsigned long)error);
    }

    int result = EXIT_DONE;
    stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    endedEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    HWND client = CreateClient();
    HWND hook = create();
    if (hook == NULL) {
        DWORD error = GetLastError();
        Print("Quenvale.dll did not start with %ls: %s (error %lu; see qvtool check).\n",
              configPath, CreateRefusal(error), (unsigned long)error);
        result = EXIT_NO;
    } else {
        libraryProc = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)OnHookMessage);
        SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, CLIENT_MESSAGE);
        SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0);
        Print("Hosting %ls with %ls.\n", dllPath, configPath);
        LoadConfig(configPath, &config, NULL);
        PrintBindings();
        if (options.seconds != 0)
            Print("Monitoring for %u second%s.\n", (unsigned)options.seconds,
                  Plural(options.seconds, "", "s"));
        else
            Print("Monitoring; Ctrl+C ends.\n");
        if (!Pump(hook, options.seconds)) {
            Print("The hook window was closed by another host.\n");
            result = EXIT_NO;
        } else {
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
            SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)libraryProc);
        }
    }
    destroy();
    DestroyWindow(client);
    FreeLibrary(library);
    RemoveHost(host);
    Print("Ended.\n");
    SetEvent(endedEvent);
    return result;
}

static int MonitorCommand(int argc, char** argv) {
    MonitorOptions options = {};
    if (!TakeOptions(MONITOR_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunMonitor(argc, argv, options);
}

const CommandSpec MONITOR_COMMAND = {
    "monitor",
    "[FILE]",
    "      Hosts Quenvale.dll with FILE and prints every report and key event until\n"
    "      Ctrl+C, or for N seconds (--seconds 0, like no --seconds, runs until\n"
    "      Ctrl+C). It closes any other hook window on this desktop.\n",
    MONITOR_OPTIONS,
    (int)(sizeof MONITOR_OPTIONS / sizeof MONITOR_OPTIONS[0]),
    MonitorCommand,
};
