// Report readers: one thread per bound slot reads input reports with
// overlapped reads and hands each to the hook window's thread as a sequence
// of synchronous UM_REPORT_DATA sends.
//
// How the hand-over and the stop fit together:
//  - Deliveries are serialised by deliveryLock, which a reader holds from
//    the REPORT_BEGIN of a report to its REPORT_END (through the empty
//    report of Simulate KeyUp), so the window thread sees each report as one
//    unit in the one ReportBuffer. The window thread never takes this lock,
//    so a reader holding it always gets its sends handled.
//  - StopReader waits for the reader's exit event while still handling sent
//    messages (WaitHandlingSends), so a reader blocked in a send to the
//    window thread, or in the repaint of the display, finishes its delivery
//    instead of deadlocking the stop. A reader that finds keepReading clear
//    once it holds the lock gives the delivery up.
//  - That wait is a door: every message other threads and processes send to
//    the window thread comes in through it. While it is open,
//    StopWaitingOnThisThread() is true, and the window's handlers of binding
//    changes (rescan, power, device change, close) only record what they
//    must do (service.cpp), to be carried out once the stop is over.
//    So no code that could stop the same reader, or close the exit event,
//    runs inside a stop: the stop owns the reader's exit event and thread
//    handle and alone closes them, after its wait; the reader only signals
//    the event as it ends. Report phases, repaints and client messages, which
//    change no binding, are handled at once.
//  - StopAllReaders asks every reader to stop before it waits for the first,
//    so a reader that has ended its part never waits on the delivery lock
//    behind another that goes on streaming.
//  - Each reader holds a reference on the module that holds its code, taken
//    before the thread starts and dropped by FreeLibraryAndExitThread as it
//    ends, so a host that unloads the library while a reader runs (its
//    window gone with its thread, say) never leaves the reader in unmapped
//    code.
//  - keepReading and readEvent form a two-sided handshake: the stop clears
//    keepReading and then signals the published read event; the reader
//    publishes its event, starts the read and only then tests keepReading
//    again before it waits. Whichever comes second sees the other's write,
//    so a stop between two reads never leaves the next read waiting for the
//    device.
//  - readEventLock guards the publishing, withdrawing and signalling of
//    readEvent, so StopReader never signals an event the reader has closed.
//    It is held for a few instructions only, never across a wait.
//  - A read still pending when the stop wakes the reader is cancelled and
//    its completion awaited before the buffer and OVERLAPPED on the reader's
//    stack go away.
//  - A reader whose reads keep failing (a device unplugged, its removal not
//    handled yet) pauses between attempts, 10 ms growing to 200 ms, on its
//    read event, which a stop signals to end the pause at once.
#include "readers.h"
#include "display.h"
#include "messages.h"
#include "module_state.h"
#include "core/binding_rules.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "core/report_phase.h"
#include "core/report_text.h"

static SRWLOCK deliveryLock = SRWLOCK_INIT;
static SRWLOCK readEventLock = SRWLOCK_INIT;

// The thread waiting in a stop now (0 when none). Stops run on one thread
// at a time: the window's, or the destroy export's once the window is gone.
static volatile DWORD stopWaitThread;

// A read takes at most this many bytes; binding refuses devices with longer
// input reports, and the matcher evaluates no more than this.
enum { READ_BUFFER_SIZE = MAX_REPORT_LENGTH };

static const DWORD FIRST_RETRY_DELAY_MS = 10;
static const DWORD LAST_RETRY_DELAY_MS = 200;
static const DWORD CANCEL_POLL_MS = 20;

static bool IsReading(const SlotReader* reader) {
    return InterlockedCompareExchange((LONG*)&reader->keepReading, 0, 0) != 0;
}

static void PublishReadEvent(SlotReader* reader, HANDLE event) {
    AcquireSRWLockExclusive(&readEventLock);
    reader->readEvent = event;
    ReleaseSRWLockExclusive(&readEventLock);
}

static void SignalReadEvent(SlotReader* reader) {
    AcquireSRWLockExclusive(&readEventLock);
    if (reader->readEvent != INVALID_HANDLE_VALUE)
        SetEvent(reader->readEvent);
    ReleaseSRWLockExclusive(&readEventLock);
}

// Waits for `event` and handles the messages other threads send to this
// one meanwhile: a reader may be blocked sending a report to this very
// thread, and it can only end once that send is handled. The handlers that
// come in here and would change a binding see StopWaitingOnThisThread() and
// leave their work for later (see the top of this file).
static void WaitHandlingSends(HANDLE event) {
    DWORD outer = stopWaitThread;
    stopWaitThread = GetCurrentThreadId();
    WaitHandlingSentMessages(event, INFINITE);
    stopWaitThread = outer;
}

bool StopWaitingOnThisThread() {
    return stopWaitThread != 0 && stopWaitThread == GetCurrentThreadId();
}

