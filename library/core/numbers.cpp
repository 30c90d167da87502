// strtoul's rules, written out so that the library (which links no C
// runtime function for this) and the native build read every field alike.
#include "numbers.h"

static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int DigitValue(char c, unsigned base) {
    int v;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else
        return -1;
    return v < (int)base ? v : -1;
}

uint32_t ParseNumber(const char* text, unsigned base, const char** end) {
    const char* p = text;
    while (IsSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // strtoul takes the 0x only when a hexadecimal digit follows it;
    // otherwise the 0 alone is the number.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0)
        p += 2;
    const char* digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = DigitValue(*p, base)) >= 0; p++) {
        value = value * base + (unsigned)d;
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (p == digits) {
        if (end)
            *end = text;
        return 0;
    }
    if (end)
        *end = p;
    if (overflow)
        return 0xFFFFFFFFu;
    uint32_t result = (uint32_t)value;
    return negative ? 0u - result : result;
}
