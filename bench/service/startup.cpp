// What creating the service costs a host: the create call's time as the
// present HID interfaces grow, against the same enumeration and opens done
// bare; the destroy call's time with its promised pause apart; and the
// address space the service holds per bound device.
//
// The create call enumerates every present interface and opens each to read
// its attributes and capabilities; the configured ones stay open and get a
// reader. The floor does exactly the enumeration and the opens, in the same
// run, in alternation with the library: round after round, one create (and
// its destroy), then one floor.
#include "bench.h"
#include <stdio.h>
#include "bench_host.h"
#include <hidsdi.h>
#include <setupapi.h>

namespace {

const USHORT STARTUP_VENDOR = 0x0C1E;

// The configuration of `configured` devices, product IDs 1 on.
std::string Configured(int configured) {
    std::vector<SimHidDevice> devices;
    for (int i = 1; i <= configured; i++)
        devices.push_back(BenchDevice(STARTUP_VENDOR, (USHORT)i, 8));
    return "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0001\n" + DeviceSections(devices);
}

// The floor: every present HID interface enumerated, opened as binding opens
// it, its attributes and capabilities read; the interfaces of the first
// `configured` product IDs stay open (as bound devices do), the others are
// closed at once, or with holdAll once all are open, as the library's
// enumeration holds its records. Returns the handles kept, for the caller
// to close.
std::vector<HANDLE> EnumerateAndOpenBare(int configured, bool holdAll) {
    std::vector<HANDLE> others;
    std::vector<HANDLE> kept;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hidGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return kept;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, NULL, &hidGuid, index, &data); index++) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, NULL, 0, &required, NULL);
        std::vector<BYTE> buffer(required + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_A*)&buffer[0];
        detail->cbSize = sizeof *detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, NULL, NULL))
            continue;
        HANDLE device = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, NULL);
        if (device == INVALID_HANDLE_VALUE)
            continue;
        PHIDP_PREPARSED_DATA preparsed = NULL;
        HIDD_ATTRIBUTES attributes = {};
        attributes.Size = sizeof attributes;
        HIDP_CAPS caps = {};
        bool keep = false;
        if (HidD_GetPreparsedData(device, &preparsed)) {
            if (HidD_GetAttributes(device, &attributes) &&
                HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
                HIDP_BUTTON_CAPS buttons[8];
                USHORT count = caps.NumberInputButtonCaps < 8 ? caps.NumberInputButtonCaps : 8;
                if (count > 0)
                    HidP_GetSpecificButtonCaps(HidP_Input, 0, 0, 0, buttons, &count, preparsed);
                keep = attributes.VendorID == STARTUP_VENDOR && attributes.ProductID >= 1 &&
                       attributes.ProductID <= configured;
            }
            HidD_FreePreparsedData(preparsed);
        }
        if (keep)
            kept.push_back(device);
        else if (holdAll)
            others.push_back(device);
        else
            CloseHandle(device);
    }
    SetupDiDestroyDeviceInfoList(set);
    for (HANDLE h : others)
        CloseHandle(h);
    return kept;
}

// The private-profile reads that a create call makes of Configured(configured),
// done bare: the title and the diagnostic switch, the key list to its end,
// the device list to its end and the six values of each device section.
void ReadConfigurationBare(const std::string& path, int configured) {
    char value[256];
    GetPrivateProfileStringA("System", "AP Name", NULL, value, sizeof value, path.c_str());
    GetPrivateProfileIntA("System", "Show Window", 0, path.c_str());
    const char* keys[] = {"Key 1", "Key 2"};
    for (const char* key : keys)
        GetPrivateProfileStringA("USB KeyCodes", key, NULL, value, sizeof value, path.c_str());
    static const char* const sectionKeys[] = {
        "Usage",         "UsagePage", "Vendor ID", "Product ID", "Input Button Report ID",
        "Simulate KeyUp"};
    for (int n = 1; n <= configured + 1; n++) {
        char name[16], section[64];
        snprintf(name, sizeof name, "HID %d", n);
        GetPrivateProfileStringA("HID Info", name, NULL, section, sizeof section, path.c_str());
        for (int k = 0; k < 6 && n <= configured; k++)
            GetPrivateProfileStringA(section, sectionKeys[k], NULL, value, sizeof value,
                                     path.c_str());
    }
}

