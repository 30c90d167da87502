// The matcher under any key table and any sequence of UM_REPORT_DATA
// phases: devices, phase numbers, byte positions and counts of all 16 bits,
// compare modes and values that no configuration reading would accept. Each
// event is checked against a reference evaluation written apart from the
// library, straight from the rules of the matcher (two passes, a zero byte
// never matches, counts that only grow until the release), and so is the
// press state after every phase.
//
// Input: byte 0 the number of definitions (0 to 255), then 8 bytes per
// definition, then 5 bytes per phase (device, phase, position low and high,
// byte value).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "core/matcher.h"
#include "core/process_state.h"

namespace {

struct Event {
    uint16_t keyCode;
    uint32_t count;
};

std::vector<Event> events;

void Record(void*, uint16_t keyCode, uint32_t count) {
    events.push_back({keyCode, count});
}

void Fail(const char* what, size_t phase) {
    fprintf(stderr, "report_phases_fuzzer: %s at phase %zu\n", what, phase);
    abort();
}

struct ModelKey {
    KeyDefinition d; // configuration fields only
    bool held;
    uint32_t count;
};

struct Model {
    uint8_t buffer[256];
    std::vector<ModelKey> keys;

    bool Matches(const KeyDefinition& d, uint32_t j, uint8_t b) const {
        if (b == 0)
            return false;
        bool position = d.exactPosition ? j == d.bytePosition : j >= d.bytePosition;
        if (!position)
            return false;
        switch (d.compareMode) {
        case 0:
            return b == d.compareValue;
        case 1:
            return (b & d.compareValue) != 0;
        case 2:
            return (b & d.compareValue) == 0;
        default:
            return false;
        }
    }

    std::vector<Event> Evaluate(uint16_t device, uint32_t n) {
        if (n == 0 || n > 256)
            n = 256;
        std::vector<uint32_t> matches(keys.size(), 0);
        for (size_t i = 0; i < keys.size(); i++) {
            const KeyDefinition& d = keys[i].d;
            if (d.deviceNumber != device || (d.checkReportId && buffer[0] != d.reportId))
                continue;
            for (uint32_t j = 0; j < n; j++)
                matches[i] += Matches(d, j, buffer[j]);
        }
        std::vector<Event> out;
        for (size_t i = 0; i < keys.size(); i++) {
            ModelKey& k = keys[i];
            if (matches[i] > 0) {
                k.count = (k.held ? k.count : 0) + matches[i];
                k.held = true;
                out.push_back({k.d.keyCode, k.count});
            } else if (k.held) {
                k.held = false;
                k.count = 0;
                out.push_back({k.d.keyCode, 0});
            }
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t definitions = data[0];
    size_t at = 1;
    if (size < at + definitions * 8)
        return 0;

    Model model;
    keyTable = KeyTable();
    memset(ReportBuffer, 0, sizeof ReportBuffer);
    memset(model.buffer, 0, sizeof model.buffer);
    for (size_t i = 0; i < definitions; i++, at += 8) {
        const uint8_t* p = data + at;
        KeyDefinition d = {};
        d.deviceNumber = p[0] & 3; // devices 0 to 3, so that reports meet definitions
        d.checkReportId = p[1] & 1;
        d.reportId = p[2];
        d.bytePosition = p[3];
        d.exactPosition = p[1] & 2;
        d.compareMode = p[4];
        d.compareValue = p[5];
        d.keyCode = (uint16_t)(p[6] | p[7] << 8);
        keyTable.entries[i] = d;
        model.keys.push_back({d, false, 0});
    }
    keyTable.count = (uint16_t)definitions;

    for (size_t phase = 0; at + 5 <= size; at += 5, phase++) {
        const uint8_t* p = data + at;
        uint16_t device = p[0] & 3;
        uint16_t kind = p[1] < 0xF0 ? p[1] % 3 : p[1]; // now and then an unknown phase
        uint16_t position = (uint16_t)(p[2] | p[3] << 8);
        uint8_t value = p[4];
        events.clear();
        ApplyReportPhase(device, kind, position, value, Record, nullptr);
        std::vector<Event> want;
        if (kind == REPORT_BEGIN)
            memset(model.buffer, 0, sizeof model.buffer);
        else if (kind == REPORT_BYTE && position < 256)
            model.buffer[position] = value;
        else if (kind == REPORT_END)
            want = model.Evaluate(device, position);
        if (memcmp(model.buffer, ReportBuffer, sizeof model.buffer) != 0)
            Fail("report buffer differs", phase);
        if (want.size() != events.size())
            Fail("number of events differs", phase);
        for (size_t e = 0; e < want.size(); e++) {
            if (want[e].keyCode != events[e].keyCode || want[e].count != events[e].count)
                Fail("event differs", phase);
        }
        for (size_t i = 0; i < definitions; i++) {
            const KeyDefinition& d = keyTable.entries[i];
            if (d.hit != 0 || d.held != (model.keys[i].held ? 1u : 0u) ||
                d.repeatCount != model.keys[i].count)
                Fail("press state differs", phase);
        }
    }
    return 0;
}
