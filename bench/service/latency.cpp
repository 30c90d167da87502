// Key latency: from SimHid_WriteReport of one report to the client window
// procedure's receipt of its notification, for reports of 4, 16 and 64
// bytes, against a floor measured in the same run.
//
// The floor (floor.h) is a bare reader of our own per length, reading a
// simulated device of the same description and sending the same n + 2
// messages: the part of a delivery that the design fixes, with nothing of the
// library's own work. The floor's devices are not in the configuration, so
// the library never reads them.
//
// Samples alternate, one of the library then one of the floor, so that
// whatever else the machine does meets both alike. Between samples the main
// thread pumps for a moment, so that every read is pending again and each
// sample is a key press arriving at an idle service.
#include "bench.h"
#include <stdio.h>
#include <string.h>
#include "bench_host.h"
#include "floor.h"
extern "C" {
#include <hidsdi.h>
}

namespace {

const USHORT LENGTHS[] = {4, 16, 64};
const int LENGTH_COUNT = 3;
const USHORT FLOOR_KEY = 0xF00; // the key code of the floor's post to the client
const BYTE MARK = 0x5A;         // byte 0 of every report: the key's value
const int WARM_UP = 5;          // samples thrown away per length and side

volatile bool received;
volatile double receivedAt;
WPARAM expectedKey;

LONG otherKeys; // press and repeat notifications of other keys: the load's
LONG releases;  // release notifications, of the library alone

void OnNotification(WPARAM keyCode, LPARAM count) {
    if (keyCode == expectedKey && count > 0) {
        receivedAt = NowSeconds();
        received = true;
    } else if (count > 0) {
        otherKeys++;
    } else {
        releases++;
    }
}

// One sample: write, then pump until the notification is in.
bool Sample(int device, const BYTE* report, USHORT length, double* seconds) {
    received = false;
    double start = NowSeconds();
    if (SimHid_WriteReport(device, report, length) < 1)
        return false;
    if (!PumpUntil(&received, 5000))
        return false;
    *seconds = receivedAt - start;
    PumpForMs(3);
    return true;
}

// The cost of one cross-thread SendMessageA here, for the estimate on
// other machines: a thread sends to a window of this thread.
struct SendProbe {
    HWND window;
    int count;
    volatile bool done;
};

DWORD WINAPI SendProbeThread(LPVOID parameter) {
    SendProbe* p = (SendProbe*)parameter;
    for (int i = 0; i < p->count; i++)
        SendMessageA(p->window, FloorMessage(), 0, 0);
    p->done = true;
    PostMessageA(p->window, WM_NULL, 0, 0);
    return 0;
}

double CrossThreadSendSeconds(HWND window, int count) {
    SendProbe probe = {window, count, false};
    double start = NowSeconds();
    HANDLE thread = CreateThread(NULL, 0, SendProbeThread, &probe, 0, NULL);
    PumpUntil(&probe.done, 60000);
    double elapsed = NowSeconds() - start;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return elapsed / probe.count;
}

// Latency under load: the key latency of device 1 while devices 2 to 40
// each stream `rate` reports per second, written evenly spread by a background
// writer, against the floor under the same load. The library reads 40
// devices and the floor 40 others of the same kind, both at once; blocks of
// samples alternate between them (library, floor, floor, library, ...), and
// the background writer writes to the devices of the side being sampled,
// keeping its schedule across the switch. Every device's reports match its
// key definition (CountingConfig), so each background report costs the
// library a post to the client as it costs the floor.
const int LOADED_DEVICES = 40;
const USHORT LOADED_LENGTH = 8;                     // bytes of every report under load
const unsigned LOADED_KEY_BASE[2] = {0x300, 0x500}; // library, floor
// Blocks per side in a full run (the smoke run has one): short, so that a
// slow or a fast stretch of the machine meets both sides; each block begins
// with WARM_UP samples thrown away, in which the other side's last load
// drains.
const int LOADED_BLOCKS = 16;

struct Background {
    int rate;                             // reports per second of each device written
    const std::vector<int>* volatile ids; // the devices written: 2 to 40 of one side
    volatile bool stop;                   // ends the writer
    LONG written;                         // reports that reached a reader
    double start, end;                    // when the writer began and ended
};

DWORD WINAPI BackgroundWriter(LPVOID parameter) {
    Background* b = (Background*)parameter;
    const size_t count = LOADED_DEVICES - 1;
    double step = 1.0 / (b->rate * (double)count);
    b->start = NowSeconds();
    for (LONG j = 0; !b->stop; j++) {
        double due = b->start + j * step;
        while (NowSeconds() < due && !b->stop)
            Sleep(1);
        size_t k = (size_t)j % count;
        BYTE report[LOADED_LENGTH];
        memset(report, (int)k + 2, sizeof report);
        if (SimHid_WriteReport((*b->ids)[k], report, sizeof report) > 0)
            InterlockedIncrement(&b->written);
    }
    b->end = NowSeconds();
    return 0;
}

} // namespace

