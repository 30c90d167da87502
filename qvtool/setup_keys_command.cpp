// `qvtool setup-keys [INF]`: the launcher's own selection on this system,
// shown step by step: the platform texts, the fifteen candidate keys in the
// order they are tried, the one the INF file answers and the command line
// that launcher.exe would start.
#include <windows.h>
#include <string.h>
#include "command_line.h"
#include "config_file.h"
#include "explain.h"
#include "core/numbers.h"
#include "commands.h"
#include "files.h"
#include "output.h"
#include "own_paths.h"
#include "paths.h"
#include "setup_select.h"
#include "setup_start.h"
#include "wide_calls.h"
#include "../common/text.h"

struct SetupKeysOptions {
    const char* system;   // a system by Wine's version name; null: this one
    int servicePack;      // with --as: service pack number; -1: the system's own
    bool mediaCenter;     // with --as: a Media Center edition
    const char* language; // with --as: hexadecimal language id; null: this one's
};

static const OptionSpec SETUP_KEYS_OPTIONS[] = {
    {"--as", OPTION_TEXT, offsetof(SetupKeysOptions, system), "NAME",
     "as system NAME: win95, win98, winme, nt40, win2k, winxp, win2003, vista, win7, win8, "
     "win81, win10",
     NULL},
    {"--sp", OPTION_SERVICE_PACK, offsetof(SetupKeysOptions, servicePack), "N",
     "with service pack N (0 to 99; 0: none)", "--as"},
    {"--mce", OPTION_FLAG, offsetof(SetupKeysOptions, mediaCenter), "", "as a Media Center edition",
     "--as"},
    {"--language", OPTION_TEXT, offsetof(SetupKeysOptions, language), "LANGID",
     "in the language of LANGID, in hexadecimal (e.g. 0x0407)", "--as"},
};

namespace {

struct Walk {
    int tried; // candidates looked up so far
};

bool LookupAndCount(void* context, const SetupKeyParts* parts, wchar_t* result) {
    ((Walk*)context)->tried++;
    return LookupSetupFile(parts, result);
}

void PrintPlatform(const PlatformDescriptor& p) {
    Print("System: %s %s %s, service pack \"%s\", Media Center %s\n", p.familyName, p.majorText,
          p.minorText, p.servicePackText, p.mediaCenter ? "yes (every key carries MCE)" : "no");
    Print("Language: \"%s\" (specific), \"%s\" (generic)\n", p.specificLanguage, p.genericLanguage);
}

// The launcher reads the INF file of its own name.
void PrintLauncherName(const wchar_t* infPath) {
    wchar_t name[TOOL_PATH_SIZE];
    CopyText(name, TOOL_PATH_SIZE, FileNameOf(infPath));
    long dot = FindLastChar(name, L'.');
    if (dot >= 0)
        name[dot] = 0;
    if (lstrcmpiW(name, L"launcher") != 0)
        Print("Note: launcher.exe reads the INF file of its own name; for this file it must be "
              "named %ls.exe.\n",
              name);
}

// The mistakes of an INF file that the launcher passes over in silence: no
// section [Info], values that start with a backslash, keys that no system
// makes.
void PrintInfWarnings(const wchar_t* infPath) {
    if (!SectionHasKeys(infPath, "Info")) {
        Print("Warning: the file has no section [Info] (or it is empty), the only section the "
              "launcher reads.\n");
        char* sections = ReadSectionNames(infPath);
        static const char* const info[1] = {"Info"};
        for (const char* n = sections; n != NULL && *n != '\0'; n += TextLength(n) + 1) {
            if (NearestName(n, info, 1) == 0)
                Print("  The file has [%s], a different name.\n", n);
        }
        FreeNames(sections);
        return;
    }
    char* keys = ReadKeyNames(infPath, "Info");
    for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
        char value[LAUNCHER_TEXT_SIZE] = {};
        ReadProfileValue((void*)infPath, "Info", k, value, sizeof value);
        if (value[0] == '\\')
            Print("Warning: the value of \"%s\" starts with a backslash; the launcher puts it "
                  "after its folder, which ends in one, so the path gets two.\n",
                  k);
        uint32_t major = 0, minor = 0;
        if (!SomeSystemMakesKey(k))
            Print("Warning: no system makes the key \"%s\", so it is never looked up. A key is "
                  "[family [major [minor [service pack]]]] [MCE] [language] Setup-File, "
                  "single blanks between.\n",
                  k);
        else if (NeedsManifestVersion(k, &major, &minor))
            Print("Warning: no system reports version %u.%u to launcher.exe, so the key \"%s\" is "
                  "never looked up: a system reports versions above 6.2 only to a program whose "
                  "compatibility manifest names them, and launcher.exe has none. Windows 8.1, 10 "
                  "and later report 6.2 to it (keys \"WinNT 6 2 ...\", which Windows 8 gets "
                  "too).\n",
                  major, minor, k);
    }
    FreeNames(keys);
}

