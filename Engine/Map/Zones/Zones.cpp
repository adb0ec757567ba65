// The zones object and the zones chunk: its import at the bloat stage (six
// steps over the chunk's bytes) and the bloat from the strip stage (six
// steps writing the bloat form, with the coverage grids computed by a
// reduced zones object).
#include "Engine/Map/Zones/Zones.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapChunk.h"

#include <cmath>

namespace {

// Turns a map's zones chunk into a live zones object, and rewrites the strip form of that chunk
// into the bloat form that the import reads. Both jobs are tables of steps sharing one cursor over
// the input, and a refused chunk leaves nothing behind: the half-built object is deleted, or the
// output is cut back to its earlier length. Import steps hand results on through their context:
// definitions yield the names that the models record indexes and the ids that zones refer to, and
// the zones' rectangles are then measured against the coverage bytes. The remaining functions
// assert their arguments and pass the work to the zone map or the zone set.
uint32_t s_zonesDetail = 1;

// Per layer: size class, spacing, clearance, density, scale and model count
// (4 bytes each) and the pattern byte; per model: the cumulative probability
// and the flags.
constexpr uint64_t LAYER_BYTES = 25;
constexpr uint64_t MODEL_BYTES = 8;
// The four fields take 4 + 1 + 4 + 4 bytes, unpadded, so height and vertex count start at the odd
// offsets 5 and 9 and are read bytewise.
constexpr uint32_t ZONE_RECORD_HEAD = 13;  // id, seed, height, vertex count
constexpr uint32_t ZONE_RECORD_TAIL = 20;  // coverage offset and rectangle

// The result is false in every case, so a step can log and fail in one return statement.
bool ZonesRefuse(const char* what) {
    LogMsg(LOG_ERROR, "Zones: chunk refused: %s", what);
    return false;
}

MapRectF World(const MapParams& params) {
    return MapRectF{params.x0, params.y0, params.x1, params.y1};
}

// Rejects NaN and both infinities. It has to run before ZoneCreate, which relies on its callers
// for finite vertices.
bool ZonesFinite(const Coord2f* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y))
            return false;
    return true;
}

// The vertices of a record, read into scratch.
void ReadVertices(const uint8_t* p, uint32_t n, TArray<Coord2f>* out) {
    out->SetCount(n);
    for (uint32_t i = 0; i < n; ++i)
        (*out)[i] = {MsGetF32(p + 8 * i), MsGetF32(p + 8 * i + 4)};
}

// Compares the bytes left instead of advancing first, so a huge count from the data cannot push
// the pointer past the end. On failure the cursor stays where it was.
bool Skip(const uint8_t** cursor, const uint8_t* end, uint64_t bytes) {
    if (uint64_t(end - *cursor) < bytes)
        return false;
    *cursor += bytes;
    return true;
}

// --- Import -------------------------------------------------------------------------------

struct ZonesImportContext : MapChunkContext {
    CZones* zones = nullptr;
    // Next unread name in the dependency strings, which are zero-terminated and stored back to
    // back; it moves on with each definition created.
    const char16_t* nameCursor = nullptr;
    // Names of all definitions in reading order, duplicates kept, because the models record refers
    // to them by position. The pointers lead into the dependency strings, which must outlive the
    // import.
    TArray<const char16_t*> modelNames{64};
    TArray<Coord2f> vertices{128};
};

// Valid only because ZonesCreateFromData runs these steps with a ZonesImportContext; the cast
// itself checks nothing.
ZonesImportContext& ZonesCtx(MapChunkContext* context) {
    return *static_cast<ZonesImportContext*>(context);
}

bool ImportHeader(MapChunkContext*, const uint8_t** cursor, const uint8_t* end) {
    uint32_t magic;
    uint32_t version;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU32(cursor, end, &version))
        return ZonesRefuse("no header");
    if (magic != ZONES_MAGIC || version != ZONES_VERSION)
        return ZonesRefuse("not a zones chunk of version 10");
    return true;
}

