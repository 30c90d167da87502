// `qvtool learn [FILE] DEVICE`: reads the reports of one device, learns
// its idle report (the reports that come while nothing is held, or zero
// bytes with --idle-zero, and which bytes change by themselves), and at
// the first report that differs proposes the Key n line that matches the
// press: the byte that differs, at its exact position, compare mode equal.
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

struct Learner {
    HANDLE device;         // the chosen interface, opened by the enumeration
    DWORD reportLength;    // its input report length
    bool reportIds;        // byte 0 of each report is a report ID
    uint32_t deviceNumber; // the device number of the proposed lines
    int keyNumber;         // the n of the next proposed Key n
    uint32_t keyCode;      // the key code of the next line, with haveCode
    bool haveCode;         // --code was given
    const wchar_t* path;   // the configuration file; null without one
    const LearnOptions* options;
    DWORD deadline; // tick count of --timeout, with timed
    bool timed;     // --timeout was given
};

enum {
    NAME_SIZE = 64, // a button's name, from --names
    LINE_SIZE = KEY_LINE_SIZE,
    // How long the reports that come while nothing is held are watched
    // before the first press is asked for. A device that reports while idle
    // does so at its polling interval, at most 255 ms for a full-speed
    // interrupt endpoint, so this sees at least three of its reports: two
    // changes of a byte make it a byte that changes by itself.
    IDLE_WATCH_MS = 1000,
};

// The bytes of the device when nothing is held.
struct IdleState {
    uint8_t bytes[LEARN_BUFFER_SIZE]; // the idle report
    bool noisy[MAX_REPORT_LENGTH];    // the byte changes by itself (a counter, a status)
    bool have;                        // bytes holds an idle report
    bool anyNoisy;                    // some byte is noisy
};

// One name of --names (or the one button without it) and what became of it.
struct Button {
    char name[NAME_SIZE]; // "" without --names
    int keyNumber;        // the n of its line, once proposed
    bool proposed;        // a press was seen and its line shown
    bool kept;            // its line is kept for --append
};

struct Session {
    Button buttons[MAX_KEY_LINES];
    int count;   // buttons
    int current; // the button being learnt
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

// Proposes the line for the press of byte `position`, runs the press
// through the file's definitions, and, for a press that no key fires yet,
// keeps the line as a definition of the table, so that a later press of
// the same button is seen as known, and moves the key number and code on.
// True when the line is accepted for --append.
bool Propose(Learner& l, const uint8_t* press, const IdleState& idle, DWORD length, DWORD position,
             Button* button, LoadedConfig* config, char* line) {
    for (DWORD j = l.reportIds ? 1 : 0; j < length; j++) {
        if (press[j] == idle.bytes[j])
            continue;
        bool noisy = j < MAX_REPORT_LENGTH && idle.noisy[j];
        Print("  byte %lu (0x%lX): %02X when idle, %02X pressed%s\n", (unsigned long)j,
              (unsigned long)j, idle.bytes[j], press[j],
              noisy ? " (changes by itself: not the button)" : "");
    }
    char check[16] = "0,0";
    if (l.reportIds) {
        CopyText(check, sizeof check, "1,");
        AppendHex(check, sizeof check, press[0], 2);
    }
    char definition[64], code[8] = ",";
    snprintf(definition, sizeof definition, "%lu,%s,%lX,1,0,%02X", (unsigned long)l.deviceNumber,
             check, (unsigned long)position, press[position]);
    AppendHex(code, sizeof code, l.keyCode, 4);
    snprintf(line, LINE_SIZE, "Key %d=%s%s", l.keyNumber, definition, l.haveCode ? code : "");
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
    button->proposed = true;
    button->keyNumber = l.keyNumber;
    if (already > 0) {
        Print("With it, this press would fire Key %d together with %s.\n", l.keyNumber, firing);
        if (l.options->append)
            Print("Not appended: another key already fires on this press.\n");
        return false;
    }

    // The library's own reading of the line makes the definition (with key
    // code 0 while none is given).
    AppendText(definition, sizeof definition, code);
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
    l.keyNumber = l.path != NULL ? NextFreeKeyNumberAfter(l.path, l.keyNumber) : l.keyNumber + 1;
    l.keyCode++;
    button->kept = l.haveCode;
    return l.haveCode;
}

bool Differs(const Learner& l, const IdleState& idle, const uint8_t* a, const uint8_t* b, DWORD j) {
    return a[j] != b[j] && !(j < MAX_REPORT_LENGTH && idle.noisy[j]) && !(l.reportIds && j == 0);
}

// True when the bytes that are not noisy equal those of the idle report.
bool IsIdle(const Learner& l, const IdleState& idle, const uint8_t* report, DWORD length) {
    for (DWORD j = 0; j < length; j++) {
        if (Differs(l, idle, report, idle.bytes, j))
            return false;
    }
    return true;
}

enum { MAX_CANDIDATES = 8 }; // bytes of one press that wait for the release to tell

// The bytes (not noisy, after the report ID) that differ from the idle
// report and are non-zero in `report`, in their order; how many there are.
int ChangedBytes(const Learner& l, const IdleState& idle, const uint8_t* report, DWORD length,
                 DWORD* positions) {
    int count = 0;
    for (DWORD j = 0; j < length && j < MAX_REPORT_LENGTH; j++) {
        if (Differs(l, idle, report, idle.bytes, j) && report[j] != 0) {
            if (count < MAX_CANDIDATES)
                positions[count] = j;
            count++;
        }
    }
    return count < MAX_CANDIDATES ? count : MAX_CANDIDATES;
}

void PrintReport(const char* prefix, const uint8_t* report, DWORD length) {
    static char text[LEARN_BUFFER_SIZE * 3 + 8];
    FormatBytes(report, length, text, sizeof text);
    Print("%s%s\n", prefix, text);
}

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

// Watches the reports that come while nothing is held: the first is the
// idle report, and a byte changes by itself when it takes two different
// values besides its idle one (a counter) or leaves its idle value twice
// (a status that blinks). A button pressed once, and let go, during the
// watch does neither. Nothing comes when the device reports changes only.
ReadOutcome WatchIdle(const Learner& l, IdleState* idle, uint8_t* report, Watched* watched) {
    static uint8_t firstValue[MAX_REPORT_LENGTH]; // the first value away from idle
    static uint8_t departures[MAX_REPORT_LENGTH]; // times the byte left its idle value, at most 2
    static bool away[MAX_REPORT_LENGTH];          // the byte is off its idle value now
    static bool twoValues[MAX_REPORT_LENGTH];     // it took a second value off idle
    ZeroMemory(departures, sizeof departures);
    ZeroMemory(away, sizeof away);
    ZeroMemory(twoValues, sizeof twoValues);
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
            idle->have = true;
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
        idle->anyNoisy = true;
        Print("  byte %lu (0x%lX) changes while nothing is held (a counter or a status): it is "
              "not taken for a button\n",
              (unsigned long)j, (unsigned long)j);
    }
    return READ_DONE;
}

