// `qvtool check`: each entry of the file as the library's lists read it,
// and what becomes of it: cut values, numbers that do not read cleanly,
// lists that end early.
#include "check_parts.h"

namespace check {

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
    char name[LIST_KEY_NAME_SIZE];
    MakeListKeyName(name, sizeof name, prefix, n);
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
// of them, as its parser reports.
void WarnKeyNumbers(CheckContext* c, const char* value, int read) {
    const char* starts[KEY_FIELDS];
    size_t lengths[KEY_FIELDS];
    int n = SplitKeyFields(value, starts, lengths);
    if (n > read)
        n = read;
    for (int i = 0; i < n; i++) {
        char where[64] = "field ";
        AppendDecimal(where, sizeof where, (uint32_t)i + 1);
        AppendText(where, sizeof where, " (");
        AppendText(where, sizeof where, KEY_FIELD_TABLE[i].name);
        AppendText(where, sizeof where, ")");
        WarnNumber(c, where, starts[i], lengths[i], KEY_FIELD_TABLE[i].base,
                   KEY_FIELD_TABLE[i].widest);
    }
}

// The numbers of a device section, once per section however many HID n
// name it.
void WarnDeviceNumbers(CheckContext* c, const char* section) {
    for (int i = 0; i < c->lintedCount; i++) {
        if (SameProfileName(c->linted[i], section))
            return;
    }
    if (c->lintedCount < MAX_DEVICE_SLOTS)
        CopyText(c->linted[c->lintedCount++], SECTION_NAME_SIZE, section);
    for (int k = 0; k < DEVICE_KEYS; k++) {
        const DeviceKey* key = &DEVICE_KEY_TABLE[k];
        char value[DEVICE_VALUE_SIZE] = {};
        ReadProfileValue((void*)c->path, section, key->name, value, sizeof value);
        if (value[0] == '\0')
            continue;
        char where[64] = "\"";
        AppendText(where, sizeof where, key->name);
        AppendText(where, sizeof where, "\"");
        WarnNumber(c, where, value, TextLength(value), 16, key->widest);
        static char full[FULL_VALUE_SIZE];
        uint32_t length = ReadWholeValue(c->path, section, key->name, full);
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
                              : ReadWholeEntry(c->path, KEY_SECTION, KEY_PREFIX, n, full);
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
        KeyFieldText(value, FIELD_COMPARE_VALUE, field, sizeof field);
        Print("  Key %d is dropped: its compare value %s is 0 in its low byte, and a zero compare "
              "value never matches; reading goes on with Key %d.\n",
              n, field, n + 1);
        break;
    case KEY_END_ABSENT:
        PrintAbsent(c, KEY_SECTION, KEY_PREFIX, "key", n);
        break;
    case KEY_END_REMARK_ONLY:
        Print("  Key %d is only a remark (nothing before its \";\"), which ends the key list.\n",
              n);
        PrintNeverRead(c, KEY_SECTION, KEY_PREFIX, n + 1);
        break;
    case KEY_END_MISSING: {
        const char* name = missingField >= 1 && missingField <= KEY_FIELDS
                               ? KEY_FIELD_TABLE[missingField - 1].name
                               : "?";
        Print("  Key %d has only %d field%s, so field %d (%s) is missing, which ends the key "
              "list.\n",
              n, missingField - 1, missingField == 2 ? "" : "s", missingField, name);
        if (!cut)
            PrintShiftNote(value);
        if (value[0] == ';')
            Print(
                "    The \";\" at the start is passed over: the definition is what follows it, up "
                "to the next \";\".\n");
        PrintNeverRead(c, KEY_SECTION, KEY_PREFIX, n + 1);
        break;
    }
    case KEY_END_BAD_MODE: {
        KeyFieldText(value, FIELD_COMPARE_MODE, field, sizeof field);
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
        PrintNeverRead(c, KEY_SECTION, KEY_PREFIX, n + 1);
        break;
    }
    case KEY_END_TABLE_FULL:
        Print("  %d key definitions are accepted, as many as the table holds.\n",
              MAX_KEY_DEFINITIONS);
        PrintNeverRead(c, KEY_SECTION, KEY_PREFIX, n, false);
        break;
    }
    if (cut)
        WarnCut(c, full, fullLength, KEY_VALUE_SIZE, "its definition",
                (uint32_t)DefinitionEnd(full));
    WarnHash(c, value, DefinitionEnd(value), "the definition");
    WarnKeyNumbers(c, value, result->fieldsRead);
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
    uint32_t fullLength =
        status == DEVICE_END_TABLE_FULL || status == DEVICE_END_ABSENT
            ? 0
            : ReadWholeEntry(c->path, DEVICE_LIST_SECTION, DEVICE_PREFIX, n, full);
    switch (status) {
    case DEVICE_ACCEPTED:
        DescribeSlot(slot, text, sizeof text);
        Print("  HID %d=%s: device %d, %s\n", n, section, slot->slotIndex + 1, text);
        WarnCut(c, full, fullLength, SECTION_NAME_SIZE, "the section name", fullLength);
        WarnDeviceNumbers(c, section);
        break;
    case DEVICE_END_ABSENT:
        PrintAbsent(c, DEVICE_LIST_SECTION, DEVICE_PREFIX, "device", n);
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
        PrintNeverRead(c, DEVICE_LIST_SECTION, DEVICE_PREFIX, n + 1);
        break;
    case DEVICE_END_TABLE_FULL:
        Print("  %d device slots are accepted, as many as the table holds.\n", MAX_DEVICE_SLOTS);
        PrintNeverRead(c, DEVICE_LIST_SECTION, DEVICE_PREFIX, n, false);
        break;
    }
}

} // namespace check
