// Key latency: from SimHid_WriteReport of one report to the client window
// procedure's receipt of its notification, for reports of 4, 16 and 64
// bytes, against a floor measured in the same run.
//
// The floor is a bare reader of our own: one thread per length reading a
// simulated device of the same description with overlapped ReadFile, then
// sending the same n + 2 messages across threads to a window of the main
// thread whose procedure does nothing but post one message to the client
// on the last of them, as the hook window's does. It is the part of a delivery that the design
// fixes (one read, n + 2 synchronous sends, one post), with nothing of the library's own work: no
// event per read, no locks, no matcher. The floor's devices are not in the
// configuration, so the library never reads them.
//
// Samples alternate, one of the library then one of the floor, so that
// whatever else the machine does meets both alike. Between samples the main
// thread pumps for a moment, so that every read is pending again and each
// sample is a key press arriving at an idle service.
#include "bench.h"
#include <stdio.h>
#include "bench_host.h"
extern "C" {
#include <hidsdi.h>
}

namespace {

const USHORT LENGTHS[] = {4, 16, 64};
const int LENGTH_COUNT = 3;
const UINT FLOOR_SEND = WM_APP + 20; // the floor's n + 2 sends
const USHORT FLOOR_KEY = 0xF00;      // the key code of the floor's post to the client
const BYTE MARK = 0x5A;              // byte 0 of every report: the key's value
const int WARM_UP = 5;               // samples thrown away per length and side

volatile bool received;
volatile double receivedAt;
WPARAM expectedKey;

void OnNotification(WPARAM keyCode, LPARAM count) {
    if (keyCode == expectedKey && count > 0) {
        receivedAt = NowSeconds();
        received = true;
    }
}

HWND floorClient;

// Like the hook window's procedure, it posts the notification while it
// handles the last send of a report, but it does no other work.
LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FLOOR_SEND) {
        if (LOWORD(wParam) == 2)
            PostMessageA(floorClient, CLIENT_MESSAGE, FLOOR_KEY + HIWORD(wParam), 1);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

struct FloorReader {
    HANDLE device;      // the floor's simulated device, opened as binding opens one
    DWORD length;       // bytes asked for by each read: the device's report length
    HANDLE event;       // the one event of all its reads
    HWND window;        // FloorProc's window on the main thread
    WPARAM slot;        // the device's index, in the high word of each send
    volatile LONG stop; // set to end the thread
    HANDLE thread;
};

DWORD WINAPI FloorThread(LPVOID parameter) {
    FloorReader* r = (FloorReader*)parameter;
    BYTE buffer[256];
    while (!r->stop) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = r->event;
        DWORD n = 0;
        BOOL ok = ReadFile(r->device, buffer, r->length, &n, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            WaitForSingleObject(r->event, INFINITE);
            ok = GetOverlappedResult(r->device, &overlapped, &n, FALSE);
        }
        if (!ok || r->stop)
            break;
        SendMessageA(r->window, FLOOR_SEND, r->slot | 0, 0);
        for (DWORD k = 0; k < n; k++)
            SendMessageA(r->window, FLOOR_SEND, r->slot | 1, (LPARAM)((k << 16) | buffer[k]));
        SendMessageA(r->window, FLOOR_SEND, r->slot | 2, (LPARAM)(n << 16));
    }
    return 0;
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
        SendMessageA(p->window, FLOOR_SEND, 0, 0);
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

} // namespace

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

    WNDCLASSA wc = {};
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "QuenvaleBenchFloor";
    RegisterClassA(&wc);
    HWND floorWindow = CreateWindowExA(0, wc.lpszClassName, "floor", WS_POPUP, 0, 0, 10, 10, NULL,
                                       NULL, wc.hInstance, NULL);
    floorClient = service.client;
    FloorReader readers[LENGTH_COUNT] = {};
    for (int i = 0; i < LENGTH_COUNT; i++) {
        FloorReader& r = readers[i];
        r.device = SimHidOpenAsTheLibraryDoes(floorIds[i]);
        r.length = LENGTHS[i];
        r.event = CreateEventA(NULL, TRUE, FALSE, NULL);
        r.window = floorWindow;
        r.slot = (WPARAM)i << 16;
        r.thread = CreateThread(NULL, 0, FloorThread, &r, 0, NULL);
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
    }
    if (ok)
        printf("cross-thread SendMessageA: %.1f us each\n",
               CrossThreadSendSeconds(floorWindow, samples < 200 ? 10 * samples : 2000) * 1e6);

    for (FloorReader& r : readers) {
        r.stop = 1;
        CancelIoEx(r.device, NULL);
        SetEvent(r.event);
        WaitForSingleObject(r.thread, 5000);
        CloseHandle(r.thread);
        CloseHandle(r.device);
        CloseHandle(r.event);
    }
    StopService(&service);
    DestroyWindow(floorWindow);
    SimHid_RemoveAll();
    return ok ? 0 : 1;
}
