// Reading "Quenvale.CFG" (ConfigPath) through the private-profile calls:
// every value of the file that the library uses is read here. The file is
// read by its full wide path, and every value comes back in the ANSI code
// page, byte for byte as the 8-bit calls give it.
#pragma once
#include <stddef.h>
#include "core/tables.h"

// Each refuses a file that was missing or could not be opened when one of
// its values read empty since ForgetListReading (the key list: 0, the
// device list: false), however many entries it read first.
uint16_t ReadKeyDefinitions(KeyTable* table);
bool ReadDeviceDefinitions();
// [System] "AP Name", or "Quenvale Center" when it is missing or empty.
void ReadWindowTitle(char* title, size_t size);
// [System] "Show Window", 0 when missing.
long ReadShowWindow();

// How far the two lists were read since ForgetListReading: the create
// export tells from it why the window's creation refused the window.
enum ListReading {
    LISTS_UNREAD,     // neither list read
    LISTS_NO_KEY,     // the key list gave no definition
    LISTS_KEYS_READ,  // key definitions read, the device list not
    LISTS_NO_DEVICE,  // the device list gave no complete entry
    LISTS_READ,       // both lists gave entries
    LISTS_NO_FILE,    // a value read empty, and there was no file (or a folder) by the name
    LISTS_UNREADABLE, // a value read empty, and the file could not be opened (ListReadingError)
};
void ForgetListReading();
ListReading LastListReading();
// With LISTS_UNREADABLE: the system's code of the failed opening, as
// ERROR_SHARING_VIOLATION when another program holds the file open
// without sharing, or ERROR_ACCESS_DENIED.
uint32_t ListReadingError();
// Both lists read as the window's creation reads them (the same readings,
// the same refusals), into tables of their own: the service's tables and
// slots stay as they are. Returns LISTS_READ when the creation would find
// both lists; LastListReading and AppendListEnd then tell of this reading.
ListReading ReadListsAhead();
// Appends where the list that gave nothing ended, for instance
// "[USB KeyCodes] ends at Key 1 (absent or empty)", in UTF-8.
bool AppendListEnd(char* text, size_t size);
// Appends ConfigPath in UTF-8, for the refusal's debugger line: every
// character of the folder stays, also one the ANSI code page cannot hold.
bool AppendConfigPath(char* text, size_t size);
