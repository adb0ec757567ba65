/*
 * Turns a terrain chunk from its stored strip form into the bloat form, builds a live terrain from
 * the bloat form or flat from nothing, and destroys it. Both conversions are tables of steps that
 * RunSteps drives: one cursor moves through the input while a TrnDataContext carries what earlier
 * steps learned, such as the dims, to later ones. The bloat steps append to an output buffer in
 * the record order the import steps read. The import allocates the terrain in its header step and
 * fills it record by record. Live terrains are counted, and the shared scratch exists while the
 * count is above zero.
 */
#include "Engine/Map/Terrain/Terrain.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnLine.h"
#include "Engine/Map/Terrain/TrnMesh.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnStitch.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Created by NewTerrain for the first live terrain and deleted by TrnDestroy with the last one, so
// a pointer to it must not outlive the terrains.
TrnScratch* s_scratch;
// A plain counter without locking: terrains have to be created and destroyed on one thread.
uint32_t s_liveTerrains;

// Radians per step of the one-byte light angle. Code 254 gives 282.743... / 180 = 1.5707964, which
// is TRN_MAX_LIGHT_ANGLE; code 255 gives about 1.577, which the import header refuses.
constexpr double ANGLE_CODE_SCALE = 282.74334716796875 / 45720;

// State handed from step to step within one conversion. The entry points zero it, so terrain stays
// null until the import header has built one.
struct TrnDataContext {
    TrnRect mapRect;
    uint32_t flags;
    // Set by the header step of either conversion; the later steps compute their record sizes from
    // it.
    Coord2u dims;
    float lightAngle;
    // An offset and not a pointer, because appending to the buffer may move its storage.
    uint32_t heightsOffset;   // bloat: where the decoded floats start in the buffer
    TrnTerrain* terrain;      // import: the terrain under construction
    TArray<uint8_t>* buffer;  // bloat: the output
};

using TrnStepFn = bool (*)(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end);
// A step reads its record at *cursor, moves the cursor past it and returns false to refuse the
// data.
struct TrnStep {
    TrnStepFn fn;
    float cost;
};

// Runs the steps in table order on one shared cursor. The first failure ends the run, since later
// steps rely on the cursor and context that earlier ones leave behind.
bool RunSteps(const TrnStep* steps, uint32_t count, TrnDataContext* context, uint32_t size,
              const uint8_t* data, MsProgress* progress) {
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TEXT(steps[i].cost <= 1.0f, "cost <= 1.0f");
        if (progress)
            progress->PushTask(steps[i].cost);
        bool ok = steps[i].fn(context, &cursor, end);
        // Popped either way, so that the caller's tasks stay paired.
        if (progress)
            progress->PopTask();
        if (!ok)
            return false;
    }
    return true;
}

// Copies the corners unchanged; rounding to whole chunks is left to TrnCreateAdjustRect, while the
// conversions demand an exact match.
TrnRect RectOf(const MapParams& params) {
    return TrnRect{params.x0, params.y0, params.x1, params.y1};
}

// Whether dims (samples) match the rectangle's size exactly.
bool DimsMatchRect(Coord2u dims, const TrnRect& rect) {
    // There is no tolerance: 64 samples need a side of exactly 6144. Working in double keeps float
    // rounding out of the comparison, and a reversed or NaN rectangle fails it because dims are
    // positive.
    return double(dims.x) * TRN_XY_DIST == double(rect.x1) - double(rect.x0) &&
           double(dims.y) * TRN_XY_DIST == double(rect.y1) - double(rect.y0);
}

// A cursor at or past the end gives 0 instead of a negative difference that would wrap to a huge
// unsigned size.
uint64_t TerrainLeft(const uint8_t* cursor, const uint8_t* end) {
    return cursor < end ? uint64_t(end - cursor) : 0;
}

// --- Terrain object -----------------------------------------------------------------------

