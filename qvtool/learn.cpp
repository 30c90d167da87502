// `qvtool learn [FILE] DEVICE`: reads the reports of one device, learns
// its idle report (the reports that come while nothing is held, or zero
// bytes with --idle-zero, and which bytes change by themselves), asks for
// each button several times and proposes the Key n line that matches it:
// the byte that has the same value in every press and goes back to idle
// on every release, at its exact position, compare mode equal. The run's
// steps are RunLearn's: the arguments, the interface, the learning, and
// the finishing, which writes the lines with --append.
#include <windows.h>
#include <stdio.h>
#include "commands.h"
#include "config_edit.h"
#include "config_file.h"
#include "device_match.h"
#include "explain.h"
#include "files.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "core/numbers.h"
#include "output.h"
#include "present_devices.h"
#include "../common/text.h"

struct LearnOptions {
    uint32_t timeoutSeconds; // give up after this long; 0 waits for ever
    bool idleZero;           // compare with an all-zero report, not the first one
    const char* keyCode;     // key code to write into the proposed line; null: KEYCODE
    const char* names;       // ","-separated names of the buttons to learn in turn
    bool append;             // add the accepted lines to FILE
    uint32_t presses;        // presses asked for each button; 0: the default
};

static const OptionSpec LEARN_OPTIONS[] = {
    {"--timeout", OPTION_SECONDS, offsetof(LearnOptions, timeoutSeconds), "SECONDS",
     "give up after SECONDS (exit code 1); 0 waits for ever", NULL},
    {"--idle-zero", OPTION_FLAG, offsetof(LearnOptions, idleZero), "",
     "compare with zero bytes, not with the first report", NULL},
    {"--code", OPTION_TEXT, offsetof(LearnOptions, keyCode), "HEX",
     "the key code of the line; with --names, the first of codes that count up", NULL},
    {"--names", OPTION_TEXT, offsetof(LearnOptions, names), "NAME,NAME...",
     "one button per name, in turn; the name goes into the line's remark", NULL},
    {"--append", OPTION_FLAG, offsetof(LearnOptions, append), "",
     "add the lines to FILE (needs --code), keeping FILE.bak", NULL},
    {"--presses", OPTION_PRESSES, offsetof(LearnOptions, presses), "N",
     "press each button N times (1 to 9; 3 without it)", NULL},
};

namespace {

// A read takes the whole input report; this is far beyond the 256 bytes of
// the longest report the library binds.
enum { LEARN_BUFFER_SIZE = 4096 };

struct DeviceChoice {
    bool byNumber;                                  // DEVICE was a device number
    uint32_t deviceNumber;                          // with byNumber
    uint32_t vendorId, productId, usagePage, usage; // without it
    bool withUsage;                                 // usagePage and usage were given
};

bool ReadHexField(const char* text, const char** end, uint32_t* value) {
    const char* stop = NULL;
    *value = ParseNumber(text, 16, &stop);
    *end = stop;
    return stop != text && *value <= 0xFFFF;
}

bool ParseDeviceChoice(const char* text, DeviceChoice* choice) {
    *choice = DeviceChoice();
    if (ReadDecimal(text, &choice->deviceNumber)) {
        choice->byNumber = true;
        return choice->deviceNumber >= 1 && choice->deviceNumber <= MAX_DEVICE_SLOTS;
    }
    const char* p = text;
    if (!ReadHexField(p, &p, &choice->vendorId) || *p++ != ':' ||
        !ReadHexField(p, &p, &choice->productId))
        return false;
    if (*p == '\0')
        return true;
    choice->withUsage = true;
    return *p++ == ':' && ReadHexField(p, &p, &choice->usagePage) && *p++ == ':' &&
           ReadHexField(p, &p, &choice->usage) && *p == '\0';
}

bool ChoiceFits(const DeviceChoice& c, const HidDeviceInfo* d) {
    return DeviceOpened(d) && d->attributes.VendorID == c.vendorId &&
           d->attributes.ProductID == c.productId &&
           (!c.withUsage || (d->caps.UsagePage == c.usagePage && d->caps.Usage == c.usage));
}

enum ReadOutcome { READ_DONE, READ_TIMED_OUT, READ_STOPPED, READ_FAILED };

HANDLE stopEvent;  // set by Ctrl+C or Ctrl+Break
DWORD failedError; // the error of a read that failed

// The console calls this on a thread of its own; the reading loop sees the
// event and ends in order, so that what was learnt is kept.
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    SetEvent(stopEvent);
    return TRUE;
}

// Milliseconds left until `deadline` (a tick count), 0 when it has passed.
DWORD Remaining(DWORD deadline) {
    DWORD now = GetTickCount();
    return (LONG)(deadline - now) > 0 ? deadline - now : 0;
}

// One overlapped read of a report, waiting at most `wait` milliseconds
// (INFINITE: no limit) and ending early on Ctrl+C. A read still pending
// then is cancelled and its completion awaited before the buffer is used
// again.
ReadOutcome ReadReport(HANDLE device, uint8_t* buffer, DWORD length, DWORD wait, DWORD* bytesRead) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (overlapped.hEvent == NULL)
        return READ_FAILED;
    ReadOutcome outcome = READ_DONE;
    *bytesRead = 0;
    if (!ReadFile(device, buffer, length, bytesRead, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            outcome = READ_FAILED;
        } else {
            HANDLE events[2] = {overlapped.hEvent, stopEvent};
            DWORD woken = WaitForMultipleObjects(stopEvent != NULL ? 2 : 1, events, FALSE, wait);
            if (woken != WAIT_OBJECT_0) {
                CancelIoEx(device, &overlapped);
                GetOverlappedResult(device, &overlapped, bytesRead, TRUE);
                outcome = woken == WAIT_OBJECT_0 + 1 ? READ_STOPPED : READ_TIMED_OUT;
            } else if (!GetOverlappedResult(device, &overlapped, bytesRead, FALSE)) {
                outcome = READ_FAILED;
            }
        }
    }
    CloseHandle(overlapped.hEvent);
    return outcome;
}

