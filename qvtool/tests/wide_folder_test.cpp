// qvtool in a folder whose name the ANSI code page cannot hold, and given
// such file names: Cyrillic names under code page 1252. ctest runs this
// program with LC_ALL=C.UTF-8, under which Wine's ANSI code page is 1252
// and the ANSI module-path and command-line calls give "?" for every
// Cyrillic letter. The tool names such folders by their short (8.3) form,
// which Wine gives every name that is not a valid 8.3 name.
#include <gtest/gtest.h>
#include "run_tool.h"
#include "support/test_host.h"

namespace {

// "Дмитрий папка" in UTF-8.
const std::string Cyrillic = "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 "
                             "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";

const char* const config = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                           "[HID Info]\nHID 1=Receiver\n"
                           "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                           "Input Button Report ID=3\n";

std::string Utf8FromWide(const std::wstring& wide) {
    std::string text(wide.size() * 4 + 1, '\0');
    int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], (int)text.size(), NULL, NULL);
    text.resize(n > 0 ? n - 1 : 0);
    return text;
}

bool WriteFileUtf8Name(const std::string& path, const std::string& text) {
    HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
    return ok;
}

bool CopyBeside(const std::string& name, const std::string& folder) {
    std::string tool = ToolPath();
    std::string source = tool.substr(0, tool.rfind('\\') + 1) + name;
    return CopyFileW(WideFromUtf8(source).c_str(), WideFromUtf8(folder + name).c_str(), FALSE);
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A copy of qvtool.exe with the simulation's DLLs, Quenvale.dll, a
// configuration and an INF file, in <temp>\qv-wide-<pid>\<Cyrillic>\.
class WideFolder : public testing::Test {
  protected:
    std::string base, folder, shortFolder;
    void SetUp() override {
        ASSERT_EQ(1252u, GetACP()) << "LC_ALL must be C.UTF-8";
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        base = Utf8FromWide(temp) + "qv-wide-" + std::to_string(GetCurrentProcessId());
        folder = base + "\\" + Cyrillic + "\\";
        CreateDirectoryW(WideFromUtf8(base).c_str(), NULL);
        ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(folder).c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(folder + "Setup").c_str(), NULL));
        for (const char* name : {"qvtool.exe", "hid.dll", "setupapi.dll", "Quenvale.dll"})
            ASSERT_TRUE(CopyBeside(name, folder)) << name;
        ASSERT_TRUE(CopyBeside("qvtool.exe", folder + "Setup\\"));
        ASSERT_TRUE(MoveFileW(WideFromUtf8(folder + "Setup\\qvtool.exe").c_str(),
                              WideFromUtf8(folder + "Setup\\setup.exe").c_str()));
        ASSERT_TRUE(WriteFileUtf8Name(folder + "Quenvale.CFG", config));
        ASSERT_TRUE(
            WriteFileUtf8Name(folder + "launcher.inf", "[Info]\nSetup-File=Setup\\setup.exe /S\n"));
        wchar_t shortPath[MAX_PATH] = {};
        ASSERT_NE(0u, GetShortPathNameW(WideFromUtf8(folder).c_str(), shortPath, MAX_PATH));
        shortFolder = Utf8FromWide(shortPath);
        ASSERT_EQ(std::string::npos, shortFolder.find(Cyrillic)) << "no short name";
    }
    void TearDown() override {
        RemoveTree(WideFromUtf8(base));
    }
    ToolResult Run(const std::string& arguments, DWORD timeoutMs = 10000) {
        ToolProcess tool(folder + "qvtool.exe", arguments, base);
        return tool.Finish(timeoutMs);
    }
};

TEST_F(WideFolder, SetupKeysFindsTheInfFileBesideTheTool) {
    ToolResult r = Run("setup-keys");
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    for (const std::string& line :
         {"INF file: " + shortFolder + "launcher.inf\n",
          "Setup program: " + shortFolder + "Setup\\setup.exe\n",
          std::string("Options from the INF file: /S\n"),
          "Command line: \"" + shortFolder + "Setup\\setup.exe\" /S <the arguments"})
        EXPECT_NE(std::string::npos, r.output.find(line)) << line << " not in\n" << r.output;
}

TEST_F(WideFolder, CheckReadsTheDefaultAndANamedFile) {
    ToolResult r = Run("check");
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    r = Run("check \"" + folder + "Quenvale.CFG\"");
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    EXPECT_NE(std::string::npos, r.output.find(shortFolder + "Quenvale.CFG"))
        << r.output << r.errors;
}

// The library hosted where it lies reads the configuration beside it; a
// configuration elsewhere goes with a copy of the library into a folder of
// the temporary folder, here a Cyrillic one too.
TEST_F(WideFolder, MonitorHostsTheLibrary) {
    ToolResult r = Run("monitor --seconds 1", 15000);
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    EXPECT_NE(std::string::npos, r.output.find("Monitoring for 1 second.\n")) << r.output;
    EXPECT_EQ(nullptr, FindHookWindow());

    std::string temp = base + "\\" + Cyrillic + " temp\\";
    ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(temp).c_str(), NULL));
    ASSERT_TRUE(WriteFileUtf8Name(base + "\\Other.CFG", config));
    SetEnvironmentVariableW(L"TMP", WideFromUtf8(temp).c_str());
    SetEnvironmentVariableW(L"TEMP", WideFromUtf8(temp).c_str());
    r = Run("monitor \"" + base + "\\Other.CFG\" --seconds 1", 15000);
    SetEnvironmentVariableW(L"TMP", NULL);
    SetEnvironmentVariableW(L"TEMP", NULL);
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    EXPECT_NE(std::string::npos, r.output.find("Monitoring for 1 second.\n")) << r.output;
    EXPECT_EQ(nullptr, FindHookWindow());
}

} // namespace
