// A command's options and the usage, both from the commands' tables
// (commands.h), so that what the usage names is what the tool takes.
#include <string.h>
#include "commands.h"
#include "output.h"
#include "../common/text.h"

namespace {

// No line of the usage is wider; the README's copy is held to it.
enum { USAGE_WIDTH = 79 };
// Where an option's help starts in its line.
enum { HELP_COLUMN = 28 };

// Printed as it stands, like the other fixed texts here: nothing wraps it, so its lines must be
// kept within USAGE_WIDTH by hand.
const char TITLE[] = "qvtool - shows what Quenvale.dll and launcher.exe see\n"
                     "\n"
                     "Usage:\n";

const char TOOL_LINES[] =
    "  qvtool --help\n"
    "      This text (also -h, -? and /?); after a command, that command's usage.\n"
    "  qvtool --version\n"
    "      The version of this build.\n";

// The leading newline leaves a blank line after the last command or the tool's own lines,
// whichever comes before it.
const char NOTES[] =
    "\n"
    "FILE defaults to Quenvale.CFG beside qvtool.exe, INF to launcher.inf beside\n"
    "qvtool.exe. A FILE that is a decimal number is taken for DEVICE: write .\\12\n"
    "for a file of that name.\n"
    "Exit codes: 0 done (check: the library would start); 1 the answer is no\n"
    "(check, try, monitor: the library would not start, check --strict: or a\n"
    "problem stands; send: nothing or not all was sent; learn: no press;\n"
    "setup-keys: nothing would start; devices: the enumeration failed); 2 bad\n"
    "arguments, or a missing or unreadable file.\n";

// Text laid out in lines of at most USAGE_WIDTH characters: a piece that
// does not fit the line starts the next one, indented by `indent`.
struct Lines {
    char text[2048];
    size_t lineStart; // where the current line starts in text
    size_t indent;    // blanks before a continued line
};

void StartLines(Lines* l, const char* first, size_t indent) {
    CopyText(l->text, sizeof l->text, first);
    l->lineStart = 0;
    l->indent = indent;
}

// `piece` after a blank, or on the next line.
void AddPiece(Lines* l, const char* piece) {
    // The 1 in the test is the blank before the piece: on a line of 70 characters a piece of 8
    // gives 79 and stays, one of 9 gives 80 and moves down. A piece is never split, so it should
    // fit in USAGE_WIDTH less the indent.
    size_t at = TextLength(l->text);
    if (at - l->lineStart + 1 + TextLength(piece) > USAGE_WIDTH) {
        AppendText(l->text, sizeof l->text, "\n");
        // The new line starts just past the newline, so the indent counts toward its width when
        // the next piece is measured.
        l->lineStart = at + 1;
        for (size_t i = 0; i < l->indent; i++)
            AppendText(l->text, sizeof l->text, " ");
    } else {
        AppendText(l->text, sizeof l->text, " ");
    }
    AppendText(l->text, sizeof l->text, piece);
}

// `text` word by word.
void AddWords(Lines* l, const char* text) {
    char word[USAGE_WIDTH + 1];
    const char* p = text;
    while (*p != '\0') {
        size_t n = 0;
        while (p[n] != '\0' && p[n] != ' ')
            n++;
        // The size n + 1 ends the copy after the word's n characters, although the text goes on; a
        // word wider than USAGE_WIDTH is cut to the buffer.
        CopyText(word, n + 1 < sizeof word ? n + 1 : sizeof word, p);
        AddPiece(l, word);
        p += n;
        while (*p == ' ')
            p++;
    }
}

// "--as NAME" or "--mce".
void AppendOptionName(char* text, size_t size, const OptionSpec& o) {
    AppendText(text, size, o.name);
    if (o.value[0] != '\0') {
        AppendText(text, size, " ");
        AppendText(text, size, o.value);
    }
}

// "[--as NAME [--sp N] [--mce]]": the option with those that go with it.
void AppendOptionGroup(char* text, size_t size, const CommandSpec& c, const OptionSpec& o) {
    AppendText(text, size, "[");
    AppendOptionName(text, size, o);
    // Nested options are found by name in the same table and recurse, so their place in the table
    // sets only their order within the brackets.
    for (int i = 0; i < c.optionCount; i++) {
        const OptionSpec& inner = c.options[i];
        if (inner.within != NULL && strcmp(inner.within, o.name) == 0) {
            AppendText(text, size, " ");
            AppendOptionGroup(text, size, c, inner);
        }
    }
    AppendText(text, size, "]");
}

void PrintCommand(const CommandSpec& c) {
    static Lines lines;
    char first[USAGE_WIDTH + 1] = "  qvtool ";
    AppendText(first, sizeof first, c.name);
    // Continued lines align with the first argument: "  qvtool try" is 12 characters, so with the
    // blank after it they are indented by 13.
    StartLines(&lines, first, TextLength(first) + 1);
    if (c.arguments[0] != '\0')
        AddPiece(&lines, c.arguments);
    for (int i = 0; i < c.optionCount; i++) {
        // An option that goes with another is already inside that one's group; the loop below
        // still gives it a help line of its own.
        if (c.options[i].within != NULL)
            continue;
        char group[256] = {};
        AppendOptionGroup(group, sizeof group, c, c.options[i]);
        AddPiece(&lines, group);
    }
    // No newline is added after the command's text, so the text must end with one or the first
    // option would run on in its last line.
    Print("%s\n%s", lines.text, c.text);
    for (int i = 0; i < c.optionCount; i++) {
        // The name is padded to 27 characters and AddPiece's blank makes 28: "      --explain" is
        // 15 long and gets 12 blanks. A longer name gets no padding, and its help follows after
        // one blank.
        char left[HELP_COLUMN + USAGE_WIDTH] = "      ";
        AppendOptionName(left, sizeof left, c.options[i]);
        // AddWords puts a blank before the first word too.
        while (TextLength(left) < HELP_COLUMN - 1)
            AppendText(left, sizeof left, " ");
        StartLines(&lines, left, HELP_COLUMN);
        AddWords(&lines, c.options[i].help);
        Print("%s\n", lines.text);
    }
}

// Only the exact name matches, so a value joined on with "=" is not recognised; values are
// separate arguments.
const OptionSpec* FindOption(const CommandSpec& command, const char* name) {
    for (int i = 0; i < command.optionCount; i++) {
        if (strcmp(command.options[i].name, name) == 0)
            return &command.options[i];
    }
    return NULL;
}

} // namespace

