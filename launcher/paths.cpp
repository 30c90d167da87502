// Multibyte-aware scans and the launcher's own paths; see paths.h.
#include "paths.h"
#include "../common/text.h"

long FindLastByte(const char* text, char wanted, LeadByteTest isLeadByte) {
    long last = -1;
    long at = 0;
    while (text[at] != '\0') {
        // A lead byte before the terminator has no trail byte to take along.
        if (isLeadByte != nullptr && isLeadByte((unsigned char)text[at]) && text[at + 1] != '\0') {
            at += 2;
            continue;
        }
        if (text[at] == wanted)
            last = at;
        at++;
    }
    return last;
}

// The first `length` bytes of `text`, then `tail`.
static bool CopyPrefix(char* buffer, size_t size, const char* text, long length, const char* tail) {
    if (size == 0 || (size_t)length >= size)
        return false;
    for (long i = 0; i < length; i++)
        buffer[i] = text[i];
    buffer[length] = '\0';
    return AppendText(buffer, size, tail);
}

bool DeriveOwnPaths(const char* modulePath, LeadByteTest isLeadByte, char* infPath, size_t infSize,
                    char* baseFolder, size_t baseSize) {
    if (infSize == 0 || baseSize == 0)
        return false;
    infPath[0] = '\0';
    baseFolder[0] = '\0';
    long dot = FindLastByte(modulePath, '.', isLeadByte);
    long backslash = FindLastByte(modulePath, '\\', isLeadByte);
    if (dot >= 0 && backslash >= 0 && CopyPrefix(infPath, infSize, modulePath, dot + 1, "inf") &&
        CopyPrefix(baseFolder, baseSize, modulePath, backslash + 1, ""))
        return true;
    infPath[0] = '\0';
    baseFolder[0] = '\0';
    return false;
}
