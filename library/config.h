// Reading "Quenvale.CFG" (ConfigPath) through the private-profile calls:
// every value of the file that the library uses is read here.
#pragma once
#include <stddef.h>
#include "core/tables.h"

uint16_t ReadKeyDefinitions(KeyTable* table);
bool ReadDeviceDefinitions();
// [System] "AP Name", or "Quenvale Center" when it is missing or empty.
void ReadWindowTitle(char* title, size_t size);
// [System] "Show Window", 0 when missing.
long ReadShowWindow();
