// Why the create export returned NULL: the last-error code it leaves and
// the one line it writes for a debugger. Each case runs a child host
// (create_reason_child) under this test as its debugger, which collects
// the child's debug output and its exit code, the last error the call left.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "support/test_host.h"

namespace {

const char* const keys = "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n";
const char* const device = "[HID Info]\nHID 1=Receiver\n[Receiver]\nUsage=1\nUsagePage=C\n"
                           "Vendor ID=123\nInput Button Report ID=3\n";
const char* const linePrefix = "Quenvale_CreateWindow: no window: ";

struct DebuggedRun {
    DWORD exitCode;                 // the child's; 999 when it did not end in time
    std::vector<std::string> lines; // its debug output that starts with linePrefix
};

// Runs `command` as a debugged child to its end. The first breakpoint and
// the child's debug output are handled here; any other exception goes back
// to the child unhandled, as without a debugger.
DebuggedRun RunDebugged(const std::string& command) {
    DebuggedRun run = {999, {}};
    std::string line = command;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &si,
                        &pi))
        return run;
    DWORD start = GetTickCount();
    for (bool ended = false; !ended && GetTickCount() - start < 30000;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 1000))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
            std::string text(info.nDebugStringLength, '\0');
            SIZE_T read = 0;
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, &text[0], text.size(), &read);
            text.resize(strnlen(text.c_str(), read));
            if (info.fUnicode == 0 && text.compare(0, strlen(linePrefix), linePrefix) == 0)
                run.lines.push_back(text);
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exitCode = event.u.ExitProcess.dwExitCode;
            ended = true;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (run.exitCode == 999)
        TerminateProcess(pi.hProcess, 999);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return run;
}

std::string ChildCommand(const std::string& folder, const char* mode) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string child = exe;
    child = child.substr(0, child.rfind('\\')) + "\\create_reason_child.exe";
    return "\"" + child + "\" \"" + folder + "\" " + mode;
}

std::string Hex8(HWND window) {
    char text[16];
    wsprintfA(text, "0x%08X", (unsigned)(UINT_PTR)window);
    return text;
}

