// The definitions of the library's Win32 values (module_state.h).
#include "module_state.h"
#include "messages.h"

HINSTANCE libraryInstance;
ATOM classAtom;
char ConfigPath[CONFIG_PATH_SIZE];
HWND hookWindow;
LONG showWindow;
ClientRegistration clientRegistration;

const char HOOK_CLASS_NAME[] = QUENVALE_WINDOW_CLASS;
