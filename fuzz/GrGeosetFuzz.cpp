// libFuzzer target: geometry from outside the program (model files) as the
// geoset loader takes it. What the loader accepts must hold its promises:
// every index names an active vertex and every triangle has three different
// corners, group runs cover the vertices, and the probes, bounds and
// conversions run over it without reading past anything.
//
// Input: u32 format, vertex count, index count, group count, transform
// index count, vertex bytes; u8 options (1: group transform counts given,
// 2: transform indices given); then the group transform counts (256 words),
// the transform indices, the vertex bytes and the indices.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    GrGeosetDesc desc{};
    desc.fvf = in.U32();
    desc.vertexCount = in.U32();
    desc.indexCount = in.U32();
    desc.groupCount = in.U32();
    desc.transformIndexCount = in.U32();
    uint32_t vertexBytes = in.U32();
    uint8_t options = in.U8();
    std::vector<uint32_t> blends(GR_GEOSET_MAX_GROUPS);
    for (uint32_t& b : blends)
        b = in.U32();
    std::vector<uint32_t> transforms(desc.transformIndexCount < 1025 ? desc.transformIndexCount
                                                                     : 1025);
    for (uint32_t& t : transforms)
        t = in.U32();
    if (options & 1)
        desc.groupTransformCounts = blends.data();
    if (options & 2)
        desc.transformIndices = transforms.data();
    std::vector<uint8_t> vertices = in.Block(vertexBytes < (16u << 20) ? vertexBytes : (16u << 20));
    desc.vertices = vertices.data();
    desc.vertexBytes = vertices.size();
    std::vector<uint16_t> indices(desc.indexCount <= GR_GEOSET_MAX_INDICES ? desc.indexCount : 0);
    for (uint16_t& i : indices)
        i = in.U16();
    desc.indices = indices.data();

    HGrGeoset geoset = GrGeosetLoad(desc, "fuzz");
    if (geoset) {
        const CIGrGeosetData* d = IGrGeosetFromHandle(geoset)->m_data;
        FUZZ_CHECK(d->m_index.Count() % 3 == 0 && d->m_index.Count() <= desc.indexCount);
        for (uint32_t i = 0; i < d->m_index.Count(); i += 3) {
            const uint16_t* t = d->m_index.Ptr() + i;
            FUZZ_CHECK(t[0] < d->m_activeVertexCount && t[1] < d->m_activeVertexCount &&
                       t[2] < d->m_activeVertexCount);
            FUZZ_CHECK(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
        }
        uint32_t covered = 0;
        for (uint32_t g = 0; g < d->m_groupCount; ++g)
            covered += d->m_groupVertexCount[g];
        FUZZ_CHECK(covered == d->m_vertexCount);
        FUZZ_CHECK(d->m_transformCount <= GR_GEOSET_MAX_TRANSFORMS);

        std::vector<GrBound> bounds(d->m_groupCount);
        GrGeosetComputeGroupBounds(geoset, bounds.data());
        std::vector<GrMatrix> palette(GR_GEOSET_MAX_GROUPS);
        for (GrMatrix& m : palette)
            GrMatrixSetIdentity(&m);
        std::vector<uint8_t> converted(size_t(d->m_vertexCount) * GrFvfGetVertexSize(0x105));
        ConvertFvf(converted.data(), 0, 0x105, d->m_vertices.Ptr(), d->m_fvf, d->m_vertexCount,
                   palette.data(), true);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        const Coord3f origins[2] = {{0, 0, -10}, {0.5f, 0.25f, 10}};
        const Coord3f directions[2] = {{0, 0, 1}, {0, 0.6f, -0.8f}};
        for (int probe = 0; probe < 2; ++probe) {
            float dist = 1e6f;
            GrGeosetIntersectCone(geoset, origins[probe], directions[probe], 0, &dist);
            GrGeosetIntersectCone(geoset, origins[probe], directions[probe], 0.1f, &dist);
            GrGeosetIntersectCylinder(geoset, origins[probe], directions[probe], 0.5f, &dist);
            IGrGeosetIntersect(IGrGeosetFromHandle(geoset), palette.data(), origins[probe],
                               directions[probe], 0, &dist);
            TArray<Coord3f> corners;
            GrGeosetCollectTriangles(geoset, origins[probe], directions[probe], 0.5f, &corners);
            FUZZ_CHECK(corners.Count() % 3 == 0);
        }
        HandleClose(HandleFrom(geoset));
    }
    FuzzUtil::DrainLog();
    return 0;
}
