// Models (HGrModel): the unit the renderer draws. A model is a list of
// submodels, each a piece of geometry (a geoset or a dynamic set) with a
// material, a colour and an enabled flag, plus the model's world, texture
// and perturbation matrices, its view frustum, its light zones and
// per-submodel shader constants.
//
// Geometry is divided into transform groups, each placed by the blend of one
// to four of the model's world transforms. The combiner turns the world
// transforms into one combined matrix per group with a compact program built
// when the geometry changes, and keeps the submodels' bounds in world space.
//
// Invariants:
// - Combined slots 0..R-1 are the groups of all submodels in order; the
//   groups of submodel i are [range[i], range[i+1]). A world transform used
//   alone by a group is stored straight in that group's slot (the program
//   never writes it); every other world transform has an extra slot of its
//   own, so any subset of world transforms may change between updates. The
//   program has sections of four, three and two inputs, then copies.
// - Combined matrices and bounds are recomputed lazily, only after a world
//   transform changed (or for dynamic geometry, whose bounds move).
// - While a model is queued for rendering (render reference count > 0) its
//   structure, materials, frustum and zones do not change (asserted).
// - A world matrix that is not finite, or moves farther than
//   GR_MODEL_MAX_TRANSLATION, is replaced by the identity (logged at most
//   GR_MODEL_BAD_TRANSFORM_LOGS times per process).
// - Models are used on the render thread; shared objects are referenced.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);
constexpr uint32_t GR_MODEL_TAG = HandleKey("grmd");

constexpr float GR_MODEL_MAX_TRANSLATION = 1000000.0f;
constexpr uint32_t GR_MODEL_BAD_TRANSFORM_LOGS = 8;
constexpr uint32_t GR_COMBINE_END = 0xFFFFFFFF;  // ends each section of a combine program
// Shader flags the models and the renderer read.
constexpr uint32_t GR_SHADER_PERTURB = 0x4000;     // has perturbation matrices
constexpr uint32_t GR_SHADER_LIT = 0x80000;        // takes dynamic lights
constexpr uint32_t GR_SHADER_NO_PICK = 0x4000000;  // skipped by GR_RAY_SKIP_UNPICKABLE
constexpr uint32_t GR_RAY_SKIP_UNPICKABLE = 0x1;

class CIGrDynamic;
class CIGrGeoset;
class CGrFrustum;

// A submodel: what the renderer queues and sorts.
struct GrSubmodel {
    uint32_t modelId;
    uint32_t index;
    uint32_t dynasetId;  // DDI_INVALID_ID for a geoset
    uint32_t geosetId;   // DDI_INVALID_ID for a dynaset
    uint32_t sortOrder;
    float depth;  // written when queued
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t textureSetId;
    uint32_t materialFlags;
    uint32_t frustumId;                      // written when queued
    uint32_t color;                          // ARGB
    CIGrLightZone* lightZone;                // written when queued
    CIGrLightZone* privateZone;              // written when queued
    GrBound bound;                           // world space
    TArray<DdiConstantEntry> constants{12};  // sorted by index
    CIGrDynamic* dynaset;
    CIGrGeoset* geoset;
    CIGrMaterial* material;
    uint32_t enabled;
};

struct GrCombiner {
    struct DynasetBound {
        CIGrDynamic* dynaset;
        uint32_t group;  // its first group slot
    };
    TArray<DynasetBound> dynasetBounds;
    TArray<GrBound> groupBounds;
    bool dirty = false;
    TArray<uint32_t> ranges;
    TArray<GrMatrix> combined;
    TArray<GrSphere> spheres;
    TArray<uint32_t> program;
    TArray<uint32_t> worldToCombined;  // DDI_INVALID_ID: unused world index
};

class CIGrModel final : public CIGrIdObject {
public:
    CIGrModel();

    uint32_t m_cachedCount = 0;
    GrCombiner m_combiner;
    uint32_t m_debugId = 0;
    CGrFrustum* m_frustum = nullptr;
    CIGrLightZone* m_lightZone = nullptr;
    CIGrLightZone* m_privateZone = nullptr;
    uint32_t m_sortGroup = 0;
    TArray<GrMatrix> m_perturb{4};
    uint32_t m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix> m_texture{4};

protected:
    ~CIGrModel() override;
};

// Creation: one submodel per geometry (geoset or dynaset handle) and
// material; enabled flags and colours may be null (all on, white).
HGrModel GrModelCreate(uint32_t count, const HHandle* geometry, const HGrMaterial* material,
                       const uint32_t* enabled, const uint32_t* colors);
// One model of one submodel whose geoset merges `count` geosets of at most
// one group each: each converted through its world matrix (rows x, y, z of
// 4 floats), texture set 0 through its texture matrix (rows x, y of 3
// floats), to a format with a normal and max(the material's texture sets,
// the generation word's 4-bit fields) texture sets. Field i of the
// generation word: 1 fills set i with the geoset's world translation, 2
// with (0, 0), where the geoset lacks that set. Null, with a logged line,
// when the merged vertices would not fit 16-bit indices.
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                             const float* xWorldRows, const float* yWorldRows,
                             const float* zWorldRows, const float* xTextureRows,
                             const float* yTextureRows, uint32_t texCoordGen);
