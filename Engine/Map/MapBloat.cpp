// Map and terrain-texture recognition for the download's bloat step; the
// expansions come with the map world and the terrain.
#include "Engine/Map/MapBloat.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Signature.h"

bool MapIsTerrainTexture(uint32_t size, const void* data) {
    return SignatureMatches(size, data, MAP_TERRAIN_TEXTURE_SIGNATURE);
}

bool MapBloat(uint32_t fileId, uint32_t size, const void* data) {
    if (RiffGetDataType(size, data) != RIFF_TYPE_MAP_CLIENT)
        return false;
    LogMsg(LOG_ERROR, "MapBloat: map %#x not expanded: no map expansion", fileId);
    return false;
}

bool MapTerrainTextureBloat(uint32_t size, const void* data, TArray<uint8_t>* newData) {
    ASSERT_TEXT(newData, "newData");
    if (!MapIsTerrainTexture(size, data))
        return false;
    LogMsg(LOG_PERF, "MapTerrainTextureBloat: terrain texture of %u bytes kept as received", size);
    return false;
}
