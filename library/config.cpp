// The configuration file as the library reads it: the real private-profile
// call on ConfigPath, handed to the list readings of config_read.cpp.
#include "config.h"
#include "config_read.h"
#include "process_state.h"

static uint32_t ReadConfigValue(void*, const char* section, const char* key, char* out,
                                uint32_t size) {
    return GetPrivateProfileStringA(section, key, NULL, out, size, ConfigPath);
}

uint16_t ReadKeyDefinitions(KeyTable* table) {
    return LoadKeyDefinitions(table, ReadConfigValue, NULL, NULL);
}

bool ReadDeviceDefinitions() {
    return LoadDeviceDefinitions(&deviceTable, ReadConfigValue, NULL, NULL);
}
