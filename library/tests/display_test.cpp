// The diagnostic display of a shown hook window, under Wine and Xvfb: its
// client pixels are read back and compared with the expected lines drawn the
// same way (default font, transparent background on the window colour) at
// their places. Reports come from simulated devices through the readers, so
// the report lines are written on the reader threads as in use. The display
// text is process-wide and outlives windows, so the tests run in order.
// A picture of the window after the scripted sequence is saved for people
// to look at: $QV_ARTIFACTS_DIR/diagnostic-window.png.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "simhid.h"
#include "support/reader_watch.h"
#include "support/test_host.h"
#include "support/window_capture.h"

namespace {

const UINT clientMessage = WM_USER + 800;

std::string Config(int showWindow, int devices) {
    std::string text = "[System]\nShow Window=" + std::to_string(showWindow) + "\n" +
                       "[USB KeyCodes]\nKey 1=1,0,0,1,1,0,0D,01F3\nKey 2=1,0,0,2,1,0,0E,0002\n"
                       "[HID Info]\n";
    for (int d = 1; d <= devices; d++)
        text += "HID " + std::to_string(d) + "=Pad" + std::to_string(d) + "\n";
    for (int d = 1; d <= devices; d++)
        text += "[Pad" + std::to_string(d) +
                "]\nUsage=6\nUsagePage=1\nVendor ID=" + std::to_string(d) +
                "\nInput Button Report ID=0\n";
    return text;
}

std::string DevicePath(int id) {
    char path[MAX_PATH];
    SimHid_GetDevicePath(id, path, sizeof path);
    return path;
}

int AddPad(int vendorId, USHORT length) {
    SimHidDevice pad = SimHidDescription((USHORT)vendorId, 0, 1, 6, length, {0});
    return SimHid_AddDevice(&pad);
}

// The lines a display should show, drawn as the window draws them.
struct Expected {
    std::string lines[4]; // previous report, last report, previous key code, last key code
    int count;            // key definitions loaded
};

void DrawExpected(HDC dc, void* context) {
    const Expected* e = (const Expected*)context;
    RECT all = {0, 0, 4000, 4000};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const int ys[4] = {20, 40, 80, 100};
    for (int i = 0; i < 4; i++) {
        if (!e->lines[i].empty())
            TextOutA(dc, 20, ys[i], e->lines[i].c_str(), (int)e->lines[i].size());
    }
    std::string count = "Quenvale Count = " + std::to_string(e->count);
    TextOutA(dc, 20, 140, count.c_str(), (int)count.size());
}

// $QV_ARTIFACTS_DIR, created; empty when it is not set.
std::string ArtifactsFolder() {
    char folder[MAX_PATH] = {};
    GetEnvironmentVariableA("QV_ARTIFACTS_DIR", folder, sizeof folder);
    if (folder[0] != '\0')
        CreateDirectoryA(folder, NULL);
    return folder;
}

// A capture that matched no whole line, kept so that a failure can be
// looked at: torn-capture-N.png beside the test's other pictures.
void SaveTornCapture(const Picture& shown, int index) {
    std::string folder = ArtifactsFolder();
    if (!folder.empty())
        SavePng(folder + "\\torn-capture-" + std::to_string(index) + ".png", shown);
}

int paints;
WNDPROC hookProc;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT)
        paints++;
    return CallWindowProcA(hookProc, window, message, wParam, lParam);
}

