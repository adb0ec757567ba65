// Expansion of downloaded textures: files in the program's texture format
// ("CTEX") arrive with their top level only and are stored with their whole
// mip chain (ImgCtexBloat, ImgCtex.h). The expansion goes one step per call
// through asyncState, so one texture never holds up the caller for more
// than about one level's work.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t IMG_TEXTURE_SIGNATURE = 0x58455443;  // "CTEX" in file order

// True when data (at least 4 bytes) starts with IMG_TEXTURE_SIGNATURE.
bool GrImageIsTexture(uint32_t size, const void* data);

// Expands a texture into newData. False, with newData left as it was, when
// the data is no texture or cannot be expanded. asyncState null: all at
// once. Otherwise *asyncState (null at the first call) keeps the work
// between calls: a call that leaves it set returns true and wants to be
// called again with the same data; the last call clears it.
bool GrImageBloat(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState);