enum {
    NAME_SIZE = 64, // a button's name, from --names
    LINE_SIZE = KEY_LINE_SIZE,
    // How long the reports that come while nothing is held are watched
    // before the first press is asked for. A device that reports while idle
    // does so at its polling interval, at most 255 ms for a full-speed
    // interrupt endpoint, so this sees at least three of its reports: two
    // changes of a byte make it a byte that changes by itself.
    IDLE_WATCH_MS = 1000,
    // Presses asked for each button without --presses: two tell a byte that
    // counts or toggles from the button's, and a third tells a toggle that
    // happened to agree twice, at little cost to the user.
    DEFAULT_PRESSES = 3,
    MAX_PRESSES = 9, // --presses at most: enough for any doubt, few enough to press
};

struct Learner {
    HANDLE device;         // the chosen interface, opened by the enumeration; owned by Run
    DWORD reportLength;    // its input report length
    bool reportIds;        // byte 0 of each report is a report ID
    uint32_t deviceNumber; // the device number of the proposed lines
    int keyNumber;         // the n of the next proposed Key n
    uint32_t firstCode;    // the key code of the first name, with haveCode
    bool haveCode;         // --code was given
    int presses;           // presses asked for each button
    const wchar_t* path;   // the configuration file; null without one
    const LearnOptions* options;
    DWORD deadline; // tick count of --timeout, with timed
    bool timed;     // --timeout was given
};

// The bytes of the device when nothing is held.
struct IdleState {
    uint8_t bytes[MAX_REPORT_LENGTH]; // the idle report
    bool noisy[MAX_REPORT_LENGTH];    // the byte changes by itself (a counter, a status)
    bool have;                        // bytes holds an idle report
    bool provisional;                 // bytes is one report, not yet seen again: it may be a press
};

// One name of --names (or the one button without it) and what became of it.
struct Button {
    char name[NAME_SIZE]; // "" without --names
    int keyNumber;        // the n of its line, once learnt
    bool shown;           // a line was proposed for its presses
    bool learnt;          // its line was shown and taken into the table
    bool kept;            // its line is kept for --append
};

struct Session {
    Button buttons[MAX_KEY_LINES];
    int count;   // buttons
    int current; // the button being learnt
};

enum {
    // Reports of the watch kept to be read again: a second of a device
    // polled every 2 ms.
    MAX_WATCHED = 512,
};

// The reports that came during the watch after the first, read again by
// the press loop: a button pressed while the watch ran is not lost.
struct Watched {
    uint8_t reports[MAX_WATCHED][MAX_REPORT_LENGTH];
    DWORD lengths[MAX_WATCHED];
    int count; // reports kept
    int next;  // the next one to read again
};

// The reports as the press loop reads them.
struct Reader {
    uint8_t report[LEARN_BUFFER_SIZE];   // the report just read
    DWORD got;                           // its bytes, at most MAX_REPORT_LENGTH
    uint8_t previous[MAX_REPORT_LENGTH]; // the report before it
    DWORD previousLength;                // its bytes; 0 before the first
    bool changed;                        // report differs from previous beyond noisy bytes
    IdleState idle;                      // the idle report and its noisy bytes
    Watched watched;                     // the idle watch's reports, read again
};

// One press of a button and the report that released it.
struct Sample {
    uint8_t press[MAX_REPORT_LENGTH];   // the first report of the press
    uint8_t release[MAX_REPORT_LENGTH]; // the report in which the press went back, with released
    DWORD length;                       // bytes of press
    bool released;                      // its release was read
};

void NoteEvent(void*, uint16_t, uint32_t) {}

// Evaluates one report from the released state with the matcher and lists
// the definitions it presses, leaving every definition released again.
int FiringKeys(const Learner& l, const uint8_t* press, DWORD length, const LoadedConfig* config,
               char* text, size_t size) {
    for (uint16_t i = 0; i < keyTable.count; i++)
        keyTable.entries[i].held = keyTable.entries[i].hit = keyTable.entries[i].repeatCount = 0;
    uint16_t device = (uint16_t)l.deviceNumber;
    uint32_t count = length < (DWORD)MAX_REPORT_LENGTH ? length : (DWORD)MAX_REPORT_LENGTH;
    ApplyReport(device, press, count, (uint16_t)count, NoteEvent, NULL);
    int firing = 0;
    text[0] = '\0';
    for (uint16_t i = 0; i < keyTable.count; i++) {
        KeyDefinition* d = &keyTable.entries[i];
        bool held = d->held != 0;
        d->held = d->hit = d->repeatCount = 0;
        if (!held)
            continue;
        if (firing++ > 0)
            AppendText(text, size, ", ");
        AppendKeyLabel(text, size, config, i);
        AppendText(text, size, " (0x");
        AppendHex(text, size, d->keyCode, 4);
        AppendText(text, size, ")");
    }
    return firing;
}

enum Proposal {
    PROPOSAL_KEPT,    // the line is taken, and kept for --append
    PROPOSAL_SHOWN,   // the line is taken but has no key code to append
    PROPOSAL_REFUSED, // a key of the file already fires on the press
};