TrnTerrain* NewTerrain(Coord2u dims, const TrnRect& rect, uint32_t flags) {
    // The empty braces zero the members without an initialiser, such as update and chunkBorders.
    TrnTerrain* terrain = new TrnTerrain{};
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    // Exact, because the callers pass dims that are multiples of the chunk size: 4096 samples give
    // 128 chunks.
    terrain->gridDims = Coord2u{dims.x / TRN_CHUNK_SIZE, dims.y / TRN_CHUNK_SIZE};
    terrain->flags = flags;
    terrain->rect = rect;
    terrain->mapMgr = new TrnMap(dims);
    TrnChunkGridInit(&terrain->chunks, terrain->gridDims);
    TrnUpdateInit(terrain);
    terrain->tex.texQuality = TrnPrefsGet(TRN_PREF_TEX_QUALITY);
    TrnPrefsApply(terrain);
    // A starting radius for created terrains; the import header replaces it with the one from its
    // record.
    terrain->viewRadius = 8;
    terrain->viewDistance = float(terrain->viewRadius) * TRN_CHUNK_DIMS;
    // Looks redundant but fills lightDir, which starts as zero, from the default angle.
    TrnTexSetLightAngle(&terrain->tex, terrain->tex.lightAngle);
    // The lone terminator makes the path a readable empty string until SetPaths replaces it.
    terrain->tex.shinePath.Add(0);
    if (flags & TRN_FLAG_MATERIAL_VARIANT)
        terrain->tex.materialVariant = 1;
    // Tests the count before the increment, so the first terrain creates the scratch. The calls
    // above run before that and must not use TrnScratchGet for a first terrain.
    if (!s_liveTerrains++)
        s_scratch = new TrnScratch;
    return terrain;
}

// Appends the zero-terminated name to list (with its terminator).
void AppendName(TArray<char16_t>* list, const char16_t* name) {
    // The terminator is copied too, as it is the sole separator between names in tilePaths.
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(name));
    list->Append(name, length + 1);
}

// Splits the name list. With TRN_FLAG_SHINE_PATH the list "a", "b", "" gives shinePath "a" and one
// tile path "b"; without the flag it gives two tile paths. A null list leaves the terrain's paths
// as NewTerrain made them.
void SetPaths(TrnTerrain* terrain, const char16_t* paths) {
    TrnTexState& tex = terrain->tex;
    if (!paths)
        return;
    const char16_t* name = paths;
    // An empty first name is the end of the list, so shinePath then keeps its lone terminator.
    if ((terrain->flags & TRN_FLAG_SHINE_PATH) && *name) {
        // Drops the terminator put there by NewTerrain; otherwise the path would begin with it and
        // read as empty.
        tex.shinePath.Trim(0);
        AppendName(&tex.shinePath, name);
        name += std::char_traits<char16_t>::length(name) + 1;
    }
    for (; *name; name += std::char_traits<char16_t>::length(name) + 1) {
        AppendName(&tex.tilePaths, name);
        ++tex.tileCount;
    }
}

// Whether every tile id of the field, edge included, is below count.
bool TileIdsBelow(const CTiledImage<uint8_t>& ids, uint32_t count) {
    // Finds the highest real id in one pass over the tile-order storage and compares it once, then
    // checks the edge through At. A count of 0 always fails, since even id 0 is not below it.
    const Coord2u dims = ids.Dims();
    const uint8_t* data = ids.TileData();
    const uint64_t real = uint64_t(dims.x) * dims.y;
    uint8_t highest = 0;
    for (uint64_t i = 0; i < real; ++i)
        highest = data[i] > highest ? data[i] : highest;
    if (highest >= count)
        return false;
    // The edge repeats the last real column and row, but is checked as it is read.
    for (uint32_t y = 0; y <= dims.y; ++y)
        if (ids.At(dims.x, y) >= count)
            return false;
    for (uint32_t x = 0; x <= dims.x; ++x)
        if (ids.At(x, dims.y) >= count)
            return false;
    return true;
}

// The samples of a tile-order record fill the field's real tiles, then the
// edge repeats the last real column and row.
template <class T>
void LoadField(CTiledImage<T>* field, const uint8_t* data) {
    // Copies dims.x * dims.y samples without a check of its own: the caller must have verified the
    // record's size, as ReadExact does. The samples keep their tile order.
    const Coord2u dims = field->Dims();
    std::memcpy(field->TileData(), data, size_t(dims.x) * dims.y * sizeof(T));
    field->CopyEdge();
}

// --- Import steps -------------------------------------------------------------------------

bool ImportMagic(TrnDataContext*, const uint8_t** cursor, const uint8_t* end) {
    // The bloat form holds the version in 32 bits, whereas the strip form read by BloatMagic has a
    // single byte.
    uint32_t magic;
    uint32_t version;
    return MsReadU32(cursor, end, &magic) && magic == TRN_DATA_MAGIC &&
           MsReadU32(cursor, end, &version) && version == TRN_DATA_VERSION;
}

