// Terrain chunk triangulation and stitching (see TrnStitch.h).
#include "Engine/Map/Terrain/TrnStitch.h"

#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstring>

namespace {

// A forced split for another box of the same chunk, put off because ChunkTriangulateBox clears a
// box's nodes and would wipe a split applied too early.
struct PendingSplit {
    uint16_t box;
    uint8_t edge;
};

// A triangle node with a short side along one edge of a box. The box may be a subdivision of the
// leaf whose tree is being worked.
struct WorkEntry {
    uint16_t node;
    uint16_t box;
    uint8_t edge;
};

// These buffers are shared by all chunks and reused between calls, so only one triangulation can
// run at a time.
TArray<PendingSplit> s_pending;
// Hold a chunk's former edge lists while ChunkTriangulate fills new ones; acquired on first use
// and tracked by s_scratchLive.
TrnEdgeList s_scratchLists[4];
bool s_scratchLive;
WorkEntry s_work[TRN_WORK_QUEUE];

// Edge of a forced split by child position (upper left, upper right, lower
// left, lower right) and node parity.
constexpr uint8_t FORCED_EDGE[4][2] = {{EDGE_LEFT, EDGE_TOP},
                                       {EDGE_TOP, EDGE_RIGHT},
                                       {EDGE_BOTTOM, EDGE_LEFT},
                                       {EDGE_RIGHT, EDGE_BOTTOM}};

// The same border as named by the box on its other side.
constexpr uint8_t OppositeEdge(uint8_t edge) {
    return TRN_EDGE_SEEN[TrnEdgeDirection(edge)];
}

// Accepts null, so neighbour pointers can be passed without a check.
bool StitchIsBuilt(const TrnChunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT) && !chunk->FlagTest(CHUNK_FLAG_DESTROYED);
}

// Separates a side that has no neighbour at all from one whose neighbour is not built yet;
// ChunkQueueEdgeSplit still records splits for the latter.
bool OnTerrainBorder(const TrnChunk* chunk, Coord2u dims, uint32_t d) {
    switch (d) {
        case TRN_DIR_LEFT:
            return chunk->m_coord.x == 0;
        case TRN_DIR_RIGHT:
            return chunk->m_coord.x + 1 == dims.x;
        case TRN_DIR_UP:
            return chunk->m_coord.y == 0;
        default:
            return chunk->m_coord.y + 1 == dims.y;
    }
}

// Node t of one box's tree in a triangle map.
struct Tree {
    // Nodes are numbered as a heap with two roots, 0 and 1: the children of t are 2t + 2 and 2t +
    // 3, its parent t / 2 - 1. A box of size s has 4s^2 - 2 nodes, one bit each. For s = 2 that is
    // 14 nodes, of which 0 to 5 have children.
    uint8_t* map;
    uint32_t offset;
    uint32_t internal;  // nodes below this have children

    Tree(uint8_t* triMap, uint32_t box)
        : map(triMap),
          offset(g_trnTable.boxBitOffset[box]),
          internal(2u * g_trnTable.boxSize[box] * g_trnTable.boxSize[box] - 2) {}
    bool Exists(uint32_t t) const {
        const uint32_t bit = offset + t;
        return (map[bit / 8] >> (bit % 8)) & 1;
    }
    void Set(uint32_t t) const {
        const uint32_t bit = offset + t;
        map[bit / 8] = uint8_t(map[bit / 8] | (1u << (bit % 8)));
    }
    // One child bit is enough because both children are set together. The range test keeps a
    // childless node from reading bits beyond the box's area.
    bool IsSplit(uint32_t t) const {
        return t < internal && Exists(2 * t + 2);
    }
};

// Finds which children of t lie on the box's border. With two, lastBoundary is the second; with
// none, it means nothing.
TrnTriSplit Boundary(uint32_t t) {
    TrnTriSplit r{2 * t + 2, 0, 0, false};
    for (uint32_t c = 2 * t + 2; c <= 2 * t + 3; ++c) {
        if (g_trnTable.nodeBorder[c]) {
            ++r.boundaryCount;
            r.lastBoundary = c;
        }
    }
    return r;
}

