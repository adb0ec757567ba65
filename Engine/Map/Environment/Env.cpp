// The environment's records, the per-frame blend, fades and fireworks, and
// the shared name pool. See Engine/Map/Environment/Env.h.
#include "Engine/Map/Environment/Env.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Environment/EnvCloud.h"
#include "Engine/Map/Environment/EnvFireworks.h"
#include "Engine/Map/Environment/EnvSky.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelServices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

// Filled by position, so the values must follow the field order of EnvSettings. All eight names
// are null, which lets EnvCreateDefault copy the record without taking references in the name
// pool.
const EnvSettings ENV_DEFAULT_SETTINGS = {
    0.0f,
    0.0f,
    0.0f,
    0.0f,
    ENV_FLAGS_ALL,
    1.0f,
    0.0f,
    1600.0f,
    4.0f,
    0.5f,
    nullptr,
    0.0f,
    1.0f,
    0.0f,
    {0xFF, 0xFF, 0xFF},
    {0x80, 0x80, 0x60},
    5000.0f,
    15000.0f,
    -1000.0f,
    -1000.0f,
    {{0xFF, 0xC8, 0xC8}, 0.7f, {0x80, 0xFF, 0xFF}, 0.8f, std::numbers::pi_v<float> / 4},
    nullptr,
    1.0f,
    0.0f,
    0.0f,
    {nullptr, nullptr, nullptr},
    0.0f,
    0.0f,
    0.0f,
    nullptr,
    1,
    7,
    0.0f,
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f},
    0xC080B0D0,
    0x60808080,
    nullptr,
    nullptr,
    0.0f,
    0.0f,
    0.0f,
    0.0f,
};