// The press of a report whose bytes changed: `press` is the report that
// holds it and `position` the byte of the line.
struct Press {
    const uint8_t* report; // the pressed bytes
    DWORD position;        // the byte of the line
};

// Decides on a pending press of several changed bytes at a later report:
// the bytes that are back at their idle value are the button's, the first
// of them is taken, and the ones that are not back change by themselves.
// False while none is back.
bool ResolveByRelease(IdleState* idle, const uint8_t* pending, const DWORD* candidates, int count,
                      const uint8_t* report, DWORD* position) {
    int back = -1;
    for (int i = 0; i < count && back < 0; i++) {
        if (report[candidates[i]] == idle->bytes[candidates[i]])
            back = i;
    }
    if (back < 0)
        return false;
    *position = candidates[back];
    for (int i = 0; i < count; i++) {
        DWORD j = candidates[i];
        if (report[j] == idle->bytes[j]) {
            if (i != back)
                Print("  byte %lu went back to its idle value too: byte %lu, the first, is "
                      "taken\n",
                      (unsigned long)j, (unsigned long)*position);
            continue;
        }
        Print("  byte %lu went back to its idle value on the release and byte %lu (%02X -> %02X) "
              "did not: byte %lu is taken, and byte %lu changes by itself\n",
              (unsigned long)*position, (unsigned long)j, pending[j], report[j],
              (unsigned long)*position, (unsigned long)j);
        idle->noisy[j] = true;
        idle->anyNoisy = true;
        idle->bytes[j] = report[j];
    }
    return true;
}

void PromptFor(const Button& b, bool idleKnown) {
    const char* what = b.name[0] != '\0' ? b.name : "the button";
    Print(idleKnown ? "Press %s.\n" : "Hold nothing, then press %s.\n", what);
}

