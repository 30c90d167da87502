// Why a key definition can never fire on a device, and the press report it
// is written for, by the matcher's own value and report-ID tests; see
// explain.h.
#include "explain.h"
#include "core/matcher.h"

namespace {

uint32_t ReportLengthOf(const DeviceView* device) {
    return ReportByteCount(device->reportLength);
}

// The first position after byte 0 that the definition tests in a report
// of `length` bytes; 0 when it tests byte 0 alone (or nothing).
uint32_t FirstButtonPosition(const KeyDefinition* d, uint32_t length) {
    uint32_t first = d->bytePosition == 0 ? 1 : d->bytePosition;
    uint32_t last = d->exactPosition ? d->bytePosition : length - 1;
    return first <= last && first < length ? first : 0;
}

// The byte that a definition is written for: its value, or for mode 2 the
// bits it wants clear cleared from FF.
uint8_t ButtonByteOf(const KeyDefinition* d) {
    return d->compareMode == COMPARE_NO_BIT ? (uint8_t)~d->compareValue : d->compareValue;
}

} // namespace

namespace {

// The first report ID of the device that the definition's report-ID test
// takes, and with `matched` its value test too (a definition of byte 0
// alone): the named ones first, then any other the device may have.
bool FirstReportIdTaken(const KeyDefinition* d, const DeviceView* device, bool matched,
                        uint8_t* id) {
    for (int i = 0; i < device->reportIdCount; i++) {
        uint8_t named = device->reportIds[i];
        if (PassesReportIdTest(d, named) && (!matched || PassesValueTest(d, named))) {
            *id = named;
            return true;
        }
    }
    bool others = device->otherIds && device->reportIds[0] != 0;
    for (uint32_t other = 1; others && other <= 0xFF; other++) {
        if (PassesReportIdTest(d, (uint8_t)other) &&
            (!matched || PassesValueTest(d, (uint8_t)other))) {
            *id = (uint8_t)other;
            return true;
        }
    }
    return false;
}

} // namespace

NeverFireReason WhyNeverFires(const KeyDefinition* d, const DeviceView* device) {
    uint8_t id = 0;
    if (!FirstReportIdTaken(d, device, false, &id))
        return NEVER_REPORT_ID;
    uint32_t length = ReportLengthOf(device);
    if (d->bytePosition >= length)
        return NEVER_BEYOND_REPORT;
    if (d->compareMode == COMPARE_NO_BIT && d->compareValue == 0xFF)
        return NEVER_NO_BIT_OF_FF;
    if (FirstButtonPosition(d, length) != 0 && PassesValueTest(d, ButtonByteOf(d)))
        return FIRES_SOMETIMES;
    return FirstReportIdTaken(d, device, true, &id) ? FIRES_SOMETIMES : NEVER_BYTE_ZERO;
}

bool PressReport(const KeyDefinition* d, const DeviceView* device, uint8_t* bytes,
                 uint32_t* count) {
    if (WhyNeverFires(d, device) != FIRES_SOMETIMES)
        return false;
    for (uint32_t i = 0; i < MAX_REPORT_LENGTH; i++)
        bytes[i] = 0;
    uint32_t length = ReportLengthOf(device);
    uint32_t at = FirstButtonPosition(d, length);
    FirstReportIdTaken(d, device, at == 0, &bytes[0]);
    if (at != 0)
        bytes[at] = ButtonByteOf(d);
    *count = device->reportLength != 0 ? length : at + 1;
    return true;
}

const char* CompareModeText(uint8_t mode) {
    switch (mode) {
    case COMPARE_EQUAL:
        return "equal to";
    case COMPARE_ANY_BIT:
        return "any bit of";
    default:
        return "none of the bits of";
    }
}
