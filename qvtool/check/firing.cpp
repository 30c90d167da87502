// `qvtool check`: which definitions can fire, and which fire together:
// device numbers without a slot, definitions no report can match, shared
// interfaces, one report firing several keys, and key codes given twice.
#include "check_parts.h"

namespace check {

void PrintWarningLine(CheckContext* c, const char* text) {
    if (!c->headed) {
        c->headed = true;
        Print("\nWarnings:\n");
    }
    Print("  %s\n", text);
}

void Warn(CheckContext* c, const char* text) {
    c->warnings++;
    PrintWarningLine(c, text);
}

// Definitions that the library accepts but that can never fire: one
// warning per device number, however many keys name it.
int PrintNoDevice(CheckContext* c, const LoadedConfig* config) {
    int problems = 0;
    static bool told[0x10000];
    ZeroMemory(told, sizeof told);
    for (uint16_t i = 0; i < keyTable.count; i++) {
        uint16_t device = keyTable.entries[i].deviceNumber;
        if (SlotOfDevice(config, device) != NULL || told[device])
            continue;
        told[device] = true;
        char keys[MAX_KEY_DEFINITIONS * 5] = {}; // every key number, ", " between
        int count = 0;
        for (uint16_t k = i; k < keyTable.count; k++) {
            if (keyTable.entries[k].deviceNumber != device)
                continue;
            if (count++ > 0)
                AppendText(keys, sizeof keys, ", ");
            AppendDecimal(keys, sizeof keys, config->keyNumbers[k]);
        }
        problems++;
        char text[sizeof keys + 96];
        if (count == 1)
            snprintf(text, sizeof text,
                     "Key %s names device %u, which no HID n configures: it never fires.", keys,
                     device);
        else
            snprintf(text, sizeof text,
                     "Keys %s name device %u, which no HID n configures: they never fire.", keys,
                     device);
        PrintWarningLine(c, text);
    }
    return problems;
}

// Definitions that no report of their device can match, judged against
// the interface bound to the device, or its section when none is.
void PrintNeverFiring(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding) {
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        DeviceView view;
        char source[SECTION_NAME_SIZE + 32];
        if (!ViewOfDevice(config, binding, d->deviceNumber, &view, source, sizeof source))
            continue;
        NeverFireReason reason = WhyNeverFires(d, &view);
        if (reason == FIRES_SOMETIMES)
            continue;
        char ids[64] = {};
        AppendReportIds(ids, sizeof ids, &view);
        bool noIds = view.reportIdCount == 1 && view.reportIds[0] == 0;
        unsigned device = d->deviceNumber;
        char why[EXPLAIN_SIZE] = {};
        switch (reason) {
        case NEVER_REPORT_ID:
            if (noIds)
                snprintf(why, sizeof why,
                         "it asks for report ID %02X, and device %u has no report IDs (%s): byte 0 "
                         "of its reports is always 00",
                         d->reportId, device, source);
            else
                snprintf(why, sizeof why,
                         "it asks for report ID %02X, and the reports of device %u start with %s "
                         "(%s)",
                         d->reportId, device, ids, source);
            break;
        case NEVER_BEYOND_REPORT: {
            unsigned length = view.reportLength;
            snprintf(why, sizeof why,
                     "it tests byte %u, and the reports of device %u are %u byte%s long (%s), so "
                     "their last byte is byte %u",
                     d->bytePosition, device, length, Plural(length, "", "s"), source, length - 1);
            break;
        }
        case NEVER_NO_BIT_OF_FF:
            snprintf(why, sizeof why,
                     "mode 2 with FF asks for a byte with none of the bits of FF, which only a "
                     "zero byte is, and a zero byte never matches");
            break;
        default:
            if (noIds)
                snprintf(why, sizeof why,
                         "it tests byte 0 alone, which is always 00 on device %u, a device "
                         "without report IDs (%s), and a zero byte never matches",
                         device, source);
            else
                snprintf(why, sizeof why,
                         "it tests byte 0 alone, which is always the report ID (%s on device %u, "
                         "%s), and that is not %s %02X",
                         ids, device, source, CompareModeText(d->compareMode), d->compareValue);
            break;
        }
        char label[KEY_NAME_SIZE + 16] = {};
        AppendKeyLabel(label, sizeof label, config, i);
        char text[EXPLAIN_SIZE + sizeof label];
        snprintf(text, sizeof text, "%s can never fire: %s.", label, why);
        c->neverFire++;
        PrintWarningLine(c, text);
    }
}

// Later HID n entries on the interface of an earlier one: the interface
// has one reader, whose reports carry the earlier entry's device number.
void PrintSharedInterfaces(CheckContext* c, const LoadedConfig* config,
                           const PresentBinding* binding) {
    static char text[SHARED_INTERFACE_TEXT_SIZE];
    for (uint16_t i = 1; i < config->devices.count; i++) {
        if (DescribeSharedInterface(config, &binding->bound, i, text, sizeof text))
            Warn(c, text);
    }
}

