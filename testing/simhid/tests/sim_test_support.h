// What the simulation's tests share: device descriptions, the enumeration and
// open sequence of a program that looks for HID devices, overlapped reads.
#ifndef SIMHID_TESTS_SIM_TEST_SUPPORT_H
#define SIMHID_TESTS_SIM_TEST_SUPPORT_H

#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "simhid.h"

namespace simtest {

// Time-outs, generous for a loaded machine; a passing test waits far less.
const DWORD WAIT_MS = 5000;
// How long a test waits for something that must not happen.
const DWORD QUIET_MS = 200;

// The cbSize values that the platform's SetupAPI takes in this build's
// pointer width, and those of the other width, which it refuses.
#ifdef _WIN64
const DWORD INTERFACE_DATA_SIZE = 32, DETAIL_FIXED_SIZE = 8;
const DWORD OTHER_INTERFACE_DATA_SIZE = 28, OTHER_DETAIL_FIXED_SIZE = 5;
#else
const DWORD INTERFACE_DATA_SIZE = 28, DETAIL_FIXED_SIZE = 5;
const DWORD OTHER_INTERFACE_DATA_SIZE = 32, OTHER_DETAIL_FIXED_SIZE = 8;
#endif

inline SimHidDevice Device(USHORT vendorId, USHORT productId, USHORT usagePage, USHORT usage,
                           USHORT inputReportLength, std::initializer_list<UCHAR> reportIds,
                           DWORD flags = 0) {
    return SimHidDescription(vendorId, productId, usagePage, usage, inputReportLength, reportIds,
                             flags);
}

inline std::string PathOf(int id) {
    char path[MAX_PATH];
    EXPECT_TRUE(SimHid_GetDevicePath(id, path, sizeof path)) << "id " << id;
    return path;
}

// One interface index of an enumeration: its path, or the error at it.
struct Interface {
    std::string path; // empty when the index failed
    DWORD error;      // 0 when the index gave an interface
};

// Enumerates the HID interfaces the way the library does: class GUID,
// present interfaces of the class, every index until ERROR_NO_MORE_ITEMS, a
// size query and the detail with the fixed part's cbSize. False when no set
// was returned.
inline bool Enumerate(std::vector<Interface>* interfaces) {
    interfaces->clear();
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVICE_INTERFACE_DATA data;
    data.cbSize = INTERFACE_DATA_SIZE;
    // Far beyond any test's devices: a set that never ends fails the test.
    for (DWORD index = 0; index < 100; index++) {
        SetLastError(0xdeadbeef);
        if (!SetupDiEnumDeviceInterfaces(set, NULL, &guid, index, &data)) {
            DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            interfaces->push_back({"", error});
            continue;
        }
        DWORD required = 0;
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, NULL, 0, &required, NULL))
            << "index " << index;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER) << "index " << index;
        std::vector<char> buffer(required > DETAIL_FIXED_SIZE ? required : DETAIL_FIXED_SIZE);
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail =
            (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)buffer.data();
        detail->cbSize = DETAIL_FIXED_SIZE;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, NULL, NULL)) {
            ADD_FAILURE() << "detail of index " << index << ": error " << GetLastError();
            interfaces->push_back({"", GetLastError()});
            continue;
        }
        interfaces->push_back({detail->DevicePath, 0});
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return true;
}

// CreateFileA as the library opens a HID device.
inline HANDLE OpenDevice(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, NULL);
}

// Opens a device and obtains its preparsed data, as the library does before
// it reads; the preparsed data is freed again.
inline HANDLE OpenForReading(int id) {
    HANDLE h = OpenDevice(PathOf(id));
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "open of device " << id << ": error " << GetLastError();
    PHIDP_PREPARSED_DATA preparsed = NULL;
    EXPECT_TRUE(HidD_GetPreparsedData(h, &preparsed)) << "device " << id;
    if (preparsed)
        HidD_FreePreparsedData(preparsed);
    return h;
}

// The outcome of one overlapped read.
struct ReadResult {
    bool completed;          // false: still pending at the time-out
    bool ok;                 // the read succeeded
    DWORD error;             // its error when it failed
    std::vector<BYTE> bytes; // what it delivered
};

// One overlapped ReadFile, issued at construction; the destructor cancels it
// if it is still pending, before its buffer goes.
class OverlappedRead {
  public:
    OverlappedRead(HANDLE handle, DWORD length) : handle_(handle), buffer_(length ? length : 1) {
        ZeroMemory(&overlapped_, sizeof overlapped_);
        overlapped_.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        DWORD got = 0;
        SetLastError(0xdeadbeef);
        if (ReadFile(handle_, buffer_.data(), length, &got, &overlapped_)) {
            Finish(true, 0, got);
        } else if (GetLastError() != ERROR_IO_PENDING) {
            Finish(false, GetLastError(), 0);
        } else {
            pending_ = true;
        }
        immediate_ = !pending_;
    }
    ~OverlappedRead() {
        if (pending_) {
            DWORD got;
            CancelIoEx(handle_, &overlapped_);
            GetOverlappedResult(handle_, &overlapped_, &got, TRUE);
        }
        CloseHandle(overlapped_.hEvent);
    }
    OverlappedRead(const OverlappedRead&) = delete;
    OverlappedRead& operator=(const OverlappedRead&) = delete;

    // True when ReadFile itself completed, without ERROR_IO_PENDING.
    bool Immediate() const {
        return immediate_;
    }

    ReadResult Wait(DWORD timeoutMs) {
        if (pending_ && WaitForSingleObject(overlapped_.hEvent, timeoutMs) == WAIT_OBJECT_0) {
            DWORD got = 0;
            SetLastError(0xdeadbeef);
            BOOL ok = GetOverlappedResult(handle_, &overlapped_, &got, FALSE);
            pending_ = false;
            Finish(ok != FALSE, ok ? 0 : GetLastError(), got);
        }
        return result_;
    }

  private:
    void Finish(bool ok, DWORD error, DWORD got) {
        result_.completed = true;
        result_.ok = ok;
        result_.error = error;
        result_.bytes.assign(buffer_.begin(), buffer_.begin() + (ok ? got : 0));
    }

    HANDLE handle_;
    std::vector<BYTE> buffer_;
    OVERLAPPED overlapped_;
    bool pending_ = false;
    bool immediate_ = false;
    ReadResult result_ = {false, false, 0, {}};
};

inline bool IsBrokenPipeError(DWORD error) {
    return error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE;
}

// Every test starts and ends with no device and no failure set.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset();
    }
    void TearDown() override {
        Reset();
    }
    static void Reset() {
        SimHid_RemoveAll();
        SimHid_FailEnumerationAt(-1, 0);
        SimHid_FailClassDevs(FALSE);
    }
};

} // namespace simtest

#endif
