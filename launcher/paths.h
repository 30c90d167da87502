// Scans over 8-bit texts of the system's ANSI code page, where a lead byte
// and its trail byte form one character, and the launcher's two own paths
// derived from its module path. Platform-free: the caller supplies the
// code page's lead-byte test (null for a single-byte code page).
#pragma once
#include <stddef.h>

typedef bool (*LeadByteTest)(unsigned char byte);

// Position of the last `wanted` byte that is a character of its own, never
// the trail byte of a double-byte character; -1 when there is none.
long FindLastByte(const char* text, char wanted, LeadByteTest isLeadByte);

// From the module path: `infPath`, everything after the last "." replaced
// by "inf", and `baseFolder`, the path up to and with its last backslash.
// False, with both texts empty, when the path has no "." or no backslash or
// a result does not fit its buffer.
bool DeriveOwnPaths(const char* modulePath, LeadByteTest isLeadByte, char* infPath, size_t infSize,
                    char* baseFolder, size_t baseSize);
