// The take-over: one hook window per desktop, whichever process made it.
// Both sides of the protocol: the create call that closes older windows,
// and the test by which an older window decides whether a take-over close
// still counts.
#pragma once
#include <windows.h>

// Takes the desktop's take-over lock (waiting a bounded time, handling sent
// messages meanwhile) and closes every older hook window on the desktop.
// True when the lock is held and no older window is left: the caller then
// creates its window and calls EndTakeOver once it exists (or failed). On
// false nothing is held and the caller makes no window; `stayed` is then
// the older window that did not close, or NULL when the lock was not
// obtained.
bool BeginTakeOver(HWND* stayed);
void EndTakeOver();

// UM_CLOSE_HOOK's lParam: a value in the take-over range is a take-over
// ticket; any other value (0, as hosts send) is a host's close.
bool IsTakeOverTicket(LPARAM lParam);
// A take-over close counts only while the create call that sent it still
// waits for the older windows to go: not after it gave up, nor after its
// process ended.
bool TakeOverTicketIsLive(LPARAM ticket);
