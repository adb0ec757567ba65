// The model interface: what the rest of the program does with an HModel
// once it exists. Child models linked to attachment points (action points)
// with the opacity they follow, attachment queries, bounds and class flags,
// sound files by key, the impostor distance, sort groups, model
// parameters, the collision layers of the geometry and the two readers of a
// model file's collision stream.
//
// Invariants:
// - A linked child is held by one reference in its parent's action point
//   list and carries MDL_STATE_LINKED; it is in at most one list, and its
//   m_linkParent names that parent. While linked, its clouds' surface
//   emitters emit from the parent's current geosets (bound again when
//   either is rebuilt); unlinked, from nothing.
// - Collision streams are outside data: every count is checked against its
//   chunk; what runs past the end, or a plane group of an unknown kind, ends
//   the walk with one Error line and keeps what was read before.
// - Material modes, effect ids and model parameter 0 colour the geoset
//   and cloth submodels at once; the other submodels keep their colours.
// - Calls that the map world makes through ModelServices.h under their own
//   names (bounds, class flags, opacity, sort group) are the Mdl* functions
//   here; ModelInstallServices puts them in that record.
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlInstance.h"

#include <cstdint>

constexpr uint32_t MODEL_LINK_BUILT = 0x1;        // the child must be built
constexpr uint32_t MODEL_LINK_OWN_OPACITY = 0x2;  // the child keeps its opacity
constexpr uint32_t MODEL_LINK_4 = 0x4;
constexpr uint32_t MODEL_LINK_8 = 0x8;
constexpr uint32_t MODEL_LINK_OWN_SEQUENCE = 0x10;  // the child keeps its sequence
constexpr uint32_t MODEL_ANCHOR_KEY = 0x64B0B3FA;
// At most this many points (a whole number of triangles) make a collision geoset.
constexpr uint32_t MODEL_COLLISION_MAX_POINTS = 65535;

void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t flags);
void ModelUnlink(HModel parent, uint32_t key, HModel child);
void ModelLinkChild(CModel* parent, uint32_t key, CModel* child, uint32_t flags);
void ModelUnlinkChild(CModel* parent, uint32_t key, CModel* child);

// Opacity: the target (what the model moves toward) or the current value.
enum EMdlAlphaMode : uint32_t { MDL_ALPHA_TARGET, MDL_ALPHA_CURRENT };
void ModelApplyAlpha(CModel* model, uint32_t value, EMdlAlphaMode mode);
// Each submodel's material from the set the opacity and material mode pick.
void ModelApplyMaterials(CModel* model);
void MdlSetOpacity(HModel model, uint32_t opacity);

uint32_t ModelIsLoaded(HModel model);
uint32_t ModelHasPosedAttachPoints(HModel model);
void ModelFindAttachPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                           TArray<Coord3f>* orientations);
void ModelGetAttachKeys(HModel model, TArray<uint32_t>* keys);
uint32_t ModelGetAttachKey(HModel model);
float ModelGetAttachScale(HModel model);
// Kind 2 only: the one attachment point of MODEL_ANCHOR_KEY and the radius
// of bounds kind 2. 0 in every other case.
uint32_t ModelGetAnchorPoint(HModel model, uint32_t kind, Coord3f* position, float* radius);
void MdlGetBounds(HModel model, uint32_t kind, float* radius, float* upper, float* lower);
uint32_t MdlGetFileFlags(HModel model);
uint32_t ModelGetSkeletonClassFlags(HModel model);
void ModelGetFileName(HModel model, uint32_t chars, char16_t* buffer);
// Appends the sound files of the key (the skeleton's sound keys are sorted).
void ModelGetSoundFiles(HModel model, uint32_t soundKey, TArray<const char16_t*>* files);
uint32_t MdlSetSortGroup(HModel model, uint32_t group);
// 0: the skeleton's own distance; +infinity: never an impostor.
void ModelSetImpostorDistance(HModel model, float distance);
// Stores model parameter index (0 the colour of the flat view and of
// effects that ask for it, red, green, blue as floats of 0..1; 1 and 2 the
// lightning end points; 3 the tint). On a built model parameter 0 colours
// the submodels while that rule is in force, and the tint marks the
// colours dirty.
void ModelSetParam(HModel model, uint32_t index, const uint32_t values[4]);

