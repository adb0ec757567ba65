// The combining fuzz target's input (fuzz/MdlCombineFuzz.cpp), its run and
// its seeds: [u32 n][n bytes: the expanded geometry chunk of one part][the
// rest: another part's], combined under a fixed composited skeleton. Free
// of the test framework, so that the fuzz target and the seed test share it.
#pragma once

#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Combines the parts that load; true when what was written holds together:
// every index inside its geoset, every group word inside its groups, every
// matrix index inside the matrices.
inline bool MdlCombineFuzzRun(const uint8_t* data, size_t size) {
    const MdlWriter::Bytes skelBytes = MdlWriter::ExpandedSkeleton([] {
        MdlWriter::Skeleton s = MdlWriter::PartSkeleton({0, 1, 2, 1, 1});
        s.actionPoints = {MdlWriter::ActionPoint(0xAA, {0, 0, 5}, 3, 1)};
        return s;
    }());
    CModelSkel skel(u"figure.mdl");
    if (ModelLoadSkeletonChunk(&skel, skelBytes.data(), uint32_t(skelBytes.size())))
        return false;
    uint32_t first = 0;
    if (size >= 4)
        std::memcpy(&first, data, 4);
    data += size >= 4 ? 4 : size;
    size -= size >= 4 ? 4 : size;
    const size_t split = first < size ? first : size;
    const std::pair<const uint8_t*, size_t> chunks[2] = {{data, split},
                                                         {data + split, size - split}};
    std::vector<std::unique_ptr<CModelGeom>> parts;
    std::vector<CModelGeom*> inputs;
    for (const auto& [bytes, count] : chunks) {
        auto geom = std::make_unique<CModelGeom>(parts.empty() ? u"parts/a.mdl" : u"parts/b.mdl");
        geom->m_texturePaths.Add(u"skin.tex", 8);
        geom->m_materialPaths.Add(u"skin.cmat", 9);
        if (ModelLoadGeometryChunk(geom.get(), bytes, uint32_t(count)) == MDL_LOAD_OK) {
            inputs.push_back(geom.get());
            parts.push_back(std::move(geom));
        }
    }
    CModelGeom target(u"");
    std::vector<uint32_t> results(inputs.size() + 1);
    const HGrTexture blits[MDLTEX_BLIT_IDS] = {};
    IMdlCombine(&target, uint32_t(inputs.size()), inputs.data(), &skel, blits, results.data());
    uint32_t matrices = 0;
    for (uint32_t b = 0; b < skel.m_boneTracks.count; ++b)
        matrices += !(MdlGet32(skel.m_boneTrackHeads.Ptr() + 16 * b + 12) & 0x10000000);
    const uint8_t* bytes = target.m_geosetBytes.Ptr();
    for (const MdlGeoset& s : target.m_geosets) {
        const uint32_t lists[3] = {s.indices, s.firstLevel, s.secondLevel};
        const uint32_t counts[3] = {s.head.indexCount, s.head.firstLevelIndexCount,
                                    s.head.secondLevelIndexCount};
        for (unsigned level = 0; level < 3; ++level)
            for (uint32_t k = 0; k < counts[level]; ++k)
                if (MdlGet16(bytes + lists[level] + 2 * k) >= s.head.vertexCount)
                    return false;
        for (uint32_t v = 0; v < s.head.vertexCount; ++v)
            if (MdlGet32(bytes + s.vertices + s.stride * v + 12) >= s.head.groupCount)
                return false;
        for (uint32_t k = 0; k < s.head.transformIdCount; ++k)
            if (MdlGet32(bytes + s.transformIds + 4 * k) >= matrices)
                return false;
    }
    return target.m_emitterCloud.Count() == target.m_emitterCount;
}

inline std::vector<uint8_t> MdlCombineFuzzInput(const MdlWriter::Geometry& a,
                                                const MdlWriter::Geometry& b) {
    const MdlWriter::Bytes first = MdlWriter::ExpandedGeometry(a);
    MdlWriter::Bytes out;
    MdlWriter::Put32(out, uint32_t(first.size()));
    MdlWriter::PutBytes(out, first);
    MdlWriter::PutBytes(out, MdlWriter::ExpandedGeometry(b));
    return out;
}

// A body and a glove meeting at a seam; the glove again with its seam
// entries out of order.
inline std::map<std::string, std::vector<uint8_t>> MdlCombineFuzzSeeds() {
    using namespace MdlWriter;
    Geoset body =
        PartGeoset({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                   {0, 1, 2, 2, 1, 3}, {2, 2}, {1, 1}, {0, 1});
    body.seams = {{2, 10, 1}, {3, 11, 1}};
    Geoset glove =
        PartGeoset({{0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}},
                   {{0, 1}, {1, 1}, {0, 1.5f}, {1, 1.5f}}, {0, 1, 2, 2, 1, 3}, {4}, {1}, {2});
    glove.seams = {{0, 10, 1}, {1, 11, 1}};
    Geometry cloudy = PartGeometry({glove});
    cloudy.clouds.assign(88 + 80, 0);
    cloudy.clouds[16 + 3] = 0x3F;  // scale 0.5
    cloudy.clouds[80] = 1;         // one emitter, on transform 0
    cloudy.cloudCount = 1;
    cloudy.emitterCount = 1;
    Geoset disordered = glove;
    disordered.seams = {{1, 11, 1}, {0, 10, 1}};
    return {
        {"body-glove", MdlCombineFuzzInput(PartGeometry({body}), PartGeometry({glove}))},
        {"body-cloud", MdlCombineFuzzInput(PartGeometry({body}), cloudy)},
        {"bad-seams", MdlCombineFuzzInput(PartGeometry({body}), PartGeometry({disordered}))},
    };
}