// Validates the whole header before allocating anything. Once the terrain is in the context, a
// failure in a later step leaves its release to TrnDataImport.
bool TerrainImportHeader(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length;
    // A record longer than 26 bytes is accepted; the cursor moves by its stated length and the
    // surplus is ignored.
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, TRN_TAG_HEADER, &length) ||
        length < TRN_HEADER_BYTES)
        return false;
    const uint8_t* p = *cursor;
    *cursor += length;
    // Fields are packed without padding: dims at 0 and 4, view distance at 8, angle at 12, colour
    // at 16, then ambient at 18 and diffuse at 22, both off a 4-byte boundary.
    const Coord2u dims{MsGetU32(p), MsGetU32(p + 4)};
    const float viewDistance = MsGetF32(p + 8);
    const float lightAngle = MsGetF32(p + 12);
    const uint16_t colour = MsGetU16(p + 16);
    const float ambient = MsGetF32(p + 18);
    const float diffuse = MsGetF32(p + 22);
    // Each side must be a multiple of 32 from 32 to 4096: 64 passes, 48 and 0 do not.
    for (uint32_t d : {dims.x, dims.y})
        if (d < TRN_CHUNK_SIZE || d > TRN_MAX_DIM || d % TRN_CHUNK_SIZE)
            return false;
    if (!DimsMatchRect(dims, context->mapRect))
        return false;
    // Must come before the range test below, which a NaN would pass because its comparisons are
    // all false.
    for (float f : {viewDistance, lightAngle, ambient, diffuse})
        if (!std::isfinite(f))
            return false;
    if (viewDistance < 0 || lightAngle < 0 || lightAngle > TRN_MAX_LIGHT_ANGLE)
        return false;
    // The fields are sized from the header: a chunk too short for its
    // heights, tile ids, variants and intensities allocates nothing.
    const uint64_t samples = uint64_t(dims.x) * dims.y;
    // Needs 6.25 bytes a sample: a 32 x 32 terrain has 1024 samples and needs 4096 + 1024 + 256 +
    // 1024 = 6400 bytes. Record headers are not counted, so this is a lower bound.
    if (TerrainLeft(*cursor, end) < samples * 4 + samples + samples / 4 + samples)
        return false;
    context->dims = dims;
    TrnTerrain* terrain = NewTerrain(dims, context->mapRect, context->flags);
    // Stored at once, so that a later failing step finds it owned by the context.
    context->terrain = terrain;
    // The view window reaches at most as far as the stripped form can say.
    constexpr float MAX_VIEW = 63 * TRN_CHUNK_DIMS;
    // Takes the record's distance uncapped; the cap of 63 chunks applies to the value passed on
    // for the radius.
    terrain->viewDistance = viewDistance;
    TrnUpdateSetViewRadius(terrain, viewDistance < MAX_VIEW ? viewDistance : MAX_VIEW);
    // Zero and negative codes are raised to 0.01 as well; NaN was refused above.
    terrain->tex.ambient = ambient > 0.01f ? ambient : 0.01f;
    terrain->tex.diffuse = diffuse > 0.01f ? diffuse : 0.01f;
    terrain->tex.colour = colour;
    TrnTexSetLightAngle(&terrain->tex, lightAngle);
    return true;
}

// A record of exactly `bytes` content bytes with the tag; on true *body is
// its content and the cursor is past it.
bool ReadExact(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t bytes,
               const uint8_t** body) {
    // On success *body points into the caller's data, so it is valid no longer than that data. On
    // failure the cursor may have moved, which is fine because the conversion ends.
    uint32_t length;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, tag, &length) || length != bytes)
        return false;
    *body = *cursor;
    *cursor += length;
    return true;
}

// Fills the field first and checks afterwards; a refused terrain is destroyed whole, so the bad
// heights are never used.
bool ImportHeights(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const Coord2u dims = context->dims;
    const uint64_t samples = uint64_t(dims.x) * dims.y;
    const uint8_t* body;
    if (!ReadExact(cursor, end, TRN_TAG_HEIGHTS, samples * 4, &body))
        return false;
    TrnMap* map = context->terrain->mapMgr;
    LoadField(&map->heights, body);
    // Finite: an exponent that is not all ones (tested on the bits, in one pass).
    uint32_t infinite = 0;
    // Scans the record, not the field, as the edge merely repeats these samples. Infinity
    // (0x7F800000) and NaN (such as 0x7FC00000) match the mask; the largest finite float,
    // 0x7F7FFFFF, does not.
    for (uint64_t i = 0; i < samples; ++i) {
        uint32_t bits;
        // The record may start at an odd address, so the bits are copied out instead of read
        // through a uint32_t pointer.
        std::memcpy(&bits, body + 4 * i, 4);
        infinite |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
    }
    if (infinite)
        return false;
    // Runs after the finite test and after LoadField has filled the edge.
    TrnMapComputeAllRanges(map);
    return true;
}

