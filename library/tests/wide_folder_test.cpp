// The shipped DLL in folders whose names the ANSI code page cannot hold:
// Cyrillic names under code page 1252. ctest runs this program with
// LC_ALL=C.UTF-8, under which Wine's ANSI code page is 1252 and the ANSI
// module-path call gives "?" for every Cyrillic letter. The library reads
// its configuration by the wide path, so no short (8.3) form is needed. The
// DLL, its configuration and a simulated device are set up with the wide
// calls.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "simhid.h"
#include "support/test_host.h"

namespace {

const UINT clientMessage = WM_USER + 700;

// High bytes of code page 1252 in the title: the configuration's texts stay
// 8-bit and arrive as they stand in the file.
const char* const config = "[System]\nAP Name=Caf\xE9 \xC4\xD6 \x80\n"
                           "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                           "[HID Info]\nHID 1=Receiver\n"
                           "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                           "Input Button Report ID=3\n";

const wchar_t CyrillicName[] = L"\x414\x43C\x438\x442\x440\x438\x439 \x43F\x430\x43F\x43A\x430";

struct WideLibrary {
    std::wstring folder; // no trailing backslash
    HMODULE module;
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
};

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qv-wide-" + std::to_wstring(GetCurrentProcessId());
}

bool WriteWideFile(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL) &&
              written == text.size();
    CloseHandle(file);
    return ok;
}

bool Load(const std::wstring& folder, WideLibrary* library) {
    std::string built = BuiltLibraryPath();
    std::wstring source(built.begin(), built.end());
    library->folder = folder;
    std::wstring copy = folder + L"\\Quenvale.dll";
    if (!CopyFileW(source.c_str(), copy.c_str(), FALSE))
        return false;
    library->module = LoadLibraryW(copy.c_str());
    return library->module != NULL &&
           FindExports(library->module, &library->create, &library->destroy) &&
           WriteWideFile(folder + L"\\Quenvale.CFG", config);
}

void Unload(WideLibrary* library) {
    library->destroy();
    FreeLibrary(library->module);
    DeleteFileW((library->folder + L"\\Quenvale.dll").c_str());
    DeleteFileW((library->folder + L"\\Quenvale.CFG").c_str());
}

// Removes `folder` and its parents up to `base`, which stays.
void RemoveFolders(std::wstring folder, const std::wstring& base) {
    while (folder.size() > base.size()) {
        RemoveDirectoryW(folder.c_str());
        folder = folder.substr(0, folder.rfind(L'\\'));
    }
}

class WideFolder : public testing::Test {
  protected:
    std::wstring base = TempFolder();
    void SetUp() override {
        ASSERT_EQ(1252u, GetACP()) << "LC_ALL must be C.UTF-8";
        CreateDirectoryW(base.c_str(), NULL);
        SimHid_RemoveAll();
    }
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveDirectoryW(base.c_str());
    }
};

TEST_F(WideFolder, CyrillicFolderServesAClient) {
    std::wstring folder = base + L"\\" + CyrillicName;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    WideLibrary library = {};
    ASSERT_TRUE(Load(folder, &library));
    SimHidDevice receiver = SimHidDescription(0x123, 0x456, 0x0C, 1, 4, {3});
    int device = SimHid_AddDevice(&receiver);

    HWND hook = library.create();
    ASSERT_NE(nullptr, hook) << "the configuration beside the DLL was not read";
    char title[256] = {};
    GetWindowTextA(hook, title, sizeof title);
    EXPECT_STREQ("Caf\xE9 \xC4\xD6 \x80", title);

    HWND client = CreateClientWindow();
    ClientLog().clear();
    ASSERT_EQ(1, SendMessageA(hook, UM_REGISTER_CLIENT, (WPARAM)client, clientMessage));
    ASSERT_EQ(1, SendMessageA(hook, UM_ENABLE_NOTIFY, 1, 0));
    ASSERT_EQ(1, SimHid_WriteReport(device, "\x03\x0D\x00\x00", 4));
    PumpUntil([](void*) { return !ClientLog().empty(); }, NULL, 5000);
    EXPECT_EQ("(100,1)", ShowLog(ClientLog(), clientMessage));
    SendMessageA(hook, UM_UNREGISTER_CLIENT, (WPARAM)client, 0);
    DestroyWindow(client);
    Unload(&library);
    RemoveFolders(folder, base);
}

// "Quenvale.CFG" must fit 255 characters beside the DLL, counted in
// characters whatever the folder's letters: a folder of 242 characters just
// fits, one of 243 makes the create call refuse.
TEST_F(WideFolder, ConfigPathBoundInACyrillicFolder) {
    for (size_t length : {242u, 243u}) {
        std::wstring folder = FolderOfLength(base, length, L'\x434', [](const std::wstring& f) {
            CreateDirectoryW(f.c_str(), NULL);
        });
        ASSERT_EQ(length, folder.size());
        WideLibrary library = {};
        ASSERT_TRUE(Load(folder, &library)) << length;
        HWND hook = library.create();
        EXPECT_EQ(length == 242, hook != NULL) << "folder of " << length;
        Unload(&library);
        RemoveFolders(folder, base);
    }
}

// A folder that the 8-bit calls cannot reach under any name: on Windows a
// Cyrillic folder on a volume that keeps no short names (the default for
// every volume but the system one since Windows 8). Wine makes a short
// name for every name, eight characters or more, so here the folder is a
// chain of one-letter Cyrillic folders whose short form is longer than any
// ANSI path, while the path itself fits well within the bound.
TEST_F(WideFolder, FolderWithoutAShortFormThatFits) {
    std::wstring folder = base;
    for (int depth = 0; depth < 30; depth++) {
        folder += L"\\\x434";
        CreateDirectoryW(folder.c_str(), NULL);
    }
    ASSERT_LT(folder.size() + 13, 256u);
    wchar_t shortForm[MAX_PATH];
    DWORD shortLength = GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
    ASSERT_TRUE(shortLength == 0 || shortLength >= MAX_PATH) << "a short form that fits";
    WideLibrary library = {};
    ASSERT_TRUE(Load(folder, &library));
    HWND hook = library.create();
    EXPECT_NE(nullptr, hook) << "the configuration beside the DLL was not read";
    char title[256] = {};
    GetWindowTextA(hook, title, sizeof title);
    EXPECT_STREQ("Caf\xE9 \xC4\xD6 \x80", title);
    Unload(&library);
    RemoveFolders(folder, base);
}

} // namespace
