// Terrain chunk level of detail (see TrnLod.h).
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

// Decides how coarsely each terrain chunk is shown, in two stages that share the scale below.
// ChunkUpdateLevel turns the eye's distance into a level and sets the full-detail and tiled flags.
// ChunkUpdateLod reads the full-detail flag, so the level has to be current by then; it either
// splits every box or lets ChunkChooseBoxes weigh the view metric against the stored box errors,
// and queues changed chunks for triangulation. ChunkComputeBoxErrors must have filled those errors
// before a choice, and must run again after heights change.
float s_lodScale = 1.0f;

// Each visited box is popped before its four children are pushed, a net gain of three per level,
// so four per level plus the root is enough.
constexpr uint32_t LOD_WALK_STACK = 4 * CHUNK_SIZE_LOG2 + 1;

bool LodIsBuilt(const TrnChunk* chunk) {
    // Accepts null, so a missing neighbour can be passed in directly.
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT) && !chunk->FlagTest(CHUNK_FLAG_DESTROYED);
}

// Signed: positive on the side the normal points to. BoxError squares it, so the orientation of
// its planes does not matter.
float PlaneDistance(const MathPlane& plane, const Coord3f& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

}  // namespace

void TrnSetLodFactor(TrnTerrain* terrain, float factor) {
    // A NaN factor counts as the smallest too. The reciprocal is exact, so
    // that a factor of 1 gives back the starting scale.
    if (!(factor >= TRN_LOD_FACTOR_MIN))
        factor = TRN_LOD_FACTOR_MIN;
    // A factor of 2 gives 0.5 and the smallest factor about 10. The clamp above also rules out a
    // division by zero.
    s_lodScale = 1.0f / factor;
    if (terrain) {
        ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "terrain->type == TERRAIN_TYPE_CLIENT");
        // Changing the scale does not touch levels already stored in chunks; this flag requests
        // their recomputation.
        terrain->update->flags |= TRN_UPDATE_REEVALUATE;
    }
}

float TrnGetLodScale() {
    return s_lodScale;
}

uint32_t ChunkUpdateLevel(TrnChunk* chunk, const TrnTerrain* terrain, const Coord3f& eye) {
    const float x0 = chunk->m_origin.x, y0 = chunk->m_origin.y;
    float dx = 0, dy = 0;
    // The distance is measured to the chunk's rectangle and is 0 inside it. The origin is the
    // upper-left corner, so the chunk extends towards smaller y.
    if (eye.x > x0 + TRN_CHUNK_DIMS)
        dx = eye.x - (x0 + TRN_CHUNK_DIMS);
    else if (eye.x < x0)
        dx = x0 - eye.x;
    if (eye.y > y0)
        dy = eye.y - y0;
    else if (eye.y < y0 - TRN_CHUNK_DIMS)
        dy = (y0 - TRN_CHUNK_DIMS) - eye.y;
    // The larger axis distance counts, not the diagonal, so levels form square rings around the
    // eye.
    chunk->m_distance = (dx > dy ? dx : dy) * s_lodScale;
    const uint32_t quality = terrain->tex.texQuality;
    ASSERT_TEXT(quality < 5, "a texture quality is 0..4");
    int32_t level = 0;
    if (chunk->m_distance > 0) {
        const float beyond = chunk->m_distance - TRN_LEVEL_BASE_DIST[quality];
        // Rounded up to whole chunk sides beyond the base distance: 1.5 sides give level 2, and 5
        // sides are capped at 3. Anything within the base distance stays at level 0.
        const uint32_t ring = MathCeilUnsigned((beyond > 0 ? beyond : 0) / TRN_CHUNK_DIMS);
        level = int32_t(ring > TRN_LEVEL_MAX ? TRN_LEVEL_MAX : ring);
    }
    const int32_t oldLevel = chunk->m_level;
    chunk->m_level = level;
    const uint32_t modes = CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_TILED | CHUNK_FLAG_TILED_ENTERED;
    // Read before the flags change below, because the result depends on the previous mode.
    const bool wasFull = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    // The two lowest qualities clear the tiled flags and report a changed level as a retexture.
    if (quality < 2) {
        chunk->m_flags &= ~modes;
        if (!level)
            chunk->m_flags |= CHUNK_FLAG_FULL_DETAIL;
        return level != oldLevel ? TRN_LEVEL_RETEXTURE : TRN_LEVEL_SAME;
    }
    if (!level) {
        // Must be tested before TILED is set below; the entered flag is raised only on the change
        // into tiling.
        if (!chunk->FlagTest(CHUNK_FLAG_TILED))
            chunk->m_flags |= CHUNK_FLAG_TILED_ENTERED;
        chunk->m_flags |= CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_TILED;
        return wasFull ? TRN_LEVEL_SAME : TRN_LEVEL_REBUILD;
    }
    chunk->m_flags &= ~modes;
    // Leaving full detail takes precedence over the level comparison, since a rebuild also covers
    // new texturing.
    if (wasFull)
        return TRN_LEVEL_REBUILD;
    return level != oldLevel ? TRN_LEVEL_RETEXTURE : TRN_LEVEL_SAME;
}

