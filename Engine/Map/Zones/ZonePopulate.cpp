/*
 * Generates the props of one chunk on demand, stores them in the chunk's slot and, in output mode,
 * appends their placements to an array. ZoneSetPopulateChunk gathers the zones that reach the
 * chunk with their layers of its level, then offers the free candidate points to each layer in
 * turn; a point must pass the density draw, the zone and spacing tests and the ground tests before
 * ZonePlace builds its prop. The helpers share one random source, so an added or moved draw
 * changes what follows it in that layer. Spacing reads the slots of coarser levels, so those have
 * to be filled first.
 */
#include "Engine/Map/Zones/ZonePopulate.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Zones/Zones.h"

#include <cmath>

// Row 0 is the game's; rows 1-15 are 240 draws of CRandom(0x47524153)'s
// GetFloat in order, cut to four decimals.
const float ZONE_NOISE_TABLE[256] = {
    0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f,
    0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f, 0.4915f, 0.7043f, 0.6173f, 0.4515f,
    0.8203f, 0.4300f, 0.5162f, 0.4559f, 0.0033f, 0.8423f, 0.3870f, 0.8579f, 0.2310f, 0.8784f,
    0.8715f, 0.0132f, 0.6882f, 0.6815f, 0.1622f, 0.0656f, 0.6781f, 0.5859f, 0.4282f, 0.5308f,
    0.4559f, 0.6203f, 0.1531f, 0.7187f, 0.3707f, 0.5509f, 0.2420f, 0.9878f, 0.1395f, 0.0733f,
    0.1867f, 0.3192f, 0.8578f, 0.2374f, 0.3246f, 0.1807f, 0.3267f, 0.5533f, 0.7709f, 0.6780f,
    0.7161f, 0.2331f, 0.0902f, 0.7643f, 0.9855f, 0.0538f, 0.8064f, 0.8528f, 0.0847f, 0.9809f,
    0.7427f, 0.7368f, 0.9052f, 0.0424f, 0.5580f, 0.9666f, 0.7499f, 0.4047f, 0.1477f, 0.1621f,
    0.3691f, 0.2619f, 0.3526f, 0.7369f, 0.1515f, 0.3523f, 0.8760f, 0.4697f, 0.3256f, 0.2351f,
    0.5993f, 0.2391f, 0.4790f, 0.5224f, 0.1277f, 0.4795f, 0.7357f, 0.2261f, 0.9805f, 0.5042f,
    0.9005f, 0.8573f, 0.2136f, 0.3468f, 0.6073f, 0.9371f, 0.7112f, 0.1963f, 0.4775f, 0.0967f,
    0.6717f, 0.5235f, 0.1922f, 0.7875f, 0.9543f, 0.1669f, 0.7298f, 0.6334f, 0.5110f, 0.3660f,
    0.6814f, 0.5832f, 0.1558f, 0.4360f, 0.7678f, 0.6152f, 0.5840f, 0.2080f, 0.7489f, 0.0715f,
    0.0389f, 0.1212f, 0.3290f, 0.5458f, 0.7311f, 0.4560f, 0.2168f, 0.1071f, 0.4836f, 0.2884f,
    0.3218f, 0.2530f, 0.0936f, 0.2779f, 0.0508f, 0.5980f, 0.5835f, 0.9723f, 0.6858f, 0.7522f,
    0.3638f, 0.5882f, 0.7035f, 0.0464f, 0.1991f, 0.5959f, 0.7364f, 0.2466f, 0.7796f, 0.0272f,
    0.1398f, 0.5106f, 0.2792f, 0.8055f, 0.0892f, 0.8091f, 0.5445f, 0.7063f, 0.1298f, 0.5370f,
    0.0422f, 0.5395f, 0.3237f, 0.0828f, 0.0406f, 0.9463f, 0.0217f, 0.5565f, 0.5496f, 0.4565f,
    0.8912f, 0.7313f, 0.3346f, 0.3539f, 0.5754f, 0.8052f, 0.0470f, 0.2642f, 0.5837f, 0.2229f,
    0.1100f, 0.5210f, 0.2506f, 0.1221f, 0.0436f, 0.0373f, 0.8522f, 0.1271f, 0.0748f, 0.1713f,
    0.6819f, 0.4396f, 0.2372f, 0.1420f, 0.8947f, 0.9631f, 0.2976f, 0.5285f, 0.5932f, 0.7139f,
    0.6104f, 0.3790f, 0.0596f, 0.5077f, 0.9439f, 0.1547f, 0.7909f, 0.2749f, 0.8065f, 0.6342f,
    0.8644f, 0.4538f, 0.5154f, 0.1644f, 0.1713f, 0.1587f, 0.3007f, 0.1793f, 0.9954f, 0.3445f,
    0.9104f, 0.0772f, 0.6946f, 0.3864f, 0.6342f, 0.0423f, 0.3242f, 0.5946f, 0.3785f, 0.9860f,
    0.2822f, 0.1489f, 0.2162f, 0.6959f, 0.8519f, 0.4973f, 0.5439f, 0.2015f, 0.5931f, 0.9163f,
    0.3781f, 0.8563f, 0.3344f, 0.3919f, 0.8570f, 0.9892f,
};

