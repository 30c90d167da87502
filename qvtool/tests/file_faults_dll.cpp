// file_faults.dll: a test DLL that a test loads into qvtool.exe before the
// tool's first instruction (run_tool.h). It points the exe's own imports of
// the file calls (file_faults.h) at wrappers that count every call on FILE,
// FILE.new and FILE.bak, write one trace line per counted call, and fail
// call K or end the process right after it, as the environment says. The
// shipped qvtool.exe holds nothing of this: the import table is rewritten
// in memory. The wrappers reach the real calls through this DLL's own
// imports, which nothing rewrites.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "file_faults.h"
#include "support/import_table.h"

namespace {

enum Mode { COUNT_ONLY, FAIL_AT, SHORT_AT, EXIT_AFTER };
enum { NAME_SIZE = MAX_PATH, MOST_HANDLES = 16 };

// The instructions and what has been counted; the tool makes its file
// calls on one thread.
struct State {
    wchar_t name[NAME_SIZE];                // FILE's name, without its folder
    HANDLE trace;                           // the trace file; INVALID_HANDLE_VALUE without one
    Mode mode;                              // what call `at` gets
    long at;                                // K, counting from 1
    long count;                             // calls counted so far
    bool stuck;                             // "fail K+": later deletes of a file that is there fail
    HANDLE opened[MOST_HANDLES];            // handles that counted CreateFileW calls gave
    wchar_t names[MOST_HANDLES][NAME_SIZE]; // the name part each was opened by
} state = {};

const wchar_t* NamePart(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; p++) {
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    }
    return name;
}

// True when `path` names FILE, FILE.new or FILE.bak.
bool Concerns(const wchar_t* path) {
    if (path == NULL || state.name[0] == 0)
        return false;
    const wchar_t* name = NamePart(path);
    size_t length = wcslen(state.name);
    if (_wcsnicmp(name, state.name, length) != 0)
        return false;
    return name[length] == 0 || _wcsicmp(name + length, L".new") == 0 ||
           _wcsicmp(name + length, L".bak") == 0;
}

int Opened(HANDLE handle) {
    for (int i = 0; i < MOST_HANDLES; i++) {
        if (state.opened[i] == handle && handle != NULL)
            return i;
    }
    return -1;
}

void Remember(HANDLE handle, const wchar_t* path) {
    for (int i = 0; i < MOST_HANDLES; i++) {
        if (state.opened[i] == NULL) {
            state.opened[i] = handle;
            lstrcpynW(state.names[i], NamePart(path), NAME_SIZE);
            return;
        }
    }
}

void Forget(HANDLE handle) {
    int i = Opened(handle);
    if (i >= 0)
        state.opened[i] = NULL;
}

const FileFault* FaultOf(const char* call) {
    for (const FileFault& f : fileFaults) {
        if (strcmp(f.call, call) == 0)
            return &f;
    }
    return NULL;
}

// Appends the name part of `path` in UTF-8, with a blank before it.
void PutName(char* line, int size, int* at, const wchar_t* path) {
    line[(*at)++] = ' ';
    int n = WideCharToMultiByte(CP_UTF8, 0, NamePart(path), -1, line + *at, size - *at - 16, NULL,
                                NULL);
    *at += n > 0 ? n - 1 : 0;
}

void Trace(const char* call, const wchar_t* first, const wchar_t* second, const char* outcome) {
    if (state.trace == INVALID_HANDLE_VALUE)
        return;
    char line[NAME_SIZE * 6 + 64];
    int at = snprintf(line, sizeof line, "%s", call);
    PutName(line, sizeof line, &at, first);
    if (second != NULL)
        PutName(line, sizeof line, &at, second);
    at += snprintf(line + at, sizeof line - at, "%s\n", outcome);
    DWORD written = 0;
    WriteFile(state.trace, line, (DWORD)at, &written, NULL);
}

// True for call K of "short K": a read or write that moves half the bytes
// asked for and succeeds, as a read of a file that another program cuts
// short does.
bool Shortened() {
    return state.mode == SHORT_AT && state.count == state.at;
}

// Counts a call on `first` (and `second`, for the calls that take two
// names). True when it is call K of "fail K": the caller returns its
// failure, with the last-error code set.
bool Begin(const char* call, const wchar_t* first, const wchar_t* second = NULL) {
    bool fail = ++state.count == state.at && state.mode == FAIL_AT;
    Trace(call, first, second, fail ? " failed" : Shortened() ? " short" : "");
    if (fail)
        SetLastError(FaultOf(call)->error);
    return fail;
}

// After the real call: ends the process when it was call K of "exit K",
// as a crash or a power cut would end it, with no clean-up of the tool.
void End() {
    if (state.mode == EXIT_AFTER && state.count == state.at)
        TerminateProcess(GetCurrentProcess(), FILE_FAULTS_EXITED);
}

const wchar_t* NameOfHandle(HANDLE handle) {
    int i = Opened(handle);
    return i >= 0 ? state.names[i] : NULL;
}

HANDLE WINAPI OnCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (!Concerns(name))
        return CreateFileW(name, access, share, security, disposition, flags, templateFile);
    if (Begin("CreateFileW", name))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(name, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE)
        Remember(file, name);
    End();
    return file;
}

