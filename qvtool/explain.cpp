// The explanations behind qvtool's diagnoses; see explain.h. Each helper
// restates one rule of the library or the launcher only as far as an
// explanation needs it, and the tests hold it to the component's own code
// (the matcher's counts, ParseNumber's readings, the launcher's keys).
#include "explain.h"
#include "language_names.h"
#include "config_read.h"
#include "matcher.h"
#include "numbers.h"
#include "../common/text.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when `text` (to `end`) ends in `word` in any letter case, `word`
// standing alone (the whole text, or after a blank); `rest` is then the
// text before the word and its blank.
bool EndsInWord(const char* text, size_t length, const char* word, size_t* rest) {
    size_t n = TextLength(word);
    if (n > length)
        return false;
    for (size_t i = 0; i < n; i++) {
        if (Lower(text[length - n + i]) != Lower(word[i]))
            return false;
    }
    if (n == length) {
        *rest = 0;
        return true;
    }
    if (text[length - n - 1] != ' ')
        return false;
    *rest = length - n - 1;
    return true;
}

} // namespace

// ---- numbers ----

NumberReading ReadNumberField(const char* text, size_t length, unsigned base, uint32_t widest) {
    char field[KEY_VALUE_SIZE];
    size_t n = length < sizeof field - 1 ? length : sizeof field - 1;
    for (size_t i = 0; i < n; i++)
        field[i] = text[i];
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
    if (end == field) {
        r.problem = NUMBER_NO_DIGITS;
    } else if (*end != '\0') {
        // A decimal field read as far as the 0 of a 0x prefix.
        bool hexPrefix =
            base == 10 && r.read == 0 && (*end == 'x' || *end == 'X') && end[-1] == '0';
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

const KeyFieldSpec KeyFields[KEY_FIELD_COUNT] = {
    {"device number", 10, 0xFFFF},
    {"report-ID check", 16, 0xFFFFFFFF},
    {"report ID", 16, 0xFF},
    {"byte position", 16, 0xFF},
    {"exact-position flag", 16, 0xFFFFFFFF},
    {"compare mode", 16, 0xFF},
    {"compare value", 16, 0xFF},
    {"key code", 16, 0xFFFF},
};

int SplitKeyFields(const char* value, const char* starts[KEY_FIELD_COUNT],
                   size_t lengths[KEY_FIELD_COUNT]) {
    int n = SplitDefinition(value, starts);
    for (int i = 0; i < n; i++)
        lengths[i] = DefinitionFieldLength(starts[i]);
    return n;
}

bool KeyFieldText(const char* value, int index, char* field, size_t size) {
    if (size == 0)
        return false;
    field[0] = '\0';
    const char* starts[KEY_FIELD_COUNT];
    size_t lengths[KEY_FIELD_COUNT];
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
            if (k < length && (IsHexDigit(f[k]) || f[k] == '-' || f[k] == '+'))
                return tab ? "tabs" : "blanks";
            j = k;
        }
    }
    return nullptr;
}

void KeyRemark(const char* value, char* remark, size_t size) {
    if (size == 0)
        return;
    remark[0] = '\0';
    const char* p = value;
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
    while (n > 0 && IsBlank(remark[n - 1]))
        n--;
    remark[n] = '\0';
}

// ---- names ----

int NameDistance(const char* a, const char* b) {
    enum { LONGEST = 128 };
    size_t n = TextLength(a), m = TextLength(b);
    if (n > LONGEST)
        n = LONGEST;
    if (m > LONGEST)
        m = LONGEST;
    // Three rows of the optimal-string-alignment table.
    int before[LONGEST + 1], previous[LONGEST + 1], current[LONGEST + 1];
    for (size_t j = 0; j <= m; j++)
        previous[j] = (int)j;
    for (size_t j = 0; j <= m; j++)
        before[j] = 0;
    for (size_t i = 1; i <= n; i++) {
        current[0] = (int)i;
        for (size_t j = 1; j <= m; j++) {
            int cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            int best = previous[j] + 1;
            if (current[j - 1] + 1 < best)
                best = current[j - 1] + 1;
            if (previous[j - 1] + cost < best)
                best = previous[j - 1] + cost;
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]) && before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            current[j] = best;
        }
        for (size_t j = 0; j <= m; j++) {
            before[j] = previous[j];
            previous[j] = current[j];
        }
    }
    return previous[m];
}

