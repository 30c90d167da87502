// The demo's devices and script: a simulated remote control and keypad that
// answer to samples/Quenvale.CFG, and a scripted sequence of button presses,
// a held button, keypad keys, an unplug and a replug, played from a thread
// of its own while the host's thread pumps messages.
#pragma once
#include <windows.h>
#include "quenvale_host.h"

struct ScriptRun {
    QuenvaleHost* host; // the running host; its hook window receives the broadcasts
    DWORD hostThreadId; // gets WM_QUIT when the script is over
    bool shortRun;      // shorter pauses, for the test
    bool allArrived;    // out: every step's notifications arrived
};

// Plugs the remote control and the keypad in. False when the simulation
// refused a device.
bool PlugInDevices();

// The script's thread: plays every step, prints a heading for each, waits
// for each step's notifications, then posts WM_QUIT to the host's thread.
DWORD WINAPI PlayScript(LPVOID run);

// Unplugs every device this process added.
void UnplugDevices();
