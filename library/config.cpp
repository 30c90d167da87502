// The configuration file as the library reads it: the real private-profile
// calls on ConfigPath, handed to the list readings of config_read.cpp, the
// two values of [System], where the lists ended, and whether the file
// could be read at all.
//
// The wide calls read the file by its full path, which may hold characters
// that the ANSI code page cannot (a Cyrillic folder under code page 1252),
// and that needs no short (8.3) name, which volumes other than the system
// one no longer keep by default. The 8-bit call does the same inside: it
// turns its names into UTF-16 with the ANSI code page, calls the wide one
// and turns the value back. Doing those two steps here gives every value
// the bytes the 8-bit call gives, high bytes included.
#include "config.h"
#include <windows.h>
#include "module_state.h"
#include "../common/text.h"
#include "core/config_read.h"
#include "core/process_state.h"

// The longest value read, in characters with the terminator: the longest
// of the callers' buffers (a Key n value, the window title).
static const uint32_t PROFILE_TEXT_SIZE = 256;

// Where the last reading of each list ended: the observer records every
// entry, so the last one recorded is the one where the list stopped.
struct ListEnd {
    ListReading reading;             // how far the lists were read
    ListReading fileFailure;         // LISTS_NO_FILE or LISTS_UNREADABLE once a value read
                                     // empty from a file that did not open; else LISTS_UNREAD
    DWORD openError;                 // with LISTS_UNREADABLE: the system's code of that opening
    int number;                      // number of the last entry read (Key n or HID n)
    KeyEntryStatus key;              // its outcome, in the key list
    int missingField;                // with KEY_END_MISSING: the first absent field
    DeviceEntryStatus device;        // its outcome, in the device list
    char section[SECTION_NAME_SIZE]; // with DEVICE_END_MISSING_KEY: the device section
    const char* missingKey;          // ... and the key it lacks
};
static ListEnd listEnd;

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

// The profile calls give the default ("", 0) both for an absent value and
// for a file that they could not open, and a file that another program
// holds open without sharing (an editor saving it) reads as one without
// any value. So an empty value counts as absent only when the file opens
// right after it as the profile reader opens it: for reading, sharing
// reading, writing and deletion (seen under Wine 8: its reader reads a
// file that another handle holds open for deletion, and none whose holder
// does not share reading). The first failure stands for the whole
// reading, so a file that goes unreadable part-way is never taken for a
// shorter one.
static void CheckFileOfEmptyValue() {
    if (listEnd.fileFailure != LISTS_UNREAD)
        return;
    HANDLE file = CreateFileW(ConfigPath, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return;
    }
    DWORD error = GetLastError();
    // A folder of the file's name fails to open as access denied: for the
    // host, as for the reader, there is no file then.
    DWORD attributes = GetFileAttributesW(ConfigPath);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        listEnd.fileFailure = LISTS_NO_FILE;
        return;
    }
    listEnd.fileFailure = LISTS_UNREADABLE;
    listEnd.openError = error != 0 ? error : ERROR_OPEN_FAILED;
}

// One value, as the list readings of config_read.cpp ask for it.
static uint32_t ReadConfigValue(void*, const char* section, const char* key, char* out,
                                uint32_t size) {
    if (size == 0)
        return 0;
    out[0] = '\0';
    wchar_t sectionName[PROFILE_TEXT_SIZE], keyName[PROFILE_TEXT_SIZE], value[PROFILE_TEXT_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, section, -1, sectionName, PROFILE_TEXT_SIZE) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, key, -1, keyName, PROFILE_TEXT_SIZE) == 0)
        return 0;
    DWORD length =
        GetPrivateProfileStringW(sectionName, keyName, NULL, value,
                                 size < PROFILE_TEXT_SIZE ? size : PROFILE_TEXT_SIZE, ConfigPath);
    if (length == 0)
        CheckFileOfEmptyValue();
    return ToAnsi(value, (int)length, out, size);
}

static void RecordKeyEntry(void*, int keyNumber, const char*, const KeyValueResult* result,
                           const KeyDefinition*) {
    listEnd.number = keyNumber;
    listEnd.key = result->status;
    listEnd.missingField = result->missingField;
}

static void RecordDeviceEntry(void*, int hidNumber, const char* section, DeviceEntryStatus status,
                              const char* missingKey, const DeviceSlot*) {
    listEnd.number = hidNumber;
    listEnd.device = status;
    CopyText(listEnd.section, sizeof listEnd.section, section);
    listEnd.missingKey = missingKey;
}

static const ConfigObserver keyRecorder = {NULL, RecordKeyEntry, NULL};
static const ConfigObserver deviceRecorder = {NULL, NULL, RecordDeviceEntry};

// How far a list got, unless the file failed at an empty value meanwhile.
static ListReading UnlessFileFailed(ListReading reading) {
    return listEnd.fileFailure != LISTS_UNREAD ? listEnd.fileFailure : reading;
}

