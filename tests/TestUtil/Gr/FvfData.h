// Reproducible vertices of any format for the vertex tests and benchmarks:
// floats in [-2, 2], colour and packed words random, group words naming one
// of `groups` palette entries in their low byte with noise in the upper
// bytes (conversion reads only the low byte).
#pragma once

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

inline std::vector<uint8_t> FvfTestVertices(uint32_t fvf, uint32_t count, uint32_t seed,
                                            uint32_t groups = 4) {
    GrFvfLayout layout(fvf);
    std::vector<uint8_t> data(size_t(count) * layout.size);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    auto floats = [&](uint8_t* at, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            float f = value(rng);
            std::memcpy(at + 4 * i, &f, 4);
        }
    };
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* base = data.data() + size_t(v) * layout.size;
        for (uint32_t offset : {layout.position, layout.normal, layout.tangent, layout.bitangent})
            if (offset != GR_FVF_NO_OFFSET)
                floats(base + offset, 3);
        if (layout.group != GR_FVF_NO_OFFSET)
            GrFvfWriteWord(base + layout.group,
                           (uint32_t(rng()) & 0xFFFFFF00u) | (uint32_t(rng()) % groups));
        if (layout.diffuse != GR_FVF_NO_OFFSET)
            GrFvfWriteWord(base + layout.diffuse, uint32_t(rng()));
        if (layout.frame != GR_FVF_NO_OFFSET)
            for (uint32_t i = 0; i < 3; ++i)
                GrFvfWriteWord(base + layout.frame + 4 * i, uint32_t(rng()) & 0xFFFFFF);
        for (uint32_t offset : layout.texCoord)
            if (offset != GR_FVF_NO_OFFSET)
                floats(base + offset, 2);
    }
    return data;
}

// A palette of rotations, scales and translations.
inline std::vector<GrMatrix> FvfTestPalette(uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    std::vector<GrMatrix> palette(count);
    for (GrMatrix& m : palette) {
        float rows[3][4];
        for (auto& row : rows)
            for (float& x : row)
                x = value(rng);
        GrMatrixSetRows(&m, rows[0], rows[1], rows[2]);
    }
    return palette;
}

// A conversion: destination, source, transform asked.
struct FvfTriple {
    uint32_t dest, source;
    bool transform;
};

// The common conversions, which must not fall to the generic converter.
inline const FvfTriple FVF_FAST_PATHS[] = {
    {0x001, 0x005, false}, {0x005, 0x001, false}, {0x005, 0x007, true},  {0x101, 0x105, false},
    {0x105, 0x101, false}, {0x105, 0x105, true},  {0x101, 0x103, true},  {0x105, 0x107, true},
    {0x301, 0x305, false}, {0x305, 0x301, false}, {0x305, 0x305, true},  {0x305, 0x307, true},
    {0x701, 0x705, false}, {0x705, 0x701, false}, {0x705, 0x705, true},  {0x705, 0x707, true},
    {0xf01, 0xf05, false}, {0xf05, 0xf01, false}, {0xf05, 0xf05, true},  {0xf05, 0xf07, true},
    {0x005, 0x105, false}, {0x005, 0x305, false}, {0x005, 0x705, false}, {0x005, 0xf05, false},
    {0x005, 0x107, true},  {0x005, 0x307, true},  {0x005, 0x707, true},  {0x005, 0xf07, true},
    {0x705, 0x105, false}, {0x705, 0x305, false}, {0x105, 0x305, false}, {0x705, 0x105, true},
    {0x705, 0x305, true},  {0x105, 0x305, true},  {0x141, 0x135, false}, {0x341, 0x335, false},
    {0x341, 0x337, true},  {0x343, 0x337, false}, {0x741, 0x735, false}, {0x741, 0x737, true},
    {0x743, 0x737, false}, {0xf41, 0xf37, true},  {0xf43, 0xf37, false}, {0xf41, 0xf35, false},
};
