// ParseKeyValue and ParseNumber on any text, checked against a reference
// written apart from the library: the grammar of a Key n value split here
// by its own rules, and every number read with the C library's strtoull
// folded to 32 bits as a 32-bit strtoul folds it. Any difference, and any
// write to the run-time fields of the entry, aborts the run.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "core/config_read.h"
#include "core/numbers.h"

namespace {

void Fail(const char* what, const std::string& text) {
    fprintf(stderr, "key_value_fuzzer: %s for \"%s\"\n", what, text.c_str());
    abort();
}

// strtoul of a 32-bit C library: a magnitude beyond 32 bits gives all bits
// set whatever the sign; otherwise a minus sign negates modulo 2^32.
uint32_t ReferenceNumber(const char* text, int base) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const char* p = text;
    while (space(*p))
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    // strtoull is handed the text after the sign, where it would pass over
    // blanks and take a sign once more; strtoul's grammar has no digit there.
    if (*p == '+' || *p == '-' || space(*p))
        return 0;
    errno = 0;
    unsigned long long magnitude = strtoull(p, nullptr, base);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    uint32_t value = (uint32_t)magnitude;
    return negative ? 0u - value : value;
}

// The fields of the definition: ";" at the very start passed over, the
// definition up to the next ";", split at "," into non-empty fields.
std::vector<std::string> ReferenceFields(const std::string& value) {
    size_t start = value.find_first_not_of(';');
    std::string definition;
    if (start != std::string::npos)
        definition = value.substr(start, value.find(';', start) - start);
    std::vector<std::string> fields;
    std::string field;
    for (char c : definition + ",") {
        if (c != ',') {
            field += c;
        } else if (!field.empty()) {
            fields.push_back(field);
            field.clear();
        }
    }
    return fields;
}

struct Expected {
    KeyEntryStatus status;
    int missingField;
    int fieldsRead; // fields read as numbers before the outcome
    KeyDefinition entry;
};

Expected ReferenceParse(const std::string& value) {
    Expected e = {KEY_ACCEPTED, 0, 0, {}};
    if (value.empty()) {
        e.status = KEY_END_ABSENT;
        return e;
    }
    size_t start = value.find_first_not_of(';');
    if (start == std::string::npos || value[start] == ';') {
        e.status = KEY_END_REMARK_ONLY;
        return e;
    }
    std::vector<std::string> f = ReferenceFields(value);
    if (f.size() < 6) {
        e.status = KEY_END_MISSING;
        e.missingField = (int)f.size() + 1;
        return e;
    }
    e.entry.deviceNumber = (uint16_t)ReferenceNumber(f[0].c_str(), 10);
    e.entry.checkReportId = ReferenceNumber(f[1].c_str(), 16);
    e.entry.reportId = (uint8_t)ReferenceNumber(f[2].c_str(), 16);
    e.entry.bytePosition = (uint8_t)ReferenceNumber(f[3].c_str(), 16);
    e.entry.exactPosition = ReferenceNumber(f[4].c_str(), 16);
    e.entry.compareMode = (uint8_t)ReferenceNumber(f[5].c_str(), 16);
    e.fieldsRead = 6;
    if (e.entry.compareMode > 2) {
        e.status = KEY_END_BAD_MODE;
        return e;
    }
    if (f.size() < 7) {
        e.status = KEY_END_MISSING;
        e.missingField = 7;
        return e;
    }
    e.entry.compareValue = (uint8_t)ReferenceNumber(f[6].c_str(), 16);
    e.fieldsRead = 7;
    if (e.entry.compareValue == 0) {
        e.status = KEY_DROPPED_ZERO;
        return e;
    }
    if (f.size() < 8) {
        e.status = KEY_END_MISSING;
        e.missingField = 8;
        return e;
    }
    e.entry.keyCode = (uint16_t)ReferenceNumber(f[7].c_str(), 16);
    e.fieldsRead = 8;
    return e;
}

void CheckNumbers(const std::string& text) {
    for (unsigned base : {10u, 16u}) {
        const char* end = nullptr;
        uint32_t got = ParseNumber(text.c_str(), base, &end);
        if (got != ReferenceNumber(text.c_str(), (int)base))
            Fail(base == 10 ? "ParseNumber base 10 differs from strtoul"
                            : "ParseNumber base 16 differs from strtoul",
                 text);
        if (end < text.c_str() || end > text.c_str() + text.size())
            Fail("ParseNumber's end is outside the text", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader hands over at most 255 characters and stops at a NUL.
    char value[KEY_VALUE_SIZE];
    size_t n = size < KEY_VALUE_SIZE - 1 ? size : KEY_VALUE_SIZE - 1;
    memcpy(value, data, n);
    value[n] = '\0';
    std::string text(value);
    CheckNumbers(text);

    KeyDefinition entry;
    memset(&entry, 0xA5, sizeof entry);
    const KeyDefinition before = entry;
    KeyValueResult got = ParseKeyValue(value, &entry);
    Expected want = ReferenceParse(text);
    if (got.status != want.status)
        Fail("status differs", text);
    if (got.missingField != want.missingField)
        Fail("missing field differs", text);
    if (got.fieldsRead != want.fieldsRead)
        Fail("fields read differ", text);
    if (entry.held != before.held || entry.hit != before.hit ||
        entry.repeatCount != before.repeatCount)
        Fail("run-time fields written", text);
    if (got.status != KEY_ACCEPTED) {
        if (memcmp(&entry, &before, sizeof entry) != 0)
            Fail("entry written although not accepted", text);
        return 0;
    }
    const KeyDefinition& w = want.entry;
    if (entry.deviceNumber != w.deviceNumber || entry.checkReportId != w.checkReportId ||
        entry.reportId != w.reportId || entry.bytePosition != w.bytePosition ||
        entry.exactPosition != w.exactPosition || entry.compareMode != w.compareMode ||
        entry.compareValue != w.compareValue || entry.keyCode != w.keyCode)
        Fail("fields differ", text);
    if (entry.compareValue == 0 || entry.compareMode > COMPARE_NO_BIT)
        Fail("accepted an entry the table must never hold", text);
    return 0;
}