struct StartupTimes {
    std::vector<double> create, destroy, floor, held, profile; // seconds, one per round
    LONG enumerations; // class-device sets made by the create calls
};

// One round: the library's create and destroy, then the floor.
bool Round(HostedLibrary* library, int configured, int bound, StartupTimes* times) {
    LONG sets = SimHid_ClassDevsCalls();
    double t0 = NowSeconds();
    HWND hook = library->create();
    double t1 = NowSeconds();
    times->enumerations += SimHid_ClassDevsCalls() - sets;
    if (hook == NULL) {
        fprintf(stderr, "the create call failed\n");
        return false;
    }
    library->destroy();
    double t2 = NowSeconds();
    times->create.push_back(t1 - t0);
    times->destroy.push_back(t2 - t1);
    PumpForMs(5);

    for (int holdAll = 0; holdAll <= 1; holdAll++) {
        t0 = NowSeconds();
        std::vector<HANDLE> kept = EnumerateAndOpenBare(configured, holdAll != 0);
        (holdAll ? times->held : times->floor).push_back(NowSeconds() - t0);
        for (HANDLE h : kept)
            CloseHandle(h);
        if ((int)kept.size() != bound) {
            fprintf(stderr, "the floor kept %u devices, not %d\n", (unsigned)kept.size(), bound);
            return false;
        }
        PumpForMs(5);
    }
    t0 = NowSeconds();
    ReadConfigurationBare(library->folder + "\\Quenvale.CFG", configured);
    times->profile.push_back(NowSeconds() - t0);
    return true;
}

// Reserved and committed bytes of this process's whole address space.
void AddressSpace(double* reserved, double* committed) {
    *reserved = *committed = 0;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    MEMORY_BASIC_INFORMATION m;
    for (BYTE* p = (BYTE*)system.lpMinimumApplicationAddress;
         p < (BYTE*)system.lpMaximumApplicationAddress && VirtualQuery(p, &m, sizeof m) == sizeof m;
         p = (BYTE*)m.BaseAddress + m.RegionSize) {
        if (m.State != MEM_FREE)
            *reserved += (double)m.RegionSize;
        if (m.State == MEM_COMMIT)
            *committed += (double)m.RegionSize;
    }
}

} // namespace

int RunCreate(int rounds, bool full) {
    HostedLibrary library = {};
    if (!LoadHostedLibrary(MakeTestFolder("bench-create"), &library)) {
        fprintf(stderr, "cannot load %s (QUENVALE_DLL)\n", BuiltLibraryPath().c_str());
        return 1;
    }
    // The promised pause of the destroy call, as this machine sleeps it.
    std::vector<double> pause;
    for (int r = 0; r < rounds; r++) {
        double t0 = NowSeconds();
        Sleep(50);
        pause.push_back(NowSeconds() - t0);
    }
    double sleep50 = Percentile(pause, 0.5);
    printf("Create and destroy, median of %d alternating rounds; Sleep(50) takes %.2f ms here\n",
           rounds, sleep50 * 1e3);
    printf("%-8s %-10s %-6s %10s %10s %7s %10s %7s %10s %10s %10s %6s\n", "present", "configured",
           "bound", "create ms", "floor ms", "ratio", "held ms", "ratio", "profile ms",
           "destroy ms", "less pause", "scans");
    int result = 0;
    std::vector<int> ids;
    const int presentCounts[] = {1, 10, 40, 128};
    for (int present : presentCounts) {
        if (!full && present > 10)
            break;
        while ((int)ids.size() < present) {
            SimHidDevice d = BenchDevice(STARTUP_VENDOR, (USHORT)(ids.size() + 1), 8);
            ids.push_back(SimHid_AddDevice(&d));
            if (ids.back() < 0) {
                fprintf(stderr, "cannot add device %u\n", (unsigned)ids.size());
                result = 1;
                break;
            }
        }
        const int configuredCounts[] = {1, 40};
        for (int configured : configuredCounts) {
            if (result != 0)
                break;
            int bound = configured < present ? configured : present;
            WriteConfig(library, Configured(configured));
            StartupTimes times = {};
            for (int r = 0; r < rounds && result == 0; r++)
                result = Round(&library, configured, bound, &times) ? 0 : 1;
            if (result != 0)
                break;
            double create = Percentile(times.create, 0.5), floor = Percentile(times.floor, 0.5);
            double held = Percentile(times.held, 0.5), destroy = Percentile(times.destroy, 0.5);
            double profile = Percentile(times.profile, 0.5);
            printf("%-8d %-10d %-6d %10.2f %10.2f %7.3f %10.2f %7.3f %10.2f %10.2f %10.2f "
                   "%6.1f\n",
                   present, configured, bound, create * 1e3, floor * 1e3, create / floor,
                   held * 1e3, create / held, profile * 1e3, destroy * 1e3,
                   (destroy - sleep50) * 1e3, (double)times.enumerations / rounds);
            fflush(stdout);
        }
    }
    SimHid_RemoveAll();
    std::string folder = library.folder;
    UnloadHostedLibrary(&library);
    RemoveTestFolder(folder);
    return result;
}

