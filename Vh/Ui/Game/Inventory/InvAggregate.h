// The aggregate bags window (InvAggregateProc, the floating dialog
// "InvAggregate"): the bags of bag slots 0 to 3 together in one scrolling
// view, each a bag view (InvBag.h) in a frame list, from bag slot 0 at the
// top down. With PREF_FLAG_COMPACT_BAGS the bags flow into each other row by
// row (INV_BAG_STYLE_FLOW) with no gaps and no titles; otherwise each bag is
// titled and followed by a gap of 4.
//
// Invariants:
// - The list holds one bag view per bag slot 0..3 that holds a bag, item
//   code = bag slot, in bag-slot order; it is rebuilt whole whenever the bags
//   change (attached, swapped, detached, a bag view resized, UI message
//   0x100000e8) and at once when the compact flag changes, so the views'
//   styles always follow the flag.
// - The window keeps no state of its own beyond its frame: the item client
//   and the preference are read at every rebuild.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t INV_AGGREGATE_CHILD_VIEW = 0;
constexpr uint32_t INV_AGGREGATE_BAGS = 4;  // bag slots 0..3
constexpr uint32_t INV_AGGREGATE_STYLES_COMPACT = 0x7000;
constexpr uint32_t INV_AGGREGATE_STYLES_TITLED = 0x2000;
constexpr float INV_AGGREGATE_GAP = 4;
// Rebuild only; the item client's meaning of it is its own.
constexpr uint32_t INV_AGGREGATE_UI_REBUILD = 0xe8;

// The frame list of the bag views (0 while the window has none).
FrameId InvAggregateGetList(FrameId window);