bool ImportDefs(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    ZonesImportContext& ctx = ZonesCtx(context);
    uint32_t length;
    uint32_t count;
    if (!MsChunkRead(ctx.stage, cursor, end, ZONE_TAG_DEFS, &length) ||
        !MsReadU32(cursor, end, &count))
        return ZonesRefuse("no definitions record");
    for (uint32_t i = 0; i < count; ++i) {
        ZoneDefRecord r;
        if (!MsReadU32(cursor, end, &r.id) || !MsReadU32(cursor, end, &r.layerCount) ||
            !MsReadU32(cursor, end, &r.modelCount))
            return ZonesRefuse("a short definition");
        // Widened to 64 bits so that the 4 * a steps below cannot wrap for a large layer count.
        const uint64_t a = r.layerCount;
        // One check covers all the arrays of the definition, so the pointer walk below needs none.
        // With 2 layers and 3 models it asks for 25 * 2 + 8 * 3 = 74 bytes.
        if (uint64_t(end - *cursor) < LAYER_BYTES * a + MODEL_BYTES * r.modelCount)
            return ZonesRefuse("a short definition");
        const uint8_t* p = *cursor;
        // The data is stored array by array, not layer by layer. For 2 layers and 3 models the
        // five arrays start at 0, 8, 16, 24 and 32, pattern at 40, layerModels at 42, cumProb at
        // 50 and modelFlags at 62, ending at 74. The pattern bytes can leave what follows
        // unaligned, hence the byte pointers.
        for (const uint8_t** field :
             {&r.sizeClass, &r.spacing, &r.clearance, &r.density, &r.scale}) {
            *field = p;
            p += 4 * a;
        }
        r.pattern = p;
        p += a;
        r.layerModels = p;
        p += 4 * a;
        r.cumProb = p;
        p += 4 * uint64_t(r.modelCount);
        r.modelFlags = p;
        p += 4 * uint64_t(r.modelCount);
        *cursor = p;
        // Kept before ZoneDefCreate advances the shared cursor, so that the same names can be
        // walked again below.
        const char16_t* first = ctx.nameCursor;
        if (!ZoneDefCreate(&ctx.zones->m_defs, r, ctx.zones->m_map.detail, &ctx.nameCursor))
            return false;
        // Extends the flat name list. If the first definition has 3 models and the second 2, the
        // second one's names get indices 3 and 4.
        for (uint32_t m = 0; m < r.modelCount; ++m) {
            ctx.modelNames.Add(first);
            first += StrLen(first) + 1;
        }
    }
    return true;
}

bool ImportModels(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    ZonesImportContext& ctx = ZonesCtx(context);
    uint32_t length;
    uint8_t n;
    if (!MsChunkRead(ctx.stage, cursor, end, ZONE_TAG_MODELS, &length) ||
        !MsReadU8(cursor, end, &n))
        return ZonesRefuse("no models record");
    CZones* zones = ctx.zones;
    // With no models listed, nothing more is read or registered, but the level-0 check below still
    // runs and refuses a chunk that needs one.
    if (n) {
        const uint8_t* indices = *cursor;
        if (!Skip(cursor, end, 4u * n))
            return ZonesRefuse("a short models record");
        const uint8_t* codes = *cursor;
        // Two codes share a byte, rounded up: 5 models take 3 bytes.
        if (!Skip(cursor, end, (n + 1u) / 2))
            return ZonesRefuse("a short models record");
        // The count is a single byte, so 255 entries are enough for any record.
        const char16_t* names[255];
        uint8_t sizes[255];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t index = MsGetU32(indices + 4 * i);
            if (index >= ctx.modelNames.Count())
                return ZonesRefuse("a model name index beyond the definitions' names");
            names[i] = ctx.modelNames[index];
            // Even models take the low four bits and odd ones the high four. A byte 0x5A gives 10
            // to model 0 and 5 to model 1.
            sizes[i] = uint8_t(codes[i / 2] >> (i % 2 ? 4 : 0) & 15);
        }
        ZoneModelsRegister(&zones->m_models, n, names, sizes);
    }
    // Every level-0 model is drawn through a cluster: it must be listed.
    for (const IZones::Def* def : zones->m_defs.m_defArray) {
        // The array can have empty slots, which hold no layers to check.
        if (!def)
            continue;
        for (uint32_t l = 0; l < def->layerCount; ++l) {
            const IZones::Layer& layer = def->layers[l];
            if (layer.level != 0)
                continue;
            for (uint32_t m = 0; m < layer.modelCount; ++m)
                if (!ZoneModelsFindCluster(zones->m_models, layer.modelNames[m]))
                    return ZonesRefuse("a level-0 model that the models record does not list");
        }
    }
    return true;
}

