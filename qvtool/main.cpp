// qvtool: the console tool that explains what Quenvale.dll and launcher.exe
// see, built from their own code. This file holds the usage text, the
// options and the dispatch to the commands.
#include <string.h>
#include "commands.h"
#include "output.h"
#include "../common/text.h"

static const char USAGE[] =
    "qvtool - shows what Quenvale.dll and launcher.exe see\n"
    "\n"
    "Usage:\n"
    "  qvtool devices [FILE]\n"
    "      The HID interfaces present, each as a device section to paste into\n"
    "      Quenvale.CFG; with FILE, what each of its devices binds to, or why not.\n"
    "  qvtool check [FILE] [--strict] [--no-devices]\n"
    "      Reads FILE as the library does and explains it: every key and device\n"
    "      entry, why one was dropped or ended its list, numbers that do not read\n"
    "      cleanly, names that are never read, definitions that can never fire or\n"
    "      fire together, the effective tables, the binding, a summary of the\n"
    "      problems, and whether the library would start (exit code 0) or not\n"
    "      (exit code 1). --strict: any problem gives exit code 1. --no-devices:\n"
    "      the file alone, as on a build machine: the interfaces present are not\n"
    "      looked at, and what depends on a device is judged by its section.\n"
    "  qvtool try [FILE] DEVICE BYTES... [/ BYTES...]... [--explain]\n"
    "      The key events that reports of device number DEVICE (the n of HID n)\n"
    "      would give. BYTES are hexadecimal bytes, e.g. 03 0D 00 00; \"/\" starts\n"
    "      the next report, and N: at the start of a report makes it and the\n"
    "      next ones reports of device N. Simulate KeyUp of the device is applied.\n"
    "      --explain: why each definition of the device matches or not.\n"
    "  qvtool learn [FILE] DEVICE [--timeout SECONDS] [--idle-zero] [--code HEX]\n"
    "               [--names NAME,NAME...] [--append]\n"
    "      Waits for a button press on DEVICE and proposes the Key n line that\n"
    "      matches it. DEVICE is a device number of FILE, or VID:PID in\n"
    "      hexadecimal as `devices` prints them (VID:PID:USAGEPAGE:USAGE picks one\n"
    "      interface of several). Hold nothing, then press: the first report is\n"
    "      taken as the idle report, unless --idle-zero compares with zero bytes.\n"
    "      The press is run through the file's definitions. --names learns one\n"
    "      button per name (the name goes into the remark; key codes count up\n"
    "      from --code); --append adds the lines to FILE (needs --code), keeping\n"
    "      FILE.bak.\n"
    "  qvtool monitor [FILE] [--seconds N] [--dll PATH]\n"
    "      Hosts Quenvale.dll with FILE and prints every report and key event until\n"
    "      Ctrl+C, or for N seconds (--seconds 0, like no --seconds, runs until\n"
    "      Ctrl+C). It closes any other hook window on this desktop.\n"
    "  qvtool setup-keys [INF] [--as NAME [--sp N] [--mce] [--language LANGID]]\n"
    "      The fifteen setup keys of this system (or of system NAME: win95, win98,\n"
    "      winme, nt40, win2k, winxp, win2003, vista, win7, win8, win81, win10;\n"
    "      LANGID in hexadecimal, e.g. 0x0407) in their order, the one INF answers\n"
    "      and the command line launcher.exe would start.\n"
    "  qvtool --version\n"
    "      The version of this build.\n"
    "\n"
    "FILE defaults to Quenvale.CFG beside qvtool.exe, INF to launcher.inf beside\n"
    "qvtool.exe. A FILE that is a decimal number is taken for DEVICE: write .\\12\n"
    "for a file of that name.\n"
    "Exit codes: 0 done (check: the library would start); 1 the answer is no\n"
    "(check, try, monitor: the library would not start, check --strict: or a\n"
    "problem stands; learn: no press; setup-keys:\n"
    "nothing would start; devices: the enumeration failed); 2 bad arguments, or a\n"
    "missing or unreadable file.\n";

// The ways of asking for help on Windows and elsewhere; no file, device
// or byte of a command is written so.
static bool IsHelp(const char* argument) {
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 ||
           strcmp(argument, "-?") == 0 || strcmp(argument, "/?") == 0;
}

