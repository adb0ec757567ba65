// Model rendering: GrDeviceRenderModels turns an array of models into draw
// batches on a device's main queue. Every visible submodel goes into one of
// GR_SORTS sort queues by its material's sort order; the queues are sorted
// by their sort type (front to back in groups of equal shader and texture
// set, back to front, or by state), drawn in ascending sort order, and cut
// into batches wherever the dynamic lights run out of registers. The sort
// is stable: submodels of equal keys draw in the order they were queued
// (the models' order, then their submodels').
//
// Invariants:
// - A queued model stays referenced (render reference count) by the device
//   until the device's sub-frame ends or the device goes.
// - State records are written only when the shader or texture set changes
//   within a batch; every batch starts with no state.
// - The sort queues, the draws' fields, the depth arrays and the chain live
//   across calls and only grow: a steady scene allocates nothing.
// - Runs on the render thread; the module state is shared by all devices
//   and not locked.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Render flags.
constexpr uint32_t GR_RENDER_KEEP_DEPTHS = 0x1;  // reuse the previous call's nearest depths
constexpr uint32_t GR_RENDER_ONLY_LAST = 0x2;    // only sort order 16 (never drawn without it)
constexpr uint32_t GR_RENDER_ONLY_FRONT = 0x4;   // only sort orders 1..3
constexpr uint32_t GR_RENDER_NO_FRONT = 0x8;     // no sort orders 1..3

// Sort types of the sort orders.
constexpr uint32_t GR_SORT_TYPE_NONE = 0;
constexpr uint32_t GR_SORT_TYPE_FRONT_TO_BACK = 1;
constexpr uint32_t GR_SORT_TYPE_BACK_TO_FRONT = 2;
constexpr uint32_t GR_SORT_TYPE_STATE = 3;
uint32_t GrSortTypeOf(uint32_t sortOrder);

// Material flag: the draw's colour is halved per channel.
constexpr uint32_t GR_MATERIAL_HALF_COLOR = 0x2000;

// The draw flags (DDI_DRAW_*) of a material's creation flags: the bits the
// back ends and dynamic sets read; the rest stays with the core.
constexpr uint32_t GrMaterialDrawFlags(uint32_t creationFlags) {
    return creationFlags & DDI_DRAW_MASK;
}

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);

// Sorts submodels of one sort type in place, as the render queues are
// sorted (stably), with the nearest depth of each shader id and texture-set
// id.
void GrRenderSortItems(GrSubmodel** items, uint32_t count, uint32_t sortType,
                       const float* shaderDepth, const float* textureSetDepth);

// Device step: ends the render references of the models queued on the
// device since its last sub-frame end.
void IGrRenderEndReferences(uint32_t deviceId);
