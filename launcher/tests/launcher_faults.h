// What launcher_failure_test.cpp and launcher_faults.dll share. The test
// loads the DLL into a launcher.exe that it started suspended; the DLL
// points the launcher's imports at stand-ins that count every call and make
// one chosen call fail as the platform fails it, and it reports into a
// shared memory block that the test made. launcher.exe itself is unchanged.
#pragma once
#include <windows.h>

// The imports that the DLL redirects, in the order of FaultLog::calls. The
// launcher's other imports cannot fail: ExitProcess, GetLastError,
// SetLastError, and GetVersion, which has no failure answer.
static const char* const FaultImports[] = {
    "GetVersionExA",
    "GetSystemMetrics",
    "GetSystemDefaultLangID",
    "GetPrivateProfileStringA",
    "GetPrivateProfileStringW",
    "GetFileAttributesA",
    "GetFileAttributesW",
    "GetModuleFileNameA",
    "GetModuleFileNameW",
    "GetCommandLineA",
    "GetCommandLineW",
    "CreateProcessA",
    "CreateProcessW",
    "CloseHandle",
    "GetModuleHandleA",
    "MultiByteToWideChar",
    "WideCharToMultiByte",
};
enum { FAULT_IMPORT_COUNT = sizeof FaultImports / sizeof FaultImports[0] };
static const char* const InfallibleImports[] = {"ExitProcess", "GetLastError", "SetLastError",
                                                "GetVersion"};

enum { FAULT_IMPORT_LIST_SIZE = 4096 };

struct FaultLog {
    LONG calls[FAULT_IMPORT_COUNT];       // calls of each redirected import in the run
    LONG redirected[FAULT_IMPORT_COUNT];  // 1 once its slot points at the stand-in
    LONG failed;                          // 1 once the chosen call has failed
    char imports[FAULT_IMPORT_LIST_SIZE]; // every "dll!function" of the launcher, one a line
};

// "<import> <call> <error>": call <call> (1 is the first) of <import> fails
// and sets <error> as its last error (0: the call sets none). Unset: the
// run only counts.
#define FAULT_VARIABLE "QV_LAUNCHER_FAULT"
// The name of the file mapping that holds the FaultLog.
#define FAULT_LOG_VARIABLE "QV_LAUNCHER_FAULT_LOG"
// "1": GetSystemMetrics(SM_MEDIACENTER) answers 1, as on a Media Center
// edition; Wine always answers 0.
#define FAULT_MEDIA_CENTER_VARIABLE "QV_LAUNCHER_MEDIA_CENTER"
