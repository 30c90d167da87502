#include "files.h"
#include <windows.h>
#include "ansi_path.h"
#include "output.h"
#include "paths.h"
#include "../common/text.h"

// The C runtime's wide arguments, split by the same rules as the ANSI ones
// that main receives; the last argument is its start-up record, a single int.
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                                      int expandWildcards, int* startup);

const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

// The wide folder of qvtool.exe with its trailing backslash, followed by
// `name` (ASCII) when it is given.
static bool GetWideToolPath(const char* name, wchar_t* path) {
    SetLastError(0);
    DWORD length = GetModuleFileNameW(NULL, path, TOOL_PATH_SIZE);
    // A cut module path would name another folder.
    if (length == 0 || length >= TOOL_PATH_SIZE || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    size_t at = FindLastChar(path, L'\\') + 1;
    for (; name != NULL && *name != '\0'; name++) {
        if (at + 1 >= TOOL_PATH_SIZE)
            return false;
        path[at++] = (wchar_t)*name;
    }
    path[at] = 0;
    return true;
}

bool GetToolFolder(char* folder, size_t size) {
    wchar_t module[TOOL_PATH_SIZE] = {};
    return GetWideToolPath(NULL, module) && GetAnsiPath(module, folder, size);
}

bool GetTempFolder(char* folder, size_t size) {
    wchar_t temp[TOOL_PATH_SIZE] = {};
    DWORD length = GetTempPathW(TOOL_PATH_SIZE, temp);
    return length != 0 && length < TOOL_PATH_SIZE && GetAnsiPath(temp, folder, size);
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

bool ResolveFile(const char* given, const char* defaultName, char* path, size_t size) {
    if (given == NULL) {
        // The folder and the name as one path, as for a named file: a
        // folder whose ANSI name fits the buffer alone may not fit it with
        // the name, and then only its short form does.
        wchar_t wide[TOOL_PATH_SIZE] = {};
        if (!GetWideToolPath(defaultName, wide) || !GetAnsiPath(wide, path, size)) {
            Complain("the folder of qvtool.exe is too long for %s, or has no name in the ANSI "
                     "code page",
                     defaultName);
            return false;
        }
        return true;
    }
    if (given[0] == '\0') {
        Complain("an empty file name");
        return false;
    }
    wchar_t wide[TOOL_PATH_SIZE], full[TOOL_PATH_SIZE];
    if (FindWideArgument(given, wide, TOOL_PATH_SIZE)) {
        // The tool reads the file with the ANSI calls: it takes the ANSI
        // name of the full path, the short form of a folder that the code
        // page cannot hold.
        DWORD length = GetFullPathNameW(wide, TOOL_PATH_SIZE, full, NULL);
        if (length == 0 || length >= size || length >= TOOL_PATH_SIZE) {
            Complain("%s: the full path is too long (at most %u characters)", given,
                     (unsigned)size - 1);
            return false;
        }
        if (!GetAnsiPath(full, path, size)) {
            Complain("%s: no such file, or its folder has no name in the ANSI code page (no "
                     "short name)",
                     given);
            return false;
        }
        return true;
    }
    DWORD length = GetFullPathNameA(given, (DWORD)size, path, NULL);
    if (length == 0 || length >= size) {
        Complain("%s: the full path is too long (at most %u characters)", given,
                 (unsigned)size - 1);
        return false;
    }
    return true;
}

bool FileExists(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CheckReadable(const char* path, const char* what) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Complain("%s is a folder, not %s", path, what);
        return false;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            Complain("%s does not exist (%s expected)", path, what);
        else
            Complain("%s cannot be read (error %lu)", path, (unsigned long)error);
        return false;
    }
    CloseHandle(file);
    return true;
}