// Instances of geosets under one material, expanded on the CPU (the back
// ends have no instanced draw): the model of GrModelCreateMerged without
// generated sets, with one more texture set, the last, holding each vertex's
// height above its instance's base (the world rows' translation; z grows
// downwards) and the base's x + y, for a vertex program that sways the
// instances. Multitextured (flags GR_MODEL_INSTANCED_MULTITEXTURED) set 1
// holds each instance's base x and y, for a texture laid over the ground.
constexpr uint32_t GR_MODEL_INSTANCED_MULTITEXTURED = 288;
HGrModel GrModelCreateInstanced(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                                const float* xWorldRows, const float* yWorldRows,
                                const float* zWorldRows, const float* xTextureRows,
                                const float* yTextureRows, uint32_t flags);
// A new model sharing geometry, materials, frustum and light zone, with a
// copy of the private zone; sort group, caches and debug id start at 0.
HGrModel GrModelClone(HGrModel model);

void GrModelSetTransform(HGrModel model, uint32_t worldIndex);  // the current world matrix
// Makes the model's world matrix of that index the current world matrix
// (index below the model's world count).
void GrModelLoadTransform(HGrModel model, uint32_t worldIndex);
void GrModelSetTextureTransform(HGrModel model, uint32_t index);
void GrModelSetPerturbTransform(HGrModel model, uint32_t index);
void GrModelSetFrustum(HGrModel model);  // the transform module's current frustum
void GrModelArraySetFrustum(uint32_t count, const HGrModel* models);
void GrModelArraySetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone);
void GrModelArraySetCurrentLightZone(uint32_t count, const HGrModel* models);
// The model's own zone (null: none); the model takes a reference.
void GrModelSetPrivateLightZone(HGrModel model, HGrLightZone zone);
void GrModelSetGeometry(HGrModel model, uint32_t submodel, HHandle geometry);
void GrModelSetGeometries(HGrModel model, uint32_t count, const HHandle* geometry);
// Replaces the vertices of the submodel's geoset (IGrGeosetSetVertices) and
// takes its bounds again.
void GrModelSetVertices(HGrModel model, uint32_t submodel, uint32_t vertexCount,
                        const void* vertices);
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t submodel, HGrMaterial material);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);
void GrModelSetColor(HGrModel model, uint32_t argb);
void GrModelSetSubmodelColor(HGrModel model, uint32_t submodel, uint32_t argb);
void GrModelSetAlpha(HGrModel model, uint32_t alpha);
void GrModelEnable(HGrModel model, bool enable);
void GrModelEnableSubmodel(HGrModel model, uint32_t submodel, bool enable);
void GrModelSetSubmodelConstant(HGrModel model, uint32_t submodel, uint32_t constant,
                                const float value[4]);
void GrModelSetSortGroup(HGrModel model, uint32_t sortGroup);
void GrModelSetDebugId(HGrModel model, uint32_t debugId);
void GrModelArrayAddCache(uint32_t count, const HGrModel* models);
void GrModelArrayRemoveCache(uint32_t count, const HGrModel* models);
// Tests the enabled geoset submodels (last first) along a unit direction;
// maxDist 0 means an unlimited ray. Lowers *nearest on a closer hit.
bool GrModelIntersectRay(HGrModel model, const Coord3f& origin, const Coord3f& direction,
                         float maxDist, float* nearest, uint32_t flags);

// The upright cylinder around the point {x, y} that holds the submodel
// bounds (spheres) of the models: *radius the largest horizontal reach of a
// sphere from the point, *zRange its lowest and highest z. Submodels with a
// zero radius count as empty; with none left the radius is 0 and the range
// {+infinity, -infinity}.
void GrBoundModelsCylinder(uint32_t count, const HGrModel* models, const Coord2f& point,
                           float* radius, float zRange[2]);

// For the other graphics modules.
CIGrModel* IGrModelFromHandle(HGrModel model);
// Recomputes combined matrices and bounds when a world transform changed or
// dynamic geometry may have moved.
void IGrModelUpdate(CIGrModel* model);
bool IGrModelNeedsUpdate(const CIGrModel* model);
// The combined matrices of a submodel's groups (updated first).
const GrMatrix* IGrModelGetCombined(CIGrModel* model, uint32_t submodel, uint32_t* count);
uint32_t IGrModelGetWorldCount(const CIGrModel* model);
// Builds the combiner from the submodels' geometry (also after a change).
void IGrCombinerBuild(CIGrModel* model);
// The back ends' callback of a model's debug id.
uint32_t IGrModelCbGetDebugId(uint32_t modelId);
