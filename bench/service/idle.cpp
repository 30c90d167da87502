// Idle cost: the host's CPU time over a stretch without input, with 40
// bound devices; then the same with one of them unplugged and its removal
// not handled (Wine sends no device broadcasts, and we send none), so its
// reader's reads keep failing.
//
// The simulated devices are served by a second process (this program with
// "serve"), so that nothing of the simulation counts as the host's CPU. The host
// is this process: the DLL, its hook window and its 40 readers, and a thread
// that pumps messages as a host must.
#include "bench.h"
#include <stdio.h>
#include "bench_host.h"

namespace {

const int DEVICES = 40;
const char SERVED_EVENT[] = "quenvale-bench-served";       // the server added its devices
const char BOUND_EVENT[] = "quenvale-bench-bound";         // every device has its reader
const char UNPLUG_EVENT[] = "quenvale-bench-unplug";       // host: unplug the first device
const char UNPLUGGED_EVENT[] = "quenvale-bench-unplugged"; // server: it is gone
const char QUIT_EVENT[] = "quenvale-bench-quit";           // host: end the server

HANDLE Event(const char* name) {
    return CreateEventA(NULL, FALSE, FALSE, name);
}

bool WaitPumping(HANDLE event, DWORD timeoutMs) {
    double deadline = NowSeconds() + timeoutMs / 1000.0;
    while (NowSeconds() < deadline) {
        DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, 50, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            return true;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return false;
}

// CPU time of this process over `seconds` of pumping, from GetProcessTimes.
// Wine counts it in Unix clock ticks of 10 ms, too coarse for the goal, so
// the stretch is also marked on stdout ("mark NAME begin" and "end"), where
// tools/bench.sh reads the Linux scheduler's account of every thread of
// this process, to the nanosecond. (From inside, Z:\proc\self names the
// wineserver: it is the server that opens files.)
// Time for tools/bench.sh to take its reading after an end mark, while this
// process stays as idle as it was; nothing here depends on it otherwise.
// Short stretches (the smoke run) wait as long as the stretch.
DWORD MarkReadMs(double seconds) {
    return seconds < 1 ? (DWORD)(seconds * 1000) : 1000;
}

double MeasureCpu(const char* name, double seconds) {
    printf("mark %s begin\n", name);
    fflush(stdout);
    double cpu = ProcessCpuSeconds();
    PumpForMs((DWORD)(seconds * 1000));
    cpu = ProcessCpuSeconds() - cpu;
    printf("mark %s end\n", name);
    fflush(stdout);
    PumpForMs(MarkReadMs(seconds));
    return cpu;
}

// A busy stretch of known length, to show that both clocks count this
// process's CPU.
double SpinCpu(const char* name, double seconds) {
    printf("mark %s begin\n", name);
    fflush(stdout);
    double cpu = ProcessCpuSeconds();
    double end = NowSeconds() + seconds;
    while (NowSeconds() < end) {
    }
    cpu = ProcessCpuSeconds() - cpu;
    printf("mark %s end\n", name);
    fflush(stdout);
    return cpu;
}

void PrintCpu(const char* what, double cpu, double seconds) {
    printf("%-40s %8.2f ms CPU in %.1f s (GetProcessTimes)\n", what, cpu * 1e3, seconds);
}

std::vector<SimHidDevice> Devices() {
    std::vector<SimHidDevice> d;
    for (int i = 1; i <= DEVICES; i++)
        d.push_back(BenchDevice(0x0BE3, (USHORT)i, 8));
    return d;
}

} // namespace

int RunDeviceServer() {
    HANDLE served = Event(SERVED_EVENT), bound = Event(BOUND_EVENT);
    HANDLE unplug = Event(UNPLUG_EVENT), unplugged = Event(UNPLUGGED_EVENT);
    HANDLE quit = Event(QUIT_EVENT);
    std::vector<int> ids;
    for (const SimHidDevice& d : Devices())
        ids.push_back(SimHid_AddDevice(&d));
    SetEvent(served);
    for (int id : ids) {
        if (!SimHid_WaitForClients(id, 1, 20000))
            return 1;
    }
    SetEvent(bound);
    HANDLE waits[2] = {unplug, quit};
    if (WaitForMultipleObjects(2, waits, FALSE, 120000) == WAIT_OBJECT_0) {
        SimHid_RemoveDevice(ids[0]);
        SetEvent(unplugged);
        WaitForSingleObject(quit, 120000);
    }
    SimHid_RemoveAll();
    return 0;
}

int RunIdle(double seconds) {
    HANDLE served = Event(SERVED_EVENT), bound = Event(BOUND_EVENT);
    HANDLE unplug = Event(UNPLUG_EVENT), unplugged = Event(UNPLUGGED_EVENT);
    HANDLE quit = Event(QUIT_EVENT);

    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    char commandLine[MAX_PATH + 16];
    snprintf(commandLine, sizeof commandLine, "\"%s\" serve", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION server = {};
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &server)) {
        fprintf(stderr, "cannot start the device server\n");
        return 1;
    }
    int result = 1;
    BenchService service = {};
    if (!WaitPumping(served, 20000)) {
        fprintf(stderr, "the device server did not add its devices\n");
    } else {
        std::vector<SimHidDevice> devices = Devices();
        std::string config =
            "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0001\n" + DeviceSections(devices);
        if (StartService("bench-idle", config, NULL, &service) && WaitPumping(bound, 20000)) {
            PumpForMs(500); // every reader is waiting on its pending read
            double check = SpinCpu("busy", 0.2);
            double bound40 = MeasureCpu("bound", seconds);
            SetEvent(unplug);
            if (WaitPumping(unplugged, 10000)) {
                double unplugged1 = MeasureCpu("unplugged", seconds);
                printf("Idle cost of the host process (kernel + user)\n");
                PrintCpu("busy: clock check, a 200 ms busy loop", check, 0.2);
                PrintCpu("bound: 40 bound devices, no input", bound40, seconds);
                PrintCpu("unplugged: one unplugged, not handled", unplugged1, seconds);
                result = 0;
            }
        } else {
            fprintf(stderr, "the devices were not bound\n");
        }
    }
    SetEvent(quit);
    StopService(&service);
    WaitForSingleObject(server.hProcess, 20000);
    CloseHandle(server.hProcess);
    CloseHandle(server.hThread);
    return result;
}
