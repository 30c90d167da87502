// What the test DLL file_faults.dll does inside qvtool.exe, and how a test
// tells it: the file calls of the tool's own import table that it counts,
// the one it fails or ends the process after, and the error each failure
// gives. Shared by the DLL and the tests that load it, so that both read
// the same names and codes.
#pragma once
#include <windows.h>

// The environment of the run, read once when the DLL is loaded.
#define FILE_FAULTS_NAME "QV_FILE_FAULTS_NAME"   // FILE's name: calls on FILE, FILE.new, FILE.bak
#define FILE_FAULTS_TRACE "QV_FILE_FAULTS_TRACE" // a file that gets one line per counted call
// "fail K": call K fails ("fail K+": and so does every later DeleteFileW of a
// file that is there); "short K": read or write K moves half the bytes and
// succeeds; "exit K": the process ends right after call K; none: counted only.
#define FILE_FAULTS_AT "QV_FILE_FAULTS_AT"

// The exit code of a process that the DLL ended after call K.
enum { FILE_FAULTS_EXITED = 0xFA17 };

// A counted call and what its failure gives. A call counts when it names
// one of the three files, or takes a handle that a counted CreateFileW
// opened on one of them.
struct FileFault {
    const char* call; // the import, from kernel32.dll
    DWORD error;      // the last-error code of its failure
};

// The errors are those these calls give on Windows when a file is
// contended or a volume gives out: another program holds the file (an
// editor, a virus scanner), the disk is full, a network share goes away
// under a deferred write, which only the close reports.
const FileFault fileFaults[] = {
    {"CreateFileW", ERROR_SHARING_VIOLATION},
    {"GetFileSize", ERROR_ACCESS_DENIED},
    {"ReadFile", ERROR_READ_FAULT},
    {"WriteFile", ERROR_DISK_FULL},
    {"FlushFileBuffers", ERROR_IO_DEVICE},
    {"CloseHandle", ERROR_NETNAME_DELETED},
    {"CopyFileW", ERROR_DISK_FULL},
    {"MoveFileExW", ERROR_ACCESS_DENIED},
    {"ReplaceFileW", ERROR_UNABLE_TO_MOVE_REPLACEMENT},
    {"DeleteFileW", ERROR_ACCESS_DENIED},
};
