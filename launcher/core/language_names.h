// The English language names that the INF keys carry, looked up from a
// 16-bit language id: the generic form names the language alone, the
// specific form the language with its sub-language. Platform-free.
#pragma once
#include <stdint.h>

// The name of `languageId` in the generic or the specific form; "" when the
// tables hold no name for it (never null).
const char* LanguageNameFor(uint16_t languageId, bool generic);
