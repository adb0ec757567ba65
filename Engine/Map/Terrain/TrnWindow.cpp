// The terrain's view window (see TrnWindow.h).
#include "Engine/Map/Terrain/TrnWindow.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnModel.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

#include <cmath>

namespace {

// Keeps a rectangle of chunks around the eye and queues the work that keeps them current.
// TrnUpdateTrackEye turns the eye into cell and chunk numbers: a new cell starts a generation and
// asks for a reevaluation, and a new chunk also moves the window, releasing chunks that fall out
// and requesting those that come in. Requests, refreshes and reevaluations add scheduler tasks
// stamped with the generation, which TrnUpdateRun carries out later. A release undoes all this for
// its chunks. TrnUpdateGatherModels reads the same window to list the models of visible chunks.
constexpr uint32_t QUEUED_BITS =
    CHUNK_FLAG_QUEUED_BUILD | CHUNK_FLAG_QUEUED_PREDECIMATE | CHUNK_FLAG_QUEUED_TEXTURE;
// The square of a cell's side of 1536 units, compared with a squared distance so that no root is
// needed.
constexpr float JUMP_SQUARED = TRN_CELL_DIMS * TRN_CELL_DIMS;  // 2359296
// 2^30 leaves room in an int32_t for the small sums and differences made with cell and chunk
// numbers later.
constexpr double COORD_LIMIT = 1 << 30;

uint32_t s_windowScale = 1;
bool s_loggedBadEye = false;

// The chunk nearest the eye and the three beside it, per quadrant of the
// eye's chunk.
const int32_t s_nearChunkOffsets[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
    {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
};

// Rounds down, not towards zero: with size 1536, offset 4000 gives cell 2 and offset -1 gives cell
// -1. The clamp comes before the cast because converting a double beyond the range of int32_t is
// undefined.
int32_t FloorCell(float offset, float size) {
    double cell = std::floor(double(offset) / double(size));
    cell = cell < -COORD_LIMIT ? -COORD_LIMIT : (cell > COORD_LIMIT ? COORD_LIMIT : cell);
    return int32_t(cell);
}

bool WindowFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool WindowIsBuilt(const TrnChunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT);
}

// Inverted bounds count as empty too; the intersection of two windows that lie apart has them.
bool Empty(const TrnChunkRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// The caller sets QUEUED_BITS on the chunk, one bit for each task added here, and adds the
// decimate task itself, once for all its chunks.
void QueueRebuild(TrnScheduler* scheduler, uint32_t generation, Coord2u at) {
    TrnSchedulerAdd(scheduler, TASK_BUILD, generation, at);
    TrnSchedulerAdd(scheduler, TASK_PREDECIMATE, generation, at);
    TrnSchedulerAdd(scheduler, TASK_TEXTURE, generation, at);
}

// Cuts the links from both sides, so no neighbour is left pointing at a chunk about to be
// released. Directions pair up as 0 with 1 and 2 with 3: for d = 2 the neighbour loses its link 3
// and bit 3 of its incoming splits.
void ForgetNeighbours(TrnChunk* chunk) {
    for (uint32_t d = 0; d < 4; ++d) {
        TrnChunk* n = chunk->m_neighbours[d];
        if (!n)
            continue;
        const uint32_t back = d ^ 1;
        n->m_neighbours[back] = nullptr;
        n->m_incomingSplits = uint8_t(n->m_incomingSplits & ~(1u << back));
        chunk->m_neighbours[d] = nullptr;
    }
}

// Fills the gap with the last entry, so the list's order is not kept. One match is enough, because
// the awaiting-install flag lets a chunk onto the list once.
void RemoveFromInstallList(TrnUpdate* update, Coord2u at) {
    TArray<Coord2u>& list = update->installList;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i].x == at.x && list[i].y == at.y) {
            list[i] = list[list.Count() - 1];
            list.SetCount(list.Count() - 1);
            return;
        }
    }
    ASSERT_TEXT(false, "a chunk awaiting install is on the install list");
}

}  // namespace

