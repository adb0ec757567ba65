// Model effect objects and material animation.
#include "Engine/Model/MdlEffectObj.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The world transform stack that the per-frame functions push, load and pop around emitter and
// streak work. A push without its pop would leave the caller's world transform replaced, and the
// lightning and streak code reads that transform to bring points back into local space.
constexpr uint32_t EffectObjW = GR_TRANSFORM_WORLD;
// Strides of the records as they lie in the file. The records are walked as raw bytes with
// MdlGet32 and F32, so these sizes and the offsets used below must agree with the file and not
// with a C++ struct.
constexpr uint32_t EFFECT_OBJ_CLOUD_BYTES = 88, EFFECT_OBJ_EMITTER_BYTES = 80;
constexpr uint32_t LIGHTNING_BYTES = 48, SOURCE_BYTES = 24, TARGET_BYTES = 16;
constexpr uint32_t STREAK_POINT_BYTES = 16, STREAK_BYTES = 84;
// There are 100000 ticks in a second: a dt of 1600 ticks becomes 0.016 s. File times and frame
// steps are in ticks, while the graphics core is given seconds.
constexpr float SECONDS_PER_TICK = 1e-5f;

// Copies the bytes because a record float need not be aligned; the cloth record, for example, has
// one at offset 13.
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
Coord3f Vec(const uint8_t* p) {
    return {F32(p), F32(p + 4), F32(p + 8)};
}
GrEffectMinMax Range(const uint8_t* p) {
    return {F32(p), F32(p + 4)};
}

// The bytes are in the order blue, green, red, alpha, so c[3] ends up in the top byte: {0x10,
// 0x20, 0x30, 0xFF} gives 0xFF302010.
uint32_t Pack(const uint8_t c[4]) {
    return uint32_t(c[3]) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
}

// The table of a 1-based row of a list block, or null.
const uint8_t* Row(const MdlBlock& lists, uint32_t row, uint32_t* count) {
    // Row 0 stands for no table. This path does not write *count, so a caller must go by the null
    // result or clear the count beforehand.
    if (!row || row > lists.count)
        return nullptr;
    // Row 3 reads record 2. A record is its key, its key count at 4, and from 8 the times followed
    // by the values; the returned pointer is at the first time.
    const uint8_t* record = lists.Record(row - 1);
    *count = MdlGet32(record + 4);
    // An empty table is reported as null, so code that gets a table may rely on at least one time
    // in it.
    return *count ? record + 8 : nullptr;
}

// The model clock within a table's span (0 for a table of one time).
int32_t ClockInSpan(const uint8_t* times, uint32_t count) {
    // The count must be at least 1, which Row ensures, or count - 1 would wrap. With times 0,
    // 50000 and 200000 the span is 200000, and a clock of 450000 gives 50000. The test on the span
    // keeps a single-time table from dividing by zero.
    const uint32_t span = MdlGet32(times + 4 * size_t(count - 1)) - MdlGet32(times);
    return span ? int32_t(ModelClock() % span) : 0;
}

