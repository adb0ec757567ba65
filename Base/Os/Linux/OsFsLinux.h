// Private helpers shared by the file-system files of the Linux OS layer.
#pragma once

#include <cstdint>

// Size of every system path buffer (the system's PATH_MAX).
constexpr unsigned NATIVE_PATH_BYTES = 4096;
// Size of the program-path buffers used while composing a path; longer
// than MAX_PATH so that a path is checked whole before it is cut.
constexpr unsigned FULL_PATH_CHARS = NATIVE_PATH_BYTES;

// Sets the thread's last error from errno (and the path) and returns false.
bool OsFailErrno(int err, const char* nativePath);
// Sets the thread's last error to code and returns false.
bool OsFail(uint32_t code);

enum EXdgDir {
    XDG_DIR_DOCUMENTS,
    XDG_DIR_DATA,
    XDG_DIR_CONFIG,
    XDG_DIR_RUNTIME,
    XDG_DIR_DESKTOP,
};

// The folder as a system path, created (mode 0700, with its parents) when
// missing unless it is the runtime or the desktop folder (those must
// exist). False with the last error set.
bool OsXdgDirNative(EXdgDir kind, char* dst, unsigned dstBytes);
