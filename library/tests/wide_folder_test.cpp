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
#include <vector>
#include "simhid.h"
#include "support/import_table.h"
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
// Japanese "settings folder": letters of no 8-bit code page of the West.
const wchar_t CjkName[] = L"\x8A2D\x5B9A \x30D5\x30A9\x30EB\x30C0";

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

// --- The refusal's debugger line -----------------------------------------

// The lines the DLL hands to the system's debug output, caught at its
// imports: Wine 8 turns a wide line into the ANSI code page before any
// debugger sees it (it has no WaitForDebugEventEx), so what the DLL passes
// is what a debugger on Windows 10 and later shows.
std::vector<std::wstring> debugLines;

void WINAPI CatchWideLine(LPCWSTR text) {
    debugLines.push_back(text);
}

void WINAPI CatchAnsiLine(LPCSTR text) {
    wchar_t wide[2048] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 2048);
    debugLines.push_back(wide);
}

std::string Narrow(const std::wstring& text) {
    char utf8[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof utf8, NULL, NULL);
    return utf8;
}

// The DLL loaded from `folder` with its debug output caught; its create
// call's lines, and the call's last error.
std::vector<std::wstring> RefusalLines(const std::wstring& folder, DWORD* code) {
    debugLines.clear();
    std::string built = BuiltLibraryPath();
    std::wstring source(built.begin(), built.end());
    std::wstring copy = folder + L"\\Quenvale.dll";
    HMODULE module =
        CopyFileW(source.c_str(), copy.c_str(), FALSE) ? LoadLibraryW(copy.c_str()) : NULL;
    QuenvaleCreateWindowFn create = NULL;
    QuenvaleDestroyWindowFn destroy = NULL;
    *code = 0xdeadbeef;
    if (module == NULL || !FindExports(module, &create, &destroy))
        return {L"the DLL was not loaded"};
    PatchImport(module, "kernel32.dll", "OutputDebugStringW", (void*)CatchWideLine);
    PatchImport(module, "kernel32.dll", "OutputDebugStringA", (void*)CatchAnsiLine);
    HWND hook = create();
    *code = GetLastError();
    if (hook != NULL)
        debugLines.push_back(L"a window");
    destroy();
    FreeLibrary(module);
    DeleteFileW(copy.c_str());
    return debugLines;
}

// The line keeps every letter of the folder, Cyrillic and Chinese or
// Japanese alike under code page 1252, in the form it has for an ASCII
// folder; the texts of the configuration beside the path (a device section
// named in the code page) stay as the file has them.
TEST_F(WideFolder, RefusalLineKeepsTheFolderWhole) {
    const std::wstring prefix = L"Quenvale_CreateWindow: no window: ";
    const std::string keys = "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n";
    std::wstring longFolder = FolderOfLength(
        base, 243, L'\x434', [](const std::wstring& f) { CreateDirectoryW(f.c_str(), NULL); });
    struct Row {
        const char* name;
        std::wstring folder;
        const char* config; // NULL: no Quenvale.CFG
        DWORD code;
        std::wstring line;
    } rows[] = {
        {"a Cyrillic folder without Quenvale.CFG", base + L"\\" + CyrillicName, NULL,
         QUENVALE_ERROR_NO_CONFIG_FILE,
         base + L"\\" + CyrillicName + L"\\Quenvale.CFG not found (error 2)\n"},
        {"a Japanese folder without Quenvale.CFG", base + L"\\" + CjkName, NULL,
         QUENVALE_ERROR_NO_CONFIG_FILE,
         base + L"\\" + CjkName + L"\\Quenvale.CFG not found (error 2)\n"},
        {"a Japanese folder, a device section named in code page 1252 without its Vendor ID",
         base + L"\\" + CjkName,
         "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=R\xE9"
         "cepteur\n"
         "[R\xE9"
         "cepteur]\nUsage=1\nUsagePage=C\n",
         QUENVALE_ERROR_NO_DEVICE_ENTRY,
         base + L"\\" + CjkName +
             L"\\Quenvale.CFG has no complete device entry: [HID Info] ends at HID 1 "
             L"([R\xE9"
             L"cepteur] lacks \"Vendor ID\") (error 1610)\n"},
        {"a Cyrillic folder of 243 characters", longFolder, keys.c_str(),
         QUENVALE_ERROR_PATH_TOO_LONG,
         L"the path of Quenvale.CFG beside " + longFolder +
             L"\\Quenvale.dll exceeds 255 characters (error 206)\n"},
    };
    for (const Row& row : rows) {
        CreateDirectoryW(row.folder.c_str(), NULL);
        std::wstring config = row.folder + L"\\Quenvale.CFG";
        if (row.config != NULL) {
            ASSERT_TRUE(WriteWideFile(config, row.config)) << row.name;
        }
        DWORD code = 0;
        std::vector<std::wstring> lines = RefusalLines(row.folder, &code);
        EXPECT_EQ(row.code, code) << row.name;
        ASSERT_EQ(1u, lines.size()) << row.name << ": one line";
        EXPECT_EQ(Narrow(prefix + row.line), Narrow(lines[0])) << row.name;
        DeleteFileW(config.c_str());
        RemoveFolders(row.folder, base);
    }
}

} // namespace