// Builds the colour of parts without a colour row: parameter row 3 gives red, green and blue, and
// the opacity gives alpha. With (1, 0.5, 0) and opacity 255, the channels truncate to 255, 127 and
// 0, so the result is 0xFFFF7F00.
uint32_t DefaultColor(const CModel* m) {
    auto channel = [&](unsigned k) { return uint32_t(255 * m->m_params[3][k]) & 0xFF; };
    return (m->m_opacity << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

// The skeleton whose tables the frame's animation reads.
const CModelSkel* FrameSkeleton(const CModel* m) {
    // The playing sequence may bring a skeleton of its own. Without a sequence, or when none is
    // found for it, the model's own skeleton serves.
    const CModelSkel* skel = m->m_primary.seq ? MdlSequenceSkeleton(m, m->m_primary.seq) : nullptr;
    return skel ? skel : m->m_skel;
}

// Material indices run through the layered materials first and then the binary ones: with 3
// layered and 2 binary materials, index 3 is binary material 0 and index 5 is out of range.
uint32_t EffectObjMaterialCount(const CModelGeom* geom) {
    return geom->m_layeredMtls.Count() + geom->m_binaryMtls.Count();
}

// Colour row and material word B of a material index (a binary material's
// colour key is 0 once loaded, so it has no row).
void MaterialColor(const CModelGeom* geom, uint32_t index, uint32_t* row, uint32_t* wordB,
                   bool layeredOnlyWithoutShader) {
    *row = 0;
    *wordB = 0;
    // An index past both lists leaves the row and the word at 0, which callers treat as a material
    // without animated colour.
    if (index < geom->m_layeredMtls.Count()) {
        const MdlLayeredMtl& mtl = geom->m_layeredMtls[index];
        *wordB = mtl.wordB;
        // mtl.zero holds the row stored by MdlResolveAnimationKeys, so that must have run first.
        // With the flag set, a layered material that has a pixel shader gives no row, though its
        // word B is still returned.
        if (!layeredOnlyWithoutShader || !mtl.pixelShaderId)
            *row = mtl.zero;
    } else if (index < EffectObjMaterialCount(geom)) {
        *wordB = geom->m_binaryMtls[index - geom->m_layeredMtls.Count()].wordB;
    }
}

// The colour ramp of a material, as times in seconds and packed colours;
// false without an animated colour.
bool ColorRamp(const CModel* m, uint32_t mtlIndex, TArray<float>* times, TArray<uint32_t>* colors) {
    // Works from the model's own skeleton and not the frame's, because the ramp is handed to the
    // core once when the object is created. It also accepts layered materials with a pixel shader,
    // unlike AnimateColors.
    uint32_t row, wordB;
    MaterialColor(m->m_geom, mtlIndex, &row, &wordB, false);
    uint32_t count = 0;
    const uint8_t* table = Row(m->m_skel->m_lists40, row, &count);
    // Both the ramp bit and a table are needed. When either is missing the arrays keep what an
    // earlier call left in them, so they may be used only after a true result.
    if (!(wordB & MDL_MTL_COLOR_RAMP) || !table)
        return false;
    // The colours follow the whole list of times. With 3 keys the times are at 0, 4 and 8 and the
    // packed colours at 12, 16 and 20.
    times->SetCount(count);
    colors->SetCount(count);
    for (uint32_t k = 0; k < count; ++k) {
        (*times)[k] = float(MdlGet32(table + 4 * size_t(k))) * SECONDS_PER_TICK;
        (*colors)[k] = Pack(table + 4 * size_t(count) + 4 * size_t(k));
    }
    return true;
}

// --- Creation ----------------------------------------------------------------------------------

// Scale ramp of a cloud: the skeleton's scale animation with the key.
void CloudScaleRamp(const CModel* m, HGrCloud cloud, uint32_t key) {
    // Searches by key, since a cloud record names its scale animation by key and not by row. The
    // first match is used.
    const MdlBlock& anims = m->m_skel->m_lists400;
    for (uint32_t i = 0; i < anims.count; ++i) {
        const uint8_t* record = anims.Record(i);
        if (MdlGet32(record) != key)
            continue;
        // The record is the key, the count, the times and then the scales. With a count of 2 the
        // times are at 8 and 12 and the scales at 16 and 20.
        const uint32_t count = MdlGet32(record + 4);
        TArray<float> times, scales;
        times.SetCount(count);
        scales.SetCount(count);
        for (uint32_t k = 0; k < count; ++k) {
            times[k] = float(MdlGet32(record + 8 + 4 * size_t(k))) * SECONDS_PER_TICK;
            scales[k] = F32(record + 8 + 4 * size_t(count + k));
        }
        GrCloudSetScaleRamp(cloud, count, times.Ptr(), scales.Ptr());
        return;
    }
    // An unknown key is not fatal: the error is logged and the cloud stays in use without a scale
    // ramp.
    MdlLogNamed(LOG_ERROR, "%S: missing cloud scale anim", m->m_skel->m_name);
}

// Creates the clouds in file order, then adds their emitters in a second pass. The components and
// materials lists are parallel, and a cloud's submodel number is its position in them. Other code
// here takes submodel i for geoset i, so the geosets must already be in the lists.
void CreateClouds(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials) {
    const CModelGeom* geom = m->m_geom;
    const uint8_t* clouds = geom->m_clouds.Ptr();
    // One buffer holds five arrays end to end: clouds, emitters, obstacle planes, drags and types.
    // With 2 clouds, 3 emitters and 4 obstacles they start at 0, 176, 416, 480 and 496.
    const uint8_t* emitters = clouds + EFFECT_OBJ_CLOUD_BYTES * size_t(geom->m_cloudCount);
    const uint8_t* planes = emitters + EFFECT_OBJ_EMITTER_BYTES * size_t(geom->m_emitterCount);
    const uint8_t* drags = planes + 16 * size_t(geom->m_obstacleCount);
    const uint8_t* types = drags + 4 * size_t(geom->m_obstacleCount);
    // Obstacles carry no cloud number. They are dealt out in cloud order, so this is the first
    // obstacle that belongs to the current cloud.
    uint32_t obstacle = 0;
    TArray<float> times;
    TArray<uint32_t> colors;
    for (uint32_t i = 0; i < geom->m_cloudCount; ++i) {
        const uint8_t* r = clouds + EFFECT_OBJ_CLOUD_BYTES * size_t(i);
        const float scale = F32(r + 16);
        ASSERT_TEXT(scale >= 0, "m_sClouds[i].scale >= 0");
        // A negative slot means no transform of its own and falls back to slot 0.
        const int32_t slot = int32_t(MdlGet32(r + 4));
        GrCloudDesc desc{};
        desc.transformIndex = slot < 0 ? 0 : uint32_t(slot);
        desc.baseSize = scale;
        desc.force = Vec(r + 28);
        desc.acceleration = Vec(r + 40);
        desc.drag = F32(r + 24);
        desc.lifetime = Range(r + 52);
        // Just these two bits pass from the file to the core, so the core's flag values must stay
        // equal to the file's bits.
        desc.flags = MdlGet32(r) & (GR_CLOUD_QUAD_GEOMETRY | GR_CLOUD_FLAT);
        HGrCloud cloud = GrCloudCreate(desc);
        const uint32_t obstacles = MdlGet32(r + 84);
        if (cloud) {
            if (const uint32_t key = MdlGet32(r + 12))
                CloudScaleRamp(m, cloud, key);
            // A cloud whose obstacles would run past the file's obstacle arrays is left without
            // them instead of reading beyond the buffer.
            if (obstacles && obstacle + obstacles <= geom->m_obstacleCount) {
                TArray<MathPlane> p;
                TArray<uint32_t> t;
                TArray<float> d;
                for (uint32_t k = obstacle; k < obstacle + obstacles; ++k) {
                    MathPlane plane;
                    std::memcpy(&plane, planes + 16 * size_t(k), 16);
                    p.Add(plane);
                    d.Add(F32(drags + 4 * size_t(k)));
                    t.Add(MdlGet32(types + 4 * size_t(k)));
                }
                GrCloudSetObstacles(cloud, obstacles, p.Ptr(), t.Ptr(), d.Ptr());
            }
            // Zero at offset 60 means the cloud has no flipbook; the asserts then hold the other
            // four flipbook fields to zero as well.
            if (MdlGet32(r + 60)) {
                GrCloudSetFrameAnimation(cloud, MdlGet32(r + 60), MdlGet32(r + 64),
                                         MdlGet32(r + 68), MdlGet32(r + 72), F32(r + 76));
            } else {
                ASSERT_TEXT(!MdlGet32(r + 64), "!m_sClouds[i].flipbookCellY");
                ASSERT_TEXT(!MdlGet32(r + 68), "!m_sClouds[i].flipbookStart");
                ASSERT_TEXT(!MdlGet32(r + 72), "!m_sClouds[i].flipbookCount");
                ASSERT_TEXT(!F32(r + 76), "!m_sClouds[i].flipbookFps");
            }
            // With a ramp set here the core colours the cloud, which is why AnimateColors ignores
            // the colour row of such a material.
            if (ColorRamp(m, MdlGet32(r + 8), &times, &colors))
                GrCloudSetColorRamp(cloud, times.Count(), times.Ptr(), colors.Ptr());
            // The submodel number is taken before the component is added, so it equals the index
            // the component is about to get. Adding first would shift it by one.
            m->m_cloudObjects.Add({1, cloud, components->Count()});
            components->Add(HandleFrom(cloud));
            materials->Add(MdlGet32(r + 8));
        } else {
            // A failed cloud still takes its place in the list, since the list index must stay
            // equal to the file's cloud index. It adds no component and so uses up no submodel
            // number.
            m->m_cloudObjects.Add({1, nullptr, MDL_NO_SUBMODEL});
        }
        // Advances for a failed cloud too; otherwise the clouds after it would get the wrong
        // obstacles.
        obstacle += obstacles;
    }
    // The emitters, cloud by cloud in their order within the cloud; the
    // kind codes of the file map onto the core's shapes.
    m->m_cloudEmitterNumbers.SetCount(geom->m_emitterCount);
    // -1 marks an emitter that is not in the core. It remains for the emitters of a failed cloud,
    // and the per-frame code skips them.
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e)
        m->m_cloudEmitterNumbers[e] = -1;
    for (uint32_t c = 0; c < geom->m_cloudCount; ++c) {
        HGrCloud cloud = m->m_cloudObjects[c].cloud;
        if (!cloud)
            continue;
        // Looks for the emitter with place k in cloud c, for k = 0, 1, 2 and on, and stops at the
        // first place nobody holds. With emitterCloud {1, 0, 1} and emitterInCloud {1, 0, 0},
        // cloud 0 gets emitter 1, and cloud 1 gets emitter 2 and then emitter 0.
        for (uint32_t k = 0;; ++k) {
            uint32_t e = 0;
            while (e < geom->m_emitterCount &&
                   (geom->m_emitterCloud[e] != c || geom->m_emitterInCloud[e] != k))
                ++e;
            if (e == geom->m_emitterCount)
                break;
            const uint8_t* r = emitters + EFFECT_OBJ_EMITTER_BYTES * size_t(e);
            // Indexed by the file's kind code. Codes above 4 are clamped to 4 so the lookup stays
            // inside the table: a code of 9 becomes a rectangle.
            static constexpr uint32_t SHAPES[5] = {GR_CLOUD_SHAPE_RING, GR_CLOUD_SHAPE_LINE,
                                                   GR_CLOUD_SHAPE_MODEL, GR_CLOUD_SHAPE_SPHERE,
                                                   GR_CLOUD_SHAPE_RECTANGLE};
            GrCloudEmitterDesc desc{};
            desc.shape = SHAPES[std::min(MdlGet32(r + 20), 4u)];
            desc.period = F32(r + 24);
            desc.extent = Range(r + 28);
            desc.baseVelocity = Vec(r + 36);
            desc.inherit = Range(r + 48);
            desc.outward = Range(r + 56);
            desc.randomVelocity = Range(r + 64);
            desc.mass = Range(r + 72);
            // The core's number is stored under the file's emitter index, which is how
            // UpdateClouds and MdlBindClouds find it again.
            m->m_cloudEmitterNumbers[e] = GrCloudAddEmitter(cloud, desc);
        }
    }
}

// Copies count values of T from unaligned bytes, advancing the cursor.
template <class T>
TArray<T> Take(const uint8_t** at, uint64_t count) {
    TArray<T> out;
    out.SetCount(uint32_t(count));
    // An empty array may have no storage, so the copy is skipped for a count of zero.
    if (count)
        std::memcpy(out.Ptr(), *at, size_t(count) * sizeof(T));
    *at += size_t(count) * sizeof(T);
    return out;
}

// The expanded cloth record (MdlCloth.h): header, group counts, transform
// ids, group words, vertices, indices, shapes, soft-lock weights, the two
// edge lists, the second level's indices and the transitions.
HGrCloth CreateCloth(const uint8_t* r) {
    // Unpacks one cloth record and builds the cloth from it. The record has no offsets to its
    // arrays: each Take starts where the one before ended, so the order and the counts of these
    // calls are the file layout, and changing one misreads what follows.
    const uint32_t groups = MdlGet32(r), transforms = MdlGet32(r + 4);
    const uint8_t flags = r[12], pairs = r[19];
    const uint32_t vertices = MdlGet16(r + 20), indices = MdlGet32(r + 22);
    const uint32_t locks = MdlGet32(r + 26), shapes = MdlGet32(r + 30);
    const uint32_t softLocks = MdlGet16(r + 34), edges0 = MdlGet16(r + 36);
    const uint32_t edges1 = MdlGet16(r + 38), vertices1 = MdlGet16(r + 40);
    const uint32_t indices1 = MdlGet32(r + 42);
    // With the per-vertex flag there is a group word for each vertex, otherwise just for each
    // locked one: 100 vertices with 10 locks have 100 words or 10.
    const uint32_t groupWords = (flags & MDL_CLOTH_GROUP_PER_VERTEX) ? vertices : locks;
    const uint8_t* at = r + MDL_CLOTH_HEADER_BYTES;
    const TArray<uint32_t> groupCounts = Take<uint32_t>(&at, groups);
    const TArray<uint32_t> ids = Take<uint32_t>(&at, transforms);
    const TArray<uint32_t> words = Take<uint32_t>(&at, groupWords);
    // A vertex is three position floats and two for each set of texture coordinates. With one set
    // that is 5 floats, so 100 vertices take 500.
    const TArray<float> vertexData = Take<float>(&at, uint64_t(vertices) * (3 + 2 * pairs));
    const TArray<uint16_t> indexData = Take<uint16_t>(&at, indices);
    // The shapes are left as bytes and only stepped over here, because colliders can be added only
    // once the cloth exists.
    const uint8_t* shapeBytes = at;
    at += MDL_CLOTH_SHAPE_BYTES * size_t(shapes);
    const TArray<float> weights = Take<float>(&at, softLocks);
    const TArray<uint16_t> pairs0 = Take<uint16_t>(&at, 2 * uint64_t(edges0));
    const TArray<float> rest0 = Take<float>(&at, edges0);
    const TArray<uint16_t> pairs1 = Take<uint16_t>(&at, 2 * uint64_t(edges1));
    const TArray<float> rest1 = Take<float>(&at, edges1);
    const TArray<uint16_t> indexData1 = Take<uint16_t>(&at, indices1);
    // The vertices that the second level drops: 100 at full level and 60 at the second give 40
    // transitions, each with three blend floats and three 16-bit indices. Without a second level
    // there are none, and vertices1 must not enter the subtraction, as it could wrap.
    const uint32_t transitions = (flags & MDL_CLOTH_NO_LOD) ? 0 : vertices - vertices1;
    const TArray<float> blend = Take<float>(&at, 3 * uint64_t(transitions));
    const TArray<uint16_t> from = Take<uint16_t>(&at, 3 * uint64_t(transitions));

    GrClothDesc desc{};
    desc.texCoordSets = pairs;
    desc.vertexCount = vertices;
    desc.vertices = vertexData.Ptr();
    desc.indexCount = indices;
    desc.indices = indexData.Ptr();
    desc.lockedCount = locks;
    desc.vertexGroups = words.Ptr();
    desc.groupCount = groups;
    desc.groupTransformCounts = groupCounts.Ptr();
    desc.transformIndexCount = transforms;
    desc.transformIndices = ids.Ptr();
    // The file's flags are translated one by one, as their bits differ from the core's.
    // GR_CLOTH_NORMALIZE depends on the device and is set when the capability bit 0x100 is absent.
    desc.flags = (flags & 1 ? GR_CLOTH_DOUBLE_SIDED : 0) |
                 (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x100 ? 0 : GR_CLOTH_NORMALIZE) |
                 (flags & MDL_CLOTH_GROUP_PER_VERTEX ? GR_CLOTH_SOFT_LOCK : 0);
    HGrCloth cloth = GrClothCreate(desc);
    if (!cloth)
        return nullptr;
    GrClothSetConstraints(cloth, 0, edges0, pairs0.Ptr(), rest0.Ptr());
    // The second level is added before its constraints, which refer to it as level 1.
    if (!(flags & MDL_CLOTH_NO_LOD)) {
        GrClothAddLevel(cloth, vertices1, indices1, indexData1.Ptr(), blend.Ptr(), from.Ptr());
        GrClothSetConstraints(cloth, 1, edges1, pairs1.Ptr(), rest1.Ptr());
    }
    for (uint32_t k = 0; k < shapes; ++k) {
        const uint8_t* shape = shapeBytes + MDL_CLOTH_SHAPE_BYTES * size_t(k);
        GrClothAddCollider(cloth, MdlGet32(shape + 4), MdlGet32(shape), Vec(shape + 8),
                           Vec(shape + 20), F32(shape + 32));
    }
    // Soft-lock weights belong to the vertices that are not locked: 100 vertices with 10 locks
    // need 90 weights. They are used only with the per-vertex group words.
    if (softLocks && (flags & MDL_CLOTH_GROUP_PER_VERTEX)) {
        ASSERT_TEXT(softLocks == vertices - locks,
                    "pCloth->softLockCount == pCloth->vertexCount - pCloth->lockCount");
        GrClothSetSoftLock(cloth, softLocks, weights.Ptr());
    }
    return cloth;
}

void CreateCloths(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials) {
    const MdlBlock& cloths = m->m_geom->m_cloths;
    for (uint32_t i = 0; i < cloths.count; ++i) {
        const uint8_t* r = cloths.Record(i);
        HGrCloth cloth = CreateCloth(r);
        if (cloth) {
            m->m_clothObjects.Add({cloth, components->Count()});
            components->Add(HandleFrom(cloth));
            materials->Add(MdlGet32(r + 8));
        } else {
            // The empty slot keeps list index and file index equal; UpdateCloths and the material
            // lookups find the record by that index.
            m->m_clothObjects.Add({nullptr, MDL_NO_SUBMODEL});
        }
    }
}

// Steps the cloths by dt ticks and, when a mode change is allowed, moves them between the two
// detail levels. A changed detail level without modeChange has no effect until a later call that
// has it set.
void UpdateCloths(CModel* m, int32_t dt, bool modeChange) {
    const bool reduced = m->m_detailLevel != 1;
    // Detail level 1 is the full one. The state bit remembers which level the cloths are at, so
    // the switch is made only when the wanted level differs.
    const bool change = modeChange && bool(m->m_state2 & MDL_STATE2_CLOTH_REDUCED) != reduced;
    const Coord3f wind = MdlGetWind();
    for (const MdlClothObject& object : m->m_clothObjects) {
        if (!object.cloth)
            continue;
        // The position of the object in its array is also the index of its file record.
        const uint8_t* r = m->m_geom->m_cloths.Record(uint32_t(&object - m->m_clothObjects.Ptr()));
        const uint8_t rigidness = r[17];
        ASSERT_TEXT(rigidness > 0 && rigidness < 32,
                    "pCloth->rigidness > 0 && pCloth->rigidness < 32");
        if (change)
            GrClothSetLod(object.cloth, reduced ? 1 : 0);
        const float d = F32(r + 13);
        // This form of the test also rejects NaN, because a comparison with NaN is false. The
        // level switch above has already been made, so a skipped cloth still follows the detail
        // level.
        if (!(std::fabs(d) > 0) || !std::isfinite(d))
            continue;  // no weight to divide the wind by: the cloth hangs as it is
        // The wind is divided by d, while the constant part along z grows with it. A wind of (10,
        // 0, 0) with d = 2 gives (5, 0, 1960).
        const Coord3f acceleration{wind.x / d, wind.y / d, wind.z / d + 980 * d};
        GrClothUpdate(object.cloth, float(dt) * SECONDS_PER_TICK, rigidness, m->m_grModel,
                      object.submodel, acceleration, d);
    }
    // Stored after the loop, so that one decision holds for the whole set of cloths and the next
    // call sees them as switched.
    if (change)
        m->m_state2 = reduced ? m->m_state2 | MDL_STATE2_CLOTH_REDUCED
                              : m->m_state2 & ~MDL_STATE2_CLOTH_REDUCED;
}

// Makes the core's description of one end of a lightning. Kinds above GR_LIGHTNING_BALL are
// treated as a disc; spread points at two floats, the minimum and the maximum.
GrLightningEnd EffectObjEnd(uint32_t kind, const uint8_t* spread, const Coord3f& point) {
    return {kind <= GR_LIGHTNING_BALL ? kind : GR_LIGHTNING_DISC, Range(spread), point};
}

void CreateLightnings(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials) {
    const CModelGeom* geom = m->m_geom;
    // The sources of the lightnings lie in one array, as do the targets, without a start index.
    // Both cursors run on through the outer loop: if lightning 0 has 2 sources, those of lightning
    // 1 start at byte 48.
    const uint8_t* sources = geom->m_lightningSources.Ptr();
    const uint8_t* targets = geom->m_lightningTargets.Ptr();
    TArray<float> times;
    TArray<uint32_t> colors;
    for (uint32_t i = 0; i < geom->m_lightnings.count; ++i) {
        const uint8_t* r = geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i);
        GrLightningDesc desc{};
        desc.transformIndex = 0;  // the identity slot: the ends are placed in model space
        desc.lifetime = Range(r + 8);
        desc.flags = (MdlGet32(r) & 0x4) ? GR_LIGHTNING_OWN_SCROLL : 0;
        desc.flickerRate = F32(r + 16);
        desc.segments = MdlGet32(r + 20);
        desc.scrollRate = F32(r + 24);
        desc.textureLength = F32(r + 28);
        desc.halfWidth = F32(r + 32);
        desc.amplitude = F32(r + 36);
        HGrLightning lightning = GrLightningCreate(desc);
        const uint32_t sourceCount = MdlGet32(r + 40), targetCount = MdlGet32(r + 44);
        if (lightning) {
            // The ends get fixed places on the x axis for now; UpdateLightnings sets the real
            // positions before it advances the lightning.
            for (uint32_t k = 0; k < sourceCount; ++k, sources += SOURCE_BYTES)
                GrLightningAddSource(
                    lightning, EffectObjEnd(MdlGet32(sources + 4), sources + 12, {-100, 0, 0}),
                    F32(sources + 8), MdlGet32(sources + 20));
            for (uint32_t k = 0; k < targetCount; ++k, targets += TARGET_BYTES)
                GrLightningAddTarget(lightning,
                                     EffectObjEnd(MdlGet32(targets + 4), targets + 8, {100, 0, 0}));
            if (ColorRamp(m, MdlGet32(r + 4), &times, &colors))
                GrLightningSetColorRamp(lightning, times.Count(), times.Ptr(), colors.Ptr());
            m->m_lightningObjects.Add({lightning, components->Count()});
            components->Add(HandleFrom(lightning));
            materials->Add(MdlGet32(r + 4));
        } else {
            // A lightning that was not created must still step over its ends, or the next one
            // would read them as its own.
            sources += SOURCE_BYTES * size_t(sourceCount);
            targets += TARGET_BYTES * size_t(targetCount);
            m->m_lightningObjects.Add({nullptr, MDL_NO_SUBMODEL});
        }
    }
}

