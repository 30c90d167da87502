// Reading the key definitions and the device definitions of the
// configuration, over any reader with the contract of
// GetPrivateProfileStringA (no default: an absent key and an empty value
// both read as ""). The library reads "Quenvale.CFG" through the real call
// (config.cpp); the tools and the native fuzzers hand in readers of their
// own. Platform-free.
#pragma once
#include "tables.h"

// The hook window's title when [System] has no "AP Name", or an empty one.
extern const char DEFAULT_WINDOW_TITLE[];

// The names of the configuration's sections and keys. The numbered lists'
// keys are a prefix and a decimal number from 1 on: "Key 1", "HID 1".
extern const char SYSTEM_SECTION[];      // "System"
extern const char KEY_SECTION[];         // "USB KeyCodes"
extern const char DEVICE_LIST_SECTION[]; // "HID Info"
extern const char WINDOW_TITLE_KEY[];    // "AP Name", in [System]
extern const char SHOW_WINDOW_KEY[];     // "Show Window", in [System]
extern const char KEY_PREFIX[];          // "Key ", of [USB KeyCodes]
extern const char DEVICE_PREFIX[];       // "HID ", of [HID Info]

// The keys of a device section, in the order they are read.
enum DeviceKeyIndex {
    DEVICE_KEY_USAGE,
    DEVICE_KEY_USAGE_PAGE,
    DEVICE_KEY_VENDOR_ID,
    DEVICE_KEY_PRODUCT_ID,
    DEVICE_KEY_REPORT_ID,
    DEVICE_KEY_SIMULATE_KEY_UP,
    DEVICE_KEYS,
};
struct DeviceKey {
    const char* name; // "Usage", ...; every value is read as hexadecimal
    bool mandatory;   // without it (or with it empty) the device list ends
    uint32_t widest;  // the largest value the slot keeps
};
extern const DeviceKey DEVICE_KEY_TABLE[DEVICE_KEYS];

enum {
    LIST_KEY_NAME_SIZE = 16, // buffer of "Key n" or "HID n" with any int n
    KEY_VALUE_SIZE = 256,    // buffer of a Key n value
    WINDOW_TITLE_SIZE = 256, // buffer of the window title, [System] "AP Name"
    SECTION_NAME_SIZE = 128, // buffer of a HID n value, the device section's name
    DEVICE_VALUE_SIZE = 256, // buffer of a device section value
};

// Copies the value of `key` in `section` into `out` (at most size - 1
// characters and a NUL) and returns the number of characters copied.
typedef uint32_t (*ProfileReader)(void* context, const char* section, const char* key, char* out,
                                  uint32_t size);

// What became of one Key n entry.
enum KeyEntryStatus {
    KEY_ACCEPTED,        // stored as the next entry
    KEY_DROPPED_ZERO,    // compare value 0 in its low byte: skipped, reading goes on
    KEY_END_ABSENT,      // absent or empty value: the list ends
    KEY_END_REMARK_ONLY, // nothing before the remark: the list ends
    KEY_END_MISSING,     // fewer fields than needed (see missingField): the list ends
    KEY_END_BAD_MODE,    // compare mode above 2: the list ends
    KEY_END_TABLE_FULL,  // 256 entries accepted: Key n is not read
};

// What became of one HID n entry.
enum DeviceEntryStatus {
    DEVICE_ACCEPTED,
    DEVICE_END_ABSENT,      // absent or empty HID n value
    DEVICE_END_MISSING_KEY, // the section lacks missingKey, or it is empty
    DEVICE_END_TABLE_FULL,  // 40 slots accepted: HID n is not read
};

// Told of every entry as it is read; the library passes none. The tools use
// it to explain a configuration by the very code the library runs.
struct KeyValueResult;
struct ConfigObserver {
    void* context;
    void (*keyEntry)(void* context, int keyNumber, const char* value, const KeyValueResult* result,
                     const KeyDefinition* entry);
    void (*deviceEntry)(void* context, int hidNumber, const char* section, DeviceEntryStatus status,
                        const char* missingKey, const DeviceSlot* slot);
};

enum { KEY_FIELDS = 8 }; // fields of a definition that are read; later ones are ignored

// The fields of a definition, in their order (KEY_FIELD_TABLE's indexes).
enum KeyFieldIndex {
    FIELD_DEVICE_NUMBER,
    FIELD_CHECK_REPORT_ID,
    FIELD_REPORT_ID,
    FIELD_BYTE_POSITION,
    FIELD_EXACT_POSITION,
    FIELD_COMPARE_MODE,
    FIELD_COMPARE_VALUE,
    FIELD_KEY_CODE,
};

struct KeyField {
    const char* name; // "device number", ...: how the tools name it
    unsigned base;    // 10 for the device number, else 16
    uint32_t widest;  // the largest value the field keeps: its low bits are stored
};
// How each field is read, which ParseKeyValue follows.
extern const KeyField KEY_FIELD_TABLE[KEY_FIELDS];

// Finds the fields of the definition in `value` (";" at its start passed
// over, the definition ending at the next ";", runs of "," one separator);
// returns how many (at most KEY_FIELDS) and points `fields` at their first
// characters.
int SplitDefinition(const char* value, const char* fields[KEY_FIELDS]);
// The characters of the field that starts at `field`, up to its "," or ";".
size_t DefinitionFieldLength(const char* field);

// Outcome of one key-definition value on its own.
struct KeyValueResult {
    KeyEntryStatus status;
    int missingField; // with KEY_END_MISSING: the 1-based number of the first absent field
    int fieldsRead;   // fields 1 .. fieldsRead were read as numbers before the outcome
};

// Parses one Key n value (definition, optional ";" remark). On
// KEY_ACCEPTED the eight configuration fields of `entry` are written; its
// run-time fields are never touched.
KeyValueResult ParseKeyValue(const char* value, KeyDefinition* entry);

// "Key 12", "HID 3": `prefix` and the number, into `name` (LIST_KEY_NAME_SIZE
// bytes hold any).
void MakeListKeyName(char* name, size_t size, const char* prefix, int number);

// The integer call's contract (GetPrivateProfileIntA): the number at the
// start of the value of `key` in `section`, read as decimal, or
// `fallback` when the value is absent or empty.
typedef int32_t (*ProfileIntegerReader)(void* context, const char* section, const char* key,
                                        int32_t fallback);

// The hook window's title from [System] "AP Name", at most size - 1
// characters; DEFAULT_WINDOW_TITLE, and false, when it is absent or empty.
bool ReadWindowTitleWith(ProfileReader reader, void* context, char* title, size_t size);
// [System] "Show Window" as the integer call reads it; 0 when absent.
int32_t ReadShowWindowWith(ProfileIntegerReader reader, void* context);

// Fills `table` from "USB KeyCodes" and returns the number accepted (the
// caller stores it as the table's count).
uint16_t LoadKeyDefinitions(KeyTable* table, ProfileReader reader, void* context,
                            const ConfigObserver* observer);

// Clears `table`, fills it from "HID Info" and its device sections, sets its
// count and returns true when at least one slot was accepted.
bool LoadDeviceDefinitions(DeviceTable* table, ProfileReader reader, void* context,
                           const ConfigObserver* observer);