namespace {

// A pooled name with its reference count. The entry owns the string that every EnvName of that
// text points to, so the pointer is good only while refs is above zero.
struct EnvNameEntry : THashKeyStr<char16_t, true> {
    explicit EnvNameEntry(const char16_t* name) : THashKeyStr(name) {}
    uint32_t refs = 0;
    THashLink<EnvNameEntry> link;
};

// Module-wide state; set up on first use, freed by EnvShutdown.
struct EnvModule {
    THash<EnvNameEntry>* names = nullptr;
    TArray<void*> candidates{64};  // the zones a frame's query returned
    // The scale last asked for. Each environment keeps the one it last sent to the device, and
    // EnvUpdate resends the fog when the two differ.
    float fogScale = 1.0f;
    // Seconds of gust time, shared by all environments; it advances only in frames that recompute
    // the wind.
    float windClock = 0.0f;
};
EnvModule s_env;

THash<EnvNameEntry>& EnvNames() {
    if (!s_env.names)
        s_env.names = new THash<EnvNameEntry>(&EnvNameEntry::link, HASH_DEFAULT_SLOTS);
    return *s_env.names;
}

// The eight names of a record, in a fixed order.
template <class F>
void ForEachName(EnvSettings* s, F f) {
    // EnvSettingsAddRef and EnvSettingsRelease both walk this list, so a name field added to the
    // record must be added here too, or its references go uncounted.
    f(&s->waterPatternTexture);
    f(&s->waterPerturbationTexture);
    f(&s->cloudTexture);
    f(&s->extraName);
    f(&s->sunTexture);
    for (EnvName& name : s->skyTexture)
        f(&name);
}

// --- Blend groups --------------------------------------------------------------

enum EnvGroup : uint32_t { GROUP_POST, GROUP_FOG, GROUP_LIGHT, GROUP_SKY, GROUP_WATER, GROUP_WIND };
constexpr uint32_t GROUPS = 6;
constexpr uint32_t GROUP_MAX_VALUES = 17;
// Indexed by EnvGroup, like the two tables of sizes and offsets below: a new group needs an entry
// at the same place in each.
constexpr uint32_t GROUP_FLAGS[GROUPS] = {ENV_FLAG_POST, ENV_FLAG_FOG,   ENV_FLAG_LIGHT,
                                          ENV_FLAG_SKY,  ENV_FLAG_WATER, ENV_FLAG_WIND};
// Floats per group once colors are spread out: an EnvColor takes three, a packed ARGB value four.
// Fog is 3 + 4 = 7, water 9 + 4 + 4 = 17.
constexpr uint32_t GROUP_VALUES[GROUPS] = {6, 7, 8, 6, 17, 4};

// Blue first, the order in which EnvColorFromFloats puts the channels back.
void PutColor(float* v, const EnvColor& c) {
    v[0] = c.b;
    v[1] = c.g;
    v[2] = c.r;
}
// Lowest byte first: 0xC080B0D0 becomes 208, 176, 128, 192. Blending needs separate channels,
// since a weighted sum of packed values would carry from one channel into the next.
// EnvColorFromFloats4 is the inverse.
void PutArgb(float* v, uint32_t argb) {
    for (uint32_t i = 0; i < 4; ++i)
        v[i] = float((argb >> (8 * i)) & 0xFF);
}

// A blended channel back to a byte: rounded, clamped to 0..255 (a NaN reads 0).
uint8_t ChannelFromFloat(float v) {
    if (!(v > 0.0f))
        return 0;
    // From 254.5 up the rounded value is 255 or more. Without this test 300 would be cut to its
    // low byte, 44.
    if (v >= 254.5f)
        return 255;
    // lround: v + 0.5f itself rounds up just below a half (0.49999997 gave 1).
    return uint8_t(std::lround(v));
}

EnvColor EnvColorFromFloats(const float* v) {
    return EnvColor{ChannelFromFloat(v[0]), ChannelFromFloat(v[1]), ChannelFromFloat(v[2])};
}
uint32_t EnvColorFromFloats4(const float* v) {
    uint32_t argb = 0;
    for (uint32_t i = 0; i < 4; ++i)
        argb |= uint32_t(ChannelFromFloat(v[i])) << (8 * i);
    return argb;
}

// Spreads one group's fields into v, writing exactly GROUP_VALUES[group] floats. GroupSet reads
// the same layout back, so a change to the order here must be made there as well.
void GroupGet(uint32_t group, const EnvSettings& s, float* v) {
    switch (group) {
        case GROUP_POST:
            v[0] = s.postLevel;
            v[1] = s.postSaturation;
            v[2] = s.postTint;
            PutColor(v + 3, s.postTintColor);
            break;
        case GROUP_FOG:
            PutColor(v, s.fogColor);
            v[3] = s.fogStart;
            v[4] = s.fogEnd;
            v[5] = s.hazeStart;
            v[6] = s.hazeEnd;
            break;
        case GROUP_LIGHT:
            PutColor(v, s.light.ambientColor);
            v[3] = s.light.ambientIntensity;
            PutColor(v + 4, s.light.sunColor);
            v[7] = s.light.sunIntensity;
            break;
        case GROUP_SKY:
            v[0] = s.skyDomeScale;
            v[1] = s.skyHazeHeight;
            v[2] = s.skyHazeDistance;
            v[3] = s.skyScrollX;
            v[4] = s.skyScrollY;
            v[5] = s.sunSize;
            break;
        case GROUP_WATER:
            // Nine floats, which is why the two packed colors start at 9 and 13.
            std::memcpy(v, s.water, sizeof(s.water));
            PutArgb(v + 9, s.waterAbsorptionColor);
            PutArgb(v + 13, s.waterSurfaceColor);
            break;
        // The wind group, the only one without a case of its own.
        default:
            v[0] = s.windAzimuth;
            v[1] = s.windElevation;
            v[2] = s.windGust;
            v[3] = s.windSpeed;
            break;
    }
}

// Writes back only the fields its group covers; names, modes, cloud values and the zone's place
// are left as they are in s. EnvUpdate therefore starts from a full copy of the global record.
void GroupSet(uint32_t group, const float* v, EnvSettings* s) {
    switch (group) {
        case GROUP_POST:
            s->postLevel = v[0];
            s->postSaturation = v[1];
            s->postTint = v[2];
            s->postTintColor = EnvColorFromFloats(v + 3);
            break;
        case GROUP_FOG:
            s->fogColor = EnvColorFromFloats(v);
            s->fogStart = v[3];
            s->fogEnd = v[4];
            s->hazeStart = v[5];
            s->hazeEnd = v[6];
            break;
        case GROUP_LIGHT:
            s->light.ambientColor = EnvColorFromFloats(v);
            s->light.ambientIntensity = v[3];
            s->light.sunColor = EnvColorFromFloats(v + 4);
            s->light.sunIntensity = v[7];
            break;
        case GROUP_SKY:
            s->skyDomeScale = v[0];
            s->skyHazeHeight = v[1];
            s->skyHazeDistance = v[2];
            s->skyScrollX = v[3];
            s->skyScrollY = v[4];
            s->sunSize = v[5];
            break;
        case GROUP_WATER:
            std::memcpy(s->water, v, sizeof(s->water));
            s->waterAbsorptionColor = EnvColorFromFloats4(v + 9);
            s->waterSurfaceColor = EnvColorFromFloats4(v + 13);
            break;
        default:
            s->windAzimuth = v[0];
            s->windElevation = v[1];
            s->windGust = v[2];
            s->windSpeed = v[3];
            break;
    }
}

// Running sums of GROUP_VALUES: 0, 6, 6 + 7 = 13, 13 + 8 = 21, 21 + 6 = 27, 27 + 17 = 44. The
// assertion below ties only the wind group's end to the total, so the middle entries must be kept
// in step by hand.
constexpr uint32_t GROUP_OFFSETS[GROUPS + 1] = {0, 6, 13, 21, 27, 44, ENV_BLEND_VALUES};
static_assert(GROUP_OFFSETS[GROUP_WIND] + GROUP_VALUES[GROUP_WIND] == ENV_BLEND_VALUES);

// A record's six groups as the blend reads them.
void GetBlend(const EnvSettings& s, float* blend) {
    for (uint32_t g = 0; g < GROUPS; ++g)
        GroupGet(g, s, blend + GROUP_OFFSETS[g]);
}

// The group is a template argument, so both loop bounds are compile-time constants and the short
// loop can be unrolled. acc and source share the GROUP_OFFSETS layout.
template <uint32_t G>
[[gnu::always_inline]] inline void AddGroup(float* acc, const float* source, float w) {
    for (uint32_t i = GROUP_OFFSETS[G]; i < GROUP_OFFSETS[G + 1]; ++i)
        acc[i] += w * source[i];
}

// Each group of a zone (its own when it sets it, else the global's) with
// its weight, the group a constant in each step.
template <uint32_t... G>
void AddGroups(float* acc, float* weights, const EnvZone& zone, const float* global, float w,
               std::integer_sequence<uint32_t, G...>) {
    ((AddGroup<G>(acc, (zone.settings.flags & GROUP_FLAGS[G]) ? zone.blend : global, w),
      weights[G] += w),
     ...);
}

// Adds a zone's weight under its index (each zone comes once a query, so
// only the global's entry -1 gathers several); *globalAt remembers where
// that entry stands.
void AddSelection(TArray<EnvSelection>* selection, int32_t index, float weight, int32_t* globalAt) {
    // Two zones that leave a group to the global record, with weights 0.2 and 0.3, end as one
    // entry of index -1 and weight 0.5.
    if (index < 0 && *globalAt >= 0) {
        (*selection)[uint32_t(*globalAt)].weight += weight;
        return;
    }
    // The count before the add is the index the new entry will get.
    if (index < 0)
        *globalAt = int32_t(selection->Count());
    selection->Add(EnvSelection{index, weight});
}

// Guards the fog and haze calls, so records can be created, updated and destroyed in a process
// that has no graphics device.
bool HasDevice() {
    return GrDeviceExists();
}

// The scale stretches only the far end of the fog; its start stays where the record puts it.
void SendFog(const EnvSettings& s, float fogScale) {
    if (HasDevice())
        GrDeviceSetFog(nullptr, s.fogColor.Argb(), s.fogStart, s.fogEnd * fogScale);
}
// The signs flip on the way out: a stored -1000 reaches the device as 1000.
void SendHaze(const EnvSettings& s) {
    if (HasDevice())
        GrDeviceSetHaze(nullptr, -s.hazeStart, -s.hazeEnd);
}

// Projects p onto the line through a and b and clamps the position t to the segment. For p (3, 4),
// a (0, 0), b (2, 0), t is 6 / 4, clamped to 1; the nearest point is (2, 0) and the result 1 + 16
// = 17. A segment of no length keeps t at 0 and measures to a.
float SegmentDistanceSq(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float lengthSq = ex * ex + ey * ey;
    float t = 0.0f;
    if (lengthSq > 0.0f)
        t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / lengthSq, 0.0f, 1.0f);
    const float dx = a.x + t * ex - p.x, dy = a.y + t * ey - p.y;
    return dx * dx + dy * dy;
}