// Streak systems are the file's streak point records (transform at 8, the
// material index at 0); their emitters are the streak records.
void CreateStreaks(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials) {
    // Two passes, because a streak names its system by index: the systems must exist before
    // emitters can be added to them.
    const CModelGeom* geom = m->m_geom;
    for (uint32_t i = 0; i < geom->m_streakPointCount; ++i) {
        const uint8_t* r = geom->m_streakPoints.Ptr() + STREAK_POINT_BYTES * size_t(i);
        const int32_t slot = int32_t(MdlGet32(r + 8));
        HGrStreak streak = GrStreakCreate(slot < 0 ? 0 : uint32_t(slot));
        if (streak) {
            m->m_streakObjects.Add({streak, components->Count()});
            components->Add(HandleFrom(streak));
            materials->Add(MdlGet32(r));
        } else {
            m->m_streakObjects.Add({nullptr, MDL_NO_SUBMODEL});
        }
    }
    for (uint32_t i = 0; i < geom->m_streakCount; ++i) {
        const uint8_t* r = geom->m_streaks.Ptr() + STREAK_BYTES * size_t(i);
        const uint32_t system = MdlGet32(r + 4);
        // Starts as not in the core, with number -1. The colour key at 80 is turned into a row
        // here, so the frame code need not search for it.
        MdlStreakEmitter emitter{-1, MdlColorRow(m->m_skel, MdlGet32(r + 80))};
        // A system index out of range or a system that failed leaves the number at -1. The emitter
        // is still listed, which keeps emitter i and streak record i together.
        if (system < m->m_streakObjects.Count() && m->m_streakObjects[system].streak)
            emitter.number = GrStreakAddEmitter(m->m_streakObjects[system].streak, F32(r + 68),
                                                F32(r + 72), F32(r + 76), MdlGet32(r) & 7);
        m->m_streakEmitters.Add(emitter);
    }
}

