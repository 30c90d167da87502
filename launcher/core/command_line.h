// The launcher's own argument string, the program part of a setup path and
// the command line that starts the setup program. Platform-free; wide
// texts, as the launcher takes its command line and paths in full.
#pragma once
#include <stddef.h>

enum { COMMAND_LINE_SIZE = 520 }; // setup command line in characters, terminator included

// The command line without its program name and the blanks after it. A
// program name that opens with a double quote runs to the next double quote
// and takes that quote along; any other runs to the first character with a
// code of 32 or less.
const wchar_t* FindArgumentString(const wchar_t* commandLine);

// True when `path` names an existing file (not a folder).
typedef bool (*FileTest)(void* context, const wchar_t* path);

// How FindSetupProgram read a value's program, for the tool that explains
// it.
enum ProgramReading {
    READING_LONGEST,             // no quote closes a name: the longest-name rule
    READING_OPENING_QUOTE,       // the value opens with a quote: the program runs to the next one
    READING_LONGEST_KEPT,        // the first quote closes an option's word (/v" /qn"), and
                                 // the longest-name rule names an existing program that
                                 // does not cut a name: it stands
    READING_DROPPED_NO_PROGRAM,  // the first quote closes a name, and the longest-name
                                 // rule names no existing program: the program runs to it
    READING_DROPPED_CUT_NAME,    // the first quote closes a name that is an existing
                                 // program, which the longest-name rule cuts short at a
                                 // blank: the program runs to the quote
    READING_DROPPED_MISSING_NAME // the first quote closes a word that is no option: the
                                 // end of a quoted name that is missing; the program
                                 // runs to the quote, and nothing starts
};

// Where the program ends in a setup path (the launcher's folder followed by
// the INF file's value) and where the value's options begin. The program is
// the folder followed by the characters nameStart to nameEnd.
struct SetupProgramPart {
    size_t nameStart;    // the program's first character after the folder (past an opening quote)
    size_t nameEnd;      // one past its last character
    size_t optionsStart; // the options, up to the end of the path (past a closing quote)
    bool quoteDropped;   // the options end in the quote that the INI reader dropped
    ProgramReading reading; // which reading gave the program, or found none
};

// How the quotes of a value (the part of a setup path after the folder)
// can mark its program. The INI reader drops a pair of quotes that opens
// and ends the whole value, so `"a b.exe" /t "x"` arrives as
// `a b.exe" /t "x`: its first quote closes a name that no quote opened.
// Options that hand quoted text on, such as `setup.exe /s /v" /qn"`, have
// the same shape without having lost anything; FindSetupProgram tells them
// apart by the files.
enum ValueQuotes {
    QUOTES_NONE,    // no quote opens or closes the program: the longest-name rule
    QUOTES_OPENING, // the value opens with a quote: the program runs to the next one
    QUOTES_DROPPED, // the value may have lost the pair around it: its first quote
                    // closes a name, and the quotes after it pair up with the
                    // dropped closing one
    QUOTES_UNPAIRED // the first quote closes a name, but the quotes after it do not
                    // pair up with a dropped one
};

// A quote closes a name when a character of the name (not a blank, a tab or
// the "=" of an option) stands before it and a blank, a tab or the end after
// it. A value whose first quote does so may have arrived without its
// opening quote.
ValueQuotes ClassifyValueQuotes(const wchar_t* value);

// The first `length` characters of `setupPath` name a program as the
// platform finds one: the file itself, or, when its file name has no ".",
// with ".exe" added (`exeAdded` then true, when given).
bool NamesProgramFile(const wchar_t* setupPath, size_t length, FileTest exists, void* context,
                      bool* exeAdded);

// The program part of `setupPath`, whose first `folderLength` characters
// are the launcher's folder:
// - a value that opens with a double quote names the program up to the next
//   double quote, and the rest are options; without a closing quote, or with
//   nothing between the quotes, there is no program;
// - any other value is read by the longest-name rule. It is the program as
//   a whole when it has no blank or tab. Otherwise the program is the
//   longest part of the value that ends before a blank or tab (or at the
//   value's end) and names an existing file, with ".exe" added when its file
//   name has no "."; the rest from that blank on are the options. When no
//   part names a file, the whole value is the program. A program that then
//   holds a double quote is none;
// - but a value whose first quote closes a name (see ClassifyValueQuotes)
//   may have lost the pair of quotes around it. When the longest-name rule
//   names no existing program, or its program is a shorter name inside the
//   one that the quote closes and that one names an existing file, the
//   program runs up to the first quote and the rest, with the dropped quote
//   at their end, are the options; when the later quotes do not pair up
//   there is then no program, since any shorter name would end inside
//   those quotes. The same holds when the word that the first quote closes
//   is no option (it begins with neither "/" nor "-"): that is the end of a
//   quoted name, and a shorter program that it begins with is no stand-in
//   for it. Otherwise, for options such as /v" /qn", the longest-name rule
//   stands.
// The folder always belongs to the program whole, so its blanks never end
// it. `part->reading` tells the reading, also when there is no program.
bool FindSetupProgram(const wchar_t* setupPath, size_t folderLength, FileTest exists, void* context,
                      SetupProgramPart* part);

// The program of `part` into `program`; false when it does not fit.
bool CopySetupProgram(const wchar_t* setupPath, size_t folderLength, const SetupProgramPart* part,
                      wchar_t* program, size_t size);

// The options of `part` into `options`, with the quote the reader dropped;
// false when they do not fit.
bool CopySetupOptions(const wchar_t* setupPath, const SetupProgramPart* part, wchar_t* options,
                      size_t size);

// The program in double quotes, the value's options as written, one blank
// and the argument string. The quotes keep the platform from taking a
// shorter path before a blank as the program. False, with the buffer empty,
// when there is no program or the whole does not fit.
bool ComposeCommandLine(wchar_t* buffer, size_t size, const wchar_t* setupPath, size_t folderLength,
                        const wchar_t* arguments, FileTest exists, void* context);
