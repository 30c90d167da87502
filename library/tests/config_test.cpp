// The configuration as the library reads it: config.cpp compiled into this
// program, reading real files through the private-profile calls under Wine.
// Each fixture is read twice, by the real call and by the in-memory reader
// the native tests and fuzzers use, and both readings must agree, so the
// native tables speak for the platform's reader too.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "config.h"
#include "core/config_read.h"
#include "module_state.h"
#include "core/process_state.h"
#include "support/ini_text.h"
#include "support/utf16_file.h"

namespace {

// One fixture and what reading it must yield. An empty text stands for a missing file, not for a
// file of zero length.
struct Row {
    const char* name;
    std::string text;
    uint16_t keys;  // accepted key definitions
    uint16_t slots; // accepted device slots
};

// Returns a run of exactly length characters, used to place text on either side of a limit: 127
// and 128 for section names, for example.
std::string Longest(size_t length, char fill) {
    return std::string(length, fill);
}

// Rows about key definitions append this so that their device half yields one slot. The text
// before it must end in a newline, or [HID Info] would not start a line of its own.
const std::string device = "[HID Info]\nHID 1=Pad\n[Pad]\nUsage=6\nUsagePage=1\nVendor ID=1\n"
                           "Input Button Report ID=0\n";

TEST(ReadConfiguration, RealFilesAgreeWithTheNativeReader) {
    const Row rows[] = {
        {"blanks, tabs and CR around values",
         "[USB KeyCodes]\r\nKey 1 = \t1,0,0,0,0,0,01,0001 \t\r\n" + device, 1, 1},
        {"quoted value", "[USB KeyCodes]\nKey 1=\"1,0,0,0,0,0,01,0002\"\n" + device, 1, 1},
        {"single quotes", "[USB KeyCodes]\nKey 1='1,0,0,0,0,0,01,0002'\n" + device, 1, 1},
        {"names in any case",
         "[usb keycodes]\nKEY 1=1,0,0,0,0,0,01,0003\n[hid info]\nhid 1=Pad\n"
         "[PAD]\nusage=6\nusagepage=1\nvendor id=1\ninput button report id=0\n",
         1, 1},
        {"the first of two equal keys",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0004\n"
         "Key 1=1,0,0,0,0,0,00,0005\n" +
             device,
         1, 1},
        {"a remark line",
         "[USB KeyCodes]\n;Key 1=1,0,0,0,0,0,01,0006\nKey 1=1,0,0,0,0,0,02,0006\n" + device, 1, 1},
        {"an empty value ends the list",
         "[USB KeyCodes]\nKey 1=\nKey 2=1,0,0,0,0,0,01,0007\n" + device, 0, 1},
        {"the worked example's ending entry",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0008\n"
         "Key 2=2,0,0,2,1,3,05,0203\nKey 3=1,0,0,0,0,0,01,0009\n" +
             device,
         1, 1},
        {"a key value of 255 characters",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,000A;" + Longest(255 - 21, 'r') + "\n" + device, 1,
         1},
        {"a key value cut at 255 characters",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0," + Longest(300, '0') + "1,000B\n" + device, 0, 1},
        {"a section name of 127 characters",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,000C\n[HID Info]\nHID 1=" + Longest(127, 's') +
             "\n[" + Longest(127, 's') +
             "]\nUsage=6\nUsagePage=1\nVendor ID=1\nInput Button Report ID=0\n",
         1, 1},
        {"a section name cut at 127 characters",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,000D\n[HID Info]\nHID 1=" + Longest(128, 's') +
             "\n[" + Longest(128, 's') +
             "]\nUsage=6\nUsagePage=1\nVendor ID=1\nInput Button Report ID=0\n",
         1, 0},
        {"a device section named in high bytes",
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,000E\n[HID Info]\nHID 1=Empf\xE4nger \xC6\x80\n"
         "[Empf\xE4nger \xC6\x80]\nUsage=6\nUsagePage=1\nVendor ID=1\nInput Button Report ID=0\n",
         1, 1},
        {"no file at all", "", 0, 0},
    };
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string path = std::string(temp) + "qv-config-test.cfg";
    for (const Row& r : rows) {
        DeleteFileA(path.c_str());
        if (!r.text.empty()) {
            HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            DWORD written;
            WriteFile(file, r.text.data(), (DWORD)r.text.size(), &written, NULL);
            CloseHandle(file);
        }
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, ConfigPath, CONFIG_PATH_SIZE);
        ForgetListReading();
        KeyTable real = {};
        uint16_t keys = ReadKeyDefinitions(&real);
        bool slotsRead = ReadDeviceDefinitions();
        EXPECT_EQ(r.keys, keys) << r.name;
        EXPECT_EQ(r.slots, deviceTable.count) << r.name;
        EXPECT_EQ(r.slots > 0, slotsRead) << r.name;

        IniText ini{r.text};
        KeyTable native = {};
        DeviceTable nativeDevices;
        EXPECT_EQ(keys, LoadKeyDefinitions(&native, IniRead, &ini, nullptr)) << r.name;
        EXPECT_EQ(slotsRead, LoadDeviceDefinitions(&nativeDevices, IniRead, &ini, nullptr))
            << r.name;
        for (uint16_t i = 0; i < keys; i++) {
            EXPECT_EQ(real.entries[i].keyCode, native.entries[i].keyCode) << r.name;
            EXPECT_EQ(real.entries[i].compareValue, native.entries[i].compareValue) << r.name;
        }
    }
    DeleteFileA(path.c_str());
}

// Writes the bytes unchanged, with no newline or code page conversion, and replaces any earlier
// file at that path.
void WriteFixture(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
}

// The library reads by the wide path and turns each value into the ANSI
// code page itself: every value must come out as the 8-bit call gives it,
// byte for byte.
TEST(ReadConfiguration, ValuesKeepTheBytesOfTheEightBitCall) {
    std::string highBytes;
    // The counter is an int because a char could never exceed 0xFF and the loop would not end.
    for (int c = 0x80; c <= 0xFF; c++)
        highBytes += (char)c;
    const struct {
        const char* name;
        std::string file;
    } rows[] = {
        {"every high byte", "[System]\nAP Name=" + highBytes + "\nShow Window=12\n"},
        {"a title cut at 255 bytes", "[System]\nAP Name=" + std::string(300, '\xE9') + "\n"},
        {"UTF-8 bytes", "[System]\nAP Name=Caf\xC3\xA9 \xD0\x94\nShow Window=-3\n"},
        {"a UTF-16 file with letters beyond the code page",
         Utf16File(L"[System]\r\nAP Name=\x414\x43C Caf\xE9 \x20AC\r\nShow Window=0x10\r\n")},
    };
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string path = std::string(temp) + "qv-config-bytes.cfg";
    for (const auto& r : rows) {
        WriteFixture(path, r.file);
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, ConfigPath, CONFIG_PATH_SIZE);
        // With 256 bytes, at most 255 characters and the null fit, so the title of 300 bytes is
        // cut in both readings.
        char title[256] = {}, expected[256] = {};
        ReadWindowTitle(title, sizeof title);
        GetPrivateProfileStringA("System", "AP Name", NULL, expected, sizeof expected,
                                 path.c_str());
        // Two empty strings would agree without proving anything, so the test stops if the 8-bit
        // call found no title.
        ASSERT_NE('\0', expected[0]) << r.name;
        EXPECT_EQ(std::string(expected), std::string(title)) << r.name;
        // The call returns an unsigned value, so -3 arrives as 4294967293 and the int cast
        // restores the sign. The row without Show Window gets the default 0 here, and
        // ReadShowWindow must give the same.
        EXPECT_EQ((long)(int)GetPrivateProfileIntA("System", "Show Window", 0, path.c_str()),
                  ReadShowWindow())
            << r.name;
    }
    DeleteFileA(path.c_str());
}

} // namespace
