// `qvtool check [FILE]`: the configuration read by the library's own list
// readings, with every entry's fate explained as it is read, the effective
// key and device tables, the pitfalls the library passes over in silence,
// and whether the library would start with the file.
#include <windows.h>
#include <stdio.h>
#include <string.h>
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

// "Warning: ..." under an entry, counted.
void WarnUnder(CheckContext* c, const char* text) {
    c->warnings++;
    Print("    Warning: %s\n", text);
}

// A value the library reads and "#" in it: "#" is no comment character,
// so what follows it belongs to the value. `what` names the value.
void WarnHash(CheckContext* c, const char* text, size_t length, const char* what) {
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '#')
            continue;
        size_t end = length;
        while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            end--;
        char hashed[KEY_VALUE_SIZE] = {};
        for (size_t k = 0; i + k < end && k + 1 < sizeof hashed; k++)
            hashed[k] = text[i + k];
        char message[EXPLAIN_SIZE];
        snprintf(message, sizeof message,
                 "\"#\" starts no remark: only \";\" does, so \"%s\" is part of %s.", hashed, what);
        WarnUnder(c, message);
        return;
    }
}

// The length of the whole value of a key, with the value into `full`
// (FULL_VALUE_SIZE bytes).
uint32_t ReadWholeValue(const wchar_t* path, const char* section, const char* key, char* full) {
    full[0] = '\0';
    return ReadProfileValue((void*)path, section, key, full, FULL_VALUE_SIZE);
}

// The whole value of "<prefix><n>" ("Key 3", "HID 1") and its length.
uint32_t ReadWholeEntry(const wchar_t* path, const char* section, const char* prefix, int n,
                        char* full) {
    char name[16] = {};
    CopyText(name, sizeof name, prefix);
    AppendDecimal(name, sizeof name, (uint32_t)n);
    return ReadWholeValue(path, section, name, full);
}

// A value that the library's buffer of `bufferSize` bytes cuts, said as
// cut: where the part `what` ends for the library, and what of it is lost
// (the value up to `end`).
void WarnCut(CheckContext* c, const char* full, uint32_t length, uint32_t bufferSize,
             const char* what, uint32_t end) {
    uint32_t kept = bufferSize - 1;
    if (length <= kept || end <= kept)
        return;
    // The last characters read and the first ones lost, blanks left out.
    uint32_t keptEnd = kept;
    while (keptEnd > 0 && (full[keptEnd - 1] == ' ' || full[keptEnd - 1] == '\t'))
        keptEnd--;
    uint32_t lostStart = kept;
    while (lostStart < end && (full[lostStart] == ' ' || full[lostStart] == '\t'))
        lostStart++;
    char tail[24] = {}, lost[24] = {};
    uint32_t from = keptEnd > 16 ? keptEnd - 16 : 0;
    for (uint32_t i = from, k = 0; i < keptEnd && k + 1 < sizeof tail; i++, k++)
        tail[k] = full[i];
    for (uint32_t i = lostStart, k = 0; i < end && k + 1 < 17; i++, k++)
        lost[k] = full[i];
    char message[EXPLAIN_SIZE];
    snprintf(message, sizeof message,
             "the value is %u characters long, and the library reads only its first %u: %s is "
             "cut after \"...%s\", and \"%s%s\" is never read.",
             (unsigned)length, (unsigned)kept, what, tail, lost, end - lostStart > 16 ? "..." : "");
    WarnUnder(c, message);
}

