// Model instances and their build; see MdlInstance.h.
#include "Engine/Model/MdlInstance.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlDerive.h"
#include "Engine/Model/MdlEffectModel.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlTexture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Creates, rebuilds and destroys model instances and counts the uses of the geometry and skeleton
// records they share. Creation loads the two records, takes a use on both in the CModel
// constructor and runs InstanceBuild, which makes the material sets, graphics model, lights and
// sounds, or a cylinder placeholder when the content cannot be built. Replacing geometry runs
// ReleaseBuild, combines the pieces and goes through InstanceBuild again. A cached record whose
// last use ends normally waits in the list kept here, oldest expiry first, until it is used again,
// expires or the last instance goes.
TListDeclare<CMdlRecord, &CMdlRecord::m_unusedLink>& Unused() {
    static TListDeclare<CMdlRecord, &CMdlRecord::m_unusedLink> list;
    return list;
}

// Raised in the CModel constructor and lowered in its destructor; reaching zero empties the unused
// list and shuts the texture module down, unless s_keepResources is set.
uint32_t s_instanceCount = 0;
bool s_keepResources = false;
MdlCombineProc s_combine = nullptr;

constexpr float INF = std::numeric_limits<float>::infinity();

void InstanceLogNamed(unsigned severity, const char* format, const char16_t* name) {
    MdlLogNamed(severity, format, name);
}

// Leaving the unused list and gaining a use belong together: a record left in the list would still
// be met by ModelPurgeExpired. New records that were in no list pass through here too.
void UseRecord(CMdlRecord* record) {
    record->m_unusedLink.Unlink();
    ++record->m_instanceCount;
}

// A skeleton that others combine, or a record still in use, stays.
bool CanDestroy(const CMdlRecord* record) {
    // Kind 0 is the skeleton, the one kind with a second count (m_refCount) to check; for other
    // kinds the cast must not happen, so m_kind is tested first.
    return !record->m_instanceCount &&
           (record->m_kind || !static_cast<const CModelSkel*>(record)->m_refCount);
}

// The record leaves the list even when CanDestroy keeps it alive. The loops in DestroyUnused and
// ModelPurgeExpired rely on this: they take the head again and again and would not end if a kept
// record stayed there. A kept skeleton can come back through MdlSkelUnreferenced.
void DestroyRecord(CMdlRecord* record) {
    record->m_unusedLink.Unlink();
    if (CanDestroy(record))
        delete record;
}

// Ends one use. With two instances on a record the first release goes from 2 to 1 and returns; the
// second reaches 0 and either destroys the record or starts its wait.
void ReleaseRecord(CMdlRecord* record, bool destroyNow = false) {
    ASSERT_TEXT(record->m_instanceCount, "a released record is in use");
    if (--record->m_instanceCount)
        return;
    if (destroyNow || !record->m_link.IsLinked()) {
        DestroyRecord(record);  // nobody can find it again
        return;
    }
    // The sum may wrap past 32 bits, which is why ModelPurgeExpired compares by signed difference.
    record->m_expiryMs = TimeGetMs() + MDL_UNUSED_EXPIRY_MS;
    // The same wait is added for all records, so appending keeps the list sorted by expiry and the
    // purge can stop at the first one not yet due.
    Unused().LinkTail(record);
}

void DestroyUnused() {
    while (CMdlRecord* record = Unused().Head())
        DestroyRecord(record);
}

// --- The build -------------------------------------------------------------------------------

// The texture-transform animation of the skeleton with the key, or -1.
int32_t FindTextureAnimation(const CModelSkel* skel, uint32_t key) {
    // A linear search; if two animations share a key, the first one wins.
    for (uint32_t i = 0; i < skel->m_transformSets.count; ++i)
        if (MdlGet32(skel->m_transformSets.Record(i)) == key)
            return int32_t(i);
    return -1;
}

