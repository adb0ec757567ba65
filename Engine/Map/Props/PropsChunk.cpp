// The props chunk at its two stages: the import of the bloat stage into a
// Props object (a step table over the tagged records) and the bloat of the
// strip stage (20-byte records with angle and scale codes and relative
// footprints) into the bloat stage (48-byte float records, absolute
// footprints, the collision records 1 to 3).
//
// Chunk data is outside data: every count and offset is checked against
// the record it lies in, counts times sizes in 64 bits; a refused chunk
// gives one log line and frees what was built.
#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// Loads and produces the props chunk of a map. PropsImport creates the Props object, and
// MapChunkRun passes one context and one cursor through the import steps; the props must come in
// first, because chains, keys and textures name props by index and are checked against propArray.
// PropsBloat goes the other way: it expands the prop records, lets PropsBuildCollision derive the
// outlines and radii from them, and writes the result in the order the import steps read. A step
// that fails returns false after logging, which ends the run; the two public functions then undo
// what was built so far.
static_assert(PROPS_STRIP_RECORD_BYTES == 20 && PROPS_BLOAT_RECORD_BYTES == 48,
              "the file's prop records");

namespace {

constexpr float PROPS_TWO_PI = 6.2831854820251465f;
// A key pair is the u16 key followed by the u16 prop index.
constexpr uint32_t PROPS_KEY_BYTES = 4;
// A texture pair is the u16 prop index followed by the u16 name index, so the prop stands first
// here and second in a key pair.
constexpr uint32_t PROPS_TEXTURE_BYTES = 4;

// The result is false in every case, so a caller can log and fail in one return statement.
bool ChunkFail(const char* who, const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "%s: %s (%u)", who, what, value);
    return false;
}
bool ImportFail(const char* what, uint32_t value) {
    return ChunkFail("PropsImport", what, value);
}
bool BloatFail(const char* what, uint32_t value) {
    return ChunkFail("PropsBloat", what, value);
}

// Needs cursor <= end: a cursor past the end would turn into a huge count and pass the size
// checks. Callers compare the bytes left with the bytes needed, so no pointer beyond the buffer is
// formed.
uint64_t Left(const uint8_t* cursor, const uint8_t* end) {
    return uint64_t(end - cursor);
}

bool Finite3(const uint8_t* p) {
    return std::isfinite(MsGetF32(p)) && std::isfinite(MsGetF32(p + 4)) &&
           std::isfinite(MsGetF32(p + 8));
}

// --- Import ---------------------------------------------------------------

struct PropsImportContext : MapChunkContext {
    // Held by the context while the steps run; PropsImport then hands it to the caller or destroys
    // it.
    IProps* props = nullptr;
    const char16_t* names = nullptr;
    // Maps a name index of the chunk to the offset of that name's first character in names.
    TArray<uint32_t> charIndex{64};
    bool keepPathData = false;
};

// The cast holds because PropsImport passes a PropsImportContext to MapChunkRun; the steps must
// not be run with another context type.
PropsImportContext& Ctx(MapChunkContext* context) {
    return *static_cast<PropsImportContext*>(context);
}

// Reads a bloat record header; *body and *bodyEnd bound its body.
bool ReadRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, const uint8_t** bodyEnd) {
    // On success *cursor stands at the first byte of the body. The import steps parse with a
    // pointer of their own and then set *cursor to bodyEnd, so bytes left over in a body are
    // skipped and the next step starts at the next record.
    uint32_t length = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, tag, &length))
        return ImportFail("a missing or short record", tag);
    *bodyEnd = *cursor + length;
    return true;
}

bool PropsChunkImportHeader(MapChunkContext*, const uint8_t** cursor, const uint8_t* end) {
    uint32_t magic = 0;
    uint8_t version = 0;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU8(cursor, end, &version))
        return ImportFail("a short header", uint32_t(Left(*cursor, end)));
    if (magic != PROPS_MAGIC)
        return ImportFail("not a props chunk", magic);
    if (version != PROPS_VERSION && version != PROPS_VERSION_ALT)
        return ImportFail("an unknown version", version);
    return true;
}

