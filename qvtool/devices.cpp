// `qvtool devices`: every HID interface the library's enumeration finds,
// printed as a device section of Quenvale.CFG, with the reasons why some can
// never be bound.
#include <windows.h>
#include "commands.h"
#include "config_file.h"
#include "files.h"
#include "output.h"
#include "present_devices.h"

// Prints one interface as text that can be pasted into the file, with every remark behind ";". The
// heading counts all interfaces, but *sectionNumber advances only for one that opens, so the
// section numbers have no gaps: when the first of two cannot be opened, the second is headed
// interface 2 and becomes Device 1.
static void PrintDevice(const PresentDevices* present, DWORD i, int* sectionNumber) {
    const HidDeviceInfo* d = &present->records[i];
    const char* path = PathOf(present, i);
    Print("; HID interface %lu: %s\n", (unsigned long)i + 1, path[0] ? path : "(no path)");
    if (!DeviceOpened(d)) {
        Print("; it cannot be opened for shared reading and writing (Windows keeps keyboards and\n"
              "; mice to itself, or another program holds it): the library can never bind it.\n\n");
        return;
    }
    char product[PRODUCT_TEXT_SIZE];
    GetProductText(d, product, sizeof product);
    if (product[0] != '\0')
        Print("; product: %s\n", product);
    // Printed only when `buttons` is true; an ID of 0 then means that the reports carry no ID
    // byte, so the remark about byte 0 is left out.
    UCHAR reportId = 0;
    bool buttons = GetInputButtonReportId(d, &reportId);
    unsigned length = d->caps.InputReportByteLength;
    int n = ++*sectionNumber;
    Print("; in [HID Info]: HID n=Device %d\n", n);
    Print("[Device %d]\n", n);
    // Written without 0x because the file's numbers are read as hexadecimal: a usage of 16 must
    // appear as 10.
    Print("Usage=%X\n", d->caps.Usage);
    Print("UsagePage=%X\n", d->caps.UsagePage);
    Print("Vendor ID=%X\n", d->attributes.VendorID);
    Print("Product ID=%X\n", d->attributes.ProductID);
    if (buttons)
        Print("Input Button Report ID=%X\n", reportId);
    Print("; input report length %u bytes%s\n", length,
          buttons && reportId != 0 ? "; byte 0 of each report is its report ID" : "");
    if (!buttons)
        Print("; no input button capability, so no Input Button Report ID: the library can\n"
              "; never bind this interface.\n");
    if (length > MAX_REPORT_LENGTH)
        Print("; its input reports are longer than %d bytes: the library does not bind it.\n",
              MAX_REPORT_LENGTH);
    Print("\n");
}

static int RunDevices(int argc, char** argv) {
    if (!TakeOptions(DEVICES_COMMAND, &argc, argv, NULL))
        return EXIT_BAD_INPUT;
    if (argc > 1)
        return Complain("devices takes at most one file (see qvtool --help)");
    wchar_t path[TOOL_PATH_SIZE];
    // Static keeps the large key and name tables off the stack. It is filled and read only when a
    // file was given.
    static LoadedConfig config;
    if (argc == 1) {
        if (!ResolveFile(argv[0], "Quenvale.CFG", path, TOOL_PATH_SIZE) ||
            !CheckReadable(path, "a configuration file"))
            return EXIT_BAD_INPUT;
        // The result is not needed here: it is also false for a file without key definitions,
        // whose device slots can still be diagnosed.
        LoadConfig(path, &config, NULL);
    }
    PresentDevices present;
    // A failed enumeration ends in EXIT_NO, while an empty list goes on to EXIT_DONE.
    if (!ListPresentDevices(&present)) {
        Print("The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return EXIT_NO;
    }
    if (present.count == 0)
        Print("No HID interface is present.\n");
    else
        Print("; %lu HID interface%s present. Numbers are hexadecimal, as Quenvale.CFG reads "
              "them;\n; leave out Product ID to accept any product of the vendor.\n\n",
              (unsigned long)present.count, present.count == 1 ? "" : "s");
    int sectionNumber = 0;
    for (DWORD i = 0; i < present.count; i++)
        PrintDevice(&present, i, &sectionNumber);
    if (argc == 1) {
        Print("; The devices of %ls:\n", path);
        if (config.devices.count == 0)
            Print(";   none is accepted (see qvtool check)\n");
        PrintBindingDiagnosis(&config, &present, ";   ", true);
    }
    // The list is released last because the diagnosis above still uses it.
    ReleasePresentDevices(&present, -1);
    return EXIT_DONE;
}

// RunDevices hands this object to TakeOptions before this definition, so it relies on the extern
// declaration from a header.
const CommandSpec DEVICES_COMMAND = {
    "devices",
    "[FILE]",
    "      The HID interfaces present, each as a device section to paste into\n"
    "      Quenvale.CFG; with FILE, what each of its devices binds to, or why not.\n",
    NULL,
    0,
    RunDevices,
};