// First build of a geometry: the layers' texture keys become slots. False,
// logged once per file, when a key names no animation of the skeleton.
bool ResolveKeys(CModelGeom* geom, const CModelSkel* skel) {
    // The outcome of the first build is remembered in the geometry, so later instances reuse the
    // resolved slots, or the failure, without a second log line.
    if (geom->m_keysResolved)
        return !geom->m_keysBroken;
    geom->m_keysResolved = true;
    MdlResolveAnimationKeys(geom, skel);
    const uint32_t animations = skel->m_transformSets.count;
    for (MdlMtlLayer& layer : geom->m_layers) {
        // A zero hash means the layer names no animation.
        if (layer.texTransformHash) {
            const int32_t index = FindTextureAnimation(skel, layer.texTransformHash);
            if (index < 0) {
                geom->m_keysBroken = true;
                break;
            }
            // Stored after the check above, because -1 would turn into slot 0xFFFFFFFF.
            layer.texTransform = uint32_t(index);
        } else if (layer.texArray < 0 && !(layer.texFlags & 0x800)) {
            // A layer with no key, a negative texture array and bit 0x800 clear takes its
            // coordinates through the projection slot.
            layer.texTransform = MdlTexProjectionSlot(geom, animations);
        }
    }
    if (geom->m_keysBroken) {
        InstanceLogNamed(
            LOG_ERROR,
            "Model: '%S' names a texture animation its skeleton lacks; drawn as a placeholder",
            geom->m_name);
        return false;
    }
    // The binary materials' texture transforms: an animation by key, else
    // the identity or the projection slot, which the geometry must reserve.
    const uint32_t reserved = geom->m_geometryFlags;
    for (MdlBinaryPair& transform : geom->m_binaryPairs) {
        const uint32_t key = transform.value2;
        // Bit 0 of value1 counts only when there is no key: an animation key takes precedence over
        // projection.
        const bool projected = transform.value1 & 1;
        if (key) {
            const int32_t index = FindTextureAnimation(skel, key);
            geom->m_keysBroken = index < 0;
            transform.zero = uint32_t(index);
        } else if (projected) {
            geom->m_keysBroken = !(reserved & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
            transform.zero = MdlTexProjectionSlot(geom, animations);
        } else {
            geom->m_keysBroken = !(reserved & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM);
            // The identity slot follows directly after the animations: with 3 animations they hold
            // slots 0 to 2 and the identity is slot 3. SetTextureTransforms loads the identity
            // into that same slot.
            transform.zero = animations;
        }
        // Each pass overwrites m_keysBroken, so it has to be tested before the next transform;
        // otherwise a later good one would hide the failure.
        if (geom->m_keysBroken) {
            InstanceLogNamed(
                LOG_ERROR,
                "Model: '%S' has a material texture transform its skeleton or geometry "
                "cannot give; drawn as a placeholder",
                geom->m_name);
            return false;
        }
    }
    return true;
}

// Copies the bytes into an array of its own, because the file data need not be aligned for 16-bit
// access. A zero count gives an empty array and touches no source byte.
TArray<uint16_t> CopyIndices(const uint8_t* bytes, uint32_t count) {
    TArray<uint16_t> out;
    out.SetCount(count);
    if (count)
        std::memcpy(out.Ptr(), bytes, size_t(count) * 2);
    return out;
}

TArray<uint32_t> CopyWords(const uint8_t* bytes, uint32_t count) {
    TArray<uint32_t> out;
    out.SetCount(count);
    if (count)
        std::memcpy(out.Ptr(), bytes, size_t(count) * 4);
    return out;
}

}  // namespace

// A geometry without geosets still counts as content if it has clouds, cloths, lightnings or
// streak points. InstanceBuild falls back to the placeholder when this is false, and
// ModelSetGeometryFiles does not combine a piece that fails it.
bool MdlGeomHasParts(const CModelGeom* geom) {
    return geom->m_geosets.Count() || geom->m_cloudCount || geom->m_cloths.count ||
           geom->m_lightnings.count || geom->m_streakPointCount;
}

// The geoset handles of every detail level, made once per geometry. False
// when the graphics core refuses one (it logs why).
bool MdlBuildGeosetHandles(CModelGeom* geom) {
    // A filled array is a complete one, since it is stored after full success. A geometry with no
    // geosets passes through the empty loops and also returns true.
    if (geom->m_geosetHandles.Count())
        return true;
    const uint32_t n = geom->m_geosets.Count();
    TArray<HGrGeoset> handles;
    // Laid out by level, then geoset: slot level * n + i. With 4 geosets, level 2 of geoset 1 is
    // slot 9, and the first 4 slots are the full detail that InstanceBuild draws from.
    handles.SetCount(3 * n);
    // The nulls let the clean-up below tell made handles from slots that were not reached.
    for (uint32_t i = 0; i < 3 * n; ++i)
        handles[i] = nullptr;
    bool ok = true;
    const uint8_t* bytes = geom->m_geosetBytes.Ptr();
    for (uint32_t i = 0; i < n && ok; ++i) {
        const MdlGeoset& s = geom->m_geosets[i];
        const MdlGeosetHead& h = s.head;
        const TArray<uint16_t> full = CopyIndices(bytes + s.indices, h.indexCount);
        const TArray<uint32_t> groups = CopyWords(bytes + s.groupCounts, h.groupCount);
        const TArray<uint32_t> ids = CopyWords(bytes + s.transformIds, h.transformIdCount);
        TArray<uint8_t> vertices;
        vertices.SetCount(h.vertexCount * s.stride);
        std::memcpy(vertices.Ptr(), bytes + s.vertices, size_t(h.vertexCount) * s.stride);
        HGrGeoset top = GrGeosetCreateGrouped(h.vertexCount, h.modelFvf, vertices.Ptr(),
                                              h.indexCount, full.Ptr(), h.groupCount, groups.Ptr(),
                                              h.transformIdCount, ids.Ptr(), 0);
        handles[i] = top;
        ok = top != nullptr;
        const uint32_t counts[3] = {h.indexCount, h.firstLevelIndexCount, h.secondLevelIndexCount};
        const uint32_t lists[3] = {s.indices, s.firstLevel, s.secondLevel};
        for (uint32_t level = 1; level < 3 && ok; ++level) {
            HGrGeoset previous = handles[(level - 1) * n + i];
            HGrGeoset made = nullptr;
            // An equal index count is taken to mean the same list. With counts 300, 300 and 120,
            // level 1 duplicates the handle of level 0 and level 2 gets a geoset of its own with
            // 120 indices. Duplicating gives each slot its own handle, so the clean-up can close
            // them one by one.
            if (counts[level] == counts[level - 1]) {
                made = HandleAs<HGrGeoset>(HandleDuplicate(HandleFrom(previous)));
            } else {
                TArray<uint16_t> reduced = CopyIndices(bytes + lists[level], counts[level]);
                made = GrGeosetCreateIndexed(top, counts[level], reduced.Ptr(), 0);
            }
            handles[level * n + i] = made;
            ok = made != nullptr;
        }
    }
    if (!ok) {
        for (HGrGeoset geoset : handles)
            if (geoset)
                HandleClose(HandleFrom(geoset));
        return false;
    }
    // Handed over last, so a failed attempt leaves the geometry's array empty.
    geom->m_geosetHandles = std::move(handles);
    return true;
}