// Gives t its two children. If t is missing, its parent is split first, but only that one level,
// so the parent must exist. Splitting a missing node 6 sets 6 and 7 under node 2, then 14 and 15.
// The forced result tells the caller that the parent was split too, which may need a matching
// split across a box edge.
TrnTriSplit Split(const Tree& tree, uint32_t t) {
    ASSERT_TEXT(t < tree.internal, "a split node has children");
    ASSERT_TEXT(!tree.IsSplit(t), "a node is split once");
    bool forced = false;
    if (!tree.Exists(t)) {
        ASSERT_TEXT(t >= 2, "the roots exist once a box is triangulated");
        const uint32_t parent = t / 2 - 1;
        ASSERT_TEXT(tree.Exists(parent) && !tree.IsSplit(parent),
                    "a forced split reaches the node's parent");
        tree.Set(2 * parent + 2);
        tree.Set(2 * parent + 3);
        forced = true;
    }
    tree.Set(2 * t + 2);
    tree.Set(2 * t + 3);
    TrnTriSplit r = Boundary(t);
    r.forced = forced;
    return r;
}

// The children of box b are 4b + 1 to 4b + 4, so box 7 is at position 2, lower left, of box 1. Box
// 0 has no position and must not be passed.
uint32_t ChildPosition(uint32_t box) {
    return (box - 1) % 4;
}

void RunPending(TrnChunk* chunk, Coord2u dims, TArray<TrnStitchEntry>* sendList) {
    // Entries appended meanwhile are worked too.
    for (uint32_t i = 0; i < s_pending.Count(); ++i) {
        // Copied, because ChunkForceSplit can append to s_pending while the entry is in use.
        const PendingSplit entry = s_pending[i];
        ChunkForceSplit(chunk, entry.box, entry.edge, dims, sendList);
    }
    s_pending.SetCount(0);
}

bool ListHas(const TrnEdgeList& list, uint16_t box) {
    for (const TrnEdgeNode* node = list.head; node; node = node->next)
        if (node->box == box)
            return true;
    return false;
}

}  // namespace

// The node must have children and not be split yet; a missing node is created through its parent.
TrnTriSplit TriSplit(uint8_t* triMap, uint32_t box, uint32_t t) {
    return Split(Tree(triMap, box), t);
}

// Rebuilds the chunk's triangles from its leaf boxes, then compares the splits it now asks of each
// neighbour with those it asked before. Stitching only adds splits, so a neighbour holding surplus
// ones has to be triangulated again.
void ChunkTriangulate(TrnChunk* chunk, Coord2u dims, TArray<Coord2u>* decimateQueue,
                      TArray<TrnStitchEntry>* sendList) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION),
                "only a chunk awaiting triangulation is triangulated");
    chunk->m_boxes.BuildLeafList();
    if (!s_scratchLive) {
        TrnChunkEdgeListsAcquire(4);
        s_scratchLive = true;
    }
    for (uint32_t d = 0; d < 4; ++d) {
        ASSERT_TEXT(!s_scratchLists[d].head, "the scratch edge lists are empty");
        TrnChunkEdgeListMove(&s_scratchLists[d], &chunk->m_edgeLists[d]);
        // Withdraws the mark this chunk left on the neighbour; d ^ 1 is the opposite direction.
        // ChunkQueueEdgeSplit sets it again if splits are still needed there.
        if (TrnChunk* n = chunk->m_neighbours[d])
            n->m_incomingSplits = uint8_t(n->m_incomingSplits & ~(1u << (d ^ 1)));
    }
    // A full-detail chunk asks for no splits, so its new edge lists stay empty and anything it
    // asked for earlier counts as dropped.
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        s_pending.SetCount(0);
        chunk->m_boxes.m_leaves.ForEach(
            [&](uint16_t box) { ChunkTriangulateBox(chunk, box, dims, sendList); });
        // Runs only after every leaf has been triangulated, since each leaf starts by clearing its
        // own nodes.
        RunPending(chunk, dims, sendList);
    }
    for (uint32_t d = 0; d < 4; ++d) {
        TrnChunk* n = chunk->m_neighbours[d];
        TrnEdgeList& before = s_scratchLists[d];
        const TrnEdgeList& now = chunk->m_edgeLists[d];
        // A neighbour already awaiting triangulation is passed over, so it is not queued twice
        // from here.
        if (StitchIsBuilt(n) && !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            // A smaller count settles it; otherwise each old box is looked up. Going from boxes 30
            // and 41 to 30 and 52 keeps the count but drops 41. Additions alone need no new
            // triangulation, as they can be sent.
            bool shrank = before.count > now.count;
            for (const TrnEdgeNode* node = before.head; node && !shrank; node = node->next)
                shrank = !ListHas(now, node->box);
            if (shrank) {
                n->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
                decimateQueue->Add(n->m_coord);
            }
        }
        TrnChunkEdgeListEmpty(&before);
    }
    chunk->m_flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_NEIGHBOURS_DIRTY);
    chunk->m_activeBoxes = &chunk->m_boxes;
    chunk->m_prevBoxes.m_leaves.Clear();
}

