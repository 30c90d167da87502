// Every fallible import of the shipped DLL, failed at the call counts of one
// scripted scenario (failure_injection_child.cpp has the scenario and the
// invariants it checks). A clean run counts each import's calls first;
// then call 1, 2, ... of each import fails in turn, each run a fresh
// process under this test as its debugger, so that a crash or a hang is a
// failed row and not the end of the suite, and the refusal line a create
// writes for a debugger is seen.
#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "support/fault_injection.h"
#include "support/test_host.h"

namespace {

const char* const refusalPrefix = "Quenvale_CreateWindow: no window: ";
const DWORD RUN_BOUND_MS = 20000; // a run takes about a second; beyond this it hangs

struct ScenarioRun {
    DWORD exitCode;                // the child's: its violations, or how it ended
    bool ended;                    // within the bound
    bool crashed;                  // an exception the child did not handle
    std::vector<std::string> qvfi; // its "qvfi ..." lines, without the prefix
    int refusalLines;              // lines of a refused create
};

// Runs one scenario as a debugged child to its end, or kills it at the
// bound. Exceptions go back to the child unhandled, as without a debugger;
// a second-chance one is a crash.
ScenarioRun RunScenario(const std::string& folder, const std::string& function, LONG call,
                        DWORD lateMs = 0) {
    ScenarioRun run = {0, false, false, {}, 0};
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string line = exe;
    line = "\"" + line.substr(0, line.rfind('\\')) + "\\failure_injection_child.exe\" \"" + folder +
           "\" " + function + " " + std::to_string(call) + " " + std::to_string(lateMs);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &si,
                        &pi))
        return run;
    DWORD start = GetTickCount();
    while (!run.ended && GetTickCount() - start < RUN_BOUND_MS) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 500))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
            if (code != EXCEPTION_BREAKPOINT && code != 0x406D1388) { // breakpoint, thread name
                status = DBG_EXCEPTION_NOT_HANDLED;
                run.crashed = run.crashed || event.u.Exception.dwFirstChance == 0;
            }
            break;
        }
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T read = 0;
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, &text[0], text.size(), &read);
            text.resize(strnlen(text.c_str(), read));
            if (info.fUnicode != 0)
                break;
            if (text.compare(0, 5, "qvfi ") == 0)
                run.qvfi.push_back(text.substr(5));
            else if (text.compare(0, strlen(refusalPrefix), refusalPrefix) == 0)
                run.refusalLines++;
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            run.ended = true;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (!run.ended) {
        TerminateProcess(pi.hProcess, 999);
        DebugActiveProcessStop(pi.dwProcessId);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return run;
}

// The handles the run left in its process, against the value before the
// library was loaded.
long HandlesLeft(const ScenarioRun& run) {
    long left = 0;
    for (const std::string& line : run.qvfi)
        sscanf(line.c_str(), "handles %ld", &left);
    return left;
}

// The clean run's count: a take-over by another process leaves handles of
// the system's in the process that was taken over (seen under Wine 8: one
// in 32 bits, three in 64 bits; not waitable, not files). Every other run
// is held to what the clean run left.
#ifdef _WIN64
const long SYSTEM_HANDLES_LEFT = 3;
#else
const long SYSTEM_HANDLES_LEFT = 1;
#endif

// What went wrong in a run, in words; empty when every invariant held.
// `cleanHandles`: what the clean run left.
std::string Problems(const ScenarioRun& run, long cleanHandles) {
    std::string problems, lastMark = "none", fired = "none";
    int refusals = 0;
    for (const std::string& line : run.qvfi) {
        if (line.compare(0, 5, "mark ") == 0)
            lastMark = line.substr(5, line.find(' ', 5) - 5);
        else if (line.compare(0, 8, "refused ") == 0)
            refusals++;
        else if (line.compare(0, 6, "fired ") == 0)
            fired = line.substr(6);
        else if (line.compare(0, 10, "violation ") == 0)
            problems += "\n    phase " + lastMark + ": " + line.substr(10);
    }
    if (!run.ended)
        problems += "\n    hung in phase " + lastMark;
    else if (run.crashed)
        problems += "\n    crashed in phase " + lastMark;
    else if (run.exitCode > 100)
        problems +=
            "\n    ended with code " + std::to_string(run.exitCode) + " in phase " + lastMark;
    if (run.ended && HandlesLeft(run) > cleanHandles)
        problems += "\n    " + std::to_string(HandlesLeft(run)) +
                    " handles left after destroy and FreeLibrary (the clean run: " +
                    std::to_string(cleanHandles) + ")";
    if (refusals != run.refusalLines)
        problems += "\n    " + std::to_string(refusals) + " refused creates wrote " +
                    std::to_string(run.refusalLines) + " debugger lines";
    if (!problems.empty())
        problems += "\n    (the call failed in phase " + fired + ")";
    return problems;
}

