// Shores: the chains, the "Shore" chunk's import and the per-frame calls
// (see Shore.h; the grid and strips are in ShoreMap.cpp).
#include "Engine/Map/Shore/Shore.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgLoad.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds a ShoreSet from the "Shore" chunk and passes the light, camera and time of each frame on
// to the set's map. ShoreImport runs the steps in STEPS, which share one cursor; ReadChain checks
// a record's size before it allocates, then hands the chain to the set. A refusal drops the whole
// set, including chains already read. The set owns its chains, and ShoreDestroy releases them
// together with the map's cells.
constexpr uint32_t CHAIN_HEAD_BYTES = 20;  // flags, height, opacity, frequency, count

// base has to stay the first member: ReadChains gets a pointer to it and casts it back to the
// whole context. names points into the caller's dependency text, so it is good only during the
// import.
struct ImportContext {
    MapChunkContext base;
    ShoreSet* shore;
    TArray<const char16_t*> names;
};

bool ShoreRefuse(const char* why) {
    LogMsg(LOG_ERROR, "Shore import: %s", why);
    return false;
}

bool CheckHeader(MapChunkContext*, const uint8_t** cursor, const uint8_t* end) {
    uint32_t magic, version;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU32(cursor, end, &version))
        return ShoreRefuse("the header is cut short");
    if (magic != SHORE_MAGIC || version != SHORE_VERSION)
        return ShoreRefuse("not a shore chunk of version 3");
    return true;
}

// A record is the 20-byte head, n points of 8 bytes and a 4-byte index into names: 3 points take
// 20 + 24 + 4 = 48 bytes. The cursor moves past the record only on success.
bool ReadChain(ImportContext* context, const uint8_t** cursor, const uint8_t* end) {
    if (uint64_t(end - *cursor) < CHAIN_HEAD_BYTES)
        return ShoreRefuse("a chain record runs past the chunk");
    const uint8_t* p = *cursor;
    const uint32_t flags = MsGetU32(p);
    const float height = MsGetF32(p + 4), opacity = MsGetF32(p + 8), frequency = MsGetF32(p + 12);
    const uint32_t n = MsGetU32(p + 16);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(opacity >= 0.0f && opacity <= 1.0f))
        return ShoreRefuse("a chain's opacity is outside 0 .. 1");
    if (!std::isfinite(height) || !std::isfinite(frequency))
        return ShoreRefuse("a chain's height or frequency is not finite");
    // In 32 bits n = 0xFFFFFFFF would wrap to 16 bytes and pass the check below; in 64 bits it is
    // 34,359,738,384 and is refused.
    const uint64_t bytes = uint64_t(CHAIN_HEAD_BYTES) + 8 * uint64_t(n) + 4;
    if (bytes > uint64_t(end - p))
        return ShoreRefuse("a chain record runs past the chunk");
    if (n < 2)
        return ShoreRefuse("a chain of fewer than 2 points");
    const uint32_t nameIndex = MsGetU32(p + CHAIN_HEAD_BYTES + 8 * size_t(n));
    if (nameIndex >= context->names.Count())
        return ShoreRefuse("a chain's texture name is not in the dependency list");
    // Until ShoreAddChain takes the chain, this function owns it, so a refusal from here on has to
    // delete it.
    auto* chain = new ShoreChain;
    chain->points.SetCount(n);
    const uint8_t* point = p + CHAIN_HEAD_BYTES;
    for (uint32_t i = 0; i < n; ++i, point += 8) {
        chain->points[i] = Coord2f{MsGetF32(point), MsGetF32(point + 4)};
        if (!std::isfinite(chain->points[i].x) || !std::isfinite(chain->points[i].y)) {
            delete chain;
            return ShoreRefuse("a chain point is not finite");
        }
    }
    chain->box[0] = chain->box[2] = chain->points[0].x;
    chain->box[1] = chain->box[3] = chain->points[0].y;
    for (const Coord2f& q : chain->points) {
        chain->box[0] = std::min(chain->box[0], q.x);
        chain->box[1] = std::min(chain->box[1], q.y);
        chain->box[2] = std::max(chain->box[2], q.x);
        chain->box[3] = std::max(chain->box[3], q.y);
    }
    chain->loop = (flags & SHORE_FLAG_LOOP) != 0;
    chain->height = height;
    chain->opacity = opacity;
    chain->frequency = frequency;
    chain->SetTexture(context->names[nameIndex]);
    ShoreAddChain(&context->shore->chains, chain);
    *cursor = p + bytes;
    return true;
}

bool ReadChains(MapChunkContext* base, const uint8_t** cursor, const uint8_t* end) {
    auto* context = reinterpret_cast<ImportContext*>(base);
    uint32_t count;
    if (!MsReadU32(cursor, end, &count))
        return ShoreRefuse("the chain count is cut short");
    // Each record is at least 28 bytes: a count the body cannot hold is
    // refused before anything is sized by it.
    if (uint64_t(count) * (CHAIN_HEAD_BYTES + 8) > uint64_t(end - *cursor))
        return ShoreRefuse("more chains than the chunk holds");
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadChain(context, cursor, end))
            return false;
    return true;
}

bool ReadEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    return MsChunkReadEnd(context, cursor, end) || ShoreRefuse("the end record is missing");
}

