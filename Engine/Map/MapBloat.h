// The stage converter of map files and the bloat of downloaded maps: a map
// container of one stage becomes the container of the next, chunk kind by
// chunk kind in the map type's list order, each kind through its converter
// (or copied when it has none or its converter writes nothing). Client maps
// arrive stripped in stream 0 of their archive file id; MapBloatFile writes
// their bloat-stage form to stream 1, from where the map loads.
//
// Invariants:
// - Outside data never asserts: a container of another type, a broken
//   dependency list, a missing required chunk or a chunk its converter
//   refuses fails the conversion with one logged line naming the chunk.
// - A failed conversion writes nothing to its output, and a failed re-bloat
//   leaves stream 1 as it was: the new stream replaces the old only once
//   the whole content is written.
// - A bloat-stage client map carries the generation of the converters that
//   made it (MAP_CLIENT_BLOAT_GENERATION in the chunk MAP_GENERATION_CHUNK,
//   outside the chunk kinds); a stream 1 without it, or of an older
//   generation, is stale and is rebuilt from stream 0.
// - A conversion never touches the current map: the objects converters
//   share live in the conversion's own MapBloatState.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"

#include <cstdint>

constexpr uint32_t MAP_TERRAIN_TEXTURE_SIGNATURE = 0x58545443;  // "CTTX" in file order

// Raise when a converter's output changes: every stored bloat is rebuilt.
// 3: zones, 4: props, 5: path bloated, 6: path planes built, 7: sight built.
constexpr uint32_t MAP_CLIENT_BLOAT_GENERATION = 7;
constexpr uint32_t MAP_GENERATION_KIND = 0xFFFFFF;
constexpr uint32_t MAP_GENERATION_CHUNK =
    MapChunkId(MAP_GENERATION_KIND, MAP_STAGE_BLOAT, MAP_CHUNK_TYPE_DATA);

// Objects the converters of one conversion build for the later ones; the
// conversion frees what is set at its end.
struct MapBloatState {
    MapParams params;
    IProps* props;
    CZones* zones;
    TrnTerrain* terrain;
    CollSet* collision;
};

// Translates a dependency name into result (capacity chars); never null.
using MapPathTranslateFn = const char16_t* (*)(const char16_t* name, unsigned capacity,
                                               char16_t* result, void* param);
constexpr unsigned MAP_PATH_TRANSLATE_CHARS = 260;

// Converts the container at data (read in place) of mapType to mapStage
// (reading mapStage - 1, or raw to raw). True when every chunk of the type
// was converted; the new container is then appended to output, which is
// left untouched otherwise.
bool MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t mapType,
                    uint32_t mapStage, MsProgress* progress, TArray<uint8_t>* output,
                    MapPathTranslateFn translate = nullptr, void* translateParam = nullptr);

// Whether a bloat-stage container carries the current converters'
// generation.
bool MapBloatIsCurrent(uint32_t bytes, const void* data);

// Bloats the stripped map at data into output and writes it to stream 1 of
// fileId in the default archive. False, stream 1 unchanged, on failure.
bool MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data,
                TArray<uint8_t>* output, MsProgress* progress);
// The download's entry: MapRebloat of a client map; output may be null.
bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                  MsProgressFn callback, uint32_t userData);

// True when data (at least 4 bytes) starts with MAP_TERRAIN_TEXTURE_SIGNATURE.
bool MapIsTerrainTexture(uint32_t size, const void* data);
// Bloats a downloaded terrain texture (a CTTX image) into the terrain
// texture file (TrnTerrainTextureBloat) in output. False, output unchanged,
// when the data is none, is a terrain texture file already, or is refused
// (the file is then stored as received).
bool MapBloatTerrainTexture(uint32_t size, const void* data, TArray<uint8_t>* output);
