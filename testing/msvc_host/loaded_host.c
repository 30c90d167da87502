/* An MSVC-ABI host that loads Quenvale.dll at run time and reaches the
 * exports through the header's function-pointer types. No C runtime; the
 * exit code is RunService's, or 10 when the DLL or an export is missing. */
#include <windows.h>
#include "host_service.h"

void __stdcall entry(void) {
    HMODULE library = LoadLibraryA("Quenvale.dll");
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    int result = 10;

    if (library) {
        create = (QuenvaleCreateWindowFn)GetProcAddress(library, "Quenvale_CreateWindow");
        destroy = (QuenvaleDestroyWindowFn)GetProcAddress(library, "Quenvale_DestroyWindow");
        if (create && destroy)
            result = RunService(create, destroy);
        FreeLibrary(library);
    }
    ExitProcess(result);
}