bool ImportZones(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    ZonesImportContext& ctx = ZonesCtx(context);
    CZoneSet& set = ctx.zones->m_set;
    uint32_t length;
    uint32_t count;
    if (!MsChunkRead(ctx.stage, cursor, end, ZONE_TAG_ZONES, &length) ||
        !MsReadU32(cursor, end, &count))
        return ZonesRefuse("no zones record");
    for (uint32_t i = 0; i < count; ++i) {
        // The vertex count sits inside the head, so the head must be present before the full
        // record size can be worked out.
        if (uint64_t(end - *cursor) < ZONE_RECORD_HEAD)
            return ZonesRefuse("a short zone");
        const uint8_t* p = *cursor;
        const uint32_t defId = MsGetU32(p);
        const uint8_t seed = p[4];
        const float height = MsGetF32(p + 5);
        const uint32_t vc = MsGetU32(p + 9);
        const uint8_t* vertices = p + ZONE_RECORD_HEAD;
        // The product is 64-bit because a count of 0x20000000 times 8 would wrap to 0 in 32 bits
        // and pass. A zone of 4 vertices takes 13 + 32 + 20 = 65 bytes. The cursor moves past the
        // whole record here, which lets the skip below simply continue.
        if (!Skip(cursor, end, ZONE_RECORD_HEAD + 8 * uint64_t(vc) + ZONE_RECORD_TAIL))
            return ZonesRefuse("a short zone");
        // Too many vertices drops this zone but not the chunk, and does so before the other
        // checks, so its remaining values are not examined.
        if (vc > ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        const uint8_t* tail = vertices + 8 * vc;
        // Taken over unchecked for now: the size of the coverage data is known only in the next
        // step, which tests the rectangles before the grids are put in place.
        const ZoneCoverageRect coverage = {
            MsGetU32(tail), int32_t(MsGetU32(tail + 4)), int32_t(MsGetU32(tail + 8)),
            int32_t(MsGetU32(tail + 12)), int32_t(MsGetU32(tail + 16))};
        if (vc < 3)
            return ZonesRefuse("a zone of fewer than 3 vertices");
        ReadVertices(vertices, vc, &ctx.vertices);
        if (!ZonesFinite(ctx.vertices.Ptr(), vc) || !std::isfinite(height))
            return ZonesRefuse("a zone value is not a number");
        // Id 0 means no definition and is accepted. Any other id must resolve, since the zone
        // takes a reference on it; this is why the definitions are imported first.
        if (defId && !ctx.zones->m_defs.Get(defId))
            return ZonesRefuse("a zone of a definition that does not exist");
        // The height becomes a whole number; in the default rounding mode halves go to the even
        // neighbour, so 2.5 gives 2 and 3.5 gives 4. Passing the coverage keeps the stored
        // rectangle instead of computing a grid.
        ZoneCreate(&set, defId, vc, ctx.vertices.Ptr(), seed, std::nearbyint(height), &coverage);
    }
    ZoneSetTrim(&set);
    return true;
}

bool ImportCoverage(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    ZonesImportContext& ctx = ZonesCtx(context);
    CZoneSet& set = ctx.zones->m_set;
    uint32_t length;
    if (!MsChunkRead(ctx.stage, cursor, end, ZONE_TAG_COVERAGE, &length))
        return ZonesRefuse("no coverage record");
    const uint64_t bytes = length;
    for (const IZones::Zone* zone : set.m_zones) {
        const ZoneCoverageRect& c = zone->coverage;
        // Subtracted in 64 bits, as two arbitrary 32-bit coordinates can differ by more than an
        // int32_t holds.
        const int64_t width = int64_t(c.x1) - c.x0;
        const int64_t height = int64_t(c.y1) - c.y0;
        // Four cells share a byte, so a width that is not a multiple of 4 has no whole number of
        // bytes per row. The offset test also keeps the subtraction below from wrapping.
        if (width < 0 || height < 0 || width % 4 || c.offset > bytes)
            return ZonesRefuse("a coverage rectangle that is not a grid");
        // Dividing avoids an overflowing product, and a height of 0 is let through before it could
        // divide. A grid 8 wide and 3 high needs 6 bytes: with 6 left, 6 / 3 = 2 rows' bytes fit,
        // but with 5 left, 5 / 3 = 1 is less than 2 and it is refused.
        if (height && uint64_t(width / 4) > (bytes - c.offset) / uint64_t(height))
            return ZonesRefuse("a coverage grid beyond the coverage bytes");
    }
    // The array is refilled from the start, because the zones' offsets count from the first byte
    // of this record.
    set.m_coverage.SetCount(0);
    set.m_coverage.SetAlloc(length, 0);
    set.m_coverage.Append(*cursor, length);
    *cursor += length;
    return true;
}

bool ImportEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    if (!MsChunkReadEnd(context, cursor, end))
        return ZonesRefuse("no end record");
    return true;
}

