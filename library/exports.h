// The take-over tickets of the create export, which the close handling
// checks.
#pragma once
#include <windows.h>

// UM_CLOSE_HOOK's lParam: a value in the range of string atoms is a
// take-over ticket, and such a close counts only while the ticket is live,
// that is while its create call still waits for older windows to close.
// Any other value (0, as hosts send) is a plain close.
bool IsTakeOverTicket(LPARAM lParam);
bool TakeOverTicketIsLive(LPARAM ticket);
