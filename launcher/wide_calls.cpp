// The wide platform calls of the launcher, with the ANSI route for the
// systems whose wide calls are stubs (see wide_calls.h).
#include "wide_calls.h"
#include "command_line.h"
#include "setup_keys.h"
#include "../common/text.h"

// A double-byte code page needs up to two bytes per character, so the ANSI
// buffers are twice the wide ones: the bounds keep counting characters.
enum { ANSI_TEXT_SIZE = 2 * LAUNCHER_TEXT_SIZE, ANSI_COMMAND_LINE_SIZE = 2 * COMMAND_LINE_SIZE };

// Windows 95, 98 and Me set the top bit of the version; NT never does.
static bool HasOnlyAnsiCalls() {
    return (GetVersion() & 0x80000000u) != 0;
}

// False when `text` does not fit or holds what the code page cannot: a
// replaced character would name another file or pass another argument.
// The last error then says which, so that a caller never reads the failure
// as the answer of the call it stands before.
static bool ToAnsi(const wchar_t* text, char* ansi, int capacity) {
    BOOL replaced = FALSE;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, capacity, nullptr, &replaced) == 0)
        return false;
    if (replaced)
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return !replaced;
}

static bool ToWide(const char* ansi, wchar_t* text, int capacity) {
    return MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, capacity) != 0;
}

const wchar_t* GetOwnCommandLine() {
    if (!HasOnlyAnsiCalls())
        return GetCommandLineW();
    // The longest command line the platform passes, so that the arguments
    // are never cut here; whether they fit the setup program's command
    // line is decided later, as for the wide route.
    static wchar_t commandLine[32768];
    if (!ToWide(GetCommandLineA(), commandLine, sizeof commandLine / sizeof commandLine[0]))
        return nullptr;
    return commandLine;
}

DWORD GetOwnModulePath(HINSTANCE instance, wchar_t* path, DWORD capacity) {
    if (!HasOnlyAnsiCalls())
        return GetModuleFileNameW(instance, path, capacity);
    char ansi[ANSI_TEXT_SIZE];
    DWORD length = GetModuleFileNameA(instance, ansi, sizeof ansi);
    if (length == 0)
        return 0;
    // A path cut by the ANSI call, or one of more characters than the wide
    // buffer holds, answers as a wide call would for a path that does not
    // fit.
    if (length >= sizeof ansi || !ToWide(ansi, path, (int)capacity))
        return capacity;
    return (DWORD)TextLength(path);
}

DWORD GetInfString(const wchar_t* section, const wchar_t* key, wchar_t* value, DWORD capacity,
                   const wchar_t* file) {
    if (!HasOnlyAnsiCalls())
        return GetPrivateProfileStringW(section, key, nullptr, value, capacity, file);
    char ansiSection[ANSI_TEXT_SIZE], ansiKey[ANSI_TEXT_SIZE], ansiFile[ANSI_TEXT_SIZE];
    // The ANSI reader is given as many bytes as the wide one characters, so
    // that it cuts a long value as the 8-bit launcher always did.
    char ansiValue[LAUNCHER_TEXT_SIZE];
    value[0] = 0;
    if (capacity > LAUNCHER_TEXT_SIZE || !ToAnsi(section, ansiSection, sizeof ansiSection) ||
        !ToAnsi(key, ansiKey, sizeof ansiKey) || !ToAnsi(file, ansiFile, sizeof ansiFile))
        return 0;
    if (GetPrivateProfileStringA(ansiSection, ansiKey, nullptr, ansiValue, capacity, ansiFile) == 0)
        return 0;
    if (!ToWide(ansiValue, value, (int)capacity))
        return 0;
    return (DWORD)TextLength(value);
}

DWORD GetPathAttributes(const wchar_t* path) {
    if (!HasOnlyAnsiCalls())
        return GetFileAttributesW(path);
    char ansi[ANSI_TEXT_SIZE];
    if (!ToAnsi(path, ansi, sizeof ansi))
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(ansi);
}

bool CreateProcessFromLine(wchar_t* commandLine, const wchar_t* folder,
                           PROCESS_INFORMATION* process) {
    ZeroMemory(process, sizeof *process);
    if (!HasOnlyAnsiCalls()) {
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        return CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder,
                              &startup, process) != 0;
    }
    char ansiLine[ANSI_COMMAND_LINE_SIZE], ansiFolder[ANSI_TEXT_SIZE];
    if (!ToAnsi(commandLine, ansiLine, sizeof ansiLine) ||
        !ToAnsi(folder, ansiFolder, sizeof ansiFolder))
        return false;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, ansiLine, nullptr, nullptr, FALSE, 0, nullptr, ansiFolder,
                          &startup, process) != 0;
}
