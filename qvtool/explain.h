// What qvtool needs to know beyond what the library's own code reports: how
// a number field reads and why, which near-miss names a file holds, why a
// key definition does or does not match a report, which fields of a present
// interface differ from a device section, the remark of a key definition,
// lines added to a section of an INI text, and the platform texts of a
// named Windows system. The readings themselves stay the library's and the
// launcher's; these only explain them. Platform-free.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "core/binding_rules.h"
#include "core/config_read.h"
#include "setup_keys.h"
#include "core/tables.h"

// ---- numbers ----

enum NumberProblem {
    NUMBER_CLEAN,      // digits only (blanks around them allowed)
    NUMBER_NO_DIGITS,  // no digit at all: reads as 0
    NUMBER_TRAILING,   // characters after the digits, which are ignored
    NUMBER_HEX_PREFIX, // a decimal field written as 0x...: reads as 0
    NUMBER_TOO_WIDE,   // more than the field holds: only its low bits are kept
    NUMBER_NEGATIVE,   // a minus sign before non-zero digits: the value wraps modulo 2^32
};

struct NumberReading {
    NumberProblem problem;
    uint32_t read;   // what ParseNumber reads (32 bits)
    uint32_t stored; // what the field keeps (the low bits)
};

// `text` runs to `length` characters (a field of a definition is not
// NUL-terminated where it ends). `widest` is the largest value the field
// holds: 0xFF, 0xFFFF or 0xFFFFFFFF.
NumberReading ReadNumberField(const char* text, size_t length, unsigned base, uint32_t widest);

// "has characters after its digits", ...: the problem in words; "" for
// NUMBER_CLEAN.
const char* NumberProblemText(NumberProblem problem);

// The fields of a definition as the library splits them (SplitDefinition),
// each with its length. Returns how many (at most KEY_FIELDS). How each is
// read and named is KEY_FIELD_TABLE's (config_read.h).
int SplitKeyFields(const char* value, const char* starts[KEY_FIELDS], size_t lengths[KEY_FIELDS]);
// The text of field `index` (0-based) of a definition, to quote it: at most
// size - 1 characters. False, with "", when the definition has no such field.
bool KeyFieldText(const char* value, int index, char* field, size_t size);

// How the fields of a definition that has too few of them are separated
// where they are not separated by commas: "tabs" or "blanks" when a field
// holds digits, a run of tabs (or blanks) and more text; null otherwise.
const char* OtherFieldSeparator(const char* value);

// The remark of a Key n value: the text after the ";" that ends the
// definition, blanks trimmed, at most size - 1 characters; "" when none.
void KeyRemark(const char* value, char* remark, size_t size);

// ---- names ----

// The edit distance of two names, letter case ignored (the profile call
// matches names in any case): insertions, deletions, substitutions and
// swaps of two neighbours count 1 each.
int NameDistance(const char* a, const char* b);

// The index of the candidate nearest to `name` when it is a near miss:
// different from every candidate (in any letter case) and at most 2 edits
// (1 for names of up to 4 characters) from the nearest. -1 otherwise.
int NearestName(const char* name, const char* const* candidates, int count);

// For a name of a numbered list ("Key3", "key  03", "HID_2") that the
// library never reads: the number n of the "<prefix>n" it was meant as.
// `prefix` is "Key " or "HID ". -1 when the name is not such a near miss
// (or is the proper name itself).
int NumberedNearMiss(const char* name, const char* prefix);

// For a name in a numbered list that has the form "<prefix>0" ("Key 0",
// "HID 00", letter case ignored): true. The lists start at 1, so the
// library never reads it.
bool IsNumberZeroName(const char* name, const char* prefix);

// ---- matching ----

// What the reports of one device look like to its definitions: byte 0 of
// every report is one of the device's report IDs (0 for a device without
// report IDs, which the system puts in front of its reports), and the
// report is `reportLength` bytes long. A device section names only the
// report ID of the first input button capability; a device with report
// IDs may have more, and none of them is 0.
struct DeviceView {
    uint32_t reportLength;    // bytes of its input reports; 0 when unknown (MAX_REPORT_LENGTH)
    const uint8_t* reportIds; // the report IDs its reports start with
    int reportIdCount;        // at least 1
    bool otherIds;            // its reports may start with any other non-zero report ID too; never
                              // for a device without report IDs (reportIds {0})
};

enum NeverFireReason {
    FIRES_SOMETIMES,     // some report of the device can match it
    NEVER_REPORT_ID,     // it asks for a report ID that the device's reports never carry
    NEVER_BEYOND_REPORT, // its byte position lies at or beyond the end of the reports
    NEVER_NO_BIT_OF_FF,  // mode 2 with mask FF: only a zero byte has none of those bits
    NEVER_BYTE_ZERO,     // it tests byte 0 alone, which is always a report ID it refuses
};

