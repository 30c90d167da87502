// The fixed buffers of the configuration reading and the matcher, each at
// its bound and one past it, where no other test holds that side (see
// docs/reliability.md for the list). Platform-free: natively the in-memory
// INI reader stands in for the platform's; under Wine every configuration
// row is read a second time through GetPrivateProfileStringA on a file the
// test writes, and both readings must give the row's result.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/config_read.h"
#include "support/ini_text.h"
#include "core/matcher.h"
#include "core/process_state.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct Reader {
    const char* name;
    ProfileReader read;
};

#ifdef _WIN32
// The platform's reader on a file holding the row's text.
struct FileText {
    std::string path;
};

uint32_t PlatformRead(void* context, const char* section, const char* key, char* out,
                      uint32_t size) {
    const std::string& path = static_cast<FileText*>(context)->path;
    return GetPrivateProfileStringA(section, key, NULL, out, size, path.c_str());
}

std::string WriteFixture(const std::string& text) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[64];
    snprintf(name, sizeof name, "qv-bounds-%lu.cfg", GetCurrentProcessId());
    std::string path = std::string(temp) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
    return path;
}
#endif

// Runs `check` on `text` with every reader this build has.
template <typename Check> void WithEveryReader(const std::string& text, Check check) {
    IniText ini{text};
    check("in-memory reader", IniRead, (void*)&ini);
#ifdef _WIN32
    FileText file{WriteFixture(text)};
    check("GetPrivateProfileStringA", PlatformRead, (void*)&file);
    DeleteFileA(file.path.c_str());
#endif
}

// A Key n value of `length` characters whose key code field ends the value:
// "1,0,0,0,0,0,01,000...01234". The reader keeps 255 characters, so each
// character past them takes one digit off the key code's end.
std::string KeyValueOfLength(size_t length) {
    std::string head = "1,0,0,0,0,0,01,";
    return head + std::string(length - head.size() - 4, '0') + "1234";
}

TEST(Bounds, KeyValueOf255CharactersAndOnePast) {
    struct Row {
        size_t length;
        uint16_t keyCode;
    } rows[] = {{254, 0x1234}, {255, 0x1234}, {256, 0x0123}, {257, 0x0012}};
    for (const Row& r : rows) {
        std::string text = "[USB KeyCodes]\nKey 1=" + KeyValueOfLength(r.length) + "\n";
        ASSERT_EQ(r.length, KeyValueOfLength(r.length).size());
        WithEveryReader(text, [&](const char* reader, ProfileReader read, void* context) {
            KeyTable table = {};
            EXPECT_EQ(1, LoadKeyDefinitions(&table, read, context, nullptr))
                << "length " << r.length << ", " << reader;
            EXPECT_EQ(r.keyCode, table.entries[0].keyCode)
                << "length " << r.length << ", " << reader;
        });
    }
}

// A device section value of `length` characters: zeros, then the digit 6.
TEST(Bounds, DeviceValueOf255CharactersAndOnePast) {
    struct Row {
        size_t length;
        uint16_t number; // "Usage" and "Vendor ID" as read: a cut value is all zeros
    } rows[] = {{254, 6}, {255, 6}, {256, 0}, {300, 0}};
    for (const Row& r : rows) {
        std::string value = std::string(r.length - 1, '0') + "6";
        std::string text = "[HID Info]\nHID 1=Pad\n[Pad]\nUsage=" + value +
                           "\nUsagePage=1\nVendor ID=" + value + "\nInput Button Report ID=0\n";
        WithEveryReader(text, [&](const char* reader, ProfileReader read, void* context) {
            DeviceTable table;
            EXPECT_TRUE(LoadDeviceDefinitions(&table, read, context, nullptr))
                << "length " << r.length << ", " << reader << ": a cut value is still a value";
            EXPECT_EQ(r.number, table.slots[0].usage) << "length " << r.length << ", " << reader;
            EXPECT_EQ(r.number, table.slots[0].vendorId) << "length " << r.length << ", " << reader;
        });
    }
}

void CountEvent(void* context, uint16_t, uint32_t count) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(count);
}

// REPORT_END counts around the 256 bytes of ReportBuffer: a definition of
// the last byte matches only when the count reaches it, and a count past
// the buffer is taken as 256, never read beyond (AddressSanitizer watches
// that in the native build).
TEST(Bounds, ReportEndCountsAroundTheBuffer) {
    keyTable = KeyTable();
    keyTable.entries[0].deviceNumber = 1;
    keyTable.entries[0].bytePosition = 0xFF;
    keyTable.entries[0].exactPosition = 1;
    keyTable.entries[0].compareMode = COMPARE_EQUAL;
    keyTable.entries[0].compareValue = 0x42;
    keyTable.entries[0].keyCode = 0x0100;
    keyTable.count = 1;
    struct Row {
        uint16_t count;
        std::vector<uint32_t> events; // counts of the events, in order
    } rows[] = {
        {255, {}},  // byte 255 is past the count
        {256, {1}}, // the last byte of the buffer
        {257, {2}}, // taken as 256: a repeat
        {0, {3}},   // 0 stands for 256
        {255, {0}}, // released
    };
    ApplyReportPhase(1, REPORT_BEGIN, 0, 0, nullptr, nullptr);
    ApplyReportPhase(1, REPORT_BYTE, 255, 0x42, nullptr, nullptr);
    for (const Row& r : rows) {
        std::vector<uint32_t> events;
        ApplyReportPhase(1, REPORT_END, r.count, 0, CountEvent, &events);
        EXPECT_EQ(r.events, events) << "count " << r.count;
    }
}

} // namespace
