// The take-over of older hook windows, both sides of it.
//
// "Look for an older window, then make mine" is a race between processes:
// two create calls a few milliseconds apart would both find nothing and
// both keep a window. So a create call first takes the desktop's take-over
// lock, a named mutex, and holds it from the look for older windows until
// its own window exists; the next creator then finds that window and
// closes it, so the later creator serves. The system releases the lock of a
// process that ends holding it (the next waiter sees it abandoned and goes
// on).
//
// The closes of a take-over carry a ticket in lParam, and an older window
// honours such a close only while the ticket is live: while the named event
// of that ticket exists, which its create call makes before the first close
// and closes when the take-over ends. A kernel object ends with its
// process, so a create call that gave up, or was killed while it waited,
// leaves nothing behind, and a window whose thread pumps again only later
// finds its queued closes void and stays.
#include "take_over.h"
#include "messages.h"
#include "module_state.h"
#include "../common/text.h"

// How long the take-over loop waits for older hook windows to go: a window
// whose thread no longer pumps messages would otherwise hang the create
// call for ever. 200 rounds of 10 ms are two seconds, far beyond the few
// milliseconds a live window needs to close.
static const int TAKE_OVER_ROUNDS = 200;
static const DWORD TAKE_OVER_PAUSE_MS = 10;

// How long a create call waits for the lock: longer than another creator
// holds it, which is its own take-over bound plus the creation of its
// window (the configuration read, the devices enumerated and opened).
static const DWORD LOCK_WAIT_MS = 8000;

// Tickets are values of the range that string atoms use, as before the
// tickets were events: hosts send 0, which stays a host's close.
static const LPARAM FIRST_TICKET = 0xC000;
static const LPARAM TICKET_COUNT = 0x4000;

enum { OBJECT_NAME_SIZE = 256 };

static HANDLE takeOverLock; // the desktop's lock while this thread holds it; NULL otherwise
static HANDLE ticketEvent;  // the live ticket's event while a take-over runs; NULL otherwise
static LONG ticketsIssued;  // tickets made by this process so far

// "Local\Quenvale take-over <window station>/<desktop>", with `suffix`: the
// session's namespace, and the desktop's own name, since one hook window
// lives on each desktop.
static bool DesktopObjectName(char* name, size_t size, const char* suffix) {
    char station[OBJECT_NAME_SIZE / 4] = {};
    char desktop[OBJECT_NAME_SIZE / 4] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, station, sizeof station - 1,
                                   &needed) ||
        !GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                                   sizeof desktop - 1, &needed))
        return false;
    name[0] = '\0';
    return AppendText(name, size, "Local\\Quenvale take-over ") &&
           AppendText(name, size, station) && AppendText(name, size, "/") &&
           AppendText(name, size, desktop) && AppendText(name, size, suffix);
}

static bool TicketName(char* name, size_t size, LPARAM ticket) {
    char suffix[16] = " ticket ";
    return AppendHex(suffix, sizeof suffix, (uint32_t)ticket, 4) &&
           DesktopObjectName(name, size, suffix);
}

// A fresh ticket and its event. Creators take turns under the lock, so an
// event of the same name can only be left by one without the lock; the
// next value is taken then. 0 when no event could be made: the closes
// then go out plain, as a host's would.
static LPARAM IssueTicket() {
    LONG seed = (LONG)(GetCurrentProcessId() >> 2) * 0x9E3 + InterlockedIncrement(&ticketsIssued);
    for (int attempt = 0; attempt < 8; attempt++) {
        LPARAM ticket = FIRST_TICKET + (LPARAM)((DWORD)(seed + attempt) % TICKET_COUNT);
        char name[OBJECT_NAME_SIZE];
        if (!TicketName(name, sizeof name, ticket))
            return 0;
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, name);
        if (event == NULL)
            return 0;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ticketEvent = event;
            return ticket;
        }
        CloseHandle(event);
    }
    return 0;
}

static void WithdrawTicket() {
    if (ticketEvent != NULL)
        CloseHandle(ticketEvent);
    ticketEvent = NULL;
}

// Closes every hook window on the desktop, in any process. SendNotifyMessageA
// runs the close at once for a window of this thread and queues it for any
// other; the pause gives other threads and processes time to handle it.
// Returns the window that is still there after the last round, or NULL.
static HWND CloseOlderWindows(LPARAM ticket) {
    for (int round = 0; round < TAKE_OVER_ROUNDS; round++) {
        HWND older = FindWindowA(HOOK_CLASS_NAME, NULL);
        if (older == NULL)
            return NULL;
        SendNotifyMessageA(older, UM_CLOSE_HOOK, CLOSE_GUARD, ticket);
        Sleep(TAKE_OVER_PAUSE_MS);
    }
    return FindWindowA(HOOK_CLASS_NAME, NULL);
}

bool BeginTakeOver(HWND* stayed) {
    *stayed = NULL;
    char name[OBJECT_NAME_SIZE];
    // Without a name for the lock (a desktop name too long) the take-over
    // runs unlocked, as a lone creator's would.
    HANDLE lock = DesktopObjectName(name, sizeof name, "") ? CreateMutexA(NULL, FALSE, name) : NULL;
    // The creator that holds the lock may be closing a window of this
    // thread, whose close is handled only while this thread waits. Every
    // handler that comes in runs as it would inside any SendMessage of this
    // thread; nothing of the take-over is held yet.
    if (lock != NULL && !WaitHandlingSentMessages(lock, LOCK_WAIT_MS)) {
        CloseHandle(lock);
        return false;
    }
    takeOverLock = lock;
    *stayed = CloseOlderWindows(IssueTicket());
    WithdrawTicket();
    if (*stayed != NULL)
        EndTakeOver();
    return *stayed == NULL;
}

// The lock is cleared before it is released: another thread of this process
// that takes it next stores its own handle here.
void EndTakeOver() {
    HANDLE lock = takeOverLock;
    takeOverLock = NULL;
    if (lock != NULL) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
}

bool IsTakeOverTicket(LPARAM lParam) {
    return lParam >= FIRST_TICKET && lParam < FIRST_TICKET + TICKET_COUNT;
}

bool TakeOverTicketIsLive(LPARAM ticket) {
    char name[OBJECT_NAME_SIZE];
    if (!IsTakeOverTicket(ticket) || !TicketName(name, sizeof name, ticket))
        return false;
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event == NULL)
        return false;
    CloseHandle(event);
    return true;
}
