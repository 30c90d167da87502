// Throughput: reports per second that the service sustains with 1, 8 and 40
// devices streaming, with every report accounted for, against the floor
// (floor.h) reading the same simulated devices in the same run.
//
// Device i (1 to N) sends 8-byte reports whose every byte is i, and its one
// key definition counts the bytes equal to i from position 0 on. A whole
// report of device i therefore moves that definition's count by exactly 8:
// the client sees 8, 16, 24 ... while the key is held, and 8 again after a
// report of another device has released it. A report lost would show as a
// missing notification; phases of two reports mixed in the report buffer
// would show as a count that moved by another amount, or not at all. The
// floor's notification carries the length of each report, always 8.
//
// Closed loop: each device has one report in flight; when the notification
// of one report arrives, the device's next report is queued for a writer
// thread. That measures what the service takes, not what a writer pushes
// into the pipes. The library reads N devices and the floor N others of the
// same kind, both at once; stretches of a second drive one side at a time,
// in the order library, floor, floor, library, ... so that a slower or
// faster stretch of the machine meets both sides alike, while the devices of
// the other side stay silent and its reads wait at no cost.
//
// Each stretch is marked on stdout ("mark NAME begin", "mark NAME end
// REPORTS"), where tools/bench.sh reads the Linux scheduler's account of
// this process and of the wineserver, for the CPU time per delivered report.
//
// Then fixed rates: every device's report written each 1/rate s whatever
// the service takes, by a writer that keeps its schedule; the goal's load
// (40 devices at 100 reports/s for one second) and a climb to the highest
// rate at which nothing is lost and the delivery keeps up.
#include "bench.h"
#include <stdio.h>
#include <string.h>
#include <deque>
#include "bench_host.h"
#include "floor.h"

namespace {

const int REPORT_LENGTH = 8;
// The sides: the library, the floor, and in a full run the floor with an
// event created and closed for every read, as the library has.
const int LIBRARY = 0, FLOOR = 1, EVENT_FLOOR = 2, SIDES = 3;
const unsigned KEY_BASE[SIDES] = {0x200, 0x400, 0x600}; // device i's key: KEY_BASE[side] + i
// A fixed rate keeps up when its last report is delivered within one
// period of its last write plus this much, in seconds.
const double KEEP_UP_SLACK = 0.05;
// Seconds of each rate of the climb.
const double CLIMB_SECONDS = 2;
// Rates per device of the climb, reports per second: one apart where Wine's
// ceilings lie (4 to 10), so that one step is no verdict by itself.
const int CLIMB_RATES[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40, 50, 70, 100};

struct Stream {
    int id;           // the simulated device
    LONG written;     // reports written
    LONG delivered;   // press and repeat notifications received
    LPARAM lastCount; // the count of the last notification, 0 after a release
};

std::vector<Stream> sides[SIDES]; // the devices each side reads, device i at i - 1
int active;                       // the side whose devices are written
bool closedLoop;                  // a notification queues the device's next report
volatile bool writing;            // closed loop: reports are still being queued
LONG mixed;                       // notifications whose count did not move by exactly one report
LONG releases;            // release notifications: a report of one device releases another's key
double lastDelivery;      // when the last notification arrived
double deadline = 1e300;  // fixed rate: the end of the stretch the load is due in
LONG deliveredByDeadline; // notifications received before it

// Called on a writer thread, never on the main thread, which must stay free
// for the readers' sends.
bool Write(Stream& s, int device) {
    BYTE report[REPORT_LENGTH];
    memset(report, device, sizeof report);
    if (SimHid_WriteReport(s.id, report, sizeof report) < 1)
        return false;
    InterlockedIncrement(&s.written);
    return true;
}

// The fixed-rate writer: every device's report each 1/rate s for `seconds`,
// on a thread of its own so that the main thread goes on handling the
// readers' sends. A tick that comes late is written at once.
struct FixedRate {
    int rate;           // reports per second per device
    double seconds;     // how long the load lasts
    double start;       // when the first tick is due
    volatile bool done; // all ticks written
    double took;        // seconds from start to the last write
    double lastWrite;   // when the last tick was written
    double mostLate;    // the latest a tick began after it was due, in seconds
};

DWORD WINAPI FixedRateWriter(LPVOID parameter) {
    FixedRate* f = (FixedRate*)parameter;
    std::vector<Stream>& streams = sides[active];
    int ticks = (int)(f->rate * f->seconds + 0.5);
    for (int tick = 0; tick < ticks; tick++) {
        double due = f->start + (double)tick / f->rate;
        while (NowSeconds() < due)
            Sleep(1);
        double late = NowSeconds() - due;
        if (late > f->mostLate)
            f->mostLate = late;
        for (size_t i = 0; i < streams.size(); i++)
            Write(streams[i], (int)i + 1);
    }
    f->lastWrite = NowSeconds();
    f->took = f->lastWrite - f->start;
    f->done = true;
    return 0;
}

// Closed loop: the devices whose next report is due, written by the
// closed-loop writer thread in the order they were queued. The thread lives
// for the whole run, so that the stretches count all of its work.
struct WriteQueue {
    CRITICAL_SECTION lock;
    std::deque<int> devices; // device numbers of the active side, 1 to N
    HANDLE wake;             // auto-reset: something was queued, or stop
    volatile LONG pending;   // queued and not yet written
    volatile bool stop;      // end once the queue is empty
} queue;

void QueueWrite(int device) {
    InterlockedIncrement(&queue.pending);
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
            Write(sides[active][device - 1], device);
            InterlockedDecrement(&queue.pending);
            continue;
        }
        if (queue.stop)
            return 0;
        WaitForSingleObject(queue.wake, INFINITE);
    }
}

