// `qvtool check [FILE]`: the configuration read by the library's own list
// readings, with every entry's fate explained as it is read, the effective
// key and device tables, the pitfalls the library passes over in silence,
// and whether the library would start with the file.
#include <windows.h>
#include "commands.h"
#include "config_file.h"
#include "files.h"
#include "matcher.h"
#include "numbers.h"
#include "output.h"
#include "../common/text.h"

namespace {

const char* const FIELD_NAMES[8] = {
    "device number",       "report-ID check", "report ID",     "byte position",
    "exact-position flag", "compare mode",    "compare value", "key code"};

enum { EXPLAIN_SIZE = 512 };

struct CheckContext {
    const char* path;  // full path of the file
    bool devicesBegun; // the heading of the device entries is printed
};

// The text of field `index` (0-based) of a definition as the library
// splits it: ";" at the start passed over, the definition ending at the next
// ";", runs of "," one separator. Only used to quote fields in
// explanations; the reading itself is the library's.
bool FieldOf(const char* value, int index, char* field, size_t size) {
    field[0] = '\0';
    const char* p = value;
    while (*p == ';')
        p++;
    int n = 0;
    while (*p != '\0' && *p != ';') {
        if (*p == ',') {
            p++;
            continue;
        }
        const char* start = p;
        while (*p != '\0' && *p != ';' && *p != ',')
            p++;
        if (n++ == index) {
            field[0] = '\0';
            for (const char* q = start; q < p && TextLength(field) + 1 < size; q++) {
                char one[2] = {*q, '\0'};
                AppendText(field, size, one);
            }
            return true;
        }
    }
    return false;
}

// True when the definition has a "," run or a "," at either end: an empty
// field the integrator meant, which does not exist for the library.
bool HasEmptyField(const char* value) {
    const char* p = value;
    while (*p == ';')
        p++;
    const char* start = p;
    for (; *p != '\0' && *p != ';'; p++) {
        if (*p == ',' && (p == start || p[1] == ',' || p[1] == ';' || p[1] == '\0'))
            return true;
    }
    return false;
}

void PrintShiftNote(const char* value) {
    Print("    %sEmpty fields do not exist: \",,\" counts as one separator and \",\" at either "
          "end is passed over, so the fields after a gap shift left.\n",
          HasEmptyField(value) ? "This definition has an empty field. " : "");
}

const char* ModeText(uint8_t mode) {
    switch (mode) {
    case COMPARE_EQUAL:
        return "equal to";
    case COMPARE_ANY_BIT:
        return "any bit of";
    default:
        return "none of the bits of";
    }
}

void DescribeKey(const KeyDefinition* d, char* text, size_t size) {
    text[0] = '\0';
    AppendText(text, size, "device ");
    AppendDecimal(text, size, d->deviceNumber);
    if (d->checkReportId) {
        AppendText(text, size, ", first byte (report ID) must be ");
        AppendHex(text, size, d->reportId, 2);
    } else {
        AppendText(text, size, ", any report ID");
    }
    AppendText(text, size, ", byte ");
    AppendDecimal(text, size, d->bytePosition);
    AppendText(text, size, d->exactPosition ? " only" : " and every byte after it");
    AppendText(text, size, ", ");
    AppendText(text, size, ModeText(d->compareMode));
    AppendText(text, size, " ");
    AppendHex(text, size, d->compareValue, 2);
    AppendText(text, size, ", key code 0x");
    AppendHex(text, size, d->keyCode, 4);
    AppendText(text, size, " (");
    AppendDecimal(text, size, d->keyCode);
    AppendText(text, size, ")");
}

// "Key 7 and later are never read" and the keys of those numbers that the
// file holds, which the integrator may believe in force.
void PrintNeverRead(const CheckContext* c, const char* section, const char* prefix, int from) {
    Print("    %s%d and later are never read.\n", prefix, from);
    char present[EXPLAIN_SIZE];
    if (ListNumberedKeysAfter(c->path, section, prefix, from - 1, present, sizeof present))
        Print("    Present in [%s] but never read: %s.\n", section, present);
}

// The first absent number ends a list; numbers after a gap are never read.
void PrintAbsent(const CheckContext* c, const char* section, const char* prefix, const char* list,
                 int n) {
    Print("  %s%d is absent (or empty), which ends the %s list.\n", prefix, n, list);
    char present[EXPLAIN_SIZE];
    if (ListNumberedKeysAfter(c->path, section, prefix, n, present, sizeof present))
        Print("    Present but never read: %s. The numbers must run on from %s1 without a "
              "gap.\n",
              present, prefix);
}

void OnKeyEntry(void* context, int n, const char* value, KeyEntryStatus status, int missingField,
                const KeyDefinition* entry) {
    CheckContext* c = (CheckContext*)context;
    char text[EXPLAIN_SIZE];
    char field[KEY_VALUE_SIZE];
    switch (status) {
    case KEY_ACCEPTED:
        DescribeKey(entry, text, sizeof text);
        Print("  Key %d: %s\n", n, text);
        break;
    case KEY_DROPPED_ZERO:
        FieldOf(value, 6, field, sizeof field);
        Print("  Key %d is dropped: its compare value %s is 0 in its low byte, and a zero compare "
              "value never matches; reading goes on with Key %d.\n",
              n, field, n + 1);
        break;
    case KEY_END_ABSENT:
        PrintAbsent(c, "USB KeyCodes", "Key ", "key", n);
        break;
    case KEY_END_REMARK_ONLY:
        Print("  Key %d is only a remark (nothing before its \";\"), which ends the key list.\n",
              n);
        PrintNeverRead(c, "USB KeyCodes", "Key ", n + 1);
        break;
    case KEY_END_MISSING: {
        const char* name =
            missingField >= 1 && missingField <= 8 ? FIELD_NAMES[missingField - 1] : "?";
        Print("  Key %d has only %d field%s, so field %d (%s) is missing, which ends the key "
              "list.\n",
              n, missingField - 1, missingField == 2 ? "" : "s", missingField, name);
        PrintShiftNote(value);
        if (value[0] == ';')
            Print(
                "    The \";\" at the start is passed over: the definition is what follows it, up "
                "to the next \";\".\n");
        PrintNeverRead(c, "USB KeyCodes", "Key ", n + 1);
        break;
    }
    case KEY_END_BAD_MODE: {
        FieldOf(value, 5, field, sizeof field);
        uint32_t written = ParseNumber(field, 16);
        if (written != (uint8_t)written)
            Print("  Key %d has compare mode %s, taken as %u (its low byte), which ends the key "
                  "list, so Key %d and later are never read.\n",
                  n, field, (unsigned)(uint8_t)written, n + 1);
        else
            Print("  Key %d has compare mode %u, which ends the key list, so Key %d and later are "
                  "never read. Modes: 0 equal, 1 any bit, 2 no bit.\n",
                  n, (unsigned)written, n + 1);
        if (HasEmptyField(value))
            PrintShiftNote(value);
        if (ListNumberedKeysAfter(c->path, "USB KeyCodes", "Key ", n, text, sizeof text))
            Print("    Present but never read: %s.\n", text);
        break;
    }
    case KEY_END_TABLE_FULL:
        Print("  %d key definitions are accepted, as many as the table holds.\n",
              MAX_KEY_DEFINITIONS);
        PrintNeverRead(c, "USB KeyCodes", "Key ", n);
        break;
    }
}

void DescribeSlot(const DeviceSlot* s, char* text, size_t size) {
    text[0] = '\0';
    AppendText(text, size, "Usage 0x");
    AppendHex(text, size, s->usage, 4);
    AppendText(text, size, ", UsagePage 0x");
    AppendHex(text, size, s->usagePage, 4);
    AppendText(text, size, ", Vendor ID 0x");
    AppendHex(text, size, s->vendorId, 4);
    AppendText(text, size, " (");
    AppendDecimal(text, size, s->vendorId);
    AppendText(text, size, "), Product ID ");
    if (s->productId == 0) {
        AppendText(text, size, "any");
    } else {
        AppendText(text, size, "0x");
        AppendHex(text, size, s->productId, 4);
        AppendText(text, size, " (");
        AppendDecimal(text, size, s->productId);
        AppendText(text, size, ")");
    }
    AppendText(text, size, ", Input Button Report ID 0x");
    AppendHex(text, size, s->inputReportId, 2);
    AppendText(text, size, s->simulateKeyUp ? ", Simulate KeyUp on" : ", Simulate KeyUp off");
}

void OnDeviceEntry(void* context, int n, const char* section, DeviceEntryStatus status,
                   const char* missingKey, const DeviceSlot* slot) {
    CheckContext* c = (CheckContext*)context;
    char text[EXPLAIN_SIZE];
    // The device reading follows the key reading; its entries get a heading.
    if (!c->devicesBegun) {
        c->devicesBegun = true;
        Print("\nDevice definitions, as read from [HID Info]:\n");
    }
    switch (status) {
    case DEVICE_ACCEPTED:
        DescribeSlot(slot, text, sizeof text);
        Print("  HID %d=%s: device %d, %s\n", n, section, slot->slotIndex + 1, text);
        break;
    case DEVICE_END_ABSENT:
        PrintAbsent(c, "HID Info", "HID ", "device", n);
        break;
    case DEVICE_END_MISSING_KEY:
        if (!SectionHasKeys(c->path, section))
            Print("  HID %d names section [%s], which does not exist (or is empty), which ends "
                  "the device list.\n",
                  n, section);
        else
            Print("  HID %d names section [%s], which has no \"%s\" (or it is empty), which ends "
                  "the device list. Usage, UsagePage, Vendor ID and Input Button Report ID are "
                  "needed.\n",
                  n, section, missingKey);
        PrintNeverRead(c, "HID Info", "HID ", n + 1);
        break;
    case DEVICE_END_TABLE_FULL:
        Print("  %d device slots are accepted, as many as the table holds.\n", MAX_DEVICE_SLOTS);
        PrintNeverRead(c, "HID Info", "HID ", n);
        break;
    }
}

void PrintSystem(const char* path) {
    char title[256] = {};
    DWORD length = GetPrivateProfileStringA("System", "AP Name", NULL, title, sizeof title, path);
    if (length == 0 || title[0] == '\0')
        Print("Window title: Quenvale Center (no \"AP Name\" in [System])\n");
    else
        Print("Window title: %s\n", title);
    int show = (int)GetPrivateProfileIntA("System", "Show Window", 0, path);
    Print("Show Window: %d (%s)\n", show,
          show ? "the diagnostic display is shown" : "the hook window stays hidden");
}

void PrintKeyTable(const LoadedConfig* config) {
    Print("\nKey table: %u entr%s, tried in this order:\n", keyTable.count,
          keyTable.count == 1 ? "y" : "ies");
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        char position[32] = {};
        AppendText(position, sizeof position, d->exactPosition ? "byte " : "bytes ");
        AppendDecimal(position, sizeof position, d->bytePosition);
        AppendText(position, sizeof position, d->exactPosition ? "" : "+");
        char reportId[16] = "any";
        if (d->checkReportId) {
            CopyText(reportId, sizeof reportId, "");
            AppendHex(reportId, sizeof reportId, d->reportId, 2);
        }
        Print("  Key %-3u device %-2u report ID %-3s %-9s %-19s %02X  key code 0x%04X (%u)\n",
              config->keyNumbers[i], d->deviceNumber, reportId, position, ModeText(d->compareMode),
              d->compareValue, d->keyCode, d->keyCode);
    }
}

