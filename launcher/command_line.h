// The launcher's own argument string, and the command line that starts the
// setup program with it. Platform-free.
#pragma once
#include <stddef.h>
#include "paths.h"

enum { COMMAND_LINE_SIZE = 520 }; // setup command line, terminator included

// The command line without its program name and the blanks after it. A
// program name that opens with a double quote runs to the next double quote
// (found multibyte-aware) and takes that quote along; any other runs to the
// first character with a code of 32 or less.
const char* FindArgumentString(const char* commandLine, LeadByteTest isLeadByte);

// The setup path in double quotes, one blank and the argument string. The
// quotes keep the platform from taking a shorter path before a blank as the
// program. False, with the buffer empty, when the whole does not fit.
bool ComposeCommandLine(char* buffer, size_t size, const char* setupPath, const char* arguments);
