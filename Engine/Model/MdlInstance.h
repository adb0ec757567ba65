// Model instances: what a caller holds of a model file (an HModel, type
// "HModel", key 'mdl '). An instance points at the geometry and skeleton
// records its file shares with every other instance (MdlLoad.h), and owns
// the graphics model built from them with its material sets, lights, blit
// textures and ambient sounds. This module also keeps the records that no
// instance uses any more: they wait on the unused list for
// MDL_UNUSED_EXPIRY_MS, still found by the loader, so that a model made
// again at once does not read its file again.
//
// Invariants:
// - Every instance counts once in its geometry's and its skeleton's
//   m_instanceCount; a cached record whose count is 0 sits on the unused
//   list (oldest first) until it expires, is taken again, or is purged. A
//   record outside the cache (the empty geometry of a skeleton-only
//   instance) goes when its count reaches 0. An animation skeleton counts
//   its users among the skeletons too (m_refCount): it joins the unused
//   list when the last of both goes.
// - The build never asserts on file data: a geometry whose texture key
//   names no texture animation of the skeleton logs one Error line per
//   file and is built as the placeholder cylinder, like a file without
//   content; the material of each part comes from its set, whose indices
//   the loader checked. A file's light range reaches the graphics core only
//   on omni lights and only as numbers.
// - An instance made from a skeleton, or whose geometry was combined, owns
//   a derived skeleton (MdlDerive.h); the file's skeleton is never written.
// - Submodels of the graphics model are the geosets in file order, then
//   the effect objects the graphics core made (MdlEffectObj.h): clouds,
//   cloths, lightnings and streaks, each object knowing its submodel.
// - Game thread only: no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

struct CModelGeom;
struct CModelSkel;
struct CMdlRecord;
struct MdlSeqEntry;

constexpr uint32_t MDL_UNUSED_EXPIRY_MS = 1000;
constexpr uint32_t MDL_MODEL_KEY = HandleKey("mdl ");

// Creation flags (low bits of the state word).
enum : uint32_t {
    MDL_CREATE_BLIT_GEOMETRY = 0x1,
    MDL_CREATE_NO_IMPOSTOR = 0x2,
    MDL_CREATE_NO_SOUNDS = 0x4,
    MDL_CREATE_PRIORITY_SOUNDS = 0x8,
    MDL_CREATE_FULL_DETAIL = 0x10,
    MDL_CREATE_DRAWN = 0x20,
    MDL_CREATE_IMPOSTOR_VARIANT = 0x40,  // its impostor pictures are apart from the plain ones
    MDL_CREATE_TEXTURE_VARIANT = 0x80,
};
// State bits the instance keeps.
enum : uint32_t {
    MDL_STATE_EFFECT_MODEL = 0x400,  // the effect model is drawn with the model
    MDL_STATE_EXPLICIT_BLEND = 0x10000,
    MDL_STATE_ORIENTED = 0x20000,
    MDL_STATE_ANIMATES = 0x40000,
    MDL_STATE_FOLLOW_OPACITY = 0x2000,
    MDL_STATE_FOLLOW_SEQUENCE = 0x4000,
    MDL_STATE_LINK_8 = 0x8000,
    MDL_STATE_LINKED_1 = 0x80000,
    MDL_STATE_STOPPED = 0x100000,
    MDL_STATE_LINK_4 = 0x200000,
    MDL_STATE_LINKED = 0x800000,
    MDL_STATE_POSED = 0x2000000,
    MDL_STATE_SOUNDS_PLAYING = 0x400000,
    MDL_STATE_CONTENT = 0x1000000,
    MDL_STATE_DIRTY = 0x4000000,
    MDL_STATE_IMPOSTOR = 0x8000000,
    MDL_STATE_CLOUDS_ANIMATE = 0x10000000,
    MDL_STATE_COLORS_DIRTY = 0x20000000,
    MDL_STATE_COLORS_ANIMATED = 0x40000000,
    MDL_STATE_CONSTANTS_ANIMATED = 0x80000000,
};

class CModel;

struct MdlActionPoint {
    Coord3f position;
    Coord3f direction;
    uint32_t enabled;
    uint32_t key;
    TArray<CModel*>* children;  // linked instances, one reference each; null while none
};

// A playing sequence: the primary and the secondary track of an instance,
// and the head of each deformer entry (MdlSequence.h).
struct MdlTrack {
    uint32_t flags = 0;
    int32_t time = 0;  // ticks on the timeline of the sequence's skeleton
    const MdlSeqEntry* seq = nullptr;
};
struct MdlDeformer {
    MdlTrack track;
    uint32_t bone;
    float weight;
};

struct MdlSoundEmitter {
    HSound sound;
    Coord3f local;
};

// Bits of CModel::m_state2 that the build and the per-frame animation share.
enum : uint32_t {
    MDL_STATE2_WAITED = 0x10,  // materials were not ready at the first draw: fade in
    MDL_STATE2_DRAWN = 0x20,   // the first draw is done
    MDL_STATE2_CLOUDS_HIDDEN = 0x40,
    MDL_STATE2_GEOSETS_HIDDEN = 0x80,
    MDL_STATE2_CLOTH_REDUCED = 0x8,  // the cloths run their second detail level
};

