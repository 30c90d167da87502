/*
 * quenvale_host.h - a host of Quenvale.dll, written to be copied.
 *
 * The order a host follows:
 *   1. load Quenvale.dll (here at run time, by path, so the host chooses
 *      which copy and with it which Quenvale.CFG: the one beside the DLL);
 *   2. call Quenvale_CreateWindow on the thread that pumps messages: that
 *      thread owns the hook window and handles every report of the devices;
 *   3. register a client window and enable notifications;
 *   4. pump messages; each key event arrives as a posted message;
 *   5. unregister, call Quenvale_DestroyWindow, then unload the DLL.
 * HostStart does 1 to 3, HostRun 4 and HostStop 5, all on one thread.
 */
#ifndef QUENVALE_HOST_H
#define QUENVALE_HOST_H

#include <windows.h>
#include "Quenvale.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The message number under which our client window receives key events:
 * any number from WM_USER (1024) on; WM_APP keeps clear of control
 * messages. */
#define HOST_KEY_MESSAGE (WM_APP + 1)

typedef struct QuenvaleHost {
    HMODULE library;                 /* the loaded Quenvale.dll; NULL when none */
    QuenvaleCreateWindowFn create;   /* its Quenvale_CreateWindow */
    QuenvaleDestroyWindowFn destroy; /* its Quenvale_DestroyWindow */
    HWND hookWindow;                 /* the service's hook window, owned by this thread */
    HWND clientWindow;               /* our message-only window that receives key events */
    volatile LONG notifications;     /* key events received so far (read by other threads) */
} QuenvaleHost;

/* Loads the DLL at libraryPath, creates the hook window on this thread,
 * creates the client window, registers it and enables notifications.
 * Prints what failed and returns FALSE on failure (HostStop still cleans
 * up). */
BOOL HostStart(QuenvaleHost* host, const char* libraryPath);

/* Handles this thread's messages, printing one line per key event, until a
 * WM_QUIT arrives, the hook window goes away (another host took over, or it
 * was closed), or timeoutMs pass (INFINITE: no limit). */
void HostRun(QuenvaleHost* host, DWORD timeoutMs);

/* Unregisters the client, destroys the hook window and unloads the DLL. */
void HostStop(QuenvaleHost* host);

#ifdef __cplusplus
}
#endif

#endif /* QUENVALE_HOST_H */
