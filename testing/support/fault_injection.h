// Failure injection into a loaded Quenvale.dll: its imports of the calls
// that can fail on a real PC are pointed at counting wrappers, one per row
// of a table {dll, function, failure value, error code}. Every call is
// counted per import; the armed call (the k-th call of one import) fails
// as that call fails on Windows (its failure value and last-error code)
// without reaching the system, or, armed late, goes through only after a
// pause, as a call that the system answers slowly; every other call goes
// through. The
// wrappers are made per function type from the row's own declaration, so a
// row is one line. Header only; the DLL on disk stays unchanged.
//
// A process-attach call (the class registration, the exports' lock) runs
// before any redirection can be made, so RunAttachAgain runs the DLL's
// detach and attach through its entry point once the imports are
// redirected, as a fresh load would.
#pragma once
#include <windows.h>
#include <setupapi.h>
#include <string.h>
extern "C" {
#include <hidsdi.h> // mingw-w64 declares the HID calls without C linkage
#include <hidpi.h>
}
#include "import_table.h"

struct FaultRow {
    const char* dll;      // the importing module names it so (any letter case)
    const char* function; // the import's name
    ULONG_PTR failure;    // what the failed call returns (cast to its type)
    DWORD error;          // the last error the failed call leaves; 0: left alone
    bool passThrough;     // the failure still does the call's work (a release that
                          // reports failure keeps nothing of what it released)
    void* replacement;    // the counting wrapper
    void** real;          // where the wrapper keeps the system's function
};

enum { MAX_FAULT_ROWS = 64 };

struct FaultState {
    LONG calls[MAX_FAULT_ROWS];     // calls made so far, per row
    LONG succeeded[MAX_FAULT_ROWS]; // calls that went through and did not fail
    int armedRow;                   // the row whose call fails; -1 none
    LONG armedCall;                 // its call number that fails, from 1
    DWORD lateMs;              // 0: the armed call fails; else its pause before it goes through
    volatile LONG fired;       // the armed call has been made (and failed)
    volatile LONG firedAtMark; // FaultMark() as the armed call failed
    volatile LONG mark;        // a phase number the scenario sets
    const FaultRow* rows;      // the table
};

inline FaultState& Faults() {
    static FaultState state = {{}, {}, -1, 0, 0, 0, 0, 0, NULL};
    return state;
}

// True when this call of `row` is the armed one: counts it either way.
inline bool FaultThisCall(int row) {
    FaultState& f = Faults();
    LONG n = InterlockedIncrement(&f.calls[row]);
    if (row != f.armedRow || n != f.armedCall)
        return false;
    f.firedAtMark = f.mark;
    InterlockedExchange(&f.fired, 1);
    return true;
}

// The wrapper of one row: `Fail`, when given, writes what a failed call
// writes (a profile read copies its default) and returns its result.
template <int Row, auto Fail, typename R, typename... A> struct FaultWrapper {
    static R(WINAPI* real)(A...);
    static R WINAPI Call(A... arguments) {
        const FaultRow& row = Faults().rows[Row];
        bool armed = FaultThisCall(Row);
        if (armed && Faults().lateMs != 0)
            Sleep(Faults().lateMs);
        if (!armed || Faults().lateMs != 0) {
            R result = real(arguments...);
            if (result != (R)row.failure)
                InterlockedIncrement(&Faults().succeeded[Row]);
            return result;
        }
        R result = (R)row.failure;
        if constexpr (Fail != nullptr)
            result = Fail(arguments...);
        else if (row.passThrough)
            real(arguments...);
        if (row.error != 0)
            SetLastError(row.error);
        return result;
    }
};
template <int Row, auto Fail, typename R, typename... A>
R(WINAPI* FaultWrapper<Row, Fail, R, A...>::real)
(A...);

template <int Row, auto Fail = nullptr, typename R, typename... A>
FaultRow FaultRowOf(const char* dll, const char* function, R(WINAPI*)(A...), ULONG_PTR failure,
                    DWORD error, bool passThrough = false) {
    using W = FaultWrapper<Row, Fail, R, A...>;
    return {dll, function, failure, error, passThrough, (void*)&W::Call, (void**)&W::real};
}

