// The HID class calls of the stand-in hid.dll, and the failure modes of a
// device's open.
#include "sim_test_support.h"

namespace {

using namespace simtest;

struct DeviceRow {
    const char* name;
    SimHidDevice device;
};

// The rows reach the ends of the ranges: IDs of 0 and 0xFFFF, none and all eight button
// capabilities, report IDs 0 and 0xFF, and a report length of 0. The descending report IDs 8 to 1
// would expose an implementation that sorts them.
const DeviceRow deviceRows[] = {
    {"consumer keypad", Device(0x1234, 0x0001, 0x000C, 0x0001, 9, {0x02})},
    {"no input button capability", Device(0x1234, 0x0002, 0xFF00, 0x0001, 64, {})},
    {"three capabilities", Device(0xABCD, 0xFFFF, 0x0001, 0x0006, 8, {0x01, 0x05, 0xFF})},
    {"eight capabilities", Device(0xFFFF, 0x0000, 0xFFFF, 0xFFFF, 128, {8, 7, 6, 5, 4, 3, 2, 1})},
    {"report id 0", Device(0x0000, 0x0100, 0x0001, 0x0002, 1, {0x00})},
    {"report length 0", Device(0x0001, 0x0001, 0x0001, 0x0001, 0, {0x03})},
};

// Each description makes the full round: it is plugged in, found by enumeration, opened, and read
// back through the HidD_ and HidP_ calls, which must return the values it was made from.
TEST_F(SimTest, HidCallsDescribeTheDevice) {
    for (const DeviceRow& row : deviceRows) {
        SCOPED_TRACE(row.name);
        const SimHidDevice& d = row.device;
        int id = SimHid_AddDevice(&d);
        ASSERT_GE(id, 0);
        std::vector<Interface> found;
        ASSERT_TRUE(Enumerate(&found));
        ASSERT_EQ(found.size(), 1u);
        HANDLE h = OpenDevice(found[0].path);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();

        PHIDP_PREPARSED_DATA preparsed = NULL;
        ASSERT_TRUE(HidD_GetPreparsedData(h, &preparsed));
        // The handle is recorded by HidD_GetPreparsedData and not by the open, so this check has
        // to follow that call.
        EXPECT_EQ(SimHid_LastOpenedHandle(id), h);
        HIDD_ATTRIBUTES attributes = {};
        attributes.Size = sizeof attributes;
        ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
        EXPECT_EQ(attributes.Size, sizeof attributes);
        EXPECT_EQ(attributes.VendorID, d.vendorId);
        EXPECT_EQ(attributes.ProductID, d.productId);

        HIDP_CAPS caps;
        // With the structure filled beforehand, a field that HidP_GetCaps left unwritten would
        // read 0xAAAA. The checks for zero below would otherwise pass by accident.
        memset(&caps, 0xAA, sizeof caps);
        ASSERT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
        EXPECT_EQ(caps.UsagePage, d.usagePage);
        EXPECT_EQ(caps.Usage, d.usage);
        EXPECT_EQ(caps.InputReportByteLength, d.inputReportLength);
        EXPECT_EQ(caps.OutputReportByteLength, 0);
        EXPECT_EQ(caps.FeatureReportByteLength, 0);
        EXPECT_EQ(caps.NumberInputButtonCaps, d.buttonCapCount);
        EXPECT_EQ(caps.NumberInputValueCaps, 0);

        if (d.buttonCapCount > 0) {
            std::vector<HIDP_BUTTON_CAPS> buttons(d.buttonCapCount);
            // The count goes both ways: on entry it is the number of entries that the buffer
            // holds, on return the number written.
            USHORT n = caps.NumberInputButtonCaps;
            // Zero for the usage page, the link collection and the usage means no filter, so every
            // input button capability is returned.
            ASSERT_EQ(
                HidP_GetSpecificButtonCaps(HidP_Input, 0, 0, 0, buttons.data(), &n, preparsed),
                HIDP_STATUS_SUCCESS);
            ASSERT_EQ(n, d.buttonCapCount);
            for (USHORT i = 0; i < n; i++) {
                EXPECT_EQ(buttons[i].ReportID, d.buttonReportIds[i]) << "capability " << i;
                // The capabilities sit directly in the top-level collection, so their link usage
                // is that of the device itself.
                EXPECT_EQ(buttons[i].LinkUsagePage, d.usagePage) << "capability " << i;
                EXPECT_EQ(buttons[i].LinkUsage, d.usage) << "capability " << i;
            }
        } else {
            HIDP_BUTTON_CAPS button;
            // Room for one entry is offered, so the failure comes from the missing capability and
            // not from a short buffer. The count must drop to 0.
            USHORT n = 1;
            EXPECT_EQ(HidP_GetSpecificButtonCaps(HidP_Input, 0, 0, 0, &button, &n, preparsed),
                      HIDP_STATUS_USAGE_NOT_FOUND);
            EXPECT_EQ(n, 0);
        }
        EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
        CloseHandle(h);
        // The next row expects exactly one interface and takes found[0] for its own device.
        SimHid_RemoveAll();
    }
}

// One call of HidP_GetSpecificButtonCaps on a device with three input button capabilities. given
// is checked on failure too, since the call may change the count then as well.
struct ButtonQueryRow {
    const char* name;
    HIDP_REPORT_TYPE type;
    USAGE usagePage;
    USAGE usage;
    USHORT room;       // entries offered
    NTSTATUS expected; // status of the call
    USHORT given;      // entries returned
};

// Button 1 matches all three capabilities, so the result counts capabilities and not buttons. With
// room for two, those two are counted and the status reports the shortage. An invalid report type
// leaves the count at the 3 passed in, whereas a query without a match sets it to 0.
const ButtonQueryRow buttonQueryRows[] = {
    {"all input", HidP_Input, 0, 0, 3, HIDP_STATUS_SUCCESS, 3},
    {"more room than needed", HidP_Input, 0, 0, 5, HIDP_STATUS_SUCCESS, 3},
    {"too little room", HidP_Input, 0, 0, 2, HIDP_STATUS_BUFFER_TOO_SMALL, 2},
    {"button page", HidP_Input, HID_USAGE_PAGE_BUTTON, 0, 3, HIDP_STATUS_SUCCESS, 3},
    {"other page", HidP_Input, HID_USAGE_PAGE_GENERIC, 0, 3, HIDP_STATUS_USAGE_NOT_FOUND, 0},
    {"button 1", HidP_Input, 0, 1, 3, HIDP_STATUS_SUCCESS, 3},
    {"button 9", HidP_Input, 0, 9, 3, HIDP_STATUS_USAGE_NOT_FOUND, 0},
    {"output", HidP_Output, 0, 0, 3, HIDP_STATUS_USAGE_NOT_FOUND, 0},
    {"feature", HidP_Feature, 0, 0, 3, HIDP_STATUS_USAGE_NOT_FOUND, 0},
    {"bad report type", (HIDP_REPORT_TYPE)7, 0, 0, 3, HIDP_STATUS_INVALID_REPORT_TYPE, 3},
};

TEST_F(SimTest, ButtonCapabilityQueries) {
    SimHidDevice d = Device(1, 2, 0x0C, 0x01, 4, {4, 5, 6});
    int id = SimHid_AddDevice(&d);
    HANDLE h = OpenDevice(PathOf(id));
    PHIDP_PREPARSED_DATA preparsed = NULL;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &preparsed));
    for (const ButtonQueryRow& row : buttonQueryRows) {
        // Eight entries are more than any row offers (at most 5), so the room is limited by n
        // alone.
        HIDP_BUTTON_CAPS buttons[8];
        // Set anew for each row, because the call before has overwritten it.
        USHORT n = row.room;
        EXPECT_EQ(HidP_GetSpecificButtonCaps(row.type, row.usagePage, 0, row.usage, buttons, &n,
                                             preparsed),
                  row.expected)
            << row.name;
        EXPECT_EQ(n, row.given) << row.name;
    }
    HIDP_BUTTON_CAPS buttons[3];
    USHORT n = 3;
    // HidP_GetButtonCaps is the same query without filters. The last entry must have report ID 6,
    // the third in the description, so the order is kept here too.
    EXPECT_EQ(HidP_GetButtonCaps(HidP_Input, buttons, &n, preparsed), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(buttons[2].ReportID, 6);
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
    CloseHandle(h);
}