class Display : public ::testing::Test {
  protected:
    static HostedLibrary library;
    static HWND hook;
    static HWND client;
    static int pad;

    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadHostedLibrary(MakeTestFolder("display"), &library));
        ASSERT_TRUE(WatchReads(library.module));
        client = CreateClientWindow();
    }
    static void TearDownTestSuite() {
        library.destroy();
        SimHid_RemoveAll();
        DestroyWindow(client);
        UnloadHostedLibrary(&library);
        RemoveTestFolder(library.folder);
    }
    static void Open(int showWindow, int devices, USHORT length) {
        library.destroy();
        SimHid_RemoveAll();
        for (int d = 1; d <= devices; d++)
            pad = AddPad(d, length);
        pad = devices >= 1 ? pad - (devices - 1) : -1;
        WriteConfig(library, Config(showWindow, devices));
        hook = library.create();
        ASSERT_NE(nullptr, hook);
        SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
        ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
        ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
        paints = 0;
        hookProc = (WNDPROC)SetWindowLongPtrA(hook, GWLP_WNDPROC, (LONG_PTR)CountingProc);
        for (int d = 0; d < devices; d++)
            ASSERT_TRUE(PumpUntilReaderWaits(DevicePath(pad + d), 0, 5000)) << "pad " << d + 1;
        ASSERT_TRUE(FlushWindowThread(hook)); // and the first paint
    }
    // Writes a report and handles messages until the reader has delivered it
    // and waits in its next read, its key events have arrived and the window
    // has painted what it shows.
    static void Report(int device, const std::vector<BYTE>& bytes, size_t events) {
        ClientLog().clear();
        std::string path = DevicePath(device);
        LONG reads = PendingReads(path);
        SimHid_WriteReport(device, bytes.data(), (DWORD)bytes.size());
        EXPECT_TRUE(PumpUntilReaderWaits(path, reads, 5000)) << "the reader reads on";
        // A paint comes once no other message waits, so the flush's last
        // pump, which runs until none is left, handles it too.
        EXPECT_TRUE(FlushWindowThread(hook));
        EXPECT_EQ(events, ClientLog().size()) << "key events of the report";
    }
    static long Compare(const Expected& expected) {
        Picture shown, drawn;
        EXPECT_TRUE(CaptureClientArea(hook, &shown));
        EXPECT_TRUE(DrawPicture(shown.width, shown.height, DrawExpected, (void*)&expected, &drawn));
        return CountDifferentPixels(shown, drawn);
    }
};
HostedLibrary Display::library;
HWND Display::hook;
HWND Display::client;
int Display::pad;

TEST_F(Display, ShowsReportsKeyEventsAndTheCount) {
    Open(1, 1, 3);
    EXPECT_TRUE(IsWindowVisible(hook));
    Expected e = {{"", "", "", ""}, 2};
    EXPECT_EQ(0, Compare(e)) << "nothing shown yet but the count";

    // The first report: the newest report line only, the line above it stays
    // empty and is skipped.
    Report(pad, {0x01, 0x02, 0xFF}, 0);
    e.lines[1] = "0x01 0x02 0xFF ";
    EXPECT_EQ(0, Compare(e)) << "first report";

    Report(pad, {0x00, 0x0D, 0x00}, 1);
    e.lines[0] = e.lines[1];
    e.lines[1] = "0x00 0x0D 0x00 ";
    e.lines[3] = "RmtCode = 0x1F3, Repeat = 1";
    EXPECT_EQ(0, Compare(e)) << "a press";

    Report(pad, {0x00, 0x00, 0x0E}, 2);
    e.lines[0] = e.lines[1];
    e.lines[1] = "0x00 0x00 0x0E ";
    e.lines[2] = "RmtCode = 0x1F3, Repeat = 0";
    e.lines[3] = "RmtCode = 0x2, Repeat = 1";
    EXPECT_EQ(0, Compare(e)) << "a release and a press";

    // An empty report gives an empty text: no line changes, the release of
    // key 2 shifts the key-code lines.
    int before = paints;
    Report(pad, {}, 1);
    e.lines[2] = e.lines[3];
    e.lines[3] = "RmtCode = 0x2, Repeat = 0";
    EXPECT_EQ(0, Compare(e)) << "an empty report";
    EXPECT_GT(paints, before) << "still repainted";

    Picture shown;
    ASSERT_TRUE(CaptureClientArea(hook, &shown));
    std::string folder = ArtifactsFolder();
    ASSERT_FALSE(folder.empty()) << "QV_ARTIFACTS_DIR names where the picture goes";
    EXPECT_TRUE(SavePng(folder + "\\diagnostic-window.png", shown));
}

