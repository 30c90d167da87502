// The demo's script on simulated devices; see remote_control.h.
//
// Wine sends no device broadcasts, so the script tells the hook window of
// an unplug and a replug itself, as the system would: a removal names the
// handle the library holds, an arrival names the new device's path.
#include "remote_control.h"
#include <dbt.h>
#include <stdio.h>
#include <string.h>
#include <vector>
#include "simhid.h"
#include "../sample_devices.h"

namespace {

int remoteId = -1;
int keypadId = -1;

enum Device { REMOTE, KEYPAD };
enum StepKind { REPORTS, UNPLUG_REMOTE, REPLUG_REMOTE };

struct Report {
    Device device;
    std::vector<BYTE> bytes;
    int events; // notifications this report causes
};

struct Step {
    StepKind kind;
    const char* title;
    std::vector<Report> reports;
};

Report RemoteButton(BYTE code) {
    return {REMOTE, {0x03, code, 0x00, 0x00}, 1};
}

// What the remote control sends when its button is let go: the held key's
// release, or nothing when no key is held.
Report RemoteLetGo(int events) {
    return {REMOTE, {0x03, 0x00, 0x00, 0x00}, events};
}

// A keypad key: with Simulate KeyUp every report is a press and a release,
// and the release also reaches `releasedOthers` keys held on other devices.
Report KeypadKey(BYTE usage, int releasedOthers = 0) {
    return {KEYPAD, {0x00, 0x00, 0x00, usage, 0x00, 0x00, 0x00, 0x00, 0x00}, 2 + releasedOthers};
}

std::vector<Step> Script() {
    Report volumeUp = RemoteButton(0x10);
    Report channelUp = RemoteButton(0x20);
    return {
        {REPORTS, "Power: pressed and let go", {RemoteButton(0x0C), RemoteLetGo(1)}},
        {REPORTS,
         "Volume Up: held down; the remote control repeats its report",
         {volumeUp, volumeUp, volumeUp, volumeUp, volumeUp, RemoteLetGo(1)}},
        {REPORTS,
         "Keypad 4, 2 (Simulate KeyUp: each report is a press and a release)",
         {KeypadKey(0x5C), KeypadKey(0x5A)}},
        {REPORTS,
         "Channel Up held, keypad 1 pressed: the keypad's report releases Channel Up",
         {channelUp, channelUp, KeypadKey(0x59, 1), RemoteLetGo(0)}},
        {UNPLUG_REMOTE, "Remote control unplugged", {}},
        {REPORTS, "Keypad Enter, while the remote control is away", {KeypadKey(0x58)}},
        {REPLUG_REMOTE, "Remote control plugged in again", {}},
        {REPORTS, "Mute: pressed and let go", {RemoteButton(0x0D), RemoteLetGo(1)}},
    };
}

void Say(const char* text) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Waits until the host has received `count` notifications in all.
bool WaitForNotifications(const QuenvaleHost* host, LONG count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (InterlockedCompareExchange((LONG*)&host->notifications, 0, 0) < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

void Broadcast(HWND hook, WPARAM event, DEV_BROADCAST_HDR* header) {
    SendMessageA(hook, WM_DEVICECHANGE, event, (LPARAM)header);
}

void UnplugRemote(HWND hook) {
    // The library's handle, taken before the device goes.
    HANDLE handle = SimHid_LastOpenedHandle(remoteId);
    SimHid_RemoveDevice(remoteId);
    remoteId = -1;
    DEV_BROADCAST_HANDLE removal = {};
    removal.dbch_size = sizeof removal;
    removal.dbch_devicetype = DBT_DEVTYP_HANDLE;
    removal.dbch_handle = handle;
    Broadcast(hook, DBT_DEVICEREMOVECOMPLETE, (DEV_BROADCAST_HDR*)&removal);
}

bool ReplugRemote(HWND hook) {
    SimHidDevice remote = RemoteControl();
    remoteId = SimHid_AddDevice(&remote);
    char path[MAX_PATH];
    if (remoteId < 0 || !SimHid_GetDevicePath(remoteId, path, sizeof path))
        return false;
    std::vector<char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + strlen(path));
    DEV_BROADCAST_DEVICEINTERFACE_A* arrival = (DEV_BROADCAST_DEVICEINTERFACE_A*)buffer.data();
    arrival->dbcc_size = (DWORD)buffer.size();
    arrival->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(arrival->dbcc_name, path, strlen(path) + 1);
    Broadcast(hook, DBT_DEVICEARRIVAL, (DEV_BROADCAST_HDR*)arrival);
    // The library rebinds every device on a later message of its own.
    return SimHid_WaitForClients(remoteId, 1, 5000) && SimHid_WaitForClients(keypadId, 1, 5000);
}

bool PlayReports(ScriptRun* run, const Step& step) {
    DWORD repeatMs = run->shortRun ? 25 : 120;
    bool ok = true;
    for (const Report& r : step.reports) {
        LONG expected = run->host->notifications + r.events;
        int id = r.device == REMOTE ? remoteId : keypadId;
        if (SimHid_WriteReport(id, r.bytes.data(), (DWORD)r.bytes.size()) < 1) {
            Say("  (the report found no reader)");
            ok = false;
        }
        if (!WaitForNotifications(run->host, expected, 5000)) {
            Say("  (notifications missing)");
            ok = false;
        }
        Sleep(repeatMs);
    }
    return ok;
}

} // namespace

bool PlugInDevices() {
    SimHidDevice remote = RemoteControl();
    SimHidDevice keypad = Keypad();
    remoteId = SimHid_AddDevice(&remote);
    keypadId = SimHid_AddDevice(&keypad);
    return remoteId >= 0 && keypadId >= 0;
}

DWORD WINAPI PlayScript(LPVOID parameter) {
    ScriptRun* run = (ScriptRun*)parameter;
    HWND hook = run->host->hookWindow;
    DWORD stepPauseMs = run->shortRun ? 20 : 700;
    run->allArrived = true;
    for (const Step& step : Script()) {
        Sleep(stepPauseMs);
        char heading[160];
        snprintf(heading, sizeof heading, "* %s", step.title);
        Say(heading);
        bool ok = true;
        switch (step.kind) {
        case REPORTS:
            ok = PlayReports(run, step);
            break;
        case UNPLUG_REMOTE:
            UnplugRemote(hook);
            break;
        case REPLUG_REMOTE:
            ok = ReplugRemote(hook);
            break;
        }
        run->allArrived = run->allArrived && ok;
    }
    PostThreadMessageA(run->hostThreadId, WM_QUIT, 0, 0);
    return 0;
}

void UnplugDevices() {
    SimHid_RemoveAll();
    remoteId = keypadId = -1;
}