// A bloat record the Props object and the model layer can take.
bool ValidRecord(const uint8_t* record, uint32_t index) {
    // Bloat record by byte offset: name index 0, position 2, up 14, forward 26, scale 38, radius
    // 42, flags 46, footprint count 47. BloatProps writes the same layout, so both must change
    // together.
    const float scale = MsGetF32(record + 38);
    const float radius = MsGetF32(record + 42);
    if (!Finite3(record + 2) || !Finite3(record + 14) || !Finite3(record + 26))
        return ImportFail("a position or vector that is not a number at prop", index);
    // Written as a negated range so that a NaN is refused too: each comparison with NaN is false,
    // while scale <= 0 || scale >= max would let it through.
    if (!(scale > 0.0f && scale < PROPS_SCALE_MAX))
        return ImportFail("a scale outside (0, 10000) at prop", index);
    // Zero is allowed and makes PropsPlaceProp fall back to the model's radius times the scale.
    if (!(radius >= 0.0f && std::isfinite(radius)))
        return ImportFail("a radius that is negative or not a number at prop", index);
    return true;
}

bool ImportProps(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    PropsImportContext& ctx = Ctx(context);
    IProps* props = ctx.props;
    const uint8_t* bodyEnd;
    if (!ReadRecord(cursor, end, PROPS_TAG_PROPS, &bodyEnd))
        return false;
    const uint8_t* p = *cursor;
    uint16_t count = 0;
    if (!MsReadU16(&p, bodyEnd, &count))
        return ImportFail("no prop count", 0);
    props->propArray.SetCount(props->propArray.Count() + count, props->propArray.Count());
    // The footprints' total first, so the point store grows once.
    uint64_t points = 0;
    // This pass only adds up sizes. It stops quietly at a record that does not fit, because the
    // loop below meets the same record and reports it with its prop index.
    for (const uint8_t* r = p; Left(r, bodyEnd) >= PROPS_BLOAT_RECORD_BYTES;) {
        // Each footprint point is two floats, so a prop with 5 points takes 48 + 5 * 8 = 88 bytes.
        const uint64_t step = PROPS_BLOAT_RECORD_BYTES + uint64_t(r[47]) * 8;
        if (step > Left(r, bodyEnd))
            break;
        points += r[47];
        r += step;
    }
    props->points.Reserve(uint32_t(std::min<uint64_t>(points, Left(p, bodyEnd) / 8)));
    // The footprint count is a single byte, so 255 points is the most a prop can have.
    Coord2f footprint[255];
    for (uint32_t i = 0; i < count; ++i) {
        if (Left(p, bodyEnd) < PROPS_BLOAT_RECORD_BYTES)
            return ImportFail("the record ends before prop", i);
        const uint32_t nameIndex = MsGetU16(p);
        if (nameIndex >= ctx.charIndex.Count())
            return ImportFail("a name index beyond the names at prop", i);
        // Must come before PropsAddProp, which already places the prop in the always list or the
        // partition and so needs finite values.
        if (!ValidRecord(p, i))
            return false;
        const uint32_t n = p[47];
        if (Left(p, bodyEnd) < PROPS_BLOAT_RECORD_BYTES + uint64_t(n) * 8)
            return ImportFail("the footprint runs past the record at prop", i);
        // The index given to the prop is the slot the following Add fills, so prop->index and its
        // place in propArray agree.
        IProps::Prop* prop =
            PropsAddProp(props, props->propArray.Count(), ctx.names + ctx.charIndex[nameIndex], p);
        props->propArray.Add(prop);
        p += PROPS_BLOAT_RECORD_BYTES;
        if (n) {
            for (uint32_t k = 0; k < n; ++k)
                footprint[k] = {MsGetF32(p + 8 * k), MsGetF32(p + 8 * k + 4)};
            prop->pointCount = n;
            // The prop keeps a start index and not a pointer, so it stays right when the vertex
            // array moves.
            prop->pointStart = props->points.Add(footprint, n);
            p += n * 8;
        }
    }
    *cursor = bodyEnd;
    return true;
}

