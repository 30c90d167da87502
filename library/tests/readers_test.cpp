// The report readers on their own: readers.cpp compiled with the display
// and the matcher into this program, reading simulated devices and sending
// to a window of this thread that stands in for the hook window and logs
// every UM_REPORT_DATA phase. The library's process-wide values come from
// its own process_state.cpp.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/process_state.h"
#include "messages.h"
#include "module_state.h"
#include "readers.h"
#include "core/tables.h"
#include "simhid.h"
#include "support/handle_count.h"
#include "support/reader_watch.h"
#include "support/test_host.h"
#include "support/thread_stack.h"

namespace {

const UINT WM_STOP_READER = WM_APP + 1; // wParam: slot index

struct Phase {
    UINT message;
    WORD device, phase;
    LPARAM lParam;
};
std::vector<Phase> phases;
bool stopOnFirstByte;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_REPORT_DATA) {
        phases.push_back({message, HIWORD(wParam), LOWORD(wParam), lParam});
        if (stopOnFirstByte && LOWORD(wParam) == 1 && HIWORD(lParam) == 0)
            PostMessageA(window, WM_STOP_READER, HIWORD(wParam) - 1, 0);
        return 1;
    }
    if (message == WM_STOP_READER) {
        phases.push_back({message, (WORD)(wParam + 1), 0, 0});
        StopReader((unsigned)wParam);
        phases.push_back({message, (WORD)(wParam + 1), 1, 0});
        return 0;
    }
    if (message == WM_PAINT) {
        if (phases.empty() || phases.back().message != WM_PAINT)
            phases.push_back({message, 0, 0, 0});
        ValidateRect(window, NULL);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string Show(const std::vector<Phase>& log) {
    std::string s;
    char item[48];
    for (const Phase& p : log) {
        if (p.message == WM_PAINT)
            snprintf(item, sizeof item, "paint ");
        else if (p.message == WM_STOP_READER)
            snprintf(item, sizeof item, "%s ", p.phase ? "stopped" : "stop");
        else if (p.phase == 1)
            snprintf(item, sizeof item, "%u:byte%u=%02X ", p.device, HIWORD(p.lParam),
                     (unsigned)(p.lParam & 0xFF));
        else
            snprintf(item, sizeof item, "%u:%s%u ", p.device, p.phase == 0 ? "begin" : "end",
                     HIWORD(p.lParam));
        s += item;
    }
    return s;
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

size_t ReportPhases() {
    size_t n = 0;
    for (const Phase& p : phases)
        n += p.message == UM_REPORT_DATA;
    return n;
}

// Handles messages until `count` UM_REPORT_DATA phases are logged or the
// time-out passes.
bool PumpUntilPhases(size_t count, DWORD timeoutMs = 5000) {
    DWORD start = GetTickCount();
    while (ReportPhases() < count && GetTickCount() - start < timeoutMs) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
        Pump();
    }
    return ReportPhases() >= count;
}

// True while one of the threads `ids` has not ended.
bool AnyThreadRuns(const std::vector<DWORD>& ids) {
    for (DWORD id : ids) {
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        if (thread == NULL)
            continue;
        bool runs = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
        CloseHandle(thread);
        if (runs)
            return true;
    }
    return false;
}

SimHidDevice Device(USHORT length) {
    return SimHidDescription(0x123, 0, 0x0C, 1, length, {0});
}

class Readers : public ::testing::Test {
  protected:
    int device = -1;
    void SetUp() override {
        static ATOM atom;
        if (!atom) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = StandInProc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.lpszClassName = "ReaderTestWindow";
            atom = RegisterClassA(&wc);
        }
        hookWindow = CreateWindowExA(0, "ReaderTestWindow", "", WS_POPUP, 0, 0, 50, 50, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
        showWindow = 0;
        phases.clear();
        stopOnFirstByte = false;
        deviceTable = DeviceTable();
        deviceTable.count = 3;
        ResetSlotStates();
        for (unsigned i = 0; i < 3; i++)
            deviceTable.slots[i].slotIndex = (uint16_t)i;
        device = SimHid_AddDevice(&Slot2Device());
        ASSERT_GE(device, 0);
        Bind(2, 3);
    }
    void TearDown() override {
        std::vector<DWORD> readers;
        for (const SlotReader& r : slotReaders) {
            if (r.threadId != 0)
                readers.push_back(r.threadId);
        }
        StopAllReaders();
        for (unsigned i = 0; i < 3; i++)
            StopReader(i); // the readers a test started one by one
        for (unsigned i = 0; i < 3; i++) {
            if (slotBindings[i].deviceHandle != INVALID_HANDLE_VALUE)
                CloseHandle(slotBindings[i].deviceHandle);
        }
        SimHid_RemoveAll();
        DestroyWindow(hookWindow);
        hookWindow = NULL;
        // A stop returns once the reader has signalled its end; its thread
        // still has to drop its module reference and end. Waited for here,
        // so that no test, and not the program's exit, starts while a
        // reader is still inside the loader: under Wine an exit that met
        // a thread there has hung the program after its last test.
        EXPECT_TRUE(PumpUntil([&readers]() { return !AnyThreadRuns(readers); }, 5000))
            << "a reader's thread did not end";
    }
    static const SimHidDevice& Slot2Device() {
        static SimHidDevice d = Device(3);
        return d;
    }
    void Bind(unsigned slot, DWORD length) {
        slotBindings[slot].deviceHandle = SimHidOpenAsTheLibraryDoes(device);
        slotBindings[slot].inputReportLength = length;
        ASSERT_NE(INVALID_HANDLE_VALUE, slotBindings[slot].deviceHandle);
    }
    // Waits until the reader of simulated device `id` has a read pending.
    // The pipe's server cannot see a client's pending read, so the readers'
    // ReadFile, which this program imports, tells; a stop at any other
    // moment is the test StopsAtEveryMoment.
    bool WaitForPendingRead(int id) {
        static bool watched = WatchReads(GetModuleHandleA(NULL));
        char path[MAX_PATH];
        SimHid_GetDevicePath(id, path, sizeof path);
        return watched && PumpUntilReaderWaits(path, 0, 5000);
    }
    void Write(const std::vector<BYTE>& bytes) {
        EXPECT_GE(SimHid_WriteReport(device, bytes.data(), (DWORD)bytes.size()), 1);
    }
};

TEST_F(Readers, TheMessagesOfOneReport) {
    StartAllReaders(); // its result is true in every case
    EXPECT_EQ(1u, slotReaders[0].readerStarted) << "unbound slots are marked too";
    EXPECT_EQ(nullptr, slotReaders[0].threadHandle);
    ASSERT_NE(nullptr, slotReaders[2].threadHandle);
    Write({0x01, 0x02, 0xFF});
    ASSERT_TRUE(PumpUntilPhases(5));
    EXPECT_EQ("3:begin0 3:byte0=01 3:byte1=02 3:byte2=FF 3:end3 ", Show(phases));
    phases.clear();
    Write({});
    ASSERT_TRUE(PumpUntilPhases(2));
    EXPECT_EQ("3:begin0 3:end0 ", Show(phases)) << "a read of 0 bytes";
    StopAllReaders();
    EXPECT_EQ(0u, slotReaders[0].readerStarted);
    EXPECT_EQ(0u, slotReaders[2].readerStarted);
    EXPECT_EQ(nullptr, slotReaders[2].threadHandle);
    EXPECT_EQ(INVALID_HANDLE_VALUE, slotReaders[2].threadExitEvent);

    // Simulate KeyUp: an empty report of the same length follows; in
    // diagnostic mode the shown window repaints the report line before the end.
    deviceTable.slots[2].simulateKeyUp = 1;
    showWindow = 1;
    ShowWindow(hookWindow, SW_SHOWNA);
    Pump();
    phases.clear();
    ASSERT_TRUE(StartReader(2));
    Write({0x01, 0x02, 0xFF});
    ASSERT_TRUE(PumpUntilPhases(7));
    EXPECT_EQ("3:begin0 3:byte0=01 3:byte1=02 3:byte2=FF paint 3:end3 3:begin0 3:end3 ",
              Show(phases));
}

TEST_F(Readers, StartAndStopEdges) {
    EXPECT_FALSE(StartReader(0)) << "unbound";
    EXPECT_FALSE(StartReader(3)) << "beyond the count";
    EXPECT_FALSE(StopReader(0));
    EXPECT_FALSE(StopReader(40));
    EXPECT_TRUE(StopReader(2)) << "never started: returns at once";
    ASSERT_TRUE(StartReader(2));
    DWORD id = slotReaders[2].threadId;
    HANDLE thread = slotReaders[2].threadHandle;
    ASSERT_NE(0u, id);
    EXPECT_TRUE(StartReader(2)) << "running already";
    EXPECT_EQ(id, slotReaders[2].threadId);
    EXPECT_EQ(thread, slotReaders[2].threadHandle);
    EXPECT_EQ(1u, slotReaders[2].keepReading);
    // The reader runs: a running thread's previous suspend count is 0.
    EXPECT_EQ(0u, SuspendThread(thread));
    ResumeThread(thread);
}

// The stop owns each reader's thread handle and exit event and closes them
// after its wait, also for a reader that ended on its own (its slot lost
// its handle): rounds of starts and stops leave the process's handle count
// where it was, and the stop leaves no handle behind in the slot.
TEST_F(Readers, StopsReleaseEveryReaderHandle) {
    struct Row {
        const char* name;
        bool unbindFirst; // the slot loses its handle before the stop
    };
    const Row rows[] = {{"stopped while reading", false}, {"ended on its own", true}};
    for (const Row& row : rows) {
        HANDLE device = slotBindings[2].deviceHandle;
        StartAllReaders();
        StopAllReaders(); // settles what the first round opens once
        DWORD before = OwnHandleCount();
        ASSERT_NE(0u, before) << row.name;
        for (int round = 0; round < 10; round++) {
            StartAllReaders();
            ASSERT_NE(nullptr, slotReaders[2].threadHandle) << row.name << ", round " << round;
            if (row.unbindFirst) {
                // The next report ends the read, and the reader then finds
                // its slot without a handle and ends before any stop.
                slotBindings[2].deviceHandle = INVALID_HANDLE_VALUE;
                Write({0x01, 0x02, 0x03});
                HANDLE exitEvent = slotReaders[2].threadExitEvent;
                DWORD start = GetTickCount();
                while (WaitForSingleObject(exitEvent, 0) != WAIT_OBJECT_0 &&
                       GetTickCount() - start < 10000) {
                    MsgWaitForMultipleObjects(1, &exitEvent, FALSE, 100, QS_ALLINPUT);
                    Pump();
                }
                ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(exitEvent, 0))
                    << row.name << ", round " << round << ": the reader did not end";
            }
            StopAllReaders();
            slotBindings[2].deviceHandle = device;
            EXPECT_EQ(nullptr, slotReaders[2].threadHandle) << row.name << ", round " << round;
            EXPECT_EQ(0u, slotReaders[2].threadId) << row.name << ", round " << round;
            EXPECT_EQ(INVALID_HANDLE_VALUE, slotReaders[2].threadExitEvent)
                << row.name << ", round " << round;
        }
        EXPECT_EQ(before, OwnHandleCount()) << row.name << ": handles after 10 rounds";
    }
}