int NearestName(const char* name, const char* const* candidates, int count) {
    int nearest = -1, distance = 1000;
    for (int i = 0; i < count; i++) {
        if (SameName(name, candidates[i]))
            return -1;
        int d = NameDistance(name, candidates[i]);
        int allowed = TextLength(candidates[i]) <= 4 ? 1 : 2;
        if (d <= allowed && d < distance) {
            nearest = i;
            distance = d;
        }
    }
    return nearest;
}

namespace {

// The number of a name of a numbered list written any way: the letters of
// the prefix, then the number, with blanks, "_", "-" and "." anywhere
// between them passed over. False when the name has no such form.
bool ReadNumberedName(const char* name, const char* prefix, uint32_t* number) {
    const char* p = name;
    for (const char* q = prefix; *q != '\0'; q++) {
        if (*q == ' ')
            continue;
        while (*p == ' ' || *p == '_' || *p == '-' || *p == '.')
            p++;
        if (Lower(*p) != Lower(*q))
            return false;
        p++;
    }
    while (*p == ' ' || *p == '_' || *p == '-' || *p == '.' || *p == '\t')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    uint32_t n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 6)
            return false;
        n = n * 10 + (uint32_t)(*p - '0');
    }
    while (*p == ' ' || *p == '\t')
        p++;
    *number = n;
    return *p == '\0';
}

} // namespace

bool IsNumberZeroName(const char* name, const char* prefix) {
    uint32_t n = 1;
    return ReadNumberedName(name, prefix, &n) && n == 0;
}

int NumberedNearMiss(const char* name, const char* prefix) {
    uint32_t n = 0;
    if (!ReadNumberedName(name, prefix, &n) || n == 0)
        return -1;
    char proper[32];
    CopyText(proper, sizeof proper, prefix);
    AppendDecimal(proper, sizeof proper, n);
    return SameName(name, proper) ? -1 : (int)n;
}

// ---- matching ----

namespace {

uint32_t ReportLengthOf(const DeviceView* device) {
    return device->reportLength == 0 || device->reportLength > MAX_REPORT_LENGTH
               ? (uint32_t)MAX_REPORT_LENGTH
               : device->reportLength;
}

// The first position after byte 0 that the definition tests in a report
// of `length` bytes; 0 when it tests byte 0 alone (or nothing).
uint32_t FirstButtonPosition(const KeyDefinition* d, uint32_t length) {
    uint32_t first = d->bytePosition == 0 ? 1 : d->bytePosition;
    uint32_t last = d->exactPosition ? d->bytePosition : length - 1;
    return first <= last && first < length ? first : 0;
}

// The byte that a definition is written for: its value, or for mode 2 the
// bits it wants clear cleared from FF.
uint8_t ButtonByteOf(const KeyDefinition* d) {
    return d->compareMode == COMPARE_NO_BIT ? (uint8_t)~d->compareValue : d->compareValue;
}

} // namespace

MatchExplanation ExplainMatch(const KeyDefinition* d, uint16_t deviceNumber, const uint8_t* bytes,
                              uint32_t count) {
    MatchExplanation e = {};
    if (count == 0 || count > 256)
        count = 256;
    e.deviceDiffers = d->deviceNumber != deviceNumber;
    e.reportIdDiffers = d->checkReportId != 0 && bytes[0] != d->reportId;
    e.first = d->bytePosition;
    e.end = count;
    if (d->exactPosition) {
        e.beyondReport = e.first >= count;
        e.end = e.beyondReport ? e.first : e.first + 1;
    } else if (e.first > count) {
        e.end = e.first;
    }
    bool counts = !e.deviceDiffers && !e.reportIdDiffers;
    for (uint32_t j = e.first; j < e.end; j++) {
        uint8_t b = bytes[j];
        if (b == 0) {
            e.zeroBytes++;
            continue;
        }
        if (PassesValueTest(d, b) && counts) {
            if (e.matches == 0)
                e.firstMatch = j;
            e.matches++;
        }
    }
    return e;
}