// Cancels the read in progress and waits until the system is done with
// its buffer. The event may already be signalled by the stop, so it is
// reset first and the completion polled, never assumed. A cancel that
// fails while the read is still pending is asked again at each poll: one
// refused cancel would otherwise leave the stop waiting for a report that
// may never come.
static void CancelPendingRead(HANDLE device, OVERLAPPED* overlapped, HANDLE event) {
    ResetEvent(event);
    bool cancelled = CancelIoEx(device, overlapped) != FALSE;
    while (!HasOverlappedIoCompleted(overlapped)) {
        WaitForSingleObject(event, CANCEL_POLL_MS);
        if (!cancelled && !HasOverlappedIoCompleted(overlapped))
            cancelled = CancelIoEx(device, overlapped) != FALSE;
    }
}

static void SendReportPhase(uint16_t deviceNumber, uint16_t phase, uint16_t position,
                            uint8_t byteValue) {
    SendMessageA(hookWindow, UM_REPORT_DATA, ReportPhaseWParam(deviceNumber, phase),
                 ReportPhaseLParam(position, byteValue));
}

static void DeliverReport(unsigned i, const BYTE* bytes, DWORD length) {
    SlotReader* reader = &slotReaders[i];
    uint16_t device = (uint16_t)(i + 1);
    bool diagnostic = showWindow != 0;
    AcquireSRWLockExclusive(&deliveryLock);
    if (IsReading(reader) && hookWindow != NULL) {
        SendReportPhase(device, REPORT_BEGIN, 0, 0);
        for (DWORD k = 0; k < length; k++)
            SendReportPhase(device, REPORT_BYTE, (uint16_t)k, bytes[k]);
        if (diagnostic) {
            char line[REPORT_LINE_SIZE];
            BuildReportLine(bytes, length, line);
            UpdateReportLine(hookWindow, line);
        }
        SendReportPhase(device, REPORT_END, (uint16_t)length, 0);
        if (deviceTable.slots[i].simulateKeyUp) {
            SendReportPhase(device, REPORT_BEGIN, 0, 0);
            SendReportPhase(device, REPORT_END, (uint16_t)length, 0);
        }
    }
    ReleaseSRWLockExclusive(&deliveryLock);
}

// After a failed read: pause on the still published read event, which a
// stop signals, so the pause ends at once when the reader is stopped.
static void PauseAfterFailure(SlotReader* reader, HANDLE event) {
    if (reader->retryDelay == 0)
        reader->retryDelay = FIRST_RETRY_DELAY_MS;
    ResetEvent(event);
    if (IsReading(reader))
        WaitForSingleObject(event, reader->retryDelay);
    reader->retryDelay *= 2;
    if (reader->retryDelay > LAST_RETRY_DELAY_MS)
        reader->retryDelay = LAST_RETRY_DELAY_MS;
}

static void ReadOneReport(unsigned i) {
    if (i >= deviceTable.count)
        return;
    SlotReader* reader = &slotReaders[i];
    const SlotBinding* binding = &slotBindings[i];
    HANDLE device = binding->deviceHandle;
    if (device == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED overlapped = {};
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (event == NULL) {
        Sleep(LAST_RETRY_DELAY_MS); // no event to pause on; do not spin
        return;
    }
    overlapped.hEvent = event;
    PublishReadEvent(reader, event);

    BYTE buffer[READ_BUFFER_SIZE] = {};
    DWORD length = binding->inputReportLength;
    if (length > sizeof buffer)
        length = sizeof buffer;
    DWORD bytesRead = 0;
    bool ok = ReadFile(device, buffer, length, &bytesRead, &overlapped) != FALSE;
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (IsReading(reader))
            WaitForSingleObject(event, INFINITE);
        if (IsReading(reader))
            ok = GetOverlappedResult(device, &overlapped, &bytesRead, FALSE) != FALSE;
        // A stop, or a wait that failed and returned with the read still
        // pending: the buffer and OVERLAPPED on this stack must outlive the
        // read, and its late completion would deliver a report twice or
        // from a device that is no longer bound.
        if (!ok && !HasOverlappedIoCompleted(&overlapped))
            CancelPendingRead(device, &overlapped, event);
    }
    if (ok)
        reader->retryDelay = 0;
    else if (IsReading(reader))
        PauseAfterFailure(reader, event);

    PublishReadEvent(reader, INVALID_HANDLE_VALUE);
    CloseHandle(event);
    // hookWindow is still 0 while the readers that WM_CREATE started wait
    // for the create call to return: such an early report is dropped.
    if (ok && bytesRead <= length && hookWindow != NULL)
        DeliverReport(i, buffer, bytesRead);
}

// The reader only signals its end: its thread handle and exit event belong
// to the stop, which waits for the one and then closes both.
static DWORD WINAPI ReaderThread(LPVOID parameter) {
    unsigned i = (unsigned)(UINT_PTR)parameter;
    SlotReader* reader = &slotReaders[i];
    const SlotBinding* binding = &slotBindings[i];
    reader->retryDelay = 0;
    while (IsReading(reader) && binding->deviceHandle != INVALID_HANDLE_VALUE)
        ReadOneReport(i);
    SetEvent(reader->threadExitEvent);
    // The stop may return and the host unload the library from here on:
    // the code that ends the thread and drops our reference is the system's.
    FreeLibraryAndExitThread(reader->moduleReference, 0);
    return 0;
}

