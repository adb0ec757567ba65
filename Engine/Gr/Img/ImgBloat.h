// Expansion of downloaded textures: files in the program's texture format
// ("CTEX") arrive compact and are expanded before they are stored.
//
// So far only the recognition exists: the texture codec belongs to the image
// library and is not built yet, so a texture cannot be expanded and
// GrImageBloat reports failure (with a log line) rather than store a file it
// did not expand.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t IMG_TEXTURE_SIGNATURE = 0x58455443;  // "CTEX" in file order

// True when data (at least 4 bytes) starts with IMG_TEXTURE_SIGNATURE.
bool GrImageIsTexture(uint32_t size, const void* data);

// Expands a texture into newData. False, with newData left as it was, when
// the data is no texture or cannot be expanded. asyncState (may be null) is
// where an expansion may keep its work state between calls; it stays null
// here.
bool GrImageBloat(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState);
