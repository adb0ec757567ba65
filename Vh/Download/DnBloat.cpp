// Classification and dispatch of received files to their expansions.
#include "Vh/Download/DnBloat.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/Img/ImgBloat.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Model/MdlDecompress.h"

#include <atomic>
#include <cstring>

namespace {

bool BloatMap(uint32_t fileId, uint32_t size, const void* data) {
    return MapBloatFile(fileId, size, data, nullptr, nullptr, 0);
}

bool ModelBloat(uint32_t fileId, uint32_t size, const void* data, void** asyncState) {
    return ModelDecompress(fileId, size, data, asyncState) != 0;
}

constexpr DnBloatProcs s_engineProcs = {GrImageBloat, BloatMap, MapBloatTerrainTexture, ModelBloat};
std::atomic<const DnBloatProcs*> s_procs{&s_engineProcs};

}  // namespace

unsigned DnBloatGetFileType(uint32_t size, const void* data) {
    ASSERT_TEXT(data || !size, "data");
    switch (RiffGetDataType(size, data)) {
        case RIFF_TYPE_INVALID:
            break;
        case RIFF_TYPE_MAP_SERVER:
            return DNBLOAT_TYPE_MAP_SERVER;
        case RIFF_TYPE_MAP_CLIENT:
            return DNBLOAT_TYPE_MAP_CLIENT;
        case RIFF_TYPE_MODEL:
            return DNBLOAT_TYPE_MODEL;
        case RIFF_TYPE_MODEL_ALT:
            return DNBLOAT_TYPE_MODEL_ALT;
        case RIFF_TYPE_SOUND:
            return DNBLOAT_TYPE_SOUND;
        default:
            return DNBLOAT_TYPE_INVALID_CONTAINER;
    }
    if (GrImageIsTexture(size, data))
        return DNBLOAT_TYPE_TEXTURE;
    if (MapIsTerrainTexture(size, data))
        return DNBLOAT_TYPE_TERRAIN_TEXTURE;
    return DNBLOAT_TYPE_NONE;
}

unsigned DnBloatClassify(uint32_t size, const void* data) {
    if (DnBloatGetFileType(size, data) == DNBLOAT_TYPE_MAP_CLIENT)
        return DNBLOAT_CLASS_CLIENT_THREAD | DNBLOAT_CLASS_HEAVY;
    return 0;
}

void DnBloat(uint32_t fileId, uint32_t size, const void* data, unsigned* failed,
             TArray<uint8_t>* newData, void** asyncState) {
    ASSERT_TEXT(failed, "failed");
    ASSERT_TEXT(newData, "newData");
    *failed = 0;
    const DnBloatProcs& procs = *s_procs.load(std::memory_order_acquire);
    unsigned fileType = DnBloatGetFileType(size, data);
    bool ok = false;
    switch (fileType) {
        case DNBLOAT_TYPE_NONE:
        case DNBLOAT_TYPE_SOUND:
            return;
        case DNBLOAT_TYPE_TEXTURE:
            ok = procs.image(size, data, newData, asyncState);
            break;
        case DNBLOAT_TYPE_MAP_SERVER:
            LogMsg(LOG_ERROR, "DnBloat: server map %#x received; not stored", fileId);
            *failed = 1;
            return;
        case DNBLOAT_TYPE_MAP_CLIENT:
            ok = procs.map(fileId, size, data);
            break;
        case DNBLOAT_TYPE_MODEL:
        case DNBLOAT_TYPE_MODEL_ALT:
            ok = procs.model(fileId, size, data, asyncState);
            break;
        case DNBLOAT_TYPE_TERRAIN_TEXTURE:
            procs.terrainTexture(size, data, newData);  // a texture it does not re-encode is kept
            ok = true;
            break;
        case DNBLOAT_TYPE_INVALID_CONTAINER:
            LogMsg(LOG_ERROR, "DnBloat: invalid riff type %u in file %#x; not stored",
                   RiffGetDataType(size, data), fileId);
            *failed = 1;
            return;
        default:
            FATAL_SWITCH(fileType);
    }

    if (asyncState && *asyncState)
        return;  // pending: the caller calls again with the same state
    if (!ok) {
        *failed = 1;
        return;
    }
    // A terrain texture's bloat replaces the received image; others extend it.
    if (newData->Count() && fileType != DNBLOAT_TYPE_TERRAIN_TEXTURE &&
        (newData->Count() < size || (size && std::memcmp(newData->Ptr(), data, size))))
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, fileType);
}

void DnBloatSetProcs(const DnBloatProcs* procs) {
    s_procs.store(procs ? procs : &s_engineProcs, std::memory_order_release);
}
