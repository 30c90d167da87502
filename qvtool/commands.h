// The commands of qvtool. Each takes the arguments after its name (options
// already taken out by main.cpp into ToolOptions) and returns the exit code.
#pragma once
#include <stdint.h>

struct ToolOptions {
    uint32_t timeoutSeconds; // learn: give up after this long; 0 waits for ever
    uint32_t seconds;        // monitor: end by itself after this long; 0 runs until Ctrl+C
    bool idleZero;           // learn: compare with an all-zero report, not the first one
    const char* keyCode;     // learn: key code to write into the proposed line; null: KEYCODE
    const char* dllPath;     // monitor: the Quenvale.dll to host; null: the one beside qvtool
    bool strict;             // check: any problem makes the answer no
    bool noDevices;          // check: the file alone, its devices judged by their sections
    bool explain;            // try: why each definition of the device matches or not
    bool append;             // learn: add the accepted lines to FILE
    const char* names;       // learn: ","-separated names of the buttons to learn in turn
    const char* system;      // setup-keys: a system by Wine's version name; null: this one
    int servicePack;         // setup-keys with --as: service pack number; -1: the system's own
    bool mediaCenter;        // setup-keys with --as: a Media Center edition
    const char* language;    // setup-keys with --as: hexadecimal language id; null: this one's
};

int RunDevices(int argc, char** argv, const ToolOptions& options);
int RunCheck(int argc, char** argv, const ToolOptions& options);
int RunTry(int argc, char** argv, const ToolOptions& options);
int RunLearn(int argc, char** argv, const ToolOptions& options);
int RunMonitor(int argc, char** argv, const ToolOptions& options);
int RunSetupKeys(int argc, char** argv, const ToolOptions& options);

// True when `text` is a decimal number (digits only) of at most 9 digits;
// its value in `value`.
bool ReadDecimal(const char* text, uint32_t* value);