namespace {

// The address space that one more thread of this process takes, with the
// default stack or with the readers' reservation.
DWORD WINAPI WaitingThread(LPVOID event) {
    WaitForSingleObject((HANDLE)event, INFINITE);
    return 0;
}

void ThreadSpace(SIZE_T stack, DWORD flags, double* reserved, double* committed) {
    HANDLE quit = CreateEventA(NULL, TRUE, FALSE, NULL);
    double reserved0, committed0;
    AddressSpace(&reserved0, &committed0);
    HANDLE thread = CreateThread(NULL, stack, WaitingThread, quit, flags, NULL);
    Sleep(50);
    AddressSpace(reserved, committed);
    *reserved -= reserved0;
    *committed -= committed0;
    SetEvent(quit);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(quit);
}

} // namespace

int RunAddressSpace() {
    HostedLibrary library = {};
    if (!LoadHostedLibrary(MakeTestFolder("bench-space"), &library)) {
        fprintf(stderr, "cannot load %s (QUENVALE_DLL)\n", BuiltLibraryPath().c_str());
        return 1;
    }
    printf("Address space of the service, reserved and committed (VirtualQuery over the "
           "process)\n");
    int result = 0;
    const int boundCounts[] = {1, 40};
    double reservedAt[2] = {}, committedAt[2] = {};
    for (int b = 0; b < 2 && result == 0; b++) {
        int bound = boundCounts[b];
        std::vector<int> ids;
        for (int i = 1; i <= bound; i++) {
            SimHidDevice d = BenchDevice(STARTUP_VENDOR, (USHORT)i, 8);
            ids.push_back(SimHid_AddDevice(&d));
        }
        WriteConfig(library, Configured(bound));
        double reserved0, committed0, reserved1, committed1;
        AddressSpace(&reserved0, &committed0);
        HWND hook = library.create();
        bool all = hook != NULL;
        for (int id : ids)
            all = all && SimHid_WaitForClients(id, 1, 10000);
        PumpForMs(200); // every reader waits on its read
        AddressSpace(&reserved1, &committed1);
        library.destroy();
        SimHid_RemoveAll();
        if (!all) {
            fprintf(stderr, "the %d devices were not bound\n", bound);
            result = 1;
            break;
        }
        reservedAt[b] = reserved1 - reserved0;
        committedAt[b] = committed1 - committed0;
        printf("%2d bound: %9.1f KB reserved, %9.1f KB committed by the create call\n", bound,
               reservedAt[b] / 1024, committedAt[b] / 1024);
    }
    if (result == 0) {
        printf("per bound device from 1 to 40: %8.1f KB reserved, %8.1f KB committed\n",
               (reservedAt[1] - reservedAt[0]) / 1024 / 39,
               (committedAt[1] - committedAt[0]) / 1024 / 39);
        double reserved, committed;
        ThreadSpace(0, 0, &reserved, &committed);
        printf("a bare thread, default stack:  %8.1f KB reserved, %8.1f KB committed\n",
               reserved / 1024, committed / 1024);
        ThreadSpace(64 * 1024, STACK_SIZE_PARAM_IS_A_RESERVATION, &reserved, &committed);
        printf("a bare thread, 64 KB reserved: %8.1f KB reserved, %8.1f KB committed\n",
               reserved / 1024, committed / 1024);
    }
    std::string folder = library.folder;
    UnloadHostedLibrary(&library);
    RemoveTestFolder(folder);
    return result;
}
