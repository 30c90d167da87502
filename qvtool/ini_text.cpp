// Lines added to a section of an INI text, as the profile reader reads
// the text; what config_edit.cpp writes into a file. See explain.h.
#include "explain.h"
#include "language_names.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"
#include "explain/explain_parts.h"

namespace {

// The end of the line that starts at `start`, and in `next` the start of
// the next one: the profile reader ends a line at LF, CR LF or a CR alone.
size_t LineEnd(const char* text, size_t length, size_t start, size_t* next) {
    size_t end = start;
    while (end < length && text[end] != '\n' && text[end] != '\r')
        end++;
    *next = end;
    if (end < length)
        *next = text[end] == '\r' && end + 1 < length && text[end + 1] == '\n' ? end + 2 : end + 1;
    return end;
}

// The section name of a "[name]" line: up to the line's last "]", blanks
// around the line and the name passed over, as the profile reader takes
// it; false when the line is no section header.
bool SectionHeader(const char* line, size_t length, const char** name, size_t* nameLength) {
    size_t i = 0;
    while (i < length && IsBlank(line[i]))
        i++;
    if (i >= length || line[i] != '[')
        return false;
    i++;
    size_t close = length;
    while (close > i && line[close - 1] != ']')
        close--;
    if (close == i)
        return false;
    close--;
    while (i < close && IsBlank(line[i]))
        i++;
    size_t e = close;
    while (e > i && IsBlank(line[e - 1]))
        e--;
    *name = line + i;
    *nameLength = e - i;
    return true;
}

bool LineIsBlank(const char* line, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (!IsBlank(line[i]))
            return false;
    }
    return true;
}

// text[0 .. length) is `name` in any letter case.
bool IsName(const char* text, size_t length, const char* name) {
    return length == TextLength(name) && SameNameN(text, name, length);
}

// The key name of a line that is no section header: the text before its
// first "=" (the whole line without one), blanks around it passed over.
void KeyNameOfLine(const char* line, size_t length, const char** name, size_t* nameLength) {
    size_t i = 0;
    while (i < length && IsBlank(line[i]))
        i++;
    size_t e = i;
    while (e < length && line[e] != '=')
        e++;
    while (e > i && IsBlank(line[e - 1]))
        e--;
    *name = line + i;
    *nameLength = e - i;
}

// Calls `visit` for every line of the first section named `section`, after
// its header line; `found` tells whether there is one. Stops early when
// `visit` returns false.
template <typename Visit>
void ForEachLineOfSection(const char* text, size_t length, const char* section, bool* found,
                          size_t* headerNext, Visit visit) {
    *found = false;
    for (size_t start = 0, next = 0; start < length; start = next) {
        size_t end = LineEnd(text, length, start, &next);
        const char* name;
        size_t nameLength;
        if (SectionHeader(text + start, end - start, &name, &nameLength)) {
            if (*found)
                return;
            *found = IsName(name, nameLength, section);
            if (*found)
                *headerNext = next;
        } else if (*found && !visit(start, end, next)) {
            return;
        }
    }
}

bool AppendPart(char* out, size_t size, size_t* at, const char* text, size_t length) {
    if (*at + length + 1 > size)
        return false;
    for (size_t i = 0; i < length; i++)
        out[(*at)++] = text[i];
    out[*at] = '\0';
    return true;
}

} // namespace

void FindSectionEnd(const char* text, size_t length, const char* section, SectionPlace* place) {
    size_t insertAt = length;
    ForEachLineOfSection(text, length, section, &place->found, &insertAt,
                         [&](size_t start, size_t end, size_t next) {
                             if (!LineIsBlank(text + start, end - start))
                                 insertAt = next;
                             return true;
                         });
    place->insertAt = place->found ? insertAt : length;
    place->needsLineEnd = place->insertAt > 0 && text[place->insertAt - 1] != '\n' &&
                          text[place->insertAt - 1] != '\r';
}

bool FindKeyLine(const char* text, size_t length, const char* section, const char* key,
                 size_t* lineStart, size_t* lineEnd) {
    bool found = false, has = false;
    size_t unused = 0;
    ForEachLineOfSection(text, length, section, &found, &unused,
                         [&](size_t start, size_t end, size_t) {
                             const char* name;
                             size_t nameLength;
                             KeyNameOfLine(text + start, end - start, &name, &nameLength);
                             has = IsName(name, nameLength, key);
                             *lineStart = start;
                             *lineEnd = end;
                             return !has;
                         });
    return has;
}

const char* LineEndOfText(const char* text, size_t length) {
    bool lf = false, cr = false;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
            return "\r\n";
        lf = lf || text[i] == '\n';
        cr = cr || text[i] == '\r';
    }
    return lf ? "\n" : cr ? "\r" : "\r\n";
}

bool AddLinesToSection(const char* text, const char* section, const char* lines,
                       const char* newline, char* out, size_t size) {
    if (size == 0)
        return false;
    out[0] = '\0';
    size_t total = TextLength(text);
    SectionPlace place;
    FindSectionEnd(text, total, section, &place);
    size_t at = 0;
    if (!AppendPart(out, size, &at, text, place.insertAt))
        return false;
    if (place.needsLineEnd && !AppendPart(out, size, &at, newline, TextLength(newline)))
        return false;
    if (!place.found) {
        if (!AppendPart(out, size, &at, "[", 1) ||
            !AppendPart(out, size, &at, section, TextLength(section)) ||
            !AppendPart(out, size, &at, "]", 1) ||
            !AppendPart(out, size, &at, newline, TextLength(newline)))
            return false;
    }
    return AppendPart(out, size, &at, lines, TextLength(lines)) &&
           AppendPart(out, size, &at, text + place.insertAt, total - place.insertAt);
}
