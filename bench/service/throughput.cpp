// Throughput: reports per second that the service sustains with 1, 8 and 40
// devices streaming, with every report accounted for.
//
// Device i (1 to N) sends 8-byte reports whose every byte is i, and its one
// key definition counts the bytes equal to i from position 0 on. A whole
// report of device i therefore moves that definition's count by exactly 8:
// the client sees 8, 16, 24 ... while the key is held, and 8 again after a
// report of another device has released it. A report lost would show as a
// missing notification; phases of two reports mixed in the report buffer
// would show as a count that moved by another amount, or not at all.
//
// Closed loop: each device has one report in flight; when the notification
// of one report arrives, the device's next report is queued for a writer
// thread.
// That measures what the service takes, not what a writer pushes into the
// pipes. Then a fixed rate: every device at 100 reports per second for one
// second, the goal's load, and how long the service takes to drain it.
#include "bench.h"
#include <stdio.h>
#include <string.h>
#include <deque>
#include "bench_host.h"

namespace {

const int REPORT_LENGTH = 8;
const USHORT KEY_BASE = 0x200; // device i's key code is KEY_BASE + i

struct Stream {
    int id;           // the simulated device
    LONG written;     // reports written
    LONG delivered;   // press and repeat notifications received
    LPARAM lastCount; // the count of the last notification, 0 after a release
    bool inFlight;    // closed loop: a report written and not yet notified
};

std::vector<Stream> streams;
bool closedLoop;
volatile bool writing;
LONG mixed;               // notifications whose count did not move by exactly one report
double deadline = 1e300;  // fixed rate: the end of the second the load is due in
LONG deliveredByDeadline; // notifications received before it

// Called on a writer thread, never on the main thread: a simulated write
// takes a lock that every simulated device's pipe server takes too, and the
// main thread, the hook window's, must stay free for the readers' sends.
bool Write(Stream& s, int device) {
    BYTE report[REPORT_LENGTH];
    memset(report, device, sizeof report);
    if (SimHid_WriteReport(s.id, report, sizeof report) < 1)
        return false;
    InterlockedIncrement(&s.written);
    s.inFlight = true;
    return true;
}

// The fixed-rate writer: every device's report each 1/rate s for one second,
// on a thread of its own so that the main thread goes on handling the
// readers' sends. A tick that comes late is written at once.
struct FixedRate {
    int rate;           // reports per second per device
    double start;       // when the first tick is due
    volatile bool done; // all ticks written
    double took;        // seconds from start to the last write
};

DWORD WINAPI FixedRateWriter(LPVOID parameter) {
    FixedRate* f = (FixedRate*)parameter;
    for (int tick = 0; tick < f->rate; tick++) {
        double due = f->start + (double)tick / f->rate;
        while (NowSeconds() < due)
            Sleep(1);
        for (size_t i = 0; i < streams.size(); i++)
            Write(streams[i], (int)i + 1);
    }
    f->took = NowSeconds() - f->start;
    f->done = true;
    return 0;
}

// Closed loop: the devices whose next report is due, written by the
// closed-loop writer thread in the order they were queued.
struct WriteQueue {
    CRITICAL_SECTION lock;
    std::deque<int> devices; // device numbers, 1 to N
    HANDLE wake;             // auto-reset: something was queued, or stop
    volatile bool stop;      // end once the queue is empty
} queue;

void QueueWrite(int device) {
    EnterCriticalSection(&queue.lock);
    queue.devices.push_back(device);
    LeaveCriticalSection(&queue.lock);
    SetEvent(queue.wake);
}

DWORD WINAPI ClosedLoopWriter(LPVOID) {
    for (;;) {
        EnterCriticalSection(&queue.lock);
        bool empty = queue.devices.empty();
        int device = empty ? 0 : queue.devices.front();
        if (!empty)
            queue.devices.pop_front();
        LeaveCriticalSection(&queue.lock);
        if (!empty) {
            Write(streams[device - 1], device);
            continue;
        }
        if (queue.stop)
            return 0;
        WaitForSingleObject(queue.wake, 50);
    }
}

void OnNotification(WPARAM keyCode, LPARAM count) {
    int device = (int)keyCode - KEY_BASE;
    if (device < 1 || device > (int)streams.size()) {
        mixed++;
        return;
    }
    Stream& s = streams[device - 1];
    if (count == 0) {
        s.lastCount = 0;
        return;
    }
    LPARAM expected = s.lastCount + REPORT_LENGTH;
    if (count != expected)
        mixed++;
    s.lastCount = count;
    s.delivered++;
    if (NowSeconds() < deadline)
        deliveredByDeadline++;
    s.inFlight = false;
    if (closedLoop && writing)
        QueueWrite(device);
}

std::string Config(int devices, std::vector<SimHidDevice>* descriptions) {
    std::string keys = "[USB KeyCodes]\n";
    for (int i = 1; i <= devices; i++) {
        descriptions->push_back(BenchDevice(0x0BE2, (USHORT)i, REPORT_LENGTH));
        char key[64];
        snprintf(key, sizeof key, "Key %d=%d,0,0,0,0,0,%X,%X\n", i, i, i, KEY_BASE + i);
        keys += key;
    }
    return keys + DeviceSections(*descriptions);
}

LONG Total(LONG Stream::*field) {
    LONG n = 0;
    for (const Stream& s : streams)
        n += s.*field;
    return n;
}

bool AllDelivered() {
    return Total(&Stream::delivered) == Total(&Stream::written);
}

// Pumps until every written report is notified or `timeoutMs` passes.
bool Drain(DWORD timeoutMs) {
    double deadline = NowSeconds() + timeoutMs / 1000.0;
    volatile bool never = false;
    while (!AllDelivered() && NowSeconds() < deadline)
        PumpUntil(&never, 20);
    return AllDelivered();
}

// `idle` more simulated devices are present but not configured: they cost
// nothing in the service, but each one's pipe server polls for clients,
// which shows how much of a run's time goes to the simulation itself.
bool StartStreams(int devices, int idle, BenchService* service) {
    std::vector<SimHidDevice> descriptions;
    std::string config = Config(devices, &descriptions);
    streams.assign(devices, Stream());
    for (int i = 0; i < devices; i++) {
        streams[i].id = SimHid_AddDevice(&descriptions[i]);
        if (streams[i].id < 0) {
            fprintf(stderr, "cannot add simulated device %d\n", i + 1);
            return false;
        }
    }
    for (int i = 0; i < idle; i++) {
        SimHidDevice unused = BenchDevice(0x0BE4, (USHORT)(i + 1), REPORT_LENGTH);
        if (SimHid_AddDevice(&unused) < 0) {
            fprintf(stderr, "cannot add idle simulated device %d\n", i + 1);
            return false;
        }
    }
    if (!StartService("bench-throughput", config, OnNotification, service))
        return false;
    for (const Stream& s : streams) {
        if (!SimHid_WaitForClients(s.id, 1, 10000)) {
            fprintf(stderr, "a device was not bound\n");
            return false;
        }
    }
    PumpForMs(200);
    mixed = 0;
    return true;
}

void EndStreams(BenchService* service) {
    StopService(service);
    SimHid_RemoveAll();
    streams.clear();
}

void Report(const char* what, int devices, int idle, double seconds, LONG deliveredInTime) {
    LONG written = Total(&Stream::written), delivered = Total(&Stream::delivered);
    printf("%-11s %3d devices (+%2d idle)  %8.1f reports/s  (%ld in %.1f s)  written %ld  "
           "delivered %ld  lost %ld  mixed %ld\n",
           what, devices, idle, deliveredInTime / seconds, deliveredInTime, seconds, written,
           delivered, written - delivered, mixed);
}

} // namespace

