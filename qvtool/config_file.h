// A configuration file read exactly as the library reads Quenvale.CFG: the
// library's own list readings over the real private-profile call, by the
// file's full wide path in place of the library's ConfigPath, with every
// value in the ANSI code page as the library gets it. The key table is
// the matcher's own (keyTable), so that `try` evaluates with it.
#pragma once
#include "core/config_read.h"
#include "core/tables.h"

enum {
    KEY_NAME_SIZE = 64, // a key's name, from the remark of its definition
    // every key of the table as AppendKeyNumbers names it: "Key 256 \"name\", "
    KEY_LIST_TEXT_SIZE = MAX_KEY_DEFINITIONS * (KEY_NAME_SIZE + 16),
};

struct LoadedConfig {
    const wchar_t* path;                      // full path of the file
    DeviceTable devices;                      // the device slots as the library fills them
    uint16_t keyNumbers[MAX_KEY_DEFINITIONS]; // the n of "Key n" of each accepted entry
    char sections[MAX_DEVICE_SLOTS][SECTION_NAME_SIZE]; // device section of each slot
    int keyListEnd;                                     // the n of the Key n that ended the list
    KeyEntryStatus keyEndReason;                        // why it ended there
    char keyNames[MAX_KEY_DEFINITIONS][KEY_NAME_SIZE];  // remark of each accepted entry, or ""
};

// The key name of a key code: the remark of the first accepted entry with
// that code that has one; "" when none has.
const char* NameOfKeyCode(const LoadedConfig* config, uint16_t keyCode);

// Appends "Key n" for the i-th accepted entry, with its name in quotes
// when it has one: how the tool names a definition to the user.
void AppendKeyLabel(char* text, size_t size, const LoadedConfig* config, uint16_t i);

// ", " between the items of a list, " and " before its last.
const char* ListSeparator(int index, int count);

// "Key 3 \"Mute\", Key 4 and Key 9" for the entries `which` of the key
// table, each as AppendKeyLabel names it.
void AppendKeyNumbers(char* text, size_t size, const LoadedConfig* config, const uint16_t* which,
                      int count);

// "Key 3 and Key 4": the keys that name the device, or "it has no keys".
void AppendKeysOfDevice(char* text, size_t size, const LoadedConfig* config, uint32_t device);

// The section names of the file, each NUL-terminated, the list ending in an
// empty name; null when the file has none. Free with FreeNames.
char* ReadSectionNames(const wchar_t* path);
// The key names of one section, in the same form.
char* ReadKeyNames(const wchar_t* path, const char* section);
void FreeNames(char* names);

// The private-profile reader; `context` is the file's full wide path. The
// value comes in the ANSI code page, byte for byte as the library reads it
// and as the 8-bit call gives it.
uint32_t ReadProfileValue(void* context, const char* section, const char* key, char* out,
                          uint32_t size);

// Reads the key definitions into keyTable (setting its count) and the device
// definitions into config->devices. `observer`, when given, is told of every
// entry as well. True when the library would start: at least one key
// definition and one device slot.
bool LoadConfig(const wchar_t* path, LoadedConfig* config, const ConfigObserver* observer);

// The slot of a device number, or null when no HID n configures it.
const DeviceSlot* SlotOfDevice(const LoadedConfig* config, uint32_t deviceNumber);

// The first n from 1 on for which [USB KeyCodes] has no "Key n" (or an
// empty one): the number a new definition takes.
int NextFreeKeyNumber(const wchar_t* path);
// The first such n above `after`.
int NextFreeKeyNumberAfter(const wchar_t* path, int after);

// Lists the key names of `section` that have the form "<prefix><n>" with n
// above `after` (as the library would name them), in the order of the file,
// as ", "-separated text; a "Key n" with the name of its remark, as
// AppendKeyLabel names keys. False when there is none.
bool ListNumberedKeysAfter(const wchar_t* path, const char* section, const char* prefix, int after,
                           char* text, uint32_t size);

// The [System] values by the library's own reading: "Show Window" as its
// integer call reads it, and the window title (the default, and false,
// when the file gives none).
int ReadShowWindowValue(const wchar_t* path);
bool ReadWindowTitleOf(const wchar_t* path, char* title, size_t size);

// Two names as the profile calls match them, in any letter case. An ASCII
// letter that differs settles nearly every pair at once, which matters
// for a section of thousands of keys; from the first byte beyond ASCII
// on (a double-byte character's trail byte may look like ASCII), the code
// page's own comparison decides.
bool SameProfileName(const char* a, const char* b);

// True when the file has a section of that name with at least one key.
bool SectionHasKeys(const wchar_t* path, const char* section);
