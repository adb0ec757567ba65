// Sight data of a map: the convex solids of its placed models, sorted into a
// 2D k-d tree over the ground plane, and the line-of-sight queries against
// them. The map's Sight chunk holds the data in its bloat form, which
// SightBloat (SightBloat.h) builds from the map's props and ground cover;
// SightImport turns it into the map's StSight.
//
// Chunk, little-endian throughout:
// - strip form: u32 SIGHT_MAGIC, u32 SIGHT_VERSION, the strip end record
//   (tag 255 alone);
// - bloat form: u32 SIGHT_MAGIC, u32 SIGHT_VERSION, then bloat-stage
//   records (u8 tag, u32 length): tag 0 the tree blob, tag 1 the placement
//   array (StPlacement records), tag 2 the model blob, tag 255 of length 0.
// Tree blob: nodes at byte offsets, the root at 0 (so a child offset of 0
// means none): u32 child0 (the low side), u32 child1 (the high side), f32
// split (x at even depths, y at odd ones), u32 count, count u32 placement
// indexes. Model blob: a model is u32 solidCount and solidCount u32 offsets
// of its solids; a solid is u32 flags, u32 planeCount and planeCount planes
// (a, b, c, d as f32; a point is inside when a x + b y + c z + d <= 0 for
// every plane). Solid flags: SIGHT_SOLID_STATE_1 and SIGHT_SOLID_STATE_2
// make a solid block only while its placement's state is 1 or 2; bits 2
// and 3 are the classes a query's mask selects.
//
// Invariants:
// - SightImport refuses (none, with one Error line) a chunk whose blobs do
//   not hold together: every node fits, a node's children
//   lie strictly after it and are reached once (a tree, so no cycle and no
//   shared subtree), the tree is at most SIGHT_MAX_DEPTH deep, every
//   placement index is below the placement count, and every model with its
//   solid offsets and every solid with its planes fits in the model blob.
//   The queries can then read the blobs without further checks; their
//   assertions are this module's own contract.
// - The query walks the tree with an explicit stack (no recursion), and a
//   placement listed in several nodes is tested once per query (its stamp
//   is the query counter).
// - Queries and state changes run on the thread that owns the map; a sight
//   is never shared between threads.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t SIGHT_MAGIC = 0x53474854;  // "THGS" in file order
constexpr uint32_t SIGHT_VERSION = 2;
constexpr uint32_t SIGHT_TAG_TREE = 0;
constexpr uint32_t SIGHT_TAG_PLACEMENTS = 1;
constexpr uint32_t SIGHT_TAG_MODELS = 2;
// The deepest tree a chunk may carry (the root is depth 0).
constexpr uint32_t SIGHT_MAX_DEPTH = 64;
constexpr uint32_t SIGHT_NODE_BYTES = 16;  // before the placement indexes
constexpr uint32_t SIGHT_SOLID_BYTES = 8;  // before the planes
constexpr uint32_t SIGHT_PLANE_BYTES = 16;

// Solid flags.
constexpr uint32_t SIGHT_SOLID_STATE_1 = 1;
constexpr uint32_t SIGHT_SOLID_STATE_2 = 2;
constexpr uint32_t SIGHT_SOLID_CLASSES = 0xC;
// The mask a query of mask 0 uses.
constexpr uint32_t SIGHT_DEFAULT_MASK = 8;
constexpr int32_t SIGHT_NO_ID = -1;

// One placed model, as stored in the placement array.
struct StPlacement {
    uint32_t model;       // byte offset of the model in the model blob
    float toModel[3][4];  // world to model: row r applied to (x, y, z, 1)
    int32_t id;           // the prop's id, SIGHT_NO_ID for none
};
static_assert(sizeof(StPlacement) == 56, "a placement record is 56 bytes in the chunk");

struct StIdEntry {
    int32_t id;
    uint32_t index;
};

// The imported data.
struct StData {
    TArray<uint8_t> tree;  // empty: nothing blocks
    TArray<StPlacement> placements;
    TArray<uint8_t> models;
    // Placement ids (not SIGHT_NO_ID) with their indexes, sorted by id; of
    // equal ids the first placement is found.
    TArray<StIdEntry> ids;
};

// The map's sight.
struct StSight {
    StData data;
    TArray<uint32_t> stamps;  // per placement: the query that tested it last
    TArray<uint32_t> states;  // per placement: 0, or what SightSetState gave
    uint32_t queryCounter;
};

// An empty sight: no tree, nothing blocks.
StSight* SightCreate();
// The sight of a bloat-form chunk; none (one Error line) when the chunk is
// not valid.
StSight* SightImport(uint32_t size, const uint8_t* data);
void SightDestroy(StSight* sight);

// Whether the segment p0 -> p1 is blocked by a solid whose class bits meet
// mask (0 means SIGHT_DEFAULT_MASK); *fraction (0 at p0, 1 at p1) is where
// the first block lies, 1 when none. A sight without a tree answers false
// and leaves *fraction alone. radius > 0 sweeps a ball of that radius
// along the segment (the solids grown by it).
bool SightQueryLine(StSight* sight, const Coord3f& p0, const Coord3f& p1, uint32_t mask,
                    float* fraction, float radius);
// Sets the state (the map passes 1 or 2) of the placement with that id; an
// id not in the data changes nothing.
void SightSetState(StSight* sight, int32_t id, uint32_t state);

// The test of one placement's solids against the whole segment, as the
// query runs it (no stamp): the smallest hit fraction, or 1. For tests and
// benchmarks that compare the tree walk with a test of every placement.
float SightTestPlacement(const StSight* sight, uint32_t index, const Coord3f& p0, const Coord3f& p1,
                         uint32_t mask, float radius);
