// The received-file writer: answers whether a wanted file is present and
// current in the archive, and turns received file data into archive files
// (decode, check, expand, write, link, retire the older version). See
// FileCliWriter.cpp for the invariants.
#pragma once

#include "Base/Rtl/Array.h"
#include "Net/FileCli/FileCliDepend.h"

#include <cstdint>

struct ExeArchive;

struct FileCliHost;

// Takes the host's procedures and the calling thread's event context as the
// client context (none on a thread without one), and registers the quit
// handler there.
void FcArchiveAttachClient(const FileCliHost* host);
void FcArchiveInitialize(ExeArchive* primary, ExeArchive* staticArchive);
// Parks what is not finished and forgets the archives.
void FcArchiveShutdown();
void FcArchiveSetPriority(unsigned threshold, bool throttle);
// True when the file is present and current. Otherwise a record waits for
// it: *deltaFileId is the older version to ask a delta against (0: whole),
// *held whether its data is already here (in memory or parked).
bool FcArchiveQuery(FcDepCache** cache, unsigned priority, uint32_t fileId, uint32_t baseId,
                    uint32_t* deltaFileId, bool* held);
// A file's data as the server sent it (taken out of *data). False when it
// was dropped (not awaited in this state, or malformed): ask it again.
bool FcArchiveReceived(uint32_t fileId, uint32_t deltaFileId, uint32_t check, uint32_t outputBytes,
                       uint32_t compressedBytes, TArray<uint8_t>* data);
void FcArchiveResetPriorities();
// Moves aside every stored base id whose table entry names another version.
void FcArchiveRetireOutdated();
// The client poll: finishes records that need the client thread. Bit 0: a
// file was finished.
unsigned FcArchivePoll();
// The writer timer's procedure.
int32_t FcArchiveTimer(uintptr_t param);
// Tests watch the order files are written in (null: none). Called after
// a file's stream 0 is written, without the writer lock.
void FcArchiveSetWriteObserver(void (*observer)(uint32_t fileId));
