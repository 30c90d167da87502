// `qvtool learn [FILE] DEVICE`: reads the reports of one device, takes the
// first as the idle report (or zero bytes with --idle-zero), and at the
// first report that differs proposes the Key n line that matches the press:
// the byte that differs, at its exact position, compare mode equal.
#include <windows.h>
#include <stdio.h>
#include "commands.h"
#include "config_edit.h"
#include "config_file.h"
#include "explain.h"
#include "files.h"
#include "matcher.h"
#include "process_state.h"
#include "numbers.h"
#include "output.h"
#include "present_devices.h"
#include "../common/text.h"

namespace {

// A read takes the whole input report; this is far beyond the 256 bytes of
// the longest report the library binds.
enum { LEARN_BUFFER_SIZE = 4096 };

struct DeviceChoice {
    bool byNumber;                                  // DEVICE was a device number
    uint32_t deviceNumber;                          // with byNumber
    uint32_t vendorId, productId, usagePage, usage; // without it
    bool withUsage;                                 // usagePage and usage were given
};

bool ReadHexField(const char* text, const char** end, uint32_t* value) {
    const char* stop = NULL;
    *value = ParseNumber(text, 16, &stop);
    *end = stop;
    return stop != text && *value <= 0xFFFF;
}

bool ParseDeviceChoice(const char* text, DeviceChoice* choice) {
    *choice = DeviceChoice();
    if (ReadDecimal(text, &choice->deviceNumber)) {
        choice->byNumber = true;
        return choice->deviceNumber >= 1 && choice->deviceNumber <= MAX_DEVICE_SLOTS;
    }
    const char* p = text;
    if (!ReadHexField(p, &p, &choice->vendorId) || *p++ != ':' ||
        !ReadHexField(p, &p, &choice->productId))
        return false;
    if (*p == '\0')
        return true;
    choice->withUsage = true;
    return *p++ == ':' && ReadHexField(p, &p, &choice->usagePage) && *p++ == ':' &&
           ReadHexField(p, &p, &choice->usage) && *p == '\0';
}

bool ChoiceFits(const DeviceChoice& c, const HidDeviceInfo* d) {
    return DeviceOpened(d) && d->attributes.VendorID == c.vendorId &&
           d->attributes.ProductID == c.productId &&
           (!c.withUsage || (d->caps.UsagePage == c.usagePage && d->caps.Usage == c.usage));
}

enum ReadOutcome { READ_DONE, READ_TIMED_OUT, READ_FAILED };

// One overlapped read of a report; a read still pending at the deadline is
// cancelled and its completion awaited before the buffer is used again.
ReadOutcome ReadReport(HANDLE device, uint8_t* buffer, DWORD length, DWORD deadline, bool timed,
                       DWORD* bytesRead) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (overlapped.hEvent == NULL)
        return READ_FAILED;
    ReadOutcome outcome = READ_DONE;
    *bytesRead = 0;
    if (!ReadFile(device, buffer, length, bytesRead, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            outcome = READ_FAILED;
        } else {
            DWORD wait = INFINITE;
            if (timed) {
                DWORD now = GetTickCount();
                wait = (LONG)(deadline - now) > 0 ? deadline - now : 0;
            }
            if (WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0) {
                CancelIoEx(device, &overlapped);
                GetOverlappedResult(device, &overlapped, bytesRead, TRUE);
                outcome = READ_TIMED_OUT;
            } else if (!GetOverlappedResult(device, &overlapped, bytesRead, FALSE)) {
                outcome = READ_FAILED;
            }
        }
    }
    CloseHandle(overlapped.hEvent);
    return outcome;
}

struct Learner {
    HANDLE device;         // the chosen interface, opened by the enumeration
    DWORD reportLength;    // its input report length
    bool reportIds;        // byte 0 of each report is a report ID
    uint32_t deviceNumber; // the device number of the proposed lines
    int keyNumber;         // the n of the next proposed Key n
    uint32_t keyCode;      // the key code of the next line, with haveCode
    bool haveCode;         // --code was given
    const char* path;      // the configuration file; null without one
    const ToolOptions* options;
};

enum {
    NAME_SIZE = 64, // a button's name, from --names
    LINE_SIZE = KEY_LINE_SIZE,
};

void NoteEvent(void*, uint16_t, uint32_t) {}

