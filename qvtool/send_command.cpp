// `qvtool send [FILE] DEVICE BYTES... [/ BYTES...]...`: drives a running
// service without its devices. The reports, read as `try` reads them, go to
// the hook window of another process as the UM_REPORT_DATA phases that a
// reader sends (REPORT_BEGIN, one REPORT_BYTE per byte, REPORT_END with the
// length, and with Simulate KeyUp the empty report after each), so that the
// service's client gets their key events; the tool prints those events as
// `try` does, from the same file.
//
// Before anything is sent, the tool makes sure of three things:
//  - the window is the service's: a window of the hook window class whose
//    class was registered by a module named Quenvale.dll in its process;
//  - the service reads FILE: the library reads Quenvale.CFG beside itself,
//    so the file is the one beside that module (the same file, or one with
//    the same text);
//  - no configured device is present, whose reader would send its reports
//    into the same one report buffer between the phases of these.
// A 32-bit program cannot read the modules of a 64-bit process (Windows
// refuses it: ERROR_PARTIAL_COPY; Wine: ERROR_NOACCESS). For a service of
// a 64-bit host the tool checks what the window itself shows instead: its
// title and whether it is shown, which the service takes from its file.
#include <windows.h>
#include <string.h>
#include <tlhelp32.h>
#include "../include/Quenvale.h"
#include "commands.h"
#include "config_file.h"
#include "files.h"
#include "output.h"
#include "present_devices.h"
#include "core/report_phase.h"
#include "try_reports.h"
#include "../common/text.h"

struct SendOptions {
    bool explain; // why each definition of the device matches or not
};

static const OptionSpec SEND_OPTIONS[] = {
    {"--explain", OPTION_FLAG, offsetof(SendOptions, explain), "",
     "why each definition of the device matches or not", NULL},
};

namespace {

// How long one phase may wait for the service's thread. A thread that
// handles messages takes a few milliseconds; one that has handled none for
// this long is busy elsewhere or hung, and the tool stops rather than hang
// with it.
const UINT PHASE_TIMEOUT_MS = 5000;

// A module snapshot fails with ERROR_BAD_LENGTH while the process loads or
// unloads a module; it is taken again this many times.
const int SNAPSHOT_TRIES = 5;

const wchar_t LIBRARY_FILE_NAME[] = L"Quenvale.dll";
const wchar_t CONFIG_FILE_NAME[] = L"Quenvale.CFG";

struct RunningService {
    HWND window;                     // the hook window found on the desktop
    DWORD processId;                 // the process that created it
    wchar_t program[TOOL_PATH_SIZE]; // that process's program; "" when it cannot be read
    bool otherWidth;                 // a 64-bit process, whose modules this tool cannot read
    wchar_t library[TOOL_PATH_SIZE]; // the module that registered the window's class
    wchar_t config[TOOL_PATH_SIZE];  // Quenvale.CFG beside that module; "" when not known
};

bool IsOtherWidth(HANDLE process) {
    BOOL own = FALSE, other = FALSE;
    return IsWow64Process(GetCurrentProcess(), &own) && own && IsWow64Process(process, &other) &&
           !other;
}

void ReadProcessFacts(RunningService* service) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, service->processId);
    if (process == NULL)
        return;
    DWORD size = TOOL_PATH_SIZE;
    if (!QueryFullProcessImageNameW(process, 0, service->program, &size))
        service->program[0] = 0;
    service->otherWidth = IsOtherWidth(process);
    CloseHandle(process);
}

// The module of the window's process at `base` (the class's module handle
// is the module's base address), into service->library. 0, or the error of
// the snapshot; ERROR_MOD_NOT_FOUND when no module lies there.
DWORD FindClassModule(RunningService* service, HMODULE base) {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    for (int i = 0; i < SNAPSHOT_TRIES && snapshot == INVALID_HANDLE_VALUE; i++) {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, service->processId);
        if (snapshot == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH)
            break;
    }
    if (snapshot == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = ERROR_MOD_NOT_FOUND;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more;
         more = Module32NextW(snapshot, &entry)) {
        if (entry.hModule == base) {
            CopyText(service->library, TOOL_PATH_SIZE, entry.szExePath);
            error = 0;
            break;
        }
    }
    CloseHandle(snapshot);
    return error;
}

