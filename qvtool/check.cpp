// `qvtool check [FILE]`: the configuration read by the library's own list
// readings, with every entry's fate explained as it is read, the effective
// key and device tables, the pitfalls the library passes over in silence,
// and whether the library would start with the file.
#include <windows.h>
#include <stdio.h>
#include "commands.h"
#include "config_file.h"
#include "explain.h"
#include "files.h"
#include "matcher.h"
#include "process_state.h"
#include "numbers.h"
#include "output.h"
#include "present_devices.h"
#include "../common/text.h"

namespace {

const char* const FIELD_NAMES[8] = {
    "device number",       "report-ID check", "report ID",     "byte position",
    "exact-position flag", "compare mode",    "compare value", "key code"};

enum { EXPLAIN_SIZE = 512 };

struct CheckContext {
    const char* path;  // full path of the file
    bool devicesBegun; // the heading of the device entries is printed
    int dropped;       // entries dropped
    int listsEnded;    // lists that end early (before keys the file has, or by a fault)
    int warnings;      // number and name warnings
    char linted[MAX_DEVICE_SLOTS][SECTION_NAME_SIZE]; // device sections read, numbers checked
    int lintedCount;
};

// "0x2345" for a hexadecimal field, "1" for the decimal one.
void ReadAsText(uint32_t value, unsigned base, char* text, size_t size) {
    text[0] = '\0';
    if (base == 16) {
        AppendText(text, size, "0x");
        AppendHex(text, size, value);
    } else {
        AppendDecimal(text, size, value);
    }
}

// One warning for a number that does not read cleanly: the text as typed
// and what the library makes of it.
void WarnNumber(CheckContext* c, const char* where, const char* text, size_t length, unsigned base,
                uint32_t widest) {
    NumberReading r = ReadNumberField(text, length, base, widest);
    if (r.problem == NUMBER_CLEAN)
        return;
    // The text as typed, without the blanks the reading passes over.
    while (length > 0 && (*text == ' ' || *text == '\t')) {
        text++;
        length--;
    }
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        length--;
    char typed[KEY_VALUE_SIZE] = {};
    for (size_t i = 0; i < length && i + 1 < sizeof typed; i++)
        typed[i] = text[i];
    char reads[24];
    ReadAsText(r.stored, base, reads, sizeof reads);
    c->warnings++;
    Print("    Warning: %s \"%s\" %s: it reads as %s.\n", where, typed,
          NumberProblemText(r.problem), reads);
}

// The fields the library read before it took or left the entry: `read`
// of them.
void WarnKeyNumbers(CheckContext* c, const char* value, int read) {
    const char* starts[KEY_FIELD_COUNT];
    size_t lengths[KEY_FIELD_COUNT];
    int n = SplitKeyFields(value, starts, lengths);
    if (n > read)
        n = read;
    for (int i = 0; i < n; i++) {
        char where[64] = "field ";
        AppendDecimal(where, sizeof where, (uint32_t)i + 1);
        AppendText(where, sizeof where, " (");
        AppendText(where, sizeof where, KeyFields[i].name);
        AppendText(where, sizeof where, ")");
        WarnNumber(c, where, starts[i], lengths[i], KeyFields[i].base, KeyFields[i].widest);
    }
}

const char* const DEVICE_KEYS[6] = {
    "Usage", "UsagePage", "Vendor ID", "Product ID", "Input Button Report ID", "Simulate KeyUp"};
const uint32_t DEVICE_KEY_WIDEST[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFFFFFFFF};

// The numbers of a device section, once per section however many HID n
// name it.
void WarnDeviceNumbers(CheckContext* c, const char* section) {
    for (int i = 0; i < c->lintedCount; i++) {
        if (lstrcmpiA(c->linted[i], section) == 0)
            return;
    }
    if (c->lintedCount < MAX_DEVICE_SLOTS)
        CopyText(c->linted[c->lintedCount++], SECTION_NAME_SIZE, section);
    for (int k = 0; k < 6; k++) {
        char value[DEVICE_VALUE_SIZE] = {};
        ReadProfileValue((void*)c->path, section, DEVICE_KEYS[k], value, sizeof value);
        if (value[0] == '\0')
            continue;
        char where[64] = "\"";
        AppendText(where, sizeof where, DEVICE_KEYS[k]);
        AppendText(where, sizeof where, "\"");
        WarnNumber(c, where, value, TextLength(value), 16, DEVICE_KEY_WIDEST[k]);
    }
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
    AppendText(text, size, CompareModeText(d->compareMode));
    AppendText(text, size, " ");
    AppendHex(text, size, d->compareValue, 2);
    AppendText(text, size, ", key code 0x");
    AppendHex(text, size, d->keyCode, 4);
    AppendText(text, size, " (");
    AppendDecimal(text, size, d->keyCode);
    AppendText(text, size, ")");
}

// ", nearest: [USB Key Codes]" when the file has a section whose name is
// a near miss of `section`; "" otherwise.
void NearestSection(const char* path, const char* section, char* text, size_t size) {
    text[0] = '\0';
    char* names = ReadSectionNames(path);
    for (const char* name = names; name != NULL && *name != '\0'; name += TextLength(name) + 1) {
        const char* candidate[1] = {section};
        if (NearestName(name, candidate, 1) == 0) {
            CopyText(text, size, " (the file has [");
            AppendText(text, size, name);
            AppendText(text, size, "], a different name)");
            break;
        }
    }
    FreeNames(names);
}

// "Key 7 and later are never read" and the keys of those numbers that the
// file holds, which the integrator may believe in force.
// A list that a fault ends ends early; a full table only when the file has
// more.
void PrintNeverRead(CheckContext* c, const char* section, const char* prefix, int from,
                    bool fault = true) {
    Print("    %s%d and later are never read.\n", prefix, from);
    char present[EXPLAIN_SIZE];
    bool later = ListNumberedKeysAfter(c->path, section, prefix, from - 1, present, sizeof present);
    if (later)
        Print("    Present in [%s] but never read: %s.\n", section, present);
    if (fault || later)
        c->listsEnded++;
}

// The first absent number ends a list; numbers after a gap are never read.
void PrintAbsent(CheckContext* c, const char* section, const char* prefix, const char* list,
                 int n) {
    Print("  %s%d is absent (or empty), which ends the %s list.\n", prefix, n, list);
    if (!SectionHasKeys(c->path, section)) {
        char nearest[SECTION_NAME_SIZE + 40] = {};
        NearestSection(c->path, section, nearest, sizeof nearest);
        Print("    The file has no section [%s] (or it is empty)%s.\n", section, nearest);
    }
    // "Key3" for "Key 3": the name the integrator meant, written another way.
    char* names = ReadKeyNames(c->path, section);
    for (const char* k = names; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
        if (NumberedNearMiss(k, prefix) == n)
            Print("    The file has \"%s\", which is not the name \"%s%d\" (see the warnings).\n",
                  k, prefix, n);
    }
    FreeNames(names);
    char present[EXPLAIN_SIZE];
    bool later = ListNumberedKeysAfter(c->path, section, prefix, n, present, sizeof present);
    if (later)
        Print("    Present but never read: %s. The numbers must run on from %s1 without a "
              "gap.\n",
              present, prefix);
    if (later || n == 1)
        c->listsEnded++;
}

void OnKeyEntry(void* context, int n, const char* value, KeyEntryStatus status, int missingField,
                const KeyDefinition* entry) {
    CheckContext* c = (CheckContext*)context;
    char text[EXPLAIN_SIZE];
    char field[KEY_VALUE_SIZE];
    char name[KEY_NAME_SIZE];
    KeyRemark(value, name, sizeof name);
    switch (status) {
    case KEY_ACCEPTED:
        DescribeKey(entry, text, sizeof text);
        if (name[0] != '\0')
            Print("  Key %d: %s, named \"%s\"\n", n, text, name);
        else
            Print("  Key %d: %s\n", n, text);
        break;
    case KEY_DROPPED_ZERO:
        c->dropped++;
        KeyFieldText(value, 6, field, sizeof field);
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
        KeyFieldText(value, 5, field, sizeof field);
        uint32_t written = ParseNumber(field, 16);
        if (written != (uint8_t)written)
            Print("  Key %d has compare mode \"%s\", read as 0x%X and taken as %u (its low byte), "
                  "which ends the key list.\n",
                  n, field, (unsigned)written, (unsigned)(uint8_t)written);
        else
            Print("  Key %d has compare mode \"%s\" (read as 0x%X, %u), which ends the key list. "
                  "Modes: 0 equal, 1 any bit, 2 no bit.\n",
                  n, field, (unsigned)written, (unsigned)written);
        if (HasEmptyField(value))
            PrintShiftNote(value);
        PrintNeverRead(c, "USB KeyCodes", "Key ", n + 1);
        break;
    }
    case KEY_END_TABLE_FULL:
        Print("  %d key definitions are accepted, as many as the table holds.\n",
              MAX_KEY_DEFINITIONS);
        PrintNeverRead(c, "USB KeyCodes", "Key ", n, false);
        break;
    }
    int read = status == KEY_ACCEPTED       ? 8
               : status == KEY_DROPPED_ZERO ? 7
               : status == KEY_END_BAD_MODE ? 6
               : status == KEY_END_MISSING  ? (missingField <= 6 ? 0 : missingField - 1)
                                            : 0;
    WarnKeyNumbers(c, value, read);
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
        WarnDeviceNumbers(c, section);
        break;
    case DEVICE_END_ABSENT:
        PrintAbsent(c, "HID Info", "HID ", "device", n);
        break;
    case DEVICE_END_MISSING_KEY:
        if (!SectionHasKeys(c->path, section)) {
            char nearest[SECTION_NAME_SIZE + 40] = {};
            NearestSection(c->path, section, nearest, sizeof nearest);
            Print("  HID %d names section [%s], which does not exist (or is empty)%s, which ends "
                  "the device list.\n",
                  n, section, nearest);
        } else {
            Print("  HID %d names section [%s], which has no \"%s\" (or it is empty), which ends "
                  "the device list. Usage, UsagePage, Vendor ID and Input Button Report ID are "
                  "needed.\n",
                  n, section, missingKey);
            WarnDeviceNumbers(c, section);
        }
        PrintNeverRead(c, "HID Info", "HID ", n + 1);
        break;
    case DEVICE_END_TABLE_FULL:
        Print("  %d device slots are accepted, as many as the table holds.\n", MAX_DEVICE_SLOTS);
        PrintNeverRead(c, "HID Info", "HID ", n, false);
        break;
    }
}

