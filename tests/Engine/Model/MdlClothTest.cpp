// Cloth data expansion: the expanded record's layout, the edges with bend
// edges, the second detail level with its renumbering and transitions, the
// soft lock weights, the dropped level, and the refusal of corrupt records.
#include "Engine/Model/MdlCloth.h"

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlClothWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace MdlClothWriter;

// An expanded record read back.
struct Expanded {
    uint32_t groupCount, transCount, material;
    uint8_t flags, texSets, bend;
    uint16_t vertexCount;
    uint32_t indexCount, lockCount, shapeCount;
    uint16_t softCount, edges0, edges1, lod1Vertices;
    uint32_t lod1Indices;
    // One word per vertex when the per-vertex group flag is set, otherwise one per locked vertex;
    // the caller of ReadExpanded has to say which.
    std::vector<uint32_t> groupWords;
    std::vector<float> vertices;
    std::vector<uint16_t> lod0, lod1;
    Bytes shapes;
    // soft has one weight per unlocked vertex, so entry 0 belongs to vertex lockCount. rest0 and
    // rest1 run parallel to e0 and e1, and transWeights holds three floats for each vertex the
    // second level drops.
    std::vector<float> soft, rest0, rest1, transWeights;
    std::vector<std::pair<uint16_t, uint16_t>> e0, e1;
    std::vector<uint16_t> transIndices;
    size_t bytes;
};

// Reads the fields strictly in record order, since every array length comes from a count read
// earlier. groupWordCount is passed in by the caller, which knows the source cloth.
Expanded ReadExpanded(CMdlCursor& in, unsigned groupWordCount) {
    Expanded x{};
    const uint8_t* start = in.Pos();
    x.groupCount = in.U32();
    x.transCount = in.U32();
    x.material = in.U32();
    x.flags = in.U8();
    in.F32();
    in.U8();
    x.bend = in.U8();
    x.texSets = in.U8();
    x.vertexCount = in.U16();
    x.indexCount = in.U32();
    x.lockCount = in.U32();
    x.shapeCount = in.U32();
    x.softCount = in.U16();
    x.edges0 = in.U16();
    x.edges1 = in.U16();
    x.lod1Vertices = in.U16();
    x.lod1Indices = in.U32();
    // The group counts and the transforms are four bytes per entry and are stepped over, not kept.
    in.Skip(4ull * (x.groupCount + x.transCount));
    for (unsigned i = 0; i < groupWordCount; ++i)
        x.groupWords.push_back(in.U32());
    // A vertex is three position floats and two floats per texture set, so one set gives the
    // stride of five that the tests below index with.
    for (unsigned i = 0; i < x.vertexCount * (3u + 2u * x.texSets); ++i)
        x.vertices.push_back(in.F32());
    for (unsigned i = 0; i < x.indexCount; ++i)
        x.lod0.push_back(in.U16());
    const uint8_t* shapes = in.Take(MDL_CLOTH_SHAPE_BYTES * x.shapeCount);
    if (shapes)
        x.shapes.assign(shapes, shapes + MDL_CLOTH_SHAPE_BYTES * x.shapeCount);
    for (unsigned i = 0; i < x.softCount; ++i)
        x.soft.push_back(in.F32());
    for (unsigned i = 0; i < x.edges0; ++i) {
        // The first index goes into a local because C++ leaves the evaluation order of function
        // arguments open; two reads inside one call could swap the pair.
        uint16_t a = in.U16();
        x.e0.emplace_back(a, in.U16());
    }
    for (unsigned i = 0; i < x.edges0; ++i)
        x.rest0.push_back(in.F32());
    for (unsigned i = 0; i < x.edges1; ++i) {
        uint16_t a = in.U16();
        x.e1.emplace_back(a, in.U16());
    }
    for (unsigned i = 0; i < x.edges1; ++i)
        x.rest1.push_back(in.F32());
    for (unsigned i = 0; i < x.lod1Indices; ++i)
        x.lod1.push_back(in.U16());
    // One transition per vertex missing from the second level: 100 vertices with 60 kept give 40
    // transitions, thus 120 weights and then 120 indices. The flag must be tested first, because a
    // record without the level stores 0 for lod1Vertices and the subtraction would give every
    // vertex a transition.
    unsigned transitions = (x.flags & MDL_CLOTH_NO_LOD) ? 0 : x.vertexCount - x.lod1Vertices;
    for (unsigned i = 0; i < 3 * transitions; ++i)
        x.transWeights.push_back(in.F32());
    for (unsigned i = 0; i < 3 * transitions; ++i)
        x.transIndices.push_back(in.U16());
    x.bytes = size_t(in.Pos() - start);
    return x;
}

