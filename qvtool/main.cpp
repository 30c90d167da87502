// qvtool: the console tool that explains what Quenvale.dll and launcher.exe
// see, built from their own code. This file holds the list of commands and
// the dispatch to them; each command's file holds its usage and options.
#include <string.h>
#include "commands.h"
#include "output.h"

// In the order of the usage.
static const CommandSpec* const COMMANDS[] = {
    &DEVICES_COMMAND, &CHECK_COMMAND,   &TRY_COMMAND,        &SEND_COMMAND,
    &LEARN_COMMAND,   &MONITOR_COMMAND, &SETUP_KEYS_COMMAND,
};
static const int COMMAND_COUNT = (int)(sizeof COMMANDS / sizeof COMMANDS[0]);

// The ways of asking for help on Windows and elsewhere; no file, device
// or byte of a command is written so.
static bool IsHelp(const char* argument) {
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
           strcmp(argument, "-?") == 0 || strcmp(argument, "/?") == 0;
}

int main(int argc, char** argv) {
    if (argc < 2 || IsHelp(argv[1]) || strcmp(argv[1], "help") == 0) {
        PrintUsage(COMMANDS, COMMAND_COUNT, true);
        return EXIT_DONE;
    }
    const char* name = argv[1];
    if (strcmp(name, "--version") == 0) {
        Print("qvtool %s\n", QV_VERSION);
        return EXIT_DONE;
    }
    for (const CommandSpec* command : COMMANDS) {
        if (strcmp(name, command->name) != 0)
            continue;
        for (int i = 2; i < argc; i++) {
            if (IsHelp(argv[i])) {
                PrintUsage(&command, 1, false);
                return EXIT_DONE;
            }
        }
        return command->run(argc - 2, argv + 2);
    }
    Complain("unknown command \"%s\"", name);
    PrintUsage(COMMANDS, COMMAND_COUNT, true);
    return EXIT_BAD_INPUT;
}
