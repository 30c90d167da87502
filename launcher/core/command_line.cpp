// The argument string and the setup command line; see command_line.h.
#include "command_line.h"
#include "../../common/text.h"

// wchar_t is signed on some platforms of the native build; the rules speak
// of codes from 1 to 32.
static bool IsBlankOrControl(wchar_t c) {
    return c > 0 && c <= L' ';
}

static bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

const wchar_t* FindArgumentString(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        p++;
        while (*p != 0 && *p != L'"')
            p++;
        if (*p == L'"')
            p++;
    } else {
        while (*p != 0 && !IsBlankOrControl(*p))
            p++;
    }
    while (IsBlankOrControl(*p))
        p++;
    return p;
}

// Appends the first `count` characters of `text`.
static bool AppendPart(wchar_t* buffer, size_t size, const wchar_t* text, size_t count) {
    size_t at = TextLength(buffer);
    if (size == 0 || at + count >= size)
        return false;
    for (size_t i = 0; i < count; i++)
        buffer[at + i] = text[i];
    buffer[at + count] = 0;
    return true;
}

// Room for a setup path of any length the launcher composes, with ".exe".
enum { PROGRAM_TEST_SIZE = COMMAND_LINE_SIZE };

bool NamesProgramFile(const wchar_t* setupPath, size_t length, FileTest exists, void* context,
                      bool* exeAdded) {
    if (exeAdded != nullptr)
        *exeAdded = false;
    wchar_t candidate[PROGRAM_TEST_SIZE];
    candidate[0] = 0;
    if (!AppendPart(candidate, sizeof candidate / sizeof candidate[0], setupPath, length))
        return false;
    if (exists(context, candidate))
        return true;
    bool extension = false;
    for (size_t i = 0; i < length && candidate[i] != 0; i++) {
        if (candidate[i] == L'\\')
            extension = false;
        else if (candidate[i] == L'.')
            extension = true;
    }
    if (extension || !AppendText(candidate, sizeof candidate / sizeof candidate[0], L".exe") ||
        !exists(context, candidate))
        return false;
    if (exeAdded != nullptr)
        *exeAdded = true;
    return true;
}

ValueQuotes ClassifyValueQuotes(const wchar_t* value) {
    if (value[0] == L'"')
        return QUOTES_OPENING;
    size_t first = 0;
    while (value[first] != 0 && value[first] != L'"')
        first++;
    if (value[first] == 0 || first == 0)
        return QUOTES_NONE;
    wchar_t before = value[first - 1];
    wchar_t after = value[first + 1];
    if (IsBlank(before) || before == L'=' || (after != 0 && !IsBlank(after)))
        return QUOTES_NONE;
    // With the dropped closing quote at the end, the quotes after the
    // program's pair up only if they are an odd number here.
    size_t later = 0;
    for (size_t i = first + 1; value[i] != 0; i++)
        later += value[i] == L'"';
    return later % 2 == 1 ? QUOTES_DROPPED : QUOTES_UNPAIRED;
}

// The program of a value that opens with a quote runs from `nameStart` to
// the next quote at or after it; false when there is none or nothing
// stands between.
static bool TakeQuotedProgram(const wchar_t* setupPath, size_t nameStart, SetupProgramPart* part) {
    size_t close = nameStart;
    while (setupPath[close] != 0 && setupPath[close] != L'"')
        close++;
    if (setupPath[close] == 0 || close == nameStart)
        return false;
    part->nameStart = nameStart;
    part->nameEnd = close;
    part->optionsStart = close + 1;
    return true;
}

// The longest-name rule: where the program of the value from `folderLength`
// on ends, and whether that program names an existing file (false too for
// the whole value taken unlooked-for or because no part names a file).
static size_t LongestProgramEnd(const wchar_t* setupPath, size_t folderLength, size_t length,
                                FileTest exists, void* context, bool* found) {
    *found = false;
    bool blanks = false;
    for (size_t i = folderLength; i < length; i++)
        blanks = blanks || IsBlank(setupPath[i]);
    if (!blanks)
        return length;
    // Longest first: a program whose own name has blanks wins over a shorter
    // one that its name begins with.
    if (NamesProgramFile(setupPath, length, exists, context, nullptr)) {
        *found = true;
        return length;
    }
    for (size_t i = length - 1; i > folderLength; i--) {
        if (IsBlank(setupPath[i]) && !IsBlank(setupPath[i - 1]) &&
            NamesProgramFile(setupPath, i, exists, context, nullptr)) {
            *found = true;
            return i;
        }
    }
    return length;
}

static bool HoldsQuote(const wchar_t* text, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (text[i] == L'"')
            return true;
    }
    return false;
}

