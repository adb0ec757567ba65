// The spatial partition against a brute-force model of the same objects:
// registrations after random inserts, moves and removals, query results and
// single collection; the edge rules of ranges; and the plane helpers.
#include "Engine/Services/Partition.h"

#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct Obj {
    int id;
    IPartition::Entry entry;
    MapRectF rect;
    bool registered = false;
};

constexpr float CELL = 2 * PARTITION_TILE_SIZE;          // chunk tiles 2
const MapRectF WORLD{-960.0f, -576.0f, 960.0f, 576.0f};  // 10 x 6 cells

class Partition : public ::testing::Test {
protected:
    void SetUp() override {
        part.SetEntryOffset(offsetof(Obj, entry));
        part.Create(WORLD, 2);
    }

    // The cells a rectangle covers, by testing every cell's own rectangle.
    std::set<std::pair<unsigned, unsigned>> BruteCells(const MapRectF& r) {
        std::set<std::pair<unsigned, unsigned>> cells;
        float x0 = std::max(r.x0, WORLD.x0), x1 = std::min(r.x1, WORLD.x1);
        float y0 = std::max(r.y0, WORLD.y0), y1 = std::min(r.y1, WORLD.y1);
        if (!(x0 < x1 && y0 < y1))
            return cells;
        for (unsigned y = 0; y < part.Dims().y; ++y)
            for (unsigned x = 0; x < part.Dims().x; ++x) {
                const MapRectF& c = part.CellAt(x, y).rect;
                if (x0 < c.x1 && x1 > c.x0 && y0 < c.y1 && y1 > c.y0)
                    cells.insert({x, y});
            }
        return cells;
    }

    void CheckAgainstModel(std::vector<Obj>& objs) {
        for (unsigned y = 0; y < part.Dims().y; ++y)
            for (unsigned x = 0; x < part.Dims().x; ++x) {
                std::multiset<int> held;
                for (IPartition::Tag* tag : part.CellAt(x, y).tags) {
                    const Obj* o = static_cast<Obj*>(tag->object);
                    held.insert(o->id);
                    EXPECT_EQ(tag->x, x);
                    EXPECT_EQ(tag->y, y);
                    const PartitionRange& r = o->entry.range;
                    EXPECT_EQ(tag->alone, r.x1 - r.x0 == 1 && r.y1 - r.y0 == 1)
                        << "object " << o->id;
                }
                std::multiset<int> want;
                for (Obj& o : objs)
                    if (o.registered && BruteCells(o.rect).count({x, y}))
                        want.insert(o.id);
                ASSERT_EQ(held, want) << "cell " << x << "," << y;
            }
        for (Obj& o : objs) {
            if (!o.registered) {
                EXPECT_EQ(o.entry.range.Packed(), 0u);
                EXPECT_EQ(o.entry.stamp, -1);
                EXPECT_TRUE(o.entry.tags.IsEmpty());
            }
        }
    }

    CPartition part;
};

TEST_F(Partition, GridCellsAndRanges) {
    EXPECT_EQ(part.Dims().x, 10u);
    EXPECT_EQ(part.Dims().y, 6u);
    const MapRectF& topLeft = part.CellAt(0, 0).rect;
    EXPECT_EQ(topLeft.x0, WORLD.x0);
    EXPECT_EQ(topLeft.y1, WORLD.y1);
    EXPECT_EQ(part.CellAt(9, 5).rect.y0, WORLD.y0);

    struct Case {
        MapRectF rect;
        PartitionRange want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{-960.0f, 384.0f, -768.0f, 576.0f}, {0, 0, 1, 1}},       // exactly the top-left cell
        {{-960.0f, 384.0f, -767.0f, 576.0f}, {0, 0, 2, 1}},       // one unit past its right edge
        {{-768.5f, 383.5f, -576.0f, 575.5f}, {0, 0, 2, 2}},       // fractions over two edges
        {{-768.0f, 192.0f, -576.0f, 384.0f}, {1, 1, 2, 2}},       // exactly an inner cell
        {{-2000.0f, -2000.0f, 2000.0f, 2000.0f}, {0, 0, 10, 6}},  // clamped to the grid
        {{960.0f, 0.0f, 1000.0f, 10.0f}, {}},                     // touches the right edge only
        {{0.0f, 576.0f, 10.0f, 600.0f}, {}},                      // touches the top edge only
        {{nan, 0.0f, 10.0f, 10.0f}, {}},
        {{5.0f, 5.0f, 5.0f, 50.0f}, {}},  // zero width
    };
    for (const Case& c : cases)
        EXPECT_EQ(part.GetCellRange(c.rect).Packed(), c.want.Packed())
            << c.rect.x0 << "," << c.rect.x1;
}

