// Bounded text helpers for fixed character buffers. Every copy into a
// fixed buffer in both components goes through these, so the bound is
// written once: the result always ends in a NUL within `size` characters, and a
// false result says the text did not fit (the buffer then holds the cut
// text, which callers that must not use a cut text throw away).
// Header-only and free of platform calls, so the native build uses it too.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The helpers take 8-bit and wide texts alike (the launcher's paths and
// command line are wide), so the bound stays written once for both.
template <typename Char> inline size_t TextLength(const Char* text) {
    size_t n = 0;
    while (text[n] != 0)
        n++;
    return n;
}

// Appends `text` to the NUL-terminated `buffer` of `size` characters.
template <typename Char> inline bool AppendText(Char* buffer, size_t size, const Char* text) {
    if (size == 0)
        return false;
    size_t at = TextLength(buffer);
    while (*text != 0) {
        if (at + 1 >= size) {
            buffer[at] = 0;
            return false;
        }
        buffer[at++] = *text++;
    }
    buffer[at] = 0;
    return true;
}

template <typename Char> inline bool CopyText(Char* buffer, size_t size, const Char* text) {
    if (size == 0)
        return false;
    buffer[0] = 0;
    return AppendText(buffer, size, text);
}

// Appends `value` in decimal, with a minus sign when `negative` asks for it.
inline bool AppendDecimal(char* buffer, size_t size, uint32_t value, bool negative = false) {
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[13] = {};
    size_t at = 0;
    if (negative)
        text[at++] = '-';
    while (n > 0)
        text[at++] = digits[--n];
    text[at] = '\0';
    return AppendText(buffer, size, text);
}

inline bool AppendSignedDecimal(char* buffer, size_t size, int32_t value) {
    if (value < 0)
        return AppendDecimal(buffer, size, 0u - (uint32_t)value, true);
    return AppendDecimal(buffer, size, (uint32_t)value);
}

// Appends `value` in upper-case hexadecimal with at least `minDigits` digits.
inline bool AppendHex(char* buffer, size_t size, uint32_t value, int minDigits = 1) {
    char digits[9];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while ((value != 0 || n < minDigits) && n < 8);
    char text[9] = {};
    int at = 0;
    while (n > 0)
        text[at++] = digits[--n];
    text[at] = '\0';
    return AppendText(buffer, size, text);
}

// ASCII letter case: the names of INI files and device paths compare in any
// case, and bytes beyond ASCII as they are.
inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// The first n characters of both, letter case ignored.
inline bool SameNameN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

inline bool SameName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        if (Lower(*a) != Lower(*b))
            return false;
    }
    return *a == *b;
}
