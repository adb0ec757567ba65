// The seed corpora of the loader's fuzz targets (fuzz/corpus/ModelLoadFuzz
// and fuzz/corpus/CmetFuzz) are what the test writers make; with
// VH_UPDATE_GOLDEN set this test writes them.
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Model/CmetWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using MdlWriter::Bytes;

MdlWriter::Geometry Rich() {
    // The counts have to agree or the loader refuses the chunk: the group lengths 2 + 2 cover the
    // four vertices, and the transform counts 1 + 1 cover the two transform ids.
    MdlWriter::Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.groupLengths = {2, 2};
    s.groupTransformCounts = {1, 1};
    s.transformIds = {0, 1};
    MdlWriter::Geometry g;
    MdlWriter::LayeredMaterial m;
    m.layers = {MdlWriter::Layer{}, MdlWriter::Layer{0x10, -1, 0, 12, 3, 6}};
    g.layered = {m};
    g.blitSlots = 1;
    g.binary = {MdlWriter::BinaryMaterial{}};
    // The constant counts of the binary materials have to add up to the number of constants, here
    // one.
    g.binary[0].constCount = 1;
    g.binaryTextures = {{0x1, 0, 1}};
    g.constants = {{1, 2, "glowColor"}};
    g.pairs = {{3, 0}};
    g.geosets = {s};
    g.collisionLayers = {{{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    g.lights.resize(1);
    // A light animation is a 24-byte header, its key times and three colour bytes per key, here 24
    // + 4 + 3 = 31 bytes. Byte 0 names light 1, as light ids start at 1, and byte 8 is the key
    // count.
    Bytes anim(24, 0);
    anim[0] = 1;
    anim[8] = 1;
    MdlWriter::PutF32(anim, 0.5f);
    anim.resize(anim.size() + 3, 0);
    g.lightAnimCount = 1;
    g.lightAnims = anim;
    g.visTrackCount = 1;
    // One 12-byte record of little-endian words. The word at 4 is the object's type, 0 for a
    // geoset, and the word at 8 its index, so it names the single geoset.
    g.visObjects = Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // One cloud of 88 bytes, one emitter of 80 and one obstacle of 24. Byte 80 is the cloud's own
    // emitter count, which may not exceed the emitters present.
    Bytes clouds(88 + 80 + 24, 0);
    clouds[80] = 1;
    g.cloudCount = 1;
    g.emitterCount = 1;
    g.obstacleCount = 1;
    g.clouds = clouds;
    return g;
}

MdlWriter::Skeleton Skel(uint32_t key) {
    MdlWriter::Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 10, 20, 0}};
    MdlWriter::BoneTrack track;
    track.translationTimes = {0, 500};
    track.translations = {{0, 0, 0}, {1, 0, 0}};
    s.boneTracks = {track};
    s.events = {{10, 1}};
    // The last two numbers are the event range, with its end exclusive: 0 to 1 covers the one
    // event. The key differs between callers, which tells the skeletons of one input apart.
    s.sequences = {{key, 0, 1000, 0, 1}};
    s.actionPoints.resize(1);
    s.lists40 = {{1, Bytes(8, 1)}};
    s.pairs = {{1, 2, 3}};
    return s;
}

// The chunk and the model each follow a 32-bit size; the animation has none and runs to the end of
// the input. An empty chunk still writes its size of 0, so the model stays findable.
Bytes Input(const Bytes& chunk, const Bytes& model, const Bytes& anim) {
    Bytes out;
    for (const Bytes* block : {&chunk, &model}) {
        MdlWriter::Put32(out, uint32_t(block->size()));
        MdlWriter::PutBytes(out, *block);
    }
    MdlWriter::PutBytes(out, anim);
    return out;
}

std::map<std::string, Bytes> LoadSeeds() {
    MdlWriter::Camera camera{9, {{0.5f, {1, 2, 3}}}, {{0.5f, {0, 0, 0, 1}}}, {{0.25f, 7}}};
    // The 4008 table names file 0x301. In the cycle seed the animation container has such a table
    // too, naming 0x300.
    const Bytes model =
        MdlWriter::Container(2, {{4000, MdlWriter::ExpandedGeometry(Rich())},
                                 {4001, MdlWriter::ExpandedSkeleton(Skel(5))},
                                 {4005, MdlWriter::NameTable({u"a.tex"})},
                                 {4008, MdlWriter::NameTable({CMdlFakeArchive::IdPath(0x301)})},
                                 {4009, MdlWriter::CameraChunk({camera})}});
    const Bytes anim = MdlWriter::Container(2, {{4001, MdlWriter::ExpandedSkeleton(Skel(6))}});
    return {
        {"geometry-chunk", Input(MdlWriter::ExpandedGeometry(Rich()), model, anim)},
        {"skeleton-chunk", Input(MdlWriter::ExpandedSkeleton(Skel(7)), model, {})},
        {"cycle", Input({}, model,
                        MdlWriter::Container(
                            2, {{4001, MdlWriter::ExpandedSkeleton(Skel(6))},
                                {4008, MdlWriter::NameTable({CMdlFakeArchive::IdPath(0x300)})}}))},
    };
}

std::map<std::string, Bytes> CmetSeeds() {
    CmetWriter::File paths = CmetWriter::Sample();
    // The binary materials go together with their keys, which leaves a file with layered materials
    // and texture paths.
    paths.flags = 0;
    paths.binaryKeys.clear();
    paths.binary.clear();
    paths.texturePaths = {u"fx\\glow.tex", u"fx\\ring.tex"};
    // The types aimed at the operations, which the fix-up rewrites.
    CmetWriter::CWriter aliased = CmetWriter::Write(CmetWriter::Sample());
    const uint32_t types = aliased.offsetAt.at("layered0.type");
    const uint32_t ops = aliased.offsetAt.at("layered0.op");
    // The offset stored at ops counts from its own position, so the target is ops plus that value,
    // and the types' offset is the target minus types. With ops at 60 holding 40 the target is
    // 100, and types at 50 gets 50. Only the low 16 bits are read, which is enough while the
    // offset is below 65536.
    aliased.Set32(types, ops + (aliased.out[ops] | aliased.out[ops + 1] << 8) - types);
    return {
        {"aliased", aliased.out},
        {"sample", CmetWriter::Write(CmetWriter::Sample()).out},
        {"paths", CmetWriter::Write(paths).out},
        {"empty", CmetWriter::Write(CmetWriter::File{}).out},
    };
}

TEST(MdlLoadSeeds, CorporaAreTheWritersOutput) {
    // A change to the writers or to the builders above changes these bytes, and the stored corpora
    // then have to be written again.
    FuzzCorpusCheckSeeds("ModelLoadFuzz", LoadSeeds());
    FuzzCorpusCheckSeeds("CmetFuzz", CmetSeeds());
}

}  // namespace
