// Paths and file-system calls: the layer between the program's paths
// (UTF-16, '\' separators, see Base/Rtl/Path.h) and the system's file-system
// calls. A path becomes a system path (UTF-8, '/') only inside these calls.
//
// Invariants:
// - Failures are reported by return value and by the calling thread's last
//   error (OsGetLastError), in the program's own error codes (OS_ERROR_*);
//   a system error without a counterpart is OS_ERROR_ERRNO | errno.
// - A path with a drive letter or a server and share has no counterpart on
//   this system: the calls fail with OS_ERROR_INVALID_DRIVE or
//   OS_ERROR_BAD_NETPATH instead of guessing.
// - System names that cannot be written as program paths (not UTF-8, or
//   holding a '\') are never reported by a search: such a path would name
//   another file.
// - Nothing here changes the current folder except OsSetCurrentDirectory
//   and PathSetCurrentToProgramDir, which exist for that; the other calls
//   may run on any thread at any time.
// - Buffer sizes count characters including the terminator.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"

#include <cstdint>

// Error codes (the thread's last error).
constexpr uint32_t OS_ERROR_SUCCESS = 0;
constexpr uint32_t OS_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t OS_ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t OS_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t OS_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t OS_ERROR_INVALID_DRIVE = 15;
constexpr uint32_t OS_ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t OS_ERROR_NO_MORE_FILES = 18;
constexpr uint32_t OS_ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t OS_ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t OS_ERROR_BAD_NETPATH = 53;
constexpr uint32_t OS_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t OS_ERROR_DISK_FULL = 112;
constexpr uint32_t OS_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t OS_ERROR_INVALID_NAME = 123;
constexpr uint32_t OS_ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t OS_ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t OS_ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t OS_ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t OS_ERROR_DIRECTORY = 267;
constexpr uint32_t OS_ERROR_ERRNO = 0x20000000;

uint32_t OsGetLastError();
void OsSetLastError(uint32_t code);
// The code for a system errno value. ENOENT is file-not-found, or, when the
// system path is given and its folder is missing too, path-not-found.
uint32_t OsErrorFromErrno(int err, const char* nativePath = nullptr);

// File attributes.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;  // no write permission for the owner
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;    // the name begins with '.'
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;    // never set on this system
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;          // a file with none of the others
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xffffffff;

// One entry of a search.
struct OsFindData {
    uint32_t attributes;
    uint64_t size;
    uint64_t writeTime;  // 100-ns units since 1 January 1601 UTC
    char16_t name[MAX_PATH];
};
struct OsFind;

// Conversion between program paths and system paths. Both fail (false, last
// error set, output empty) rather than cut a path.
bool OsPathToNative(const char16_t* path, char* dst, unsigned dstBytes);
bool OsPathFromNative(char16_t* dst, const char* native, unsigned dstChars);
// The path an environment variable holds, as a program path; false (dst
// empty) when it is unset, empty or does not fit.
bool OsGetEnvironmentPath(const char* name, char16_t* dst, unsigned dstChars);

// Narrow text is UTF-8 on this system. Both return the characters written
// without the terminator; text that does not fit is cut at a character
// boundary. destChars 0 writes nothing.
unsigned OsStrWideToAnsi(char* dest, const char16_t* src, unsigned destChars);
unsigned OsStrAnsiToWide(char16_t* dest, const char* src, unsigned destChars);

// Thin wrappers, shaped like the system calls the program was written for.
bool OsCreateDirectory(const char16_t* path);
bool OsRemoveDirectory(const char16_t* path);  // empty folders only
bool OsDeleteFile(const char16_t* path);
// Moves a file or folder; never replaces an existing target
// (OS_ERROR_ALREADY_EXISTS).
bool OsMoveFile(const char16_t* from, const char16_t* to);
// Null on failure. The pattern's file-name part may hold '*' and '?'
// (ASCII letters match either case; "*.*" matches every name).
OsFind* OsFindFirstFile(const char16_t* pattern, OsFindData* data);
bool OsFindNextFile(OsFind* find, OsFindData* data);  // false at the end: OS_ERROR_NO_MORE_FILES
void OsFindClose(OsFind* find);
// The current folder. Returns its length, or the size needed (terminator
// included) when chars is too small, or 0 on failure.
uint32_t GetDir(unsigned chars, char16_t* dst);
uint32_t OsGetFileAttributes(const char16_t* path);
// Whether something is at path once links are followed (false for a link
// to nothing).
bool OsPathTargetExists(const char16_t* path);
bool OsSetFileAttributes(const char16_t* path, uint32_t attributes);  // only READONLY has an effect
// The change time of the regular file at path with one look at it, no link
// followed: the later of its last write and its last status change (so a
// file copied over with an older date counts as changed), in 100-ns units
// since 1 January 1601 UTC. A link or anything but a regular file fails with
// OS_ERROR_ACCESS_DENIED.
bool OsFileGetChangeTime(const char16_t* path, uint64_t* changeTime);
// The absolute form of src, by text alone: relative to the current folder,
// "." and ".." resolved, separators made single '\'. Returns as GetDir;
// filePart (may be null) receives the file-name part inside dst.
uint32_t GetFullPathName(const char16_t* src, unsigned chars, char16_t* dst, char16_t** filePart);
// The executable's path (/proc/self/exe); module must be null.
uint32_t GetModuleName(void* module, char16_t* dst, unsigned chars);
// The documents folder (xdg-user-dirs, else the home folder), created when
// missing. Returns its length; 0 with dst empty on failure.
uint32_t GetPersonalDir(unsigned chars, char16_t* dst);
// $TMPDIR when absolute, else "/tmp", with a trailing '\'. Returns as GetDir.
uint32_t OsGetTempPath(unsigned chars, char16_t* dst);
bool OsSetCurrentDirectory(const char16_t* dir);
// The system's text for an error code, line breaks made blanks.
void OsFormatErrorText(uint32_t code, unsigned chars, char16_t* dst);
// Bytes free to the caller on the volume holding path; 0 on failure.
uint64_t OsGetDiskFreeSpace(const char16_t* path);
// The module the code belongs to: always none (the executable).
void* OsGetCurrentModule();

