// The hook window's procedure, which dispatches every message of the
// service.
#pragma once
#include <windows.h>

LRESULT CALLBACK HookWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