// The bounds are half open: x1 and y1 are the first column and row outside the window.
TrnChunkRect TrnUpdateWindow(const TrnTerrain* terrain) {
    const uint32_t* w = terrain->update->window;
    return TrnChunkRect{w[0], w[1], w[2], w[3]};
}

// The run argument says whether the caller runs the update straight after. If not, the eye-moved
// flag carries the urgency found here over to the next call. The stored eye is replaced last,
// because the jump test needs the previous one.
void TrnUpdateTrackEye(TrnTerrain* terrain, const Coord3f& eye, const Coord3f& target, bool run) {
    TrnUpdate* update = terrain->update;
    // Rejected before anything changes, so the last good eye stays in force. The message is logged
    // once per process.
    if (!WindowFinite(eye) || !WindowFinite(target)) {
        if (!s_loggedBadEye) {
            s_loggedBadEye = true;
            LogMsg(LOG_ERROR, "Terrain: ignoring a camera position that is not a number.");
        }
        return;
    }
    const int32_t cellX = FloorCell(eye.x - terrain->rect.x0, TRN_CELL_DIMS);
    const int32_t cellY = FloorCell(terrain->rect.y1 - eye.y, TRN_CELL_DIMS);
    // A chunk is two cells wide. The shift rounds down for negatives as well: cell -1 gives chunk
    // -1, where a division would give 0. The low bits tell the half the eye is in, so cell 5, 2
    // lies in chunk 2, 1 and quadrant 1.
    const int32_t chunkX = cellX >> 1, chunkY = cellY >> 1;  // floor halves
    const uint32_t quadrant = uint32_t(cellX & 1) + 2 * uint32_t(cellY & 1);

    // Worked out afresh on each call. One of the four nearest chunks with CHUNK_FLAG_TILED_ENTERED
    // is enough to set it, which lifts the urgency from 3 to 10 below.
    update->flags &= ~TRN_UPDATE_NEAR_NOT_FINAL;
    for (const auto& offset : s_nearChunkOffsets[quadrant]) {
        const int64_t x = int64_t(chunkX) + offset[0], y = int64_t(chunkY) + offset[1];
        if (x < 0 || y < 0 || x >= int64_t(terrain->gridDims.x) ||
            y >= int64_t(terrain->gridDims.y))
            continue;
        const TrnChunk* chunk =
            TrnChunkGridGet(&terrain->chunks, Coord2u{uint32_t(x), uint32_t(y)});
        if (chunk && chunk->FlagTest(CHUNK_FLAG_TILED_ENTERED)) {
            update->flags |= TRN_UPDATE_NEAR_NOT_FINAL;
            break;
        }
    }

    // Only the horizontal distance from the previously stored eye counts.
    const float dx = update->eye.x - eye.x, dy = update->eye.y - eye.y;
    uint32_t urgency = dx * dx + dy * dy > JUMP_SQUARED              ? TRN_URGENCY_JUMP
                       : (update->flags & TRN_UPDATE_NEAR_NOT_FINAL) ? 10
                                                                     : TRN_URGENCY_REST;
    // No run followed the last call, so the higher urgency wins: a jump at 5000 and then a small
    // step at 3 leave 5000.
    if (update->flags & TRN_UPDATE_EYE_MOVED) {
        urgency = urgency > update->urgency ? urgency : update->urgency;
        update->flags &= ~TRN_UPDATE_EYE_MOVED;
    }
    update->urgency = urgency;
    if (!run)
        update->flags |= TRN_UPDATE_EYE_MOVED;

    // Movement within a cell queues nothing. The generation goes up before the window moves, so
    // that the requests made there carry the new number.
    if (cellX != update->eyeCell[0] || cellY != update->eyeCell[1]) {
        ++update->generation;
        update->eyeCell[0] = cellX;
        update->eyeCell[1] = cellY;
        if (chunkX != update->eyeChunk[0] || chunkY != update->eyeChunk[1]) {
            update->eyeChunk[0] = chunkX;
            update->eyeChunk[1] = chunkY;
            TrnUpdateMoveWindow(terrain, chunkX, chunkY);
        }
        update->flags |= TRN_UPDATE_REEVALUATE;
    }
    update->eye = eye;
    update->target = target;
}