// PathCreateDirectory flags and results.
constexpr uint32_t PATH_CREATE_ALL_LEVELS = 1;
constexpr uint32_t PATH_CREATE_FAIL_IF_EXISTS = 2;
constexpr uint32_t PATH_CREATE_SYSTEM_ERROR = 4;  // return the system error code
constexpr uint32_t PATH_CREATE_FILE_PATH = 8;     // the path names a file: use its folder
constexpr uint32_t PATH_CREATE_OK = 0;
constexpr uint32_t PATH_CREATE_FAILED = 1;
constexpr uint32_t PATH_CREATE_ACCESS = 2;
constexpr uint32_t PATH_CREATE_IS_FILE = 3;
constexpr uint32_t PATH_CREATE_EXISTS = 4;

// PathRemoveDirectory flags.
constexpr uint32_t PATH_REMOVE_EMPTY_PARENTS = 1;
constexpr uint32_t PATH_REMOVE_FILE_PATH = 8;

// PathFindFiles flags (the result's flags use the first four).
constexpr uint32_t PATH_FIND_FILES = 1;
constexpr uint32_t PATH_FIND_FOLDERS = 2;
constexpr uint32_t PATH_FIND_HIDDEN = 4;
constexpr uint32_t PATH_FIND_SYSTEM = 8;
constexpr uint32_t PATH_FIND_RECURSE = 16;

struct PathFindResult {
    uint32_t flags;
    uint64_t size;
    uint64_t writeTime;  // 100-ns units since 1 January 1601 UTC
    char16_t path[MAX_PATH];
};

bool PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars);
// As PathFromString with a relative src taken from baseDir, which must be an
// existing folder. The current folder is not touched.
bool PathFromStringInDir(char16_t* dst, const char16_t* src, unsigned dstChars,
                         const char16_t* baseDir);
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);
void PathRemoveDirectory(const char16_t* path, uint32_t flags);
// Appends a result for each match. Symbolic links to folders are reported
// but never searched below, so a link loop cannot recurse without end.
void PathFindFiles(TArray<PathFindResult>* results, const char16_t* pattern, uint32_t flags);
bool PathDeleteFile(const char16_t* path);
bool PathIsFile(const char16_t* path);
void PathGetModuleFile(void* module, char16_t* dst, unsigned dstChars);
void PathGetProgramFile(char16_t* dst, unsigned dstChars);
void PathGetCurrentModuleFile(char16_t* dst, unsigned dstChars);
void PathGetProgramDir(char16_t* dst, unsigned dstChars);
unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars);
void PathGetTempDir(char16_t* dst, unsigned dstChars);
bool PathSetCurrentToProgramDir();

// The XDG base folders: data ($XDG_DATA_HOME, else ~/.local/share) and
// config ($XDG_CONFIG_HOME, else ~/.config), created when missing, and the
// runtime folder ($XDG_RUNTIME_DIR, which must exist). Each returns the
// length, or 0 with dst empty on failure. A relative value of a variable is
// ignored, as the XDG rules say.
unsigned PathGetDataDir(char16_t* dst, unsigned dstChars);
unsigned PathGetConfigDir(char16_t* dst, unsigned dstChars);
unsigned PathGetRuntimeDir(char16_t* dst, unsigned dstChars);
// The user's desktop folder (xdg-user-dirs, else $XDG_DESKTOP_DIR, else
// ~/Desktop); never created: 0 when it does not exist or is the home folder.
unsigned PathGetDesktopDir(char16_t* dst, unsigned dstChars);
