// The hook window: its procedure, which dispatches every message of the
// service, and the close guard both exports send.
#pragma once
#include <windows.h>
#define QUENVALE_BUILDING_DLL
#include "../include/Quenvale.h"

// Fixed value that UM_CLOSE_HOOK carries in wParam, so that a stray message
// with the same number does not close the window.
const WPARAM CLOSE_GUARD = QUENVALE_CLOSE_GUARD;

LRESULT CALLBACK HookWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
