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
        uint16_t which[MAX_KEY_DEFINITIONS];
        int count = 0;
        for (uint16_t k = i; k < keyTable.count; k++) {
            if (keyTable.entries[k].deviceNumber == device)
                which[count++] = k;
        }
        static char keys[KEY_LIST_TEXT_SIZE];
        keys[0] = '\0';
        AppendKeyNumbers(keys, sizeof keys, config, which, count);
        problems++;
        static char text[sizeof keys + 96];
        snprintf(text, sizeof text, "%s %s device %u, which no HID n configures: %s.", keys,
                 count == 1 ? "names" : "name", device,
                 count == 1 ? "it never fires" : "they never fire");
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
            else if (view.otherIds)
                snprintf(why, sizeof why,
                         "it asks for report ID %02X, and the reports of device %u start with a "
                         "report ID (%s by %s, and maybe others), never 00",
                         d->reportId, device, ids, source);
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
            else if (d->checkReportId)
                snprintf(why, sizeof why,
                         "it tests byte 0 alone, which in every report it takes is the report ID "
                         "it asks for, %02X, and that is not %s %02X",
                         d->reportId, CompareModeText(d->compareMode), d->compareValue);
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

// How check made the press of the a-th definition: from the bytes it
// tests, the others idle, and how long, with where that length comes from.
// Said of the definition as "it": the sentence has named it.
void DescribePress(const LoadedConfig* config, const PresentBinding* binding, uint16_t a,
                   const uint8_t* press, uint32_t count, char* text, size_t size) {
    const KeyDefinition* d = &keyTable.entries[a];
    DeviceView view;
    char source[SECTION_NAME_SIZE + 32];
    ViewOfDevice(config, binding, d->deviceNumber, &view, source, sizeof source);
    // The press holds its one button byte, the one it is written for, and
    // zeros besides the report ID; none for a definition of byte 0 alone.
    uint32_t at = 0;
    for (uint32_t j = 1; j < count && at == 0; j++)
        at = press[j] != 0 ? j : 0;
    char tested[64];
    if (at == 0)
        snprintf(tested, sizeof tested, "byte 0 %02X", press[0]);
    else if (d->checkReportId)
        snprintf(tested, sizeof tested, "report ID %02X, byte %u %02X", press[0], (unsigned)at,
                 press[at]);
    else
        snprintf(tested, sizeof tested, "byte %u %02X, behind report ID %02X", (unsigned)at,
                 press[at], press[0]);
    char length[SECTION_NAME_SIZE + 96];
    if (view.reportLength != 0)
        snprintf(length, sizeof length, "%u bytes long as the reports of %s are", (unsigned)count,
                 source);
    else
        snprintf(length, sizeof length, "and ends at byte %u: %s gives no report length",
                 (unsigned)count - 1, source);
    snprintf(text, size,
             "is made from the bytes it tests (%s), every other byte at its idle value 00, %s",
             tested, length);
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
        static char others[KEY_LIST_TEXT_SIZE];
        others[0] = '\0';
        AppendKeyNumbers(others, sizeof others, config, also, fired);
        char bytes[3 * MAX_REPORT_LENGTH + 8];
        FormatBytes(presses[a], count, bytes, sizeof bytes);
        char label[KEY_NAME_SIZE + 16] = {};
        AppendKeyLabel(label, sizeof label, config, a);
        char made[EXPLAIN_SIZE];
        DescribePress(config, binding, a, presses[a], count, made, sizeof made);
        static char text[sizeof others + sizeof bytes * 2 + 2 * EXPLAIN_SIZE];
        snprintf(text, sizeof text,
                 "The press of %s fires %s as well: one button gives %s key codes (qvtool try %u "
                 "%s shows them). That press, %s, %s.",
                 label, others, fired == 1 ? "two" : "several", device, bytes, bytes, made);
        Warn(c, text);
    }
}

// Key codes that several definitions give: the client cannot tell such
// keys apart. Definitions that share a code and a name are one function
// written more than once: on several devices, a button whose toggle bit
// makes two reports, a keyboard's Enter and its keypad's Enter.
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
            same[count++] = k;
        }
        static char labels[KEY_LIST_TEXT_SIZE];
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
                 "code per function (the definitions of one function, named alike, may share "
                 "it).",
                 labels, code);
        Warn(c, text);
    }
}

} // namespace check