// The ids cannot be checked yet, because the tile lists follow in later records; ImportTileFlags
// does it.
bool ImportTileIds(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* body;
    if (!ReadExact(cursor, end, TRN_TAG_TILE_IDS, uint64_t(context->dims.x) * context->dims.y,
                   &body))
        return false;
    LoadField(&context->terrain->mapMgr->tileIds, body);
    return true;
}

// u8 n then n bytes, the record exactly that long.
bool ReadList(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint32_t* count,
              const uint8_t** bytes) {
    // Length is tested against 1 before the count byte is read. A list of 3 tiles has a record
    // length of 4.
    uint32_t length;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, tag, &length) || length < 1 ||
        length != uint32_t(**cursor) + 1)
        return false;
    *count = **cursor;
    *bytes = *cursor + 1;
    *cursor += length;
    return true;
}

// Must run before ImportTileFlags, which compares its list with this one and bounds the ids by the
// tile count.
bool ImportTileBytes(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    uint32_t count;
    const uint8_t* bytes;
    if (!ReadList(cursor, end, TRN_TAG_TILE_TYPES, &count, &bytes))
        return false;
    TrnMapSetTileTypes(context->terrain->mapMgr, count, bytes);
    return true;
}

bool ImportTileFlags(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    uint32_t count;
    const uint8_t* bytes;
    if (!ReadList(cursor, end, TRN_TAG_TILE_FLAGS, &count, &bytes))
        return false;
    // Large enough for any list, since the count comes from one byte and is at most 255.
    uint32_t flags[256];
    // Keeps the low seven bits: a stored 0xFF becomes 0x7F.
    for (uint32_t i = 0; i < count; ++i)
        flags[i] = bytes[i] & 0x7fu;
    TrnMap* map = context->terrain->mapMgr;
    TrnMapSetTileFlags(map, count, flags);
    // Every reader of a tile id indexes both lists with it.
    return map->tileFlags.Count() == map->tileTypes.Count() &&
           TileIdsBelow(map->tileIds, map->GetTileCount());
}

// One byte covers four samples, so 64 x 64 samples take 16 * 64 = 1024 bytes.
bool ImportVariants(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* body;
    const uint64_t bytes = uint64_t(context->dims.x / 4) * context->dims.y;
    if (!ReadExact(cursor, end, TRN_TAG_VARIANTS, bytes, &body))
        return false;
    // Advances the local body pointer; ReadExact has already moved the chunk's cursor past the
    // record.
    return TrnMapLoadVariants(context->terrain->mapMgr, &body, body + bytes);
}

// Takes the intensities as stored; they were computed from heights and light angle by
// BloatIntensity.
bool ImportIntensity(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* body;
    if (!ReadExact(cursor, end, TRN_TAG_INTENSITY, uint64_t(context->dims.x) * context->dims.y,
                   &body))
        return false;
    LoadField(&context->terrain->mapMgr->intensity, body);
    return true;
}

// The masks vary in size, so the store reader finds their end itself, and the record is refused
// unless that end is exactly the record's.
bool ImportShadow(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, TRN_TAG_SHADOW, &length))
        return false;
    const uint8_t* body = *cursor;
    const uint8_t* bodyEnd = body + length;
    *cursor = bodyEnd;
    return TrnShadowStoreRead(&context->terrain->mapMgr->shadows, &body, bodyEnd) &&
           body == bodyEnd;
}

// Optional record that shares its tag with the variants and is told apart by its place after the
// shadows. If another record is next, the cursor goes back to that header so that TerrainImportEnd
// can read it.
bool ImportShine(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* start = *cursor;
    uint32_t tag;
    uint32_t length;
    if (!MsChunkReadHeader(MAP_STAGE_BLOAT, cursor, end, &tag, &length) ||
        tag != TRN_TAG_VARIANTS) {
        *cursor = start;
        return true;
    }
    // Only the header has been read here, so the content length is checked before the fields are
    // touched.
    if (length < TRN_SHINE_BYTES || length > TerrainLeft(*cursor, end))
        return false;
    // Skips the first content byte; four floats follow, which makes 1 + 16 = 17 bytes.
    const uint8_t* p = *cursor + 1;
    TrnTexState& tex = context->terrain->tex;
    tex.hasShine = true;
    tex.shine = TrnShine{MsGetF32(p), MsGetF32(p + 4), MsGetF32(p + 8), MsGetF32(p + 12)};
    *cursor += length;
    return true;
}

