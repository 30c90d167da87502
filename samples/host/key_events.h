/*
 * key_events.h - turns the service's key notifications into readable lines.
 *
 * A notification carries a key code and a repeat count: 1 or more for a
 * press or a repeat, 0 for a release. The count alone does not tell a press
 * from a repeat (a report in which two bytes match presses with count 2),
 * so the host remembers which codes are down.
 */
#ifndef KEY_EVENTS_H
#define KEY_EVENTS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name of a key code of the sample configuration, or NULL. */
const char* KeyName(WORD keyCode);

/* Writes "press KEY_POWER (0x0100) count 1", "repeat ..." or "release ..."
 * into line (size bytes). Call it once per notification, in arrival order. */
void DescribeKeyEvent(WORD keyCode, LONG count, char* line, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KEY_EVENTS_H */
