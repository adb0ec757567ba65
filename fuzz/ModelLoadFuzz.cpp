// libFuzzer target: the model loader over in-memory files. The first block
// is fed to the geometry and skeleton chunk readers as it is; the model
// file 0x300 (its expanded stream from the second block) and an animation
// file 0x301 (the rest) are loaded through the record cache, the model's
// cameras on demand. Whatever the bytes: no assertion, every file closed,
// and what a record holds after a load is in range for the code that
// follows its indices (sequences playable by the tracks among them).
//
// Input: [u32 n][n bytes of a chunk][u32 m][m bytes of 0x300][the rest: 0x301].
#include "fuzz/FuzzUtil.h"

#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"

#include <memory>
#include <vector>

namespace {

uint32_t NoExpansion(uint32_t, uint32_t, const void*) {
    return 0;
}

void CheckGeometry(const CModelGeom& g) {
    const uint32_t materials = g.m_layeredMtls.Count() + g.m_binaryMtls.Count();
    for (const MdlGeoset& s : g.m_geosets) {
        FUZZ_CHECK(s.head.materialIndex < materials);
        const uint32_t counts[3] = {s.head.indexCount, s.head.firstLevelIndexCount,
                                    s.head.secondLevelIndexCount};
        const uint32_t lists[3] = {s.indices, s.firstLevel, s.secondLevel};
        for (unsigned level = 0; level < 3; ++level) {
            FUZZ_CHECK(uint64_t(lists[level]) + 2 * uint64_t(counts[level]) <=
                       g.m_geosetBytes.Count());
            for (uint32_t k = 0; k < counts[level]; ++k)
                FUZZ_CHECK(MdlGet16(g.m_geosetBytes.Ptr() + lists[level] + 2 * k) <
                           s.head.vertexCount);
        }
    }
    for (const MdlLayeredMtl& m : g.m_layeredMtls)
        FUZZ_CHECK(m.firstLayer + m.shaderCount <= g.m_layers.Count());
    for (const MdlBinaryMtl& m : g.m_binaryMtls)
        FUZZ_CHECK(m.firstConst <= m.endConst && m.endConst <= g.m_binaryConsts.Count());
    FUZZ_CHECK(g.m_emitterCloud.Count() == g.m_emitterCount);
    FUZZ_CHECK(g.m_transformCount <= 256);
}

void CheckSkeleton(const CModelSkel& s) {
    const MdlSeqEntry* previous = nullptr;
    for (const MdlSeqEntry& q : s.m_sequences) {
        FUZZ_CHECK(q.skelIndex <= s.m_animFileNames.Count());
        // What the tracks rely on: a tick range, a loop span that is never
        // empty, keys in order for the lookup.
        FUZZ_CHECK(q.startTick <= q.endTick && q.endTick <= 0x7FFFFFFFu);
        FUZZ_CHECK(!q.value15 || q.value15 < q.endTick - q.startTick);
        FUZZ_CHECK(!previous || previous->key <= q.key);
        previous = &q;
        if (q.eventCount)
            FUZZ_CHECK(q.firstEvent >= s.m_events.Ptr() &&
                       q.firstEvent + q.eventCount <= s.m_events.Ptr() + s.m_events.Count());
    }
    FUZZ_CHECK(s.m_animSkels.Count() == 0 || s.m_animSkels.Count() == s.m_animFileNames.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const std::vector<uint8_t> chunk = input.Block(input.U32());
    const std::vector<uint8_t> model = input.Block(input.U32());
    const std::vector<uint8_t> anim = input.Rest();
    {
        auto geom = std::make_unique<CModelGeom>(u"chunk");
        if (!ModelLoadGeometryChunk(geom.get(), chunk.data(), uint32_t(chunk.size())))
            CheckGeometry(*geom);
        auto skel = std::make_unique<CModelSkel>(u"chunk");
        if (!ModelLoadSkeletonChunk(skel.get(), chunk.data(), uint32_t(chunk.size())))
            CheckSkeleton(*skel);
    }
    {
        CMdlFakeArchive files;
        ModelSetExpandProc(NoExpansion);
        files.Put(0x300, MDL_STREAM_EXPANDED, model);
        files.Put(0x301, MDL_STREAM_EXPANDED, anim);
        const std::u16string name = CMdlFakeArchive::IdPath(0x300);
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        ModelFileLoad(name.c_str(), &geom, &skel);
        FUZZ_CHECK(geom && skel && !skel->m_loading);
        CheckGeometry(*geom);
        CheckSkeleton(*skel);
        ModelGetCameras(skel);
        FUZZ_CHECK(files.OpenCount() == 0);
        ModelFileCacheClear();
        ModelSetExpandProc(nullptr);
    }
    return 0;
}