namespace {

// Loads the blit textures and builds the opaque set for the effect ids and
// the translucent set; the translucent set's model flags stay out of the
// instance's state.
void BuildSets(CModel* m) {
    CModelGeom* geom = m->m_geom;
    const uint32_t animations = m->m_skel->m_transformSets.count;
    // The textures come first because both material sets below are built from m_blitTexs.
    MdlTexLoadTextures(geom, m->m_state & MDL_CREATE_TEXTURE_VARIANT, m->m_blitTexs);
    MdlTexBuildMaterialSet(geom, MdlOpaqueSetKey(m), m->m_blitTexs, animations, &m->m_opaqueSet,
                           &m->m_state);
    uint32_t translucentState = m->m_state;
    MdlTexBuildMaterialSet(geom, MDLTEX_KEY_TRANSLUCENT, m->m_blitTexs, animations,
                           &m->m_translucentSet, &translucentState);
}

void BuildPlaceholder(CModel* m) {
    // Without this bit MdlSetProjectionTransform does nothing and ModelCreate skips
    // MdlSpawnAtBuild, so a placeholder is not treated as real content.
    m->m_state &= ~MDL_STATE_CONTENT;
    HGrMaterial material = GrMaterialCreateSolidPlain(0xFFFFFFFF);
    m->m_grModel = GrBuildCylinderModel({0, 0}, 36, {-72, 0}, 4, material);
    HandleClose(HandleFrom(material));
}

// Maps projected coordinates from -1..1 to texture coordinates 0..1 with y turned over: u = 0.5 +
// 0.5x, v = 0.5 - 0.5y, so (-1, 1) becomes (0, 0) and (1, -1) becomes (1, 1). The push and pop
// leave the caller's texture matrix as it was.
void SetProjection(CModel* m, uint32_t slot) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
    GrModelSetTextureTransform(m->m_grModel, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void SetTextureTransforms(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    const uint32_t animations = m->m_skel->m_transformSets.count;
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(m->m_grModel, animations);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // Exactly one branch can load the projection slot: MdlSetProjectionTransform returns at once
    // when the geometry reserves it, and otherwise acts just for models with a projected effect.
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)
        SetProjection(m, MdlTexProjectionSlot(geom, animations));
    else
        MdlSetProjectionTransform(m);
    if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_NO_TRANSFORM) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(m->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

void CreateLights(CModel* m) {
    const MdlBlock& lights = m->m_geom->m_lights;
    for (uint32_t i = 0; i < lights.count; ++i) {
        // A light is a 28-byte record: the type byte, three colour bytes, the intensity as a float
        // at byte 4 and two range floats from byte 8. The floats are copied out because the record
        // need not be aligned.
        const uint8_t* r = lights.bytes.Ptr() + 28 * size_t(i);
        const uint32_t type = r[0] == 1 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
        // The colour bytes go below a full alpha in file order: 255, 128, 0 gives 0xFFFF8000.
        const uint32_t argb = 0xFF000000u | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
        float intensity = 0, range[2];
        std::memcpy(&intensity, r + 4, 4);
        std::memcpy(range, r + 8, 8);
        HGrLight light = GrLightCreate(type, &argb, intensity);
        // The graphics core gives ranges to omni lights only; a file's range
        // on a directional light, or one that is no number, is left out.
        if (range[1] != 0 && type == GR_LIGHT_OMNI && std::isfinite(range[0]) &&
            std::isfinite(range[1]))
            GrLightSetAttenuation(light, range[0], range[1]);
        m->m_lights.Add(light);
    }
}

// The world position of a point local to the model (placement without the
// orientation until the pose places the model).
Coord3f PlaceLocal(const CModel* m, const Coord3f& local) {
    // With scale 2 and the model at x = 10, a local x of 1 lands at 12.
    return {m->m_position.x + m->m_scale * local.x, m->m_position.y + m->m_scale * local.y,
            m->m_position.z + m->m_scale * local.z};
}

// Ambient sounds: the sound effects tied to no sequence, which sort last.
void StartAmbientSounds(CModel* m) {
    const CModelSkel* skel = m->m_skel;
    const uint32_t effects = skel->m_soundEffectCount;
    if (!effects)
        return;
    const uint8_t* sequences = skel->m_soundEffects.Ptr();
    // The block holds one 4-byte sequence index per effect, then the 18-byte records. With 3
    // effects the records start at byte 12 and the last one at byte 48.
    const uint8_t* records = sequences + 4 * size_t(effects);
    for (uint32_t i = 0; i < effects; ++i) {
        // An index inside the sequence table ties the effect to that sequence, so it is not
        // ambient and is left out here.
        if (MdlGet32(sequences + 4 * i) < skel->m_sequences.Count())
            continue;
        const uint8_t* r = records + 18 * size_t(i);
        char16_t path[MAX_PATH];
        if (!MdlSoundPath(skel, MdlGet32(r + 4), path, MAX_PATH)) {
            InstanceLogNamed(LOG_ERROR, "Model: '%S' has an ambient sound past its sound paths",
                             skel->m_name);
            continue;
        }
        float distance = 0;
        std::memcpy(&distance, r + 8, 4);
        // The offsets are signed 16-bit values: 0xFFFE reads as -2. Without the int16_t cast it
        // would read as 65534.
        const Coord3f local{float(int16_t(MdlGet16(r + 12))), float(int16_t(MdlGet16(r + 14))),
                            float(int16_t(MdlGet16(r + 16)))};
        const Coord3f world = PlaceLocal(m, local);
        HSound sound = SndPlay3d(path, 0x1 | SND_FLAG_LOOPING | SND_FLAG_MOVING, &world, distance);
        if (!sound)
            continue;
        // Sound variables are stored as pairs of id and value. Testing k + 1 skips an incomplete
        // last pair and also holds for an empty array, where Count() - 1 would wrap.
        for (uint32_t k = 0; k + 1 < m->m_soundVars.Count(); k += 2)
            SndSetSoundVar(sound, m->m_soundVars[k], int32_t(m->m_soundVars[k + 1]));
        // The local position is kept beside the sound, since the world position passed above holds
        // just for the present placement.
        m->m_ambientSounds.Add({sound, local});
        m->m_state |= MDL_STATE_SOUNDS_PLAYING;
    }
}

void BindChildClouds(CModel* m) {
    for (const MdlActionPoint& point : m->m_actionPoints)
        if (point.children)
            for (CModel* child : *point.children)
                MdlBindClouds(child, m);
}

void InstanceBuild(CModel* m) {
    ASSERT_TEXT(!m->m_grModel, "a model is built once");
    CModelGeom* geom = m->m_geom;
    const CModelSkel* skel = m->m_skel;
    // The order matters: keys are resolved and geosets made only once parts and sequences are
    // known to exist. A nameless geometry that has not been combined yet ends here as a
    // placeholder.
    if (!MdlGeomHasParts(geom) || !skel->m_sequences.Count() || !ResolveKeys(geom, skel) ||
        !MdlBuildGeosetHandles(geom)) {
        BuildPlaceholder(m);
        return;
    }
    m->m_state |= MDL_STATE_CONTENT;
    // One test covers both files: the flag words are joined first, so the bit in either the
    // skeleton or the geometry is enough.
    if ((skel->m_skeletonFlags | geom->m_geometryFlags) & MODEL_SKELETON_FLAG_ANIMATED ||
        geom->m_lights.count || geom->m_lightAnims.count || geom->m_cloths.count ||
        geom->m_streakCount || skel->m_transformSets.count)
        m->m_state |= MDL_STATE_ANIMATES;
    if (skel->m_lists40.count)
        m->m_state |= MDL_STATE_COLORS_ANIMATED | MDL_STATE_ANIMATES;
    if (geom->m_binaryMtls.Count())
        m->m_state |= MDL_STATE_CONSTANTS_ANIMATED | MDL_STATE_ANIMATES;
    if (geom->m_lightnings.count || geom->m_streakCount || geom->m_cloudCount)
        m->m_state |= MDL_STATE_ANIMATES;

    // Read before BuildSets, which hands m_state on to be written. The low byte holds the creation
    // flags the constructor put there.
    const uint32_t createFlags = m->m_state & 0xFF;
    BuildSets(m);

    const uint32_t n = geom->m_geosets.Count();
    TArray<HHandle> components;
    // The three arrays run in parallel: entry i of materials and colors belongs to component i.
    // Effect objects append their components after the geosets, and their material indices must be
    // added in the same order.
    TArray<HGrMaterial> materials;
    TArray<uint32_t> colors;
    for (uint32_t i = 0; i < n; ++i) {
        components.Add(HandleFrom(geom->m_geosetHandles[i]));
        materials.Add(MdlPartMaterial(m, i));
        colors.Add(MdlDefaultColor(m));
    }
    TArray<uint32_t> effectMaterials;
    MdlCreateEffectObjects(m, &components, &effectMaterials);
    for (uint32_t index : effectMaterials) {
        materials.Add(MdlMaterialOfIndex(m, index));
        colors.Add(MdlDefaultColor(m));
    }
    m->m_grModel =
        GrModelCreate(components.Count(), components.Ptr(), materials.Ptr(), nullptr, colors.Ptr());
    if (!m->m_grModel) {
        // The effect objects were made for the graphics model that failed, so they go before the
        // placeholder takes its place.
        MdlReleaseEffectObjects(m);
        BuildPlaceholder(m);
        return;
    }
    // Replaces the three low bits with the value 1 and keeps the rest.
    m->m_state2 = (m->m_state2 & ~0x7u) | 1;
    if (createFlags & MDL_CREATE_DRAWN)
        m->m_state2 |= MDL_STATE2_DRAWN;
    const uint32_t fileId = ExtractArchiveFileId(skel->m_name, nullptr);
    // The top four bits tell the kinds apart: F for a geometry with a file name, E for a nameless
    // one. File id 0x1234 becomes 0xF0001234 or 0xE0001234.
    GrModelSetDebugId(m->m_grModel, fileId | (geom->m_name[0] ? 0xF0000000u : 0xE0000000u));
    SetTextureTransforms(m);
    MdlApplyMaterialMode(m);
    CreateLights(m);
    if (!(createFlags & MDL_CREATE_NO_SOUNDS))
        StartAmbientSounds(m);
    if (m->m_effectKind)
        MdlRebuildEffectModel(m);
    // New clouds: this model's emit from its parent's surface, its
    // children's from this model's new geosets.
    if (m->m_linkParent)
        MdlBindClouds(m, m->m_linkParent);
    BindChildClouds(m);
}

void NewActionPoints(CModel* m) {
    // Child lists are plain pointers, so the points must have no children left when they are
    // dropped here. ModelSetGeometryFiles moves the old points away first.
    m->m_actionPoints.SetCount(0);
    for (uint32_t i = 0; i < m->m_skel->m_actionPointCount; ++i) {
        // The key is the first word of a 24-byte record.
        const uint32_t key = MdlGet32(m->m_skel->m_actionPoints.Ptr() + 24 * size_t(i));
        m->m_actionPoints.Add({{INF, INF, INF}, {}, 1, key, nullptr});
    }
}

void ReleaseChildren(MdlActionPoint* point) {
    // A point whose list was handed to another point has null here, so releasing it does nothing.
    if (!point->children)
        return;
    for (CModel* child : *point->children) {
        // Its clouds stop emitting from a model that goes or is replaced.
        MdlBindClouds(child, nullptr);
        // The link is cleared before Release, because the call may delete the child. A child that
        // someone else still holds lives on without pointing at this model.
        child->m_linkParent = nullptr;
        child->m_state &= ~uint32_t(MDL_STATE_LINKED);
        child->Release();
    }
    delete point->children;
    point->children = nullptr;
}

// What a rebuild releases: materials, the graphics model and its lights
// and sounds.
void ReleaseBuild(CModel* m) {
    // Both sets are given back through m_geom, so this has to run while m_geom is still the
    // geometry they were built from: before the destructor releases it and before
    // ModelSetGeometryFiles replaces it.
    if (m->m_opaqueSet)
        MdlTexReleaseMaterialSet(m->m_geom, m->m_opaqueSet);
    if (m->m_translucentSet)
        MdlTexReleaseMaterialSet(m->m_geom, m->m_translucentSet);
    m->m_opaqueSet = m->m_translucentSet = nullptr;
    for (HGrLight light : m->m_lights)
        HandleClose(HandleFrom(light));
    m->m_lights.Destroy();
    for (const MdlSoundEmitter& e : m->m_eventSounds)
        HandleClose(HandleFrom(e.sound));
    for (const MdlSoundEmitter& e : m->m_ambientSounds)
        HandleClose(HandleFrom(e.sound));
    m->m_eventSounds.Destroy();
    m->m_ambientSounds.Destroy();
    m->m_state &= ~MDL_STATE_SOUNDS_PLAYING;
    MdlReleaseEffectObjects(m);
    // Works on the addresses of the two members so that they end up null; InstanceBuild asserts a
    // null m_grModel before it builds again.
    for (HGrModel* model : {&m->m_grModel, &m->m_grEffectModel}) {
        if (*model)
            HandleClose(HandleFrom(*model));
        *model = nullptr;
    }
}

HModel MakeHandle(CModel* m) {
    return HandleAs<HModel>(HandleCreate(m, "HModel", MDL_MODEL_KEY));
}

}  // namespace

// --- Instances -------------------------------------------------------------------------------

void MdlPlacementMatrix(const CModel* m, GrMatrix* out) {
    const Coord3f& p = m->m_position;
    // Without an orientation the matrix is the identity with the position in the fourth column.
    // Neither branch includes m_scale: the other passes a scale of 1.
    if (!(m->m_state & MDL_STATE_ORIENTED)) {
        const float rows[3][4] = {{1, 0, 0, p.x}, {0, 1, 0, p.y}, {0, 0, 1, p.z}};
        GrMatrixSetRows(out, rows[0], rows[1], rows[2]);
        return;
    }
    float rows[3][4];
    ModelPlacementRows(p, m->m_forward, m->m_up, 1.0f, rows);
    GrMatrixSetRows(out, rows[0], rows[1], rows[2]);
}

// A skeleton without an archive file id is a loose file, and a relative path stored in it starts
// from its folder: "s\wind.mp3" in "art\oak.mdl" gives "art\s\wind.mp3". In other cases the stored
// path is copied as it stands.
void MdlFilePath(const CModelSkel* skel, const char16_t* stored, char16_t* path, uint32_t chars) {
    if (!ExtractArchiveFileId(skel->m_name, nullptr) && PathIsRelative(stored)) {
        char16_t folder[MAX_PATH];
        PathGetDir(folder, skel->m_name, MAX_PATH);
        PathCombine(path, folder, stored, chars);
    } else {
        StrCopy(path, stored, chars);
    }
}

// An index past the table returns false and leaves path unwritten, so callers must test the result
// before using it.
bool MdlSoundPath(const CModelSkel* skel, uint32_t pathIndex, char16_t* path, uint32_t chars) {
    if (pathIndex >= skel->m_soundPaths.Count())
        return false;
    MdlFilePath(skel, skel->m_soundPaths.Name(pathIndex), path, chars);
    return true;
}

void MdlLogNamed(unsigned severity, const char* format, const char16_t* name) {
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
    LogMsg(severity, format, display);
}

CModel::CModel(CModelGeom* geom, CModelSkel* skel, uint32_t flags, const Coord3f& position)
    : m_position(position), m_impostorDistanceSq(INF) {
    m_state = flags | MDL_STATE_DIRTY | MDL_STATE_ORIENTED;
    ++s_instanceCount;
    UseRecord(geom);
    UseRecord(skel);
    m_geom = geom;
    m_skel = skel;
    // The model starts on sequence 0 at its first tick. A skeleton without sequences leaves the
    // track as it is, and InstanceBuild then makes a placeholder.
    if (skel->m_sequences.Count())
        m_primary = {0, int32_t(skel->m_sequences[0].startTick), &skel->m_sequences[0]};
    NewActionPoints(this);
    // Impostors are made only while the system has its sheets (interface
    // start-up on a device with render targets): otherwise the quad and the
    // target set would be made for nothing, and the model is drawn whole.
    if (!(flags & MDL_CREATE_NO_IMPOSTOR) &&
        (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) && ImpostorsEnabled()) {
        m_impostorId = ImpostorCreate(geom, skel, m_position, m_forward, m_up,
                                      MODEL_IMPOSTOR_ANGLES, flags & MDL_CREATE_IMPOSTOR_VARIANT);
        m_state |= MDL_STATE_IMPOSTOR;
        // Kept squared, as ImpostorUpdate takes it: a distance of 2000 is stored as 4,000,000.
        // Models without an impostor keep infinity from the initializer.
        m_impostorDistanceSq = skel->m_impostorDistance * skel->m_impostorDistance;
    }
}

// The order follows the dependencies: the build and the impostor were made from the geometry and
// skeleton, so both go before those records are released. Children released here may be deleted in
// turn; their destructors cannot bring the instance count to zero, because this model is still
// counted until the end.
CModel::~CModel() {
    ReleaseBuild(this);
    for (HGrTexture& texture : m_blitTexs) {
        if (texture)
            HandleClose(HandleFrom(texture));
        texture = nullptr;
    }
    for (MdlActionPoint& point : m_actionPoints)
        ReleaseChildren(&point);
    m_actionPoints.Destroy();
    ImpostorRelease(m_impostorId);
    m_impostorId = 0;
    ReleaseRecord(m_geom);
    ReleaseRecord(m_skel);
    // The last instance destroys the waiting records at once, whatever their expiry.
    if (!--s_instanceCount && !s_keepResources) {
        DestroyUnused();
        MdlTexShutdown();
    }
}

CModel* MdlModelFromHandle(HModel model) {
    if (!model)
        return nullptr;
    return static_cast<CModel*>(HandleGetObject(HandleFrom(model), MDL_MODEL_KEY));
}

HModel ModelCreate(const char16_t* fileName, const Coord3f* position, uint32_t flags,
                   const HGrTexture textures[MDLTEX_BLIT_IDS]) {
    ASSERT_TEXT(fileName, "fileName");
    // Until the model clock purges the unused records, each creation does:
    // a look at the list's head.
    ModelPurgeExpired();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    // The loaded records may still be in the unused list until the constructor takes its uses, so
    // no purge may run between the two. The purge above comes first for that reason.
    ModelFileLoad(fileName, &geom, &skel);
    auto* m = new CModel(geom, skel, flags, position ? *position : Coord3f{});
    // The model gets duplicates because its destructor closes them; the caller keeps its own
    // handles. They must be in place before InstanceBuild makes the material sets. A null array or
    // entry is skipped.
    for (uint32_t i = 0; textures && i < MDLTEX_BLIT_IDS; ++i)
        if (textures[i])
            m->m_blitTexs[i] = HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(textures[i])));
    InstanceBuild(m);
    if (m->m_state & MDL_STATE_CONTENT)
        MdlSpawnAtBuild(m);
    return MakeHandle(m);
}

