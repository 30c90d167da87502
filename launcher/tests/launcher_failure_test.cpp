// launcher.exe under failing platform calls. Each run starts a launcher copy
// suspended, loads launcher_faults.dll into it (see launcher_faults.h),
// which makes one call of one import fail as Windows fails it, and lets it
// run. A clean run of each scenario first counts the calls of every import;
// then call 1, 2, ... of each import fails in turn, with each error code
// that call gives. After every run: the launcher ended with exit code 0,
// and it started either nothing or the very program (and command line) of
// the clean run, never a decoy: a shorter name that the value begins with,
// the program of a less specific key, or setup.exe beside the launcher.
//
// The runs that found a fault are kept as named rows, as are the calls
// that cannot fail but can answer for another system (the Media Center
// metric, the system language): those start what the INF file names for
// that system.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "launcher_faults.h"
#include "support/launcher_fixture.h"

namespace {

// The error of a program that needs elevation (not in mingw-w64's headers).
const DWORD ErrorElevationRequired = 740;

// ctest runs this with LC_ALL=en_US.UTF-8, so the system language is
// English-USA (generic name English).
const char* const Inf = "; Install media: one package per system\r\n"
                        "[Info]\r\n"
                        "WinNT 6 1 MCE English-USA Setup-File=MCE\\media setup.exe /remote /v\" "
                        "/qn\"\r\n"
                        "WinNT 6 1 English-USA Setup-File=Setup\\my setup.exe /lang:en\r\n"
                        "WinNT 6 English Setup-File=Setup\\vista setup.exe\r\n"
                        "WinNT Setup-File=NT\\setup.exe /q\r\n"
                        "Windows 4 10 English Setup-File=\"9x\\my setup.exe\" /title \"My "
                        "Product\"\r\n"
                        "Windows Setup-File=9x\\setup.exe\r\n";

// Every program the file names, and the decoys that a cut name, an unquoted
// folder or a guess would start.
const char* const Programs[] = {"MCE\\media setup.exe",
                                "Setup\\my setup.exe",
                                "Setup\\vista setup.exe",
                                "NT\\setup.exe",
                                "9x\\my setup.exe",
                                "9x\\setup.exe",
                                "MCE\\media.exe",
                                "Setup\\my.exe",
                                "9x\\my.exe",
                                "setup.exe"};

struct Scenario {
    const char* name;
    const char* wineVersion; // Wine's version name for the launcher copy
    bool mediaCenter;        // the metric answers 1
    const char* program;     // what the clean run starts
    const char* options;     // its options from the INF value
};

const Scenario Scenarios[] = {
    // The wide calls (NT), a Media Center PC.
    {"win7 Media Center", "win7", true, "MCE\\media setup.exe", "/remote /v\" /qn\""},
    // The same without Media Center, as Wine reports it.
    {"win7", "win7", false, "Setup\\my setup.exe", "/lang:en"},
    // The ANSI calls (Windows 98), a value whose outer quotes the reader drops.
    {"win98", "win98", false, "9x\\my setup.exe", "/title \"My Product\""},
};

// The failures each import gives on Windows: its last error (0: none).
struct ImportFailures {
    const char* import;
    std::vector<DWORD> errors;
};

// ERROR_FILE_NOT_FOUND is left out of the reads and the file tests: it is
// their answer for a key or a file that is not there, which the clean runs
// and launcher_run_tests cover. GetSystemMetrics and GetSystemDefaultLangID
// have no failure but an answer for another system: named rows below.
const ImportFailures Failures[] = {
    {"GetVersionExA", {ERROR_INVALID_PARAMETER}},
    {"GetPrivateProfileStringA",
     {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}},
    {"GetPrivateProfileStringW",
     {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}},
    {"GetFileAttributesA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_READY}},
    {"GetFileAttributesW", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_READY}},
    {"GetModuleFileNameA", {ERROR_INSUFFICIENT_BUFFER, ERROR_MOD_NOT_FOUND}},
    {"GetModuleFileNameW", {ERROR_INSUFFICIENT_BUFFER, ERROR_MOD_NOT_FOUND}},
    {"GetCommandLineA", {0}},
    {"GetCommandLineW", {0}},
    {"CreateProcessA",
     {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ErrorElevationRequired, ERROR_NOT_ENOUGH_MEMORY}},
    {"CreateProcessW",
     {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ErrorElevationRequired, ERROR_NOT_ENOUGH_MEMORY}},
    {"CloseHandle", {ERROR_INVALID_HANDLE}},
    {"GetModuleHandleA", {ERROR_MOD_NOT_FOUND}},
    {"MultiByteToWideChar", {ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION}},
    {"WideCharToMultiByte", {ERROR_INSUFFICIENT_BUFFER}},
};

int ImportIndex(const std::string& name) {
    for (int i = 0; i < FAULT_IMPORT_COUNT; i++)
        if (name == FaultImports[i])
            return i;
    return -1;
}

// The shared block of one test program, zeroed before each run.
struct SharedLog {
    HANDLE mapping = nullptr;
    FaultLog* log = nullptr;
    SharedLog() {
        std::string name = "qv-launcher-faults-" + std::to_string(GetCurrentProcessId());
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(FaultLog), name.c_str());
        if (mapping != nullptr)
            log = (FaultLog*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(FaultLog));
        SetEnvironmentVariableA(FAULT_LOG_VARIABLE, name.c_str());
    }
    ~SharedLog() {
        SetEnvironmentVariableA(FAULT_LOG_VARIABLE, nullptr);
        if (log != nullptr)
            UnmapViewOfFile(log);
        if (mapping != nullptr)
            CloseHandle(mapping);
    }
};