// Requires the closing record, so a chunk cut off after its last data record is refused.
bool TerrainImportEnd(TrnDataContext*, const uint8_t** cursor, const uint8_t* end) {
    uint32_t length;
    return MsChunkRead(MAP_STAGE_BLOAT, cursor, end, MS_CHUNK_TAG_END, &length);
}

// The order is the record order of the bloat form. The header must precede whatever fills the
// terrain, and the flags must follow the ids and types they are checked against.
const TrnStep IMPORT_STEPS[] = {
    {ImportMagic, 0.04f},   {TerrainImportHeader, 0.1f}, {ImportHeights, 0.1f},
    {ImportTileIds, 0.1f},  {ImportTileBytes, 0.1f},     {ImportTileFlags, 0.1f},
    {ImportVariants, 0.1f}, {ImportIntensity, 0.12f},    {ImportShadow, 0.12f},
    {ImportShine, 0.04f},   {TerrainImportEnd, 0.12f},
};

// --- Bloat steps --------------------------------------------------------------------------

bool BloatMagic(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    // Widens the version from one byte to 32 bits, which is how ImportMagic reads it.
    uint32_t magic;
    uint8_t version;
    if (!MsReadU32(cursor, end, &magic) || magic != TRN_DATA_MAGIC ||
        !MsReadU8(cursor, end, &version) || version != TRN_DATA_VERSION)
        return false;
    MsPutU32(context->buffer, TRN_DATA_MAGIC);
    MsPutU32(context->buffer, TRN_DATA_VERSION);
    return true;
}

// Unpacks a 32-bit word: bits 0-5 view distance in chunks, bits 6-7 the fixed pattern 10, bits
// 8-15 sample spacing, then height and width in chunks less one. For example 0x01036088 means 8
// chunks of view, spacing 96 and 64 x 128 samples.
bool TerrainBloatHeader(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    uint32_t packed;
    uint8_t angleCode;
    uint16_t colour;
    uint8_t ambientCode;
    uint8_t diffuseCode;
    // No length is requested for strip records, so each step checks for itself that its bytes are
    // there.
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_HEADER, nullptr) ||
        !MsReadU32(cursor, end, &packed) || !MsReadU8(cursor, end, &angleCode) ||
        !MsReadU16(cursor, end, &colour) || !MsReadU8(cursor, end, &ambientCode) ||
        !MsReadU8(cursor, end, &diffuseCode))
        return false;
    if ((packed & 0xC0) != 0x80 || ((packed >> 8) & 0xFF) != uint32_t(TRN_XY_DIST))
        return false;
    // An 8-bit code reaches 256 * 32 = 8192 samples, so the limit below still matters: code 127
    // gives 4096 and passes, code 128 gives 4128 and is refused.
    const Coord2u dims{((packed >> 24) + 1) * TRN_CHUNK_SIZE,
                       (((packed >> 16) & 0xFF) + 1) * TRN_CHUNK_SIZE};
    // Outside data that does not fit the map is refused here, before any
    // position is computed from it.
    if (dims.x > TRN_MAX_DIM || dims.y > TRN_MAX_DIM || !DimsMatchRect(dims, context->mapRect))
        return false;
    context->dims = dims;
    // Kept for BloatIntensity, so the intensities are lit with the very angle written to the
    // header.
    context->lightAngle = float(angleCode * ANGLE_CODE_SCALE);
    TArray<uint8_t>* out = context->buffer;
    // Promises 26 content bytes, so the writes below must add up to that: 4 + 4 + 4 + 4 + 2 + 4 +
    // 4.
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_HEADER, TRN_HEADER_BYTES, nullptr, out);
    MsPutU32(out, dims.x);
    MsPutU32(out, dims.y);
    MsPutF32(out, float(packed & 0x3F) * TRN_CHUNK_DIMS);
    MsPutF32(out, context->lightAngle);
    // Written low byte first.
    const uint8_t colourBytes[2] = {uint8_t(colour), uint8_t(colour >> 8)};
    out->Append(colourBytes, 2);
    // Maps 0..255 to 0..2, so code 255 gives 2. Code 0 gives 0, which the import raises to 0.01.
    MsPutF32(out, float(ambientCode) * 2 / 255);
    MsPutF32(out, float(diffuseCode) * 2 / 255);
    return true;
}

