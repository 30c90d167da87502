// The minimal client of docs/host-integration.md as it is built: run beside
// a copy of the shipped DLL and a Quenvale.CFG, it prints every key event
// that its hook window's reports give, one line each, and ends with 0 once
// another host has taken the service over, having received nothing after
// that. No device is bound, so this test feeds the reports itself, in their
// phases, from another process as the guide allows.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "support/test_host.h"

namespace {

const char* const receiverConfig = "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n"
                                   "Key 2=1,0,0,0,0,0,02,FFFF\n"
                                   "[HID Info]\nHID 1=Receiver\n"
                                   "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                   "Input Button Report ID=3\n";

// The hook window of `process`, waited for up to 10 s; NULL when none came.
HWND HookWindowOf(DWORD process) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(10)) {
        HWND hook = FindHookWindow();
        DWORD owner = 0;
        if (hook != NULL && GetWindowThreadProcessId(hook, &owner) != 0 && owner == process)
            return hook;
    }
    return NULL;
}

// What an ended child left in `output`, with the carriage returns of its
// text-mode output dropped. The pipe is not read to its end: a Wine service
// that the child started could hold the child's end open.
std::string ReadWhatIsThere(HANDLE output) {
    std::string text;
    char buffer[512];
    DWORD available = 0, n = 0;
    while (PeekNamedPipe(output, NULL, 0, NULL, &available, NULL) && available > 0 &&
           ReadFile(output, buffer, sizeof buffer, &n, NULL) && n > 0)
        text.append(buffer, n);
    std::string lines;
    for (char c : text) {
        if (c != '\r')
            lines += c;
    }
    return lines;
}

TEST(MinimalClient, PrintsEveryKeyEventUntilTakenOver) {
    HostedLibrary ours = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("minimal"), &ours));
    WriteConfig(ours, receiverConfig);
    std::string program = ours.folder + "\\minimal_client.exe";
    ASSERT_TRUE(CopyFileA(ProgramBesideThis("minimal_client.exe").c_str(), program.c_str(), FALSE));

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd = NULL, writeEnd = NULL;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, ours.folder.c_str(),
                               &si, &pi));
    CloseHandle(writeEnd);

    HWND theirs = HookWindowOf(pi.dwProcessId);
    ASSERT_NE(nullptr, theirs);
    // The client registers before its message loop runs, and these sends
    // are handled only inside that loop.
    struct Row {
        std::vector<BYTE> report;
    } rows[] = {{{0x01}}, {{0x01}}, {{0x02}}, {{0x00}}, {{0x01}}};
    for (const Row& r : rows)
        SendReport(theirs, 1, r.report);

    // Taken over with key 0100 held: the client notices within its 500 ms
    // timer and ends, with no line for the held key's release.
    HWND hook = ours.create();
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 10000));
    DWORD code = 999;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ("key 0x0100 count 1\n"
              "key 0x0100 count 2\n"
              "key 0x0100 count 0\n"
              "key 0xFFFF count 1\n"
              "key 0xFFFF count 0\n"
              "key 0x0100 count 1\n",
              ReadWhatIsThere(readEnd));
    EXPECT_TRUE(IsWindow(hook)) << "the client's destroy left our window alone";
    CloseHandle(readEnd);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(1, ours.destroy());
    UnloadHostedLibrary(&ours);
    RemoveTestFolder(ours.folder);
}

} // namespace