// A stop while the read waits for the device: nothing is delivered, the
// read is cancelled (the next report is still there for the next reader),
// and the stop returns once the reader has ended.
TEST_F(Readers, StopWhileAReadIsPending) {
    ASSERT_TRUE(StartReader(2));
    ASSERT_TRUE(WaitForPendingRead(device));
    EXPECT_TRUE(StopReader(2));
    EXPECT_EQ(nullptr, slotReaders[2].threadHandle);
    EXPECT_EQ(INVALID_HANDLE_VALUE, slotReaders[2].readEvent);
    Write({0x05, 0x06, 0x07});
    ASSERT_TRUE(StartReader(2));
    ASSERT_TRUE(PumpUntilPhases(5)) << Show(phases);
    EXPECT_EQ("3:begin0 3:byte0=05 3:byte1=06 3:byte2=07 3:end3 ", Show(phases));
}

// Stops that come at any moment, before the first read or between reads,
// never leave a read waiting for a report that does not come.
TEST_F(Readers, StopsAtEveryMoment) {
    for (int round = 0; round < 200; round++) {
        ASSERT_TRUE(StartReader(2)) << "round " << round;
        if (round % 4 == 1)
            Sleep(1);
        else if (round % 4 == 2)
            SwitchToThread();
        EXPECT_TRUE(StopReader(2)) << "round " << round;
        EXPECT_EQ(nullptr, slotReaders[2].threadHandle) << "round " << round;
    }
    EXPECT_TRUE(phases.empty());
}

