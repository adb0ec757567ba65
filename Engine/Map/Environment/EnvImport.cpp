// The Environment chunk reader. After the magic and the version word come
// tagged records in strip framing whatever the map's stage: tables 0 to 7
// (a u16 count, fixed-size entries), the global record (8), the zones (9),
// the tags (11), optional zone polygons (12) and the end (255). Records are
// assembled from one index into each table; entry 0 of a table means that
// the record does not set that group.
//
// Everything here is outside data: every count, index and float is checked
// and a bad one fails the import with one log line; nothing asserts.
#include "Engine/Map/Environment/Env.h"

#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// A name field with this index means no name: Name turns it into a null pointer and reports
// success.
constexpr uint16_t NO_NAME = 0xFFFF;
// ReadZones takes a u16 count, so the highest zone index a chunk can have is 65534 and this value
// cannot collide with a real zone.
constexpr uint16_t GLOBAL_INDEX = 0xFFFF;
constexpr uint32_t TABLES = 8;
enum : uint32_t { T_CLOUD, T_POST, T_FOG, T_LIGHT, T_NAME, T_SKY, T_WATER, T_WIND };
// In the order of the enum above. The 15 for the sky is the short form; ReadTable and Assemble
// both use skyEntryBytes in its place, and the two must agree or every sky entry after the first
// is read at the wrong offset.
constexpr uint32_t ENTRY_BYTES[TABLES] = {10, 6, 19, 8, 2, 15, 57, 4};
constexpr uint32_t TABLE_FLAGS[TABLES] = {ENV_FLAG_CLOUDS, ENV_FLAG_POST, ENV_FLAG_FOG,
                                          ENV_FLAG_LIGHT,  ENV_FLAG_NAME, ENV_FLAG_SKY,
                                          ENV_FLAG_WATER,  ENV_FLAG_WIND};
// Eight u16 group indices (16 bytes) and the sun angle byte.
constexpr uint32_t GLOBAL_BYTES = 17;
// Eight u16 group indices, then x, y, inner radius and outer radius at 4 bytes each: 16 + 16.
constexpr uint32_t ZONE_BYTES = 32;
constexpr uint32_t TAG_BYTES = 5;
constexpr uint32_t TAG_POLYGONS = 12;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// The largest magnitude of a water value or a polygon coordinate: far
// beyond any map, yet small enough that blending thousands of zones stays
// finite.
constexpr float VALUE_MAX = 1e7f;

bool Bounded(float v) {
    return v >= -VALUE_MAX && v <= VALUE_MAX;  // false for a NaN
}

// Points into the chunk itself, nothing is copied, so a table is usable only while the caller's
// data is alive.
struct EnvTable {
    const uint8_t* entries;
    uint32_t count;
};

// What one import carries from step to step. The names are borrowed from the caller's list, and
// env belongs to the import until EnvImport returns it.
struct EnvImportContext : MapChunkContext {
    uint32_t version = 0;
    CEnvironment* env = nullptr;
    TArray<const char16_t*> names{64};
    EnvZone* global = nullptr;
    EnvTable tables[TABLES] = {};
    uint32_t skyEntryBytes = 15;
};

// The downcast holds because EnvImport starts the run with an EnvImportContext; these steps must
// not be run with any other context.
EnvImportContext& ImportCtx(MapChunkContext* context) {
    return *static_cast<EnvImportContext*>(context);
}

// The result is false in all cases, so that a step can log and fail in one return statement.
bool Fail(const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "EnvImport: %s (%u)", what, value);
    return false;
}

// The end is tested first so that a truncated chunk and a misplaced record give different log
// lines.
bool ReadTag(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    if (*cursor >= end)
        return Fail("the chunk ends before record", tag);
    if (!MsChunkRead(MAP_STAGE_STRIP, cursor, end, tag, nullptr))
        return Fail("another record where the chunk expects record", tag);
    return true;
}