// Starts from two triangles and follows the four edges inwards by halves, splitting wherever the
// box across the edge is divided further, so that both sides share their vertices. It reads the
// neighbours' boxes, not their triangles, so the order in which leaves are worked does not matter.
void ChunkTriangulateBox(TrnChunk* chunk, uint32_t box, Coord2u dims,
                         TArray<TrnStitchEntry>* sendList) {
    const Tree tree(chunk->m_boxes.m_triMap, box);
    // Clear the box's area: 4s^2 - 2 bits, byte-aligned unless it is a
    // 2-bit area at bit 4 of its byte.
    const uint32_t bits = tree.internal * 2 + 2;
    if (bits < 8) {
        ASSERT_TEXT(tree.offset % 8 == 4 || tree.offset % 8 == 0,
                    "a small area starts in a nibble");
        tree.map[tree.offset / 8] =
            uint8_t(tree.map[tree.offset / 8] & ~(((1u << bits) - 1) << (tree.offset % 8)));
    } else {
        ASSERT_TEXT(tree.offset % 8 == 0 && bits % 8 == 6, "an area starts on a byte");
        std::memset(tree.map + tree.offset / 8, 0, bits / 8);
        // A box of size 2 has 14 bits: one whole byte is cleared above and six bits here. The top
        // two bits are outside its area and are kept.
        tree.map[tree.offset / 8 + bits / 8] &= uint8_t(~0x3Fu);
    }
    tree.Set(0);
    tree.Set(1);
    // A box of one cell has no node to split and no finer neighbour.
    if (!tree.internal)
        return;

    uint32_t head = 0, tail = 0;
    // The roots meet along the diagonal from upper right to lower left, so node 0 has the left and
    // top edges and node 1 the right and bottom ones.
    s_work[tail++] = WorkEntry{0, uint16_t(box), EDGE_LEFT};
    s_work[tail++] = WorkEntry{0, uint16_t(box), EDGE_TOP};
    s_work[tail++] = WorkEntry{1, uint16_t(box), EDGE_RIGHT};
    s_work[tail++] = WorkEntry{1, uint16_t(box), EDGE_BOTTOM};
    while (head < tail) {
        const WorkEntry entry = s_work[head++];
        const uint32_t t = entry.node, c = entry.box;
        const uint32_t d = TrnEdgeDirection(entry.edge);
        const ChunkBoxSet* region = &chunk->m_boxes;
        // On the chunk's border the box across belongs to the neighbouring chunk. Without a built
        // neighbour the edge stays as coarse as it is.
        if (g_trnTable.boxBorder[c][d]) {
            TrnChunk* n = chunk->m_neighbours[d];
            if (OnTerrainBorder(chunk, dims, d) || !StitchIsBuilt(n))
                continue;
            region = &n->m_boxes;
        }
        // A box of one cell has no finer neighbour to follow.
        const uint32_t across = g_trnTable.boxNeighbour[c][d];
        if (across >= TRN_SPLIT_BOXES || !region->IsSplit(across))
            continue;
        TrnTriSplit children;
        // Work along another edge may have split this node already; then only its children are
        // looked up.
        if (tree.IsSplit(t)) {
            children = Boundary(t);
        } else {
            children = Split(tree, t);
            // The triangle across the long side must be split too, or the new vertex would lie on
            // its unbroken side and open a crack. If that forced the triangle's parent to split,
            // the effect reaches a box edge and is passed on.
            const uint32_t base = g_trnTable.nodeBaseNeighbour[t];
            if (!tree.IsSplit(base) && Split(tree, base).forced)
                ChunkQueueEdgeSplit(chunk, c, t, dims, sendList);
        }
        ASSERT_TEXT(children.boundaryCount, "a node along a box edge has a child on it");
        uint32_t k = children.lastBoundary;
        // A node touching two edges has a child on each: from node 0, the left edge leads to node
        // 2 and the top edge to node 3.
        if (children.boundaryCount == 2)
            k = (entry.edge & EDGE_VERTICAL) ? children.first : children.first + 1;
        // This second split puts the vertex in the middle of the box's edge. The triangle across
        // belongs to the finer box, which already has that vertex.
        if (!tree.IsSplit(k))
            Split(tree, k);
        const uint32_t k0 = 2 * k + 2;
        // The halves would be single cells, which cannot be divided further.
        if (g_trnTable.boxSize[c] == 2)
            continue;
        // The halves of c along the edge, by child position 0 upper left,
        // 1 upper right, 2 lower left, 3 lower right.
        uint32_t first = 0, second = 0;
        // The first child covers the half met first going clockwise: up the left edge, right along
        // the top, down the right, left along the bottom. Swapped halves would each be compared
        // with the wrong neighbour.
        switch (entry.edge) {
            case EDGE_LEFT:
                first = 2, second = 0;
                break;
            case EDGE_RIGHT:
                first = 1, second = 3;
                break;
            case EDGE_TOP:
                first = 0, second = 1;
                break;
            default:
                first = 3, second = 2;
                break;
        }
        ASSERT_TEXT(tail + 2 <= TRN_WORK_QUEUE, "the work queue holds a box's edges");
        // For the left edge of box 0 with k = 2, this queues node 6 with box 3 and node 7 with box
        // 1.
        s_work[tail++] = WorkEntry{uint16_t(k0), uint16_t(4 * c + 1 + first), entry.edge};
        s_work[tail++] = WorkEntry{uint16_t(k0 + 1), uint16_t(4 * c + 1 + second), entry.edge};
    }
}

