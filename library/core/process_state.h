// Everything of the library that outlives a call, in one place: the fixed
// tables that the configuration fills and the matcher, binding and readers
// work on, the report buffer, and the module's and the hook window's
// values. Each is written by the module named beside it; nothing else here
// owns a handle. The tables and the buffer are platform-free; the rest exists
// only in the Windows builds.
#pragma once
#include "matcher.h"
#include "tables.h"

extern KeyTable keyTable;       // config.cpp fills it; the matcher's run-time fields
extern DeviceTable deviceTable; // config.cpp fills it; binding and the readers
extern uint8_t ReportBuffer[MAX_REPORT_LENGTH]; // the report the matcher collects (matcher.cpp)

#ifdef _WIN32
enum { CONFIG_PATH_SIZE = 256 };

struct ClientRegistration {
    HWND clientWindow;    // registered client window; 0 when none
    UINT clientMessage;   // message number of its notifications (>= WM_USER); 0 when none
    WPARAM notifyEnabled; // wParam of the last UM_ENABLE_NOTIFY; non-zero posts notifications
};

extern HINSTANCE libraryInstance; // the library's own module (DllMain)
extern ATOM classAtom;            // non-zero while the window class is registered (DllMain)
extern char
    ConfigPath[CONFIG_PATH_SIZE]; // full path of "Quenvale.CFG" beside the library (exports.cpp)
extern HWND hookWindow; // this library's hook window; 0 when none (exports.cpp, WM_DESTROY)
extern LONG showWindow; // [System] "Show Window": non-zero is diagnostic mode (exports.cpp)
extern ClientRegistration clientRegistration; // the one client (hook window handlers)

extern const char HOOK_CLASS_NAME[]; // QUENVALE_WINDOW_CLASS
#endif
