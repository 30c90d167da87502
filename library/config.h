// Reading "Quenvale.CFG" (ConfigPath) through the private-profile calls:
// every value of the file that the library uses is read here. The file is
// read by its full wide path, and every value comes back in the ANSI code
// page, byte for byte as the 8-bit calls give it.
#pragma once
#include <stddef.h>
#include "core/tables.h"

uint16_t ReadKeyDefinitions(KeyTable* table);
bool ReadDeviceDefinitions();
// [System] "AP Name", or "Quenvale Center" when it is missing or empty.
void ReadWindowTitle(char* title, size_t size);
// [System] "Show Window", 0 when missing.
long ReadShowWindow();

// How far the two lists were read since ForgetListReading: the create
// export tells from it why the window's creation refused the window.
enum ListReading {
    LISTS_UNREAD,    // neither list read
    LISTS_NO_KEY,    // the key list gave no definition
    LISTS_KEYS_READ, // key definitions read, the device list not
    LISTS_NO_DEVICE, // the device list gave no complete entry
    LISTS_READ,      // both lists gave entries
};
void ForgetListReading();
ListReading LastListReading();
// Appends where the list that gave nothing ended, for instance
// "[USB KeyCodes] ends at Key 1 (absent or empty)".
bool AppendListEnd(char* text, size_t size);
// True when ConfigPath names a file (not a folder).
bool ConfigFileExists();
// Appends ConfigPath in the ANSI code page, for messages: a character the
// code page cannot hold shows as "?".
bool AppendConfigPath(char* text, size_t size);
