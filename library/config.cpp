// The configuration file as the library reads it: the real private-profile
// call on ConfigPath, handed to the list readings of config_read.cpp, and
// the two values of [System].
#include "config.h"
#include <windows.h>
#include "module_state.h"
#include "../common/text.h"
#include "core/config_read.h"
#include "core/process_state.h"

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

void ReadWindowTitle(char* title, size_t size) {
    title[0] = '\0';
    DWORD length =
        GetPrivateProfileStringA("System", "AP Name", NULL, title, (DWORD)size, ConfigPath);
    if (length == 0 || title[0] == '\0')
        CopyText(title, size, DEFAULT_WINDOW_TITLE);
}

long ReadShowWindow() {
    return (long)(int)GetPrivateProfileIntA("System", "Show Window", 0, ConfigPath);
}
