// The HID class calls, answered from the device table. A handle belongs to a
// simulated device when it is a client handle of the device's pipe:
// GetFileInformationByHandleEx(FileNameInfo) names the pipe
// ("\quenvale-sim-<namespace>-<id>"). The preparsed data is a copy of the
// device's description.
#include <windows.h>
#include <initguid.h>
// mingw-w64's HID headers declare the calls without C linkage.
extern "C" {
#include <hidsdi.h>
#include <hidclass.h>
}

#include "device_table.h"
#include "hid_calls.h"
#include "pipe_server.h"

namespace {

const DWORD PREPARSED_MAGIC = 0x50505244; // marks a live SimPreparsedData

struct SimPreparsedData {
    DWORD magic;         // PREPARSED_MAGIC until freed
    LONG id;             // the device it describes
    SimHidDevice device; // its description when the data was obtained
};

// Each simulated button capability covers the buttons 1 to 8 of the button
// page, in one byte of the report.
const USAGE BUTTONS_PER_CAP = 8;
// HIDD_ATTRIBUTES.VersionNumber of every simulated device.
const USHORT SIM_VERSION = 0x0100;

struct OpenedHandle {
    LONG id;       // device whose handle this is, -1 when none
    HANDLE handle; // the handle that HidD_GetPreparsedData saw last
};

OpenedHandle lastOpened[SIM_MAX_DEVICES]; // by table place
CRITICAL_SECTION openedLock;

// The id of the simulated device behind a handle, or -1.
int DeviceIdOfHandle(HANDLE handle) {
    union {
        FILE_NAME_INFO info;
        BYTE bytes[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    } buffer;
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, &buffer, sizeof buffer))
        return -1;
    char name[MAX_PATH + 1];
    int n = WideCharToMultiByte(CP_ACP, 0, buffer.info.FileName,
                                (int)(buffer.info.FileNameLength / sizeof(WCHAR)), name, MAX_PATH,
                                NULL, NULL);
    name[n > 0 ? n : 0] = 0;
    return IdFromPipeName(name);
}

// A handle of no simulated device is one that does not understand the HID
// requests; one of a device that has gone is not connected.
bool RecordOfHandle(HANDLE handle, DeviceRecord* record, int* place) {
    int id = DeviceIdOfHandle(handle);
    if (id < 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    if (!FindRecord(id, record, place)) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return true;
}

const SimPreparsedData* CheckPreparsed(PHIDP_PREPARSED_DATA preparsed) {
    const SimPreparsedData* p = (const SimPreparsedData*)preparsed;
    return p && p->magic == PREPARSED_MAGIC ? p : NULL;
}

void NoteOpened(int place, int id, HANDLE handle) {
    EnterCriticalSection(&openedLock);
    lastOpened[place].id = id;
    lastOpened[place].handle = handle;
    LeaveCriticalSection(&openedLock);
}

void FillButtonCap(const SimHidDevice& device, int index, HIDP_BUTTON_CAPS* cap) {
    ZeroMemory(cap, sizeof *cap);
    cap->UsagePage = HID_USAGE_PAGE_BUTTON;
    cap->ReportID = device.buttonReportIds[index];
    cap->LinkCollection = 0;
    cap->LinkUsage = device.usage;
    cap->LinkUsagePage = device.usagePage;
    cap->IsRange = TRUE;
    cap->IsAbsolute = TRUE;
    cap->Range.UsageMin = 1;
    cap->Range.UsageMax = BUTTONS_PER_CAP;
    cap->Range.DataIndexMin = (USHORT)(index * BUTTONS_PER_CAP);
    cap->Range.DataIndexMax = (USHORT)(index * BUTTONS_PER_CAP + BUTTONS_PER_CAP - 1);
}

bool CapMatches(USAGE usagePage, USHORT linkCollection, USAGE usage) {
    return (usagePage == 0 || usagePage == HID_USAGE_PAGE_BUTTON) &&
           (linkCollection == HIDP_LINK_COLLECTION_UNSPECIFIED || linkCollection == 0 ||
            linkCollection == HIDP_LINK_COLLECTION_ROOT) &&
           (usage == 0 || (usage >= 1 && usage <= BUTTONS_PER_CAP));
}

// The strings of a device, as wide strings into a buffer of `length` bytes.
BOOLEAN DeviceString(HANDLE handle, PVOID buffer, ULONG length, const char* format) {
    DeviceRecord record;
    if (!RecordOfHandle(handle, &record, NULL))
        return FALSE;
    char text[64];
    wsprintfA(text, format, record.id, record.device.vendorId, record.device.productId);
    int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (!buffer || length < chars * sizeof(WCHAR)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    MultiByteToWideChar(CP_ACP, 0, text, -1, (WCHAR*)buffer, chars);
    return TRUE;
}

} // namespace

void InitHidCalls() {
    InitializeCriticalSection(&openedLock);
    for (OpenedHandle& o : lastOpened) {
        o.id = -1;
        o.handle = INVALID_HANDLE_VALUE;
    }
}

HANDLE LastOpenedHandle(int id) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    EnterCriticalSection(&openedLock);
    for (const OpenedHandle& o : lastOpened) {
        if (o.id == id && id >= 0)
            handle = o.handle;
    }
    LeaveCriticalSection(&openedLock);
    return handle;
}

