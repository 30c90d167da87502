// The system's default language as the name the INF keys carry.
#pragma once

// Writes the generic (non-zero `generic`) or the specific name of the
// system's default language into `name` (260 characters), or leaves it
// empty when the language has no such name. True when a name was written.
bool GetLanguageName(char* name, int generic);