bool BloatHeights(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_HEIGHTS, nullptr))
        return false;
    const Coord2u dims = context->dims;
    // The length is written before the decode, which therefore has to append exactly one float a
    // sample. The largest terrain gives 4096 * 4096 * 4 = 67108864 bytes, well within 32 bits.
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_HEIGHTS, dims.x * dims.y * 4, nullptr, context->buffer);
    // Taken after the record header is written, so it marks the first decoded float for
    // BloatIntensity.
    context->heightsOffset = context->buffer->Count();
    return TrnCodecHeightDecode(dims, cursor, end, context->buffer);
}

// Copies the ids unchecked against the tile count; the import refuses ids that are too high.
bool BloatTileIds(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const Coord2u dims = context->dims;
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_TILE_IDS, nullptr) ||
        TerrainLeft(*cursor, end) < uint64_t(dims.x) * dims.y)
        return false;
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_TILE_IDS, dims.x * dims.y, nullptr, context->buffer);
    return TrnCodecCopyBytes(dims, cursor, end, context->buffer);
}

// Turns a bit-packed list into the count byte and one byte per value that ReadList expects.
bool BloatTileList(uint32_t tag, TrnDataContext* context, const uint8_t** cursor,
                   const uint8_t* end) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, tag, nullptr) || TerrainLeft(*cursor, end) < 1)
        return false;
    uint8_t values[256];
    uint32_t count = **cursor;
    if (!count) {
        // An empty list loads as the list of a created terrain, {0}.
        ++*cursor;
        count = 1;
        values[0] = 0;
    } else {
        // 8 bits count, 3 bits width, the values, padding to the byte.
        if (TerrainLeft(*cursor, end) < 2)
            return false;
        // The count fills the first byte, so the width is the top three bits of the second; both
        // bytes must be present.
        const uint32_t width = ((*cursor)[1] >> 5) & 7;
        // 11 header bits plus 7 to round up make 18. Five values of 3 bits take 26 bits: (15 + 18)
        // / 8 = 4 bytes.
        const uint32_t bytes = (width * count + 18) / 8;
        if (TerrainLeft(*cursor, end) < bytes)
            return false;
        TrnBitReader reader;
        TrnBitReaderInit(&reader, *cursor, bytes);
        // Steps over the count and width already taken from the bytes.
        TrnBitReaderSkip(&reader, 11);
        for (uint32_t i = 0; i < count; ++i)
            // A width of 0 makes every value 0.
            values[i] = uint8_t(width ? TrnBitReaderRead(&reader, width) : 0);
        *cursor += bytes;
    }
    TArray<uint8_t>* out = context->buffer;
    // The length includes the count byte; an empty input list thus yields a record of 2 bytes.
    MsChunkWrite(MAP_STAGE_BLOAT, tag, count + 1, nullptr, out);
    out->Add(uint8_t(count));
    out->Append(values, count);
    return true;
}

bool BloatTileTypes(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    return BloatTileList(TRN_TAG_TILE_TYPES, context, cursor, end);
}

bool BloatTileFlags(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    return BloatTileList(TRN_TAG_TILE_FLAGS, context, cursor, end);
}

// A quarter of the width, as four samples share a byte; ImportVariants expects the same size.
bool BloatVariants(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const Coord2u dims{context->dims.x / 4, context->dims.y};
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_VARIANTS, nullptr) ||
        TerrainLeft(*cursor, end) < uint64_t(dims.x) * dims.y)
        return false;
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_VARIANTS, dims.x * dims.y, nullptr, context->buffer);
    return TrnCodecCopyBytes(dims, cursor, end, context->buffer);
}

// Reads no input, because the strip form has no intensity record. It depends on BloatHeights and
// the header step having run before it.
bool BloatIntensity(TrnDataContext* context, const uint8_t**, const uint8_t*) {
    const Coord2u dims = context->dims;
    TArray<uint8_t>* out = context->buffer;
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_INTENSITY, dims.x * dims.y, nullptr, out);
    // The heights are copied out: the output grows while the intensities
    // are appended, and the floats need not be aligned in it.
    TArray<float> heights;
    heights.SetCount(dims.x * dims.y);
    std::memcpy(heights.Ptr(), out->Ptr() + context->heightsOffset, size_t(dims.x) * dims.y * 4);
    // Same formula as TrnTexSetLightAngle: angle 0 lies along x, pi/2 points straight along z.
    const Coord3f light{std::cos(context->lightAngle), 0.0f, std::sin(context->lightAngle)};
    TrnIntensityComputeAll(dims, light, heights.Ptr(), out);
    return true;
}

