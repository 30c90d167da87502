// Reports delivered in the phases of UM_REPORT_DATA reach the client as
// posted notifications, through the shipped DLL and a real client window.
#include <gtest/gtest.h>
#include "support/test_host.h"

namespace {

const char* const exampleConfig = "[USB KeyCodes]\n"
                                  "Key 1=1,1,3,1,1,0,0D,0100 ;power\n"
                                  "Key 2=1,1,3,2,0,1,80,0101\n"
                                  "Key 3=2,0,0,1,1,2,01,0200\n"
                                  "Key 4=2,0,0,2,1,0,00,0201\n"
                                  "Key 5=2,0,0,2,1,0,05,0202\n"
                                  "Key 6=2,0,0,2,1,3,05,0203\n"
                                  "[HID Info]\nHID 1=Receiver\nHID 2=Keypad\n"
                                  "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                                  "Product ID=456\nInput Button Report ID=3\n"
                                  "[Keypad]\nUsage=6\nUsagePage=1\nVendor ID=123\n"
                                  "Input Button Report ID=0\n";

const UINT clientMessage = WM_USER + 500;

class Notify : public ::testing::Test {
protected:
    static HostedLibrary library;
    HWND hook = NULL;
    HWND client = NULL;
    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("notify"), &library));
        WriteConfig(library, exampleConfig);
    }
    static void TearDownTestSuite() {
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    void SetUp() override {
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        client = CreateClientWindow();
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        ClientLog().clear();
    }
    void TearDown() override {
        // Release whatever is held so that the next test starts released.
        SendReport(hook, 1, {});
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        library.destroy();
        DestroyWindow(client);
        PumpMessages();
    }
    std::string Deliver(WORD device, const std::vector<BYTE>& bytes) {
        ClientLog().clear();
        SendReport(hook, device, bytes);
        PumpMessages();
        return ShowLog(ClientLog(), clientMessage);
    }
};
HostedLibrary Notify::library;

TEST_F(Notify, WorkedExampleInOrder) {
    struct Row {
        WORD device;
        std::vector<BYTE> bytes;
        const char* notifications;
    } rows[] = {
        {1, {0x03, 0x0D, 0x00, 0x00}, "(100,1)"},
        {1, {0x03, 0x0D, 0x00, 0x00}, "(100,2)"},
        {1, {0x03, 0x0D, 0x80, 0x81}, "(100,3)(101,2)"},
        {2, {0x00, 0x00}, "(100,0)(101,0)"},
        {1, {0x04, 0x0D, 0x80, 0x00}, ""},
    };
    int row = 0;
    for (const Row& r : rows) {
        EXPECT_EQ(r.notifications, Deliver(r.device, r.bytes)) << "row " << row;
        row++;
    }
}

TEST_F(Notify, DisabledNotificationsKeepCounting) {
    EXPECT_EQ("(100,1)", Deliver(1, {0x03, 0x0D}));
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 0, 0));
    EXPECT_EQ("", Deliver(1, {0x03, 0x0D}));
    EXPECT_EQ("", Deliver(1, {0x03, 0x0D}));
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    EXPECT_EQ("(100,4)", Deliver(1, {0x03, 0x0D})) << "the count went on while disabled";
}

// Enabled with no client registered: the post names no window and message
// 0, which arrives on the posting thread as a null message.
TEST_F(Notify, PostsWithoutAClientAreNullMessages) {
    ASSERT_EQ(1, SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0));
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    SendReport(hook, 1, {0x03, 0x0D});
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, (HWND)-1, 0, 0, PM_REMOVE));
    EXPECT_EQ(nullptr, msg.hwnd);
    EXPECT_EQ(0u, msg.message);
    EXPECT_EQ(0x100u, msg.wParam);
    EXPECT_EQ(1, msg.lParam);
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
}

// The press state survives the window: a key held when the window closed is
// released by the first report of the next window that does not match it.
TEST_F(Notify, HeldKeysOutliveTheWindow) {
    EXPECT_EQ("(100,1)", Deliver(1, {0x03, 0x0D}));
    library.destroy();
    hook = library.create();
    ASSERT_NE(nullptr, hook);
    EXPECT_EQ("(100,2)", Deliver(1, {0x03, 0x0D}));
    EXPECT_EQ("(100,0)", Deliver(2, {0x00}));
}

} // namespace
