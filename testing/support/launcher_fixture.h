// Fixtures of the launcher's end-to-end tests under Wine: a private folder
// tree under the temporary folder, copies of launcher.exe and of the
// recording setup program, INF files, and one launcher run inside a job
// object, so that the test knows how many processes the run created and
// waits for all of them. Paths and command lines are UTF-8 texts, used
// through the wide calls, so that names beyond the ANSI code page work.
#pragma once
#include <windows.h>
#include <string>

struct LauncherRun {
    bool created;          // the launcher process itself was created
    bool injected;         // the DLL to load into it before its start was loaded
    DWORD createError;     // the last error when it was not
    DWORD exitCode;        // the launcher's exit code
    DWORD totalProcesses;  // processes of the run: 1 the launcher alone, 2 with a setup program
    bool recorded;         // a setup program wrote its record
    std::string module;    // the setup program's module path
    std::string command;   // its command line
    std::string directory; // its current directory
};

// A fresh folder for one test, removed with everything in it at the end.
struct TestFolder {
    std::string path; // with trailing backslash
    TestFolder();
    ~TestFolder();
};

std::string BuildFolder(); // the folder of the test program, launcher.exe beside it
bool MakeFolder(const std::string& path);
bool WriteTextFile(const std::string& path, const std::string& text);
bool CopyLauncher(const std::string& target);
bool CopyRecorder(const std::string& target);

// Runs `application` (empty: taken from the command line) with exactly
// `commandLine`, from `currentDirectory`, which also receives the record.
// A non-empty `injectDll` is loaded into the suspended process (a remote
// thread's LoadLibraryW) before its first instruction runs; when that
// fails, the process is ended unstarted and `injected` is false.
LauncherRun RunLauncher(const std::string& application, const std::string& commandLine,
                        const std::string& currentDirectory, const std::string& injectDll = "");

// The run started `program` (once) with the command line of the quoted
// program, one blank and `arguments`, in `folder`; `row` names the case.
// `written` is the program as the command line names it when that differs
// (without the ".exe" that the system adds to find it).
void ExpectStarted(const LauncherRun& r, const std::string& program, const std::string& arguments,
                   const std::string& folder, const std::string& row,
                   const std::string& written = "");
// The run ended with exit code 0 and started nothing.
void ExpectNothingStarted(const LauncherRun& r, const std::string& row);

// The Windows version Wine reports to programs of one file name, for the
// life of this record.
struct WineVersionFor {
    std::string exeName; // file name the setting applies to
    bool set;            // the setting was written
    WineVersionFor(const std::string& exeName, const char* version);
    ~WineVersionFor();
};

// Every file call of the fixture is wide: Wine's ANSI calls refuse folder
// paths of 248 characters and more besides.
bool CopyFileW(const std::string& source, const std::string& target);

// Nested folders under `base` whose path, trailing backslash included, has
// exactly `length` characters (UTF-16 units), named with repeats of the
// one-character `letter`; empty when that cannot be made.
std::string MakeDeepFolder(const std::string& base, size_t length, const std::string& letter = "d");

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
