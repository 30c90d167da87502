// Runs qvtool.exe (beside the test program) as a child process with its
// output streams read through pipes, as an integrator's script would run it.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// The wide form of a UTF-8 text: the program, arguments and folder of a run
// are UTF-8, so that names beyond the ANSI code page reach the tool whole.
std::wstring WideFromUtf8(const std::string& text);

// qvtool.exe beside the test program.
std::string ToolPath();

struct ToolResult {
    DWORD exitCode;     // the tool's exit code; 259 when it did not end in time
    std::string output; // standard output
    std::string errors; // standard error
};

// A run in progress: started, its output readable while it runs.
class ToolProcess {
  public:
    // Runs `program` (a full path) with `arguments` from `directory` (empty:
    // this process's current folder), all three UTF-8. With `ownConsole`,
    // the tool gets a console of its own (its output still goes to the
    // pipes), so that SendCtrlC can reach it. With `injectedDll` (a full
    // path), that DLL is loaded into the tool before its first instruction;
    // a tool that cannot take it is ended, and started() is false.
    ToolProcess(const std::string& program, const std::string& arguments,
                const std::string& directory = "", bool ownConsole = false,
                const std::string& injectedDll = "");
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool started() const {
        return process_ != NULL;
    }
    // Reads output until it holds `text` or `timeoutMs` pass; true when found.
    bool WaitForOutput(const std::string& text, DWORD timeoutMs);
    // Waits for the end (at most `timeoutMs`, then ends the process) and
    // reads the rest.
    ToolResult Finish(DWORD timeoutMs);
    // Presses Ctrl+C in the tool's own console; true when the event went out.
    bool SendCtrlC();

  private:
    void ReadAvailable();
    HANDLE process_;
    DWORD processId_;
    HANDLE output_;
    HANDLE errors_;
    std::string outputText_;
    std::string errorText_;
};

// Runs qvtool with `arguments` to its end (10 s at most).
ToolResult RunTool(const std::string& arguments, const std::string& directory = "");

// The lines of `text` that hold `word` at the start after blanks.
std::vector<std::string> LinesStartingWith(const std::string& text, const char* const* words);

// The events of the lines of qvtool try (or send) in the form of the test
// host's ShowLog: "(100,1)(100,0)".
std::string ToolEvents(const std::string& output);
