// Input reports through the device handles, and unplugging.
#include "sim_test_support.h"

namespace {

using namespace simtest;

// Equals the size of the first row below, the longest report that these devices take in the tests.
const USHORT REPORT_LENGTH = 9;

struct ReportRow {
    const char* name;
    std::vector<BYTE> report;
};

// Sizes of 9, 2, 1 and 0 bytes. The reads must return the same sizes, so padding to the report
// length would show, and an empty report must still complete a read.
const ReportRow reportRows[] = {
    {"full length", {0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
    {"shorter than the report length", {0x02, 0x01}},
    {"one byte", {0x7F}},
    {"empty", {}},
};

TEST_F(SimTest, EachReportIsOneRead) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, REPORT_LENGTH, {2});
    int id = SimHid_AddDevice(&d);
    HANDLE h = OpenForReading(id);
    // Waiting for the count first makes the results of WriteReport below predictable: each write
    // has exactly one handle to reach.
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, WAIT_MS));
    EXPECT_EQ(SimHid_ClientCount(id), 1);

    // Written while no read waits: every report stays a read of its own.
    for (const ReportRow& row : reportRows)
        EXPECT_EQ(SimHid_WriteReport(id, row.report.data(), (DWORD)row.report.size()), 1)
            << row.name;
    // The reads follow the order of the writes. Each asks for nine bytes, more than the shorter
    // reports hold, so two reports merged into one read would show up in r.bytes.
    for (const ReportRow& row : reportRows) {
        OverlappedRead read(h, REPORT_LENGTH);
        ReadResult r = read.Wait(WAIT_MS);
        ASSERT_TRUE(r.completed) << row.name;
        EXPECT_TRUE(r.ok) << row.name << ": error " << r.error;
        EXPECT_EQ(r.bytes, row.report) << row.name;
    }

    // Written while a read waits: the read completes with the report.
    for (const ReportRow& row : reportRows) {
        OverlappedRead read(h, REPORT_LENGTH);
        // A time-out leaves the read pending, and the same object can be waited on again. The four
        // rows together spend about 0.8 seconds in this quiet wait.
        EXPECT_FALSE(read.Wait(QUIET_MS).completed) << row.name;
        EXPECT_EQ(SimHid_WriteReport(id, row.report.data(), (DWORD)row.report.size()), 1)
            << row.name;
        ReadResult r = read.Wait(WAIT_MS);
        ASSERT_TRUE(r.completed) << row.name;
        EXPECT_TRUE(r.ok) << row.name << ": error " << r.error;
        EXPECT_EQ(r.bytes, row.report) << row.name;
    }
    CloseHandle(h);
    EXPECT_TRUE(SimHid_WaitForClients(id, 0, WAIT_MS));
}

TEST_F(SimTest, ReportReachesEveryOpenHandle) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, REPORT_LENGTH, {2});
    int id = SimHid_AddDevice(&d);
    SimHidDevice other = Device(1, 3, 0x0C, 0x01, REPORT_LENGTH, {2});
    int otherId = SimHid_AddDevice(&other);
    HANDLE first = OpenForReading(id);
    HANDLE second = OpenForReading(id);
    HANDLE elsewhere = OpenForReading(otherId);
    ASSERT_TRUE(SimHid_WaitForClients(id, 2, WAIT_MS));
    EXPECT_EQ(SimHid_ClientCount(id), 2);
    {
        OverlappedRead readFirst(first, REPORT_LENGTH);
        OverlappedRead readSecond(second, REPORT_LENGTH);
        OverlappedRead readElsewhere(elsewhere, REPORT_LENGTH);
        const BYTE report[] = {0x02, 0x20};
        // The result counts the handles of this device alone: two, although a third handle is open
        // on the other device.
        EXPECT_EQ(SimHid_WriteReport(id, report, sizeof report), 2);
        for (OverlappedRead* read : {&readFirst, &readSecond}) {
            ReadResult r = read->Wait(WAIT_MS);
            ASSERT_TRUE(r.completed);
            EXPECT_EQ(r.bytes, std::vector<BYTE>(report, report + sizeof report));
        }
        // This read is still pending when the block ends. Its destructor cancels it, which has to
        // happen before the handle is closed further down.
        EXPECT_FALSE(readElsewhere.Wait(QUIET_MS).completed);
    }
    // A handle that is closed no longer counts, and a report goes to the
    // others.
    CloseHandle(first);
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, WAIT_MS));
    EXPECT_EQ(SimHid_ClientCount(id), 1);
    EXPECT_EQ(SimHid_WriteReport(id, "\x02", 1), 1);
    CloseHandle(second);
    CloseHandle(elsewhere);
    EXPECT_TRUE(SimHid_WaitForClients(id, 0, WAIT_MS));
    // With no handle open the write succeeds and reaches 0 handles; -1 is kept for calls that
    // fail, such as one on a removed device.
    EXPECT_EQ(SimHid_WriteReport(id, "\x02", 1), 0);
}

