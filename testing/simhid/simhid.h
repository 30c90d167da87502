// Simulated HID devices for tests. The stand-in hid.dll and setupapi.dll
// beside a test program serve them through the same HidD_, HidP_ and
// SetupDi calls that a program makes for real devices; this header declares
// what the stand-in hid.dll exports besides those calls, for the tests.
//
// A device's path names a message-mode named pipe: one report written with
// SimHid_WriteReport is one message, so one overlapped ReadFile on a handle
// of the device delivers exactly one report. The devices of a namespace
// (environment variable QV_SIM_NAMESPACE, "default" when unset) are seen by
// every process of that namespace; the pipe is served by the process that
// added the device, and the device goes away when that process ends.
#ifndef SIMHID_H
#define SIMHID_H

#include <windows.h>

// A description of one simulated device.
typedef struct SimHidDevice {
    USHORT vendorId;          // HIDD_ATTRIBUTES.VendorID
    USHORT productId;         // HIDD_ATTRIBUTES.ProductID
    USHORT usagePage;         // HIDP_CAPS.UsagePage of the top-level collection
    USHORT usage;             // HIDP_CAPS.Usage of the top-level collection
    USHORT inputReportLength; // HIDP_CAPS.InputReportByteLength, in bytes
    USHORT buttonCapCount;    // HIDP_CAPS.NumberInputButtonCaps, 0 to 8
    UCHAR buttonReportIds[8]; // ReportID of each input button capability, in order
    DWORD flags;              // SIM_OPEN_REFUSED, SIM_NO_PREPARSED_DATA
} SimHidDevice;

enum {
    SIM_OPEN_REFUSED = 1,      // held open elsewhere without sharing: CreateFileA fails
    SIM_NO_PREPARSED_DATA = 2, // HidD_GetPreparsedData fails
};

// Largest report that SimHid_WriteReport takes (the pipe's buffer size).
#define SIM_MAX_REPORT_LENGTH 65536

#ifdef __cplusplus
extern "C" {
#endif

// Plugs a device in; it enumerates and can be opened when this returns.
// Returns the device's id (>= 0, unique in the namespace, ascending in the
// order of adding), or -1 on failure (bad description, table full).
int WINAPI SimHid_AddDevice(const SimHidDevice* device);

// Unplugs a device that this process added: it leaves the enumeration, its
// open handles break (a pending read fails with ERROR_PIPE_NOT_CONNECTED, and
// so does every later read) and new opens fail. FALSE for an unknown id or a
// device of another process.
BOOL WINAPI SimHid_RemoveDevice(int id);

// Unplugs every device that this process added.
void WINAPI SimHid_RemoveAll(void);

// Sends one input report, as one message, to every handle open on the device
// now. Returns the number of handles reached (0 when none is open: the report
// is lost), or -1 for an unknown device, one of another process, or a length
// above SIM_MAX_REPORT_LENGTH.
int WINAPI SimHid_WriteReport(int id, const void* bytes, DWORD length);

// Handles open on the device now (handles of this process and of others), or
// -1 for an unknown device or one of another process.
int WINAPI SimHid_ClientCount(int id);

// Waits until SimHid_ClientCount(id) >= count, or, with count 0, until no
// handle is open. Dispatches this thread's messages while it waits, so that a
// window of this thread goes on working. FALSE on time-out or unknown device.
BOOL WINAPI SimHid_WaitForClients(int id, int count, DWORD timeoutMs);

// The handle that HidD_GetPreparsedData last saw for the device in this
// process (whether or not the call succeeded), or INVALID_HANDLE_VALUE.
HANDLE WINAPI SimHid_LastOpenedHandle(int id);

// The device path of an id, as SetupDiGetDeviceInterfaceDetailA gives it
// ("\\.\pipe\quenvale-sim-<namespace>-<id>"), present or not. FALSE when
// the buffer is too small or the id negative.
BOOL WINAPI SimHid_GetDevicePath(int id, char* path, DWORD size);

// Makes SetupDiEnumDeviceInterfaces fail with error at interface index
// `index` (every other index answers as usual: a device, or
// ERROR_NO_MORE_ITEMS at the end); -1 clears it. Applies to the whole
// namespace.
void WINAPI SimHid_FailEnumerationAt(int index, DWORD error);

// While set, SetupDiGetClassDevsA returns INVALID_HANDLE_VALUE
// (ERROR_NOT_ENOUGH_MEMORY). Applies to the whole namespace.
void WINAPI SimHid_FailClassDevs(BOOL fail);

// SetupDiGetClassDevsA calls made in this process so far.
LONG WINAPI SimHid_ClassDevsCalls(void);

// Ids of the present devices in ascending order, at most capacity of them;
// returns how many there are (which may be above capacity).
int WINAPI SimHid_ListDevices(int* ids, int capacity);

// Counts every adding and removal of a device in the namespace.
LONG WINAPI SimHid_Generation(void);

// For the stand-in setupapi.dll.
LONG WINAPI SimHid_NoteClassDevsCall(void);      // counts one call, returns the new count
BOOL WINAPI SimHid_ClassDevsFailing(void);       // SimHid_FailClassDevs is set
DWORD WINAPI SimHid_EnumerationError(int index); // the error set for index, or 0

#ifdef __cplusplus
}

#include <initializer_list>
extern "C" {
#include <hidsdi.h> // mingw-w64 declares the HID calls without C linkage
}

// A device description in one line: IDs, top-level collection, input report
// length, the report IDs of its input button capabilities (none: no input
// button capability) and the failure flags.
inline SimHidDevice SimHidDescription(USHORT vendorId, USHORT productId, USHORT usagePage,
                                      USHORT usage, USHORT inputReportLength,
                                      std::initializer_list<UCHAR> reportIds, DWORD flags = 0) {
    SimHidDevice d = {};
    d.vendorId = vendorId;
    d.productId = productId;
    d.usagePage = usagePage;
    d.usage = usage;
    d.inputReportLength = inputReportLength;
    for (UCHAR id : reportIds)
        d.buttonReportIds[d.buttonCapCount++] = id;
    d.flags = flags;
    return d;
}

// Opens a simulated device as the library's binding does: shared read and
// write, overlapped; the preparsed-data call that follows is what switches
// the pipe to one report per read. INVALID_HANDLE_VALUE when the open fails.
inline HANDLE SimHidOpenAsTheLibraryDoes(int id) {
    char path[MAX_PATH];
    if (!SimHid_GetDevicePath(id, path, sizeof path))
        return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    PHIDP_PREPARSED_DATA preparsed;
    if (h != INVALID_HANDLE_VALUE && HidD_GetPreparsedData(h, &preparsed))
        HidD_FreePreparsedData(preparsed);
    return h;
}
#endif

#endif