namespace {

// The box error over heights read through height(i, j), 0 <= i, j <= size.
template <class Height>
uint8_t BoxError(Height height, uint32_t size, float dist) {
    auto point = [&](uint32_t i, uint32_t j) {
        return Coord3f{float(i) * dist, -float(j) * dist, height(i, j)};
    };
    // The upper-left and lower-right root triangles of the box.
    MathPlane upper, lower;
    MathPlaneFromPoints(&upper, point(0, 0), point(size, 0), point(0, size));
    MathPlaneFromPoints(&lower, point(size, 0), point(size, size), point(0, size));
    float sum = 0;
    for (uint32_t j = 0; j <= size; ++j) {
        for (uint32_t i = 0; i <= size; ++i) {
            // The planes meet along the diagonal from (size, 0) to (0, size). Samples on that
            // diagonal are measured against the upper one.
            const float e = PlaneDistance(i + j <= size ? upper : lower, point(i, j));
            sum += e * e;
        }
    }
    MathSqrt(&sum);
    // The root is taken of the plain sum and then divided by the number of samples. At size 2
    // there are 9 samples, so squared distances adding up to 81 give 4 * 9 / 9 = 4.
    const float error = 4.0f * sum / float((size + 1) * (size + 1));
    const uint32_t rounded = MathRoundUnsigned(error);
    // Capped before the cast, which would otherwise wrap 256 to 0 and make a very rough box look
    // flat.
    return uint8_t(rounded > 255 ? 255 : rounded);
}

}  // namespace

uint8_t TrnBoxError(Coord2u corner, uint32_t size, float dist, const CTiledImage<float>& heights) {
    return BoxError([&](uint32_t i, uint32_t j) { return heights.At(corner.x + i, corner.y + j); },
                    size, dist);
}

void ChunkComputeBoxErrors(TrnChunk* chunk, const TrnTerrain* terrain) {
    // The chunk's samples are read once.
    const CTiledImage<float>& heights = terrain->mapMgr->heights;
    const uint32_t sx = chunk->m_coord.x * CHUNK_SIZE, sy = chunk->m_coord.y * CHUNK_SIZE;
    float samples[TRN_SAMPLES * TRN_SAMPLES];
    for (uint32_t j = 0; j < TRN_SAMPLES; ++j)
        for (uint32_t i = 0; i < TRN_SAMPLES; ++i)
            samples[j * TRN_SAMPLES + i] = heights.At(sx + i, sy + j);
    // Only boxes that can split get an error; ChunkChooseBoxes counts their smallest children as
    // 0.
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        const TrnVertexPos at = g_trnTable.boxCorner[b];
        // Boxes index from their own corner but step by the chunk's full row length, so no samples
        // are copied per box.
        const float* corner = samples + at.y * TRN_SAMPLES + at.x;
        chunk->m_errorField[b] =
            BoxError([corner](uint32_t i, uint32_t j) { return corner[j * TRN_SAMPLES + i]; },
                     g_trnTable.boxSize[b], TRN_XY_DIST);
    }
}

float TrnLodMetric(const Coord3f& eye, const Coord3f& point) {
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    float d = dx * dx + dy * dy + dz * dz;
    MathSqrt(&d);
    float r = s_lodScale * 5000.0f;
    MathReciprocal(&r);
    const float d2 = d * d;
    // The fourth-power term matters only far away. At scale 1 and d = 5000 it adds 62.5, giving
    // 5062.5 / 5000 = 1.0125. In ChunkChooseBoxes a larger metric asks for larger boxes.
    return (d + 1e-13f * d2 * d2) * r;
}