HModel ModelCreateAt(const char16_t* fileName, const Coord3f* position) {
    return ModelCreate(fileName, position, 0, nullptr);
}

HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Coord3f* position,
                               uint32_t flags, const HGrTexture textures[MDLTEX_BLIT_IDS]) {
    ASSERT_TEXT(skelFileName, "skelFileName");
    CModelSkel* loaded = nullptr;
    ModelFileLoad(skelFileName, nullptr, &loaded);
    // Combining rewrites the skeleton: the instance gets its own copy.
    CModelSkel* skel = MdlSkelDerive(loaded);
    auto* geom = new CModelGeom(u"");  // outside the cache: it goes with its instance
    auto* m =
        new CModel(geom, skel, flags | MDL_CREATE_NO_IMPOSTOR, position ? *position : Coord3f{});
    for (uint32_t i = 0; textures && i < MDLTEX_BLIT_IDS; ++i)
        if (textures[i])
            m->m_blitTexs[i] = HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(textures[i])));
    // The empty geometry has no parts, so this makes the placeholder that stands until
    // ModelSetGeometryFiles combines real pieces.
    InstanceBuild(m);
    return MakeHandle(m);
}

void ModelSetCombineProc(MdlCombineProc proc) {
    s_combine = proc;
}

// Rebuilds the model from several files: it sets aside the children, deformers and sequence
// indices, gives the instance a skeleton and geometry of its own, lets the combine procedure fill
// them from the loaded pieces, builds, and puts back what still fits. The two refusals return
// before the model has been changed.
void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* fileNames,
                           uint32_t* out) {
    ASSERT_TEXT(count, "geomCount");
    ASSERT_TEXT(fileNames, "geomFileNames");
    CModel* m = MdlModelFromHandle(model);
    ASSERT_TEXT(m, "iModel");
    TArray<uint32_t> local;
    if (!out) {
        local.SetCount(count);
        out = local.Ptr();
    }
    // Cleared before the first return, so the caller reads zeros when the request is refused or
    // the pieces are incomplete.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = 0;
    if (!s_combine) {
        LogMsg(LOG_DEBUG, "Model: geometry combining is not available; %u files refused", count);
        return;
    }
    if ((m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) == 0 &&
        m->m_skel->m_sequences.Count()) {
        LogMsg(LOG_ERROR, "Model: geometry of a model that is not composited cannot be replaced");
        return;
    }
    ReleaseBuild(m);
    TArray<MdlActionPoint> old = std::move(m->m_actionPoints);
    // Combining writes the skeleton: the instance's own derived one, put
    // back to the file's tables first. The tracks keep their sequences by
    // index; the deformers start again.
    const int32_t primary = MdlSequenceIndex(m->m_skel, m->m_primary.seq);
    const int32_t secondary = MdlSequenceIndex(m->m_skel, m->m_secondary.seq);
    TArray<int32_t> deformerSeqs;
    for (const MdlDeformer& d : m->m_deformers)
        deformerSeqs.Add(MdlSequenceIndex(m->m_skel, d.track.seq));
    TArray<MdlDeformer> deformers = std::move(m->m_deformers);
    // A parent marks a skeleton that is already derived. Resetting it keeps one combination from
    // piling up on the last; a skeleton straight from a file is derived first so that its other
    // users see no change.
    if (m->m_skel->m_parent) {
        MdlSkelResetToParent(m->m_skel);
    } else {
        CModelSkel* derived = MdlSkelDerive(m->m_skel);
        UseRecord(derived);
        ReleaseRecord(m->m_skel);
        m->m_skel = derived;
    }
    m->m_primary.seq = MdlSequenceAt(m->m_skel, primary);
    m->m_secondary.seq = MdlSequenceAt(m->m_skel, secondary);
    if (m->m_geom->m_link.IsLinked()) {
        // A file's geometry is shared: the combination gets one of its own.
        CModelGeom* own = new CModelGeom(u"");
        ReleaseRecord(m->m_geom);
        UseRecord(own);
        m->m_geom = own;
    } else {
        m->m_geom->FreeLoaded();
    }
    // A model marked as waited loses the creation bit, so InstanceBuild does not set
    // MDL_STATE2_DRAWN for it again.
    if (m->m_state2 & MDL_STATE2_WAITED)
        m->m_state &= ~uint32_t(MDL_CREATE_DRAWN);
    // The mask clears bits 1, 2, 28, 29 and 30 and keeps the others; bit 0 is then set.
    m->m_state2 = (m->m_state2 & 0x8FFFFFF9u) | 1;
    if (m->m_state & MDL_CREATE_BLIT_GEOMETRY)
        m->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_BLIT_SLOTS;

    TArray<CModelGeom*> geoms;
    TArray<CModelSkel*> skels;
    // One missing part stops the whole combination: this skeleton and its kin need sequences, and
    // the pieces need parts. If it fails, s_combine is not called and the results stay zero.
    bool complete = m->m_skel->m_sequences.Count() != 0;
    for (const CModelSkel* kin : m->m_skel->m_animSkels)
        complete = complete && kin && kin->m_sequences.Count();
    for (uint32_t i = 0; i < count; ++i) {
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        ModelFileLoad(fileNames[i], &geom, &skel);
        // The use is taken right after loading, so a piece stays alive while the following ones
        // load. The loop runs to the end even when a piece is unsuitable, which keeps both arrays
        // at count entries for the release below.
        UseRecord(geom);
        UseRecord(skel);
        geoms.Add(geom);
        skels.Add(skel);
        complete = complete && MdlGeomHasParts(geom);
    }
    if (complete)
        s_combine(m, count, geoms.Ptr(), skels.Ptr(), out);
    for (uint32_t i = 0; i < count; ++i) {
        ReleaseRecord(geoms[i]);
        ReleaseRecord(skels[i]);
    }

    InstanceBuild(m);
    for (HGrModel graphics : {m->m_grModel, m->m_grEffectModel})
        if (graphics)
            GrModelSetSortGroup(graphics, 1);
    // Children stay on the action points whose keys the skeleton still has;
    // their clouds emit from the new geosets.
    NewActionPoints(m);
    for (MdlActionPoint& was : old) {
        // The first point with the same key and no children takes the list, so two old points with
        // one key go to two different new points if the skeleton has them.
        for (MdlActionPoint& point : m->m_actionPoints)
            if (point.key == was.key && !point.children) {
                point.children = was.children;
                // Cleared so that ReleaseChildren below leaves the moved children alone.
                was.children = nullptr;
                break;
            }
        ReleaseChildren(&was);
    }
    BindChildClouds(m);
    for (uint32_t i = 0; i < deformers.Count(); ++i) {
        MdlDeformer d = deformers[i];
        // A deformer whose sequence can no longer be found is dropped; the others start again at
        // the first tick of theirs.
        d.track.seq = MdlSequenceAt(m->m_skel, deformerSeqs[i]);
        if (!d.track.seq)
            continue;
        d.track.time = int32_t(d.track.seq->startTick);
        m->m_deformers.Add(d);
    }
    m->m_visibilityMask = 0xFFFFFFFF;
    m->m_state |= MDL_STATE_DIRTY | (m->m_opacity != 255 ? uint32_t(MDL_STATE_COLORS_DIRTY) : 0u);
}

