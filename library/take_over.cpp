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
// Each older window gets one close, which carries a ticket in lParam: a
// named auto-reset event of that ticket and that window, made signalled by
// the create call before the close goes out. The window that handles the
// close takes the event at the moment it commits to going (its teardown
// follows at once); a create call that gives up takes it back first. One
// wait on an auto-reset event is atomic, so exactly one of the two gets
// it, also at the very deadline: either the window goes and the call, which
// sees the event taken, waits for it and makes its own window, or the
// window finds the event taken and stays, and the call returns without a
// window. A kernel object ends with its process, so a create call that
// gave up, or was killed while it waited, leaves nothing behind, and a
// window whose thread pumps again only later finds its queued close void.
//
// One close per window, not one per pause: a window whose thread was busy
// would wake to a queue of them, and its teardown, whose reader stops
// handle the messages sent meanwhile, would judge every one of them again.
#include "take_over.h"
#include "messages.h"
#include "module_state.h"
#include "../common/text.h"

// How long a create call waits for an older hook window to take its close:
// a window whose thread no longer pumps messages would otherwise hang the
// call for ever. 200 pauses of 10 ms are two seconds, far beyond the few
// milliseconds a live window needs.
static const int TAKE_OVER_ROUNDS = 200;
static const DWORD TAKE_OVER_PAUSE_MS = 10;

// How long the call then waits for a window that took its close to be
// gone: its teardown stops one reader per bound device, each within
// milliseconds. A window of another process still there after ten seconds
// no longer serves (its service is stopping), and the call makes its own
// window all the same rather than leave the desktop with none. One of this
// library in this process is left as a window that stayed: its teardown
// still works on the service that a new window would start.
static const int GOING_ROUNDS = 1000;

// How long a create call waits for the lock: longer than another creator
// holds it in the ordinary case, which is its wait for an older window to
// take its close plus the creation of its window (the configuration read,
// the devices enumerated and opened).
static const DWORD LOCK_WAIT_MS = 8000;

// Tickets are values of the range that string atoms use, as before the
// tickets were events: hosts send 0, which stays a host's close.
static const LPARAM FIRST_TICKET = 0xC000;
static const LPARAM TICKET_COUNT = 0x4000;

// Older windows that one take-over closes, at most: one per desktop is the
// rule, more are left by hosts whose windows took their closes but did not
// go in time.
enum { MAX_OLDER_WINDOWS = 16 };

enum { OBJECT_NAME_SIZE = 256 };

// Tickets made by this process so far, which seeds the next ticket's value:
// process-wide, so that the calls of one process, on any thread, give
// different values. The only value of the take-over that outlives a call.
static LONG ticketsIssued;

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

// The window is part of the name, so a stale close whose value a later
// take-over of another window happens to reuse finds no event. A window
// handle has the same low 32 bits in processes of both widths.
static bool TicketName(char* name, size_t size, LPARAM ticket, HWND window) {
    char suffix[40] = " ticket ";
    return AppendHex(suffix, sizeof suffix, (uint32_t)ticket, 4) &&
           AppendText(suffix, sizeof suffix, " window ") &&
           AppendHex(suffix, sizeof suffix, (uint32_t)(UINT_PTR)window, 8) &&
           DesktopObjectName(name, size, suffix);
}

// A fresh ticket for `window` and its event, signalled: the close may be
// taken. An event of the same name can only be left by a creator without
// the lock; the next value is taken then. NULL when no event could be
// made; `ticket` is 0 then.
static HANDLE IssueTicket(HWND window, LPARAM* ticket) {
    *ticket = 0;
    LONG seed = (LONG)(GetCurrentProcessId() >> 2) * 0x9E3 + InterlockedIncrement(&ticketsIssued);
    for (int attempt = 0; attempt < 8; attempt++) {
        LPARAM value = FIRST_TICKET + (LPARAM)((DWORD)(seed + attempt) % TICKET_COUNT);
        char name[OBJECT_NAME_SIZE];
        if (!TicketName(name, sizeof name, value, window))
            return NULL;
        HANDLE event = CreateEventA(NULL, FALSE, TRUE, name);
        if (event == NULL)
            return NULL;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            *ticket = value;
            return event;
        }
        CloseHandle(event);
    }
    return NULL;
}

enum CloseOutcome {
    WINDOW_GONE,   // the window no longer exists
    WINDOW_GOING,  // it took its close (or got one it cannot refuse) but is still there
    WINDOW_STAYED, // it did not take its close in time; its close is void
};