namespace {

// Lower corners, as fractions of the chunk side, of five squares 0.4 of a side wide that do not
// overlap, even with those of neighbouring chunks. Square 0 reaches y = 1.2 and square 1 reaches x
// = 1.2, so their props can stand in the next chunk; ZoneCoarserClear depends on exactly that.
constexpr float kZoneCandidates[ZONE_SLOTS_PER_CHUNK][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
constexpr float kZoneTwoPi = 6.28318530717958647692f;
// Bits of the ZonePointTests result: the first drops the candidate, the second is just passed on
// to the model.
constexpr uint32_t kZoneReject = 2;
constexpr uint32_t kZoneShaded = 1;

// Marks a chunk as already written to the output. The shifted cx and cy share bits 24 to 31, so
// keys are distinct as long as cy fits in 24 signed bits.
uint64_t ZoneOutputKey(uint32_t level, int32_t cx, int32_t cy) {
    return (uint64_t(level) << 56) ^ (uint64_t(uint32_t(cx)) << 24) ^ uint64_t(uint32_t(cy));
}

// The factor on a layer's density; the caller skips the candidate when it is above 1. Pattern 0
// takes a draw for each candidate, the others take none. Patterns 1 to 3 depend on chunk and seed
// alone, so all candidates of a chunk get the same value and the layer can drop out of the chunk
// as a whole.
float ZonePatternValue(ZonePopulator* pop, const IZones::Layer& layer, int32_t cx, int32_t cy,
                       uint32_t seed) {
    switch (layer.pattern) {
        case 0:
            return pop->random.GetFloat();
        case 1:
            return ZoneNoise(cx, cy, seed, 0.5f) + ZoneNoise(cx, cy, seed, 0.125f);
        case 2:
            // Noise 0.4 gives 0.8 and thins the layer a little; noise 0.6 gives 1.2 and leaves the
            // chunk bare. Pattern 3 has its limit at noise 0.4 instead of 0.5.
            return 2.0f * ZoneNoise(cx, cy, seed, 0.5f);
        case 3:
            return 2.5f * ZoneNoise(cx, cy, seed, 0.5f);
        default:
            return 1.0f;
    }
}

// Compares squares to spare the root. The coarser prop counts with its layer's clearance, the new
// one with its own spacing: with 30 and 10, a distance of 39 is too close and exactly 40 is
// allowed.
bool ZoneTooClose(const IZones::Prop& prop, float px, float py, float s) {
    const float dx = px - prop.position.x;
    const float dy = py - prop.position.y;
    const float r = prop.layer->clearance + s;
    return dx * dx + dy * dy < r * r;
}

// True when no prop of a coarser level lies too close to (px, py).
bool ZoneCoarserClear(ZonePopulator* pop, uint32_t level, int32_t cx, int32_t cy, float px,
                      float py, float s) {
    const MapRectF& world = pop->set->m_world;
    for (uint32_t l = level + 1; l < ZONE_LEVEL_COUNT; ++l) {
        // The quarter of the parent chunk that holds this one, taken before the shift loses the
        // low bits. Chunk (5, 2) is in quarter 1, lower right, of parent (2, 1).
        const uint32_t q = uint32_t(cx & 1) + 2 * uint32_t(cy & 1);
        cx >>= 1;  // floor division of the two's-complement value
        cy >>= 1;
        uint32_t count = 0, mask = 0;
        const IZones::Prop* props = pop->slots->GetSlot(l, cx, cy, &count, &mask);
        for (uint32_t i = 0; i < count; ++i)
            if (ZoneTooClose(props[i], px, py, s))
                return false;
        const float side = float(96u << l);
        // Candidate 0 of the chunk below can stand up to 0.2 of a side past its top edge, in the
        // right half, which is this quarter. The floor keeps the lookup from going below the
        // world.
        if (q == 1 && cy - 1 >= int32_t(std::floor(world.y0 / side))) {
            props = pop->slots->GetSlot(l, cx, cy - 1, &count, &mask);
            if ((mask & 1) && count > 0 && ZoneTooClose(props[0], px, py, s))
                return false;
        } else if (q == 0 && cx - 1 >= int32_t(std::floor(world.x0 / side))) {
            // Candidate 1 of the chunk to the left can stand past its right edge in the same way
            // and reach the lower left quarter.
            props = pop->slots->GetSlot(l, cx - 1, cy, &count, &mask);
            if (mask & 2) {
                const uint32_t i = (mask & 1) ? 1 : 0;
                if (i < count && ZoneTooClose(props[i], px, py, s))
                    return false;
            }
        }
    }
    return true;
}

// Tests the ground around a candidate, stopping at the first failure. The normal stays zero unless
// a slope test had to fetch it, and ZoneOrient takes z = 0 as the sign to fetch it itself.
uint32_t ZonePointTests(ZonePopulator* pop, float px, float py, float s, float h, uint32_t flags,
                        Coord3f* normal) {
    const MapRectF& w = pop->set->m_world;
    *normal = {0.0f, 0.0f, 0.0f};
    // The upper edges are excluded, so a point on x1 or y1 is rejected.
    if (!(w.x0 <= px && px < w.x1 && w.y0 <= py && py < w.y1))
        return kZoneReject;
    const TrnTerrain* terrain = pop->set->m_terrain;
    if (!terrain || !terrain->mapMgr)
        return 0;
    // The tiles under the spacing square plus one more column to the right and one more row
    // towards lower y, since rows count down from y1. With tx0 = 0, px = 200 and s = 10 the range
    // is 190 to 306, columns 1 to 3.
    const float fx0 = std::max(w.x0, px - s), fx1 = std::min(w.x1, px + s + 96.0f);
    const float fy0 = std::max(w.y0, py - s - 96.0f), fy1 = std::min(w.y1, py + s);
    const float tx0 = terrain->rect.x0, ty1 = terrain->rect.y1;
    int64_t c0 = int64_t(std::floor((fx0 - tx0) / 96.0f));
    int64_t c1 = int64_t(std::ceil((fx1 - tx0) / 96.0f));
    int64_t r0 = int64_t(std::floor((ty1 - fy1) / 96.0f));
    int64_t r1 = int64_t(std::ceil((ty1 - fy0) / 96.0f));
    c0 = std::max<int64_t>(c0, 0);
    r0 = std::max<int64_t>(r0, 0);
    c1 = std::min<int64_t>(c1, terrain->dims.x);
    r1 = std::min<int64_t>(r1, terrain->dims.y);
    // With no terrain tile in reach the candidate passes without the tile, height and slope tests.
    if (c0 >= c1 || r0 >= r1)
        return 0;
    const TrnMap& map = *terrain->mapMgr;
    uint32_t typeCount = 0;
    const uint32_t* typeFlags = TrnMapGetTileFlagTable(terrain, &typeCount);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t c = c0; c < c1; ++c) {
            const uint32_t type = map.tileIds.At(uint32_t(c), uint32_t(r));
            ASSERT_TEXT(type < typeCount, "a tile type below the type count (the import checks)");
            const uint32_t tf = typeFlags[type];
            // A single tile with flag 0x2 in the range is enough to reject, unless the model
            // allows it; the test below needs flag 0x40 on every tile of the range.
            if ((tf & 0x2) && !(flags & ZONE_MF_ON_TILE_FLAG_2))
                return kZoneReject;
            if ((flags & ZONE_MF_ONLY_TILE_FLAG_40) && !(tf & 0x40))
                return kZoneReject;
        }
    // Heights grow downwards here, as the up vector (0, 0, -1) shows. With zone height 0 an
    // unflagged model needs all heights at -16 or less, a model at or below the zone needs 0 or
    // more, and a deep one 120 or more.
    if (!(flags & ZONE_MF_NO_HEIGHT_TEST))
        for (int64_t r = r0; r < r1; ++r)
            for (int64_t c = c0; c < c1; ++c) {
                const float z = map.heights.At(uint32_t(c), uint32_t(r));
                if (flags & ZONE_MF_DEEP_BELOW_ZONE) {
                    if (z < h + 120.0f)
                        return kZoneReject;
                } else if (flags & (ZONE_MF_AT_ZONE_HEIGHT | ZONE_MF_BELOW_ZONE)) {
                    if (z < h)
                        return kZoneReject;
                } else if (z > h - 16.0f) {
                    return kZoneReject;
                }
            }
    if (flags & ZONE_MF_GENTLE) {
        const Coord3f n = TrnQueryNormalAtPoint(terrain, px, py);
        *normal = n;
        // Passes when the vertical part of the normal is at least 1.73 times the horizontal part,
        // a slope of up to about 30 degrees. Squaring makes the sign of z irrelevant. The steep
        // test below is the counterpart, from about 60 degrees up.
        if (n.z * n.z < (n.x * n.x + n.y * n.y) * 2.9929001f)
            return kZoneReject;
    } else if (flags & ZONE_MF_STEEP) {
        const Coord3f n = TrnQueryNormalAtPoint(terrain, px, py);
        *normal = n;
        if ((n.x * n.x + n.y * n.y) * 0.332929f < n.z * n.z)
            return kZoneReject;
    }
    if (s <= 76.8f && TrnQueryTexAlphaIsFull(terrain, px, py))
        return kZoneShaded;
    return 0;
}

// Not normalised, and zero for parallel or zero vectors, which ZoneOrient checks before
// normalising.
Coord3f ZoneCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void ZoneOrientPlain(float a, IZones::Prop* prop) {
    prop->up = {0.0f, 0.0f, -1.0f};
    // An angle of exactly 0 faces +y, where the formula would give +x.
    prop->forward = a == 0.0f ? Coord3f{0.0f, 1.0f, 0.0f} : Coord3f{std::cos(a), std::sin(a), 0.0f};
}

// Turns the drawn angle and the ground normal into the prop's axes. Without a tilt or steep flag
// the prop stands upright; steep is handled before tilt, so it wins when both are set.
void ZoneOrient(ZonePopulator* pop, float a, uint32_t flags, Coord3f n, IZones::Prop* prop) {
    if (!(flags & (ZONE_MF_TILT | ZONE_MF_STEEP | ZONE_MF_TILT_PARTLY))) {
        ZoneOrientPlain(a, prop);
        return;
    }
    if (n.z == 0.0f && pop->set->m_terrain)
        n = TrnQueryNormalAtPoint(pop->set->m_terrain, prop->position.x, prop->position.y);
    if (flags & ZONE_MF_STEEP) {
        if (n.x != 0.0f || n.y != 0.0f) {
            // A prop on a steep face stays upright and faces along the horizontal part of the
            // normal, so the drawn angle has no effect.
            Coord3f f{n.x, n.y, 0.0f};
            MathNormalizeFast(&f);
            prop->forward = f;
            prop->up = {0.0f, 0.0f, -1.0f};
        } else {
            ZoneOrientPlain(a, prop);
        }
        return;
    }
    if (!(flags & ZONE_MF_TILT)) {
        // Leans 35 percent towards the normal and 65 percent towards upright. Normal (0.6, 0,
        // -0.8), a lean of 37 degrees, becomes (0.21, 0, -0.93) before normalising, a lean of
        // about 13 degrees.
        n = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
        MathNormalizeFast(&n);
    }
    const Coord3f v{std::cos(a), std::sin(a), 0.0f};
    Coord3f r = ZoneCross(n, v);
    if (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f) {
        ZoneOrientPlain(a, prop);
        return;
    }
    MathNormalizeFast(&r);
    Coord3f f = ZoneCross(r, n);
    MathNormalizeFast(&f);
    // The results are read across the three axes: forward takes their y parts and up their z
    // parts. On level ground, normal (0, 0, -1), angle 0 gives forward (0, -1, 0) and up (0, 0,
    // -1).
    prop->forward = {f.y, r.y, n.y};
    prop->up = {f.z, r.z, n.z};
}

// Fills every field of the prop, then creates its model or appends its placement. The draws are
// the angle and, from level 1 up, the scale.
void ZonePlace(ZonePopulator* pop, const IZones::Zone& zone, const IZones::Layer& layer, uint32_t i,
               float px, float py, const Coord3f& normal, bool shaded, bool done,
               IZones::Prop* prop) {
    const uint32_t flags = layer.modelFlags[i];
    prop->mipLevel = uint8_t(layer.level);
    prop->modelIndex = uint8_t(i);
    prop->holdTime = ZONE_PROP_HOLD_TIME;
    prop->opacity = 1.0f;
    prop->layer = &layer;
    prop->animFrame = UINT32_MAX;
    prop->scale = 1.0f;
    prop->model = 0;
    prop->position = {px, py, 0.0f};
    if (flags & ZONE_MF_AT_ZONE_HEIGHT) {
        prop->position.z = zone.height;
    } else if (pop->set->m_terrain) {
        float z = 0.0f;
        TrnQueryAltitude(pop->set->m_terrain, TrnCircle{px, py, 0.0f}, &z, nullptr);
        prop->position.z = z;
    }
    // Level 0 ends here, with no scale draw, opacity, created model or output. Its records are
    // cluster models, so the cast differs from the one further down.
    if (layer.level == 0) {
        ZoneOrient(pop, pop->random.GetFloat() * kZoneTwoPi, flags, normal, prop);
        prop->model = layer.modelRecords[i]
                          ? reinterpret_cast<IZones::ClusterModel*>(layer.modelRecords[i])->index
                          : 0;
        return;
    }
    ZoneOrient(pop, pop->random.GetFloat() * kZoneTwoPi, flags, normal, prop);
    // A layer scale of 0 takes no draw. Otherwise the result is rounded to steps of 0.004: layer
    // scale 0.2 and draw 0.75 give m = 1.5 and scale 1.1. With the scale-down flag m stays at or
    // below 1, so the prop is not enlarged.
    if (layer.scale != 0.0f) {
        const float r = pop->random.GetFloat();
        const float m = (flags & ZONE_MF_SCALE_DOWN_ONLY) ? r : 2.0f * r;
        prop->scale = std::round(((m - 1.0f) * layer.scale + 1.0f) * 250.0f) * 0.004f;
    }
    // The opacity and the model come last because both calls receive the prop and need its place,
    // axes and scale.
    if (pop->slots)
        prop->opacity = pop->slots->InitOpacity(*prop);
    if (!pop->output) {
        if (pop->slots)
            prop->model =
                pop->slots->CreateModel(*prop, layer.modelNames[i], shaded, layer.modelDist[i]);
        return;
    }
    // A chunk that was already written still gets its props for the slot, but its placements are
    // not appended again.
    if (done || (flags & ZONE_MF_NOT_OUTPUT))
        return;
    const auto* record = reinterpret_cast<const IZones::Model*>(layer.modelRecords[i]);
    const float radius = prop->scale * (record ? record->radius : 0.0f);
    if (radius != 0.0f || !pop->skipZeroRadius)
        pop->output->Add(ZonePlacement{layer.modelNames[i], prop->position, prop->forward, prop->up,
                                       radius, prop->scale});
}

}  // namespace

