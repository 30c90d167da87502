// The launcher's two own paths, derived from its wide module path. Wide
// texts hold every character of a folder's name, whatever the ANSI code
// page, and a UTF-16 unit never stands for part of another character the
// way a trail byte of a double-byte code page can, so the scans are plain.
// Platform-free.
#pragma once
#include <stddef.h>

// Position of the last `wanted` character of `text`; -1 when there is none.
long FindLastChar(const wchar_t* text, wchar_t wanted);

// From the module path: `infPath`, everything after the last "." replaced
// by "inf", and `baseFolder`, the path up to and with its last backslash.
// False, with both texts empty, when the path has no "." or no backslash or
// a result does not fit its buffer (sizes in characters).
bool DeriveOwnPaths(const wchar_t* modulePath, wchar_t* infPath, size_t infSize,
                    wchar_t* baseFolder, size_t baseSize);
