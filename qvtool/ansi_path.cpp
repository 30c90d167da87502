// Wide paths as ANSI names; see ansi_path.h.
#include "ansi_path.h"
#include "../common/text.h"

// Longest path handled, in characters with the terminator: the tool's
// buffers are no longer.
enum { WIDE_PATH_SIZE = MAX_PATH };

// The ANSI form of `path` when the code page holds every character of it.
// Without WC_NO_BEST_FIT_CHARS a letter such as "Ł" becomes "L" and names
// another file; UTF-8 as the ANSI code page holds everything and refuses
// the flags.
static bool ConvertExactly(const wchar_t* path, char* ansi, size_t size) {
    UINT codePage = GetACP();
    BOOL usedDefault = FALSE;
    int n = codePage == CP_UTF8
                ? WideCharToMultiByte(CP_UTF8, 0, path, -1, ansi, (int)size, NULL, NULL)
                : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, path, -1, ansi, (int)size,
                                      NULL, &usedDefault);
    if (n > 0 && !usedDefault)
        return true;
    if (size != 0)
        ansi[0] = '\0';
    return false;
}

static bool ConvertShort(const wchar_t* path, char* ansi, size_t size) {
    wchar_t shortPath[WIDE_PATH_SIZE];
    DWORD length = GetShortPathNameW(path, shortPath, WIDE_PATH_SIZE);
    if (length == 0 || length >= WIDE_PATH_SIZE) {
        if (size != 0)
            ansi[0] = '\0';
        return false;
    }
    return ConvertExactly(shortPath, ansi, size);
}

bool GetAnsiPath(const wchar_t* path, char* ansi, size_t size) {
    if (ConvertExactly(path, ansi, size))
        return true;
    // The file's own name stays as it is where the code page holds it, so
    // that a path the user reads names the file they know.
    size_t nameAt = 0;
    for (size_t i = 0; path[i] != 0; i++) {
        if (path[i] == L'\\')
            nameAt = i + 1;
    }
    if (nameAt == 0 || nameAt >= WIDE_PATH_SIZE)
        return ConvertShort(path, ansi, size);
    wchar_t folder[WIDE_PATH_SIZE];
    for (size_t i = 0; i < nameAt; i++)
        folder[i] = path[i];
    folder[nameAt] = 0;
    char name[WIDE_PATH_SIZE * 2];
    if (ConvertExactly(path + nameAt, name, sizeof name) && ConvertShort(folder, ansi, size) &&
        AppendText(ansi, size, name))
        return true;
    return ConvertShort(path, ansi, size);
}