// The order is binding: models look up names and definitions, zones look up definitions, and the
// coverage step checks the zones' rectangles.
constexpr MapChunkStep ZONES_IMPORT_STEPS[] = {ImportHeader, ImportDefs,     ImportModels,
                                               ImportZones,  ImportCoverage, ImportEnd};

// --- Bloat --------------------------------------------------------------------------------

struct ZonesBloatZone {
    uint32_t defId;
    uint8_t seed;
    float height;
    uint32_t vertexCount;
    const uint8_t* vertices;  // in the strip data
    ZoneCoverageRect coverage;
};

struct ZonesBloatState {
    CZones* zones;
    TArray<uint8_t>* out;
    // Zones are gathered here first and written out after all of them have been read and their
    // grids computed.
    TArray<ZonesBloatZone> records{64};
    TArray<Coord2f> vertices{128};
};

bool BloatHeader(ZonesBloatState*, const uint8_t** cursor, const uint8_t* end,
                 TArray<uint8_t>* out) {
    uint32_t magic;
    // The strip form holds the version in one byte; the bloat form written below uses four.
    uint8_t version;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU8(cursor, end, &version))
        return ZonesRefuse("no header");
    if (magic != ZONES_MAGIC || version != ZONES_VERSION)
        return ZonesRefuse("not a zones chunk of version 10");
    MsPutU32(out, ZONES_MAGIC);
    MsPutU32(out, ZONES_VERSION);
    return true;
}

bool BloatDefs(ZonesBloatState*, const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out) {
    uint32_t count;
    // The four bytes before the count are passed over unread; the extent of the record follows
    // from parsing its definitions.
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, ZONE_TAG_DEFS, nullptr) ||
        !Skip(cursor, end, 4) || !MsReadU32(cursor, end, &count))
        return ZonesRefuse("no definitions record");
    uint32_t lengthPos;
    // The length is not known yet, so 0 is written and its position kept for MsChunkEnd to
    // complete.
    MsChunkWrite(MAP_STAGE_BLOAT, ZONE_TAG_DEFS, 0, &lengthPos, out);
    MsPutU32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        if (!MsReadU32(cursor, end, &id))
            return ZonesRefuse("a short definition");
        // The name: 16-bit units up to a zero one.
        for (;;) {
            uint16_t c;
            if (!MsReadU16(cursor, end, &c))
                return ZonesRefuse("a short definition");
            // The name is read only to find its end. It is not carried into the bloat form, where
            // the counts follow the id directly.
            if (!c)
                break;
        }
        uint32_t a;
        uint32_t d;
        if (!MsReadU32(cursor, end, &a) || !MsReadU32(cursor, end, &d))
            return ZonesRefuse("a short definition");
        const uint64_t arrays = LAYER_BYTES * a + MODEL_BYTES * d;
        if (uint64_t(end - *cursor) <= arrays)  // the end record must follow
            return ZonesRefuse("a short definition");
        MsPutU32(out, id);
        MsPutU32(out, a);
        MsPutU32(out, d);
        // The layer and model arrays have the same layout in both forms and are copied whole. The
        // cast loses nothing, as the size was just found smaller than the bytes left of a 32-bit
        // chunk size.
        out->Append(*cursor, uint32_t(arrays));
        *cursor += arrays;
    }
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
    return true;
}

// A record copied as it stands: tag, length, body.
bool BloatCopyRecord(ZonesBloatState*, const uint8_t** cursor, const uint8_t* end,
                     TArray<uint8_t>* out) {
    const uint8_t* start = *cursor;
    if (!Skip(cursor, end, MS_CHUNK_HEADER_BYTES))
        return ZonesRefuse("a record is missing");
    // The length follows the one-byte tag. It may be read here because the header was found to be
    // present just above.
    if (!Skip(cursor, end, MsGetU32(start + 1)))
        return ZonesRefuse("a record runs past the chunk");
    out->Append(start, uint32_t(*cursor - start));
    return true;
}

