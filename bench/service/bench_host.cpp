/*
 * Hosts the service under test and provides the timing and statistics around it. StartService
 * loads the library, writes its configuration, creates the hook and client windows on the calling
 * thread and then registers one with the other. From then on notifications reach the handler only
 * while that thread pumps messages, which PumpUntil and PumpForMs do. The handler is one
 * process-wide pointer, so a later client window redirects the earlier ones too. StopService
 * undoes the start and clears that pointer.
 */
#include "bench_host.h"
#include <stdio.h>
#include <algorithm>

namespace {

NotificationHandler clientHandler;

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CLIENT_MESSAGE) {
        // A benchmark that needs no notifications passes NULL, as RunIdle does; they are then
        // dropped here.
        if (clientHandler != NULL)
            clientHandler(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

HWND CreateBenchWindow(const char* className, WNDPROC procedure) {
    WNDCLASSA wc = {};
    HINSTANCE instance = GetModuleHandleA(NULL);
    // A class already registered keeps its first procedure: a later call with the same name and
    // another procedure still gets the first.
    if (!GetClassInfoA(instance, className, &wc)) {
        wc.lpfnWndProc = procedure;
        wc.hInstance = instance;
        wc.lpszClassName = className;
        RegisterClassA(&wc);
    }
    return CreateWindowExA(0, className, className, WS_POPUP, 0, 0, 10, 10, NULL, NULL, instance,
                           NULL);
}

HWND CreateClientWindow(NotificationHandler handler) {
    clientHandler = handler;
    return CreateBenchWindow("QuenvaleBenchClient", ClientProc);
}

SimHidDevice BenchDevice(USHORT vendorId, USHORT productId, USHORT reportLength) {
    return SimHidDescription(vendorId, productId, 0x0C, 0x01, reportLength, {0x00});
}

std::string DeviceSections(const std::vector<SimHidDevice>& devices) {
    // The sections gather in a string of their own so that the device list stays in one piece
    // ahead of them.
    std::string list = "[HID Info]\n", sections;
    char line[160];
    for (size_t i = 0; i < devices.size(); i++) {
        snprintf(line, sizeof line, "HID %u=Device%u\n", (unsigned)(i + 1), (unsigned)(i + 1));
        list += line;
        snprintf(line, sizeof line,
                 "[Device%u]\nUsage=%X\nUsagePage=%X\nVendor ID=%X\nProduct ID=%X\n"
                 "Input Button Report ID=%X\n",
                 (unsigned)(i + 1), devices[i].usage, devices[i].usagePage, devices[i].vendorId,
                 devices[i].productId, devices[i].buttonReportIds[0]);
        sections += line;
    }
    return list + sections;
}

std::string CountingConfig(const std::vector<SimHidDevice>& devices, unsigned keyBase) {
    std::string keys = "[USB KeyCodes]\n";
    for (size_t i = 1; i <= devices.size(); i++) {
        char key[64];
        // The last two fields are hexadecimal: device 10 with keyBase 0x300 gives "Key
        // 10=10,0,0,0,0,0,A,30A".
        snprintf(key, sizeof key, "Key %u=%u,0,0,0,0,0,%X,%X\n", (unsigned)i, (unsigned)i,
                 (unsigned)i, keyBase + (unsigned)i);
        keys += key;
    }
    return keys + DeviceSections(devices);
}

bool StartService(const char* name, const std::string& config, NotificationHandler handler,
                  BenchService* service) {
    *service = BenchService();
    if (!LoadHostedLibrary(MakeTestFolder(name), &service->library)) {
        fprintf(stderr, "cannot load %s (QUENVALE_DLL)\n", BuiltLibraryPath().c_str());
        return false;
    }
    WriteConfig(service->library, config);
    service->hook = service->library.create();
    service->client = CreateClientWindow(handler);
    // On failure the handles made so far stay in *service; StopService skips the NULL ones.
    if (service->hook == NULL || service->client == NULL) {
        fprintf(stderr, "no hook window or no client window\n");
        return false;
    }
    SendMessageA(service->hook, UM_REGISTER_CLIENT, (WPARAM)service->client, CLIENT_MESSAGE);
    SendMessageA(service->hook, UM_ENABLE_NOTIFY, 1, 0);
    return true;
}

// The windows go while the library is still loaded, since the hook window's code lives in it, and
// the folder goes last, because Windows won't delete a loaded DLL.
void StopService(BenchService* service) {
    if (service->library.destroy != NULL)
        service->library.destroy();
    if (service->client != NULL)
        DestroyWindow(service->client);
    PumpForMs(20);
    std::string folder = service->library.folder;
    UnloadHostedLibrary(&service->library);
    RemoveTestFolder(folder);
    clientHandler = NULL;
    *service = BenchService();
}

bool PumpUntil(volatile bool* done, DWORD timeoutMs) {
    double deadline = NowSeconds() + timeoutMs / 1000.0;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Tested after the queue is drained, so a flag set by a handler just dispatched counts
        // even when the time is up.
        if (*done)
            return true;
        // The wait below adds 1 ms because the cast truncates: 0.4 ms left would otherwise give a
        // zero timeout and a busy loop.
        double left = deadline - NowSeconds();
        if (left <= 0)
            return false;
        // Wakes for sent messages too, which is how the readers' reports
        // reach the hook window while this thread waits.
        MsgWaitForMultipleObjectsEx(0, NULL, (DWORD)(left * 1000) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

void PumpForMs(DWORD ms) {
    volatile bool never = false;
    PumpUntil(&never, ms);
}

double NowSeconds() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: for 100 values, fraction 0.99 gives 98.51, so index 98;
    // for 4 values, 0.5 gives index 2, the upper middle one.
    size_t at = (size_t)(fraction * (double)(values.size() - 1) + 0.5);
    return values[at < values.size() ? at : values.size() - 1];
}

void PrintRatio(const std::string& name, double ratio) {
    printf("ratio %s: %.3f\n", name.c_str(), ratio);
    fflush(stdout);
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        // FILETIME counts units of 100 ns in two 32-bit halves, hence the 1e-7.
        return (double)(((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}