TEST_F(Partition, RandomInsertsMovesAndQueriesMatchBruteForce) {
    std::mt19937 rng(48);
    std::uniform_real_distribution<float> pos(-1200.0f, 1200.0f);
    std::uniform_real_distribution<float> size(1.0f, 600.0f);
    // Coordinates off the cell grid, so the float products cannot round across it.
    auto offGrid = [](float v) { return std::floor(v) + 0.25f; };
    std::vector<Obj> objs(40);
    for (int i = 0; i < (int)objs.size(); ++i)
        objs[i].id = i;

    for (int step = 0; step < 600; ++step) {
        Obj& o = objs[rng() % objs.size()];
        if (rng() % 6 == 0) {
            part.Remove(&o);
            o.registered = false;
        } else {
            float x = offGrid(pos(rng)), y = offGrid(pos(rng));
            o.rect = {x, y, x + offGrid(size(rng)), y + offGrid(size(rng))};
            PartitionRange r = part.Insert(&o, o.rect);
            o.registered = !BruteCells(o.rect).empty();
            EXPECT_EQ(r.Packed(), o.entry.range.Packed());
            EXPECT_EQ(r.IsEmpty(), !o.registered);
        }
        if (step % 20 == 0)
            CheckAgainstModel(objs);

        float qx = offGrid(pos(rng)), qy = offGrid(pos(rng));
        MapRectF q{qx, qy, qx + offGrid(size(rng)), qy + offGrid(size(rng))};
        part.QueryCells(part.GetCellRange(q));
        TArray<void*> found;
        part.CollectResults(&found);
        std::vector<int> got;
        for (void* p : found)
            got.push_back(static_cast<Obj*>(p)->id);
        std::vector<int> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            << "collected twice";
        std::vector<int> want;
        auto queryCells = BruteCells(q);
        for (Obj& other : objs) {
            if (!other.registered)
                continue;
            auto cells = BruteCells(other.rect);
            if (std::any_of(cells.begin(), cells.end(),
                            [&](auto c) { return queryCells.count(c) > 0; }))
                want.push_back(other.id);
        }
        ASSERT_EQ(sorted, want) << "step " << step;
    }
    CheckAgainstModel(objs);
    part.Clear();
    for (Obj& o : objs)
        o.registered = false;
    CheckAgainstModel(objs);
}

TEST_F(Partition, MovesKeepExactlyTheNewCells) {
    std::vector<Obj> objs(1);
    objs[0].id = 0;
    Obj& o = objs[0];
    const MapRectF moves[] = {
        {-500.0f, -100.0f, -300.0f, 100.0f},  // 2 x 2 cells
        {-700.0f, -100.0f, -100.0f, 100.0f},  // grows on both sides of x
        {-500.0f, -100.0f, -300.0f, 100.0f},  // shrinks on both sides
        {-400.0f, -100.0f, -200.0f, 100.0f},  // overlapping shift
        {-401.0f, -99.0f, -201.0f, 99.0f},    // same cells: returns at once
        {-400.0f, 10.0f, -390.0f, 20.0f},     // shrinks to one cell it kept
        {-400.0f, -100.0f, -200.0f, 100.0f},  // grows from it again
        {500.0f, 300.0f, 600.0f, 400.0f},     // disjoint jump
        {960.0f, 300.0f, 990.0f, 400.0f},     // edge contact only: unregisters
    };
    for (const MapRectF& r : moves) {
        o.rect = r;
        part.Insert(&o, r);
        o.registered = !BruteCells(r).empty();
        CheckAgainstModel(objs);
    }
    EXPECT_FALSE(o.registered);
}