// Evaluates one report from the released state with the matcher and lists
// the definitions it presses, leaving every definition released again.
int FiringKeys(const Learner& l, const uint8_t* press, DWORD length, const LoadedConfig* config,
               char* text, size_t size) {
    for (uint16_t i = 0; i < keyTable.count; i++)
        keyTable.entries[i].held = keyTable.entries[i].hit = keyTable.entries[i].repeatCount = 0;
    uint16_t device = (uint16_t)l.deviceNumber;
    uint32_t count = length < (DWORD)MAX_REPORT_LENGTH ? length : (DWORD)MAX_REPORT_LENGTH;
    ApplyReport(device, press, count, (uint16_t)count, NoteEvent, NULL);
    int firing = 0;
    text[0] = '\0';
    for (uint16_t i = 0; i < keyTable.count; i++) {
        KeyDefinition* d = &keyTable.entries[i];
        bool held = d->held != 0;
        d->held = d->hit = d->repeatCount = 0;
        if (!held)
            continue;
        if (firing++ > 0)
            AppendText(text, size, ", ");
        AppendKeyLabel(text, size, config, i);
        AppendText(text, size, " (0x");
        AppendHex(text, size, d->keyCode, 4);
        AppendText(text, size, ")");
    }
    return firing;
}

// Proposes the line for one press, runs the press through the file's
// definitions, and keeps the line as a definition of the table, so that a
// later press of the same button is seen as known. True when the line is
// accepted for --append.
bool Propose(Learner& l, const uint8_t* press, const uint8_t* idle, DWORD length, const char* name,
             LoadedConfig* config, char* line) {
    DWORD first = length;
    for (DWORD j = l.reportIds ? 1 : 0; j < length; j++) {
        if (press[j] == idle[j])
            continue;
        Print("  byte %lu (0x%lX): %02X when idle, %02X pressed\n", (unsigned long)j,
              (unsigned long)j, idle[j], press[j]);
        if (first == length && press[j] != 0 && j < MAX_REPORT_LENGTH)
            first = j;
    }
    char check[16] = "0,0";
    if (l.reportIds) {
        CopyText(check, sizeof check, "1,");
        AppendHex(check, sizeof check, press[0], 2);
    }
    char definition[64], code[8] = ",";
    snprintf(definition, sizeof definition, "%lu,%s,%lX,1,0,%02X", (unsigned long)l.deviceNumber,
             check, (unsigned long)first, press[first]);
    AppendHex(code, sizeof code, l.keyCode, 4);
    snprintf(line, LINE_SIZE, "Key %d=%s%s", l.keyNumber, definition, l.haveCode ? code : "");
    if (name[0] != '\0') {
        AppendText(line, LINE_SIZE, " ;");
        AppendText(line, LINE_SIZE, name);
    }

    char firing[512];
    int already = FiringKeys(l, press, length, config, firing, sizeof firing);
    if (already > 0)
        Print("This press already fires %s.\n", firing);
    else if (keyTable.count > 0)
        Print("No key of the file fires on this press.\n");

    Print("Proposed key definition (byte %lu exactly, equal to %02X):\n", (unsigned long)first,
          press[first]);
    Print("%s\n", line);
    if (!l.haveCode)
        Print("The key code is left out: add it as the eighth field, in hexadecimal, after "
              "\"%02X,\" (before any \";\"). Without it the library ends the key list at this "
              "line.\n",
              press[first]);

    // The proposed definition joins the table, so that a later press of
    // the same button shows as known; the library's own reading of the line
    // makes it (with key code 0 while none is given).
    AppendText(definition, sizeof definition, code);
    if (keyTable.count < MAX_KEY_DEFINITIONS)
        keyTable.entries[keyTable.count] = KeyDefinition();
    if (keyTable.count < MAX_KEY_DEFINITIONS &&
        ParseKeyValue(definition, &keyTable.entries[keyTable.count]).status == KEY_ACCEPTED) {
        config->keyNumbers[keyTable.count] = (uint16_t)l.keyNumber;
        CopyText(config->keyNames[keyTable.count], KEY_NAME_SIZE, name);
        keyTable.count++;
        if (already > 0)
            Print("With it, this press would fire Key %d together with %s.\n", l.keyNumber, firing);
    }
    bool accepted = already == 0 && l.haveCode;
    if (!accepted && l.options->append)
        Print("Not appended: %s.\n",
              already > 0 ? "another key already fires on this press" : "no key code");
    l.keyNumber = l.path != NULL ? NextFreeKeyNumberAfter(l.path, l.keyNumber) : l.keyNumber + 1;
    l.keyCode++;
    return accepted;
}

// True when some byte after the report ID differs and is non-zero on the
// pressed side; `press` and `idle` are then set.
bool FindPress(const Learner& l, const uint8_t* report, const uint8_t* idle, DWORD length,
               const uint8_t** press, const uint8_t** reference) {
    bool newNonZero = false, idleNonZero = false;
    for (DWORD j = l.reportIds ? 1 : 0; j < length && j < MAX_REPORT_LENGTH; j++) {
        if (report[j] == idle[j])
            continue;
        newNonZero = newNonZero || report[j] != 0;
        idleNonZero = idleNonZero || idle[j] != 0;
    }
    if (newNonZero) {
        *press = report;
        *reference = idle;
        return true;
    }
    if (idleNonZero) {
        // The bytes only went back to zero: the first report was the press
        // (a device that reports changes only sends nothing while idle).
        Print("  the bytes return to 0: the first report held the press\n");
        *press = idle;
        *reference = report;
        return true;
    }
    return false;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, DWORD length, bool reportIds) {
    for (DWORD j = reportIds ? 1 : 0; j < length; j++) {
        if (a[j] != b[j])
            return false;
    }
    return true;
}