void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* out) {
    ASSERT_TEXT(count, "geomCount");
    ASSERT_TEXT(fileIds, "geomFileNames");
    TArray<char16_t> paths;
    // One block with a fixed-size slot per id, sized before the loop so that the pointers
    // collected in names stay valid. The third path starts at 2 * FILE_ID_PATH_CHARS.
    paths.SetCount(count * FILE_ID_PATH_CHARS);
    TArray<const char16_t*> names;
    for (uint32_t i = 0; i < count; ++i) {
        FileIdToPath(fileIds[i], paths.Ptr() + i * FILE_ID_PATH_CHARS);
        names.Add(paths.Ptr() + i * FILE_ID_PATH_CHARS);
    }
    ModelSetGeometryFiles(model, count, names.Ptr(), out);
}

// --- Unused records --------------------------------------------------------------------------

void ModelKeepResources(uint32_t keep) {
    // Read when the last instance goes. Turning it off later destroys nothing by itself;
    // ModelDestroyUnused can still do that.
    s_keepResources = keep != 0;
}

void ModelPurgeExpired() {
    const uint32_t now = TimeGetMs();
    while (CMdlRecord* record = Unused().Head()) {
        // The signed difference survives the wrap of the clock: with now at 0xFFFFFFF0 and an
        // expiry of 0x10 it is -32, so the record still waits, though a plain comparison would
        // call it expired.
        if (int32_t(now - record->m_expiryMs) < 0)
            break;
        DestroyRecord(record);
    }
}