int RunThroughput(double seconds, bool fixedRate) {
    // 1, 8 and 40 devices streaming; then 1 and 8 among 40 simulated
    // devices. The smoke run (no fixed rate) keeps to 1 and 40.
    const int counts[][2] = {{1, 0}, {8, 0}, {40, 0}, {1, 39}, {8, 32}};
    bool clean = true;
    InitializeCriticalSection(&queue.lock);
    queue.wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    printf("Throughput, 8-byte reports\n");
    for (const int* run : counts) {
        int devices = run[0], idle = run[1];
        if (!fixedRate && (devices == 8 || idle != 0))
            continue;
        BenchService service;
        if (!StartStreams(devices, idle, &service))
            return 1;
        closedLoop = true;
        writing = true;
        queue.stop = false;
        HANDLE writer = CreateThread(NULL, 0, ClosedLoopWriter, NULL, 0, NULL);
        double start = NowSeconds();
        for (int i = 0; i < devices; i++)
            QueueWrite(i + 1);
        PumpForMs((DWORD)(seconds * 1000));
        writing = false;
        double elapsed = NowSeconds() - start;
        LONG inTime = Total(&Stream::delivered);
        queue.stop = true;
        SetEvent(queue.wake);
        WaitForSingleObject(writer, INFINITE);
        CloseHandle(writer);
        bool drained = Drain(10000);
        Report("closed loop", devices, idle, elapsed, inTime);
        clean = clean && drained && mixed == 0;
        EndStreams(&service);
    }
    if (!fixedRate)
        return clean ? 0 : 1;

    // The goal's load: 40 devices at 100 reports per second each, for one
    // second, written on a fixed schedule whatever the service takes.
    const int devices = 40, rate = 100;
    BenchService service;
    if (!StartStreams(devices, 0, &service))
        return 1;
    closedLoop = false;
    FixedRate load = {rate, NowSeconds() + 0.05, false, 0};
    double start = load.start;
    deadline = start + 1.0;
    deliveredByDeadline = 0;
    HANDLE writer = CreateThread(NULL, 0, FixedRateWriter, &load, 0, NULL);
    PumpUntil(&load.done, 120000);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    double writesTook = load.took;
    while (NowSeconds() < deadline)
        PumpForMs(1);
    LONG inTime = deliveredByDeadline;
    bool drained = Drain(120000);
    double drainedAfter = NowSeconds() - start;
    Report("fixed rate", devices, 0, 1.0, inTime);
    printf("fixed rate: %ld reports written in %.1f s (due in 1 s), all delivered after %.1f s%s\n",
           Total(&Stream::written), writesTook, drainedAfter, drained ? "" : " (NOT all: gave up)");
    clean = clean && drained && mixed == 0;
    EndStreams(&service);
    return clean ? 0 : 1;
}