// Shared by the three path data records: a u32 count followed by the elements as raw memory, the
// form WriteArray produces. The layout of T is therefore the file format.
template <class T>
bool ImportArray(PropsImportContext& ctx, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                 TArray<T>* array) {
    const uint8_t* bodyEnd;
    if (!ReadRecord(cursor, end, tag, &bodyEnd))
        return false;
    const uint8_t* p = *cursor;
    uint32_t count = 0;
    if (!MsReadU32(&p, bodyEnd, &count))
        return ImportFail("no element count in record", tag);
    // The product needs 64 bits: 178956971 collision points of 24 bytes would wrap to 8 in 32 bits
    // and seem to fit.
    if (Left(p, bodyEnd) < uint64_t(count) * sizeof(T))
        return ImportFail("more elements than the record holds in record", tag);
    // Without path data the record is still checked for size and stepped over, but the array stays
    // empty.
    if (ctx.keepPathData) {
        array->SetCount(0);
        array->SetCount(count);
        if (count)
            std::memcpy(static_cast<void*>(array->Ptr()), p, size_t(count) * sizeof(T));
    }
    *cursor = bodyEnd;
    return true;
}

bool ImportCollisionPoints(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    return ImportArray(Ctx(context), cursor, end, PROPS_TAG_COLLISION_POINTS,
                       &Ctx(context).props->collisionPoints);
}
bool ImportChainProps(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    PropsImportContext& ctx = Ctx(context);
    if (!ImportArray(ctx, cursor, end, PROPS_TAG_CHAIN_PROPS, &ctx.props->chainProps))
        return false;
    // Relies on ImportProps having filled propArray. When path data is not kept the table is empty
    // and the loop checks nothing.
    for (uint16_t prop : ctx.props->chainProps)
        if (prop >= ctx.props->propArray.Count())
            return ImportFail("a chain of a prop beyond the props", prop);
    return true;
}
bool ImportPortalPoints(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    return ImportArray(Ctx(context), cursor, end, PROPS_TAG_PORTAL_POINTS,
                       &Ctx(context).props->portalPoints);
}

bool ImportKeys(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    IProps* props = Ctx(context).props;
    const uint8_t* bodyEnd;
    if (!ReadRecord(cursor, end, PROPS_TAG_KEYS, &bodyEnd))
        return false;
    const uint8_t* p = *cursor;
    uint16_t count = 0;
    if (!MsReadU16(&p, bodyEnd, &count))
        return ImportFail("no key count", 0);
    if (Left(p, bodyEnd) < uint64_t(count) * PROPS_KEY_BYTES)
        return ImportFail("more keys than the record holds", count);
    if (count) {
        // Allocated once at its final size, since the key hash and prop->key point at the
        // elements; growing the array later would leave those pointers dangling.
        props->keyRecords = std::make_unique<PropKeyRecord[]>(count);
        props->keyCount = count;
    }
    for (uint32_t i = 0; i < count; ++i, p += PROPS_KEY_BYTES) {
        const uint32_t propIndex = MsGetU16(p + 2);
        if (propIndex >= props->propArray.Count())
            return ImportFail("a key of a prop beyond the props", propIndex);
        PropKeyRecord& record = props->keyRecords[i];
        record.SetKey(MsGetU16(p));
        record.prop = propIndex;
        props->keyHash.Add(&record);
        IProps::Prop* prop = props->propArray[propIndex];
        // When two pairs name the same prop, prop->key ends up at the later record, though both
        // were added to the hash.
        prop->key = &record;
        // A prop with PROP_FLAG_KEY_STATIC gets its key and can be found by it, but is not marked
        // as keyed.
        if (!(prop->flags & PROP_FLAG_KEY_STATIC))
            prop->flags |= PROP_FLAG_KEYED;
    }
    *cursor = bodyEnd;
    return true;
}

