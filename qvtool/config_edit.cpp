#include "config_edit.h"
#include <windows.h>
#include "config_file.h"
#include "explain.h"
#include "files.h"
#include "output.h"
#include "../common/text.h"

namespace {

enum {
    // The largest file --append changes. The library reads a file of any
    // size through the profile calls; a configuration is a few kilobytes,
    // and this bound keeps the three copies that an edit holds (the old
    // bytes, their code units, the new file) well inside a 32-bit process.
    MOST_FILE_SIZE = 64 << 20,
    // What the new text can grow to in the file: an ANSI character takes at
    // most three bytes in UTF-8, two in UTF-16; the rest is the section head
    // and the line ends.
    MOST_ADDED = MAX_KEY_LINES * (KEY_LINE_SIZE + 2) * 3 + 64,
};

enum Encoding { TEXT_ANSI, TEXT_UTF8, TEXT_UTF16LE, TEXT_UTF16BE };

// The file as read: its bytes, and its text as explain.h's INI functions
// take it, one character per code unit.
struct FileText {
    BYTE* bytes;       // the whole file, as read
    DWORD size;        // bytes
    Encoding encoding; // by the byte-order mark, as the profile reader decides it
    DWORD markSize;    // bytes of the byte-order mark
    DWORD unitSize;    // bytes per code unit: 1, or 2 for UTF-16
    char* units;       // the text after the mark, one character per code unit
    size_t length;     // code units
    bool ownUnits;     // units is a buffer of its own (UTF-16), not a part of bytes
};

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
    case TEXT_UTF8:
        return "UTF-8";
    case TEXT_UTF16LE:
        return "UTF-16 (little-endian)";
    case TEXT_UTF16BE:
        return "UTF-16 (big-endian)";
    default:
        return "8-bit";
    }
}

void FreeFileText(FileText* f) {
    if (f->ownUnits && f->units != NULL)
        HeapFree(GetProcessHeap(), 0, f->units);
    if (f->bytes != NULL)
        HeapFree(GetProcessHeap(), 0, f->bytes);
    ZeroMemory(f, sizeof *f);
}

// The file call that failed, for the message that names it.
struct Failure {
    const char* call;      // the Win32 call; null when a message has been given already
    const wchar_t* file;   // the file it was made on
    const wchar_t* target; // the name a move was to give it; null for other calls
    DWORD error;           // its last-error code, with a failed call
    bool shortTransfer;    // the call succeeded but moved fewer bytes than asked
    DWORD moved, wanted;   // bytes, with shortTransfer
};

// Records the failure of `call` on `file` with the last-error code; false.
bool Failed(Failure* failure, const char* call, const wchar_t* file) {
    *failure = Failure();
    failure->call = call;
    failure->file = file;
    failure->error = GetLastError();
    return false;
}

// Records a call on `file` that moved `moved` of `wanted` bytes; false.
bool FailedShort(Failure* failure, const char* call, const wchar_t* file, DWORD moved,
                 DWORD wanted) {
    Failed(failure, call, file);
    failure->shortTransfer = true;
    failure->moved = moved;
    failure->wanted = wanted;
    return false;
}

// Reads the file and makes its units. A UTF-16 unit above 0x7F (or a NUL)
// stands as a character that none of the INI text's rules looks at. Every
// call must succeed, the close too: the file is rewritten from these bytes.
bool ReadFileText(const wchar_t* path, FileText* f, Failure* failure) {
    ZeroMemory(f, sizeof *f);
    *failure = Failure();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(failure, "CreateFileW", path);
    // INVALID_FILE_SIZE is also the low half of a size; only the error tells.
    SetLastError(NO_ERROR);
    DWORD size = GetFileSize(file, NULL), got = 0;
    bool done = false;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        Failed(failure, "GetFileSize", path);
    } else if (size > MOST_FILE_SIZE) {
        Complain("%ls is larger than the %u MiB that --append changes; it is unchanged", path,
                 (unsigned)(MOST_FILE_SIZE >> 20));
    } else if ((f->bytes = (BYTE*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + 1)) ==
               NULL) {
        Complain("%ls: out of memory; it is unchanged", path);
    } else if (!ReadFile(file, f->bytes, size, &got, NULL)) {
        Failed(failure, "ReadFile", path);
    } else if (got != size) {
        FailedShort(failure, "ReadFile", path, got, size);
    } else {
        done = true;
    }
    if (!CloseHandle(file) && done)
        done = Failed(failure, "CloseHandle", path);
    if (!done) {
        FreeFileText(f);
        return false;
    }
    f->size = size;
    const BYTE* b = f->bytes;
    f->unitSize = 1;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        f->encoding = TEXT_UTF8;
        f->markSize = 3;
    } else if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        f->encoding = b[0] == 0xFF ? TEXT_UTF16LE : TEXT_UTF16BE;
        f->markSize = 2;
        f->unitSize = 2;
    }
    f->length = (size - f->markSize) / f->unitSize;
    if (f->unitSize == 1) {
        f->units = (char*)f->bytes + f->markSize;
        return true;
    }
    f->units = (char*)HeapAlloc(GetProcessHeap(), 0, f->length + 1);
    if (f->units == NULL) {
        Complain("%ls: out of memory; it is unchanged", path);
        FreeFileText(f);
        return false;
    }
    f->ownUnits = true;
    for (size_t i = 0; i < f->length; i++) {
        const BYTE* u = b + f->markSize + 2 * i;
        unsigned unit = f->encoding == TEXT_UTF16LE ? u[0] | u[1] << 8 : u[0] << 8 | u[1];
        f->units[i] = unit >= 0x80 ? (char)0x80 : (char)unit;
    }
    return true;
}

