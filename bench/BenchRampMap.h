// The benchmarks' current map: 2 x 2 chunks whose ground rises by 0.5 a
// unit towards -x, every chunk drawn as its two root triangles.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

// Writes the map to `name` in the temporary folder and makes it the current
// map; the caller removes the file it returns after MapDestroy.
inline std::filesystem::path BenchRampMapCreate(const char* name) {
    TrnData::Bloat terrain = TrnData::Bloat::Flat(2, 2);
    for (uint32_t sy = 0; sy < 64; ++sy)
        for (uint32_t sx = 0; sx < 64; ++sx)
            terrain.heights[((sy / 32) * 2 + sx / 32) * 1024 + (sy % 32) * 32 + sx % 32] =
                -100.0f + 0.5f * (-3072.0f + 96.0f * float(sx));
    MapFile::CBuilder b;
    b.Chunk(MapFile::HEADER, MapFile::Header())
        .Chunk(MapFile::PARAMS, MapFile::ParamsChunks(2, 2))
        .Chunk(MapFile::TERRAIN, terrain.Build());
    const MapFile::Bytes bytes = b.Build();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    MapCreate(file.u16string().c_str(), nullptr, nullptr, 0);
    TrnTerrain* trn = MapGetCurrentData()->terrain;
    for (uint32_t cy = 0; cy < 2; ++cy) {
        for (uint32_t cx = 0; cx < 2; ++cx) {
            const Coord2u coord{cx, cy};
            TrnChunk* chunk = TrnChunkGridCreate(&trn->chunks, coord);
            TrnChunkSetCoord(chunk, coord, trn->rect);
            chunk->m_flags = CHUNK_FLAG_BUILT;
            chunk->m_boxes.Reset();
            std::memset(chunk->m_boxes.m_triMap, 0, TRN_TRI_MAP_BYTES);
            chunk->m_activeBoxes = &chunk->m_boxes;
        }
    }
    return file;
}