constexpr MapChunkStep STEPS[] = {CheckHeader, ReadChains, ReadEnd};

ShoreSet* NewShore(const MapParams& params) {
    auto* shore = new ShoreSet;
    ShoreMapInit(&shore->map, params);
    return shore;
}

}  // namespace

// The size is looked up on first use, with a width of 0 meaning not yet. The fallback is stored
// like a real size, so an unreadable file is tried only once per SetTexture.
void ShoreChain::GetTextureDims(uint32_t* outWidth, uint32_t* outHeight) {
    ASSERT_TEXT(!texture.empty(), "a chain's texture is named");
    if (!texDims[0]) {
        Coord2u dims{0, 0};
        if (!GrImageLoadFile(texture.c_str(), nullptr, nullptr, nullptr, &dims, nullptr) ||
            !dims.x || !dims.y) {
            LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
            dims = {SHORE_DEFAULT_TEXTURE_DIM, SHORE_DEFAULT_TEXTURE_DIM};
        }
        texDims[0] = dims.x;
        texDims[1] = dims.y;
    }
    *outWidth = texDims[0];
    *outHeight = texDims[1];
}

void ShoreChain::SetTexture(const char16_t* name) {
    texDims[0] = texDims[1] = 0;
    texture = name ? name : u"";
}

ShoreSet* ShoreCreate(const MapParams& params) {
    return NewShore(params);
}

ShoreSet* ShoreImport(const MapParams& params, uint32_t size, const uint8_t* data,
                      const char16_t* dependencies) {
    ASSERT_TEXT(!size || data, "!bloatDataLength || bloatData");
    ImportContext context{{MAP_STAGE_BLOAT}, NewShore(params), {}};
    // The names follow each other, each with its own terminator, and an empty one ends the list:
    // "a", "b", "" gives index 0 for a and 1 for b. No name taken from it is therefore empty, as
    // GetTextureDims requires.
    for (const char16_t* p = dependencies; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        context.names.Add(p);
    const MapChunkOps ops{STEPS, sizeof(STEPS) / sizeof(*STEPS)};
    if (!MapChunkRun(ops, &context.base, size, data)) {
        ShoreDestroy(context.shore);
        return nullptr;
    }
    return context.shore;
}

void ShoreDestroy(ShoreSet* shore) {
    if (!shore)
        return;
    // The slots hold plain handles and pointers that no destructor releases, so this has to run
    // before the set is deleted.
    ShoreMapFree(&shore->map);
    for (ShoreChain* chain : shore->chains)
        delete chain;
    delete shore;
}

void ShoreMapSetColor(ShoreMap* map, const Coord3f& direction, const float sun[3],
                      const float ambient[3]) {
    // z scales the sun: with z 0.5, sun 1.0 and ambient 0.25 a channel is floor(0.75 * 255) = 191.
    const float e = direction.z;
    for (uint32_t c = 0; c < 3; ++c) {
        const float value = std::floor((e * sun[c] + ambient[c]) * 255.0f);
        map->color[c] = value >= 0.0f ? uint8_t(std::min(value, 255.0f)) : 0;  // NaN: 0
    }
}

void ShoreSetLight(ShoreSet* shore, const Coord3f& direction, uint32_t sunColor, float sunIntensity,
                   uint32_t ambientColor, float ambientIntensity) {
    ASSERT_TEXT(shore, "a shore");
    float sun[3], ambient[3];
    for (uint32_t c = 0; c < 3; ++c) {
        sun[c] = float((sunColor >> (8 * c)) & 0xff) / 255.0f * sunIntensity;
        ambient[c] = float((ambientColor >> (8 * c)) & 0xff) / 255.0f * ambientIntensity;
    }
    ShoreMapSetColor(&shore->map, direction, sun, ambient);
}

void ShoreUpdate(ShoreSet* shore, float seconds, float waterLevel, const Coord3f& camera) {
    ASSERT_TEXT(shore, "a shore");
    // The camera goes first, so that cells built by its move get their height and wave from the
    // animation in the same call.
    ShoreMapSetCamera(&shore->map, shore, camera);
    ShoreMapAnimate(&shore->map, seconds, waterLevel);
}

uint32_t ShoreGetModels(ShoreSet* shore, TArray<HGrModel>* models) {
    ASSERT_TEXT(shore && models, "a shore and a model list");
    const uint32_t before = models->Count();
    ShoreMapCollectModels(&shore->map, models);
    return models->Count() - before;
}

void ShoreAddChain(TArray<ShoreChain*>* chains, ShoreChain* chain) {
    ASSERT_TEXT(chain && chain->points.Count(), "a chain with points");
    chains->Add(chain);
}

// The chain's box, not its points, is tested, so a chosen chain may still have no point in rect;
// CellBuild then skips it. out is appended to and not cleared.
void ShoreSelectChains(const TArray<ShoreChain*>& chains, const float rect[4],
                       TArray<ShoreChain*>* out) {
    for (ShoreChain* chain : chains) {
        const float* b = chain->box;
        if (std::max(b[0], rect[0]) < std::min(b[2], rect[2]) &&
            std::max(b[1], rect[1]) < std::min(b[3], rect[3]))
            out->Add(chain);
    }
}