bool ImportTextures(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    PropsImportContext& ctx = Ctx(context);
    const uint8_t* start = *cursor;
    uint32_t length = 0;
    // A failed read counts as an absent record. The cursor goes back to where it was, so the end
    // step judges whatever stands there.
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, PROPS_TAG_TEXTURES, &length)) {
        *cursor = start;  // the record is optional
        return true;
    }
    const uint8_t* bodyEnd = *cursor + length;
    const uint8_t* p = *cursor;
    uint8_t format = 0;
    uint16_t count = 0;
    if (!MsReadU8(&p, bodyEnd, &format) || format != 0)
        return ImportFail("an unknown texture record format", format);
    if (!MsReadU16(&p, bodyEnd, &count) || Left(p, bodyEnd) < uint64_t(count) * PROPS_TEXTURE_BYTES)
        return ImportFail("more textures than the record holds", count);
    for (uint32_t i = 0; i < count; ++i, p += PROPS_TEXTURE_BYTES) {
        const uint32_t propIndex = MsGetU16(p);
        const uint32_t nameIndex = MsGetU16(p + 2);
        if (propIndex >= ctx.props->propArray.Count())
            return ImportFail("a texture of a prop beyond the props", propIndex);
        IProps::Prop* prop = ctx.props->propArray[propIndex];
        // A prop may be named more than once: the earlier copy is freed here and the last pair
        // wins.
        MemFree(prop->textureName);
        // A name index beyond the names leaves the prop without a texture override, whereas in a
        // prop record it refuses the whole chunk.
        prop->textureName = nameIndex < ctx.charIndex.Count()
                                ? StrDup(ctx.names + ctx.charIndex[nameIndex])
                                : nullptr;
    }
    *cursor = bodyEnd;
    return true;
}

bool PropsChunkImportEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    // ImportFail returns false, so the right side adds the log line and does not change the
    // result.
    return MsChunkReadEnd(context, cursor, end) || ImportFail("no end record", MS_CHUNK_TAG_END);
}

// The order is that of the records in the chunk, as BloatChunk writes them: tags 0, 1, 2, 3, 4,
// then the optional 6 and the end. Each step expects its own tag at the cursor, so moving one
// means moving its writer too.
const MapChunkStep PROPS_IMPORT_STEPS[] = {
    PropsChunkImportHeader, ImportProps, ImportCollisionPoints, ImportChainProps,
    ImportPortalPoints,     ImportKeys,  ImportTextures,        PropsChunkImportEnd,
};

// --- Bloat ----------------------------------------------------------------

struct PropsBloatContext {
    MsProgress* progress = nullptr;
    // Set by BloatProps and used by CopyPairs as the limit for prop indices, so the props have to
    // be converted before the keys and textures.
    uint32_t propCount = 0;
    const char16_t* names = nullptr;
    // These three arrays are filled by BloatProps and written by BloatChunk once the props record
    // is closed, as records cannot be nested.
    TArray<PropCollisionPoint> collisionPoints{10};
    TArray<uint16_t> chainTable{128};
    TArray<Coord2f> portalPoints{32};
};

bool PropsChunkBloatHeader(PropsBloatContext&, const uint8_t** cursor, const uint8_t* end,
                           TArray<uint8_t>* out) {
    uint32_t magic = 0;
    uint8_t version = 0;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU8(cursor, end, &version))
        return BloatFail("a short header", uint32_t(Left(*cursor, end)));
    if (magic != PROPS_MAGIC)
        return BloatFail("not a props chunk", magic);
    if (version != PROPS_VERSION && version != PROPS_VERSION_ALT)
        return BloatFail("an unknown version", version);
    MsPutU32(out, PROPS_MAGIC);
    const uint8_t written = PROPS_VERSION;
    out->Append(&written, 1);
    return true;
}

// No length is asked for at the strip stage. A reader finds the end of a body from its counts
// alone and must leave the cursor exactly behind it, or the next tag is read from the wrong place.
bool ReadStripRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, tag, nullptr))
        return BloatFail("a missing record", tag);
    return true;
}