// --- Per frame -----------------------------------------------------------------------------------

// The world position of an action point, or null past the points.
const Coord3f* PointPosition(const CModel* m, uint32_t index) {
    return index < m->m_actionPoints.Count() ? &m->m_actionPoints[index].position : nullptr;
}
// A point index past the end counts as enabled, so a cloud emitter without a valid action point is
// not held back by it. The lightnings also require the point to exist.
bool PointEnabled(const CModel* m, uint32_t index) {
    return index >= m->m_actionPoints.Count() || m->m_actionPoints[index].enabled;
}

// Advances the clouds in coarse steps and tells whether something still moves: an enabled emitter,
// or a cloud that reports so itself.
bool UpdateClouds(CModel* m, int32_t dt) {
    m->m_cloudTime += dt;
    // Returns true while time is being saved up, so the caller keeps the animating state until a
    // real step has decided it.
    if (m->m_cloudTime < MDL_CLOUD_UPDATE_TICKS)
        return true;
    const CModelGeom* geom = m->m_geom;
    const uint8_t* emitters =
        geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(geom->m_cloudCount);
    // The step covers the whole time collected since the last one, so no time is lost by skipping
    // frames.
    const float seconds = float(m->m_cloudTime) * SECONDS_PER_TICK;
    m->m_cloudTime = 0;
    bool animates = false;
    TArray<uint32_t> enabled;
    for (uint32_t c = 0; c < m->m_cloudObjects.Count(); ++c) {
        const MdlCloudObject& object = m->m_cloudObjects[c];
        if (!object.cloud)
            continue;
        enabled.SetCount(0);
        for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
            const int32_t number = m->m_cloudEmitterNumbers[e];
            if (geom->m_emitterCloud[e] != c || number < 0)
                continue;
            // The list is indexed by the core's emitter number and not by the file's order. Number
            // 4 needs a list of 5 entries.
            if (enabled.Count() <= uint32_t(number))
                enabled.SetCount(uint32_t(number) + 1);
            // An emitter works only while both its cloud, switched by the visibility tracks, and
            // its action point are enabled.
            const bool on =
                object.enabled &&
                PointEnabled(m, MdlGet32(emitters + EFFECT_OBJ_EMITTER_BYTES * size_t(e) + 16));
            enabled[uint32_t(number)] = on;
            animates |= on;
            // The pose left the emitter's matrix in its cloud's space.
            if (e < m->m_emitterMatrices.Count()) {
                // The core call takes no matrix argument, so the matrix is placed on top of the
                // world stack for it and the pop brings the caller's transform back.
                GrTransformPush(EffectObjW);
                GrTransformLoadMatrix(EffectObjW, m->m_emitterMatrices[e]);
                GrCloudSetEmitterTransform(object.cloud, uint32_t(number));
                GrTransformPop(EffectObjW, 1);
            }
        }
        // The compound assignment does not short-circuit, so the cloud is updated even when
        // animates is already true. Writing this with || would stop the later clouds.
        animates |= GrCloudUpdate(object.cloud, seconds, enabled.Count(), enabled.Ptr());
    }
    return animates;
}