// A u16 count and count records of `bytes` each, all within the chunk.
bool ReadCount(const uint8_t** cursor, const uint8_t* end, uint32_t bytes, uint32_t tag,
               uint16_t* count) {
    if (!MsReadU16(cursor, end, count))
        return Fail("no count in record", tag);
    // Checks the whole block at once, so callers can step through count records without testing
    // the end again.
    if (uint64_t(*count) * bytes > uint64_t(end - *cursor))
        return Fail("the chunk ends inside record", tag);
    return true;
}

// The step list holds plain function pointers with no argument for a table number, hence one
// instantiation per table. The number serves as both the record's tag and the slot in ctx.tables.
template <uint32_t TABLE>
bool ReadTable(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    if (!ReadTag(cursor, end, TABLE))
        return false;
    const uint32_t bytes = TABLE == T_SKY ? ctx.skyEntryBytes : ENTRY_BYTES[TABLE];
    uint16_t count;
    if (!ReadCount(cursor, end, bytes, TABLE, &count))
        return false;
    // Only the place and the count are kept; the entries are decoded later, by Assemble, for each
    // record that refers to them.
    ctx.tables[TABLE] = {*cursor, count};
    *cursor += size_t(count) * bytes;
    return true;
}

bool Name(const EnvImportContext& ctx, const uint8_t* p, EnvName* name) {
    const uint16_t index = MsGetU16(p);
    if (index == NO_NAME) {
        *name = nullptr;
        return true;
    }
    if (index >= ctx.names.Count())
        return Fail("a name index beyond the names", index);
    *name = ctx.names[index];
    return true;
}

EnvColor Color(const uint8_t* p) {
    return EnvColor{p[0], p[1], p[2]};
}

// The range is 0 to 255/256: 128 gives 0.5, and 255 gives 0.996, so 1 is not reachable.
float Byte256(uint8_t v) {
    return float(v) / 256.0f;
}