// Closes what the stop owns of a reader that has ended: its exit event
// and its thread handle.
static void ReleaseEndedReader(SlotReader* reader) {
    CloseHandle(reader->threadExitEvent);
    reader->threadExitEvent = INVALID_HANDLE_VALUE;
    if (reader->threadHandle != NULL)
        CloseHandle(reader->threadHandle);
    reader->threadHandle = NULL;
    reader->threadId = 0;
}

bool StartReader(unsigned i) {
    if (i >= deviceTable.count)
        return false;
    SlotReader* reader = &slotReaders[i];
    const SlotBinding* binding = &slotBindings[i];
    if (binding->deviceHandle == INVALID_HANDLE_VALUE)
        return false;
    InterlockedExchange((LONG*)&reader->keepReading, 1);
    if (reader->threadExitEvent != INVALID_HANDLE_VALUE) {
        if (WaitForSingleObject(reader->threadExitEvent, 0) != WAIT_OBJECT_0)
            return true;            // running already
        ReleaseEndedReader(reader); // it ended on its own and nobody waited
    }
    // Stored before the thread starts, and cleared only after it was
    // signalled: the reader reads it at its end.
    reader->threadExitEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (reader->threadExitEvent == NULL) {
        reader->threadExitEvent = INVALID_HANDLE_VALUE;
        InterlockedExchange((LONG*)&reader->keepReading, 0);
        return false;
    }
    DWORD id = 0;
    HMODULE reference = NULL;
    HANDLE thread = NULL;
    if (HoldModule(&reference)) {
        reader->moduleReference = reference; // stored before the thread that drops it
        thread = CreateThread(NULL, READER_STACK_RESERVE, ReaderThread, (LPVOID)(UINT_PTR)i,
                              STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    }
    if (thread == NULL) {
        if (reference != NULL)
            FreeLibrary(reference);
        InterlockedExchange((LONG*)&reader->keepReading, 0);
        CloseHandle(reader->threadExitEvent);
        reader->threadExitEvent = INVALID_HANDLE_VALUE;
        return false;
    }
    reader->threadHandle = thread;
    reader->threadId = id;
    return true;
}

// Clears keepReading and wakes a reader that waits on its read or pauses.
// False when the slot is beyond the count or unbound, where the stop does
// not wait; a reader that is there all the same is told to end too.
static bool AskReaderToStop(unsigned i) {
    if (i >= MAX_DEVICE_SLOTS)
        return false;
    SlotReader* reader = &slotReaders[i];
    InterlockedExchange((LONG*)&reader->keepReading, 0);
    SignalReadEvent(reader);
    return i < deviceTable.count && slotBindings[i].deviceHandle != INVALID_HANDLE_VALUE;
}

// The stop owns the reader's exit event and thread handle: it alone
// closes them, after the wait, and nothing that runs inside the wait
// stops readers.
static void WaitForReaderEnd(SlotReader* reader) {
    if (reader->threadExitEvent == INVALID_HANDLE_VALUE)
        return; // no reader was started
    WaitHandlingSends(reader->threadExitEvent);
    ReleaseEndedReader(reader);
}

bool StopReader(unsigned i) {
    if (!AskReaderToStop(i))
        return false;
    WaitForReaderEnd(&slotReaders[i]);
    return true;
}

// Slots that share one handle share one reader, the first slot's
// (ReadingSlot).
static bool SameHandle(void*, uint16_t a, uint16_t b) {
    return slotBindings[a].deviceHandle != INVALID_HANDLE_VALUE &&
           slotBindings[a].deviceHandle == slotBindings[b].deviceHandle;
}

static bool HandleOfAnEarlierSlot(unsigned i) {
    return ReadingSlot((uint16_t)i, SameHandle, NULL) != i;
}

void StartAllReaders() {
    for (unsigned i = 0; i < MAX_DEVICE_SLOTS; i++) {
        SlotReader* reader = &slotReaders[i];
        if (reader->readerStarted)
            continue;
        if (i >= deviceTable.count || !HandleOfAnEarlierSlot(i))
            StartReader(i);
        reader->readerStarted = 1;
    }
}

void StopAllReaders() {
    for (unsigned i = 0; i < MAX_DEVICE_SLOTS; i++) {
        if (slotReaders[i].readerStarted)
            AskReaderToStop(i);
    }
    for (unsigned i = 0; i < MAX_DEVICE_SLOTS; i++) {
        SlotReader* reader = &slotReaders[i];
        if (!reader->readerStarted)
            continue;
        // A reader of a slot that lost its handle ends on its own; its
        // thread handle and exit event are released here all the same.
        WaitForReaderEnd(reader);
        reader->readerStarted = 0;
    }
}
