// The input of the path bloat fuzz target (fuzz/PathBloatFuzz.cpp), decoded
// into the conversion's inputs: u8 map kind (bits 0-1) and ground flag
// (bit 2); 64 heights (8 x 8 samples, int8 x 4); u8 vertex count n;
// n x {i16 x, i16 y (both / 32), u8 plane (bits 0-1), u8 flags (bits 0-4),
// u8 pair id, u8 other plane (bits 0-1)}; u8 plane-prop count (bits 0-2);
// then the strip chunk. Vertices flagged 4 pair up as collision lines.
#pragma once

#include "Engine/Map/Path/Path.h"

#include <cstdint>
#include <cstring>
#include <vector>

class CPathBloatFuzzInput {
public:
    static constexpr uint32_t SAMPLES = 8;

    CPathBloatFuzzInput() = default;
    CPathBloatFuzzInput(const CPathBloatFuzzInput&) = delete;  // `in` points into it
    CPathBloatFuzzInput& operator=(const CPathBloatFuzzInput&) = delete;

    // False when the bytes end before the strip chunk.
    bool Decode(const uint8_t* data, size_t size) {
        const uint8_t* p = data;
        const uint8_t* end = data + size;
        if (size < 1 + SAMPLES * SAMPLES + 2)
            return false;
        const uint8_t head = *p++;
        heights.resize(SAMPLES * SAMPLES);
        for (float& h : heights)
            h = float(int8_t(*p++)) * 4.0f;
        const uint32_t n = *p++;
        if (uint64_t(end - p) < uint64_t(n) * 8 + 1)
            return false;
        vertices.resize(n);
        for (PathVertex& v : vertices) {
            int16_t x, y;
            std::memcpy(&x, p, 2);
            std::memcpy(&y, p + 2, 2);
            v = PathVertex{
                float(x) / 32.0f,  float(y) / 32.0f, int16_t(p[4] & 3), uint32_t(p[5] & 31), p[6],
                uint16_t(p[7] & 3)};
            p += 8;
        }
        props.resize(*p++ & 7);
        for (uint32_t i = 0; i < props.size(); ++i)
            props[i] = uint16_t(i);
        lines.clear();
        for (uint32_t i = 0; i + 1 < n; i += 2)
            if (vertices[i].flags & 4) {
                lines.push_back({vertices[i].x, vertices[i].y});
                lines.push_back({vertices[i + 1].x, vertices[i + 1].y});
            }
        in.mapKind = head & 3;
        in.paramWord = (head >> 2) & 1;
        in.samples = {SAMPLES, SAMPLES};
        in.heights = heights.data();
        in.vertices = vertices.data();
        in.vertexCount = n;
        in.linePoints = lines.data();
        in.linePointCount = uint32_t(lines.size());
        in.planeProps = props.data();
        in.planePropCount = uint32_t(props.size());
        chunk = p;
        chunkBytes = uint32_t(end - p);
        return true;
    }

    PathBloatInputs in{{0, 0, 768, 768}, nullptr, 0xF0};
    const uint8_t* chunk = nullptr;  // the strip chunk, within the decoded bytes
    uint32_t chunkBytes = 0;

private:
    std::vector<float> heights;
    std::vector<PathVertex> vertices;
    std::vector<uint16_t> props;
    std::vector<Coord2f> lines;
};