TrnBoxChoice ChunkChooseBoxes(TrnChunk* chunk, const Coord3f& eye) {
    const float x0 = chunk->m_origin.x, y0 = chunk->m_origin.y;
    const float x1 = x0 + TRN_CHUNK_DIMS, y1 = y0 - TRN_CHUNK_DIMS;
    const float m00 = TrnLodMetric(eye, Coord3f{x0, y0, chunk->m_corners[0]});
    const float m10 = TrnLodMetric(eye, Coord3f{x1, y0, chunk->m_corners[1]});
    const float m01 = TrnLodMetric(eye, Coord3f{x0, y1, chunk->m_corners[2]});
    const float m11 = TrnLodMetric(eye, Coord3f{x1, y1, chunk->m_corners[3]});
    ChunkBoxSet& boxes = chunk->m_boxes;
    const ChunkBoxSet& prev = chunk->m_prevBoxes;
    const uint8_t* errors = chunk->m_errorField;
    boxes.Reset();
    TrnBoxChoice choice{0, false};

    uint16_t stack[LOD_WALK_STACK];
    uint32_t depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const uint32_t b = stack[--depth];
        const uint32_t t = g_trnTable.boxSize[b];
        ASSERT_TEXT(t >= 2, "the walk visits boxes of two samples or more");
        const float fu = float(g_trnTable.boxCorner[b].x) / float(CHUNK_SIZE);
        const float fv = float(g_trnTable.boxCorner[b].y) / float(CHUNK_SIZE);
        // Interpolates the four corner metrics bilinearly at the box's upper-left corner, so the
        // metric is not evaluated per box.
        const float top = m00 + fu * (m10 - m00);
        const float bottom = m01 + fu * (m11 - m01);
        const float m = top + fv * (bottom - top);
        const uint32_t target = MathFloorUnsigned(m * 0.6666667f);
        // Rounds to a power of two: m = 3 gives target 2, then 5, whose highest bit gives a box
        // size of 4. The smallest result is 1.
        uint32_t f = 1u << MathHighBitPos(2 * target + 1);
        if (f > t)
            f = t;
        // Coarsen from the descendant of the target size while every
        // sibling is about as smooth as the parent.
        uint32_t c = b;
        // Follows first children only, so the smoothness test below samples one branch and not the
        // whole subtree.
        for (uint32_t size = t; size > f; size /= 2)
            c = 4 * c + 1;
        while (f < t) {
            const uint32_t p = (c - 1) / 4;
            bool smooth = true;
            for (uint32_t s = c; s < c + 4 && smooth; ++s) {
                const uint32_t err = g_trnTable.boxSize[s] >= 2 ? errors[s] : 0;
                // Unsigned on purpose of the comparison: parent 10 and child 5 differ by 5 and
                // pass, while parent 3 and child 5 wrap to a huge value and fail. A child rougher
                // than its parent therefore stops the coarsening.
                smooth = uint32_t(errors[p]) - err <= TRN_BOX_COARSEN_SLACK;
            }
            if (!smooth)
                break;
            f *= 2;
            c = p;
        }
        const bool split = f < t || errors[b] > TRN_BOX_ERROR_SPLIT;
        if (split) {
            boxes.SplitBox(b);
            if (!prev.IsSplit(b))
                choice.neighbourMask |= g_trnTable.boxBorderMask[b];
            // Children of a size 2 box have size 1 and cannot split, so they are not visited.
            // Pushing 4 first makes child 1 the next one popped.
            if (t > 2)
                for (uint32_t k = 4; k >= 1; --k)
                    stack[depth++] = uint16_t(4 * b + k);
        } else if (prev.IsSplit(b)) {
            // The box was split before and is whole now, so its borders changed just as they do
            // for a new split.
            choice.neighbourMask |= g_trnTable.boxBorderMask[b];
        }
    }
    choice.changed = boxes.m_leafCount != prev.m_leafCount || boxes.m_checksum != prev.m_checksum;
    return choice;
}

void ChunkUpdateLod(TrnChunk* chunk, const Coord3f& eye, TArray<Coord2u>* decimateQueue) {
    ChunkBoxSet::Copy(&chunk->m_prevBoxes, &chunk->m_boxes);
    TrnBoxChoice choice{0, false};
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        // Compared before SplitAll overwrites the set; this checksum is taken to mean that all
        // boxes were split already.
        choice.changed = chunk->m_boxes.m_checksum != 0xFFFFFFFFu;
        chunk->m_boxes.SplitAll();
        choice.neighbourMask = choice.changed ? 15 : 0;
    } else {
        choice = ChunkChooseBoxes(chunk, eye);
    }
    ASSERT_TEXT(!chunk->m_splitsToBeSent, "no splits wait to be sent when a split set is chosen");
    if (chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY)) {
        chunk->m_flags &= ~CHUNK_FLAG_NEW_GEOMETRY;
        // New geometry has to be triangulated even if the same splits were chosen. The flag is
        // consumed here, so this happens once.
        choice.changed = true;
    }
    if (chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY))
        choice.neighbourMask = 15;
    if (choice.changed) {
        chunk->m_activeBoxes = &chunk->m_prevBoxes;
        // The flag guards the queue: a chunk already waiting, perhaps queued by a neighbour, is
        // not added twice.
        if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            decimateQueue->Add(chunk->m_coord);
        }
    } else {
        ChunkBoxSet::TakeLeaves(&chunk->m_boxes, &chunk->m_prevBoxes);
    }
    for (uint32_t d = 0; d < 4; ++d) {
        TrnChunk* n = chunk->m_neighbours[d];
        // Neighbours are queued with their own splits untouched. Those that are null, unbuilt,
        // destroyed or already waiting are left out.
        if ((choice.neighbourMask & (1u << d)) && LodIsBuilt(n) &&
            !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            n->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            decimateQueue->Add(n->m_coord);
        }
    }
}