TEST_F(SimTest, BadPreparsedDataAndForeignHandlesAreRefused) {
    HIDP_CAPS caps;
    EXPECT_EQ(HidP_GetCaps(NULL, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
    EXPECT_FALSE(HidD_FreePreparsedData(NULL));
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    // The test program's own file gives a valid handle that belongs to no simulated device, so the
    // calls have to tell the two apart.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PHIDP_PREPARSED_DATA preparsed = NULL;
    EXPECT_FALSE(HidD_GetPreparsedData(file, &preparsed));
    HIDD_ATTRIBUTES attributes = {};
    EXPECT_FALSE(HidD_GetAttributes(file, &attributes));
    CloseHandle(file);
}

TEST_F(SimTest, DeviceStrings) {
    SimHidDevice d = Device(0x1234, 0x5678, 0x0C, 0x01, 4, {1});
    int id = SimHid_AddDevice(&d);
    HANDLE h = OpenDevice(PathOf(id));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WCHAR text[127];
    // The length is in bytes, not characters: 254 for this array of 127 WCHARs.
    ASSERT_TRUE(HidD_GetProductString(h, text, sizeof text));
    // The product string contains the vendor and product IDs in hexadecimal, so a test can
    // recognise a device by it.
    EXPECT_NE(wcsstr(text, L"1234:5678"), nullptr);
    EXPECT_TRUE(HidD_GetManufacturerString(h, text, sizeof text));
    EXPECT_TRUE(HidD_GetSerialNumberString(h, text, sizeof text));
    SetLastError(0xdeadbeef);
    // Four bytes hold one character and the terminator, too little for a string with both IDs in
    // it.
    EXPECT_FALSE(HidD_GetProductString(h, text, 4));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);
    CloseHandle(h);
}

TEST_F(SimTest, OpenRefusedDeviceEnumeratesButDoesNotOpen) {
    SimHidDevice refused = Device(1, 2, 3, 4, 5, {6}, SIM_OPEN_REFUSED);
    SimHidDevice plain = Device(1, 3, 3, 4, 5, {6});
    int refusedId = SimHid_AddDevice(&refused);
    int plainId = SimHid_AddDevice(&plain);
    ASSERT_GE(refusedId, 0);
    std::vector<Interface> found;
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 2u);
    // The refused device was added first and so stands at index 0: a device that cannot be opened
    // is still enumerated.
    EXPECT_EQ(found[0].path, PathOf(refusedId));
    // Wine answers an open of a pipe whose every instance is taken with
    // ERROR_PIPE_BUSY; Windows refuses a device held without sharing with
    // ERROR_SHARING_VIOLATION. Both are failures of CreateFileA.
    for (int attempt = 0; attempt < 3; attempt++) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(OpenDevice(found[0].path), INVALID_HANDLE_VALUE) << "attempt " << attempt;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_PIPE_BUSY) << "attempt " << attempt;
        // Whatever keeps the pipe taken is not counted as a client. Both calls return 0 and not
        // -1, because the device is known and merely has no open handle.
        EXPECT_EQ(SimHid_ClientCount(refusedId), 0) << "attempt " << attempt;
        EXPECT_EQ(SimHid_WriteReport(refusedId, "x", 1), 0) << "attempt " << attempt;
    }
    HANDLE h = OpenDevice(found[1].path);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(SimHid_RemoveDevice(refusedId));
    EXPECT_TRUE(SimHid_RemoveDevice(plainId));
}

