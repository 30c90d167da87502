// Reports delivered in the phases of UM_REPORT_DATA reach the client as
// posted notifications, through the shipped DLL and a real client window.
#include <gtest/gtest.h>
#include "support/test_host.h"
#include "support/worked_example.h"

namespace {

const std::string exampleConfig = std::string(WorkedExample::keys) + WorkedExample::devices;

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

// The notifications as the client sees them: (key code in hex, count).
TEST_F(Notify, WorkedExampleInOrder) {
    for (const WorkedExample::Row& r : WorkedExample::Reports()) {
        std::string expected;
        char item[32];
        for (const WorkedExample::Event& e : r.events) {
            snprintf(item, sizeof item, "(%X,%u)", e.keyCode, e.count);
            expected += item;
        }
        EXPECT_EQ(expected, Deliver(r.device, r.bytes)) << r.name;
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
