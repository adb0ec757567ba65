// Opening a web address in the user's browser, or a file with the
// desktop's program for it.
//
// Only absolute http and https addresses and existing regular files are
// handed on, and they go to "xdg-open" as one argument of an argument
// vector: no shell sees them.
#pragma once

// Whether text is an address this module opens: it starts with "http://" or
// "https://" (either case), has something after that, and holds no control
// characters or blanks.
bool OsIsWebAddress(const char* url);

// Starts "xdg-open url" without waiting for it; false when the address is
// refused or the program could not be started (both logged).
bool OsOpenWebAddress(const char* url);

// Starts "xdg-open" for the file at path without waiting for it; false when
// path names no existing regular file or the program could not be started
// (both logged).
bool OsOpenFile(const char16_t* path);

// Test seam: what starts the program, given its argument vector (argv[0] is
// the program name, null-terminated). Null restores posix_spawn.
using OsSpawnProc = bool (*)(const char* const* argv);
void OsSetSpawnProc(OsSpawnProc proc);
