// The launcher's own paths: the INF file beside it and its folder, written
// once at start and only read afterwards. Wide, so that a folder whose name
// the ANSI code page cannot hold is named in full.
#pragma once
#include <windows.h>
#include "setup_keys.h"

extern wchar_t InfPath[LAUNCHER_TEXT_SIZE];    // the module path with "inf" after its last "."
extern wchar_t BaseFolder[LAUNCHER_TEXT_SIZE]; // the module's folder with its trailing backslash

// Derives both from the module path of `instance`. False, with both empty,
// also for a module path that did not fit the 260-character buffer: the
// platform then hands back a cut path, and a cut path may name another file.
bool FindOwnPaths(HINSTANCE instance);