// Whether the wind group differs bit for bit (a NaN that stays is no
// change, a sign of zero that flips is one).
bool WindChanged(const EnvSettings& a, const EnvSettings& b) {
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    return bits(a.windAzimuth) != bits(b.windAzimuth) ||
           bits(a.windElevation) != bits(b.windElevation) || bits(a.windGust) != bits(b.windGust) ||
           bits(a.windSpeed) != bits(b.windSpeed);
}

// Null for a null tag and for an index outside the zones. The sign is tested before the cast,
// which would turn a negative index into a huge one.
EnvZone* ZoneOfTag(CEnvironment* env, const EnvTag* tag) {
    if (tag && tag->index >= 0 && uint32_t(tag->index) < env->zones.Count())
        return env->zones[uint32_t(tag->index)];
    return nullptr;
}

// Ends a running display and puts back the global record that EnvFireworksStart saved, so anything
// written to that record meanwhile, such as an EnvFade into it, is lost. The sky key advances even
// when nothing was running.
void StopFireworks(CEnvironment* env) {
    if (EnvFireworks* fw = env->fireworks) {
        FireworksDestroy(fw->display);
        for (EnvName name : fw->particleTextures)
            EnvNameRelease(name);
        EnvNameRelease(fw->skyTexture);
        EnvNameRelease(fw->sound);
        delete fw;
        env->fireworks = nullptr;
        // The changed record gives up its own references first. The saved one then moves back
        // together with the references it holds, and savedGlobal is cleared so that they have a
        // single owner.
        EnvSettingsRelease(&env->global.settings);
        env->global.settings = env->savedGlobal;
        env->savedGlobal = EnvSettings{};
    }
    ++env->skyKey;
}

}  // namespace

// --- Name pool ------------------------------------------------------------------

EnvName EnvNameAddRef(const char16_t* name) {
    if (!name)
        return nullptr;
    THash<EnvNameEntry>& names = EnvNames();
    // A name the pool already holds comes back as the same pointer. EnvUpdate relies on this when
    // it compares texture names by pointer instead of by text.
    EnvNameEntry* entry = names.Find(name);
    if (!entry) {
        entry = new EnvNameEntry(name);
        names.Add(entry);
    }
    ++entry->refs;
    return entry->GetString();
}

void EnvNameRelease(EnvName name) {
    if (!name)
        return;
    // Looked up by text, so the string must still be alive here: a name may be released only as
    // often as it was referenced.
    EnvNameEntry* entry = EnvNames().Find(name);
    ASSERT_TEXT(entry && entry->refs > 0, "a released name holds a reference of the pool");
    if (--entry->refs == 0)
        delete entry;
}

uint32_t EnvNameRefs(const char16_t* name) {
    // Reads the pool directly rather than through EnvNames, so that merely asking does not create
    // it.
    if (!name || !s_env.names)
        return 0;
    const EnvNameEntry* entry = s_env.names->Find(name);
    return entry ? entry->refs : 0;
}

// To be called on a record that was just copied by assignment: the copy has the pointers but no
// references of its own. Each name is replaced by the pool's pointer for it, and null names stay
// null.
void EnvSettingsAddRef(EnvSettings* settings) {
    ForEachName(settings, [](EnvName* name) { *name = EnvNameAddRef(*name); });
}

void EnvSettingsRelease(EnvSettings* settings) {
    // Each field is nulled after its release, so releasing the same record again does nothing.
    ForEachName(settings, [](EnvName* name) {
        EnvNameRelease(*name);
        *name = nullptr;
    });
}