// Places the ends of each lightning from action points or from the model's parameters, then
// advances it with masks of the ends that are active. It must walk the shared source and target
// arrays exactly as CreateLightnings did.
void UpdateLightnings(CModel* m, int32_t dt) {
    const CModelGeom* geom = m->m_geom;
    const uint8_t* sources = geom->m_lightningSources.Ptr();
    const uint8_t* targets = geom->m_lightningTargets.Ptr();
    Coord3f ends[2] = {{m->m_params[1][0], m->m_params[1][1], m->m_params[1][2]},
                       {m->m_params[2][0], m->m_params[2][1], m->m_params[2][2]}};
    // Parameter rows 1 and 2 are taken back through the world transform, because the lightnings
    // sit in the identity slot and expect model space.
    GrTransformInversePoints(EffectObjW, true, 2, ends);
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i) {
        const uint8_t* r = geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i);
        const uint32_t flags = MdlGet32(r);
        const uint32_t sourceCount = MdlGet32(r + 40), targetCount = MdlGet32(r + 44);
        HGrLightning lightning = m->m_lightningObjects[i].lightning;
        if (!lightning) {
            sources += SOURCE_BYTES * size_t(sourceCount);
            targets += TARGET_BYTES * size_t(targetCount);
            continue;
        }
        uint32_t sourceMask = 0, targetMask = 0;
        for (uint32_t k = 0; k < sourceCount; ++k, sources += SOURCE_BYTES) {
            const uint32_t point = MdlGet32(sources);
            const Coord3f* at = PointPosition(m, point);
            // Flag 0x2 takes the end from the parameters whatever the action point says. Otherwise
            // the point's position is used, or the origin if there is no such point.
            Coord3f position = (flags & 0x2) ? ends[0] : at ? *at : Coord3f{};
            // The mask has 32 bits, so later ends get no bit, and shifting by 32 or more would be
            // undefined. The action point must exist and be enabled even when flag 0x2 supplies
            // the position.
            if (k < 32 && at && PointEnabled(m, point))
                sourceMask |= 1u << k;
            GrLightningSetSource(lightning, k,
                                 EffectObjEnd(MdlGet32(sources + 4), sources + 12, position),
                                 F32(sources + 8), MdlGet32(sources + 20));
        }
        for (uint32_t k = 0; k < targetCount; ++k, targets += TARGET_BYTES) {
            const uint32_t point = MdlGet32(targets);
            const Coord3f* at = PointPosition(m, point);
            Coord3f position = (flags & 0x2) ? ends[1] : at ? *at : Coord3f{};
            // Flag 0x1 replaces only the height: a target at (1, 2, 3) with a parameter end of (9,
            // 9, 9) moves to (1, 2, 9).
            if (flags & 0x1)
                position.z = ends[1].z;
            if (k < 32 && at && PointEnabled(m, point))
                targetMask |= 1u << k;
            GrLightningSetTarget(lightning, k,
                                 EffectObjEnd(MdlGet32(targets + 4), targets + 8, position));
        }
        GrLightningUpdate(lightning, float(dt) * SECONDS_PER_TICK, sourceMask, targetMask);
    }
}

// Feeds each streak emitter the two end points and edge vectors of this frame in the space of its
// system, sets its colour, and refreshes the bounds of the systems at the end.
void UpdateStreaks(CModel* m, int32_t dt) {
    const CModelGeom* geom = m->m_geom;
    const CModelSkel* skel = FrameSkeleton(m);
    const float seconds = float(dt) * SECONDS_PER_TICK;
    const float alphaScale = float(m->m_opacity) / 255.0f;
    for (uint32_t i = 0; i < m->m_streakEmitters.Count(); ++i) {
        const MdlStreakEmitter& emitter = m->m_streakEmitters[i];
        const uint8_t* r = geom->m_streaks.Ptr() + STREAK_BYTES * size_t(i);
        const uint32_t system = MdlGet32(r + 4);
        // This check also guards the system index: a number of 0 or more was given only when the
        // system was in range and had been created. The lookups below depend on it.
        if (emitter.number < 0)
            continue;
        HGrStreak streak = m->m_streakObjects[system].streak;
        const int32_t slot =
            int32_t(MdlGet32(geom->m_streakPoints.Ptr() + STREAK_POINT_BYTES * size_t(system) + 8));
        const Coord3f* a = PointPosition(m, MdlGet32(r + 12));
        const Coord3f* b = PointPosition(m, MdlGet32(r + 16));
        Coord3f points[2] = {a ? *a : Coord3f{}, b ? *b : Coord3f{}};
        Coord3f edges[2] = {};
        // The pose stores two edges per emitter, so emitter 3 uses entries 6 and 7. Without them
        // the edges stay zero.
        if (2 * i + 1 < m->m_streakEdges.Count()) {
            edges[0] = m->m_streakEdges[2 * i];
            edges[1] = m->m_streakEdges[2 * i + 1];
        }
        // Loads the system's transform slot, with negative slots taken as 0 as at creation. If the
        // graphics model does not have that many transforms, the current world transform is used
        // instead.
        GrTransformPush(EffectObjW);
        if (IGrModelGetWorldCount(IGrModelFromHandle(m->m_grModel)) > uint32_t(std::max(slot, 0)))
            GrModelLoadTransform(m->m_grModel, uint32_t(std::max(slot, 0)));
        // Points and edges need different calls: a point is moved by the translation, while an
        // edge is a direction and must not be.
        GrTransformInversePoints(EffectObjW, true, 2, points);
        GrTransformInverseVectors(EffectObjW, true, 2, edges);
        GrStreakUpdateEmitter(streak, uint32_t(emitter.number), seconds, points[0], edges[0],
                              points[1], edges[1]);
        GrTransformPop(EffectObjW, 1);
        uint32_t count = 0;
        const uint8_t* table = Row(skel->m_lists40, emitter.colorRow, &count);
        if (table) {
            // Flag 0x8 ties the colour to the time of the primary sequence; otherwise the table
            // loops on the model clock.
            const int32_t t = (MdlGet32(r) & 0x8) ? m->m_primary.time : ClockInSpan(table, count);
            uint8_t c[4];
            MdlKeyColor(table, count, t, alphaScale, c);
            GrStreakSetEmitterColor(streak, uint32_t(emitter.number), Pack(c));
        }
    }
    // Done after the emitters, since several of them may belong to one system and the bounds
    // should cover their new positions.
    for (const MdlStreakObject& object : m->m_streakObjects)
        if (object.streak)
            GrStreakUpdateBounds(object.streak);
}

// Overrides the colour and three float values of lights from their key tracks at the primary
// sequence time. A value whose track has no keys keeps the one in the light's own record.
void AnimateLights(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    const int32_t t = m->m_primary.time;
    for (uint32_t i = 0; i < geom->m_lightAnims.count; ++i) {
        const uint8_t* anim = geom->m_lightAnims.Record(i);
        const uint32_t lightId = MdlGet32(anim);
        ASSERT_TEXT(lightId, "anim->lightId");
        // Light ids in the animation are 1-based, so id 1 is light 0.
        const uint32_t index = lightId - 1;
        ASSERT_TEXT(index < geom->m_lights.count, "lightIndex<m_geom->m_lightCount");
        // A light that was not made for this instance is skipped.
        if (index >= m->m_lights.Count() || !m->m_lights[index])
            continue;
        const uint8_t* light = geom->m_lights.bytes.Ptr() + 28 * size_t(index);
        uint8_t color[4] = {light[1], light[2], light[3], 0xFF};
        float values[3] = {F32(light + 4), F32(light + 8), F32(light + 12)};
        // The four tracks follow the 24-byte head, colour first, and each begins where the last
        // one ended. With 2 colour keys and 3 keys for the first value, they start at 24, 38 and
        // 62, so the cursor must advance after each track.
        const uint8_t* at = anim + 24;
        const uint32_t colorKeys = MdlGet32(anim + 8);
        if (colorKeys)
            MdlKeyLightColor(at, colorKeys, t, color);
        at += 7 * size_t(colorKeys);
        for (unsigned k = 0; k < 3; ++k) {
            const uint32_t keys = MdlGet32(anim + 12 + 4 * k);
            if (keys)
                values[k] = MdlKeyFloat(at, keys, t);
            at += 8 * size_t(keys);
        }
        // The light's alpha is fixed at 0xFF; the model's opacity plays no part here.
        const uint32_t argb =
            0xFF000000u | uint32_t(color[0]) << 16 | uint32_t(color[1]) << 8 | color[2];
        GrLightSetDiffuse(m->m_lights[index], &argb, values[0]);
        // A third value of zero leaves the light's attenuation as it is.
        if (values[2] != 0)
            GrLightSetAttenuation(m->m_lights[index], values[1], values[2]);
    }
}

