// qvtool devices on simulated devices: a section per interface, ready to
// paste, and the notes on interfaces the library can never bind.
#include <gtest/gtest.h>
#include "run_tool.h"
#include <stdio.h>
#include "simhid.h"
#include "support/test_host.h"

namespace {

// The buffer starts zeroed, so the result is an empty string if nothing is written to it.
std::string DevicePath(int id) {
    char path[MAX_PATH] = {};
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

// Runs devices with a configuration file of `text`, whose path goes into
// `file`.
ToolResult DevicesOfFile(const std::string& text, std::string* file) {
    std::string folder = MakeTestFolder("qvtool-devices");
    *file = folder + "\\Fixture.CFG";
    WriteTextFile(*file, text);
    ToolResult result = RunTool("devices \"" + *file + "\"");
    // The folder is gone when the caller gets the result: `file` then serves only for comparing
    // the path with the one printed.
    RemoveTestFolder(folder);
    return result;
}

// No library is hosted here; the tests only run the tool. Interfaces are numbered from 1 in each
// test because TearDown leaves no simulated device behind.
class Devices : public ::testing::Test {
  protected:
    void TearDown() override {
        SimHid_RemoveAll();
    }
};

TEST_F(Devices, Nonepresent) {
    ToolResult result = RunTool("devices");
    EXPECT_EQ(0u, result.exitCode);
    // The whole output is compared, so a device left over from another test would make this fail.
    EXPECT_EQ("No HID interface is present.\n", result.output);
}

TEST_F(Devices, SectionsAndNotes) {
    struct Row {
        const char* name;
        // In the order vendor ID, product ID, usage page, usage, input report length, number of
        // button capabilities, report IDs, flags. The section prints these IDs in hexadecimal
        // without leading zeros: 0x0ABC becomes ABC.
        SimHidDevice device;
        // Where an interface has several report IDs the section gives the first: the remote has 2
        // and 5, and its line says 2.
        std::string expected; // the interface's lines after its path line
    } rows[] = {
        {"remote with report IDs",
         {0x1234, 0x0001, 0x000C, 0x0001, 9, 2, {0x02, 0x05}, 0},
         "; in [HID Info]: HID n=Device 1\n"
         "[Device 1]\nUsage=1\nUsagePage=C\nVendor ID=1234\nProduct ID=1\n"
         "Input Button Report ID=2\n"
         "; input report length 9 bytes; byte 0 of each report is its report ID\n\n"},
        {"keypad without report IDs",
         {0x0ABC, 0x00EF, 0x0001, 0x0006, 8, 1, {0x00}, 0},
         "; in [HID Info]: HID n=Device 2\n"
         "[Device 2]\nUsage=6\nUsagePage=1\nVendor ID=ABC\nProduct ID=EF\n"
         "Input Button Report ID=0\n; input report length 8 bytes\n\n"},
        {"held by another program",
         {0x1234, 0x0002, 0x000C, 0x0001, 9, 1, {0x02}, SIM_OPEN_REFUSED},
         "; it cannot be opened for shared reading and writing (Windows keeps keyboards and\n"
         "; mice to itself, or another program holds it): the library can never bind it.\n\n"},
        {"no button capability",
         {0x1234, 0x0003, 0x000C, 0x0001, 4, 0, {0}, 0},
         "; in [HID Info]: HID n=Device 3\n"
         "[Device 3]\nUsage=1\nUsagePage=C\nVendor ID=1234\nProduct ID=3\n"
         "; input report length 4 bytes\n"
         "; no input button capability, so no Input Button Report ID: the library can\n"
         "; never bind this interface.\n\n"},
        {"reports beyond 256 bytes",
         {0x1234, 0x0004, 0x000C, 0x0001, 300, 1, {0x00}, 0},
         "; in [HID Info]: HID n=Device 4\n"
         "[Device 4]\nUsage=1\nUsagePage=C\nVendor ID=1234\nProduct ID=4\n"
         "Input Button Report ID=0\n; input report length 300 bytes\n"
         "; its input reports are longer than 256 bytes: the library does not bind it.\n\n"},
    };
    // All rows are added before a single run of the tool, so the order of the table decides the
    // numbers in the expected text, and a new row in the middle shifts those after it.
    std::vector<int> ids;
    for (const Row& r : rows) {
        ids.push_back(SimHid_AddDevice(&r.device));
        ASSERT_GE(ids.back(), 0) << r.name;
    }
    ToolResult result = RunTool("devices");
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_NE(std::string::npos, result.output.find("; 5 HID interfaces present."))
        << result.output;
    int i = 0;
    for (const Row& r : rows) {
        // Interface numbers count every row, but section numbers skip an interface that cannot be
        // opened. The refused row is interface 3 and has no section, so the row after it is
        // interface 4 with the section [Device 3].
        std::string block =
            "; HID interface " + std::to_string(i + 1) + ": " + DevicePath(ids[i]) + "\n";
        // An interface that refuses to be opened has no product line. In the others the IDs are
        // padded to four digits, 0ABC:00EF, unlike in the section below it.
        if (!(r.device.flags & SIM_OPEN_REFUSED)) {
            char product[96];
            snprintf(product, sizeof product, "; product: Simulated HID device %d (%04X:%04X)\n",
                     ids[i], r.device.vendorId, r.device.productId);
            block += product;
        }
        block += r.expected;
        // The block is searched for as one string, so its lines must stand together and in this
        // order.
        EXPECT_NE(std::string::npos, result.output.find(block)) << r.name << ": no\n"
                                                                << block << "in\n"
                                                                << result.output;
        i++;
    }
}

// With a configuration: what each device section binds to, or the closest
// interface and every field that differs.
TEST_F(Devices, BindingOfAFile) {
    // The product ID 0x0102 is 258 in decimal, and the file below gives it as 258. Read as
    // hexadecimal that is 0x258, or 600, so the section does not fit, and the tool is expected to
    // explain the mix-up and give 102 as the spelling.
    const SimHidDevice remote = {0x1234, 0x0102, 0x000C, 0x0001, 9, 1, {0x02}, 0};
    const SimHidDevice keypad = {0x0ABC, 0x00EF, 0x0001, 0x0006, 8, 1, {0x00}, 0};
    int r = SimHid_AddDevice(&remote), k = SimHid_AddDevice(&keypad);
    ASSERT_GE(r, 0);
    ASSERT_GE(k, 0);
    std::string file;
    ToolResult result =
        DevicesOfFile("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n"
                      "[HID Info]\nHID 1=Remote\nHID 2=Keypad\n"
                      "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\nProduct ID=258\n"
                      "Input Button Report ID=3\n"
                      "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=ABC\nInput Button Report ID=0\n",
                      &file);
    EXPECT_EQ(0u, result.exitCode);
    // Both differences of the remote, the report ID and the product ID, have to be listed, not
    // just the first. [Keypad] gives no Product ID and binds all the same.
    std::string expected =
        "; The devices of " + file + ":\n" +
        ";   device 1 (HID 1=Remote): no interface present fits it yet\n"
        ";     closest: interface 1, " +
        DevicePath(r) +
        ": report ID 2, the section asks for 3; Product ID 258 is read as hexadecimal 0x258; the "
        "interface has 258 (0x0102), to be written 102\n"
        ";   device 2 (HID 2=Keypad): interface 2, " +
        DevicePath(k) + "\n";
    EXPECT_NE(std::string::npos, result.output.find(expected)) << result.output;
    // Each section has an interface of its own or none, so the note on sharing must not appear.
    EXPECT_EQ(std::string::npos, result.output.find(" shares ")) << result.output;
}

// Two entries that name one section bind the one interface that fits it:
// it has one reader, whose reports carry the first entry's device number.
TEST_F(Devices, TwoEntriesOnOneInterface) {
    const SimHidDevice pad = {0x0ABC, 0x00EF, 0x0001, 0x0006, 8, 1, {0x00}, 0};
    int id = SimHid_AddDevice(&pad);
    ASSERT_GE(id, 0);
    std::string file;
    // Key 1 belongs to device 1 and Key 2 to device 2, though both entries name [Pad].
    ToolResult result =
        DevicesOfFile("[USB KeyCodes]\nKey 1=1,0,0,2,1,0,05,0100\nKey 2=2,0,0,2,1,0,06,0101\n"
                      "[HID Info]\nHID 1=Pad\nHID 2=Pad\n"
                      "[Pad]\nUsage=6\nUsagePage=1\nVendor ID=ABC\nInput Button Report ID=0\n",
                      &file);
    EXPECT_EQ(0u, result.exitCode);
    // Both devices are shown with interface 1, and the note stands under the second, whose Key 2
    // is the one that cannot fire.
    std::string expected =
        ";   device 1 (HID 1=Pad): interface 1, " + DevicePath(id) + "\n" +
        ";   device 2 (HID 2=Pad): interface 1, " + DevicePath(id) + "\n" +
        ";     HID 2=Pad shares interface 1 with HID 1=Pad: the reports of an interface carry "
        "the number of the first device that holds it, 1, so the keys of device 2 (Key 2) never "
        "fire while the two share it.\n";
    EXPECT_NE(std::string::npos, result.output.find(expected)) << result.output;
}

TEST_F(Devices, FailingEnumeration) {
    SimHid_FailClassDevs(TRUE);
    ToolResult result = RunTool("devices");
    // The failure stays switched on until it is taken back, so this comes before the checks and
    // before the next run of the tool.
    SimHid_FailClassDevs(FALSE);
    EXPECT_EQ(1u, result.exitCode);
    EXPECT_NE(std::string::npos, result.output.find("cannot be listed")) << result.output;
    // The argument is taken as the path of a configuration file. Listing works again by now, so
    // the 2 comes from the argument and differs from the 1 of a failed listing.
    EXPECT_EQ(2u, RunTool("devices extra").exitCode);
}

} // namespace