// The next name of --names ("," between names, blanks around them
// trimmed) into `name`; false when none is left.
bool NextName(const char** names, char* name, size_t size) {
    const char* p = *names;
    while (*p == ' ' || *p == ',')
        p++;
    if (*p == '\0')
        return false;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ',')
        n++;
    size_t keep = n;
    while (keep > 0 && p[keep - 1] == ' ')
        keep--;
    name[0] = '\0';
    for (size_t i = 0; i < keep && i + 1 < size; i++) {
        name[i] = p[i];
        name[i + 1] = '\0';
    }
    *names = p + n;
    return true;
}

int Learn(Learner& l, LoadedConfig* config, KeyLines* accepted) {
    static uint8_t report[LEARN_BUFFER_SIZE];
    static uint8_t idle[LEARN_BUFFER_SIZE];
    bool haveIdle = l.options->idleZero;
    DWORD deadline = GetTickCount() + l.options->timeoutSeconds * 1000;
    bool timed = l.options->timeoutSeconds != 0;
    char text[LEARN_BUFFER_SIZE * 3 + 8];
    const char* names = l.options->names != NULL ? l.options->names : "";
    char name[NAME_SIZE] = {};
    bool more = NextName(&names, name, sizeof name);
    bool loop = l.options->names != NULL;
    if (loop && !more)
        return Complain("--names needs at least one name");
    if (name[0] != '\0')
        Print(haveIdle ? "Press %s.\n" : "Hold nothing, then press %s.\n", name);
    else
        Print(haveIdle ? "Press the button.\n" : "Hold nothing, then press the button.\n");
    bool waitRelease = false; // after a press: wait until the bytes are idle again
    for (;;) {
        DWORD got = 0;
        ReadOutcome outcome = ReadReport(l.device, report, l.reportLength, deadline, timed, &got);
        if (outcome == READ_TIMED_OUT) {
            Print("No button press within %u seconds.\n", (unsigned)l.options->timeoutSeconds);
            return EXIT_NO;
        }
        if (outcome == READ_FAILED) {
            Print("The device stopped answering (error %lu): was it unplugged?\n",
                  (unsigned long)GetLastError());
            return EXIT_NO;
        }
        FormatBytes(report, got, text, sizeof text);
        Print("report: %s\n", text);
        if (!haveIdle) {
            CopyMemory(idle, report, got);
            ZeroMemory(idle + got, sizeof idle - got);
            haveIdle = true;
            Print("  taken as the idle report\n");
            continue;
        }
        if (l.options->idleZero && l.reportIds)
            idle[0] = report[0];
        if (waitRelease) {
            if (!SameBytes(report, idle, got, l.reportIds))
                continue;
            Print("  released\nPress %s.\n", name);
            waitRelease = false;
            continue;
        }
        const uint8_t* press = NULL;
        const uint8_t* reference = NULL;
        if (!FindPress(l, report, idle, got, &press, &reference))
            continue;
        // A press seen by its release needs no wait for the release.
        bool released = press != report;
        char line[LINE_SIZE];
        int number = l.keyNumber;
        if (Propose(l, press, reference, got, name, config, line) &&
            accepted->count < MAX_KEY_LINES) {
            CopyText(accepted->lines[accepted->count], KEY_LINE_SIZE, line);
            accepted->numbers[accepted->count++] = number;
        }
        if (!loop || !NextName(&names, name, sizeof name))
            return EXIT_DONE;
        waitRelease = !released;
        if (released)
            Print("Press %s.\n", name);
    }
}

bool ValidKeyCode(const char* text) {
    int digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
        digits++;
    }
    return digits >= 1 && digits <= 4;
}

} // namespace

