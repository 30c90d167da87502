// launcher_faults.dll: loaded into a suspended launcher.exe by the failure
// test (see launcher_faults.h). Its stand-ins answer a failure as the
// platform's call does: the failure value, the buffer as the call leaves it
// and the last error the test chose.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "launcher_faults.h"
#include "support/import_table.h"

#ifndef SM_MEDIACENTER
#define SM_MEDIACENTER 87
#endif

namespace {

FaultLog* Log;
int Target = -1;   // index into FaultImports of the import to fail
LONG TargetCall;   // which of its calls fails
DWORD TargetError; // the last error the failed call sets
bool MediaCenter;  // GetSystemMetrics(SM_MEDIACENTER) answers 1
void* Real[FAULT_IMPORT_COUNT];

enum Import {
    VERSION_EX_A,
    SYSTEM_METRICS,
    LANG_ID,
    PROFILE_A,
    PROFILE_W,
    ATTRIBUTES_A,
    ATTRIBUTES_W,
    MODULE_NAME_A,
    MODULE_NAME_W,
    COMMAND_LINE_A,
    COMMAND_LINE_W,
    CREATE_PROCESS_A,
    CREATE_PROCESS_W,
    CLOSE_HANDLE,
    MODULE_HANDLE_A,
    TO_WIDE,
    TO_ANSI
};

// Counts the call; true when it is the one to fail, its error then set.
bool Fails(Import id) {
    LONG call = InterlockedIncrement(&Log->calls[id]);
    if ((int)id != Target || call != TargetCall)
        return false;
    InterlockedExchange(&Log->failed, 1);
    if (TargetError != 0)
        SetLastError(TargetError);
    return true;
}

template <typename F> F RealOf(Import id) {
    return (F)Real[id];
}

BOOL WINAPI FaultGetVersionExA(OSVERSIONINFOA* v) {
    if (Fails(VERSION_EX_A))
        return FALSE;
    return RealOf<decltype(&GetVersionExA)>(VERSION_EX_A)(v);
}

// No error code: 0 is also the answer of every system without the feature.
int WINAPI FaultGetSystemMetrics(int index) {
    if (Fails(SYSTEM_METRICS))
        return 0;
    if (index == SM_MEDIACENTER && MediaCenter)
        return 1;
    return RealOf<decltype(&GetSystemMetrics)>(SYSTEM_METRICS)(index);
}

// The call has no failure; its nearest is a language without a name,
// LANG_NEUTRAL.
LANGID WINAPI FaultGetSystemDefaultLangID() {
    if (Fails(LANG_ID))
        return 0;
    return RealOf<decltype(&GetSystemDefaultLangID)>(LANG_ID)();
}

// A read that fails copies the default (none here: an empty text).
DWORD WINAPI FaultGetPrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR value, DWORD size,
                                           LPCSTR file) {
    if (Fails(PROFILE_A)) {
        if (size != 0)
            value[0] = 0;
        return 0;
    }
    return RealOf<decltype(&GetPrivateProfileStringA)>(PROFILE_A)(s, k, d, value, size, file);
}

DWORD WINAPI FaultGetPrivateProfileStringW(LPCWSTR s, LPCWSTR k, LPCWSTR d, LPWSTR value,
                                           DWORD size, LPCWSTR file) {
    if (Fails(PROFILE_W)) {
        if (size != 0)
            value[0] = 0;
        return 0;
    }
    return RealOf<decltype(&GetPrivateProfileStringW)>(PROFILE_W)(s, k, d, value, size, file);
}

DWORD WINAPI FaultGetFileAttributesA(LPCSTR path) {
    if (Fails(ATTRIBUTES_A))
        return INVALID_FILE_ATTRIBUTES;
    return RealOf<decltype(&GetFileAttributesA)>(ATTRIBUTES_A)(path);
}

DWORD WINAPI FaultGetFileAttributesW(LPCWSTR path) {
    if (Fails(ATTRIBUTES_W))
        return INVALID_FILE_ATTRIBUTES;
    return RealOf<decltype(&GetFileAttributesW)>(ATTRIBUTES_W)(path);
}

// ERROR_INSUFFICIENT_BUFFER is the answer for a path that did not fit: the
// path cut to the buffer and the buffer's size (XP and later). Any other
// error answers 0.
template <typename Char, typename Real>
DWORD ModuleNameFault(Real real, HMODULE module, Char* path, DWORD size) {
    if (TargetError != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    real(module, path, size);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

DWORD WINAPI FaultGetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    auto real = RealOf<decltype(&GetModuleFileNameA)>(MODULE_NAME_A);
    if (Fails(MODULE_NAME_A))
        return ModuleNameFault(real, module, path, size);
    return real(module, path, size);
}

DWORD WINAPI FaultGetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) {
    auto real = RealOf<decltype(&GetModuleFileNameW)>(MODULE_NAME_W);
    if (Fails(MODULE_NAME_W))
        return ModuleNameFault(real, module, path, size);
    return real(module, path, size);
}

LPSTR WINAPI FaultGetCommandLineA() {
    if (Fails(COMMAND_LINE_A))
        return nullptr;
    return RealOf<decltype(&GetCommandLineA)>(COMMAND_LINE_A)();
}

LPWSTR WINAPI FaultGetCommandLineW() {
    if (Fails(COMMAND_LINE_W))
        return nullptr;
    return RealOf<decltype(&GetCommandLineW)>(COMMAND_LINE_W)();
}