// Reads presses until every button is learnt (EXIT_DONE) or the reading
// ends early: time-out, Ctrl+C, or a device that stops answering; then
// `ended` says why.
int Learn(Learner& l, Session* session, LoadedConfig* config, KeyLines* accepted,
          ReadOutcome* ended) {
    static uint8_t report[LEARN_BUFFER_SIZE], previous[LEARN_BUFFER_SIZE];
    static uint8_t pending[LEARN_BUFFER_SIZE]; // a press of several bytes, until its release
    static IdleState idle;
    static Watched watched;
    ZeroMemory(&idle, sizeof idle);
    watched.count = watched.next = 0;
    idle.have = l.options->idleZero;
    *ended = READ_DONE;
    if (!idle.have) {
        *ended = WatchIdle(l, &idle, report, &watched);
        if (*ended == READ_FAILED)
            failedError = GetLastError();
        if (*ended != READ_DONE)
            return EXIT_NO;
    }
    PromptFor(session->buttons[0], idle.have);
    bool waitRelease = false; // after a press: wait until the bytes are idle again
    int candidateCount = 0;   // bytes of the pending press
    DWORD candidates[MAX_CANDIDATES];
    DWORD previousLength = 0;
    for (;;) {
        DWORD got = 0;
        if (watched.next < watched.count) {
            got = watched.lengths[watched.next];
            CopyMemory(report, watched.reports[watched.next++], got);
        } else {
            *ended = ReadReport(l.device, report, l.reportLength,
                                l.timed ? Remaining(l.deadline) : INFINITE, &got);
        }
        if (*ended == READ_FAILED)
            failedError = GetLastError();
        if (*ended != READ_DONE)
            return EXIT_NO;
        // Reports that differ from the last only in noisy bytes are not shown.
        bool noiseOnly = idle.anyNoisy && got == previousLength;
        for (DWORD j = 0; noiseOnly && j < got; j++)
            noiseOnly = !Differs(l, idle, report, previous, j);
        if (!noiseOnly)
            PrintReport("report: ", report, got);
        CopyMemory(previous, report, got);
        previousLength = got;
        if (!idle.have) {
            CopyMemory(idle.bytes, report, got);
            ZeroMemory(idle.bytes + got, sizeof idle.bytes - got);
            idle.have = true;
            Print("  taken as the idle report\n");
            continue;
        }
        if (l.options->idleZero && l.reportIds)
            idle.bytes[0] = report[0];
        Button* button = &session->buttons[session->current];
        if (waitRelease) {
            if (!IsIdle(l, idle, report, got))
                continue;
            waitRelease = false;
            Print("  released\n");
            PromptFor(*button, true);
            continue;
        }
        Press press = {NULL, 0};
        bool released = false; // the press was seen together with its release
        if (candidateCount > 0) {
            if (!ResolveByRelease(&idle, pending, candidates, candidateCount, report,
                                  &press.position))
                continue;
            press.report = pending;
            candidateCount = 0;
            released = IsIdle(l, idle, report, got);
        } else {
            int count = ChangedBytes(l, idle, report, got, candidates);
            if (count >= 2) {
                Print("  %d bytes changed: the release tells which is the button's\n", count);
                CopyMemory(pending, report, got);
                candidateCount = count;
                continue;
            }
            if (count == 1) {
                press.report = report;
                press.position = candidates[0];
            } else if (!IsIdle(l, idle, report, got)) {
                // Only bytes that went back to 0: the idle report was the
                // press (a device that reports changes only sends nothing
                // while idle).
                Print("  the bytes return to 0: the first report held the press\n");
                CopyMemory(pending, idle.bytes, got);
                CopyMemory(idle.bytes, report, got);
                ChangedBytes(l, idle, pending, got, candidates);
                press.report = pending;
                press.position = candidates[0];
                released = true;
            } else {
                continue;
            }
        }
        char line[LINE_SIZE];
        int number = l.keyNumber;
        if (Propose(l, press.report, idle, got, press.position, button, config, line) &&
            accepted->count < MAX_KEY_LINES) {
            CopyText(accepted->lines[accepted->count], KEY_LINE_SIZE, line);
            accepted->numbers[accepted->count++] = number;
        }
        if (++session->current >= session->count)
            return EXIT_DONE;
        waitRelease = !released;
        if (released)
            PromptFor(session->buttons[session->current], true);
    }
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

// What a reading that ended early leaves: why it ended, which buttons
// were learnt and which not, and the lines kept so far.
void ReportEarlyEnd(const Learner& l, const Session& s, ReadOutcome ended) {
    const Button& b = s.buttons[s.current < s.count ? s.current : s.count - 1];
    if (ended == READ_TIMED_OUT)
        Print("No button press within %u second%s.\n", (unsigned)l.options->timeoutSeconds,
              Plural(l.options->timeoutSeconds, "", "s"));
    else if (ended == READ_STOPPED)
        Print("Stopped by Ctrl+C.\n");
    else
        Print("The device stopped answering (error %lu): was it unplugged?\n",
              (unsigned long)failedError);
    if (s.count == 1 && b.name[0] == '\0')
        return;
    char learnt[1024] = {}, missing[1024] = {};
    for (int i = 0; i < s.count; i++) {
        const Button& one = s.buttons[i];
        char* text = one.proposed ? learnt : missing;
        if (text[0] != '\0')
            AppendText(text, sizeof learnt, ", ");
        AppendText(text, sizeof learnt, one.name);
        if (one.proposed) {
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

} // namespace

int RunLearn(int argc, char** argv, const LearnOptions& options) {
    if (argc < 1 || argc > 2)
        return Complain("learn needs a device: a device number or VID:PID (see qvtool --help)");
    const char* file = argc == 2 ? argv[0] : NULL;
    DeviceChoice choice;
    if (!ParseDeviceChoice(argv[argc - 1], &choice))
        return Complain("\"%s\" is neither a device number (1 to %d) nor VID:PID in hexadecimal",
                        argv[argc - 1], MAX_DEVICE_SLOTS);
    if (options.keyCode != NULL && !ValidKeyCode(options.keyCode))
        return Complain("--code needs a key code of 1 to 4 hexadecimal digits");
    // Lines without a key code would end the key list where they stand.
    if (options.append && (options.keyCode == NULL || file == NULL))
        return Complain("--append needs FILE and --code");
    static Session session;
    if (!ReadButtons(options.names, &session))
        return EXIT_BAD_INPUT;

    wchar_t path[TOOL_PATH_SIZE];
    if (!ResolveFile(file, "Quenvale.CFG", path, TOOL_PATH_SIZE))
        return EXIT_BAD_INPUT;
    // Refused before any button is pressed, not after.
    if (options.append && !CheckEditable(path))
        return EXIT_BAD_INPUT;
    // Without a configuration a device is still learnt by VID:PID.
    bool haveConfig = file != NULL || choice.byNumber || FileExists(path);
    static LoadedConfig config;
    ZeroMemory(&config, sizeof config);
    if (haveConfig) {
        if (!CheckReadable(path, "a configuration file"))
            return EXIT_BAD_INPUT;
        LoadConfig(path, &config, NULL);
        Print("Configuration file: %ls\n", path);
    }
    const DeviceSlot* slot = NULL;
    if (choice.byNumber) {
        slot = SlotOfDevice(&config, choice.deviceNumber);
        if (slot == NULL)
            return Complain("%ls configures no device %u (no accepted HID %u; see qvtool check)",
                            path, choice.deviceNumber, choice.deviceNumber);
    }

    PresentDevices present;
    if (!ListPresentDevices(&present)) {
        Print("The HID interfaces cannot be listed (the device-interface enumeration failed).\n");
        return EXIT_NO;
    }
    long chosen = -1;
    if (slot != NULL) {
        chosen = FindDeviceForSlot(&present, slot);
    } else {
        // An interface that a device of the file binds (of identical ones,
        // the one the library reads), then one with input buttons, then
        // any: a device's other top-level collections (vendor-specific
        // ones, say) cannot carry key presses the library binds.
        UCHAR unused = 0;
        for (int pass = 0; pass < 3 && chosen < 0; pass++) {
            for (DWORD i = 0; i < present.count && chosen < 0; i++) {
                const HidDeviceInfo* d = &present.records[i];
                bool wanted = pass == 0   ? DeviceBinding(&present, &config, (long)i) != 0
                              : pass == 1 ? GetInputButtonReportId(d, &unused)
                                          : true;
                if (wanted && ChoiceFits(choice, d))
                    chosen = (long)i;
            }
        }
    }
    if (chosen < 0) {
        uint32_t vendorId = slot != NULL ? slot->vendorId : choice.vendorId;
        uint32_t productId = slot != NULL ? slot->productId : choice.productId;
        if (!ReportUnopened(&present, vendorId, productId))
            Print("No HID interface present fits %s (see qvtool devices).\n", argv[argc - 1]);
        else
            Print("No HID interface that can be opened fits %s.\n", argv[argc - 1]);
        if (slot != NULL)
            PrintBindingDiagnosis(&config, &present, "  ", false);
        ReleasePresentDevices(&present, -1);
        return EXIT_NO;
    }
    const HidDeviceInfo* d = &present.records[chosen];
    Print("Reading HID interface %ld: %s (input report length %lu bytes)\n", chosen + 1,
          PathOf(&present, (DWORD)chosen), (unsigned long)d->caps.InputReportByteLength);
    const char* never = WhyNeverBound(d);
    if (never != NULL) {
        Print("The library cannot bind this interface: %s. No key definition can fire on its "
              "reports, so none is proposed (see qvtool devices).\n",
              never);
        ReleasePresentDevices(&present, -1);
        return EXIT_NO;
    }
    Learner l = {};
    l.device = d->deviceHandle;
    l.reportLength = d->caps.InputReportByteLength;
    UCHAR reportId = 0;
    l.reportIds = GetInputButtonReportId(d, &reportId) && reportId != 0;
    l.options = &options;
    l.keyNumber = haveConfig ? NextFreeKeyNumber(path) : 1;
    l.path = haveConfig ? path : NULL;
    l.haveCode = options.keyCode != NULL;
    l.keyCode = l.haveCode ? ParseNumber(options.keyCode, 16) : 0;
    l.timed = options.timeoutSeconds != 0;
    l.deadline = GetTickCount() + options.timeoutSeconds * 1000;
    l.deviceNumber =
        choice.byNumber ? choice.deviceNumber : DeviceBinding(&present, &config, chosen);
    // A device of the file that fits this interface but binds an identical
    // one: the line is that device's.
    for (uint16_t i = 0; i < config.devices.count && l.deviceNumber == 0; i++) {
        if (DeviceFitsSlot(d, &config.devices.slots[i]))
            l.deviceNumber = i + 1u;
    }
    if (haveConfig && config.keyEndReason == KEY_END_TABLE_FULL)
        Print("Note: the key table is full (%d definitions), so a Key %d is not read.\n",
              MAX_KEY_DEFINITIONS, l.keyNumber);
    else if (haveConfig && config.keyListEnd < l.keyNumber)
        Print("Note: Key %d already ends the key list (see qvtool check), so a Key %d is not "
              "read until that is mended.\n",
              config.keyListEnd, l.keyNumber);
    if (l.deviceNumber != 0) {
        ReportIdenticalInterfaces(&present, &config, l.deviceNumber, chosen);
    } else if (!haveConfig) {
        l.deviceNumber = 1;
        Print("There is no configuration (no %ls): the line uses device 1, for a HID 1 in "
              "[HID Info] with the section that qvtool devices prints for this interface.\n",
              path);
    } else {
        l.deviceNumber = config.devices.count + 1u;
        Print("No device of the configuration binds this interface: the line uses device %lu, "
              "for a HID %lu with the section that qvtool devices prints.\n",
              (unsigned long)l.deviceNumber, (unsigned long)l.deviceNumber);
    }
    int result = EXIT_NO;
    if (l.reportLength == 0 || l.reportLength > LEARN_BUFFER_SIZE)
        Print("Its input report length of %lu bytes cannot be read here.\n",
              (unsigned long)l.reportLength);
    // The records go before the wait; only the chosen handle stays open.
    ReleasePresentDevices(&present, chosen);
    static KeyLines accepted;
    ZeroMemory(&accepted, sizeof accepted);
    ReadOutcome ended = READ_DONE;
    if (l.reportLength != 0 && l.reportLength <= LEARN_BUFFER_SIZE) {
        stopEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
        result = Learn(l, &session, &config, &accepted, &ended);
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        if (stopEvent != NULL)
            CloseHandle(stopEvent);
        stopEvent = NULL;
    }
    CloseHandle(l.device);
    if (ended != READ_DONE)
        ReportEarlyEnd(l, session, ended);
    // What was learnt before an early end is kept as well.
    bool named = session.count > 1 || session.buttons[0].name[0] != '\0';
    if (options.append && accepted.count > 0) {
        if (!AddKeyLines(path, &accepted))
            result = EXIT_NO;
    } else if (ended != READ_DONE && options.append) {
        Print("Nothing was written to %ls.\n", path);
    } else if (ended != READ_DONE && named) {
        Print("Nothing was written to a file (no --append): the lines learnt are above.\n");
    }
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
    "      Waits for a button press on DEVICE and proposes the Key n line that\n"
    "      matches it. DEVICE is a device number of FILE, or VID:PID in\n"
    "      hexadecimal as `devices` prints them (VID:PID:USAGEPAGE:USAGE picks one\n"
    "      interface of several). Hold nothing, then press: the first report is\n"
    "      taken as the idle report. The press is run through the file's\n"
    "      definitions.\n",
    LEARN_OPTIONS,
    (int)(sizeof LEARN_OPTIONS / sizeof LEARN_OPTIONS[0]),
    LearnCommand,
};