// Proposes the line for the press of byte `position` with key code `code`,
// runs the press through the file's definitions, and, for a press that no
// key fires yet, keeps the line as a definition of the table, so that a
// later press of the same button is seen as known, and moves the key
// number on. A refused press leaves number and code for the next line of
// the same button.
Proposal Propose(Learner& l, const uint8_t* press, const IdleState& idle, DWORD length,
                 DWORD position, uint32_t code, Button* button, LoadedConfig* config, char* line) {
    for (DWORD j = l.reportIds ? 1 : 0; j < length; j++) {
        if (press[j] == idle.bytes[j])
            continue;
        bool noisy = idle.noisy[j];
        Print("  byte %lu (0x%lX): %02X when idle, %02X pressed%s\n", (unsigned long)j,
              (unsigned long)j, idle.bytes[j], press[j],
              noisy ? " (changes by itself: not the button)" : "");
    }
    char check[16] = "0,0";
    if (l.reportIds) {
        CopyText(check, sizeof check, "1,");
        AppendHex(check, sizeof check, press[0], 2);
    }
    char definition[64], codeField[8] = ",";
    snprintf(definition, sizeof definition, "%lu,%s,%lX,1,0,%02X", (unsigned long)l.deviceNumber,
             check, (unsigned long)position, press[position]);
    AppendHex(codeField, sizeof codeField, code, 4);
    snprintf(line, LINE_SIZE, "Key %d=%s%s", l.keyNumber, definition, l.haveCode ? codeField : "");
    if (button->name[0] != '\0') {
        AppendText(line, LINE_SIZE, " ;");
        AppendText(line, LINE_SIZE, button->name);
    }

    char firing[512];
    int already = FiringKeys(l, press, length, config, firing, sizeof firing);
    if (already > 0)
        Print("This press already fires %s.\n", firing);
    else if (keyTable.count > 0)
        Print("No key of the file fires on this press.\n");

    Print("Proposed key definition (byte %lu exactly, equal to %02X):\n", (unsigned long)position,
          press[position]);
    Print("%s\n", line);
    if (!l.haveCode)
        Print("The key code is left out: add it as the eighth field, in hexadecimal, after "
              "\"%02X,\" (before any \";\"). Without it the library ends the key list at this "
              "line.\n",
              press[position]);
    if (already > 0) {
        if (button->name[0] != '\0')
            Print("With it, this press would fire Key %d \"%s\" together with %s.\n", l.keyNumber,
                  button->name, firing);
        else
            Print("With it, this press would fire Key %d together with %s.\n", l.keyNumber, firing);
        if (l.options->append)
            Print("Not appended: another key already fires on this press.\n");
        return PROPOSAL_REFUSED;
    }

    // The library's own reading of the line makes the definition (with key
    // code 0 while none is given).
    AppendText(definition, sizeof definition, codeField);
    if (keyTable.count < MAX_KEY_DEFINITIONS) {
        keyTable.entries[keyTable.count] = KeyDefinition();
        if (ParseKeyValue(definition, &keyTable.entries[keyTable.count]).status == KEY_ACCEPTED) {
            config->keyNumbers[keyTable.count] = (uint16_t)l.keyNumber;
            CopyText(config->keyNames[keyTable.count], KEY_NAME_SIZE, button->name);
            keyTable.count++;
        }
    }
    if (!l.haveCode && l.options->append)
        Print("Not appended: no key code.\n");
    button->learnt = true;
    button->keyNumber = l.keyNumber;
    button->kept = l.haveCode;
    l.keyNumber = l.path != NULL ? NextFreeKeyNumberAfter(l.path, l.keyNumber) : l.keyNumber + 1;
    return l.haveCode ? PROPOSAL_KEPT : PROPOSAL_SHOWN;
}

// Byte j of a and b tells two reports apart: not a noisy byte, nor the
// report ID.
bool Differs(const Learner& l, const IdleState& idle, const uint8_t* a, const uint8_t* b, DWORD j) {
    return a[j] != b[j] && !idle.noisy[j] && !(l.reportIds && j == 0);
}

// True when the bytes that are not noisy equal those of the idle report.
bool IsIdle(const Learner& l, const IdleState& idle, const uint8_t* report, DWORD length) {
    for (DWORD j = 0; j < length; j++) {
        if (Differs(l, idle, report, idle.bytes, j))
            return false;
    }
    return true;
}

// The bytes of a press that differ from the idle report, not counting
// noisy bytes and the report ID.
int ChangedCount(const Learner& l, const IdleState& idle, const uint8_t* press, DWORD length) {
    int count = 0;
    for (DWORD j = 0; j < length; j++)
        count += Differs(l, idle, press, idle.bytes, j);
    return count;
}

void PrintReport(const char* prefix, const uint8_t* report, DWORD length) {
    static char text[LEARN_BUFFER_SIZE * 3 + 8];
    FormatBytes(report, length, text, sizeof text);
    Print("%s%s\n", prefix, text);
}

// Watches the reports that come while nothing is held: the first is the
// idle report, and a byte changes by itself when it takes two different
// values besides its idle one (a counter) or leaves its idle value twice
// (a status that blinks). A button pressed once, and let go, during the
// watch does neither. Nothing comes when the device reports changes only.
ReadOutcome WatchIdle(const Learner& l, Reader* r) {
    static uint8_t firstValue[MAX_REPORT_LENGTH]; // the first value away from idle
    static uint8_t departures[MAX_REPORT_LENGTH]; // times the byte left its idle value, at most 2
    static bool away[MAX_REPORT_LENGTH];          // the byte is off its idle value now
    static bool twoValues[MAX_REPORT_LENGTH];     // it took a second value off idle
    ZeroMemory(departures, sizeof departures);
    ZeroMemory(away, sizeof away);
    ZeroMemory(twoValues, sizeof twoValues);
    IdleState* idle = &r->idle;
    Watched* watched = &r->watched;
    uint8_t* report = r->report;
    watched->count = watched->next = 0;
    DWORD end = GetTickCount() + IDLE_WATCH_MS;
    for (;;) {
        DWORD wait = Remaining(end);
        if (l.timed && Remaining(l.deadline) < wait)
            wait = Remaining(l.deadline);
        DWORD got = 0;
        ReadOutcome outcome = ReadReport(l.device, report, l.reportLength, wait, &got);
        if (outcome == READ_TIMED_OUT && !(l.timed && Remaining(l.deadline) == 0))
            break;
        if (outcome != READ_DONE)
            return outcome;
        if (got > MAX_REPORT_LENGTH)
            got = MAX_REPORT_LENGTH;
        if (!idle->have) {
            CopyMemory(idle->bytes, report, got);
            CopyMemory(r->previous, report, got);
            r->previousLength = got;
            idle->have = idle->provisional = true;
            PrintReport("report: ", report, got);
            Print("  taken as the idle report\n");
            continue;
        }
        for (DWORD j = 0; j < got; j++) {
            bool off = report[j] != idle->bytes[j];
            if (off && !away[j] && departures[j]++ == 0)
                firstValue[j] = report[j];
            twoValues[j] = twoValues[j] || (off && report[j] != firstValue[j]);
            away[j] = off;
            departures[j] = departures[j] > 2 ? 2 : departures[j];
        }
        if (watched->count < MAX_WATCHED) {
            CopyMemory(watched->reports[watched->count], report, got);
            watched->lengths[watched->count++] = got;
        }
    }
    for (DWORD j = l.reportIds ? 1 : 0; j < MAX_REPORT_LENGTH; j++) {
        idle->noisy[j] = departures[j] >= 2 || twoValues[j];
        if (!idle->noisy[j])
            continue;
        Print("  byte %lu (0x%lX) changes while nothing is held (a counter or a status): it is "
              "not taken for a button\n",
              (unsigned long)j, (unsigned long)j);
    }
    return READ_DONE;
}

