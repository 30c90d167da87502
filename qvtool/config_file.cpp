#include "config_file.h"
#include <windows.h>
#include "explain.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "core/numbers.h"
#include "../common/text.h"

// Large enough for the key names of any section an integrator writes; the
// list of names is only used for explanations, never for the reading.
enum { KEY_NAMES_SIZE = 65536 };

// A name in the ANSI code page made wide, on the heap (free with
// FreeWide); null for a null name.
static wchar_t* NewWide(const char* text) {
    if (text == NULL)
        return NULL;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    wchar_t* wide =
        n > 0 ? (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (size_t)n * sizeof(wchar_t)) : NULL;
    if (wide != NULL && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, n) == 0) {
        HeapFree(GetProcessHeap(), 0, wide);
        wide = NULL;
    }
    return wide;
}

static void FreeWide(wchar_t* wide) {
    if (wide != NULL)
        HeapFree(GetProcessHeap(), 0, wide);
}

// The longest start of `value` (`length` characters) whose ANSI form fits
// `size` bytes with the NUL: a code page of two-byte characters can need
// more bytes than the value has characters.
static uint32_t ToAnsi(const wchar_t* value, int length, char* out, uint32_t size) {
    int n = 0;
    while (length > 0 &&
           (n = WideCharToMultiByte(CP_ACP, 0, value, length, out, (int)size - 1, NULL, NULL)) == 0)
        length--;
    out[n] = '\0';
    return (uint32_t)n;
}

// The 8-bit call turns its names into UTF-16 with the ANSI code page,
// calls the wide one and turns the value back. The same steps here read
// the file by its wide path, which needs no short name, and give every
// value the bytes that call gives, as the library's reading does
// (library/config.cpp).
uint32_t ReadProfileValue(void* context, const char* section, const char* key, char* out,
                          uint32_t size) {
    if (size == 0)
        return 0;
    out[0] = '\0';
    wchar_t* sectionName = NewWide(section);
    wchar_t* keyName = NewWide(key);
    wchar_t* value = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (size_t)size * sizeof(wchar_t));
    uint32_t length = 0;
    if (sectionName != NULL && keyName != NULL && value != NULL) {
        DWORD read = GetPrivateProfileStringW(sectionName, keyName, NULL, value, size,
                                              (const wchar_t*)context);
        length = ToAnsi(value, (int)read, out, size);
    }
    FreeWide(value);
    FreeWide(keyName);
    FreeWide(sectionName);
    return length;
}

struct LoadContext {
    LoadedConfig* config;
    const ConfigObserver* observer;
    uint16_t accepted; // key entries accepted so far
};

