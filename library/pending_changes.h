// Binding changes of the hook window (rescan, power and device broadcasts,
// close), recorded as they arrive and carried out on the window's thread,
// never inside a stop that waits for a reader.
#pragma once
#include <windows.h>

void NoteRescan();
void NotePowerEvent(WPARAM powerEvent);
void NoteArrival(const char* interfaceName);
void NoteRemoval(HANDLE deviceHandle);
// A guarded close with its lParam: a take-over ticket counts only while its
// create call still waits (take_over.h); any other value is a host's close.
void NoteClose(LPARAM lParam);
// WM_DESTROY came while a stop waited: the release is left to the stop's
// owner.
void NoteWindowGone();

// Carries out what is recorded, unless a stop waits on this thread (its
// owner carries it out after the stop) or it is being carried out already.
// One pass: what arrives meanwhile is carried out on a timer, after the
// messages that were posted before it.
void CarryOutBindingChanges(HWND window);
// Has whatever is recorded carried out later, from the window's timer.
void ScheduleBindingChanges(HWND window);
void OnBindingChangeTimer(HWND window);
// The window goes: nothing recorded is carried out.
void DiscardBindingChanges(HWND window);
// A device handle is closed: a removal recorded for it changes nothing more.
void ForgetRemoval(HANDLE deviceHandle);

// WM_TIMER identifier of the timer that carries out the rest.
const UINT_PTR BINDING_CHANGE_TIMER = 0x5156;
