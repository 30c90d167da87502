// Console output of the tool: every line is written at once, so that a
// program reading the tool through a pipe (or a person watching `monitor`)
// sees it as it happens. Texts are 8-bit ANSI; file names are wide (%ls),
// since a name may hold characters that the ANSI code page cannot.
//
// To a console, a line goes out wide (WriteConsoleW), so the console shows
// every character, the ANSI text's high bytes included, whatever its own
// code page. To a file or a pipe, the line goes out in the ANSI code page,
// byte for byte as before for every text that the code page holds, with
// CR LF line ends; a character of a wide text that the code page cannot
// hold is written as its UTF-16 code unit, a run of them as one group:
// "<U+041F U+0443>", never as "?" or a look-alike letter, which would name
// another file.
#pragma once
#include <stdint.h>

enum ExitCode {
    EXIT_DONE = 0,      // the command did what it says (check: the library would start)
    EXIT_NO = 1,        // it ran, and the answer is no (check: would not start; learn: no press)
    EXIT_BAD_INPUT = 2, // bad arguments, or a file that is missing or unreadable
};

// printf's conversions, with %ls for a wide text (a file name); %ls takes
// no width or precision.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "qvtool: <message>" on the error stream; returns EXIT_BAD_INPUT.
int Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when Print writes some character of `text` as a code unit: the
// output is no console, and the ANSI code page cannot hold the text.
bool ShownByCodeUnits(const wchar_t* text);

// `one` for a count of 1, `many` for any other: "1 device slot", "2 device
// slots".
const char* Plural(uint32_t count, const char* one, const char* many);

// The bytes as "03 0D 00 00" into `text` (at most size - 1 characters; a
// report that does not fit ends in "...").
void FormatBytes(const uint8_t* bytes, uint32_t count, char* text, uint32_t size);