TEST_F(SimTest, RepeatedOpensAlwaysFindTheDevice) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, REPORT_LENGTH, {2});
    int id = SimHid_AddDevice(&d);
    // Open, test and close, then open again at once, as an arrival check and
    // a rebind do.
    for (int i = 0; i < 20; i++) {
        // No wait for the client count between close and reopen: the next open has to succeed even
        // if the previous close has not been noticed yet.
        HANDLE h = OpenForReading(id);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cycle " << i;
        CloseHandle(h);
    }
    std::vector<HANDLE> held;
    for (int i = 0; i < 8; i++) {
        held.push_back(OpenForReading(id));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << "handle " << i;
    }
    ASSERT_TRUE(SimHid_WaitForClients(id, 8, WAIT_MS));
    // Eight handles are held, so the report must reach eight; any of the twenty closed ones still
    // being counted would raise the number.
    EXPECT_EQ(SimHid_WriteReport(id, "\x02", 1), 8);
    for (HANDLE h : held)
        CloseHandle(h);
    EXPECT_TRUE(SimHid_WaitForClients(id, 0, WAIT_MS));
}

TEST_F(SimTest, UnplugBreaksOpenHandles) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, REPORT_LENGTH, {2});
    int id = SimHid_AddDevice(&d);
    SimHidDevice stays = Device(1, 3, 0x0C, 0x01, REPORT_LENGTH, {2});
    int staysId = SimHid_AddDevice(&stays);
    std::string path = PathOf(id);
    HANDLE h = OpenForReading(id);
    HANDLE other = OpenForReading(staysId);
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, WAIT_MS));
    {
        OverlappedRead pending(h, REPORT_LENGTH);
        OverlappedRead otherPending(other, REPORT_LENGTH);
        // Shows that the read was waiting before the device goes, so that the error below comes
        // from the removal.
        ASSERT_FALSE(pending.Wait(QUIET_MS).completed);
        ASSERT_TRUE(SimHid_RemoveDevice(id));
        ReadResult r = pending.Wait(WAIT_MS);
        ASSERT_TRUE(r.completed);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(IsBrokenPipeError(r.error)) << "error " << r.error;
        // Removing one device must leave a read on its neighbour undisturbed.
        EXPECT_FALSE(otherPending.Wait(QUIET_MS).completed);
    }
    // Every later read fails at once (Wine: ERROR_PIPE_NOT_CONNECTED).
    for (int i = 0; i < 3; i++) {
        OverlappedRead again(h, REPORT_LENGTH);
        // The failure may come from ReadFile itself or from the completion; OverlappedRead records
        // both in the same result, so the test accepts either.
        ReadResult r = again.Wait(QUIET_MS);
        ASSERT_TRUE(r.completed) << "read " << i;
        EXPECT_FALSE(r.ok) << "read " << i;
        EXPECT_TRUE(IsBrokenPipeError(r.error)) << "read " << i << ": error " << r.error;
    }
    // The HID calls no longer know the handle, and the path opens nothing.
    HIDD_ATTRIBUTES attributes = {};
    EXPECT_FALSE(HidD_GetAttributes(h, &attributes));
    // A marker value, so that the check below proves that the failed open set the error itself.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(OpenDevice(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SimHid_WriteReport(id, "\x02", 1), -1);
    EXPECT_EQ(SimHid_ClientCount(id), -1);
    // No client is asked for and no time is given, which a live device without clients would
    // satisfy at once; false therefore means that the id is unknown.
    EXPECT_FALSE(SimHid_WaitForClients(id, 0, 0));
    CloseHandle(h);

    std::vector<Interface> found;
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, PathOf(staysId));
    // The remaining device still serves its handle, although the read that was pending on it was
    // cancelled at the end of the block.
    EXPECT_EQ(SimHid_WriteReport(staysId, "\x02", 1), 1);
    CloseHandle(other);
}

TEST_F(SimTest, WaitForClientsTimesOut) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, REPORT_LENGTH, {2});
    int id = SimHid_AddDevice(&d);
    DWORD start = GetTickCount();
    EXPECT_FALSE(SimHid_WaitForClients(id, 1, 50));
    // Ten milliseconds less than the time-out, because GetTickCount advances in coarse steps and
    // may show less time than has passed.
    EXPECT_GE(GetTickCount() - start, 40u);
    // A condition that already holds succeeds even with a time-out of 0.
    EXPECT_TRUE(SimHid_WaitForClients(id, 0, 0));
    EXPECT_EQ(SimHid_WriteReport(id, "\x02", 1), 0);
    EXPECT_EQ(SimHid_WriteReport(id, NULL, 1), -1);
    // One byte over the limit, refused with the same -1 as a null buffer or an unknown id.
    EXPECT_EQ(SimHid_WriteReport(id, "", SIM_MAX_REPORT_LENGTH + 1), -1);
    EXPECT_EQ(SimHid_WriteReport(12345678, "\x02", 1), -1);
}

} // namespace
