#include "floor.h"
#include <stdio.h>
#include "bench_host.h"
#include "core/report_phase.h"

namespace {

const UINT FLOOR_SEND = WM_APP + 20; // the floor's n + 2 sends
const DWORD STOP_RETRY_MS = 20;      // how often a stop cancels the read again

HWND floorClient; // of the floor windows' notifications: all go to one handler
// Held from the first send of a report to its last, as the library holds
// its delivery lock.
SRWLOCK deliveryLock = SRWLOCK_INIT;

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FLOOR_SEND) {
        ReportPhaseFields f = UnpackReportPhase(wParam, lParam);
        if (f.phase == QUENVALE_REPORT_END) {
            WPARAM keyBase = (WPARAM)GetWindowLongPtrA(window, GWLP_USERDATA);
            PostMessageA(floorClient, CLIENT_MESSAGE, keyBase + f.deviceNumber, f.position);
        }
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Send(const FloorReader* r, uint16_t phase, uint16_t position, uint8_t byteValue) {
    SendMessageA(r->window, FLOOR_SEND, ReportPhaseWParam((uint16_t)r->number, phase),
                 ReportPhaseLParam(position, byteValue));
}

DWORD WINAPI FloorThread(LPVOID parameter) {
    FloorReader* r = (FloorReader*)parameter;
    BYTE buffer[256];
    while (!r->stop) {
        // As the library does: an event of its own for each read.
        if (r->eventPerRead) {
            CloseHandle(r->event);
            r->event = CreateEventA(NULL, TRUE, FALSE, NULL);
            if (r->event == NULL)
                break;
        }
        OVERLAPPED overlapped = {};
        overlapped.hEvent = r->event;
        DWORD n = 0;
        BOOL ok = ReadFile(r->device, buffer, r->length, &n, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            WaitForSingleObject(r->event, INFINITE);
            ok = GetOverlappedResult(r->device, &overlapped, &n, TRUE);
        }
        if (!ok || r->stop)
            break;
        AcquireSRWLockExclusive(&deliveryLock);
        Send(r, QUENVALE_REPORT_BEGIN, 0, 0);
        for (DWORD k = 0; k < n; k++)
            Send(r, QUENVALE_REPORT_BYTE, (uint16_t)k, buffer[k]);
        Send(r, QUENVALE_REPORT_END, (uint16_t)n, 0);
        ReleaseSRWLockExclusive(&deliveryLock);
    }
    return 0;
}

} // namespace

HWND CreateFloorWindow(HWND client, WPARAM keyBase) {
    floorClient = client;
    HWND window = CreateBenchWindow("QuenvaleBenchFloor", FloorProc);
    if (window != NULL)
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)keyBase);
    return window;
}

UINT FloorMessage() {
    return FLOOR_SEND;
}

bool StartFloorReader(FloorReader* r, int id, DWORD length, WORD number, HWND window,
                      bool eventPerRead) {
    *r = FloorReader();
    r->window = window;
    r->eventPerRead = eventPerRead;
    r->device = SimHidOpenAsTheLibraryDoes(id);
    r->length = length < 256 ? length : 256;
    r->event = CreateEventA(NULL, TRUE, FALSE, NULL);
    r->number = number;
    if (r->device != INVALID_HANDLE_VALUE && r->event != NULL)
        r->thread = CreateThread(NULL, 0, FloorThread, r, 0, NULL);
    if (r->thread == NULL) {
        StopFloorReader(r);
        return false;
    }
    return true;
}

// The stop cancels the pending read, again each time the wait times out:
// a reader that was between two reads when the stop came may start one
// more. A reader blocked in a send finishes its report first, so the wait
// handles the messages sent to this thread.
void StopFloorReader(FloorReader* r) {
    r->stop = 1;
    while (r->thread != NULL) {
        CancelIoEx(r->device, NULL);
        DWORD w = MsgWaitForMultipleObjects(1, &r->thread, FALSE, STOP_RETRY_MS, QS_SENDMESSAGE);
        if (w == WAIT_OBJECT_0) {
            CloseHandle(r->thread);
            r->thread = NULL;
        } else if (w == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    if (r->device != INVALID_HANDLE_VALUE)
        CloseHandle(r->device);
    if (r->event != NULL)
        CloseHandle(r->event);
    *r = FloorReader();
    r->device = INVALID_HANDLE_VALUE;
}

bool StartReaders(ReaderKind kind, const std::string& config, const std::vector<int>& ids,
                  DWORD length, WPARAM floorKeyBase, NotificationHandler handler, Readers* r) {
    bool floor = kind != LIBRARY_READERS;
    r->floor = floor;
    r->ids = ids;
    if (!floor) {
        if (!StartService("bench-readers", config, handler, &r->service))
            return false;
    } else {
        if (ids.size() > MAX_FLOOR_READERS) {
            fprintf(stderr, "more devices than floor readers\n");
            return false;
        }
        r->client = CreateClientWindow(handler);
        r->floorWindow = CreateFloorWindow(r->client, floorKeyBase);
        for (size_t i = 0; i < ids.size(); i++) {
            if (!StartFloorReader(&r->floorReaders[i], ids[i], length, (WORD)(i + 1),
                                  r->floorWindow, kind == FLOOR_EVENT_PER_READ)) {
                fprintf(stderr, "cannot start a floor reader\n");
                return false;
            }
        }
    }
    for (int id : ids) {
        if (!SimHid_WaitForClients(id, 1, 10000)) {
            fprintf(stderr, "a device was not opened\n");
            return false;
        }
    }
    PumpForMs(200); // every read is pending
    return true;
}

void StopReaders(Readers* r) {
    if (r->ids.empty())
        return; // never started
    if (!r->floor) {
        StopService(&r->service);
    } else {
        for (size_t i = 0; i < r->ids.size() && i < MAX_FLOOR_READERS; i++)
            StopFloorReader(&r->floorReaders[i]);
        if (r->floorWindow != NULL)
            DestroyWindow(r->floorWindow);
        if (r->client != NULL)
            DestroyWindow(r->client);
        r->floorWindow = r->client = NULL;
    }
    for (int id : r->ids)
        SimHid_WaitForClients(id, 0, 5000);
}
