// The library's Win32 values that outlive a call, in one place: the module,
// its window class, the configuration's path and the hook window with its
// client. The comment beside each says what it holds and which module
// writes it.
//
// Values read across threads: the reader threads read hookWindow and
// showWindow, which only the window's thread (or the create and destroy
// exports) writes. Each is one naturally aligned machine value, read and
// written whole, and a reader that sees the old value for a moment
// delivers one report to a window that is going (the send fails) or
// paints one line less; nothing else is shared without a lock.
#pragma once
#include <windows.h>

enum { CONFIG_PATH_SIZE = 256 };

struct ClientRegistration {
    HWND clientWindow;    // registered client window; 0 when none
    UINT clientMessage;   // message number of its notifications (>= WM_USER); 0 when none
    WPARAM notifyEnabled; // wParam of the last UM_ENABLE_NOTIFY; non-zero posts notifications
};

// The library's own module; set by DllMain.
extern HINSTANCE libraryInstance;
// Non-zero while the window class is registered; set by DllMain.
extern ATOM classAtom;
// Full path of "Quenvale.CFG" beside the library; "" when it has none
// (the create export).
extern char ConfigPath[CONFIG_PATH_SIZE];
// This library's hook window; 0 when none (the create export, the
// service's teardown). Read by the readers.
extern HWND hookWindow;
// [System] "Show Window": non-zero is diagnostic mode (the create export).
// Read by the readers.
extern LONG showWindow;
// The one client (the hook window's handlers).
extern ClientRegistration clientRegistration;

// QUENVALE_WINDOW_CLASS, the class of the hook window.
extern const char HOOK_CLASS_NAME[];

static_assert(sizeof(hookWindow) == sizeof(void*) && alignof(HWND) == sizeof(void*),
              "hookWindow is one aligned pointer");
static_assert(sizeof(showWindow) == 4 && alignof(LONG) == 4,
              "showWindow is one aligned 32-bit value");