bool BloatShadow(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    // Stored data always has the record: a chunk without it is refused.
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_SHADOW, nullptr))
        return false;
    // A temporary store: the masks are decoded and written again, which also validates them before
    // output.
    TrnShadowStore store;
    TrnShadowStoreInit(&store,
                       Coord2u{context->dims.x / TRN_CHUNK_SIZE, context->dims.y / TRN_CHUNK_SIZE});
    if (!TrnShadowStoreRead(&store, cursor, end))
        return false;
    uint32_t lengthPos;
    // The length is not known yet, so 0 is written and MsChunkEnd completes it through lengthPos
    // once the masks are in the buffer.
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_SHADOW, 0, &lengthPos, context->buffer);
    TrnShadowStoreWrite(&store, context->buffer);
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, context->buffer);
    return true;
}

// Passes the optional shine record on unchanged. When none is found the cursor is put back, and
// BloatEnd decides whether what stands there is the end record.
bool BloatShine(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* start = *cursor;
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, TRN_TAG_VARIANTS, nullptr)) {
        *cursor = start;
        return true;
    }
    if (TerrainLeft(*cursor, end) < TRN_SHINE_BYTES)
        return false;
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_VARIANTS, TRN_SHINE_BYTES, nullptr, context->buffer);
    context->buffer->Append(*cursor, TRN_SHINE_BYTES);
    *cursor += TRN_SHINE_BYTES;
    return true;
}

bool BloatEnd(TrnDataContext* context, const uint8_t** cursor, const uint8_t* end) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, MS_CHUNK_TAG_END, nullptr))
        return false;
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, context->buffer);
    return true;
}

// Reads in strip order and must write in the order of IMPORT_STEPS. BloatIntensity adds a record
// without reading one, and has to follow BloatHeights.
const TrnStep BLOAT_STEPS[] = {
    {BloatMagic, 0.04f},   {TerrainBloatHeader, 0.1f}, {BloatHeights, 0.1f},
    {BloatTileIds, 0.1f},  {BloatTileTypes, 0.1f},     {BloatTileFlags, 0.1f},
    {BloatVariants, 0.1f}, {BloatIntensity, 0.1f},     {BloatShadow, 0.1f},
    {BloatShine, 0.04f},   {BloatEnd, 0.04f},
};

}  // namespace

// --- Entry points -------------------------------------------------------------------------

void TrnTexSetLightAngle(TrnTexState* tex, float angle) {
    // Angle and direction must agree, so change the angle through this function and not by
    // assigning the field.
    tex->lightAngle = angle;
    tex->lightDir = Coord3f{std::cos(angle), 0.0f, std::sin(angle)};
}

TrnScratch* TrnScratchGet() {
    ASSERT_TEXT(s_scratch, "the scratch serves live terrains");
    return s_scratch;
}

uint32_t TrnLiveTerrainCount() {
    return s_liveTerrains;
}

// For a y range of 0..3200 the side is 33.3 samples, rounded to 33 and raised to 64, or 6144
// units; y1 stays at 3200 and y0 becomes -2944.
void TrnCreateAdjustRect(const TrnRect& mapRect, Coord2u* dims, TrnRect* rect) {
    ASSERT_TEXT(mapRect.x1 - mapRect.x0 >= 0, "mapRect.x1 - mapRect.x0 >= 0");
    ASSERT_TEXT(mapRect.y1 - mapRect.y0 >= 0, "mapRect.y1 - mapRect.y0 >= 0");
    uint32_t n[2] = {MathRoundUnsigned((mapRect.x1 - mapRect.x0) / TRN_XY_DIST),
                     MathRoundUnsigned((mapRect.y1 - mapRect.y0) / TRN_XY_DIST)};
    for (uint32_t& v : n) {
        // Rounds up to whole chunks: 33 becomes 64, 32 stays 32. Zero gets 64 because a terrain
        // cannot have an empty side.
        v = v ? (v + TRN_CHUNK_SIZE - 1) / TRN_CHUNK_SIZE * TRN_CHUNK_SIZE : 64;
        ASSERT_TEXT(v <= TRN_MAX_DIM, "adjDims <= 4096");
    }
    *dims = Coord2u{n[0], n[1]};
    *rect = TrnRect{mapRect.x0, mapRect.y1 - float(n[1]) * TRN_XY_DIST,
                    mapRect.x0 + float(n[0]) * TRN_XY_DIST, mapRect.y1};
}

