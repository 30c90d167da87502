// Enumeration of HID interfaces: hid_devices.cpp compiled into this program,
// on simulated devices, through the platform's SetupAPI and HID calls.
#include <gtest/gtest.h>
#include "hid_devices.h"
#include "simhid.h"

namespace {

// The product ID is the vendor ID plus 0x100, so vendor 0x10 gives product 0x110, and a test can
// check both from one number. Usage page 1, usage 6 and 5-byte input reports are the same for
// every pad. Each entry of `reportIds` becomes an input button capability; an empty list gives a
// device that opens without any.
SimHidDevice Pad(USHORT vendorId, std::initializer_list<UCHAR> reportIds, DWORD flags = 0) {
    return SimHidDescription(vendorId, (USHORT)(vendorId + 0x100), 1, 6, 5, reportIds, flags);
}

int Add(const SimHidDevice& d) {
    return SimHid_AddDevice(&d);
}

class Enumeration : public ::testing::Test {
  protected:
    HidDeviceInfo* list = nullptr;
    DWORD count = 0;
    void SetUp() override {
        SimHid_RemoveAll();
        SimHid_FailEnumerationAt(-1, 0);
        SimHid_FailClassDevs(FALSE);
    }
    void TearDown() override {
        FreeHidDeviceList(list, count);
        SimHid_RemoveAll();
        SimHid_FailEnumerationAt(-1, 0);
        SimHid_FailClassDevs(FALSE);
    }
};

// Record i holds interface i, across the growth of the array from 8 to 16.
TEST_F(Enumeration, CountsAndRecordsAcrossTheGrowth) {
    for (DWORD devices : {0u, 8u, 9u}) {
        SimHid_RemoveAll();
        for (DWORD i = 0; i < devices; i++)
            Add(Pad((USHORT)(0x10 + i), {(UCHAR)(i + 1)}));
        ASSERT_TRUE(EnumerateHidDevices(&list, &count)) << devices << " devices";
        EXPECT_EQ(devices, count);
        for (DWORD i = 0; i < count; i++) {
            EXPECT_NE(INVALID_HANDLE_VALUE, list[i].deviceHandle)
                << devices << " devices, record " << i;
            EXPECT_EQ(0x10 + i, list[i].attributes.VendorID) << devices << " devices, record " << i;
            EXPECT_EQ(0x110 + i, list[i].attributes.ProductID)
                << devices << " devices, record " << i;
            EXPECT_EQ(6, list[i].caps.Usage) << devices << " devices, record " << i;
            EXPECT_EQ(1, list[i].caps.UsagePage) << devices << " devices, record " << i;
            EXPECT_EQ(5, list[i].caps.InputReportByteLength) << devices << " devices, record " << i;
            UCHAR reportId = 0;
            EXPECT_TRUE(GetInputButtonReportId(&list[i], &reportId));
            EXPECT_EQ(i + 1, reportId) << devices << " devices, record " << i;
        }
        FreeHidDeviceList(list, count);
        list = nullptr;
    }
}

TEST_F(Enumeration, InterfacesThatOpenPartlyOrNotAtAll) {
    Add(Pad(0x21, {1}, SIM_OPEN_REFUSED));
    Add(Pad(0x22, {}));
    int noPreparsed = Add(Pad(0x23, {1}, SIM_NO_PREPARSED_DATA));
    Add(Pad(0x24, {7, 8}));
    ASSERT_TRUE(EnumerateHidDevices(&list, &count));
    // An ASSERT, because the checks below index up to `list[3]`.
    ASSERT_EQ(4u, count) << "every index is counted, whatever its open gave";
    UCHAR reportId;

    EXPECT_EQ(INVALID_HANDLE_VALUE, list[0].deviceHandle) << "held elsewhere without sharing";
    EXPECT_FALSE(GetInputButtonReportId(&list[0], &reportId));

    EXPECT_NE(INVALID_HANDLE_VALUE, list[1].deviceHandle) << "opens without button capabilities";
    EXPECT_EQ(0x22, list[1].attributes.VendorID);
    EXPECT_EQ(nullptr, list[1].inputButtonCaps);
    EXPECT_FALSE(GetInputButtonReportId(&list[1], &reportId));

    // The open stops at the preparsed data: the handle stays in the record,
    // nothing else is filled, and releasing it closes the handle.
    HANDLE handle = list[2].deviceHandle;
    EXPECT_NE(INVALID_HANDLE_VALUE, handle);
    EXPECT_EQ(nullptr, list[2].preparsedData);
    EXPECT_EQ(0, list[2].attributes.VendorID);
    EXPECT_FALSE(GetInputButtonReportId(&list[2], &reportId));
    ReleaseHidDevice(&list[2]);
    EXPECT_EQ(INVALID_HANDLE_VALUE, list[2].deviceHandle);
    EXPECT_EQ(0, SimHid_ClientCount(noPreparsed)) << "closed";

    EXPECT_TRUE(GetInputButtonReportId(&list[3], &reportId));
    EXPECT_EQ(7, reportId) << "the first input button capability";
}

TEST_F(Enumeration, AnIndexThatFailsLeavesAnEmptyRecord) {
    Add(Pad(0x31, {1}));
    Add(Pad(0x32, {1}));
    Add(Pad(0x33, {1}));
    // This error concerns one index only: the scan goes on, and index 2 still lands in record 2.
    SimHid_FailEnumerationAt(1, ERROR_INVALID_DATA);
    ASSERT_TRUE(EnumerateHidDevices(&list, &count));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(0x31, list[0].attributes.VendorID);
    EXPECT_EQ(INVALID_HANDLE_VALUE, list[1].deviceHandle);
    EXPECT_EQ(0, list[1].attributes.VendorID);
    EXPECT_EQ(0x33, list[2].attributes.VendorID);
}

// An error that would come back at every index (here at one, as the
// simulation can give it) ends the scan as a failure, with every record
// gathered so far released, instead of a scan that never ends.
TEST_F(Enumeration, AnErrorOfTheCallItselfFails) {
    int first = Add(Pad(0x35, {1}));
    Add(Pad(0x36, {1}));
    for (DWORD error : {ERROR_INVALID_USER_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE}) {
        SimHid_FailEnumerationAt(1, error);
        EXPECT_FALSE(EnumerateHidDevices(&list, &count)) << "error " << error;
        EXPECT_EQ(nullptr, list) << "error " << error;
        EXPECT_EQ(0u, count) << "error " << error;
        // Record 0 was opened before index 1 failed, so a count of 0 shows that its handle was
        // closed again.
        EXPECT_EQ(0, SimHid_ClientCount(first)) << "error " << error << ": record 0 released";
    }
}

TEST_F(Enumeration, NoDeviceSetFails) {
    Add(Pad(0x41, {1}));
    // The failure comes before any interface is looked at. It differs from a system without
    // devices, which succeeds with count 0.
    SimHid_FailClassDevs(TRUE);
    EXPECT_FALSE(EnumerateHidDevices(&list, &count));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0u, count);
}