void PrintSystem(const char* path) {
    char title[256] = {};
    DWORD length = GetPrivateProfileStringA("System", "AP Name", NULL, title, sizeof title, path);
    if (length == 0 || title[0] == '\0')
        Print("Window title: %s (no \"AP Name\" in [System])\n", DEFAULT_WINDOW_TITLE);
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
              config->keyNumbers[i], d->deviceNumber, reportId, position,
              CompareModeText(d->compareMode), d->compareValue, d->keyCode, d->keyCode);
    }
}

// Which present interface binding would give each slot, and for a slot
// that none fits, the closest one and what differs.
void PrintPresentBindings(const LoadedConfig* config) {
    if (config->devices.count == 0)
        return;
    Print("\nBinding, with the HID interfaces present now:\n");
    PresentDevices present;
    if (!ListPresentDevices(&present)) {
        Print("  The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return;
    }
    PrintBindingDiagnosis(config, &present, "  ");
    ReleasePresentDevices(&present, -1);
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

// Definitions that the library accepts but that can never fire: one
// warning per device number, however many keys name it.
int PrintNoDevice(const LoadedConfig* config, bool* headed) {
    int problems = 0;
    static bool told[0x10000];
    ZeroMemory(told, sizeof told);
    for (uint16_t i = 0; i < keyTable.count; i++) {
        uint16_t device = keyTable.entries[i].deviceNumber;
        if (SlotOfDevice(config, device) != NULL || told[device])
            continue;
        told[device] = true;
        char keys[MAX_KEY_DEFINITIONS * 5] = {}; // every key number, ", " between
        int count = 0;
        for (uint16_t k = i; k < keyTable.count; k++) {
            if (keyTable.entries[k].deviceNumber != device)
                continue;
            if (count++ > 0)
                AppendText(keys, sizeof keys, ", ");
            AppendDecimal(keys, sizeof keys, config->keyNumbers[k]);
        }
        if (!*headed) {
            *headed = true;
            Print("\nWarnings:\n");
        }
        problems++;
        if (count == 1)
            Print("  Key %s names device %u, which no HID n configures: it never fires.\n", keys,
                  device);
        else
            Print("  Keys %s name device %u, which no HID n configures: they never fire.\n", keys,
                  device);
    }
    return problems;
}

void WarnName(CheckContext* c, bool* headed, const char* text) {
    if (!*headed) {
        *headed = true;
        Print("\nWarnings:\n");
    }
    c->warnings++;
    Print("  %s\n", text);
}

// Names that look like the system's own but are never read: numbered keys
// written another way ("Key3"), misspelt keys of the device sections and of
// [System], and misspelt sections. The profile call matches names in any
// letter case, so only other differences count.
void PrintNearMisses(CheckContext* c, bool* headed) {
    static const char* const SYSTEM_KEYS[2] = {"AP Name", "Show Window"};
    static const char* const listed[3] = {"System", "USB KeyCodes", "HID Info"};
    char text[EXPLAIN_SIZE];
    char* sections = ReadSectionNames(c->path);
    for (const char* s = sections; s != NULL && *s != '\0'; s += TextLength(s) + 1) {
        // Device sections: those that HID n entries named and that were read.
        bool device = false;
        for (int i = 0; i < c->lintedCount && !device; i++)
            device = lstrcmpiA(c->linted[i], s) == 0;
        bool known = device;
        for (int i = 0; i < 3 && !known; i++)
            known = lstrcmpiA(listed[i], s) == 0;
        if (!known) {
            int nearestIndex = NearestName(s, listed, 3);
            if (nearestIndex >= 0) {
                snprintf(text, sizeof text, "[%s] is never read: the section is [%s].", s,
                         listed[nearestIndex]);
                WarnName(c, headed, text);
            }
        }
        const char* prefix = lstrcmpiA(s, "USB KeyCodes") == 0 ? "Key "
                             : lstrcmpiA(s, "HID Info") == 0   ? "HID "
                                                               : NULL;
        char* keys = ReadKeyNames(c->path, s);
        for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
            const char* meant = NULL;
            char numbered[24] = {};
            if (prefix != NULL) {
                int n = NumberedNearMiss(k, prefix);
                if (n > 0) {
                    CopyText(numbered, sizeof numbered, prefix);
                    AppendDecimal(numbered, sizeof numbered, (uint32_t)n);
                    meant = numbered;
                }
            } else if (device) {
                int nearestIndex = NearestName(k, DEVICE_KEYS, 6);
                meant = nearestIndex >= 0 ? DEVICE_KEYS[nearestIndex] : NULL;
            } else if (lstrcmpiA(s, "System") == 0) {
                int nearestIndex = NearestName(k, SYSTEM_KEYS, 2);
                meant = nearestIndex >= 0 ? SYSTEM_KEYS[nearestIndex] : NULL;
            }
            if (meant == NULL)
                continue;
            snprintf(text, sizeof text, "\"%s\" in [%s] is never read: the library reads \"%s\".",
                     k, s, meant);
            WarnName(c, headed, text);
        }
        FreeNames(keys);
    }
    FreeNames(sections);
}

} // namespace

