// The key-definition grammar and the two list readings of the configuration.
//
// A Key n value: ";" at its very start are passed over, and the definition
// runs to the next ";" (the rest is a remark). The definition splits at ",";
// a run of "," is one separator and "," at either end is passed over, so no
// field is ever empty. Fields: device number (decimal), report-ID check,
// report ID, byte position, exact-position flag, compare mode, compare value,
// key code (hexadecimal); further fields are ignored.
#include "config_read.h"
#include "numbers.h"
#include "../../common/text.h"

const char DEFAULT_WINDOW_TITLE[] = "Quenvale Center";

// A field ends at the next "," or ";" or at the end, which ParseNumber
// stops at anyway.
size_t DefinitionFieldLength(const char* field) {
    size_t n = 0;
    while (field[n] != '\0' && field[n] != ';' && field[n] != ',')
        n++;
    return n;
}

// The pointers lead into `value` itself and nothing is terminated, so a field's text runs on into
// the next one; ParseNumber stops at the separator. Entries of `fields` from the returned count on
// are left unset. For ";1,,0," the ";" is passed over, "1" and "0" are stored, and the result is
// 2.
int SplitDefinition(const char* value, const char* fields[KEY_FIELDS]) {
    const char* p = value;
    while (*p == ';')
        p++;
    int n = 0;
    while (*p != '\0' && *p != ';' && n < KEY_FIELDS) {
        if (*p == ',') {
            p++;
            continue;
        }
        fields[n++] = p;
        p += DefinitionFieldLength(p);
    }
    return n;
}

// A value of just "," is not empty here: it splits into no fields and is reported as missing field
// 1.
static bool DefinitionIsEmpty(const char* value) {
    const char* p = value;
    while (*p == ';')
        p++;
    return *p == '\0' || *p == ';';
}

static KeyValueResult KeyResult(KeyEntryStatus status, int missingField) {
    KeyValueResult result = {status, missingField};
    return result;
}

// The checks alternate with the parsing, so the leftmost problem decides the status: a bad mode is
// reported even when the compare value is absent too.
KeyValueResult ParseKeyValue(const char* value, KeyDefinition* entry) {
    if (value[0] == '\0')
        return KeyResult(KEY_END_ABSENT, 0);
    if (DefinitionIsEmpty(value))
        return KeyResult(KEY_END_REMARK_ONLY, 0);
    const char* fields[KEY_FIELDS];
    int n = SplitDefinition(value, fields);
    // Working on a copy leaves `entry` as it was on every rejection, and carries its run-time
    // fields through the final assignment unchanged.
    KeyDefinition d = *entry;
    // With "1,0,0" n is 3, so field 4 is reported as the first one missing.
    if (n < 6)
        return KeyResult(KEY_END_MISSING, n + 1);
    d.deviceNumber = (uint16_t)ParseNumber(fields[0], 10);
    d.checkReportId = ParseNumber(fields[1], 16);
    d.reportId = (uint8_t)ParseNumber(fields[2], 16);
    d.bytePosition = (uint8_t)ParseNumber(fields[3], 16);
    d.exactPosition = ParseNumber(fields[4], 16);
    d.compareMode = (uint8_t)ParseNumber(fields[5], 16);
    if (d.compareMode > COMPARE_NO_BIT)
        return KeyResult(KEY_END_BAD_MODE, 0);
    if (n < 7)
        return KeyResult(KEY_END_MISSING, 7);
    d.compareValue = (uint8_t)ParseNumber(fields[6], 16);
    // Tested after the narrowing, so hexadecimal 100 is dropped as well. In the no-bit mode a zero
    // mask would match every non-zero byte. Because this comes before the key code is required, a
    // zero entry without a key code is skipped and does not end the list.
    if (d.compareValue == 0)
        return KeyResult(KEY_DROPPED_ZERO, 0);
    if (n < 8)
        return KeyResult(KEY_END_MISSING, 8);
    d.keyCode = (uint16_t)ParseNumber(fields[7], 16);
    *entry = d;
    return KeyResult(KEY_ACCEPTED, 0);
}

// "Key 12", "HID 3": the key names of the two lists.
static void MakeKeyName(char* name, size_t size, const char* prefix, int number) {
    CopyText(name, size, prefix);
    AppendDecimal(name, size, (uint32_t)number);
}

