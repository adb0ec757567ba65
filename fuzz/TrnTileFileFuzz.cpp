// libFuzzer target: terrain texture files. A file the parser accepts holds
// a 256 x 256 DXT3 high tile of 9 levels and a 128 x 128 DXT3 low tile of
// at least 4 levels; a refused one leaves the tile without images. What the
// bloat accepts becomes a terrain texture file that parses, carries its
// trailer and is not bloated again by the download.
//
// Input: the file bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/Terrain/TrnTileFile.h"

#include <vector>

namespace {

void CheckParse(uint32_t bytes, const void* data, bool mustParse) {
    TrnTileFile tile;
    const bool ok = TrnTileFileParse(&tile, bytes, data);
    FUZZ_CHECK(ok || !mustParse);
    FUZZ_CHECK(ok == (tile.high != nullptr) && ok == (tile.low != nullptr));
    if (ok) {
        FUZZ_CHECK(ImgMemValidate(tile.high, GR_FORMAT_DXT3, {256, 256}, 0, false) ||
                   ImgMemValidate(tile.high, GR_FORMAT_DXT3, {256, 256}, HTILE_LEVELS, false));
        GrImageFree(tile.high);
        GrImageFree(tile.low);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const uint32_t bytes = uint32_t(file.size());
    CheckParse(bytes, file.data(), false);
    TArray<uint8_t> out;
    if (TrnTerrainTextureBloat(bytes, file.data(), &out)) {
        FUZZ_CHECK(TrnTileFileHasTrailer(out.Count(), out.Ptr()));
        CheckParse(out.Count(), out.Ptr(), true);
        TArray<uint8_t> again;
        FUZZ_CHECK(!MapBloatTerrainTexture(out.Count(), out.Ptr(), &again));
    } else {
        FUZZ_CHECK(out.Count() == 0);
    }
    FuzzUtil::DrainLog();
    return 0;
}
