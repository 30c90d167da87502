/* An MSVC-ABI host linked with Quenvale.lib, from Quenvale.h alone: the
 * header's declarations of the exports must match its function-pointer
 * types, or this does not compile (-Werror). No C runtime; the exit code is
 * RunService's. */
#include <windows.h>
#include "host_service.h"

void __stdcall entry(void) {
    ExitProcess(RunService(Quenvale_CreateWindow, Quenvale_DestroyWindow));
}