bool BloatZones(ZonesBloatState* bloat, const uint8_t** cursor, const uint8_t* end,
                TArray<uint8_t>* out) {
    uint32_t count;
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, ZONE_TAG_ZONES, nullptr) ||
        !Skip(cursor, end, 4) || !MsReadU32(cursor, end, &count))
        return ZonesRefuse("no zones record");
    CZoneSet& set = bloat->zones->m_set;
    for (uint32_t i = 0; i < count; ++i) {
        ZonesBloatZone z;
        uint16_t code;
        // The strip head is 11 bytes, 4 + 1 + 2 + 4, with the height as a 16-bit code where the
        // bloat form has a float.
        if (!MsReadU32(cursor, end, &z.defId) || !MsReadU8(cursor, end, &z.seed) ||
            !MsReadU16(cursor, end, &code) || !MsReadU32(cursor, end, &z.vertexCount))
            return ZonesRefuse("a short zone");
        z.vertices = *cursor;
        if (!Skip(cursor, end, 8 * uint64_t(z.vertexCount)))
            return ZonesRefuse("a short zone");
        if (z.vertexCount < 3)
            return ZonesRefuse("a zone of fewer than 3 vertices");
        ReadVertices(z.vertices, z.vertexCount, &bloat->vertices);
        if (!ZonesFinite(bloat->vertices.Ptr(), z.vertexCount))
            return ZonesRefuse("a zone value is not a number");
        // Code 0 gives ZONE_HEIGHT_MIN and each further code adds one ZONE_HEIGHT_STEP. The result
        // is stored unrounded; the import rounds it.
        z.height = float(code) * ZONE_HEIGHT_STEP + ZONE_HEIGHT_MIN;
        if (z.vertexCount > ZONE_MAX_VERTICES) {
            // The import leaves it out: no tree, no grid.
            z.coverage = {set.m_coverage.Count(), 0, 0, 0, 0};
        } else {
            // Created with definition 0 since this object has no definitions loaded; the real id
            // goes out with the record. The null coverage is what makes ZoneCreate compute the
            // grid.
            const IZones::Zone* zone = ZoneCreate(&set, 0, z.vertexCount, bloat->vertices.Ptr(),
                                                  z.seed, z.height, nullptr);
            if (!zone)
                return ZonesRefuse("the coverage grids pass 64 MiB");
            // The offset counts into the set's coverage array, which BloatCoverage writes out
            // whole, so it stays right in the chunk.
            z.coverage = zone->coverage;
        }
        bloat->records.Add(z);
    }
    ZoneSetTrim(&set);
    uint32_t lengthPos;
    MsChunkWrite(MAP_STAGE_BLOAT, ZONE_TAG_ZONES, 0, &lengthPos, out);
    // The count read from the strip data still holds, because zones with too many vertices were
    // recorded too.
    MsPutU32(out, count);
    for (const ZonesBloatZone& z : bloat->records) {
        MsPutU32(out, z.defId);
        out->Add(z.seed);
        MsPutF32(out, z.height);
        MsPutU32(out, z.vertexCount);
        out->Append(z.vertices, 8 * z.vertexCount);
        MsPutU32(out, z.coverage.offset);
        // Same order as ImportZones reads them. Negative cell coordinates survive the trip through
        // uint32_t and back.
        for (int32_t v : {z.coverage.x0, z.coverage.y0, z.coverage.x1, z.coverage.y1})
            MsPutU32(out, uint32_t(v));
    }
    MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
    return true;
}

// Takes nothing from the input: the grids come from the zones created in the previous step. The
// size is known up front, so no length has to be completed afterwards.
bool BloatCoverage(ZonesBloatState* bloat, const uint8_t**, const uint8_t*, TArray<uint8_t>* out) {
    const TArray<uint8_t>& bytes = bloat->zones->m_set.m_coverage;
    MsChunkWrite(MAP_STAGE_BLOAT, ZONE_TAG_COVERAGE, bytes.Count(), nullptr, out);
    out->Append(bytes.Ptr(), bytes.Count());
    return true;
}

using ZonesBloatStep = bool (*)(ZonesBloatState*, const uint8_t**, const uint8_t*,
                                TArray<uint8_t>*);
// BloatCopyRecord serves twice, for the models record and the end record. The computed coverage
// goes between zones and end, where the import expects it.
constexpr ZonesBloatStep ZONES_BLOAT_STEPS[] = {BloatHeader, BloatDefs,     BloatCopyRecord,
                                                BloatZones,  BloatCoverage, BloatCopyRecord};

}  // namespace

void ZoneMapSetDetail(uint32_t detail) {
    // A detail of 0 is stored as 1. The value is read when a CZones is constructed.
    s_zonesDetail = detail ? detail : 1;
}

