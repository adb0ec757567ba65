// Text files as the runtime library reads them: whatever the file's encoding,
// the text is handed on as UTF-16 that begins with the byte-order mark and
// ends with a zero character.
//
// This is the text rule of the file handles' text lock, kept on its own so
// that the profile files and the command-line parser share it.
//
// Those two read and write their files whole through one store: the disk's
// by default (paths shaped like the file layer's archive-id paths are
// refused there, never taken as names of files on disk); the file layer
// installs its own when it starts, so that an archive-id path reaches the
// data archive.
//
// Profiles and response files read and write whole files through the runtime library's text store
// (FileTextSetStore, Base/Rtl/FileText.h); the disk's is the default, and FileArchiveSetDefault
// installs the file layer's, which reaches archive-id paths (the file client keeps its port in
// archive file 1 that way).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr char16_t UNICODE_BOM = 0xfeff;

// Converts a file's bytes into text (replacing the contents of text):
// - UTF-16 little-endian with its byte-order mark: kept as it is;
// - UTF-16 big-endian with its byte-order mark: every unit byte-swapped;
// - anything else is narrow text (UTF-8 on this system; a UTF-8 byte-order
//   mark is dropped) and is converted, with the byte-order mark put first.
// An odd last byte of UTF-16 text is dropped. Narrow text holding a 0 byte is
// not text (most likely UTF-16 without its mark, which would otherwise be
// read as a few stray characters): false, with text empty.
bool FileTextFromBytes(const void* data, size_t bytes, TArray<char16_t>* text);

// What makes two paths the same file (for the disk's store, the device and
// inode).
struct FileTextIdentity {
    uint64_t device;
    uint64_t inode;
};

// Failures set the OS layer's last error (OsGetLastError); see OsFileReadAll
// and OsFileWriteAtomic for what the disk's store does.
struct FileTextStore {
    bool (*readAll)(const char16_t* path, TArray<uint8_t>* data, FileTextIdentity* identity);
    bool (*writeAll)(const char16_t* path, const void* data, size_t bytes);
};

// Installs a store (null: the disk's). Only while no thread reads or writes
// through it.
void FileTextSetStore(const FileTextStore* store);
// The disk's store is a seam the OS layer fills at start-up (OsRtlInstall,
// Base/Os/OsRtl.h); it refuses archive-id paths. Reading or writing the disk
// before one is installed is a contract violation. Null: none.
void FileTextSetDiskStore(const FileTextStore* store);
// The disk's store, for a store that hands it the paths that are not its own.
const FileTextStore* FileTextDiskStore();
// identity may be null.
bool FileTextReadAll(const char16_t* path, TArray<uint8_t>* data,
                     FileTextIdentity* identity = nullptr);
bool FileTextWriteAll(const char16_t* path, const void* data, size_t bytes);
// True for a path of two or three characters that are all 256 or above: the
// shape of an archive-id path, which the disk's store refuses.
bool FileTextIsIdPath(const char16_t* path);
