// Test and benchmark helper: a square-meshed sheet of cloth hanging in the
// x-z plane from its top row (locked), with structural constraints between
// neighbours and shear ones across cells (row by row, up to a total), and
// one (u, v) set per particle.
#pragma once

#include "Engine/Gr/GrCloth.h"

#include <cmath>
#include <cstdint>
#include <vector>

class CGrClothSheet {
public:
    // width x height particles `gap` apart; constraints stop at maxConstraints (0: all).
    CGrClothSheet(uint32_t width, uint32_t height, float gap, uint32_t maxConstraints = 0)
        : m_width(width), m_height(height) {
        for (uint32_t j = 0; j < height; ++j)
            for (uint32_t i = 0; i < width; ++i)
                vertices.insert(vertices.end(),
                                {gap * float(i), 0.0f, -gap * float(j), float(i) / float(width - 1),
                                 float(j) / float(height - 1)});
        for (uint32_t j = 0; j + 1 < height; ++j)
            for (uint32_t i = 0; i + 1 < width; ++i)
                triangles.insert(triangles.end(), {At(i, j), At(i, j + 1), At(i + 1, j),
                                                   At(i + 1, j), At(i, j + 1), At(i + 1, j + 1)});
        for (uint32_t j = 0; j < height; ++j)
            for (uint32_t i = 0; i < width; ++i) {
                if (i + 1 < width)
                    Link(At(i, j), At(i + 1, j), gap);
                if (j + 1 < height)
                    Link(At(i, j), At(i, j + 1), gap);
            }
        const uint32_t limit = maxConstraints ? maxConstraints : ~0u;
        for (uint32_t j = 0; j + 1 < height; ++j)
            for (uint32_t i = 0; i + 1 < width && rests.size() < limit; ++i)
                Link(At(i, j), At(i + 1, j + 1), gap * std::sqrt(2.0f));
    }

    uint16_t At(uint32_t i, uint32_t j) const {
        return uint16_t(j * m_width + i);
    }
    GrClothDesc Desc(uint32_t flags = 0) const {
        GrClothDesc d{};
        d.texCoordSets = 1;
        d.vertexCount = m_width * m_height;
        d.vertices = vertices.data();
        d.indexCount = uint32_t(triangles.size());
        d.indices = triangles.data();
        d.lockedCount = m_width;
        d.groupCount = 1;
        d.flags = flags;
        return d;
    }
    bool SetConstraints(HGrCloth cloth) const {
        return GrClothSetConstraints(cloth, 0, uint32_t(rests.size()), pairs.data(), rests.data());
    }

    std::vector<float> vertices;  // position, (u, v)
    std::vector<uint16_t> triangles;
    std::vector<uint16_t> pairs;
    std::vector<float> rests;

private:
    void Link(uint16_t a, uint16_t b, float rest) {
        pairs.insert(pairs.end(), {a, b});
        rests.push_back(rest);
    }

    uint32_t m_width;
    uint32_t m_height;
};