// Call once every environment has been freed, since their records hold names of the pool. The
// scale and the clock go back to their starting values, and the next use of a name builds a new
// pool.
void EnvShutdown() {
    if (s_env.names) {
        ASSERT_TEXT(s_env.names->IsEmpty(), "no environment holds a name at shutdown");
        delete s_env.names;
        s_env.names = nullptr;
    }
    s_env.candidates.Destroy();
    s_env.fogScale = 1.0f;
    s_env.windClock = 0.0f;
}

// --- Creation ---------------------------------------------------------------------

CEnvironment* EnvCreateDefault(const MapParams& params, TrnTerrain* terrain) {
    auto* env = new CEnvironment;
    // A plain copy is enough, because the default record has no names to reference.
    env->global.settings = ENV_DEFAULT_SETTINGS;
    // The zone cell limit is the only reason EnvInit refuses, and an environment without zones
    // covers no cells.
    const bool placed = EnvInit(env, params, terrain, nullptr);
    ASSERT_TEXT(placed, "no zones: nothing to refuse");
    return env;
}

CEnvironment* EnvCreate(const MapParams& params, uint32_t size, const uint8_t* data,
                        const char16_t* names, TrnTerrain* terrain, MapWater* water) {
    CEnvironment* env = EnvImport(size, data, names);
    if (env && !EnvInit(env, params, terrain, water)) {
        // EnvFree rather than EnvDestroy: this environment never reached the device, so the fog,
        // haze and post-processing in effect are left alone.
        EnvFree(env);
        return nullptr;
    }
    return env;
}

// Makes an environment ready for EnvUpdate: builds the zone partition, creates sky and clouds,
// numbers the zones and sends the first fog and haze. The cell limit is checked before the terrain
// or water is used; on false the caller still owns env and must free it.
bool EnvInit(CEnvironment* env, const MapParams& params, TrnTerrain* terrain, MapWater* water) {
    const MapRectF world = {params.x0, params.y0, params.x1, params.y1};
    // Queries hand back the objects that contain the entries. With this offset they are
    // EnvZonePart pointers, which is what EnvUpdate casts its candidates to.
    env->zonePartition.SetEntryOffset(offsetof(EnvZonePart, entry));
    env->zonePartition.Create(world, ENV_ZONE_PARTITION_TILES);
    // Counted in 64 bits before anything is inserted, so a map with huge zones is refused without
    // filling the partition. A zone spanning cells 2 to 5 by 1 to 3, ends excluded, adds 3 * 2 =
    // 6.
    uint64_t cells = 0;
    for (const EnvZone* zone : env->zones) {
        const float r = std::sqrt(zone->settings.outerRadiusSq);
        const PartitionRange range =
            env->zonePartition.GetCellRange(MapRectF{zone->settings.x - r, zone->settings.y - r,
                                                     zone->settings.x + r, zone->settings.y + r});
        if (!range.IsEmpty())
            cells += uint64_t(range.x1 - range.x0) * (range.y1 - range.y0);
    }
    if (cells > ENV_ZONE_CELLS_MAX) {
        LogMsg(LOG_ERROR, "EnvInit: the zones cover %llu partition cells (at most %u)",
               (unsigned long long)cells, ENV_ZONE_CELLS_MAX);
        return false;
    }
    env->terrain = terrain;
    env->water = water;
    env->windDir = {1, 0, 0};
    // Copies the name pointers without taking references: current borrows its names, and EnvFree
    // does not release them.
    env->current = env->global.settings;
    // Matches the scale that SendFog uses below, so the first update does not resend the fog for
    // the scale alone.
    env->fogScale = s_env.fogScale;
    env->waterReflect = 0;
    EnvLightInit(&env->light, world, env->global.settings.light);
    // A sky or cloud object the environment already has is kept.
    if (!env->sky)
        env->sky = EnvSkyCreate(env);
    if (!env->clouds)
        env->clouds = EnvCloudCreate(env, world);
    for (uint32_t i = 0; i < env->zones.Count(); ++i) {
        EnvZone* zone = env->zones[i];
        zone->index = int32_t(i);
        // The zone's values are cached in blend layout, so a frame need not gather them again.
        // Whoever changes a zone's settings must refresh this, as EnvFade does.
        GetBlend(zone->settings, zone->blend);
        // Polygon zones are entered by their circle too, so the outer radius decides in which
        // cells a zone can be found.
        env->zonePartition.InsertCircle(&zone->part, zone->settings.x, zone->settings.y,
                                        std::sqrt(zone->settings.outerRadiusSq));
    }
    // Remembered as already set, so EnvUpdate names the files to the water again only when the
    // blend picks other ones.
    env->waterInputs.patternTexture = env->global.settings.waterPatternTexture;
    env->waterInputs.perturbationTexture = env->global.settings.waterPerturbationTexture;
    if (water && env->waterInputs.patternTexture)
        MapWaterSetPatternFile(water, env->waterInputs.patternTexture);
    if (water && env->waterInputs.perturbationTexture)
        MapWaterSetPerturbationFile(water, env->waterInputs.perturbationTexture);
    EnvCloudBuildAlpha(env->clouds, terrain);
    SendFog(env->global.settings, env->fogScale);
    SendHaze(env->global.settings);
    return true;
}

void EnvDestroy(CEnvironment* env) {
    if (!env)
        return;
    // EnvFree releases the objects and names; the rest of this function clears what the
    // environment left on the device and in post-processing.
    EnvFree(env);
    if (HasDevice()) {
        GrDeviceSetFog(nullptr, 0, 0.0f, 0.0f);
        GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
    }
    PostProcReset();
}

