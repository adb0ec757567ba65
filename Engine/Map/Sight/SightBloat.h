// The sight data builder: the Sight chunk's strip form in, its bloat form
// (Engine/Map/Sight/Sight.h) out, built from the map's props and ground
// cover. Every placed model's convex collision solids (read through the
// model system, ModelOpenCollisionData and ModelReadCollisionSolids) are
// placed by the model placement matrix (ModelPlacementRows); each
// placement's ground-plane bounds come from its solids' corner points; the
// placements are sorted into a 2D k-d tree over the map rectangle.
//
// Invariants:
// - The output holds exactly the placements in the tree; a placement whose
//   model has no usable solid, or whose matrix cannot be inverted (its 3 x 3
//   determinant near zero for its row lengths), is left out. A mirrored
//   placement (negative determinant) is inverted like any other.
// - A solid of more than SIGHT_MAX_SOLID_PLANES planes is left out, with
//   one Error line per model: its corner search grows as the cube of the
//   plane count.
// - The tree splits a node when a small placement (at most a quarter of
//   the node's area) comes to it holding SIGHT_SMALL_PER_LEAF or more, and
//   never at depth SIGHT_BUILD_DEPTH, so placements of no area at one point
//   cannot split it without end. A larger placement stays in the node it
//   was put in, also when that node splits later; one across a splitting
//   line goes down both sides.
// - The three blobs are written in the same pre-order walk (the high child
//   before the low one), so every child lies after its parent and every
//   model and placement is written before it is referred to.
// - Runs on the thread that converts the map, without locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

struct IProps;
class CZones;

constexpr uint32_t SIGHT_MAX_SOLID_PLANES = 64;
constexpr uint32_t SIGHT_BUILD_DEPTH = 32;
constexpr uint32_t SIGHT_SMALL_PER_LEAF = 5;

// The world-to-model rows of a placement's model-to-world rows; false when
// the 3 x 3 part is near singular (such a placement is left out). A
// mirrored placement (negative determinant, as ground cover of a large
// scale variation gives) is inverted like any other.
bool SightInvertPlacement(const float toWorld[3][4], float toModel[3][4]);

// Appends the bloat form built from the props (required) and the zones
// (may be none) over the map rectangle of params. False, output untouched,
// when the strip form is not valid or there are no props.
bool SightBloat(const MapParams& params, const IProps* props, CZones* zones, uint32_t stripSize,
                const uint8_t* stripData, TArray<uint8_t>* output);
