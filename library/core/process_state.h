// Everything of the library that outlives a call, in one place: the fixed
// tables that the configuration fills and the matcher, binding and readers
// work on, the report buffer, and the values of the module and of its hook
// window. The comment beside each says what it holds and which module
// writes it. The tables and the buffer are platform-free and are built
// everywhere; the rest exists only in the Windows builds.
#pragma once
#include "matcher.h"
#include "tables.h"

// Filled by config.cpp; the matcher writes the run-time fields.
extern KeyTable keyTable;
// Filled by config.cpp; binding and the readers work on the slots.
extern DeviceTable deviceTable;
// The report the matcher collects, phase by phase (matcher.cpp).
extern uint8_t ReportBuffer[MAX_REPORT_LENGTH];

#ifdef _WIN32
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
// This library's hook window; 0 when none (the create export, WM_DESTROY).
extern HWND hookWindow;
// [System] "Show Window": non-zero is diagnostic mode (the create export).
extern LONG showWindow;
// The one client (the hook window's handlers).
extern ClientRegistration clientRegistration;

// QUENVALE_WINDOW_CLASS, the class of the hook window.
extern const char HOOK_CLASS_NAME[];
#endif
