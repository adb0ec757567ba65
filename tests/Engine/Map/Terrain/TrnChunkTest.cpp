// Terrain chunks and the chunk grid: reuse through the free list, handles
// held as duplicates, neighbour links, the end of a grid and of a terrain,
// the scratch stacks and the full-detail index pattern.
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Adds nothing to its base; the tests need some object of their own behind a handle so that they
// can read the base's reference count.
class CCountedObject : public CHandleObject {};

// The new handle carries one reference that belongs to the caller, who must end it with
// HandleClose. A count of 1 later on therefore means that no chunk holds a duplicate any more.
HHandle NewHandle() {
    return HandleCreate(new CCountedObject, "TrnChunkTest", 0);
}

// The handle must still be open. The lookup adds no reference of its own, or an unshared handle
// would not read as 1.
uint32_t RefCount(HHandle handle) {
    return HandleGetObject(handle, 0)->RefCount();
}

// Counts the free list and takes it from the total. Index 0 ends the list, so block 0 is never
// handed out and is subtracted as well: 9 blocks with 5 free give 3 in use. The array must already
// hold block 0, or the subtraction goes below zero.
uint32_t BlocksInUse(const TrnChainBuffer& buffer) {
    uint32_t free = 0;
    for (uint16_t b = buffer.freeHead; b; b = buffer.blocks[b].next)
        ++free;
    return buffer.blocks.Count() - 1 - free;
}

// Gives each test an empty grid of 3 x 3 slots and checks afterwards that every edge list made
// meanwhile is gone.
class TrnChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The count is shared by all grids, so the tests compare against a baseline taken before
        // the first chunk exists and not against 0.
        m_liveLists = TrnChunkLiveEdgeListCount();
        TrnChunkGridInit(&m_grid, Coord2u{3, 3});
    }
    void TearDown() override {
        // The grid has to go first: parked chunks keep their edge lists until then, and the count
        // below would still include them.
        TrnChunkGridFree(&m_grid);
        EXPECT_EQ(TrnChunkLiveEdgeListCount(), m_liveLists);
    }

    // Creation leaves the built flag clear, so it is set by hand here; linking passes over a
    // neighbour without it.
    TrnChunk* Built(uint32_t x, uint32_t y) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{x, y});
        chunk->m_flags |= CHUNK_FLAG_BUILT;
        return chunk;
    }

    uint32_t m_liveLists = 0;
    TrnChunkGrid m_grid;
};

}  // namespace

// Dirties the flags, levels, boxes and an edge list of one chunk, releases it, then creates a
// chunk elsewhere and expects the same object with all of that reset.
TEST_F(TrnChunkTest, ReleasedChunkComesBackAsTheSameFreshObject) {
    TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{1, 1});
    EXPECT_EQ(TrnChunkGridCreate(&m_grid, Coord2u{1, 1}), chunk) << "a filled slot is kept";
    EXPECT_EQ(chunk->m_flags, 0xA00u);
    // Kept to show later that reuse does not allocate the fields again.
    uint16_t* peaks = chunk->m_peakField;
    ASSERT_NE(peaks, nullptr);
    // Both fields share one allocation: the error bytes start after 682 bytes, the room of 341
    // 16-bit peaks.
    EXPECT_EQ(chunk->m_errorField, reinterpret_cast<uint8_t*>(peaks) + 682);
    EXPECT_EQ(chunk->m_activeBoxes, &chunk->m_boxes);
    chunk->m_flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_QUEUED_TEXTURE;
    chunk->m_level = chunk->m_texLevel = 3;
    // Splitting before the leaf list is built makes the list take blocks from the grid's buffer.
    // The assertion below makes sure of that, since otherwise the later count of 0 would prove
    // nothing.
    chunk->m_boxes.SplitAll();
    chunk->m_boxes.BuildLeafList();
    ASSERT_GT(BlocksInUse(m_grid.m_chunkBuffer), 0u);
    TrnChunkEdgeListAppend(&chunk->m_edgeLists[TRN_DIR_UP], 9);

    // Release empties the slot but only parks the object on the free list, which is why the chunk
    // may still be read below.
    TrnChunkGridRelease(&m_grid, Coord2u{1, 1});
    EXPECT_EQ(TrnChunkGridGet(&m_grid, Coord2u{1, 1}), nullptr);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(BlocksInUse(m_grid.m_chunkBuffer), 0u) << "the leaf list's blocks went back";
    EXPECT_EQ(m_grid.m_freeList.Head(), chunk);

    // Another slot than before, so the same pointer can only have come from the free list.
    TrnChunk* again = TrnChunkGridCreate(&m_grid, Coord2u{2, 0});
    EXPECT_EQ(again, chunk);
    EXPECT_EQ(again->m_flags, 0xA00u);
    EXPECT_EQ(again->m_level, -1);
    EXPECT_EQ(again->m_texLevel, -1);
    EXPECT_EQ(again->m_peakField, peaks);
    EXPECT_EQ(again->m_boxes.m_leafCount, 1);
    EXPECT_EQ(again->m_edgeLists[TRN_DIR_UP].head, nullptr) << "kept lists start empty";
    EXPECT_TRUE(m_grid.m_freeList.IsEmpty());
}

