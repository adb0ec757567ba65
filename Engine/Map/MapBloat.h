// Expansion of downloaded map files: client maps (chunked containers of
// type RIFF_TYPE_MAP_CLIENT) and terrain textures ("CTTX").
//
// So far only the recognition exists; the expansions belong to the map world
// and its terrain, which are not built yet. MapBloat therefore reports
// failure (with a log line) for every file, and MapTerrainTextureBloat
// leaves newData empty, so the received texture is stored as it came - what
// it also does for a texture it does not re-encode.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t MAP_TERRAIN_TEXTURE_SIGNATURE = 0x58545443;  // "CTTX" in file order

// True when data (at least 4 bytes) starts with MAP_TERRAIN_TEXTURE_SIGNATURE.
bool MapIsTerrainTexture(uint32_t size, const void* data);

// Expands a client map into the archive. False when the data is no client
// map or cannot be expanded.
bool MapBloat(uint32_t fileId, uint32_t size, const void* data);

// Re-encodes a terrain texture into newData. False, with newData left as it
// was, when the data is none or is not re-encoded.
bool MapTerrainTextureBloat(uint32_t size, const void* data, TArray<uint8_t>* newData);