bool BloatProps(PropsBloatContext& ctx, const uint8_t** cursor, const uint8_t* end,
                TArray<uint8_t>* out) {
    if (!ReadStripRecord(cursor, end, PROPS_TAG_PROPS))
        return false;
    // A position in out and not a pointer, because appending can move the buffer. The length is
    // written as 0 here and settled by MsChunkEnd when the body is complete.
    uint32_t lengthPos = 0;
    MsChunkWrite(MAP_STAGE_BLOAT, PROPS_TAG_PROPS, 0, &lengthPos, out);
    uint16_t count = 0;
    if (!MsReadU16(cursor, end, &count))
        return BloatFail("no prop count", 0);
    MsPutU16(out, count);
    ctx.propCount = count;
    // An empty record still has to be closed. The collision arrays stay empty, so records 1 to 3
    // follow with a count of 0.
    if (!count) {
        MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
        return true;
    }
    const uint32_t recordsStart = out->Count();
    // Makes room for the fixed parts only; the footprints are appended on top and may grow the
    // array further.
    out->SetCount(recordsStart + uint32_t(count) * PROPS_BLOAT_RECORD_BYTES, recordsStart);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = *cursor;
        if (Left(r, end) < PROPS_STRIP_RECORD_BYTES)
            return BloatFail("the chunk ends before prop", i);
        // Only the position is stored as floats; the axes and the scale come from byte codes,
        // which cannot hold a NaN.
        if (!Finite3(r + 2))
            return BloatFail("a position that is not a number at prop", i);
        const uint32_t n = r[19];
        if (Left(r, end) < PROPS_STRIP_RECORD_BYTES + uint64_t(n) * 4)
            return BloatFail("the footprint runs past the chunk at prop", i);
        const float x = MsGetF32(r + 2);
        const float y = MsGetF32(r + 6);
        // A full turn is 256 steps: code 64 gives 64 * 2 pi / 256, a quarter turn, and code 255
        // stays one step short of the full turn.
        const float angles[3] = {float(r[14]) * PROPS_TWO_PI / 256.0f,
                                 float(r[15]) * PROPS_TWO_PI / 256.0f,
                                 float(r[16]) * PROPS_TWO_PI / 256.0f};
        Coord3f forward;
        Coord3f up;
        PropsAnglesToAxes(angles, &forward, &up);
        // Code 0 gives 1/128 = 0.0078125, code 128 gives 1.00390625 and code 255 about 1.9922. The
        // added 1/128 keeps the scale above 0, which ValidRecord demands.
        const float scale = float(r[17]) * 1.9921875f / 256.0f + 1.0f / 128.0f;
        out->Append(r, 2);       // name index
        out->Append(r + 2, 12);  // position
        // Up goes before forward, the reverse of the order PropsAnglesToAxes takes them in. The
        // last value holds the place of the radius, which PropsBuildCollision writes afterwards.
        for (float v : {up.x, up.y, up.z, forward.x, forward.y, forward.z, scale, 0.0f})
            MsPutF32(out, v);
        out->Append(r + 18, 2);  // flags, footprint count
        const uint8_t* d = r + PROPS_STRIP_RECORD_BYTES;
        for (uint32_t k = 0; k < n; ++k, d += 4) {
            // Footprint points are stored as signed whole offsets from the prop: with x = 1000,
            // the bits 0xFFF6 mean -10 and give 990.
            MsPutF32(out, x + float(int16_t(MsGetU16(d))));
            MsPutF32(out, y + float(int16_t(MsGetU16(d + 2))));
        }
        *cursor = d;
    }
    TArray<PropPortalPoint> pairs{32};
    // The address is taken only now, after the last append of this record, since the build changes
    // the records in place. The byte size includes the footprints: two props with 4 points between
    // them make 2 * 48 + 4 * 8 = 128 bytes.
    if (!PropsBuildCollision(count, out->Count() - recordsStart, out->Ptr() + recordsStart,
                             ctx.names, ctx.progress, &ctx.collisionPoints, &ctx.chainTable,
                             &pairs))
        return false;
    // The record stores portal points in the plane, so z is dropped here.
    for (const PropPortalPoint& point : pairs)
        ctx.portalPoints.Add(Coord2f{point.x, point.y});
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
    return true;
}

// Elements are written as they lie in memory, so a changed member of T changes the file and what
// ImportArray reads back. Three collision points give a body of 4 + 3 * 24 = 76 bytes.
template <class T>
void WriteArray(uint32_t tag, const TArray<T>& array, TArray<uint8_t>* out) {
    uint32_t lengthPos = 0;
    MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
    MsPutU32(out, array.Count());
    out->Append(reinterpret_cast<const uint8_t*>(array.Ptr()), uint32_t(array.Bytes()));
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
}

