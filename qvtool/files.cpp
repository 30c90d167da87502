#include "files.h"
#include <windows.h>
#include "output.h"
#include "paths.h"
#include "../common/text.h"

// The C runtime's wide arguments, split by the same rules as the ANSI ones
// that main receives; the last argument is its start-up record, a single int.
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                                      int expandWildcards, int* startup);

const wchar_t* FileNameOf(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; p++) {
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    }
    return name;
}

// The wide folder of qvtool.exe with its trailing backslash, followed by
// `name` (ASCII) when it is given, into `path` (`size` characters).
static bool GetWideToolPath(const char* name, wchar_t* path, size_t size) {
    SetLastError(0);
    DWORD length = GetModuleFileNameW(NULL, path, (DWORD)size);
    // A cut module path would name another folder.
    if (length == 0 || length >= size || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    size_t at = FindLastChar(path, L'\\') + 1;
    for (; name != NULL && *name != '\0'; name++) {
        if (at + 1 >= size)
            return false;
        path[at++] = (wchar_t)*name;
    }
    path[at] = 0;
    return true;
}

bool GetTempFolder(wchar_t* folder, size_t size) {
    DWORD length = GetTempPathW((DWORD)size, folder);
    return length != 0 && length < size;
}

// The wide form of the argument `given` (one of main's arguments): the ANSI
// form has "?" for every character that the code page cannot hold. The
// start-up code hands main copies of the arguments, so the wide argument is
// found by its ANSI form; two different wide arguments of the same ANSI
// form leave it unknown.
static bool FindWideArgument(const char* given, wchar_t* wide, size_t size) {
    int count = 0, startup = 0;
    wchar_t** arguments = NULL;
    wchar_t** environment = NULL;
    if (__wgetmainargs(&count, &arguments, &environment, 0, &startup) < 0 || arguments == NULL)
        return false;
    const wchar_t* found = NULL;
    for (int i = 1; i < count; i++) {
        char ansi[TOOL_PATH_SIZE * 2];
        int n = WideCharToMultiByte(CP_ACP, 0, arguments[i], -1, ansi, sizeof ansi, NULL, NULL);
        if (n == 0 || lstrcmpA(ansi, given) != 0)
            continue;
        if (found != NULL && lstrcmpW(found, arguments[i]) != 0)
            return false;
        found = arguments[i];
    }
    return found != NULL && CopyText(wide, size, found);
}

bool ResolveFile(const char* given, const char* defaultName, wchar_t* path, size_t size) {
    if (given == NULL) {
        if (!GetWideToolPath(defaultName, path, size)) {
            Complain("the folder of qvtool.exe is too long for %s (at most %u characters)",
                     defaultName, (unsigned)size - 1);
            return false;
        }
        return true;
    }
    if (given[0] == '\0') {
        Complain("an empty file name");
        return false;
    }
    // Where two wide arguments share this ANSI form, the ANSI one is all
    // there is.
    wchar_t wide[TOOL_PATH_SIZE * 2] = {};
    if (!FindWideArgument(given, wide, TOOL_PATH_SIZE * 2) &&
        MultiByteToWideChar(CP_ACP, 0, given, -1, wide, TOOL_PATH_SIZE * 2) == 0) {
        Complain("%s: the name is too long (at most %u characters)", given, (unsigned)size - 1);
        return false;
    }
    DWORD length = GetFullPathNameW(wide, (DWORD)size, path, NULL);
    if (length == 0 || length >= size) {
        path[0] = 0;
        Complain("%ls: the full path is too long (at most %u characters)", wide,
                 (unsigned)size - 1);
        return false;
    }
    return true;
}

bool FileExists(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CheckReadable(const wchar_t* path, const char* what) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Complain("%ls is a folder, not %s", path, what);
        return false;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            Complain("%ls does not exist (%s expected)", path, what);
        else
            Complain("%ls cannot be read (error %lu)", path, (unsigned long)error);
        return false;
    }
    CloseHandle(file);
    return true;
}
