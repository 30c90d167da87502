// The commands of qvtool. Each command's file holds its usage text, its
// option table and the record its options go into; main.cpp lists the
// commands, and usage.cpp takes a command's options out of its arguments
// and prints the usage, both from the tables. A new command is one file
// with its CommandSpec and one row in main.cpp's list.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum OptionKind {
    OPTION_FLAG,         // no value; sets a bool
    OPTION_TEXT,         // the next argument, whatever it is; a const char*
    OPTION_SECONDS,      // a decimal number of at most 9 digits; a uint32_t
    OPTION_SERVICE_PACK, // a decimal number of 0 to 99; an int
    OPTION_PRESSES,      // a decimal number of at least 1 (learn bounds it); a uint32_t
};

struct OptionSpec {
    const char* name;   // as written: "--timeout"
    OptionKind kind;    // the value it takes
    size_t field;       // offsetof its value in the command's option record
    const char* value;  // the value's name in the usage ("SECONDS"); "" for a flag
    const char* help;   // its line in the usage
    const char* within; // the option it goes with in the synopsis ("--as"), or null
};

struct CommandSpec {
    const char* name;      // "check"
    const char* arguments; // the synopsis before the options: "[FILE]"
    const char* text;      // what it does: lines of the usage, each indented by six blanks
    const OptionSpec* options;
    int optionCount;
    // Runs the command on the arguments after its name; the exit code.
    int (*run)(int argc, char** argv);
};

extern const CommandSpec DEVICES_COMMAND;
extern const CommandSpec CHECK_COMMAND;
extern const CommandSpec TRY_COMMAND;
extern const CommandSpec SEND_COMMAND;
extern const CommandSpec LEARN_COMMAND;
extern const CommandSpec MONITOR_COMMAND;
extern const CommandSpec SETUP_KEYS_COMMAND;

// Takes the options of `command` out of argv (in place) into `record`, the
// command's option record, and leaves the other arguments in their order;
// false, with a message, for an unknown option or a missing or bad value.
// A later option of the same name wins.
bool TakeOptions(const CommandSpec& command, int* argc, char** argv, void* record);

// The usage with the commands given; `whole` adds the tool's own lines
// (--help, --version).
void PrintUsage(const CommandSpec* const* commands, int count, bool whole);

// True when `text` is a decimal number (digits only) of at most 9 digits;
// its value in `value`.
bool ReadDecimal(const char* text, uint32_t* value);
