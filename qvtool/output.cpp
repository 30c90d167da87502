#include "output.h"
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "../common/text.h"

namespace {

// One line as it is built, in the form its stream takes (output.h).
struct Line {
    bool console;      // the stream is a console: the line goes out wide
    char* ansi;        // to a file: the line's bytes; to a console: ANSI text not yet made wide
    size_t ansiLength; // bytes held in ansi
    size_t ansiSize;   // bytes ansi has room for
    wchar_t* wide;     // to a console: the line
    size_t wideLength; // code units held in wide
    size_t wideSize;   // code units wide has room for
    bool failed;       // out of memory: the line is dropped
};

bool IsConsole(HANDLE stream) {
    DWORD mode = 0;
    return stream != NULL && stream != INVALID_HANDLE_VALUE && GetConsoleMode(stream, &mode);
}

// Room for `needed` elements of `unit` bytes in a heap buffer that grows.
bool Reserve(void** buffer, size_t* size, size_t needed, size_t unit) {
    if (needed <= *size)
        return true;
    size_t grown = *size * 2 > needed ? *size * 2 : needed + 256;
    void* bigger = *buffer == NULL ? HeapAlloc(GetProcessHeap(), 0, grown * unit)
                                   : HeapReAlloc(GetProcessHeap(), 0, *buffer, grown * unit);
    if (bigger == NULL)
        return false;
    *buffer = bigger;
    *size = grown;
    return true;
}

bool ReserveAnsi(Line* line, size_t more) {
    void* buffer = line->ansi;
    bool done = Reserve(&buffer, &line->ansiSize, line->ansiLength + more, 1);
    line->ansi = (char*)buffer;
    line->failed = line->failed || !done;
    return done;
}

bool ReserveWide(Line* line, size_t more) {
    void* buffer = line->wide;
    bool done = Reserve(&buffer, &line->wideSize, line->wideLength + more, sizeof(wchar_t));
    line->wide = (wchar_t*)buffer;
    line->failed = line->failed || !done;
    return done;
}

// ANSI text; a line end becomes CR LF, as the C runtime's text streams
// write it.
void PutAnsi(Line* line, const char* text, size_t count) {
    if (!ReserveAnsi(line, count * 2))
        return;
    for (size_t i = 0; i < count; i++) {
        if (text[i] == '\n')
            line->ansi[line->ansiLength++] = '\r';
        line->ansi[line->ansiLength++] = text[i];
    }
}

// The ANSI text held so far, made wide: the console's line takes it.
void FlushAnsi(Line* line) {
    if (!line->console || line->ansiLength == 0)
        return;
    int count = (int)line->ansiLength;
    if (ReserveWide(line, line->ansiLength)) {
        int n =
            MultiByteToWideChar(CP_ACP, 0, line->ansi, count, line->wide + line->wideLength, count);
        line->wideLength += n > 0 ? (size_t)n : 0;
    }
    line->ansiLength = 0;
}

// `text` (`length` units) in the ANSI code page into `out` (`size` bytes),
// with no character replaced or approximated: without
// WC_NO_BEST_FIT_CHARS a letter such as "Ł" becomes "L". The bytes, or 0
// when a character has no form there. UTF-8 as the ANSI code page holds
// everything and takes neither the flag nor the replacement report.
int ToAnsiExactly(const wchar_t* text, int length, char* out, int size) {
    UINT codePage = GetACP();
    if (codePage == CP_UTF8)
        return WideCharToMultiByte(CP_UTF8, 0, text, length, out, size, NULL, NULL);
    BOOL replaced = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text, length, out, size, NULL,
                                &replaced);
    return replaced ? 0 : n;
}

