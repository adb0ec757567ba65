// The world map's archive pictures for tests: plain-coloured pictures
// written with the image library (TGA) into a test archive, for one world's
// parchment and satellite tiles, a window of detail chunks and the chunks'
// coverage ramp (white, opaque from coverage 1/2 on).
#pragma once

#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapView.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <vector>

inline std::vector<uint8_t> GmMapTestPicture(uint32_t w, uint32_t h,
                                             const std::vector<uint32_t>& argb) {
    const void* levels[1] = {argb.data()};
    TArray<uint8_t> out;
    EXPECT_TRUE(ImgTgaWrite(levels, nullptr, GR_FORMAT_ARGB8888, Coord2u{w, h}, 1, &out));
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

inline std::vector<uint8_t> GmMapTestFlatPicture(uint32_t w, uint32_t h, uint32_t argb) {
    return GmMapTestPicture(w, h, std::vector<uint32_t>(size_t(w) * h, argb));
}

// Parchment and satellite tiles of the whole world, the detail chunks of the
// first chunkColumns x chunkRows, and the coverage ramp.
inline void GmMapTestPutWorld(CUiModelArchive* archive, uint32_t world, uint32_t parchment,
                              uint32_t satellite, uint32_t chunk, uint32_t chunkColumns,
                              uint32_t chunkRows) {
    const ConstWorld* row = ConstWorldGetData(world);
    auto put = [archive](ConstFileName name, const std::vector<uint8_t>& bytes) {
        if (uint32_t id = ConstArchiveNameFileId(name))
            archive->Put(id, 0, bytes);
    };
    for (uint32_t y = 0; y < row->parchmentCY; ++y)
        for (uint32_t x = 0; x < row->parchmentCX; ++x)
            put(ConstWorldMapGetParchmentFile(world, {x, y}),
                GmMapTestFlatPicture(16, 16, parchment));
    // Satellite pictures fill their tile.
    const uint32_t tile = row->chunkCX * 64 / row->satelliteCX;
    for (uint32_t y = 0; y < row->satelliteCY; ++y)
        for (uint32_t x = 0; x < row->satelliteCX; ++x)
            put(ConstWorldMapGetSatelliteFile(world, {x, y}),
                GmMapTestFlatPicture(tile, tile, satellite));
    for (uint32_t y = 0; y < chunkRows; ++y)
        for (uint32_t x = 0; x < chunkColumns; ++x)
            put(ConstWorldMapGetChunkFile(world, {x, y}), GmMapTestFlatPicture(16, 16, chunk));
    std::vector<uint32_t> ramp(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ramp[y * 16 + x] = (x < 8 ? uint32_t(x * 32) << 24 : 0xFF000000u) | 0xFFFFFF;
    archive->Put(GM_MAP_FILE_OVERLAY, 0, GmMapTestPicture(16, 16, ramp));
}