DWORD WINAPI OnGetFileSize(HANDLE file, LPDWORD high) {
    const wchar_t* name = NameOfHandle(file);
    if (name == NULL)
        return GetFileSize(file, high);
    if (Begin("GetFileSize", name))
        return INVALID_FILE_SIZE;
    DWORD size = GetFileSize(file, high);
    End();
    return size;
}

BOOL WINAPI OnReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                       LPOVERLAPPED overlapped) {
    const wchar_t* name = NameOfHandle(file);
    if (name == NULL)
        return ReadFile(file, buffer, size, read, overlapped);
    if (Begin("ReadFile", name)) {
        if (read != NULL)
            *read = 0;
        return FALSE;
    }
    BOOL done = ReadFile(file, buffer, Shortened() ? size / 2 : size, read, overlapped);
    End();
    return done;
}

BOOL WINAPI OnWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                        LPOVERLAPPED overlapped) {
    const wchar_t* name = NameOfHandle(file);
    if (name == NULL)
        return WriteFile(file, buffer, size, written, overlapped);
    if (Begin("WriteFile", name)) {
        if (written != NULL)
            *written = 0;
        return FALSE;
    }
    BOOL done = WriteFile(file, buffer, Shortened() ? size / 2 : size, written, overlapped);
    End();
    return done;
}

BOOL WINAPI OnFlushFileBuffers(HANDLE file) {
    const wchar_t* name = NameOfHandle(file);
    if (name == NULL)
        return FlushFileBuffers(file);
    if (Begin("FlushFileBuffers", name))
        return FALSE;
    BOOL done = FlushFileBuffers(file);
    End();
    return done;
}

// A close that fails still closes: the error is a deferred write's, and
// the handle is gone either way, as on Windows.
BOOL WINAPI OnCloseHandle(HANDLE handle) {
    const wchar_t* name = NameOfHandle(handle);
    if (name == NULL)
        return CloseHandle(handle);
    bool fail = Begin("CloseHandle", name);
    Forget(handle);
    BOOL done = CloseHandle(handle);
    if (fail) {
        SetLastError(FaultOf("CloseHandle")->error);
        return FALSE;
    }
    End();
    return done;
}

BOOL WINAPI OnCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    if (!Concerns(from) && !Concerns(to))
        return CopyFileW(from, to, failIfExists);
    if (Begin("CopyFileW", from, to))
        return FALSE;
    BOOL done = CopyFileW(from, to, failIfExists);
    End();
    return done;
}

BOOL WINAPI OnMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!Concerns(from) && !Concerns(to))
        return MoveFileExW(from, to, flags);
    if (Begin("MoveFileExW", from, to))
        return FALSE;
    BOOL done = MoveFileExW(from, to, flags);
    End();
    return done;
}

BOOL WINAPI OnReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                           LPVOID exclude, LPVOID reserved) {
    if (!Concerns(replaced) && !Concerns(replacement))
        return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    if (Begin("ReplaceFileW", replacement, replaced))
        return FALSE;
    BOOL done = ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    End();
    return done;
}

BOOL WINAPI OnDeleteFileW(LPCWSTR name) {
    if (!Concerns(name))
        return DeleteFileW(name);
    if (Begin("DeleteFileW", name))
        return FALSE;
    // A file that another program holds open (a virus scanner that looks
    // at every new file, say) cannot be deleted.
    if (state.stuck && state.count > state.at &&
        GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(FaultOf("DeleteFileW")->error);
        return FALSE;
    }
    BOOL done = DeleteFileW(name);
    End();
    return done;
}

void ReadInstructions() {
    state.trace = INVALID_HANDLE_VALUE;
    if (GetEnvironmentVariableW(L"" FILE_FAULTS_NAME, state.name, NAME_SIZE) >= NAME_SIZE)
        state.name[0] = 0;
    wchar_t trace[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"" FILE_FAULTS_TRACE, trace, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        state.trace = CreateFileW(trace, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_ALWAYS, 0, NULL);
    char at[32] = {};
    GetEnvironmentVariableA(FILE_FAULTS_AT, at, sizeof at);
    long k = 0;
    char more = 0;
    if (sscanf(at, "fail %ld%c", &k, &more) >= 1)
        state.mode = FAIL_AT;
    else if (sscanf(at, "short %ld", &k) == 1)
        state.mode = SHORT_AT;
    else if (sscanf(at, "exit %ld", &k) == 1)
        state.mode = EXIT_AFTER;
    state.at = k;
    state.stuck = more == '+';
}

void Patch(HMODULE exe, const char* call, void* replacement) {
    PatchImport(exe, "kernel32.dll", call, replacement);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    ReadInstructions();
    if (state.name[0] == 0)
        return TRUE;
    HMODULE exe = GetModuleHandleW(NULL);
    Patch(exe, "CreateFileW", (void*)OnCreateFileW);
    Patch(exe, "GetFileSize", (void*)OnGetFileSize);
    Patch(exe, "ReadFile", (void*)OnReadFile);
    Patch(exe, "WriteFile", (void*)OnWriteFile);
    Patch(exe, "FlushFileBuffers", (void*)OnFlushFileBuffers);
    Patch(exe, "CloseHandle", (void*)OnCloseHandle);
    Patch(exe, "CopyFileW", (void*)OnCopyFileW);
    Patch(exe, "MoveFileExW", (void*)OnMoveFileExW);
    Patch(exe, "ReplaceFileW", (void*)OnReplaceFileW);
    Patch(exe, "DeleteFileW", (void*)OnDeleteFileW);
    return TRUE;
}