// Expands one cloth; the section must come back whole with its byte size.
Expanded ExpandOne(const Cloth& cloth) {
    Bytes section = Section({cloth});
    CMdlCursor cursor(section.data(), uint32_t(section.size()));
    TArray<uint8_t> out;
    // The return value is the number of cloths expanded, and the input cursor must end exactly at
    // the section's end.
    EXPECT_EQ(MdlDecompCloth(&cursor, &out), 1u);
    EXPECT_TRUE(cursor.AtEnd());
    CMdlCursor in(out.Ptr(), out.Count());
    // The output opens with two words, the byte size and the cloth count. The size covers the
    // records alone, which is why it is compared with x.bytes, measured from behind both words.
    uint32_t bytes = in.U32();
    EXPECT_EQ(in.U32(), 1u);
    unsigned words =
        (cloth.flags & MDL_CLOTH_GROUP_PER_VERTEX) ? cloth.VertexCount() : cloth.lockCount;
    Expanded x = ReadExpanded(in, words);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(bytes, x.bytes);
    return x;
}

TEST(MdlCloth, AllLockedHasNoSecondLevel) {
    Cloth c = Grid(3, 2);
    // All six vertices of the 3 by 2 grid are locked, so nothing is left to simulate or reduce.
    c.lockCount = 6;
    c.shapeCount = 2;
    Expanded x = ExpandOne(c);
    EXPECT_EQ(x.flags & MDL_CLOTH_NO_LOD, MDL_CLOTH_NO_LOD);
    EXPECT_EQ(x.material, 3u);
    EXPECT_EQ(x.lockCount, 6u);
    EXPECT_EQ(x.edges0, 0u);  // every edge joins two locked vertices
    // One sum checks that all three counts of the second level are zero.
    EXPECT_EQ(x.edges1 + x.lod1Vertices + x.lod1Indices, 0u);
    EXPECT_TRUE(x.transWeights.empty());
    // With no second level the vertices and indices come out in their input order.
    EXPECT_EQ(x.vertices, c.vertices);
    EXPECT_EQ(x.lod0, c.indices);
    ASSERT_EQ(x.shapes.size(), 72u);
    // Two shapes fill 72 bytes, so byte 36 is the first byte of the second one and shows that both
    // were copied.
    EXPECT_EQ(x.shapes[36], 40u);
}