// Fills the groups of *s from the eight indices at p and sets its flags. The
// names are the borrowed strings of the name list.
bool Assemble(const EnvImportContext& ctx, const uint8_t* p, EnvSettings* s) {
    // A failure below leaves *s half filled. Both callers therefore pass a local copy and store it
    // only on success.
    uint32_t flags = 0;
    const uint8_t* e[TABLES];
    for (uint32_t t = 0; t < TABLES; ++t) {
        const uint16_t index = MsGetU16(p + 2 * t);
        // Index 0 is checked like the rest, so an empty table fails any record: 0 >= 0. Each table
        // needs at least its entry 0.
        if (index >= ctx.tables[t].count)
            return Fail("a group index beyond its table", t);
        const uint32_t bytes = t == T_SKY ? ctx.skyEntryBytes : ENTRY_BYTES[t];
        e[t] = ctx.tables[t].entries + size_t(index) * bytes;
        // Entry 0 is still decoded into the settings below; only the flag stays clear, and that is
        // what marks the group as not set.
        if (index)
            flags |= TABLE_FLAGS[t];
    }
    const uint8_t* c = e[T_CLOUD];
    s->cloudOpacity = Byte256(c[0]);
    s->cloudFade = Byte256(c[1]);
    s->cloudAltitude = float(MsGetU32(c + 2));
    // Maps the byte to 1 up to just under 16: 0 gives 1, 128 gives 8.5, 255 gives about 15.94.
    s->cloudScale = float(c[6]) * 15.0f / 256.0f + 1.0f;
    s->cloudSpeed = Byte256(c[7]);
    if (!Name(ctx, c + 8, &s->cloudTexture))
        return false;

    const uint8_t* q = e[T_POST];
    s->postLevel = Byte256(q[0]);
    s->postSaturation = Byte256(q[1]);
    s->postTint = Byte256(q[2]);
    s->postTintColor = Color(q + 3);

    const uint8_t* f = e[T_FOG];
    s->fogColor = Color(f);
    s->fogStart = float(MsGetU32(f + 3));
    s->fogEnd = float(MsGetU32(f + 7));
    // The haze distances are signed, unlike the fog distances above, so they may be negative;
    // without the int32_t cast, -1 would become about 4.29e9.
    s->hazeStart = float(int32_t(MsGetU32(f + 11)));
    s->hazeEnd = float(int32_t(MsGetU32(f + 15)));

    const uint8_t* l = e[T_LIGHT];
    s->light.ambientColor = Color(l);
    s->light.ambientIntensity = Byte256(l[3]);
    s->light.sunColor = Color(l + 4);
    s->light.sunIntensity = Byte256(l[7]);

    if (!Name(ctx, e[T_NAME], &s->extraName))
        return false;

    const uint8_t* k = e[T_SKY];
    s->skyDomeScale = Byte256(k[0]);
    for (uint32_t i = 0; i < 3; ++i)
        if (!Name(ctx, k + 1 + 2 * i, &s->skyTexture[i]))
            return false;
    if (!Name(ctx, k + 7, &s->sunTexture))
        return false;
    s->skyHazeDistance = Byte256(k[9]);
    // An unsigned 16-bit value centred on 32768: 0 gives -1, 32768 gives 0, 49152 gives 0.5.
    s->skyScrollX = float(MsGetU16(k + 10)) / 32768.0f - 1.0f;
    s->skyScrollY = float(MsGetU16(k + 12)) / 32768.0f - 1.0f;
    s->sunSize = Byte256(k[14]);
    // Byte 15 exists only in the 16-byte form; reading it from a short entry would take the first
    // byte of the next one.
    s->skyHazeHeight = ctx.skyEntryBytes > 15 ? Byte256(k[15]) : 0.0f;

    const uint8_t* w = e[T_WATER];
    // Rejected instead of masked, whereas the flags byte below silently loses all but its low
    // three bits.
    if (w[0] > 3)
        return Fail("a water mode above 3", w[0]);
    s->waterMode = w[0];
    s->waterFlags = w[1] & 7u;
    // The floats reach the water's transforms and its visibility threshold,
    // and are blended by weight.
    float values[1 + ENV_WATER_VALUES];
    // The first float is the altitude, the others go to s->water in order. All are checked before
    // any is stored, and the log line gives the position of the bad one.
    for (uint32_t i = 0; i < 1 + ENV_WATER_VALUES; ++i) {
        values[i] = MsGetF32(w + 5 + 4 * i);
        if (!Bounded(values[i]))
            return Fail("a water value that is not a number within 1e7", i);
    }
    s->waterAltitude = values[0];
    std::memcpy(s->water, values + 1, sizeof(s->water));
    s->waterAbsorptionColor = MsGetU32(w + 45);
    s->waterSurfaceColor = MsGetU32(w + 49);
    if (!Name(ctx, w + 53, &s->waterPatternTexture) ||
        !Name(ctx, w + 55, &s->waterPerturbationTexture))
        return false;

    const uint8_t* v = e[T_WIND];
    s->windAzimuth = float(v[0]) * TWO_PI / 256.0f;
    s->windElevation = float(v[1]) * TWO_PI / 256.0f;
    // A byte covers a full turn, so angles past a quarter turn are brought round to negative ones:
    // 240 is 337.5 degrees and becomes -22.5, while 64 is exactly 90 and stays.
    if (s->windElevation > std::numbers::pi_v<float> / 2)
        s->windElevation -= TWO_PI;
    s->windGust = Byte256(v[2]);
    // In steps of 1000/256: 64 gives 250, and 255 gives about 996.
    s->windSpeed = float(v[3]) * 1000.0f / 256.0f;
    s->flags = flags;
    return true;
}