// Budget 0 lets the run pick its units from the setting and the urgency that TrnUpdateTrackEye has
// just stored.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& eye, const Coord3f& target, bool run) {
    ASSERT_TEXT(terrain, "terrainPtr");
    ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    TrnUpdateTrackEye(terrain, eye, target, run);
    if (run)
        TrnUpdateRun(terrain, 0);
}

// The new window is 2a + 1 chunks a side around the eye's chunk, cut at the grid's edges. A radius
// of 3 at scale 1 with the eye in chunk column 10 gives columns 7 to 13, or 7 to 11 on a grid 12
// wide.
void TrnUpdateMoveWindow(TrnTerrain* terrain, int32_t eyeChunkX, int32_t eyeChunkY) {
    TrnUpdate* update = terrain->update;
    // Multiplied in 64 bits, since a large scale could overflow 32 bits and come out small.
    const uint64_t product = uint64_t(terrain->viewRadius) * s_windowScale;
    const int64_t a = product > 11 ? TRN_WINDOW_MAX_HALF : int64_t(product);
    auto clampTo = [](int64_t v, uint32_t size) {
        return uint32_t(v < 0 ? 0 : (v > int64_t(size) ? int64_t(size) : v));
    };
    TrnChunkRect next{clampTo(eyeChunkX - a, terrain->gridDims.x),
                      clampTo(eyeChunkY - a, terrain->gridDims.y),
                      clampTo(int64_t(eyeChunkX) + a + 1, terrain->gridDims.x),
                      clampTo(int64_t(eyeChunkY) + a + 1, terrain->gridDims.y)};
    // An eye far off the grid clamps both bounds to the same edge. Turning each such window into
    // the zero rectangle lets the comparison below see no change between them.
    if (Empty(next))
        next = TrnChunkRect{0, 0, 0, 0};
    const TrnChunkRect old = TrnUpdateWindow(terrain);
    if (old.x0 == next.x0 && old.y0 == next.y0 && old.x1 == next.x1 && old.y1 == next.y1)
        return;
    const TrnChunkRect in{old.x0 > next.x0 ? old.x0 : next.x0, old.y0 > next.y0 ? old.y0 : next.y0,
                          old.x1 < next.x1 ? old.x1 : next.x1, old.y1 < next.y1 ? old.y1 : next.y1};
    // Going from columns 0 to 6 to columns 1 to 7 releases column 0 and requests column 7, and the
    // other bands are empty. Side bands have the full height, while upper and lower ones span only
    // the common columns, so no chunk is visited twice.
    if (!Empty(old) && !Empty(next) && !Empty(in)) {
        // Every chunk of one window outside the other, in up to four
        // bands, so that a window that changed size is covered whole.
        const TrnChunkRect gone[4] = {{old.x0, old.y0, in.x0, old.y1},
                                      {in.x1, old.y0, old.x1, old.y1},
                                      {in.x0, old.y0, in.x1, in.y0},
                                      {in.x0, in.y1, in.x1, old.y1}};
        for (const TrnChunkRect& band : gone)
            if (!Empty(band))
                TrnUpdateReleaseRect(terrain, band);
        const TrnChunkRect come[4] = {{in.x1, next.y0, next.x1, next.y1},
                                      {next.x0, next.y0, in.x0, next.y1},
                                      {in.x0, next.y0, in.x1, in.y0},
                                      {in.x0, in.y1, in.x1, next.y1}};
        for (const TrnChunkRect& band : come)
            if (!Empty(band))
                TrnUpdateRequestRect(terrain, band, 0);
    } else {
        if (!Empty(old))
            TrnUpdateReleaseRect(terrain, old);
        if (!Empty(next))
            TrnUpdateRequestRect(terrain, next, 0);
    }
    update->window[0] = next.x0;
    update->window[1] = next.y0;
    update->window[2] = next.x1;
    update->window[3] = next.y1;
}

