// Device-interface enumeration of the stand-in setupapi.dll.
#include "sim_test_support.h"

namespace {

using namespace simtest;

// The size rows of StructureSizesAreChecked take these two constants as the valid cbSize values,
// so this test ties them to the structures that the SDK headers declare for the build.
TEST_F(SimTest, StructureSizesAreThoseOfTheBuildsWidth) {
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DATA), INTERFACE_DATA_SIZE);
    EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), DETAIL_FIXED_SIZE);
}

TEST_F(SimTest, HidGuidIsTheHidInterfaceClass) {
    // {4D1E55B2-F16F-11CF-88CB-001111000030}
    GUID guid = {};
    HidD_GetHidGuid(&guid);
    EXPECT_EQ(guid.Data1, 0x4D1E55B2u);
    EXPECT_EQ(guid.Data2, 0xF16F);
    EXPECT_EQ(guid.Data3, 0x11CF);
    // The first three groups of the written GUID are integers and compare as numbers. The last two
    // are plain bytes in written order, so they compare with memcmp.
    const BYTE data4[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
    EXPECT_EQ(memcmp(guid.Data4, data4, 8), 0);
}

struct CountRow {
    const char* name;
    int devices;
};

// Zero devices must still be a successful enumeration with nothing in it. Eight and nine lie on
// either side of the capacity that the row names speak of.
const CountRow countRows[] = {
    {"none", 0},
    {"one", 1},
    {"eight, the first array's capacity", 8},
    {"nine, one beyond it", 9},
};

// Each row plugs its devices in, enumerates them and opens every path found. The order is checked
// twice: by the path text against the ids, and by the product ID read through the opened handle.
TEST_F(SimTest, EnumeratesEveryDeviceInAddingOrder) {
    for (const CountRow& row : countRows) {
        SCOPED_TRACE(row.name);
        std::vector<int> ids;
        for (int i = 0; i < row.devices; i++) {
            // The product ID carries the adding index, so that a device can be recognised after
            // opening: index 8 of the last row has 0x108.
            SimHidDevice d = Device(0x1000, (USHORT)(0x100 + i), 0x0C, 0x01, 4, {1});
            ids.push_back(SimHid_AddDevice(&d));
            ASSERT_GE(ids.back(), 0);
            // Ids are unique in the namespace and ascending but need not be consecutive, so each
            // is compared only with the one before it.
            if (i > 0) {
                EXPECT_GT(ids[i], ids[i - 1]);
            }
        }
        std::vector<Interface> found;
        ASSERT_TRUE(Enumerate(&found));
        // This has to be an ASSERT, since the loop below indexes found by the row's device count.
        ASSERT_EQ(found.size(), (size_t)row.devices);
        for (int i = 0; i < row.devices; i++) {
            EXPECT_EQ(found[i].error, 0u) << "index " << i;
            EXPECT_EQ(found[i].path, PathOf(ids[i])) << "index " << i;
            HANDLE h = OpenDevice(found[i].path);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << "index " << i << ": error " << GetLastError();
            HIDD_ATTRIBUTES attributes = {};
            attributes.Size = sizeof attributes;
            EXPECT_TRUE(HidD_GetAttributes(h, &attributes)) << "index " << i;
            EXPECT_EQ(attributes.ProductID, 0x100 + i) << "index " << i;
            CloseHandle(h);
        }
        // Without this the rows would add up: the last one would find 18 devices (0 + 1 + 8 + 9)
        // instead of nine.
        SimHid_RemoveAll();
    }
}

TEST_F(SimTest, PathNamesThePipeOfTheNamespace) {
    SimHidDevice d = Device(1, 2, 3, 4, 5, {6});
    int id = SimHid_AddDevice(&d);
    char expected[MAX_PATH];
    char ns[64];
    // GetEnvironmentVariableA returns 0 for an unset variable, so this test needs QV_SIM_NAMESPACE
    // to be set; it does not cover the "default" namespace.
    ASSERT_GT(GetEnvironmentVariableA("QV_SIM_NAMESPACE", ns, sizeof ns), 0u);
    wsprintfA(expected, "\\\\.\\pipe\\quenvale-sim-%s-%d", ns, id);
    EXPECT_EQ(PathOf(id), expected);
    char small[8];
    EXPECT_FALSE(SimHid_GetDevicePath(id, small, sizeof small));
    // The buffer is large enough here, which leaves the negative id as the only reason to refuse.
    EXPECT_FALSE(SimHid_GetDevicePath(-1, expected, sizeof expected));
}

// All the devices share one description, so only their ids and paths tell them apart. Removing the
// middle one shows that the rest close up and keep their order: the third moves from index 2 to
// index 1.
TEST_F(SimTest, RemovedDeviceLeavesTheEnumeration) {
    SimHidDevice d = Device(1, 2, 3, 4, 5, {6});
    int first = SimHid_AddDevice(&d);
    int second = SimHid_AddDevice(&d);
    int third = SimHid_AddDevice(&d);
    ASSERT_TRUE(SimHid_RemoveDevice(second));
    // A removed id is unknown from then on, so a second removal reports FALSE.
    EXPECT_FALSE(SimHid_RemoveDevice(second));
    std::vector<Interface> found;
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, PathOf(first));
    EXPECT_EQ(found[1].path, PathOf(third));
    // Plugged in again, a device is a new one: a new id and path, at the end.
    int again = SimHid_AddDevice(&d);
    // The comparison is with the highest id given so far. Handing out the freed id of the second
    // device again would fail here.
    EXPECT_GT(again, third);
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].path, PathOf(again));
}