// --- Colours, constants and visibility -----------------------------------------------------------

// Colours go straight into the resolved graphics model (what
// GrModelSetSubmodelColor does, without resolving the handle per submodel).
void SetColor(CIGrModel* model, uint32_t submodel, uint32_t argb) {
    // AnimateColors passes the submodel number of an object without checking that the object was
    // created, so this range test is what keeps the write inside the array.
    if (submodel < model->m_submodel.Count())
        model->m_submodel[submodel].color = argb;
}

// Sets the submodel colours: parts with a colour row on each call, the others only when the
// colours were marked dirty. Streaks are missing here because UpdateStreaks colours them emitter
// by emitter.
void AnimateColors(CModel* m) {
    // The mark is read and cleared before the early return, so it is used up even while the
    // parameter colour is in force.
    const bool dirty = m->m_state & MDL_STATE_COLORS_DIRTY;
    m->m_state &= ~MDL_STATE_COLORS_DIRTY;
    if (m->m_state & MDL_STATE_PARAM_COLOR)
        return;
    const CModelGeom* geom = m->m_geom;
    const CModelSkel* skel = FrameSkeleton(m);
    const float s = float(m->m_opacity) / 255.0f;
    const int32_t t = m->m_primary.time;
    const uint32_t fallback = DefaultColor(m);
    CIGrModel* model = IGrModelFromHandle(m->m_grModel);
    const uint32_t white = uint32_t(int32_t(s * 255)) << 24 | 0xFFFFFF;
    uint32_t lastRow = 0, count = 0;
    bool lastPrimary = false;
    const uint8_t* table = nullptr;
    int32_t time = 0;
    auto part = [&](uint32_t submodel, uint32_t mtlIndex, bool rampTakesRow) {
        uint32_t row, wordB;
        MaterialColor(geom, mtlIndex, &row, &wordB, true);
        // For clouds and lightnings the core already applies the ramp, so the row is dropped to
        // avoid colouring them twice.
        if (rampTakesRow && (wordB & MDL_MTL_COLOR_RAMP))
            row = 0;
        if (row) {
            // The table and its time are found once per row and time mode.
            const bool primary = wordB & MDL_MTL_COLOR_PRIMARY_TIME;
            // Neighbouring parts often share a row, and the lookup is then reused. lastRow starts
            // at 0, which no part reaching this line has, so the first part makes a lookup.
            if (row != lastRow || primary != lastPrimary) {
                lastRow = row;
                lastPrimary = primary;
                table = Row(skel->m_lists40, row, &count);
                time = !table ? 0 : primary ? t : ClockInSpan(table, count);
            }
            // A row whose table is missing or empty is drawn white with the model's opacity.
            uint32_t argb = white;
            if (table) {
                uint8_t c[4];
                MdlKeyColor(table, count, time, s, c);
                argb = Pack(c);
            }
            SetColor(model, submodel, argb);
        } else if (dirty)
            SetColor(model, submodel, fallback);
    };
    for (uint32_t i = 0; i < geom->m_geosets.Count(); ++i)
        part(i, geom->m_geosets[i].head.materialIndex, false);
    for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
        part(m->m_cloudObjects[i].submodel,
             MdlGet32(geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(i) + 8), true);
    for (uint32_t i = 0; i < m->m_clothObjects.Count(); ++i)
        part(m->m_clothObjects[i].submodel, MdlGet32(geom->m_cloths.Record(i) + 8), false);
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i)
        part(m->m_lightningObjects[i].submodel,
             MdlGet32(geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i) + 4), true);
}

// Evaluates the shader constants of the material set in use and writes them to each part's
// submodel. The set follows the opacity: below 255 it is the translucent one, unless the parameter
// colour is in force.
void AnimateConstants(CModel* m) {
    const bool translucent = m->m_opacity < 255 && !(m->m_state & MDL_STATE_PARAM_COLOR);
    const MdlMtlSet* set = translucent ? m->m_translucentSet : m->m_opaqueSet;
    if (!set)
        return;
    const CModelGeom* geom = m->m_geom;
    const CModelSkel* skel = FrameSkeleton(m);
    auto part = [&](uint32_t submodel, uint32_t mtlIndex) {
        // Parts without a submodel are dropped here, as are material indices that the set does not
        // know.
        if (submodel == MDL_NO_SUBMODEL || mtlIndex >= set->constStart.Count())
            return;
        // The range is half open: a start of 4 and an end of 7 use entries 4, 5 and 6 of
        // constIndices.
        for (uint32_t k = set->constStart[mtlIndex]; k < set->constEnd[mtlIndex]; ++k) {
            const uint32_t c = set->constIndices[k];
            if (c >= geom->m_binaryConsts.Count())
                continue;
            const MdlBinaryConst& constant = geom->m_binaryConsts[c];
            float value[4];
            // value1 holds the constant's flags and zero its resolved row. Both must come from the
            // same constant, since the flags decide which list the row refers to.
            MdlEvalConstant(skel, constant.value1, constant.zero, m->m_primary.time, value);
            GrModelSetSubmodelConstant(m->m_grModel, submodel, constant.grIndex, value);
        }
    };
    for (uint32_t i = 0; i < geom->m_geosets.Count(); ++i)
        part(i, geom->m_geosets[i].head.materialIndex);
    for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
        part(m->m_cloudObjects[i].submodel,
             MdlGet32(geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(i) + 8));
    for (uint32_t i = 0; i < m->m_clothObjects.Count(); ++i)
        part(m->m_clothObjects[i].submodel, MdlGet32(geom->m_cloths.Record(i) + 8));
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i)
        part(m->m_lightningObjects[i].submodel,
             MdlGet32(geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i) + 4));
    // Streak systems have a single material, at offset 0 of the streak point record, so they take
    // part here although their colours are set elsewhere.
    for (uint32_t i = 0; i < m->m_streakObjects.Count(); ++i)
        part(m->m_streakObjects[i].submodel,
             MdlGet32(geom->m_streakPoints.Ptr() + STREAK_POINT_BYTES * size_t(i)));
}

// Evaluates the visibility tracks at the primary sequence time and passes on only the changes to
// MdlSwitchVisibility. m_visibilityMask keeps the current state, one bit per track, which limits
// the tracks to 32.
void AnimateVisibility(CModel* m) {
    const MdlBlock& tracks = FrameSkeleton(m)->m_visTracks;
    const int32_t t = m->m_primary.time;
    for (uint32_t i = 0; i < tracks.count && i < 32; ++i) {
        const uint8_t* track = tracks.Record(i);
        const uint32_t parent = MdlGet32(track) & 31, keys = MdlGet32(track + 4);
        const uint32_t initial = MdlGet32(track + 8);
        const uint32_t b = 1u << i;
        // A track is on when its parent is on, it has keys, and the keyed bit differs from the
        // initial one: initial 1 with key 0 is on, initial 1 with key 1 is off. The parent's bit
        // is read from the live mask, so a parent with a lower index already counts in this pass,
        // a higher one in the next.
        const bool on = (m->m_visibilityMask & (1u << parent)) && keys &&
                        (MdlKeyStep(track + 12, keys, t) & 1) != (initial & 1);
        if (on && !(m->m_visibilityMask & b)) {
            m->m_visibilityMask |= b;
            MdlSwitchVisibility(m, i, true);
        } else if (!on && (m->m_visibilityMask & b)) {
            m->m_visibilityMask &= ~b;
            MdlSwitchVisibility(m, i, false);
        }
    }
}

}  // namespace

// --- Tables ------------------------------------------------------------------------------------

