// The start of the setup program.
#pragma once

// True when `path` names an existing file, not a folder; the test by which
// the program part of a setup path is found (command_line.h). A test that
// failed without saying that there is no file sets the bool that `context`
// points at (when not null): a longer name may then exist, and the
// longest-name rule would settle on a shorter one.
bool SetupFileExists(void* context, const wchar_t* path);

// Creates the setup process from `commandLine` (writable, as the platform
// may write into it) with BaseFolder as its current directory, and releases
// its handles at once. True when the process was created.
bool StartSetupProgram(wchar_t* commandLine);