TEST_F(Display, DiagnosticModeOffChangesNothing) {
    Open(0, 1, 3);
    EXPECT_FALSE(IsWindowVisible(hook));
    Report(pad, {0x00, 0x0D, 0x00}, 1);
    Report(pad, {0x07, 0x07, 0x07}, 1);
    EXPECT_EQ(0, paints) << "never painted";
    // Shown again, the window shows the lines as they were before.
    Open(1, 1, 3);
    Expected e = {{"0x00 0x0D 0x00 ", "0x00 0x00 0x0E ", "RmtCode = 0x2, Repeat = 1",
                   "RmtCode = 0x2, Repeat = 0"},
                  2};
    EXPECT_EQ(0, Compare(e)) << "lines unchanged while hidden";
}

// Four readers update the report lines while the window paints: every line
// the window shows is one whole report text, never parts of two.
//
// The captures and the paints both run on this thread, which owns the hook
// window, so a capture never meets a paint part-way. What a capture can meet
// is the line from before this test's reports: the text the earlier tests
// left, or none. So one report is delivered and shown first, and from then
// on every capture must show one of the four texts.
TEST_F(Display, ReadersUpdatingWhilePaintingNeverTearALine) {
    Open(1, 4, 12);
    std::vector<std::string> texts;
    for (int d = 1; d <= 4; d++) {
        std::string t;
        char byte[8];
        for (int k = 0; k < 12; k++) {
            snprintf(byte, sizeof byte, "0x%02X ", 0x10 * d + (d % 2 ? 0x0F : 0x08));
            t += byte;
        }
        texts.push_back(t);
    }
    struct Lines {
        Picture shown;
        std::vector<std::vector<uint32_t>> candidates; // the lines' pictures, one per text
        bool captured;                                 // the last capture succeeded
        // The newest report line of a new capture is one whole text.
        bool ShowsWholeLine() {
            InvalidateRect(hook, NULL, TRUE);
            captured = CaptureClientArea(hook, &shown);
            std::vector<uint32_t> line(shown.pixels.begin() + (size_t)40 * shown.width,
                                       shown.pixels.begin() + (size_t)(40 + 18) * shown.width);
            for (const auto& c : candidates) {
                if (c == line)
                    return true;
            }
            return false;
        }
    } lines = {};
    ASSERT_TRUE(CaptureClientArea(hook, &lines.shown));
    for (const std::string& t : texts) {
        Expected e = {{"", t, "", ""}, 2};
        Picture drawn;
        ASSERT_TRUE(DrawPicture(lines.shown.width, lines.shown.height, DrawExpected, &e, &drawn));
        lines.candidates.emplace_back(drawn.pixels.begin() + (size_t)40 * drawn.width,
                                      drawn.pixels.begin() + (size_t)(40 + 18) * drawn.width);
    }
    auto write = [&](int d) {
        std::vector<BYTE> bytes(12, (BYTE)(0x10 * d + (d % 2 ? 0x0F : 0x08)));
        SimHid_WriteReport(pad + d - 1, bytes.data(), 12);
    };
    write(1);
    ASSERT_TRUE(PumpUntil([](void* l) { return ((Lines*)l)->ShowsWholeLine(); }, &lines, 5000))
        << "the first report's line is shown";

    int torn = 0, captures = 0;
    for (int round = 0; round < 12; round++) {
        for (int d = 1; d <= 4; d++)
            write(d);
        for (int k = 0; k < 3; k++) {
            PumpFor(15);
            bool whole = lines.ShowsWholeLine();
            ASSERT_TRUE(lines.captured);
            captures++;
            if (!whole)
                SaveTornCapture(lines.shown, torn);
            torn += whole ? 0 : 1;
        }
    }
    EXPECT_EQ(0, torn) << "of " << captures << " captures; the torn ones are torn-capture-N.png in "
                       << ArtifactsFolder();
}

} // namespace
