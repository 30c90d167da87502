// learn --append when the system says no: file_faults.dll, loaded into
// qvtool.exe, fails each of the tool's file calls on FILE, FILE.new and
// FILE.bak in turn, and in a second pass ends the process right after each
// of them. Whatever happens, FILE is the old file or the whole new one and
// FILE.bak is absent or the whole old file; a failed call ends in exit code
// 1 with a message that names the call, its file and its error and says
// which of these FILE and FILE.bak are.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "file_faults.h"
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"

namespace {

const SimHidDevice remote = {0x1234, 0x0001, 0x000C, 0x0001, 6, 1, {0x02}, 0};

const char* const fileName = "Fixture.CFG";
const std::string original = "; living room\r\n[USB KeyCodes]\r\nKey 1=1,1,2,1,1,0,01,0100\r\n"
                             "\r\n[HID Info]\r\nHID 1=Remote\r\n[Remote]\r\nUsage=1\r\n"
                             "UsagePage=C\r\nVendor ID=1234\r\nInput Button Report ID=2\r\n";
const std::string learnt = [] {
    std::string text = original;
    text.insert(text.find("\r\n\r\n[HID Info]") + 2, "Key 2=1,1,02,3,1,0,10,0110 ;Up\r\n");
    return text;
}();

std::string DllPath() {
    std::string tool = ToolPath();
    return tool.substr(0, tool.rfind('\\')) + "\\file_faults.dll";
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The words of a trace line: the call, then the file names.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0, end; at < line.size(); at = end + 1) {
        end = line.find(' ', at);
        end = end == std::string::npos ? line.size() : end;
        words.push_back(line.substr(at, end - at));
    }
    return words;
}

DWORD ErrorOf(const std::string& call) {
    for (const FileFault& f : fileFaults) {
        if (call == f.call)
            return f.error;
    }
    return 0;
}

// One run of learn --append with the DLL's instructions `at`: the result,
// the trace of the counted calls, and how many of them came before the
// prompt (the reading of the file that every command makes).
struct LearnRun {
    ToolResult result;
    std::vector<std::string> trace;
    size_t beforePrompt;
};

class LearnFaults : public ::testing::Test {
  protected:
    std::string folder, file, trace;
    int device = -1;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-learn-faults");
        file = folder + "\\" + fileName;
        trace = folder + "\\trace.txt";
        device = SimHid_AddDevice(&remote);
        SetEnvironmentVariableA(FILE_FAULTS_NAME, fileName);
        SetEnvironmentVariableA(FILE_FAULTS_TRACE, trace.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA(FILE_FAULTS_NAME, NULL);
        SetEnvironmentVariableA(FILE_FAULTS_TRACE, NULL);
        SetEnvironmentVariableA(FILE_FAULTS_AT, NULL);
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }

    LearnRun RunLearn(const std::string& at) {
        LearnRun run = {};
        DeleteFileA(trace.c_str());
        SetEnvironmentVariableA(FILE_FAULTS_AT, at.c_str());
        ToolProcess tool(
            ToolPath(),
            "learn \"" + file +
                "\" 1 --idle-zero --names Up --code 0110 --append --presses 1 --timeout 10",
            "", false, DllPath());
        EXPECT_TRUE(tool.started()) << at << ": the DLL was not loaded";
        if (tool.WaitForOutput("Press Up.", 10000)) {
            run.beforePrompt = Lines(ReadTextFile(trace)).size();
            const BYTE press[6] = {0x02, 0, 0, 0x10, 0, 0};
            EXPECT_EQ(1, SimHid_WriteReport(device, press, sizeof press)) << at;
        } else {
            ADD_FAILURE() << at << ": no prompt";
        }
        run.result = tool.Finish(10000);
        run.trace = Lines(ReadTextFile(trace));
        return run;
    }
};

