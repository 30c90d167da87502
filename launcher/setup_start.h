// The start of the setup program.
#pragma once

// Creates the setup process from `commandLine` (writable, as the platform
// may write into it) with BaseFolder as its current directory, and releases
// its handles at once. True when the process was created.
bool StartSetupProgram(char* commandLine);
