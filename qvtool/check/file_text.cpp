// `qvtool check`: what the profile calls do not tell about the file's
// text as it lies on disk: UTF-16 without a byte-order mark, and "#" lines.
#include "check_parts.h"

namespace check {

FileStart ReadFileStart(const wchar_t* path) {
    FileStart start = {NULL, 0};
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return start;
    start.bytes = (uint8_t*)HeapAlloc(GetProcessHeap(), 0, FILE_START_SIZE);
    DWORD read = 0;
    if (start.bytes != NULL && ReadFile(file, start.bytes, FILE_START_SIZE, &read, NULL))
        start.length = read;
    CloseHandle(file);
    return start;
}

void FreeFileStart(FileStart* start) {
    if (start->bytes != NULL)
        HeapFree(GetProcessHeap(), 0, start->bytes);
    start->bytes = NULL;
}

// UTF-16 without a byte-order mark reads as 8-bit text full of zero bytes,
// in which the profile calls find no section at all.
void WarnUtf16(CheckContext* c, const FileStart* start) {
    int utf16 = start->bytes != NULL ? Utf16WithoutMark(start->bytes, start->length) : 0;
    if (utf16 == 0)
        return;
    c->utf16 = true;
    c->warnings++;
    Print("Warning: the file looks like UTF-16 text (%s) without a byte-order mark: the profile "
          "calls then read it as 8-bit text and find none of its sections. Save it with a "
          "byte-order mark, or as ANSI text.\n",
          utf16 == 1 ? "little-endian" : "big-endian");
}

// "#" lines, which many INI dialects take for comments and the profile
// calls do not.
void PrintHashLines(CheckContext* c, const FileStart* start) {
    if (start->bytes == NULL || start->length < 1 ||
        Utf16WithoutMark(start->bytes, start->length) != 0 ||
        (start->length >= 2 && (start->bytes[0] == 0xFF || start->bytes[0] == 0xFE)))
        return;
    // A UTF-8 byte-order mark is no part of the first line.
    uint32_t mark = start->length >= 3 && start->bytes[0] == 0xEF && start->bytes[1] == 0xBB &&
                            start->bytes[2] == 0xBF
                        ? 3
                        : 0;
    int firstLine = 0;
    char first[96];
    int count = CountHashLines((const char*)start->bytes + mark, start->length - mark, &firstLine,
                               first, sizeof first);
    if (count == 0)
        return;
    char more[48] = {};
    if (count > 1)
        snprintf(more, sizeof more, ", and %d more %s", count - 1,
                 Plural((uint32_t)count - 1, "line does", "lines do"));
    char text[EXPLAIN_SIZE];
    snprintf(text, sizeof text,
             "Line %d (\"%s\") starts with \"#\"%s: \"#\" is no comment character, only \";\" "
             "at the start of a line is. The profile calls read such a line with \"=\" as a key "
             "of that name, and pass over one without.",
             firstLine, first, more);
    Warn(c, text);
}

} // namespace check
