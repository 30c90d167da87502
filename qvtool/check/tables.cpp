// `qvtool check`: the effective tables: [System], the key definitions,
// the device slots, and the present interface that binding gives each slot.
#include "check_parts.h"

namespace check {

void PrintSystem(CheckContext* c) {
    const wchar_t* path = c->path;
    char title[WINDOW_TITLE_SIZE] = {};
    if (ReadWindowTitleOf(path, title, sizeof title))
        Print("Window title: %s\n", title);
    else
        Print("Window title: %s (no \"%s\" in [%s])\n", title, WINDOW_TITLE_KEY, SYSTEM_SECTION);
    int show = ReadShowWindowValue(path);
    const char* shown = show ? "the diagnostic display is shown" : "the hook window stays hidden";
    Print("Show Window: %d (%s)\n", show, shown);
    // The integer call reads a decimal number and gives "yes" or "on" as 0,
    // while check warns about the same word in a device section.
    char value[DEVICE_VALUE_SIZE] = {};
    ReadProfileValue((void*)path, SYSTEM_SECTION, SHOW_WINDOW_KEY, value, sizeof value);
    NumberReading r = ReadNumberField(value, TextLength(value), 10, 0xFFFFFFFF);
    if (value[0] != '\0' && r.problem != NUMBER_CLEAN && r.problem != NUMBER_TOO_WIDE &&
        r.problem != NUMBER_NEGATIVE) {
        char message[EXPLAIN_SIZE];
        snprintf(message, sizeof message,
                 "\"Show Window\" \"%s\" is not a decimal number: the library reads it as %d, "
                 "so %s. Write 1 or 0.",
                 value, show, shown);
        WarnUnder(c, message);
    }
    WarnHash(c, value, TextLength(value), "the value");
}

void PrintKeyTable(const LoadedConfig* config) {
    Print("\nKey table: %u entr%s, tried in this order:\n", keyTable.count,
          keyTable.count == 1 ? "y" : "ies");
    for (uint16_t i = 0; i < keyTable.count; i++) {
        const KeyDefinition* d = &keyTable.entries[i];
        char position[32] = {};
        AppendText(position, sizeof position, d->exactPosition ? "byte " : "bytes ");
        AppendDecimal(position, sizeof position, d->bytePosition);
        AppendText(position, sizeof position, d->exactPosition ? "" : "+");
        char reportId[16] = "any";
        if (d->checkReportId) {
            CopyText(reportId, sizeof reportId, "");
            AppendHex(reportId, sizeof reportId, d->reportId, 2);
        }
        Print("  Key %-3u device %-2u report ID %-3s %-9s %-19s %02X  key code 0x%04X (%u)\n",
              config->keyNumbers[i], d->deviceNumber, reportId, position,
              CompareModeText(d->compareMode), d->compareValue, d->keyCode, d->keyCode);
    }
}

// Which present interface binding would give each slot, and for a slot
// that none fits, the closest one and what differs; what binding gives
// each slot into `binding`. Checking the file alone, no interface is
// listed, so every judgement that needs one falls back to the sections.
void PrintPresentBindings(CheckContext* c, const LoadedConfig* config, PresentBinding* binding) {
    ZeroMemory(binding, sizeof *binding);
    if (config->devices.count == 0)
        return;
    if (c->noDevices) {
        Print("\nBinding: not judged (--no-devices): the file is checked alone, and what depends "
              "on the devices is judged by their sections.\n");
        return;
    }
    Print("\nBinding, with the HID interfaces present now:\n");
    PresentDevices present;
    if (!ListPresentDevices(&present)) {
        Print("  The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return;
    }
    // A shared interface is told among the warnings, where it is counted.
    PrintBindingDiagnosis(config, &present, "  ", false);
    FindSlotBindings(config, &present, &binding->bound);
    for (uint16_t i = 0; i < config->devices.count; i++) {
        SlotInterface* s = &binding->slots[i];
        long index = binding->bound.index[i];
        if (index < 0) {
            c->unbound++;
            continue;
        }
        const HidDeviceInfo* d = &present.records[index];
        s->reportLength = d->caps.InputReportByteLength;
        for (USHORT b = 0; b < d->caps.NumberInputButtonCaps && d->inputButtonCaps != NULL; b++) {
            uint8_t id = d->inputButtonCaps[b].ReportID;
            bool known = false;
            for (int k = 0; k < s->reportIdCount; k++)
                known = known || s->reportIds[k] == id;
            if (!known && s->reportIdCount < MAX_REPORT_IDS)
                s->reportIds[s->reportIdCount++] = id;
        }
    }
    ReleasePresentDevices(&present, -1);
}

// How the reports of a device number look: those of its bound interface,
// or, with none bound, what its section says: the report ID of the first
// button capability, and with a non-zero one maybe others, any length.
// `source` names where it comes from. False when no HID n configures it.
bool ViewOfDevice(const LoadedConfig* config, const PresentBinding* binding, uint32_t device,
                  DeviceView* view, char* source, size_t size) {
    const DeviceSlot* slot = SlotOfDevice(config, device);
    if (slot == NULL)
        return false;
    const SlotInterface* s = &binding->slots[device - 1];
    long index = binding->bound.index[device - 1];
    source[0] = '\0';
    if (binding->bound.listed && index >= 0 && s->reportIdCount > 0) {
        view->reportLength = s->reportLength;
        view->reportIds = s->reportIds;
        view->reportIdCount = s->reportIdCount;
        view->otherIds = false;
        AppendText(source, size, "its interface ");
        AppendDecimal(source, size, (uint32_t)index + 1);
    } else {
        view->reportLength = 0;
        view->reportIds = &slot->inputReportId;
        view->reportIdCount = 1;
        view->otherIds = slot->inputReportId != 0;
        AppendText(source, size, "its section [");
        AppendText(source, size, config->sections[device - 1]);
        AppendText(source, size, "]");
    }
    return true;
}

void AppendReportIds(char* text, size_t size, const DeviceView* view) {
    for (int i = 0; i < view->reportIdCount; i++) {
        if (i > 0)
            AppendText(text, size, i + 1 == view->reportIdCount ? " or " : ", ");
        AppendHex(text, size, view->reportIds[i], 2);
    }
}

void PrintDeviceTable(const LoadedConfig* config) {
    Print("\nDevice table: %u slot%s:\n", config->devices.count,
          config->devices.count == 1 ? "" : "s");
    char text[EXPLAIN_SIZE];
    for (uint16_t i = 0; i < config->devices.count; i++) {
        DescribeSlot(&config->devices.slots[i], text, sizeof text);
        Print("  device %u [%s]: %s\n", i + 1, config->sections[i], text);
    }
}

} // namespace check
