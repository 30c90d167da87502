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
const char SYSTEM_SECTION[] = "System";
const char KEY_SECTION[] = "USB KeyCodes";
const char DEVICE_LIST_SECTION[] = "HID Info";
const char WINDOW_TITLE_KEY[] = "AP Name";
const char SHOW_WINDOW_KEY[] = "Show Window";
const char KEY_PREFIX[] = "Key ";
const char DEVICE_PREFIX[] = "HID ";

const DeviceKey DEVICE_KEY_TABLE[DEVICE_KEYS] = {
    {"Usage", true, 0xFFFF},
    {"UsagePage", true, 0xFFFF},
    {"Vendor ID", true, 0xFFFF},
    {"Product ID", false, 0xFFFF},
    {"Input Button Report ID", true, 0xFF},
    {"Simulate KeyUp", false, 0xFFFFFFFF},
};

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

const KeyField KEY_FIELD_TABLE[KEY_FIELDS] = {
    {"device number", 10, 0xFFFF},
    {"report-ID check", 16, 0xFFFFFFFF},
    {"report ID", 16, 0xFF},
    {"byte position", 16, 0xFF},
    {"exact-position flag", 16, 0xFFFFFFFF},
    {"compare mode", 16, 0xFF},
    {"compare value", 16, 0xFF},
    {"key code", 16, 0xFFFF},
};

static KeyValueResult KeyResult(KeyEntryStatus status, int missingField, int fieldsRead) {
    KeyValueResult result = {status, missingField, fieldsRead};
    return result;
}

// Field `k` as the table says it is read.
static uint32_t ReadField(const char* const fields[KEY_FIELDS], int k) {
    return ParseNumber(fields[k], KEY_FIELD_TABLE[k].base) & KEY_FIELD_TABLE[k].widest;
}

KeyValueResult ParseKeyValue(const char* value, KeyDefinition* entry) {
    if (value[0] == '\0')
        return KeyResult(KEY_END_ABSENT, 0, 0);
    if (DefinitionIsEmpty(value))
        return KeyResult(KEY_END_REMARK_ONLY, 0, 0);
    const char* fields[KEY_FIELDS];
    int n = SplitDefinition(value, fields);
    KeyDefinition d = *entry;
    if (n <= FIELD_COMPARE_MODE)
        return KeyResult(KEY_END_MISSING, n + 1, 0);
    d.deviceNumber = (uint16_t)ReadField(fields, FIELD_DEVICE_NUMBER);
    d.checkReportId = ReadField(fields, FIELD_CHECK_REPORT_ID);
    d.reportId = (uint8_t)ReadField(fields, FIELD_REPORT_ID);
    d.bytePosition = (uint8_t)ReadField(fields, FIELD_BYTE_POSITION);
    d.exactPosition = ReadField(fields, FIELD_EXACT_POSITION);
    d.compareMode = (uint8_t)ReadField(fields, FIELD_COMPARE_MODE);
    if (d.compareMode > COMPARE_NO_BIT)
        return KeyResult(KEY_END_BAD_MODE, 0, FIELD_COMPARE_MODE + 1);
    if (n < 7)
        return KeyResult(KEY_END_MISSING, FIELD_COMPARE_VALUE + 1, FIELD_COMPARE_MODE + 1);
    d.compareValue = (uint8_t)ReadField(fields, FIELD_COMPARE_VALUE);
    if (d.compareValue == 0)
        return KeyResult(KEY_DROPPED_ZERO, 0, FIELD_COMPARE_VALUE + 1);
    if (n < 8)
        return KeyResult(KEY_END_MISSING, FIELD_KEY_CODE + 1, FIELD_COMPARE_VALUE + 1);
    d.keyCode = (uint16_t)ReadField(fields, FIELD_KEY_CODE);
    *entry = d;
    return KeyResult(KEY_ACCEPTED, 0, KEY_FIELDS);
}

void MakeListKeyName(char* name, size_t size, const char* prefix, int number) {
    CopyText(name, size, prefix);
    AppendDecimal(name, size, (uint32_t)number);
}

