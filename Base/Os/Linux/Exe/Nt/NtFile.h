// Internals of the file layer of the completion-queue back end, shared with
// the executive's front functions and the tests. Not for other modules.
#pragma once

#include "Base/Os/Linux/Exe/Nt/Nt.h"

#include <cstdint>

// Size of the parts a transfer is cut into once the system refused it for
// lack of resources.
constexpr uint32_t NT_FILE_SPLIT_BYTES = 0x400000;

// Fills the file slots of s_api and registers the file layer's operation
// handlers, destroy procedure and shutdown steps with the back end. Safe to
// call any number of times from any thread; the first call does the work.
void NtFileRegister();

// Whether a transfer failing with this errno is retried (split into parts)
// rather than reported: the system ran short of memory or buffers.
bool NtFileIsResourceError(int error);

// Test seam: called before every transfer attempt (opType OP_FILE_READ or
// OP_FILE_WRITE, the attempt's own offset and size) and before every flush
// (OP_FILE_FLUSH, the truncate size, 0). A non-zero result is taken as the
// errno the system answered with, and nothing is transferred or flushed.
// Runs on whatever thread performs the attempt; null removes it.
using NtFileFaultProc = int (*)(NtConn* file, uint32_t opType, uint64_t offset, uint32_t bytes);
void NtFileSetFaultProc(NtFileFaultProc proc);

// Test view: the types of the operations listed on the file, head first.
// Returns how many there are (at most maxTypes are written).
unsigned NtFileGetOpTypes(NtConn* file, uint32_t* types, unsigned maxTypes);