NeverFireReason WhyNeverFires(const KeyDefinition* d, const DeviceView* device) {
    bool idPasses = false;
    for (int i = 0; i < device->reportIdCount; i++)
        idPasses = idPasses || PassesReportIdTest(d, device->reportIds[i]);
    if (!idPasses)
        return NEVER_REPORT_ID;
    uint32_t length = ReportLengthOf(device);
    if (d->bytePosition >= length)
        return NEVER_BEYOND_REPORT;
    if (d->compareMode == COMPARE_NO_BIT && d->compareValue == 0xFF)
        return NEVER_NO_BIT_OF_FF;
    if (FirstButtonPosition(d, length) != 0 && PassesValueTest(d, ButtonByteOf(d)))
        return FIRES_SOMETIMES;
    for (int i = 0; i < device->reportIdCount; i++) {
        uint8_t id = device->reportIds[i];
        if (PassesReportIdTest(d, id) && PassesValueTest(d, id))
            return FIRES_SOMETIMES;
    }
    return NEVER_BYTE_ZERO;
}

bool PressReport(const KeyDefinition* d, const DeviceView* device, uint8_t* bytes,
                 uint32_t* count) {
    if (WhyNeverFires(d, device) != FIRES_SOMETIMES)
        return false;
    for (uint32_t i = 0; i < MAX_REPORT_LENGTH; i++)
        bytes[i] = 0;
    uint32_t at = FirstButtonPosition(d, ReportLengthOf(device));
    // The first report ID the definition takes; for a definition of byte 0
    // alone, one that it matches as well.
    for (int i = 0; i < device->reportIdCount; i++) {
        uint8_t id = device->reportIds[i];
        if (PassesReportIdTest(d, id) && (at != 0 || PassesValueTest(d, id))) {
            bytes[0] = id;
            break;
        }
    }
    if (at != 0)
        bytes[at] = ButtonByteOf(d);
    *count = at + 1;
    return true;
}

const char* CompareModeText(uint8_t mode) {
    switch (mode) {
    case COMPARE_EQUAL:
        return "equal to";
    case COMPARE_ANY_BIT:
        return "any bit of";
    default:
        return "none of the bits of";
    }
}

// ---- binding ----

namespace {

void AddMismatch(char* text, size_t size, int* count, const char* part) {
    if ((*count)++ > 0)
        AppendText(text, size, "; ");
    AppendText(text, size, part);
}

// "<name> 0x0006, the section asks for 0x0001", and when the section's
// number is what the interface has written in decimal and read as
// hexadecimal, that instead.
void CompareField(char* text, size_t size, int* count, const char* name, uint32_t asked,
                  uint32_t has) {
    if (asked == has)
        return;
    char part[160] = {};
    char hexDigits[16] = {};
    AppendHex(hexDigits, sizeof hexDigits, asked);
    const char* end = nullptr;
    uint32_t asDecimal = ParseNumber(hexDigits, 10, &end);
    if (*end == '\0' && asDecimal == has) {
        CopyText(part, sizeof part, name);
        AppendText(part, sizeof part, " ");
        AppendText(part, sizeof part, hexDigits);
        AppendText(part, sizeof part, " is read as hexadecimal 0x");
        AppendText(part, sizeof part, hexDigits);
        AppendText(part, sizeof part, "; the interface has ");
        AppendDecimal(part, sizeof part, has);
        AppendText(part, sizeof part, " (0x");
        AppendHex(part, sizeof part, has, 4);
        AppendText(part, sizeof part, "), to be written ");
        AppendHex(part, sizeof part, has);
    } else {
        CopyText(part, sizeof part, name);
        AppendText(part, sizeof part, " 0x");
        AppendHex(part, sizeof part, has, 4);
        AppendText(part, sizeof part, ", the section asks for 0x");
        AppendHex(part, sizeof part, asked, 4);
    }
    AddMismatch(text, size, count, part);
}

} // namespace

