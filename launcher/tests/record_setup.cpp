// A setup program for the launcher's tests: it writes its own module path,
// its command line, its current directory, and what GetModuleFileNameA
// answers with the launcher's 260-character buffer (result and last error),
// one per line, to the file that the environment variable QV_SETUP_RECORD
// names, and ends. Copies of
// it under several names stand for the setup programs an INF file selects.
#include <windows.h>

static void WriteLine(HANDLE file, const char* text) {
    DWORD written;
    WriteFile(file, text, lstrlenA(text), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char recordPath[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("QV_SETUP_RECORD", recordPath, sizeof recordPath);
    if (n == 0 || n >= sizeof recordPath)
        return 1;
    char modulePath[32768];
    char directory[32768];
    GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    char shortPath[MAX_PATH];
    SetLastError(0);
    DWORD shortLength = GetModuleFileNameA(nullptr, shortPath, sizeof shortPath);
    DWORD shortError = GetLastError();
    char shortAnswer[32];
    wsprintfA(shortAnswer, "%lu %lu", shortLength, shortError);
    GetCurrentDirectoryA(sizeof directory, directory);
    // A new file each time: a test that expects one start sees no older one.
    HANDLE file = CreateFileA(recordPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    WriteLine(file, modulePath);
    WriteLine(file, GetCommandLineA());
    WriteLine(file, directory);
    WriteLine(file, shortAnswer);
    CloseHandle(file);
    return 0;
}