// One injected failure and the enumeration that it must produce. The length of expected matters
// too: an error at the index just past the last device adds an entry, so that row has four where
// the others have three.
struct FailureRow {
    const char* name;
    int failIndex;
    DWORD error;
    std::vector<DWORD> expected; // the error at each index, 0 for an interface
};

// The test plugs in three devices, so indexes 0 to 2 are devices and 3 is the end. A failure set
// for index 5 does not show, because the enumeration is over at index 3.
const FailureRow failureRows[] = {
    {"first index", 0, ERROR_INVALID_DATA, {ERROR_INVALID_DATA, 0, 0}},
    {"middle index", 1, ERROR_INVALID_DATA, {0, ERROR_INVALID_DATA, 0}},
    {"last device's index", 2, ERROR_GEN_FAILURE, {0, 0, ERROR_GEN_FAILURE}},
    {"index of the end", 3, ERROR_INVALID_DATA, {0, 0, 0, ERROR_INVALID_DATA}},
    {"beyond the end", 5, ERROR_INVALID_DATA, {0, 0, 0}},
    {"cleared", -1, ERROR_INVALID_DATA, {0, 0, 0}},
};

TEST_F(SimTest, EnumerationFailsAtTheChosenIndexOnly) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        SimHidDevice d = Device(1, (USHORT)i, 3, 4, 5, {6});
        paths.push_back(PathOf(SimHid_AddDevice(&d)));
    }
    for (const FailureRow& row : failureRows) {
        SCOPED_TRACE(row.name);
        // Each call replaces the failure set before it: the second row expects index 0 to answer
        // again after the first row made it fail. The devices stay plugged in throughout, and the
        // last row leaves the setting cleared.
        SimHid_FailEnumerationAt(row.failIndex, row.error);
        std::vector<Interface> found;
        ASSERT_TRUE(Enumerate(&found));
        ASSERT_EQ(found.size(), row.expected.size());
        // In the row that fails at the end, entry 3 has no device behind it, so only its error is
        // compared and not a path.
        for (size_t i = 0; i < found.size(); i++) {
            EXPECT_EQ(found[i].error, row.expected[i]) << "index " << i;
            // The failing index hides the device that it would have given.
            if (i < paths.size()) {
                EXPECT_EQ(found[i].path, row.expected[i] ? "" : paths[i]) << "index " << i;
            }
        }
    }
}

