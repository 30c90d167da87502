/*
 * Writes the tool's formatted text to standard output and its complaints to the error stream,
 * flushing before each call returns, with helpers that word counts and turn report bytes into
 * text.
 */
#include "output.h"
#include <stdarg.h>
#include <stdio.h>
#include "../common/text.h"

void Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

int Complain(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fputs("qvtool: ", stderr);
    vfprintf(stderr, format, arguments);
    fputs("\n", stderr);
    va_end(arguments);
    fflush(stderr);
    return EXIT_BAD_INPUT;
}

const char* Plural(uint32_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

void FormatBytes(const uint8_t* bytes, uint32_t count, char* text, uint32_t size) {
    if (size == 0)
        return;
    text[0] = '\0';
    for (uint32_t i = 0; i < count; i++) {
        // Room for " XX" and, after it, for "...".
        if (TextLength(text) + 3 + 4 >= size) {
            // With a size of 8 the first byte fits (0 + 7 < 8), the second stops here (2 + 7 >=
            // 8), and "03 ..." takes six characters.
            AppendText(text, size, " ...");
            return;
        }
        if (i > 0)
            AppendText(text, size, " ");
        AppendHex(text, size, bytes[i], 2);
    }
}
