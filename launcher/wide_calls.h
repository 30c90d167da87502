// The platform calls through which the launcher's wide texts pass. Windows
// 95, 98 and Me export the wide forms of these calls as stubs that fail, so
// there the ANSI forms are called and the texts are turned over with the
// ANSI code page. Nothing is lost that way: on those systems every path and
// command line is ANSI text to begin with.
#pragma once
#include <windows.h>

// The launcher's own command line; null when it could not be read whole.
const wchar_t* GetOwnCommandLine();

// GetModuleFileName's contract in characters: the length written, or
// `capacity` (or more) when the path did not fit.
DWORD GetOwnModulePath(HINSTANCE instance, wchar_t* path, DWORD capacity);

// GetPrivateProfileString's contract with no default, in characters; a
// text that could not be turned over answers 0 with the conversion's error.
DWORD GetInfString(const wchar_t* section, const wchar_t* key, wchar_t* value, DWORD capacity,
                   const wchar_t* file);

// GetFileAttributes's contract; a path that could not be turned over
// answers INVALID_FILE_ATTRIBUTES with the conversion's error.
DWORD GetPathAttributes(const wchar_t* path);

// CreateProcess with no application name, no inherited handles, the
// launcher's environment and `folder` as the current directory.
bool CreateProcessFromLine(wchar_t* commandLine, const wchar_t* folder,
                           PROCESS_INFORMATION* process);