int RunCheck(int argc, char** argv, const ToolOptions& options) {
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
    static CheckContext context;
    ZeroMemory(&context, sizeof context);
    context.path = path;
    ConfigObserver observer = {&context, OnKeyEntry, OnDeviceEntry};
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, &observer);
    PrintKeyTable(&config);
    PrintDeviceTable(&config);
    PrintPresentBindings(&config);
    bool headed = false;
    int noDevice = PrintNoDevice(&config, &headed);
    PrintNearMisses(&context, &headed);

    int problems = context.dropped + context.listsEnded + noDevice + context.warnings;
    if (problems == 0) {
        Print("\nNo problems found.\n");
    } else {
        char summary[EXPLAIN_SIZE] = {};
        struct Part {
            int count;
            const char* one;
            const char* many;
        } parts[] = {
            {context.dropped, "entry dropped", "entries dropped"},
            {context.listsEnded, "list ends early", "lists end early"},
            {noDevice, "device number that no HID n configures",
             "device numbers that no HID n configures"},
            {context.warnings, "warning", "warnings"},
        };
        for (const Part& p : parts) {
            if (p.count == 0)
                continue;
            if (summary[0] != '\0')
                AppendText(summary, sizeof summary, ", ");
            AppendDecimal(summary, sizeof summary, (uint32_t)p.count);
            AppendText(summary, sizeof summary, " ");
            AppendText(summary, sizeof summary, p.count == 1 ? p.one : p.many);
        }
        Print("\n%d problem%s: %s.\n", problems, problems == 1 ? "" : "s", summary);
    }
    if (starts) {
        Print("The library would start with this file: %u key definition%s, %u device slot%s.\n",
              keyTable.count, keyTable.count == 1 ? "" : "s", config.devices.count,
              config.devices.count == 1 ? "" : "s");
    } else {
        Print("The library would not start with this file: %s.\n",
              keyTable.count == 0 ? "no key definition is accepted" : "no device slot is accepted");
    }
    if (!starts)
        return EXIT_NO;
    if (options.strict && problems > 0) {
        Print("--strict: the problems above make the answer no.\n");
        return EXIT_NO;
    }
    return EXIT_DONE;
}
