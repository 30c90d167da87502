// Redirecting one import of a loaded module: the tests of the shipped DLL
// force orders and count calls by pointing an entry of its import table at
// a function of the test. The DLL's file stays the build's own.
#pragma once
#include <windows.h>

// Points `module`'s import of `function` from `dll` at `replacement`;
// returns what it pointed at, NULL when the module has no such import.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);
