// The model preload cache: models asked for ahead of their first use (the
// effect models of a skill placed on a skill bar). A preload opens the
// archive file's expanded stream, which the archive reads in the
// background; once the read is done a model of the file is made and kept,
// so that its shared records stay cached while the game makes its own
// instances. At most MDL_PRELOAD_IDLE_ENTRIES entries stay once their
// models exist; the least recently asked for go first.
//
// Invariants:
// - One entry per archive file id; an entry is pending (its stream open, no
//   model) or ready (a model, the stream closed). A pending entry is never
//   evicted.
// - Preloading never waits: it opens streams and polls them.
// - Tests may install a procedure that takes every request instead
//   (ModelSetPreloadProc); the cache then sees none.
// - Game thread only: no locks.
#pragma once

#include <cstdint>

constexpr uint32_t MDL_PRELOAD_IDLE_ENTRIES = 32;

using ModelPreloadProc = void (*)(void* user, const char16_t* path);

// Installs a procedure that takes the requests instead of the cache (null:
// the cache again).
void ModelSetPreloadProc(ModelPreloadProc proc, void* user);
// Starts loading the model file at path. 1 when the model is ready or there
// is nothing to preload (a plain path, a file already cached, a stream not
// in the archive yet), 0 while its stream is still being read.
uint32_t ModelPreload(const char16_t* path);
// Completes the entries whose reads are done and evicts the oldest ready
// entries past MDL_PRELOAD_IDLE_ENTRIES. Called as the model clock advances,
// and before a new entry is made.
void ModelPreloadUpdate();
// Destroys every entry (model shutdown).
void ModelPreloadShutdown();
// Entries, and of them those still pending (diagnostics and tests).
uint32_t ModelPreloadCount(uint32_t* pending);
