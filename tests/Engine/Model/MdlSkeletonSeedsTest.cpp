// The seed corpus of the skeleton expansion's fuzz target
// (fuzz/corpus/ModelSkeletonFuzz) is what the test writer makes; with
// VH_UPDATE_GOLDEN set this test writes it.
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using MdlWriter::Bytes;

std::u16string SeedId(uint32_t fileId) {
    return CMdlFakeArchive::IdPath(fileId);
}

// [u32 n][3001][u32 m][3005][u32 k][file 0x201][file 0x202]
Bytes Input(const Bytes& skeleton, const Bytes& list, const Bytes& fileA, const Bytes& fileB) {
    Bytes out;
    for (const Bytes* block : {&skeleton, &list, &fileA}) {
        MdlWriter::Put32(out, uint32_t(block->size()));
        MdlWriter::PutBytes(out, *block);
    }
    // No length goes before the last file: it takes whatever is left of the input, so an empty one
    // adds no bytes.
    MdlWriter::PutBytes(out, fileB);
    return out;
}

// Makes one bone track and, for each key, one event and one sequence whose event range holds just
// that event. Keys {3, 8} give sequence 3 the range 0 to 1 and sequence 8 the range 1 to 2, end
// not included. The ranges are bytes, so the key list has to stay below 256.
MdlWriter::Skeleton Animated(std::vector<uint32_t> keys) {
    MdlWriter::Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    MdlWriter::BoneTrack track;
    track.translationTimes = {0, 500};
    track.translations = {{0, 0, 0}, {1, 0, 0}};
    track.rotationTimes = {0, 250, 500};
    // The third word falls from 32768 to 1, a step too large for the two-byte form of the signed
    // code, which ends at 8191.
    track.rotations = {{30000, 32768, 32768}, {32768, 32768, 32768}, {36000, 32000, 1}};
    track.scaleTimes = {0};
    track.scales = {{1, 1, 1}};
    s.boneTracks = {track};
    for (uint32_t key : keys) {
        uint8_t first = uint8_t(s.events.size());
        s.events.push_back({key, uint8_t(key)});
        s.sequences.push_back({key, 0, 1000, first, uint8_t(first + 1)});
    }
    return s;
}

// Animation files carry the skeleton in expanded form, while the model's own block is compressed.
// An empty list leaves chunk 3005 out altogether.
Bytes SeedAnimFile(const MdlWriter::Skeleton& s, const std::vector<std::u16string>& list) {
    std::vector<std::pair<uint32_t, Bytes>> chunks = {{4001, MdlWriter::ExpandedSkeleton(s)}};
    if (!list.empty())
        chunks.push_back({3005, MdlWriter::AnimList(list)});
    return MdlWriter::Container(2, chunks);
}

std::map<std::string, Bytes> SkeletonSeeds() {
    MdlWriter::Skeleton full = Animated({3, 8});
    full.actionPoints.resize(1);
    // The sequences are 3 and 8, so the first two effects come in the reverse of sequence order,
    // and key 99 has no sequence.
    full.soundEffects = {{10, 8}, {-4, 3}, {0, 0xD3BDF2C9}, {1, 99}};
    full.soundKeys = {{}};
    full.lists40 = {{1, Bytes(8, 1)}};
    full.lists1000 = {{2, Bytes(20, 2)}};
    full.lists2000 = {{3, Bytes(5, 3)}};
    full.secondaryTracks.resize(1);
    full.secondaryTracks[0].timesA = {4};
    full.secondaryTracks[0].valuesA = {{1, 2, 3}};
    full.pairs = {{1, 2, 3}};
    full.transformSets = {{Bytes(12, 0), {1}}};
    full.records4000 = {{Bytes(16, 0), {5}}};

    const Bytes model = MdlWriter::CompressedSkeleton(Animated({5}));
    // In "combined", file 0x201 repeats the model's key 5 and names 0x202, which the model names
    // too. In "cycle", 0x201 names itself and 0x202 names 0x201 back, so a walk that forgot its
    // visited files would not end.
    return {
        {"every-block", Input(MdlWriter::CompressedSkeleton(full), {}, {}, {})},
        {"combined",
         Input(model, MdlWriter::AnimList({SeedId(0x201), SeedId(0x202)}),
               SeedAnimFile(Animated({5, 6}), {SeedId(0x202)}), SeedAnimFile(Animated({7}), {}))},
        {"cycle", Input(model, MdlWriter::AnimList({SeedId(0x201)}),
                        SeedAnimFile(Animated({6}), {SeedId(0x200), SeedId(0x201), SeedId(0x202)}),
                        SeedAnimFile(Animated({7}), {SeedId(0x201)}))},
        {"empty-block", Input({38, 0, 0, 0}, {}, {}, {})},
    };
}

TEST(MdlSkeletonSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("ModelSkeletonFuzz", SkeletonSeeds());
}

}  // namespace