// The new file, built from pieces of the old one and new ANSI text that
// takes the old file's encoding.
struct Output {
    BYTE* bytes; // the new file
    size_t size; // capacity
    size_t at;   // bytes written
    bool full;   // a piece did not fit
};

void PutBytes(Output* o, const BYTE* bytes, size_t count) {
    if (o->full || o->at + count > o->size) {
        o->full = true;
        return;
    }
    CopyMemory(o->bytes + o->at, bytes, count);
    o->at += count;
}

// Code units [from, to) of the old file, as they are.
void PutUnits(Output* o, const FileText* f, size_t from, size_t to) {
    PutBytes(o, f->bytes + f->markSize + from * f->unitSize, (to - from) * f->unitSize);
}

void PutText(Output* o, const FileText* f, const char* text) {
    int length = (int)TextLength(text);
    if (f->encoding == TEXT_ANSI || length == 0) {
        PutBytes(o, (const BYTE*)text, (size_t)length);
        return;
    }
    WCHAR wide[KEY_LINE_SIZE * 2];
    int n = MultiByteToWideChar(CP_ACP, 0, text, length, wide, KEY_LINE_SIZE * 2);
    if (n == 0) {
        o->full = true;
        return;
    }
    if (f->encoding == TEXT_UTF8) {
        char utf8[KEY_LINE_SIZE * 6];
        int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, NULL, NULL);
        if (m == 0)
            o->full = true;
        else
            PutBytes(o, (const BYTE*)utf8, (size_t)m);
        return;
    }
    for (int i = 0; i < n; i++) {
        BYTE pair[2] = {(BYTE)(wide[i] & 0xFF), (BYTE)(wide[i] >> 8)};
        if (f->encoding == TEXT_UTF16BE) {
            BYTE low = pair[0];
            pair[0] = pair[1];
            pair[1] = low;
        }
        PutBytes(o, pair, 2);
    }
}

// A line that fills an empty Key n where it stands.
struct Fill {
    size_t start, end; // the old line, without its line end, in code units
    int line;          // index into KeyLines
};

// The new text: each fill on its line, the other lines after the last
// non-blank line of [USB KeyCodes]; `fills` gets the fills, in the order
// of the file.
bool BuildNewText(const FileText* f, const KeyLines* k, Output* o, Fill* fills, int* fillCount) {
    const char* section = KEY_SECTION;
    *fillCount = 0;
    bool appended[MAX_KEY_LINES] = {};
    for (int i = 0; i < k->count; i++) {
        char key[LIST_KEY_NAME_SIZE];
        MakeListKeyName(key, sizeof key, KEY_PREFIX, k->numbers[i]);
        Fill fill = {0, 0, i};
        appended[i] = !FindKeyLine(f->units, f->length, section, key, &fill.start, &fill.end);
        if (appended[i])
            continue;
        int at = *fillCount;
        while (at > 0 && fills[at - 1].start > fill.start) {
            fills[at] = fills[at - 1];
            at--;
        }
        fills[at] = fill;
        ++*fillCount;
    }
    SectionPlace place;
    FindSectionEnd(f->units, f->length, section, &place);
    const char* newline = LineEndOfText(f->units, f->length);
    PutBytes(o, f->bytes, f->markSize);
    size_t from = 0;
    for (int j = 0; j < *fillCount; j++) {
        PutUnits(o, f, from, fills[j].start);
        PutText(o, f, k->lines[fills[j].line]);
        from = fills[j].end;
    }
    PutUnits(o, f, from, place.insertAt);
    if (place.needsLineEnd)
        PutText(o, f, newline);
    if (!place.found) {
        PutText(o, f, "[USB KeyCodes]");
        PutText(o, f, newline);
    }
    for (int i = 0; i < k->count; i++) {
        if (appended[i]) {
            PutText(o, f, k->lines[i]);
            PutText(o, f, newline);
        }
    }
    // The rest of the file, with a last odd byte of a UTF-16 file.
    size_t rest = f->markSize + place.insertAt * f->unitSize;
    PutBytes(o, f->bytes + rest, f->size - rest);
    return !o->full;
}

