// Console output of the tool: every line is flushed at once, so that a
// program reading the tool through a pipe (or a person watching `monitor`)
// sees it as it happens. Texts are 8-bit ANSI.
#pragma once
#include <stdint.h>

enum ExitCode {
    EXIT_DONE = 0,      // the command did what it says (check: the library would start)
    EXIT_NO = 1,        // it ran, and the answer is no (check: would not start; learn: no press)
    EXIT_BAD_INPUT = 2, // bad arguments, or a file that is missing or unreadable
};

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "qvtool: <message>" on the error stream; returns EXIT_BAD_INPUT.
int Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `one` for a count of 1, `many` for any other: "1 device slot", "2 device
// slots".
const char* Plural(uint32_t count, const char* one, const char* many);

// The bytes as "03 0D 00 00" into `text` (at most size - 1 characters; a
// report that does not fit ends in "...").
void FormatBytes(const uint8_t* bytes, uint32_t count, char* text, uint32_t size);
