/*
 * Quenvale.h - the HID key-code service, for host applications and clients.
 *
 * Quenvale.dll turns the input reports of configured USB HID devices
 * (remote controls, keypads) into key-code notifications for one client
 * window. Its configuration, "Quenvale.CFG", lies beside the DLL.
 *
 * Calling order for a host:
 *   1. LoadLibrary("Quenvale.dll") (or link with Quenvale.lib / libQuenvale.dll.a).
 *   2. Quenvale_CreateWindow() on a thread that runs a message loop for as
 *      long as the window lives: that thread owns the hook window and handles
 *      every report and notification message of the service. The call closes
 *      any other hook window on the desktop first, in any process, unless it
 *      refuses its own Quenvale.CFG: that refusal leaves them alone.
 *   3. Clients find the hook window (the handle returned, or
 *      FindWindowA(QUENVALE_WINDOW_CLASSA, NULL)) and send it the messages
 *      below: register, enable notifications, later unregister.
 *   4. Quenvale_DestroyWindow() before the library is unloaded. It may be
 *      called on another thread, as long as the window's thread keeps pumping
 *      messages until the call returns. A host that called FreeLibrary early
 *      may still call it: the library stays loaded until the destroy call,
 *      and leaves the process once both have come.
 *
 * Several threads may call the two exports at once (two creating, or one
 * creating while another destroys): the calls take turns, each whole. A
 * call that comes while another thread's runs waits for it, handling the
 * messages sent to its thread meanwhile, so a destroy that comes during a
 * create destroys the window that the create made.
 *
 * A client receives, under the message number it registered:
 *   wParam = the key code (16 bits, zero-extended),
 *   lParam = the repeat count: 1 or more for a press or repeat, 0 for a release.
 * Notifications are posted, so they arrive in the client's message queue in
 * the order of the events.
 *
 * Usable from C and C++, with MSVC or MinGW, by 32-bit and 64-bit hosts.
 * A process loads only a DLL of its own width: a 32-bit host ships the
 * 32-bit Quenvale.dll and links with the import libraries of lib/, a
 * 64-bit host ships the 64-bit Quenvale.dll and links with those of
 * x64/lib/. Both read the same Quenvale.CFG, and the messages below are the
 * same in both widths; in 64 bits wParam and lParam are 64-bit, and a
 * message number in lParam must still fit 32 bits.
 */
#ifndef QUENVALE_H
#define QUENVALE_H

#include <windows.h>

/* QUENVALE_VERSION_MAJOR, _MINOR, _PATCH and QUENVALE_VERSION_STRING, the
 * release of this header; the file ships beside this one. */
#include "QuenvaleVersion.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef QUENVALE_BUILDING_DLL
#define QUENVALE_API
#else
#define QUENVALE_API __declspec(dllimport)
#endif

/* Creates the hook window (closing any older one of the class first) and
 * starts the service. Returns the window, with the last error set to 0
 * (ERROR_SUCCESS), or NULL with the last error (GetLastError) telling why:
 * one of the codes of QUENVALE_CREATE_REFUSALS below, each with its cause,
 * or any other code, the system's own, from the opening of Quenvale.CFG,
 * from the window's creation or from the registration of the
 * device-interface notification; ERROR_INVALID_WINDOW_HANDLE when the
 * system gave none (a hook refused the window).
 * A call refused for its Quenvale.CFG (the codes of the file, from
 * QUENVALE_ERROR_NO_CONFIG_FILE to ERROR_ACCESS_DENIED, and any other code
 * of its opening) closes no older window: it reads the file as the
 * window's creation will, before the take-over. The creation reads it
 * again, and decides when the file changed in between.
 * Each refusal also writes one line for a debugger (OutputDebugStringW,
 * so that a folder keeps every character), "Quenvale_CreateWindow: no
 * window: " and the cause: the file and the entry where its list ended,
 * the file that could not be read, or the window that did not close. */