void MdlRecordUse(CMdlRecord* record) {
    UseRecord(record);
}

void MdlRecordRelease(CMdlRecord* record, bool destroyNow) {
    ReleaseRecord(record, destroyNow);
}

// Does for a skeleton's m_refCount what ReleaseRecord does for its instance count. Whichever count
// ends last starts the wait or deletes the skeleton, so both have to be zero here.
void MdlSkelUnreferenced(CModelSkel* skel) {
    // Still used, already waiting, or held by a load in progress: nothing.
    if (skel->m_instanceCount || skel->m_refCount || skel->m_loading ||
        skel->m_unusedLink.IsLinked())
        return;
    // A skeleton outside the cache cannot be found by a later load, so waiting would serve
    // nothing.
    if (!skel->m_link.IsLinked()) {
        delete skel;
        return;
    }
    skel->m_expiryMs = TimeGetMs() + MDL_UNUSED_EXPIRY_MS;
    Unused().LinkTail(skel);
}

void ModelDestroyUnused() {
    DestroyUnused();
}

uint32_t ModelInstanceCount() {
    return s_instanceCount;
}

bool ModelRecordIsUnused(uint32_t kind, const char16_t* name) {
    for (CMdlRecord* record = Unused().Head(); record; record = Unused().Next(record))
        if (record->KeyEquals({kind, name}))
            return true;
    return false;
}

