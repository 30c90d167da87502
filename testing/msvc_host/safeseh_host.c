/* An MSVC-ABI host whose only import library is Quenvale.lib, linked with
 * lld-link's defaults: in 32 bits these ask every object for a safe
 * exception handler table, which the import library's objects must carry.
 * No other import, so the entry returns its exit code: 0 when the destroy
 * export, called with no window, returns 1. */
#include <windows.h>
#include "Quenvale.h"

int __stdcall entry(void) {
    return Quenvale_DestroyWindow() == 1 ? 0 : 1;
}