// A handle taken out of its record stays open and readable after the list
// is freed, and the list's release closes every handle nobody took.
TEST_F(Enumeration, ATakenHandleOutlivesTheList) {
    int id = Add(Pad(0x51, {1}));
    const int others[2] = {Add(Pad(0x52, {1})), Add(Pad(0x53, {1}))};
    ASSERT_TRUE(EnumerateHidDevices(&list, &count));
    ASSERT_EQ(3u, count);
    HANDLE handle = list[0].deviceHandle;
    EXPECT_EQ(handle, TakeHidDeviceHandle(&list[0]));
    EXPECT_EQ(INVALID_HANDLE_VALUE, list[0].deviceHandle);
    FreeHidDeviceList(list, count);
    list = nullptr;
    // The device's server sees each close on its own thread: wait for it.
    for (int other : others)
        EXPECT_TRUE(SimHid_WaitForClients(other, 0, 5000)) << "a handle nobody took is closed";
    EXPECT_TRUE(SimHid_WaitForClients(id, 1, 5000));
    EXPECT_EQ(1, SimHid_ClientCount(id)) << "the taken handle is open";

    const BYTE report[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(1, SimHid_WriteReport(id, report, 5));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    BYTE buffer[5] = {};
    DWORD got = 0;
    if (!ReadFile(handle, buffer, 5, &got, &overlapped)) {
        ASSERT_EQ((DWORD)ERROR_IO_PENDING, GetLastError());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(overlapped.hEvent, 5000));
        ASSERT_TRUE(GetOverlappedResult(handle, &overlapped, &got, FALSE));
    }
    EXPECT_EQ(5u, got);
    EXPECT_EQ(0, memcmp(report, buffer, 5));
    CloseHandle(overlapped.hEvent);
    CloseHandle(handle);
}

} // namespace
