// Cube maps of a map: cube textures placed at points, for the reflections
// of props and terrain, and the map-wide one for character models.
//
// Owns: the samples (position, cube texture, flags) read from the "CubeMap"
// chunk, and the grey fallback made on first use. Every sample holds a
// texture: an image that does not decode as a cube becomes solid white,
// with one log line, and the import goes on.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Map/MapChunk.h"

#include <cstdint>

constexpr uint32_t CUBE_MAP_MAGIC = 0x45425543;  // "CUBE"
constexpr uint32_t CUBE_MAP_VERSION = 2;
constexpr uint8_t CUBE_MAP_TAG_SAMPLES = 0;
constexpr uint8_t CUBE_MAP_TAG_END = 255;
constexpr uint32_t CUBE_MAP_FLAG_GLOBAL = 1;  // the map-wide cube map

struct CubeMapSample {
    Coord3f point;
    HGrTextureCube texture;
    uint32_t flags;
};

struct CubeMapSet {
    TArray<CubeMapSample> samples{12};
    HGrTextureCube fallback = nullptr;
};

CubeMapSet* CubeMapCreate();
// Null, with a log line, when the chunk is not valid.
CubeMapSet* CubeMapImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
// set may be null.
void CubeMapDestroy(CubeMapSet* set);
// Borrowed: the nearest sample's texture (the first of equals), else the
// set's grey fallback.
HGrTextureCube CubeMapFindNearest(CubeMapSet* set, const Coord3f& point);
// A new reference to the first sample's texture when which is 1 and that
// sample is the map-wide one; else null. set may be null.
HGrTextureCube CubeMapGetGlobal(CubeMapSet* set, uint32_t which);
