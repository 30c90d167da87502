// The name by which the ANSI calls reach a file or folder whose wide path
// holds characters that the ANSI code page cannot hold (a Cyrillic user
// name under a Western code page, for instance): the ANSI forms of the
// module-path and command-line calls turn those characters into "?", which
// names no file.
#pragma once
#include <windows.h>
#include <stddef.h>

// The ANSI form of an existing file's or folder's full wide path, into
// `ansi` (`size` bytes): the path itself when the code page holds every
// character of it; otherwise the short (8.3) form of its folder followed by
// its own name, or the short form of the whole when the code page cannot
// hold the name either. False, with `ansi` empty, when none of these fits
// or the code page cannot hold the short form: a volume that keeps no short
// names (their creation switched off, or a file system without them) has
// none, and the platform then hands back the long name.
bool GetAnsiPath(const wchar_t* path, char* ansi, size_t size);