// Effect objects of an instance (MdlEffectObj.h); an object the graphics
// core refused is null and has no submodel (MDL_NO_SUBMODEL).
constexpr uint32_t MDL_NO_SUBMODEL = 0xFFFFFFFF;
struct MdlCloudObject {
    uint32_t enabled;
    HGrCloud cloud;
    uint32_t submodel;
};
struct MdlClothObject {
    HGrCloth cloth;
    uint32_t submodel;
};
struct MdlLightningObject {
    HGrLightning lightning;
    uint32_t submodel;
};
struct MdlStreakObject {
    HGrStreak streak;
    uint32_t submodel;
};
struct MdlStreakEmitter {
    int32_t number;  // within its system, -1 when refused
    uint32_t colorRow;
};

class CModel final : public CHandleObject {
public:
    CModel(CModelGeom* geom, CModelSkel* skel, uint32_t flags, const Coord3f& position);

    CModelGeom* m_geom = nullptr;
    CModelSkel* m_skel = nullptr;
    Coord3f m_position{};
    Coord3f m_forward{0, 1, 0};
    Coord3f m_up{0, 0, -1};
    float m_scale = 1;
    HGrModel m_grModel = nullptr;
    HGrModel m_grEffectModel = nullptr;
    float m_impostorDistanceSq;
    MdlMtlSet* m_opaqueSet = nullptr;
    MdlMtlSet* m_translucentSet = nullptr;
    TArray<HGrLight> m_lights;
    TArray<MdlActionPoint> m_actionPoints;
    HGrTexture m_blitTexs[MDLTEX_BLIT_IDS] = {};
    uint32_t m_visibilityMask = 0xFFFFFFFF;
    uint32_t m_targetOpacity = 255, m_opacity = 255;
    uint32_t m_state = 0, m_state2 = 0;
    TArray<MdlSoundEmitter> m_eventSounds, m_ambientSounds;
    TArray<uint32_t> m_soundVars;  // key, value pairs sorted by key
    float m_params[4][4] = {{}, {}, {}, {0.4f, 0.4f, 0.5f, 1.0f}};
    uint8_t m_effectIds[4] = {};  // sorted, largest first (MdlMaterial.h)
    uint32_t m_materialMode = 0;  // MdlInterface.h: effects, mip-level view or flat view
    uint32_t m_linkCount = 0;
    // The model this one is linked to (MDL_STATE_LINKED), which holds it in
    // an action point's list; its clouds' surface emitters emit from it.
    CModel* m_linkParent = nullptr;
    // Animation (MdlSequence.h, MdlPose.h): the tracks, the blend of the
    // secondary track, the deformers (sorted by bone), and what the pose
    // leaves for the effect objects: a matrix per cloud emitter and two
    // edge vectors per streak emitter.
    MdlTrack m_primary, m_secondary;
    int32_t m_blendElapsed = 0, m_blendTime = 0, m_rampIn = 0, m_rampOut = 0;
    float m_blendRatio = 0;
    TArray<MdlDeformer> m_deformers{12};
    TArray<GrMatrix> m_emitterMatrices;
    TArray<Coord3f> m_streakEdges;
    // Per-frame animation (MdlAnimate.h): the detail level (1, 2 or 4) and
    // the model clock when the fade-in began.
    uint32_t m_detailLevel = 1;
    uint32_t m_spawnGeneration = 0;  // 0, or 1 + that of the model whose event made it
    uint32_t m_fadeStart = 0;
    bool m_fadeStarted = false;
    uint32_t m_impostorId = 0;  // MdlImpostor.h; 0 when the instance has none
    // Effect objects (MdlEffectObj.h): per cloud system, per lightning
    // system, per streak system and per streak emitter; per cloud emitter
    // its number within its cloud (-1 when refused); the time the clouds
    // have not been given yet.
    TArray<MdlCloudObject> m_cloudObjects;
    TArray<MdlClothObject> m_clothObjects;
    TArray<MdlLightningObject> m_lightningObjects;
    TArray<MdlStreakObject> m_streakObjects;
    TArray<MdlStreakEmitter> m_streakEmitters;
    TArray<int32_t> m_cloudEmitterNumbers;
    int32_t m_cloudTime = 0;
    uint32_t m_effectKind = 0;  // the effect model's kind (MdlEffectModel.h), 0 none

protected:
    ~CModel() override;
};

// 255 x a colour value of 0..1, truncated; values outside (and
// not-a-number) are held to 0..255.
inline uint32_t MdlColorChannel(float value) {
    const float scaled = 255 * value;
    if (!(scaled > 0))
        return 0;
    return scaled >= 255 ? 255u : uint32_t(scaled);
}