// For a value whose first quote closes a name: whether the longest-name
// rule stands, or why the program runs to that quote instead. Options such
// as /v" /qn" or /msg:" " put such a quote after an option, and the
// longest-name rule has always read those right; a program cut short inside
// the name that the quote closes, or none at all, shows that the reader
// dropped the opening quote.
static ProgramReading JudgeLongestReading(const wchar_t* setupPath, size_t folderLength, size_t end,
                                          bool found, FileTest exists, void* context) {
    if (!found || HoldsQuote(setupPath, folderLength, end))
        return READING_DROPPED_NO_PROGRAM;
    size_t quote = end;
    while (setupPath[quote] != L'"')
        quote++;
    if (NamesProgramFile(setupPath, quote, exists, context, nullptr))
        return READING_DROPPED_CUT_NAME;
    // The word that the quote closes: an option (/v, /msg:, -title:) hands
    // quoted text on. Anything else is the end of a quoted program's name,
    // missing from the medium; a shorter program that its name begins with
    // is no stand-in for it (so "set up.exe" never starts set.exe). No file
    // name is written as a blank followed by "/", and Windows drops a blank
    // that ends a folder's name, so an option cannot be a name's last word.
    size_t word = quote;
    while (word > end && !IsBlank(setupPath[word - 1]))
        word--;
    if (setupPath[word] == L'/' || setupPath[word] == L'-')
        return READING_LONGEST_KEPT;
    return READING_DROPPED_MISSING_NAME;
}

bool FindSetupProgram(const wchar_t* setupPath, size_t folderLength, FileTest exists, void* context,
                      SetupProgramPart* part) {
    part->nameStart = folderLength;
    part->nameEnd = folderLength;
    part->optionsStart = folderLength;
    part->quoteDropped = false;
    part->reading = READING_LONGEST;
    size_t length = TextLength(setupPath);
    if (folderLength > length)
        return false;
    ValueQuotes quotes = ClassifyValueQuotes(setupPath + folderLength);
    if (quotes == QUOTES_OPENING) {
        part->reading = READING_OPENING_QUOTE;
        return TakeQuotedProgram(setupPath, folderLength + 1, part);
    }
    bool found = false;
    size_t end = LongestProgramEnd(setupPath, folderLength, length, exists, context, &found);
    if (quotes != QUOTES_NONE) {
        part->reading = JudgeLongestReading(setupPath, folderLength, end, found, exists, context);
        if (part->reading != READING_LONGEST_KEPT) {
            if (quotes == QUOTES_UNPAIRED || !TakeQuotedProgram(setupPath, folderLength, part))
                return false;
            part->quoteDropped = true;
            return true;
        }
    }
    // A double quote cannot be part of a file name, and inside the quoted
    // program it would end the quotes early.
    if (HoldsQuote(setupPath, folderLength, end))
        return false;
    part->nameEnd = end;
    part->optionsStart = end;
    return true;
}

bool CopySetupProgram(const wchar_t* setupPath, size_t folderLength, const SetupProgramPart* part,
                      wchar_t* program, size_t size) {
    if (size == 0)
        return false;
    program[0] = 0;
    if (AppendPart(program, size, setupPath, folderLength) &&
        AppendPart(program, size, setupPath + part->nameStart, part->nameEnd - part->nameStart))
        return true;
    program[0] = 0;
    return false;
}

static bool AppendOptions(wchar_t* buffer, size_t size, const wchar_t* setupPath,
                          const SetupProgramPart* part) {
    return AppendText(buffer, size, setupPath + part->optionsStart) &&
           (!part->quoteDropped || AppendText(buffer, size, L"\""));
}

bool CopySetupOptions(const wchar_t* setupPath, const SetupProgramPart* part, wchar_t* options,
                      size_t size) {
    if (size == 0)
        return false;
    options[0] = 0;
    if (AppendOptions(options, size, setupPath, part))
        return true;
    options[0] = 0;
    return false;
}

bool ComposeCommandLine(wchar_t* buffer, size_t size, const wchar_t* setupPath, size_t folderLength,
                        const wchar_t* arguments, FileTest exists, void* context) {
    if (size == 0)
        return false;
    buffer[0] = 0;
    SetupProgramPart part;
    if (FindSetupProgram(setupPath, folderLength, exists, context, &part) &&
        AppendText(buffer, size, L"\"") && AppendPart(buffer, size, setupPath, folderLength) &&
        AppendPart(buffer, size, setupPath + part.nameStart, part.nameEnd - part.nameStart) &&
        AppendText(buffer, size, L"\"") && AppendOptions(buffer, size, setupPath, &part) &&
        AppendText(buffer, size, L" ") && AppendText(buffer, size, arguments))
        return true;
    buffer[0] = 0;
    return false;
}