// --- Collision data --------------------------------------------------------------------------

HFile MdlOpenCollisionData(const char16_t* fileName, uint32_t* error) {
    uint32_t code = 0;
    HFile file = nullptr;
    if (const uint32_t fileId = ExtractArchiveFileId(fileName, nullptr)) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPathStream(fileId, MDL_STREAM_COLLISION, path);
        file = FileOpen(path, FILE_OPEN_READ, &code);
        // The collision stream may not exist yet: the model file is expanded and the same path
        // tried once more. The second attempt's code replaces the first.
        if (!file) {
            ModelFileExpand(fileName);
            file = FileOpen(path, FILE_OPEN_READ, &code);
        }
    } else {
        file = FileOpen(fileName, FILE_OPEN_READ, &code);
    }
    if (!file) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(fileName, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, "Model: collision data for model file '%S' could not be opened (%u)",
               display, code);
    }
    if (error)
        *error = code;
    return file;
}

// The sets are rebuilt before they are applied. The projection transform comes last, because
// building the sets can change the state bits it tests.
void MdlRebuildMaterials(CModel* m) {
    BuildSets(m);
    ModelApplyMaterials(m);
    MdlSetProjectionTransform(m);
}

// The two viewing modes take precedence over the effects; in the other modes the key follows from
// m_effectIds. A change of mode or effects therefore needs the opaque set rebuilt.
uint32_t MdlOpaqueSetKey(const CModel* m) {
    switch (m->m_materialMode) {
        case MODEL_MATERIAL_MIP_VIEW:
            return MDLTEX_KEY_MIP_VIEW;
        case MODEL_MATERIAL_FLAT_VIEW:
            return MDLTEX_KEY_FLAT_VIEW;
        default:
            return MdlTexEffectKey(m->m_effectIds);
    }
}