uint16_t ReadKeyDefinitions(KeyTable* table) {
    uint16_t count = LoadKeyDefinitions(table, ReadConfigValue, NULL, &keyRecorder);
    listEnd.reading = UnlessFileFailed(count == 0 ? LISTS_NO_KEY : LISTS_KEYS_READ);
    return listEnd.reading == LISTS_KEYS_READ ? count : 0;
}

static bool ReadDeviceList(DeviceTable* table) {
    bool read = LoadDeviceDefinitions(table, ReadConfigValue, NULL, &deviceRecorder);
    listEnd.reading = UnlessFileFailed(read ? LISTS_READ : LISTS_NO_DEVICE);
    if (listEnd.reading != LISTS_READ)
        table->count = 0;
    return listEnd.reading == LISTS_READ;
}

bool ReadDeviceDefinitions() {
    ResetSlotStates();
    return ReadDeviceList(&deviceTable);
}

ListReading ReadListsAhead() {
    ForgetListReading();
    // The key table is 8 KB, well within a host thread's stack.
    KeyTable keys = {};
    DeviceTable devices;
    if (ReadKeyDefinitions(&keys) != 0)
        ReadDeviceList(&devices);
    return listEnd.reading;
}

void ReadWindowTitle(char* title, size_t size) {
    ReadWindowTitleWith(ReadConfigValue, NULL, title, size);
}

// The integer call, as ReadShowWindowWith asks for it. The names are ASCII.
static int32_t ReadConfigInteger(void*, const char* section, const char* key, int32_t fallback) {
    wchar_t sectionName[PROFILE_TEXT_SIZE], keyName[PROFILE_TEXT_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, section, -1, sectionName, PROFILE_TEXT_SIZE) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, key, -1, keyName, PROFILE_TEXT_SIZE) == 0)
        return fallback;
    int32_t value = (int32_t)GetPrivateProfileIntW(sectionName, keyName, fallback, ConfigPath);
    if (value == 0)
        CheckFileOfEmptyValue();
    return value;
}

long ReadShowWindow() {
    return (long)ReadShowWindowWith(ReadConfigInteger, NULL);
}

void ForgetListReading() {
    listEnd = ListEnd();
}

ListReading LastListReading() {
    return listEnd.reading;
}

uint32_t ListReadingError() {
    return listEnd.openError;
}

static bool AppendKeyEnd(char* text, size_t size) {
    bool ok = AppendText(text, size, "[") && AppendText(text, size, KEY_SECTION) &&
              AppendText(text, size, "] ends at ") && AppendText(text, size, KEY_PREFIX) &&
              AppendDecimal(text, size, (uint32_t)listEnd.number);
    switch (listEnd.key) {
    case KEY_END_REMARK_ONLY:
        return ok && AppendText(text, size, " (only a remark)");
    case KEY_END_MISSING:
        return ok && AppendText(text, size, " (field ") &&
               AppendDecimal(text, size, (uint32_t)listEnd.missingField) &&
               AppendText(text, size, " missing)");
    case KEY_END_BAD_MODE:
        return ok && AppendText(text, size, " (compare mode above 2)");
    default:
        return ok && AppendText(text, size, " (absent or empty)");
    }
}

// A text of the configuration (8-bit, as the lists hold it) in the UTF-8
// of the refusal's cause.
static bool AppendAnsiAsUtf8(char* text, size_t size, const char* ansi) {
    wchar_t wide[PROFILE_TEXT_SIZE];
    char utf8[PROFILE_TEXT_SIZE * 3];
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, PROFILE_TEXT_SIZE) == 0 ||
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL) == 0)
        utf8[0] = '\0';
    return AppendText(text, size, utf8);
}

static bool AppendDeviceEnd(char* text, size_t size) {
    bool ok = AppendText(text, size, "[") && AppendText(text, size, DEVICE_LIST_SECTION) &&
              AppendText(text, size, "] ends at ") && AppendText(text, size, DEVICE_PREFIX) &&
              AppendDecimal(text, size, (uint32_t)listEnd.number);
    if (listEnd.device != DEVICE_END_MISSING_KEY || listEnd.missingKey == NULL)
        return ok && AppendText(text, size, " (absent or empty)");
    return ok && AppendText(text, size, " ([") && AppendAnsiAsUtf8(text, size, listEnd.section) &&
           AppendText(text, size, "] lacks \"") && AppendText(text, size, listEnd.missingKey) &&
           AppendText(text, size, "\")");
}

bool AppendListEnd(char* text, size_t size) {
    return listEnd.reading == LISTS_NO_DEVICE ? AppendDeviceEnd(text, size)
                                              : AppendKeyEnd(text, size);
}

bool AppendConfigPath(char* text, size_t size) {
    // Up to three bytes of UTF-8 for each UTF-16 unit.
    char path[CONFIG_PATH_SIZE * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, ConfigPath, -1, path, sizeof path, NULL, NULL) == 0)
        path[0] = '\0';
    return AppendText(text, size, path);
}
