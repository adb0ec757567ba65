// libFuzzer target: a model instance animated from a skeleton chunk of the
// input on the recording device: sequences played by key and by index,
// blends, deformers, tracks advanced, the pose and ModelAnimate with its
// children, driven by the rest of the input. The skeleton decides the bone
// hierarchy, the action points, lights, sequences, sound and spawn events
// and deformer records that the walk follows. Whatever the bytes: no
// assertion, the world stack back at its level after every frame, the
// deformer list sorted, tracks inside their sequences.
//
// Input: [u32 n][n bytes of 4001][the rest: operations, one byte each with
// its arguments].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlView.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> ModelAnimFuzzFile(const std::vector<uint8_t>& skeleton) {
    using namespace MdlWriter;
    const Geometry g = OneTriangleGeometry(3);
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, skeleton},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})},
                                     {MDL_CHUNK_SOUND_PATHS, NameTable({u"s.wav"})},
                                     {MDL_CHUNK_SKELETON_NAMES, NameTable({u"anim.mdl"})}});
}

void ModelAnimFuzzCheck(const CModel* m) {
    for (uint32_t i = 1; i < m->m_deformers.Count(); ++i)
        FUZZ_CHECK(m->m_deformers[i - 1].bone <= m->m_deformers[i].bone);
    const MdlTrack& t = m->m_primary;
    if (t.seq && !(t.flags & MODEL_SEQ_FROZEN) && t.seq->startTick != t.seq->endTick)
        FUZZ_CHECK(t.time >= int32_t(t.seq->startTick) && t.time <= int32_t(t.seq->endTick));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    static HGrDevice device = [] {
        recorder.traceCalls = false;
        return GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    }();
    (void)device;
    FuzzUtil::CInput input(data, size);
    const std::vector<uint8_t> skeleton = input.Block(input.U32());
    {
        CSndCallLog sounds;
        CMdlFakeArchive files;
        files.PutPath(u"anim.mdl", ModelAnimFuzzFile(skeleton));
        MdlViewSetCurrent({0, 0, 0}, {0, 1, 0});
        const Coord3f at{};
        HModel model = ModelCreate(u"anim.mdl", &at, 0, nullptr);
        CModel* m = MdlModelFromHandle(model);
        TArray<HGrModel> list;
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        for (unsigned ops = 0; input.Left() && ops < 64; ++ops) {
            switch (input.U8() % 8) {
                case 0: {
                    const uint32_t key = input.U32();
                    MdlPlaySequence(model, key, input.U8() & 0x1F);
                    break;
                }
                case 1:
                    if (m->m_skel->m_sequences.Count())
                        ModelPlaySequenceIndex(model, input.U8() % m->m_skel->m_sequences.Count(),
                                               input.U8() & 0x1F);
                    break;
                case 2:
                    if (m->m_skel->m_sequences.Count())
                        ModelBlendSequence(model, input.U8() % m->m_skel->m_sequences.Count(),
                                           input.U8() * 0.01f, 1, 0.25f, 0.25f, 0.5f);
                    break;
                case 3: {
                    const uint32_t key = input.U32();
                    ModelPlayDeformer(model, key, input.U8() / 200.0f, input.U8() & 0x1F);
                    break;
                }
                case 4: {
                    const uint32_t key = input.U32();
                    ModelSetDeformerPosition(model, key, input.U8() / 200.0f);
                    break;
                }
                case 5:
                    ModelStopDeformer(model, input.U32());
                    break;
                case 6:
                    MdlAdvanceTracks(m, int32_t(input.U16()) * 10);
                    break;
                default:
                    list.SetCount(0);
                    MdlAnimate(model, input.U16() * 1e-4f, &list, input.U8() & 0x1F);
                    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
                    if (m->m_grModel && m->m_primary.seq && (m->m_state & MDL_STATE_CONTENT))
                        MdlPose(m, input.U8() / 255.0f);
                    FUZZ_CHECK(std::memcmp(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m, identity.m,
                                           sizeof(identity.m)) == 0);
                    break;
            }
            ModelAnimFuzzCheck(m);
        }
        HandleClose(HandleFrom(model));
        ModelFileCacheClear();
        MdlTexShutdown();
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    }
    FuzzUtil::DrainLog();
    return 0;
}
