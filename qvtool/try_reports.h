// The reports of `try` and `send` as their arguments give them, and try's
// lines for each: the events that the configuration's key table gives for
// it, evaluated by the library's own matcher in the phases a reader sends.
#pragma once
#include <stdint.h>
#include "config_file.h"
#include "core/matcher.h"

enum { MAX_REPORTS = 256 }; // reports of one run

struct Report {
    uint8_t bytes[MAX_REPORT_LENGTH]; // the report as given
    uint32_t length;                  // bytes given, 1 to 256
    uint16_t device;                  // the device number it travels with
};

struct TriedReports {
    const char* file;            // the FILE argument; null when none was given
    Report reports[MAX_REPORTS]; // in the order given
    uint32_t count;              // reports given, at least 1
    bool severalDevices;         // not every report is of the first one's device
};

// `[FILE] DEVICE BYTES... [/ BYTES...]...`, the arguments after the command's
// name (options taken out). False, with a message naming `command`, for
// arguments that give no device or no clean report.
bool ReadTriedReports(int argc, char** argv, const char* command, TriedReports* tried);

// "Configuration file: PATH (N key definitions, M device slots)".
void PrintConfigSummary(const wchar_t* path, const LoadedConfig* config);

// Evaluates report `r` with the key table and prints try's lines for it:
// the device line before the first report of its device, the report, its
// events, with `explain` why each definition of the device matches or not,
// and with Simulate KeyUp of the device the empty report and its events.
// The press state carries over from the reports before, so the reports go
// in their order.
void PrintTriedReport(const TriedReports& tried, uint32_t r, const LoadedConfig* config,
                      bool explain);