TEST_F(SimTest, ClassDevsFailsWhileSetAndCountsCalls) {
    GUID guid;
    HidD_GetHidGuid(&guid);
    // The counter belongs to the process and is never reset, so earlier tests may have raised it.
    // Only the difference is meaningful.
    LONG before = SimHid_ClassDevsCalls();
    SimHid_FailClassDevs(TRUE);
    // The marker value makes sure that the code read afterwards was set by this call and is not
    // left over from an earlier one. The other tests use it in the same way.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
    SimHid_FailClassDevs(FALSE);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SetupDiDestroyDeviceInfoList(set);
    // Both calls count, the one that was made to fail as well as the one that succeeded.
    EXPECT_EQ(SimHid_ClassDevsCalls(), before + 2);
}

TEST_F(SimTest, SetIsASnapshot) {
    SimHidDevice d = Device(1, 2, 3, 4, 5, {6});
    int first = SimHid_AddDevice(&d);
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SimHid_AddDevice(&d);
    SimHid_RemoveDevice(first);
    SP_DEVICE_INTERFACE_DATA data;
    // SetupDiEnumDeviceInterfaces compares cbSize with the size of the structure and fails with
    // ERROR_INVALID_USER_BUFFER on a mismatch, so it must be set before the first call.
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, NULL, &guid, 0, &data));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, NULL, &guid, 1, &data));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);
}

// A HID device is plugged in throughout, so an empty answer comes from the class or the flags
// asked for and not from a lack of devices.
TEST_F(SimTest, OtherClassesAndSetupClassSetsAreEmpty) {
    SimHidDevice d = Device(1, 2, 3, 4, 5, {6});
    SimHid_AddDevice(&d);
    GUID hid;
    HidD_GetHidGuid(&hid);
    GUID other = hid;
    // Flipping the lowest bit turns Data1 from 0x4D1E55B2 into 0x4D1E55B3, a class that differs
    // from the HID class in that bit alone.
    other.Data1 ^= 1;
    // classGuid and flags make the set, and interfaceGuid is then asked of it. Without
    // DIGCF_DEVICEINTERFACE, SetupAPI reads the GUID as a device setup class, so such a set holds
    // no interfaces.
    struct {
        const char* name;
        const GUID* classGuid;
        DWORD flags;
        const GUID* interfaceGuid;
    } rows[] = {
        {"other class", &other, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, &other},
        {"other interface class asked of a HID set", &hid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE,
         &other},
        {"setup class set", &hid, DIGCF_PRESENT, &hid},
    };
    for (const auto& row : rows) {
        HDEVINFO set = SetupDiGetClassDevsA(row.classGuid, NULL, NULL, row.flags);
        // Making the set succeeds in every row. That it is empty shows only at index 0, which
        // already answers with ERROR_NO_MORE_ITEMS.
        ASSERT_NE(set, INVALID_HANDLE_VALUE) << row.name;
        SP_DEVICE_INTERFACE_DATA data;
        data.cbSize = sizeof data;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, NULL, row.interfaceGuid, 0, &data))
            << row.name;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS) << row.name;
        SetupDiDestroyDeviceInfoList(set);
    }
}

struct SizeRow {
    const char* name;
    DWORD interfaceSize; // cbSize of SP_DEVICE_INTERFACE_DATA
    DWORD detailSize;    // cbSize of SP_DEVICE_INTERFACE_DETAIL_DATA_A
    // Unsigned, so a shorter buffer is written as (DWORD)-1: the addition wraps round and gives
    // the required size minus one.
    DWORD bufferDelta;   // the detail call's buffer size minus the required size
    bool nullDetail;     // the detail call passes no buffer
    DWORD expected;      // error of the detail call, 0 for success
};