void PrintUsage(const CommandSpec* const* commands, int count, bool whole) {
    Print("%s", TITLE);
    for (int i = 0; i < count; i++)
        PrintCommand(*commands[i]);
    if (whole)
        Print("%s", TOOL_LINES);
    Print("%s", NOTES);
}

bool ReadDecimal(const char* text, uint32_t* value) {
    uint32_t v = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        // Nine digits at most keep the value, up to 999999999, within 32 bits without an overflow
        // test. Leading zeros count as digits, and ReadTriedReports takes a first argument refused
        // here for its FILE.
        if (*p < '0' || *p > '9' || ++digits > 9)
            return false;
        v = v * 10 + (uint32_t)(*p - '0');
    }
    *value = v;
    return digits > 0;
}

// Moves the arguments that are not options to the front of argv and writes option values into
// `record`, which must be the struct whose offsets the command's table holds. Fields of options
// not given stay untouched, so the caller sets the defaults first, as TryCommand does with `= {}`.
// When an option is repeated, the last one counts.
bool TakeOptions(const CommandSpec& command, int* argc, char** argv, void* record) {
    int kept = 0;
    for (int i = 0; i < *argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] != '-') {
            // `kept` never passes `i`, so nothing unread is overwritten: `1 --explain 03` becomes
            // `1 03` with a count of 2. Arguments with a single dash are kept too.
            argv[kept++] = argv[i];
            continue;
        }
        const OptionSpec* o = FindOption(command, a);
        if (o == NULL) {
            Complain("%s is not an option of this command (see qvtool --help)", a);
            return false;
        }
        // The kind alone decides the type written at this offset, so it must agree with the
        // field's: bool, const char*, int for a service pack, uint32_t for seconds and presses.
        char* field = (char*)record + o->field;
        switch (o->kind) {
        case OPTION_FLAG:
            *(bool*)field = true;
            break;
        case OPTION_TEXT:
            // The next argument is taken whatever it looks like, even with a leading "--". The
            // field points into argv's string and owns no copy.
            if (i + 1 >= *argc) {
                Complain("%s needs a value", a);
                return false;
            }
            *(const char**)field = argv[++i];
            break;
        case OPTION_SECONDS:
        case OPTION_SERVICE_PACK:
        case OPTION_PRESSES: {
            bool sp = o->kind == OPTION_SERVICE_PACK, presses = o->kind == OPTION_PRESSES;
            uint32_t value = 0;
            // Zero is accepted for seconds and for a service pack, but not for presses.
            if (i + 1 >= *argc || !ReadDecimal(argv[i + 1], &value) || (sp && value > 99) ||
                (presses && value == 0)) {
                Complain(sp      ? "%s needs a service pack number (0 to 99)"
                         : presses ? "%s needs a number of presses"
                                 : "%s needs a number of seconds",
                         a);
                return false;
            }
            if (sp)
                *(int*)field = (int)value;
            else
                *(uint32_t*)field = value;
            // Steps over the value, which would otherwise be kept as an ordinary argument.
            i++;
            break;
        }
        }
    }
    *argc = kept;
    return true;
}
