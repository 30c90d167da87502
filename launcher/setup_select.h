// The choice of the setup program: the running system described by its
// platform texts, the candidate keys looked up in the INF file (InfPath),
// and the setup path under BaseFolder.
#pragma once
#include "setup_keys.h"

// Fills every field of `platform` from the running system, in the order of
// the platform calls: version, Media Center metric, default language. False
// when the version query fails or the platform id is neither 1 nor 2.
bool DescribeRunningPlatform(PlatformDescriptor* platform);

// Looks the key of these components up in section "Info" of InfPath. True
// when it has a non-empty value; `result` (260 characters) then holds
// BaseFolder followed by the value, or is empty when that does not fit.
// True with `result` empty also when the key could not be read (a failed
// conversion or read), so that the walk ends there. False leaves `result`
// untouched.
bool LookupSetupFile(const SetupKeyParts* parts, wchar_t* result);

// The full path of the setup program for the running system into `output`.
// False, with `output` empty, when nothing was selected or the path does
// not fit `capacity` - 1 characters: a cut path is never handed on.
bool SelectSetupFile(wchar_t* output, size_t capacity);