void MdlRebuildOpaqueSet(CModel* m) {
    MdlTexBuildMaterialSet(m->m_geom, MdlOpaqueSetKey(m), m->m_blitTexs,
                           m->m_skel->m_transformSets.count, &m->m_opaqueSet, &m->m_state);
}

uint32_t MdlDefaultColor(const CModel* m) {
    auto channel = [&](unsigned k) { return MdlColorChannel(m->m_params[3][k]); };
    // Opacity goes in the top byte, then channels 0, 1 and 2: opacity 128 with three full channels
    // gives 0x80FFFFFF.
    return (m->m_opacity << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

void MdlSetProjectionTransform(CModel* m) {
    const CModelGeom* geom = m->m_geom;
    // A reserved slot was already loaded by SetTextureTransforms during the build, so it is left
    // out here along with placeholders and models without a projected effect.
    if (!m->m_grModel || !(m->m_state & MDL_STATE_CONTENT) ||
        !(m->m_state & MDL_STATE_PROJECTED_EFFECT) ||
        (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM))
        return;
    SetProjection(m, MdlTexProjectionSlot(geom, m->m_skel->m_transformSets.count));
}

HGrMaterial MdlPartMaterial(const CModel* m, uint32_t geoset) {
    return MdlMaterialOfIndex(m, m->m_geom->m_geosets[geoset].head.materialIndex);
}

HGrMaterial MdlMaterialOfIndex(const CModel* m, uint32_t index) {
    // Opacity 254 already selects the translucent set, and 255 the opaque one. With
    // MDL_STATE_PARAM_COLOR set, the opaque set is used whatever the opacity.
    const bool translucent = !(m->m_state & MDL_STATE_PARAM_COLOR) && m->m_opacity < 255;
    const MdlMtlSet* set = translucent ? m->m_translucentSet : m->m_opaqueSet;
    ASSERT_TEXT(set, "a built model has both material sets");
    // An index past the set gets the fallback material: in a set of 4 that is index 4 and above.
    return index < set->mtls.Count() ? set->mtls[index] : MdlTexFallbackMaterial();
}
