// Soak: eight simulated devices stream reports while the hook window is
// rescanned, suspended and resumed, and destroyed and created again, round
// after round. It checks that nothing deadlocks (every round must finish in
// time), that every report delivered to the window arrives whole and unmixed
// (a subclass of the hook window checks each REPORT_BEGIN .. REPORT_END
// sequence; alarm keys fire if another device's bytes got into a report),
// and that the process's handle count is back where it started. Prints its
// figures and exits 0 when every check held.
//   soak.exe [--rounds N]      (Quenvale.dll from QUENVALE_DLL)
#include <windows.h>
#include <dbt.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "core/report_phase.h"
#include "support/handle_count.h"
#include "support/reader_watch.h"
#include "support/test_host.h"

namespace {

const int DEVICES = 8;
const int REPORT_LENGTH = 4;
const UINT clientMessage = WM_USER + 900;
const DWORD ROUND_LIMIT_MS = 30000;

WNDPROC hookProc;
struct Checks {
    long reportsDelivered = 0; // REPORT_END phases seen
    long brokenSequences = 0;  // a phase out of order or of another device in a report
    long mixedReports = 0;     // an alarm key pressed
    long badCounts = 0;        // a count that is not a whole number of matches
    long notifications = 0;
    int openDevice = 0; // device number between BEGIN and END, 0 outside
    int nextByte = 0;
} checks;

LRESULT CALLBACK CheckingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_REPORT_DATA) {
        ReportPhaseFields f = UnpackReportPhase(wParam, lParam);
        int device = f.deviceNumber, phase = f.phase;
        if (phase == QUENVALE_REPORT_BEGIN) {
            if (checks.openDevice != 0)
                checks.brokenSequences++;
            checks.openDevice = device;
            checks.nextByte = 0;
        } else if (phase == QUENVALE_REPORT_BYTE) {
            if (device != checks.openDevice || f.position != checks.nextByte++)
                checks.brokenSequences++;
        } else if (phase == QUENVALE_REPORT_END) {
            if (device != checks.openDevice)
                checks.brokenSequences++;
            checks.openDevice = 0;
            checks.reportsDelivered++;
        }
    }
    return CallWindowProcA(hookProc, window, message, wParam, lParam);
}

struct Writer {
    int ids[DEVICES];
    volatile LONG stop;
    long written;
};

// Writes reports to the devices in turn: three bytes with the device's
// number and a sequence byte that matches no key.
DWORD WINAPI WriteReports(LPVOID parameter) {
    Writer* w = (Writer*)parameter;
    BYTE seq = 0x10;
    while (!w->stop) {
        for (int d = 0; d < DEVICES; d++) {
            BYTE report[REPORT_LENGTH] = {(BYTE)(d + 1), (BYTE)(d + 1), (BYTE)(d + 1), seq};
            if (SimHid_WriteReport(w->ids[d], report, REPORT_LENGTH) > 0)
                w->written++;
        }
        seq = seq == 0x7F ? 0x10 : seq + 1;
        Sleep(2);
    }
    return 0;
}

HWND CreateAndWatch(HostedLibrary& library, HWND client) {
    HWND hook = library.create();
    if (hook == NULL)
        return NULL;
    SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage);
    SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0);
    hookProc = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)CheckingProc);
    return hook;
}

// Handles messages until every device's reader has taken all that was
// written and what the readers posted has been handled.
bool Settle(const Writer& writer, HWND client) {
    bool settled = true;
    for (int d = 0; d < DEVICES; d++) {
        char path[MAX_PATH];
        SimHid_GetDevicePath(writer.ids[d], path, sizeof path);
        settled = PumpUntilReaderWaits(path, 0, 5000) && settled;
    }
    return FlushWindowThread(client) && settled;
}