// The next report: one the watch kept, or one from the device, waiting
// until --timeout. A report is shown when it differs from the one before
// in more than its noisy bytes, so that neither the watch's idle reports
// nor a device's repeats of one report are shown twice.
ReadOutcome NextReport(const Learner& l, Reader* r) {
    ReadOutcome outcome = READ_DONE;
    Watched* w = &r->watched;
    DWORD got = 0;
    if (w->next < w->count) {
        got = w->lengths[w->next];
        CopyMemory(r->report, w->reports[w->next++], got);
    } else {
        outcome = ReadReport(l.device, r->report, l.reportLength,
                             l.timed ? Remaining(l.deadline) : INFINITE, &got);
    }
    if (outcome == READ_FAILED)
        failedError = GetLastError();
    if (outcome != READ_DONE)
        return outcome;
    r->got = got < (DWORD)MAX_REPORT_LENGTH ? got : (DWORD)MAX_REPORT_LENGTH;
    bool changed = r->got != r->previousLength;
    for (DWORD j = 0; !changed && j < r->got; j++)
        changed = r->report[j] != r->previous[j] && !r->idle.noisy[j];
    r->changed = changed;
    if (changed)
        PrintReport("report: ", r->report, r->got);
    CopyMemory(r->previous, r->report, r->got);
    r->previousLength = r->got;
    if (l.options->idleZero && l.reportIds)
        r->idle.bytes[0] = r->report[0];
    return READ_DONE;
}

// Reads until a press: a report that differs from the idle report and
// from the report before it (a held button's repeats, or a flag that a
// release left, are not a new press). The first report of a device that
// sent nothing while idle is taken as its idle report until a report
// shows otherwise: when a later one brings bytes back to 0, the first
// held the press, the later one released it, and the device is idle at
// 0 bytes (it reports changes only); a report equal to the first makes it
// the idle report for good.
ReadOutcome ReadPress(const Learner& l, Reader* r, Sample* sample) {
    IdleState* idle = &r->idle;
    for (;;) {
        ReadOutcome outcome = NextReport(l, r);
        if (outcome != READ_DONE)
            return outcome;
        if (!idle->have) {
            CopyMemory(idle->bytes, r->report, r->got);
            idle->have = idle->provisional = true;
            Print("  taken as the idle report\n");
            continue;
        }
        if (IsIdle(l, *idle, r->report, r->got)) {
            idle->provisional = false;
            continue;
        }
        bool backToZero = false;
        for (DWORD j = 0; idle->provisional && j < r->got; j++)
            backToZero =
                backToZero || (Differs(l, *idle, r->report, idle->bytes, j) && r->report[j] == 0);
        if (backToZero) {
            Print("  the bytes return to 0: the first report held the press\n");
            CopyMemory(sample->press, idle->bytes, r->got);
            CopyMemory(sample->release, r->report, r->got);
            sample->length = r->got;
            sample->released = true;
            ZeroMemory(idle->bytes + (l.reportIds ? 1 : 0),
                       sizeof idle->bytes - (l.reportIds ? 1 : 0));
            idle->provisional = false;
            return READ_DONE;
        }
        // Other changes of the first report are the held button's repeats
        // (a counter moves in them) until the release tells.
        if (idle->provisional || !r->changed)
            continue;
        CopyMemory(sample->press, r->report, r->got);
        sample->length = r->got;
        sample->released = false;
        return READ_DONE;
    }
}

// Reads until the press is released: byte `chosen` back at its idle
// value, or before a byte is chosen (-1), any byte that the press changed,
// whatever else the report carries (a key-up flag, a counter).
ReadOutcome ReadRelease(const Learner& l, Reader* r, Sample* sample, long chosen) {
    const IdleState& idle = r->idle;
    for (;;) {
        ReadOutcome outcome = NextReport(l, r);
        if (outcome != READ_DONE)
            return outcome;
        if (l.reportIds && r->report[0] != sample->press[0])
            continue;
        bool back = false;
        for (DWORD j = 0; j < r->got && j < sample->length && !back; j++) {
            bool watched =
                chosen >= 0 ? j == (DWORD)chosen : Differs(l, idle, sample->press, idle.bytes, j);
            back = watched && r->report[j] == idle.bytes[j];
        }
        if (!back)
            continue;
        // A shorter release leaves the bytes after it at their idle value.
        CopyMemory(sample->release, idle.bytes, sizeof sample->release);
        CopyMemory(sample->release, r->report, r->got);
        sample->released = true;
        Print("  released\n");
        return READ_DONE;
    }
}

// What the presses of one button say about one byte.
enum ByteVerdict {
    BYTE_UNTOUCHED,    // idle in every press and release
    BYTE_QUALIFIES,    // the same value in every press, back to idle on every release
    BYTE_COUNTS,       // a value in the release that is neither the press's nor idle
    BYTE_TOGGLES,      // another value from one press to the next
    BYTE_STAYS,        // it keeps its press value on the release
    BYTE_RELEASE_ONLY, // idle while pressed, another value on the release
};

ByteVerdict JudgeByte(const IdleState& idle, const Sample* samples, int count, DWORD j) {
    bool pressed = false, same = true, counts = false, stays = false, releaseOnly = false;
    for (int k = 0; k < count; k++) {
        const Sample& s = samples[k];
        uint8_t p = j < s.length ? s.press[j] : idle.bytes[j], i = idle.bytes[j];
        pressed = pressed || p != i;
        same = same && p == (j < samples[0].length ? samples[0].press[j] : i);
        if (!s.released)
            continue;
        uint8_t r = s.release[j];
        counts = counts || (p != i && r != i && r != p);
        stays = stays || (p != i && r == p);
        releaseOnly = releaseOnly || (p == i && r != i);
    }
    if (counts)
        return BYTE_COUNTS;
    if (!same)
        return BYTE_TOGGLES;
    if (stays)
        return BYTE_STAYS;
    if (!pressed)
        return releaseOnly ? BYTE_RELEASE_ONLY : BYTE_UNTOUCHED;
    return BYTE_QUALIFIES;
}