// Creates the chunks that are missing and queues their work. A chunk whose build is still queued
// is passed over, so its tasks are not doubled.
void TrnUpdateRequestRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags) {
    TrnUpdate* update = terrain->update;
    uint32_t bits = QUEUED_BITS;
    if (flags & TRN_REQUEST_LIGHT)
        bits |= CHUNK_FLAG_QUEUED_LIGHT;
    if (flags & TRN_REQUEST_PEAKS)
        bits |= CHUNK_FLAG_PEAKS_STALE;
    bool queued = false;
    for (TrnChunkGridIter it(&terrain->chunks, rect.x0, rect.y0, rect.x1, rect.y1); it.More();
         it.Next()) {
        TrnChunk* chunk = TrnChunkGridCreate(&terrain->chunks, it.Coord());
        if (chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD))
            continue;
        chunk->m_flags |= bits;
        QueueRebuild(&update->scheduler, update->generation, it.Coord());
        if (flags & TRN_REQUEST_LIGHT)
            TrnSchedulerAdd(&update->scheduler, TASK_LIGHT, update->generation, it.Coord());
        queued = true;
    }
    // One decimate task serves the whole rectangle, and none is added when each chunk was already
    // queued.
    if (queued)
        TrnSchedulerAddDecimate(&update->scheduler, TASK_DECIMATE, update->generation);
}

// Works on built chunks and creates none. With TRN_REQUEST_PEAKS a tiled chunk is rebuilt, since
// its vertex block holds the tile layers' coordinates; otherwise a chunk gets a texture task,
// unless one is queued.
void TrnUpdateRefreshRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags) {
    TrnUpdate* update = terrain->update;
    bool rebuilt = false;
    for (TrnChunkGridIter it(&terrain->chunks, rect.x0, rect.y0, rect.x1, rect.y1); it.More();
         it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!WindowIsBuilt(chunk))
            continue;
        if (flags & TRN_REQUEST_LIGHT)
            TrnSchedulerAdd(&update->scheduler, TASK_LIGHT, update->generation, it.Coord());
        if ((flags & TRN_REQUEST_PEAKS) && chunk->FlagTest(CHUNK_FLAG_TILED) &&
            !chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD)) {
            chunk->m_flags |= QUEUED_BITS;
            QueueRebuild(&update->scheduler, update->generation, it.Coord());
            rebuilt = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE)) {
            chunk->m_flags |= CHUNK_FLAG_QUEUED_TEXTURE;
            TrnSchedulerAdd(&update->scheduler, TASK_TEXTURE, update->generation, it.Coord());
        }
    }
    if (rebuilt)
        TrnSchedulerAddDecimate(&update->scheduler, TASK_DECIMATE, update->generation);
}

