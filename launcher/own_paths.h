// The launcher's own paths: the INF file beside it and its folder, written
// once at start and only read afterwards.
#pragma once
#include <windows.h>
#include "setup_keys.h"

extern char InfPath[LAUNCHER_TEXT_SIZE];    // the module path with "inf" after its last "."
extern char BaseFolder[LAUNCHER_TEXT_SIZE]; // the module's folder with its trailing backslash

// The lead-byte test of the system's ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

// Derives InfPath and BaseFolder from a launcher path; the console tool
// passes the path of the launcher it describes.
bool SetOwnPaths(const char* modulePath);

// Derives both from the module path of `instance`. False, with both empty,
// also for a module path that did not fit the 260-character buffer: the
// platform then hands back a cut path, and a cut path may name another file.
bool FindOwnPaths(HINSTANCE instance);
