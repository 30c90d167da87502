// Which fields of a present interface differ from a device section, in
// words: the conditions are binding's own (MatchSlot); see explain.h.
#include "explain.h"
#include "core/binding_rules.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"

namespace {

void AddMismatch(char* text, size_t size, int* count, const char* part) {
    if ((*count)++ > 0)
        AppendText(text, size, "; ");
    AppendText(text, size, part);
}

// "<name> 0x0006, the section asks for 0x0001", and when the section's
// number is what the interface has written in decimal and read as
// hexadecimal, that instead.
void CompareField(char* text, size_t size, int* count, const char* name, uint32_t asked,
                  uint32_t has) {
    if (asked == has)
        return;
    char part[160] = {};
    char hexDigits[16] = {};
    AppendHex(hexDigits, sizeof hexDigits, asked);
    const char* end = nullptr;
    uint32_t asDecimal = ParseNumber(hexDigits, 10, &end);
    if (*end == '\0' && asDecimal == has) {
        CopyText(part, sizeof part, name);
        AppendText(part, sizeof part, " ");
        AppendText(part, sizeof part, hexDigits);
        AppendText(part, sizeof part, " is read as hexadecimal 0x");
        AppendText(part, sizeof part, hexDigits);
        AppendText(part, sizeof part, "; the interface has ");
        AppendDecimal(part, sizeof part, has);
        AppendText(part, sizeof part, " (0x");
        AppendHex(part, sizeof part, has, 4);
        AppendText(part, sizeof part, "), to be written ");
        AppendHex(part, sizeof part, has);
    } else {
        CopyText(part, sizeof part, name);
        AppendText(part, sizeof part, " 0x");
        AppendHex(part, sizeof part, has, 4);
        AppendText(part, sizeof part, ", the section asks for 0x");
        AppendHex(part, sizeof part, asked, 4);
    }
    AddMismatch(text, size, count, part);
}

} // namespace

int DescribeSlotMismatch(const DeviceSlot* slot, const InterfaceFields* device, char* text,
                         size_t size) {
    if (size == 0)
        return 0;
    text[0] = '\0';
    int count = 0;
    uint32_t failing = MatchSlot(slot, device);
    if (failing & SLOT_OPENED) {
        AddMismatch(text, size, &count,
                    "it cannot be opened for shared reading and writing, so it has no "
                    "capabilities to compare");
        // Ranked behind any opened interface: it fails every condition.
        return SLOT_CONDITIONS - 1;
    }
    const DeviceKey* keys = DEVICE_KEY_TABLE;
    if (failing & SLOT_USAGE)
        CompareField(text, size, &count, keys[DEVICE_KEY_USAGE].name, slot->usage, device->usage);
    if (failing & SLOT_USAGE_PAGE)
        CompareField(text, size, &count, keys[DEVICE_KEY_USAGE_PAGE].name, slot->usagePage,
                     device->usagePage);
    if (failing & SLOT_VENDOR_ID)
        CompareField(text, size, &count, keys[DEVICE_KEY_VENDOR_ID].name, slot->vendorId,
                     device->vendorId);
    if ((failing & SLOT_BUTTON_REPORT_ID) && !device->hasButtonReportId) {
        AddMismatch(text, size, &count, "it has no input button capability, so no report ID");
    } else if (failing & SLOT_BUTTON_REPORT_ID) {
        char part[96] = "report ID ";
        AppendHex(part, sizeof part, device->buttonReportId);
        AppendText(part, sizeof part, ", the section asks for ");
        AppendHex(part, sizeof part, slot->inputReportId);
        AddMismatch(text, size, &count, part);
    }
    if (failing & SLOT_PRODUCT_ID)
        CompareField(text, size, &count, keys[DEVICE_KEY_PRODUCT_ID].name, slot->productId,
                     device->productId);
    if (failing & SLOT_REPORT_LENGTH) {
        char part[96] = "input reports of ";
        AppendDecimal(part, sizeof part, device->inputReportLength);
        AppendText(part, sizeof part, " bytes, longer than the ");
        AppendDecimal(part, sizeof part, MAX_REPORT_LENGTH);
        AppendText(part, sizeof part, " the library reads");
        AddMismatch(text, size, &count, part);
    }
    return count;
}