// A failed profile read: the system copies the default (nothing when none)
// and returns its length, as when the file could not be opened.
inline DWORD FailedProfileString(LPCWSTR, LPCWSTR, LPCWSTR fallback, LPWSTR buffer, DWORD size,
                                 LPCWSTR) {
    if (buffer == NULL || size == 0)
        return 0;
    DWORD n = 0;
    for (; fallback != NULL && fallback[n] != 0 && n + 1 < size; n++)
        buffer[n] = fallback[n];
    buffer[n] = 0;
    return n;
}
inline UINT FailedProfileInt(LPCWSTR, LPCWSTR, INT fallback, LPCWSTR) {
    return (UINT)fallback;
}

// The table: every fallible call that Quenvale.dll imports, with the code
// that call gives on Windows when it fails for the reason named.
#define QV_FAULT(row, dll, function, failure, error)                                               \
    FaultRowOf<row>(dll, #function, &::function, (ULONG_PTR)(failure), error)
inline const FaultRow* FaultTable(int* count) {
    static const FaultRow rows[] = {
        // a device being removed as it is opened or read
        QV_FAULT(0, "kernel32.dll", CreateFileA, INVALID_HANDLE_VALUE, ERROR_DEVICE_NOT_CONNECTED),
        QV_FAULT(1, "kernel32.dll", ReadFile, FALSE, ERROR_DEVICE_NOT_CONNECTED),
        QV_FAULT(2, "kernel32.dll", GetOverlappedResult, FALSE, ERROR_OPERATION_ABORTED),
        // the read completed just before its cancel
        QV_FAULT(3, "kernel32.dll", CancelIoEx, FALSE, ERROR_NOT_FOUND),
        // a host short of resources
        QV_FAULT(4, "kernel32.dll", CreateEventA, NULL, ERROR_NOT_ENOUGH_MEMORY),
        QV_FAULT(5, "kernel32.dll", CreateThread, NULL, ERROR_NOT_ENOUGH_MEMORY),
        // a named object of another user's session
        QV_FAULT(6, "kernel32.dll", CreateMutexA, NULL, ERROR_ACCESS_DENIED),
        QV_FAULT(7, "kernel32.dll", OpenEventA, NULL, ERROR_FILE_NOT_FOUND),
        QV_FAULT(8, "kernel32.dll", WaitForSingleObject, WAIT_FAILED, ERROR_INVALID_HANDLE),
        QV_FAULT(9, "user32.dll", RegisterClassA, 0, ERROR_NOT_ENOUGH_MEMORY),
        QV_FAULT(10, "user32.dll", CreateWindowExA, NULL, ERROR_NOT_ENOUGH_MEMORY),
        QV_FAULT(11, "user32.dll", RegisterDeviceNotificationA, NULL, ERROR_NOT_ENOUGH_MEMORY),
        QV_FAULT(12, "setupapi.dll", SetupDiGetClassDevsA, INVALID_HANDLE_VALUE,
                 ERROR_NOT_ENOUGH_MEMORY),
        // a device that disappears between two enumeration calls
        QV_FAULT(13, "setupapi.dll", SetupDiEnumDeviceInterfaces, FALSE, ERROR_NO_SUCH_DEVINST),
        QV_FAULT(14, "setupapi.dll", SetupDiGetDeviceInterfaceDetailA, FALSE,
                 ERROR_NO_SUCH_DEVINST),
        FaultRowOf<15>("setupapi.dll", "SetupDiDestroyDeviceInfoList",
                       &::SetupDiDestroyDeviceInfoList, FALSE, ERROR_INVALID_HANDLE, true),
        QV_FAULT(16, "hid.dll", HidD_GetAttributes, FALSE, ERROR_DEVICE_NOT_CONNECTED),
        QV_FAULT(17, "hid.dll", HidD_GetPreparsedData, FALSE, ERROR_DEVICE_NOT_CONNECTED),
        QV_FAULT(18, "hid.dll", HidP_GetCaps, HIDP_STATUS_INVALID_PREPARSED_DATA, 0),
        QV_FAULT(19, "hid.dll", HidP_GetSpecificButtonCaps, HIDP_STATUS_INVALID_PREPARSED_DATA, 0),
        // the configuration held by an editor that is saving it
        FaultRowOf<20, FailedProfileString>("kernel32.dll", "GetPrivateProfileStringW",
                                            &::GetPrivateProfileStringW, 0,
                                            ERROR_SHARING_VIOLATION),
        FaultRowOf<21, FailedProfileInt>("kernel32.dll", "GetPrivateProfileIntW",
                                         &::GetPrivateProfileIntW, 0, ERROR_SHARING_VIOLATION),
        QV_FAULT(22, "kernel32.dll", CreateFileW, INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION),
        QV_FAULT(23, "kernel32.dll", GetModuleFileNameW, 0, ERROR_NOT_ENOUGH_MEMORY),
        QV_FAULT(24, "kernel32.dll", HeapAlloc, NULL, ERROR_NOT_ENOUGH_MEMORY),
        // a queue that is full, a window whose thread has gone
        QV_FAULT(25, "user32.dll", PostMessageA, FALSE, ERROR_NOT_ENOUGH_QUOTA),
        QV_FAULT(26, "user32.dll", SendMessageA, 0, ERROR_INVALID_WINDOW_HANDLE),
        QV_FAULT(27, "user32.dll", GetUserObjectInformationA, FALSE, ERROR_ACCESS_DENIED),
        QV_FAULT(28, "user32.dll", MsgWaitForMultipleObjectsEx, WAIT_FAILED, ERROR_INVALID_HANDLE),
        QV_FAULT(29, "kernel32.dll", GetModuleHandleExA, FALSE, ERROR_MOD_NOT_FOUND),
        QV_FAULT(30, "kernel32.dll", GetFileAttributesW, INVALID_FILE_ATTRIBUTES,
                 ERROR_SHARING_VIOLATION),
        // counted only (never armed by the scenario): registrations released
        QV_FAULT(31, "user32.dll", UnregisterDeviceNotification, FALSE, ERROR_INVALID_HANDLE),
    };
    static_assert(sizeof rows / sizeof rows[0] <= MAX_FAULT_ROWS, "rows fit the counters");
    *count = (int)(sizeof rows / sizeof rows[0]);
    return rows;
}
#undef QV_FAULT

// The row of `function`, or -1.
inline int FaultRowIndex(const char* function) {
    int count;
    const FaultRow* rows = FaultTable(&count);
    for (int i = 0; i < count; i++) {
        if (strcmp(rows[i].function, function) == 0)
            return i;
    }
    return -1;
}

// Redirects every import of the table that `module` has; returns how many.
inline int InstallFaults(HMODULE module) {
    int count;
    const FaultRow* rows = FaultTable(&count);
    Faults().rows = rows;
    int installed = 0;
    for (int i = 0; i < count; i++) {
        void* previous = PatchImport(module, rows[i].dll, rows[i].function, rows[i].replacement);
        if (previous != NULL) {
            *rows[i].real = previous;
            installed++;
        }
    }
    return installed;
}

// Makes call `call` (from 1) of row `row` fail, or with `lateMs` go
// through after that pause; -1 arms nothing.
inline void ArmFault(int row, LONG call, DWORD lateMs = 0) {
    FaultState& f = Faults();
    f.armedRow = row;
    f.armedCall = call;
    f.lateMs = lateMs;
    f.fired = 0;
}

// The scenario's phase, recorded with the failure when it fires.
inline void SetFaultMark(LONG mark) {
    InterlockedExchange(&Faults().mark, mark);
}

// Runs the module's detach and attach again through its entry point, so
// that the calls of its attach go through the redirection (the first
// attach ran inside LoadLibrary, before it). False when the attach fails.
inline bool RunAttachAgain(HMODULE module) {
    BYTE* base = (BYTE*)module;
    auto* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    auto entry = (BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID))(
        void*)(base + nt->OptionalHeader.AddressOfEntryPoint);
    entry(module, DLL_PROCESS_DETACH, NULL);
    return entry(module, DLL_PROCESS_ATTACH, NULL) != FALSE;
}