TEST(MdlCloth, EdgesInOrderWithBendEdges) {
    // (a, b, c) and (b, d, c) with a..d = 0..3.
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
    const uint16_t tris[] = {0, 1, 2, 1, 3, 2};
    MeshReduceAdjacency adjacency;
    ASSERT_NE(MeshReduceAdjBuild(12, 4, v, 6, tris, MDL_CLOTH_WELD, &adjacency),
              MESHREDUCE_ADJ_REFUSED);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v);
    struct Case {
        bool bend;
        unsigned lockCount;
        std::vector<std::pair<uint16_t, uint16_t>> edges;
    };
    // The triangles share the edge (1, 2), which is listed once. The bend edge {0, 3} joins the
    // two corners opposite that edge and comes before the second triangle's own edges. A lock
    // count of 2 locks vertices 0 and 1; edges with a single locked end stay.
    const Case cases[] = {
        {true, 0, {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}},
        {false, 0, {{0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}}},
        {true, 2, {{1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}},  // {0, 1} joins two locked
    };
    for (const Case& c : cases) {
        TArray<MdlClothEdge> edges;
        TArray<float> rest;
        ASSERT_TRUE(MdlClothBuildEdges(4, 12, bytes, 6, tris, c.lockCount, adjacency, c.bend,
                                       &edges, &rest));
        std::vector<std::pair<uint16_t, uint16_t>> got;
        for (const MdlClothEdge& e : edges)
            got.emplace_back(e.v0, e.v1);
        EXPECT_EQ(got, c.edges) << c.bend << c.lockCount;
        ASSERT_EQ(rest.Count(), edges.Count());
        for (unsigned i = 0; i < edges.Count(); ++i) {
            const float* p = v + 3 * edges[i].v0;
            const float* q = v + 3 * edges[i].v1;
            // A rest length is the straight distance between the two ends. For the bend edge {0,
            // 3} that is the root of 1 + 1 + 0.25, or 1.5.
            EXPECT_FLOAT_EQ(rest[i], std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
    }
}

// The second level of a locked-at-the-top grid: renumbered, shorter, every
// dropped vertex placed on a reduced triangle, soft locks moved along.
TEST(MdlCloth, SecondLevelOfAGrid) {
    Cloth c = Grid(10, 10);
    c.flags = MDL_CLOTH_GROUP_PER_VERTEX;
    c.groupCounts = {1, 1};
    c.transforms = {7, 8};
    // Alternating words let the check below tell from parity whether a word moved with its vertex.
    for (unsigned v = 0; v < 100; ++v)
        c.groupWords.push_back(v % 2);
    // Weights are stored as bytes and expand to fractions of 255: 255 becomes 1.0 and 51 becomes
    // 0.2.
    c.softLocks = {{40, 255}, {77, 51}};
    c.bend = 1;
    Expanded x = ExpandOne(c);
    ASSERT_EQ(x.flags & MDL_CLOTH_NO_LOD, 0u);
    EXPECT_GT(x.lod1Indices, 0u);
    EXPECT_LT(x.lod1Indices, x.indexCount);
    EXPECT_LE(x.lod1Vertices, 100u);
    EXPECT_GT(x.edges0, 0u);
    EXPECT_GT(x.edges1, 0u);
    for (uint16_t v : x.lod1)
        EXPECT_LT(v, x.lod1Vertices);
    ASSERT_EQ(x.transIndices.size(), 3u * (100 - x.lod1Vertices));
    for (uint16_t v : x.transIndices)
        EXPECT_LT(v, x.lod1Vertices);
    // The three weights of a transition blend corners of one reduced triangle, so they must sum to
    // 1.
    for (size_t t = 0; t < x.transWeights.size(); t += 3)
        EXPECT_NEAR(x.transWeights[t] + x.transWeights[t + 1] + x.transWeights[t + 2], 1.0f, 1e-4);

    // Each new vertex is an old one (found by its position); locked ones
    // keep their numbers, and the group words and soft locks move along.
    std::vector<int> old(100, -1);
    for (unsigned n = 0; n < 100; ++n) {
        const float* p = &x.vertices[5 * n];
        // Grid positions are whole numbers, ten to a row, so a vertex at x 3, y 2 was number 23.
        unsigned o = unsigned(p[1]) * 10 + unsigned(p[0]);
        ASSERT_EQ(old[n], -1);
        old[n] = int(o);
        // Twenty bytes are the five floats of a vertex, compared bit for bit since renumbering may
        // move a vertex but not alter it.
        EXPECT_EQ(std::memcmp(p, &c.vertices[5 * o], 20), 0);
        EXPECT_EQ(x.groupWords[n], o % 2);
    }
    for (unsigned n = 0; n < 10; ++n)
        EXPECT_EQ(old[n], int(n));
    // The first ten of the 100 vertices are locked and get no weight, which leaves 90 and explains
    // the n - 10 below.
    ASSERT_EQ(x.soft.size(), 90u);
    for (unsigned n = 10; n < 100; ++n) {
        float want = old[n] == 40 ? 1.0f : old[n] == 77 ? 0.2f : 0.0f;
        EXPECT_FLOAT_EQ(x.soft[n - 10], want) << old[n];
    }
    // The renumbered full list names the same triangles.
    for (size_t i = 0; i < x.lod0.size(); ++i)
        EXPECT_EQ(old[x.lod0[i]], c.indices[i]);
}

TEST(MdlCloth, LevelCutFromTheLocksIsDropped) {
    // A free triangle far from the grid: the full level keeps it, the
    // reduced one fails validation and goes.
    Cloth c = Grid(6, 6);
    // The grid has 36 vertices, so these three become 36 to 38. No triangle ties them to the
    // locked ones.
    c.vertices.insert(c.vertices.end(), {50, 0, 0, 0, 0, 51, 0, 0, 0, 0, 50, 1, 0, 0, 0});
    c.indices.insert(c.indices.end(), {36, 37, 38});
    CLogCapture log;
    Expanded x = ExpandOne(c);
    EXPECT_EQ(x.flags & MDL_CLOTH_NO_LOD, MDL_CLOTH_NO_LOD);
    EXPECT_EQ(x.edges1 + x.lod1Indices, 0u);
    EXPECT_TRUE(x.transWeights.empty());
    EXPECT_EQ(x.indexCount, c.indices.size());
    EXPECT_GT(x.edges0, 0u);
    auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    // Only the end of the message is matched, because the edge numbers before it depend on how the
    // level was reduced.
    EXPECT_NE(lines[0].find(u"is not connected to a locked vertex."), std::u16string::npos);
}

TEST(MdlCloth, UnusedVertexGoesLast) {
    Cloth c = Grid(6, 6);
    // Vertex 36 is used by no triangle.
    c.vertices.insert(c.vertices.end(), {9, 9, 9, 0, 0});
    Expanded x = ExpandOne(c);
    ASSERT_EQ(x.flags & MDL_CLOTH_NO_LOD, 0u);
    // The last five floats are one whole vertex, its position and its texture pair.
    EXPECT_EQ(std::vector<float>(x.vertices.end() - 5, x.vertices.end()),
              std::vector<float>({9, 9, 9, 0, 0}));
}

TEST(MdlCloth, CorruptRecordsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Cloth&)> corrupt;
    };
    // Each entry spoils one thing in a 4 by 4 grid, whose vertices are 0 to 15, so 16 is the first
    // bad index. At five floats per vertex, float 20 starts vertex 4, which the zeros move onto
    // vertex 0, and float 25 is the x of vertex 5.
    const Case cases[] = {
        {"group counts short of the transforms", [](Cloth& c) { c.transforms.push_back(9); }},
        {"group word past the groups",
         [](Cloth& c) {
             c.groupWords = {0, 1};
         }},
        {"index past the vertices", [](Cloth& c) { c.indices[4] = 16; }},
        {"index count not a multiple of 3", [](Cloth& c) { c.indices.pop_back(); }},
        {"more locks than vertices", [](Cloth& c) { c.lockCount = 17; }},
        {"soft lock on a locked vertex",
         [](Cloth& c) {
             c.softLocks = {{2, 9}};
         }},
        {"soft lock past the vertices",
         [](Cloth& c) {
             c.softLocks = {{16, 9}};
         }},
        {"coincident vertices", [](Cloth& c) { std::fill_n(&c.vertices[20], 3, 0.0f); }},
        {"a vertex not finite", [](Cloth& c) { c.vertices[25] = NAN; }},
        {"index count past the record", [](Cloth& c) { c.indexCountField = 999; }},
        {"vertex count past the record", [](Cloth& c) { c.vertexCountField = 900; }},
        {"too many texture sets", [](Cloth& c) { c.texSets = 9; }},
    };
    for (const Case& k : cases) {
        Cloth c = Grid(4, 4);
        k.corrupt(c);
        // The sound cloth goes first, so the refusal comes after one record has already been
        // expanded.
        Bytes section = Section({Grid(3, 3), c});
        CMdlCursor cursor(section.data(), uint32_t(section.size()));
        TArray<uint8_t> out;
        // A byte already in the output must be all that remains afterwards: a refusal takes back
        // the first cloth's record too.
        out.Add(0xAB);
        CLogCapture log;
        EXPECT_EQ(MdlDecompCloth(&cursor, &out), 0u) << k.name;
        EXPECT_TRUE(cursor.Failed()) << k.name;
        EXPECT_EQ(out.Count(), 1u) << k.name;
        EXPECT_EQ(log.Drain().size(), 1u) << k.name;
    }
    // A section without cloths, or longer than its chunk.
    for (Bytes section : {Section({}), Bytes{0x40, 0, 0, 0, 1, 0, 0, 0}}) {
        // The second section's size word says 64 bytes, but only the count word follows it.
        CMdlCursor cursor(section.data(), uint32_t(section.size()));
        TArray<uint8_t> out;
        CLogCapture log;
        EXPECT_EQ(MdlDecompCloth(&cursor, &out), 0u);
        EXPECT_EQ(out.Count(), 0u);
    }
}

}  // namespace