const char* WhySetAside(ByteVerdict verdict) {
    switch (verdict) {
    case BYTE_COUNTS:
        return "it takes another value in each report (a counter)";
    case BYTE_TOGGLES:
        return "it differs from one press to the next (a toggle)";
    case BYTE_STAYS:
        return "it does not go back to its idle value on the release (a flag or a status)";
    case BYTE_RELEASE_ONLY:
        return "it changes on the release only (a key-up flag)";
    default:
        return NULL;
    }
}

// The byte of the line: the first that has the same value in every press
// and goes back to its idle value on every release; -1 when none does.
// Says which bytes were set aside and why.
long ChooseByte(const Learner& l, const IdleState& idle, const Sample* samples, int count) {
    DWORD length = 0;
    for (int k = 0; k < count; k++)
        length = samples[k].length > length ? samples[k].length : length;
    long chosen = -1;
    for (DWORD j = l.reportIds ? 1 : 0; j < length && chosen < 0; j++) {
        if (!idle.noisy[j] && JudgeByte(idle, samples, count, j) == BYTE_QUALIFIES)
            chosen = (long)j;
    }
    for (DWORD j = l.reportIds ? 1 : 0; j < length; j++) {
        if (idle.noisy[j] || (long)j == chosen)
            continue;
        ByteVerdict verdict = JudgeByte(idle, samples, count, j);
        if (verdict == BYTE_QUALIFIES)
            Print("  byte %lu went back to its idle value too: byte %ld, the first, is taken\n",
                  (unsigned long)j, chosen);
        else if (WhySetAside(verdict) != NULL)
            Print("  byte %lu (0x%lX): set aside, %s\n", (unsigned long)j, (unsigned long)j,
                  WhySetAside(verdict));
    }
    return chosen;
}

const char* NameOf(const Button& b) {
    return b.name[0] != '\0' ? b.name : "the button";
}

void PromptFor(const Button& b, bool idleKnown) {
    Print(idleKnown ? "Press %s.\n" : "Hold nothing, then press %s.\n", NameOf(b));
}

// Learns the current button: its presses, each with its release (the last
// press of a single changed byte is taken at once, and its release waited
// for after the line, unless nothing follows), the byte they share and the
// line. A press that the file already maps is asked for again when the
// line would be written or a name follows; a button whose presses share
// no byte is given up. READ_DONE unless the reading ended early.
ReadOutcome LearnButton(Learner& l, Reader* r, Session* session, LoadedConfig* config,
                        KeyLines* accepted) {
    static Sample samples[MAX_PRESSES];
    Button* button = &session->buttons[session->current];
    bool last = session->current + 1 == session->count;
    bool named = session->count > 1 || button->name[0] != '\0';
    uint32_t code = l.firstCode + (uint32_t)session->current;
    for (;;) {
        int count = 0;
        ReadOutcome outcome = READ_DONE;
        while (count < l.presses && outcome == READ_DONE) {
            Sample* s = &samples[count];
            outcome = ReadPress(l, r, s);
            if (outcome != READ_DONE)
                break;
            count++;
            int changed = ChangedCount(l, r->idle, s->press, s->length);
            if (!s->released && count == l.presses && changed == 1)
                break;
            if (!s->released && changed >= 2 && count == 1)
                Print("  %d bytes changed: the release tells which is the button's\n", changed);
            if (!s->released)
                outcome = ReadRelease(l, r, s, -1);
            if (outcome == READ_DONE && count < l.presses)
                Print("Press %s again (%d of %d).\n", NameOf(*button), count + 1, l.presses);
        }
        if (outcome != READ_DONE)
            return outcome;
        long chosen = ChooseByte(l, r->idle, samples, count);
        Proposal proposal = PROPOSAL_REFUSED;
        if (chosen < 0) {
            Print("No byte has the same value in every press and goes back on the release: no "
                  "line for %s.\n",
                  NameOf(*button));
        } else {
            char line[LINE_SIZE];
            int number = l.keyNumber;
            button->shown = true;
            const Sample& s = samples[count - 1];
            proposal =
                Propose(l, s.press, r->idle, s.length, (DWORD)chosen, code, button, config, line);
            if (proposal == PROPOSAL_KEPT && accepted->count < MAX_KEY_LINES) {
                CopyText(accepted->lines[accepted->count], KEY_LINE_SIZE, line);
                accepted->numbers[accepted->count++] = number;
            }
        }
        bool again = chosen >= 0 && proposal == PROPOSAL_REFUSED && (named || l.options->append);
        Sample* held = &samples[count - 1];
        if (!held->released && (again || !last)) {
            outcome = ReadRelease(l, r, held, chosen);
            if (outcome != READ_DONE)
                return outcome;
        }
        if (!again)
            return READ_DONE;
        Print("Press %s again.\n", NameOf(*button));
    }
}

// Learns every button in turn (EXIT_DONE when each got a line) until the
// reading ends early: time-out, Ctrl+C, or a device that stops answering;
// then `ended` says why.
int Learn(Learner& l, Session* session, LoadedConfig* config, KeyLines* accepted,
          ReadOutcome* ended) {
    static Reader reader;
    ZeroMemory(&reader, sizeof reader);
    reader.idle.have = l.options->idleZero;
    *ended = READ_DONE;
    if (!reader.idle.have) {
        *ended = WatchIdle(l, &reader);
        if (*ended == READ_FAILED)
            failedError = GetLastError();
        if (*ended != READ_DONE)
            return EXIT_NO;
    }
    for (session->current = 0; session->current < session->count; session->current++) {
        PromptFor(session->buttons[session->current], reader.idle.have);
        *ended = LearnButton(l, &reader, session, config, accepted);
        if (*ended != READ_DONE)
            return EXIT_NO;
    }
    for (int i = 0; i < session->count; i++) {
        if (!session->buttons[i].shown)
            return EXIT_NO;
    }
    return EXIT_DONE;
}