// The system of --as, --sp, --mce and --language; false with a message
// for an unknown name or a bad language.
bool DescribeChosenPlatform(const SetupKeysOptions& options, PlatformDescriptor* platform) {
    uint16_t language = GetSystemDefaultLangID();
    if (options.language != NULL) {
        // A number begins with a decimal digit: "de" is a language's code,
        // not the id 0xDE.
        const char* text = options.language;
        const char* end = NULL;
        uint32_t id = ParseNumber(text, 16, &end);
        if (text[0] < '0' || text[0] > '9' || *end != '\0' || id > 0xFFFF) {
            Complain("--language needs a language id in hexadecimal, e.g. 0x0407 for German, "
                     "not \"%s\" (a number that begins with a letter needs 0x)",
                     text);
            return false;
        }
        language = (uint16_t)id;
    }
    if (!DescribeNamedPlatform(options.system, options.servicePack, options.mediaCenter, language,
                               platform)) {
        Complain("\"%s\" is not a system qvtool knows: %s", options.system, NamedPlatformList);
        return false;
    }
    if (options.mediaCenter && platform->mediaCenter == 0)
        Print("Warning: --mce does not apply to %s (version %s.%s): the launcher sets MCE only "
              "on versions 5.1 and later whose minor version is 1 or more, so no key carries "
              "it.\n",
              options.system, platform->majorText, platform->minorText);
    if (platform->specificLanguage[0] == '\0') {
        Print(platform->genericLanguage[0] == '\0'
                  ? "Note: language 0x%04X has no name in the launcher's tables, so no key "
                    "carries a language: keys 1 to 10 are the keys without one.\n"
                  : "Note: language 0x%04X has the generic name but no specific one, so each "
                    "key that would carry the specific name carries no language.\n",
              language);
    }
    return true;
}

// The value of `key` as the file writes it: the section's lines keep the
// quotes that the value reader drops. False when no line has the key.
bool ReadWrittenValue(const char* key, wchar_t* written, size_t size) {
    static wchar_t lines[32768]; // the most a section read returns on every system
    if (GetPrivateProfileSectionW(L"Info", lines, sizeof lines / sizeof lines[0], InfPath) == 0)
        return false;
    wchar_t wideKey[LAUNCHER_TEXT_SIZE] = {};
    MultiByteToWideChar(CP_ACP, 0, key, -1, wideKey, LAUNCHER_TEXT_SIZE);
    size_t keyLength = TextLength(wideKey);
    // The first line of the key answers, as for the value reader.
    for (const wchar_t* l = lines; *l != 0; l += TextLength(l) + 1) {
        if (TextLength(l) > keyLength && l[keyLength] == L'=' &&
            CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, l, (int)keyLength, wideKey,
                           (int)keyLength) == CSTR_EQUAL)
            return CopyText(written, size, l + keyLength + 1);
    }
    return false;
}

// The INI reader drops a pair of quotes (" or ') that opens and ends the
// whole value as written; say so. True when it did.
bool PrintDroppedQuotes(const char* key, const wchar_t* value) {
    wchar_t written[LAUNCHER_TEXT_SIZE + 2] = {};
    size_t length = 0;
    if (ReadWrittenValue(key, written, sizeof written / sizeof written[0]))
        length = TextLength(written);
    if (length < 2 || (written[0] != L'"' && written[0] != L'\'') ||
        written[length - 1] != written[0])
        return false;
    Print("Note: the value begins and ends with a quote, and the INI reader drops that pair: "
          "launcher.exe reads %ls\n",
          value);
    return true;
}

