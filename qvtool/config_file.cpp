/*
 * Turns a configuration file into the global keyTable and a LoadedConfig, then answers questions
 * from these or straight from the file. LoadConfig runs the key and device list readers over
 * ReadProfileValue, while the two Note callbacks record numbers, remarks and section names and
 * pass each event on to the caller's observer. The label functions join keyTable with a
 * LoadedConfig by index, so they need the config of the latest LoadConfig. Functions that take a
 * path read the file anew.
 */
#include "config_file.h"
#include <windows.h>
#include "explain.h"
#include "matcher.h"
#include "process_state.h"
#include "numbers.h"
#include "../common/text.h"

// Large enough for the key names of any section an integrator writes; the
// list of names is only used for explanations, never for the reading.
enum { KEY_NAMES_SIZE = 65536 };

uint32_t ReadProfileValue(void* context, const char* section, const char* key, char* out,
                          uint32_t size) {
    // The null default makes a missing key read as an empty string with result 0, the same as a
    // key with an empty value.
    return GetPrivateProfileStringA(section, key, NULL, out, size, (const char*)context);
}

struct LoadContext {
    LoadedConfig* config;
    const ConfigObserver* observer;
    uint16_t accepted; // key entries accepted so far
};

static void NoteKeyEntry(void* context, int keyNumber, const char* value, KeyEntryStatus status,
                         int missingField, const KeyDefinition* entry) {
    LoadContext* c = (LoadContext*)context;
    // The counter runs in step with the accepted entries, so keyNumbers[i] and keyNames[i]
    // describe keyTable.entries[i]. With Key 2 dropped between Key 1 and Key 3, keyNumbers holds
    // 1, 3.
    if (status == KEY_ACCEPTED && c->accepted < MAX_KEY_DEFINITIONS) {
        KeyRemark(value, c->config->keyNames[c->accepted], KEY_NAME_SIZE);
        c->config->keyNumbers[c->accepted++] = (uint16_t)keyNumber;
    }
    // An entry dropped for zero does not end the list; any other refusal is kept as its end and
    // the reason for it.
    if (status != KEY_ACCEPTED && status != KEY_DROPPED_ZERO) {
        c->config->keyListEnd = keyNumber;
        c->config->keyEndReason = status;
    }
    if (c->observer && c->observer->keyEntry)
        c->observer->keyEntry(c->observer->context, keyNumber, value, status, missingField, entry);
}

static void NoteDeviceEntry(void* context, int hidNumber, const char* section,
                            DeviceEntryStatus status, const char* missingKey,
                            const DeviceSlot* slot) {
    LoadContext* c = (LoadContext*)context;
    if (status == DEVICE_ACCEPTED && slot->slotIndex < MAX_DEVICE_SLOTS)
        CopyText(c->config->sections[slot->slotIndex], SECTION_NAME_SIZE, section);
    if (c->observer && c->observer->deviceEntry)
        c->observer->deviceEntry(c->observer->context, hidNumber, section, status, missingKey,
                                 slot);
}

bool LoadConfig(const char* path, LoadedConfig* config, const ConfigObserver* observer) {
    ZeroMemory(config, sizeof *config);
    // Only the pointer is kept, so the caller's path buffer must outlive its use through config.
    config->path = path;
    LoadContext context = {config, observer, 0};
    ConfigObserver noting = {&context, NoteKeyEntry, NoteDeviceEntry};
    keyTable.count = LoadKeyDefinitions(&keyTable, ReadProfileValue, (void*)path, &noting);
    // Called before the key count is tested, so the device slots are filled even when no key
    // definition was accepted.
    bool devices = LoadDeviceDefinitions(&config->devices, ReadProfileValue, (void*)path, &noting);
    return keyTable.count > 0 && devices;
}

const DeviceSlot* SlotOfDevice(const LoadedConfig* config, uint32_t deviceNumber) {
    // Device numbers count from 1 and slots from 0: device 3 is slots[2]. Zero is refused here
    // because subtracting 1 would wrap.
    if (deviceNumber == 0 || deviceNumber > config->devices.count)
        return NULL;
    return &config->devices.slots[deviceNumber - 1];
}

// The number n when `name` is what "<prefix>%d" makes of n (the library
// looks names up in any letter case); -1 otherwise.
static int NumberOfKeyName(const char* name, const char* prefix) {
    size_t length = TextLength(prefix);
    if (TextLength(name) <= length ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, (int)length, prefix, (int)length) !=
            CSTR_EQUAL)
        return -1;
    const char* digits = name + length;
    // %d writes no leading zero, so "Key 07" is not a numbered name; "Key 0" is refused too, and
    // the test below refuses "Key 3x".
    if (*digits < '1' || *digits > '9')
        return -1;
    const char* end = NULL;
    uint32_t n = ParseNumber(digits, 10, &end);
    if (*end != '\0' || n > 100000)
        return -1;
    return (int)n;
}