extern "C" {

void NTAPI HidD_GetHidGuid(LPGUID HidGuid) {
    if (HidGuid)
        *HidGuid = GUID_DEVINTERFACE_HID;
}

BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    DeviceRecord record;
    int place;
    if (!PreparsedData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RecordOfHandle(HidDeviceObject, &record, &place))
        return FALSE;
    NoteOpened(place, record.id, HidDeviceObject);
    // Tells the serving process's writes that a client may have come.
    NoteOpen(place, record.id);
    // The open took a listening instance of the device; when this process
    // serves it, another one is made ready now, for an open that follows.
    if (OwnedByThisProcess(record))
        RefreshServing(place, record.id);
    // A client handle of a pipe reads in byte mode, which would join reports
    // that wait together into one read. Callers open the path as a HID
    // device and obtain the preparsed data next, so the handle is switched to
    // message mode here: each read then delivers one report.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(HidDeviceObject, &mode, NULL, NULL);
    if (record.device.flags & SIM_NO_PREPARSED_DATA) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    SimPreparsedData* p =
        (SimPreparsedData*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SimPreparsedData));
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p->magic = PREPARSED_MAGIC;
    p->id = record.id;
    p->device = record.device;
    *PreparsedData = (PHIDP_PREPARSED_DATA)p;
    return TRUE;
}

BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    SimPreparsedData* p = (SimPreparsedData*)CheckPreparsed(PreparsedData);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    p->magic = 0;
    HeapFree(GetProcessHeap(), 0, p);
    return TRUE;
}

BOOLEAN NTAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
    DeviceRecord record;
    if (!Attributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RecordOfHandle(HidDeviceObject, &record, NULL))
        return FALSE;
    Attributes->Size = sizeof(HIDD_ATTRIBUTES);
    Attributes->VendorID = record.device.vendorId;
    Attributes->ProductID = record.device.productId;
    Attributes->VersionNumber = SIM_VERSION;
    return TRUE;
}

BOOLEAN NTAPI HidD_GetManufacturerString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return DeviceString(HidDeviceObject, Buffer, BufferLength, "Simulated devices");
}

BOOLEAN NTAPI HidD_GetProductString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return DeviceString(HidDeviceObject, Buffer, BufferLength,
                        "Simulated HID device %d (%04X:%04X)");
}

BOOLEAN NTAPI HidD_GetSerialNumberString(HANDLE HidDeviceObject, PVOID Buffer, ULONG BufferLength) {
    return DeviceString(HidDeviceObject, Buffer, BufferLength, "SIM%05d");
}

NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
    const SimPreparsedData* p = CheckPreparsed(PreparsedData);
    if (!p)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (!Capabilities)
        return HIDP_STATUS_NULL;
    ZeroMemory(Capabilities, sizeof *Capabilities);
    Capabilities->Usage = p->device.usage;
    Capabilities->UsagePage = p->device.usagePage;
    Capabilities->InputReportByteLength = p->device.inputReportLength;
    Capabilities->NumberLinkCollectionNodes = 1;
    Capabilities->NumberInputButtonCaps = p->device.buttonCapCount;
    Capabilities->NumberInputDataIndices = (USHORT)(p->device.buttonCapCount * BUTTONS_PER_CAP);
    return HIDP_STATUS_SUCCESS;
}

NTSTATUS NTAPI HidP_GetSpecificButtonCaps(HIDP_REPORT_TYPE ReportType, USAGE UsagePage,
                                          USHORT LinkCollection, USAGE Usage,
                                          PHIDP_BUTTON_CAPS ButtonCaps, PUSHORT ButtonCapsLength,
                                          PHIDP_PREPARSED_DATA PreparsedData) {
    const SimPreparsedData* p = CheckPreparsed(PreparsedData);
    if (!p)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    if (ReportType != HidP_Input && ReportType != HidP_Output && ReportType != HidP_Feature)
        return HIDP_STATUS_INVALID_REPORT_TYPE;
    if (!ButtonCapsLength)
        return HIDP_STATUS_NULL;
    // Simulated devices have input button capabilities only.
    int available = ReportType == HidP_Input && CapMatches(UsagePage, LinkCollection, Usage)
                        ? p->device.buttonCapCount
                        : 0;
    if (available == 0) {
        *ButtonCapsLength = 0;
        return HIDP_STATUS_USAGE_NOT_FOUND;
    }
    int room = ButtonCaps ? *ButtonCapsLength : 0;
    int given = room < available ? room : available;
    for (int i = 0; i < given; i++)
        FillButtonCap(p->device, i, &ButtonCaps[i]);
    *ButtonCapsLength = (USHORT)given;
    return given < available ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

NTSTATUS NTAPI HidP_GetButtonCaps(HIDP_REPORT_TYPE ReportType, PHIDP_BUTTON_CAPS ButtonCaps,
                                  PUSHORT ButtonCapsLength, PHIDP_PREPARSED_DATA PreparsedData) {
    return HidP_GetSpecificButtonCaps(ReportType, 0, HIDP_LINK_COLLECTION_UNSPECIFIED, 0,
                                      ButtonCaps, ButtonCapsLength, PreparsedData);
}

} // extern "C"