// Each setter adds a reference. The first handle goes from 1 to 3 through geoset and material; the
// second from 1 to 2 through the texture, and to 3 once it replaces the geoset.
TEST_F(TrnChunkTest, HandlesAreHeldAsDuplicatesAndClosedOnRelease) {
    TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{0, 0});
    HHandle first = NewHandle(), second = NewHandle();
    TrnChunkSetGeoset(chunk, first);
    TrnChunkSetMaterial(chunk, first);
    TrnChunkSetTexture(chunk, second);
    EXPECT_EQ(RefCount(first), 3u);
    TrnChunkSetGeoset(chunk, second);
    EXPECT_EQ(RefCount(first), 2u) << "the replaced pending geoset is closed";
    EXPECT_EQ(RefCount(second), 3u);
    // Ends the material held on the first handle and the texture and geoset held on the second,
    // which leaves the test's own reference on each.
    TrnChunkGridRelease(&m_grid, Coord2u{0, 0});
    EXPECT_EQ(RefCount(first), 1u);
    EXPECT_EQ(RefCount(second), 1u);
    EXPECT_EQ(chunk->m_pendingGeoset, nullptr);
    HandleClose(first);
    HandleClose(second);
}

// The setters note whether the chunk was tiled at the moment of the call, in one flag for the
// geoset and another for the material.
TEST_F(TrnChunkTest, PendingHandlesRecordTheTiledMode) {
    TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{0, 0});
    HHandle handle = NewHandle();
    const struct {
        bool tiled;
        uint32_t expected;
    } cases[] = {{true, CHUNK_FLAG_PENDING_GEOSET_TILED | CHUNK_FLAG_PENDING_MATERIAL_TILED},
                 {false, 0}};
    for (const auto& c : cases) {
        // A plain assignment drops the creation flags and the pending bits of the case before, so
        // the comparison sees just what the setters put in. The second case would fail if they set
        // bits without clearing them only when bits were left over, which this rules out.
        chunk->m_flags = c.tiled ? uint32_t(CHUNK_FLAG_TILED) : 0u;
        TrnChunkSetGeoset(chunk, handle);
        TrnChunkSetMaterial(chunk, handle);
        EXPECT_EQ(chunk->m_flags & ~CHUNK_FLAG_TILED, c.expected) << c.tiled;
    }
    HandleClose(handle);
}