static void NoteKeyEntry(void* context, int keyNumber, const char* value,
                         const KeyValueResult* result, const KeyDefinition* entry) {
    KeyEntryStatus status = result->status;
    LoadContext* c = (LoadContext*)context;
    if (status == KEY_ACCEPTED && c->accepted < MAX_KEY_DEFINITIONS) {
        KeyRemark(value, c->config->keyNames[c->accepted], KEY_NAME_SIZE);
        c->config->keyNumbers[c->accepted++] = (uint16_t)keyNumber;
    }
    if (status != KEY_ACCEPTED && status != KEY_DROPPED_ZERO) {
        c->config->keyListEnd = keyNumber;
        c->config->keyEndReason = status;
    }
    if (c->observer && c->observer->keyEntry)
        c->observer->keyEntry(c->observer->context, keyNumber, value, result, entry);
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

bool LoadConfig(const wchar_t* path, LoadedConfig* config, const ConfigObserver* observer) {
    ZeroMemory(config, sizeof *config);
    config->path = path;
    LoadContext context = {config, observer, 0};
    ConfigObserver noting = {&context, NoteKeyEntry, NoteDeviceEntry};
    keyTable.count = LoadKeyDefinitions(&keyTable, ReadProfileValue, (void*)path, &noting);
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

bool SameProfileName(const char* a, const char* b) {
    for (size_t i = 0; (unsigned char)a[i] < 0x80 && (unsigned char)b[i] < 0x80; i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
        if (a[i] == '\0')
            return true;
    }
    return lstrcmpiA(a, b) == 0;
}

// The number n when `name` is what "<prefix>%d" makes of n (the library
// looks names up in any letter case); -1 otherwise.
static int NumberOfKeyName(const char* name, const char* prefix) {
    size_t length = TextLength(prefix);
    char start[LIST_KEY_NAME_SIZE] = {};
    if (TextLength(name) <= length || length >= sizeof start)
        return -1;
    for (size_t i = 0; i < length; i++)
        start[i] = name[i];
    if (!SameProfileName(start, prefix))
        return -1;
    const char* digits = name + length;
    if (*digits < '1' || *digits > '9')
        return -1;
    const char* end = NULL;
    uint32_t n = ParseNumber(digits, 10, &end);
    if (*end != '\0' || n > 100000)
        return -1;
    return (int)n;
}

// The key names of `section`, or the section names when it is null, in
// the ANSI code page: the names' NULs and the list's closing one stay.
static char* ReadNames(const wchar_t* path, const char* section) {
    char* names = (char*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, KEY_NAMES_SIZE);
    wchar_t* wide = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, KEY_NAMES_SIZE * sizeof(wchar_t));
    wchar_t* sectionName = NewWide(section);
    if (names != NULL && wide != NULL && (section == NULL || sectionName != NULL)) {
        DWORD length =
            section == NULL
                ? GetPrivateProfileSectionNamesW(wide, KEY_NAMES_SIZE - 1, path)
                : GetPrivateProfileStringW(sectionName, NULL, NULL, wide, KEY_NAMES_SIZE - 1, path);
        if (length > 0 && WideCharToMultiByte(CP_ACP, 0, wide, (int)length, names,
                                              KEY_NAMES_SIZE - 2, NULL, NULL) == 0)
            names[0] = '\0';
    }
    FreeWide(sectionName);
    FreeWide(wide);
    return names;
}

char* ReadKeyNames(const wchar_t* path, const char* section) {
    return ReadNames(path, section);
}

char* ReadSectionNames(const wchar_t* path) {
    return ReadNames(path, NULL);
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
    AppendText(text, size, KEY_PREFIX);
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
        AppendKeyLabel(text, size, config, which[k]);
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

int NextFreeKeyNumber(const wchar_t* path) {
    return NextFreeKeyNumberAfter(path, 0);
}

int NextFreeKeyNumberAfter(const wchar_t* path, int after) {
    for (int n = after + 1;; n++) {
        char name[LIST_KEY_NAME_SIZE];
        MakeListKeyName(name, sizeof name, KEY_PREFIX, n);
        char value[KEY_VALUE_SIZE] = {};
        if (ReadProfileValue((void*)path, KEY_SECTION, name, value, sizeof value) == 0 ||
            value[0] == '\0')
            return n;
    }
}

bool ListNumberedKeysAfter(const wchar_t* path, const char* section, const char* prefix, int after,
                           char* text, uint32_t size) {
    text[0] = '\0';
    char* names = ReadKeyNames(path, section);
    for (const char* name = names; name != NULL && *name != '\0'; name += TextLength(name) + 1) {
        int n = NumberOfKeyName(name, prefix);
        if (n <= after)
            continue;
        if (text[0] != '\0')
            AppendText(text, size, ", ");
        AppendText(text, size, prefix);
        AppendDecimal(text, size, (uint32_t)n);
        char value[KEY_VALUE_SIZE] = {};
        char remark[KEY_NAME_SIZE] = {};
        if (lstrcmpA(prefix, "Key ") == 0) {
            ReadProfileValue((void*)path, section, name, value, sizeof value);
            KeyRemark(value, remark, sizeof remark);
        }
        if (remark[0] != '\0') {
            AppendText(text, size, " \"");
            AppendText(text, size, remark);
            AppendText(text, size, "\"");
        }
    }
    FreeNames(names);
    return text[0] != '\0';
}

// The integer call, as ReadShowWindowWith asks for it.
static int32_t ReadProfileInteger(void* context, const char* section, const char* key,
                                  int32_t fallback) {
    wchar_t* sectionName = NewWide(section);
    wchar_t* keyName = NewWide(key);
    int32_t value = fallback;
    if (sectionName != NULL && keyName != NULL)
        value =
            (int32_t)GetPrivateProfileIntW(sectionName, keyName, fallback, (const wchar_t*)context);
    FreeWide(keyName);
    FreeWide(sectionName);
    return value;
}

int ReadShowWindowValue(const wchar_t* path) {
    return (int)ReadShowWindowWith(ReadProfileInteger, (void*)path);
}

bool ReadWindowTitleOf(const wchar_t* path, char* title, size_t size) {
    return ReadWindowTitleWith(ReadProfileValue, (void*)path, title, size);
}

bool SectionHasKeys(const wchar_t* path, const char* section) {
    wchar_t* sectionName = NewWide(section);
    wchar_t names[4] = {};
    bool has = sectionName != NULL &&
               GetPrivateProfileStringW(sectionName, NULL, NULL, names, 4, path) > 0;
    FreeWide(sectionName);
    return has;
}