// Finds the hook window and makes sure it is the service's. False, with
// the reason printed, when none runs or the window is not the service's.
bool FindService(RunningService* service) {
    ZeroMemory(service, sizeof *service);
    service->window = FindWindowA(QUENVALE_WINDOW_CLASS, NULL);
    if (service->window == NULL) {
        Print("No Quenvale service runs on this desktop: there is no window of class %s. Start "
              "the host (its Quenvale_CreateWindow call creates the window), then send again.\n",
              QUENVALE_WINDOW_CLASS);
        return false;
    }
    GetWindowThreadProcessId(service->window, &service->processId);
    ReadProcessFacts(service);
    if (service->otherWidth)
        return true;
    HMODULE base = (HMODULE)GetClassLongPtrA(service->window, GCLP_HMODULE);
    DWORD error = FindClassModule(service, base);
    if (error != 0) {
        Print("The window of class %s belongs to process %lu (%ls), whose modules cannot be "
              "read (error %lu), so it cannot be told from another program's window of that "
              "name. Nothing was sent.\n",
              QUENVALE_WINDOW_CLASS, (unsigned long)service->processId, service->program,
              (unsigned long)error);
        return false;
    }
    if (lstrcmpiW(FileNameOf(service->library), LIBRARY_FILE_NAME) != 0) {
        Print("The window of class %s in process %lu (%ls) is not the service's: its class was "
              "registered by %ls, not by Quenvale.dll. Nothing was sent.\n",
              QUENVALE_WINDOW_CLASS, (unsigned long)service->processId, service->program,
              service->library);
        return false;
    }
    size_t folder = (size_t)(FileNameOf(service->library) - service->library);
    CopyText(service->config, TOOL_PATH_SIZE, service->library);
    service->config[folder] = 0;
    if (!AppendText(service->config, TOOL_PATH_SIZE, CONFIG_FILE_NAME))
        service->config[0] = 0;
    return true;
}

HANDLE OpenToRead(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       NULL, OPEN_EXISTING, 0, NULL);
}

// One file by two names (any spelling, short name or link): the volume and
// the file index that the file system gives it.
bool SameFile(const wchar_t* a, const wchar_t* b) {
    HANDLE one = OpenToRead(a), other = OpenToRead(b);
    BY_HANDLE_FILE_INFORMATION first = {}, second = {};
    bool same = one != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE &&
                GetFileInformationByHandle(one, &first) &&
                GetFileInformationByHandle(other, &second) &&
                first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh &&
                first.nFileIndexLow == second.nFileIndexLow;
    if (one != INVALID_HANDLE_VALUE)
        CloseHandle(one);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    return same;
}

// Two files with the same bytes give the service the same tables.
bool SameText(const wchar_t* a, const wchar_t* b) {
    static uint8_t bytesOfOne[65536], bytesOfOther[65536];
    HANDLE one = OpenToRead(a), other = OpenToRead(b);
    bool same = one != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE;
    while (same) {
        DWORD got = 0, gotOther = 0;
        same = ReadFile(one, bytesOfOne, sizeof bytesOfOne, &got, NULL) &&
               ReadFile(other, bytesOfOther, sizeof bytesOfOther, &gotOther, NULL) &&
               got == gotOther && memcmp(bytesOfOne, bytesOfOther, got) == 0;
        if (got == 0)
            break;
    }
    if (one != INVALID_HANDLE_VALUE)
        CloseHandle(one);
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    return same;
}

// Whether the service reads the file at `path` (the same file or the same
// text); false, with the reason printed, when it does not.
bool ServiceReads(const RunningService& service, const wchar_t* path) {
    if (SameFile(service.config, path)) {
        Print("The service reads this file (it lies beside %ls).\n", service.library);
        return true;
    }
    if (SameText(service.config, path)) {
        Print("The service reads %ls, which has the same text as this file.\n", service.config);
        return true;
    }
    Print("The running service reads %ls, not this file, and the two differ: its client would "
          "not get the events of this file. Nothing was sent. Give that file (or no FILE), or "
          "copy this one beside the DLL and create the hook window again.\n",
          service.config);
    return false;
}

// What the window of a 64-bit service shows of its file: the title
// ([System] AP Name) and whether it is shown ([System] Show Window), both
// read when the window was made. False, with the difference printed, when
// the file gives others.
bool WindowAgreesWith(const RunningService& service, const wchar_t* path) {
    char title[256] = {}, asked[256] = {};
    GetWindowTextA(service.window, title, sizeof title);
    ReadWindowTitleOf(path, asked, sizeof asked);
    bool shown = IsWindowVisible(service.window) != FALSE;
    bool showAsked = ReadShowWindowValue(path) != 0;
    Print("The service runs in a 64-bit process, whose modules this 32-bit tool cannot read, so "
          "which Quenvale.CFG it reads is not known; its window shows what it read.\n");
    if (lstrcmpA(title, asked) != 0 || shown != showAsked) {
        Print("Its window is titled \"%s\" and %s, but this file gives \"%s\" ([System] AP Name) "
              "and Show Window %s: the service reads another file, or this one before a change. "
              "Nothing was sent.\n",
              title, shown ? "shown" : "hidden", asked, showAsked ? "on" : "off");
        return false;
    }
    Print("Its title \"%s\" and Show Window %s agree with this file; the events below are this "
          "file's.\n",
          title, shown ? "on" : "off");
    return true;
}

