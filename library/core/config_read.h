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

enum {
    KEY_VALUE_SIZE = 256,    // buffer of a Key n value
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
struct ConfigObserver {
    void* context;
    void (*keyEntry)(void* context, int keyNumber, const char* value, KeyEntryStatus status,
                     int missingField, const KeyDefinition* entry);
    void (*deviceEntry)(void* context, int hidNumber, const char* section, DeviceEntryStatus status,
                        const char* missingKey, const DeviceSlot* slot);
};

enum { KEY_FIELDS = 8 }; // fields of a definition that are read; later ones are ignored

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
};

// Parses one Key n value (definition, optional ";" remark). On
// KEY_ACCEPTED the eight configuration fields of `entry` are written; its
// run-time fields are never touched.
KeyValueResult ParseKeyValue(const char* value, KeyDefinition* entry);

// Fills `table` from "USB KeyCodes" and returns the number accepted (the
// caller stores it as the table's count).
uint16_t LoadKeyDefinitions(KeyTable* table, ProfileReader reader, void* context,
                            const ConfigObserver* observer);

// Clears `table`, fills it from "HID Info" and its device sections, sets its
// count and returns true when at least one slot was accepted.
bool LoadDeviceDefinitions(DeviceTable* table, ProfileReader reader, void* context,
                           const ConfigObserver* observer);