int DescribeSlotMismatch(const DeviceSlot* slot, const InterfaceFields* device, char* text,
                         size_t size) {
    if (size == 0)
        return 0;
    text[0] = '\0';
    int count = 0;
    if (!device->opened) {
        AddMismatch(text, size, &count,
                    "it cannot be opened for shared reading and writing, so it has no "
                    "capabilities to compare");
        return 6;
    }
    CompareField(text, size, &count, "Usage", slot->usage, device->usage);
    CompareField(text, size, &count, "UsagePage", slot->usagePage, device->usagePage);
    CompareField(text, size, &count, "Vendor ID", slot->vendorId, device->vendorId);
    if (!device->hasButtonReportId) {
        AddMismatch(text, size, &count, "it has no input button capability, so no report ID");
    } else if (device->buttonReportId != slot->inputReportId) {
        char part[96] = "report ID ";
        AppendHex(part, sizeof part, device->buttonReportId);
        AppendText(part, sizeof part, ", the section asks for ");
        AppendHex(part, sizeof part, slot->inputReportId);
        AddMismatch(text, size, &count, part);
    }
    if (slot->productId != 0)
        CompareField(text, size, &count, "Product ID", slot->productId, device->productId);
    if (device->inputReportLength > 256) {
        char part[96] = "input reports of ";
        AppendDecimal(part, sizeof part, device->inputReportLength);
        AppendText(part, sizeof part, " bytes, longer than the 256 the library reads");
        AddMismatch(text, size, &count, part);
    }
    return count;
}

// ---- the file's text ----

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

// ---- INI text ----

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

// ---- setup keys ----

namespace {

struct NamedPlatform {
    const char* name;        // Wine's version name
    uint32_t platformId;     // 1 Windows, 2 WinNT
    uint32_t major, minor;   // as reported to a program without a manifest
    const char* servicePack; // as Wine reports it
};

// Windows 8 and later report 6.2 to a program without a compatibility
// manifest, and launcher.exe has none.
const NamedPlatform NamedPlatforms[] = {
    {"win95", 1, 4, 0, ""},
    {"win98", 1, 4, 10, " A "},
    {"winme", 1, 4, 90, " "},
    {"nt40", 2, 4, 0, "Service Pack 6a"},
    {"win2k", 2, 5, 0, "Service Pack 4"},
    {"winxp", 2, 5, 1, "Service Pack 3"},
    {"win2003", 2, 5, 2, "Service Pack 2"},
    {"vista", 2, 6, 0, "Service Pack 2"},
    {"win7", 2, 6, 1, "Service Pack 1"},
    {"win8", 2, 6, 2, ""},
    {"win81", 2, 6, 2, ""},
    {"win10", 2, 6, 2, ""},
};

// True when text[0 .. length) is a decimal number as "%ld" writes it.
bool IsVersionNumber(const char* text, size_t length, uint32_t* value) {
    if (length == 0 || length > 9 || (text[0] == '0' && length > 1))
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (uint32_t)(text[i] - '0');
    }
    *value = v;
    return true;
}

// The service-pack texts systems report: "Service Pack N" (with a letter
// after N at times) on WinNT, " A ", " B ", " C " or " " on Windows.
bool IsServicePackText(const char* text, size_t length, bool windows) {
    if (windows) {
        return (length == 1 && text[0] == ' ') ||
               (length == 3 && text[0] == ' ' && text[2] == ' ' &&
                (Lower(text[1]) == 'a' || Lower(text[1]) == 'b' || Lower(text[1]) == 'c'));
    }
    const size_t prefix = 13; // "Service Pack "
    if (length <= prefix || !SameNameN(text, "Service Pack ", prefix))
        return false;
    size_t i = prefix;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        i++;
    if (i == prefix)
        return false;
    return i == length || (i + 1 == length && Lower(text[i]) >= 'a' && Lower(text[i]) <= 'z');
}