QUENVALE_API HWND __cdecl Quenvale_CreateWindow(void);

/* Stops the service and destroys this process's hook window, if it is still
 * the one on the desktop. When the window ended with the thread that created
 * it, stops the readers and closes the devices it left. Returns 1 in every
 * case, after a pause of 50 ms. On its way out it drops the library's own
 * reference to itself: after an early FreeLibrary of the host the library
 * then leaves the process, and the call still returns to the host. */
QUENVALE_API int __cdecl Quenvale_DestroyWindow(void);

/* The last-error codes of a refused Quenvale_CreateWindow (winerror.h). */
#define QUENVALE_ERROR_NO_CONFIG_FILE ERROR_FILE_NOT_FOUND        /* 2 */
#define QUENVALE_ERROR_NO_KEY_DEFINITION ERROR_INVALID_DATA       /* 13 */
#define QUENVALE_ERROR_NO_DEVICE_ENTRY ERROR_BAD_CONFIGURATION    /* 1610 */
#define QUENVALE_ERROR_PATH_TOO_LONG ERROR_FILENAME_EXCED_RANGE   /* 206 */
#define QUENVALE_ERROR_OLDER_WINDOW_STAYED ERROR_TIMEOUT          /* 1460 */
#define QUENVALE_ERROR_INSIDE_A_STOP ERROR_POSSIBLE_DEADLOCK      /* 1131 */
#define QUENVALE_ERROR_NO_WINDOW_CLASS ERROR_CLASS_DOES_NOT_EXIST /* 1411 */

/* Every code by which Quenvale_CreateWindow refuses for a cause of its own,
 * with the cause in words: QUENVALE_CREATE_REFUSALS(X) expands
 * X(code, "cause") once per code, for a host that tells its user why (any
 * other code is the system's own, see Quenvale_CreateWindow).
 *  - ERROR_SHARING_VIOLATION: also when another program opened the file
 *    part-way through the reading.
 *  - QUENVALE_ERROR_OLDER_WINDOW_STAYED: the older window did not accept the
 *    call's close within about 2 s (its thread no longer handles messages),
 *    or another create call held the desktop's take-over for about 8 s; no
 *    second window is made then, and the older one stays, also when its
 *    thread handles messages again (an older window that accepted in time
 *    goes, and the call makes its own).
 *  - QUENVALE_ERROR_INSIDE_A_STOP: see the thread rule of the integration
 *    guide.
 *  - QUENVALE_ERROR_NO_WINDOW_CLASS: a class of its name was left
 *    registered. */
#define QUENVALE_CREATE_REFUSALS(X)                                                                \
    X(QUENVALE_ERROR_NO_CONFIG_FILE, "no Quenvale.CFG beside the DLL")                             \
    X(QUENVALE_ERROR_NO_KEY_DEFINITION, "Quenvale.CFG has no valid key definition")                \
    X(QUENVALE_ERROR_NO_DEVICE_ENTRY, "Quenvale.CFG has no complete device entry")                 \
    X(QUENVALE_ERROR_PATH_TOO_LONG,                                                                \
      "the DLL's folder and \"Quenvale.CFG\" do not fit 255 characters")                           \
    X(ERROR_SHARING_VIOLATION,                                                                     \
      "Quenvale.CFG could not be read: another program holds it open without sharing")             \
    X(ERROR_ACCESS_DENIED, "Quenvale.CFG could not be read: the system denies it")                 \
    X(QUENVALE_ERROR_OLDER_WINDOW_STAYED, "an older hook window did not close in time")            \
    X(QUENVALE_ERROR_INSIDE_A_STOP,                                                                \
      "called from a handler of a message that the service let in on this thread while it "        \
      "stopped a reader")                                                                          \
    X(QUENVALE_ERROR_NO_WINDOW_CLASS,                                                              \
      "the window class could not be registered when the DLL was loaded")

/* The two exports' types, for hosts that load the DLL at run time
 * (LoadLibraryA and GetProcAddress). */
