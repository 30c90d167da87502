// Adding key definitions to a configuration file without disturbing the
// rest of it: every byte that is not meant to change stays as it was, in
// each encoding the profile reader takes (8-bit, and UTF-8 or UTF-16 of
// either byte order with their byte-order marks), and the new text is
// written in the file's own encoding and line ends. The new file is read
// back with the profile reader before it replaces the old one.
#pragma once

enum {
    KEY_LINE_SIZE = 160, // one "Key n=..." line, terminator included
    MAX_KEY_LINES = 64,  // lines added in one run
};

struct KeyLines {
    char lines[MAX_KEY_LINES][KEY_LINE_SIZE]; // "Key n=value" in ANSI, without a line end
    int numbers[MAX_KEY_LINES];               // the n of each line
    int count;                                // lines held
};

// Adds the lines to [USB KeyCodes] of `path`. A Key n that the section
// holds with an empty value (or none) is written on that line, since the
// reader takes the first of two equal keys; the others go after the
// section's last non-blank line, or into a new section at the end. A copy
// of the old file goes to FILE.new and is moved to FILE.bak, then the new
// text goes to FILE.new and is moved over FILE, each by its full wide path,
// so FILE is always the old file or the whole new one. Prints what it did.
// False, with a message that names the call that failed, its file and
// error, and whether FILE.bak holds the old file, when FILE is left as it
// was.
bool AddKeyLines(const wchar_t* path, const KeyLines* lines);

// True when FILE.new and FILE.bak of `path` fit the tool's paths; otherwise
// a message on the error stream says so.
bool CheckEditable(const wchar_t* path);

// CheckEditable, and a file of at most the 64 MiB that AddKeyLines takes:
// the tests that --append makes before anything is learnt, so that no
// press is asked for in vain. A message on the error stream says why not.
bool CheckAppendable(const wchar_t* path);
