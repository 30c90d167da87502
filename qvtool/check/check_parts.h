// The parts of `qvtool check` (check.cpp), one file per topic: the entries
// as they are read, the effective tables, which definitions fire, the names
// of sections and keys, and the file's text. What they share.
#pragma once
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "commands.h"
#include "config_file.h"
#include "explain.h"
#include "files.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "core/numbers.h"
#include "output.h"
#include "present_devices.h"
#include "../common/text.h"

namespace check {

enum { EXPLAIN_SIZE = 512 };

// A value longer than any the library reads, to tell a cut value from a
// whole one.
enum { FULL_VALUE_SIZE = 4096 };

struct CheckContext {
    const wchar_t* path; // full path of the file
    bool devicesBegun;   // the heading of the device entries is printed
    int dropped;         // entries dropped
    int listsEnded;      // lists that end early (before keys the file has, or by a fault)
    int neverFire;       // accepted definitions that no report of their device can match
    int unbound;         // device slots that no present interface fits
    int warnings;        // every other warning
    bool headed;         // the heading of the warnings is printed
    bool utf16;          // the file looks like UTF-16 without a byte-order mark
    bool noDevices;      // the file alone: no interface is listed, devices are their sections
    char linted[MAX_DEVICE_SLOTS][SECTION_NAME_SIZE]; // device sections read, numbers checked
    int lintedCount;
};

// The present interface that binding gives one slot, as the definitions
// of its device see it.
enum { MAX_REPORT_IDS = 16 }; // distinct report IDs kept of one interface
struct SlotInterface {
    uint32_t reportLength;             // its input report length in bytes
    uint8_t reportIds[MAX_REPORT_IDS]; // report IDs of its input button capabilities
    int reportIdCount;
};

struct PresentBinding {
    SlotBindings bound; // the interface of each slot
    SlotInterface slots[MAX_DEVICE_SLOTS];
};

// The first bytes of the file as they lie on disk, for what the profile
// calls do not tell: the encoding, and lines that start with "#". Large
// enough for any configuration an integrator writes; a longer file is
// judged by its start.
enum { FILE_START_SIZE = 1 << 20 };

struct FileStart {
    uint8_t* bytes;  // heap; null when the file could not be read
    uint32_t length; // bytes read
};

// ---- entries (entries.cpp) ----
void WarnUnder(CheckContext* c, const char* text);
void WarnHash(CheckContext* c, const char* text, size_t length, const char* what);
void OnKeyEntry(void* context, int n, const char* value, const KeyValueResult* result,
                const KeyDefinition* entry);
void DescribeSlot(const DeviceSlot* s, char* text, size_t size);
void OnDeviceEntry(void* context, int n, const char* section, DeviceEntryStatus status,
                   const char* missingKey, const DeviceSlot* slot);

// ---- tables (tables.cpp) ----
void PrintSystem(CheckContext* c);
void PrintKeyTable(const LoadedConfig* config);
void PrintPresentBindings(CheckContext* c, const LoadedConfig* config, PresentBinding* binding);
bool ViewOfDevice(const LoadedConfig* config, const PresentBinding* binding, uint32_t device,
                  DeviceView* view, char* source, size_t size);
void AppendReportIds(char* text, size_t size, const DeviceView* view);
void PrintDeviceTable(const LoadedConfig* config);

// ---- firing (firing.cpp) ----
void Warn(CheckContext* c, const char* text);
int PrintNoDevice(CheckContext* c, const LoadedConfig* config);
void PrintNeverFiring(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding);
void PrintSharedInterfaces(CheckContext* c, const LoadedConfig* config,
                           const PresentBinding* binding);
void PrintSameReport(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding);
void PrintSameKeyCode(CheckContext* c, const LoadedConfig* config);

// ---- names (names.cpp) ----
void PrintDuplicates(CheckContext* c);
void PrintNearMisses(CheckContext* c);

// ---- file text (file_text.cpp) ----
FileStart ReadFileStart(const wchar_t* path);
void FreeFileStart(FileStart* start);
void WarnUtf16(CheckContext* c, const FileStart* start);
void PrintHashLines(CheckContext* c, const FileStart* start);

} // namespace check
