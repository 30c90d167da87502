// Reading "Quenvale.CFG" (ConfigPath) through the private-profile calls.
#pragma once
#include "tables.h"

uint16_t ReadKeyDefinitions(KeyTable* table);
bool ReadDeviceDefinitions();
