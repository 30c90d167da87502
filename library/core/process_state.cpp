// The definitions of the library's process-wide tables and values
// (process_state.h). The tests that compile library modules on their own
// link these too.
#include "process_state.h"
#ifdef _WIN32
#include "../../include/Quenvale.h"
#endif

KeyTable keyTable;
DeviceTable deviceTable;
uint8_t ReportBuffer[MAX_REPORT_LENGTH];

#ifdef _WIN32
HINSTANCE libraryInstance;
ATOM classAtom;
char ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;
ClientRegistration clientRegistration;

const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASS;
#endif
