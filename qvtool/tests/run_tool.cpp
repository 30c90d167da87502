#include "run_tool.h"
#include <stdio.h>
#include <string.h>

std::string ToolPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = '\0';
    return std::string(path) + "\\qvtool.exe";
}

std::wstring WideFromUtf8(const std::string& text) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so the size fits, plus one for the
    // NUL that the length -1 includes. "abc" gives n = 4 and a text of 3; a failed conversion
    // gives n = 0 and an empty text.
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

// Large pipe buffers, so that a tool writing much while nobody reads yet
// never blocks on a full pipe.
static const DWORD PIPE_SIZE = 1 << 20;

// Loads `dll` into a process created suspended: one of its threads runs
// LoadLibraryW on the path. kernel32.dll lies at the same address in every
// process of one width, so this process's LoadLibraryW is the child's too.
// The first thread to run in a new process does the process's start-up
// (the exe's imports are bound, the system DLLs attached) before its own
// start routine, under Wine as on Windows, so the DLL sees the exe's
// import table filled and the exe's own code has not run yet.
static bool LoadInto(HANDLE process, const std::wstring& dll) {
    SIZE_T bytes = (dll.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, NULL, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == NULL)
        return false;
    bool loaded = false;
    FARPROC load = GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryW");
    if (WriteProcessMemory(process, remote, dll.c_str(), bytes, NULL)) {
        HANDLE thread = CreateRemoteThread(process, NULL, 0, (LPTHREAD_START_ROUTINE)(void*)load,
                                           remote, 0, NULL);
        DWORD module = 0;
        if (thread != NULL) {
            loaded = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0 &&
                     GetExitCodeThread(thread, &module) && module != 0;
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return loaded;
}

ToolProcess::ToolProcess(const std::string& program, const std::string& arguments,
                         const std::string& directory, bool ownConsole,
                         const std::string& injectedDll)
    : process_(NULL), processId_(0), output_(NULL), errors_(NULL) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE outputWrite = NULL, errorsWrite = NULL;
    if (!CreatePipe(&output_, &outputWrite, &inherit, PIPE_SIZE) ||
        !CreatePipe(&errors_, &errorsWrite, &inherit, PIPE_SIZE))
        return;
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorsWrite;
    std::wstring line = WideFromUtf8("\"" + program + "\" " + arguments);
    std::wstring folder = WideFromUtf8(directory);
    PROCESS_INFORMATION info = {};
    if (ownConsole) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    DWORD flags =
        (ownConsole ? CREATE_NEW_CONSOLE : 0) | (injectedDll.empty() ? 0 : CREATE_SUSPENDED);
    if (CreateProcessW(NULL, &line[0], NULL, NULL, TRUE, flags, NULL,
                       directory.empty() ? NULL : folder.c_str(), &startup, &info)) {
        if (injectedDll.empty() || LoadInto(info.hProcess, WideFromUtf8(injectedDll))) {
            ResumeThread(info.hThread);
            process_ = info.hProcess;
            processId_ = info.dwProcessId;
        } else {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
        }
        CloseHandle(info.hThread);
    }
    CloseHandle(outputWrite);
    CloseHandle(errorsWrite);
}

ToolProcess::~ToolProcess() {
    if (process_ != NULL) {
        // A wait of 0 only asks whether the process has ended.
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    if (output_ != NULL)
        CloseHandle(output_);
    if (errors_ != NULL)
        CloseHandle(errors_);
}

static void ReadPipe(HANDLE pipe, std::string* text) {
    DWORD available = 0;
    // ReadFile on an empty pipe would block while the child lives, so only bytes already there are
    // asked for.
    while (pipe != NULL && PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer < available ? sizeof buffer : available, &got,
                      NULL) ||
            got == 0)
            return;
        // The C runtime writes line ends as CR LF; the tests compare LF.
        for (DWORD i = 0; i < got; i++) {
            if (buffer[i] != '\r')
                text->push_back(buffer[i]);
        }
    }
}