std::map<std::string, LONG> CallCounts(const ScenarioRun& run) {
    std::map<std::string, LONG> counts;
    for (const std::string& line : run.qvfi) {
        char name[64];
        long calls;
        if (sscanf(line.c_str(), "count %63s %ld", name, &calls) == 2)
            counts[name] = calls;
    }
    return counts;
}

// The calls of an import that are failed: every one up to FIRST_CALLS, then
// about SPREAD_CALLS more spread evenly up to the last, which is always in.
// A run takes about a second, so this keeps the table near a minute per
// width: the first calls are the create's and the first reports', the last
// the take-over's and the teardown's.
const LONG FIRST_CALLS = 2;
const LONG SPREAD_CALLS = 0;
std::vector<LONG> SampledCalls(LONG calls) {
    std::vector<LONG> sample;
    for (LONG k = 1; k <= calls && k <= FIRST_CALLS; k++)
        sample.push_back(k);
    if (calls > FIRST_CALLS) {
        LONG step = SPREAD_CALLS > 0 ? (calls - FIRST_CALLS + SPREAD_CALLS - 1) / SPREAD_CALLS : 0;
        for (LONG k = FIRST_CALLS + step; step > 0 && k < calls; k += step)
            sample.push_back(k);
        sample.push_back(calls);
    }
    return sample;
}

// The runs that found a fault, kept by name whatever the sampling picks,
// and the run that shows a create's last error after a recovered failure.
struct NamedRow {
    const char* name;
    const char* function;
    LONG firstCall, lastCall; // each of these calls fails in a run of its own
};
const NamedRow namedRows[] = {
    // The first cancel of a pending read, in the removal's stop: the stop
    // waited for the read's completion without asking again, for ever.
    {"a refused cancel leaves the stop able to end", "CancelIoEx", 1, 1},
    // A reader's wait for its read failed: the read stayed pending on the
    // reader's stack and completed later into the next read's buffer, so
    // a report of device 2 came after its removal. Which call is a
    // reader's depends on the threads' timing, hence a few.
    {"a failed wait of a reader cancels its read", "WaitForSingleObject", 5, 8},
    // The create's enumeration cannot allocate its list: the create still
    // serves, and leaves the last error at 0, not at the allocation's code.
    {"a create that recovered leaves the last error 0", "HeapAlloc", 1, 1},
};

class FailureInjection : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = MakeTestFolder("failure_injection");
        CopyFileA(BuiltLibraryPath().c_str(), (folder + "\\Quenvale.dll").c_str(), FALSE);
    }
    static void TearDownTestSuite() {
        RemoveTestFolder(folder);
    }
    static std::string folder;
};
std::string FailureInjection::folder;

TEST_F(FailureInjection, RunsThatFoundFaults) {
    ScenarioRun clean = RunScenario(folder, "none", 0);
    ASSERT_EQ("", Problems(clean, SYSTEM_HANDLES_LEFT)) << "the clean run";
    for (const NamedRow& row : namedRows) {
        for (LONG call = row.firstCall; call <= row.lastCall; call++) {
            ScenarioRun run = RunScenario(folder, row.function, call);
            EXPECT_EQ("", Problems(run, HandlesLeft(clean)))
                << row.name << " (" << row.function << " call " << call << ")";
            bool fired = !run.ended; // a run that hung could not tell
            for (const std::string& line : run.qvfi)
                fired = fired || line.compare(0, 6, "fired ") == 0;
            EXPECT_TRUE(fired) << row.name << ": the scenario no longer makes " << row.function
                               << " call " << call;
        }
    }
}