// A stop that the window thread handles while the reader is part-way
// through a delivery: the reader's sends are still handled, the report
// arrives whole, and the stop returns. The stop is posted at the first byte;
// where it lands depends on how fast the reader's next sends come, so the
// round is repeated until it has landed inside the report at least once.
TEST_F(Readers, StopDuringADelivery) {
    stopOnFirstByte = true;
    int inside = 0;
    for (int round = 0; round < 20 && inside < 3; round++) {
        phases.clear();
        ASSERT_TRUE(StartReader(2)) << "round " << round;
        Write({0x0A, 0x0B, 0x0C});
        ASSERT_TRUE(PumpUntilPhases(5)) << "round " << round << ": " << Show(phases);
        // The stop posted at the first byte has returned: no reader is left
        // to send more.
        PumpUntil(
            []() {
                for (const Phase& p : phases) {
                    if (p.message == WM_STOP_READER && p.phase == 1)
                        return true;
                }
                return false;
            },
            5000);
        std::string log = Show(phases);
        std::string whole;
        for (const Phase& p : phases) {
            if (p.message == UM_REPORT_DATA)
                whole += Show({p});
        }
        EXPECT_EQ("3:begin0 3:byte0=0A 3:byte1=0B 3:byte2=0C 3:end3 ", whole) << "round " << round;
        EXPECT_NE(std::string::npos, log.find("stopped")) << "round " << round << ": " << log;
        EXPECT_EQ(nullptr, slotReaders[2].threadHandle) << "round " << round;
        if (log.find("stop ") < log.find("3:end3"))
            inside++;
    }
    EXPECT_GE(inside, 1) << "the stop never came inside a delivery";
}