char* ReadKeyNames(const char* path, const char* section) {
    // The zeroed buffer, passed as one byte smaller, keeps an empty name at the end of the list.
    // Null means the allocation failed; a section without keys gives an empty list.
    char* names = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, KEY_NAMES_SIZE);
    if (names != NULL)
        GetPrivateProfileStringA(section, NULL, NULL, names, KEY_NAMES_SIZE - 1, path);
    return names;
}

char* ReadSectionNames(const char* path) {
    char* names = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, KEY_NAMES_SIZE);
    if (names != NULL)
        GetPrivateProfileSectionNamesA(names, KEY_NAMES_SIZE - 1, path);
    return names;
}

void FreeNames(char* names) {
    if (names != NULL)
        HeapFree(GetProcessHeap(), 0, names);
}

const char* NameOfKeyCode(const LoadedConfig* config, uint16_t keyCode) {
    for (uint16_t i = 0; i < keyTable.count; i++) {
        if (keyTable.entries[i].keyCode == keyCode && config->keyNames[i][0] != '\0')
            return config->keyNames[i];
    }
    return "";
}

void AppendKeyLabel(char* text, size_t size, const LoadedConfig* config, uint16_t i) {
    AppendText(text, size, "Key ");
    AppendDecimal(text, size, config->keyNumbers[i]);
    if (config->keyNames[i][0] != '\0') {
        AppendText(text, size, " \"");
        AppendText(text, size, config->keyNames[i]);
        AppendText(text, size, "\"");
    }
}

const char* ListSeparator(int index, int count) {
    // Index 0 is tested first, so a single item gets no " and ". Three items get "", ", " and "
    // and ".
    return index == 0 ? "" : index + 1 == count ? " and " : ", ";
}

void AppendKeyNumbers(char* text, size_t size, const LoadedConfig* config, const uint16_t* which,
                      int count) {
    for (int k = 0; k < count; k++) {
        AppendText(text, size, ListSeparator(k, count));
        AppendText(text, size, "Key ");
        AppendDecimal(text, size, config->keyNumbers[which[k]]);
    }
}

void AppendKeysOfDevice(char* text, size_t size, const LoadedConfig* config, uint32_t device) {
    uint16_t keys[MAX_KEY_DEFINITIONS];
    int count = 0;
    for (uint16_t i = 0; i < keyTable.count; i++) {
        if (keyTable.entries[i].deviceNumber == device)
            keys[count++] = i;
    }
    if (count == 0)
        AppendText(text, size, "it has no keys");
    AppendKeyNumbers(text, size, config, keys, count);
}

int NextFreeKeyNumber(const char* path) {
    return NextFreeKeyNumberAfter(path, 0);
}

int NextFreeKeyNumberAfter(const char* path, int after) {
    // Asks the profile reader for each number in turn, so gaps are found: with Key 1, Key 2 and
    // Key 4 filled, after 0 gives 3 and after 3 gives 5.
    for (int n = after + 1;; n++) {
        char name[16] = "Key ";
        AppendDecimal(name, sizeof name, (uint32_t)n);
        char value[KEY_VALUE_SIZE] = {};
        if (ReadProfileValue((void*)path, "USB KeyCodes", name, value, sizeof value) == 0 ||
            value[0] == '\0')
            return n;
    }
}

bool ListNumberedKeysAfter(const char* path, const char* section, const char* prefix, int after,
                           char* text, uint32_t size) {
    text[0] = '\0';
    char* names = ReadKeyNames(path, section);
    for (const char* name = names; name != NULL && *name != '\0'; name += TextLength(name) + 1) {
        int n = NumberOfKeyName(name, prefix);
        // Names of another form come back as -1 and drop out here too, as long as `after` is not
        // below -1.
        if (n <= after)
            continue;
        if (text[0] != '\0')
            AppendText(text, size, ", ");
        AppendText(text, size, prefix);
        AppendDecimal(text, size, (uint32_t)n);
    }
    FreeNames(names);
    return text[0] != '\0';
}

bool SectionHasKeys(const char* path, const char* section) {
    char names[4] = {};
    // Four bytes are enough: a longer list is cut, but the count returned is still above 0.
    return GetPrivateProfileStringA(section, NULL, NULL, names, sizeof names, path) > 0;
}
