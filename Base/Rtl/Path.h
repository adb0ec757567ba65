// Path strings: splitting, joining, relative paths and the small
// compositions built on them. These are pure string functions on the
// program's own path form: UTF-16, '\' or '/' as separators (every path this
// module writes uses '\'), an optional drive ("C:") or server and share
// ("\\srv\share") prefix. Only the OS layer (Base/Os/OsPath.h) turns a path
// into a system path, at the system call.
//
// Invariants:
// - Buffer sizes count characters including the terminator; every function
//   that writes a string truncates to fit and always terminates it (a size
//   of 0 writes nothing), except where a function says it fails instead.
// - Nothing here touches the file system or the current folder.
#pragma once

#include <cstdint>

constexpr unsigned MAX_PATH = 260;          // size of every temporary path buffer
constexpr unsigned PATH_SPLIT_CHARS = 256;  // size of each PathSplit output

// PathMakeRelative: the path names a folder (otherwise its folder is used).
constexpr uint32_t PATH_REL_FOLDER = 2;

inline bool PathIsSlash(char16_t ch) {
    return ch == u'\\' || ch == u'/';
}

// True for the empty string and for a path that neither begins with a slash
// nor has ':' as its second character ("C:x" counts as absolute).
bool PathIsRelative(const char16_t* src);
// Past the last slash or ':' (after a server and share prefix).
const char16_t* PathFindFileName(const char16_t* path);
char16_t* PathFindFileName(char16_t* path);
// The last '.' of the file-name part, or the end of the path.
const char16_t* PathFindExtension(const char16_t* path);
char16_t* PathFindExtension(char16_t* path);

// Splits path into drive, dir (ending in its last slash), fname and ext
// (with its '.'). Any output may be null; each holds PATH_SPLIT_CHARS.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname,
               char16_t* ext);
// Joins the parts (any may be null) into path, '/' becoming '\': a '\' is
// added after dir, a leading slash of fname dropped, a '.' put before ext.
void PathMake(char16_t* path, unsigned pathChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext);
// A relative path from `from` to `to` (both absolute, the same form); false
// with dst empty when they share no leading folder or the result does not fit.
bool PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                      const char16_t* to, unsigned dstChars);

// The path made absolute against the absolute folder `base` (a relative
// path is joined to it; an absolute one taken as it is), with "." and ".."
// parts resolved and '/' becoming '\'. False, with dst empty, when base is
// needed but null or relative, when ".." climbs above the root, or when the
// result does not fit.
bool PathMakeAbsolute(char16_t* dst, const char16_t* path, unsigned dstChars, const char16_t* base);

// Compositions. dst may be the same buffer as src (or folder/name) except
// where asserted.
void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars);
void PathGetDir(char16_t* dst, const char16_t* src, unsigned dstChars);
void PathGetFileName(char16_t* dst, const char16_t* src, unsigned dstChars);
void PathRemoveExtension(char16_t* dst, const char16_t* src, unsigned dstChars);
void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars);
void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext,
                             unsigned dstChars);