// Takes each chunk out of the places that name it before the grid lets it go: decimate lists,
// shared vertices, scheduler queues, install list and neighbour links.
void TrnUpdateReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect) {
    TrnUpdate* update = terrain->update;
    TrnScheduler* scheduler = &update->scheduler;
    // The decimate task works lists of chunk coordinates: it finishes
    // before any of them goes.
    if (scheduler->m_activeTask == TASK_DECIMATE)
        TrnUpdateDecimateAll(terrain);
    // No chunk has column -1, so the shared array stops counting as holding a chunk of this
    // rectangle.
    const TrnSharedVertices& shared = update->vertices;
    if (shared.chunkX >= int32_t(rect.x0) && shared.chunkX < int32_t(rect.x1) &&
        shared.chunkY >= int32_t(rect.y0) && shared.chunkY < int32_t(rect.y1))
        update->vertices.chunkX = -1;
    static const struct {
        uint32_t bit;
        uint32_t kind;
    } queued[] = {{CHUNK_FLAG_QUEUED_BUILD, TASK_BUILD},
                  {CHUNK_FLAG_QUEUED_PREDECIMATE, TASK_PREDECIMATE},
                  {CHUNK_FLAG_QUEUED_LIGHT, TASK_LIGHT},
                  {CHUNK_FLAG_QUEUED_TEXTURE, TASK_TEXTURE}};
    for (TrnChunkGridIter it(&terrain->chunks, rect.x0, rect.y0, rect.x1, rect.y1); it.More();
         it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!chunk)
            continue;
        // A half-done task would go on to its next phase without its chunk, and Build1 asserts
        // that the chunk is built. Completing the task here prevents that.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_GEOMETRY)) {
            // Between its two build phases: its task heads the build queue.
            TrnSchedulerComplete(scheduler, TASK_BUILD);
            chunk->m_flags &= ~CHUNK_FLAG_AWAITING_GEOMETRY;
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            TrnSchedulerComplete(scheduler, TASK_TEXTURE);
            chunk->m_flags &= ~CHUNK_FLAG_TEXTURING;
            if (terrain->texturing)
                TrnTexDropBuffers(terrain->texturing);
        }
        if (terrain->texturing)
            TrnTexForgetChunk(terrain->texturing, it.Coord());
        // A chunk's tasks are dropped whatever its bits say: a refresh
        // queues light tasks without setting the bit.
        for (const auto& q : queued)
            TrnSchedulerDropChunk(scheduler, q.kind, it.Coord());
        chunk->m_flags &= ~(QUEUED_BITS | CHUNK_FLAG_QUEUED_LIGHT);
        // Has to precede the release, because Install looks each entry up in the grid and asserts
        // a built chunk.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
            RemoveFromInstallList(update, it.Coord());
        ForgetNeighbours(chunk);
        TrnChunkGridRelease(&terrain->chunks, it.Coord());
    }
}

// Also refreshes up to two columns to the right, cut to the window. A rectangle ending before
// column 6 in a window ending before column 12 refreshes columns 6 and 7: tiled chunks there are
// rebuilt, others retextured.
void TrnUpdateRebuildRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags) {
    TrnUpdate* update = terrain->update;
    ++update->generation;
    TrnUpdateRequestRect(terrain, rect, flags);
    const TrnChunkRect w = TrnUpdateWindow(terrain);
    if (rect.x1 < w.x1) {
        const TrnChunkRect right{rect.x1 > w.x0 ? rect.x1 : w.x0, rect.y0 > w.y0 ? rect.y0 : w.y0,
                                 rect.x1 + 2 < w.x1 ? rect.x1 + 2 : w.x1,
                                 rect.y1 < w.y1 ? rect.y1 : w.y1};
        TrnUpdateRefreshRect(terrain, right, TRN_REQUEST_PEAKS);
    }
}

// Geometry is left alone unless the flags hold TRN_REQUEST_PEAKS, and light tasks need
// TRN_REQUEST_LIGHT; built chunks are retextured either way.
void TrnUpdateRelightRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t flags) {
    ++terrain->update->generation;
    TrnUpdateRefreshRect(terrain, rect, flags);
}