// `n` numbers the keys and `count` the stored entries, and they part after a drop: if Key 2 is
// dropped, Key 3 goes to entries[1].
uint16_t LoadKeyDefinitions(KeyTable* table, ProfileReader reader, void* context,
                            const ConfigObserver* observer) {
    uint16_t count = 0;
    for (int n = 1;; n++) {
        // Checked before the read, so entries[count] below is always inside the table.
        if (count >= MAX_KEY_DEFINITIONS) {
            if (observer && observer->keyEntry)
                observer->keyEntry(observer->context, n, "", KEY_END_TABLE_FULL, 0, nullptr);
            break;
        }
        char name[16];
        // Zeroed so that a reader that writes nothing leaves an empty value, which ends the list.
        char value[KEY_VALUE_SIZE] = {0};
        MakeKeyName(name, sizeof name, "Key ", n);
        reader(context, "USB KeyCodes", name, value, sizeof value);
        value[KEY_VALUE_SIZE - 1] = '\0';
        KeyDefinition* entry = &table->entries[count];
        KeyValueResult r = ParseKeyValue(value, entry);
        if (observer && observer->keyEntry)
            observer->keyEntry(observer->context, n, value, r.status, r.missingField,
                               r.status == KEY_ACCEPTED ? entry : nullptr);
        // The next key reuses the same entry unless this one was accepted. Every status but a zero
        // drop stops the loop, so a gap in the numbering hides all later keys.
        if (r.status == KEY_ACCEPTED)
            count++;
        else if (r.status != KEY_DROPPED_ZERO)
            break;
    }
    return count;
}

// Reads one number of a device section; false when absent or empty.
static bool ReadDeviceNumber(ProfileReader reader, void* context, const char* section,
                             const char* key, uint32_t* number) {
    char value[DEVICE_VALUE_SIZE] = {0};
    reader(context, section, key, value, sizeof value);
    value[DEVICE_VALUE_SIZE - 1] = '\0';
    *number = ParseNumber(value, 16);
    // Presence depends on the text, not the number: "0" counts as present, while an empty value
    // gives 0 and false.
    return value[0] != '\0';
}

bool LoadDeviceDefinitions(DeviceTable* table, ProfileReader reader, void* context,
                           const ConfigObserver* observer) {
    static const char* const mandatory[4] = {"Usage", "UsagePage", "Vendor ID",
                                             "Input Button Report ID"};
    *table = DeviceTable();
    for (int n = 1;; n++) {
        char name[16];
        char section[SECTION_NAME_SIZE] = {0};
        if (table->count >= MAX_DEVICE_SLOTS) {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, "", DEVICE_END_TABLE_FULL, nullptr,
                                      nullptr);
            break;
        }
        MakeKeyName(name, sizeof name, "HID ", n);
        reader(context, "HID Info", name, section, sizeof section);
        section[SECTION_NAME_SIZE - 1] = '\0';
        if (section[0] == '\0') {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, section, DEVICE_END_ABSENT, nullptr,
                                      nullptr);
            break;
        }
        // The slot joins the table only when the count is raised at the end, so a section that
        // lacks a mandatory key leaves it uncounted.
        DeviceSlot* slot = &table->slots[table->count];
        // Every failure ends the list, so accepted devices have no gaps: HID 3 gets index 2 and
        // device number 3, the number key definitions refer to.
        slot->slotIndex = table->count;

        uint32_t usage = 0, usagePage = 0, vendorId = 0, productId = 0, reportId = 0, keyUp = 0;
        const char* missing = nullptr;
        if (!ReadDeviceNumber(reader, context, section, mandatory[0], &usage))
            missing = mandatory[0];
        else if (!ReadDeviceNumber(reader, context, section, mandatory[1], &usagePage))
            missing = mandatory[1];
        else if (!ReadDeviceNumber(reader, context, section, mandatory[2], &vendorId))
            missing = mandatory[2];
        else {
            // The result is ignored because the key is optional: absent, it gives 0, which accepts
            // any product.
            ReadDeviceNumber(reader, context, section, "Product ID", &productId);
            if (!ReadDeviceNumber(reader, context, section, mandatory[3], &reportId))
                missing = mandatory[3];
            else
                ReadDeviceNumber(reader, context, section, "Simulate KeyUp", &keyUp);
        }
        if (missing) {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, section, DEVICE_END_MISSING_KEY,
                                      missing, nullptr);
            break;
        }
        slot->usage = (uint16_t)usage;
        slot->usagePage = (uint16_t)usagePage;
        slot->vendorId = (uint16_t)vendorId;
        slot->productId = (uint16_t)productId;
        slot->inputReportId = (uint8_t)reportId;
        slot->simulateKeyUp = keyUp;
        table->count++;
        if (observer && observer->deviceEntry)
            observer->deviceEntry(observer->context, n, section, DEVICE_ACCEPTED, nullptr, slot);
    }
    // An incomplete later section does not undo the slots accepted before it.
    return table->count >= 1;
}
