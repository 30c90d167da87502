// The diagnostic display: the last two report lines, the last two key-code
// lines and the number of key definitions, painted on the shown hook window,
// with a beep at every update. With "Show Window" 0 the updates do nothing.
//
// Report lines are written on the reader threads, key-code lines on the
// window thread, and the paint reads them all; displayLock serialises the
// shift-and-copy of an update with the paint's copy of the lines. It is
// never held across a call that sends a message (UpdateWindow repaints on
// the window thread while the updating thread waits).
#include "display.h"
#include "module_state.h"
#include "core/process_state.h"
#include "core/tables.h"
#include "../common/text.h"

enum { DISPLAY_LINE_SIZE = 256 };

struct DisplayLines {
    char previousReportLine[DISPLAY_LINE_SIZE];  // report text before the newest, at (20, 20)
    char lastReportLine[DISPLAY_LINE_SIZE];      // newest report text, at (20, 40)
    char previousKeyCodeLine[DISPLAY_LINE_SIZE]; // key event before the newest, at (20, 80)
    char lastKeyCodeLine[DISPLAY_LINE_SIZE];     // newest key event, at (20, 100)
};

static DisplayLines displayLines;
static SRWLOCK displayLock = SRWLOCK_INIT;

static void ShiftIn(char* previous, char* last, const char* text) {
    AcquireSRWLockExclusive(&displayLock);
    CopyText(previous, DISPLAY_LINE_SIZE, last);
    CopyText(last, DISPLAY_LINE_SIZE, text);
    ReleaseSRWLockExclusive(&displayLock);
}

static void RepaintAndBeep(HWND window) {
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    MessageBeep(0xFFFFFFFF);
}

void UpdateReportLine(HWND window, const char* text) {
    if (showWindow == 0 || window == NULL)
        return;
    if (text != NULL && text[0] != '\0')
        ShiftIn(displayLines.previousReportLine, displayLines.lastReportLine, text);
    RepaintAndBeep(window);
}

void UpdateKeyCodeLine(HWND window, DWORD keyCode, LONG repeatCount) {
    if (showWindow == 0 || window == NULL)
        return;
    char line[DISPLAY_LINE_SIZE] = {};
    CopyText(line, sizeof line, "RmtCode = 0x");
    AppendHex(line, sizeof line, keyCode);
    AppendText(line, sizeof line, ", Repeat = ");
    AppendSignedDecimal(line, sizeof line, repeatCount);
    ShiftIn(displayLines.previousKeyCodeLine, displayLines.lastKeyCodeLine, line);
    RepaintAndBeep(window);
}

static void PaintContent(HDC dc, const DisplayLines& lines) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const char* texts[4] = {lines.previousReportLine, lines.lastReportLine,
                            lines.previousKeyCodeLine, lines.lastKeyCodeLine};
    const int ys[4] = {20, 40, 80, 100};
    for (int i = 0; i < 4; i++) {
        if (texts[i][0] != '\0')
            TextOutA(dc, 20, ys[i], texts[i], (int)TextLength(texts[i]));
    }
    char count[DISPLAY_LINE_SIZE] = {};
    CopyText(count, sizeof count, "Quenvale Count = ");
    AppendDecimal(count, sizeof count, keyTable.count);
    TextOutA(dc, 20, 140, count, (int)TextLength(count));
}

void PaintDisplay(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    DisplayLines lines;
    AcquireSRWLockShared(&displayLock);
    lines = displayLines;
    ReleaseSRWLockShared(&displayLock);
    PaintContent(dc, lines);
    EndPaint(window, &ps);
}
