// The hook window's messages as the library's modules use them: the public
// numbers of Quenvale.h, the close guard, and the service's private messages.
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
// Posted by the service to itself behind a suspend, wParam the mark's
// number: the rescans that the queue hands over before it were posted
// before the suspend (core/binding_changes.h, SleepState).
const UINT UM_SUSPEND_MARK = WM_APP + 0x5157;

// Waits for `object` (signalled or abandoned: true) for at most `timeoutMs`
// (INFINITE for no bound; false when it passes), handling meanwhile the
// messages that other threads send to this one, which a plain wait would
// keep waiting: a thread blocked in a send to this one can then go on.
// Every handler of this thread's windows may come in through this wait.
inline bool WaitHandlingSentMessages(HANDLE object, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            DWORD waited = GetTickCount() - start;
            if (waited >= timeoutMs)
                return false;
            left = timeoutMs - waited;
        }
        DWORD result =
            MsgWaitForMultipleObjectsEx(1, &object, left, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