uint32_t ZoneMapGetDetail() {
    return s_zonesDetail;
}

CZones::CZones(const MapParams& params, uint32_t flags, bool full)
    : m_map(World(params), flags, s_zonesDetail, full), m_set(World(params), flags, full, &m_defs) {
    // The map's populator points at sibling members, so a CZones has to stay at the address where
    // it was built.
    m_map.populator.set = &m_set;
    m_map.populator.models = &m_models;
}

CZones* ZonesCreate(const MapParams& params, uint32_t flags) {
    return new CZones(params, flags, true);
}

CZones* ZonesCreateFromData(const MapParams& params, uint32_t flags, uint32_t size,
                            const uint8_t* data, const char16_t* dependencies) {
    ASSERT_TEXT(!size || data, "!bloatDataLength || bloatData");
    ZonesImportContext ctx;
    ctx.stage = MAP_STAGE_BLOAT;
    ctx.zones = new CZones(params, flags, true);
    ctx.nameCursor = dependencies;
    const MapChunkOps ops = {ZONES_IMPORT_STEPS, uint32_t(std::size(ZONES_IMPORT_STEPS))};
    if (!MapChunkRun(ops, &ctx, size, data)) {
        // A refusal can come after definitions and zones were created, so the partly filled object
        // is freed here.
        delete ctx.zones;
        return nullptr;
    }
    // Zones enter the partition only once the entire chunk has been accepted, with their coverage
    // rectangles checked.
    for (IZones::Zone* zone : ctx.zones->m_set.m_zones)
        ZoneSetAddToPartition(&ctx.zones->m_set, zone);
    ZoneMapFinishImport(&ctx.zones->m_map);
    return ctx.zones;
}

bool ZonesBloat(const MapParams& params, uint32_t flags, uint32_t size, const uint8_t* data,
                TArray<uint8_t>* output) {
    ASSERT_TEXT(!size || data, "!stripDataLength || stripData");
    ASSERT_TEXT(output, "buffer");
    // The reduced form has no spatial partition; it is here to compute grids and is gone when the
    // function returns.
    CZones zones(params, flags, false);
    ZonesBloatState bloat{&zones, output};
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    // The output may already hold data from the caller. A failure cuts it back to this count,
    // removing just what the steps appended.
    const unsigned written = output->Count();
    for (ZonesBloatStep step : ZONES_BLOAT_STEPS)
        if (!step(&bloat, &cursor, end, output)) {
            output->Trim(written);
            return false;
        }
    return true;
}

void ZonesDestroy(CZones* zones) {
    ASSERT_TEXT(zones, "zones");
    delete zones;
}

void ZonesSetTerrain(CZones* zones, TrnTerrain* terrain) {
    ASSERT_TEXT(zones, "zones");
    zones->m_set.m_terrain = terrain;
}

void ZonesSetEnvironment(CZones* zones, CEnvironment* environment) {
    ASSERT_TEXT(zones, "zones");
    zones->m_set.m_environment = environment;
}

void ZonesSetActive(CZones* zones, bool active) {
    ASSERT_TEXT(zones, "zones");
    // The map stores the opposite sense, so activating clears the pause.
    zones->m_map.paused = !active;
}

void ZonesUpdateCamera(CZones* zones, const Coord3f& position, const Coord3f& target) {
    ASSERT_TEXT(zones, "zones");
    // Without a partition the call does nothing, as in ZonesRender below.
    if (zones->m_set.m_partition.IsCreated())
        ZoneMapUpdateCamera(&zones->m_map, position, target);
}

void ZonesRender(CZones* zones, uint32_t pass, float seconds, float windRate, uint32_t frameId,
                 TArray<HGrModel>* models) {
    ASSERT_TEXT(zones, "zones");
    ASSERT_TEXT(models, "models");
    if (zones->m_set.m_partition.IsCreated())
        ZoneMapRender(&zones->m_map, pass, seconds, windRate, frameId, models);
}

void ZonesGetPlacements(CZones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZonePlacement>* placements) {
    ASSERT_TEXT(zones, "zones");
    ASSERT_TEXT(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERT_TEXT(placements, "placementArray");
    if (!zones->m_set.m_partition.IsCreated())
        return;  // the reduced object of a bloat has no zone map
    ZoneMapGeneratePlacements(&zones->m_map, minLevel, skipZeroRadius, placements);
}
