// Test helper for the effects and the cloth: fills a dynamic object the way
// a back end's draw does, checks what came out (finite positions, indices
// naming written vertices) and hashes it for golden traces.
#pragma once

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct GrTestFill {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0;
    uint32_t positionsFinal = 0xFFFFFFFF;

    const GrEffectVertex& Vertex(uint32_t i) const {
        return reinterpret_cast<const GrEffectVertex*>(vertices.data())[i];
    }
};

inline GrTestFill GrTestFillDynamic(HHandle handle, const GrMatrix* bones, const GrMatrix* view,
                                    uint32_t materialFlags = 0) {
    CIGrDynamic* dynamic = IGrDynamicFromHandle(handle);
    GrTestFill fill;
    fill.vertexCount = dynamic->GetVertexCount();
    uint32_t fvf = dynamic->GetVertexFvf();
    fill.vertices.resize(size_t(fill.vertexCount) * GrFvfGetVertexSize(fvf));
    fill.indices.resize(dynamic->GetIndexCount());
    dynamic->OutputVertices(fill.vertexCount, fill.vertices.data(), fvf,
                            uint32_t(fill.indices.size()), fill.indices.data(), bones, view,
                            &fill.positionsFinal, materialFlags);
    return fill;
}

// Every coordinate finite (the colour word of effect vertices aside) and
// every index below the vertex count, within the 16-bit range.
inline void GrTestExpectSound(const GrTestFill& fill, bool effectVertices = true) {
    ASSERT_LE(fill.vertexCount, 65535u);
    const size_t words = fill.vertices.size() / 4;
    const size_t stride = fill.vertexCount ? words / fill.vertexCount : 1;
    for (size_t i = 0; i < words; ++i) {
        if (effectVertices && i % stride == 3)
            continue;
        float f;
        std::memcpy(&f, &fill.vertices[i * 4], 4);
        ASSERT_TRUE(std::isfinite(f)) << "word " << i;
    }
    for (uint16_t index : fill.indices)
        ASSERT_LT(index, fill.vertexCount);
}

// FNV-1a over the vertex and index bytes.
inline std::string GrTestHash(const GrTestFill& fill) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    };
    mix(fill.vertices.data(), fill.vertices.size());
    mix(fill.indices.data(), fill.indices.size() * 2);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}
