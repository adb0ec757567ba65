// File handles: one handle type for every data file, whether a stream of
// the data archive or an ordinary file on disk, over the archive file layer
// (ExeArchive.h). An archive file can also be named by an ArchiveFileIdPath,
// a short UTF-16 "path" whose characters (all 256 or above, so it is never
// a real path) encode the file id and stream.
//
// Rules:
// - Reading is asynchronous: the open starts the read, FileIsReady tells
//   whether it finished, FileLock waits and hands out the whole contents
//   until FileUnlock. Every lock is returned before the handle is closed.
// - One archive is the default; more can be mounted behind it and are
//   searched, last mounted first, by reads through the default archive.
//   The default and the mounts are changed only from threads without a
//   property context, before and after the threads that read through them.
// - Opening by id through the default archive while none is set fails with
//   FILE_ERROR_NOT_FOUND and one logged line (an id path can come from data).
// - Handles are closed with HandleClose.
#pragma once

#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HFile);
HANDLE_DECLARE(HArchive);

constexpr uint32_t FILE_OPEN_READ = 1;
constexpr uint32_t FILE_OPEN_WRITE = 2;
constexpr uint32_t FILE_OPEN_SAFE =
    4;  // standalone writes keep the old bytes until the new are in place
constexpr uint32_t FILE_OPEN_READ_ONLY = 8;  // shared read-only open only

// Id paths: two characters for the id, one more for a stream (1..255), then 0.
constexpr unsigned FILE_ID_PATH_CHARS = 4;
constexpr uint32_t FILE_ID_MAX = 65280u * 65280u;

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error);
HFile FileOpenArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                      uint32_t* error);
HArchive FileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                         ArchiveRepairProc progress);
void FileArchiveSetDefault(HArchive archive);
// Whether a default archive is set (id paths open nothing without one).
bool FileArchiveHasDefault();
void FileArchiveMount(HArchive archive);

bool FileIsReady(HFile file);
const uint8_t* FileLock(HFile file, uint32_t* bytes);
const char16_t* FileLockText(HFile file, uint32_t* bytes);
void FileUnlock(HFile file, const void* data);
void FileWrite(HFile file, const void* buffer, uint32_t bytes);
uint64_t FileGetTime(HFile file);
// The layer object behind a handle: ExeArchive* for an archive or archive
// stream, ExeFile* for a standalone file.
void* FileGetLayerObject(HHandle handle);

bool FileExists(HArchive archive, uint32_t fileId, uint8_t stream);
bool FileExistsPath(HArchive archive, const char16_t* path);
bool FileQueryIdRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId,
                      uint32_t* highestFileId);
bool FileDelete(HArchive archive, uint32_t fileId);
bool FileDeletePath(const char16_t* path, uint32_t* error);
void FileArchiveSetAutoCommit(HArchive archive, bool on);
// Commits the archive's changes and waits until they are durable.
bool FileArchiveFlush(HArchive archive);

void FileIdToPath(uint32_t fileId, char16_t dst[FILE_ID_PATH_CHARS]);
void FileIdToPathStream(uint32_t fileId, uint32_t stream, char16_t dst[FILE_ID_PATH_CHARS]);
// The file id of an ArchiveFileIdPath (and its stream), or 0.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream);
// How messages name a file: an id path as its file id ("%#08x", the stream
// left out), any other path as it is; truncated to dstChars.
void FileDisplayName(const char16_t* path, char16_t* dst, unsigned dstChars);
constexpr unsigned FILE_DISPLAY_NAME_CHARS = 260;  // room for any path a message names