TEST(CreateReasons, EachRefusalSetsItsCodeAndWritesOneLine) {
    std::string base = MakeTestFolder("reasons");
    std::string shortFolder = base + "\\dll";
    CreateDirectoryA(shortFolder.c_str(), NULL);
    std::string longFolder = FolderOfLength(
        base, 243, 'd', [](const std::string& f) { CreateDirectoryA(f.c_str(), NULL); });
    std::string dll = BuiltLibraryPath();
    ASSERT_TRUE(CopyFileA(dll.c_str(), (shortFolder + "\\Quenvale.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(dll.c_str(), (longFolder + "\\Quenvale.dll").c_str(), FALSE));
    std::string config = shortFolder + "\\Quenvale.CFG";
    std::string configShown = config; // the path as the line shows it

    struct Row {
        const char* name;
        const char* mode;   // the child's preparation
        std::string folder; // where the DLL lies
        std::string config; // the text of Quenvale.CFG
        bool hasConfig;     // false: no Quenvale.CFG at all
        DWORD code;
        std::string line; // what the one line says after the prefix; no line when empty
    } rows[] = {
        {"a created window", "plain", shortFolder, std::string(keys) + device, true, ERROR_SUCCESS,
         ""},
        {"no Quenvale.CFG", "plain", shortFolder, "", false, QUENVALE_ERROR_NO_CONFIG_FILE,
         configShown + " not found"},
        {"a compare mode above 2", "plain", shortFolder,
         std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,3,01,0100\n") + device, true,
         QUENVALE_ERROR_NO_KEY_DEFINITION,
         configShown +
             " has no valid key definition: [USB KeyCodes] ends at Key 1 (compare mode above 2)"},
        {"a dropped key, then one short of its key code", "plain", shortFolder,
         std::string("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,00,0100\nKey 2=1,0,0,0,0,0,01\n") + device,
         true, QUENVALE_ERROR_NO_KEY_DEFINITION,
         configShown +
             " has no valid key definition: [USB KeyCodes] ends at Key 2 (field 8 missing)"},
        {"an empty file", "plain", shortFolder, "", true, QUENVALE_ERROR_NO_KEY_DEFINITION,
         configShown +
             " has no valid key definition: [USB KeyCodes] ends at Key 1 (absent or empty)"},
        {"no device list", "plain", shortFolder, keys, true, QUENVALE_ERROR_NO_DEVICE_ENTRY,
         configShown + " has no complete device entry: [HID Info] ends at HID 1 (absent or empty)"},
        {"a device section without its Vendor ID", "plain", shortFolder,
         std::string(keys) + "[HID Info]\nHID 1=Receiver\n[Receiver]\nUsage=1\nUsagePage=C\n", true,
         QUENVALE_ERROR_NO_DEVICE_ENTRY,
         configShown + " has no complete device entry: [HID Info] ends at HID 1 ([Receiver] lacks "
                       "\"Vendor ID\")"},
        {"a folder of 243 characters", "plain", longFolder, std::string(keys) + device, true,
         QUENVALE_ERROR_PATH_TOO_LONG,
         "the path of Quenvale.CFG beside " + longFolder + "\\Quenvale.dll exceeds 255 characters"},
        {"the window class taken", "class-taken", shortFolder, std::string(keys) + device, true,
         QUENVALE_ERROR_NO_WINDOW_CLASS,
         "the window class VelmarQuenvaleWndClass was not registered when the library was "
         "loaded"},
        // Wine's CreateWindowExA gives no code when a hook refuses the window.
        {"a hook that refuses the window", "hook-refuses", shortFolder, std::string(keys) + device,
         true, ERROR_INVALID_WINDOW_HANDLE, "the system refused the window"},
    };
    for (const Row& r : rows) {
        std::string path = r.folder + "\\Quenvale.CFG";
        DeleteFileA(path.c_str());
        if (r.hasConfig)
            WriteTextFile(path, r.config);
        DebuggedRun run = RunDebugged(ChildCommand(r.folder, r.mode));
        EXPECT_EQ(r.code, run.exitCode) << r.name;
        if (r.line.empty()) {
            EXPECT_EQ(std::vector<std::string>{}, run.lines) << r.name;
        } else {
            std::string expected =
                linePrefix + r.line + " (error " + std::to_string(r.code) + ")\n";
            EXPECT_EQ(std::vector<std::string>{expected}, run.lines) << r.name;
        }
        EXPECT_EQ(nullptr, FindHookWindow()) << r.name;
    }
    RemoveTestFolder(base);
}

// A Quenvale.CFG that the profile reader cannot open reads as a file
// without any value. The call names it as unreadable, with the system's
// code, whether the file is held before the call or only from a point of
// its reading on; and a holder that shares what the reader needs changes
// nothing. The file is valid in every row until a row changes it.
TEST(CreateReasons, AFileThatCannotBeReadIsNamed) {
    std::string folder = MakeTestFolder("reasons-unreadable");
    ASSERT_TRUE(CopyFileA(BuiltLibraryPath().c_str(), (folder + "\\Quenvale.dll").c_str(), FALSE));
    std::string config = folder + "\\Quenvale.CFG";
    const std::string held = config + " could not be read: another program holds it open without "
                                      "sharing";
    struct Row {
        const char* name;
        std::string mode;  // the child's preparation
        DWORD holdAccess;  // the test holds the file open so while the child runs; 0: not
        DWORD holdShare;   // ... sharing this
        bool folderByName; // a folder named Quenvale.CFG in place of the file
        DWORD code;
        std::string line; // after the prefix; no line when empty
    } rows[] = {
        {"held open for writing without sharing", "plain", GENERIC_READ | GENERIC_WRITE, 0, false,
         ERROR_SHARING_VIOLATION, held},
        {"held open for reading without sharing", "plain", GENERIC_READ, 0, false,
         ERROR_SHARING_VIOLATION, held},
        {"held open for writing, reading shared (an editor)", "plain", GENERIC_WRITE,
         FILE_SHARE_READ, false, ERROR_SUCCESS, ""},
        {"held open for renaming, reading and writing shared", "plain", DELETE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, false, ERROR_SUCCESS, ""},
        {"locked right after Key 1 was read", "lock-after \"Key 1\" 1", 0, 0, false,
         ERROR_SHARING_VIOLATION, held},
        {"locked right after HID 1 was read", "lock-after \"HID 1\" 1", 0, 0, false,
         ERROR_SHARING_VIOLATION, held},
        {"locked right after the window's title was read", "lock-after \"AP Name\" 1", 0, 0, false,
         ERROR_SHARING_VIOLATION, held},
        {"locked right after Key 1 of the window's own reading", "lock-after \"Key 1\" 2", 0, 0,
         false, ERROR_SHARING_VIOLATION, held},
        // The first reading finds the file whole; it is emptied before the
        // window's own reading, which decides.
        {"emptied between the two readings", "empty-after \"HID 2\" 1", 0, 0, false,
         QUENVALE_ERROR_NO_KEY_DEFINITION,
         config + " has no valid key definition: [USB KeyCodes] ends at Key 1 (absent or empty)"},
        // Wine opens every file for root, whatever its mode, and lets a file
        // whose deletion is pending be opened: the system's denial is played
        // by the DLL's imports.
        {"access denied", "denied", 0, 0, false, ERROR_ACCESS_DENIED,
         config + " could not be read: access is denied"},
        {"a folder named Quenvale.CFG", "plain", 0, 0, true, QUENVALE_ERROR_NO_CONFIG_FILE,
         config + " not found"},
    };
    for (const Row& r : rows) {
        DeleteFileA(config.c_str());
        RemoveDirectoryA(config.c_str());
        if (r.folderByName)
            CreateDirectoryA(config.c_str(), NULL);
        else
            WriteTextFile(config, std::string(keys) + device);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (r.holdAccess != 0) {
            holder = CreateFileA(config.c_str(), r.holdAccess, r.holdShare, NULL, OPEN_EXISTING, 0,
                                 NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, holder) << r.name;
        }
        DebuggedRun run = RunDebugged(ChildCommand(folder, r.mode.c_str()));
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        EXPECT_EQ(r.code, run.exitCode) << r.name;
        std::vector<std::string> expected;
        if (!r.line.empty())
            expected.push_back(linePrefix + r.line + " (error " + std::to_string(r.code) + ")\n");
        EXPECT_EQ(expected, run.lines) << r.name;
        EXPECT_EQ(nullptr, FindHookWindow()) << r.name;
    }
    RemoveDirectoryA(config.c_str());
    RemoveTestFolder(folder);
}

// A hook window of this process whose thread handles no messages while
// the child runs (this thread waits for debug events): the child's take-over
// gives up, names that window, and leaves it in place.
TEST(CreateReasons, AnOlderWindowThatDoesNotCloseIsNamed) {
    HostedLibrary ours = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("reasons-older"), &ours));
    WriteConfig(ours, std::string(keys) + device);
    HWND older = ours.create();
    ASSERT_NE(nullptr, older);
    DebuggedRun run = RunDebugged(ChildCommand(ours.folder, "plain"));
    EXPECT_EQ((DWORD)QUENVALE_ERROR_OLDER_WINDOW_STAYED, run.exitCode);
    std::string expected = std::string(linePrefix) + "the older hook window " + Hex8(older) +
                           " (process " + std::to_string(GetCurrentProcessId()) + ", thread " +
                           std::to_string(GetCurrentThreadId()) +
                           ") did not close in time; it stays (error " +
                           std::to_string(QUENVALE_ERROR_OLDER_WINDOW_STAYED) + ")\n";
    EXPECT_EQ(std::vector<std::string>{expected}, run.lines);
    PumpMessages(); // the child's closes, void since it gave up
    EXPECT_EQ(older, FindHookWindow());
    EXPECT_EQ(1, ours.destroy());
    UnloadHostedLibrary(&ours);
    RemoveTestFolder(ours.folder);
}

// While a hook window is being made here, under the desktop's take-over
// lock, this thread's CBT hook runs the child: its create call waits for
// the lock in vain and gives up.
struct HeldLock {
    std::string command; // the child to run while the lock is held
    DebuggedRun run;     // what it did
    bool ran;            // the hook ran it
};
HeldLock heldLock;

LRESULT CALLBACK RunChildInsideTheCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && !heldLock.ran) {
        heldLock.ran = true;
        heldLock.run = RunDebugged(heldLock.command);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

TEST(CreateReasons, ATakeOverLockHeldTooLongIsNamed) {
    HostedLibrary ours = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("reasons-lock"), &ours));
    WriteConfig(ours, std::string(keys) + device);
    heldLock = HeldLock{ChildCommand(ours.folder, "plain"), {999, {}}, false};
    HHOOK hook = SetWindowsHookExA(WH_CBT, RunChildInsideTheCreation, NULL, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    HWND window = ours.create();
    UnhookWindowsHookEx(hook);
    EXPECT_NE(nullptr, window) << "the creation that held the lock";
    EXPECT_TRUE(heldLock.ran);
    EXPECT_EQ((DWORD)QUENVALE_ERROR_OLDER_WINDOW_STAYED, heldLock.run.exitCode);
    std::string expected = std::string(linePrefix) +
                           "the desktop's take-over lock was not obtained in time (another "
                           "create call held it) (error " +
                           std::to_string(QUENVALE_ERROR_OLDER_WINDOW_STAYED) + ")\n";
    EXPECT_EQ(std::vector<std::string>{expected}, heldLock.run.lines);
    EXPECT_EQ(1, ours.destroy());
    UnloadHostedLibrary(&ours);
    RemoveTestFolder(ours.folder);
}

} // namespace
