// The launcher's own paths; see paths.h.
#include "paths.h"
#include "../../common/text.h"

long FindLastChar(const wchar_t* text, wchar_t wanted) {
    long last = -1;
    for (long at = 0; text[at] != 0; at++) {
        if (text[at] == wanted)
            last = at;
    }
    return last;
}

// The first `length` characters of `text`, then `tail`.
static bool CopyPrefix(wchar_t* buffer, size_t size, const wchar_t* text, long length,
                       const wchar_t* tail) {
    // The prefix needs `length` characters and a terminator, so a length equal to `size` is
    // refused too.
    if (size == 0 || (size_t)length >= size)
        return false;
    for (long i = 0; i < length; i++)
        buffer[i] = text[i];
    buffer[length] = 0;
    return AppendText(buffer, size, tail);
}

bool DeriveOwnPaths(const wchar_t* modulePath, wchar_t* infPath, size_t infSize,
                    wchar_t* baseFolder, size_t baseSize) {
    if (infSize == 0 || baseSize == 0)
        return false;
    infPath[0] = 0;
    baseFolder[0] = 0;
    // The last dot counts wherever it stands in the path: D:\My.Folder\launcher yields D:\My.inf.
    long dot = FindLastChar(modulePath, L'.');
    long backslash = FindLastChar(modulePath, L'\\');
    // The + 1 turns a position into a length that keeps the dot or the backslash itself.
    if (dot >= 0 && backslash >= 0 && CopyPrefix(infPath, infSize, modulePath, dot + 1, L"inf") &&
        CopyPrefix(baseFolder, baseSize, modulePath, backslash + 1, L""))
        return true;
    // The INF path may already be complete when the folder fails to fit, so both are emptied
    // again.
    infPath[0] = 0;
    baseFolder[0] = 0;
    return false;
}
