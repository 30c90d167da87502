// The two exports of a loaded Quenvale.dll, found by name as a host that
// loads the library at run time finds them. Header only, so that the
// small child host programs of the tests use it without the test host
// support.
#pragma once
#include <windows.h>
#include "../../include/Quenvale.h"

// False when either export is missing.
inline bool FindExports(HMODULE module, QuenvaleCreateWindowFn* create,
                        QuenvaleDestroyWindowFn* destroy) {
    *create = (QuenvaleCreateWindowFn)(void*)GetProcAddress(module, "Quenvale_CreateWindow");
    *destroy = (QuenvaleDestroyWindowFn)(void*)GetProcAddress(module, "Quenvale_DestroyWindow");
    return *create != NULL && *destroy != NULL;
}
