// The hook window's messages as the library's modules use them: the public
// numbers of Quenvale.h, the close guard, and the one private message.
// The build defines QUENVALE_BUILDING_DLL, so the header declares the
// exports without dllimport.
#pragma once
#include <windows.h>
#include "../include/Quenvale.h"

// Fixed value that UM_CLOSE_HOOK carries in wParam, so that a stray message
// with the same number does not close the window.
const WPARAM CLOSE_GUARD = QUENVALE_CLOSE_GUARD;

// Posted by the service to itself: carry out the binding changes recorded
// meanwhile. In the range that Windows leaves to a window class of its own
// use, outside the numbers that clients send.
const UINT UM_CARRY_OUT_CHANGES = WM_APP + 0x5156;