const DWORD I = INTERFACE_DATA_SIZE, D = DETAIL_FIXED_SIZE;
// Each row after the first departs from the valid call in a single column, so the expected error
// can be put down to that column.
const SizeRow sizeRows[] = {
    {"sizes of the build's width", I, D, 0, false, 0},
    {"larger buffer", I, D, 10, false, 0},
    {"buffer one byte short", I, D, (DWORD)-1, false, ERROR_INSUFFICIENT_BUFFER},
    {"no buffer, size 0", I, D, 0, true, ERROR_INSUFFICIENT_BUFFER},
    {"detail cbSize 0", I, 0, 0, false, ERROR_INVALID_USER_BUFFER},
    {"detail cbSize 4", I, 4, 0, false, ERROR_INVALID_USER_BUFFER},
    {"detail cbSize 6", I, 6, 0, false, ERROR_INVALID_USER_BUFFER},
    {"detail cbSize of the other width", I, OTHER_DETAIL_FIXED_SIZE, 0, false,
     ERROR_INVALID_USER_BUFFER},
    {"interface cbSize 0", 0, D, 0, false, ERROR_INVALID_USER_BUFFER},
    {"interface cbSize 27", 27, D, 0, false, ERROR_INVALID_USER_BUFFER},
    {"interface cbSize of the other width", OTHER_INTERFACE_DATA_SIZE, D, 0, false,
     ERROR_INVALID_USER_BUFFER},
};

TEST_F(SimTest, StructureSizesAreChecked) {
    SimHidDevice d = Device(1, 2, 3, 4, 5, {6});
    std::string path = PathOf(SimHid_AddDevice(&d));
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // Four bytes of cbSize, the path and its terminator: a path of 30 characters needs 35 bytes.
    // The 4 is the offset of DevicePath; the structure's cbSize is larger, as it also covers the
    // first character and any padding.
    const DWORD required = (DWORD)(4 + path.size() + 1);
    for (const SizeRow& row : sizeRows) {
        SCOPED_TRACE(row.name);
        SP_DEVICE_INTERFACE_DATA data;
        // The first enumeration gets the valid size so that data is filled in. The row's size
        // replaces it only afterwards, so that the detail call is the first to see it.
        data.cbSize = INTERFACE_DATA_SIZE;
        ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, NULL, &guid, 0, &data));
        data.cbSize = row.interfaceSize;
        // The 16 spare bytes cover the row that offers 10 more than required. The filling of 'x'
        // would run on into the compared string if the terminator were not written.
        std::vector<char> buffer(required + 16, 'x');
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)buffer.data();
        detail->cbSize = row.detailSize;
        DWORD size = row.nullDetail ? 0 : required + row.bufferDelta;
        DWORD reported = 0;
        SetLastError(0xdeadbeef);
        BOOL ok = SetupDiGetDeviceInterfaceDetailA(set, &data, row.nullDetail ? NULL : detail, size,
                                                   &reported, NULL);
        if (row.expected == 0) {
            EXPECT_TRUE(ok);
            EXPECT_STREQ(detail->DevicePath, path.c_str());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), row.expected);
        }
        // The required size is reported on success and also when the buffer is too small, which is
        // how a caller learns what to allocate. For a wrong cbSize nothing is expected of it.
        if (row.expected == 0 || row.expected == ERROR_INSUFFICIENT_BUFFER) {
            EXPECT_EQ(reported, required);
        }

        // SetupDiEnumDeviceInterfaces checks the same size.
        SetLastError(0xdeadbeef);
        BOOL enumerated = SetupDiEnumDeviceInterfaces(set, NULL, &guid, 0, &data);
        // data still carries the row's interface size. Rows that are wrong only in the detail size
        // or the buffer must therefore enumerate here, although their detail call failed.
        EXPECT_EQ(enumerated != FALSE, row.interfaceSize == INTERFACE_DATA_SIZE);
        if (!enumerated) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SimTest, BadSetsAndArgumentsAreRefused) {
    GUID guid;
    HidD_GetHidGuid(&guid);
    SP_DEVICE_INTERFACE_DATA data;
    // The size is valid, so that the bad set handle is the only thing left to refuse.
    data.cbSize = sizeof data;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(INVALID_HANDLE_VALUE, NULL, &guid, 0, &data));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    SetLastError(0xdeadbeef);
    // A NULL class is valid only together with DIGCF_ALLCLASSES, which is not passed here.
    EXPECT_EQ(SetupDiGetClassDevsA(NULL, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

} // namespace