TEST_F(SimTest, NoPreparsedDataDeviceOpensButHasNone) {
    SimHidDevice d = Device(0x0A0A, 0x0B0B, 3, 4, 5, {6}, SIM_NO_PREPARSED_DATA);
    int id = SimHid_AddDevice(&d);
    HANDLE h = OpenDevice(PathOf(id));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Opening alone records nothing. The handle appears only after the HidD_GetPreparsedData call
    // below, even though that call fails.
    EXPECT_EQ(SimHid_LastOpenedHandle(id), INVALID_HANDLE_VALUE);
    PHIDP_PREPARSED_DATA preparsed = NULL;
    EXPECT_FALSE(HidD_GetPreparsedData(h, &preparsed));
    EXPECT_EQ(preparsed, nullptr);
    EXPECT_EQ(SimHid_LastOpenedHandle(id), h);
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    // The flag affects the preparsed data only; the attributes can still be read through the same
    // handle.
    EXPECT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x0A0A);
    CloseHandle(h);
}

TEST_F(SimTest, BadDescriptionsAreRefused) {
    EXPECT_EQ(SimHid_AddDevice(NULL), -1);
    SimHidDevice d = Device(1, 2, 3, 4, 5, {});
    // One more than buttonReportIds has entries. SimHid_AddDevice checks the count before it takes
    // a place in the table, so nothing needs to be removed afterwards.
    d.buttonCapCount = 9;
    EXPECT_EQ(SimHid_AddDevice(&d), -1);
}

} // namespace