// Copies a record of a u16 count of 4-byte pairs (after a format byte when
// asked); the u16 at propOffset of each pair must name one of propCount props
// (the import refuses others, so the bloat would never load).
bool CopyPairs(uint32_t tag, bool withFormat, uint32_t propOffset, uint32_t propCount,
               const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out) {
    uint32_t lengthPos = 0;
    MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
    if (withFormat) {
        uint8_t format = 0;
        if (!MsReadU8(cursor, end, &format) || format != 0)
            return BloatFail("an unknown texture record format", format);
        out->Append(&format, 1);
    }
    uint16_t count = 0;
    if (!MsReadU16(cursor, end, &count) || Left(*cursor, end) < uint64_t(count) * 4)
        return BloatFail("more pairs than the chunk holds in record", tag);
    // Checked before the count and pairs are copied. propOffset is 2 for keys and 0 for textures,
    // following the two pair layouts.
    for (uint32_t i = 0; i < count; ++i)
        if (MsGetU16(*cursor + 4 * i + propOffset) >= propCount)
            return BloatFail("a pair naming a prop beyond the props in record", tag);
    MsPutU16(out, count);
    out->Append(*cursor, uint32_t(count) * 4);
    *cursor += uint32_t(count) * 4;
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
    return true;
}

}  // namespace

IProps* PropsImport(const MapParams& params, uint32_t size, const uint8_t* data,
                    const char16_t* names, bool keepPathData) {
    if (!size || !data) {
        ImportFail("an empty chunk", size);
        return nullptr;
    }
    PropsImportContext ctx;
    ctx.stage = MAP_STAGE_BLOAT;
    ctx.names = names;
    ctx.keepPathData = keepPathData;
    // With null names the index is empty, so a chunk holding even one prop is refused by the name
    // check in ImportProps.
    PropsBuildNameIndex(names, &ctx.charIndex);
    ctx.props = PropsCreate(params);
    const MapChunkOps ops = {PROPS_IMPORT_STEPS, uint32_t(std::size(PROPS_IMPORT_STEPS))};
    if (!MapChunkRun(ops, &ctx, size, data)) {
        // Also covers a run that failed halfway: props, keys and texture names added by the
        // earlier steps belong to the object and go with it.
        PropsDestroy(ctx.props);
        return nullptr;
    }
    return ctx.props;
}

namespace {

// Writes straight into output and may return with a record still open, so it must be called
// through PropsBloat, which cuts the output back.
bool BloatChunk(uint32_t size, const uint8_t* data, const char16_t* names, MsProgress* progress,
                TArray<uint8_t>* output) {
    PropsBloatContext ctx;
    ctx.progress = progress;
    ctx.names = names;
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    if (!PropsChunkBloatHeader(ctx, &cursor, end, output) || !BloatProps(ctx, &cursor, end, output))
        return false;
    WriteArray(PROPS_TAG_COLLISION_POINTS, ctx.collisionPoints, output);
    WriteArray(PROPS_TAG_CHAIN_PROPS, ctx.chainTable, output);
    WriteArray(PROPS_TAG_PORTAL_POINTS, ctx.portalPoints, output);
    if (!ReadStripRecord(&cursor, end, PROPS_TAG_KEYS) ||
        !CopyPairs(PROPS_TAG_KEYS, false, 2, ctx.propCount, &cursor, end, output))
        return false;
    const uint8_t* beforeTextures = cursor;
    // The texture record is optional here as well; without it the cursor returns to the tag that
    // the end check reads next.
    if (MsChunkRead(MAP_STAGE_STRIP, &cursor, end, PROPS_TAG_TEXTURES, nullptr)) {
        if (!CopyPairs(PROPS_TAG_TEXTURES, true, 0, ctx.propCount, &cursor, end, output))
            return false;
    } else {
        cursor = beforeTextures;
    }
    if (!ReadStripRecord(&cursor, end, MS_CHUNK_TAG_END))
        return false;
    // The end record has no body, so no length position is kept and no MsChunkEnd follows.
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, output);
    return true;
}

}  // namespace

bool PropsBloat(uint32_t size, const uint8_t* data, const char16_t* names, MsProgress* progress,
                TArray<uint8_t>* output) {
    ASSERT_TEXT(output, "output");
    if (!size || !data)
        return BloatFail("an empty chunk", size);
    // The output may already hold other data, so a failure cuts back to this count and does not
    // empty the array.
    const uint32_t start = output->Count();
    if (!BloatChunk(size, data, names, progress, output)) {
        output->SetCount(start);  // nothing of a refused chunk stays
        return false;
    }
    return true;
}