// A wide text (a file name): whole to a console; to a file, in the ANSI
// code page where it holds the text, otherwise with each run of
// characters that it cannot hold shown by their code units.
void PutWide(Line* line, const wchar_t* text) {
    if (text == NULL)
        text = L"(null)";
    int length = (int)TextLength(text);
    if (line->console) {
        FlushAnsi(line);
        if (ReserveWide(line, (size_t)length)) {
            CopyMemory(line->wide + line->wideLength, text, (size_t)length * sizeof(wchar_t));
            line->wideLength += (size_t)length;
        }
        return;
    }
    // A character takes at most four bytes in any code page; a code unit
    // shown as " U+0414" seven, with the group's closing ">".
    if (length == 0 || !ReserveAnsi(line, (size_t)length * 8 + 1))
        return;
    int n = ToAnsiExactly(text, length, line->ansi + line->ansiLength, length * 4);
    if (n > 0) {
        line->ansiLength += (size_t)n;
        return;
    }
    bool inRun = false;
    for (int i = 0; i < length; i++) {
        char* at = line->ansi + line->ansiLength;
        char bytes[8];
        int m = ToAnsiExactly(text + i, 1, bytes, sizeof bytes);
        if (m > 0) {
            if (inRun)
                *at++ = '>';
            CopyMemory(at, bytes, (size_t)m);
            at += m;
            inRun = false;
        } else {
            const char* start = inRun ? " U+" : "<U+";
            for (int k = 0; k < 3; k++)
                *at++ = start[k];
            for (int shift = 12; shift >= 0; shift -= 4)
                *at++ = "0123456789ABCDEF"[(text[i] >> shift) & 15];
            inRun = true;
        }
        line->ansiLength = (size_t)(at - line->ansi);
    }
    if (inRun)
        line->ansi[line->ansiLength++] = '>';
}

// One conversion of printf's, with its argument.
void PutFormatted(Line* line, const char* format, ...) {
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    int n = vsnprintf(NULL, 0, format, arguments);
    char small[256];
    char* text = small;
    if (n >= (int)sizeof small)
        text = (char*)HeapAlloc(GetProcessHeap(), 0, (size_t)n + 1);
    if (n > 0 && text != NULL) {
        vsnprintf(text, (size_t)n + 1, format, again);
        PutAnsi(line, text, (size_t)n);
    }
    if (text != small && text != NULL)
        HeapFree(GetProcessHeap(), 0, text);
    line->failed = line->failed || n < 0 || text == NULL;
    va_end(again);
    va_end(arguments);
}

// Appends one character of a conversion's text, bounded by its buffer.
void AddToDirective(char* directive, size_t size, char c) {
    char one[2] = {c, '\0'};
    AppendText(directive, size, one);
}