typedef HWND(__cdecl* QuenvaleCreateWindowFn)(void);
typedef int(__cdecl* QuenvaleDestroyWindowFn)(void);

/* The window class by which any process finds the hook window, in the
 * three forms of the Windows headers' names: narrow (for the ...A calls),
 * wide (for the ...W calls), and the one that follows UNICODE as TEXT()
 * does, for FindWindow and the like:
 *   FindWindowW(QUENVALE_WINDOW_CLASSW, NULL)
 *   FindWindow(QUENVALE_WINDOW_CLASS, NULL) */
#define QUENVALE_WINDOW_CLASSA "VelmarQuenvaleWndClass"
#define QUENVALE_WINDOW_CLASSW L"VelmarQuenvaleWndClass"
#ifdef UNICODE
#define QUENVALE_WINDOW_CLASS QUENVALE_WINDOW_CLASSW
#else
#define QUENVALE_WINDOW_CLASS QUENVALE_WINDOW_CLASSA
#endif

/* Messages a client sends to the hook window (SendMessage). */
#define QUENVALE_UM_REGISTER_CLIENT (WM_USER + 0)   /* wParam: client HWND; lParam: its message number, WM_USER to 0xFFFF (the low 32 bits count). 1 registered, 0 refused */
#define QUENVALE_UM_UNREGISTER_CLIENT (WM_USER + 1) /* wParam: client HWND. 1 unregistered (notifications off), 0 refused */
#define QUENVALE_UM_ENABLE_NOTIFY (WM_USER + 2)     /* wParam: non-zero enables, 0 disables notifications. 1 */
#define QUENVALE_UM_CLOSE_HOOK (WM_USER + 3)        /* wParam: QUENVALE_CLOSE_GUARD; lParam: 0. Closes the window (used by the exports) */
#define QUENVALE_UM_RESCAN_DEVICES (WM_USER + 100)  /* rebinds the configured devices. 1 */
#define QUENVALE_UM_REPORT_DATA (WM_USER + 101)     /* one phase of an input report, see below. 1 */

/* The messages' first names, without the prefix. A host whose own macros
 * use these names defines QUENVALE_NO_UNPREFIXED_NAMES before it includes
 * this header, and uses the names above. */
#ifndef QUENVALE_NO_UNPREFIXED_NAMES
#define UM_REGISTER_CLIENT QUENVALE_UM_REGISTER_CLIENT
#define UM_UNREGISTER_CLIENT QUENVALE_UM_UNREGISTER_CLIENT
#define UM_ENABLE_NOTIFY QUENVALE_UM_ENABLE_NOTIFY
#define UM_CLOSE_HOOK QUENVALE_UM_CLOSE_HOOK
#define UM_RESCAN_DEVICES QUENVALE_UM_RESCAN_DEVICES
#define UM_REPORT_DATA QUENVALE_UM_REPORT_DATA
#endif

/* The value QUENVALE_UM_CLOSE_HOOK must carry in wParam; any other value is ignored. */
#define QUENVALE_CLOSE_GUARD 0x51C105E5u

/* QUENVALE_UM_REPORT_DATA: HIWORD(wParam) = device number (1 for HID 1), LOWORD(wParam) = phase.
 *   REPORT_BEGIN  lParam 0                           clears the report buffer
 *   REPORT_BYTE   lParam MAKELPARAM(byte, position)   stores one byte
 *   REPORT_END    lParam MAKELPARAM(0, byteCount)     evaluates the report (0 = 256 bytes)
 * The service's own reader threads send these, one report at a time. A
 * host that sends them itself must do so only while no configured device is
 * bound: there is one report buffer, and its phases would mix with a
 * reader's report. */
#define QUENVALE_REPORT_BEGIN 0
#define QUENVALE_REPORT_BYTE 1
#define QUENVALE_REPORT_END 2

#ifdef __cplusplus
}
#endif

#endif /* QUENVALE_H */