uint32_t MdlColorRow(const CModelSkel* skel, uint32_t key) {
    // Returns the 1-based row of the first list with the key, so record 0 gives 1. Both key 0 and
    // an unknown key give 0, the value Row takes as no table.
    if (!key)
        return 0;
    for (uint32_t i = 0; i < skel->m_lists40.count; ++i)
        if (MdlGet32(skel->m_lists40.Record(i)) == key)
            return i + 1;
    return 0;
}

// Clears the count first because Row leaves it alone for a row that is out of range.
const uint8_t* MdlListTable(const MdlBlock& lists, uint32_t row, uint32_t* count) {
    *count = 0;
    return Row(lists, row, count);
}

namespace {
// The two flag bits pick one of four lists. MdlConstantRow and MdlEvalConstant must both choose
// through here, because a row found in one list means nothing in another.
const MdlBlock& ConstantLists(const CModelSkel* skel, uint32_t flags) {
    if (flags & MDL_CONST_SCALAR)
        return (flags & MDL_CONST_COLOR) ? skel->m_lists2000 : skel->m_lists800;
    return (flags & MDL_CONST_COLOR) ? skel->m_lists40 : skel->m_lists1000;
}
}  // namespace

uint32_t MdlConstantRow(const CModelSkel* skel, uint32_t flags, uint32_t key) {
    if (!key)
        return 0;
    const MdlBlock& lists = ConstantLists(skel, flags);
    for (uint32_t i = 0; i < lists.count; ++i)
        if (MdlGet32(lists.Record(i)) == key)
            return i + 1;
    return 0;
}

uint32_t MdlEvalColorRow(const CModelSkel* skel, uint32_t row, bool primaryTime, int32_t time,
                         float alphaScale) {
    uint32_t count = 0;
    const uint8_t* table = Row(skel->m_lists40, row, &count);
    // Without a table the result is white with the given alpha: a scale of 0.5 truncates 127.5 to
    // 127 and gives 0x7FFFFFFF.
    if (!skel->m_lists40.count || !table)
        return uint32_t(int32_t(alphaScale * 255)) << 24 | 0xFFFFFF;
    uint8_t c[4];
    MdlKeyColor(table, count, primaryTime ? time : ClockInSpan(table, count), alphaScale, c);
    return Pack(c);
}

void MdlEvalConstant(const CModelSkel* skel, uint32_t flags, uint32_t row, int32_t primaryTime,
                     float out[4]) {
    // Cleared first so that a constant without a table evaluates to zero in its four lanes.
    out[0] = out[1] = out[2] = out[3] = 0;
    uint32_t count = 0;
    const uint8_t* table = Row(ConstantLists(skel, flags), row, &count);
    if (!table)
        return;
    const int32_t t = (flags & MDL_CONST_PRIMARY_TIME) ? primaryTime : ClockInSpan(table, count);
    const uint32_t kind = flags & (MDL_CONST_SCALAR | MDL_CONST_COLOR);
    // A byte track is spread over the four lanes in the range 0 to 1: a byte of 51 gives 0.2 in
    // each.
    if (kind == (MDL_CONST_SCALAR | MDL_CONST_COLOR)) {
        out[0] = out[1] = out[2] = out[3] = float(MdlKeyByte(table, count, t)) / 255.0f;
    } else if (kind == MDL_CONST_SCALAR) {
        out[0] = out[1] = out[2] = out[3] = MdlKeyFloat(table, count, t);
    } else if (kind == MDL_CONST_COLOR) {
        uint8_t c[4];
        MdlKeyColor(table, count, t, 1, c);
        // MdlKeyColor gives blue, green, red, alpha, while the constant is wanted as red, green,
        // blue, alpha, so the first and third bytes change places. The alpha scale of 1 above
        // keeps the opacity out of the constant.
        const float lanes[4] = {float(c[2]), float(c[1]), float(c[0]), float(c[3])};
        for (unsigned k = 0; k < 4; ++k)
            out[k] = lanes[k] / 255.0f;
    } else {
        MdlKeyFloat4(table, count, t, out);
    }
}

// --- Build -------------------------------------------------------------------------------------

void MdlResolveAnimationKeys(CModelGeom* geom, const CModelSkel* skel) {
    // Replaces searching by key with a stored row, so the frame code can index the lists directly.
    // It must run before colours, ramps or constants are evaluated, and again if the geometry is
    // to be used with a skeleton whose lists are ordered differently.
    for (MdlLayeredMtl& mtl : geom->m_layeredMtls)
        mtl.zero = MdlColorRow(skel, mtl.value);
    for (MdlBinaryConst& constant : geom->m_binaryConsts)
        constant.zero = MdlConstantRow(skel, constant.value1, constant.value2);
}

// Creates the objects in the order clouds, cloths, lightnings, streaks. Submodel numbers are
// handed out in that order, and MdlSubmodelMaterials repeats it, so the two must be changed
// together. MdlReleaseEffectObjects has to run before a second build.
void MdlCreateEffectObjects(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials) {
    ASSERT_TEXT(
        !m->m_cloudObjects.Count() && !m->m_lightningObjects.Count() && !m->m_streakObjects.Count(),
        "effect objects are made once per build");
    CreateClouds(m, components, materials);
    CreateCloths(m, components, materials);
    CreateLightnings(m, components, materials);
    CreateStreaks(m, components, materials);
    m->m_cloudTime = 0;
    m->m_state2 &= ~MDL_STATE2_CLOTH_REDUCED;  // new cloths start at their full level
}

// Closes the handles and empties the lists, skipping slots whose object was never created. The
// emitter lists go too, since their numbers refer to the closed objects; with the lists empty,
// MdlCreateEffectObjects can run again.
void MdlReleaseEffectObjects(CModel* m) {
    for (const MdlCloudObject& object : m->m_cloudObjects)
        if (object.cloud)
            HandleClose(HandleFrom(object.cloud));
    for (const MdlClothObject& object : m->m_clothObjects)
        if (object.cloth)
            HandleClose(HandleFrom(object.cloth));
    for (const MdlLightningObject& object : m->m_lightningObjects)
        if (object.lightning)
            HandleClose(HandleFrom(object.lightning));
    for (const MdlStreakObject& object : m->m_streakObjects)
        if (object.streak)
            HandleClose(HandleFrom(object.streak));
    m->m_cloudObjects.Destroy();
    m->m_clothObjects.Destroy();
    m->m_lightningObjects.Destroy();
    m->m_streakObjects.Destroy();
    m->m_streakEmitters.Destroy();
    m->m_cloudEmitterNumbers.Destroy();
}

// Gives the child's surface emitters the parent's geosets to emit from. Without a parent that has
// its content and at least one geoset, they are bound to a null model with no submodels, which
// replaces an earlier binding.
void MdlBindClouds(CModel* child, const CModel* parent) {
    const CModelGeom* geom = child->m_geom;
    if (!child->m_cloudEmitterNumbers.Count())
        return;
    // The parent's geoset submodels, 0 .. n - 1.
    TArray<uint32_t> submodels;
    HGrModel source = nullptr;
    if (parent && parent->m_grModel && (parent->m_state & MDL_STATE_CONTENT)) {
        for (uint32_t i = 0; i < parent->m_geom->m_geosets.Count(); ++i)
            submodels.Add(i);
        if (submodels.Count())
            source = parent->m_grModel;
    }
    const uint8_t* emitters =
        geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(geom->m_cloudCount);
    for (uint32_t e = 0; e < geom->m_emitterCount; ++e) {
        if (MdlGet32(emitters + EFFECT_OBJ_EMITTER_BYTES * size_t(e) + 20) !=
            MDL_CLOUD_EMITTER_SURFACE)
            continue;
        // The stored number is needed as well as the cloud, because an emitter may be missing from
        // a cloud that exists.
        const uint32_t c = geom->m_emitterCloud[e];
        const int32_t number = child->m_cloudEmitterNumbers[e];
        if (c >= child->m_cloudObjects.Count() || !child->m_cloudObjects[c].cloud || number < 0)
            continue;
        GrCloudSetEmitterModel(child->m_cloudObjects[c].cloud, uint32_t(number), source,
                               submodels.Count(), source ? submodels.Ptr() : nullptr);
    }
}

