// The asynchronous archive file layer: files on disk as shared,
// reference-counted objects whose contents are read and written through the
// I/O executive. Two kinds: archives (streams addressed by file id and
// stream number, see ArchiveEngine.h) and standalone files (addressed by
// path, read and written whole).
//
// Rules every caller relies on:
// - One process-wide lock guards the whole layer; every call below takes it
//   and leaves it only while it waits (the throttle, a read a lock needs, a
//   commit ExeArchiveFlush waits for, a pending write it must store; see
//   ExeArchiveFileWrite). Completions of the executive take the
//   same lock, so callers may use the layer from any thread; calls that may
//   wait must not come from an I/O worker.
// - Opening a path that is already open returns the same object with one
//   more reference; every open is paired with one release.
// - Locked contents stay valid until ExeFileUnlock, whatever happens to the
//   stream or file meanwhile; they are always followed by two zero bytes.
// - A stream whose stored bytes fail their check is locked as 0 bytes and
//   logged; on a writable archive the archive is marked for the full
//   verification at its next open.
// - A stream whose rewrite fails to reach the disk (the archive then stops
//   committing) reads, once nothing holds it, as its bytes before the
//   rewrite: what the file keeps, not bytes that failed their check.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/ArchiveEngine.h"

#include <cstdint>

struct ExeArchive;  // an open archive
struct ExeFile;     // an open standalone file
struct ExeStream;   // an open archive stream (the open token)

// Open flags.
constexpr uint32_t EXE_OPEN_READ = 1;
constexpr uint32_t EXE_OPEN_WRITE = 2;
constexpr uint32_t EXE_OPEN_SAFE =
    4;  // standalone writes: keep the old contents until the new are written
constexpr uint32_t EXE_OPEN_READ_ONLY = 8;  // only a shared read-only open is tried

// Error codes: 0 and the FILE_* codes of the executive (2 not found, 3 bad
// path, 4 access denied, 5 sharing violation, also when the path is open as
// the other kind or open when a delete is asked), then:
constexpr uint32_t EXE_ERROR_NOT_ARCHIVE = 6;  // opened, but no archive could be read or made

// Flags of ExeArchiveFileWrite.
constexpr uint32_t EXE_WRITE_PLAIN = 1;  // store the bytes as they are, never compressed

// The file id bit ExeArchiveCopy writes new contents under before it links
// them to their real ids.
constexpr uint32_t ARCHIVE_TEMP_ID_BIT = 0x40000000;

// The throttle ExeArchiveCopy sets: reads and writes in flight stay below it.
constexpr uint32_t EXE_COPY_THROTTLE_BYTES = 0x4000000;

// --- Archives ------------------------------------------------------------------

// path: an absolute path in normal form. A new object loads (or repairs, or
// creates) the archive; report, when given, receives what the load found.
ExeArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                           ArchiveRepairProc progress);
ExeArchive* ExeArchiveOpenEx(const char16_t* path, uint32_t flags, uint32_t* error,
                             ArchiveRepairProc progress, ArchiveOpenReport* report);
// Drops one reference; the last one commits what is still uncommitted (when
// the caller may wait), then closes the archive.
void ExeArchiveRelease(ExeArchive* archive);
void ExeArchiveAddRef(ExeArchive* archive);

bool ExeArchiveFileExists(ExeArchive* archive, uint32_t fileId, uint8_t stream);
bool ExeArchiveFileLink(ExeArchive* archive, uint32_t linkFileId, uint32_t existingFileId);
bool ExeArchiveFileDelete(ExeArchive* archive, uint32_t fileId);
bool ExeArchiveFileQuery(ExeArchive* archive, uint32_t fileId, uint32_t* lowFileId,
                         uint32_t* highFileId);