static int ShowUsage(int exitCode) {
    Print("%s", USAGE);
    return exitCode;
}

bool ReadDecimal(const char* text, uint32_t* value) {
    uint32_t v = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || ++digits > 9)
            return false;
        v = v * 10 + (uint32_t)(*p - '0');
    }
    *value = v;
    return digits > 0;
}

// Takes the options out of argv (in place) and leaves the other arguments
// in their order; false, with a message, for an unknown option or a missing
// or bad value.
static bool TakeOptions(int* argc, char** argv, const char* allowed, ToolOptions* options) {
    int kept = 0;
    for (int i = 0; i < *argc; i++) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-') {
            char listed[32] = {};
            CopyText(listed, sizeof listed, a);
            AppendText(listed, sizeof listed, " ");
            if (strstr(allowed, listed) == NULL) {
                Complain("%s is not an option of this command (see qvtool --help)", a);
                return false;
            }
        }
        bool timeout = strcmp(a, "--timeout") == 0, seconds = strcmp(a, "--seconds") == 0;
        bool sp = strcmp(a, "--sp") == 0;
        if (timeout || seconds || sp) {
            uint32_t value = 0;
            if (i + 1 >= *argc || !ReadDecimal(argv[i + 1], &value) || (sp && value > 99)) {
                Complain(sp ? "%s needs a service pack number (0 to 99)"
                            : "%s needs a number of seconds",
                         a);
                return false;
            }
            if (sp)
                options->servicePack = (int)value;
            else
                (timeout ? options->timeoutSeconds : options->seconds) = value;
            i++;
        } else if (strcmp(a, "--dll") == 0 || strcmp(a, "--code") == 0 ||
                   strcmp(a, "--names") == 0 || strcmp(a, "--as") == 0 ||
                   strcmp(a, "--language") == 0) {
            if (i + 1 >= *argc) {
                Complain("%s needs a value", a);
                return false;
            }
            const char* value = argv[++i];
            switch (a[2]) {
            case 'd':
                options->dllPath = value;
                break;
            case 'c':
                options->keyCode = value;
                break;
            case 'n':
                options->names = value;
                break;
            case 'a':
                options->system = value;
                break;
            default:
                options->language = value;
                break;
            }
        } else if (strcmp(a, "--idle-zero") == 0) {
            options->idleZero = true;
        } else if (strcmp(a, "--strict") == 0) {
            options->strict = true;
        } else if (strcmp(a, "--no-devices") == 0) {
            options->noDevices = true;
        } else if (strcmp(a, "--explain") == 0) {
            options->explain = true;
        } else if (strcmp(a, "--append") == 0) {
            options->append = true;
        } else if (strcmp(a, "--mce") == 0) {
            options->mediaCenter = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return true;
}

struct Command {
    const char* name;
    int (*run)(int argc, char** argv, const ToolOptions& options);
    const char* options; // the options it takes, each followed by a blank
};

static const Command COMMANDS[] = {
    {"devices", RunDevices, ""},
    {"check", RunCheck, "--strict --no-devices "},
    {"try", RunTry, "--explain "},
    {"learn", RunLearn, "--timeout --idle-zero --code --names --append "},
    {"monitor", RunMonitor, "--seconds --dll "},
    {"setup-keys", RunSetupKeys, "--as --sp --mce --language "},
};

int main(int argc, char** argv) {
    if (argc < 2)
        return ShowUsage(EXIT_DONE);
    const char* name = argv[1];
    if (IsHelp(name) || strcmp(name, "help") == 0)
        return ShowUsage(EXIT_DONE);
    if (strcmp(name, "--version") == 0) {
        Print("qvtool %s\n", QV_VERSION);
        return EXIT_DONE;
    }
    for (const Command& command : COMMANDS) {
        if (strcmp(name, command.name) != 0)
            continue;
        int count = argc - 2;
        char** arguments = argv + 2;
        for (int i = 0; i < count; i++) {
            if (IsHelp(arguments[i]))
                return ShowUsage(EXIT_DONE);
        }
        ToolOptions options = {};
        options.servicePack = -1;
        if (!TakeOptions(&count, arguments, command.options, &options))
            return EXIT_BAD_INPUT;
        return command.run(count, arguments, options);
    }
    Complain("unknown command \"%s\"", name);
    return ShowUsage(EXIT_BAD_INPUT);
}