// printf's format walked here, not by printf itself, so that a wide
// argument (%ls) reaches the line as it stands; every other conversion is
// formatted by the C runtime, one at a time.
void FormatLine(Line* line, const char* format, va_list arguments) {
    const char* literal = format;
    const char* f = format;
    while (*f != '\0') {
        if (*f != '%') {
            f++;
            continue;
        }
        PutAnsi(line, literal, (size_t)(f - literal));
        char directive[48] = "%";
        for (f++; *f != '\0' && strchr("-+ #0", *f) != NULL; f++)
            AddToDirective(directive, sizeof directive, *f);
        if (*f == '*') {
            AppendSignedDecimal(directive, sizeof directive, va_arg(arguments, int));
            f++;
        }
        for (; *f >= '0' && *f <= '9'; f++)
            AddToDirective(directive, sizeof directive, *f);
        if (*f == '.') {
            AddToDirective(directive, sizeof directive, *f++);
            if (*f == '*') {
                int precision = va_arg(arguments, int);
                AppendDecimal(directive, sizeof directive,
                              precision < 0 ? 0u : (uint32_t)precision);
                f++;
            }
            for (; *f >= '0' && *f <= '9'; f++)
                AddToDirective(directive, sizeof directive, *f);
        }
        int longs = 0;
        bool sized = false;
        for (; *f == 'l' || *f == 'h' || *f == 'z'; f++) {
            longs += *f == 'l';
            sized = sized || *f == 'z';
            AddToDirective(directive, sizeof directive, *f);
        }
        char type = *f;
        if (type == '\0')
            break;
        AddToDirective(directive, sizeof directive, type);
        literal = ++f;
        switch (type) {
        case 'd':
        case 'i':
            if (longs >= 2)
                PutFormatted(line, directive, va_arg(arguments, long long));
            else if (longs == 1)
                PutFormatted(line, directive, va_arg(arguments, long));
            else if (sized)
                PutFormatted(line, directive, va_arg(arguments, ptrdiff_t));
            else
                PutFormatted(line, directive, va_arg(arguments, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (longs >= 2)
                PutFormatted(line, directive, va_arg(arguments, unsigned long long));
            else if (longs == 1)
                PutFormatted(line, directive, va_arg(arguments, unsigned long));
            else if (sized)
                PutFormatted(line, directive, va_arg(arguments, size_t));
            else
                PutFormatted(line, directive, va_arg(arguments, unsigned));
            break;
        case 'c':
            PutFormatted(line, directive, va_arg(arguments, int));
            break;
        case 's':
            if (longs > 0)
                PutWide(line, va_arg(arguments, const wchar_t*));
            else
                PutFormatted(line, directive, va_arg(arguments, const char*));
            break;
        case 'p':
            PutFormatted(line, directive, va_arg(arguments, void*));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            PutFormatted(line, directive, va_arg(arguments, double));
            break;
        default: // "%%", or a conversion this walk does not know: as written
            PutAnsi(line, type == '%' ? "%" : directive, type == '%' ? 1 : TextLength(directive));
            break;
        }
    }
    PutAnsi(line, literal, (size_t)(f - literal));
}

// Builds the line of `prefix` (may be null), the format with its arguments
// and `suffix` (may be null) and writes it to one of the standard streams.
void WriteLine(DWORD which, const char* prefix, const char* suffix, const char* format,
               va_list arguments) {
    HANDLE stream = GetStdHandle(which);
    if (stream == NULL || stream == INVALID_HANDLE_VALUE)
        return;
    Line line = {};
    line.console = IsConsole(stream);
    if (prefix != NULL)
        PutAnsi(&line, prefix, TextLength(prefix));
    FormatLine(&line, format, arguments);
    if (suffix != NULL)
        PutAnsi(&line, suffix, TextLength(suffix));
    FlushAnsi(&line);
    if (!line.failed) {
        // Either call may take less than the whole line.
        if (line.console) {
            for (size_t at = 0; at < line.wideLength;) {
                DWORD written = 0;
                if (!WriteConsoleW(stream, line.wide + at, (DWORD)(line.wideLength - at), &written,
                                   NULL) ||
                    written == 0)
                    break;
                at += written;
            }
        } else {
            for (size_t at = 0; at < line.ansiLength;) {
                DWORD written = 0;
                if (!WriteFile(stream, line.ansi + at, (DWORD)(line.ansiLength - at), &written,
                               NULL) ||
                    written == 0)
                    break;
                at += written;
            }
        }
    }
    if (line.ansi != NULL)
        HeapFree(GetProcessHeap(), 0, line.ansi);
    if (line.wide != NULL)
        HeapFree(GetProcessHeap(), 0, line.wide);
}

} // namespace

void Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteLine(STD_OUTPUT_HANDLE, NULL, NULL, format, arguments);
    va_end(arguments);
}

int Complain(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteLine(STD_ERROR_HANDLE, "qvtool: ", "\n", format, arguments);
    va_end(arguments);
    return EXIT_BAD_INPUT;
}

bool ShownByCodeUnits(const wchar_t* text) {
    if (IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)))
        return false;
    int length = (int)TextLength(text);
    if (length == 0)
        return false;
    char* bytes = (char*)HeapAlloc(GetProcessHeap(), 0, (size_t)length * 4);
    bool whole = bytes != NULL && ToAnsiExactly(text, length, bytes, length * 4) > 0;
    if (bytes != NULL)
        HeapFree(GetProcessHeap(), 0, bytes);
    return !whole;
}

const char* Plural(uint32_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

void FormatBytes(const uint8_t* bytes, uint32_t count, char* text, uint32_t size) {
    if (size == 0)
        return;
    text[0] = '\0';
    for (uint32_t i = 0; i < count; i++) {
        // Room for " XX" and, after it, for "...".
        if (TextLength(text) + 3 + 4 >= size) {
            // With a size of 8 the first byte fits (0 + 7 < 8), the second stops here (2 + 7 >=
            // 8), and "03 ..." takes six characters.
            AppendText(text, size, " ...");
            return;
        }
        if (i > 0)
            AppendText(text, size, " ");
        AppendHex(text, size, bytes[i], 2);
    }
}
