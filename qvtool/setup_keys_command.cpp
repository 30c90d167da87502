// `qvtool setup-keys [INF]`: the launcher's own selection on this system,
// shown step by step: the platform texts, the fifteen candidate keys in the
// order they are tried, the one the INF file answers and the command line
// that launcher.exe would start.
#include <windows.h>
#include <string.h>
#include "command_line.h"
#include "config_file.h"
#include "explain.h"
#include "numbers.h"
#include "commands.h"
#include "files.h"
#include "output.h"
#include "own_paths.h"
#include "setup_select.h"
#include "setup_start.h"
#include "../common/text.h"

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
void PrintLauncherName(const char* infPath) {
    char name[TOOL_PATH_SIZE];
    CopyText(name, sizeof name, FileNameOf(infPath));
    char* dot = strrchr(name, '.');
    if (dot != NULL)
        *dot = '\0';
    if (lstrcmpiA(name, "launcher") != 0)
        Print("Note: launcher.exe reads the INF file of its own name; for this file it must be "
              "named %s.exe.\n",
              name);
}

// The mistakes of an INF file that the launcher passes over in silence: no
// section [Info], values that start with a backslash, keys that no system
// makes.
void PrintInfWarnings(const char* infPath) {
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
        GetPrivateProfileStringA("Info", k, NULL, value, sizeof value, infPath);
        if (value[0] == '\\')
            Print("Warning: the value of \"%s\" starts with a backslash; the launcher puts it "
                  "after its folder, which ends in one, so the path gets two.\n",
                  k);
        if (!SomeSystemMakesKey(k))
            Print("Warning: no system makes the key \"%s\", so it is never looked up. A key is "
                  "[family [major [minor [service pack]]]] [MCE] [language] Setup-File, "
                  "single blanks between.\n",
                  k);
    }
    FreeNames(keys);
}

// The system of --as, --sp, --mce and --language; false with a message
// for an unknown name or a bad language.
bool DescribeChosenPlatform(const ToolOptions& options, PlatformDescriptor* platform) {
    uint16_t language = GetSystemDefaultLangID();
    if (options.language != NULL) {
        const char* end = NULL;
        uint32_t id = ParseNumber(options.language, 16, &end);
        if (end == options.language || *end != '\0' || id > 0xFFFF) {
            Complain("--language needs a language id in hexadecimal, e.g. 0x0407");
            return false;
        }
        language = (uint16_t)id;
    }
    if (!DescribeNamedPlatform(options.system, options.servicePack, options.mediaCenter, language,
                               platform)) {
        Complain("\"%s\" is not a system qvtool knows: %s", options.system, NamedPlatformList);
        return false;
    }
    return true;
}

} // namespace

