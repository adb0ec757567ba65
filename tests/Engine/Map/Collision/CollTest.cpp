// Map collision objects: the chunk parse (its refusals, the point array of
// exactly t points) and the path builder's edge list with pairs that cross
// objects.
#include "Engine/Map/Collision/Coll.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using PropsChunk::Bytes;
using PropsChunk::Collision;

// Builds chunks in memory, imports them and looks at the resulting set, then turns sets into path
// vertices and edge pairs. A successful import gives a set that the test must end with
// CollDestroy; a refused one gives null and a log line. Points of all objects lie in one array,
// each object naming its first, and that is why an edge can run from one object into the next.
CollSet* CollTestImport(const Bytes& bytes) {
    return CollImport(uint32_t(bytes.size()), bytes.data(), true);
}

using CollTestPairs = std::vector<std::pair<float, float>>;

// Flattens the pairs to plain coordinates that gtest can compare. Two entries in a row make one
// edge, so the result's size is twice the edge count.
CollTestPairs CollTestEdges(const CollSet* set, std::vector<CollPathVertex>* vertices = nullptr) {
    TArray<CollPathVertex> v;
    TArray<CollPairPoint> pairs;
    CollGetPathEdges(set, &v, &pairs);
    if (vertices)
        vertices->assign(v.begin(), v.end());
    CollTestPairs out;
    for (const CollPairPoint& p : pairs)
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(Coll, ImportReadsObjectsIntoExactlyTPoints) {
    // Five points are asked for but the objects hold three, so indices 3 and 4 are never filled.
    // The second object starts at 2 because the first has two points.
    CollSet* set = CollTestImport(Collision({{{1, 2, 0}, {-3, 4, 0xfc}}, {{5, 6, 1}}}, 5));
    ASSERT_TRUE(set);
    ASSERT_EQ(set->objects.Count(), 2u);
    EXPECT_EQ(set->objects[1].index, 1u);
    EXPECT_EQ(set->objects[1].first, 2u);
    ASSERT_EQ(set->points.Count(), 5u);
    EXPECT_EQ(set->points[1].x, -3.0f);
    EXPECT_EQ(set->points[1].flags, 0xfcu);
    EXPECT_EQ(set->points[4].x, 0.0f) << "points not read stay zero";
    CollDestroy(set);

    set = CollTestImport(Collision({}, 3));
    ASSERT_TRUE(set) << "m = 0";
    EXPECT_EQ(set->objects.Count(), 0u);
    EXPECT_EQ(set->points.Count(), 3u);
    EXPECT_TRUE(CollTestEdges(set).empty());
    CollDestroy(set);

    // With parsing off the data pointer may be null even though the size says 3.
    set = CollImport(3, nullptr, false);
    ASSERT_TRUE(set) << "parse 0 reads nothing";
    EXPECT_EQ(set->points.Count(), 0u);
    CollDestroy(set);
}

TEST(Coll, ImportRefusesChunksThatDoNotHold) {
    // One byte less leaves the last point incomplete.
    Bytes cut = Collision({{{1, 2, 0}, {3, 4, 0}}});
    cut.pop_back();
    Bytes noObject = Collision({{{1, 2, 0}}});
    noObject.resize(9);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"short", Bytes(8, 0)},
        {"signature",
         [] {
             // Flips a single bit and leaves the rest of the chunk as written.
             Bytes b = Collision({});
             b[0] ^= 1;
             return b;
         }()},
        {"version 1", Collision({}, -1, 1)},
        {"more points than t", Collision({{{1, 2, 0}}, {{3, 4, 0}}}, 1)},
        {"point cut", cut},
        {"object missing", noObject},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(CollTestImport(c.bytes), nullptr) << c.what;
        // The one capture serves all rows: draining it each time means that every refusal has to
        // log exactly one line of its own.
        EXPECT_EQ(log.DrainText().size(), 1u) << c.what;
    }
}

TEST(Coll, PathEdgesPairFlaggedPointsWithTheNextPoint) {
    // Counted through all objects, points 0, 1 and 4 carry flags, giving the edges 0-1, 1-2 and
    // 4-5. The last crosses from the second object to the third; the empty fourth adds no vertex.
    CollSet* set = CollTestImport(Collision(
        {{{0, 0, 1}, {10, 0, 2}, {10, 10, 0}}, {{20, 0, 0}, {30, 0, 1}}, {{40, 0, 0}}, {}}));
    ASSERT_TRUE(set);
    std::vector<CollPathVertex> vertices;
    EXPECT_EQ(CollTestEdges(set, &vertices),
              (CollTestPairs{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {30, 0}, {40, 0}}))
        << "two flagged points in a row; the last of an object closed by the next object";
    ASSERT_EQ(vertices.size(), 6u);
    // Flag 1 becomes 0x0c and flag 2 becomes 0x14, both 4 plus eight times the flag. Edge numbers
    // count up from 0x8000 in the order the edges start, so point 4 gets 0x8002.
    EXPECT_EQ(vertices[0].flags, 0x0cu);
    EXPECT_EQ(vertices[0].edge, 0x8000u);
    EXPECT_EQ(vertices[1].flags, 0x14u);
    EXPECT_EQ(vertices[1].edge, 0x8001u);
    EXPECT_EQ(vertices[2].flags, 2u) << "end of outline";
    EXPECT_EQ(vertices[4].flags, 2u) << "the last point's edge flags give way to the end mark";
    EXPECT_EQ(vertices[4].edge, 0x8002u);
    EXPECT_EQ(vertices[5].flags, 2u);
    CollDestroy(set);

    // The flagged point is the very last, so no next point exists to close its pair, and no half
    // pair may be left in the list.
    set = CollTestImport(Collision({{{0, 0, 0}, {5, 5, 3}}}));
    ASSERT_TRUE(set);
    EXPECT_TRUE(CollTestEdges(set).empty()) << "a pair left open at the end is dropped";
    CollDestroy(set);
    EXPECT_TRUE(CollTestEdges(nullptr).empty());
}

}  // namespace