void EnvFree(CEnvironment* env) {
    // Has to come before the global record is released: it restores the saved record, whose
    // references the release below then gives back.
    if (env->fireworks)
        StopFireworks(env);
    env->tags.DeleteAll();
    // The partition's entries lie inside the zones, so it is emptied before they are deleted.
    env->zonePartition.Clear();
    EnvSettingsRelease(&env->global.settings);
    for (EnvZone* zone : env->zones) {
        EnvSettingsRelease(&zone->settings);
        delete zone;
    }
    env->zones.Destroy();
    EnvSkyDestroy(env->sky);
    EnvCloudDestroy(env->clouds);
    EnvLightDestroy(&env->light);
    delete env;
}

void EnvCollectModels(CEnvironment* env, const Coord3f& eye, TArray<HGrModel>* models) {
    if (env->clouds)
        EnvCloudCollect(env->clouds, eye, models);
    // Uses the blended record of the latest EnvUpdate, or the global one before the first.
    if (env->sky)
        EnvSkyCollect(env->sky, env->current, models);
    if (env->fireworks)
        FireworksCollectModels(env->fireworks->display, models);
}

// --- The frame ----------------------------------------------------------------------

bool EnvZoneWeight(const EnvZone& zone, float x, float y, float* weight) {
    // False means the point is outside and leaves weight unwritten. Inside, the weight runs from 0
    // at the border to 1, by the polygon when the zone has one and otherwise by the two radii.
    const EnvSettings& s = zone.settings;
    const Coord2f p = {x, y};
    if (const uint32_t count = zone.polygon.Count()) {
        if (!PartitionPolygonContainsPoint(p, zone.polygon))
            return false;
        // No fade band: full weight everywhere inside, and no division by zero below.
        if (s.innerRadiusSq == 0.0f) {
            *weight = 1.0f;
            return true;
        }
        // The edge from the last vertex back to the first; the loop covers the others. With
        // innerRadiusSq 10000 a point 50 units from the nearest edge gets 2500 / 10000 = 0.25, and
        // from 100 units on the weight is 1.
        float nearest = SegmentDistanceSq(p, zone.polygon[count - 1], zone.polygon[0]);
        for (uint32_t i = 0; i + 1 < count; ++i)
            nearest = std::min(nearest, SegmentDistanceSq(p, zone.polygon[i], zone.polygon[i + 1]));
        *weight = std::min(nearest / s.innerRadiusSq, 1.0f);
        return true;
    }
    // The fade is linear in the squared distance. With radii 100 and 200, a point at 150 gets
    // (40000 - 22500) / 30000, about 0.58.
    const float dx = x - s.x, dy = y - s.y;
    const float d = dx * dx + dy * dy;
    // Written as a negated test so that a NaN distance counts as outside.
    if (!(d <= s.outerRadiusSq))
        return false;
    // Equal radii would divide 0 by 0 at exactly that distance: full weight.
    if (d < s.innerRadiusSq || s.outerRadiusSq <= s.innerRadiusSq) {
        *weight = 1.0f;
        return true;
    }
    *weight = (s.outerRadiusSq - d) / (s.outerRadiusSq - s.innerRadiusSq);
    return true;
}