void PrintDeviceTable(const LoadedConfig* config) {
    Print("\nDevice table: %u slot%s:\n", config->devices.count,
          config->devices.count == 1 ? "" : "s");
    char text[EXPLAIN_SIZE];
    for (uint16_t i = 0; i < config->devices.count; i++) {
        DescribeSlot(&config->devices.slots[i], text, sizeof text);
        Print("  device %u [%s]: %s\n", i + 1, config->sections[i], text);
    }
}

// Definitions that the library accepts but that can never fire.
int PrintWarnings(const LoadedConfig* config) {
    int warnings = 0;
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        if (SlotOfDevice(config, d->deviceNumber) != NULL)
            continue;
        if (warnings++ == 0)
            Print("\nWarnings:\n");
        Print("  Key %u names device %u, which no HID n configures: it never fires.\n",
              config->keyNumbers[i], d->deviceNumber);
    }
    return warnings;
}

} // namespace

int RunCheck(int argc, char** argv, const ToolOptions&) {
    if (argc > 1)
        return Complain("check takes at most one file (see qvtool --help)");
    char path[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "Quenvale.CFG", path, sizeof path))
        return EXIT_BAD_INPUT;
    if (!CheckReadable(path, "a configuration file"))
        return EXIT_BAD_INPUT;

    Print("Configuration file: %s\n", path);
    PrintSystem(path);
    Print("\nKey definitions, as read from [USB KeyCodes]:\n");
    CheckContext context = {path, false};
    ConfigObserver observer = {&context, OnKeyEntry, OnDeviceEntry};
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, &observer);
    PrintKeyTable(&config);
    PrintDeviceTable(&config);
    PrintWarnings(&config);
    if (starts) {
        Print("\nThe library would start with this file: %u key definition%s, %u device slot%s.\n",
              keyTable.count, keyTable.count == 1 ? "" : "s", config.devices.count,
              config.devices.count == 1 ? "" : "s");
        return EXIT_DONE;
    }
    Print("\nThe library would not start with this file: %s.\n",
          keyTable.count == 0 ? "no key definition is accepted" : "no device slot is accepted");
    return EXIT_NO;
}