void ToolProcess::ReadAvailable() {
    ReadPipe(output_, &outputText_);
    ReadPipe(errors_, &errorText_);
}

bool ToolProcess::WaitForOutput(const std::string& text, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        ReadAvailable();
        if (outputText_.find(text) != std::string::npos)
            return true;
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it is
        // 0x20. Since the check follows the search, a timeout of 0 still looks once.
        if (GetTickCount() - start >= timeoutMs || process_ == NULL)
            return false;
        // The test's own thread serves nothing here; the simulated devices
        // have threads of their own.
        Sleep(5);
    }
}

ToolResult ToolProcess::Finish(DWORD timeoutMs) {
    ToolResult result = {STILL_ACTIVE, "", ""};
    if (process_ == NULL)
        return result;
    DWORD start = GetTickCount();
    // The 5 ms wait is also the polling interval; emptying the pipes on each round lets a child
    // with much output go on to its end.
    while (WaitForSingleObject(process_, 5) == WAIT_TIMEOUT) {
        ReadAvailable();
        if (GetTickCount() - start >= timeoutMs) {
            TerminateProcess(process_, STILL_ACTIVE);
            // TerminateProcess only begins the end; the last read and the exit code need the
            // process to be gone.
            WaitForSingleObject(process_, INFINITE);
            break;
        }
    }
    // Picks up what was written after the last round.
    ReadAvailable();
    GetExitCodeProcess(process_, &result.exitCode);
    result.output = outputText_;
    result.errors = errorText_;
    return result;
}

// This process's share of a Ctrl+C that it sends. A handler, not the
// ignore flag of SetConsoleCtrlHandler(NULL, TRUE), which later children
// would inherit, so that Ctrl+C would call none of their handlers.
static BOOL WINAPI IgnoreControl(DWORD) {
    return TRUE;
}

// A console's Ctrl+C goes to every process attached to it: this one joins
// the tool's console for the moment of the event.
bool ToolProcess::SendCtrlC() {
    static bool ignoring = SetConsoleCtrlHandler(IgnoreControl, TRUE) != FALSE;
    // A process can have only one console, so AttachConsole fails until the present one is given
    // up.
    FreeConsole();
    if (!ignoring || process_ == NULL || !AttachConsole(processId_))
        return false;
    // Group 0 means every process on the shared console, this one included, so IgnoreControl has
    // to be registered by now.
    bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
    FreeConsole();
    return sent;
}

ToolResult RunTool(const std::string& arguments, const std::string& directory) {
    ToolProcess tool(ToolPath(), arguments, directory);
    return tool.Finish(10000);
}

// The list `words` ends with a null pointer. A line is taken once even if several words fit, and
// without its leading blanks: "  ab cd" with {"a", "ab"} gives one "ab cd".
std::vector<std::string> LinesStartingWith(const std::string& text, const char* const* words) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line[line.size() - 1] == '\r')
            line.erase(line.size() - 1);
        size_t first = line.find_first_not_of(' ');
        for (const char* const* w = words; *w != NULL; w++) {
            if (first != std::string::npos && line.compare(first, strlen(*w), *w) == 0) {
                lines.push_back(line.substr(first));
                break;
            }
        }
        at = end + 1;
    }
    return lines;
}

std::string ToolEvents(const std::string& output) {
    static const char* const words[] = {"press", "repeat", "release", NULL};
    std::string events;
    for (const std::string& line : LinesStartingWith(output, words)) {
        unsigned code = 0, count = 0;
        char kind[16] = {};
        if (sscanf(line.c_str(), "%15s 0x%X count %u", kind, &code, &count) < 2)
            continue;
        char item[32];
        snprintf(item, sizeof item, "(%X,%u)", code,
                 line.find(" count ") == std::string::npos ? 0 : count);
        events += item;
    }
    return events;
}
