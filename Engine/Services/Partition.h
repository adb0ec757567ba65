// CPartition: a grid of square cells over a world rectangle of the map plane
// (x/y; z is height) in which objects register the rectangle they cover, so
// that a query visits only the cells it touches. Also the plane helpers of
// the map's collision and environment code (point in polygon, centre of a
// point set).
//
// Invariants:
// - A cell is chunkTilesXy map tiles of PARTITION_TILE_SIZE units; the grid
//   has fewer than 256 cells on each axis. Row 0 is the top row (largest y).
// - Cell ranges are half-open (x0, y0, x1, y1) with y counted downwards from
//   the top edge; the empty range is all zeros.
// - A registered object has exactly one tag in every cell of its entry's
//   range and none elsewhere; an unregistered object's entry reads range 0
//   and stamps -1.
// - A cell keeps its tags by value in one contiguous span, in the order
//   they were added (a move keeps the tags of the cells it keeps in place):
//   a query reads a cell's objects without following links. A tag's address
//   holds only until the partition's next insertion or removal.
// - Every span lies in one arena shared by the cells. A cell that outgrows
//   its span moves to the arena's free end; when the end is reached, the
//   spans are packed in place. The arena always has room for three times
//   the partition's total of tags, and grows (to half again that) only when
//   the total rises above what it covers: once the total has been reached,
//   crowds moving between cells allocate nothing however high one cell's
//   crowd rises.
// - A tag is marked alone exactly when its object's range is that one cell;
//   such an object is reached once by any query without a stamp.
// - Outside data (NaN or far-away rectangles) never registers anything: a
//   rectangle that misses the world unregisters the object.
// - No locks: one thread uses a partition at a time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

constexpr float PARTITION_TILE_SIZE = 96.0f;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr unsigned MAP_VIS_TILES_PER_BIT_XY = 1u << MAP_VIS_TILES_PER_BIT_XY_LOG2;
constexpr unsigned MAP_VIS_MIP_LEVELS = 5;
constexpr unsigned PARTITION_MAX_DIM = 256;  // exclusive

// A half-open cell range; y counts rows down from the world's top edge.
struct PartitionRange {
    uint8_t x0;
    uint8_t y0;
    uint8_t x1;
    uint8_t y1;

    bool IsEmpty() const {
        return x0 >= x1 || y0 >= y1;
    }
    bool operator==(const PartitionRange&) const = default;
    // The four bytes packed x0 lowest (0 for the empty range).
    uint32_t Packed() const {
        return (uint32_t)x0 | (uint32_t)y0 << 8 | (uint32_t)x1 << 16 | (uint32_t)y1 << 24;
    }
};

struct IPartition {
    // One per registered object per covered cell.
    struct Tag {
        void* object;
        uint8_t x;
        uint8_t y;
        bool alone;  // the object's range is this cell only
    };

    // How many cells hold the entry's tags (the cells of its range).
    struct EntryTags {
        uint32_t count = 0;

        bool IsEmpty() const {
            return count == 0;
        }
        uint32_t Count() const {
            return count;
        }
    };

    // Embedded in every object that can be registered, at the partition's
    // entry offset.
    struct Entry {
        EntryTags tags;
        PartitionRange range = {};
        int32_t stamp = -1;   // the last query stamp that collected the object
        int32_t stamp2 = -1;  // free for the user; reset with the first
    };
};

// One bit grid of the map's visibility window at the partition's level.
// Packed (rowWords 0): bit (x, y) is bit (i % 32) of word i / 32,
// i = y * width + x. With rowWords, each row starts a word of its own, as
// the map's visibility levels are laid out: bit (x % 32) of word
// y * rowWords + x / 32. Bits outside the grid read as clear.
struct PartitionVisGrid {
    const uint32_t* words = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned rowWords = 0;

    bool Test(unsigned x, unsigned y) const {
        if (!words || x >= width || y >= height)
            return false;
        if (rowWords)
            return (words[y * rowWords + (x >> 5)] >> (x & 31)) & 1;
        const unsigned bit = y * width + x;
        return (words[bit >> 5] >> (bit & 31)) & 1;
    }
};

// A cell's tags, contiguous, in the order they were added. Iterating yields
// IPartition::Tag pointers; Ptr() and Count() give the array itself.
class PartitionCellTags {
public:
    class Iterator {
    public:
        explicit Iterator(IPartition::Tag* tag) : m_tag(tag) {}
        IPartition::Tag* operator*() const {
            return m_tag;
        }
        Iterator& operator++() {
            ++m_tag;
            return *this;
        }
        bool operator!=(const Iterator& other) const {
            return m_tag != other.m_tag;
        }

    private:
        IPartition::Tag* m_tag;
    };

    bool IsEmpty() const {
        return m_count == 0;
    }
    unsigned Count() const {
        return m_count;
    }
    const IPartition::Tag* Ptr() const {
        return m_ptr;
    }
    Iterator begin() {
        return Iterator(m_ptr);
    }
    Iterator end() {
        return Iterator(m_ptr + m_count);
    }

private:
    friend class CPartition;
    IPartition::Tag* m_ptr = nullptr;  // the span in the partition's arena
    unsigned m_count = 0;
    unsigned m_capacity = 0;  // 0 exactly when the cell holds no span
};

class CPartition {
public:
    struct Cell {
        PartitionCellTags tags;
        MapRectF rect;
        uint32_t user = 0;  // free for the user (the map's visibility query)
    };

