// The rules of binding: which conditions of a slot an interface fails, the
// interface a slot gets in one pass, and the slot that reads a shared
// interface.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/binding_rules.h"
#include "core/matcher.h"

namespace {

// A section's slot: usage, usage page, vendor ID, product ID (0: any) and
// Input Button Report ID.
DeviceSlot Slot(uint16_t usage, uint16_t page, uint16_t vendor, uint16_t product,
                uint8_t reportId) {
    return DeviceSlot{0, 0, usage, page, vendor, product, reportId};
}

// An opened interface: usage, usage page, vendor and product ID, whether it
// has an input button capability and that one's report ID, and the length
// of its input reports.
InterfaceFields Fields(uint16_t usage, uint16_t page, uint16_t vendor, uint16_t product, bool hasId,
                       uint8_t reportId, uint32_t length) {
    return InterfaceFields{usage, page, vendor, product, true, hasId, reportId, length};
}

// A remote control's slot and interface variations as integrators meet
// them: the receiver's other interface, a product ID written in decimal, a
// keypad without report IDs, a gaming device with long reports.
TEST(MatchSlot, NamesEveryFailingCondition) {
    const DeviceSlot remote = Slot(0x01, 0x0C, 0x0123, 0x0456, 3);
    const DeviceSlot anyProduct = Slot(0x01, 0x0C, 0x0123, 0, 3);
    const DeviceSlot keypad = Slot(0x06, 0x01, 0x0123, 0, 0);
    InterfaceFields closed = {};
    closed.usage = 0x01; // left-overs of a failed opening are not compared
    const struct Row {
        const char* name;
        DeviceSlot slot;
        InterfaceFields fields;
        uint32_t failing;
    } rows[] = {
        {"the remote itself", remote, Fields(0x01, 0x0C, 0x0123, 0x0456, true, 3, 4), 0},
        {"any product", anyProduct, Fields(0x01, 0x0C, 0x0123, 0x9999, true, 3, 4), 0},
        {"the receiver's keyboard interface", remote,
         Fields(0x06, 0x01, 0x0123, 0x0456, true, 0, 9),
         SLOT_USAGE | SLOT_USAGE_PAGE | SLOT_BUTTON_REPORT_ID},
        {"another vendor", remote, Fields(0x01, 0x0C, 0x0124, 0x0456, true, 3, 4), SLOT_VENDOR_ID},
        {"product ID 0x456 asked, 456 written", remote, Fields(0x01, 0x0C, 0x0123, 456, true, 3, 4),
         SLOT_PRODUCT_ID},
        {"no button capability", remote, Fields(0x01, 0x0C, 0x0123, 0x0456, false, 3, 4),
         SLOT_BUTTON_REPORT_ID},
        {"another report ID", remote, Fields(0x01, 0x0C, 0x0123, 0x0456, true, 2, 4),
         SLOT_BUTTON_REPORT_ID},
        {"keypad without report IDs", keypad, Fields(0x06, 0x01, 0x0123, 7, true, 0, 9), 0},
        {"reports of 256 bytes", keypad, Fields(0x06, 0x01, 0x0123, 7, true, 0, MAX_REPORT_LENGTH),
         0},
        {"reports of 257 bytes", keypad,
         Fields(0x06, 0x01, 0x0123, 7, true, 0, MAX_REPORT_LENGTH + 1), SLOT_REPORT_LENGTH},
        {"everything differs", remote, Fields(0x02, 0x0D, 0x0001, 0x0002, false, 0, 300),
         SLOT_USAGE | SLOT_USAGE_PAGE | SLOT_VENDOR_ID | SLOT_BUTTON_REPORT_ID | SLOT_PRODUCT_ID |
             SLOT_REPORT_LENGTH},
        {"not opened", remote, closed, SLOT_OPENED},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.failing, MatchSlot(&r.slot, &r.fields)) << r.name;
}

// A pass over interfaces in enumeration order, with takes that fail where
// a row says (the library's registration of a handle notification).
struct PassRun {
    std::vector<InterfaceFields> interfaces;
    std::vector<std::pair<uint32_t, uint16_t>> refused; // (interface, slot) takes that fail
    std::vector<long> chosen;                           // per slot
    std::string taken;                                  // interfaces told as taken
};

void RunFields(void* context, uint32_t d, InterfaceFields* fields) {
    *fields = ((PassRun*)context)->interfaces[d];
}

bool RunTake(void* context, uint32_t d, uint16_t i) {
    PassRun* run = (PassRun*)context;
    for (const auto& r : run->refused) {
        if (r.first == d && r.second == i)
            return false;
    }
    run->chosen[i] = (long)d;
    return true;
}

void RunTaken(void* context, uint32_t d) {
    ((PassRun*)context)->taken += std::to_string(d) + " ";
}

TEST(RunBindingPass, TheLastFittingInterfaceWins) {
    const DeviceSlot remote = Slot(0x01, 0x0C, 0x0123, 0, 3);
    const DeviceSlot keypad = Slot(0x06, 0x01, 0x0123, 0, 0);
    const InterfaceFields r = Fields(0x01, 0x0C, 0x0123, 1, true, 3, 4);
    const InterfaceFields k = Fields(0x06, 0x01, 0x0123, 1, true, 0, 9);
    const InterfaceFields other = Fields(0x02, 0x01, 0x0999, 1, true, 0, 9);
    const struct Row {
        const char* name;
        std::vector<DeviceSlot> slots;
        std::vector<InterfaceFields> interfaces;
        std::vector<std::pair<uint32_t, uint16_t>> refused;
        std::vector<long> chosen;
        std::string taken;
    } rows[] = {
        {"one remote", {remote}, {other, r}, {}, {1}, "1 "},
        {"two remotes: the later one", {remote}, {r, other, r}, {}, {2}, "0 2 "},
        {"the later one refused: the earlier stays", {remote}, {r, r}, {{1, 0}}, {0}, "0 "},
        {"none fits", {remote, keypad}, {other}, {}, {-1, -1}, ""},
        {"two slots on one interface", {remote, remote}, {r}, {}, {0, 0}, "0 "},
        {"one slot of two refused", {remote, remote}, {r}, {{0, 0}}, {-1, 0}, "0 "},
        {"remote and keypad", {keypad, remote}, {r, k}, {}, {1, 0}, "0 1 "},
    };
    for (const Row& row : rows) {
        DeviceTable table = {};
        for (const DeviceSlot& s : row.slots) {
            table.slots[table.count] = s;
            table.slots[table.count].slotIndex = table.count;
            table.count++;
        }
        PassRun run = {row.interfaces, row.refused, std::vector<long>(row.slots.size(), -1), ""};
        BindingPass pass = {&run, RunFields, RunTake, RunTaken};
        RunBindingPass(&table, (uint32_t)row.interfaces.size(), &pass);
        EXPECT_EQ(row.chosen, run.chosen) << row.name;
        EXPECT_EQ(row.taken, run.taken) << row.name;
    }
}

bool SameIndex(void* context, uint16_t a, uint16_t b) {
    const std::vector<int>& held = *(const std::vector<int>*)context;
    return held[a] >= 0 && held[a] == held[b];
}

TEST(ReadingSlot, TheFirstSlotReadsASharedInterface) {
    const struct Row {
        const char* name;
        std::vector<int> held; // interface of each slot; -1 none
        std::vector<uint16_t> reading;
    } rows[] = {
        {"all apart", {0, 1, 2}, {0, 1, 2}},
        {"second shares the first's", {4, 4}, {0, 0}},
        {"third shares the second's", {1, 2, 2, 1}, {0, 1, 1, 0}},
        {"unbound slots share nothing", {-1, -1, 3}, {0, 1, 2}},
    };
    for (const Row& r : rows) {
        std::vector<uint16_t> got;
        for (uint16_t i = 0; i < r.held.size(); i++)
            got.push_back(ReadingSlot(i, SameIndex, (void*)&r.held));
        EXPECT_EQ(r.reading, got) << r.name;
    }
}

} // namespace
