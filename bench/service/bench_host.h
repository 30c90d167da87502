// What the service benchmarks share: the shipped Quenvale.dll hosted in a
// private folder with a configuration written for the run, a client window
// that hands each notification to the running benchmark, simulated devices
// and their configuration sections, and clocks.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/test_host.h"

// The message number our client registers; notifications arrive under it.
const UINT CLIENT_MESSAGE = WM_APP + 7;

// Called on the main thread for every notification the client receives.
typedef void (*NotificationHandler)(WPARAM keyCode, LPARAM count);

struct BenchService {
    HostedLibrary library; // the DLL copy and its exports
    HWND hook;             // the hook window, on this thread
    HWND client;           // our client window, on this thread
};

// A hidden window of this thread with `procedure`, its class registered at
// the first call.
HWND CreateBenchWindow(const char* className, WNDPROC procedure);

// A client window of this thread that hands every notification to
// `handler` (the one handler of the process: the last one given).
HWND CreateClientWindow(NotificationHandler handler);

// One configured device: its simulated description and its HID n section.
SimHidDevice BenchDevice(USHORT vendorId, USHORT productId, USHORT reportLength);
std::string DeviceSections(const std::vector<SimHidDevice>& devices);
// The configuration of devices that each stream reports whose every byte is
// their device number i: device i's one key definition (key code
// keyBase + i) counts the bytes equal to i from position 0 on, so that each
// whole report moves its count by the report's length.
std::string CountingConfig(const std::vector<SimHidDevice>& devices, unsigned keyBase);

// Loads the DLL into a fresh folder with `config` beside it, creates the
// hook window on this thread, registers a client window of this thread and
// enables notifications. False, with a line on stderr, on any failure.
bool StartService(const char* name, const std::string& config, NotificationHandler handler,
                  BenchService* service);
void StopService(BenchService* service);

// Handles this thread's messages, sent ones included, until `done` is true
// or `timeoutMs` passes; true when `done` became true.
bool PumpUntil(volatile bool* done, DWORD timeoutMs);
void PumpForMs(DWORD ms);

double NowSeconds(); // QueryPerformanceCounter, in seconds
double Percentile(std::vector<double> values, double fraction);
// One line "ratio NAME: VALUE" for tools/bench.sh, which gathers each NAME
// over repeated runs.
void PrintRatio(const std::string& name, double ratio);

// This process's kernel and user CPU time so far, in seconds, as
// GetProcessTimes gives it (Wine: in steps of 10 ms, the Unix clock tick).
double ProcessCpuSeconds();