// The components before the language and "MCE": family, major, minor and
// service pack, each only after the one before it.
bool VersionPartIsPossible(const char* text, size_t length, bool mediaCenter) {
    if (length == 0)
        return true;
    size_t word = 0;
    while (word < length && text[word] != ' ')
        word++;
    bool nt = word == 5 && SameNameN(text, "WinNT", 5);
    bool windows = word == 7 && SameNameN(text, "Windows", 7);
    if (!nt && !windows)
        return false;
    if (windows && mediaCenter)
        return false;
    if (word == length)
        return true;
    size_t p = word + 1;
    size_t e = p;
    while (e < length && text[e] != ' ')
        e++;
    uint32_t major = 0, minor = 0;
    if (!IsVersionNumber(text + p, e - p, &major))
        return false;
    if ((windows && major != 4) || (mediaCenter && major < 5))
        return false;
    if (e == length)
        return true;
    p = e + 1;
    e = p;
    while (e < length && text[e] != ' ')
        e++;
    if (!IsVersionNumber(text + p, e - p, &minor))
        return false;
    if (mediaCenter && minor < 1)
        return false;
    if (e == length)
        return true;
    return IsServicePackText(text + e + 1, length - e - 1, windows);
}

bool EndsInLanguage(const char* text, size_t length, size_t* rest) {
    // The generic form ignores the sub-language; the specific one has at
    // most seven.
    for (uint32_t primary = 0; primary < 1024; primary++) {
        const char* name = LanguageNameFor((uint16_t)primary, true);
        if (name[0] == '\0')
            continue;
        if (EndsInWord(text, length, name, rest))
            return true;
        for (uint32_t sub = 0; sub < 8; sub++) {
            name = LanguageNameFor((uint16_t)(primary | sub << 10), false);
            if (name[0] != '\0' && EndsInWord(text, length, name, rest))
                return true;
        }
    }
    return false;
}

} // namespace

const char NamedPlatformList[] =
    "win95, win98, winme, nt40, win2k, winxp, win2003, vista, win7, win8, win81, win10";

bool DescribeNamedPlatform(const char* name, int servicePack, bool mediaCenter, uint16_t languageId,
                           PlatformDescriptor* platform) {
    for (const NamedPlatform& p : NamedPlatforms) {
        if (!SameName(name, p.name))
            continue;
        char pack[32] = {};
        if (servicePack < 0) {
            CopyText(pack, sizeof pack, p.servicePack);
        } else if (servicePack > 0) {
            CopyText(pack, sizeof pack, "Service Pack ");
            AppendDecimal(pack, sizeof pack, (uint32_t)servicePack);
        }
        if (!SetVersionTexts(platform, p.platformId, p.major, p.minor, 0, pack))
            return false;
        platform->mediaCenter = mediaCenter && IsMediaCenterVersion(p.major, p.minor) ? 1 : 0;
        CopyText(platform->genericLanguage, LAUNCHER_TEXT_SIZE, LanguageNameFor(languageId, true));
        CopyText(platform->specificLanguage, LAUNCHER_TEXT_SIZE,
                 LanguageNameFor(languageId, false));
        return true;
    }
    return false;
}

bool SomeSystemMakesKey(const char* key) {
    size_t length = TextLength(key);
    size_t rest = 0;
    if (!EndsInWord(key, length, "Setup-File", &rest))
        return false;
    // With or without a language, then with or without "MCE".
    size_t withoutLanguage[2] = {rest, rest};
    int forms = EndsInLanguage(key, rest, &withoutLanguage[1]) ? 2 : 1;
    for (int f = 0; f < forms; f++) {
        size_t part = withoutLanguage[f];
        size_t beforeMce = 0;
        if (VersionPartIsPossible(key, part, false))
            return true;
        if (EndsInWord(key, part, "MCE", &beforeMce) && VersionPartIsPossible(key, beforeMce, true))
            return true;
    }
    return false;
}

bool NeedsManifestVersion(const char* key, uint32_t* major, uint32_t* minor) {
    size_t length = TextLength(key);
    if (length < 6 || !SameNameN(key, "WinNT ", 6))
        return false;
    size_t p = 6, e = 6;
    while (e < length && key[e] != ' ')
        e++;
    if (!IsVersionNumber(key + p, e - p, major))
        return false;
    *minor = 0;
    if (e < length) {
        p = e + 1;
        e = p;
        while (e < length && key[e] != ' ')
            e++;
        uint32_t value = 0;
        if (IsVersionNumber(key + p, e - p, &value))
            *minor = value;
    }
    // Windows 8.1, 10 and later report 6.2 unless the program's manifest
    // names them.
    return *major > 6 || (*major == 6 && *minor > 2);
}