TEST_F(Partition, QueryOutsideTheGridEmptiesTheResult) {
    Obj o{};
    part.InsertCircle(&o, 0.0f, 0.0f, 50.0f);
    part.QueryCells(part.FullRange());
    EXPECT_EQ(part.ResultCells().Count(), 4u);
    part.QueryCells(PartitionRange{20, 20, 30, 30});
    EXPECT_EQ(part.ResultCells().Count(), 0u);
    part.Remove(&o);
}

// With a reserve, a cell's first tag makes room for that many at once.
TEST_F(Partition, CellTagReserveMakesRoomAtOnce) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation count without the address sanitizer";
    part.SetCellTagReserve(8);
    std::vector<Obj> objs(8);
    const MapRectF inOneCell{-950.0f, 500.0f, -940.0f, 510.0f};
    part.Insert(&objs[0], inOneCell);
    const CAllocCount count;
    for (size_t i = 1; i < objs.size(); ++i)
        part.Insert(&objs[i], inOneCell);
    EXPECT_EQ(count.Count(), 0u);
    part.QueryCells(part.FullRange());
    ASSERT_EQ(part.ResultCells().Count(), 1u);
    EXPECT_EQ(part.ResultCells()[0]->tags.Count(), 8u);
    for (Obj& o : objs)
        part.Remove(&o);
}

// Once the partition has held its total of tags, a crowd gathering in one
// cell to heights no cell held before takes no storage, and every cell keeps
// its tags in arrival order while the spans move and are packed.
TEST_F(Partition, CrowdsReachingNewHighsAfterWarmUpAllocateNothing) {
    part.SetCellTagReserve(4);
    const unsigned cells = part.Dims().x * part.Dims().y;
    std::vector<Obj> objs(cells);
    auto cellRect = [&](unsigned index) {
        const MapRectF& c = part.CellAt(index % part.Dims().x, index / part.Dims().x).rect;
        return MapRectF{c.x0 + 10.0f, c.y0 + 10.0f, c.x1 - 10.0f, c.y1 - 10.0f};
    };
    // Warm-up: one object in every cell.
    for (unsigned i = 0; i < cells; ++i) {
        objs[i].id = int(i);
        part.Insert(&objs[i], cellRect(i));
    }

    std::mt19937 rng(7);
    uint64_t allocs = 0;
    auto insert = [&](Obj& o, unsigned cell) {
        const CAllocCount count;
        part.Insert(&o, cellRect(cell));
        allocs += count.Count();
    };
    auto cellOrder = [&](unsigned cell) {
        std::vector<int> ids;
        for (IPartition::Tag* tag : part.CellAt(cell % part.Dims().x, cell / part.Dims().x).tags)
            ids.push_back(static_cast<Obj*>(tag->object)->id);
        return ids;
    };
    // The first gathering is the warm-up: the arena grows to cover the total.
    bool warm = false;
    for (unsigned target : {5u, 0u, 23u, cells - 1, 23u}) {
        if (warm)
            allocs = 0;
        // Everyone gathers in the target cell, in a random order...
        std::vector<int> model = cellOrder(target);
        std::vector<unsigned> order(cells);
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), rng);
        for (unsigned i : order) {
            if (i == target)
                continue;
            insert(objs[i], target);
            model.push_back(int(i));
            ASSERT_EQ(cellOrder(target), model) << "gathering in cell " << target;
        }
        // ... and leaves for its own cell in another.
        std::shuffle(order.begin(), order.end(), rng);
        for (unsigned i : order) {
            if (i == target)
                continue;
            insert(objs[i], i);
            model.erase(std::find(model.begin(), model.end(), int(i)));
            ASSERT_EQ(cellOrder(target), model) << "leaving cell " << target;
            ASSERT_EQ(cellOrder(i), std::vector<int>{int(i)});
        }
        if (warm && CAllocCount::Available()) {
            EXPECT_EQ(allocs, 0u) << "crowd in cell " << target;
        }
        warm = true;
    }
    for (Obj& o : objs)
        part.Remove(&o);
}

