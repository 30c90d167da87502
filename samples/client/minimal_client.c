/*
 * minimal_client.c - the smallest complete host and client of Quenvale.dll,
 * linked with its import library (libQuenvale.dll.a or Quenvale.lib), so
 * the DLL and its Quenvale.CFG are found beside this program.
 *
 * It prints every key event until the hook window goes away.
 */
#include <stdio.h>
#include <windows.h>
#include "Quenvale.h"

#define WM_QUENVALE_KEY (WM_APP + 1) /* our notification number: 1024 or more */

static HWND hook;

static LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUENVALE_KEY) {
        /* wParam: key code; lParam: repeat count, 0 for a release. */
        printf("key 0x%04X count %ld\n", (unsigned)wParam, (long)lParam);
        fflush(stdout);
        return 0;
    }
    if (message == WM_TIMER && !IsWindow(hook)) {
        PostQuitMessage(0); /* another host took the service over */
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int main(void) {
    WNDCLASSA wc = {0};
    HWND client;
    MSG msg;

    /* On the thread that runs the message loop below. */
    hook = Quenvale_CreateWindow();
    if (hook == NULL) {
        fprintf(stderr, "no hook window (error %lu, see Quenvale.h)\n", GetLastError());
        return 1;
    }

    wc.lpfnWndProc = ClientProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "MinimalQuenvaleClient";
    RegisterClassA(&wc);
    client = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                             wc.hInstance, NULL);

    if (SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, WM_QUENVALE_KEY) != 1) {
        fprintf(stderr, "another client is registered\n");
        Quenvale_DestroyWindow();
        return 1;
    }
    SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0);
    SetTimer(client, 1, 500, NULL); /* looks whether the hook window still exists */

    /* The reader threads' reports are handled inside GetMessageA. */
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    if (IsWindow(hook))
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    Quenvale_DestroyWindow();
    DestroyWindow(client);
    return 0;
}