// How the launcher read the program of the value, as FindSetupProgram
// reports it: whether a first quote that closes a name was taken as the
// end of the program, and why. `dropped`: the note above was printed.
void PrintProgramReading(const SetupProgramPart& part, bool dropped, const wchar_t* value) {
    const char* lead = dropped ? "  " : "Note: ";
    switch (part.reading) {
    case READING_LONGEST:
        if (dropped)
            Print("%sNo quote is left to mark the program, so the longest-name rule applies: the "
                  "longest part that ends before a blank and names a file is the program.\n",
                  lead);
        break;
    case READING_OPENING_QUOTE:
        break;
    case READING_LONGEST_KEPT:
        // Options such as /v" /qn" are no quoted program; say nothing of
        // quotes unless the file wrote some around the value.
        if (dropped)
            Print("%sIts first quote could end a quoted program's name, but the longest-name "
                  "rule names an existing program and the name up to that quote is none: "
                  "launcher.exe keeps the longest-name rule.\n",
                  lead);
        break;
    case READING_DROPPED_NO_PROGRAM:
    case READING_DROPPED_CUT_NAME:
    case READING_DROPPED_MISSING_NAME:
        if (ClassifyValueQuotes(value) == QUOTES_UNPAIRED)
            break; // said with the refusal
        Print("%sIts first quote ends the program's name: launcher.exe takes the program up to "
              "it, as written, and passes the options on with the dropped quote at their end%s\n",
              lead,
              part.reading == READING_DROPPED_CUT_NAME
                  ? " (the longest-name rule would stop at a blank inside that name, at a "
                    "shorter program)."
              : part.reading == READING_DROPPED_MISSING_NAME
                  ? " (the word before that quote is no option, so it ends a quoted name; the "
                    "shorter program that the longest-name rule would find is no stand-in for "
                    "it)."
                  : " (the longest-name rule names no existing program here).");
        break;
    }
}

// The program, judged by the launcher's rule: a name without "." is found
// with ".exe" added.
void PrintSetupProgram(const wchar_t* program) {
    bool exeAdded = false;
    bool found = NamesProgramFile(program, TextLength(program), SetupFileExists, NULL, &exeAdded);
    Print("Setup program: %ls%s\n", program,
          !found     ? " (no such file beside the INF file yet)"
          : exeAdded ? " (the system adds \".exe\" to the name, as launcher.exe finds it)"
                     : "");
}

} // namespace