// The buttons of --names ("," between names, blanks around them trimmed),
// or the one unnamed button; false, with a message, when --names holds no
// name or too many.
bool ReadButtons(const char* names, Session* session) {
    ZeroMemory(session, sizeof *session);
    if (names == NULL) {
        session->count = 1;
        return true;
    }
    const char* p = names;
    while (session->count < MAX_KEY_LINES) {
        while (*p == ' ' || *p == ',')
            p++;
        if (*p == '\0')
            break;
        size_t n = 0;
        while (p[n] != '\0' && p[n] != ',')
            n++;
        size_t keep = n;
        while (keep > 0 && p[keep - 1] == ' ')
            keep--;
        char* name = session->buttons[session->count++].name;
        for (size_t i = 0; i < keep && i + 1 < NAME_SIZE; i++) {
            name[i] = p[i];
            name[i + 1] = '\0';
        }
        p += n;
    }
    while (*p == ' ' || *p == ',')
        p++;
    if (*p != '\0')
        Complain("--names takes at most %d names", MAX_KEY_LINES);
    else if (session->count == 0)
        Complain("--names needs at least one name");
    return *p == '\0' && session->count > 0;
}

// Why a reading ended early; nothing when it did not.
void ReportEarlyEnd(const Learner& l, ReadOutcome ended) {
    if (ended == READ_TIMED_OUT)
        Print("No button press within %u second%s.\n", (unsigned)l.options->timeoutSeconds,
              Plural(l.options->timeoutSeconds, "", "s"));
    else if (ended == READ_STOPPED)
        Print("Stopped by Ctrl+C.\n");
    else if (ended == READ_FAILED)
        Print("The device stopped answering (error %lu): was it unplugged?\n",
              (unsigned long)failedError);
}

// Which named buttons were learnt (with their Key n) and which not.
void ReportLearnt(const Learner& l, const Session& s) {
    char learnt[1024] = {}, missing[1024] = {};
    for (int i = 0; i < s.count; i++) {
        const Button& one = s.buttons[i];
        char* text = one.learnt ? learnt : missing;
        if (text[0] != '\0')
            AppendText(text, sizeof learnt, ", ");
        AppendText(text, sizeof learnt, one.name);
        if (one.learnt) {
            char part[48] = " (Key ";
            AppendDecimal(part, sizeof part, (uint32_t)one.keyNumber);
            AppendText(part, sizeof part, one.kept || !l.options->append ? ")" : ", not kept)");
            AppendText(learnt, sizeof learnt, part);
        }
    }
    Print("Learnt: %s.\n", learnt[0] != '\0' ? learnt : "none");
    Print("Not learnt: %s.\n", missing);
}

bool ValidKeyCode(const char* text) {
    int digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
        digits++;
    }
    return digits >= 1 && digits <= 4;
}

// Says which present interfaces could not be opened, where one of them may
// be the device of these IDs (product 0: any): an interface's IDs are
// unknown unless its path names them. True when there was one.
bool ReportUnopened(const PresentDevices* present, uint32_t vendorId, uint32_t productId) {
    bool any = false;
    for (DWORD i = 0; i < present->count; i++) {
        if (DeviceOpened(&present->records[i]))
            continue;
        const char* path = PathOf(present, i);
        uint32_t pathVendor = 0, pathProduct = 0;
        bool named = IdsOfInterfacePath(path, &pathVendor, &pathProduct);
        if (named && (pathVendor != vendorId || (productId != 0 && pathProduct != productId)))
            continue;
        any = true;
        Print("HID interface %lu (%s) is present but cannot be opened for shared reading and "
              "writing: another program holds it, or Windows keeps it to itself (keyboards and "
              "mice)%s.\n",
              (unsigned long)i + 1, path[0] != '\0' ? path : "no path",
              named ? "" : "; its IDs cannot be read, so it may be the device asked for");
    }
    return any;
}

// Why the library can never bind an interface; null when it can. A section
// written for this very interface fails only the conditions of binding
// that no section can meet.
const char* WhyNeverBound(const HidDeviceInfo* d) {
    InterfaceFields fields = FieldsOfDevice(d);
    DeviceSlot own = {};
    own.usage = fields.usage;
    own.usagePage = fields.usagePage;
    own.vendorId = fields.vendorId;
    own.inputReportId = fields.buttonReportId;
    uint32_t failing = MatchSlot(&own, &fields);
    if (failing & (SLOT_OPENED | SLOT_BUTTON_REPORT_ID))
        return "it has no input button capability";
    if (failing & SLOT_REPORT_LENGTH) {
        static char longer[96];
        CopyText(longer, sizeof longer, "its input reports are longer than the ");
        AppendDecimal(longer, sizeof longer, MAX_REPORT_LENGTH);
        AppendText(longer, sizeof longer, " bytes the library reads");
        return longer;
    }
    return NULL;
}

// The device number whose slot binding gives interface `index`; 0 when none.
uint32_t DeviceBinding(const PresentDevices* present, const LoadedConfig* config, long index) {
    for (uint16_t i = 0; i < config->devices.count; i++) {
        if (FindDeviceForSlot(present, &config->devices.slots[i]) == index)
            return i + 1u;
    }
    return 0;
}

// The other present interfaces that fit the slot as well as `chosen` does:
// identical devices, of which binding keeps only the last.
void ReportIdenticalInterfaces(const PresentDevices* present, const LoadedConfig* config,
                               uint32_t deviceNumber, long chosen) {
    const DeviceSlot* slot = SlotOfDevice(config, deviceNumber);
    long bound = slot != NULL ? FindDeviceForSlot(present, slot) : -1;
    int others = 0;
    for (DWORD i = 0; slot != NULL && i < present->count; i++)
        others += (long)i != chosen && DeviceFitsSlot(&present->records[i], slot);
    if (others == 0)
        return;
    Print("%d other present interface%s fit%s device %lu (HID %lu=%s) as well: the library "
          "reads only interface %ld, the last that fits%s. A second HID n naming the same "
          "section would bind that same interface: no HID n can tell identical devices apart. "
          "The line serves for whichever of them the library binds.\n",
          others, others == 1 ? "" : "s", others == 1 ? "s" : "", (unsigned long)deviceNumber,
          (unsigned long)deviceNumber, config->sections[deviceNumber - 1], bound + 1,
          bound == chosen ? " (the one read here)" : "");
}