// The documented rule for a host that sends reports itself: only while no
// configured device is bound, since there is one report buffer. A device
// present that binding gives a slot is bound by the service.
bool NoDeviceBound(const LoadedConfig* config) {
    PresentDevices present;
    if (!ListPresentDevices(&present))
        return true;
    SlotBindings bindings;
    FindSlotBindings(config, &present, &bindings);
    bool none = true;
    for (uint16_t i = 0; i < config->devices.count; i++) {
        if (bindings.index[i] < 0)
            continue;
        if (none)
            Print("Nothing was sent: the service reads a configured device that is present, and "
                  "reports sent meanwhile would mix with its reports in the one report buffer. "
                  "Unplug it first:\n");
        none = false;
        Print("  device %u (HID %u=%s): interface %ld, %s\n", i + 1u, i + 1u, config->sections[i],
              bindings.index[i] + 1, PathOf(&present, (DWORD)bindings.index[i]));
    }
    ReleasePresentDevices(&present, -1);
    return none;
}

bool SendPhase(HWND window, uint16_t device, uint16_t phase, uint16_t position, uint8_t value) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(window, UM_REPORT_DATA, ReportPhaseWParam(device, phase),
                               ReportPhaseLParam(position, value), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                               PHASE_TIMEOUT_MS, &answer) != 0;
}

// One report as a reader delivers it, with the empty report of Simulate
// KeyUp after it.
bool SendReport(HWND window, const Report& report, bool simulateKeyUp) {
    bool sent = SendPhase(window, report.device, REPORT_BEGIN, 0, 0);
    for (uint32_t k = 0; k < report.length && sent; k++)
        sent = SendPhase(window, report.device, REPORT_BYTE, (uint16_t)k, report.bytes[k]);
    sent = sent && SendPhase(window, report.device, REPORT_END, (uint16_t)report.length, 0);
    if (simulateKeyUp) {
        sent = sent && SendPhase(window, report.device, REPORT_BEGIN, 0, 0) &&
               SendPhase(window, report.device, REPORT_END, (uint16_t)report.length, 0);
    }
    return sent;
}

} // namespace

int RunSend(int argc, char** argv, const SendOptions& options) {
    static TriedReports tried;
    if (!ReadTriedReports(argc, argv, "send", &tried))
        return EXIT_BAD_INPUT;
    wchar_t path[TOOL_PATH_SIZE] = {};
    if (tried.file != NULL && (!ResolveFile(tried.file, NULL, path, TOOL_PATH_SIZE) ||
                               !CheckReadable(path, "a configuration file")))
        return EXIT_BAD_INPUT;

    static RunningService service;
    if (!FindService(&service))
        return EXIT_NO;
    Print("Service: hook window 0x%08lX of process %lu (%ls)\n",
          (unsigned long)(uintptr_t)service.window, (unsigned long)service.processId,
          service.program[0] ? service.program : L"its program cannot be read");
    if (tried.file == NULL) {
        if (service.config[0] != 0)
            CopyText(path, TOOL_PATH_SIZE, service.config);
        else if (!ResolveFile(NULL, "Quenvale.CFG", path, TOOL_PATH_SIZE))
            return EXIT_BAD_INPUT;
        if (!CheckReadable(path, "a configuration file"))
            return EXIT_BAD_INPUT;
    }
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, NULL);
    PrintConfigSummary(path, &config);
    bool reads = service.otherWidth ? WindowAgreesWith(service, path) : ServiceReads(service, path);
    if (!reads)
        return EXIT_NO;
    if (!starts) {
        Print("The library would not start with this file (see qvtool check), so the service "
              "cannot have read it as it is now. Nothing was sent.\n");
        return EXIT_NO;
    }
    if (!NoDeviceBound(&config))
        return EXIT_NO;

    for (uint32_t r = 0; r < tried.count; r++) {
        const Report& report = tried.reports[r];
        const DeviceSlot* slot = SlotOfDevice(&config, report.device);
        if (!SendReport(service.window, report, slot != NULL && slot->simulateKeyUp)) {
            if (IsWindow(service.window))
                Print("Report %u did not reach the service: its window handled no message "
                      "within %u seconds.",
                      r + 1, PHASE_TIMEOUT_MS / 1000);
            else
                Print("Report %u did not reach the service: its window is gone.", r + 1);
            Print(" %u of the %u reports went out whole.\n", r, tried.count);
            return EXIT_NO;
        }
        PrintTriedReport(tried, r, &config, options.explain);
    }
    Print("Sent %u report%s; the service's client gets the events above while it is registered "
          "with notifications on.\n",
          tried.count, Plural(tried.count, "", "s"));
    return EXIT_DONE;
}

static int SendCommand(int argc, char** argv) {
    SendOptions options = {};
    if (!TakeOptions(SEND_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunSend(argc, argv, options);
}

const CommandSpec SEND_COMMAND = {
    "send",
    "[FILE] DEVICE BYTES... [/ [N:] BYTES...]...",
    "      Sends the reports, as try reads them, to the running service's hook\n"
    "      window in the phases a reader sends, so that its client gets their key\n"
    "      events without the device, and prints those events as try does. FILE\n"
    "      defaults to the Quenvale.CFG that the service reads. Nothing is sent\n"
    "      (exit code 1) when no service runs, when its window is not the\n"
    "      service's, when it reads another file than FILE, or when a configured\n"
    "      device is present, whose reader the reports would mix with.\n",
    SEND_OPTIONS,
    (int)(sizeof SEND_OPTIONS / sizeof SEND_OPTIONS[0]),
    SendCommand,
};
