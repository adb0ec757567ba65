/*
 * Keeps objects registered in the cells of a uniform grid over the world and finds the occupied
 * cells in a range or visible from a point. Insert turns a rectangle into a half-open cell range
 * and gives each cell in it one tag; the object's Entry remembers the range so that a later Insert
 * or Remove can find those tags. All tags share one arena, in which Relocate gives a full cell a
 * larger span and PackArena closes the gaps. A query fills m_resultCells, and CollectResults then
 * turns those cells into objects without repeats. Create must come before inserting or querying.
 */
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using Tag = IPartition::Tag;
using Entry = IPartition::Entry;

// Ends are exclusive, so ranges that only share a border do not overlap: columns 0 to 2 and 2 to 4
// fail because 2 < 2 is false.
static bool RangesOverlap(const PartitionRange& a, const PartitionRange& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

static bool RangeInside(const PartitionRange& inner, const PartitionRange& outer) {
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 &&
           inner.y1 <= outer.y1;
}

static bool RangeHolds(const PartitionRange& r, unsigned x, unsigned y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

CPartition::CPartition() : m_resultCells(64) {}

CPartition::~CPartition() {
    Clear();
}

void CPartition::Create(const MapRectF& world, unsigned chunkTilesXy) {
    // A power of two makes m_visLevel a plain difference of logarithms, and the two bounds below
    // keep it within 0 to MAP_VIS_MIP_LEVELS - 1.
    ASSERT_TEXT(MathIsPow2(chunkTilesXy), "MathIsPow2(chunkTilesXy)");
    ASSERT_TEXT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY,
                "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    ASSERT_TEXT(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)),
                "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
    float size = (float)chunkTilesXy * PARTITION_TILE_SIZE;
    if (m_created)
        Clear();
    else
        m_created = true;

    m_world = world;
    m_inverseCellSize = 1.0f / size;
    int dimX = MathRound((world.x1 - world.x0) * m_inverseCellSize);
    int dimY = MathRound((world.y1 - world.y0) * m_inverseCellSize);
    // The dimensions also serve as exclusive ends in 8-bit ranges, so 255 is the largest that
    // fits.
    ASSERT_TEXT(dimX >= 0 && dimX < (int)PARTITION_MAX_DIM, "m_dims.x < 256");
    ASSERT_TEXT(dimY >= 0 && dimY < (int)PARTITION_MAX_DIM, "m_dims.y < 256");
    m_dims = {(unsigned)dimX, (unsigned)dimY};
    m_fullRange = {0, 0, (uint8_t)dimX, (uint8_t)dimY};
    m_activeRange = m_fullRange;
    m_visLevel = MathHighBitPos(chunkTilesXy) - MAP_VIS_TILES_PER_BIT_XY_LOG2;

    m_cells.SetCount(0);
    m_cells.SetCount(m_dims.x * m_dims.y);
    float top = world.y1;
    for (unsigned y = 0; y < m_dims.y; ++y) {
        float bottom = top - size;
        float x = world.x0;
        for (unsigned column = 0; column < m_dims.x; ++column) {
            Cell& cell = CellAt(column, y);
            cell.rect = {x, bottom, x + size, top};
            cell.user = 0;
            x += size;
        }
        top = bottom;
    }
}

void CPartition::ResetEntry(Entry* entry) {
    entry->tags.count = 0;
    entry->range = {};
    entry->stamp = -1;
    entry->stamp2 = -1;
}

void CPartition::Clear() {
    if (!m_created)
        return;
    for (Cell& cell : m_cells) {
        for (const Tag* tag : cell.tags)
            ResetEntry(EntryOf(tag->object));
        // The spans must go together with the arena's count, or a cell would write into slots
        // handed out again.
        cell.tags = PartitionCellTags{};
    }
    // The arena keeps its storage for the next registrations.
    m_arena.SetCount(0);
    m_spans.SetCount(0);
    m_tagCount = 0;
    m_resultCells.SetCount(0);
}

// The floor and the ceiling of a cell coordinate, which lies in [0, dims]:
// there a truncation is exact, and cheaper than the general rounding
// calls. The bound only keeps a conversion defined.
static unsigned FloorCell(float v) {
    constexpr float LIMIT = float(PARTITION_MAX_DIM);
    return unsigned(v < LIMIT ? v : LIMIT);
}

// 2.25 gives 3 while 2.0 stays 2, so a range ending on a cell border leaves out the next cell.
static unsigned CeilCell(float v) {
    unsigned t = FloorCell(v);
    return t + (float(t) < v ? 1u : 0u);
}

PartitionRange CPartition::GetCellRange(const MapRectF& rect) const {
    // RectIntersect would replace a NaN by the world's edge, since its comparisons fail, and an
    // all-NaN rectangle would then cover the whole world.
    if (std::isnan(rect.x0) || std::isnan(rect.y0) || std::isnan(rect.x1) || std::isnan(rect.y1))
        return {};
    MapRectF r;
    RectIntersect(&r, rect, m_world);
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return {};
    // The overlap lies inside the world, so every product is in [0, dims].
    unsigned x0 = FloorCell((r.x0 - m_world.x0) * m_inverseCellSize);
    // Rows count from the top, so the first row comes from the larger y. With the world's top at
    // 1024 and cells of 128, y from 900 to 1000 gives 0.19 and 0.97, hence row 0 alone.
    unsigned y0 = FloorCell((m_world.y1 - r.y1) * m_inverseCellSize);
    unsigned x1 = CeilCell((r.x1 - m_world.x0) * m_inverseCellSize);
    unsigned y1 = CeilCell((m_world.y1 - r.y0) * m_inverseCellSize);
    auto clamp = [](unsigned v, unsigned limit) { return v < limit ? v : limit; };
    PartitionRange range{(uint8_t)clamp(x0, m_dims.x), (uint8_t)clamp(y0, m_dims.y),
                         (uint8_t)clamp(x1, m_dims.x), (uint8_t)clamp(y1, m_dims.y)};
    // Empty results are made identical, so Insert can compare ranges directly.
    return range.IsEmpty() ? PartitionRange{} : range;
}

static bool RangeIsOneCell(const PartitionRange& r) {
    return r.x1 - r.x0 == 1 && r.y1 - r.y0 == 1;
}

// The object must have no tag yet in the cells written here, since nothing checks for duplicates.
// Cells in skip keep their existing tag and its place in the order.
void CPartition::AddTags(void* object, Entry* entry, const PartitionRange& range,
                         const PartitionRange* skip) {
    const bool alone = RangeIsOneCell(range);
    for (unsigned y = range.y0; y < range.y1; ++y) {
        for (unsigned x = range.x0; x < range.x1; ++x) {
            if (skip && RangeHolds(*skip, x, y))
                continue;
            PartitionCellTags& tags = CellAt(x, y).tags;
            if (tags.m_count == tags.m_capacity)
                Relocate(x + m_dims.x * y);
            tags.m_ptr[tags.m_count++] = Tag{object, (uint8_t)x, (uint8_t)y, alone};
            ++m_tagCount;
            ++entry->tags.count;
        }
    }
}

// Gives a full cell a larger span at the arena's end; the old span stays behind unused until the
// next pack. A cell with 8 tags gets 16 slots unless the reserve is larger.
void CPartition::Relocate(unsigned cellIndex) {
    PartitionCellTags& tags = m_cells[cellIndex].tags;
    const unsigned count = tags.m_count;
    const unsigned capacity = std::max({2 * count, m_cellTagReserve, 4u});
    // Packed, the arena holds the partition's tags and room for any cell's
    // new span when it has room for three times the total plus the reserve.
    // It grows to half again that, so it grows again only once the total
    // has risen by half.
    const uint64_t bound = 3 * uint64_t(m_tagCount) + m_cellTagReserve + 4;
    // With 100 tags and a reserve of 4 the bound is 308, enough even if one cell holds them all
    // (100 packed plus a new span of 200). A smaller arena grows to 462 slots.
    if (bound > m_arena.Alloc()) {
        const uint64_t alloc = bound + bound / 2;
        ASSERT_TEXT(alloc <= UINT32_MAX / sizeof(Tag), "the partition's tags fit its arena");
        PackArena(unsigned(alloc));
    } else if (m_arena.Count() + capacity > m_arena.Alloc()) {
        PackArena(0);
    }
    ASSERT_TEXT(m_arena.Count() + capacity <= m_arena.Alloc(), "a packed arena has room");
    // Read only after any packing, which lowers the count and moves this cell's tags.
    const unsigned start = m_arena.Count();
    m_arena.SetCount(start + capacity);
    Tag* span = m_arena.Ptr() + start;
    if (count)
        std::memcpy(span, tags.m_ptr, count * sizeof(Tag));
    tags.m_ptr = span;
    tags.m_capacity = capacity;
    // Every span holds at least one slot, so the list never outgrows the
    // arena's size, which it was given at the last growth.
    ASSERT_TEXT(m_spans.Count() < m_spans.Alloc(), "one span a slot at most");
    m_spans.Add(ArenaSpan{start, cellIndex});
}

// With growTo 0 the arena is compacted in place; otherwise the spans go into new storage of growTo
// slots. Either way a kept cell's capacity shrinks to its count, so the next tag added to it calls
// Relocate.
void CPartition::PackArena(unsigned growTo) {
    TArray<Tag> grown;
    if (growTo) {
        grown.SetAlloc(growTo, m_arena.Count());  // the packed spans fit below
        m_spans.SetAlloc(growTo, m_spans.Count());
    }
    // The spans in address order, each slid down (or copied into the grown
    // storage): no span overwrites one not yet moved. A span its cell has
    // left, and an emptied cell's, are dropped.
    Tag* const base = m_arena.Ptr();
    Tag* const target = growTo ? grown.Ptr() : base;
    unsigned write = 0;
    unsigned kept = 0;
    for (const ArenaSpan& span : m_spans) {
        PartitionCellTags& tags = m_cells[span.cell].tags;
        // A relocated cell points elsewhere, which is how its older list entries are told apart.
        // The list may be rewritten during the loop because kept never passes the entry being
        // read.
        if (tags.m_ptr != base + span.offset)
            continue;
        if (!tags.m_count) {
            tags.m_ptr = nullptr;
            tags.m_capacity = 0;
            continue;
        }
        if (target + write != tags.m_ptr)
            std::memmove(target + write, tags.m_ptr, tags.m_count * sizeof(Tag));
        tags.m_ptr = target + write;
        tags.m_capacity = tags.m_count;
        m_spans[kept++] = ArenaSpan{write, span.cell};
        write += tags.m_count;
    }
    m_spans.SetCount(kept);
    // The cells already point into this storage, so the move must hand over the buffer itself.
    if (growTo)
        m_arena = std::move(grown);
    m_arena.SetCount(write);
}

Tag* CPartition::FindTag(Cell& cell, const void* object) {
    for (Tag* tag : cell.tags)
        if (tag->object == object)
            return tag;
    ASSERT_TEXT(false, "a registered object has a tag in every cell of its range");
    return nullptr;
}

// Must run while entry->range still describes the tags in place. Cells in keep retain their tags,
// and the entry is reset once its last tag is gone.
void CPartition::RemoveTags(void* object, Entry* entry, const PartitionRange* keep) {
    const PartitionRange range = entry->range;
    for (unsigned y = range.y0; y < range.y1; ++y) {
        for (unsigned x = range.x0; x < range.x1; ++x) {
            if (keep && RangeHolds(*keep, x, y))
                continue;
            // Shifted out rather than swapped: the cell keeps its order. The
            // span stays with the cell until the arena is packed.
            PartitionCellTags& tags = CellAt(x, y).tags;
            Tag* tag = FindTag(CellAt(x, y), object);
            const Tag* end = tags.m_ptr + tags.m_count;
            // With five tags and the second one removed, three slide down by one.
            std::memmove(tag, tag + 1, size_t(end - tag - 1) * sizeof(Tag));
            --tags.m_count;
            --m_tagCount;
            --entry->tags.count;
        }
    }
    if (entry->tags.IsEmpty())
        ResetEntry(entry);
}

// Registers an object or moves one already registered, and returns its new range. A rectangle that
// meets no cell unregisters it.
PartitionRange CPartition::Insert(void* object, const MapRectF& rect) {
    ASSERT_TEXT(m_created, "m_created");
    PartitionRange next = GetCellRange(rect);
    if (next.IsEmpty()) {
        Remove(object);
        return {};
    }
    Entry* entry = EntryOf(object);
    PartitionRange old = entry->range;
    if (next == old)
        return next;
    // A first insert, a jump to separate cells and growth around the old range write all tags
    // anew. If the old range was one cell, its tag would otherwise keep an outdated alone mark.
    if (old.IsEmpty() || !RangesOverlap(old, next) || RangeInside(old, next)) {
        if (!old.IsEmpty())
            RemoveTags(object, entry, nullptr);
        AddTags(object, entry, next, nullptr);
    } else {
        // Moving from columns 0-1 to 1-2 removes the tag in column 0, adds one in column 2 and
        // leaves column 1 as it is. The overlap keeps at least one tag, so RemoveTags does not
        // reset the entry here.
        RemoveTags(object, entry, &next);
        AddTags(object, entry, next, &old);
        // Only a shrink to one cell inside the old range keeps a tag whose
        // alone mark changes (growing from one cell takes the path above).
        if (RangeIsOneCell(next))
            FindTag(CellAt(next.x0, next.y0), object)->alone = true;
    }
    // Stored last, because RemoveTags reads the old range and may clear it.
    entry->range = next;
    return next;
}

void CPartition::Remove(void* object) {
    ASSERT_TEXT(m_created, "m_created");
    Entry* entry = EntryOf(object);
    RemoveTags(object, entry, nullptr);
    ResetEntry(entry);
}

// Leaves each cell's user value as it was, so marks from an earlier QueryVisible can remain in the
// results.
void CPartition::QueryCells(const PartitionRange& range) {
    ASSERT_TEXT(m_created, "m_created");
    m_resultCells.SetCount(0);
    unsigned x1 = range.x1 < m_dims.x ? range.x1 : m_dims.x;
    unsigned y1 = range.y1 < m_dims.y ? range.y1 : m_dims.y;
    for (unsigned y = range.y0; y < y1; ++y) {
        for (unsigned x = range.x0; x < x1; ++x) {
            Cell& cell = CellAt(x, y);
            if (!cell.tags.IsEmpty())
                m_resultCells.Add(&cell);
        }
    }
}

// Stamping the entry at an object's first tag makes its tags in further cells be skipped, so it is
// added once. Results are appended to what the array already holds.
void CPartition::CollectResults(TArray<void*>* objects) {
    int32_t stamp = NextQueryStamp();
    for (Cell* cell : m_resultCells) {
        for (const Tag* tag : cell->tags) {
            Entry* entry = EntryOf(tag->object);
            if (entry->stamp == stamp)
                continue;
            entry->stamp = stamp;
            objects->Add(tag->object);
        }
    }
}

void CPartition::QueryVisible(const Coord2f& point, const PartitionVisGrid& a,
                              const PartitionVisGrid& b) {
    ASSERT_TEXT(m_created, "m_created");
    m_resultCells.SetCount(0);
    if (!m_dims.x || !m_dims.y)
        return;
    // Clamped into the world, one unit inside its far edges (a NaN goes to
    // the near edge).
    float x = point.x >= m_world.x0 ? point.x : m_world.x0;
    float y = point.y >= m_world.y0 ? point.y : m_world.y0;
    x = x <= m_world.x1 - 1.0f ? x : m_world.x1 - 1.0f;
    y = y <= m_world.y1 - 1.0f ? y : m_world.y1 - 1.0f;
    const int tileX = std::max(MathFloor((x - m_world.x0) / PARTITION_TILE_SIZE), 0);
    const int tileY = std::max(MathFloor((m_world.y1 - y) / PARTITION_TILE_SIZE), 0);
    const int chunkX = tileX / 32;
    const int chunkY = tileY / 32;
    // The shift treats a cell as 2^(m_visLevel + 1) tiles wide: at level 2 that is 8 tiles, so a
    // chunk of 32 tiles has 4 cells.
    const int cellX = tileX >> (m_visLevel + 1);
    const int cellY = tileY >> (m_visLevel + 1);
    const int radius = int(std::min(m_queryRadius, PARTITION_MAX_DIM));
    auto low = [&](int cell, uint8_t active) { return std::max(cell - radius, int(active)); };
    auto high = [&](int cell, uint8_t active, unsigned dim) {
        return std::min({cell + radius, int(active), int(dim)});
    };
    const int x0 = low(cellX, m_activeRange.x0), x1 = high(cellX, m_activeRange.x1, m_dims.x);
    const int y0 = low(cellY, m_activeRange.y0), y1 = high(cellY, m_activeRange.y1, m_dims.y);
    if (x0 >= x1 || y0 >= y1)
        return;
    const PartitionRange range = {uint8_t(x0), uint8_t(y0), uint8_t(x1), uint8_t(y1)};
    // Window and range start at matching cells, so a cell's visibility bit is found by its offset
    // from x0 and y0.
    const PartitionRange window = ToVisWindow(range, chunkX, chunkY, m_visLevel);
    for (int cy = y0; cy < y1; ++cy) {
        for (int cx = x0; cx < x1; ++cx) {
            Cell& cell = CellAt(unsigned(cx), unsigned(cy));
            if (cell.tags.IsEmpty())
                continue;
            const unsigned wx = unsigned(window.x0 + (cx - x0));
            const unsigned wy = unsigned(window.y0 + (cy - y0));
            // Bit 0 comes from a and bit 1 from b, so 3 means marked in both. The value is stored
            // in the cell for whoever reads the results.
            const uint32_t marks = (a.Test(wx, wy) ? 1u : 0u) | (b.Test(wx, wy) ? 2u : 0u);
            if (!marks)
                continue;
            cell.user = marks;
            m_resultCells.Add(&cell);
        }
    }
}

PartitionRange CPartition::ToVisWindow(const PartitionRange& range, int viewerChunkX,
                                       int viewerChunkY, unsigned mipLevel) {
    ASSERT_TEXT(mipLevel <= 4, "mipLevel <= 4");
    unsigned shift = 4 - mipLevel;
    int mask = (1 << shift) - 1;
    auto start = [&](int v, int viewer) {
        // Places the viewer's chunk at chunk 12 of the window. At mip level 2 a chunk has 4 cells,
        // so with the viewer in chunk 5, cell 21 becomes 1 + 12 x 4 = 49. Cells too far before the
        // viewer come out negative and are raised to 0.
        int out = (v & mask) + (((v >> shift) - viewer + 12) * (1 << shift));
        return out < 0 ? 0 : out;
    };
    int x0 = start(range.x0, viewerChunkX);
    int y0 = start(range.y0, viewerChunkY);
    int x1 = range.x1 + x0 - range.x0;
    int y1 = range.y1 + y0 - range.y0;
    auto byte = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return {byte(x0), byte(y0), byte(x1), byte(y1)};
}

bool PartitionPolygonContainsPoint(const Coord2f& point, const TArray<Coord2f>& polygon) {
    unsigned count = polygon.Count();
    if (!count)
        return false;
    int winding = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Coord2f& a = polygon[i];
        const Coord2f& b = polygon[i + 1 < count ? i + 1 : 0];
        // Compared with +-1 rather than converted to an integer: the product
        // of a long edge overflows an int, and below one unit the point counts
        // as lying on the edge's line.
        float c = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
        // Including the lower end and excluding the upper counts a shared corner once and skips
        // horizontal edges. In the square (0,0), (10,0), (10,10), (0,10), point (5,5) gets c = 50
        // on the rising right edge, which adds 1; the falling left edge also gives 50, which
        // changes nothing, so the point is inside.
        if (a.y <= point.y && point.y < b.y) {
            if (c >= 1.0f)
                ++winding;
        } else if (b.y <= point.y && point.y < a.y) {
            if (c <= -1.0f)
                --winding;
        }
    }
    return winding != 0;
}

// The centre is the mean of the points, not the middle of their bounds, so repeated points pull
// it: x values 0, 0 and 6 with equal y give a centre at 2 and, from the farthest point, radiusSq
// 16. Without points both results are zero.
void PartitionPointsGetCentre(const TArray<Coord2f>& points, Coord2f* centre, float* radiusSq) {
    *centre = {0.0f, 0.0f};
    *radiusSq = 0.0f;
    unsigned count = points.Count();
    if (!count)
        return;
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (const Coord2f& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    *centre = {sumX / (float)count, sumY / (float)count};
    for (const Coord2f& p : points) {
        float dx = p.x - centre->x;
        float dy = p.y - centre->y;
        float d = dx * dx + dy * dy;
        if (d > *radiusSq)
            *radiusSq = d;
    }
}