// Why the definition can never match a report of the device, or
// FIRES_SOMETIMES. The device number is not looked at.
NeverFireReason WhyNeverFires(const KeyDefinition* d, const DeviceView* device);

// The press of a definition, made from the bytes it tests: the first
// report ID of the device that it takes (for byte 0 alone, one that it
// matches too) and the byte it is written for at its first tested position
// after byte 0 (its compare value; for mode 2 the bits it wants clear,
// cleared from FF), every other byte at its idle value 0. The report is as
// long as the device's reports, or, when their length is unknown, ends at
// that byte. Into `bytes` (MAX_REPORT_LENGTH); `count` bytes. False when
// it never fires.
bool PressReport(const KeyDefinition* d, const DeviceView* device, uint8_t* bytes,
                 uint32_t* count);

// "equal to", "any bit of", "none of the bits of".
const char* CompareModeText(uint8_t mode);

// ---- binding ----

// How many of the conditions of binding the interface fails (0: it fits),
// with each failing one described into `text` ("; " between them), e.g.
// "report ID 2, the section asks for 3" or "Product ID 258 is read as
// hexadecimal 0x258; the interface has 258 (0x0102)".
int DescribeSlotMismatch(const DeviceSlot* slot, const InterfaceFields* device, char* text,
                         size_t size);

// ---- the file's text ----

// UTF-16 text without a byte-order mark, which the profile calls read as
// 8-bit text: most of the first bytes' pairs have one zero byte, in the same
// place. 1 for little-endian, 2 for big-endian, 0 otherwise (a mark at the
// start included).
int Utf16WithoutMark(const uint8_t* bytes, size_t length);

// The lines of an 8-bit text whose first character after blanks is "#":
// how many, with the number (from 1) and the text of the first into
// `firstLine` and `firstText` (at most size - 1 characters, line end left
// out).
int CountHashLines(const char* text, size_t length, int* firstLine, char* firstText, size_t size);

// The vendor and product ID that a HID interface's path names, as Windows
// names them ("\\?\hid#vid_046d&pid_c52b&mi_00#..."); false when it names
// none. The IDs of an interface that cannot be opened are known only so.
bool IdsOfInterfacePath(const char* path, uint32_t* vendorId, uint32_t* productId);

// ---- INI text ----
// A file's text as the profile reader splits it: one character per code
// unit (a UTF-16 file's units above 0x7F stand as any character above
// 0x7F), NULs included, `length` characters; lines end at LF, CR LF or a
// CR alone. Only the first section of a name is read, so these look at
// that one.

struct SectionPlace {
    bool found;        // the text has a section of the name
    size_t insertAt;   // where new lines go: after its last non-blank line, else the end
    bool needsLineEnd; // the character before insertAt ends no line
};
void FindSectionEnd(const char* text, size_t length, const char* section, SectionPlace* place);

// The line of the first `key` (in any letter case) of the first section
// named `section`, as [lineStart, lineEnd) without its line end; false
// when that section has no such key.
bool FindKeyLine(const char* text, size_t length, const char* section, const char* key,
                 size_t* lineStart, size_t* lineEnd);

// The text's own line end: CR LF when it has one, else LF, else CR, and
// CR LF for a text without any.
const char* LineEndOfText(const char* text, size_t length);

// `text` with `lines` (each ending in `newline`) added after the last
// non-blank line of the first section named `section` (in any letter
// case), or, without such a section, a new section at the end. Comments,
// order and line ends of the rest stay as they are. False when `out`
// (of `size` bytes) is too small.
bool AddLinesToSection(const char* text, const char* section, const char* lines,
                       const char* newline, char* out, size_t size);

// ---- setup keys ----

// The platform texts of a Windows system as Wine names its versions
// ("win95", ..., "win10"): family, version and the service pack Wine
// reports, or "Service Pack N" for `servicePack` >= 1 (0: none; -1: the
// system's own). `mediaCenter` sets the flag on versions that had the
// edition; the languages come from `languageId`. False for an unknown name.
bool DescribeNamedPlatform(const char* name, int servicePack, bool mediaCenter, uint16_t languageId,
                           PlatformDescriptor* platform);

// The names DescribeNamedPlatform knows, ", "-separated.
extern const char NamedPlatformList[];

// True when some system's candidates include `key` (letter case ignored):
// [family [major [minor [service pack]]]] [MCE] [language] Setup-File.
bool SomeSystemMakesKey(const char* key);

// True when `key` begins with a WinNT version above 6.2 ("WinNT 6 3",
// "WinNT 10 0", "WinNT 10"), which a system reports only to a program whose
// compatibility manifest names it; the version's numbers (minor 0 when the
// key has none) in `major` and `minor`.
bool NeedsManifestVersion(const char* key, uint32_t* major, uint32_t* minor);