// The world matrix that places the instance without its scale: its
// orientation and position, or the position alone while the orientation is
// not used.
void MdlPlacementMatrix(const CModel* m, GrMatrix* out);
// A name a model file stores, as a path: relative to the file's folder
// unless the model comes from the archive or the name is absolute.
void MdlFilePath(const CModelSkel* skel, const char16_t* stored, char16_t* path, uint32_t chars);
// The path of a sound path of the skeleton (MdlFilePath). False past the
// paths.
bool MdlSoundPath(const CModelSkel* skel, uint32_t pathIndex, char16_t* path, uint32_t chars);

// Logs one line whose %S is the display name of a model file.
void MdlLogNamed(unsigned severity, const char* format, const char16_t* name);

// The instance of a live handle; null (one Error line) for anything else.
CModel* MdlModelFromHandle(HModel model);

// Loads the file's records (the loader logs a failure; the instance is then
// the placeholder), builds an instance with duplicates of the non-null
// textures as its blit textures, and returns its handle.
HModel ModelCreate(const char16_t* fileName, const Coord3f* position, uint32_t flags,
                   const HGrTexture textures[MDLTEX_BLIT_IDS]);
HModel ModelCreateAt(const char16_t* fileName, const Coord3f* position);
// An instance of a derived skeleton of the file (MdlDerive.h) with an empty
// geometry (never an impostor), to be given geometry by
// ModelSetGeometryFiles.
HModel ModelCreateFromSkeleton(const char16_t* skelFileName, const Coord3f* position,
                               uint32_t flags, const HGrTexture textures[MDLTEX_BLIT_IDS]);
// Replaces the geometry of a composited instance by the combination of the
// files; out (or none) gets one word per file, its class flags when it was
// combined, 0 when refused. The instance's skeleton is a derived one
// (made now for a model created from a whole file), put back to its file's
// tables before each combining; children stay on the action points whose
// keys remain, deformers restart. Combining is installed from above
// (ModelSetCombineProc); until then every file is refused with one Debug
// line, and the instance is rebuilt as it was.
void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* fileNames,
                           uint32_t* out);
void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* out);
// The combiner: fills out and changes the instance's geometry; false when
// nothing was combined.
using MdlCombineProc = bool (*)(CModel* model, uint32_t count, CModelGeom* const* geoms,
                                CModelSkel* const* skels, uint32_t* out);
void ModelSetCombineProc(MdlCombineProc proc);

// Whether the unused records and material sets outlive the last instance.
void ModelKeepResources(uint32_t keep);
// Destroys the unused records whose expiry has passed, oldest first; every
// ModelCreate does this first.
void ModelPurgeExpired();
// Takes a record into use (off the unused list) and releases it again: at
// no use left it goes to the unused list, or is destroyed at once when
// destroyNow is set or it is not cached.
void MdlRecordUse(CMdlRecord* record);
void MdlRecordRelease(CMdlRecord* record, bool destroyNow);
// An animation skeleton that the last skeleton combining it let go: with
// no instance using it either, it waits on the unused list like a released
// record (an uncached one is destroyed at once).
void MdlSkelUnreferenced(CModelSkel* skel);
// Whether a geometry has anything to draw: geosets, clouds, cloths,
// lightnings or streak points.
bool MdlGeomHasParts(const CModelGeom* geom);
// The geometry's geoset handles of every detail level, made on first use
// and shared; false when the graphics core refuses one.
bool MdlBuildGeosetHandles(CModelGeom* geom);
// Builds the opaque set for the model's effect ids and the translucent set
// again (after its blit textures or effects changed), then each submodel's
// material.
void MdlRebuildMaterials(CModel* model);
// The key of the model's opaque set: its effect key, or the mip-level or
// flat view's key in those material modes.
uint32_t MdlOpaqueSetKey(const CModel* model);
// Builds the opaque set for that key again (effects or material mode
// changed); the submodels keep their materials until ModelApplyMaterials.
void MdlRebuildOpaqueSet(CModel* model);
// The default submodel colour: the current opacity and the tint.
uint32_t MdlDefaultColor(const CModel* model);
// Stores the projection matrix in the model's projection slot when a
// projected effect layer needs it and the geometry reserves no slot of its
// own for it (the build stores it then).
void MdlSetProjectionTransform(CModel* model);
// The material of a geoset: from the translucent set while the model is
// partly transparent and its colour is not a parameter, else from the
// opaque set; the fallback material for an index past the set.
HGrMaterial MdlPartMaterial(const CModel* model, uint32_t geoset);
// The same for any material index of the geometry (effect objects).
HGrMaterial MdlMaterialOfIndex(const CModel* model, uint32_t index);
// Destroys every record on the unused list (model shutdown).
void ModelDestroyUnused();
// Instances alive now (for tests and diagnostics).
uint32_t ModelInstanceCount();
// Whether a cached record (kind 1 geometry, 0 skeleton) waits unused.
bool ModelRecordIsUnused(uint32_t kind, const char16_t* name);

// Opens the collision data (stream 11) of a model file: an archive id
// whose stream is missing is expanded from stream 0 once and tried again; a
// path opens the file itself. Null with one Error line on failure.
HFile MdlOpenCollisionData(const char16_t* fileName, uint32_t* error);