bool ReadGlobal(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    if (!ReadTag(cursor, end, 8))
        return false;
    if (uint32_t(end - *cursor) < GLOBAL_BYTES)
        return Fail("the chunk ends inside record", 8);
    EnvZone& global = ctx.env->global;
    // Work on a copy, so that a bad record leaves the global settings untouched.
    EnvSettings s = global.settings;
    if (!Assemble(ctx, *cursor, &s))
        return false;
    // Assemble does not write the sun angle: it is the byte after the eight indices and only the
    // global record has one.
    s.light.sunAngle = float((*cursor)[16]) * TWO_PI / 256.0f;
    // The global record counts as setting every group, even where its index is 0, unlike a zone,
    // which keeps the flags from Assemble.
    s.flags = ENV_FLAGS_ALL;
    // The old settings are released before they are overwritten, and the new names, only borrowed
    // until now, are referenced before they are stored.
    EnvSettingsRelease(&global.settings);
    EnvSettingsAddRef(&s);
    global.settings = s;
    global.tag = nullptr;
    ctx.global = &global;
    *cursor += GLOBAL_BYTES;
    return true;
}

bool ReadZones(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    if (!ReadTag(cursor, end, 9))
        return false;
    uint16_t count;
    if (!ReadCount(cursor, end, ZONE_BYTES, 9, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i, *cursor += ZONE_BYTES) {
        const uint8_t* p = *cursor;
        // Fields that Assemble leaves alone, such as the sun angle, come from the global record,
        // which is why that record has to be read before the zones.
        EnvSettings s = ctx.env->global.settings;
        s.x = float(int32_t(MsGetU32(p + 16)));
        s.y = float(int32_t(MsGetU32(p + 20)));
        const float inner = float(MsGetU32(p + 24)), outer = float(MsGetU32(p + 28));
        // Kept as squares: a radius of 100 is stored as 10000. The largest u32 squared is about
        // 1.8e19, well within a float.
        s.innerRadiusSq = inner * inner;
        s.outerRadiusSq = outer * outer;
        if (!Assemble(ctx, p, &s))
            return false;
        // Only after Assemble has succeeded, so a failing zone leaves no references behind. Zones
        // already added stay in env, which EnvImport hands to EnvFree.
        EnvSettingsAddRef(&s);
        auto* zone = new EnvZone;
        zone->settings = s;
        ctx.env->zones.Add(zone);
    }
    return true;
}

bool ReadTags(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    if (!ReadTag(cursor, end, 11))
        return false;
    uint16_t count;
    if (!ReadCount(cursor, end, TAG_BYTES, 11, &count))
        return false;
    CEnvironment* env = ctx.env;
    for (uint32_t i = 0; i < count; ++i, *cursor += TAG_BYTES) {
        const uint8_t* p = *cursor;
        // A tag record is a u16 key, a u16 zone index and a flags byte.
        const uint16_t index = MsGetU16(p + 2);
        EnvZone* record;
        if (index == GLOBAL_INDEX) {
            if (!ctx.global)
                return Fail("a tag of the global record before it", MsGetU16(p));
            record = ctx.global;
        } else if (index < env->zones.Count()) {
            record = env->zones[index];
        } else {
            return Fail("a tag's zone index beyond the zones", index);
        }
        auto* tag = new EnvTag;
        tag->SetKey(MsGetU16(p));
        tag->index = index == GLOBAL_INDEX ? -1 : int32_t(index);
        tag->flags = p[4];
        env->tags.Add(tag);
        // The link goes both ways: the tag holds the index, the record points at the tag. With
        // several tags for one record, all are kept in env->tags but the record points at the
        // last.
        record->tag = tag;
    }
    return true;
}

bool ReadPolygons(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    // Looks at the tag without consuming it. If it is another one, or the chunk has ended, the
    // cursor stays put and the end step decides whether that is an error.
    if (*cursor >= end || **cursor != TAG_POLYGONS)
        return true;  // the record is optional
    if (!ReadTag(cursor, end, TAG_POLYGONS))
        return false;
    uint16_t count;
    // ReadCount does not fit here, as polygons vary in size; each one is checked against the end
    // in the loop, at 8 bytes a point.
    if (!MsReadU16(cursor, end, &count))
        return Fail("no count in record", TAG_POLYGONS);
    CEnvironment* env = ctx.env;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t points;
        uint16_t index;
        if (!MsReadU8(cursor, end, &points) || !MsReadU16(cursor, end, &index) ||
            uint32_t(end - *cursor) < uint32_t(points) * 8)
            return Fail("the chunk ends inside record", TAG_POLYGONS);
        // The global record has no polygon: 0xFFFF gets no special meaning here and fails as
        // beyond the zones.
        if (index >= env->zones.Count())
            return Fail("a polygon's zone index beyond the zones", index);
        EnvZone* zone = env->zones[index];
        for (uint32_t j = 0; j < points; ++j, *cursor += 8) {
            const Coord2f point = {MsGetF32(*cursor), MsGetF32(*cursor + 4)};
            if (!Bounded(point.x) || !Bounded(point.y))
                return Fail("a polygon point that is not a number within 1e7", index);
            zone->polygon.Add(point);
        }
        // No points leave the zone as it was (the mean of none is no centre).
        if (points) {
            Coord2f centre;
            // For a zone with a polygon this replaces the position and outer radius that ReadZones
            // stored; the inner radius is kept. A second polygon for the same zone adds to its
            // points, and the centre is then taken over all of them.
            PartitionPointsGetCentre(zone->polygon, &centre, &zone->settings.outerRadiusSq);
            zone->settings.x = centre.x;
            zone->settings.y = centre.y;
        }
    }
    return true;
}

