// The demo: the sample host serving a simulated remote control and keypad.
//
//   quenvale_demo FOLDER [--short]
//
// FOLDER holds Quenvale.dll with its Quenvale.CFG (diagnostic mode on). The
// demo plugs the two devices in, starts the host (load, create, register,
// enable), plays the script of remote_control.cpp on another thread while
// this one pumps messages and prints every notification, saves a picture of
// the diagnostic window to FOLDER\quenvale-demo.png, and ends the host. It
// runs beside the stand-in hid.dll and setupapi.dll of the test build, which
// serve the simulated devices. --short plays the script with short pauses.
// The exit code is 0 when every notification arrived and the picture was
// saved.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "quenvale_host.h"
#include "remote_control.h"
#include "support/window_capture.h"

static void Say(const std::string& text) {
    fputs(text.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Saves the hook window's client area, as the diagnostic display painted it.
static bool SavePicture(HWND hook, const std::string& path) {
    Picture picture;
    RECT window;
    if (!GetWindowRect(hook, &window) || !CaptureClientArea(hook, &picture) ||
        !SavePng(path, picture))
        return false;
    char line[400];
    snprintf(line, sizeof line,
             "diagnostic window saved to %s: client area %dx%d of the %ldx%ld window", path.c_str(),
             picture.width, picture.height, window.right - window.left, window.bottom - window.top);
    Say(line);
    return true;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: quenvale_demo FOLDER [--short]\n");
        return 2;
    }
    std::string folder = argv[1];
    bool shortRun = argc >= 3 && strcmp(argv[2], "--short") == 0;
    std::string libraryPath = folder + "\\Quenvale.dll";

    Say("Quenvale demo: " + libraryPath + " with the Quenvale.CFG beside it");
    if (!PlugInDevices()) {
        Say("the simulated devices could not be plugged in");
        return 1;
    }
    Say("plugged in: remote control (vendor 1234, product 0101) and keypad (vendor 1234, product "
        "0102)");

    QuenvaleHost host;
    if (!HostStart(&host, libraryPath.c_str())) {
        HostStop(&host);
        UnplugDevices();
        return 1;
    }
    Say("hook window created, client registered, notifications enabled");

    ScriptRun run = {&host, GetCurrentThreadId(), shortRun, false};
    HANDLE script = CreateThread(NULL, 0, PlayScript, &run, 0, NULL);
    if (script == NULL) {
        HostStop(&host);
        UnplugDevices();
        return 1;
    }
    // Ends with the WM_QUIT that the script posts when it is over.
    HostRun(&host, INFINITE);
    WaitForSingleObject(script, INFINITE);
    CloseHandle(script);

    bool saved =
        host.hookWindow != NULL && SavePicture(host.hookWindow, folder + "\\quenvale-demo.png");
    if (!saved)
        Say("the diagnostic window could not be saved");
    HostStop(&host);
    UnplugDevices();
    char summary[160];
    snprintf(summary, sizeof summary,
             "%ld notifications; client unregistered, hook window destroyed, "
             "library unloaded",
             (long)host.notifications);
    Say(summary);
    if (!run.allArrived)
        Say("some notifications did not arrive");
    return run.allArrived && saved ? 0 : 1;
}