void TakeNotifications() {
    PumpMessages();
    for (const Notification& n : ClientLog()) {
        checks.notifications++;
        if (n.wParam >= 0xE000)
            checks.mixedReports++;
        else if (n.lParam % (REPORT_LENGTH - 1) != 0)
            checks.badCounts++;
    }
    ClientLog().clear();
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 200;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::string(argv[i]) == "--rounds")
            rounds = atoi(argv[i + 1]);
    }
    HostedLibrary library = {};
    if (!LoadHostedLibrary(MakeTestFolder("soak"), &library)) {
        printf("soak: cannot load %s\n", BuiltLibraryPath().c_str());
        return 2;
    }
    WatchReads(library.module);
    WriteConfig(library, PadsWithAlarmKeys(DEVICES, 0x700));
    Writer writer = {};
    for (int d = 0; d < DEVICES; d++) {
        SimHidDevice pad = SimHidDescription((USHORT)(0x701 + d), 0, 1, 6, REPORT_LENGTH, {0});
        writer.ids[d] = SimHid_AddDevice(&pad);
    }
    HWND client = CreateClientWindow();
    // One window made and destroyed first, with one report delivered: what
    // the system sets up once per process (on the first window, device
    // notification, enumeration and delivered report; 64-bit Wine keeps two
    // handles from the first report) is not a leak of the rounds.
    CreateAndWatch(library, client);
    BYTE first[REPORT_LENGTH] = {1, 1, 1, 0x10};
    SimHid_WriteReport(writer.ids[0], first, REPORT_LENGTH);
    bool settled = Settle(writer, client);
    library.destroy();
    FlushWindowThread(client);
    DWORD handlesBefore = OwnHandleCount(), handlesAfter = 0;

    HANDLE thread = CreateThread(NULL, 0, WriteReports, &writer, 0, NULL);
    HWND hook = CreateAndWatch(library, client);
    DWORD start = GetTickCount(), slowest = 0;
    int failedRounds = 0;
    for (int round = 0; round < rounds && hook != NULL; round++) {
        DWORD roundStart = GetTickCount();
        switch (round % 3) {
        case 0:
            SendMessageA(hook, UM_RESCAN_DEVICES, 0, 0);
            break;
        case 1:
            SendMessageA(hook, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
            PumpFor(5);
            SendMessageA(hook, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
            break;
        case 2:
            library.destroy();
            hook = CreateAndWatch(library, client);
            break;
        }
        PumpFor(20);
        TakeNotifications();
        DWORD took = GetTickCount() - roundStart;
        if (took > slowest)
            slowest = took;
        if (took > ROUND_LIMIT_MS)
            failedRounds++;
    }
    writer.stop = 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    settled = Settle(writer, client) && settled;
    TakeNotifications();
    library.destroy();
    FlushWindowThread(client);
    handlesAfter = OwnHandleCount();
    DWORD elapsed = GetTickCount() - start;

    bool ok = hook != NULL && settled && failedRounds == 0 && checks.brokenSequences == 0 &&
              checks.mixedReports == 0 && checks.badCounts == 0 && handlesAfter == handlesBefore &&
              checks.reportsDelivered > 0;
    printf("soak: %d rounds of rescan, suspend and resume, destroy and create in %lu ms\n", rounds,
           elapsed);
    printf("soak: %d devices, %ld reports written, %ld delivered whole, %ld notifications\n",
           DEVICES, writer.written, checks.reportsDelivered, checks.notifications);
    printf("soak: broken sequences %ld, mixed reports %ld, bad counts %ld, slowest round %lu ms\n",
           checks.brokenSequences, checks.mixedReports, checks.badCounts, slowest);
    printf("soak: handles %lu before, %lu after\n", handlesBefore, handlesAfter);
    if (!settled)
        printf("soak: a reader did not take what was written within 5 s\n");
    printf("soak: %s\n", ok ? "passed" : "FAILED");
    SimHid_RemoveAll();
    DestroyWindow(client);
    UnloadHostedLibrary(&library);
    RemoveTestFolder(library.folder);
    return ok ? 0 : 1;
}
