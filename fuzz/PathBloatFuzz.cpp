// libFuzzer target: Path chunks (strip form) converted over a small
// synthetic terrain with collision and prop pathing vertices, the way the
// map's converter calls the conversion. A conversion that succeeds gives a
// bloat form the import takes, over which the search and the direction
// walk run.
//
// Input: u8 map kind (bits 0-1) and ground flag (bit 2); 64 heights (8 x 8
// samples, int8 x 4); u8 vertex count n; n x {i16 x, i16 y (both / 32),
// u8 plane (bits 0-1), u8 flags (bits 0-4), u8 pair id, u8 other plane
// (bits 0-1)}; u8 plane-prop count (bits 0-2); then the strip chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kKey[4] = {5, 6, 7, 8};
constexpr uint32_t kSamples = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    if (size < 1 + kSamples * kSamples + 2 || size > (1u << 20))
        return 0;
    const uint8_t head = *p++;
    std::vector<float> heights(kSamples * kSamples);
    for (float& h : heights)
        h = float(int8_t(*p++)) * 4.0f;
    const uint32_t n = *p++;
    if (uint64_t(end - p) < uint64_t(n) * 8 + 1)
        return 0;
    std::vector<PathVertex> vertices(n);
    for (PathVertex& v : vertices) {
        int16_t x, y;
        std::memcpy(&x, p, 2);
        std::memcpy(&y, p + 2, 2);
        v = PathVertex{
            float(x) / 32.0f,  float(y) / 32.0f, int16_t(p[4] & 3), uint32_t(p[5] & 31), p[6],
            uint16_t(p[7] & 3)};
        p += 8;
    }
    const uint32_t propCount = *p++ & 7;
    std::vector<uint16_t> props(propCount);
    for (uint32_t i = 0; i < propCount; ++i)
        props[i] = uint16_t(i);
    std::vector<Coord2f> lines;
    for (uint32_t i = 0; i + 1 < n; i += 2)
        if (vertices[i].flags & 4)
            lines.push_back({vertices[i].x, vertices[i].y}),
                lines.push_back({vertices[i + 1].x, vertices[i + 1].y});

    PathBloatInputs in{{0, 0, 768, 768}, nullptr, 0xF0};
    in.mapKind = head & 3;
    in.paramWord = (head >> 2) & 1;
    in.samples = {kSamples, kSamples};
    in.heights = heights.data();
    in.vertices = vertices.data();
    in.vertexCount = n;
    in.linePoints = lines.data();
    in.linePointCount = uint32_t(lines.size());
    in.planeProps = props.data();
    in.planePropCount = propCount;

    MsProgress progress(nullptr, 0);
    TArray<uint8_t> bloat;
    if (!PathBloat(in, uint32_t(end - p), p, &progress, &bloat))
        return 0;
    IPath::PathState* path = PathImport(kKey, bloat.Count(), bloat.Ptr(), nullptr);
    FUZZ_CHECK(path);
    MapPoint points[8];
    uint32_t count = 0;
    PathFind(path, MapPoint{100, 100, 0, 0}, MapPoint{600, 500, 0, 0}, 5000, 8, &count, points);
    PathDir(path, MapPoint{300, 300, 0, 0}, Coord2f{0.6f, 0.8f}, 500, false, 8, &count, points);
    PathDestroy(path);
    return 0;
}
