// Number syntax of the configuration file: the rules of the standard strtoul
// in a given base, always with a 32-bit result whatever the width of `long`
// on the building platform. Platform-free.
#pragma once
#include <stdint.h>

// Reads a number from `text` in `base` (10 or 16): leading white space, an
// optional sign, in base 16 an optional 0x or 0X, then the longest run of
// digits. No digit gives 0; a value beyond 32 bits gives 0xFFFFFFFF; a minus
// sign negates modulo 2^32. `end`, when given, receives the first character
// after the number (`text` itself when there was no digit).
uint32_t ParseNumber(const char* text, unsigned base, const char** end = nullptr);