// One frame: finds the zones around target, blends their records with the global one, and passes
// the result to post-processing, fog, wind, clouds, light, sky and water. Most of these are
// compared with the previous frame's record, so env->current may be replaced only at the very end.
void EnvUpdate(CEnvironment* env, MapWater* water, float seconds, const Coord3f& target,
               const Coord3f& viewDir) {
    if (env->fireworks) {
        env->fireworks->seconds += seconds;
        FireworksUpdate(env->fireworks->display, seconds, viewDir);
    }

    // Collect the zones of the cells around the target point.
    env->cloudSelection.Trim(0);
    env->skySelection.Trim(0);
    // One array serves all environments and keeps its storage between frames; its contents mean
    // nothing after this call.
    TArray<void*>& candidates = s_env.candidates;
    candidates.Trim(0);
    if (env->zones.Count()) {
        // The small box only picks partition cells. A zone found this way may still miss the
        // target, which EnvZoneWeight settles.
        const PartitionRange range = env->zonePartition.GetCellRange(MapRectF{
            target.x, target.y, target.x + ENV_ZONE_QUERY_SIZE, target.y + ENV_ZONE_QUERY_SIZE});
        if (!range.IsEmpty()) {
            env->zonePartition.QueryCells(range);
            env->zonePartition.CollectResults(&candidates);
        }
    }

    const EnvSettings& global = env->global.settings;
    alignas(16) float globalBlend[ENV_BLEND_VALUES];
    // Gathered anew each frame, unlike the zones' cached values, because fades and fireworks write
    // to the global record directly.
    GetBlend(global, globalBlend);
    alignas(16) float acc[ENV_BLEND_VALUES] = {};
    float weights[GROUPS] = {};
    int32_t cloudGlobalAt = -1, skyGlobalAt = -1;
    const EnvSettings* dominantCloud = &global;
    const EnvSettings* dominantSky = &global;
    const EnvSettings* dominantWater = &global;
    // Starts below any real weight, so a zone of weight 0 still beats the global record. A later
    // zone must be strictly heavier to take over; among equals the first found stays.
    float cloudWeight = -1.0f, skyWeight = -1.0f, waterWeight = -1.0f;
    float total = 0.0f;
    for (void* object : candidates) {
        const EnvZone& zone = *static_cast<EnvZonePart*>(object)->zone;
        float w;
        if (!EnvZoneWeight(zone, target.x, target.y, &w))
            continue;
        // A disabled zone adds nothing at all, so its share falls to the global record.
        if (zone.tag && (zone.tag->flags & ENV_TAG_DISABLED))
            continue;
        const EnvSettings& s = zone.settings;
        if ((s.flags & ENV_FLAG_CLOUDS) && w > cloudWeight) {
            dominantCloud = &s;
            cloudWeight = w;
        }
        if ((s.flags & ENV_FLAG_SKY) && w > skyWeight) {
            dominantSky = &s;
            skyWeight = w;
        }
        if ((s.flags & ENV_FLAG_WATER) && w > waterWeight) {
            dominantWater = &s;
            waterWeight = w;
        }
        // A zone that does not set the clouds still counts, but on the global record's entry. The
        // sky selection works the same way.
        AddSelection(&env->cloudSelection, (s.flags & ENV_FLAG_CLOUDS) ? zone.index : -1, w,
                     &cloudGlobalAt);
        AddSelection(&env->skySelection, (s.flags & ENV_FLAG_SKY) ? zone.index : -1, w,
                     &skyGlobalAt);
        // Counts every active zone, whichever groups it sets. AddGroups adds the same weight to
        // each group, using the global values where the zone has none.
        total += w;
        AddGroups(acc, weights, zone, globalBlend, w,
                  std::make_integer_sequence<uint32_t, GROUPS>());
    }

    // Starts as the global record, so fields outside the blended groups have a value. Its names
    // are borrowed, not referenced.
    EnvSettings c = global;
    // Makes each selection's weights sum to 1. Zones of 0.3 and 0.4 leave 0.3 to the global
    // record; zones of 0.8 and 0.7 are divided by 1.5 and the global record gets no extra share.
    if (total < 1.0f) {
        AddSelection(&env->cloudSelection, -1, 1.0f - total, &cloudGlobalAt);
        AddSelection(&env->skySelection, -1, 1.0f - total, &skyGlobalAt);
    } else {
        for (EnvSelection& entry : env->cloudSelection)
            entry.weight /= total;
        for (EnvSelection& entry : env->skySelection)
            entry.weight /= total;
    }
    for (uint32_t g = 0; g < GROUPS; ++g) {
        float* values = acc + GROUP_OFFSETS[g];
        const float* fill = globalBlend + GROUP_OFFSETS[g];
        // The global record fills what the zones leave below 1. A zone of weight 0.25 with fog end
        // 8000 over a global 16000 gives 2000 + 12000 = 14000. Above 1 there is no fill and the
        // division by sum averages the zones; as sum is about 1 or more, it cannot divide by zero.
        const float rest = weights[g] < 1.0f ? 1.0f - weights[g] : 0.0f;
        const float sum = weights[g] + rest;
        for (uint32_t i = 0; i < GROUP_VALUES[g]; ++i)
            values[i] = (values[i] + rest * fill[i]) / sum;
        GroupSet(g, values, &c);
    }

    // Groups taken whole from the dominant records.
    c.cloudOpacity = dominantCloud->cloudOpacity;
    // Texture names and modes cannot be averaged, so the heaviest zone that sets the group
    // supplies them, even at a small weight. The cloud numbers come from the same record as their
    // texture.
    c.cloudFade = dominantCloud->cloudFade;
    c.cloudAltitude = dominantCloud->cloudAltitude;
    c.cloudScale = dominantCloud->cloudScale;
    c.cloudSpeed = dominantCloud->cloudSpeed;
    c.cloudTexture = dominantCloud->cloudTexture;
    c.sunTexture = dominantSky->sunTexture;
    c.waterMode = dominantWater->waterMode;
    c.waterFlags = dominantWater->waterFlags;
    c.waterAltitude = dominantWater->waterAltitude;
    // A dominant water zone without a texture of its own takes the global record's.
    c.waterPatternTexture = dominantWater->waterPatternTexture ? dominantWater->waterPatternTexture
                                                               : global.waterPatternTexture;
    c.waterPerturbationTexture = dominantWater->waterPerturbationTexture
                                     ? dominantWater->waterPerturbationTexture
                                     : global.waterPerturbationTexture;

    // Post-processing inputs.
    PostProcSetBaseBloom(c.postLevel, false);
    const uint32_t tint = c.postTintColor.Argb();
    PostProcSetBaseTint(c.postTint, &tint, c.postSaturation);
    // After the base values are set, so that this step already works with the new frame's.
    PostProcUpdate(seconds);

    // Fog and haze, on change.
    const EnvSettings& old = env->current;
    // old refers to env->current, which still holds the previous frame's record here. A changed
    // scale alone also resends the fog.
    if (s_env.fogScale != env->fogScale || !(c.fogColor == old.fogColor) ||
        c.fogStart != old.fogStart || c.fogEnd != old.fogEnd)
        SendFog(c, s_env.fogScale);
    if (c.hazeStart != old.hazeStart || c.hazeEnd != old.hazeEnd)
        SendHaze(c);

    // Wind, when it gusts or changed.
    if (c.windGust > 0.0f || WindChanged(c, old)) {
        s_env.windClock += seconds;
        const float t = s_env.windClock;
        // Two sines of different speed trace a wandering direction in the ground plane; r scales
        // it to length 1, or to nothing when both are zero.
        const float s1 = std::sin(3.223f * t + 0.1243123f), s2 = std::sin(2.223f * t);
        const float gustLength = std::sqrt(s1 * s1 + s2 * s2);
        const float r = gustLength > 0.0f ? 1.0f / gustLength : 0.0f;
        // Azimuth and elevation to a unit vector: both 0 give (1, 0, 0), the direction EnvInit
        // starts with.
        const Coord3f d = {std::cos(c.windAzimuth) * std::cos(c.windElevation),
                           std::sin(c.windAzimuth) * std::cos(c.windElevation),
                           std::sin(c.windElevation)};
        // The steady direction, without the gust, is what clouds and water get; only the model
        // wind swings.
        env->windDir = d;
        // Moves from the steady direction towards the gust by windGust: 0 keeps the steady one, 1
        // is the gust alone, which has no vertical part.
        const Coord3f w = {d.x + c.windGust * (s2 * r - d.x), d.y + c.windGust * (s1 * r - d.y),
                           d.z + c.windGust * (0.0f - d.z)};
        const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        // A gust can cancel the direction: the model wind then stays as it was.
        if (length > 1e-6f) {
            // Restores the length to windSpeed, since mixing two directions shortens the vector.
            // Gusts thus turn the wind but do not change its strength.
            const float scale = c.windSpeed / length;
            ModelSetWind(Coord3f{w.x * scale, w.y * scale, w.z * scale});
        }
    }

    if (env->clouds)
        EnvCloudUpdate(env->clouds, seconds, env->windDir);
    // Runs ahead of the water, which takes env->light.sunDir further down.
    EnvLightUpdate(&env->light, viewDir, old.light, c.light);
    if (env->sky)
        EnvSkyUpdate(env->sky, seconds, c, old);

    // What the water takes this frame.
    EnvWaterInputs& in = env->waterInputs;
    // Comparing pointers is enough because names come from the pool, where equal names share one
    // string.
    if (c.waterPatternTexture != in.patternTexture ||
        c.waterPerturbationTexture != in.perturbationTexture) {
        if (water && c.waterPatternTexture != in.patternTexture)
            MapWaterSetPatternFile(water, c.waterPatternTexture ? c.waterPatternTexture : u"");
        if (water && c.waterPerturbationTexture != in.perturbationTexture)
            MapWaterSetPerturbationFile(
                water, c.waterPerturbationTexture ? c.waterPerturbationTexture : u"");
        in.patternTexture = c.waterPatternTexture;
        in.perturbationTexture = c.waterPerturbationTexture;
        ++in.textureChanges;
    }
    in.altitude = c.waterAltitude;
    in.radius = ENV_WATER_RADIUS;
    std::memcpy(in.values, c.water, sizeof(in.values));
    Coord2f windDir2 = {env->windDir.x, env->windDir.y};
    MathNormalize2d(&windDir2, windDir2);
    in.windDir = windDir2;
    in.absorptionColor = c.waterAbsorptionColor;
    in.surfaceColor = c.waterSurfaceColor;
    // Scaled in b, g, r order and clamped on conversion: a channel of 200 at intensity 1.5 becomes
    // 255, not 300. The alpha byte is then forced to full.
    const float sunChannels[3] = {c.light.sunColor.b * c.light.sunIntensity,
                                  c.light.sunColor.g * c.light.sunIntensity,
                                  c.light.sunColor.r * c.light.sunIntensity};
    in.lightColor = 0xFF000000u | (EnvColorFromFloats(sunChannels).Argb() & 0xFFFFFF);
    env->water = water;
    if (water) {
        static_assert(
            offsetof(MapWaterParams, specularSize) - offsetof(MapWaterParams, waveAmplitude) ==
                (ENV_WATER_VALUES - 1) * sizeof(float),
            "the nine values lie in the settings record's order");
        MapWaterParams params;
        params.altitude = in.altitude;
        params.radius = in.radius;
        // Fills nine consecutive fields, from waveAmplitude to specularSize, in one copy; the
        // assertion above breaks the build if fields are added or removed between them.
        std::memcpy(&params.waveAmplitude, in.values, sizeof(in.values));
        params.windDirX = in.windDir.x;
        params.windDirY = in.windDir.y;
        params.absorptionColor = in.absorptionColor;
        params.surfaceColor = in.surfaceColor;
        MapWaterUpdate(water, seconds, target, env->light.sunDir, in.lightColor, params,
                       &env->waterReflect);
    }

    // Last, because old has been reading this record throughout the function.
    env->current = c;
    env->fogScale = s_env.fogScale;
}

