// The take-over: one hook window per desktop, whichever process made it.
// Both sides of the protocol: the create call that closes older windows,
// and the window that decides whether a take-over close still counts.
#pragma once
#include <windows.h>

// Takes the desktop's take-over lock (waiting a bounded time, handling sent
// messages meanwhile) and closes every older hook window on the desktop.
// True when the lock is held and every older window is gone (or took its
// close and is on its way): the caller then creates its window and calls
// EndTakeOver once it exists (or failed). On false nothing is held and the
// caller makes no window; `stayed` is then the older window that did not
// take its close, which still exists and keeps serving (or one of this
// library in this process that took it but is still there after a long
// wait), or NULL when the lock was not obtained.
struct TakeOver {
    HANDLE lock; // the desktop's take-over lock while the call holds it; NULL otherwise
};
// `takeOver` is the create call's, from BeginTakeOver to EndTakeOver; the
// tickets of the closes live only inside BeginTakeOver.
bool BeginTakeOver(TakeOver* takeOver, HWND* stayed);
void EndTakeOver(TakeOver* takeOver);

// UM_CLOSE_HOOK's lParam: a value in the take-over range is a take-over
// ticket; any other value (0, as hosts send) is a host's close.
bool IsTakeOverTicket(LPARAM lParam);
// A take-over close to `window` counts only while the create call that
// sent it still waits for the window to take it: not after it gave up, nor
// after its process ended.
bool TakeOverTicketIsLive(HWND window, LPARAM ticket);
// Takes the close for `window`, if its create call still waits: true tells
// the window that it must go now, as the call waits for that and then
// makes its own window. Decided against the call's giving up, atomically:
// once this returned false, the call gave up, and the other way round.
bool AcceptTakeOverClose(HWND window, LPARAM ticket);
