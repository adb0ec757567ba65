// Model material sets: the graphics-core materials of one model geometry,
// built as a whole for an effect key, the instance's six replaceable
// textures and the material flags, and shared by reference count between
// the instances that ask for the same combination. Also the shared
// textures and materials every set may use (solid colours, the fallback
// material, the flat view's material).
//
// Invariants:
// - A set sits in its geometry's list from its build until it is
//   destroyed; while no instance uses it (refCount 0) it also sits in the
//   process-wide unused list, oldest first, and is destroyed once it has
//   been unused for MDLTEX_UNUSED_TICKS of the material clock, on a purge,
//   or with its geometry.
// - Every material slot of a set holds a material: a creation the graphics
//   core refuses gives the fallback material with one Error line per build.
// - Material tables, texture indices and counts come from the model file
//   (and the effects file's counts and material texture numbers, which the
//   container check cannot bound); an index outside its table gives the
//   missing texture or the fallback material, never an assertion.
// - Materials that name a pixel shader, and the translucent variants, try
//   the special graphics paths of MdlMtlShader.h first and keep the first
//   material the device accepts; the plain layered material is the last
//   resort.
// - Effect keys are applied through the effect table of the geometry
//   (MdlEffect.h); without its data, layered materials that take effects
//   get the fallback material and binary materials stay as they are.
// - Runs on the thread that owns the graphics device; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct CModelGeom;

constexpr uint32_t MDLTEX_BLIT_IDS = 6;
constexpr int64_t MDLTEX_UNUSED_TICKS = 1000000;  // 10 s of model-clock ticks

// Special effect keys.
constexpr uint32_t MDLTEX_KEY_NONE = 0;
constexpr uint32_t MDLTEX_KEY_TRANSLUCENT = 1;
constexpr uint32_t MDLTEX_KEY_IMPOSTOR = 2;
constexpr uint32_t MDLTEX_KEY_MIP_VIEW = 0xFFFFFFFF;
constexpr uint32_t MDLTEX_KEY_FLAT_VIEW = 0xFFFFFFFE;

// Model state bits a set hands to its users.
constexpr uint32_t MDL_STATE_PROJECTED_EFFECT = 0x800;
constexpr uint32_t MDL_STATE_PARAM_COLOR = 0x1000;
constexpr uint32_t MDL_STATE_TRANSLUCENT_SET = 0x20000000;

// The shared solid textures, by index.
enum : uint32_t {
    MDLTEX_SOLID_CLEAR,
    MDLTEX_SOLID_GREY_A0,
    MDLTEX_SOLID_GREY_C8,
    MDLTEX_SOLID_DARK_GREEN,
    MDLTEX_SOLID_MISSING,
    MDLTEX_SOLID_WHITE,
    MDLTEX_SOLID_SHADOW,
    MDLTEX_SOLID_TRANSLUCENT_RED,
    MDLTEX_SOLID_TRANSLUCENT_GREEN,
    MDLTEX_SOLID_TRANSLUCENT_BLUE,
    MDLTEX_SOLID_RED,
    MDLTEX_SOLID_GREEN,
    MDLTEX_SOLIDS
};

struct MdlMtlSet {
    TLink<MdlMtlSet> geomLink;
    TLink<MdlMtlSet> unusedLink;
    CModelGeom* geom;
    uint32_t key;
    HGrTexture blitTexs[MDLTEX_BLIT_IDS];
    uint32_t mtlFlags;
    uint32_t modelFlags;
    TArray<HGrMaterial> mtls;  // layered materials first
    TArray<uint32_t> constStart, constEnd;
    TArray<uint32_t> constIndices;
    TArray<const uint8_t*> effects;  // per material: its binary effect entry, or null
    const uint8_t* effectData;       // the effect table's file when the set was built
    uint32_t refCount;
    int64_t releaseTime;
};
using MdlMtlSetList = TListDeclare<MdlMtlSet, &MdlMtlSet::geomLink>;

// Puts the set for (key, blitTexs, the state's material flags) into *slot,
// releasing the set the slot held; the state loses the old set's
// modelFlags and gains the new one's. texAnimCount is the skeleton's
// texture-animation count: projected effect layers read the projection
// slot that follows from it (MdlTexProjectionSlot).
void MdlTexBuildMaterialSet(CModelGeom* geom, uint32_t key,
                            const HGrTexture blitTexs[MDLTEX_BLIT_IDS], uint32_t texAnimCount,
                            MdlMtlSet** slot, uint32_t* stateFlags);
// The texture-transform slot that holds a model's projection matrix: the
// texture-animation count, or the one after it when the geometry reserves
// the identity slot there.
uint32_t MdlTexProjectionSlot(const CModelGeom* geom, uint32_t texAnimCount);
void MdlTexReleaseMaterialSet(CModelGeom* geom, MdlMtlSet* set);
// Advances the material clock (ticks of 1e-5 s); a clock that would go
// negative is reset and every unused set destroyed.
void MdlTexAdvanceTime(int64_t ticks);
void MdlTexPurgeUnusedSets();
// Destroys the geometry's sets (all must be unused) and closes its base
// and mip-view textures: the geometry is going.
void MdlTexFreeGeometry(CModelGeom* geom);
// Releases the shared resources, frees both effect tables and purges the
// unused sets.
void MdlTexShutdown();

// Sets the named effect constants of the set's binary materials on the
// submodels of a graphics model; submodelMtls gives each submodel's
// material index (in submodel order: geosets, clouds, cloths, lightnings,
// streaks).
void MdlTexApplyEffectConstants(const MdlMtlSet* set, const uint32_t* submodelMtls,
                                uint32_t submodelCount, HGrModel model);

// The shared solid texture of an index (no new handle); null before the
// first set build.
HGrTexture MdlTexSolidTexture(uint32_t index);
// The fallback material (no new handle); null before the first set build.
HGrMaterial MdlTexFallbackMaterial();
HGrMaterial MdlTexFlatMaterial();

// GrMaterialCreateFromFile for a material file of a model: the name is
// resolved as a texture name of the model file is (MdlTexture.h); flag
// 0x4000 is added in lighting mode 0.
HGrMaterial MdlTexCreateFileMaterial(const char16_t* modelFile, const char16_t* name,
                                     uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transforms,
                                     uint32_t flags);
