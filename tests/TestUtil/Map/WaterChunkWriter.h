// Test helper: writes "Water" and "CubeMap" chunks, and the fuzz inputs of the water,
// cube-map and shore imports (a part selector, a dependency list, the chunk).
#pragma once

#include "tests/TestUtil/Map/MapBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace WaterChunk {

using MapBytes::Bytes;

// Version, then the reflect quality byte; an empty chunk when version is 0.
inline Bytes Build(uint32_t version, uint8_t quality) {
    Bytes out;
    if (!version)
        return out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(version >> shift));
    out.push_back(quality);
    return out;
}

// The fuzz input: the part (0 = water), `names` noise names (each zero-
// terminated, as u16 count of characters then the characters), the chunk.
inline Bytes FuzzInput(uint8_t part, uint32_t names, const Bytes& chunk) {
    std::u16string list;
    for (uint32_t n = 0; n < names; ++n)
        list += u"noise" + std::u16string(1, char16_t(u'a' + n % 26)) + u".dds" + u'\0';
    Bytes out{part, uint8_t(list.size()), uint8_t(list.size() >> 8)};
    for (char16_t c : list) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

}  // namespace WaterChunk

namespace CubeMapChunk {

using MapBytes::Bytes;
using MapBytes::PutF32;
using MapBytes::PutU32;

struct Sample {
    float x, y, z;
    uint32_t flags;
    Bytes image;
    uint32_t sizeExtra = 0;  // added to the stored size (a sample cut short)
};

// Magic, version 2, one sample record, the end record.
inline Bytes Build(const std::vector<Sample>& samples, bool end = true) {
    Bytes out;
    PutU32(&out, 0x45425543);
    PutU32(&out, 2);
    out.push_back(0);
    out.push_back(uint8_t(samples.size()));
    out.push_back(uint8_t(samples.size() >> 8));
    for (const Sample& s : samples) {
        PutU32(&out, uint32_t(s.image.size()) + s.sizeExtra);
        PutF32(&out, s.x);
        PutF32(&out, s.y);
        PutF32(&out, s.z);
        PutU32(&out, s.flags);
        out.insert(out.end(), s.image.begin(), s.image.end());
    }
    if (end)
        out.push_back(255);
    return out;
}

}  // namespace CubeMapChunk

namespace ShoreChunk {

using MapBytes::Bytes;
using MapBytes::PutF32;
using MapBytes::PutU32;

struct Chain {
    uint32_t flags = 0;  // bit 0: a loop
    float height = 0.0f;
    float opacity = 1.0f;
    float frequency = 0.0f;
    std::vector<std::pair<float, float>> points;
    uint32_t nameIndex = 0;
    uint32_t countExtra = 0;  // added to the stored point count (a record cut short)
};

// Magic, version 3, the chains, the end record (when asked).
inline Bytes Build(const std::vector<Chain>& chains, bool end = true) {
    Bytes out;
    PutU32(&out, 0x53484F52);
    PutU32(&out, 3);
    PutU32(&out, uint32_t(chains.size()));
    for (const Chain& c : chains) {
        PutU32(&out, c.flags);
        PutF32(&out, c.height);
        PutF32(&out, c.opacity);
        PutF32(&out, c.frequency);
        PutU32(&out, uint32_t(c.points.size()) + c.countExtra);
        for (const auto& [x, y] : c.points) {
            PutF32(&out, x);
            PutF32(&out, y);
        }
        PutU32(&out, c.nameIndex);
    }
    if (end)
        out.insert(out.end(), {255, 0, 0, 0, 0});
    return out;
}

}  // namespace ShoreChunk