TEST_F(LearnFaults, EveryFileCallFailsOrEndsTheProcess) {
    ASSERT_GE(device, 0);
    const std::string backup = file + ".bak", fresh = file + ".new";
    WriteTextFile(file, original);
    LearnRun clean = RunLearn("");
    ASSERT_EQ(0u, clean.result.exitCode) << clean.result.output << clean.result.errors;
    ASSERT_EQ(learnt, ReadTextFile(file));
    ASSERT_EQ(original, ReadTextFile(backup));
    ASSERT_FALSE(Exists(fresh));
    // The change's own calls, after those of the start; each kind the
    // write-through replacement makes is among them, so that a DLL that
    // missed an import cannot pass for a tool that makes fewer calls.
    std::string calls;
    for (size_t k = clean.beforePrompt; k < clean.trace.size(); k++)
        calls += clean.trace[k] + "\n";
    for (const char* kind :
         {"CreateFileW Fixture.CFG\n", "GetFileSize Fixture.CFG\n", "ReadFile Fixture.CFG\n",
          "CloseHandle Fixture.CFG\n", "CreateFileW Fixture.CFG.new\n",
          "WriteFile Fixture.CFG.new\n", "FlushFileBuffers Fixture.CFG.new\n",
          "CloseHandle Fixture.CFG.new\n", "MoveFileExW Fixture.CFG.new Fixture.CFG.bak\n",
          "MoveFileExW Fixture.CFG.new Fixture.CFG\n"})
        EXPECT_NE(std::string::npos, calls.find(kind)) << kind << "in\n" << calls;
    printf("%zu counted calls before the prompt, %zu of the change:\n%s", clean.beforePrompt,
           clean.trace.size() - clean.beforePrompt, calls.c_str());

    // The calls before the prompt are the readability test that every
    // command makes before it reads anything, and change nothing; the
    // table is the change's calls, from the first after the prompt.
    DWORD start = GetTickCount();
    int runs = 0, leftOver = 0;
    const std::string earlier = "; the backup of an earlier run\r\n";
    for (bool hadBackup : {false, true}) {
        // "stuck": the call fails, and so does the clean-up's delete of
        // FILE.new, as when a virus scanner holds the new file.
        for (const char* mode : {"fail", "stuck", "short", "exit"}) {
            for (size_t k = clean.beforePrompt + 1; k <= clean.trace.size(); k++) {
                const std::string& call = clean.trace[k - 1];
                std::vector<std::string> words = Words(call);
                bool transfer = words[0] == "ReadFile" || words[0] == "WriteFile";
                if (mode[1] == 'h' && !transfer)
                    continue;
                // Every run starts from the old file, with no backup or an
                // earlier run's; a FILE.new that an ended run left stays, as
                // after a crash.
                WriteTextFile(file, original);
                DeleteFileA(backup.c_str());
                if (hadBackup)
                    WriteTextFile(backup, earlier);
                std::string row = (mode[1] == 't' ? "fail" : mode) + (" " + std::to_string(k)) +
                                  (mode[1] == 't' ? "+" : "");
                std::string name = row + " (" + call + (hadBackup ? "), earlier backup" : ")");
                LearnRun run = RunLearn(row);
                runs++;
                const ToolResult& r = run.result;
                std::string diagnosis = name + "\n" + r.output + r.errors;
                ASSERT_GE(run.trace.size(), k) << diagnosis;
                std::string outcome = mode[1] == 'h' ? " short" : mode[0] == 'e' ? "" : " failed";
                EXPECT_EQ(call + outcome, run.trace[k - 1]) << diagnosis;

                std::string now = ReadTextFile(file), kept = ReadTextFile(backup);
                bool isOld = Exists(file) && now == original, isNew = now == learnt;
                bool backedUp = Exists(backup) && kept == original;
                EXPECT_TRUE(isOld || isNew) << diagnosis << "FILE is\n" << now;
                if (hadBackup)
                    EXPECT_TRUE(backedUp || kept == earlier) << diagnosis << "FILE.bak is\n"
                                                             << kept;
                else
                    EXPECT_TRUE(backedUp || !Exists(backup)) << diagnosis << "FILE.bak is\n"
                                                             << kept;
                EXPECT_TRUE(!isNew || backedUp) << diagnosis << ": the new file without its backup";
                if (mode[0] == 'e') {
                    EXPECT_EQ((DWORD)FILE_FAULTS_EXITED, r.exitCode) << diagnosis;
                    EXPECT_EQ(k, run.trace.size()) << diagnosis;
                    continue;
                }
                EXPECT_EQ(1u, r.exitCode) << diagnosis;
                // FILE.new is removed, or named as left over.
                std::string stuck = fresh + " is left over (DeleteFileW failed, error " +
                                    std::to_string(ErrorOf("DeleteFileW")) + ")";
                EXPECT_EQ(Exists(fresh), r.errors.find(stuck) != std::string::npos) << diagnosis;
                EXPECT_TRUE(mode[1] == 't' || !Exists(fresh)) << diagnosis;
                leftOver += Exists(fresh);
                // The call, each file it was made on, its error or the bytes
                // it moved, and what FILE and FILE.bak are.
                std::vector<std::string> expected;
                std::string first = folder + "\\" + words[1];
                if (mode[1] == 'h')
                    expected = {words[0] +
                                    (words[0] == "ReadFile" ? " read only " : " wrote only "),
                                " bytes of " + first};
                else if (words.size() > 2)
                    expected = {words[0] + " failed to move " + first + " over " + folder + "\\" +
                                words[2]};
                else
                    expected = {words[0] + " failed on " + first + " (error " +
                                std::to_string(ErrorOf(words[0])) + ")"};
                if (isOld)
                    expected.push_back(file + " is unchanged, and ");
                expected.push_back(backedUp ? backup + " holds a copy of it"
                                            : "no backup was made");
                for (const std::string& text : expected)
                    EXPECT_NE(std::string::npos, r.errors.find(text))
                        << name << ": no \"" << text << "\" in\n"
                        << r.errors;
            }
        }
    }
    EXPECT_GT(leftOver, 0) << "no clean-up failed";
    printf("%d runs in %lu ms\n", runs, (unsigned long)(GetTickCount() - start));
}

} // namespace
