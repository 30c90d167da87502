#include "files.h"
#include <windows.h>
#include "output.h"
#include "../common/text.h"

const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

bool GetToolFolder(char* folder, size_t size) {
    char module[TOOL_PATH_SIZE] = {};
    SetLastError(0);
    DWORD length = GetModuleFileNameA(NULL, module, sizeof module);
    // A cut module path would name another folder.
    if (length == 0 || length >= sizeof module || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return false;
    module[FileNameOf(module) - module] = '\0';
    return CopyText(folder, size, module);
}

bool ResolveFile(const char* given, const char* defaultName, char* path, size_t size) {
    if (given == NULL) {
        if (!GetToolFolder(path, size) || !AppendText(path, size, defaultName)) {
            Complain("the folder of qvtool.exe is too long for %s", defaultName);
            return false;
        }
        return true;
    }
    if (given[0] == '\0') {
        Complain("an empty file name");
        return false;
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