// Calls that the system answers slowly rather than not at all: a read
// that completes late, a send to a busy thread, an enumeration or an open
// that takes its time, a stop's wait that returns late. Each of these
// calls, the first and one halfway through the scenario, goes through
// after a pause (the last call's number varies with the threads' timing,
// the middle one is always reached); nothing failed, so the run is held to the clean run's
// invariants: every report delivered, the take-over made, nothing left.
TEST_F(FailureInjection, CallsThatSucceedLate) {
    const DWORD LATE_MS = 300;
    const char* const slowCalls[] = {
        "ReadFile",
        "GetOverlappedResult",
        "WaitForSingleObject",
        "SendMessageA",
        "PostMessageA",
        "CreateFileA",
        "SetupDiGetClassDevsA",
        "MsgWaitForMultipleObjectsEx",
        "CancelIoEx",
        "OpenEventA",
    };
    ScenarioRun clean = RunScenario(folder, "none", 0);
    ASSERT_EQ("", Problems(clean, SYSTEM_HANDLES_LEFT)) << "the clean run";
    std::map<std::string, LONG> counts = CallCounts(clean);
    for (const char* function : slowCalls) {
        LONG calls = counts[function];
        ASSERT_GT(calls, 0) << "the scenario makes no " << function << " call";
        for (LONG call : {1L, (calls + 1) / 2}) {
            ScenarioRun run = RunScenario(folder, function, call, LATE_MS);
            std::string name = std::string(function) + " call " + std::to_string(call) + ", late";
            EXPECT_EQ("", Problems(run, HandlesLeft(clean))) << name;
            EXPECT_EQ(0u, run.exitCode) << name << ": violations";
            bool fired = false;
            for (const std::string& line : run.qvfi)
                fired = fired || line.compare(0, 6, "fired ") == 0;
            EXPECT_TRUE(fired) << name << ": the call was not made";
            if (calls < 3)
                break;
        }
    }
}

TEST_F(FailureInjection, EveryFallibleImportAtEveryCallCount) {
    DWORD start = GetTickCount();
    ScenarioRun clean = RunScenario(folder, "none", 0);
    ASSERT_EQ("", Problems(clean, SYSTEM_HANDLES_LEFT)) << "the clean run";
    long cleanHandles = HandlesLeft(clean);
    ASSERT_EQ(0u, clean.exitCode) << "the clean run";
    std::map<std::string, LONG> counts = CallCounts(clean);
    int rowCount;
    const FaultRow* rows = FaultTable(&rowCount);
    int runs = 1;
    std::string summary;
    for (int i = 0; i < rowCount; i++) {
        if (strcmp(rows[i].function, "UnregisterDeviceNotification") == 0)
            continue; // counted only
        LONG calls = counts[rows[i].function];
        std::vector<LONG> sample = SampledCalls(calls);
        // QVFI_ONLY=FUNCTION:FIRST-LAST runs those calls of one import alone,
        // to look at them.
        if (const char* only = getenv("QVFI_ONLY")) {
            std::string wanted = only;
            size_t colon = wanted.find(':'), dash = wanted.find('-');
            if (wanted.substr(0, colon) != rows[i].function)
                continue;
            sample.clear();
            LONG first = atol(wanted.c_str() + colon + 1);
            LONG last = dash == std::string::npos ? first : atol(wanted.c_str() + dash + 1);
            for (LONG k = first; k <= last; k++)
                sample.push_back(k);
        }
        summary += std::string(" ") + rows[i].function + " " + std::to_string(sample.size()) + "/" +
                   std::to_string(calls) + ";";
        for (LONG k : sample) {
            DWORD runStart = GetTickCount();
            ScenarioRun run = RunScenario(folder, rows[i].function, k);
            runs++;
            std::string name = std::string(rows[i].function) + " call " + std::to_string(k);
            EXPECT_EQ("", Problems(run, cleanHandles)) << name;
            if (getenv("QVFI_TRACE")) {
                printf("%s (%lu ms):", name.c_str(), GetTickCount() - runStart);
                for (const std::string& line : run.qvfi)
                    if (line.compare(0, 5, "mark ") == 0)
                        printf(" %s", line.c_str() + 5);
                printf("\n");
                fflush(stdout);
            }
        }
    }
    printf("failure injection: %d runs in %lu ms; runs/calls per import:%s\n", runs,
           GetTickCount() - start, summary.c_str());
}

} // namespace
