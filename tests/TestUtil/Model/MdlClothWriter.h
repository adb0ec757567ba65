// Compressed cloth records and sections for the cloth expansion and the
// model build's tests: a record written field by field, a section of
// records, and a grid of unit squares with its first row locked.
#pragma once

#include "Engine/Model/MdlCloth.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace MdlClothWriter {

using MdlWriter::Bytes;

template <typename T>
inline void PutLe(Bytes& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}
inline void PutF(Bytes& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutLe(out, bits);
}

// A compressed cloth record, written field by field.
struct Cloth {
    std::vector<uint32_t> groupCounts{1};
    std::vector<uint32_t> transforms{7};
    uint32_t material = 3;
    uint8_t flags = 0;
    uint8_t rigidness = 4, bend = 0, texSets = 1;
    std::vector<float> vertices;  // x, y, z, then u, v per set
    std::vector<uint16_t> indices;
    uint16_t lockCount = 0;
    std::vector<uint32_t> groupWords;  // empty: 0 for each one needed
    uint8_t shapeCount = 0;
    std::vector<std::pair<uint16_t, uint8_t>> softLocks;
    // Overrides for corrupt records.
    int64_t vertexCountField = -1, indexCountField = -1;

    unsigned VertexFloats() const {
        return 3 + 2u * texSets;
    }
    unsigned VertexCount() const {
        return unsigned(vertices.size() / VertexFloats());
    }
    void Write(Bytes& out) const {
        uint16_t vc = uint16_t(vertexCountField >= 0 ? vertexCountField : VertexCount());
        PutLe(out, uint32_t(groupCounts.size()));
        PutLe(out, uint32_t(transforms.size()));
        PutLe(out, material);
        PutLe(out, flags);
        PutF(out, 0.5f);
        PutLe(out, rigidness);
        PutLe(out, bend);
        PutLe(out, texSets);
        PutLe(out, vc);
        PutLe(out, uint32_t(indexCountField >= 0 ? indexCountField : indices.size()));
        PutLe(out, lockCount);
        PutLe(out, shapeCount);
        PutLe(out, uint16_t(softLocks.size()));
        for (uint32_t c : groupCounts)
            PutLe(out, c);
        for (uint32_t t : transforms)
            PutLe(out, t);
        unsigned words = (flags & MDL_CLOTH_GROUP_PER_VERTEX) ? VertexCount() : lockCount;
        for (unsigned i = 0; i < words; ++i)
            PutLe(out, i < groupWords.size() ? groupWords[i] : 0u);
        for (float f : vertices)
            PutF(out, f);
        for (uint16_t i : indices)
            PutLe(out, i);
        for (unsigned s = 0; s < shapeCount; ++s)
            for (unsigned b = 0; b < MDL_CLOTH_SHAPE_BYTES; ++b)
                out.push_back(uint8_t(s * 40 + b));
        for (auto [v, w] : softLocks) {
            PutLe(out, v);
            PutLe(out, w);
        }
    }
};

inline Bytes Section(const std::vector<Cloth>& cloths) {
    Bytes records;
    for (const Cloth& c : cloths)
        c.Write(records);
    Bytes out;
    PutLe(out, uint32_t(records.size()));
    PutLe(out, uint32_t(cloths.size()));
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// A w x h grid of unit squares in the x-y plane, row 0 locked, texture
// coordinates from the grid position.
inline Cloth Grid(unsigned w, unsigned h) {
    Cloth c;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            c.vertices.insert(c.vertices.end(),
                              {float(x), float(y), 0.0f, float(x) / w, float(y) / h});
    for (unsigned y = 0; y + 1 < h; ++y) {
        for (unsigned x = 0; x + 1 < w; ++x) {
            uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), d = uint16_t(a + w),
                     e = uint16_t(d + 1);
            c.indices.insert(c.indices.end(), {a, d, b, b, d, e});
        }
    }
    c.lockCount = uint16_t(w);
    return c;
}

}  // namespace MdlClothWriter
