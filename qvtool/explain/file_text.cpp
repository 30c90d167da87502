// The file's text as it lies on disk: UTF-16 without a byte-order mark,
// "#" lines, and the IDs in an interface path; see explain.h.
#include "explain.h"
#include "language_names.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"
#include "explain_parts.h"

int Utf16WithoutMark(const uint8_t* bytes, size_t length) {
    if (length >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return 0;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return 0;
    // The names of an INI file are Latin letters, so in UTF-16 nearly every
    // character has one zero byte; three in four leaves room for others.
    size_t pairs = (length < 1024 ? length : 1024) / 2;
    if (pairs < 2)
        return 0;
    size_t zeroSecond = 0, zeroFirst = 0;
    for (size_t i = 0; i < pairs; i++) {
        uint8_t first = bytes[2 * i], second = bytes[2 * i + 1];
        if (second == 0 && first != 0)
            zeroSecond++;
        else if (first == 0 && second != 0)
            zeroFirst++;
    }
    if (zeroSecond * 4 >= pairs * 3)
        return 1;
    if (zeroFirst * 4 >= pairs * 3)
        return 2;
    return 0;
}

int CountHashLines(const char* text, size_t length, int* firstLine, char* firstText, size_t size) {
    int count = 0, line = 1;
    if (size > 0)
        firstText[0] = '\0';
    // A line ends at LF, CR LF or a CR alone, as the profile calls end it.
    for (size_t start = 0; start < length; line++) {
        size_t end = start;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            end++;
        size_t i = start;
        while (i < end && (text[i] == ' ' || text[i] == '\t'))
            i++;
        if (i < end && text[i] == '#' && count++ == 0) {
            *firstLine = line;
            size_t e = end;
            while (e > i && IsBlank(text[e - 1]))
                e--;
            size_t n = 0;
            for (; i + n < e && n + 1 < size; n++)
                firstText[n] = text[i + n];
            if (size > 0)
                firstText[n] = '\0';
        }
        start = end + (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return count;
}

namespace {

// Four hexadecimal digits at `text`, into `value`.
bool ReadFourHexDigits(const char* text, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        char c = Lower(text[i]);
        if (c >= '0' && c <= '9')
            v = v * 16 + (uint32_t)(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + (uint32_t)(c - 'a' + 10);
        else
            return false;
    }
    *value = v;
    return true;
}

} // namespace

bool IdsOfInterfacePath(const char* path, uint32_t* vendorId, uint32_t* productId) {
    bool vendor = false, product = false;
    for (const char* p = path; *p != '\0'; p++) {
        if (!vendor && SameNameN(p, "vid_", 4))
            vendor = ReadFourHexDigits(p + 4, vendorId);
        else if (!product && SameNameN(p, "pid_", 4))
            product = ReadFourHexDigits(p + 4, productId);
    }
    return vendor && product;
}
