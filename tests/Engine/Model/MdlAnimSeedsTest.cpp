// The seed corpus of the animation fuzz target (fuzz/corpus/ModelAnimFuzz)
// is what the test writer makes; with VH_UPDATE_GOLDEN set this test
// writes it.
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using MdlWriter::Bytes;

// A chain of four bones: the second turns, the third is a billboard owning
// the action point, the fourth goes back two levels; two sequences with a
// sound event and a spawn, a deformer record on bone 2.
MdlWriter::Skeleton MdlAnimSeedSkeleton() {
    using namespace MdlWriter;
    Skeleton s;
    const uint32_t flags[4] = {0, 0, 0x80000000u | 0x100, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        BoneTrack t;
        const float base[3] = {float(i), 0, 0};
        std::memcpy(t.head.data(), base, 12);
        std::memcpy(t.head.data() + 12, &flags[i], 4);
        t.translationTimes = {0, 50000};
        t.translations = {{0, 0, 0}, {1, 2, 3}};
        if (i == 1) {
            t.rotationTimes = {0, 25000, 50000};
            t.rotations = {{30000, 32768, 32768}, {32768, 32768, 32768}, {36000, 32000, 1}};
        }
        s.boneTracks.push_back(t);
    }
    std::array<uint8_t, 24> point{};
    point[0] = 0x51;
    s.actionPoints = {point};
    s.attachKey = 0x51;
    s.sequences = {{1, 0, 50000}, {2, 10000, 40000}};
    s.sequences[1].value14 = 5000;
    s.soundEffects = {{1000, 2}};
    s.pairs = {{20000, 0, 0}};
    s.records4000 = {{Bytes{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2}}};
    return s;
}

Bytes MdlAnimSeedInput(const Bytes& skeleton, const Bytes& ops) {
    Bytes out;
    MdlWriter::Put32(out, uint32_t(skeleton.size()));
    MdlWriter::PutBytes(out, skeleton);
    MdlWriter::PutBytes(out, ops);
    return out;
}

TEST(MdlAnimSeeds, CorpusIsTheWritersOutput) {
    const Bytes skeleton = MdlWriter::ExpandedSkeleton(MdlAnimSeedSkeleton());
    // play key 2, deformer key 2, advance, animate, blend, animate, loop past the end.
    const Bytes ops = {0, 2,   0, 0, 0,  0, 3,   2, 0, 0,  0, 150,  0,    6, 0x10, 0, 7, 100, 0,
                       0, 128, 2, 1, 10, 7, 200, 0, 0, 64, 6, 0xFF, 0xFF, 7, 0,    0, 0, 255};
    FuzzCorpusCheckSeeds("ModelAnimFuzz", {{"chain", MdlAnimSeedInput(skeleton, ops)},
                                           {"no-skeleton", MdlAnimSeedInput({38, 0, 0}, ops)}});
}

}  // namespace
