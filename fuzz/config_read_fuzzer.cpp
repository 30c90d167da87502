// A whole configuration read on any file text: the key definitions and the
// device definitions through the in-memory INI reader (ini_text.h, the
// rules of GetPrivateProfileStringA; the library itself reads through the
// real call). Checked: the tables' bounds, the run-time fields that a
// reading must leave alone, the entries past the count left untouched, the
// slots set up as the list reading promises, and no key read past Key 256
// or HID 40.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "core/config_read.h"
#include "support/ini_text.h"

namespace {

struct Reading {
    IniText ini;
    int highestKey; // highest n of a "Key n" read
    int highestHid; // highest n of a "HID n" read
    bool badSize;   // a value buffer of another size than the table's
};

void Fail(const char* what) {
    fprintf(stderr, "config_read_fuzzer: %s\n", what);
    abort();
}

uint32_t WatchedRead(void* context, const char* section, const char* key, char* out,
                     uint32_t size) {
    Reading* r = static_cast<Reading*>(context);
    if (strncmp(key, "Key ", 4) == 0 && strcmp(section, "USB KeyCodes") == 0) {
        int n = atoi(key + 4);
        r->highestKey = n > r->highestKey ? n : r->highestKey;
        r->badSize = r->badSize || size != KEY_VALUE_SIZE;
    } else if (strncmp(key, "HID ", 4) == 0 && strcmp(section, "HID Info") == 0) {
        int n = atoi(key + 4);
        r->highestHid = n > r->highestHid ? n : r->highestHid;
        r->badSize = r->badSize || size != SECTION_NAME_SIZE;
    } else {
        r->badSize = r->badSize || size != DEVICE_VALUE_SIZE;
    }
    // Exactly `size` bytes, so that AddressSanitizer sees any write past it.
    char* exact = new char[size];
    uint32_t n = IniRead(&r->ini, section, key, exact, size);
    memcpy(out, exact, size);
    delete[] exact;
    return n;
}

// Field by field: the clearing need not reach the padding.
bool IsCleared(const DeviceSlot& s) {
    return s.slotIndex == 0 && s.simulateKeyUp == 0 && s.usage == 0 && s.usagePage == 0 &&
           s.vendorId == 0 && s.productId == 0 && s.inputReportId == 0;
}

KeyTable keys;
DeviceTable devices;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reading reading = {{std::string((const char*)data, size)}, 0, 0, false};

    // Run-time state that the reading must keep, and a mark on every byte.
    memset(&keys, 0x5A, sizeof keys);
    for (KeyDefinition& e : keys.entries) {
        e.held = 1;
        e.hit = 0;
        e.repeatCount = 3;
    }
    static KeyTable before;
    before = keys;
    uint16_t count = LoadKeyDefinitions(&keys, WatchedRead, &reading, nullptr);
    if (count > MAX_KEY_DEFINITIONS)
        Fail("more key definitions than the table holds");
    if (reading.highestKey > MAX_KEY_DEFINITIONS)
        Fail("a key past Key 256 was read");
    for (int i = 0; i < MAX_KEY_DEFINITIONS; i++) {
        const KeyDefinition& e = keys.entries[i];
        if (e.held != 1 || e.hit != 0 || e.repeatCount != 3)
            Fail("a reading changed run-time fields");
        if (i >= count && memcmp(&e, &before.entries[i], sizeof e) != 0)
            Fail("an entry past the count was written");
        if (i < count && (e.compareValue == 0 || e.compareMode > COMPARE_NO_BIT))
            Fail("an accepted entry the matcher must never see");
    }

    memset(&devices, 0x5A, sizeof devices);
    bool any = LoadDeviceDefinitions(&devices, WatchedRead, &reading, nullptr);
    if (devices.count > MAX_DEVICE_SLOTS)
        Fail("more slots than the table holds");
    if (any != (devices.count >= 1))
        Fail("result and count disagree");
    if (reading.highestHid > MAX_DEVICE_SLOTS)
        Fail("a key past HID 40 was read");
    for (int i = 0; i < MAX_DEVICE_SLOTS; i++) {
        const DeviceSlot& s = devices.slots[i];
        if (i >= devices.count) {
            if (i > devices.count && !IsCleared(s))
                Fail("a slot past the count is not cleared");
            continue;
        }
        if (s.slotIndex != i)
            Fail("an accepted slot does not know its index");
    }
    if (reading.badSize)
        Fail("a value read into a buffer of another size");
    return 0;
}