// One scenario's folder: a launcher copy under a name of its own (Wine's
// version setting is per file name, and other tests set theirs meanwhile) in a folder with a blank, its INF file,
// every program and decoy, and the decoy that an unquoted folder starts.
struct ScenarioFolder {
    TestFolder root;
    std::string folder;
    std::string launcher; // file name
    WineVersionFor* version = nullptr;
    explicit ScenarioFolder(const Scenario& s) {
        folder = root.path + "My Install\\";
        // Not "launcher-VERSION.exe": the run tests set that name's version
        // at the same time, and the one that ends first deletes it.
        launcher = std::string("faults-") + s.wineVersion + ".exe";
        version = new WineVersionFor(launcher, s.wineVersion);
    }
    ~ScenarioFolder() {
        delete version;
    }
    void Make(const Scenario& s) {
        ASSERT_TRUE(version->set) << s.name;
        ASSERT_TRUE(MakeFolder(folder)) << s.name;
        for (const char* sub : {"MCE", "Setup", "NT", "9x"})
            ASSERT_TRUE(MakeFolder(folder + sub + "\\")) << s.name;
        ASSERT_TRUE(CopyLauncher(folder + launcher)) << s.name;
        std::string inf = folder + launcher.substr(0, launcher.size() - 3) + "inf";
        ASSERT_TRUE(WriteTextFile(inf, Inf)) << s.name;
        for (const char* p : Programs)
            ASSERT_TRUE(CopyRecorder(folder + p)) << s.name << " " << p;
        ASSERT_TRUE(CopyRecorder(root.path + "My.exe")) << s.name;
    }
};

struct Outcome {
    LauncherRun run;
    FaultLog log;
};

// One run with `fault` ("" counts only) and the scenario's Media Center
// setting.
Outcome RunWithFault(SharedLog& shared, const Scenario& s, const ScenarioFolder& f,
                     const std::string& fault) {
    ZeroMemory(shared.log, sizeof(FaultLog));
    SetEnvironmentVariableA(FAULT_VARIABLE, fault.empty() ? nullptr : fault.c_str());
    SetEnvironmentVariableA(FAULT_MEDIA_CENTER_VARIABLE, s.mediaCenter ? "1" : nullptr);
    Outcome o;
    o.run = RunLauncher(f.folder + f.launcher, f.launcher + " /x y", f.root.path,
                        BuildFolder() + "launcher_faults.dll");
    o.log = *shared.log;
    SetEnvironmentVariableA(FAULT_VARIABLE, nullptr);
    SetEnvironmentVariableA(FAULT_MEDIA_CENTER_VARIABLE, nullptr);
    return o;
}

std::string FaultText(const std::string& import, long call, DWORD error) {
    return import + " " + std::to_string(call) + " " + std::to_string(error);
}

// The options of a value, then the launcher's own arguments.
std::string WithArguments(const std::string& options) {
    return options.empty() ? "/x y" : options + " /x y";
}

// Nothing, or `program` with `options` before the launcher's arguments.
void ExpectNothingOr(const Outcome& o, const ScenarioFolder& f, const std::string& program,
                     const std::string& options, const std::string& row) {
    EXPECT_TRUE(o.run.injected) << row;
    EXPECT_EQ(1, o.log.failed) << row << ": the failing call was not reached";
    if (o.run.recorded)
        ExpectStarted(o.run, f.folder + program, WithArguments(options), f.folder, row);
    else
        ExpectNothingStarted(o.run, row);
}

class LauncherFailures : public testing::TestWithParam<Scenario> {};

