// Library-wide values of the module entry and the exports.
#pragma once
#include <windows.h>

enum { CONFIG_PATH_SIZE = 256 };

extern HINSTANCE libraryInstance;         // the library's own module
extern ATOM classAtom;                    // non-zero while the window class is registered
extern char ConfigPath[CONFIG_PATH_SIZE]; // full path of "Quenvale.CFG" beside the library
extern HWND hookWindow;                   // this library's hook window; 0 when none
extern LONG showWindow;                   // [System] "Show Window": non-zero is diagnostic mode

extern const char HOOK_CLASS_NAME[];

// True while `ticket` is the take-over ticket of a create call that still
// waits for older windows to close (UM_CLOSE_HOOK's lParam).
bool TakeOverTicketIsLive(LPARAM ticket);
