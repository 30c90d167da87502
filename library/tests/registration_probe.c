/* A client of the other pointer width for registration_across_widths:
 * finds the hook window (waiting up to 60 s, as the host may start slowly
 * in a fresh prefix), registers a window of its
 * own under message numbers the rule refuses and accepts, prints each
 * result, and closes the hook window at the end. The exit code is the
 * number of results that differ from the rule. */
#include <windows.h>
#include <stdio.h>
#include "../../include/Quenvale.h"

int main(void) {
    HWND hook = NULL;
    for (int waited = 0; hook == NULL && waited < 60000; waited += 20) {
        hook = FindWindowA(QUENVALE_WINDOW_CLASS, NULL);
        if (hook == NULL)
            Sleep(20);
    }
    if (hook == NULL) {
        printf("no hook window\n");
        return 100;
    }
    HWND client = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    struct {
        unsigned long number; /* lParam as this width sends it */
        LRESULT expected;
    } rows[] = {{0x80000000ul, 0}, {0xFFFFFFFFul, 0}, {0x10000ul, 0},
                {1023ul, 0},       {0xFFFFul, 1},     {1024ul, 1}};
    int wrong = 0;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        LRESULT got =
            SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, (LPARAM)rows[i].number);
        printf("register 0x%lX: %ld (expected %ld)\n", rows[i].number, (long)got,
               (long)rows[i].expected);
        wrong += got != rows[i].expected;
        if (got == 1)
            SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    }
    SendMessageA(hook, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0);
    DestroyWindow(client);
    return wrong;
}