// The camera of the key at the model's animation time: position,
// orientation (x, y, z, w) and value; the defaults (origin, a quarter turn
// about x, 1) when no camera has the key or the file's cameras cannot be read.
void ModelGetAnimatedCamera(HModel model, uint32_t key, Coord3f* position, float orientation[4],
                            float* value);
// New handles (the caller closes them) to the model's texture of the blit
// id and to its file's; null where there is none.
void ModelGetTexture(HModel model, uint32_t blitId, HGrTexture* current, HGrTexture* source);
// Replaces the model's texture of the blit id (null: the file's) and
// rebuilds its material sets.
void ModelSetBlitTexture(HModel model, uint32_t blitId, HGrTexture texture);

// Replaces the current texture of the blit id by the file's image of that
// blit id (a whole-texture blit into the modifiable texture). Nothing when
// either is missing or they share their image; a current texture that
// cannot be written is refused with one Error line.
void MdlRestoreTexture(HModel model, uint32_t blitId);

// Effect ids (1..255; at most four, the smallest falling out of a full
// list) change the opaque materials of a built model; an unbuilt model
// keeps none. The effects' named constants reach the submodels; after an
// add, a set that takes its colour from parameter 0 colours the submodels
// with it, and a projected effect layer gets the projection matrix.
void ModelAddEffect(HModel model, uint32_t effectId);
void ModelRemoveEffect(HModel model, uint32_t effectId);

// Material modes: the materials of the effects, the mip-level view, the
// flat view (the geometry's submodel count as a colour ramp, parameter 0's
// colour rule in force). 0 for any other mode, nothing changed; else 1.
// An unbuilt model keeps the mode for its build.
enum : uint32_t {
    MODEL_MATERIAL_EFFECTS = 0,
    MODEL_MATERIAL_MIP_VIEW = 1,
    MODEL_MATERIAL_FLAT_VIEW = 2,
};
uint32_t ModelSetMaterialMode(HModel model, uint32_t mode);
// The build's part of the material mode: the flat view's colours.
void MdlApplyMaterialMode(CModel* model);
// Whether the materials of the model's geosets (in its opaque set) have
// their textures; always while the texture wait is disabled, and for a
// model without content.
bool ModelMaterialsReady(HModel model);
bool MdlMaterialsReady(const CModel* model);

// Collision layers are numbered from 1. The part of a layer under the point
// within radius, as a geoset of its triangles' corners in model space;
// true when the geoset changed (a new checksum or none found).
bool ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum);
bool ModelIntersectCollision(HModel model, const Coord3f& origin, const Coord3f& direction,
                             float maxDistance, float* distance, uint32_t* layer);
bool ModelGetCollisionHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             float* height);

// A collision stream (MdlOpenCollisionData): the class flags of 4012, the
// 16-byte records of 4004, the bounding cylinders of 4007. Any out may be
// null; a null file reads nothing.
void ModelReadCollisionInfo(HFile file, uint32_t* skeletonClass, uint32_t* geometryClass,
                            TArray<ModelCollisionPoint>* records,
                            TArray<ModelCollisionShape>* cylinders);
// The plane groups of 4011: per group its flag value, plane count and planes.
void ModelReadCollisionPlanes(HFile file, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes);
// Both readers over a collision stream's bytes (the file's contents); the
// plane outs are read when kinds is given.
void MdlReadCollisionBytes(const uint8_t* data, uint32_t bytes, uint32_t* skeletonClass,
                           uint32_t* geometryClass, TArray<ModelCollisionPoint>* records,
                           TArray<ModelCollisionShape>* cylinders, TArray<uint32_t>* kinds,
                           TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes);