// What one run of learn holds from its arguments to its end. The records
// of the present interfaces, the chosen interface's handle, the Ctrl+C
// event and its handler are released by ReleaseRun, its one exit.
struct Run {
    const LearnOptions* options;
    const char* deviceText;       // DEVICE as given
    const char* file;             // FILE as given; null without one
    DeviceChoice choice;          // DEVICE as read
    wchar_t path[TOOL_PATH_SIZE]; // the configuration file
    bool haveConfig;              // a configuration is read (else VID:PID alone)
    const DeviceSlot* slot;       // the slot of a device number; null by VID:PID
    PresentDevices present;       // the present interfaces until one is chosen
    bool listed;                  // present holds records to release
    Learner learner;              // what the reading needs; learner.device is owned here
    bool handlerSet;              // OnConsoleControl is installed
    ReadOutcome ended;            // why the reading ended
};

// Reads the arguments, resolves FILE and reads it; refuses what --append
// could not write before anything is pressed.
int TakeArguments(int argc, char** argv, Run* run, Session* session, LoadedConfig* config) {
    const LearnOptions& options = *run->options;
    if (argc < 1 || argc > 2)
        return Complain("learn needs a device: a device number or VID:PID (see qvtool --help)");
    run->file = argc == 2 ? argv[0] : NULL;
    run->deviceText = argv[argc - 1];
    if (!ParseDeviceChoice(run->deviceText, &run->choice))
        return Complain("\"%s\" is neither a device number (1 to %d) nor VID:PID in hexadecimal",
                        run->deviceText, MAX_DEVICE_SLOTS);
    if (options.keyCode != NULL && !ValidKeyCode(options.keyCode))
        return Complain("--code needs a key code of 1 to 4 hexadecimal digits");
    if (options.presses > MAX_PRESSES)
        return Complain("--presses needs a number of presses from 1 to %d", MAX_PRESSES);
    // Lines without a key code would end the key list where they stand.
    if (options.append && (options.keyCode == NULL || run->file == NULL))
        return Complain("--append needs FILE and --code");
    if (!ReadButtons(options.names, session))
        return EXIT_BAD_INPUT;
    if (!ResolveFile(run->file, "Quenvale.CFG", run->path, TOOL_PATH_SIZE))
        return EXIT_BAD_INPUT;
    // Refused before any button is pressed, not after.
    if (options.append && !CheckAppendable(run->path))
        return EXIT_BAD_INPUT;
    // Without a configuration a device is still learnt by VID:PID.
    run->haveConfig = run->file != NULL || run->choice.byNumber || FileExists(run->path);
    ZeroMemory(config, sizeof *config);
    if (run->haveConfig) {
        if (!CheckReadable(run->path, "a configuration file"))
            return EXIT_BAD_INPUT;
        LoadConfig(run->path, config, NULL);
        Print("Configuration file: %ls\n", run->path);
    }
    if (run->choice.byNumber) {
        run->slot = SlotOfDevice(config, run->choice.deviceNumber);
        if (run->slot == NULL)
            return Complain("%ls configures no device %u (no accepted HID %u; see qvtool check)",
                            run->path, run->choice.deviceNumber, run->choice.deviceNumber);
    }
    return EXIT_DONE;
}

// The interface to read: the one binding gives the device number, or by
// VID:PID one that a device of the file binds (of identical ones, the one
// the library reads), then one with input buttons, then any: a device's
// other top-level collections (vendor-specific ones, say) cannot carry key
// presses the library binds. -1 when none fits.
long ChooseInterface(const Run& run, const LoadedConfig* config) {
    if (run.slot != NULL)
        return FindDeviceForSlot(&run.present, run.slot);
    long chosen = -1;
    UCHAR unused = 0;
    for (int pass = 0; pass < 3 && chosen < 0; pass++) {
        for (DWORD i = 0; i < run.present.count && chosen < 0; i++) {
            const HidDeviceInfo* d = &run.present.records[i];
            bool wanted = pass == 0   ? DeviceBinding(&run.present, config, (long)i) != 0
                          : pass == 1 ? GetInputButtonReportId(d, &unused)
                                      : true;
            if (wanted && ChoiceFits(run.choice, d))
                chosen = (long)i;
        }
    }
    return chosen;
}

// The device number of the lines, with what the reader should know about
// it: identical interfaces, or no device of the file for this one.
void ChooseDeviceNumber(Run* run, const LoadedConfig* config, long chosen) {
    Learner& l = run->learner;
    const HidDeviceInfo* d = &run->present.records[chosen];
    l.deviceNumber = run->choice.byNumber ? run->choice.deviceNumber
                                          : DeviceBinding(&run->present, config, chosen);
    // A device of the file that fits this interface but binds an identical
    // one: the line is that device's.
    for (uint16_t i = 0; i < config->devices.count && l.deviceNumber == 0; i++) {
        if (DeviceFitsSlot(d, &config->devices.slots[i]))
            l.deviceNumber = i + 1u;
    }
    if (l.deviceNumber != 0) {
        ReportIdenticalInterfaces(&run->present, config, l.deviceNumber, chosen);
    } else if (!run->haveConfig) {
        l.deviceNumber = 1;
        Print("There is no configuration (no %ls): the line uses device 1, for a HID 1 in "
              "[HID Info] with the section that qvtool devices prints for this interface.\n",
              run->path);
    } else {
        l.deviceNumber = config->devices.count + 1u;
        Print("No device of the configuration binds this interface: the line uses device %lu, "
              "for a HID %lu with the section that qvtool devices prints.\n",
              (unsigned long)l.deviceNumber, (unsigned long)l.deviceNumber);
    }
}

