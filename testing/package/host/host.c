/* A host linked with Quenvale.dll through its import library: it creates
 * the hook window (Quenvale.CFG lies beside the DLL), finds it by its
 * class as a client would, and destroys it again. Ends with 0 when all of
 * that worked. */
#include <stdio.h>
#include <windows.h>
#include "Quenvale.h"

int main(void) {
    HWND window = Quenvale_CreateWindow();
    HWND found;

    if (window == NULL) {
        printf("no hook window\n");
        return 1;
    }
    found = FindWindowA(QUENVALE_WINDOW_CLASS, NULL);
    Quenvale_DestroyWindow();
    if (found != window) {
        printf("the class finds %p, not the hook window %p\n", (void*)found, (void*)window);
        return 2;
    }
    printf("hook window created\n");
    return 0;
}