// Where the definition of a Key n value ends: its ";" after any at the
// start, or the end of the value.
size_t DefinitionEnd(const char* value) {
    size_t i = 0;
    while (value[i] == ';')
        i++;
    while (value[i] != '\0' && value[i] != ';')
        i++;
    return i;
}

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
        static char full[FULL_VALUE_SIZE];
        uint32_t length = ReadWholeValue(c->path, section, DEVICE_KEYS[k], full);
        WarnCut(c, full, length, DEVICE_VALUE_SIZE, where, length);
        WarnHash(c, value, TextLength(value), "the value");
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
    const char* separator = OtherFieldSeparator(value);
    if (separator != NULL && !HasEmptyField(value)) {
        Print("    Fields are separated by commas; this definition separates them with %s, "
              "which makes them one field.\n",
              separator);
        return;
    }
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
void NearestSection(const wchar_t* path, const char* section, char* text, size_t size) {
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
        Print("    The file has no section [%s] (or it is empty)%s%s.\n", section, nearest,
              c->utf16 ? ": it looks like UTF-16 without a byte-order mark (see the warning "
                         "at the top)"
                       : "");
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

void OnKeyEntry(void* context, int n, const char* value, const KeyValueResult* result,
                const KeyDefinition* entry) {
    CheckContext* c = (CheckContext*)context;
    KeyEntryStatus status = result->status;
    int missingField = result->missingField;
    char text[EXPLAIN_SIZE];
    char field[KEY_VALUE_SIZE];
    char name[KEY_NAME_SIZE];
    KeyRemark(value, name, sizeof name);
    // A definition longer than the library's buffer ends where the buffer
    // does; a remark cut short does no harm.
    static char full[FULL_VALUE_SIZE];
    uint32_t fullLength = status == KEY_END_TABLE_FULL || status == KEY_END_ABSENT
                              ? 0
                              : ReadWholeEntry(c->path, "USB KeyCodes", "Key ", n, full);
    bool cut = fullLength >= KEY_VALUE_SIZE && DefinitionEnd(full) > KEY_VALUE_SIZE - 1;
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
        if (!cut)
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
    if (cut)
        WarnCut(c, full, fullLength, KEY_VALUE_SIZE, "its definition",
                (uint32_t)DefinitionEnd(full));
    WarnHash(c, value, DefinitionEnd(value), "the definition");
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
    static char full[FULL_VALUE_SIZE];
    uint32_t fullLength = status == DEVICE_END_TABLE_FULL || status == DEVICE_END_ABSENT
                              ? 0
                              : ReadWholeEntry(c->path, "HID Info", "HID ", n, full);
    switch (status) {
    case DEVICE_ACCEPTED:
        DescribeSlot(slot, text, sizeof text);
        Print("  HID %d=%s: device %d, %s\n", n, section, slot->slotIndex + 1, text);
        WarnCut(c, full, fullLength, SECTION_NAME_SIZE, "the section name", fullLength);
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
            WarnCut(c, full, fullLength, SECTION_NAME_SIZE, "the section name", fullLength);
            WarnHash(c, section, TextLength(section), "the section name");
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

void PrintSystem(CheckContext* c) {
    const wchar_t* path = c->path;
    char title[256] = {};
    uint32_t length = ReadProfileValue((void*)path, "System", "AP Name", title, sizeof title);
    if (length == 0 || title[0] == '\0')
        Print("Window title: %s (no \"AP Name\" in [System])\n", DEFAULT_WINDOW_TITLE);
    else
        Print("Window title: %s\n", title);
    int show = ReadShowWindowValue(path);
    const char* shown = show ? "the diagnostic display is shown" : "the hook window stays hidden";
    Print("Show Window: %d (%s)\n", show, shown);
    // The integer call reads a decimal number and gives "yes" or "on" as 0,
    // while check warns about the same word in a device section.
    char value[DEVICE_VALUE_SIZE] = {};
    ReadProfileValue((void*)path, "System", "Show Window", value, sizeof value);
    NumberReading r = ReadNumberField(value, TextLength(value), 10, 0xFFFFFFFF);
    if (value[0] != '\0' && r.problem != NUMBER_CLEAN && r.problem != NUMBER_TOO_WIDE &&
        r.problem != NUMBER_NEGATIVE) {
        char message[EXPLAIN_SIZE];
        snprintf(message, sizeof message,
                 "\"Show Window\" \"%s\" is not a decimal number: the library reads it as %d, "
                 "so %s. Write 1 or 0.",
                 value, show, shown);
        WarnUnder(c, message);
    }
    WarnHash(c, value, TextLength(value), "the value");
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
// that none fits, the closest one and what differs; what binding gives
// each slot into `binding`.
void PrintPresentBindings(CheckContext* c, const LoadedConfig* config, PresentBinding* binding) {
    ZeroMemory(binding, sizeof *binding);
    if (config->devices.count == 0)
        return;
    Print("\nBinding, with the HID interfaces present now:\n");
    PresentDevices present;
    if (!ListPresentDevices(&present)) {
        Print("  The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return;
    }
    // A shared interface is told among the warnings, where it is counted.
    PrintBindingDiagnosis(config, &present, "  ", false);
    FindSlotBindings(config, &present, &binding->bound);
    for (uint16_t i = 0; i < config->devices.count; i++) {
        SlotInterface* s = &binding->slots[i];
        long index = binding->bound.index[i];
        if (index < 0) {
            c->unbound++;
            continue;
        }
        const HidDeviceInfo* d = &present.records[index];
        s->reportLength = d->caps.InputReportByteLength;
        for (USHORT b = 0; b < d->caps.NumberInputButtonCaps && d->inputButtonCaps != NULL; b++) {
            uint8_t id = d->inputButtonCaps[b].ReportID;
            bool known = false;
            for (int k = 0; k < s->reportIdCount; k++)
                known = known || s->reportIds[k] == id;
            if (!known && s->reportIdCount < MAX_REPORT_IDS)
                s->reportIds[s->reportIdCount++] = id;
        }
    }
    ReleasePresentDevices(&present, -1);
}

// How the reports of a device number look: those of its bound interface,
// or, with none bound, what its section says (the report ID, any length).
// `source` names where it comes from. False when no HID n configures it.
bool ViewOfDevice(const LoadedConfig* config, const PresentBinding* binding, uint32_t device,
                  DeviceView* view, char* source, size_t size) {
    const DeviceSlot* slot = SlotOfDevice(config, device);
    if (slot == NULL)
        return false;
    const SlotInterface* s = &binding->slots[device - 1];
    long index = binding->bound.index[device - 1];
    source[0] = '\0';
    if (binding->bound.listed && index >= 0 && s->reportIdCount > 0) {
        view->reportLength = s->reportLength;
        view->reportIds = s->reportIds;
        view->reportIdCount = s->reportIdCount;
        AppendText(source, size, "its interface ");
        AppendDecimal(source, size, (uint32_t)index + 1);
    } else {
        view->reportLength = 0;
        view->reportIds = &slot->inputReportId;
        view->reportIdCount = 1;
        AppendText(source, size, "its section [");
        AppendText(source, size, config->sections[device - 1]);
        AppendText(source, size, "]");
    }
    return true;
}

void AppendReportIds(char* text, size_t size, const DeviceView* view) {
    for (int i = 0; i < view->reportIdCount; i++) {
        if (i > 0)
            AppendText(text, size, i + 1 == view->reportIdCount ? " or " : ", ");
        AppendHex(text, size, view->reportIds[i], 2);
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

void PrintWarningLine(CheckContext* c, const char* text) {
    if (!c->headed) {
        c->headed = true;
        Print("\nWarnings:\n");
    }
    Print("  %s\n", text);
}

void Warn(CheckContext* c, const char* text) {
    c->warnings++;
    PrintWarningLine(c, text);
}

// Definitions that the library accepts but that can never fire: one
// warning per device number, however many keys name it.
int PrintNoDevice(CheckContext* c, const LoadedConfig* config) {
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
        problems++;
        char text[sizeof keys + 96];
        if (count == 1)
            snprintf(text, sizeof text,
                     "Key %s names device %u, which no HID n configures: it never fires.", keys,
                     device);
        else
            snprintf(text, sizeof text,
                     "Keys %s name device %u, which no HID n configures: they never fire.", keys,
                     device);
        PrintWarningLine(c, text);
    }
    return problems;
}

// Definitions that no report of their device can match, judged against
// the interface bound to the device, or its section when none is.
void PrintNeverFiring(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding) {
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        DeviceView view;
        char source[SECTION_NAME_SIZE + 32];
        if (!ViewOfDevice(config, binding, d->deviceNumber, &view, source, sizeof source))
            continue;
        NeverFireReason reason = WhyNeverFires(d, &view);
        if (reason == FIRES_SOMETIMES)
            continue;
        char ids[64] = {};
        AppendReportIds(ids, sizeof ids, &view);
        bool noIds = view.reportIdCount == 1 && view.reportIds[0] == 0;
        unsigned device = d->deviceNumber;
        char why[EXPLAIN_SIZE] = {};
        switch (reason) {
        case NEVER_REPORT_ID:
            if (noIds)
                snprintf(why, sizeof why,
                         "it asks for report ID %02X, and device %u has no report IDs (%s): byte 0 "
                         "of its reports is always 00",
                         d->reportId, device, source);
            else
                snprintf(why, sizeof why,
                         "it asks for report ID %02X, and the reports of device %u start with %s "
                         "(%s)",
                         d->reportId, device, ids, source);
            break;
        case NEVER_BEYOND_REPORT: {
            unsigned length = view.reportLength;
            snprintf(why, sizeof why,
                     "it tests byte %u, and the reports of device %u are %u byte%s long (%s), so "
                     "their last byte is byte %u",
                     d->bytePosition, device, length, Plural(length, "", "s"), source, length - 1);
            break;
        }
        case NEVER_NO_BIT_OF_FF:
            snprintf(why, sizeof why,
                     "mode 2 with FF asks for a byte with none of the bits of FF, which only a "
                     "zero byte is, and a zero byte never matches");
            break;
        default:
            if (noIds)
                snprintf(why, sizeof why,
                         "it tests byte 0 alone, which is always 00 on device %u, a device "
                         "without report IDs (%s), and a zero byte never matches",
                         device, source);
            else
                snprintf(why, sizeof why,
                         "it tests byte 0 alone, which is always the report ID (%s on device %u, "
                         "%s), and that is not %s %02X",
                         ids, device, source, CompareModeText(d->compareMode), d->compareValue);
            break;
        }
        char label[KEY_NAME_SIZE + 16] = {};
        AppendKeyLabel(label, sizeof label, config, i);
        char text[EXPLAIN_SIZE + sizeof label];
        snprintf(text, sizeof text, "%s can never fire: %s.", label, why);
        c->neverFire++;
        PrintWarningLine(c, text);
    }
}

// Later HID n entries on the interface of an earlier one: the interface
// has one reader, whose reports carry the earlier entry's device number.
void PrintSharedInterfaces(CheckContext* c, const LoadedConfig* config,
                           const PresentBinding* binding) {
    static char text[SHARED_INTERFACE_TEXT_SIZE];
    for (uint16_t i = 1; i < config->devices.count; i++) {
        if (DescribeSharedInterface(config, &binding->bound, i, text, sizeof text))
            Warn(c, text);
    }
}

// Definitions whose press fires other definitions of the same device too:
// one button that gives several key codes. A press that another one's line
// fired, and that is the same report, adds nothing to that line.
void PrintSameReport(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding) {
    static bool told[MAX_KEY_DEFINITIONS][MAX_KEY_DEFINITIONS];
    static uint8_t presses[MAX_KEY_DEFINITIONS][MAX_REPORT_LENGTH];
    static uint32_t pressLengths[MAX_KEY_DEFINITIONS]; // 0: it never fires
    ZeroMemory(told, sizeof told);
    for (uint16_t a = 0; a < keyTable.count; a++) {
        uint16_t device = keyTable.entries[a].deviceNumber;
        DeviceView view;
        char source[SECTION_NAME_SIZE + 32];
        pressLengths[a] = 0;
        if (ViewOfDevice(config, binding, device, &view, source, sizeof source) &&
            SharedWith(config, &binding->bound, (uint16_t)(device - 1)) < 0 &&
            !PressReport(&keyTable.entries[a], &view, presses[a], &pressLengths[a]))
            pressLengths[a] = 0;
    }
    for (uint16_t a = 0; a < keyTable.count; a++) {
        uint32_t count = pressLengths[a];
        bool repeated = false;
        for (uint16_t o = 0; o < a && !repeated; o++)
            repeated = told[o][a] && pressLengths[o] == count &&
                       memcmp(presses[o], presses[a], count) == 0;
        if (count == 0 || repeated)
            continue;
        uint16_t device = keyTable.entries[a].deviceNumber;
        uint16_t also[MAX_KEY_DEFINITIONS];
        int fired = 0;
        for (uint16_t b = 0; b < keyTable.count; b++) {
            if (b == a || told[a][b] || keyTable.entries[b].deviceNumber != device ||
                ExplainMatch(&keyTable.entries[b], device, presses[a], count).matches == 0)
                continue;
            told[a][b] = told[b][a] = true;
            also[fired++] = b;
        }
        if (fired == 0)
            continue;
        static char others[MAX_KEY_DEFINITIONS * 10];
        others[0] = '\0';
        AppendKeyNumbers(others, sizeof others, config, also, fired);
        char bytes[3 * MAX_REPORT_LENGTH + 8];
        FormatBytes(presses[a], count, bytes, sizeof bytes);
        char label[KEY_NAME_SIZE + 16] = {};
        AppendKeyLabel(label, sizeof label, config, a);
        static char text[sizeof others + sizeof bytes * 2 + EXPLAIN_SIZE];
        snprintf(text, sizeof text,
                 "The press of %s, the report %s of device %u, fires %s as well: one button "
                 "gives %s key codes (qvtool try %u %s shows them).",
                 label, bytes, device, others, fired == 1 ? "two" : "several", device, bytes);
        Warn(c, text);
    }
}

// Key codes that several definitions give: the client cannot tell such
// keys apart. One function on several devices, each definition on a device
// of its own and all of them bearing one name, is what the docs ask for.
void PrintSameKeyCode(CheckContext* c, const LoadedConfig* config) {
    for (uint16_t i = 0; i < keyTable.count; i++) {
        uint16_t code = keyTable.entries[i].keyCode;
        bool earlier = false;
        for (uint16_t e = 0; e < i && !earlier; e++)
            earlier = keyTable.entries[e].keyCode == code;
        if (earlier)
            continue;
        uint16_t same[MAX_KEY_DEFINITIONS];
        int count = 0;
        bool oneFunction = config->keyNames[i][0] != '\0';
        for (uint16_t k = i; k < keyTable.count; k++) {
            if (keyTable.entries[k].keyCode != code)
                continue;
            oneFunction = oneFunction && lstrcmpA(config->keyNames[k], config->keyNames[i]) == 0;
            for (int e = 0; e < count && oneFunction; e++)
                oneFunction =
                    keyTable.entries[same[e]].deviceNumber != keyTable.entries[k].deviceNumber;
            same[count++] = k;
        }
        static char labels[MAX_KEY_DEFINITIONS * (KEY_NAME_SIZE + 16)];
        labels[0] = '\0';
        for (int k = 0; k < count; k++) {
            AppendText(labels, sizeof labels, ListSeparator(k, count));
            AppendKeyLabel(labels, sizeof labels, config, same[k]);
        }
        if (count < 2 || oneFunction)
            continue;
        static char text[sizeof labels + EXPLAIN_SIZE];
        snprintf(text, sizeof text,
                 "%s give the same key code 0x%04X: the client cannot tell them apart. Keep one "
                 "code per function (one function on several devices, named alike, may share "
                 "it).",
                 labels, code);
        Warn(c, text);
    }
}

// The sections the library reads: [System], [USB KeyCodes], [HID Info] and
// the device sections that HID n entries named.
const char* const LISTED_SECTIONS[3] = {"System", "USB KeyCodes", "HID Info"};

// A section that HID n entries named and that was read.
bool IsDeviceSection(const CheckContext* c, const char* name) {
    for (int i = 0; i < c->lintedCount; i++) {
        if (lstrcmpiA(c->linted[i], name) == 0)
            return true;
    }
    return false;
}

bool IsReadSection(const CheckContext* c, const char* name) {
    for (const char* l : LISTED_SECTIONS) {
        if (lstrcmpiA(l, name) == 0)
            return true;
    }
    return IsDeviceSection(c, name);
}

// Two names as the profile calls match them, in any letter case. An ASCII
// letter that differs settles nearly every pair at once, which matters
// for a section of thousands of keys; from the first byte beyond ASCII
// on (a double-byte character's trail byte may look like ASCII), the code
// page's own comparison decides.
bool SameProfileName(const char* a, const char* b) {
    for (size_t i = 0;; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 0x80 || y >= 0x80)
            break;
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
        if (x == '\0')
            break;
    }
    return lstrcmpiA(a, b) == 0;
}

// How often the name at `at` occurs in a list of names (in any letter
// case), and how often before `at`.
int Occurrences(const char* names, const char* at, int* before) {
    int all = 0;
    *before = 0;
    for (const char* n = names; *n != '\0'; n += TextLength(n) + 1) {
        if (!SameProfileName(n, at))
            continue;
        all++;
        if (n < at)
            (*before)++;
    }
    return all;
}

// Sections and keys that the file has more than once: the profile calls
// read the first of equal names (in any letter case), and the rest is lost.
void PrintDuplicates(CheckContext* c) {
    char text[EXPLAIN_SIZE + KEY_VALUE_SIZE];
    char* sections = ReadSectionNames(c->path);
    for (const char* s = sections; s != NULL && *s != '\0'; s += TextLength(s) + 1) {
        int before = 0;
        int count = Occurrences(sections, s, &before);
        if (!IsReadSection(c, s) || before > 0)
            continue;
        if (count > 1) {
            snprintf(text, sizeof text,
                     "[%s] appears %d times: the library reads only the first, so the keys of "
                     "the later ones are never read.",
                     s, count);
            Warn(c, text);
        }
        char* keys = ReadKeyNames(c->path, s);
        for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
            int keyBefore = 0;
            int keyCount = Occurrences(keys, k, &keyBefore);
            if (keyCount < 2 || keyBefore > 0)
                continue;
            char value[KEY_VALUE_SIZE] = {};
            ReadProfileValue((void*)c->path, s, k, value, sizeof value);
            snprintf(text, sizeof text,
                     "\"%s\" appears %d times in [%s]: the library reads only the first "
                     "(\"%s\"), and the later ones are lost.",
                     k, keyCount, s, value);
            Warn(c, text);
        }
        FreeNames(keys);
    }
    FreeNames(sections);
}

// Names that look like the system's own but are never read: numbered keys
// written another way ("Key3"), misspelt keys of the device sections and of
// [System], and misspelt sections. The profile call matches names in any
// letter case, so only other differences count.
void PrintNearMisses(CheckContext* c) {
    static const char* const SYSTEM_KEYS[2] = {"AP Name", "Show Window"};
    char text[EXPLAIN_SIZE];
    char* sections = ReadSectionNames(c->path);
    for (const char* s = sections; s != NULL && *s != '\0'; s += TextLength(s) + 1) {
        // A later section of an earlier name is never read (see the duplicates).
        int before = 0;
        Occurrences(sections, s, &before);
        if (before > 0)
            continue;
        bool device = IsDeviceSection(c, s);
        if (!IsReadSection(c, s)) {
            int nearestIndex = NearestName(s, LISTED_SECTIONS, 3);
            if (nearestIndex >= 0) {
                snprintf(text, sizeof text, "[%s] is never read: the section is [%s].", s,
                         LISTED_SECTIONS[nearestIndex]);
                Warn(c, text);
            }
        }
        const char* prefix = lstrcmpiA(s, "USB KeyCodes") == 0 ? "Key "
                             : lstrcmpiA(s, "HID Info") == 0   ? "HID "
                                                               : NULL;
        char* keys = ReadKeyNames(c->path, s);
        for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
            const char* meant = NULL;
            char numbered[24] = {};
            if (prefix != NULL && IsNumberZeroName(k, prefix)) {
                snprintf(text, sizeof text, "\"%s\" in [%s] is never read: the list starts at %s1.",
                         k, s, prefix);
                Warn(c, text);
                continue;
            }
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
            Warn(c, text);
        }
        FreeNames(keys);
    }
    FreeNames(sections);
}

// The first bytes of the file as they lie on disk, for what the profile
// calls do not tell: the encoding, and lines that start with "#". Large
// enough for any configuration an integrator writes; a longer file is
// judged by its start.
enum { FILE_START_SIZE = 1 << 20 };

struct FileStart {
    uint8_t* bytes;  // heap; null when the file could not be read
    uint32_t length; // bytes read
};

FileStart ReadFileStart(const wchar_t* path) {
    FileStart start = {NULL, 0};
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return start;
    start.bytes = (uint8_t*)HeapAlloc(GetProcessHeap(), 0, FILE_START_SIZE);
    DWORD read = 0;
    if (start.bytes != NULL && ReadFile(file, start.bytes, FILE_START_SIZE, &read, NULL))
        start.length = read;
    CloseHandle(file);
    return start;
}

void FreeFileStart(FileStart* start) {
    if (start->bytes != NULL)
        HeapFree(GetProcessHeap(), 0, start->bytes);
    start->bytes = NULL;
}

// UTF-16 without a byte-order mark reads as 8-bit text full of zero bytes,
// in which the profile calls find no section at all.
void WarnUtf16(CheckContext* c, const FileStart* start) {
    int utf16 = start->bytes != NULL ? Utf16WithoutMark(start->bytes, start->length) : 0;
    if (utf16 == 0)
        return;
    c->utf16 = true;
    c->warnings++;
    Print("Warning: the file looks like UTF-16 text (%s) without a byte-order mark: the profile "
          "calls then read it as 8-bit text and find none of its sections. Save it with a "
          "byte-order mark, or as ANSI text.\n",
          utf16 == 1 ? "little-endian" : "big-endian");
}

// "#" lines, which many INI dialects take for comments and the profile
// calls do not.
void PrintHashLines(CheckContext* c, const FileStart* start) {
    if (start->bytes == NULL || start->length < 1 ||
        Utf16WithoutMark(start->bytes, start->length) != 0 ||
        (start->length >= 2 && (start->bytes[0] == 0xFF || start->bytes[0] == 0xFE)))
        return;
    // A UTF-8 byte-order mark is no part of the first line.
    uint32_t mark = start->length >= 3 && start->bytes[0] == 0xEF && start->bytes[1] == 0xBB &&
                            start->bytes[2] == 0xBF
                        ? 3
                        : 0;
    int firstLine = 0;
    char first[96];
    int count = CountHashLines((const char*)start->bytes + mark, start->length - mark, &firstLine,
                               first, sizeof first);
    if (count == 0)
        return;
    char more[48] = {};
    if (count > 1)
        snprintf(more, sizeof more, ", and %d more %s", count - 1,
                 Plural((uint32_t)count - 1, "line does", "lines do"));
    char text[EXPLAIN_SIZE];
    snprintf(text, sizeof text,
             "Line %d (\"%s\") starts with \"#\"%s: \"#\" is no comment character, only \";\" "
             "at the start of a line is. The profile calls read such a line with \"=\" as a key "
             "of that name, and pass over one without.",
             firstLine, first, more);
    Warn(c, text);
}

} // namespace

int RunCheck(int argc, char** argv, const ToolOptions& options) {
    if (argc > 1)
        return Complain("check takes at most one file (see qvtool --help)");
    wchar_t path[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "Quenvale.CFG", path, TOOL_PATH_SIZE))
        return EXIT_BAD_INPUT;
    if (!CheckReadable(path, "a configuration file"))
        return EXIT_BAD_INPUT;

    Print("Configuration file: %ls\n", path);
    static CheckContext context;
    ZeroMemory(&context, sizeof context);
    context.path = path;
    FileStart start = ReadFileStart(path);
    WarnUtf16(&context, &start);
    PrintSystem(&context);
    Print("\nKey definitions, as read from [USB KeyCodes]:\n");
    ConfigObserver observer = {&context, OnKeyEntry, OnDeviceEntry};
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, &observer);
    PrintKeyTable(&config);
    PrintDeviceTable(&config);
    static PresentBinding binding;
    PrintPresentBindings(&context, &config, &binding);
    int noDevice = PrintNoDevice(&context, &config);
    PrintNeverFiring(&context, &config, &binding);
    PrintSharedInterfaces(&context, &config, &binding);
    PrintSameReport(&context, &config, &binding);
    PrintSameKeyCode(&context, &config);
    PrintDuplicates(&context);
    PrintNearMisses(&context);
    PrintHashLines(&context, &start);
    FreeFileStart(&start);

    int problems = context.dropped + context.listsEnded + noDevice + context.neverFire +
                   context.unbound + context.warnings;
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
            {context.neverFire, "definition that can never fire",
             "definitions that can never fire"},
            {context.unbound, "device that no present interface fits",
             "devices that no present interface fits"},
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
