// libFuzzer target: bloat-form Path chunks imported, then queried. An
// imported object holds the import's promises: every reference inside a
// plane (neighbours, children, sinks, portal lists and runs, pairs) points
// into that plane's arrays or the pair's plane, trapezoid ids are dense,
// every grid cell's run lies within the obstacles; point location, the
// search and the direction walk run over the data; the object written
// again imports again.
//
// Input: the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"

namespace {

constexpr uint32_t kKey[4] = {1, 2, 3, 4};

// The range is half open: a pointer equal to first + count fails, and with a count of 0 nothing
// passes.
template <class T>
bool Within(const T* p, const T* first, uint32_t count) {
    return p >= first && p < first + count;
}

// A null node passes. The node's own kind is never read; it is enough that its address, cast to
// each node type in turn, falls in that type's array of this plane.
bool NodeWithin(const IPath::PathMap& m, const IPath::QueryNode* n) {
    return !n || Within(static_cast<const IPath::XNode*>(n), m.xNodes, m.xNodeCount) ||
           Within(static_cast<const IPath::YNode*>(n), m.yNodes, m.yNodeCount) ||
           Within(static_cast<const IPath::SinkNode*>(n), m.sinkNodes, m.sinkNodeCount);
}

// The links are checked before any query runs, so a bad one stops the run here and not somewhere
// inside a search that follows it.
void Check(IPath::PathState* path) {
    const IPath::StaticData& data = *path->staticData;
    FUZZ_CHECK(data.map.Count() > 0);
    for (const IPath::PathMap& m : data.map) {
        FUZZ_CHECK(NodeWithin(m, m.root));
        for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
            const IPath::Trapezoid& t = m.trapezoids[i];
            // Ids are bounded by the total in the static data, not by this plane's own
            // trapezoidCount.
            FUZZ_CHECK(t.id < data.trapezoidCount);
            for (int k = 0; k < 2; ++k) {
                FUZZ_CHECK(!t.above[k] ||
                           Within<IPath::Trapezoid>(t.above[k], m.trapezoids, m.trapezoidCount));
                FUZZ_CHECK(!t.below[k] ||
                           Within<IPath::Trapezoid>(t.below[k], m.trapezoids, m.trapezoidCount));
            }
            // NO_PORTAL marks a side without a portal, so it is let through before the index is
            // compared with the count.
            FUZZ_CHECK(t.portalLeft == IPath::NO_PORTAL || t.portalLeft < m.portalCount);
            FUZZ_CHECK(t.portalRight == IPath::NO_PORTAL || t.portalRight < m.portalCount);
        }
        for (uint32_t i = 0; i < m.xNodeCount; ++i)
            FUZZ_CHECK(NodeWithin(m, m.xNodes[i].child0) && NodeWithin(m, m.xNodes[i].child1));
        for (uint32_t i = 0; i < m.yNodeCount; ++i)
            FUZZ_CHECK(NodeWithin(m, m.yNodes[i].child0) && NodeWithin(m, m.yNodes[i].child1));
        // Unlike neighbours and children, a sink has no null case: it must lead to a trapezoid.
        for (uint32_t i = 0; i < m.sinkNodeCount; ++i)
            FUZZ_CHECK(
                Within<IPath::Trapezoid>(m.sinkNodes[i].trapezoid, m.trapezoids, m.trapezoidCount));
        for (uint32_t i = 0; i < m.portalCount; ++i) {
            const IPath::Portal& p = m.portals[i];
            FUZZ_CHECK(p.otherMap < data.map.Count());
            // The end may equal the array's end: with 10 entries, a run of 2 from entry 8 passes
            // and a run of 3 fails.
            FUZZ_CHECK(p.trapezoids >= m.portalTrapezoids &&
                       p.trapezoids + p.trapezoidCount <=
                           m.portalTrapezoids + m.portalTrapezoidCount);
            // Pairing must be mutual; a portal without a pair is accepted.
            FUZZ_CHECK(!p.pair || p.pair->pair == &p);
        }
    }
    // The sum is widened to 64 bits so that it cannot wrap to a small value and pass.
    for (const IPath::ObstacleCell& c : data.grid.cells)
        FUZZ_CHECK(uint64_t(c.first) + c.count <= data.grid.obstacles.Count());
    FUZZ_CHECK(data.grid.cells.Count() == data.grid.cellsX * data.grid.cellsY);

    MapPoint points[8];
    uint32_t count = 0;
    // At most four planes are tried. The goal stays on plane 0, so starts on later planes ask for
    // a route between planes.
    for (uint32_t plane = 0; plane < data.map.Count() && plane < 4; ++plane) {
        PathIsPointOnMap(path, MapPoint{10, 10, plane, 0});
        PathFind(path, MapPoint{10, 10, plane, 0}, MapPoint{500, 300, 0, 0}, 2000, 8, &count,
                 points);
        PathDir(path, MapPoint{10, 10, plane, 0}, Coord2f{0.6f, 0.8f}, 500, false, 8, &count,
                points);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24))
        return 0;
    IPath::PathState* path = PathImport(kKey, uint32_t(size), data, nullptr);
    if (!path)
        return 0;
    Check(path);
    TArray<uint8_t> written;
    // The second import only has to succeed; its contents are not compared with the first.
    PathWriteBloat(*path, PathBloatWriteInfo{1, 0, false}, &written);
    IPath::PathState* again = PathImport(kKey, written.Count(), written.Ptr(), nullptr);
    FUZZ_CHECK(again);
    PathDestroy(again);
    PathDestroy(path);
    return 0;
}
