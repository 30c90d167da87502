// `qvtool check [FILE]`: the configuration read by the library's own list
// readings, with every entry's fate explained as it is read, the effective
// key and device tables, the pitfalls the library passes over in silence,
// and whether the library would start with the file.
#include "check_parts.h"

using namespace check;

struct CheckOptions {
    bool strict; // any problem makes the answer no
};

static const OptionSpec CHECK_OPTIONS[] = {
    {"--strict", OPTION_FLAG, offsetof(CheckOptions, strict), "", "any problem gives exit code 1",
     NULL},
};

int RunCheck(int argc, char** argv, const CheckOptions& options) {
    if (argc > 1)
        return Complain("check takes at most one file (see qvtool --help)");
    wchar_t path[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "Quenvale.CFG", path, TOOL_PATH_SIZE))
        return EXIT_BAD_INPUT;
    if (!CheckReadable(path, "a configuration file"))
        return EXIT_BAD_INPUT;

    Print("Configuration file: %ls\n", path);
    static CheckContext context;
    ZeroMemory(&context, sizeof context);
    context.path = path;
    FileStart start = ReadFileStart(path);
    WarnUtf16(&context, &start);
    PrintSystem(&context);
    Print("\nKey definitions, as read from [USB KeyCodes]:\n");
    ConfigObserver observer = {&context, OnKeyEntry, OnDeviceEntry};
    static LoadedConfig config;
    bool starts = LoadConfig(path, &config, &observer);
    PrintKeyTable(&config);
    PrintDeviceTable(&config);
    static PresentBinding binding;
    PrintPresentBindings(&context, &config, &binding);
    int noDevice = PrintNoDevice(&context, &config);
    PrintNeverFiring(&context, &config, &binding);
    PrintSharedInterfaces(&context, &config, &binding);
    PrintSameReport(&context, &config, &binding);
    PrintSameKeyCode(&context, &config);
    PrintDuplicates(&context);
    PrintNearMisses(&context);
    PrintHashLines(&context, &start);
    FreeFileStart(&start);

    int problems = context.dropped + context.listsEnded + noDevice + context.neverFire +
                   context.unbound + context.warnings;
    if (problems == 0) {
        Print("\nNo problems found.\n");
    } else {
        char summary[EXPLAIN_SIZE] = {};
        struct Part {
            int count;
            const char* one;
            const char* many;
        } parts[] = {
            {context.dropped, "entry dropped", "entries dropped"},
            {context.listsEnded, "list ends early", "lists end early"},
            {noDevice, "device number that no HID n configures",
             "device numbers that no HID n configures"},
            {context.neverFire, "definition that can never fire",
             "definitions that can never fire"},
            {context.unbound, "device that no present interface fits",
             "devices that no present interface fits"},
            {context.warnings, "warning", "warnings"},
        };
        for (const Part& p : parts) {
            if (p.count == 0)
                continue;
            if (summary[0] != '\0')
                AppendText(summary, sizeof summary, ", ");
            AppendDecimal(summary, sizeof summary, (uint32_t)p.count);
            AppendText(summary, sizeof summary, " ");
            AppendText(summary, sizeof summary, p.count == 1 ? p.one : p.many);
        }
        Print("\n%d problem%s: %s.\n", problems, problems == 1 ? "" : "s", summary);
    }
    if (starts) {
        Print("The library would start with this file: %u key definition%s, %u device slot%s.\n",
              keyTable.count, keyTable.count == 1 ? "" : "s", config.devices.count,
              config.devices.count == 1 ? "" : "s");
    } else {
        Print("The library would not start with this file: %s.\n",
              keyTable.count == 0 ? "no key definition is accepted" : "no device slot is accepted");
    }
    if (!starts)
        return EXIT_NO;
    if (options.strict && problems > 0) {
        Print("--strict: the problems above make the answer no.\n");
        return EXIT_NO;
    }
    return EXIT_DONE;
}

static int CheckCommand(int argc, char** argv) {
    CheckOptions options = {};
    if (!TakeOptions(CHECK_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunCheck(argc, argv, options);
}

const CommandSpec CHECK_COMMAND = {
    "check",
    "[FILE]",
    "      Reads FILE as the library does and explains it: every key and device\n"
    "      entry, why one was dropped or ended its list, numbers that do not read\n"
    "      cleanly, names that are never read, definitions that can never fire or\n"
    "      fire together, the effective tables, the binding, a summary of the\n"
    "      problems, and whether the library would start (exit code 0) or not\n"
    "      (exit code 1).\n",
    CHECK_OPTIONS,
    (int)(sizeof CHECK_OPTIONS / sizeof CHECK_OPTIONS[0]),
    CheckCommand,
};