// Fills in what the import steps would otherwise supply, so the result meets the same rules on
// edges, ranges and tile lists.
TrnTerrain* TrnCreate(const MapParams& params, uint32_t flags) {
    Coord2u dims;
    TrnRect rect;
    TrnCreateAdjustRect(RectOf(params), &dims, &rect);
    TrnTerrain* terrain = NewTerrain(dims, rect, flags);
    TrnMap* map = terrain->mapMgr;
    // The edge and the ranges as an import would make them.
    map->heights.FillTiles(-100.0f);
    map->heights.CopyEdge();
    TrnMapComputeAllRanges(map);
    map->tileIds.FillTiles(0);
    map->tileIds.CopyEdge();
    const uint8_t zeroType = 0;
    const uint32_t zeroFlags = 0;
    // One type and one flag entry, so that id 0, which fills the field, is below the count and
    // both lists have equal length.
    TrnMapSetTileTypes(map, 1, &zeroType);
    TrnMapSetTileFlags(map, 1, &zeroFlags);
    const TrnTexState& tex = terrain->tex;
    // Light on level ground scales with the sine of its angle. The defaults give 0.55 + 0.7 *
    // 0.6428 = 0.99995, stored as 255; the cap at 1 keeps larger sums within a byte.
    float i = tex.ambient + tex.diffuse * std::sin(tex.lightAngle);
    i = i < 1.0f ? i : 1.0f;
    map->intensity.FillTiles(uint8_t(MathRoundUnsigned(i * 255)));
    map->intensity.CopyEdge();
    TrnShadowStoreReset(&map->shadows);
    return terrain;
}

TrnTerrain* TrnDataImport(const MapParams& params, uint32_t flags, uint32_t size,
                          const uint8_t* data, const char16_t* paths, MsProgress* progress) {
    ASSERT_TEXT(!size || data, "!dataLength || data");
    TrnDataContext context{};
    context.mapRect = RectOf(params);
    context.flags = flags;
    if (!RunSteps(IMPORT_STEPS, uint32_t(std::size(IMPORT_STEPS)), &context, size, data,
                  progress)) {
        // Null when the magic or header step failed, as no terrain had been built by then.
        if (context.terrain)
            TrnDestroy(context.terrain);
        return nullptr;
    }
    // Names are set only after every record was accepted; the tile path count is not compared with
    // the tile lists.
    SetPaths(context.terrain, paths);
    return context.terrain;
}

TrnTerrain* TrnCreateFromBloat(const MapParams& params, uint32_t flags, uint32_t size,
                               const uint8_t* data, const char16_t* dependencies,
                               MsProgress* progress) {
    TrnTerrain* terrain = TrnDataImport(params, flags, size, data, dependencies, progress);
    if (!terrain)
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
    return terrain;
}

// Appends after whatever the buffer already holds, which works because heightsOffset counts from
// the buffer's start. A failed step leaves the records written so far in place.
bool TrnDataBloat(const MapParams& params, uint32_t size, const uint8_t* data, MsProgress* progress,
                  TArray<uint8_t>* buffer) {
    ASSERT_TEXT(!size || data, "!stripDataLength || stripData");
    ASSERT_TEXT(buffer, "buffer");
    TrnDataContext context{};
    context.mapRect = RectOf(params);
    context.buffer = buffer;
    return RunSteps(BLOAT_STEPS, uint32_t(std::size(BLOAT_STEPS)), &context, size, data, progress);
}

void TrnDestroy(TrnTerrain* terrain) {
    ASSERT_TEXT(terrain, "terrain");
    ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // Updates are flushed and freed first, while the chunks, texturing and map still exist.
    TrnUpdateFlush(terrain);
    TrnUpdateFree(terrain);
    TrnChunkGridFree(&terrain->chunks);
    TrnTexturingDestroy(terrain->texturing);
    delete terrain->mapMgr;
    delete terrain;
    ASSERT_TEXT(s_liveTerrains, "a live terrain is destroyed");
    // The scratch goes after the terrain itself and only with the last one, since other live
    // terrains share it. The next NewTerrain creates it again.
    if (!--s_liveTerrains) {
        TrnLodFreeScratch();
        TrnFreeMeshScratch();
        TrnFreeLineScratch();
        delete s_scratch;
        s_scratch = nullptr;
    }
}
