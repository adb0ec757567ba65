// Cloth validation: reach from the locked vertices, the named unreached
// edge, and refusals of malformed lists.
#include "Engine/Model/MdlClothValidate.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MdlClothValidate, ReachFromLockedVertices) {
    struct Case {
        const char* name;
        unsigned vertexCount;
        std::vector<uint16_t> indices;
        unsigned lockCount;
        bool ok;
        std::u16string line;  // empty: nothing logged
    };
    const Case cases[] = {
        {"one triangle", 3, {0, 1, 2}, 1, true, u""},
        {"two apart",
         6,
         {0, 1, 2, 3, 4, 5},
         1,
         false,
         u"Cloth edge (3, 4) is not connected to a locked vertex."},
        {"locked vertex unused", 4, {0, 2, 3}, 2, false, u""},
        {"shared vertex only", 5, {0, 1, 2, 2, 3, 4}, 1, true, u""},
        {"second piece locked", 6, {0, 1, 2, 3, 4, 5}, 4, true, u""},
        // A repeated corner makes an edge from a vertex to itself.
        {"repeated corner", 3, {0, 0, 1, 0, 1, 2}, 1, true, u""},
        {"one corner thrice", 1, {0, 0, 0}, 1, true, u""},
        {"repeated corner apart",
         4,
         {0, 1, 2, 3, 3, 3},
         1,
         false,
         u"Cloth edge (3, 3) is not connected to a locked vertex."},
        // Malformed lists from files answer false.
        {"empty list", 3, {}, 1, false, u""},
        {"count not a multiple of 3", 3, {0, 1, 2, 0}, 1, false, u""},
        {"no lock", 3, {0, 1, 2}, 0, false, u""},
        {"index past vertices", 3, {0, 1, 3}, 1, false, u""},
        {"locks past vertices", 3, {0, 1, 2}, 4, false, u""},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_EQ(MdlClothValidateMesh(c.vertexCount, unsigned(c.indices.size()),
                                       c.indices.empty() ? nullptr : c.indices.data(), c.lockCount),
                  c.ok)
            << c.name;
        auto lines = log.Drain();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0].first, LOG_ERROR);
            EXPECT_EQ(lines[0].second, c.line);
        }
    }
}

// An edge from a vertex to itself is on that vertex's list once: linked
// twice it would be its own next edge.
TEST(MdlClothValidate, AnEdgeToItselfIsListedOnce) {
    MdlClothValidate table(3);
    ASSERT_TRUE(table.AddEdge(1, 2));
    ASSERT_TRUE(table.AddEdge(2, 2));
    ASSERT_EQ(table.Edges().size(), 2u);
    EXPECT_EQ(table.Edges()[1].next0, 0u) << "then the edge (1, 2)";
    EXPECT_EQ(table.Edges()[1].next1, MdlClothValidate::NONE);
    table.Flood(1);
    EXPECT_TRUE(table.Edges()[0].reached);
    EXPECT_TRUE(table.Edges()[1].reached);
}

// A strip of 65,535 vertices locked only at one end: the flood walks the
// whole chain without a deep call stack.
TEST(MdlClothValidate, LongChainIsReached) {
    const unsigned vertexCount = 65535;
    std::vector<uint16_t> indices;
    for (unsigned v = 0; v + 2 < vertexCount; ++v) {
        indices.push_back(uint16_t(v));
        indices.push_back(uint16_t(v + 1));
        indices.push_back(uint16_t(v + 2));
    }
    EXPECT_TRUE(MdlClothValidateMesh(vertexCount, unsigned(indices.size()), indices.data(), 1));
    // Cut the strip in two: the far half is unreached.
    unsigned cut = unsigned(indices.size()) / 2 / 3 * 3;
    std::vector<uint16_t> cutStrip(indices.begin(), indices.begin() + cut);
    for (unsigned v = 40000; v + 2 < vertexCount; ++v)
        cutStrip.insert(cutStrip.end(), {uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
    CLogCapture log;
    EXPECT_FALSE(MdlClothValidateMesh(vertexCount, unsigned(cutStrip.size()), cutStrip.data(), 1));
    EXPECT_EQ(log.Drain().size(), 1u);
}

}  // namespace
