// The terrain's view window: a square of chunks around the eye's chunk that
// is kept built. Follows the eye each frame, moves the window when the eye
// enters another chunk (releasing the chunks that leave it, requesting the
// ones that enter it), queues rebuilding and relighting, and sets the
// urgency that sizes the frame's budget. Every request is a set of tasks
// stamped with the current generation.
//
// Invariants:
// - The window lies inside the chunk grid and is {0, 0, 0, 0} when empty;
//   its half size is at most 12 chunks (25 x 25).
// - Every chunk of the window exists (requested) and no chunk outside it
//   does; releases come before requests.
// - Eye cells use floor division, so an eye beyond the terrain's left or
//   top edge looks only at chunks inside the grid; a non-finite eye or
//   target is ignored (logged once).
// - Map thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct TrnTerrain;
HANDLE_DECLARE(HGrModel);

constexpr float TRN_CELL_DIMS = 1536.0f;  // half a chunk
constexpr uint32_t TRN_WINDOW_MAX_HALF = 12;

// Request flags.
enum : uint32_t {
    TRN_REQUEST_PEAKS = 0x1,  // also recompute the peak field (refresh: rebuild tiled chunks)
    TRN_REQUEST_LIGHT = 0x2,  // also relight
};

// A half-open rectangle of chunk coordinates.
struct TrnChunkRect {
    uint32_t x0, y0, x1, y1;
};

void TrnUpdateTrackEye(TrnTerrain* terrain, const Coord3f& eye, const Coord3f& target, bool run);
// The map's per-frame call: tracks the eye, then runs when run is set.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& eye, const Coord3f& target, bool run);
void TrnUpdateMoveWindow(TrnTerrain* terrain, int32_t eyeChunkX, int32_t eyeChunkY);

void TrnUpdateRequestRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags);
void TrnUpdateRefreshRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags);
void TrnUpdateReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect);
void TrnUpdateRebuildRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags);
void TrnUpdateRelightRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags);
void TrnUpdateReevaluate(TrnTerrain* terrain);

// Radius = viewDistance / 3072 rounded, at least 3.
void TrnUpdateSetViewRadius(TrnTerrain* terrain, float viewDistance);
// The module-wide multiplier of the view radius; 0 counts as 1.
void TrnSetDetailScale(uint32_t value);
uint32_t TrnGetDetailScale();

TrnChunkRect TrnUpdateWindow(const TrnTerrain* terrain);

// Appends the models of the window's built chunks that the visibility
// grid's level 4 of pass (0 main view, 1 water reflection) shows: bit
// x - eyeChunk.x + 12 of word y - eyeChunk.y + 12, chunks farther than 12
// from the eye's chunk being outside it. Each chunk gives its model and its
// border marker model (built here when the borders are switched on).
void TrnUpdateGatherModels(TrnTerrain* terrain, uint32_t pass, TArray<HGrModel>* models);