int RunSetupKeys(int argc, char** argv, const SetupKeysOptions& options) {
    if (argc > 1)
        return Complain("setup-keys takes at most one INF file (see qvtool --help)");
    if (options.system == NULL &&
        (options.servicePack >= 0 || options.mediaCenter || options.language != NULL))
        return Complain("--sp, --mce and --language go with --as NAME");
    wchar_t path[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "launcher.inf", path, TOOL_PATH_SIZE) ||
        !CheckReadable(path, "an INF file"))
        return EXIT_BAD_INPUT;
    // The launcher's own paths for a launcher beside this INF file.
    static_assert((int)TOOL_PATH_SIZE <= (int)LAUNCHER_TEXT_SIZE,
                  "the launcher's paths hold the tool's");
    CopyText(InfPath, LAUNCHER_TEXT_SIZE, path);
    wchar_t folder[TOOL_PATH_SIZE];
    CopyText(folder, TOOL_PATH_SIZE, path);
    folder[FileNameOf(path) - path] = 0;
    CopyText(BaseFolder, LAUNCHER_TEXT_SIZE, folder);
    Print("INF file: %ls\n", path);
    PrintLauncherName(path);
    PrintInfWarnings(path);

    PlatformDescriptor platform;
    if (options.system != NULL) {
        if (!DescribeChosenPlatform(options, &platform))
            return EXIT_BAD_INPUT;
        Print("As system %s, not this one:\n", options.system);
    } else if (!DescribeRunningPlatform(&platform)) {
        Print("The version query failed or the platform is neither Windows nor WinNT: "
              "launcher.exe would start nothing.\n");
        return EXIT_NO;
    }
    PrintPlatform(platform);

    Walk walk = {0};
    wchar_t result[LAUNCHER_TEXT_SIZE] = {};
    int answered = TrySetupCandidates(&platform, LookupAndCount, &walk, result);

    // The answering value as the launcher reads it, wide, so that a Unicode
    // INF file's names are shown whole.
    wchar_t value[LAUNCHER_TEXT_SIZE] = {};
    char keys[SETUP_KEY_CANDIDATE_COUNT][LAUNCHER_TEXT_SIZE];
    Print("Keys in section [Info], in the order they are tried:\n");
    for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++) {
        if (!BuildCandidateKey(&platform, i, keys[i], sizeof keys[i]))
            CopyText(keys[i], sizeof keys[i], "(too long)");
        int same = -1;
        for (int k = 0; k < i && same < 0; k++) {
            if (strcmp(keys[k], keys[i]) == 0)
                same = k;
        }
        char sameKey[32] = {};
        if (same >= 0) {
            CopyText(sameKey, sizeof sameKey, " (same key as ");
            AppendDecimal(sameKey, sizeof sameKey, (uint32_t)same + 1);
            AppendText(sameKey, sizeof sameKey, ")");
        }
        if (i == answered) {
            wchar_t key[LAUNCHER_TEXT_SIZE] = {};
            MultiByteToWideChar(CP_ACP, 0, keys[i], -1, key, LAUNCHER_TEXT_SIZE);
            GetInfString(L"Info", key, value, LAUNCHER_TEXT_SIZE, InfPath);
            Print("  %2d  %s    <- answers: %ls%s\n", i + 1, keys[i], value, sameKey);
        } else {
            Print("  %2d  %s    %s%s\n", i + 1, keys[i], i < walk.tried ? "no value" : "not tried",
                  sameKey);
        }
    }

    if (answered < 0) {
        Print("No key has a value: launcher.exe would start nothing.\n");
        return EXIT_NO;
    }
    if (ShownByCodeUnits(value))
        Print("(<U+...>: the UTF-16 code units of characters that neither the ANSI code page %u "
              "nor this output can show; launcher.exe reads them whole from a Unicode INF "
              "file.)\n",
              GetACP());
    bool dropped = PrintDroppedQuotes(keys[answered], value);
    if (result[0] == '\0') {
        Print("Key %d answers, but the launcher's folder and the value together are longer than "
              "%d characters: launcher.exe would start nothing (and tries no further key).\n",
              answered + 1, LAUNCHER_TEXT_SIZE - 1);
        return EXIT_NO;
    }
    SetupProgramPart part;
    wchar_t program[LAUNCHER_TEXT_SIZE] = {};
    size_t folderLength = TextLength(BaseFolder);
    bool found = FindSetupProgram(result, folderLength, SetupFileExists, NULL, &part);
    PrintProgramReading(part, dropped, value);
    if (!found || !CopySetupProgram(result, folderLength, &part, program, LAUNCHER_TEXT_SIZE)) {
        Print("Setup path: %ls\n", result);
        Print((part.reading == READING_DROPPED_NO_PROGRAM ||
               part.reading == READING_DROPPED_CUT_NAME ||
               part.reading == READING_DROPPED_MISSING_NAME) &&
                      ClassifyValueQuotes(value) == QUOTES_UNPAIRED
                  ? "Its first quote ends the program's name, as when the INI reader has dropped "
                    "a pair of quotes around the whole value, but the quotes after it do not "
                    "pair up: no shorter name may end inside those quotes, and launcher.exe "
                    "would start nothing.\n"
                  : "Its program part is not a file name (an unclosed or empty quote, or a quote "
                    "inside it): launcher.exe would start nothing.\n");
        return EXIT_NO;
    }
    PrintSetupProgram(program);
    wchar_t optionsText[LAUNCHER_TEXT_SIZE + 1] = {};
    if (CopySetupOptions(result, &part, optionsText, LAUNCHER_TEXT_SIZE + 1) &&
        optionsText[0] != 0) {
        Print("Options from the INF file:%ls\n", optionsText);
    }
    wchar_t commandLine[COMMAND_LINE_SIZE];
    if (!ComposeCommandLine(commandLine, COMMAND_LINE_SIZE, result, folderLength, L"",
                            SetupFileExists, NULL)) {
        Print("The command line does not fit %d characters: launcher.exe would start nothing.\n",
              COMMAND_LINE_SIZE - 1);
        return EXIT_NO;
    }
    Print("Command line: %ls<the arguments launcher.exe was given>\n", commandLine);
    Print("Current folder: %ls\n", folder);
    return EXIT_DONE;
}

static int SetupKeysCommand(int argc, char** argv) {
    SetupKeysOptions options = {};
    options.servicePack = -1;
    if (!TakeOptions(SETUP_KEYS_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunSetupKeys(argc, argv, options);
}

const CommandSpec SETUP_KEYS_COMMAND = {
    "setup-keys",
    "[INF]",
    "      The fifteen setup keys of this system (or of system NAME) in their\n"
    "      order, the one INF answers and the command line launcher.exe would\n"
    "      start.\n",
    SETUP_KEYS_OPTIONS,
    (int)(sizeof SETUP_KEYS_OPTIONS / sizeof SETUP_KEYS_OPTIONS[0]),
    SetupKeysCommand,
};
