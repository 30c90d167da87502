// A second process for the simulation's tests. It writes what it finds to
// its standard output, one line each:
//   simhid_child list   every HID interface: "device VID:PID page P usage U
//                       length N reportid R" (hexadecimal), or "unopened E"
//   simhid_child read   the same, then one report of the first device:
//                       "report XX XX ..." or "read error E"
//   simhid_child serve  adds a device (vendor 5E5E, product 0001), writes
//                       "id N" and serves it until the process is ended
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}
#include <stdio.h>
#include <string.h>

#include "simhid.h"

namespace {

// How long `read` waits for its report.
const DWORD READ_TIMEOUT_MS = 10000;

void Say(const char* text) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

// Opens and describes one interface; returns its handle, or
// INVALID_HANDLE_VALUE.
HANDLE Describe(const char* path, USHORT* reportLength) {
    char line[160];
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    PHIDP_PREPARSED_DATA preparsed = NULL;
    if (h == INVALID_HANDLE_VALUE || !HidD_GetPreparsedData(h, &preparsed)) {
        snprintf(line, sizeof line, "unopened %lu\n", GetLastError());
        Say(line);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    HIDP_CAPS caps = {};
    HidD_GetAttributes(h, &attributes);
    HidP_GetCaps(preparsed, &caps);
    HIDP_BUTTON_CAPS buttons[8] = {};
    USHORT n = 8;
    HidP_GetSpecificButtonCaps(HidP_Input, 0, 0, 0, buttons, &n, preparsed);
    snprintf(line, sizeof line, "device %04X:%04X page %X usage %X length %u reportid %X\n",
             attributes.VendorID, attributes.ProductID, caps.UsagePage, caps.Usage,
             caps.InputReportByteLength, n ? buttons[0].ReportID : 0x100);
    Say(line);
    HidD_FreePreparsedData(preparsed);
    *reportLength = caps.InputReportByteLength;
    return h;
}

void ReadReport(HANDLE h, USHORT length) {
    BYTE buffer[256];
    if (length > sizeof buffer)
        length = sizeof buffer;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    DWORD got = 0;
    BOOL ok = ReadFile(h, buffer, length, &got, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, READ_TIMEOUT_MS) != WAIT_OBJECT_0)
            CancelIoEx(h, &overlapped);
        ok = GetOverlappedResult(h, &overlapped, &got, TRUE);
    }
    char line[1024];
    if (!ok) {
        snprintf(line, sizeof line, "read error %lu\n", GetLastError());
    } else {
        strcpy(line, "report");
        for (DWORD i = 0; i < got; i++)
            snprintf(line + strlen(line), sizeof line - strlen(line), " %02X", buffer[i]);
        strcat(line, "\n");
    }
    Say(line);
    CloseHandle(overlapped.hEvent);
}

int ListAndRead(bool read) {
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        Say("no set\n");
        return 1;
    }
    SP_DEVICE_INTERFACE_DATA data;
    data.cbSize = sizeof data;
    HANDLE first = INVALID_HANDLE_VALUE;
    USHORT firstLength = 0;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, NULL, &guid, index, &data); index++) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, NULL, 0, &required, NULL);
        char buffer[512];
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)buffer;
        detail->cbSize = sizeof *detail;
        if (required > sizeof buffer ||
            !SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, NULL, NULL))
            continue;
        USHORT length = 0;
        HANDLE h = Describe(detail->DevicePath, &length);
        if (first == INVALID_HANDLE_VALUE) {
            first = h;
            firstLength = length;
        } else if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    if (read && first != INVALID_HANDLE_VALUE)
        ReadReport(first, firstLength);
    if (first != INVALID_HANDLE_VALUE)
        CloseHandle(first);
    return 0;
}

int Serve() {
    SimHidDevice d = SimHidDescription(0x5E5E, 0x0001, 0x0C, 0x01, 4, {1});
    int id = SimHid_AddDevice(&d);
    char line[32];
    snprintf(line, sizeof line, "id %d\n", id);
    Say(line);
    if (id < 0)
        return 1;
    Sleep(INFINITE);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "list";
    if (strcmp(mode, "serve") == 0)
        return Serve();
    return ListAndRead(strcmp(mode, "read") == 0);
}
