// A setup program for the launcher's tests: it writes its own module path,
// its command line, its current directory, and what GetModuleFileNameW
// answers with the launcher's 260-character buffer (result and last error),
// one per line in UTF-8, to the file that the environment variable
// QV_SETUP_RECORD names, and ends. It reads them wide, so that names the
// ANSI code page cannot hold arrive whole. Copies of it under several names
// stand for the setup programs an INF file selects.
#include <windows.h>

static void WriteLine(HANDLE file, const wchar_t* text) {
    static char utf8[4 * 32768];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    DWORD written;
    if (n > 0)
        WriteFile(file, utf8, (DWORD)n - 1, &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t recordPath[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"QV_SETUP_RECORD", recordPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 1;
    static wchar_t modulePath[32768];
    static wchar_t directory[32768];
    GetModuleFileNameW(nullptr, modulePath, 32768);
    wchar_t shortPath[MAX_PATH];
    SetLastError(0);
    DWORD shortLength = GetModuleFileNameW(nullptr, shortPath, MAX_PATH);
    DWORD shortError = GetLastError();
    wchar_t shortAnswer[32];
    wsprintfW(shortAnswer, L"%lu %lu", shortLength, shortError);
    GetCurrentDirectoryW(32768, directory);
    // A new file each time: a test that expects one start sees no older one.
    HANDLE file = CreateFileW(recordPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    WriteLine(file, modulePath);
    WriteLine(file, GetCommandLineW());
    WriteLine(file, directory);
    WriteLine(file, shortAnswer);
    CloseHandle(file);
    return 0;
}