// Writes `size` bytes as the whole of file `name` and sees them to the disk
// before the close: FILE.new is moved over another name only once its
// bytes are there, so that a crash or a power cut after the move finds
// them under that name. A close that fails counts too: a deferred write
// error (on a network share, say) is reported there.
bool WriteFlushed(const wchar_t* name, const BYTE* bytes, DWORD size, Failure* failure) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(failure, "CreateFileW", name);
    DWORD written = 0;
    bool done = false;
    if (!WriteFile(file, bytes, size, &written, NULL))
        Failed(failure, "WriteFile", name);
    else if (written != size)
        FailedShort(failure, "WriteFile", name, written, size);
    else if (!FlushFileBuffers(file))
        Failed(failure, "FlushFileBuffers", name);
    else
        done = true;
    if (!CloseHandle(file) && done)
        done = Failed(failure, "CloseHandle", name);
    return done;
}

// Moves FILE.new over `to` in one rename, which leaves either name as it
// was when it fails: both are in one folder, so the move is never a copy.
// The write-through flag has the call return only once the rename is on
// the disk.
bool MoveOver(const wchar_t* fresh, const wchar_t* to, Failure* failure) {
    if (MoveFileExW(fresh, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    Failed(failure, "MoveFileExW", fresh);
    failure->target = to;
    return false;
}

// True when the profile reader gives every new Key n of the new file the
// value written: the lines landed where the library reads them.
bool ReadsAsWritten(const wchar_t* fresh, const KeyLines* k, const wchar_t* path,
                    const wchar_t* backup) {
    for (int i = 0; i < k->count; i++) {
        char key[LIST_KEY_NAME_SIZE];
        MakeListKeyName(key, sizeof key, KEY_PREFIX, k->numbers[i]);
        const char* written = k->lines[i];
        while (*written != '\0' && *written != '=')
            written++;
        if (*written == '=')
            written++;
        char value[KEY_VALUE_SIZE] = {};
        ReadProfileValue((void*)fresh, KEY_SECTION, key, value, sizeof value);
        if (lstrcmpA(value, written) != 0) {
            Complain("%ls: with the new lines, %s would read as \"%s\", not as written; the file "
                     "is unchanged, and %ls holds a copy of it",
                     path, key, value, backup);
            return false;
        }
    }
    return true;
}

// What to do about a file call that the system refused, after the message
// that names the call, its file and its code. With the manifest's
// asInvoker, Windows refuses a write under Program Files without
// elevation instead of sending it to the user's VirtualStore, where the
// host would never read it; the refusal is the honest outcome, and the
// user needs the way round it.
void AdviseOnRefusal(const Failure& failure, const wchar_t* path) {
    unsigned long error = failure.error;
    // A refused move is refused for the name it was to replace.
    const wchar_t* refused = failure.target != NULL ? failure.target : failure.file;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
        Complain("The system refused the access to %ls (error %lu: access is denied). Changing %ls "
                 "needs an administrator's console (qvtool run as administrator), or a copy of "
                 "the file: append to a copy in a folder of your own, then put it in place of "
                 "the file. A program that holds the file open refuses it too.",
                 refused, error, path);
    else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        Complain("The system refused the access to %ls (error %lu: another program holds it open). "
                 "Changing %ls needs that program closed, or a copy of the file: append to a copy, "
                 "then put it in place of the file once the program has let it go.",
                 refused, error, path);
}

// Why FILE stays as it was: what was being done, the call that failed
// with its file and error, and whether FILE.bak holds the old file. One
// format per kind of failure, since the names go to Complain as wide texts.
void ReportUnchanged(const char* doing, const wchar_t* named, const Failure& failure,
                     const wchar_t* path, const wchar_t* backup, bool backedUp) {
    if (failure.call == NULL)
        return;
    const wchar_t* kept = backedUp ? backup : L"";
    const char* backupState = backedUp ? " holds a copy of it" : "no backup was made";
    unsigned long error = failure.error;
    if (failure.shortTransfer)
        Complain("cannot %s %ls: %s %s only %lu of %lu bytes of %ls; %ls is unchanged, and %ls%s",
                 doing, named, failure.call,
                 lstrcmpA(failure.call, "ReadFile") == 0 ? "read" : "wrote",
                 (unsigned long)failure.moved, (unsigned long)failure.wanted, failure.file, path,
                 kept, backupState);
    else if (failure.target != NULL)
        Complain("cannot %s %ls: %s failed to move %ls over %ls (error %lu); %ls is unchanged, "
                 "and %ls%s",
                 doing, named, failure.call, failure.file, failure.target, error, path, kept,
                 backupState);
    else
        Complain("cannot %s %ls: %s failed on %ls (error %lu); %ls is unchanged, and %ls%s", doing,
                 named, failure.call, failure.file, error, path, kept, backupState);
    if (!failure.shortTransfer)
        AdviseOnRefusal(failure, path);
}

// After a failure, FILE.new goes, whether this run wrote it or an earlier
// one that was ended left it; one that cannot be removed is named.
void RemoveScratch(const wchar_t* fresh) {
    if (!DeleteFileW(fresh) && GetLastError() != ERROR_FILE_NOT_FOUND)
        Complain("%ls is left over (DeleteFileW failed, error %lu); the next run writes it anew",
                 fresh, (unsigned long)GetLastError());
}

} // namespace

// FILE.new is read back with the profile call, which takes no path longer
// than the tool's.
static bool MakeEditNames(const wchar_t* path, wchar_t* backup, wchar_t* fresh) {
    CopyText(backup, TOOL_PATH_SIZE, path);
    CopyText(fresh, TOOL_PATH_SIZE, path);
    return AppendText(backup, TOOL_PATH_SIZE, L".bak") &&
           AppendText(fresh, TOOL_PATH_SIZE, L".new");
}

bool CheckEditable(const wchar_t* path) {
    wchar_t backup[TOOL_PATH_SIZE], fresh[TOOL_PATH_SIZE];
    if (MakeEditNames(path, backup, fresh))
        return true;
    Complain("%ls: the names of its backup and new file do not fit %u characters; it is unchanged",
             path, (unsigned)TOOL_PATH_SIZE - 1);
    return false;
}

bool CheckAppendable(const wchar_t* path) {
    if (!CheckEditable(path))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A file that is missing or unreadable is the readability test's to
    // name; only one of a known size is judged here.
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return true;
    if (data.nFileSizeHigh == 0 && data.nFileSizeLow <= MOST_FILE_SIZE)
        return true;
    Complain("%ls is larger than the %u MiB that --append changes; it is unchanged", path,
             (unsigned)(MOST_FILE_SIZE >> 20));
    return false;
}

// FILE is only ever renamed over, never written in place, so it holds the
// old file or the whole new one whenever the process ends. FILE.bak comes
// the same way, written as FILE.new and renamed, so it is absent (or as an
// earlier run left it) or the whole old file; it is made before the new
// text, under the one spare name. FILE.new is scratch: a run that ended
// part-way may leave it, and the next one writes it anew.
bool AddKeyLines(const wchar_t* path, const KeyLines* lines) {
    wchar_t backup[TOOL_PATH_SIZE], fresh[TOOL_PATH_SIZE];
    if (!CheckEditable(path))
        return false;
    MakeEditNames(path, backup, fresh);
    FileText f;
    Failure failure;
    if (!ReadFileText(path, &f, &failure)) {
        ReportUnchanged("read", path, failure, path, backup, false);
        RemoveScratch(fresh);
        return false;
    }
    Output o = {};
    o.size = f.size + MOST_ADDED;
    o.bytes = (BYTE*)HeapAlloc(GetProcessHeap(), 0, o.size);
    Fill fills[MAX_KEY_LINES];
    int fillCount = 0;
    bool done = false;
    if (o.bytes == NULL || !BuildNewText(&f, lines, &o, fills, &fillCount)) {
        Complain("%ls: the new lines do not fit; it is unchanged", path);
    } else if (!WriteFlushed(fresh, f.bytes, f.size, &failure) ||
               !MoveOver(fresh, backup, &failure)) {
        ReportUnchanged("write the backup", backup, failure, path, backup, false);
    } else if (!WriteFlushed(fresh, o.bytes, (DWORD)o.at, &failure)) {
        ReportUnchanged("write", fresh, failure, path, backup, true);
    } else if (ReadsAsWritten(fresh, lines, path, backup)) {
        done = MoveOver(fresh, path, &failure);
        if (!done)
            ReportUnchanged("replace", path, failure, path, backup, true);
    }
    if (!done)
        RemoveScratch(fresh);
    if (done) {
        Print("Added %d line%s to [USB KeyCodes] of %ls; the old file is %ls.\n", lines->count,
              lines->count == 1 ? "" : "s", path, backup);
        for (int j = 0; j < fillCount; j++)
            Print("Key %d stood in the file with an empty value: its line now holds the new "
                  "definition (a second Key %d would never be read).\n",
                  lines->numbers[fills[j].line], lines->numbers[fills[j].line]);
        if (f.encoding != TEXT_ANSI)
            Print("The file is %s, and so are the new lines.\n", EncodingName(f.encoding));
    }
    if (o.bytes != NULL)
        HeapFree(GetProcessHeap(), 0, o.bytes);
    FreeFileText(&f);
    return done;
}