// The centre has built chunks to its left, right and below and an unbuilt one above. One call for
// the centre must write both ends of each link: its own pointer and the opposite pointer in the
// neighbour.
TEST_F(TrnChunkTest, LinksOnlyBuiltNeighboursInsideTheGrid) {
    TrnChunk* centre = Built(1, 1);
    TrnChunk* left = Built(0, 1);
    TrnChunk* right = Built(2, 1);
    TrnChunk* up = TrnChunkGridCreate(&m_grid, Coord2u{1, 0});  // not built
    Built(1, 2);
    // A list that is not empty marks the chunk on its far side. The centre's right list sets the
    // LEFT bit in the right chunk, and the left chunk's right list sets the LEFT bit in the
    // centre: the bit names the side the splits come from.
    TrnChunkEdgeListAppend(&centre->m_edgeLists[TRN_DIR_RIGHT], 5);
    TrnChunkEdgeListAppend(&left->m_edgeLists[TRN_DIR_RIGHT], 6);
    centre->m_neighbours[TRN_DIR_UP] = up;  // stale: linking clears it

    TrnChunkLinkNeighbours(&m_grid, m_grid.m_gridDims, Coord2u{1, 1});
    EXPECT_EQ(centre->m_neighbours[TRN_DIR_LEFT], left);
    EXPECT_EQ(left->m_neighbours[TRN_DIR_RIGHT], centre);
    EXPECT_EQ(centre->m_neighbours[TRN_DIR_RIGHT], right);
    EXPECT_EQ(right->m_neighbours[TRN_DIR_LEFT], centre);
    EXPECT_EQ(centre->m_neighbours[TRN_DIR_UP], nullptr) << "an unbuilt neighbour";
    EXPECT_EQ(up->m_neighbours[TRN_DIR_DOWN], nullptr);
    EXPECT_NE(centre->m_neighbours[TRN_DIR_DOWN], nullptr);
    EXPECT_EQ(right->m_incomingSplits, 1u << TRN_DIR_LEFT) << "the centre holds splits for it";
    EXPECT_EQ(centre->m_incomingSplits, 1u << TRN_DIR_LEFT) << "the left chunk holds splits";

    // Border chunks: nothing past the grid's edges.
    TrnChunkLinkNeighbours(&m_grid, m_grid.m_gridDims, Coord2u{0, 1});
    EXPECT_EQ(left->m_neighbours[TRN_DIR_LEFT], nullptr);
    // Linking again from the border must leave the link made from the centre in place.
    EXPECT_EQ(left->m_neighbours[TRN_DIR_RIGHT], centre);
    TrnChunkLinkNeighbours(&m_grid, m_grid.m_gridDims, Coord2u{2, 1});
    EXPECT_EQ(right->m_neighbours[TRN_DIR_RIGHT], nullptr);
    EXPECT_EQ(right->m_neighbours[TRN_DIR_LEFT], centre);
}

TEST_F(TrnChunkTest, IteratorWalksTheRectangleRowByRow) {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{2, 1});
    // The arguments are x0, y0, x1, y1 with the far ends left out, so x runs over 1 and 2 and y
    // over 0 and 1.
    for (TrnChunkGridIter it(&m_grid, 1, 0, 3, 2); it.More(); it.Next()) {
        seen.emplace_back(it.Coord().x, it.Coord().y);
        // Empty slots are visited too and read as null, so a caller has to check the slot before
        // using it.
        EXPECT_EQ(*it.Slot(), it.Coord().x == 2 && it.Coord().y == 1 ? chunk : nullptr);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
    // x0 equals x1, so nothing is visited although the y range still holds a row.
    TrnChunkGridIter empty(&m_grid, 2, 2, 2, 3);
    EXPECT_FALSE(empty.More());
}

// Columns count right from x0 and rows count down from y1. Chunk (2, 1) gets x = -3072 + 6144 =
// 3072 and y = 3072 - 3072 = 0.
TEST_F(TrnChunkTest, SetCoordPlacesTheOriginFromTheTerrainsTopLeft) {
    TrnChunk* chunk = TrnChunkGridCreate(&m_grid, Coord2u{2, 1});
    TrnChunkSetCoord(chunk, Coord2u{2, 1}, TrnRect{-3072, -6144, 6144, 3072});
    EXPECT_EQ(chunk->m_origin.x, -3072.0f + 2 * 3072.0f);
    EXPECT_EQ(chunk->m_origin.y, 3072.0f - 3072.0f);
    TrnChunkSetCorners(chunk, 1, 2, 3, 4);
    EXPECT_EQ(chunk->m_corners[2], 3.0f);
}