    CPartition();
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Where IPartition::Entry lies inside the registered objects; set once,
    // before the first registration.
    void SetEntryOffset(unsigned offset) {
        m_entryOffset = offset;
    }
    IPartition::Entry* EntryOf(void* object) const {
        return (IPartition::Entry*)((char*)object + m_entryOffset);
    }

    // (Re)builds the grid; drops every registration first. chunkTilesXy is a
    // power of two from MAP_VIS_TILES_PER_BIT_XY to below
    // 1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS), and the world
    // at most 255 cells on each axis (the caller's contract).
    void Create(const MapRectF& world, unsigned chunkTilesXy);
    // Drops every registration, keeping the cells.
    void Clear();
    bool IsCreated() const {
        return m_created;
    }

    // Registers or moves the object to the cells rect covers; returns the new
    // range (empty when rect misses the world, which unregisters it).
    PartitionRange Insert(void* object, const MapRectF& rect);
    PartitionRange InsertCircle(void* object, float x, float y, float radius) {
        return Insert(object, MapRectF{x - radius, y - radius, x + radius, y + radius});
    }
    void Remove(void* object);

    // The cells rect covers (empty when it misses the world or is not a number).
    PartitionRange GetCellRange(const MapRectF& rect) const;
    // Fills ResultCells() with the cells of range that hold tags, rows from
    // the range's top row, each left to right.
    void QueryCells(const PartitionRange& range);
    const TArray<Cell*>& ResultCells() const {
        return m_resultCells;
    }
    // The cells within the query radius of the point's cell (the point is
    // clamped into the world) and inside the active range whose window cell
    // is set in grid a or b and that hold tags, into ResultCells(), each
    // marked in its user word: 1 (a), 2 (b) or 3 (both). The window is the
    // map's visibility window around the point's chunk at this partition's
    // level (log2 of its cell tiles less MAP_VIS_TILES_PER_BIT_XY_LOG2).
    void QueryVisible(const Coord2f& point, const PartitionVisGrid& a, const PartitionVisGrid& b);
    // A cell that needs room takes a span of at least this many tags (0, the
    // default: twice its crowd, at least 4). A user whose objects move every
    // frame reserves room for a crowd, so that cells move less often.
    void SetCellTagReserve(unsigned tags) {
        m_cellTagReserve = tags;
    }
    void SetQueryRadius(unsigned cells) {
        m_queryRadius = cells;
    }
    // Cells outside the active range are never visible (full range at Create).
    void SetActiveRange(const PartitionRange& range) {
        m_activeRange = range;
    }
    unsigned VisLevel() const {
        return m_visLevel;
    }

    // Appends each object registered in ResultCells() once, in cell and tag
    // order, advancing the query stamp.
    void CollectResults(TArray<void*>* objects);
    // Advances and returns the query stamp, for users that collect themselves.
    int32_t NextQueryStamp() {
        return ++m_queryStamp;
    }

    // The range in coordinates of the map's visibility window of one mip
    // level, which starts 12 chunks before the viewer's chunk on each axis.
    static PartitionRange ToVisWindow(const PartitionRange& range, int viewerChunkX,
                                      int viewerChunkY, unsigned mipLevel);

    Coord2u Dims() const {
        return m_dims;
    }
    const MapRectF& World() const {
        return m_world;
    }
    PartitionRange FullRange() const {
        return m_fullRange;
    }
    Cell& CellAt(unsigned x, unsigned y) {
        return m_cells[x + m_dims.x * y];
    }

private:
    void AddTags(void* object, IPartition::Entry* entry, const PartitionRange& range,
                 const PartitionRange* skip);
    // Removes the tags of the entry's range outside keep (all when null).
    void RemoveTags(void* object, IPartition::Entry* entry, const PartitionRange* keep);
    // The object's tag in the cell (which must hold one).
    IPartition::Tag* FindTag(Cell& cell, const void* object);
    // Moves a full cell's tags to a larger span at the arena's free end.
    void Relocate(unsigned cellIndex);
    // Packs every span tight (empty cells give theirs up), in place or, with
    // growTo, into new storage of that many tags.
    void PackArena(unsigned growTo);
    static void ResetEntry(IPartition::Entry* entry);

    bool m_created = false;
    Coord2u m_dims = {0, 0};
    float m_inverseCellSize = 0.0f;
    PartitionRange m_fullRange = {};
    MapRectF m_world = {};
    TArray<Cell> m_cells;
    unsigned m_entryOffset = 0;
    TArray<Cell*> m_resultCells;
    int32_t m_queryStamp = 0;
    unsigned m_queryRadius = 0;
    unsigned m_cellTagReserve = 0;
    // The cells' spans; its count is the start of the free end.
    TArray<IPartition::Tag> m_arena;
    unsigned m_tagCount = 0;  // tags of the whole partition
    // Every span made since the last packing and every span kept by it, in
    // address order; some may be left behind by their cells.
    struct ArenaSpan {
        uint32_t offset;
        uint32_t cell;
    };
    TArray<ArenaSpan> m_spans;
    PartitionRange m_activeRange = {};
    unsigned m_visLevel = 0;
};

// True when the winding number of the closed polygon around the point is not
// 0. An edge counts for points whose y lies from its lower end (included) to
// its upper end (excluded), and only when the point lies at least one unit of
// cross product off its line. An empty polygon contains nothing.
bool PartitionPolygonContainsPoint(const Coord2f& point, const TArray<Coord2f>& polygon);
// The mean of the points and the largest squared distance of one from it
// (both 0 for no points).
void PartitionPointsGetCentre(const TArray<Coord2f>& points, Coord2f* centre, float* radiusSq);
