// libFuzzer target: mesh reduction over geometry from model files. The
// welding must refuse or describe the mesh it was given (adjacency entries
// name triangles, weld groups are well formed and disjoint), and the reducer
// must refuse or return a triangle list over the input vertices, whatever
// the weld groups, locks, weights and thresholds it is handed.
//
// Input: u8 options (1: texture coordinates, 2: reduce to a count, 4: weld
// groups from the input instead of the welding's); u16 vertex count, index
// count, locked count, target triangles; f32 tolerance, threshold, border
// weight, seam weight; the vertices (3 or 5 floats each), the indices, the
// locked indices; with option 4, u16 word count and the weld group words.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduce.h"

#include <cstring>
#include <vector>

namespace {

float F32(FuzzUtil::CInput& in) {
    uint32_t bits = in.U32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint8_t options = in.U8();
    unsigned vertexCount = in.U16();
    const unsigned indexCount = in.U16();
    const unsigned lockedCount = in.U16();
    const unsigned target = in.U16();
    const float tolerance = F32(in);
    const float maxError = F32(in);
    const float borderWeight = F32(in);
    const float seamWeight = F32(in);
    const bool textured = options & 1;
    const unsigned stride = textured ? 20 : 12;
    const uint32_t fvf = textured ? GR_FVF_POSITION | GR_FVF_TEXCOORD0 : GR_FVF_POSITION;

    std::vector<uint8_t> bytes = in.Block(size_t(vertexCount) * stride);
    vertexCount = unsigned(bytes.size() / stride);
    std::vector<float> vertices(size_t(vertexCount) * stride / 4);
    if (!vertices.empty())
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * 4);
    std::vector<uint16_t> indices(indexCount);
    for (uint16_t& i : indices)
        i = in.U16();
    std::vector<uint16_t> locked(lockedCount);
    for (uint16_t& l : locked)
        l = in.U16();

    MeshReduceAdjacency adj;
    int built = MeshReduceAdjBuild(stride, vertexCount, vertices.data(), indexCount, indices.data(),
                                   tolerance, &adj);
    FUZZ_CHECK(built == 0 || built == 1 || built == MESHREDUCE_ADJ_REFUSED);
    if (built != MESHREDUCE_ADJ_REFUSED) {
        FUZZ_CHECK(adj.raw.Count() == indexCount && adj.welded.Count() == indexCount);
        const int32_t triangles = int32_t(indexCount / 3);
        for (unsigned i = 0; i < indexCount; ++i) {
            FUZZ_CHECK(adj.raw[i] >= -1 && adj.raw[i] < triangles);
            FUZZ_CHECK(adj.welded[i] >= -1 && adj.welded[i] < triangles);
        }
        std::vector<uint8_t> seen(vertexCount);
        for (unsigned at = 0; at < adj.shared.Count();) {
            unsigned count = adj.shared[at++];
            FUZZ_CHECK(count >= 2 && count <= adj.shared.Count() - at);
            for (unsigned k = 0; k < count; ++k) {
                unsigned member = adj.shared[at++];
                FUZZ_CHECK(member < vertexCount && !seen[member]);
                seen[member] = 1;
            }
        }
    }
    if (options & 4) {
        adj.shared.Trim(0);
        unsigned words = in.U16();
        for (unsigned i = 0; i < words; ++i)
            adj.shared.Add(in.U16());
    }

    TArray<uint16_t> out;
    bool reduced = (options & 2) ? MeshReduceToCount(fvf, vertexCount, vertices.data(), indexCount,
                                                     indices.data(), lockedCount, locked.data(),
                                                     adj, target, borderWeight, seamWeight, &out)
                                 : MeshReduceToError(fvf, vertexCount, vertices.data(), indexCount,
                                                     indices.data(), lockedCount, locked.data(),
                                                     adj, maxError, borderWeight, seamWeight, &out);
    if (reduced) {
        FUZZ_CHECK(out.Count() % 3 == 0 && out.Count() <= indexCount);
        for (uint16_t v : out)
            FUZZ_CHECK(v < vertexCount);
    } else {
        FUZZ_CHECK(out.Count() == 0);
    }
    FuzzUtil::DrainLog();
    return 0;
}
