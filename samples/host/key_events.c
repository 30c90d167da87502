/*
 * key_events.c - names of the sample configuration's key codes, and the
 * press / repeat / release wording of a notification.
 */
#include "key_events.h"
#include <stdio.h>

struct KeyNameRow {
    WORD keyCode;     /* as the configuration's eighth field gives it */
    const char* name; /* what the host prints */
};

/* The codes of samples/Quenvale.CFG. A real host maps them to its own
 * commands instead. */
static const struct KeyNameRow keyNames[] = {
    {0x0100, "KEY_POWER"},      {0x0101, "KEY_VOLUME_UP"},  {0x0102, "KEY_VOLUME_DOWN"},
    {0x0103, "KEY_MUTE"},       {0x0104, "KEY_CHANNEL_UP"}, {0x0105, "KEY_CHANNEL_DOWN"},
    {0x0106, "KEY_PLAY_PAUSE"}, {0x0107, "KEY_OK"},         {0x0108, "KEY_BACK"},
    {0x0200, "KEY_0"},          {0x0201, "KEY_1"},          {0x0202, "KEY_2"},
    {0x0203, "KEY_3"},          {0x0204, "KEY_4"},          {0x0205, "KEY_5"},
    {0x0206, "KEY_6"},          {0x0207, "KEY_7"},          {0x0208, "KEY_8"},
    {0x0209, "KEY_9"},          {0x020A, "KEY_ENTER"},
};

/* Codes that are down now. Several definitions may share a code, and the
 * service reports each separately; the host only needs a rough "down". */
enum { MAX_DOWN = 32 };
static WORD downCodes[MAX_DOWN];
static int downCount;

const char* KeyName(WORD keyCode) {
    size_t i;
    for (i = 0; i < sizeof keyNames / sizeof keyNames[0]; i++) {
        if (keyNames[i].keyCode == keyCode)
            return keyNames[i].name;
    }
    return NULL;
}

static int FindDown(WORD keyCode) {
    int i;
    for (i = 0; i < downCount; i++) {
        if (downCodes[i] == keyCode)
            return i;
    }
    return -1;
}

/* Returns the word for the event and updates the down set. */
static const char* ClassifyKeyEvent(WORD keyCode, LONG count) {
    int at = FindDown(keyCode);
    if (count == 0) {
        if (at >= 0)
            downCodes[at] = downCodes[--downCount];
        return "release";
    }
    if (at >= 0)
        return "repeat";
    if (downCount < MAX_DOWN)
        downCodes[downCount++] = keyCode;
    return "press";
}

void DescribeKeyEvent(WORD keyCode, LONG count, char* line, size_t size) {
    const char* kind = ClassifyKeyEvent(keyCode, count);
    const char* name = KeyName(keyCode);
    snprintf(line, size, "%s %s (0x%04X) count %ld", kind, name != NULL ? name : "KEY_UNNAMED",
             (unsigned)keyCode, (long)count);
}
