// The launcher's end-to-end fixtures; see fixture.h.
#include "launcher_fixture.h"
#include <gtest/gtest.h>
#include <vector>

// Names the environment variable through which the started programs inherit the path of the record
// file; RunLauncher sets it for the length of one run.
static const wchar_t RecordVariable[] = L"QV_SETUP_RECORD";

// The slowest start seen under Wine is well below a second; a hung run
// fails the test instead of the ctest timeout.
static const DWORD RunTimeoutMs = 20000;

std::wstring Wide(const std::string& s) {
    // A UTF-8 text never has more UTF-16 units than bytes, so size + 1 has room for the terminator
    // too. The -1 below makes the call count that terminator, hence n - 1; a two-byte "é" gives n
    // = 2 and one character. A failed conversion gives an empty string.
    std::wstring w(s.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], (int)w.size());
    w.resize(n > 0 ? n - 1 : 0);
    return w;
}

std::string Utf8(const std::wstring& w) {
    // A UTF-16 unit needs at most three bytes in UTF-8, so four for each are enough.
    std::string s(w.size() * 4 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], (int)s.size(), nullptr, nullptr);
    s.resize(n > 0 ? n - 1 : 0);
    return s;
}

std::string BuildFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string s = Utf8(std::wstring(path, n));
    // The trailing backslash stays, so callers append a file name directly: "C:\b\t.exe" gives
    // "C:\b\".
    return s.substr(0, s.rfind('\\') + 1);
}

// The folder must end in a backslash, since the pattern and the names are appended to it. Failures
// are not reported; a missing folder is simply left alone.
static void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Following these two entries would recurse without end or climb into the parent
            // folder and delete its contents.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        // The search handle has to be closed first, because an open one keeps the folder from
        // being removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

TestFolder::TestFolder() {
    static int counter;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id separates programs that run at the same time, the counter the folders within
    // one of them.
    path = Utf8(temp) + "qvl-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "\\";
    // Process ids are reused, so a run that was cut short may have left a folder of this name
    // behind.
    DeleteTree(Wide(path));
    CreateDirectoryW(Wide(path).c_str(), nullptr);
}

TestFolder::~TestFolder() {
    DeleteTree(Wide(path));
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != FALSE;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The bytes go out as given, without any change of line ends; a partial write counts as
    // failure.
    bool ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) &&
              written == text.size();
    CloseHandle(file);
    return ok;
}

bool CopyLauncher(const std::string& target) {
    return CopyFileW(BuildFolder() + "launcher.exe", target);
}

bool CopyRecorder(const std::string& target) {
    return CopyFileW(BuildFolder() + "record_setup.exe", target);
}

// Nests folders below base until the path has exactly `length` UTF-16 units, its last backslash
// included. It expects a base that ends in a backslash and a letter of one unit. The result is
// UTF-8, so with a non-ASCII letter its size() is larger than `length`.
std::string MakeDeepFolder(const std::string& base, size_t length, const std::string& letter) {
    std::wstring path = Wide(base);
    std::wstring w = Wide(letter);
    while (path.size() < length) {
        size_t left = length - path.size();
        // A full step adds 100 letters and a backslash. From 50 to 300 the path grows to 151, then
        // 252, and the last segment of 47 letters ends at 300. Stepping only while more than 120
        // are left keeps at least 20 for the next segment, so a segment of 0 arises only when base
        // is a single unit short.
        size_t segment = left > 120 ? 100 : left - 1;
        if (segment == 0)
            return "";
        for (size_t i = 0; i < segment; i++)
            path += w;
        path += L"\\";
        if (!CreateDirectoryW(path.c_str(), nullptr))
            return "";
    }
    return Utf8(path);
}

bool CopyFileW(const std::string& source, const std::string& target) {
    // The wide pointers and the third argument select the platform's function, not this overload.
    // FALSE lets the copy replace an existing target.
    return ::CopyFileW(Wide(source).c_str(), Wide(target).c_str(), FALSE) != FALSE;
}

// Cuts the first line off the caller's text. Without a line end it takes everything, and later
// calls return "".
static std::string TakeLine(std::string& text) {
    size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    text = end == std::string::npos ? "" : text.substr(end + 1);
    return line;
}

