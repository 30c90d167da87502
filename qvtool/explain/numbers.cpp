// How a number field of the file reads and why, and the fields and the
// remark of a key definition; see explain.h.
#include "explain.h"
#include "language_names.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"
#include "explain_parts.h"

// Parses a terminated copy of the field, cut to the buffer, then names the first problem that
// applies. `widest` serves as both limit and mask, so it must be all ones from bit 0: with 0xFF, a
// read value of 0x1FF is stored as 0xFF and reported as too wide.
NumberReading ReadNumberField(const char* text, size_t length, unsigned base, uint32_t widest) {
    char field[KEY_VALUE_SIZE];
    size_t n = length < sizeof field - 1 ? length : sizeof field - 1;
    for (size_t i = 0; i < n; i++)
        field[i] = text[i];
    // Without this trim, blanks after the number would count as trailing characters below.
    while (n > 0 && IsBlank(field[n - 1]))
        n--;
    field[n] = '\0';
    NumberReading r = {NUMBER_CLEAN, 0, 0};
    const char* end = nullptr;
    r.read = ParseNumber(field, base, &end);
    r.stored = r.read & widest;
    const char* sign = field;
    while (IsBlank(*sign))
        sign++;
    // "-1" reads as 0xFFFFFFFF, which a byte field keeps as FF: the wrap,
    // not the width, is what the integrator did not expect.
    bool negative = *sign == '-' && r.read != 0;
    // This test comes first because it also ensures that `end[-1]` below lies inside the field.
    if (end == field) {
        r.problem = NUMBER_NO_DIGITS;
    } else if (*end != '\0') {
        // A decimal field read as far as the 0 of a 0x prefix.
        bool hexPrefix =
            base == 10 && r.read == 0 && (*end == 'x' || *end == 'X') && end[-1] == '0';
        // In a decimal field "0x10" stops at the "x" with 0 read and is a hexadecimal prefix,
        // while "12x" has trailing characters. A negative number with trailing characters is
        // reported as negative.
        r.problem = hexPrefix ? NUMBER_HEX_PREFIX : negative ? NUMBER_NEGATIVE : NUMBER_TRAILING;
    } else if (negative) {
        r.problem = NUMBER_NEGATIVE;
    } else if (r.read > widest) {
        r.problem = NUMBER_TOO_WIDE;
    }
    return r;
}

const char* NumberProblemText(NumberProblem problem) {
    switch (problem) {
    case NUMBER_NO_DIGITS:
        return "has no digits";
    case NUMBER_TRAILING:
        return "has characters after its digits, which are ignored";
    case NUMBER_HEX_PREFIX:
        return "is written in hexadecimal, but the field is decimal";
    case NUMBER_TOO_WIDE:
        return "is too wide for its field, which keeps only its low bits";
    case NUMBER_NEGATIVE:
        return "is negative, and a negative number wraps around (modulo 2^32) to a large one";
    default:
        return "";
    }
}

// The starts point into `value` and are not terminated one by one, hence the lengths. Only the
// entries below the returned count are filled.
int SplitKeyFields(const char* value, const char* starts[KEY_FIELDS], size_t lengths[KEY_FIELDS]) {
    int n = SplitDefinition(value, starts);
    for (int i = 0; i < n; i++)
        lengths[i] = DefinitionFieldLength(starts[i]);
    return n;
}

// A field too long for the buffer is cut and still gives true; false means no such field, or no
// room even for a terminator. `index` must not be negative, as only its upper end is tested.
bool KeyFieldText(const char* value, int index, char* field, size_t size) {
    if (size == 0)
        return false;
    field[0] = '\0';
    const char* starts[KEY_FIELDS];
    size_t lengths[KEY_FIELDS];
    if (index >= SplitKeyFields(value, starts, lengths))
        return false;
    size_t i = 0;
    for (; i < lengths[index] && i + 1 < size; i++)
        field[i] = starts[index][i];
    field[i] = '\0';
    return true;
}

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

} // namespace

// Finds fields whose numbers are parted by blanks or tabs: "01 02" within one field gives
// "blanks". A run with at least one tab gives "tabs", and the first such run decides. Null when
// there is none.
const char* OtherFieldSeparator(const char* value) {
    const char* fields[KEY_FIELDS];
    int n = SplitDefinition(value, fields);
    for (int i = 0; i < n; i++) {
        size_t length = DefinitionFieldLength(fields[i]);
        const char* f = fields[i];
        for (size_t j = 1; j < length; j++) {
            if ((f[j] != ' ' && f[j] != '\t') || !IsHexDigit(f[j - 1]))
                continue;
            bool tab = false;
            size_t k = j;
            for (; k < length && (f[k] == ' ' || f[k] == '\t'); k++)
                tab = tab || f[k] == '\t';
            // A sign may start the next number too; a run before anything else, or at the field's
            // end, separates nothing.
            if (k < length && (IsHexDigit(f[k]) || f[k] == '-' || f[k] == '+'))
                return tab ? "tabs" : "blanks";
            // `f[k]` is no blank or lies past the end, so the loop's own step may skip it.
            j = k;
        }
    }
    return nullptr;
}

// The remark is the text after the first ";" that follows the definition: ";01,02; Volume up"
// gives "Volume up". Later semicolons stay part of it, and without a remark the result is empty.
void KeyRemark(const char* value, char* remark, size_t size) {
    if (size == 0)
        return;
    remark[0] = '\0';
    const char* p = value;
    // If leading semicolons were not skipped, the first one would end the scan below and the
    // definition itself would be taken as the remark.
    while (*p == ';')
        p++;
    while (*p != '\0' && *p != ';')
        p++;
    if (*p != ';')
        return;
    p++;
    while (IsBlank(*p))
        p++;
    size_t n = 0;
    while (p[n] != '\0' && n + 1 < size) {
        remark[n] = p[n];
        n++;
    }
    // Trimming after the copy also removes blanks left at the end when the buffer cut the text.
    while (n > 0 && IsBlank(remark[n - 1]))
        n--;
    remark[n] = '\0';
}