// Checks the window's built chunks against the stored eye. Even one whose level stands gets a
// predecimate task, so a decimate task follows whenever at least one chunk is built.
void TrnUpdateReevaluate(TrnTerrain* terrain) {
    TrnUpdate* update = terrain->update;
    // TrnUpdateRunUnits tests this flag at each change of the best value and would otherwise
    // repeat the pass.
    update->flags &= ~TRN_UPDATE_REEVALUATE;
    const TrnChunkRect w = TrnUpdateWindow(terrain);
    bool any = false;
    for (TrnChunkGridIter it(&terrain->chunks, w.x0, w.y0, w.x1, w.y1); it.More(); it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!WindowIsBuilt(chunk))
            continue;
        any = true;
        const uint32_t result = ChunkUpdateLevel(chunk, terrain, update->eye);
        if ((result & TRN_LEVEL_REBUILD) && !chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD)) {
            chunk->m_flags |= QUEUED_BITS;
            QueueRebuild(&update->scheduler, update->generation, it.Coord());
        } else if ((result & TRN_LEVEL_RETEXTURE) && !chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE)) {
            chunk->m_flags |= CHUNK_FLAG_QUEUED_TEXTURE;
            TrnSchedulerAdd(&update->scheduler, TASK_TEXTURE, update->generation, it.Coord());
        }
        // False for a chunk just given to QueueRebuild, as QUEUED_BITS include predecimation, so
        // no second task is added.
        if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_PREDECIMATE)) {
            chunk->m_flags |= CHUNK_FLAG_QUEUED_PREDECIMATE;
            TrnSchedulerAdd(&update->scheduler, TASK_PREDECIMATE, update->generation, it.Coord());
        }
    }
    if (any)
        TrnSchedulerAddDecimate(&update->scheduler, TASK_DECIMATE, update->generation);
}

// Rounds to whole chunks and keeps at least 3: a distance of 7.4 chunks gives 7, and 1.2 chunks
// gives 3. The window stays as it is until the eye next enters another chunk.
void TrnUpdateSetViewRadius(TrnTerrain* terrain, float viewDistance) {
    const uint32_t radius = MathRoundUnsigned(viewDistance / TRN_CHUNK_DIMS);
    terrain->viewRadius = radius < 3 ? 3 : radius;
}

// 0 counts as 1, since a scale of 0 would shrink the window to the eye's own chunk. A new value
// takes effect when the window is next worked out.
void TrnSetDetailScale(uint32_t value) {
    s_windowScale = value ? value : 1;
}

uint32_t TrnGetDetailScale() {
    return s_windowScale;
}

// Appends to what the list already holds, up to two models for each visible built chunk. An empty
// window leaves the list untouched.
void TrnUpdateGatherModels(TrnTerrain* terrain, uint32_t pass, TArray<HGrModel>* models) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT && terrain->update && models,
                "a client terrain and a model list");
    ASSERT_TEXT(pass < MAP_VIS_TYPES, "the main or the reflection pass");
    const TrnUpdate* update = terrain->update;
    const TrnChunkRect window = TrnUpdateWindow(terrain);
    if (window.x1 <= window.x0 || window.y1 <= window.y0)
        return;
    // Two models a chunk is the most the loop can add, 98 for a window of 7 by 7.
    const uint32_t chunks = (window.x1 - window.x0) * (window.y1 - window.y0);
    models->SetCount(models->Count() + 2 * chunks, models->Count());
    const uint32_t* words = MapVisGetLevel(pass, MAP_VIS_LEVELS - 1, nullptr);
    const int32_t half = int32_t(TRN_WINDOW_MAX_HALF);
    for (TrnChunkGridIter it(&terrain->chunks, window.x0, window.y0, window.x1, window.y1);
         it.More(); it.Next()) {
        const Coord2u coord = it.Coord();
        // The visibility rows are centred on the eye's chunk, which sits at bit and row half. A
        // chunk two columns to its left has bit half - 2.
        const int32_t bit = int32_t(coord.x) - update->eyeChunk[0] + half;
        const int32_t row = int32_t(coord.y) - update->eyeChunk[1] + half;
        // Keeps the shift and the array index in range; chunks beyond it are left out.
        if (bit < 0 || bit > 2 * half || row < 0 || row > 2 * half)
            continue;
        if (!(words[row] >> bit & 1))
            continue;
        TrnChunk* chunk = *it.Slot();
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        // Runs for each visible chunk on every gather, ahead of the reads of the two model
        // handles.
        ChunkBuildBorderModel(chunk, terrain);
        if (chunk->m_model)
            models->Add(HandleAs<HGrModel>(chunk->m_model));
        if (chunk->m_borderModel)
            models->Add(HandleAs<HGrModel>(chunk->m_borderModel));
    }
}