// Lists the material index of each submodel in submodel order. Objects that failed are left out
// because they took no submodel: 2 geosets and 3 clouds, the second failed, give 4 entries, with
// the clouds at 2 and 3.
void MdlSubmodelMaterials(const CModel* m, TArray<uint32_t>* out) {
    const CModelGeom* geom = m->m_geom;
    out->SetCount(0);
    for (const MdlGeoset& geoset : geom->m_geosets)
        out->Add(geoset.head.materialIndex);
    auto add = [&](uint32_t submodel, uint32_t index) {
        if (submodel != MDL_NO_SUBMODEL)
            out->Add(index);
    };
    // Objects were made in submodel order, each taking the next submodel.
    for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
        add(m->m_cloudObjects[i].submodel,
            MdlGet32(geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(i) + 8));
    for (uint32_t i = 0; i < m->m_clothObjects.Count(); ++i)
        add(m->m_clothObjects[i].submodel, MdlGet32(geom->m_cloths.Record(i) + 8));
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i)
        add(m->m_lightningObjects[i].submodel,
            MdlGet32(geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i) + 4));
    for (uint32_t i = 0; i < m->m_streakObjects.Count(); ++i)
        add(m->m_streakObjects[i].submodel,
            MdlGet32(geom->m_streakPoints.Ptr() + STREAK_POINT_BYTES * size_t(i)));
}

// Sets the materials of the effect submodels by their stored numbers. The geosets' submodels are
// not touched here.
void MdlApplyEffectMaterials(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    auto apply = [&](uint32_t submodel, uint32_t index) {
        if (submodel != MDL_NO_SUBMODEL)
            GrModelSetSubmodelMaterial(m->m_grModel, submodel, MdlMaterialOfIndex(m, index));
    };
    for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
        apply(m->m_cloudObjects[i].submodel,
              MdlGet32(geom->m_clouds.Ptr() + EFFECT_OBJ_CLOUD_BYTES * size_t(i) + 8));
    for (uint32_t i = 0; i < m->m_clothObjects.Count(); ++i)
        apply(m->m_clothObjects[i].submodel, MdlGet32(geom->m_cloths.Record(i) + 8));
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i)
        apply(m->m_lightningObjects[i].submodel,
              MdlGet32(geom->m_lightnings.bytes.Ptr() + LIGHTNING_BYTES * size_t(i) + 4));
    for (uint32_t i = 0; i < m->m_streakObjects.Count(); ++i)
        apply(m->m_streakObjects[i].submodel,
              MdlGet32(geom->m_streakPoints.Ptr() + STREAK_POINT_BYTES * size_t(i)));
}

// These four lookups give MDL_NO_SUBMODEL both for an index past the list and for an object that
// could not be created, so a caller needs just one test.
uint32_t MdlCloudSubmodel(const CModel* m, uint32_t cloud) {
    return cloud < m->m_cloudObjects.Count() ? m->m_cloudObjects[cloud].submodel : MDL_NO_SUBMODEL;
}
uint32_t MdlClothSubmodel(const CModel* m, uint32_t cloth) {
    return cloth < m->m_clothObjects.Count() ? m->m_clothObjects[cloth].submodel : MDL_NO_SUBMODEL;
}
uint32_t MdlLightningSubmodel(const CModel* m, uint32_t lightning) {
    return lightning < m->m_lightningObjects.Count() ? m->m_lightningObjects[lightning].submodel
                                                     : MDL_NO_SUBMODEL;
}
uint32_t MdlStreakSubmodel(const CModel* m, uint32_t streak) {
    return streak < m->m_streakObjects.Count() ? m->m_streakObjects[streak].submodel
                                               : MDL_NO_SUBMODEL;
}

// --- Per frame -----------------------------------------------------------------------------------

void MdlAnimateMaterials(CModel* m) {
    // Dirty colours alone are enough for one pass, which clears the mark; animated ones are set on
    // each call. Visibility has no such condition and is checked each time.
    if (m->m_state & (MDL_STATE_COLORS_DIRTY | MDL_STATE_COLORS_ANIMATED))
        AnimateColors(m);
    if (m->m_state & MDL_STATE_CONSTANTS_ANIMATED)
        AnimateConstants(m);
    AnimateVisibility(m);
}

// Runs after the pose, since it reads the action points, emitter matrices and streak edges of the
// frame, and expects the model's world transform on the stack. dt is in ticks.
void MdlAnimateEffects(CModel* m, int32_t dt, bool clothModeChange) {
    if (m->m_cloudObjects.Count()) {
        if (UpdateClouds(m, dt))
            m->m_state |= MDL_STATE_CLOUDS_ANIMATE;
        else
            m->m_state &= ~MDL_STATE_CLOUDS_ANIMATE;
    }
    if (m->m_clothObjects.Count())
        UpdateCloths(m, dt, clothModeChange);
    if (m->m_lightningObjects.Count())
        UpdateLightnings(m, dt);
    // Goes by the emitters and not the systems, because a system without emitters has nothing to
    // update.
    if (m->m_streakEmitters.Count())
        UpdateStreaks(m, dt);
    AnimateLights(m);
}

// The longest remaining time of the clouds, or 0 without clouds; cloths, lightnings and streaks do
// not count. With stop set, the emitters are cleared by the same call that returns the time.
float MdlEffectTimeLeft(CModel* m, bool stop) {
    float left = 0;
    for (const MdlCloudObject& object : m->m_cloudObjects)
        if (object.cloud)
            left = std::max(
                left, stop ? GrCloudClearEmitters(object.cloud) : GrCloudGetTimeLeft(object.cloud));
    return left;
}

// Switches the objects that a visibility track controls. Geosets and cloths are shown or hidden as
// submodels, while lights, clouds and action points just have their own state changed.
void MdlSwitchVisibility(CModel* m, uint32_t track, bool on) {
    const MdlBlock& objects = m->m_geom->m_visObjects;
    if (track >= objects.count)
        return;
    const uint8_t* list = objects.Record(track);
    const uint32_t count = MdlGet32(list);
    // Submodel numbers are valid in the effect model only when it mirrors the model one for one,
    // which is what the state bit says.
    const bool effectToo = m->m_grEffectModel && (m->m_state & MDL_STATE_EFFECT_MODEL);
    for (uint32_t k = 0; k < count; ++k) {
        // After the count come pairs of type and index, 8 bytes each: pair 1 has its type at 12
        // and its index at 16.
        const uint32_t type = MdlGet32(list + 4 + 8 * size_t(k));
        const uint32_t index = MdlGet32(list + 8 + 8 * size_t(k));
        uint32_t submodel = MDL_NO_SUBMODEL;
        switch (type) {
            case MDL_VIS_GEOSET:
            case MDL_VIS_GEOSET_ALT:
                submodel = index < m->m_geom->m_geosets.Count() ? index : MDL_NO_SUBMODEL;
                break;
            case MDL_VIS_LIGHT:
                if (index < m->m_lights.Count() && m->m_lights[index]) {
                    if (on)
                        GrLightEnable(m->m_lights[index]);
                    else
                        GrLightDisable(m->m_lights[index]);
                }
                break;
            // The cloud's submodel stays enabled. UpdateClouds reads the flag at its next step and
            // passes the cloud's emitters as off.
            case MDL_VIS_CLOUD:
                if (index < m->m_cloudObjects.Count())
                    m->m_cloudObjects[index].enabled = on;
                break;
            case MDL_VIS_ACTION_POINT:
                if (index < m->m_actionPoints.Count())
                    m->m_actionPoints[index].enabled = on;
                break;
            case MDL_VIS_CLOTH:
                submodel = MdlClothSubmodel(m, index);
                break;
            default:
                ASSERT_TEXT(false, "No valid case for switch variable 'vo->type'");
        }
        // Reached by the types without a submodel, by indices out of range and by cloths that were
        // not created.
        if (submodel == MDL_NO_SUBMODEL)
            continue;
        GrModelEnableSubmodel(m->m_grModel, submodel, on);
        if (effectToo)
            GrModelEnableSubmodel(m->m_grEffectModel, submodel, on);
    }
}
