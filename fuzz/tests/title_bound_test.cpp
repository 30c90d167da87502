// The hook window's title through the shipped DLL under Wine: "AP Name" is
// read into 256 characters, so a title of 255 is kept whole and a longer
// one is cut to its first 255.
#include <gtest/gtest.h>
#include <string>
#include "support/test_host.h"

namespace {

const char* const serviceConfig = "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\n"
                                  "HID 1=Pad\n[Pad]\nUsage=6\nUsagePage=1\nVendor ID=1\n"
                                  "Input Button Report ID=0\n";

TEST(Bounds, WindowTitleOf255CharactersAndOnePast) {
    HostedLibrary library = {};
    ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("title"), &library));
    struct Row {
        size_t length;
        size_t shown;
    } rows[] = {{254, 254}, {255, 255}, {256, 255}, {300, 255}};
    for (const Row& r : rows) {
        std::string name;
        for (size_t i = 0; i < r.length; i++)
            name += (char)('a' + i % 26);
        WriteConfig(library, "[System]\nAP Name=" + name + "\n" + serviceConfig);
        HWND hook = library.create();
        ASSERT_NE(nullptr, hook) << "length " << r.length;
        char title[512] = {};
        GetWindowTextA(hook, title, sizeof title);
        EXPECT_EQ(name.substr(0, r.shown), title) << "length " << r.length;
        library.destroy();
        PumpMessages();
    }
    std::string folder = library.folder;
    UnloadHostedLibrary(&library);
    RemoveTestFolder(folder);
}

} // namespace