// Passes a forced split over the edge it reached: to s_pending within the chunk, or to the edge
// list and sendList when it enters another chunk. At the terrain's border there is nothing to
// match.
void ChunkQueueEdgeSplit(TrnChunk* chunk, uint32_t box, uint32_t t, Coord2u dims,
                         TArray<TrnStitchEntry>* sendList) {
    ASSERT_TEXT(box > 0, "a forced split lies inside a box's parent");
    // Both candidates are outer edges of the box's parent. For box 3, lower left, an even node
    // gives the bottom edge and an odd one the left.
    const uint8_t edge = FORCED_EDGE[ChildPosition(box)][t & 1];
    const uint32_t d = TrnEdgeDirection(edge);
    const uint32_t across = g_trnTable.boxNeighbour[box][d];
    if (!g_trnTable.boxBorder[box][d]) {
        // If the box across is divided, the vertex is already there.
        if (!chunk->m_boxes.IsSplit(across))
            s_pending.Add(PendingSplit{uint16_t(across), OppositeEdge(edge)});
        return;
    }
    if (OnTerrainBorder(chunk, dims, d))
        return;
    // Recorded even while the neighbour is not built; the incoming mark and the send entry need a
    // built one.
    TrnChunkEdgeListPush(&chunk->m_edgeLists[d], uint16_t(across));
    TrnChunk* n = chunk->m_neighbours[d];
    if (StitchIsBuilt(n)) {
        n->m_incomingSplits = uint8_t(n->m_incomingSplits | (1u << (d ^ 1)));
        // The bit keeps one direction from being queued again before ChunkSendEdgeSplits has
        // cleared it.
        if (!(chunk->m_splitsToBeSent & (1u << d))) {
            chunk->m_splitsToBeSent = uint8_t(chunk->m_splitsToBeSent | (1u << d));
            sendList->Add(TrnStitchEntry{chunk->m_coord.x, chunk->m_coord.y, d});
        }
    }
}