// Definitions whose press fires other definitions of the same device too:
// one button that gives several key codes. A press that another one's line
// fired, and that is the same report, adds nothing to that line.
void PrintSameReport(CheckContext* c, const LoadedConfig* config, const PresentBinding* binding) {
    static bool told[MAX_KEY_DEFINITIONS][MAX_KEY_DEFINITIONS];
    static uint8_t presses[MAX_KEY_DEFINITIONS][MAX_REPORT_LENGTH];
    static uint32_t pressLengths[MAX_KEY_DEFINITIONS]; // 0: it never fires
    ZeroMemory(told, sizeof told);
    for (uint16_t a = 0; a < keyTable.count; a++) {
        uint16_t device = keyTable.entries[a].deviceNumber;
        DeviceView view;
        char source[SECTION_NAME_SIZE + 32];
        pressLengths[a] = 0;
        if (ViewOfDevice(config, binding, device, &view, source, sizeof source) &&
            SharedWith(config, &binding->bound, (uint16_t)(device - 1)) < 0 &&
            !PressReport(&keyTable.entries[a], &view, presses[a], &pressLengths[a]))
            pressLengths[a] = 0;
    }
    for (uint16_t a = 0; a < keyTable.count; a++) {
        uint32_t count = pressLengths[a];
        bool repeated = false;
        for (uint16_t o = 0; o < a && !repeated; o++)
            repeated = told[o][a] && pressLengths[o] == count &&
                       memcmp(presses[o], presses[a], count) == 0;
        if (count == 0 || repeated)
            continue;
        uint16_t device = keyTable.entries[a].deviceNumber;
        uint16_t also[MAX_KEY_DEFINITIONS];
        int fired = 0;
        for (uint16_t b = 0; b < keyTable.count; b++) {
            if (b == a || told[a][b] || keyTable.entries[b].deviceNumber != device ||
                MatchDefinition(&keyTable.entries[b], device, presses[a], count).matches == 0)
                continue;
            told[a][b] = told[b][a] = true;
            also[fired++] = b;
        }
        if (fired == 0)
            continue;
        static char others[MAX_KEY_DEFINITIONS * 10];
        others[0] = '\0';
        AppendKeyNumbers(others, sizeof others, config, also, fired);
        char bytes[3 * MAX_REPORT_LENGTH + 8];
        FormatBytes(presses[a], count, bytes, sizeof bytes);
        char label[KEY_NAME_SIZE + 16] = {};
        AppendKeyLabel(label, sizeof label, config, a);
        static char text[sizeof others + sizeof bytes * 2 + EXPLAIN_SIZE];
        snprintf(text, sizeof text,
                 "The press of %s, the report %s of device %u, fires %s as well: one button "
                 "gives %s key codes (qvtool try %u %s shows them).",
                 label, bytes, device, others, fired == 1 ? "two" : "several", device, bytes);
        Warn(c, text);
    }
}

// Key codes that several definitions give: the client cannot tell such
// keys apart. One function on several devices, each definition on a device
// of its own and all of them bearing one name, is what the docs ask for.
void PrintSameKeyCode(CheckContext* c, const LoadedConfig* config) {
    for (uint16_t i = 0; i < keyTable.count; i++) {
        uint16_t code = keyTable.entries[i].keyCode;
        bool earlier = false;
        for (uint16_t e = 0; e < i && !earlier; e++)
            earlier = keyTable.entries[e].keyCode == code;
        if (earlier)
            continue;
        uint16_t same[MAX_KEY_DEFINITIONS];
        int count = 0;
        bool oneFunction = config->keyNames[i][0] != '\0';
        for (uint16_t k = i; k < keyTable.count; k++) {
            if (keyTable.entries[k].keyCode != code)
                continue;
            oneFunction = oneFunction && lstrcmpA(config->keyNames[k], config->keyNames[i]) == 0;
            for (int e = 0; e < count && oneFunction; e++)
                oneFunction =
                    keyTable.entries[same[e]].deviceNumber != keyTable.entries[k].deviceNumber;
            same[count++] = k;
        }
        static char labels[MAX_KEY_DEFINITIONS * (KEY_NAME_SIZE + 16)];
        labels[0] = '\0';
        for (int k = 0; k < count; k++) {
            AppendText(labels, sizeof labels, ListSeparator(k, count));
            AppendKeyLabel(labels, sizeof labels, config, same[k]);
        }
        if (count < 2 || oneFunction)
            continue;
        static char text[sizeof labels + EXPLAIN_SIZE];
        snprintf(text, sizeof text,
                 "%s give the same key code 0x%04X: the client cannot tell them apart. Keep one "
                 "code per function (one function on several devices, named alike, may share "
                 "it).",
                 labels, code);
        Warn(c, text);
    }
}

} // namespace check