// A notification of the silent side, or of no device, counts as mixed.
void OnNotification(WPARAM keyCode, LPARAM count) {
    std::vector<Stream>& streams = sides[active];
    int device = (int)keyCode - (int)KEY_BASE[active];
    if (device < 1 || device > (int)streams.size()) {
        mixed++;
        return;
    }
    Stream& s = streams[device - 1];
    if (count == 0) {
        s.lastCount = 0;
        releases++;
        return;
    }
    // The floor's notification carries the report's length.
    LPARAM expected = active != LIBRARY ? REPORT_LENGTH : s.lastCount + REPORT_LENGTH;
    if (count != expected)
        mixed++;
    s.lastCount = count;
    s.delivered++;
    lastDelivery = NowSeconds();
    if (lastDelivery < deadline)
        deliveredByDeadline++;
    if (closedLoop && writing)
        QueueWrite(device);
}

LONG Total(LONG Stream::*field) {
    LONG n = 0;
    for (const Stream& s : sides[active])
        n += s.*field;
    return n;
}

bool AllDelivered() {
    return Total(&Stream::delivered) == Total(&Stream::written);
}

// Pumps until every written report is notified or `timeoutMs` passes.
bool Drain(DWORD timeoutMs) {
    double until = NowSeconds() + timeoutMs / 1000.0;
    volatile bool never = false;
    while (!AllDelivered() && NowSeconds() < until)
        PumpUntil(&never, 20);
    return AllDelivered();
}

// The devices of one side, and their readers. The floor's devices are of
// another product, so that the library binds none of them.
bool StartSide(int side, int devices, Readers* readers) {
    std::vector<SimHidDevice> descriptions;
    std::vector<int> ids;
    sides[side].assign(devices, Stream());
    for (int i = 0; i < devices; i++) {
        descriptions.push_back(
            BenchDevice((USHORT)(0x0BE2 + side), (USHORT)(i + 1), REPORT_LENGTH));
        ids.push_back(sides[side][i].id = SimHid_AddDevice(&descriptions.back()));
        if (ids.back() < 0) {
            fprintf(stderr, "cannot add simulated device %d\n", i + 1);
            return false;
        }
    }
    const ReaderKind kinds[SIDES] = {LIBRARY_READERS, FLOOR_READERS, FLOOR_EVENT_PER_READ};
    return StartReaders(kinds[side], CountingConfig(descriptions, KEY_BASE[side]), ids,
                        REPORT_LENGTH, KEY_BASE[side], OnNotification, readers);
}

// `idle` more simulated devices present, that nobody reads.
bool AddIdleDevices(int idle) {
    for (int i = 0; i < idle; i++) {
        SimHidDevice unused = BenchDevice(0x0BE7, (USHORT)(i + 1), REPORT_LENGTH);
        if (SimHid_AddDevice(&unused) < 0) {
            fprintf(stderr, "cannot add idle simulated device %d\n", i + 1);
            return false;
        }
    }
    return true;
}

void EndSides(Readers readers[SIDES]) {
    for (int side = 0; side < SIDES; side++) {
        StopReaders(&readers[side]);
        sides[side].clear();
    }
    SimHid_RemoveAll();
}

// The library's press state, and so lastCount, lives on from one stretch
// to the next.
void ResetCounts() {
    for (Stream& s : sides[active])
        s.written = s.delivered = 0;
    mixed = 0;
    releases = 0;
}