int RunLoadedLatency(int samples, int rate) {
    otherKeys = 0;
    releases = 0;
    std::vector<int> ids[2], background[2];
    Readers readers[2] = {};
    bool ok = true;
    for (int side = 0; side < 2 && ok; side++) {
        std::vector<SimHidDevice> devices;
        for (int i = 1; i <= LOADED_DEVICES; i++) {
            devices.push_back(BenchDevice((USHORT)(0x0BE5 + side), (USHORT)i, LOADED_LENGTH));
            ids[side].push_back(SimHid_AddDevice(&devices.back()));
            if (i > 1)
                background[side].push_back(ids[side].back());
            ok = ok && ids[side].back() >= 0;
        }
        ok = ok &&
             StartReaders(side == 1 ? FLOOR_READERS : LIBRARY_READERS,
                          CountingConfig(devices, LOADED_KEY_BASE[side]), ids[side], LOADED_LENGTH,
                          LOADED_KEY_BASE[side], OnNotification, &readers[side]);
    }
    Background load = {rate, &background[0], false, 0, 0, 0};
    HANDLE writer = ok ? CreateThread(NULL, 0, BackgroundWriter, &load, 0, NULL) : NULL;
    int blocks = samples >= 10 * LOADED_BLOCKS ? LOADED_BLOCKS : 1;
    int perBlock = (samples + blocks - 1) / blocks;
    std::vector<BYTE> report(LOADED_LENGTH, 1);
    std::vector<double> taken[2]; // library, floor
    ok = ok && writer != NULL;
    for (int block = 0; block < 2 * blocks && ok; block++) {
        int side = (block % 4 == 1 || block % 4 == 2) ? 1 : 0;
        load.ids = &background[side];
        expectedKey = LOADED_KEY_BASE[side] + 1;
        for (int s = 0; s < perBlock + WARM_UP && ok; s++) {
            double t = 0;
            ok = Sample(ids[side][0], report.data(), LOADED_LENGTH, &t);
            if (ok && s >= WARM_UP)
                taken[side].push_back(t);
        }
    }
    load.stop = true;
    if (writer != NULL) {
        WaitForSingleObject(writer, INFINITE);
        CloseHandle(writer);
    }
    PumpForMs(500); // the load's last reports
    for (Readers& r : readers)
        StopReaders(&r);
    SimHid_RemoveAll();
    if (!ok) {
        fprintf(stderr, "a notification under load did not arrive\n");
        return 1;
    }
    double lm = Percentile(taken[0], 0.5), l99 = Percentile(taken[0], 0.99);
    double fm = Percentile(taken[1], 0.5), f99 = Percentile(taken[1], 0.99);
    // A load that the service cannot carry piles up in the pipes, and the
    // latency is then that of the pile: the delivered count tells.
    printf("Key latency under load: device 1 (8 bytes) while %d devices stream %d reports/s "
           "each (%.0f reports/s; %ld written, %ld delivered, %ld releases posted by the "
           "library), %d samples per side in %d blocks\n",
           LOADED_DEVICES - 1, rate, load.written / (load.end - load.start), load.written,
           otherKeys, releases, perBlock * blocks, blocks);
    printf("Quenvale median %.3f ms  p99 %.3f ms  floor median %.3f ms  p99 %.3f ms  "
           "ratio median %.3f  ratio p99 %.3f\n",
           lm * 1e3, l99 * 1e3, fm * 1e3, f99 * 1e3, lm / fm, l99 / f99);
    PrintRatio("latency under load, 39 x " + std::to_string(rate) + "/s, median", lm / fm);
    return 0;
}
int RunLatency(int samples) {
    std::vector<SimHidDevice> configured, floorDevices;
    int libraryIds[LENGTH_COUNT], floorIds[LENGTH_COUNT];
    std::string keys = "[USB KeyCodes]\n";
    for (int i = 0; i < LENGTH_COUNT; i++) {
        configured.push_back(BenchDevice(0x0BE0, (USHORT)(i + 1), LENGTHS[i]));
        floorDevices.push_back(BenchDevice(0x0BE1, (USHORT)(i + 1), LENGTHS[i]));
        libraryIds[i] = SimHid_AddDevice(&configured[i]);
        floorIds[i] = SimHid_AddDevice(&floorDevices[i]);
        char key[64];
        // Byte 0 exactly equal to MARK: one matching byte, one event per report.
        snprintf(key, sizeof key, "Key %d=%d,0,0,0,1,0,%X,%X\n", i + 1, i + 1, MARK, 0x100 + i);
        keys += key;
        if (libraryIds[i] < 0 || floorIds[i] < 0) {
            fprintf(stderr, "cannot add simulated devices\n");
            return 1;
        }
    }
    BenchService service;
    if (!StartService("bench-latency", keys + DeviceSections(configured), OnNotification, &service))
        return 1;

    HWND floorWindow = CreateFloorWindow(service.client, FLOOR_KEY);
    FloorReader readers[LENGTH_COUNT] = {};
    for (int i = 0; i < LENGTH_COUNT; i++) {
        if (!StartFloorReader(&readers[i], floorIds[i], LENGTHS[i], (WORD)i, floorWindow, false)) {
            fprintf(stderr, "cannot start a floor reader\n");
            return 1;
        }
    }
    for (int i = 0; i < LENGTH_COUNT; i++) {
        if (!SimHid_WaitForClients(libraryIds[i], 1, 5000) ||
            !SimHid_WaitForClients(floorIds[i], 1, 5000)) {
            fprintf(stderr, "a reader did not open its device\n");
            return 1;
        }
    }
    PumpForMs(200);

    printf("Key latency, %d samples per length and side (after %d thrown away)\n", samples,
           WARM_UP);
    printf("length  Quenvale median  p99     floor median  p99     ratio median  ratio p99  "
           "paired ratio\n");
    bool ok = true;
    for (int i = 0; i < LENGTH_COUNT && ok; i++) {
        std::vector<BYTE> report(LENGTHS[i], 0);
        report[0] = MARK;
        std::vector<double> library, floor;
        for (int s = 0; s < samples + WARM_UP && ok; s++) {
            double t = 0;
            expectedKey = 0x100 + i;
            ok = Sample(libraryIds[i], report.data(), LENGTHS[i], &t);
            if (ok && s >= WARM_UP)
                library.push_back(t);
            expectedKey = FLOOR_KEY + i;
            ok = ok && Sample(floorIds[i], report.data(), LENGTHS[i], &t);
            if (ok && s >= WARM_UP)
                floor.push_back(t);
        }
        if (!ok) {
            fprintf(stderr, "a notification did not arrive (length %u)\n", LENGTHS[i]);
            break;
        }
        double lm = Percentile(library, 0.5), l99 = Percentile(library, 0.99);
        double fm = Percentile(floor, 0.5), f99 = Percentile(floor, 0.99);
        // Each library sample over the floor sample taken right after it:
        // the machine's slower and faster stretches meet both sides of a pair.
        std::vector<double> paired;
        for (size_t k = 0; k < library.size() && k < floor.size(); k++)
            paired.push_back(library[k] / floor[k]);
        printf("%6u  %12.3f ms  %6.3f  %9.3f ms  %6.3f  %12.3f  %9.3f  %12.3f\n", LENGTHS[i],
               lm * 1e3, l99 * 1e3, fm * 1e3, f99 * 1e3, lm / fm, l99 / f99,
               Percentile(paired, 0.5));
        std::string bytes = std::to_string(LENGTHS[i]) + " bytes";
        PrintRatio("key latency " + bytes + ", median", lm / fm);
        PrintRatio("key latency " + bytes + ", paired", Percentile(paired, 0.5));
    }
    if (ok)
        printf("cross-thread SendMessageA: %.1f us each\n",
               CrossThreadSendSeconds(floorWindow, samples < 200 ? 10 * samples : 2000) * 1e6);

    for (FloorReader& r : readers)
        StopFloorReader(&r);
    StopService(&service);
    DestroyWindow(floorWindow);
    SimHid_RemoveAll();
    return ok ? 0 : 1;
}
