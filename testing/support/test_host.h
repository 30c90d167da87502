// Test support for hosting the shipped Quenvale.dll under Wine: a private
// folder with a copy of the DLL and its Quenvale.CFG, the loaded exports, a
// client window that records the notifications it receives, and message
// pumping with deadlines. The DLL is the build's own file, unchanged.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "../../include/Quenvale.h"
#include "hosted_exports.h"

struct HostedLibrary {
    std::string folder;              // private folder holding Quenvale.dll and Quenvale.CFG
    HMODULE module;                  // the loaded copy
    QuenvaleCreateWindowFn create;   // Quenvale_CreateWindow
    QuenvaleDestroyWindowFn destroy; // Quenvale_DestroyWindow
};

// The built Quenvale.dll, from the environment variable QUENVALE_DLL.
std::string BuiltLibraryPath();

// `name` in the folder of the running test program (the helper programs
// that the build puts beside it).
std::string ProgramBesideThis(const char* name);

// A new empty folder under the temporary folder, unique to this process.
std::string MakeTestFolder(const std::string& name);
void RemoveTestFolder(const std::string& folder);
// The path of exactly `length` characters under `folder` (8-bit or wide),
// made of parts of at most 100 letters, none empty (a path ending in a
// backslash would name the folder above it, and ends a quoted argument
// early); `makeDirectory` creates each part. `folder` must be at least two
// characters shorter than `length`.
template <typename Text, typename MakeDirectory>
Text FolderOfLength(Text folder, size_t length, typename Text::value_type letter,
                    MakeDirectory makeDirectory) {
    while (folder.size() < length) {
        size_t part = length - folder.size() - 1;
        if (part > 100)
            part = part == 101 ? 99 : 100; // 101 would leave one: a backslash alone
        folder += (typename Text::value_type)'\\';
        folder.append(part, letter);
        makeDirectory(folder);
    }
    return folder;
}
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);

// Copies the DLL into `folder` and loads it from there.
bool LoadHostedLibrary(const std::string& folder, HostedLibrary* library);
void WriteConfig(const HostedLibrary& library, const std::string& text);
// A configuration of keypads 1 to `devices` ("Pad" d, vendor ID
// firstVendorId + d) for reports whose bytes all carry their device's
// number: device d's own number is its key d, every other number e an alarm
// key 0xE000 + 16 d + e, so a report mixed with another device's presses an
// alarm.
std::string PadsWithAlarmKeys(int devices, unsigned firstVendorId);
void UnloadHostedLibrary(HostedLibrary* library);

// A hidden top-level window of this thread that records every message of
// WM_USER or above that reaches it.
struct Notification {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
HWND CreateClientWindow();
// A hidden top-level window of this thread, of a class registered on first use.
HWND CreateTestWindow(const char* className, WNDPROC procedure);
std::vector<Notification>& ClientLog(); // shared by every client window of the process
std::string ShowLog(const std::vector<Notification>& log, UINT message);

// Handles this thread's messages until none is left.
void PumpMessages();
// Handles messages until `done` returns true or `timeoutMs` passes.
bool PumpUntil(bool (*done)(void*), void* context, DWORD timeoutMs);
// The same for any callable `done()`, a lambda with captures included.
template <typename Done> bool PumpUntil(Done done, DWORD timeoutMs) {
    return PumpUntil([](void* d) { return (bool)(*(Done*)d)(); }, &done, timeoutMs);
}
// Handles messages for `ms` milliseconds.
void PumpFor(DWORD ms);
// Posts a marker to this thread and handles messages until the marker has
// been handled: every message posted to the thread before it, and all that
// those posted in turn, have been handled then. For a window of another
// thread (or process), a send to it first waits until that thread has
// handled the messages sent to it before; what it posts to itself is not
// waited for. A reader's send may still come later; a test that waits for
// a reader waits for it first (reader_watch.h). False when `window` is no
// window or after `timeoutMs`.
bool FlushWindowThread(HWND window, DWORD timeoutMs = 5000);

// A top-level window of the hook window class, any process; NULL when none.
HWND FindHookWindow();

// Delivers one report in its phases as a reader does (same-thread sends).
void SendReport(HWND hook, WORD device, const std::vector<BYTE>& bytes);