// A stretch marked for tools/bench.sh, which adds up the stretches of one
// name. The pause after each mark lets it take its reading while this
// process is idle.
void Mark(const char* name, bool end) {
    if (end)
        printf("mark %s end %ld\n", name, Total(&Stream::delivered));
    else
        printf("mark %s begin\n", name);
    fflush(stdout);
    PumpForMs(50);
}

struct Segment {
    double seconds; // closed loop time
    LONG inTime;    // notifications received in it
    LONG delivered; // notifications received in it and in the drain after it
    LONG releases;  // release notifications received in both
    bool clean;     // drained, nothing mixed
};

// One closed-loop stretch of `seconds` on the active side.
Segment ClosedLoop(const char* name, double seconds) {
    ResetCounts();
    Mark(name, false);
    closedLoop = true;
    writing = true;
    double start = NowSeconds();
    for (size_t i = 0; i < sides[active].size(); i++)
        QueueWrite((int)i + 1);
    PumpForMs((DWORD)(seconds * 1000));
    writing = false;
    Segment s = {NowSeconds() - start, Total(&Stream::delivered), 0, 0, false};
    while (queue.pending > 0)
        PumpForMs(1);
    s.clean = Drain(10000) && mixed == 0;
    s.delivered = Total(&Stream::delivered);
    s.releases = releases;
    Mark(name, true);
    if (!s.clean)
        printf("%s: written %ld delivered %ld mixed %ld\n", name, Total(&Stream::written),
               Total(&Stream::delivered), mixed);
    return s;
}

// Each side closed loop for `seconds`, in stretches of about a second, in
// the order library, floor, ..., ..., floor, library and again. False when a
// report was lost or mixed.
bool ClosedLoopRow(int devices, int idle, double seconds, int sideCount) {
    Readers readers[SIDES] = {};
    bool clean = AddIdleDevices(idle);
    for (int side = 0; side < sideCount && clean; side++)
        clean = StartSide(side, devices, &readers[side]);
    int stretches = seconds >= 2 ? (int)(seconds + 0.5) : 1;
    Segment sum[SIDES] = {};
    char names[SIDES][64];
    const char* sideNames[SIDES] = {"library", "floor", "floor+events"};
    for (int side = 0; side < SIDES; side++)
        snprintf(names[side], sizeof names[side], "%s-%d%s", sideNames[side], devices,
                 idle ? "+idle" : "");
    for (int k = 0; k < sideCount * stretches && clean; k++) {
        int p = k % (2 * sideCount);
        active = p < sideCount ? p : 2 * sideCount - 1 - p;
        Segment s = ClosedLoop(names[active], seconds / stretches);
        sum[active].seconds += s.seconds;
        sum[active].inTime += s.inTime;
        sum[active].delivered += s.delivered;
        sum[active].releases += s.releases;
        clean = s.clean;
    }
    EndSides(readers);
    if (!clean)
        return false;
    double rate[SIDES] = {};
    for (int side = 0; side < sideCount; side++)
        rate[side] = sum[side].inTime / sum[side].seconds;
    printf("closed loop %3d devices (+%2d idle)  library %7.1f reports/s  floor %7.1f reports/s  "
           "ratio %.3f",
           devices, idle, rate[LIBRARY], rate[FLOOR], rate[LIBRARY] / rate[FLOOR]);
    if (sideCount > EVENT_FLOOR)
        printf("  (floor with an event per read %.1f reports/s, library over it %.3f)",
               rate[EVENT_FLOOR], rate[LIBRARY] / rate[EVENT_FLOOR]);
    // Besides one press or repeat per report, the library posts a release
    // whenever a report of one device releases the key of another.
    printf("  (library %ld in %.1f s, %.2f posts a report; floor %ld in %.1f s; nothing lost or "
           "mixed)\n",
           sum[LIBRARY].inTime, sum[LIBRARY].seconds,
           1.0 + (double)sum[LIBRARY].releases / (double)sum[LIBRARY].delivered, sum[FLOOR].inTime,
           sum[FLOOR].seconds);
    fflush(stdout);
    return true;
}

struct FixedOutcome {
    FixedRate load;
    LONG inTime;  // delivered within the load's own time
    bool drained; // everything written was delivered, nothing mixed
    bool keptUp;  // drained within a period (and a little) of the last write
};

