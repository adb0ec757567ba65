// Model effect objects and material animation: what a model instance makes
// of its geometry's particle clouds, lightning systems and streak systems
// when it is built, and drives in every animated frame; the animated
// submodel colours, the animated shader constants, the visibility tracks
// and the light animations.
//
// The graphics objects are submodels of the instance's graphics model, in
// the submodel order every other part of the model system uses: the
// geosets, then one submodel per cloud system, per cloth, per lightning
// system and per streak system.
//
// Invariants:
// - Built at most once per graphics model: MdlCreateEffectObjects appends
//   one component per cloud, cloth, lightning and streak system the
//   graphics core made; each object keeps its submodel number (none for an
//   object the core refused, which is no submodel and is never driven), and
//   MdlReleaseEffectObjects closes them all.
// - Record values the loader did not check (action point indices, a streak
//   emitter's system, a key row) are tested where they are used: past the
//   tables they switch nothing and read nothing; nothing here asserts on
//   file bytes.
// - The colour, constant and clock times that come from the model clock are
//   reduced modulo a table's span in unsigned arithmetic, so the clock's
//   wrap after 2^32 ticks never yields a negative time.
// - Game thread only: no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

#include <cstdint>

// Clouds are updated at most this often, with the time accumulated since.
constexpr int32_t MDL_CLOUD_UPDATE_TICKS = 500;
// The cloud emitter kind that emits from the surface of the model it is
// linked to.
constexpr uint32_t MDL_CLOUD_EMITTER_SURFACE = 2;

// Visibility object kinds (the geometry's lists per visibility track).
enum : uint32_t {
    MDL_VIS_GEOSET = 0,
    MDL_VIS_LIGHT = 1,
    MDL_VIS_CLOUD = 2,
    MDL_VIS_ACTION_POINT = 3,
    MDL_VIS_CLOTH = 4,
    MDL_VIS_GEOSET_ALT = 5,
};

// Material-word-B bits that drive colour animation: the colour feeds a
// particle or bolt ramp instead of the submodel colour; the colour runs on
// the primary sequence's time instead of the model clock.
enum : uint32_t {
    MDL_MTL_COLOR_RAMP = 0x1,
    MDL_MTL_COLOR_PRIMARY_TIME = 0x4,
};

// Animated shader constant flags (MdlBinaryConst::value1).
enum : uint32_t {
    MDL_CONST_PRIMARY_TIME = 0x1,
    MDL_CONST_SCALAR = 0x2,  // one value in all four lanes: float, or byte with MDL_CONST_COLOR
    MDL_CONST_COLOR = 0x4,
};

// --- Tables of the skeleton ------------------------------------------------------------------

// The 1-based row of the skeleton's colour key table with the key; 0 for key
// 0 or none.
uint32_t MdlColorRow(const CModelSkel* skel, uint32_t key);
// The key table of a row of a list block: its key count and a pointer to its
// times (then its values); null past the block.
const uint8_t* MdlListTable(const MdlBlock& lists, uint32_t row, uint32_t* count);
// The row of an animated constant's table for its flags (byte, float, colour
// or four-float tables).
uint32_t MdlConstantRow(const CModelSkel* skel, uint32_t flags, uint32_t key);
// A colour key row at the time (the model clock modulo the table's span
// unless primaryTime), alpha scaled by alphaScale, as packed ARGB; white
// with alpha alphaScale × 255 when the skeleton has no colour tables.
uint32_t MdlEvalColorRow(const CModelSkel* skel, uint32_t row, bool primaryTime, int32_t time,
                         float alphaScale);
// The four lanes of an animated constant.
void MdlEvalConstant(const CModelSkel* skel, uint32_t flags, uint32_t row, int32_t primaryTime,
                     float out[4]);

// --- Build -----------------------------------------------------------------------------------

// Creates the cloud, cloth, lightning and streak objects of the instance and appends
// their handles (geometry components) and material indices in submodel
// order.
void MdlCreateEffectObjects(CModel* m, TArray<HHandle>* components, TArray<uint32_t>* materials);
void MdlReleaseEffectObjects(CModel* m);
// Gives the effect submodels their materials again (after the opacity
// chose the other set).
void MdlApplyEffectMaterials(CModel* m);
// Surface emitters (cloud emitter kind 2) emit from the geosets of the model
// a model is linked to: MdlBindClouds points the child's surface emitters at
// the parent's graphics model, or at none when parent is null. A parent
// that is not built with content or has no geosets gives them no source.
void MdlBindClouds(CModel* child, const CModel* parent);
// The material index of every submodel of the graphics model, in submodel
// order (geosets, then the effect objects the graphics core made).
void MdlSubmodelMaterials(const CModel* m, TArray<uint32_t>* out);
// Resolves the geometry's colour and constant keys against the skeleton
// (first build of a geometry).
void MdlResolveAnimationKeys(CModelGeom* geom, const CModelSkel* skel);

// Submodel numbers of the effect objects.
uint32_t MdlCloudSubmodel(const CModel* m, uint32_t cloud);
uint32_t MdlClothSubmodel(const CModel* m, uint32_t cloth);
uint32_t MdlLightningSubmodel(const CModel* m, uint32_t lightning);
uint32_t MdlStreakSubmodel(const CModel* m, uint32_t streak);

// --- Per frame -------------------------------------------------------------------------------

// Colours, shader constants and visibility tracks (after the pose).
void MdlAnimateMaterials(CModel* m);
// Clouds (state bit MDL_STATE_CLOUDS_ANIMATE follows their answer), cloths
// (switching to their reduced level away from detail level 1 when mode
// changes are allowed), lightnings, streaks and light animations, dt ticks.
void MdlAnimateEffects(CModel* m, int32_t dt, bool clothModeChange);
// The longest particle life left in the instance's clouds (seconds); with
// stop set their emitters are removed.
float MdlEffectTimeLeft(CModel* m, bool stop);
// Turns one visibility track's objects on or off.
void MdlSwitchVisibility(CModel* m, uint32_t track, bool on);