bool ReadHeader(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    EnvImportContext& ctx = ImportCtx(context);
    uint32_t magic;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU32(cursor, end, &ctx.version))
        return Fail("a chunk shorter than its header", uint32_t(end - *cursor));
    if (magic != ENV_CHUNK_MAGIC)
        return Fail("not an environment chunk: magic", magic);
    // Only the low half is the version. A high half other than zero announces 16-byte sky entries,
    // so this step must run before the sky table is read.
    if ((ctx.version & 0xFFFF) != ENV_CHUNK_VERSION)
        return Fail("an environment chunk of another version", ctx.version);
    ctx.skyEntryBytes = (ctx.version >> 16) ? 16 : 15;
    return true;
}

bool ImportReadEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    if (!MsChunkReadEnd(context, cursor, end))
        return Fail("no end record where the chunk expects", MS_CHUNK_TAG_END);
    return true;
}

// The order is that of the chunk and also of the dependencies: the header sets the sky entry size,
// the tables feed the global record and the zones, and tags and polygons index the zones.
constexpr MapChunkStep ENV_IMPORT_STEPS[] = {
    ReadHeader,         ReadTable<T_CLOUD>, ReadTable<T_POST>, ReadTable<T_FOG>,
    ReadTable<T_LIGHT>, ReadTable<T_NAME>,  ReadTable<T_SKY>,  ReadTable<T_WATER>,
    ReadTable<T_WIND>,  ReadGlobal,         ReadZones,         ReadTags,
    ReadPolygons,       ImportReadEnd,
};

}  // namespace

// Returns an environment that the caller then owns, or null after a failure. The names are strings
// laid end to end and closed by an empty one; a name's position in that list is its index in the
// chunk.
CEnvironment* EnvImport(uint32_t size, const uint8_t* data, const char16_t* names) {
    EnvImportContext ctx;
    ctx.stage = MAP_STAGE_STRIP;
    // A null list is accepted and leaves no names, after which any name index but NO_NAME fails
    // the import.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        ctx.names.Add(name);
    if (!data) {
        Fail("no chunk", size);
        return nullptr;
    }
    ctx.env = new CEnvironment;
    const MapChunkOps ops = {ENV_IMPORT_STEPS, uint32_t(std::size(ENV_IMPORT_STEPS))};
    // A failed step may leave env partly filled with zones and tags, so it is freed as a whole.
    if (!MapChunkRun(ops, &ctx, size, data)) {
        EnvFree(ctx.env);
        return nullptr;
    }
    return ctx.env;
}