// One fixed-rate load on the active side.
FixedOutcome FixedLoad(int rate, double seconds) {
    ResetCounts();
    closedLoop = false;
    FixedOutcome o = {};
    o.load.rate = rate;
    o.load.seconds = seconds;
    o.load.start = NowSeconds() + 0.05;
    deadline = o.load.start + seconds;
    deliveredByDeadline = 0;
    lastDelivery = 0;
    HANDLE writer = CreateThread(NULL, 0, FixedRateWriter, &o.load, 0, NULL);
    PumpUntil(&o.load.done, 600000);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    while (NowSeconds() < deadline)
        PumpForMs(1);
    o.inTime = deliveredByDeadline;
    o.drained = Drain(120000) && mixed == 0;
    o.keptUp = o.drained && lastDelivery - o.load.lastWrite <= 1.0 / rate + KEEP_UP_SLACK;
    deadline = 1e300;
    return o;
}

void PrintFixed(const FixedOutcome& o) {
    printf("fixed rate  %s 40 x %3d/s for %.0f s: written %ld in %.2f s (a tick at most %.1f ms "
           "late), delivered %ld (%ld in time), lost %ld, mixed %ld, last %.3f s after the last "
           "write: %s\n",
           active == FLOOR ? "floor  " : "library", o.load.rate, o.load.seconds,
           Total(&Stream::written), o.load.took, o.load.mostLate * 1e3, Total(&Stream::delivered),
           o.inTime, Total(&Stream::written) - Total(&Stream::delivered), mixed,
           lastDelivery - o.load.lastWrite,
           o.keptUp ? "keeps up" : (o.drained ? "falls behind" : "NOT all delivered"));
    fflush(stdout);
}

// The goal's load (40 devices at 100 reports/s for one second), then the
// climb, both sides in alternation: at each rate one side and then the
// other (the first one changing from rate to rate), so that the two
// ceilings are found on the same stretch of the machine. A side that falls
// behind tries the rate once more before its climb ends, so that one slow
// moment of the machine does not end it. False when a report was lost or
// mixed.
bool FixedRates() {
    Readers readers[SIDES] = {};
    bool clean = StartSide(LIBRARY, MAX_FLOOR_READERS, &readers[LIBRARY]) &&
                 StartSide(FLOOR, MAX_FLOOR_READERS, &readers[FLOOR]);
    for (int side = 0; side < 2 && clean; side++) {
        active = side;
        FixedOutcome goal = FixedLoad(100, 1.0);
        PrintFixed(goal);
        clean = goal.drained;
    }
    int highest[2] = {0, 0};
    bool climbing[2] = {true, true};
    int step = 0;
    for (int rate : CLIMB_RATES) {
        for (int k = 0; k < 2 && clean; k++) {
            int side = step % 2 == 0 ? k : 1 - k;
            for (int attempt = 0; attempt < 2 && climbing[side] && clean; attempt++) {
                active = side;
                FixedOutcome o = FixedLoad(rate, CLIMB_SECONDS);
                PrintFixed(o);
                clean = o.drained;
                if (o.keptUp) {
                    highest[side] = rate;
                    break;
                }
                climbing[side] = attempt == 0;
            }
        }
        step++;
        if (!clean || !(climbing[0] || climbing[1]))
            break;
    }
    if (clean) {
        for (int side = 0; side < 2; side++)
            printf("fixed rate  %s highest rate that keeps up, nothing lost: 40 x %d/s = %d "
                   "reports/s\n",
                   side == FLOOR ? "floor  " : "library", highest[side], 40 * highest[side]);
        if (highest[FLOOR] > 0)
            PrintRatio("highest fixed rate that keeps up, 40 devices",
                       (double)highest[LIBRARY] / highest[FLOOR]);
    }
    EndSides(readers);
    return clean;
}

} // namespace

int RunFixedRates() {
    printf("Fixed rates, 8-byte reports from 40 devices\n");
    return FixedRates() ? 0 : 1;
}

int RunThroughput(double seconds, bool full) {
    // 1, 8 and 40 devices streaming; then 1 and 8 among 40 simulated
    // devices. The smoke run keeps to 1 and 40.
    const int counts[][2] = {{1, 0}, {8, 0}, {40, 0}, {1, 39}, {8, 32}};
    bool clean = true;
    InitializeCriticalSection(&queue.lock);
    queue.wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE writer = CreateThread(NULL, 0, ClosedLoopWriter, NULL, 0, NULL);
    printf("Throughput, 8-byte reports\n");
    for (const int* run : counts) {
        if (clean && (full || (run[0] != 8 && run[1] == 0)))
            clean = ClosedLoopRow(run[0], run[1], seconds, full ? SIDES : 2);
    }
    queue.stop = true;
    SetEvent(queue.wake);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    return clean ? 0 : 1;
}