// True when `window` is gone within `rounds` pauses.
static bool WaitUntilGone(HWND window, int rounds) {
    for (int round = 0; round < rounds; round++) {
        if (!IsWindow(window))
            return true;
        Sleep(TAKE_OVER_PAUSE_MS);
    }
    return !IsWindow(window);
}

// Sends `older` its one close and waits for the window to take it and go.
// SendNotifyMessageA runs the close at once for a window of this thread and
// queues it for any other without waiting; the pauses give other threads
// and processes time to handle it. A send that failed (a full queue) is
// tried again at the next pause.
static CloseOutcome CloseOlderWindow(HWND older) {
    LPARAM ticket = 0;
    HANDLE event = IssueTicket(older, &ticket);
    bool sent = false;
    for (int round = 0; round < TAKE_OVER_ROUNDS && IsWindow(older); round++) {
        if (!sent)
            sent = SendNotifyMessageA(older, UM_CLOSE_HOOK, CLOSE_GUARD, ticket) != FALSE;
        if (!IsWindow(older))
            break;
        Sleep(TAKE_OVER_PAUSE_MS);
    }
    CloseOutcome outcome = WINDOW_GONE;
    if (IsWindow(older)) {
        // Taking the event back decides against the window, unless the
        // window took it first. Without a ticket the close went out plain,
        // as a host's, which no window refuses: it is waited for as one
        // that was taken.
        bool gaveUp = sent && event != NULL && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        if (!sent || gaveUp)
            outcome = IsWindow(older) ? WINDOW_STAYED : WINDOW_GONE;
        else
            outcome = WaitUntilGone(older, GOING_ROUNDS) ? WINDOW_GONE : WINDOW_GOING;
    }
    if (event != NULL)
        CloseHandle(event);
    return outcome;
}

// A window of this library in this process: its service is ours.
static bool SharesOurService(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() &&
           (ATOM)GetClassLongPtrA(window, GCW_ATOM) == classAtom;
}

// The first hook window on the desktop that is not among `skipped`.
static HWND NextOlderWindow(const HWND* skipped, int count) {
    HWND window = NULL;
    for (;;) {
        window = FindWindowExA(NULL, window, HOOK_CLASS_NAME, NULL);
        int k = 0;
        while (window != NULL && k < count && skipped[k] != window)
            k++;
        if (window == NULL || k == count)
            return window;
    }
}

// Closes every hook window on the desktop, in any process. Returns a
// window that stays (it did not take its close in time, or it is one of
// ours that took it and is not gone after the wait), or NULL when every
// window is gone or on its way.
static HWND CloseOlderWindows() {
    HWND going[MAX_OLDER_WINDOWS];
    int goingCount = 0;
    for (;;) {
        HWND older = NextOlderWindow(going, goingCount);
        if (older == NULL)
            return NULL;
        CloseOutcome outcome =
            goingCount < MAX_OLDER_WINDOWS ? CloseOlderWindow(older) : WINDOW_STAYED;
        if (outcome == WINDOW_STAYED || (outcome == WINDOW_GOING && SharesOurService(older)))
            return older;
        if (outcome == WINDOW_GOING)
            going[goingCount++] = older;
    }
}

bool BeginTakeOver(TakeOver* takeOver, HWND* stayed) {
    takeOver->lock = NULL;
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
    takeOver->lock = lock;
    *stayed = CloseOlderWindows();
    if (*stayed != NULL)
        EndTakeOver(takeOver);
    return *stayed == NULL;
}

void EndTakeOver(TakeOver* takeOver) {
    HANDLE lock = takeOver->lock;
    takeOver->lock = NULL;
    if (lock != NULL) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
}

bool IsTakeOverTicket(LPARAM lParam) {
    return lParam >= FIRST_TICKET && lParam < FIRST_TICKET + TICKET_COUNT;
}

// The event of `ticket` for `window`; NULL when its create call no longer
// waits (it gave up and withdrew it, or its process ended).
static HANDLE OpenTicket(HWND window, LPARAM ticket) {
    char name[OBJECT_NAME_SIZE];
    if (!IsTakeOverTicket(ticket) || !TicketName(name, sizeof name, ticket, window))
        return NULL;
    return OpenEventA(SYNCHRONIZE, FALSE, name);
}

bool TakeOverTicketIsLive(HWND window, LPARAM ticket) {
    HANDLE event = OpenTicket(window, ticket);
    if (event == NULL)
        return false;
    CloseHandle(event);
    return true;
}

bool AcceptTakeOverClose(HWND window, LPARAM ticket) {
    HANDLE event = OpenTicket(window, ticket);
    if (event == NULL)
        return false;
    bool accepted = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    CloseHandle(event);
    return accepted;
}