TEST_P(LauncherFailures, EveryCallFailsInTurn) {
    const Scenario& s = GetParam();
    SharedLog shared;
    ASSERT_NE(nullptr, shared.log);
    ScenarioFolder f(s);
    f.Make(s);
    if (testing::Test::HasFatalFailure())
        return;

    Outcome clean = RunWithFault(shared, s, f, "");
    ASSERT_TRUE(clean.run.injected) << s.name;
    ExpectStarted(clean.run, f.folder + s.program, WithArguments(s.options), f.folder,
                  std::string(s.name) + ", clean run");
    // Every import is either redirected or one that cannot fail, so a new
    // import of the launcher fails this test until it has its rows.
    std::string imports = clean.log.imports;
    ASSERT_NE(std::string::npos, imports.find("kernel32.dll!CreateProcessW")) << imports;
    for (size_t at = 0; at < imports.size();) {
        size_t end = imports.find('\n', at);
        std::string name =
            imports.substr(imports.find('!', at) + 1, end - imports.find('!', at) - 1);
        at = end + 1;
        bool infallible = false;
        for (const char* i : InfallibleImports)
            infallible = infallible || name == i;
        int index = ImportIndex(name);
        EXPECT_TRUE(infallible || (index >= 0 && clean.log.redirected[index] == 1))
            << s.name << ": " << name << " is neither redirected nor infallible";
    }

    int runs = 0;
    for (const ImportFailures& failures : Failures) {
        int index = ImportIndex(failures.import);
        ASSERT_GE(index, 0) << failures.import;
        LONG calls = clean.log.calls[index];
        for (DWORD error : failures.errors)
            for (LONG call = 1; call <= calls; call++) {
                std::string fault = FaultText(failures.import, call, error);
                Outcome o = RunWithFault(shared, s, f, fault);
                ExpectNothingOr(o, f, s.program, s.options, std::string(s.name) + ": " + fault);
                runs++;
            }
    }
    std::string counts;
    for (int i = 0; i < FAULT_IMPORT_COUNT; i++)
        if (clean.log.calls[i] != 0)
            counts += std::string(" ") + FaultImports[i] + "=" + std::to_string(clean.log.calls[i]);
    printf("%s: %d runs; calls of a clean run:%s\n", s.name, runs, counts.c_str());
}

// The runs that found a fault, which now start nothing, and the calls
// that answer for another system, which start what the INF file names for
// that one.
struct NamedRow {
    const char* name;
    int scenario;        // index into Scenarios
    const char* fault;   // "<import> <call> <error>"
    const char* program; // null: nothing starts
    const char* options;
};

const NamedRow NamedRows[] = {
    // Faults found: each started another program before it was mended.
    {"answering key's read fails, not WinNT 6 English's program", 1,
     "GetPrivateProfileStringW 3 32", nullptr, ""},
    {"answering key's conversion fails, not WinNT 6 English's program", 1,
     "MultiByteToWideChar 3 122", nullptr, ""},
    {"file test of the program denied, not the shorter MCE\\media.exe", 0, "GetFileAttributesW 4 5",
     nullptr, ""},
    {"file test of the program, drive not ready, not MCE\\media.exe", 0, "GetFileAttributesW 4 21",
     nullptr, ""},
    {"9x: answering key's read fails, not Windows's program", 2, "GetPrivateProfileStringA 4 32",
     nullptr, ""},
    {"9x: answering key's conversion fails", 2, "MultiByteToWideChar 6 122", nullptr, ""},
    {"9x: answering key's value cannot be turned wide", 2, "MultiByteToWideChar 7 1113", nullptr,
     ""},
    {"9x: answering key cannot be turned to ANSI", 2, "WideCharToMultiByte 11 122", nullptr, ""},
    // No failure, an answer for another system. A metric of 0 is also the
    // answer of every PC without Media Center: the launcher cannot tell.
    {"Media Center metric answers 0: the program for other PCs", 0, "GetSystemMetrics 1 0",
     "Setup\\my setup.exe", "/lang:en"},
    // The generic name is asked first, then the specific one; the neutral
    // language has neither.
    {"MCE: generic language neutral, English-USA answers", 0, "GetSystemDefaultLangID 1 0",
     "MCE\\media setup.exe", "/remote /v\" /qn\""},
    {"MCE: specific language neutral, no MCE key without it", 0, "GetSystemDefaultLangID 2 0",
     nullptr, ""},
    {"generic language neutral, English-USA answers", 1, "GetSystemDefaultLangID 1 0",
     "Setup\\my setup.exe", "/lang:en"},
    {"specific language neutral, WinNT 6 English answers", 1, "GetSystemDefaultLangID 2 0",
     "Setup\\vista setup.exe", ""},
    {"9x: generic language neutral, Windows answers", 2, "GetSystemDefaultLangID 1 0",
     "9x\\setup.exe", ""},
    {"9x: specific language neutral, Windows 4 10 English answers", 2, "GetSystemDefaultLangID 2 0",
     "9x\\my setup.exe", "/title \"My Product\""},
};

TEST(LauncherFailures, NamedRuns) {
    SharedLog shared;
    ASSERT_NE(nullptr, shared.log);
    const int scenarioCount = sizeof Scenarios / sizeof Scenarios[0];
    for (int i = 0; i < scenarioCount; i++) {
        const Scenario& s = Scenarios[i];
        ScenarioFolder f(s);
        f.Make(s);
        if (testing::Test::HasFatalFailure())
            return;
        for (const NamedRow& row : NamedRows) {
            if (row.scenario != i)
                continue;
            Outcome o = RunWithFault(shared, s, f, row.fault);
            std::string name = std::string(s.name) + ": " + row.name + " (" + row.fault + ")";
            EXPECT_TRUE(o.run.injected) << name;
            EXPECT_EQ(1, o.log.failed) << name << ": the failing call was not reached";
            if (row.program == nullptr)
                ExpectNothingStarted(o.run, name);
            else
                ExpectStarted(o.run, f.folder + row.program, WithArguments(row.options), f.folder,
                              name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, LauncherFailures, testing::ValuesIn(Scenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.wineVersion) +
                                    (info.param.mediaCenter ? "_mce" : "");
                         });

} // namespace
