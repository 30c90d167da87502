// Getting a handler to run inside a stop of the hook window's thread, and
// the system's broadcasts, sent to the hook window as the system would
// (Wine sends none). A stop waits for a reader while it handles the
// messages that other threads send to its thread, so a send to a window of
// that thread, the door, runs the door's action inside the stop, as the
// handler of a broadcast would.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

extern const UINT doorMessage;
extern std::function<void()> doorAction; // what a send of doorMessage to the door runs

// The door's procedure (for CreateTestWindow).
LRESULT CALLBACK DoorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A knock: a thread that sends the door doorMessage.
struct Knock {
    HWND door;
    HANDLE sending; // set just before the send
};
DWORD WINAPI KnockAtTheDoor(LPVOID knock);

// Waits, without handling them, until a message another thread sends to
// this one is queued.
bool WaitForASend(DWORD timeoutMs);

// Runs `stop` on this thread, the hook window's, while a reader is
// part-way through a delivery: the caller has written the reader's device
// a report and handled no message since. The reader's first send and then
// a knock queue up in that order, and the stop that `stop` causes handles
// both, so `inside` runs in it. False when no send came or `inside` did not
// run.
bool InsideAStop(HWND door, std::function<void()> stop, std::function<void()> inside);

LRESULT SendArrival(HWND hook, const std::string& interfacePath);
LRESULT SendRemoval(HWND hook, HANDLE deviceHandle);
LRESULT SendPower(HWND hook, WPARAM powerEvent);
