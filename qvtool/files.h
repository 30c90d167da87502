// The files the tool reads: a name given on the command line made into a
// full path, or the default file beside qvtool.exe, and the test that it
// can be read.
#pragma once
#include <stddef.h>

enum { TOOL_PATH_SIZE = 260 }; // every path of the tool, terminator included

// The folder of qvtool.exe with its trailing backslash; the tool's paths are
// ANSI names, a folder's short form where the code page cannot hold it
// (ansi_path.h).
bool GetToolFolder(char* folder, size_t size);

// The temporary folder with its trailing backslash, as an ANSI name.
bool GetTempFolder(char* folder, size_t size);

// `given` as a full path, or, when it is null, `defaultName` beside
// qvtool.exe. The private-profile calls look a bare file name up in the
// Windows folder, so a relative name is always made full first. False, with
// a message on the error stream, when the path does not fit.
bool ResolveFile(const char* given, const char* defaultName, char* path, size_t size);

// True when `path` is a file that can be opened for reading; otherwise a
// message on the error stream says why.
bool CheckReadable(const char* path, const char* what);

// The part of `path` after its last backslash.
const char* FileNameOf(const char* path);

bool FileExists(const char* path);
