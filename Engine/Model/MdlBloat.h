// Expansion of downloaded model files (chunked containers of type
// RIFF_TYPE_MODEL or RIFF_TYPE_MODEL_ALT) into the archive.
//
// So far only the recognition exists; the expansion belongs to the model
// subsystem, which is not built yet, so MdlBloat reports failure (with a log
// line) for every file.
#pragma once

#include <cstdint>

// Expands a model into the archive. False when the data is no model or
// cannot be expanded. asyncState (may be null) is where the expansion may
// keep its work state between calls (the caller calls again while it is
// not null); it stays null here.
bool MdlBloat(uint32_t fileId, uint32_t size, const void* data, void** asyncState);