int RunSetupKeys(int argc, char** argv, const ToolOptions& options) {
    if (argc > 1)
        return Complain("setup-keys takes at most one INF file (see qvtool --help)");
    if (options.system == NULL &&
        (options.servicePack >= 0 || options.mediaCenter || options.language != NULL))
        return Complain("--sp, --mce and --language go with --as NAME");
    char path[TOOL_PATH_SIZE];
    if (!ResolveFile(argc == 1 ? argv[0] : NULL, "launcher.inf", path, sizeof path) ||
        !CheckReadable(path, "an INF file"))
        return EXIT_BAD_INPUT;
    // The launcher's own paths for a launcher beside this INF file, which
    // the launcher holds wide.
    MultiByteToWideChar(CP_ACP, 0, path, -1, InfPath, LAUNCHER_TEXT_SIZE);
    char folder[TOOL_PATH_SIZE];
    CopyText(folder, sizeof folder, path);
    folder[FileNameOf(path) - path] = '\0';
    MultiByteToWideChar(CP_ACP, 0, folder, -1, BaseFolder, LAUNCHER_TEXT_SIZE);
    Print("INF file: %s\n", path);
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

    Print("Keys in section [Info], in the order they are tried:\n");
    char keys[SETUP_KEY_CANDIDATE_COUNT][LAUNCHER_TEXT_SIZE];
    for (int i = 0; i < SETUP_KEY_CANDIDATE_COUNT; i++) {
        if (!BuildCandidateKey(&platform, i, keys[i], sizeof keys[i]))
            CopyText(keys[i], sizeof keys[i], "(too long)");
        int same = -1;
        for (int k = 0; k < i && same < 0; k++) {
            if (strcmp(keys[k], keys[i]) == 0)
                same = k;
        }
        char note[LAUNCHER_TEXT_SIZE + 32] = {};
        if (i == answered) {
            char value[LAUNCHER_TEXT_SIZE] = {};
            GetPrivateProfileStringA("Info", keys[i], NULL, value, sizeof value, path);
            CopyText(note, sizeof note, "<- answers: ");
            AppendText(note, sizeof note, value);
        } else if (i < walk.tried) {
            CopyText(note, sizeof note, "no value");
        } else {
            CopyText(note, sizeof note, "not tried");
        }
        if (same >= 0) {
            AppendText(note, sizeof note, " (same key as ");
            AppendDecimal(note, sizeof note, (uint32_t)same + 1);
            AppendText(note, sizeof note, ")");
        }
        Print("  %2d  %s    %s\n", i + 1, keys[i], note);
    }

    if (answered < 0) {
        Print("No key has a value: launcher.exe would start nothing.\n");
        return EXIT_NO;
    }
    if (result[0] == '\0') {
        Print("Key %d answers, but the launcher's folder and the value together are longer than "
              "%d characters: launcher.exe would start nothing (and tries no further key).\n",
              answered + 1, LAUNCHER_TEXT_SIZE - 1);
        return EXIT_NO;
    }
    // The folder and the value are the ANSI code page's, so the wide path
    // turns back whole.
    char setupPath[TOOL_PATH_SIZE] = {};
    WideCharToMultiByte(CP_ACP, 0, result, -1, setupPath, sizeof setupPath, NULL, NULL);
    SetupProgramPart part;
    wchar_t program[LAUNCHER_TEXT_SIZE] = {};
    char shown[TOOL_PATH_SIZE] = {};
    size_t folderLength = TextLength(BaseFolder);
    if (!FindSetupProgram(result, folderLength, SetupFileExists, NULL, &part) ||
        !CopySetupProgram(result, folderLength, &part, program, LAUNCHER_TEXT_SIZE)) {
        Print("Setup path: %s\nIts program part is not a file name (an unclosed or empty quote, "
              "or a quote inside it): launcher.exe would start nothing.\n",
              setupPath);
        return EXIT_NO;
    }
    WideCharToMultiByte(CP_ACP, 0, program, -1, shown, sizeof shown, NULL, NULL);
    Print("Setup program: %s%s\n", shown,
          SetupFileExists(NULL, program) ? "" : " (no such file beside the INF file yet)");
    if (result[part.optionsStart] != 0) {
        WideCharToMultiByte(CP_ACP, 0, result + part.optionsStart, -1, shown, sizeof shown, NULL,
                            NULL);
        Print("Options from the INF file:%s\n", shown);
    }
    wchar_t commandLine[COMMAND_LINE_SIZE];
    if (!ComposeCommandLine(commandLine, COMMAND_LINE_SIZE, result, folderLength, L"",
                            SetupFileExists, NULL)) {
        Print("The command line does not fit %d characters: launcher.exe would start nothing.\n",
              COMMAND_LINE_SIZE - 1);
        return EXIT_NO;
    }
    char line[COMMAND_LINE_SIZE * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, commandLine, -1, line, sizeof line, NULL, NULL);
    Print("Command line: %s<the arguments launcher.exe was given>\n", line);
    Print("Current folder: %s\n", folder);
    return EXIT_DONE;
}