// Makes the leaf that covers box supply a vertex midway along the given edge of box's parent,
// which is a corner of box. It splits the node holding that edge, then the child whose long side
// lies on it.
void ChunkForceSplit(TrnChunk* chunk, uint32_t box, uint8_t edge, Coord2u dims,
                     TArray<TrnStitchEntry>* sendList) {
    const ChunkBoxSet& boxes = chunk->m_boxes;
    const uint32_t leaf = boxes.FindPresentBox(box);
    // If box is itself a leaf or is divided further, its corners already supply the vertex.
    if (leaf == box || (leaf < TRN_SPLIT_BOXES && boxes.IsSplit(leaf)))
        return;
    const uint32_t parent = (box - 1) / 4;
    const bool vertical = (edge & EDGE_VERTICAL) != 0;
    uint32_t f = 0;
    const uint32_t position = parent ? ChildPosition(parent) : 0;
    const bool diagonalPair = position == 1 || position == 2;  // upper right, lower left
    // The parent is the whole tree here, so the node is a root: 0 for left and top, 1 for right
    // and bottom.
    if (parent == leaf) {
        f = (edge == EDGE_LEFT || edge == EDGE_TOP) ? 0 : 1;
    } else {
        // The parent's index as if the leaf box were the root.
        uint32_t path[CHUNK_SIZE_LOG2];
        uint32_t steps = 0;
        // Positions are gathered from the bottom up and replayed from the top down. With leaf 1
        // and parent 7 the path is the single position 2, which gives relative box 3.
        for (uint32_t p = parent; p != leaf; p = (p - 1) / 4) {
            ASSERT_TEXT(p && steps < CHUNK_SIZE_LOG2, "a forced split lies below its leaf box");
            path[steps++] = ChildPosition(p);
        }
        uint32_t relative = 0;
        while (steps)
            relative = 4 * relative + path[--steps] + 1;
        // The diagonal's direction depends on the position. Upper-right and lower-left boxes are
        // cut like the root, so left and top share a triangle; in the other two, left and bottom
        // do.
        const bool takeFirst = diagonalPair ? (edge == EDGE_LEFT || edge == EDGE_TOP)
                                            : (edge == EDGE_LEFT || edge == EDGE_BOTTOM);
        f = g_trnTable.boxCover[relative][takeFirst ? 0 : 1];
    }
    const Tree tree(chunk->m_boxes.m_triMap, leaf);
    // Split can create only one missing level, so the coarser ones are made first by working up
    // through the parents. Nodes up to 5 hang directly from the roots and need no such step.
    if (f > 5 && !tree.Exists(f / 2 - 1))
        ChunkForceSplit(chunk, parent, edge, dims, sendList);
    if (!tree.IsSplit(f)) {
        Split(tree, f);
        const uint32_t base = g_trnTable.nodeBaseNeighbour[f];
        if (!tree.IsSplit(base) && Split(tree, base).forced)
            ChunkQueueEdgeSplit(chunk, parent, f, dims, sendList);
    }
    // Chooses the child whose long side lies on the edge. In a root, left and right edges take the
    // first child, top and bottom the second; the order turns round where the diagonal does.
    bool second = false;
    if (parent == leaf)
        second = !vertical;
    else
        second = diagonalPair ? !vertical : vertical;
    const uint32_t child = 2 * f + 2 + (second ? 1 : 0);
    if (!tree.IsSplit(child))
        Split(tree, child);
}

// Applies the splits recorded for one side to the neighbour, whose own box numbers the list holds.
// The neighbour must not be null. Splits may spread on from there, adding further entries to
// sendList.
void ChunkSendEdgeSplits(TrnChunk* chunk, Coord2u dims, TrnChunk* neighbour, uint32_t direction,
                         TArray<TrnStitchEntry>* sendList) {
    ASSERT_TEXT(direction < 4, "direction < DIRECTIONS");
    // Cleared before the work, so that a split coming back to this side can queue the chunk again.
    chunk->m_splitsToBeSent = uint8_t(chunk->m_splitsToBeSent & ~(1u << direction));
    s_pending.SetCount(0);
    const uint8_t seen = TRN_EDGE_SEEN[direction];
    for (const TrnEdgeNode* node = chunk->m_edgeLists[direction].head; node; node = node->next)
        ChunkForceSplit(neighbour, node->box, seen, dims, sendList);
    RunPending(neighbour, dims, sendList);
}

// Clearing a box in ChunkTriangulateBox also removes splits that neighbours had forced into it.
// This queues each marked neighbour to send its list again; the splits themselves are made later
// by ChunkSendEdgeSplits.
void ChunkRequestEdgeSplits(TrnChunk* chunk, TArray<TrnStitchEntry>* sendList) {
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(chunk->m_incomingSplits & (1u << d)))
            continue;
        TrnChunk* n = chunk->m_neighbours[d];
        const uint32_t back = d ^ 1;
        if (StitchIsBuilt(n) && !(n->m_splitsToBeSent & (1u << back))) {
            n->m_splitsToBeSent = uint8_t(n->m_splitsToBeSent | (1u << back));
            sendList->Add(TrnStitchEntry{n->m_coord.x, n->m_coord.y, back});
        }
    }
}

// Must run before TrnLodFreePool, which requires that no edge list is live. Clearing the flag lets
// a later ChunkTriangulate acquire the lists afresh.
void TrnLodFreeScratch() {
    if (s_scratchLive) {
        s_scratchLive = false;
        for (TrnEdgeList& list : s_scratchLists)
            TrnChunkEdgeListRelease(&list);
    }
    s_pending.Destroy();
}

// The chunks' own edge lists must have been released as well, since their nodes come from this
// pool.
void TrnLodFreePool() {
    ASSERT_TEXT(!TrnChunkLiveEdgeListCount(), "the pool is freed when no edge list is live");
    TrnChunkEdgePoolFree();
}