static void ReadRecord(const std::string& recordPath, LauncherRun* run) {
    HANDLE file = CreateFileW(Wide(recordPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // No file means that no recorder ran; `recorded` stays false, which ExpectNothingStarted
    // relies on.
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    char buffer[4096];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    CloseHandle(file);
    DeleteFileW(Wide(recordPath).c_str());
    run->recorded = true;
    // The order of these three calls is the order of the lines in the record file.
    run->module = TakeLine(text);
    run->command = TakeLine(text);
    run->directory = TakeLine(text);
}

// Loads `dll` into the suspended `process`. Seen under Wine 8: the remote
// thread runs the process's loader start-up (the launcher's imports are
// bound) before its LoadLibraryW, so the DLL can redirect them.
static bool InjectDll(HANDLE process, const std::string& dll) {
    std::wstring path = Wide(dll);
    SIZE_T bytes = (path.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr)
        return false;
    DWORD loaded = 0;
    auto load = (LPTHREAD_START_ROUTINE)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                              "LoadLibraryW");
    if (WriteProcessMemory(process, remote, path.c_str(), bytes, nullptr)) {
        HANDLE thread = CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr);
        if (thread != nullptr) {
            if (WaitForSingleObject(thread, RunTimeoutMs) == WAIT_OBJECT_0)
                GetExitCodeThread(thread, &loaded);
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return loaded != 0;
}

// Waits for the launcher and for every process it created: all of them are
// in the job, which counts them.
static void FinishRun(HANDLE job, PROCESS_INFORMATION* process, const std::string& injectDll,
                      LauncherRun* run) {
    AssignProcessToJobObject(job, process->hProcess);
    run->injected = !injectDll.empty() && InjectDll(process->hProcess, injectDll);
    if (!injectDll.empty() && !run->injected)
        TerminateProcess(process->hProcess, 1);
    ResumeThread(process->hThread);
    WaitForSingleObject(process->hProcess, RunTimeoutMs);
    GetExitCodeProcess(process->hProcess, &run->exitCode);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    for (DWORD waited = 0; waited < RunTimeoutMs; waited += 10) {
        ZeroMemory(&info, sizeof info);
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                       nullptr))
            break;
        run->totalProcesses = info.TotalProcesses;
        if (info.ActiveProcesses == 0)
            break;
        Sleep(10);
    }
}

LauncherRun RunLauncher(const std::string& application, const std::string& commandLine,
                        const std::string& currentDirectory, const std::string& injectDll) {
    LauncherRun run = {};
    std::string recordPath = currentDirectory + "record.txt";
    DeleteFileW(Wide(recordPath).c_str());
    SetEnvironmentVariableW(RecordVariable, Wide(recordPath).c_str());

    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    PROCESS_INFORMATION process = {};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring writable = Wide(commandLine);
    std::wstring applicationW = Wide(application);
    // Suspended until it is in the job, so that its own start is counted.
    run.created = CreateProcessW(application.empty() ? nullptr : applicationW.c_str(), &writable[0],
                                 nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                 Wide(currentDirectory).c_str(), &startup, &process) != FALSE;
    run.createError = run.created ? 0 : GetLastError();
    if (run.created)
        FinishRun(job, &process, injectDll, &run);
    CloseHandle(job);

    SetEnvironmentVariableW(RecordVariable, nullptr);
    ReadRecord(recordPath, &run);
    return run;
}

// Wine keeps settings for a single program under this key, by the name of its executable.
static std::string AppDefaultsKey(const std::string& exeName) {
    return "Software\\Wine\\AppDefaults\\" + exeName;
}

WineVersionFor::WineVersionFor(const std::string& name, const char* version)
    : exeName(name), set(false) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, AppDefaultsKey(exeName).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes the terminating zero: "win7" is stored with 5 bytes.
    // `set` becomes true only when the value was written.
    set = RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)version,
                         (DWORD)lstrlenA(version) + 1) == ERROR_SUCCESS;
    RegCloseKey(key);
}

WineVersionFor::~WineVersionFor() {
    // Deleting the key removes its Version value with it, so later runs of that program use Wine's
    // general setting again.
    RegDeleteKeyA(HKEY_CURRENT_USER, AppDefaultsKey(exeName).c_str());
}

// The folder as the setup program sees it as its current directory: the
// platform drops the trailing backslash that the launcher passes.
static std::string WithoutBackslash(const std::string& folder) {
    // Drops the last character unchecked, so the folder must not be empty and must end in a
    // backslash.
    return folder.substr(0, folder.size() - 1);
}

void ExpectStarted(const LauncherRun& r, const std::string& program, const std::string& arguments,
                   const std::string& folder, const std::string& row, const std::string& written) {
    EXPECT_TRUE(r.created) << row;
    EXPECT_EQ(0u, r.exitCode) << row;
    EXPECT_EQ(2u, r.totalProcesses) << row;
    // Without a record the comparisons below would be meaningless. The assertion leaves only this
    // helper; the calling test goes on with its next row.
    ASSERT_TRUE(r.recorded) << row;
    EXPECT_EQ(program, r.module) << row;
    // `written` is for a command line that spells the program's path differently from its module
    // name. The blank after the closing quote is expected even when there are no arguments.
    EXPECT_EQ("\"" + (written.empty() ? program : written) + "\" " + arguments, r.command) << row;
    EXPECT_EQ(WithoutBackslash(folder), r.directory) << row;
}

void ExpectNothingStarted(const LauncherRun& r, const std::string& row) {
    EXPECT_TRUE(r.created) << row << ": error " << r.createError;
    EXPECT_EQ(0u, r.exitCode) << row;
    // The launcher itself is the one process that the job counted.
    EXPECT_EQ(1u, r.totalProcesses) << row;
    EXPECT_FALSE(r.recorded) << row << ": started " << r.module;
}
