// `qvtool try [FILE] DEVICE BYTES... [/ BYTES...]...`: reports evaluated
// offline by the library's own matcher, with the configuration's key table,
// delivered in the phases a reader sends: REPORT_BEGIN, one REPORT_BYTE per
// byte, REPORT_END with the length, and with Simulate KeyUp of the device
// the empty report of the same length after each report.
#include <windows.h>
#include "commands.h"
#include "config_file.h"
#include "files.h"
#include "matcher.h"
#include "output.h"
#include "../common/text.h"

namespace {

enum {
    MAX_REPORTS = 256,                // reports of one run
    MAX_EVENTS = MAX_KEY_DEFINITIONS, // one evaluation gives at most one event per entry
};

struct Report {
    uint8_t bytes[REPORT_BUFFER_SIZE]; // the report as given
    uint32_t length;                   // bytes given, 1 to 256
};

struct Event {
    uint16_t keyCode; // the notification's wParam
    uint32_t count;   // its lParam: 0 for a release
};

struct EventLog {
    Event events[MAX_EVENTS];
    uint32_t count;
};

void RecordEvent(void* context, uint16_t keyCode, uint32_t count) {
    EventLog* log = (EventLog*)context;
    if (log->count < MAX_EVENTS)
        log->events[log->count++] = {keyCode, count};
}

bool ReadHexByte(const char* text, size_t length, uint8_t* value) {
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        length -= 2;
    }
    if (length == 0 || length > 2)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return false;
        v = v * 16 + (uint32_t)digit;
    }
    *value = (uint8_t)v;
    return true;
}

// Splits the byte arguments into reports: each argument holds bytes
// separated by blanks and "/" starts a new report, so `03 0D / 03 00` and
// `03 0D/03 00` are the same two reports.
bool ParseReports(int argc, char** argv, Report* reports, uint32_t* count) {
    *count = 1;
    reports[0].length = 0;
    for (int i = 0; i < argc; i++) {
        const char* p = argv[i];
        while (*p != '\0') {
            if (*p == ' ' || *p == '\t' || *p == ',') {
                p++;
                continue;
            }
            if (*p == '/') {
                if (reports[*count - 1].length == 0) {
                    Complain("a report without bytes before \"/\"");
                    return false;
                }
                if (*count >= MAX_REPORTS) {
                    Complain("at most %d reports at a time", MAX_REPORTS);
                    return false;
                }
                reports[(*count)++].length = 0;
                p++;
                continue;
            }
            const char* start = p;
            while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',' && *p != '/')
                p++;
            Report* r = &reports[*count - 1];
            uint8_t value = 0;
            if (!ReadHexByte(start, (size_t)(p - start), &value)) {
                Complain("\"%.*s\" is not a hexadecimal byte (00 to FF)", (int)(p - start), start);
                return false;
            }
            if (r->length >= REPORT_BUFFER_SIZE) {
                Complain("report %u is longer than %d bytes, the most the library reads", *count,
                         REPORT_BUFFER_SIZE);
                return false;
            }
            r->bytes[r->length++] = value;
        }
    }
    if (reports[*count - 1].length == 0) {
        Complain(*count == 1 ? "no report bytes given" : "a report without bytes after \"/\"");
        return false;
    }
    return true;
}

// One evaluation's events with their kind and the Key n they come from.
// The sink is told (key code, count) in table order; the entries with an
// event are those held before or after, in the same order, and one not held
// before is a press.
void PrintEvents(const EventLog& log, const uint32_t* heldBefore, const LoadedConfig* config,
                 const char* indent) {
    uint32_t e = 0;
    for (uint16_t i = 0; i < keyTable.count && e < log.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        if (!heldBefore[i] && !d->held)
            continue;
        const Event& event = log.events[e++];
        if (event.count == 0)
            Print("%srelease 0x%04X (Key %u)\n", indent, event.keyCode, config->keyNumbers[i]);
        else
            Print("%s%s 0x%04X count %u (Key %u)\n", indent, heldBefore[i] ? "repeat" : "press",
                  event.keyCode, (unsigned)event.count, config->keyNumbers[i]);
    }
    if (log.count == 0)
        Print("%sno event\n", indent);
}

// Delivers bytes 0 .. length-1 of `bytes` (none for the empty report of
// Simulate KeyUp) and evaluates them as a REPORT_END of `length` bytes.
void Deliver(uint16_t device, const uint8_t* bytes, uint32_t byteCount, uint32_t length,
             const LoadedConfig* config, const char* indent) {
    static uint32_t heldBefore[MAX_KEY_DEFINITIONS];
    for (uint16_t i = 0; i < keyTable.count; i++)
        heldBefore[i] = keyTable.entries[i].held;
    static EventLog log;
    log.count = 0;
    ApplyReportPhase(device, REPORT_BEGIN, 0, 0, RecordEvent, &log);
    for (uint32_t k = 0; k < byteCount; k++)
        ApplyReportPhase(device, REPORT_BYTE, (uint16_t)k, bytes[k], RecordEvent, &log);
    ApplyReportPhase(device, REPORT_END, (uint16_t)length, 0, RecordEvent, &log);
    PrintEvents(log, heldBefore, config, indent);
}

} // namespace

int RunTry(int argc, char** argv, const ToolOptions&) {
    // [FILE] DEVICE BYTES...: the first argument is the file unless it is a
    // decimal number.
    uint32_t device = 0;
    const char* file = NULL;
    int at = 0;
    if (argc >= 1 && !ReadDecimal(argv[0], &device)) {
        file = argv[0];
        at = 1;
    }
    if (at >= argc || !ReadDecimal(argv[at], &device) || device > 0xFFFF)
        return Complain("try needs a device number (the n of HID n) and report bytes");
    static Report reports[MAX_REPORTS];
    uint32_t reportCount = 0;
    if (!ParseReports(argc - at - 1, argv + at + 1, reports, &reportCount))
        return EXIT_BAD_INPUT;

    char path[TOOL_PATH_SIZE];
    if (!ResolveFile(file, "Quenvale.CFG", path, sizeof path) ||
        !CheckReadable(path, "a configuration file"))
        return EXIT_BAD_INPUT;
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, NULL);
    Print("Configuration file: %s (%u key definitions, %u device slots)\n", path, keyTable.count,
          config.devices.count);
    const DeviceSlot* slot = SlotOfDevice(&config, device);
    bool keyUp = slot != NULL && slot->simulateKeyUp != 0;
    if (slot != NULL)
        Print("Device %u: HID %u=%s, Simulate KeyUp %s\n", device, device,
              config.sections[device - 1], keyUp ? "on" : "off");
    else
        Print("Device %u: no HID %u is configured, so the library never reads reports of this "
              "device; evaluated all the same.\n",
              device, device);
    if (!starts)
        Print("The library would not start with this file (see qvtool check); no event would "
              "reach a client.\n");

    char text[REPORT_BUFFER_SIZE * 3 + 8];
    for (uint32_t r = 0; r < reportCount; r++) {
        FormatBytes(reports[r].bytes, reports[r].length, text, sizeof text);
        Print("Report %u: %s\n", r + 1, text);
        Deliver((uint16_t)device, reports[r].bytes, reports[r].length, reports[r].length, &config,
                "  ");
        if (keyUp) {
            Print("  then the empty report of Simulate KeyUp (%u zero bytes):\n",
                  reports[r].length);
            Deliver((uint16_t)device, NULL, 0, reports[r].length, &config, "    ");
        }
    }
    return starts ? EXIT_DONE : EXIT_NO;
}