// Bilinear interpolation between four table entries; the table repeats every 16 steps. If cx ^
// seed is 5, scale 0.5 gives u = 2.5, halfway between columns 2 and 3.
float ZoneNoise(int32_t cx, int32_t cy, uint32_t seed, float s) {
    const float u = float(int32_t(uint32_t(cx) ^ seed)) * s;
    const float v = float(int32_t(uint32_t(cy) ^ seed)) * s;
    const float x0 = std::floor(u), y0 = std::floor(v);
    const float fx = u - x0, fy = v - y0;
    // The step through int64_t keeps negative values defined: -1 wraps to column 15.
    const uint32_t ix = uint32_t(int64_t(x0)), iy = uint32_t(int64_t(y0));
    const float a = ZONE_NOISE_TABLE[(ix & 15) + 16 * (iy & 15)];
    const float b = ZONE_NOISE_TABLE[((ix + 1) & 15) + 16 * (iy & 15)];
    const float c = ZONE_NOISE_TABLE[(ix & 15) + 16 * ((iy + 1) & 15)];
    const float d = ZONE_NOISE_TABLE[((ix + 1) & 15) + 16 * ((iy + 1) & 15)];
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

void ZoneSetSetOutput(ZonePopulator* populator, TArray<ZonePlacement>* output,
                      bool skipZeroRadius) {
    populator->output = output;
    populator->skipZeroRadius = output ? skipZeroRadius : false;
    // Forgetting the written chunks lets a later output run append them anew. Switching straight
    // from one array to another keeps the record.
    if (!output)
        populator->outputChunks.clear();
}

void ZoneSetPopulateChunk(ZonePopulator* pop, uint32_t level, int32_t cx, int32_t cy) {
    ASSERT_TEXT(level < ZONE_LEVEL_COUNT, "level < ZONE_LEVEL_COUNT");
    // Both lists belong to the call in progress, so a slot callback must not populate another
    // chunk.
    ASSERT_TEXT(!pop->reusableZones.Count(), "!m_reusableZoneArray.Count()");
    ASSERT_TEXT(!pop->reusableLayers.Count(), "!m_reusableLayerArray.Count()");
    CZoneSet* set = pop->set;
    ZoneSetQueryChunk(set, level, cx, cy, &pop->reusableZones);
    for (IZones::Zone* zone : pop->reusableZones) {
        if (!zone->def)
            continue;
        const uint32_t c = ZoneCoverage(*set, *zone, level, cx, cy);
        if (!c)
            continue;
        for (uint32_t j = 0; j < zone->def->layerCount; ++j)
            if (zone->def->layers[j].level == level)
                pop->reusableLayers.Add({zone, &zone->def->layers[j], c});
    }
    if (pop->reusableLayers.Count()) {
        const float S = float(96u << level);
        const float x0 = float(cx) * S, y0 = float(cy) * S;
        // Shared by all layers: an earlier layer takes a point for good, and a point it fails to
        // fill stays open to the next. This also bounds count by the size of props.
        bool used[ZONE_SLOTS_PER_CHUNK] = {};
        IZones::Prop props[ZONE_SLOTS_PER_CHUNK];
        uint32_t count = 0;
        const uint64_t key = ZoneOutputKey(level, cx, cy);
        const bool done = pop->output && pop->outputChunks.count(key) != 0;
        for (const ZonePopulator::LayerEntry& e : pop->reusableLayers) {
            IZones::Layer& layer = *e.layer;
            if (layer.modelCount == 0 || layer.pattern > ZONE_PATTERN_MAX)
                continue;
            const uint32_t seed = e.zone->seed;
            // Reseeding for each layer frees its draws from those of the layers before it, apart
            // from the points they have used.
            pop->random.SetSeed(
                uint32_t(((((uint32_t(cx) << 4) ^ uint32_t(cy)) << 8 ^ level) << 12)) ^ seed);
            const float s = layer.spacing;
            // The jitter keeps the spacing s from each side of the candidate's square. At level 0
            // with s = 4 the range is 30.4, so dx runs from 4 to 34.4 within a square of 38.4.
            const float range = 0.4f * S - 2.0f * s;
            for (uint32_t k = 0; k < ZONE_SLOTS_PER_CHUNK; ++k) {
                if (used[k])
                    continue;
                const float E = ZonePatternValue(pop, layer, cx, cy, seed);
                if (E > 1.0f)
                    continue;
                if (pop->random.GetFloat() > layer.density * E)
                    continue;
                float dx, dy;
                if (layer.pattern == 4) {
                    dx = dy = range + s;
                } else {
                    dx = pop->random.GetFloat() * range + s;
                    dy = pop->random.GetFloat() * range + s;
                }
                const float px = x0 + kZoneCandidates[k][0] * S + dx;
                const float py = y0 + kZoneCandidates[k][1] * S + dy;
                // A chunk wholly inside the zone needs no disc test; elsewhere the whole spacing
                // disc has to lie inside.
                if (e.coverage != ZONE_CELL_INSIDE &&
                    !ZoneContainsDisc(set, *e.zone, Coord2f{px, py}, s))
                    continue;
                if (level <= 3 && pop->slots && !ZoneCoarserClear(pop, level, cx, cy, px, py, s))
                    continue;
                const float r = pop->random.GetFloat();
                // Takes the first model whose cumulative value reaches the draw; with 0.3 and 1.0,
                // a draw of 0.3 picks model 0 and 0.31 picks model 1. The last model is the
                // fallback when the values end below the draw.
                uint32_t i = layer.modelCount - 1;
                for (uint32_t m = 0; m < layer.modelCount; ++m)
                    if (r <= layer.cumProb[m]) {
                        i = m;
                        break;
                    }
                ASSERT_TEXT(i < 256, "modelIndex < 256 (definitions hold at most 256 a layer)");
                Coord3f normal;
                const uint32_t result =
                    ZonePointTests(pop, px, py, s, e.zone->height, layer.modelFlags[i], &normal);
                if (result & kZoneReject)
                    continue;
                // Records are looked up on first use and cached in the layer, so zones sharing the
                // definition share them. This must precede ZonePlace, which reads the record and
                // the distance limit.
                if (!layer.modelRecords[i] && pop->models) {
                    if (level == 0) {
                        layer.modelRecords[i] = reinterpret_cast<IZones::Model*>(
                            ZoneModelsFindCluster(*pop->models, layer.modelNames[i]));
                    } else {
                        IZones::Model* record =
                            ZoneModelsGetPlaced(pop->models, layer.modelNames[i]);
                        layer.modelRecords[i] = record;
                        layer.modelDist[i] = std::min(layer.fadeStart, record->viewDist);
                    }
                }
                ZonePlace(pop, *e.zone, layer, i, px, py, normal, (result & kZoneShaded) != 0, done,
                          &props[count]);
                ++count;
                used[k] = true;
            }
        }
        // Recorded even when no prop was placed.
        if (pop->output && !done)
            pop->outputChunks.insert(key);
        if (count > 0 && pop->slots) {
            uint32_t mask = 0;
            for (uint32_t k = 0; k < ZONE_SLOTS_PER_CHUNK; ++k)
                mask |= used[k] ? 1u << k : 0u;
            pop->slots->SetSlot(level, cx, cy, props, count, mask);
        }
    }
    // The asserts at the start of the next call require both lists to be empty.
    pop->reusableZones.Trim(0);
    pop->reusableLayers.Trim(0);
}