// --- Tags, fades and fireworks ----------------------------------------------------

void EnvFade(CEnvironment* env, uint32_t destTag, uint32_t sourceTag, float) {
    // Copies the source zone's look over the destination record in place; the blend picks it up at
    // the next EnvUpdate. An unknown source, or one that is no zone, changes nothing but the log.
    const EnvTag* source = env->tags.Find(sourceTag);
    if (!source) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", sourceTag);
        return;
    }
    // Tags come from server messages: a source must be a zone.
    EnvZone* sourceZone = ZoneOfTag(env, source);
    if (!sourceZone) {
        LogMsg(LOG_ERROR, "EnvFade() tagged environment %u is not a zone (index %d)", sourceTag,
               source->index);
        return;
    }
    const EnvTag* dest = env->tags.Find(destTag);
    if (dest != source) {
        EnvZone* destZone = ZoneOfTag(env, dest);
        // A destination tag that is unknown or has no zone means the global record.
        EnvSettings& to = destZone ? destZone->settings : env->global.settings;
        EnvSettings from = sourceZone->settings;
        // The copy takes its references before the old record drops its own. A name both use then
        // never falls to zero, even when two tags point at the same zone.
        EnvSettingsAddRef(&from);
        EnvSettingsRelease(&to);
        // The destination keeps its place, radii and group flags. The partition was filled from
        // the place and outer radius and is not rebuilt here, so they must not change.
        from.x = to.x;
        from.y = to.y;
        from.innerRadiusSq = to.innerRadiusSq;
        from.outerRadiusSq = to.outerRadiusSq;
        from.flags = to.flags;
        // Hands over the references taken above; from is not released afterwards.
        to = from;
        // The cached blend values still hold the old look. The global record has no such cache.
        if (destZone)
            GetBlend(to, destZone->blend);
    }
    ++env->cloudKey;
    ++env->skyKey;
}

