// Whole-file reads and crash-safe whole-file writes for the small text files
// of the runtime library (profile files, response files).
//
// Invariants:
// - OsFileWriteAtomic never writes into the existing file: the new contents
//   go to a temporary file beside it, are flushed to the disk and then take
//   the old file's name in one rename, so a reader (or a program restarted
//   after a crash) sees either the whole old or the whole new file. The
//   temporary file is "<name>.~<pid>.<n>.tmp" (<name> cut short where that
//   would pass the longest name a folder entry holds, so any name the file
//   system takes can be written); one left behind by a process that died is
//   removed at the next write of the same file.
// - Failures return false and set the thread's last error (OsGetLastError,
//   Base/Os/OsPath.h); nothing is left behind by a failed write.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

// What makes two paths the same file (device and inode).
struct OsFileIdentity {
    uint64_t device;
    uint64_t inode;
};

// Reads the whole regular file at path into data (replacing its contents).
// Anything that is not a regular file fails with OS_ERROR_ACCESS_DENIED; a
// file too large for one heap block with OS_ERROR_NOT_ENOUGH_MEMORY.
// identity (may be null) receives the file's identity.
bool OsFileReadAll(const char16_t* path, TArray<uint8_t>* data, OsFileIdentity* identity = nullptr);

// As OsFileReadAll for small files the user may have put anywhere: a
// symbolic link in the last component fails with OS_ERROR_ACCESS_DENIED
// instead of being followed, and a file of more than maxBytes with
// OS_ERROR_FILE_TOO_LARGE.
bool OsFileReadSmall(const char16_t* path, TArray<uint8_t>* data, size_t maxBytes);

// Replaces the file at path with bytes of data (see the invariants). An
// existing file keeps its permission bits; a new one is created with 0666
// less the process's umask. A symbolic link is followed: its target is
// replaced and the link stays. A private file (privateFile) is created, and
// left, with mode 0600 whatever the old file's mode was.
bool OsFileWriteAtomic(const char16_t* path, const void* data, size_t bytes,
                       bool privateFile = false);

// Creates a new file at path holding bytes of data; never touches a file
// that exists: then it fails with OS_ERROR_ALREADY_EXISTS (a symbolic link
// at path counts as existing, even a dangling one). The file is created with
// mode 0666 less the umask, or 0600 for a private file; a write or flush
// that fails removes the file it created, so nothing partial stays.
bool OsFileWriteNew(const char16_t* path, const void* data, size_t bytes, bool privateFile = false);

// Test seam: asked before every read of the whole-file reads and every write
// and flush of OsFileWriteAtomic and OsFileWriteNew; a non-zero errno value fails that step as
// the system would. Null (the default) fails nothing.
enum OsFileFaultOp : unsigned { OS_FILE_FAULT_READ, OS_FILE_FAULT_WRITE, OS_FILE_FAULT_FLUSH };
using OsFileFaultProc = int (*)(OsFileFaultOp op);
void OsFileSetFaultProc(OsFileFaultProc proc);