TEST_F(Partition, RecreatingDropsRegistrations) {
    Obj o{};
    part.Insert(&o, {0.0f, 0.0f, 10.0f, 10.0f});
    part.Create({0.0f, 0.0f, 1536.0f, 768.0f}, 4);
    EXPECT_EQ(part.Dims().x, 4u);
    EXPECT_EQ(part.Dims().y, 2u);
    EXPECT_TRUE(o.entry.tags.IsEmpty());
    EXPECT_EQ(o.entry.stamp, -1);
}

TEST_F(Partition, CreationChecksChunkTiles) {
    CPartition fresh;
    EXPECT_DEATH(fresh.Remove(&fresh), "m_created");
    EXPECT_DEATH(part.Create(WORLD, 3), Literal("MathIsPow2(chunkTilesXy)"));
    EXPECT_DEATH(part.Create(WORLD, 1), Literal("chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY"));
    EXPECT_DEATH(part.Create(WORLD, 64), Literal("chunkTilesXy < (1"));
    EXPECT_DEATH(part.Create({0.0f, 0.0f, 256 * CELL, 10.0f}, 2), Literal("m_dims.x < 256"));
}

TEST_F(Partition, VisWindow) {
    // mip 0: 16 cells per chunk; the window starts 12 chunks before the viewer.
    PartitionRange r = CPartition::ToVisWindow({33, 17, 35, 20}, 2, 1, 0);
    EXPECT_EQ(r.x0, (33 & 15) + ((2 - 2 + 12) << 4));
    EXPECT_EQ(r.x1 - r.x0, 2);
    EXPECT_EQ(r.y1 - r.y0, 3);
    EXPECT_EQ(CPartition::ToVisWindow({0, 0, 1, 1}, 20, 20, 4).x0, 0);  // clamped at 0
}

