#include "test_host.h"
#include "core/report_phase.h"
#include <stdio.h>

std::string BuiltLibraryPath() {
    char path[MAX_PATH] = {};
    // An unset variable leaves the zeroed buffer as it is, so the path comes back empty.
    GetEnvironmentVariableA("QUENVALE_DLL", path, sizeof path);
    return path;
}

std::string ProgramBesideThis(const char* name) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string path = exe;
    return path.substr(0, path.rfind('\\') + 1) + name;
}

std::string MakeTestFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    char unique[64];
    snprintf(unique, sizeof unique, "-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    // The temporary path already ends in a backslash; the folder returned does not, so callers add
    // one before a file name.
    std::string folder = std::string(temp) + "qv-" + name + unique;
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

void RemoveTestFolder(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string entry = data.cFileName;
            // Following these two entries would send the recursion back into this folder or up
            // into its parent.
            if (entry == "." || entry == "..")
                continue;
            std::string path = folder + "\\" + entry;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTestFolder(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &data));
        // The search has to be closed before the folder is removed, because its open handle would
        // keep the folder in use.
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

void WriteTextFile(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
}

std::string ReadTextFile(const std::string& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, NULL) && n > 0)
        text.append(buffer, n);
    CloseHandle(file);
    return text;
}

bool LoadHostedLibrary(const std::string& folder, HostedLibrary* library) {
    library->folder = folder;
    std::string copy = folder + "\\Quenvale.dll";
    if (!CopyFileA(BuiltLibraryPath().c_str(), copy.c_str(), FALSE))
        return false;
    library->module = LoadLibraryA(copy.c_str());
    return library->module != NULL &&
           FindExports(library->module, &library->create, &library->destroy);
}

void WriteConfig(const HostedLibrary& library, const std::string& text) {
    WriteTextFile(library.folder + "\\Quenvale.CFG", text);
}

std::string PadsWithAlarmKeys(int devices, unsigned firstVendorId) {
    std::string keys = "[USB KeyCodes]\n", hidInfo = "[HID Info]\n", sections;
    int n = 1;
    char line[96];
    for (int d = 1; d <= devices; d++) {
        for (int e = 1; e <= devices; e++) {
            // Key numbers run on across the devices. With two devices, d=1 and e=2 give "Key
            // 2=1,0,0,0,0,0,02,E012", while d=1 and e=1 end in 0001. The alarm codes stay distinct
            // up to 16 devices; with 17, d=1 and e=17 would give E021, the same as d=2 and e=1.
            snprintf(line, sizeof line, "Key %d=%d,0,0,0,0,0,%02X,%04X\n", n++, d, e,
                     d == e ? d : 0xE000 + d * 16 + e);
            keys += line;
        }
        snprintf(line, sizeof line, "HID %d=Pad%d\n", d, d);
        hidInfo += line;
        snprintf(line, sizeof line,
                 "[Pad%d]\nUsage=6\nUsagePage=1\nVendor ID=%X\nInput Button Report ID=0\n", d,
                 firstVendorId + d);
        sections += line;
    }
    return keys + hidInfo + sections;
}

void UnloadHostedLibrary(HostedLibrary* library) {
    if (library->module != NULL)
        FreeLibrary(library->module);
    // With the handle cleared, a second call does nothing.
    library->module = NULL;
}

std::vector<Notification>& ClientLog() {
    static std::vector<Notification> log;
    return log;
}

static LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER) {
        ClientLog().push_back({message, wParam, lParam});
        return 0;
    }
    // Window creation depends on the default handling of the lower messages: answering WM_NCCREATE
    // with 0 would make it fail.
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow(const char* className, WNDPROC procedure) {
    WNDCLASSA wc = {};
    // A class name can be registered only once per module, so a later call with the same name
    // keeps the first call's procedure and ignores its own.
    if (!GetClassInfoA(GetModuleHandleA(NULL), className, &wc)) {
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = className;
        RegisterClassA(&wc);
    }
    return CreateWindowExA(0, className, "client", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

HWND CreateClientWindow() {
    return CreateTestWindow("QuenvaleTestClient", ClientWindowProc);
}

std::string ShowLog(const std::vector<Notification>& log, UINT message) {
    std::string s;
    char item[64];
    for (const Notification& n : log) {
        if (n.message != message)
            continue;
        // wParam is shown in hexadecimal and lParam in decimal: 0x1F and 3 become "(1F,3)".
        snprintf(item, sizeof item, "(%X,%ld)", (unsigned)n.wParam, (long)n.lParam);
        s += item;
    }
    return s;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool PumpUntil(bool (*done)(void*), void* context, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        // The condition is tested after pumping and before the deadline, so even a timeout of 0
        // handles the waiting messages and tests once.
        if (done(context))
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        // The wait ends after 5 ms even without a message, so a condition that another thread
        // changes silently is noticed too.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        PumpMessages();
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
    // Handles what arrived during the last wait, and makes a call with 0 ms pump once.
    PumpMessages();
}

// The marker goes to a window of the support's own: the client windows
// record every message, and the hook window's procedure is the library's.
// Posted messages of one thread are handled in the order they were posted,
// whichever of its windows they are for.
static const UINT markerMessage = WM_APP + 51;
static thread_local LONG markersHandled; // the last marker this thread handled

static LRESULT CALLBACK MarkerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == markerMessage) {
        markersHandled = (LONG)wParam;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool FlushWindowThread(HWND window, DWORD timeoutMs) {
    DWORD thread = GetWindowThreadProcessId(window, NULL);
    if (thread == 0)
        return false;
    // Another thread handles the messages sent to it in the order they
    // came, so a send returns once those sent before it were handled, and
    // what that thread posted to this one meanwhile is queued here by then.
    DWORD_PTR result;
    if (thread != GetCurrentThreadId() &&
        !SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result))
        return false;
    static thread_local HWND marker;
    static LONG markersPosted;
    if (marker == NULL || !IsWindow(marker))
        marker = CreateTestWindow("QuenvaleTestMarker", MarkerProc);
    LONG number = InterlockedIncrement(&markersPosted);
    if (!PostMessageA(marker, markerMessage, (WPARAM)number, 0))
        return false;
    return PumpUntil([number]() { return markersHandled == number; }, timeoutMs);
}

HWND FindHookWindow() {
    return FindWindowA(QUENVALE_WINDOW_CLASS, NULL);
}

void SendReport(HWND hook, WORD device, const std::vector<BYTE>& bytes) {
    // Three bytes take five sends: the begin, indexes 0, 1 and 2, and an end that carries the
    // count 3. Index and count are cut to 16 bits, so a report must stay below 65536 bytes.
    SendMessageA(hook, UM_REPORT_DATA, ReportPhaseWParam(device, QUENVALE_REPORT_BEGIN), 0);
    for (size_t k = 0; k < bytes.size(); k++)
        SendMessageA(hook, UM_REPORT_DATA, ReportPhaseWParam(device, QUENVALE_REPORT_BYTE),
                     ReportPhaseLParam((uint16_t)k, bytes[k]));
    SendMessageA(hook, UM_REPORT_DATA, ReportPhaseWParam(device, QUENVALE_REPORT_END),
                 ReportPhaseLParam((uint16_t)bytes.size(), 0));
}
