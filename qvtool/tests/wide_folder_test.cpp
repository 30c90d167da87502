// qvtool in a folder whose name the ANSI code page cannot hold, and given
// such file names: Cyrillic names under code page 1252. ctest runs this
// program with LC_ALL=C.UTF-8, under which Wine's ANSI code page is 1252
// and the ANSI module-path and command-line calls give "?" for every
// Cyrillic letter. The tool opens, writes and names every file by its full
// wide path: through a pipe it writes a character that the code page cannot
// hold as its UTF-16 code unit ("<U+0414 U+043C>"), and to a console the
// name itself. No test may see a short (8.3) name, which Wine gives every
// name that is not a valid 8.3 name, and which a volume may not keep.
#include <gtest/gtest.h>
#include <set>
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"

namespace {

// "Дмитрий папка" in UTF-8, and as the tool writes it through a pipe.
const std::string Cyrillic = "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 "
                             "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";
const std::string CyrillicShown = "<U+0414 U+043C U+0438 U+0442 U+0440 U+0438 U+0439> "
                                  "<U+043F U+0430 U+043F U+043A U+0430>";

const char* const config = "[USB KeyCodes]\nKey 1=1,1,3,1,1,0,0D,0100\n"
                           "[HID Info]\nHID 1=Receiver\n"
                           "[Receiver]\nUsage=1\nUsagePage=C\nVendor ID=123\n"
                           "Input Button Report ID=3\n";

// "Пульт-Küche.cfg" in UTF-8, and as the tool writes it through a pipe:
// the Cyrillic letters by their code units, "ü" as its byte in code page
// 1252.
const std::string RemoteFile = "\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82-K\xC3\xBC"
                               "che.cfg";
const std::string RemoteFileShown = "<U+041F U+0443 U+043B U+044C U+0442>-K\xFC"
                                    "che.cfg";

// The remote control that learn reads, and a configuration of it.
const SimHidDevice remote = {0x1234, 0x0001, 0x000C, 0x0001, 6, 1, {0x02}, 0};
const std::string remoteConfig = "; living room\n[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100\n"
                                 "[HID Info]\nHID 1=Remote\n"
                                 "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                                 "Input Button Report ID=2\n";
const char* const learntLine = "Key 2=1,1,02,3,1,0,10,0110 ;Up\n";
const char* const learnOptions =
    " 1 --idle-zero --names Up --code 0110 --append --presses 1 --timeout 10";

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

std::string ReadFileUtf8Name(const std::string& path) {
    HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, NULL) &&
           got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The names in a folder (UTF-8), "." and ".." left out.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((WideFromUtf8(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = Utf8FromWide(data.cFileName);
        if (name != "." && name != "..")
            names.insert(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// A copy of qvtool.exe with the simulation's DLLs, Quenvale.dll, a
// configuration and an INF file, in <temp>\qv-wide-<pid>\<Cyrillic>\.
class WideFolder : public testing::Test {
  protected:
    std::string base, folder;
    std::string baseShown, folderShown; // as the tool writes them through a pipe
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
        for (char c : base)
            ASSERT_TRUE(c > 0 && c < 0x7F) << "the temporary folder must be ASCII: " << base;
        baseShown = base;
        folderShown = base + "\\" + CyrillicShown + "\\";
    }
    void TearDown() override {
        RemoveTree(WideFromUtf8(base));
    }
    ToolResult Run(const std::string& arguments, DWORD timeoutMs = 10000) {
        ToolProcess tool(folder + "qvtool.exe", arguments, base);
        return tool.Finish(timeoutMs);
    }
    // A folder that the 8-bit calls cannot reach under any name, as on a
    // Cyrillic folder of a volume that keeps no short names (the default
    // for every volume but the system one since Windows 8): Wine makes a
    // short name for every name, eight characters or more, so here it is
    // a chain of one-letter Cyrillic folders whose short form is longer
    // than any path, while the path itself is short. `shown` gets it as
    // the tool writes it through a pipe.
    std::string MakeChainWithoutShortForm(std::string* shown) {
        std::string chain = base + "\\chain";
        *shown = baseShown + "\\chain";
        CreateDirectoryW(WideFromUtf8(chain).c_str(), NULL);
        for (int depth = 0; depth < 30; depth++) {
            chain += "\\\xD0\xB4";
            *shown += "\\<U+0434>";
            CreateDirectoryW(WideFromUtf8(chain).c_str(), NULL);
        }
        wchar_t shortForm[MAX_PATH];
        DWORD shortLength = GetShortPathNameW(WideFromUtf8(chain).c_str(), shortForm, MAX_PATH);
        EXPECT_TRUE(shortLength == 0 || shortLength >= MAX_PATH) << "a short form that fits";
        EXPECT_LT(WideFromUtf8(chain).size() + 1 + 15 + 4, (size_t)MAX_PATH);
        return chain;
    }
};

TEST_F(WideFolder, SetupKeysFindsTheInfFileBesideTheTool) {
    ToolResult r = Run("setup-keys");
    EXPECT_EQ(0u, r.exitCode) << r.output << r.errors;
    for (const std::string& line :
         {"INF file: " + folderShown + "launcher.inf\n",
          "Setup program: " + folderShown + "Setup\\setup.exe\n",
          std::string("Options from the INF file: /S\n"),
          "Command line: \"" + folderShown + "Setup\\setup.exe\" /S <the arguments"})
        EXPECT_NE(std::string::npos, r.output.find(line)) << line << " not in\n" << r.output;
}

TEST_F(WideFolder, CheckReadsTheDefaultAndANamedFile) {
    for (const std::string& arguments :
         {std::string("check"), "check \"" + folder + "Quenvale.CFG\""}) {
        ToolResult r = Run(arguments);
        EXPECT_EQ(0u, r.exitCode) << arguments << "\n" << r.output << r.errors;
        EXPECT_NE(std::string::npos,
                  r.output.find("Configuration file: " + folderShown + "Quenvale.CFG\n"))
            << arguments << "\n"
            << r.output << r.errors;
    }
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

// learn --append writes the new file, the backup FILE.bak and FILE by their
// full names, and its messages name them so: a Cyrillic and umlaut file
// name, in plain, Cyrillic and short-form-less folders.
TEST_F(WideFolder, LearnAppendsByTheFullName) {
    std::string chainShown;
    std::string chain = MakeChainWithoutShortForm(&chainShown);
    // "Łódź-Küche.cfg": letters that code page 1252 holds, and two that it
    // holds only by a look-alike ("L", "z"), which would name another file.
    const std::string polish = "\xC5\x81\xC3\xB3"
                               "d\xC5\xBA-K\xC3\xBC"
                               "che.cfg";
    const std::string polishShown = "<U+0141>\xF3"
                                    "d<U+017A>-K\xFC"
                                    "che.cfg";
    struct Row {
        const char* name;
        std::string folder, folderShown; // without the last backslash
        std::string file, fileShown;
        bool relative; // the file named alone, from its folder as the current one
    } rows[] = {
        {"Cyrillic file name", base, baseShown, RemoteFile, RemoteFileShown, false},
        {"Cyrillic file in a Cyrillic folder", folder.substr(0, folder.size() - 1),
         folderShown.substr(0, folderShown.size() - 1), RemoteFile, RemoteFileShown, false},
        {"Cyrillic name alone, from a Cyrillic current folder", folder.substr(0, folder.size() - 1),
         folderShown.substr(0, folderShown.size() - 1), RemoteFile, RemoteFileShown, true},
        {"letters with look-alikes", base, baseShown, polish, polishShown, false},
        {"ASCII file in a folder without a short form", chain, chainShown, "Fixture.CFG",
         "Fixture.CFG", false},
        {"Cyrillic file in a folder without a short form", chain, chainShown, RemoteFile,
         RemoteFileShown, false},
    };
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    std::string expected = remoteConfig;
    expected.insert(expected.find("[HID Info]"), learntLine);
    for (const Row& r : rows) {
        std::string path = r.folder + "\\" + r.file, shown = r.folderShown + "\\" + r.fileShown;
        std::set<std::string> before = NamesIn(r.folder);
        ASSERT_TRUE(WriteFileUtf8Name(path, remoteConfig)) << r.name;
        ToolProcess tool(ToolPath(),
                         "learn \"" + (r.relative ? r.file : path) + "\"" + learnOptions,
                         r.relative ? r.folder : "");
        ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.name;
        const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
        EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.name;
        ToolResult result = tool.Finish(10000);
        EXPECT_EQ(0u, result.exitCode) << r.name << "\n" << result.output << result.errors;
        for (const std::string& text :
             {"Configuration file: " + shown + "\n", "Added 1 line to [USB KeyCodes] of " + shown +
                                                         "; the old file is " + shown + ".bak.\n"})
            EXPECT_NE(std::string::npos, result.output.find(text))
                << r.name << ": no \"" << text << "\" in\n"
                << result.output;
        EXPECT_EQ(expected, ReadFileUtf8Name(path)) << r.name;
        EXPECT_EQ(remoteConfig, ReadFileUtf8Name(path + ".bak")) << r.name;
        // The file and its backup by their full names, nothing else: no
        // backup of a short name, no FILE.new left.
        std::set<std::string> after = NamesIn(r.folder);
        for (const std::string& name : before)
            after.erase(name);
        EXPECT_EQ((std::set<std::string>{r.file, r.file + ".bak"}), after) << r.name;
        DeleteFileW(WideFromUtf8(path).c_str());
        DeleteFileW(WideFromUtf8(path + ".bak").c_str());
    }
    SimHid_RemoveDevice(id);
}

// The other commands that open a configuration by name read it by its full
// name, where no short form reaches it, and name it so.
TEST_F(WideFolder, CommandsReadAFileWithoutAShortForm) {
    std::string chainShown;
    std::string chain = MakeChainWithoutShortForm(&chainShown);
    std::string path = chain + "\\" + RemoteFile, shown = chainShown + "\\" + RemoteFileShown;
    ASSERT_TRUE(WriteFileUtf8Name(path, remoteConfig));
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    struct Row {
        std::string arguments;
        std::string expected;
    } rows[] = {
        {"check \"" + path + "\"", "Configuration file: " + shown + "\n"},
        {"try \"" + path + "\" 1 02 01 00 00 00 00", "Configuration file: " + shown + " ("},
        {"devices \"" + path + "\"", "; The devices of " + shown + ":\n"},
        {"learn \"" + path + "\" 1 --timeout 1", "Configuration file: " + shown + "\n"},
        {"monitor \"" + path + "\" --seconds 1", " with " + shown + ".\n"},
    };
    for (const Row& r : rows) {
        ToolProcess tool(ToolPath(), r.arguments);
        ToolResult result = tool.Finish(15000);
        DWORD exitCode = r.arguments.compare(0, 5, "learn") == 0 ? 1 : 0; // no press: 1
        EXPECT_EQ(exitCode, result.exitCode) << r.arguments << "\n"
                                             << result.output << result.errors;
        EXPECT_NE(std::string::npos, result.output.find(r.expected))
            << r.arguments << ": no \"" << r.expected << "\" in\n"
            << result.output << result.errors;
    }
    EXPECT_EQ(nullptr, FindHookWindow());
    SimHid_RemoveDevice(id);
}

// The bounds of a file's path, in characters whatever its letters: the
// profile calls read a path of up to 259 characters; learn --append reads
// FILE.new back with them, so FILE itself may have 255. One more is
// refused with a message that names the file, which stays as it was.
TEST_F(WideFolder, PathBoundsInCharacters) {
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    struct Row {
        size_t length; // of the file's full path
        bool append;   // learn --append, not check
        DWORD exitCode;
        const char* message; // in the output, or on the error stream when refused
    } rows[] = {
        {259, false, 0, "Configuration file: "},
        {260, false, 2, ": the full path is too long (at most 259 characters)"},
        {255, true, 0, "Added 1 line to [USB KeyCodes] of "},
        {256, true, 2,
         ": the names of its backup and new file do not fit 259 characters; it "
         "is unchanged"},
    };
    std::wstring wideBase = WideFromUtf8(base);
    std::string expected = remoteConfig;
    expected.insert(expected.find("[HID Info]"), learntLine);
    for (const Row& r : rows) {
        std::wstring wideFolder =
            FolderOfLength(wideBase, r.length - 1 - 12, L'\x434',
                           [](const std::wstring& f) { CreateDirectoryW(f.c_str(), NULL); });
        std::string path = Utf8FromWide(wideFolder) + "\\Quenvale.CFG";
        ASSERT_EQ(r.length, WideFromUtf8(path).size());
        ASSERT_TRUE(WriteFileUtf8Name(path, remoteConfig)) << r.length;
        std::string arguments =
            r.append ? "learn \"" + path + "\"" + learnOptions : "check \"" + path + "\"";
        ToolProcess tool(ToolPath(), arguments);
        if (r.append && r.exitCode == 0) {
            ASSERT_TRUE(tool.WaitForOutput("Press Up.", 10000)) << r.length;
            const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
            EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press)) << r.length;
        }
        ToolResult result = tool.Finish(10000);
        EXPECT_EQ(r.exitCode, result.exitCode) << r.length << "\n"
                                               << result.output << result.errors;
        const std::string& shown = r.exitCode == 0 ? result.output : result.errors;
        EXPECT_NE(std::string::npos, shown.find(r.message))
            << r.length << ": no \"" << r.message << "\" in\n"
            << shown;
        EXPECT_NE(std::string::npos, shown.find("\\<U+0434 U+0434")) << r.length << "\n" << shown;
        if (r.append) {
            bool done = r.exitCode == 0;
            EXPECT_EQ(done ? expected : remoteConfig, ReadFileUtf8Name(path)) << r.length;
            EXPECT_EQ(done ? remoteConfig : "", ReadFileUtf8Name(path + ".bak")) << r.length;
            std::set<std::string> names = {"Quenvale.CFG"};
            if (done)
                names.insert("Quenvale.CFG.bak");
            EXPECT_EQ(names, NamesIn(Utf8FromWide(wideFolder))) << r.length;
        }
        RemoveTree(wideFolder.substr(0, wideFolder.find(L'\\', wideBase.size() + 1)));
    }
    SimHid_RemoveDevice(id);
}

// The characters on a console's screen, row after row: a line longer than
// a row goes on in the next one, so a text of the line is found whole.
std::wstring ScreenText() {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    std::wstring text;
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
        text.assign((size_t)info.dwSize.X * info.dwSize.Y, L' ');
        DWORD read = 0;
        COORD origin = {0, 0};
        ReadConsoleOutputCharacterW(screen, &text[0], (DWORD)text.size(), origin, &read);
        text.resize(read);
    }
    if (screen != INVALID_HANDLE_VALUE)
        CloseHandle(screen);
    return text;
}

// To a console, the tool writes the names themselves, and its 8-bit texts
// with the letters of the ANSI code page, whatever the console's own code
// page: learn --append in a console of its own, whose screen this test
// reads while it stays attached to it. The button's name, "Lautstärke",
// reaches the tool as an 8-bit argument. Wine's C runtime already shows
// such bytes right when it writes them to a console of code page 437;
// Windows' own writes the bytes, which that console shows as "LautstΣrke".
TEST_F(WideFolder, ConsoleShowsTheFullName) {
    std::string path = folder + RemoteFile;
    ASSERT_TRUE(WriteFileUtf8Name(path, remoteConfig));
    int id = SimHid_AddDevice(&remote);
    ASSERT_GE(id, 0);
    std::wstring line = WideFromUtf8("\"" + ToolPath() + "\" learn \"" + path +
                                     "\" 1 --idle-zero --names Lautst\xC3\xA4rke --code 0110 "
                                     "--append --presses 1 --timeout 10");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, CREATE_NEW_CONSOLE, NULL, NULL,
                               &startup, &info));
    CloseHandle(info.hThread);
    // The tool's console is there to join once the tool has started in
    // it. Then the prompt, then the press; the screen is read once the tool
    // ended, while this process keeps the console alive.
    FreeConsole();
    DWORD start = GetTickCount();
    bool attached = false;
    while (!(attached = AttachConsole(info.dwProcessId) != FALSE) && GetTickCount() - start < 10000)
        Sleep(10);
    EXPECT_TRUE(attached) << "error " << GetLastError();
    while (attached && ScreenText().find(L"Press Lautst\xE4rke.") == std::wstring::npos &&
           GetTickCount() - start < 10000)
        Sleep(10);
    const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
    EXPECT_EQ(1, SimHid_WriteReport(id, press, sizeof press));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &exitCode);
    if (exitCode == STILL_ACTIVE)
        TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    std::wstring screen = attached ? ScreenText() : L"";
    UINT consolePage = GetConsoleOutputCP();
    FreeConsole();
    EXPECT_EQ(0u, exitCode);
    std::wstring wide = WideFromUtf8(path);
    for (const std::wstring& text :
         {L"Configuration file: " + wide,
          std::wstring(L"Key 2=1,1,02,3,1,0,10,0110 ;Lautst\xE4rke"),
          L"Added 1 line to [USB KeyCodes] of " + wide + L"; the old file is " + wide + L".bak."})
        EXPECT_NE(std::wstring::npos, screen.find(text))
            << "no \"" << Utf8FromWide(text) << "\" on the screen (code page " << consolePage
            << "):\n"
            << Utf8FromWide(screen);
    std::string expected = remoteConfig;
    expected.insert(expected.find("[HID Info]"), "Key 2=1,1,02,3,1,0,10,0110 ;Lautst\xE4rke\n");
    EXPECT_EQ(expected, ReadFileUtf8Name(path));
    EXPECT_EQ(remoteConfig, ReadFileUtf8Name(path + ".bak"));
    SimHid_RemoveDevice(id);
}

} // namespace