BOOL WINAPI FaultCreateProcessA(LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES p, LPSECURITY_ATTRIBUTES t,
                                BOOL i, DWORD f, LPVOID e, LPCSTR d, LPSTARTUPINFOA s,
                                LPPROCESS_INFORMATION info) {
    if (Fails(CREATE_PROCESS_A))
        return FALSE;
    return RealOf<decltype(&CreateProcessA)>(CREATE_PROCESS_A)(a, c, p, t, i, f, e, d, s, info);
}

BOOL WINAPI FaultCreateProcessW(LPCWSTR a, LPWSTR c, LPSECURITY_ATTRIBUTES p,
                                LPSECURITY_ATTRIBUTES t, BOOL i, DWORD f, LPVOID e, LPCWSTR d,
                                LPSTARTUPINFOW s, LPPROCESS_INFORMATION info) {
    if (Fails(CREATE_PROCESS_W))
        return FALSE;
    return RealOf<decltype(&CreateProcessW)>(CREATE_PROCESS_W)(a, c, p, t, i, f, e, d, s, info);
}

BOOL WINAPI FaultCloseHandle(HANDLE handle) {
    if (Fails(CLOSE_HANDLE))
        return FALSE;
    return RealOf<decltype(&CloseHandle)>(CLOSE_HANDLE)(handle);
}

HMODULE WINAPI FaultGetModuleHandleA(LPCSTR name) {
    if (Fails(MODULE_HANDLE_A))
        return nullptr;
    return RealOf<decltype(&GetModuleHandleA)>(MODULE_HANDLE_A)(name);
}

int WINAPI FaultMultiByteToWideChar(UINT cp, DWORD f, LPCCH text, int n, LPWSTR wide, int size) {
    if (Fails(TO_WIDE))
        return 0;
    return RealOf<decltype(&MultiByteToWideChar)>(TO_WIDE)(cp, f, text, n, wide, size);
}

int WINAPI FaultWideCharToMultiByte(UINT cp, DWORD f, LPCWCH wide, int n, LPSTR text, int size,
                                    LPCCH d, LPBOOL used) {
    if (Fails(TO_ANSI))
        return 0;
    return RealOf<decltype(&WideCharToMultiByte)>(TO_ANSI)(cp, f, wide, n, text, size, d, used);
}

void* const StandIns[FAULT_IMPORT_COUNT] = {
    (void*)FaultGetVersionExA,
    (void*)FaultGetSystemMetrics,
    (void*)FaultGetSystemDefaultLangID,
    (void*)FaultGetPrivateProfileStringA,
    (void*)FaultGetPrivateProfileStringW,
    (void*)FaultGetFileAttributesA,
    (void*)FaultGetFileAttributesW,
    (void*)FaultGetModuleFileNameA,
    (void*)FaultGetModuleFileNameW,
    (void*)FaultGetCommandLineA,
    (void*)FaultGetCommandLineW,
    (void*)FaultCreateProcessA,
    (void*)FaultCreateProcessW,
    (void*)FaultCloseHandle,
    (void*)FaultGetModuleHandleA,
    (void*)FaultMultiByteToWideChar,
    (void*)FaultWideCharToMultiByte,
};

void ReadInstructions() {
    char text[256];
    DWORD n = GetEnvironmentVariableA(FAULT_VARIABLE, text, sizeof text);
    char name[128];
    long call = 0;
    unsigned long error = 0;
    if (n != 0 && n < sizeof text && sscanf(text, "%127s %ld %lu", name, &call, &error) == 3) {
        for (int i = 0; i < FAULT_IMPORT_COUNT; i++)
            if (strcmp(FaultImports[i], name) == 0)
                Target = i;
        TargetCall = call;
        TargetError = error;
    }
    n = GetEnvironmentVariableA(FAULT_MEDIA_CENTER_VARIABLE, text, sizeof text);
    MediaCenter = n == 1 && text[0] == '1';
}

bool OpenLog() {
    char name[128];
    DWORD n = GetEnvironmentVariableA(FAULT_LOG_VARIABLE, name, sizeof name);
    if (n == 0 || n >= sizeof name)
        return false;
    // Left open and mapped until the process ends, as the stand-ins count
    // until then.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr)
        return false;
    Log = (FaultLog*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(FaultLog));
    return Log != nullptr;
}

void Redirect() {
    HMODULE launcher = GetModuleHandleW(nullptr);
    size_t used = 0;
    for (const std::string& name : ImportedFunctions(launcher)) {
        if (used + name.size() + 2 > sizeof Log->imports)
            break;
        memcpy(Log->imports + used, name.c_str(), name.size());
        used += name.size();
        Log->imports[used++] = '\n';
    }
    for (int i = 0; i < FAULT_IMPORT_COUNT; i++) {
        const char* dll = i == SYSTEM_METRICS ? "user32.dll" : "kernel32.dll";
        Real[i] = PatchImport(launcher, dll, FaultImports[i], StandIns[i]);
        Log->redirected[i] = Real[i] != nullptr;
    }
}

} // namespace

// Everything happens at load: the test resumes the launcher only after
// LoadLibrary has returned in its remote thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    if (!OpenLog())
        return FALSE;
    ReadInstructions();
    Redirect();
    return TRUE;
}