void ExeArchiveSetAutoCommit(ExeArchive* archive, bool on);
void ExeArchiveGetFiles(ExeArchive* archive, TArray<ArchiveFileInfo>* files);
// Commits every change made so far and waits until that commit is durable.
// False when the archive stopped committing after a failed flush (or is
// read-only and has changes, which cannot happen). Not on an I/O worker.
bool ExeArchiveFlush(ExeArchive* archive);
// One stream of one file id, as ExeArchiveGetIds lists it.
struct ExeArchiveIdInfo {
    uint32_t fileId;
    uint8_t stream;
    uint32_t storedBytes;  // trailer included
    uint16_t extraBytes;
    uint32_t crc;
};
// Every stream of every file id, by file id and stream.
void ExeArchiveGetIds(ExeArchive* archive, TArray<ExeArchiveIdInfo>* ids);
// Whether the archive can still commit (no write or flush has failed).
bool ExeArchiveIsHealthy(ExeArchive* archive);
// Where the archive's changes stand, without waiting (changes that wait for
// a commit get one started). On EXE_COMMIT_FAILED, *error (may be null) is
// the FILE_* code of the cause (FILE_ERROR_DISK_FULL for a full disk), or 0
// while the cause is not known yet.
enum EExeCommitState { EXE_COMMIT_DONE, EXE_COMMIT_PENDING, EXE_COMMIT_FAILED };
EExeCommitState ExeArchiveGetCommitState(ExeArchive* archive, uint32_t* error);
// Where the open kept an unusable old file before it made a new archive;
// false when it kept none (or path has too few chars).
bool ExeArchiveGetAsidePath(ExeArchive* archive, char16_t* path, unsigned chars);
// Whether the archive was opened writable.
bool ExeArchiveIsWritable(ExeArchive* archive);
// The last-write time of the file when it was opened (100-ns units since 1601).
uint64_t ExeArchiveGetTime(ExeArchive* archive);

// Progress of ExeArchiveCopy: (param, bytes copied, bytes to copy); 0 cancels.
using ExeArchiveCopyProc = bool (*)(void* param, uint64_t copied, uint64_t total);
// Copies the streams of srcFiles (taken from src with ExeArchiveGetFiles)
// that dst lacks, then links them to their ids in dst. The array is sorted
// in place and its copy flags are set.
void ExeArchiveCopy(ExeArchive* src, ExeArchive* dst, TArray<ArchiveFileInfo>* srcFiles,
                    ExeArchiveCopyProc progress, void* param, bool* canceled);

// Streams. *opened is the caller's open token (null when it holds none).
// Flags with neither read nor write: whether the stream exists. Write only:
// true (writing needs no open). Read: starts the read (once per stream,
// however often it is opened) and sets *opened when the stream exists;
// returns that, or true when write was asked too.
bool ExeArchiveFileOpen(ExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                        ExeStream** opened);
// True unless the stream's contents are still being read.
bool ExeArchiveFileIsReady(ExeStream* opened);
// Waits for the read, checks and unpacks; the contents stay valid until
// ExeFileUnlock. 0 bytes for a corrupt stream (the pointer is still returned
// and must be unlocked).
const uint8_t* ExeArchiveFileLock(ExeStream* opened, uint32_t* bytes);
// As ExeArchiveFileLock without unpacking: the bytes as stored.
const uint8_t* ExeArchiveFileLockRaw(ExeStream* opened, uint32_t* bytes, uint16_t* extraBytes);
// Whether the stream's bytes failed their check (after a lock).
bool ExeArchiveFileIsCorrupt(ExeStream* opened);
// Releases the token (when set) and clears it.
void ExeArchiveFileRelease(ExeArchive* archive, ExeStream** opened);
// Stores bytes as stream (fileId, stream), compressed when that saves at
// least 8 bytes unless EXE_WRITE_PLAIN; data the compressor's probe finds
// incompressible (CmpProbeIncompressible, e.g. files that arrive already
// compressed) is stored raw without trying. Sets *opened when it was null
// (the caller then releases it). Returns 0.
//
// Write-behind: on a thread that may wait, a write of EXE_PACK_MIN_BYTES or
// more copies the bytes and returns; the archive's packing threads compress
// them, and the result is stored in the order the writes were made, as soon
// as every earlier write is stored. Callers see no difference: a lock, a
// read or an existence check of the stream gives the new bytes (waiting for
// them when needed), and every other call of the archive (flush, commit
// state, link, delete, query, listing, copy, the last release) first stores
// every pending write, so a flush still makes every earlier write durable
// and a failed store shows at the flush at the latest. The plain bytes of
// pending writes stay below the pending limit (a write that would pass it
// first stores the oldest, compressing them itself when no packing thread
// has started them), except for one write alone. A thread that may not
// wait compresses its own writes, as before, and, where it must store a
// pending write, waits only for a compression that a packing thread runs
// (no I/O). Writes below EXE_PACK_MIN_BYTES and plain writes are prepared on
// the calling thread.
uint32_t ExeArchiveFileWrite(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                             uint32_t bytes, uint32_t flags, ExeStream** opened);
// As ExeArchiveFileWrite, given packed: the same bytes already in the
// compressed stream form (plain method, no delta), which the caller checked
// decodes to them (a received file after its check). packed is stored as it
// is when that saves at least 8 bytes, without compressing again; else the
// bytes are stored as ExeArchiveFileWrite stores them.
uint32_t ExeArchiveFileWritePacked(ExeArchive* archive, uint32_t fileId, uint8_t stream,
                                   const void* data, uint32_t bytes, const void* packed,
                                   uint32_t packedBytes, ExeStream** opened);
