// libFuzzer target: path-map planes built from arbitrary wall segments,
// portals and start points. The build never crashes or asserts; a plane
// that builds writes records that PathImport reads back, with finite,
// well-ordered trapezoids, and point location answers over them.
//
// Input: [planes u8] then records of 10 bytes: [kind u8: bits 0-1 plane,
// bit 2 portal, bit 3 start point at (x0, y0), bits 4-5 portal sides]
// [x0 y0 x1 y1 as i16, in eighths of a unit] [pairId u8]. A segment's ends
// are ordered upper first here; a record without length is handed over as
// it is (the builder refuses it). Portals are made the way the import can
// pair them (which it checks itself): one per pair id and plane, plane 0's
// leading to plane 1 + pairId % (planes - 1), the others' to plane 0 with
// the pair id moved to match.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/Path/PathBuildKit.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kKey[4] = {5, 6, 7, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000)
        return 0;
    FuzzUtil::CInput in(data, size);
    const uint32_t planeCount = 1 + in.U8() % 3;
    std::vector<PbkPlane> planes(planeCount);
    for (uint32_t i = 0; i < planeCount; ++i)
        planes[i].index = i;
    std::vector<std::vector<bool>> used(planeCount, std::vector<bool>(256));
    while (in.Left() >= 10) {
        const uint8_t kind = in.U8();
        const double x0 = int16_t(in.U16()) / 8.0, y0 = int16_t(in.U16()) / 8.0;
        const double x1 = int16_t(in.U16()) / 8.0, y1 = int16_t(in.U16()) / 8.0;
        uint8_t pairId = in.U8();
        PbkPlane& p = planes[(kind & 3) % planeCount];
        if (kind & 8) {
            p.Start(x0, y0);
        } else if (x0 == x1 && y0 == y1) {
            p.segments.push_back({x0, y0, x1, y1, 0, 0, uint16_t(p.index), -1});
        } else {
            uint16_t other = 0;
            if (planeCount > 1 && p.index == 0)
                other = uint16_t(1 + pairId % (planeCount - 1));
            else if (planeCount > 1)
                pairId = uint8_t(pairId - pairId % (planeCount - 1) + (p.index - 1));
            const bool portal = (kind & 4) && !used[p.index][pairId];
            if (portal)
                used[p.index][pairId] = true;
            p.Segment({x0, y0}, {x1, y1}, portal ? p.Portal(other, pairId, (kind >> 4) & 3) : -1);
        }
    }
    std::vector<uint8_t> chunk;
    if (PbkBuildChunk(planes, &chunk)) {
        IPath::PathState* path = PathImport(kKey, uint32_t(chunk.size()), chunk.data(), nullptr);
        FUZZ_CHECK(path);
        for (const IPath::PathMap& m : path->staticData->map) {
            for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
                const IPath::Trapezoid& t = m.trapezoids[i];
                FUZZ_CHECK(std::isfinite(t.yTop) && std::isfinite(t.yBottom) &&
                           std::isfinite(t.xTopLeft) && std::isfinite(t.xTopRight) &&
                           std::isfinite(t.xBottomLeft) && std::isfinite(t.xBottomRight));
                FUZZ_CHECK(t.yTop >= t.yBottom && t.xTopLeft <= t.xTopRight &&
                           t.xBottomLeft <= t.xBottomRight);
            }
        }
        for (uint32_t plane = 0; plane < planeCount; ++plane)
            for (const IPath::PathStartPoint& s : planes[plane].starts)
                FindTrapezoid(path, IPath::PathPoint{float(s.x), float(s.y), plane, nullptr});
        PathDestroy(path);
    }
    FuzzUtil::DrainLog();
    return 0;
}
