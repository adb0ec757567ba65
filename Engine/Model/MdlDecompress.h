// Model file expansion: a model file as delivered (stream 0 of its archive
// file id, chunks 3000-3009) is expanded once into the expanded model
// (stream 2) and its collision data (stream 11), and for a file with
// interface images into streams 1 and 12.
//
// Invariants:
// - Every chunk's step runs even after an earlier one failed; a failed
//   step is reported (two lines), its output chunk left out, and the whole
//   expansion answers 0; the streams are still written, each with one file
//   write.
// - Bytes that are not a model container write nothing and answer 1.
// - A model file whose output streams cannot be opened (no default archive,
//   or either stream refused) writes nothing, not even the stream that did
//   open, and answers 0: the file is not expanded.
// - With a state slot, a file with interface images takes two calls: the
//   first writes streams 2 and 11 and keeps its state in the slot, the
//   second writes streams 1 and 12 and clears it. Any other file, and one
//   whose streams cannot be opened, clears the slot in its first call.
#pragma once

#include <cstdint>

// Expands the file's stream-0 bytes into its other streams in the default
// archive. Returns 1 when every chunk expanded, else 0.
uint32_t ModelDecompress(uint32_t fileId, uint32_t size, const void* bytes, void** stateSlot);