// Writes bytes exactly as another archive stored them (trailer included).
// The stream must not be open.
void ExeArchiveFileWriteRaw(ExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                            uint32_t bytes, uint16_t extraBytes);

// --- Standalone files -------------------------------------------------------------

ExeFile* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
void ExeFileRelease(ExeFile* file);
bool ExeFileDelete(const char16_t* path, uint32_t* error);
uint64_t ExeFileGetTime(ExeFile* file);
bool ExeFileIsReady(ExeFile* file);
const uint8_t* ExeFileLock(ExeFile* file, uint32_t* bytes);
// Replaces the file's contents by bytes. With safe, a length change never
// leaves a moment where the old bytes are lost before the new are durable
// beyond the old end. Returns 0.
uint32_t ExeFileWrite(ExeFile* file, const void* data, uint32_t bytes, bool safe);
// Waits until every write of the file has reached the disk.
void ExeFileFlushWait(ExeFile* file);

// Drops one lock of the contents that start at data (archive or standalone).
void ExeFileUnlock(const void* data);
// Locked contents as UTF-16 that starts with 0xFEFF: UTF-16 kept, byte-swapped
// UTF-16 swapped, anything else converted from the ANSI code page. May
// replace the lock (the given one is then released); unlock the result.
const char16_t* ExeFileToWideText(const void* data, uint32_t bytes, uint32_t* outBytes);

// --- Diagnostics and tests --------------------------------------------------------

// Writes smaller than this are compressed on the writing thread: they take
// a fraction of a millisecond there, while a hand-over costs a copy
// and a wake-up and makes the next read of the stream wait for a thread.
constexpr uint32_t EXE_PACK_MIN_BYTES = 0x1000;
// Default bound on the plain bytes of an archive's pending writes.
constexpr uint32_t EXE_PENDING_LIMIT_BYTES = 0x2000000;
// Default number of packing threads an archive starts at its first
// write-behind (they end at its last release).
constexpr unsigned EXE_PACK_THREADS = 2;
constexpr unsigned EXE_PACK_THREADS_MAX = 16;

// Packing threads of archives that start their pool from now on (cut to
// EXE_PACK_THREADS_MAX); 0 compresses every write on the writing thread.
void ExeArchiveSetPackThreads(unsigned threads);
// The pending limit of every archive, in plain bytes.
void ExeArchiveSetPendingLimit(uint32_t bytes);
// Tests: while held, packing threads start no compression, so that writes
// stay pending until a caller that must store them compresses them itself.
void ExeArchiveHoldPacking(bool hold);
// Plain bytes of the archive's writes not yet stored; *writes (may be null)
// their number.
uint32_t ExeArchiveGetPendingBytes(ExeArchive* archive, uint32_t* writes);

// Bytes of reads and writes issued and not yet completed.
uint32_t ExeArchiveGetBytesInFlight();
// Waits until no read or write of the layer is in flight.
void ExeArchiveWaitIdle();
