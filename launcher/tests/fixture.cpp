// The launcher's end-to-end fixtures; see fixture.h.
#include "fixture.h"
#include <vector>

// Names the environment variable that carries the record file's path. The launcher inherits it
// from the test, and the setup program from the launcher.
static const char RecordVariable[] = "QV_SETUP_RECORD";

// The slowest start seen under Wine is well below a second; a hung run
// fails the test instead of the ctest timeout.
static const DWORD RunTimeoutMs = 20000;

// The folder of the running test program, with its trailing backslash. launcher.exe and
// record_setup.exe are copied from here, so they must lie beside the test.
std::string BuildFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1);
}

static std::wstring Wide(const std::string& s) {
    std::wstring w;
    // Through unsigned char, so that byte 0xE9 becomes U+00E9; a signed char would be extended to
    // 0xFFE9. No code page takes part, so the names are the same on every system.
    for (char c : s)
        w += (wchar_t)(unsigned char)c;
    return w;
}

// The folder must end in a backslash, as the pattern and the names are appended directly. Contents
// go first because RemoveDirectoryW removes only empty folders. A missing folder is no error.
static void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Following these two would recurse into the folder itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        // Closed before the removal below, which an open search on the folder can hold up.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// The process id keeps test programs running side by side apart, the counter the folders within
// one program.
TestFolder::TestFolder() {
    static int counter;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path = std::string(temp) + "qvl-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "\\";
    // Process ids are used again, so an earlier run that broke off may have left a folder of this
    // name.
    DeleteTree(Wide(path));
    CreateDirectoryA(path.c_str(), nullptr);
}

TestFolder::~TestFolder() {
    DeleteTree(Wide(path));
}

bool MakeFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

// Replaces an existing file and writes the bytes as they are, without line-end translation.
bool WriteTextFile(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) &&
              written == text.size();
    CloseHandle(file);
    return ok;
}

// The launcher derives its INF file and base folder from its own path, so the target's name and
// place decide what it reads.
bool CopyLauncher(const std::string& target) {
    return CopyFileA((BuildFolder() + "launcher.exe").c_str(), target.c_str(), FALSE) != FALSE;
}

bool CopyRecorder(const std::string& target) {
    return CopyFileA((BuildFolder() + "record_setup.exe").c_str(), target.c_str(), FALSE) != FALSE;
}

bool MakeFolderW(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != FALSE;
}

bool CopyFileW(const std::string& source, const std::string& target) {
    // Three arguments select the platform's function, two the one defined here.
    return ::CopyFileW(Wide(source).c_str(), Wide(target).c_str(), FALSE) != FALSE;
}

// Cuts the first line off the text. Without a line end the whole text is taken and nothing
// remains, so further calls return empty lines.
static std::string TakeLine(std::string& text) {
    size_t end = text.find('\n');
    std::string line = text.substr(0, end);
    text = end == std::string::npos ? "" : text.substr(end + 1);
    return line;
}

// No record file leaves recorded false. The three lines are taken in the order module, command,
// directory.
static void ReadRecord(const std::string& recordPath, LauncherRun* run) {
    HANDLE file = CreateFileA(recordPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    char buffer[4096];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    CloseHandle(file);
    DeleteFileA(recordPath.c_str());
    run->recorded = true;
    run->module = TakeLine(text);
    run->command = TakeLine(text);
    run->directory = TakeLine(text);
}

// Waits for the launcher and for every process it created: all of them are
// in the job, which counts them.
static void FinishRun(HANDLE job, PROCESS_INFORMATION* process, LauncherRun* run) {
    // Still suspended here: the launcher must be in the job before it runs, or a process it starts
    // early would escape the count.
    AssignProcessToJobObject(job, process->hProcess);
    ResumeThread(process->hThread);
    WaitForSingleObject(process->hProcess, RunTimeoutMs);
    // Gives STILL_ACTIVE (259) when the wait ran out.
    GetExitCodeProcess(process->hProcess, &run->exitCode);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    // Looks every 10 ms, at most 2000 times, until no process in the job is active. The launcher
    // does not wait for the setup program, so its own end is not enough.
    for (DWORD waited = 0; waited < RunTimeoutMs; waited += 10) {
        ZeroMemory(&info, sizeof info);
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                       nullptr))
            break;
        // Counts ended processes too: a launcher that started one setup program gives 2.
        run->totalProcesses = info.TotalProcesses;
        if (info.ActiveProcesses == 0)
            break;
        Sleep(10);
    }
}

// The current directory needs its trailing backslash, since the record's name is appended to it.
LauncherRun RunLauncher(const std::string& application, const std::string& commandLine,
                        const std::string& currentDirectory) {
    LauncherRun run = {};
    std::string recordPath = currentDirectory + "record.txt";
    // A record left from before would pass for one of this run.
    DeleteFileA(recordPath.c_str());
    // Set before the start, because a process gets its copy of the environment when it is created.
    SetEnvironmentVariableA(RecordVariable, recordPath.c_str());

    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    PROCESS_INFORMATION process = {};
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    // Suspended until it is in the job, so that its own start is counted.
    run.created = CreateProcessA(application.empty() ? nullptr : application.c_str(),
                                 writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, currentDirectory.c_str(), &startup, &process) != FALSE;
    // Asked at once, before another platform call can replace the code.
    run.createError = run.created ? 0 : GetLastError();
    if (run.created)
        FinishRun(job, &process, &run);
    CloseHandle(job);

    SetEnvironmentVariableA(RecordVariable, nullptr);
    // Read only now that FinishRun has waited for the process writing it.
    ReadRecord(recordPath, &run);
    return run;
}

static std::string AppDefaultsKey(const std::string& exeName) {
    return "Software\\Wine\\AppDefaults\\" + exeName;
}

// Wine looks up this key by program name, so the version applies to that program alone and must be
// set before it starts. The member set stays false when either registry call fails.
WineVersionFor::WineVersionFor(const std::string& name, const char* version)
    : exeName(name), set(false) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, AppDefaultsKey(exeName).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes the terminator, hence the + 1.
    set = RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)version,
                         (DWORD)lstrlenA(version) + 1) == ERROR_SUCCESS;
    RegCloseKey(key);
}

WineVersionFor::~WineVersionFor() {
    // Removes the whole key with its values, whether or not set is true.
    RegDeleteKeyA(HKEY_CURRENT_USER, AppDefaultsKey(exeName).c_str());
}