// Cells of 16 tiles over 8 x 8 chunks: the visibility window around the
// point's chunk (1, 1) starts 12 chunks before it, so cell c is window cell
// c + 22.
TEST_F(Partition, QueryVisibleMarksCellsSetInEitherGrid) {
    const std::pair<unsigned, unsigned> cells[] = {{3, 2}, {1, 0}, {4, 3}, {2, 2}, {6, 2}};
    std::vector<Obj> objs(std::size(cells));  // outlives the partition
    CPartition vis;
    vis.SetEntryOffset(offsetof(Obj, entry));
    vis.Create(MapRectF{0, 0, 24576, 24576}, 16);
    EXPECT_EQ(vis.VisLevel(), 3u);
    vis.SetQueryRadius(2);
    for (size_t i = 0; i < objs.size(); ++i)
        vis.InsertCircle(&objs[i], (float(cells[i].first) + 0.5f) * 1536.0f,
                         24576.0f - (float(cells[i].second) + 0.5f) * 1536.0f, 10.0f);
    std::vector<uint32_t> wordsA(50 * 50 / 32 + 1), wordsB(wordsA.size());
    auto set = [](std::vector<uint32_t>* words, unsigned cx, unsigned cy) {
        const unsigned bit = (cy + 22) * 50 + cx + 22;
        (*words)[bit >> 5] |= 1u << (bit & 31);
    };
    set(&wordsA, 3, 2);
    set(&wordsB, 1, 0);
    set(&wordsA, 4, 3);
    set(&wordsB, 4, 3);
    set(&wordsA, 6, 2);  // beyond the radius
    set(&wordsA, 2, 1);  // no object there
    const PartitionVisGrid a{wordsA.data(), 50, 50}, b{wordsB.data(), 50, 50};
    auto query = [&] {
        vis.QueryVisible(Coord2f{5000, 20000}, a, b);
        std::vector<std::tuple<unsigned, unsigned, uint32_t>> out;
        for (CPartition::Cell* cell : vis.ResultCells()) {
            const size_t index = size_t(cell - &vis.CellAt(0, 0));
            out.emplace_back(unsigned(index % 16), unsigned(index / 16), cell->user);
        }
        return out;
    };
    using Marks = std::vector<std::tuple<unsigned, unsigned, uint32_t>>;
    EXPECT_EQ(query(), (Marks{{1, 0, 2}, {3, 2, 1}, {4, 3, 3}}));
    // The same bits with each row in words of its own (the map's levels).
    std::vector<uint32_t> rowsA(50 * 2), rowsB(rowsA.size());
    for (unsigned bit = 0; bit < 50 * 50; ++bit) {
        const unsigned x = bit % 50, y = bit / 50, word = y * 2 + x / 32;
        rowsA[word] |= (wordsA[bit >> 5] >> (bit & 31) & 1u) << (x % 32);
        rowsB[word] |= (wordsB[bit >> 5] >> (bit & 31) & 1u) << (x % 32);
    }
    vis.QueryVisible(Coord2f{5000, 20000}, PartitionVisGrid{rowsA.data(), 50, 50, 2},
                     PartitionVisGrid{rowsB.data(), 50, 50, 2});
    EXPECT_EQ(vis.ResultCells().Count(), 3u);
    EXPECT_EQ(vis.ResultCells()[2]->user, 3u);
    vis.SetActiveRange(PartitionRange{0, 0, 4, 16});
    EXPECT_EQ(query(), (Marks{{1, 0, 2}, {3, 2, 1}}));
    vis.QueryVisible(Coord2f{NAN, 1e30f}, a, b);  // clamped to the top left corner
    EXPECT_TRUE(vis.ResultCells().Count() <= 1u);
    vis.SetQueryRadius(0);
    EXPECT_TRUE(query().empty());
}

TEST_F(Partition, PolygonContainsPoint) {
    TArray<Coord2f> square;
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{10, 0}, Coord2f{10, 10}, Coord2f{0, 10}})
        square.Add(p);
    // Edges 3e5 long: their cross products pass the int range.
    TArray<Coord2f> huge;
    for (Coord2f p : {Coord2f{-3e5f, -3e5f}, Coord2f{3e5f, -3e5f}, Coord2f{0, 3e5f}})
        huge.Add(p);
    struct Case {
        const TArray<Coord2f>* polygon;
        Coord2f point;
        bool inside;
    };
    const Case cases[] = {
        {&square, {5, 5}, true},          {&square, {15, 5}, false},
        {&square, {5, 10}, false},        {&square, {5, 0}, true},
        {&square, {-0.05f, 5}, true},  // within one unit of cross product
        {&square, {-0.2f, 5}, false},     {&huge, {0, 0}, true},
        {&huge, {2.9e5f, 2.9e5f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartitionPolygonContainsPoint(c.point, *c.polygon), c.inside)
            << c.point.x << "," << c.point.y;
    EXPECT_FALSE(PartitionPolygonContainsPoint({0, 0}, TArray<Coord2f>()));
}

TEST_F(Partition, PointsCentre) {
    TArray<Coord2f> points;
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{4, 0}, Coord2f{4, 2}, Coord2f{0, 2}})
        points.Add(p);
    Coord2f c;
    float r2;
    PartitionPointsGetCentre(points, &c, &r2);
    EXPECT_EQ(c.x, 2.0f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(r2, 5.0f);
    PartitionPointsGetCentre(TArray<Coord2f>(), &c, &r2);
    EXPECT_EQ(r2, 0.0f);
}

}  // namespace
