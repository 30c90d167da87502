// The files the tool reads: a name given on the command line made into a
// full path, or the default file beside qvtool.exe, and the test that it
// can be read. Every path is the file's full wide path, as the library
// reads its own configuration: a name that the ANSI code page cannot hold
// needs no short (8.3) form, which a volume may not keep.
#pragma once
#include <stddef.h>

// Every path of the tool, in characters with the terminator: the
// private-profile calls take no longer path.
enum { TOOL_PATH_SIZE = 260 };

// The temporary folder with its trailing backslash.
bool GetTempFolder(wchar_t* folder, size_t size);

// `given` (one of main's arguments) as a full path, or, when it is null,
// `defaultName` beside qvtool.exe. The private-profile calls look a bare
// file name up in the Windows folder, so a relative name is always made
// full first. False, with a message on the error stream, when the path
// does not fit.
bool ResolveFile(const char* given, const char* defaultName, wchar_t* path, size_t size);

// True when `path` is a file that can be opened for reading; otherwise a
// message on the error stream says why.
bool CheckReadable(const wchar_t* path, const char* what);

// The part of `path` after its last backslash.
const wchar_t* FileNameOf(const wchar_t* path);

bool FileExists(const wchar_t* path);
