// `qvtool try [FILE] DEVICE BYTES... [/ BYTES...]...`: reports evaluated
// offline by the library's own matcher, with the configuration's key table,
// delivered in the phases a reader sends: REPORT_BEGIN, one REPORT_BYTE per
// byte, REPORT_END with the length, and with Simulate KeyUp of the device
// the empty report of the same length after each report. The reading of
// the arguments and the lines of each report are send's too (try_reports.h).
#include <windows.h>
#include "commands.h"
#include "config_file.h"
#include "explain.h"
#include "files.h"
#include "try_reports.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "output.h"
#include "../common/text.h"

struct TryOptions {
    bool explain; // why each definition of the device matches or not
};

static const OptionSpec TRY_OPTIONS[] = {
    {"--explain", OPTION_FLAG, offsetof(TryOptions, explain), "",
     "why each definition of the device matches or not", NULL},
};

namespace {

enum {
    MAX_EVENTS = MAX_KEY_DEFINITIONS, // one evaluation gives at most one event per entry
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

// "2:" names the device of the reports from here on.
bool ReadDeviceSwitch(const char* text, size_t length, uint16_t* device) {
    if (length < 2 || text[length - 1] != ':')
        return false;
    uint32_t n = 0;
    for (size_t i = 0; i + 1 < length; i++) {
        if (text[i] < '0' || text[i] > '9' || n > 0xFFFF)
            return false;
        n = n * 10 + (uint32_t)(text[i] - '0');
    }
    if (n > 0xFFFF)
        return false;
    *device = (uint16_t)n;
    return true;
}

// Splits the byte arguments into reports: each argument holds bytes
// separated by blanks or commas and "/" starts a new report, so `03 0D / 03 00`
// and `03 0D/03 00` are the same two reports. "N:" at the start of a report
// makes it and the reports after it reports of device N.
bool ParseReports(int argc, char** argv, uint16_t device, Report* reports, uint32_t* count) {
    *count = 1;
    reports[0].length = 0;
    reports[0].device = device;
    for (int i = 0; i < argc; i++) {
        const char* p = argv[i];
        while (*p != '\0') {
            if (*p == ' ' || *p == '\t' || *p == ',') {
                p++;
                continue;
            }
            Report* r = &reports[*count - 1];
            if (*p == '/') {
                if (r->length == 0) {
                    Complain("a report without bytes before \"/\"");
                    return false;
                }
                if (*count >= MAX_REPORTS) {
                    Complain("at most %d reports at a time", MAX_REPORTS);
                    return false;
                }
                reports[*count].length = 0;
                reports[*count].device = r->device;
                (*count)++;
                p++;
                continue;
            }
            const char* start = p;
            while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',' && *p != '/')
                p++;
            size_t length = (size_t)(p - start);
            uint8_t value = 0;
            if (ReadDeviceSwitch(start, length, &r->device)) {
                if (r->length != 0) {
                    Complain("\"%.*s\" must start a report", (int)length, start);
                    return false;
                }
                continue;
            }
            if (!ReadHexByte(start, length, &value)) {
                Complain("\"%.*s\" is not a hexadecimal byte (00 to FF)", (int)length, start);
                return false;
            }
            if (r->length >= MAX_REPORT_LENGTH) {
                Complain("report %u is longer than %d bytes, the most the library reads", *count,
                         MAX_REPORT_LENGTH);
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
        char key[KEY_NAME_SIZE + 24] = "";
        AppendKeyLabel(key, sizeof key, config, i);
        if (event.count == 0)
            Print("%srelease 0x%04X (%s)\n", indent, event.keyCode, key);
        else
            Print("%s%s 0x%04X count %u (%s)\n", indent, heldBefore[i] ? "repeat" : "press",
                  event.keyCode, (unsigned)event.count, key);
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
    ApplyReport(device, bytes, byteCount, (uint16_t)length, RecordEvent, &log);
    PrintEvents(log, heldBefore, config, indent);
}

// "byte 1 (0C)" or "bytes 1 to 3 (0C 00 00)": the bytes a definition tests.
void DescribeRange(const uint8_t* bytes, uint32_t first, uint32_t end, char* text, size_t size) {
    char shown[MAX_REPORT_LENGTH * 3 + 8];
    FormatBytes(bytes + first, end - first, shown, sizeof shown);
    text[0] = '\0';
    AppendText(text, size, end - first == 1 ? "byte " : "bytes ");
    AppendDecimal(text, size, first);
    if (end - first > 1) {
        AppendText(text, size, " to ");
        AppendDecimal(text, size, end - 1);
    }
    AppendText(text, size, " (");
    AppendText(text, size, shown);
    AppendText(text, size, ")");
}

// Why each definition of the device matches the report or not, by the
// matcher's rules: the report ID, the bytes at its position, the compare
// mode. Definitions of other devices are never tested on this report.
void ExplainReport(const Report& report, const LoadedConfig* config) {
    bool any = false;
    char range[MAX_REPORT_LENGTH * 3 + 64];
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        if (d->deviceNumber != report.device)
            continue;
        any = true;
        DefinitionMatch e = MatchDefinition(d, report.device, report.bytes, report.length);
        char test[64];
        CopyText(test, sizeof test,
                 d->compareMode == COMPARE_EQUAL     ? "equal "
                 : d->compareMode == COMPARE_ANY_BIT ? "have a bit of "
                                                     : "have none of the bits of ");
        AppendHex(test, sizeof test, d->compareValue, 2);
        unsigned n = config->keyNumbers[i];
        if (e.reportIdDiffers) {
            Print("    Key %u: report ID: byte 0 is %02X, the definition asks for %02X (a report "
                  "starts with its report ID)\n",
                  n, report.bytes[0], d->reportId);
        } else if (e.first >= e.end) {
            Print("    Key %u: %s %u%s, but the report has only %u byte%s\n", n,
                  d->exactPosition ? "byte" : "bytes from", (unsigned)d->bytePosition,
                  d->exactPosition ? " only" : " on", (unsigned)report.length,
                  report.length == 1 ? "" : "s");
        } else {
            DescribeRange(report.bytes, e.first, e.end, range, sizeof range);
            const char* asked = d->checkReportId ? "report ID as asked; " : "";
            if (e.matches > 0)
                Print("    Key %u matches: %s%s must %s: %u matching byte%s, the first byte %u "
                      "(%02X)\n",
                      n, asked, range, test, (unsigned)e.matches, e.matches == 1 ? "" : "s",
                      (unsigned)e.firstMatch, report.bytes[e.firstMatch]);
            else
                Print("    Key %u: %s%s must %s: %s%s\n", n, asked, range, test,
                      e.end - e.first == 1 ? "it does not" : "none does",
                      e.zeroBytes > 0 ? " (a zero byte never matches)" : "");
        }
    }
    if (!any)
        Print("    no definition names device %u\n", report.device);
}

// The device's slot, once per device of the run, before its first report.
void DescribeDevice(const LoadedConfig* config, uint16_t device) {
    const DeviceSlot* slot = SlotOfDevice(config, device);
    if (slot != NULL)
        Print("Device %u: HID %u=%s, Simulate KeyUp %s\n", device, device,
              config->sections[device - 1], slot->simulateKeyUp ? "on" : "off");
    else
        Print("Device %u: no HID %u is configured, so the library never reads reports of this "
              "device; evaluated all the same.\n",
              device, device);
}

} // namespace

bool ReadTriedReports(int argc, char** argv, const char* command, TriedReports* tried) {
    // [FILE] DEVICE BYTES...: the first argument is the file unless it is a
    // decimal number.
    uint32_t device = 0;
    tried->file = NULL;
    int at = 0;
    if (argc >= 1 && !ReadDecimal(argv[0], &device)) {
        tried->file = argv[0];
        at = 1;
    }
    if (at >= argc || !ReadDecimal(argv[at], &device) || device > 0xFFFF) {
        Complain("%s needs a device number (the n of HID n) and report bytes", command);
        return false;
    }
    if (!ParseReports(argc - at - 1, argv + at + 1, (uint16_t)device, tried->reports,
                      &tried->count))
        return false;
    tried->severalDevices = false;
    for (uint32_t r = 0; r < tried->count; r++)
        tried->severalDevices =
            tried->severalDevices || tried->reports[r].device != tried->reports[0].device;
    return true;
}

void PrintTriedReport(const TriedReports& tried, uint32_t r, const LoadedConfig* config,
                      bool explain) {
    const Report& report = tried.reports[r];
    bool firstOfDevice = true;
    for (uint32_t k = 0; k < r && firstOfDevice; k++)
        firstOfDevice = tried.reports[k].device != report.device;
    if (firstOfDevice)
        DescribeDevice(config, report.device);
    char text[MAX_REPORT_LENGTH * 3 + 8];
    FormatBytes(report.bytes, report.length, text, sizeof text);
    if (tried.severalDevices)
        Print("Report %u (device %u): %s\n", r + 1, report.device, text);
    else
        Print("Report %u: %s\n", r + 1, text);
    Deliver(report.device, report.bytes, report.length, report.length, config, "  ");
    if (explain)
        ExplainReport(report, config);
    const DeviceSlot* slot = SlotOfDevice(config, report.device);
    if (slot != NULL && slot->simulateKeyUp) {
        Print("  then the empty report of Simulate KeyUp (%u zero bytes):\n", report.length);
        Deliver(report.device, NULL, 0, report.length, config, "    ");
    }
}

void PrintConfigSummary(const wchar_t* path, const LoadedConfig* config) {
    Print("Configuration file: %ls (%u key definition%s, %u device slot%s)\n", path, keyTable.count,
          Plural(keyTable.count, "", "s"), config->devices.count,
          Plural(config->devices.count, "", "s"));
}

int RunTry(int argc, char** argv, const TryOptions& options) {
    static TriedReports tried;
    if (!ReadTriedReports(argc, argv, "try", &tried))
        return EXIT_BAD_INPUT;

    wchar_t path[TOOL_PATH_SIZE];
    if (!ResolveFile(tried.file, "Quenvale.CFG", path, TOOL_PATH_SIZE) ||
        !CheckReadable(path, "a configuration file"))
        return EXIT_BAD_INPUT;
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, NULL);
    PrintConfigSummary(path, &config);
    if (!starts)
        Print("The library would not start with this file (see qvtool check); no event would "
              "reach a client.\n");
    for (uint32_t r = 0; r < tried.count; r++)
        PrintTriedReport(tried, r, &config, options.explain);
    if (!options.explain && keyTable.count > 0)
        Print("(qvtool try --explain says why each definition matches or not.)\n");
    return starts ? EXIT_DONE : EXIT_NO;
}

static int TryCommand(int argc, char** argv) {
    TryOptions options = {};
    if (!TakeOptions(TRY_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunTry(argc, argv, options);
}

const CommandSpec TRY_COMMAND = {
    "try",
    "[FILE] DEVICE BYTES... [/ [N:] BYTES...]...",
    "      The key events that reports of device number DEVICE (the n of HID n)\n"
    "      would give. BYTES are hexadecimal bytes, e.g. 03 0D 00 00; \"/\" starts\n"
    "      the next report, and N: at the start of a report makes it and the\n"
    "      next ones reports of device N. Simulate KeyUp of the device is applied.\n",
    TRY_OPTIONS,
    (int)(sizeof TRY_OPTIONS / sizeof TRY_OPTIONS[0]),
    TryCommand,
};