int RunLearn(int argc, char** argv, const ToolOptions& options) {
    if (argc < 1 || argc > 2)
        return Complain("learn needs a device: a device number or VID:PID (see qvtool --help)");
    const char* file = argc == 2 ? argv[0] : NULL;
    DeviceChoice choice;
    if (!ParseDeviceChoice(argv[argc - 1], &choice))
        return Complain("\"%s\" is neither a device number (1 to %d) nor VID:PID in hexadecimal",
                        argv[argc - 1], MAX_DEVICE_SLOTS);
    if (options.keyCode != NULL && !ValidKeyCode(options.keyCode))
        return Complain("--code needs a key code of 1 to 4 hexadecimal digits");
    // Lines without a key code would end the key list where they stand.
    if (options.append && (options.keyCode == NULL || file == NULL))
        return Complain("--append needs FILE and --code");

    char path[TOOL_PATH_SIZE];
    if (!ResolveFile(file, "Quenvale.CFG", path, sizeof path))
        return EXIT_BAD_INPUT;
    // Without a configuration a device is still learnt by VID:PID.
    bool haveConfig = file != NULL || choice.byNumber || FileExists(path);
    static LoadedConfig config;
    ZeroMemory(&config, sizeof config);
    if (haveConfig) {
        if (!CheckReadable(path, "a configuration file"))
            return EXIT_BAD_INPUT;
        LoadConfig(path, &config, NULL);
        Print("Configuration file: %s\n", path);
    }
    const DeviceSlot* slot = NULL;
    if (choice.byNumber) {
        slot = SlotOfDevice(&config, choice.deviceNumber);
        if (slot == NULL)
            return Complain("%s configures no device %u (no accepted HID %u; see qvtool check)",
                            path, choice.deviceNumber, choice.deviceNumber);
    }

    PresentDevices present;
    if (!ListPresentDevices(&present)) {
        Print("The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return EXIT_NO;
    }
    long chosen = -1;
    if (slot != NULL) {
        chosen = FindDeviceForSlot(&present, slot);
    } else {
        // An interface with input buttons first: a device's other top-level
        // collections (vendor-specific ones, say) cannot carry key presses
        // the library binds.
        UCHAR unused = 0;
        for (int pass = 0; pass < 2 && chosen < 0; pass++) {
            for (DWORD i = 0; i < present.count && chosen < 0; i++) {
                const HidDeviceInfo* d = &present.records[i];
                if (ChoiceFits(choice, d) && (pass == 1 || GetInputButtonReportId(d, &unused)))
                    chosen = (long)i;
            }
        }
    }
    if (chosen < 0) {
        Print("No HID interface present fits %s (see qvtool devices).\n", argv[argc - 1]);
        if (slot != NULL)
            PrintBindingDiagnosis(&config, &present, "  ");
        ReleasePresentDevices(&present, -1);
        return EXIT_NO;
    }
    const HidDeviceInfo* d = &present.records[chosen];
    Learner l = {};
    l.device = d->deviceHandle;
    l.reportLength = d->caps.InputReportByteLength;
    UCHAR reportId = 0;
    l.reportIds = GetInputButtonReportId(d, &reportId) && reportId != 0;
    l.options = &options;
    l.keyNumber = haveConfig ? NextFreeKeyNumber(path) : 1;
    l.path = haveConfig ? path : NULL;
    l.haveCode = options.keyCode != NULL;
    l.keyCode = l.haveCode ? ParseNumber(options.keyCode, 16) : 0;
    l.deviceNumber = choice.byNumber ? choice.deviceNumber : 0;
    for (uint16_t i = 0; i < config.devices.count && l.deviceNumber == 0; i++) {
        if (FindDeviceForSlot(&present, &config.devices.slots[i]) == chosen)
            l.deviceNumber = i + 1u;
    }
    if (haveConfig && config.keyEndReason == KEY_END_TABLE_FULL)
        Print("Note: the key table is full (%d definitions), so a Key %d is not read.\n",
              MAX_KEY_DEFINITIONS, l.keyNumber);
    else if (haveConfig && config.keyListEnd < l.keyNumber)
        Print("Note: Key %d already ends the key list (see qvtool check), so a Key %d is not "
              "read until that is mended.\n",
              config.keyListEnd, l.keyNumber);
    Print("Reading HID interface %ld: %s (input report length %lu bytes)\n", chosen + 1,
          PathOf(&present, (DWORD)chosen), (unsigned long)l.reportLength);
    if (l.deviceNumber == 0) {
        l.deviceNumber = config.devices.count + 1u;
        Print("No device of the configuration binds this interface: the line uses device %lu, "
              "for a HID %lu with the section that qvtool devices prints.\n",
              (unsigned long)l.deviceNumber, (unsigned long)l.deviceNumber);
    }
    int result = EXIT_NO;
    if (l.reportLength == 0 || l.reportLength > LEARN_BUFFER_SIZE)
        Print("Its input report length of %lu bytes cannot be read here.\n",
              (unsigned long)l.reportLength);
    // The records go before the wait; only the chosen handle stays open.
    ReleasePresentDevices(&present, chosen);
    static KeyLines accepted;
    if (l.reportLength != 0 && l.reportLength <= LEARN_BUFFER_SIZE)
        result = Learn(l, &config, &accepted);
    CloseHandle(l.device);
    if (result == EXIT_DONE && options.append && accepted.count > 0 &&
        !AddKeyLines(path, &accepted))
        result = EXIT_NO;
    return result;
}
