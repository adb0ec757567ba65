// Model views: the stack of eye positions with their billboard bases that
// the pose and the detail choice read. One entry is in use from the start;
// callers push a copy for a nested view (a picture of a model inside the
// interface) and pop it again.
//
// Invariants:
// - The stack holds 1 to MODEL_VIEW_ABUSE - 1 entries; pushing past that or
//   popping the last entry is a misuse of the interface (assertion).
// - The top entry holds no defined eye until ModelViewSetCurrent fills it.
// - Game thread only.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t MODEL_VIEW_ABUSE = 10;

struct MdlModelView {
    Coord3f eye;
    float full[3][4];     // billboard basis facing the eye
    float upright[3][4];  // billboard basis turning about the vertical only
};

// The model system's ModelViewSetCurrent (ModelServices.h): fills the top entry: the eye, and the
// bases for a view along direction (bases kept when the direction is vertical).
void MdlViewSetCurrent(const Coord3f& eye, const Coord3f& direction);
void ModelViewPush();
void ModelViewPop();
const MdlModelView& MdlModelViewTop();
uint32_t MdlModelViewCount();
// Back to the start: one entry, an identity basis at the origin.
void MdlModelViewReset();