// Edge nodes come from a pool shared by all chunks, which lives as long as some chunk object does,
// whether slotted or parked.
TEST(TrnChunk, LastChunkObjectFreesTheEdgeNodePool) {
    const uint32_t live = TrnChunkLiveEdgeListCount();
    TrnChunkGrid grid;
    TrnChunkGridInit(&grid, Coord2u{2, 2});
    TrnChunk* a = TrnChunkGridCreate(&grid, Coord2u{0, 0});
    TrnChunkGridCreate(&grid, Coord2u{1, 1});
    // Two chunks with four lists each, one for each direction.
    EXPECT_EQ(TrnChunkLiveEdgeListCount(), live + 8);
    TrnChunkEdgeListAppend(&a->m_edgeLists[TRN_DIR_DOWN], 1);
    EXPECT_TRUE(TrnChunkEdgePoolAllocated());
    TrnChunkGridRelease(&grid, Coord2u{0, 0});
    TrnChunkGridRelease(&grid, Coord2u{1, 1});
    EXPECT_EQ(TrnChunkLiveEdgeListCount(), live + 8) << "parked chunks keep their lists";
    TrnChunkGridFree(&grid);
    EXPECT_TRUE(grid.m_freeList.IsEmpty());
    EXPECT_EQ(TrnChunkLiveEdgeListCount(), live);
    // Lists alive before this test would rightly keep the pool, so its end can be checked only
    // when there were none.
    if (live == 0) {
        EXPECT_FALSE(TrnChunkEdgePoolAllocated());
    }
}

// The rectangle is 6144 units a side, which makes a grid of 2 x 2. One chunk is left parked and
// one in its slot, so destruction has to find both.
TEST(TrnChunk, TerrainFreesItsParkedAndSlottedChunks) {
    const uint32_t live = TrnChunkLiveEdgeListCount();
    MapParams params{-3072.0f, -3072.0f, 3072.0f, 3072.0f, 0, {}};
    TrnTerrain* terrain = TrnCreate(params, 0);
    ASSERT_EQ(terrain->chunks.m_slots.Count(), terrain->gridDims.x * terrain->gridDims.y);
    TrnChunkGridCreate(&terrain->chunks, Coord2u{0, 0});
    TrnChunkGridCreate(&terrain->chunks, Coord2u{1, 0});
    TrnChunkGridRelease(&terrain->chunks, Coord2u{0, 0});
    TrnDestroy(terrain);  // the sanitizer reports any chunk left behind
    EXPECT_EQ(TrnChunkLiveEdgeListCount(), live);
}

// Slots 0 and 3 are held at the same time and both filled to their full size, so a buffer that is
// too small shows under a memory checker.
TEST(TrnChunk, ScratchStacksAreSeparateSlots) {
    TrnChunkStackAcquire(0);
    TrnChunkStackAcquire(3);
    void* a = TrnChunkStackGet(0);
    void* b = TrnChunkStackGet(3);
    EXPECT_NE(a, b);
    std::memset(a, 1, TRN_CHUNK_STACK_BYTES);
    std::memset(b, 2, TRN_CHUNK_STACK_BYTES);
    TrnChunkStackRelease(0);
    TrnChunkStackRelease(3);
    // A released slot can be taken again; each acquire in this test has its own release.
    TrnChunkStackAcquire(0);
    TrnChunkStackRelease(0);
}

TEST(TrnChunk, CellIndicesMakeTwoTrianglesPerCell) {
    // One entry more than the pattern needs, holding a marker that shows a write past the end.
    std::vector<uint16_t> indices(TRN_CELL_INDEX_COUNT + 1, 0xABCD);
    // Each cell has four vertices of its own and six indices, so cell n uses 4n to 4n + 3. With
    // 1024 cells that makes 6144 indices, and the last one is 4 * 1023 + 3 = 4095.
    TrnChunkCellIndices(indices.data());
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    EXPECT_EQ(indices[TRN_CELL_INDEX_COUNT - 1], 4095);
    EXPECT_EQ(indices[TRN_CELL_INDEX_COUNT], 0xABCD) << "6144 entries, no more";
}
