// The terrain update (see TrnUpdate.h).
#include "Engine/Map/Terrain/TrnUpdate.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnModel.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <cstring>

namespace {

// Spends a budget of work units on the terrain scheduler's tasks and hands finished chunks to an
// install function in batches. TrnUpdateRun turns a budget or the current urgency into units, and
// TrnUpdateRunUnits loops over the active task kind until units or tasks run out. Longer work
// keeps its progress in the task's phase and in the cursors and lists of TrnUpdate, so a later run
// resumes where the last one stopped. Build, texture and decimate steps put chunks on the install
// list, which is emptied when the scheduler's best value changes.
constexpr uint32_t TRN_SOLID_GREY = 0xFF808080;

// One setting for the whole process, shared by all terrains.
TrnInstallProc s_installProc = ChunkInstall;

// Takes the cost off in full or not at all. With 100 units left, a cost of 120 returns false and
// leaves 100, so the step that asked can return 0 and find the same state on the next run.
bool Charge(int32_t* budget, int32_t cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

TrnChunk* ChunkAt(TrnTerrain* terrain, Coord2u coord) {
    return TrnChunkGridGet(&terrain->chunks, coord);
}

// Null counts as not built, so the result of ChunkAt can be passed straight in. A chunk flagged
// destroyed is excluded even when its built flag is still set.
bool IsBuilt(const TrnChunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT) && !chunk->FlagTest(CHUNK_FLAG_DESTROYED);
}

// The flag mirrors membership of the install list, so a chunk that finishes geometry and texture
// before the next install is listed once. TrnUpdateReleaseRect uses the same flag to know that it
// must take the chunk off.
void AwaitInstall(TrnUpdate* update, TrnChunk* chunk) {
    if (IsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->m_flags |= CHUNK_FLAG_AWAITING_INSTALL;
        update->installList.Add(chunk->m_coord);
    }
}

// Entries are coordinates, looked up again here. A chunk released while still listed would fail
// the assert, which is why a release removes its entry first.
void Install(TrnTerrain* terrain) {
    TrnUpdate* update = terrain->update;
    for (uint32_t i = 0; i < update->installList.Count(); ++i) {
        TrnChunk* chunk = ChunkAt(terrain, update->installList[i]);
        ASSERT_TEXT(IsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                    "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        s_installProc(terrain, chunk);
    }
    update->installList.SetCount(0);
}

// First build phase: sets the chunk up, writes its vertices into the update and leaves the task
// queued with phase 1 for Build1.
int Build0(TrnTerrain* terrain, TrnTask* task, int32_t* budget) {
    TrnChunk* chunk = ChunkAt(terrain, task->coord);
    ASSERT_TEXT(chunk, "chunk");
    if (!Charge(budget,
                chunk->FlagTest(CHUNK_FLAG_TILED) ? TRN_COST_BUILD0_TILED : TRN_COST_BUILD0))
        return 0;
    const Coord2u c = task->coord;
    // One-time setup; a rebuild goes straight to the vertices. The far corners use the samples at
    // x + CHUNK_SIZE and y + CHUNK_SIZE, so adjoining chunks share the heights on their common
    // edge. The built flag is set only once coordinate, neighbours, corners and level are in
    // place.
    if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
        TrnChunkSetCoord(chunk, c, terrain->rect);
        TrnChunkLinkNeighbours(&terrain->chunks, terrain->gridDims, c);
        const CTiledImage<float>& h = terrain->mapMgr->heights;
        const uint32_t x = c.x * CHUNK_SIZE, y = c.y * CHUNK_SIZE;
        TrnChunkSetCorners(chunk, h.At(x, y), h.At(x + CHUNK_SIZE, y), h.At(x, y + CHUNK_SIZE),
                           h.At(x + CHUNK_SIZE, y + CHUNK_SIZE));
        ChunkUpdateLevel(chunk, terrain, terrain->update->eye);
        chunk->m_flags |= CHUNK_FLAG_BUILT;
    }
    if (chunk->FlagTest(CHUNK_FLAG_TILED))
        TrnUpdateBuildTiled(terrain, c);
    else
        TrnUpdateFillVertices(terrain, &terrain->update->vertices, c);
    // From here a new request can queue the chunk again, since TrnUpdateRequestRect passes over
    // only chunks with this bit. The awaiting-geometry bit marks the time between the phases, when
    // a release has to complete the task itself.
    chunk->m_flags &= ~CHUNK_FLAG_QUEUED_BUILD;
    chunk->m_flags |= CHUNK_FLAG_AWAITING_GEOMETRY;
    task->phase = 1;
    return 1;
}

// Second build phase: makes a geoset from the vertices that Build0 left in the update. It relies
// on Build0 having run for this same chunk, with no other vertex fill in between.
int Build1(TrnTerrain* terrain, TrnTask* task, int32_t* budget) {
    TrnUpdate* update = terrain->update;
    TrnChunk* chunk = ChunkAt(terrain, task->coord);
    ASSERT_TEXT(IsBuilt(chunk), "ChunkIsBuilt(chunk)");
    const bool tiled = chunk->FlagTest(CHUNK_FLAG_TILED);
    const bool peaks = chunk->FlagTest(CHUNK_FLAG_PEAKS_STALE);
    // Stale peaks make up most of the price. An untiled chunk that has them costs 120 + 970 = 1090
    // over both phases, so 3000 units finish two such chunks and leave 820.
    const int32_t cost = tiled ? (peaks ? TRN_COST_BUILD1_TILED_PEAKS : TRN_COST_BUILD1_TILED)
                               : (peaks ? TRN_COST_BUILD1_PEAKS : TRN_COST_BUILD1);
    if (!Charge(budget, cost))
        return 0;
    if (peaks) {
        ChunkComputeBoxErrors(chunk, terrain);
        TrnUpdateComputePeaks(terrain, chunk);
        // Later builds pay the lower price until something marks the peaks stale again.
        chunk->m_flags &= ~CHUNK_FLAG_PEAKS_STALE;
    }
    HGrGeoset geoset;
    if (tiled) {
        ASSERT_TEXT(update->tiledBlock, "vertex");
        auto* indices =
            static_cast<uint16_t*>(MEM_ALLOC(TRN_CELL_INDEX_COUNT * sizeof(uint16_t), 0));
        TrnChunkCellIndices(indices);
        geoset = GrGeosetCreate(TRN_TILED_VERTICES, TRN_FVF_TILED, update->tiledBlock,
                                TRN_CELL_INDEX_COUNT, indices,
                                GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        // The adopt flags passed the block and the index array to the geoset. Dropping the pointer
        // keeps TrnUpdateBuildTiled and TrnUpdateFree from freeing the block a second time.
        update->tiledBlock = nullptr;
    } else {
        // No adopt flags here, because the vertex array belongs to the update and is refilled for
        // other chunks. The geoset starts without indices; those depend on the triangulation and
        // come from the last decimate phase.
        geoset =
            GrGeosetCreate(TRN_VERTICES, TRN_FVF_SHARED, update->vertices.vertices, 0, nullptr, 0);
    }
    TrnChunkSetGeoset(chunk, HandleFrom(geoset));
    HandleClose(HandleFrom(geoset));
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_GEOMETRY;
    chunk->m_flags |= CHUNK_FLAG_NEW_GEOMETRY;
    AwaitInstall(update, chunk);
    TrnSchedulerComplete(&update->scheduler, TASK_BUILD);
    return 1;
}

// Feeds the decimate task: ChunkUpdateLod is handed the list that Triangulate reads. A task whose
// chunk is gone or not built is still charged and completed, so it cannot block the queue.
int Predecimate(TrnTerrain* terrain, int32_t* budget) {
    TrnScheduler* scheduler = &terrain->update->scheduler;
    if (!Charge(budget, TRN_COST_PREDECIMATE))
        return 0;
    TrnTask* task = TrnSchedulerHead(scheduler, TASK_PREDECIMATE);
    ASSERT_TEXT(task, "task");
    TrnChunk* chunk = ChunkAt(terrain, task->coord);
    if (IsBuilt(chunk)) {
        chunk->m_flags &= ~CHUNK_FLAG_QUEUED_PREDECIMATE;
        ChunkUpdateLod(chunk, terrain->update->eye, &terrain->update->triangulationList);
    }
    TrnSchedulerComplete(scheduler, TASK_PREDECIMATE);
    return 1;
}

// Relights the samples of one chunk, a square starting at coord times CHUNK_SIZE. As in
// Predecimate, a task without a built chunk is completed with no further work.
int Light(TrnTerrain* terrain, int32_t* budget) {
    TrnScheduler* scheduler = &terrain->update->scheduler;
    if (!Charge(budget, TRN_COST_LIGHT))
        return 0;
    TrnTask* task = TrnSchedulerHead(scheduler, TASK_LIGHT);
    ASSERT_TEXT(task, "task");
    TrnChunk* chunk = ChunkAt(terrain, task->coord);
    if (IsBuilt(chunk)) {
        chunk->m_flags &= ~CHUNK_FLAG_QUEUED_LIGHT;
        const uint32_t x0 = task->coord.x * CHUNK_SIZE, y0 = task->coord.y * CHUNK_SIZE;
        TrnIntensityUpdateRect(terrain, x0, y0, x0 + CHUNK_SIZE, y0 + CHUNK_SIZE);
    }
    TrnSchedulerComplete(scheduler, TASK_LIGHT);
    return 1;
}

// An untiled chunk goes through phases 0, 1, 2, 3, 4, 5. A tiled chunk, or a terrain with an empty
// tile set, goes 0, 1, 2, 5, and without a texturing object the path is 0, 5. Phases 2 and 3
// repeat until their step reports that it is done.
int Texture(TrnTerrain* terrain, int32_t* budget) {
    TrnUpdate* update = terrain->update;
    TrnTask* task = TrnSchedulerHead(&update->scheduler, TASK_TEXTURE);
    ASSERT_TEXT(task, "task");
    TrnChunk* chunk = ChunkAt(terrain, task->coord);
    switch (task->phase) {
        case 0: {
            // Only phase 0 tests for a built chunk: once the texturing flag is set, a release
            // completes this task itself.
            if (!IsBuilt(chunk)) {
                TrnSchedulerComplete(&update->scheduler, TASK_TEXTURE);
                return 1;
            }
            // The level is fixed for the whole task, because a reevaluation may change m_level
            // between phases while the low blend keeps reading m_texLevel. Clearing the queued bit
            // lets such a change queue another texture task.
            chunk->m_texLevel = chunk->m_level;
            chunk->m_flags &= ~CHUNK_FLAG_QUEUED_TEXTURE;
            chunk->m_flags |= CHUNK_FLAG_TEXTURING;
            if (TrnTexturing* texturing = terrain->texturing) {
                if (terrain->mapMgr->tileTypes.Count())
                    TrnTexComputeCellCodes(texturing, terrain, task->coord);
            } else {
                // Without a texturing object (no graphics) a chunk is one
                // mid-grey.
                HGrMaterial material = GrMaterialCreateSolid(TRN_SOLID_GREY, 0, 0);
                TrnChunkSetMaterial(chunk, HandleFrom(material));
                HandleClose(HandleFrom(material));
            }
            task->phase = terrain->texturing ? 1 : 5;
            task->extra = 0;
            return 1;
        }
        case 1:
            if (!TrnTexShadowStep(terrain, task, budget))
                return 0;
            task->phase = 2;
            return 1;
        case 2: {
            bool done = false;
            if (!TrnTexLightStep(terrain, task, budget, &done))
                return 0;
            if (done)
                task->phase =
                    !chunk->FlagTest(CHUNK_FLAG_TILED) && terrain->texturing->tileSet.tiles.Count()
                        ? 3
                        : 5;
            return 1;
        }
        case 3: {
            bool done = false;
            if (!TrnTexBlendLoStep(terrain, task, uint32_t(chunk->m_texLevel), budget, &done))
                return 0;
            if (done)
                task->phase = 4;
            return 1;
        }
        case 4:
            if (!TrnTexBlendLoFinish(terrain->texturing, budget))
                return 0;
            task->phase = 5;
            return 1;
        case 5:
            ASSERT_TEXT(chunk, "chunk");
            // Without a texturing object the solid material from phase 0 stays and only the
            // bookkeeping below is done. If the final step returns false, flags and task are left
            // alone and phase 5 runs again.
            if (TrnTexturing* texturing = terrain->texturing) {
                const bool made = chunk->FlagTest(CHUNK_FLAG_TILED)
                                      ? TrnTexFinalTiled(texturing, terrain, chunk, budget)
                                      : TrnTexFinal(texturing, terrain, chunk, budget);
                if (!made)
                    return 0;
            }
            AwaitInstall(update, chunk);
            chunk->m_flags &= ~CHUNK_FLAG_TEXTURING;
            TrnSchedulerComplete(&update->scheduler, TASK_TEXTURE);
            return 1;
        default:
            ASSERT_TEXT(false, "a texture phase is 0..5");
            return 1;
    }
}

// Each list has its own flag against duplicates, so a chunk that is triangulated and then changed
// by a neighbour's splits is still listed once in each. The chunk must not be null.
void AwaitModeling(TrnUpdate* update, TrnChunk* chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
        update->modelingList.Add(chunk->m_coord);
    }
    AwaitInstall(update, chunk);
}

// Phase 0: triangulation of the queued chunks (the list grows with the
// neighbours whose received splits shrank).
int Triangulate(TrnTerrain* terrain, TrnTask* task, int32_t* budget) {
    TrnUpdate* update = terrain->update;
    // The cursor lives in the update and outlasts this call. A failed charge returns before the
    // increment, so the same entry is tried again on the next run; skipped entries cost nothing.
    for (; update->triangulateCursor < update->triangulationList.Count();
         ++update->triangulateCursor) {
        TrnChunk* chunk = ChunkAt(terrain, update->triangulationList[update->triangulateCursor]);
        // A chunk released and made anew since it was queued waits for its
        // own level-of-detail update.
        if (!IsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        // The price grows with the leaves up to a cap: 100 leaves give (143300 + 204800) >> 10 =
        // 339 units, and 572 or more give 1000.
        if (!Charge(budget, TrnCostTriangulate(chunk->m_boxes.m_leafCount)))
            return 0;
        ChunkTriangulate(chunk, terrain->gridDims, &update->triangulationList, &update->stitchList);
        ChunkRequestEdgeSplits(chunk, &update->stitchList);
        AwaitModeling(update, chunk);
    }
    task->phase = update->stitchList.Count() ? 1 : 2;
    return 1;
}

// Phase 1: splits sent across chunk edges (the list grows as they cause
// more).
int Stitch(TrnTerrain* terrain, TrnTask* task, int32_t* budget) {
    TrnUpdate* update = terrain->update;
    for (; update->stitchCursor < update->stitchList.Count(); ++update->stitchCursor) {
        // A copy, since ChunkSendEdgeSplits can add to this list, and growth may move its storage
        // while the entry is in use.
        const TrnStitchEntry entry = update->stitchList[update->stitchCursor];
        TrnChunk* chunk = ChunkAt(terrain, Coord2u{entry.x, entry.y});
        if (!IsBuilt(chunk))
            continue;
        TrnChunk* neighbour = chunk->m_neighbours[entry.direction];
        // With no chunk to receive them the splits are struck off: direction 2 clears bit 2 and
        // leaves the other bits as they are.
        if (!IsBuilt(neighbour)) {
            chunk->m_splitsToBeSent = uint8_t(chunk->m_splitsToBeSent & ~(1u << entry.direction));
            continue;
        }
        if (!Charge(budget, TRN_COST_STITCH))
            return 0;
        ChunkSendEdgeSplits(chunk, terrain->gridDims, neighbour, entry.direction,
                            &update->stitchList);
        // The receiving chunk is the one whose splits change, so the neighbour goes on the
        // modeling list here, not the sender.
        AwaitModeling(update, neighbour);
    }
    task->phase = 2;
    return 1;
}

// Phase 2: index buffers; then the task is done and its lists empty.
int UpdateModel(TrnTerrain* terrain, int32_t* budget) {
    TrnUpdate* update = terrain->update;
    for (; update->modelingCursor < update->modelingList.Count(); ++update->modelingCursor) {
        TrnChunk* chunk = ChunkAt(terrain, update->modelingList[update->modelingCursor]);
        if (!IsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
            continue;
        if (!Charge(budget, TrnCostIndexBuffer(chunk->m_boxes.m_leafCount)))
            return 0;
        ChunkBuildIndexBuffer(chunk);
    }
    // Lists and cursors are reset together. A cursor left at 12 would make the next decimate task
    // pass over its first 12 entries.
    TrnSchedulerComplete(&update->scheduler, TASK_DECIMATE);
    update->stitchList.SetCount(0);
    update->triangulationList.SetCount(0);
    update->modelingList.SetCount(0);
    update->modelingCursor = update->stitchCursor = update->triangulateCursor = 0;
    return 1;
}

// Runs one phase per call. A finished phase sets the next one and returns 1, so the loop in
// TrnUpdateRunUnits or TrnUpdateDecimateAll comes back for it.
int Decimate(TrnTerrain* terrain, int32_t* budget) {
    TrnTask* task = TrnSchedulerHead(&terrain->update->scheduler, TASK_DECIMATE);
    ASSERT_TEXT(task, "task");
    switch (task->phase) {
        case 0:
            return Triangulate(terrain, task, budget);
        case 1:
            return Stitch(terrain, task, budget);
        case 2:
            return UpdateModel(terrain, budget);
        default:
            ASSERT_TEXT(false, "a decimate phase is 0..2");
            return 1;
    }
}

}  // namespace

void TrnUpdateSetInstallProc(TrnInstallProc proc) {
    s_installProc = proc ? proc : ChunkInstall;
}

// Has to come before the other calls, which use terrain->update unchecked; TrnUpdateFree alone
// accepts a terrain without one.
void TrnUpdateInit(TrnTerrain* terrain) {
    ASSERT_TEXT(!terrain->update, "one update per terrain");
    terrain->update = new TrnUpdate;
    TrnSchedulerInit(&terrain->update->scheduler);
}

void TrnUpdateFree(TrnTerrain* terrain) {
    TrnUpdate* update = terrain->update;
    if (!update)
        return;
    TrnSchedulerFree(&update->scheduler);
    // Holds memory only if a tiled chunk was left between its two build phases; otherwise the
    // block has passed to a geoset.
    MemFree(update->tiledBlock);
    delete update;
    terrain->update = nullptr;
}

int TrnUpdateRun(TrnTerrain* terrain, uint32_t budget) {
    TrnUpdate* update = terrain->update;
    TrnScheduler* scheduler = &update->scheduler;
    if (update->flags & TRN_UPDATE_OFF)
        return 1;
    if (!scheduler->total && (update->flags & TRN_UPDATE_REEVALUATE))
        TrnUpdateReevaluate(terrain);
    // Chunks finished by the run that emptied the queues still wait on the
    // install list when that run's budget ran out; they are installed here
    // rather than left undrawn until some later task is queued.
    if (!scheduler->total && !update->installList.Count())
        return 1;
    // Worked out before the urgency decays, so the run after a jump gets all of its 5,000,000
    // units. A setting of 3 with an urgency of 10 gives 10,000.
    const uint32_t thousands =
        budget
            ? budget
            : (update->budgetSetting > update->urgency ? update->budgetSetting : update->urgency);
    int32_t units = TrnUpdateBudgetUnits(thousands);
    // One run pays for a jump, and the urgency falls straight to 3. Smaller values drop by one a
    // run, so 10 takes seven runs to get there. An explicit budget does not stop the decay.
    if (update->urgency == TRN_URGENCY_JUMP)
        update->urgency = TRN_URGENCY_REST;
    else if (update->urgency > TRN_URGENCY_REST)
        --update->urgency;
    else
        update->urgency = TRN_URGENCY_REST;
    return TrnUpdateRunUnits(terrain, units);
}

// The result is 0 only when a step wanted more units than were left. A result of 1 can still leave
// tasks queued, when the last step used the budget up exactly.
int TrnUpdateRunUnits(TrnTerrain* terrain, int32_t units) {
    TrnUpdate* update = terrain->update;
    TrnScheduler* scheduler = &update->scheduler;
    if (units <= 0)
        return 1;
    int result = 1;
    while (result) {
        const uint32_t g = TrnSchedulerBestValue(scheduler);
        // Install comes before the reevaluation, which may queue new work for the very chunks that
        // were just installed.
        if (g != update->lastGeneration) {
            Install(terrain);
            update->lastGeneration = g;
            if (update->flags & TRN_UPDATE_REEVALUATE)
                TrnUpdateReevaluate(terrain);
        }
        switch (scheduler->m_activeTask) {
            case TASK_BUILD: {
                TrnTask* task = TrnSchedulerHead(scheduler, TASK_BUILD);
                ASSERT_TEXT(task, "task");
                ASSERT_TEXT(task->phase < 2, "a build phase is 0 or 1");
                result = task->phase == 0 ? Build0(terrain, task, &units)
                                          : Build1(terrain, task, &units);
                break;
            }
            case TASK_PREDECIMATE:
                result = Predecimate(terrain, &units);
                break;
            case TASK_DECIMATE:
                result = Decimate(terrain, &units);
                break;
            case TASK_LIGHT:
                result = Light(terrain, &units);
                break;
            case TASK_TEXTURE:
                result = Texture(terrain, &units);
                break;
            case TASK_NONE:
                return 1;
            default:
                ASSERT_TEXT(false, "m_activeTask is a task kind or TASK_NONE");
        }
        // With the queues empty, generation numbers start over at 0. The next best value that
        // differs from 0xFFFFFFFF then counts as a change and triggers an install, even if it
        // equals the last one seen.
        if (!scheduler->total) {
            update->generation = 0;
            update->lastGeneration = 0xFFFFFFFFu;
        }
        if (units < 1)
            return result;
    }
    return result;
}

// Has no effect while updates are switched off, because TrnUpdateRun returns early then.
void TrnUpdateFlush(TrnTerrain* terrain) {
    if (terrain->update->scheduler.total)
        TrnUpdateRun(terrain, TRN_FLUSH_BUDGET);
}

void TrnUpdateFinishChunk(TrnTerrain* terrain, TrnChunk* chunk, uint32_t budget) {
    TrnUpdate* update = terrain->update;
    const uint32_t flags = update->flags;
    // Without this the loop below would never end while updates are off: TrnUpdateRun would return
    // without taking anything off the queues.
    update->flags &= ~TRN_UPDATE_OFF;
    if (update->urgency == TRN_URGENCY_JUMP) {
        TrnUpdateRun(terrain, TRN_FLUSH_BUDGET);
    } else {
        // Stops when nothing is left to run: a chunk whose triangulation
        // is not queued would otherwise keep this loop turning for ever.
        while (chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) && update->scheduler.total)
            TrnUpdateRun(terrain, budget);
    }
    update->flags = flags;
}

void TrnUpdateDecimateAll(TrnTerrain* terrain) {
    TrnScheduler* scheduler = &terrain->update->scheduler;
    // Unbounded: a release frees chunks the task's lists still name, so the
    // task must end here however many chunks changed.
    int32_t units = INT32_MAX;
    // Completing the task changes m_activeTask and ends the loop. At no more than 1000 units an
    // entry, INT32_MAX covers over two million list entries.
    while (scheduler->m_activeTask == TASK_DECIMATE && Decimate(terrain, &units)) {
    }
}

// The argument is an index, not an amount: 0 stores 3000, which makes 3,000,000 units a run
// against 3,000 at the initial budgetSetting of 3.
void TrnUpdateSetBudget(TrnTerrain* terrain, uint32_t setting) {
    ASSERT_TEXT(setting < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->update->budgetSetting = TRN_BUDGET_SETTINGS[setting];
}

// Only TrnUpdateRun honours the switch. Eye tracking and requests go on filling the queues, and
// the work waits there.
void TrnUpdateSetEnabled(TrnTerrain* terrain, bool on) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT,
                "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    if (on)
        terrain->update->flags &= ~TRN_UPDATE_OFF;
    else
        terrain->update->flags |= TRN_UPDATE_OFF;
}

// Writes four vertices for each cell and shares none between cells, since each cell has its own
// layer coordinates at its corners. Without a texturing object those coordinates stay 0.
void TrnUpdateBuildTiled(TrnTerrain* terrain, Coord2u coord) {
    TrnUpdate* update = terrain->update;
    ASSERT_TEXT(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y,
                "a chunk of the terrain");
    MemFree(update->tiledBlock);
    update->tiledBlock =
        static_cast<uint8_t*>(MEM_ALLOC(TRN_TILED_VERTICES * TRN_TILED_VERTEX_BYTES, 0));
    const float x0 = terrain->rect.x0 + float(coord.x) * TRN_CHUNK_DIMS;
    // Rows count down from the upper edge y1, so world y falls as the row grows.
    const float y0 = terrain->rect.y1 - float(coord.y) * TRN_CHUNK_DIMS;
    const uint32_t sx = coord.x * CHUNK_SIZE, sy = coord.y * CHUNK_SIZE;
    const CTiledImage<float>& h = terrain->mapMgr->heights;
    uint8_t* out = update->tiledBlock;
    TrnTexturing* texturing = terrain->texturing;
    if (texturing)
        TrnTexSeedChunk(texturing, coord);
    for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            Coord2f layers[4][TRN_CELL_LAYERS] = {};
            if (texturing) {
                const TrnMap* map = terrain->mapMgr;
                uint8_t ids[4];
                uint32_t types[4];
                // Bit 0 of the corner number steps right and bit 1 steps down, so corner 3 reads
                // the sample at i + 1, j + 1. An id past the end of tileTypes counts as type 0.
                for (uint32_t c = 0; c < 4; ++c) {
                    ids[c] = map->tileIds.At(sx + i + (c & 1), sy + j + (c >> 1));
                    types[c] = ids[c] < map->tileTypes.Count() ? map->tileTypes[ids[c]] : 0;
                }
                TrnTexBlendHiCell(texturing, map, ids, TrnTexCellCode(types),
                                  TrnTexGridValue(map, sx + i, sy + j), layers);
            }
            for (uint32_t corner = 0; corner < 4; ++corner) {
                const uint32_t ci = i + (corner & 1), cj = j + (corner >> 1);
                const Coord3f normal = TrnSampleNormal(terrain, Coord2u{sx + ci, sy + cj});
                const float vertex[6] = {x0 + float(ci) * TRN_XY_DIST,
                                         y0 - float(cj) * TRN_XY_DIST,
                                         h.At(sx + ci, sy + cj),
                                         normal.x,
                                         normal.y,
                                         normal.z};
                // Byte offsets within a vertex: position and normal at 0, three layer coordinate
                // pairs at 24, the chunk-wide pair at 48, 56 bytes in all. The order has to agree
                // with TRN_FVF_TILED.
                std::memcpy(out, vertex, sizeof(vertex));
                std::memcpy(out + 24, layers[corner], 24);
                const float uv[2] = {float(ci) / 32.0f, float(cj) / 32.0f};
                std::memcpy(out + 48, uv, sizeof(uv));
                out += TRN_TILED_VERTEX_BYTES;
            }
        }
    }
}