// Lists the present interfaces, chooses the one to read and keeps its
// handle (in run->learner.device) while the other records go.
int OpenInterface(Run* run, const LoadedConfig* config) {
    if (!ListPresentDevices(&run->present)) {
        Print("The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return EXIT_NO;
    }
    run->listed = true;
    long chosen = ChooseInterface(*run, config);
    if (chosen < 0) {
        uint32_t vendorId = run->slot != NULL ? run->slot->vendorId : run->choice.vendorId;
        uint32_t productId = run->slot != NULL ? run->slot->productId : run->choice.productId;
        if (!ReportUnopened(&run->present, vendorId, productId))
            Print("No HID interface present fits %s (see qvtool devices).\n", run->deviceText);
        else
            Print("No HID interface that can be opened fits %s.\n", run->deviceText);
        if (run->slot != NULL)
            PrintBindingDiagnosis(config, &run->present, "  ", false);
        return EXIT_NO;
    }
    const HidDeviceInfo* d = &run->present.records[chosen];
    Print("Reading HID interface %ld: %s (input report length %lu bytes)\n", chosen + 1,
          PathOf(&run->present, (DWORD)chosen), (unsigned long)d->caps.InputReportByteLength);
    const char* never = WhyNeverBound(d);
    if (never != NULL) {
        Print("The library cannot bind this interface: %s. No key definition can fire on its "
              "reports, so none is proposed (see qvtool devices).\n",
              never);
        return EXIT_NO;
    }
    const LearnOptions& options = *run->options;
    Learner& l = run->learner;
    l.reportLength = d->caps.InputReportByteLength;
    UCHAR reportId = 0;
    l.reportIds = GetInputButtonReportId(d, &reportId) && reportId != 0;
    l.options = &options;
    l.keyNumber = run->haveConfig ? NextFreeKeyNumber(run->path) : 1;
    l.path = run->haveConfig ? run->path : NULL;
    l.haveCode = options.keyCode != NULL;
    l.firstCode = l.haveCode ? ParseNumber(options.keyCode, 16) : 0;
    l.presses = options.presses != 0 ? (int)options.presses : DEFAULT_PRESSES;
    l.timed = options.timeoutSeconds != 0;
    l.deadline = GetTickCount() + options.timeoutSeconds * 1000;
    if (run->haveConfig && config->keyEndReason == KEY_END_TABLE_FULL)
        Print("Note: the key table is full (%d definitions), so a Key %d is not read.\n",
              MAX_KEY_DEFINITIONS, l.keyNumber);
    else if (run->haveConfig && config->keyListEnd < l.keyNumber)
        Print("Note: Key %d already ends the key list (see qvtool check), so a Key %d is not "
              "read until that is mended.\n",
              config->keyListEnd, l.keyNumber);
    ChooseDeviceNumber(run, config, chosen);
    // The records go before the wait; only the chosen handle stays open,
    // handed from its record to the learner.
    l.device = d->deviceHandle;
    ReleasePresentDevices(&run->present, chosen);
    run->listed = false;
    if (l.reportLength == 0 || l.reportLength > LEARN_BUFFER_SIZE) {
        Print("Its input report length of %lu bytes cannot be read here.\n",
              (unsigned long)l.reportLength);
        return EXIT_NO;
    }
    return EXIT_DONE;
}

// Reads the presses of every button, with Ctrl+C ending the reading in
// order.
int LearnButtons(Run* run, Session* session, LoadedConfig* config, KeyLines* accepted) {
    stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    run->handlerSet = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
    return Learn(run->learner, session, config, accepted, &run->ended);
}

// Says how the reading ended and what was learnt, and with --append writes
// the lines learnt, those before an early end too.
int Finish(const Run& run, const Session& session, const KeyLines& accepted, int result) {
    const Learner& l = run.learner;
    ReportEarlyEnd(l, run.ended);
    bool named = session.count > 1 || session.buttons[0].name[0] != '\0';
    bool complete = result == EXIT_DONE;
    if (!complete && named)
        ReportLearnt(l, session);
    if (run.options->append && accepted.count > 0) {
        if (!AddKeyLines(run.path, &accepted))
            result = EXIT_NO;
    } else if (!complete && run.options->append) {
        Print("Nothing was written to %ls.\n", run.path);
    } else if (!complete && named) {
        Print("Nothing was written to a file (no --append): the lines learnt are above.\n");
    }
    return result;
}

void ReleaseRun(Run* run) {
    if (run->handlerSet)
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    run->handlerSet = false;
    if (stopEvent != NULL)
        CloseHandle(stopEvent);
    stopEvent = NULL;
    if (run->learner.device != NULL && run->learner.device != INVALID_HANDLE_VALUE)
        CloseHandle(run->learner.device);
    run->learner.device = NULL;
    if (run->listed)
        ReleasePresentDevices(&run->present, -1);
    run->listed = false;
}

} // namespace

int RunLearn(int argc, char** argv, const LearnOptions& options) {
    static Run run;
    static Session session;
    static LoadedConfig config;
    static KeyLines accepted;
    ZeroMemory(&run, sizeof run);
    ZeroMemory(&accepted, sizeof accepted);
    run.options = &options;
    run.ended = READ_DONE;
    int result = TakeArguments(argc, argv, &run, &session, &config);
    if (result == EXIT_DONE)
        result = OpenInterface(&run, &config);
    if (result == EXIT_DONE) {
        result = LearnButtons(&run, &session, &config, &accepted);
        result = Finish(run, session, accepted, result);
    }
    ReleaseRun(&run);
    return result;
}

static int LearnCommand(int argc, char** argv) {
    LearnOptions options = {};
    if (!TakeOptions(LEARN_COMMAND, &argc, argv, &options))
        return EXIT_BAD_INPUT;
    return RunLearn(argc, argv, options);
}

const CommandSpec LEARN_COMMAND = {
    "learn",
    "[FILE] DEVICE",
    "      Waits for button presses on DEVICE and proposes the Key n line that\n"
    "      matches them. DEVICE is a device number of FILE, or VID:PID in\n"
    "      hexadecimal as `devices` prints them (VID:PID:USAGEPAGE:USAGE picks one\n"
    "      interface of several). Hold nothing, then press: the first report is\n"
    "      taken as the idle report. Each button is pressed several times: the\n"
    "      line tests the first byte that has the same value in every press and\n"
    "      goes back to idle on every release; bytes that count, toggle or carry\n"
    "      flags are set aside, and said so. The presses are run through the\n"
    "      file's definitions.\n",
    LEARN_OPTIONS,
    (int)(sizeof LEARN_OPTIONS / sizeof LEARN_OPTIONS[0]),
    LearnCommand,
};