void EnvFireworksStart(CEnvironment* env, const char16_t* const particleTextures[4],
                       const char16_t* skyTexture, const char16_t* sound, uint32_t palette) {
    // A second start is ignored while one runs. Otherwise the changed global record would be saved
    // over the original.
    if (env->fireworks)
        return;
    auto* fw = new EnvFireworks{};
    for (uint32_t i = 0; i < 4; ++i)
        fw->particleTextures[i] = EnvNameAddRef(particleTextures[i]);
    fw->skyTexture = EnvNameAddRef(skyTexture);
    if (env->sky)
        EnvSkyPreload(env->sky, fw->skyTexture);
    fw->sound = EnvNameAddRef(sound);
    fw->palette = palette;
    // The display draws from the thread's property context: a thread without
    // one, or whose context holds no random source (a conversion, a test of
    // the records), keeps the record alone.
    const PropContext* props = PropContextGet();
    if (props && props != PROP_CONTEXT_FORBIDDEN && props->slot[PROP_SLOT_RANDOM])
        fw->display = FireworksCreate(fw->particleTextures, fw->sound, palette);
    env->fireworks = fw;

    // Saved before the first change and given references of its own, so the live record can drop
    // names freely. StopFireworks moves it back.
    env->savedGlobal = env->global.settings;
    EnvSettingsAddRef(&env->savedGlobal);
    EnvSettings& g = env->global.settings;
    // The changes go into the global record and reach the screen through the normal blend, so a
    // zone that sets one of these groups still overrides them there.
    g.light.ambientIntensity = 0.2f;
    g.light.sunIntensity = 0.896094f;
    g.sunSize = 0.0f;
    g.light.ambientColor = {0x76, 0x74, 0x69};
    g.skyHazeDistance = 1.0f;
    g.light.sunColor = {0xFF, 0x7F, 0x76};
    g.fogColor = {0, 0, 0};
    g.postLevel = 0.6f;
    // Clears the two upper layers; layer 0 is dealt with below, as it may keep its texture.
    for (uint32_t i = 1; i < 3; ++i) {
        EnvNameRelease(g.skyTexture[i]);
        g.skyTexture[i] = nullptr;
    }
    // The night sky the sky preloaded above is the global record's own
    // layer while they run; without one the record keeps its sky.
    if (fw->skyTexture) {
        EnvNameRelease(g.skyTexture[0]);
        g.skyTexture[0] = EnvNameAddRef(fw->skyTexture);
    }
    ++env->skyKey;
}

void EnvFireworksStop(CEnvironment* env) {
    StopFireworks(env);
}

// --- Getters ------------------------------------------------------------------------

void EnvSetFogScale(float scale) {
    // Written so that a NaN also ends at the minimum. The device sees the new scale at the next
    // EnvUpdate.
    s_env.fogScale = scale >= ENV_FOG_SCALE_MIN ? scale : ENV_FOG_SCALE_MIN;
}

float EnvGetFogScale() {
    return s_env.fogScale;
}

float EnvGetFogDistance(const CEnvironment* env) {
    // Uses the scale last applied to this environment, not the one last requested. With a fog end
    // of 10000, scale 0.5 gives 5000 and scale 2 gives 10000 * 2.5 = 25000: above 1, half a fog
    // end is added.
    const float s = env->fogScale, e = env->current.fogEnd;
    return s > 1.0f ? e * (s + 0.5f) : e * s;
}

void EnvGetFogColor(EnvColor* color, const CEnvironment* env) {
    *color = env->current.fogColor;
}

void EnvGetLight(const CEnvironment* env, EnvLightGroup* light) {
    *light = env->current.light;
}

// The global record's light, without the zones around the viewer; while fireworks run it includes
// their changes.
void EnvGetMapLight(const CEnvironment* env, EnvLightGroup* light) {
    *light = env->global.settings.light;
}

void EnvGetSunDirection(Coord3f* direction, const CEnvironment* env) {
    *direction = env->light.sunDir;
}

float EnvGetWaterAltitude(const CEnvironment* env) {
    return env->current.waterAltitude;
}

uint32_t EnvGetWaterFlags(const CEnvironment* env) {
    return env->current.waterFlags;
}

uint32_t EnvGetWaterMode(const CEnvironment* env) {
    return env->current.waterMode;
}

// Written by MapWaterUpdate; 0 until the first update that has water, and the last value is kept
// in frames without any.
uint32_t EnvGetWaterReflect(const CEnvironment* env) {
    return env->waterReflect;
}

float EnvGetWindStrength(const CEnvironment* env) {
    return env->current.windSpeed / ENV_WIND_STRENGTH_SCALE;
}
