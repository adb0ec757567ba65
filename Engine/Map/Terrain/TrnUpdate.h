// The terrain update: runs the chunk tasks of the terrain's scheduler each
// frame within a budget of work units: build phases 0 and 1 (chunk level and
// geometry, box errors), predecimation (a chunk's box split set), the
// decimate phases (triangulation, stitching across chunk edges, index
// buffers), lighting and texturing; hands finished chunks to the install
// step when the scheduler moves on to a newer generation, and the entries
// the map calls (run, flush, finish one chunk's work, budget setting,
// switching updates off).
//
// Invariants:
// - A step charges its cost before its work and changes nothing when the
//   budget is short; it runs again on a later run. Work per run is bounded
//   by the budget (setting or urgency, whichever is larger, x 1000 units).
// - A chunk on the install list is built and awaiting install; it is
//   installed only at a change of the scheduler's best value (a new
//   generation, or the queues run empty), so a generation's chunks appear
//   together.
// - The decimate task's lists (triangulation, stitch, modeling) and their
//   cursors belong to the active decimate task; they are empty and at 0
//   when it completes. Chunks are released only with no decimate task
//   half done.
// - The shared vertex array holds the chunk it names; tiled chunks get a
//   block of their own that passes to their geoset.
// - Map thread only; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnBudget.h"
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnStitch.h"

#include <cstdint>

struct TrnTerrain;
struct TrnChunk;

// Budget settings, in thousands of units like the urgency.
constexpr uint32_t TRN_BUDGET_SETTINGS[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};
constexpr uint32_t TRN_URGENCY_REST = 3;
constexpr uint32_t TRN_URGENCY_JUMP = 5000;
constexpr uint32_t TRN_FLUSH_BUDGET = 5000;

// Update flags.
enum : uint32_t {
    TRN_UPDATE_NEAR_NOT_FINAL = 0x1,
    TRN_UPDATE_OFF = 0x2,
    TRN_UPDATE_REEVALUATE = 0x4,
    TRN_UPDATE_EYE_MOVED = 0x8,
};

// Step costs in units.
enum : int32_t {
    TRN_COST_BUILD0 = 120,
    TRN_COST_BUILD0_TILED = 1000,
    TRN_COST_BUILD1 = 100,
    TRN_COST_BUILD1_TILED = 130,
    TRN_COST_BUILD1_PEAKS = 970,
    TRN_COST_BUILD1_TILED_PEAKS = 1000,
    TRN_COST_PREDECIMATE = 45,
    TRN_COST_LIGHT = 1000,
    TRN_COST_STITCH = 5,
    TRN_COST_DECIMATE_MAX = 1000,
};

// Decimate phase costs by the chunk's leaf count.
constexpr int32_t TrnCostTriangulate(int32_t leaves) {
    const int32_t cost = (leaves * 1433 + 204800) >> 10;
    return cost < TRN_COST_DECIMATE_MAX ? cost : TRN_COST_DECIMATE_MAX;
}
constexpr int32_t TrnCostIndexBuffer(int32_t leaves) {
    return leaves + 100 < TRN_COST_DECIMATE_MAX ? leaves + 100 : TRN_COST_DECIMATE_MAX;
}

// Vertex formats of chunk geosets.
constexpr uint32_t TRN_FVF_SHARED = 261;  // position, normal, one coordinate pair
constexpr uint32_t TRN_FVF_TILED = 3845;  // position, normal, four coordinate pairs
constexpr uint32_t TRN_TILED_VERTICES = TRN_CELLS * 4;
constexpr uint32_t TRN_TILED_VERTEX_BYTES = 56;

struct TrnUpdate {
    uint32_t lastGeneration = 0;
    uint32_t window[4] = {};  // x0, y0, x1, y1
    uint32_t generation = 0;
    uint32_t urgency = TRN_URGENCY_REST;
    uint32_t budgetSetting = 3;
    Coord3f eye{-50000.0f, 50000.0f, 0.0f};
    Coord3f target{};
    int32_t eyeChunk[2] = {INT32_MIN, INT32_MIN};
    int32_t eyeCell[2] = {INT32_MIN, INT32_MIN};
    uint32_t flags = 0;
    uint32_t modelingCursor = 0;
    uint32_t stitchCursor = 0;
    uint32_t triangulateCursor = 0;
    TArray<Coord2u> installList{32};
    TArray<Coord2u> modelingList{32};
    TArray<TrnStitchEntry> stitchList{21};
    TArray<Coord2u> triangulationList{32};
    TrnScheduler scheduler;
    TrnSharedVertices vertices;
    uint8_t* tiledBlock = nullptr;  // TRN_TILED_VERTICES x 56 bytes, owned until handed over
};

// Installs a built chunk awaiting install: ChunkInstall (TrnModel.h), or a
// test's own step.
using TrnInstallProc = void (*)(TrnTerrain* terrain, TrnChunk* chunk);
void TrnUpdateSetInstallProc(TrnInstallProc proc);  // null: ChunkInstall

void TrnUpdateInit(TrnTerrain* terrain);
void TrnUpdateFree(TrnTerrain* terrain);

// budget 0: automatic. 0 when the last step waited for budget.
int TrnUpdateRun(TrnTerrain* terrain, uint32_t budget);
// The step loop of a run with a budget in units (no urgency decay).
int TrnUpdateRunUnits(TrnTerrain* terrain, int32_t units);
// One run of 5,000,000 units when any task is queued.
void TrnUpdateFlush(TrnTerrain* terrain);
// Runs the updates (even when switched off) until the chunk has its first
// triangulation, or once at 5000 after a jump of the eye.
void TrnUpdateFinishChunk(TrnTerrain* terrain, TrnChunk* chunk, uint32_t budget);
// Runs the active decimate task to its end (before chunks are released).
void TrnUpdateDecimateAll(TrnTerrain* terrain);
// setting < MAP_TERRAIN_BUDGETS.
void TrnUpdateSetBudget(TrnTerrain* terrain, uint32_t setting);
void TrnUpdateSetEnabled(TrnTerrain* terrain, bool on);

// The budget in units for a setting or urgency in thousands: the unsigned
// 32-bit product read as signed (5,000,000 thus gives 705,032,704).
constexpr int32_t TrnUpdateBudgetUnits(uint32_t thousands) {
    return int32_t(uint32_t(thousands * 1000u));
}

// Replaces the update's tiled vertex block with the chunk's cells.
void TrnUpdateBuildTiled(TrnTerrain* terrain, Coord2u coord);