bool ReadWindowTitleWith(ProfileReader reader, void* context, char* title, size_t size) {
    if (size == 0)
        return false;
    if (reader(context, SYSTEM_SECTION, WINDOW_TITLE_KEY, title, (uint32_t)size) == 0 ||
        title[0] == '\0') {
        CopyText(title, size, DEFAULT_WINDOW_TITLE);
        return false;
    }
    return true;
}

int32_t ReadShowWindowWith(ProfileIntegerReader reader, void* context) {
    return reader(context, SYSTEM_SECTION, SHOW_WINDOW_KEY, 0);
}

uint16_t LoadKeyDefinitions(KeyTable* table, ProfileReader reader, void* context,
                            const ConfigObserver* observer) {
    uint16_t count = 0;
    for (int n = 1;; n++) {
        if (count >= MAX_KEY_DEFINITIONS) {
            KeyValueResult full = KeyResult(KEY_END_TABLE_FULL, 0, 0);
            if (observer && observer->keyEntry)
                observer->keyEntry(observer->context, n, "", &full, nullptr);
            break;
        }
        char name[LIST_KEY_NAME_SIZE];
        char value[KEY_VALUE_SIZE] = {0};
        MakeListKeyName(name, sizeof name, KEY_PREFIX, n);
        reader(context, KEY_SECTION, name, value, sizeof value);
        value[KEY_VALUE_SIZE - 1] = '\0';
        KeyDefinition* entry = &table->entries[count];
        KeyValueResult r = ParseKeyValue(value, entry);
        if (observer && observer->keyEntry)
            observer->keyEntry(observer->context, n, value, &r,
                               r.status == KEY_ACCEPTED ? entry : nullptr);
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
    *table = DeviceTable();
    for (int n = 1;; n++) {
        char name[LIST_KEY_NAME_SIZE];
        char section[SECTION_NAME_SIZE] = {0};
        if (table->count >= MAX_DEVICE_SLOTS) {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, "", DEVICE_END_TABLE_FULL, nullptr,
                                      nullptr);
            break;
        }
        MakeListKeyName(name, sizeof name, DEVICE_PREFIX, n);
        reader(context, DEVICE_LIST_SECTION, name, section, sizeof section);
        section[SECTION_NAME_SIZE - 1] = '\0';
        if (section[0] == '\0') {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, section, DEVICE_END_ABSENT, nullptr,
                                      nullptr);
            break;
        }
        DeviceSlot* slot = &table->slots[table->count];
        slot->slotIndex = table->count;

        // In the table's order; the first mandatory key that is absent ends
        // the list, and the keys after it are not read.
        uint32_t values[DEVICE_KEYS] = {0};
        const char* missing = nullptr;
        for (int k = 0; k < DEVICE_KEYS && missing == nullptr; k++) {
            const DeviceKey* key = &DEVICE_KEY_TABLE[k];
            if (!ReadDeviceNumber(reader, context, section, key->name, &values[k]) &&
                key->mandatory)
                missing = key->name;
        }
        if (missing) {
            if (observer && observer->deviceEntry)
                observer->deviceEntry(observer->context, n, section, DEVICE_END_MISSING_KEY,
                                      missing, nullptr);
            break;
        }
        slot->usage = (uint16_t)values[DEVICE_KEY_USAGE];
        slot->usagePage = (uint16_t)values[DEVICE_KEY_USAGE_PAGE];
        slot->vendorId = (uint16_t)values[DEVICE_KEY_VENDOR_ID];
        slot->productId = (uint16_t)values[DEVICE_KEY_PRODUCT_ID];
        slot->inputReportId = (uint8_t)values[DEVICE_KEY_REPORT_ID];
        slot->simulateKeyUp = values[DEVICE_KEY_SIMULATE_KEY_UP];
        table->count++;
        if (observer && observer->deviceEntry)
            observer->deviceEntry(observer->context, n, section, DEVICE_ACCEPTED, nullptr, slot);
    }
    return table->count >= 1;
}
