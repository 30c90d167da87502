// Library-wide values of the module entry and the exports.
#pragma once
#include <windows.h>

enum { CONFIG_PATH_SIZE = 256 };

extern HINSTANCE libraryInstance;           // the library's own module
extern ATOM classAtom;                      // non-zero while the window class is registered
extern char ConfigPath[CONFIG_PATH_SIZE];   // full path of "Quenvale.CFG" beside the library
extern HWND hookWindow;                     // this library's hook window; 0 when none
extern LONG showWindow;                     // [System] "Show Window": non-zero is diagnostic mode

extern const char HOOK_CLASS_NAME[];

// UM_CLOSE_HOOK's lParam: a value in the range of string atoms is a
// take-over ticket, and such a close counts only while the ticket is live,
// that is while its create call still waits for older windows to close.
// Any other value (0, as hosts send) is a plain close.
bool IsTakeOverTicket(LPARAM lParam);
bool TakeOverTicketIsLive(LPARAM ticket);