// An unplugged device whose removal has not been handled: its reads fail,
// nothing is sent, and the reader pauses between attempts instead of
// spinning; a stop still ends it.
TEST_F(Readers, AFailingDeviceCostsAlmostNothing) {
    ASSERT_TRUE(StartReader(2));
    ASSERT_TRUE(WaitForPendingRead(device));
    ASSERT_TRUE(SimHid_RemoveDevice(device));
    HANDLE thread = slotReaders[2].threadHandle;
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    Sleep(100);
    GetThreadTimes(thread, &created, &exited, &kernel0, &user0);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 1000) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    GetThreadTimes(thread, &created, &exited, &kernel1, &user1);
    auto ticks = [](const FILETIME& f) {
        return ((ULONGLONG)f.dwHighDateTime << 32) | f.dwLowDateTime;
    };
    ULONGLONG cpu100ns = ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0);
    EXPECT_LT(cpu100ns, 100 * 10000ull) << "CPU of the reader in one second, in 100 ns";
    EXPECT_TRUE(phases.empty());
    EXPECT_TRUE(StopReader(2));
    EXPECT_EQ(nullptr, slotReaders[2].threadHandle);
}

// The deepest path of a reader: long reports delivered in diagnostic mode,
// each line shown with a repaint and a beep, while the window repaints on
// its own too. The reader stays within half of the stack it reserves, goes
// on reading afterwards, and reserves less than a thread of the host would.
// Wine reserves at least 1 MB for any thread's stack (seen under Wine 8), so
// there the reservation is 1 MB against the host's 2 MB; Windows gives the
// reader READER_STACK_RESERVE.
TEST_F(Readers, TheDeepestPathFitsTheReaderStack) {
    const DWORD length = 64; // the line is cut at 51 bytes, the reports go on to 64
    SimHidDevice longReports = Device((USHORT)length);
    int pad = SimHid_AddDevice(&longReports);
    ASSERT_GE(pad, 0);
    slotBindings[1].deviceHandle = SimHidOpenAsTheLibraryDoes(pad);
    slotBindings[1].inputReportLength = length;
    ASSERT_NE(INVALID_HANDLE_VALUE, slotBindings[1].deviceHandle);
    showWindow = 1;
    ShowWindow(hookWindow, SW_SHOWNA);
    Pump();
    ASSERT_TRUE(StartReader(1));
    ASSERT_TRUE(WaitForPendingRead(pad));
    StackMark mark;
    ASSERT_TRUE(MarkStack(slotReaders[1].threadId, &mark));

    const size_t reports = 20;
    std::vector<BYTE> bytes(length);
    for (size_t r = 0; r < reports; r++) {
        for (DWORD k = 0; k < length; k++)
            bytes[k] = (BYTE)(r * 7 + k);
        EXPECT_GE(SimHid_WriteReport(pad, bytes.data(), length), 1);
        InvalidateRect(hookWindow, NULL, TRUE);
    }
    // Every phase is a cross-thread send, and each report a repaint: a
    // loaded machine has needed over 5 s for the 1 320 phases.
    ASSERT_TRUE(PumpUntilPhases(reports * (length + 2), 30000)) << ReportPhases() << " phases";
    EXPECT_NE(std::string::npos, Show(phases).find("paint")) << "the reports were shown";
    SIZE_T used = DeepestStackUse(&mark);
    ASSERT_NE(0u, used);
    EXPECT_LE(used, (SIZE_T)READER_STACK_RESERVE / 2) << "bytes of the reader's stack used";
    RecordProperty("reader_stack_bytes_used", (int)used);

    phases.clear();
    EXPECT_GE(SimHid_WriteReport(pad, bytes.data(), length), 1);
    ASSERT_TRUE(PumpUntilPhases(length + 2)) << "the reader goes on";
    EXPECT_NE(nullptr, slotReaders[1].threadHandle);

    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)GetModuleHandleA(NULL);
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)((const BYTE*)dos + dos->e_lfanew);
    EXPECT_LT(mark.reserved, (SIZE_T)nt->OptionalHeader.SizeOfStackReserve)
        << "the reader's stack against the host's default";
}

} // namespace
