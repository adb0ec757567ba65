// Sequences of writer-made models: lookup with the fallback table, the
// crossfade rules, seam smoothing, looping and play-once with their sound
// events, explicit blends, deformers, spawn events, the queries, and the
// loader's refusal of sequences a track could not play.
#include "Engine/Model/MdlSequence.h"

#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInterface.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// Ties models together at one action point: the shared skeleton's point carries this key, spawned
// files name it as their attachKey, and the link tests pass it to ModelLink.
constexpr uint32_t MDLSEQ_POINT_KEY = 0x51;

// Sequences by index: 0 key 1 [0, 100000) looping at its start; 1 key 2
// [100000, 150000) with sound events 10000 and 40000 into it; 2 key 3
// [200000, 210000); 3 key 5 [300000, 400000) looping from 320000.
Skeleton MdlSeqSkeleton() {
    Skeleton s;
    // The single bone matters to the deformer test, whose record naming bone 7 must be out of
    // range.
    BoneTrack bone;
    bone.translationTimes = {0, 400000};
    bone.translations = {{0, 0, 0}, {400, 0, 0}};
    s.boneTracks = {bone};
    // Keys must ascend, since the loader refuses an unsorted list. Here the key is the index plus
    // one, but the looping sequence added below has key 5 at index 3, so a test that mixes up key
    // and index shows it.
    s.sequences = {{1, 0, 100000}, {2, 100000, 150000}, {3, 200000, 210000}};
    Sequence looping{5, 300000, 400000};
    // The loop offset counts from the sequence's start: 300000 + 20000 gives the restart at
    // 320000.
    looping.value14 = 20000;
    s.sequences.push_back(looping);
    // The times count from the sequence's start, so on the track of key 2 they fall at 110000 and
    // 140000.
    SoundEffect early{10000, 2}, late{40000, 2};
    // This value comes back as "last 500" in the logged sound call.
    early.value2 = late.value2 = 500;
    early.a = 3;  // x of the event position
    s.soundEffects = {early, late};
    // The rest of the point's 24 bytes stay zero; only the key in the first four is set.
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &MDLSEQ_POINT_KEY, 4);
    s.actionPoints = {point};
    return s;
}

// Wraps the skeleton in a loadable file with one triangle, one texture name and one sound name.
// The names are the models that spawn events refer to by index; without them the chunk is left out
// altogether.
Bytes MdlSeqFile(const Skeleton& s, const std::vector<std::u16string>& names = {}) {
    const Geometry g = OneTriangleGeometry();
    std::vector<std::pair<uint32_t, Bytes>> chunks = {
        {MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
        {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
        {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})},
        {MDL_CHUNK_SOUND_PATHS, NameTable({u"step.wav"})}};
    if (!names.empty())
        chunks.push_back({MDL_CHUNK_SKELETON_NAMES, NameTable(names)});
    return Container(MDL_RIFF_TYPE, chunks);
}

class MdlSequenceTest : public CGrRecordedDeviceTest {
protected:
    // Models are closed before the file cache and textures are dropped, and the device goes last.
    // The fallback table outlives a model, so it is cleared here or the next test's lookups would
    // use it.
    void TearDown() override {
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
        ModelFileCacheClear();
        MdlTexShutdown();
        MdlClearSequenceFallbacks();
        CGrRecordedDeviceTest::TearDown();
    }
    // Builds a file under the given name and places its model at x = 100, which shows whether
    // event positions go through the placement. The handle is kept for TearDown to close. Two
    // models in one test need different names.
    CModel* Create(const Skeleton& s, const char16_t* name = u"seq.mdl") {
        m_files.PutPath(name, MdlSeqFile(s));
        const Coord3f at{100, 0, 0};
        HModel model = ModelCreate(name, &at, 0, nullptr);
        m_models.push_back(model);
        // Drained here so that later line counts cover only what the test itself causes.
        m_log.DrainText();  // the build's missing texture
        return MdlModelFromHandle(model);
    }
    // Finds the handle again by comparing models, for the calls that take a handle; null if the
    // model was not put in m_models.
    HModel Handle(const CModel* m) const {
        for (HModel model : m_models)
            if (MdlModelFromHandle(model) == m)
                return model;
        return nullptr;
    }
    // The position in the skeleton's own array, so the entry must belong to this model. 99 stands
    // for no sequence and can't match one of the four indices.
    static uint32_t Index(const CModel* m, const MdlSeqEntry* seq) {
        return seq ? uint32_t(seq - m->m_skel->m_sequences.Ptr()) : 99;
    }
    // Counts the 3D sounds since the last call and resets the count. Only the paths are cleared;
    // the call texts stay for Take.
    size_t Played() {
        const size_t n = m_sounds.paths3d.size();
        m_sounds.paths3d.clear();
        return n;
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    CSndCallLog m_sounds;
    std::vector<HModel> m_models;
};

TEST_F(MdlSequenceTest, FindByKeyThroughFallbacks) {
    CModel* m = Create(MdlSeqSkeleton());
    EXPECT_EQ(Index(m, MdlFindSequence(m->m_skel, 2)), 1u);
    EXPECT_EQ(Index(m, MdlFindSequence(m->m_skel, 9)), 0u);  // no key, no table
    // Each pair is a missing key and its substitute. 11 leads to 12, which the skeleton lacks;
    // although 12 has its own pair to 5, the lookup stops there and takes sequence 0.
    const uint32_t pairs[][2] = {{9, 3}, {10, 0xFFFFFFFF}, {11, 12}, {12, 5}};
    ModelSetSequenceFallbacks(4, pairs);
    EXPECT_EQ(Index(m, MdlFindSequence(m->m_skel, 9)), 2u);
    EXPECT_EQ(Index(m, MdlFindSequence(m->m_skel, 10)), 0u);
    EXPECT_EQ(Index(m, MdlFindSequence(m->m_skel, 11)), 0u);  // fallbacks are not followed
    MdlPlaySequence(Handle(m), 9, 0);
    EXPECT_EQ(Index(m, m->m_primary.seq), 2u);

    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(Handle(m), 3, &count, &first);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, 2u);
    // For an absent key, first is where the key would stand: after key 3 at index 2 and before key
    // 5 at index 3.
    ModelGetSequenceRange(Handle(m), 4, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 3u);
    TArray<uint32_t> keys;
    ModelGetSequenceKeys(Handle(m), &keys);
    ASSERT_EQ(keys.Count(), 4u);
    EXPECT_EQ(keys[3], 5u);
    ModelSequenceInfo info{};
    // 7 is past the four sequences, so one line is logged and sequence 0 is described. Its 100000
    // ticks make a duration of 1, which gives the scale for times in seconds.
    ModelGetSequenceInfo(Handle(m), 7, &info);
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_EQ(info.key, 1u);
    EXPECT_FLOAT_EQ(info.duration, 1);
}

// The returned weight is the secondary's share. It falls in a line over 20000 ticks: after 5000 it
// is 1 - 5000/20000 = 0.75.
TEST_F(MdlSequenceTest, CrossfadeRules) {
    CModel* m = Create(MdlSeqSkeleton());
    MdlPlaySequence(Handle(m), 2, 0);
    EXPECT_EQ(Index(m, m->m_secondary.seq), 0u);
    EXPECT_EQ(m->m_blendTime, MDL_CROSSFADE_TICKS);
    EXPECT_FLOAT_EQ(MdlAdvanceTracks(m, 5000), 0.75f);
    // The old sequence still weighs 0.75: a new primary keeps it as secondary.
    MdlPlaySequence(Handle(m), 3, 0);
    EXPECT_EQ(Index(m, m->m_primary.seq), 2u);
    EXPECT_EQ(Index(m, m->m_secondary.seq), 0u);
    // The second play did not restart the fade: 5000 + 10000 ticks have passed, so 1 - 15000/20000
    // = 0.25. At that weight the next play replaces the secondary and starts a new fade.
    EXPECT_FLOAT_EQ(MdlAdvanceTracks(m, 10000), 0.25f);
    MdlPlaySequence(Handle(m), 2, 0);
    EXPECT_EQ(Index(m, m->m_secondary.seq), 2u);
    EXPECT_EQ(m->m_blendElapsed, 0);
    MdlAdvanceTracks(m, 30000);  // the crossfade ends
    EXPECT_EQ(m->m_blendTime, 0);
    // Already primary: 0x10 keeps the time, without it the sequence restarts
    // and fades from itself.
    const int32_t time = m->m_primary.time;
    MdlPlaySequence(Handle(m), 2, MODEL_SEQ_KEEP_TIME | MODEL_SEQ_ONCE);
    EXPECT_EQ(m->m_primary.time, time);
    EXPECT_EQ(m->m_primary.flags, MODEL_SEQ_KEEP_TIME | MODEL_SEQ_ONCE);
    // Starting from the end puts the primary at 150000, while the same sequence goes on as
    // secondary from the time it had.
    MdlPlaySequence(Handle(m), 2, MODEL_SEQ_FROM_END);
    EXPECT_EQ(m->m_primary.time, 150000);
    EXPECT_EQ(m->m_secondary.seq, m->m_primary.seq);
    EXPECT_EQ(m->m_secondary.time, time);
    MdlPlaySequence(Handle(m), 1, MODEL_SEQ_NO_CROSSFADE);
    EXPECT_EQ(m->m_blendTime, 0);
    // Time 100 is right beside the loop's start, where the seam test gets nearly a half, yet the
    // weight here must be exactly 0.
    EXPECT_EQ(MdlAdvanceTracks(m, 100), 0);
}

// Within 10000 ticks of the seam the weight is 0.5 * (1 - distance/10000), and the secondary sits
// at the opposite end. At 95000 the distance is 5000, giving 0.25 with the secondary at 0.
TEST_F(MdlSequenceTest, LoopSeamBlendsWithTheOtherEnd) {
    CModel* m = Create(MdlSeqSkeleton());  // sequence 0 plays from 0, loop offset 0
    struct Step {
        int32_t dt;
        float weight;
        // -1 skips the check, as the secondary's time has no effect at weight 0.
        int32_t secondaryTime;
    } steps[] = {{0, 0.5f, 100000}, {5000, 0.25f, 100000}, {10000, 0, -1},
                 {80000, 0.25f, 0}, {4000, 0.45f, 0},      {2000, 0.45f, 100000}};
    // The steps add up: 0, 5000, 15000, 95000, 99000, then 101000, which wraps to 1000. Both sides
    // of the seam at distance 1000 give 0.45, so the weight does not jump.
    for (const Step& step : steps) {
        const float w = MdlAdvanceTracks(m, step.dt);
        EXPECT_NEAR(w, step.weight, 1e-6) << m->m_primary.time;
        if (step.secondaryTime >= 0) {
            EXPECT_EQ(m->m_secondary.time, step.secondaryTime) << m->m_primary.time;
        }
    }
    // A loop offset turns the smoothing off; the loop restarts at its offset.
    MdlPlaySequence(Handle(m), 5, MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_FROM_END);
    // The start at 400000 is already the end, so even a step of 0 wraps to the offset.
    MdlAdvanceTracks(m, 0);
    EXPECT_EQ(m->m_primary.time, 320000);
    MdlAdvanceTracks(m, 75000);
    // 395000 + 15000 passes the end by 10000, which carries over from the offset: 320000 + 10000 =
    // 330000.
    EXPECT_EQ(MdlAdvanceTracks(m, 15000), 0);
    EXPECT_EQ(m->m_primary.time, 330000);
}

TEST_F(MdlSequenceTest, LoopAndPlayOnceFireTheirSoundEvents) {
    CModel* m = Create(MdlSeqSkeleton());
    MdlPlaySequence(Handle(m), 2, MODEL_SEQ_NO_CROSSFADE);
    // Reaches 135000, past the event at 110000 but short of the one at 140000.
    MdlAdvanceTracks(m, 35000);
    EXPECT_EQ(Played(), 1u);
    ASSERT_EQ(m->m_eventSounds.Count(), 1u);
    // The stored position is still local; the placement shows only in the logged call below.
    EXPECT_EQ(m->m_eventSounds[0].local.x, 3);
    EXPECT_TRUE(m->m_state & MDL_STATE_SOUNDS_PLAYING);
    // A wrap fires the rest of the pass and the start of the next at once.
    MdlAdvanceTracks(m, 30000);
    EXPECT_EQ(m->m_primary.time, 115000);
    EXPECT_EQ(Played(), 2u);

    MdlPlaySequence(Handle(m), 2, MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_ONCE);
    MdlAdvanceTracks(m, 0);
    // A step of many lengths stops at the end and fires both events once, not once per length. The
    // next step finds the track at its end and fires nothing.
    MdlAdvanceTracks(m, 1000000);
    EXPECT_EQ(Played(), 2u);
    EXPECT_EQ(m->m_primary.time, 150000);
    MdlAdvanceTracks(m, 1000000);
    EXPECT_EQ(Played(), 0u);
    EXPECT_EQ(m->m_primary.time, 150000);
    // The position goes through the placement matrix.
    const std::vector<std::string> calls = m_sounds.Take();
    bool placed = false;
    // 103 is the event's x of 3 plus the model's 100.
    for (const std::string& call : calls)
        placed |= call.find("Play3d #0 103 0 0 flags 2049 last 500") != std::string::npos;
    EXPECT_TRUE(placed) << calls.front();
}

TEST_F(MdlSequenceTest, ExplicitBlendRampsAndEnds) {
    CModel* m = Create(MdlSeqSkeleton());
    MdlPlaySequence(Handle(m), 2, MODEL_SEQ_NO_CROSSFADE);
    // Unlike MdlPlaySequence this takes an index, not a key: 2 is [200000, 210000). The start of
    // 0.05 seconds is 5000 ticks in, hence 205000. The blend lasts one second, with ramps of 0.2
    // seconds at both ends and a peak of 0.8.
    ModelBlendSequence(Handle(m), 2, 0.05f, 1, 0.2f, 0.2f, 0.8f);
    EXPECT_TRUE(m->m_state & MDL_STATE_EXPLICIT_BLEND);
    EXPECT_EQ(m->m_secondary.time, 205000);  // clamped to the end
    // Halfway up the 20000-tick ramp: 0.8 * 10000/20000 = 0.4.
    EXPECT_NEAR(MdlAdvanceTracks(m, 10000), 0.4f, 1e-6);
    ModelBlendSequence(Handle(m), 0, 0, 1, 0, 0, 1);  // ignored while one runs
    EXPECT_EQ(Index(m, m->m_secondary.seq), 2u);
    EXPECT_NEAR(MdlAdvanceTracks(m, 50000), 0.8f, 1e-6);
    // 90000 of 100000 ticks have passed, so half of the closing ramp is left, again 0.4. The next
    // step passes the end and clears the state.
    EXPECT_NEAR(MdlAdvanceTracks(m, 30000), 0.4f, 1e-6);
    EXPECT_EQ(MdlAdvanceTracks(m, 20000), 0);
    EXPECT_FALSE(m->m_state & MDL_STATE_EXPLICIT_BLEND);
}

TEST_F(MdlSequenceTest, DeformersPlayPositionStopAndFinish) {
    Skeleton s = MdlSeqSkeleton();
    CountedRecord bones, broken;
    bones.head = Bytes(16, 0);
    // The key in a record's head is the same one that names the sequence the deformer plays.
    bones.head[4] = 2;  // key 2, sub-index 0
    bones.values = {1};
    broken.head = Bytes(16, 0);
    broken.head[4] = 3;
    broken.values = {1, 7};  // bone 7 is past the skeleton's one bone
    s.records4000 = {bones, broken};
    CModel* m = Create(s);
    // The weight of 2.5 is held to 1, as checked below.
    ModelPlayDeformer(Handle(m), 2, 2.5f, 0);
    ASSERT_EQ(m->m_deformers.Count(), 1u);
    EXPECT_EQ(m->m_deformers[0].bone, 0u);
    EXPECT_EQ(m->m_deformers[0].weight, 1);
    // The position is a fraction of the sequence: 100000 + 0.5 * 50000 = 125000.
    ModelSetDeformerPosition(Handle(m), 2, 0.5f);
    EXPECT_EQ(m->m_deformers[0].track.time, 125000);
    ModelStopDeformer(Handle(m), 2);
    EXPECT_EQ(m->m_deformers.Count(), 0u);

    // The bad bone costs one log line, but the deformer still plays. Having reached its end, it
    // stays for that step, so the final pose can be used, and goes at the next one.
    ModelPlayDeformer(Handle(m), 3, 0.5f, MODEL_SEQ_ONCE);
    EXPECT_EQ(m->m_deformers.Count(), 1u);
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    MdlAdvanceTracks(m, 20000);  // reaches its end
    EXPECT_EQ(m->m_deformers.Count(), 1u);
    MdlAdvanceTracks(m, 1);
    EXPECT_EQ(m->m_deformers.Count(), 0u);
    ModelPlayDeformer(Handle(m), 5, 1, 0);  // no record: a debug line only
    EXPECT_EQ(m->m_deformers.Count(), 0u);
}

TEST_F(MdlSequenceTest, SpawnEventsLinkTheirModels) {
    Skeleton spark;
    spark.boneTracks = {BoneTrack{}};
    spark.sequences = {{1, 0, 1000}};
    // The spawned model hangs itself on the parent's point with this key, so it must match the
    // point in fire.mdl.
    spark.attachKey = MDLSEQ_POINT_KEY;
    m_files.PutPath(u"spark.mdl", MdlSeqFile(spark));
    Skeleton s = MdlSeqSkeleton();
    // All three lie inside key 2's span, so the single step to 140000 crosses them together; only
    // the first can make a model.
    s.pairs = {{110000, 0, 0}, {120000, 1, 0}, {130000, 0, 1}};  // time, kind, name
    m_files.PutPath(u"fire.mdl", MdlSeqFile(s, {u"spark.mdl"}));
    const Coord3f at{};
    HModel fire = ModelCreate(u"fire.mdl", &at, 0, nullptr);
    m_models.push_back(fire);
    CModel* m = MdlModelFromHandle(fire);
    // Drops the lines from the build, leaving only the refusal to be counted.
    m_log.DrainText();
    MdlPlaySequence(fire, 2, MODEL_SEQ_NO_CROSSFADE);
    MdlAdvanceTracks(m, 40000);
    ASSERT_TRUE(m->m_actionPoints[0].children);
    EXPECT_EQ(m->m_actionPoints[0].children->Count(), 1u);  // kind 1 spawns nothing
    EXPECT_EQ(m->m_linkCount, 1u);
    unsigned refused = 0;  // name 1 is past the names
    for (const std::u16string& line : m_log.DrainText())
        refused += line.find(u"spawn event") != std::u16string::npos;
    EXPECT_EQ(refused, 1u);
}

// A skeleton ending in a spawn at 0x7FFFFFFF makes that model with the
// instance; a file spawning itself stops at the depth limit.
TEST_F(MdlSequenceTest, SpawnAtBuildStopsAtItsDepth) {
    Skeleton s = MdlSeqSkeleton();
    s.attachKey = MDLSEQ_POINT_KEY;
    // The name index 0 leads back to this same file, so each model made asks for another until the
    // limit.
    s.pairs = {{0x7FFFFFFF, 0, 0}};
    m_files.PutPath(u"self.mdl", MdlSeqFile(s, {u"self.mdl"}));
    const Coord3f at{};
    HModel self = ModelCreate(u"self.mdl", &at, 0, nullptr);
    m_models.push_back(self);
    uint32_t depth = 0;
    // Follows the first child down the chain. The deepest model has no child list, which ends the
    // walk, and the depth counts the links below the root.
    for (const CModel* m = MdlModelFromHandle(self); m->m_actionPoints[0].children;
         m = (*m->m_actionPoints[0].children)[0])
        ++depth;
    EXPECT_EQ(depth, MDL_SPAWN_MAX_DEPTH);
    unsigned deep = 0;
    for (const std::u16string& line : m_log.DrainText())
        deep += line.find(u"more models") != std::u16string::npos;
    // One line for the whole chain: only the model at the limit is refused its spawn.
    EXPECT_EQ(deep, 1u);
}

// Children that follow the parent's sequences start the same key; at the
// keep point they keep their time.
TEST_F(MdlSequenceTest, ChildrenFollowTheParentsSequence) {
    CModel* parent = Create(MdlSeqSkeleton());
    CModel* child = Create(MdlSeqSkeleton(), u"child.mdl");
    CModel* own = Create(MdlSeqSkeleton(), u"own.mdl");
    // Both children hang on the same point and have the same sequences, so the link flag alone
    // makes the difference.
    ModelLink(Handle(parent), MDLSEQ_POINT_KEY, Handle(child), 0);
    ModelLink(Handle(parent), MDLSEQ_POINT_KEY, Handle(own), MODEL_LINK_OWN_SEQUENCE);
    MdlPlaySequence(Handle(parent), 3, 0);
    EXPECT_EQ(Index(child, child->m_primary.seq), 2u);
    EXPECT_EQ(Index(own, own->m_primary.seq), 0u);
    // An explicit blend on the parent reaches the child as a plain change of its primary. The 1 is
    // an index, so the child goes to key 2.
    ModelBlendSequence(Handle(parent), 1, 0, 1, 0, 0, 1);
    EXPECT_EQ(Index(child, child->m_primary.seq), 1u);
    ModelUnlink(Handle(parent), MDLSEQ_POINT_KEY, Handle(child));
    ModelUnlink(Handle(parent), MDLSEQ_POINT_KEY, Handle(own));
}

// Sequences whose tracks could not play are refused when the file loads.
TEST_F(MdlSequenceTest, LoaderRefusesUnplayableSequences) {
    struct Case {
        Sequence seq;
        // In turn: an end before the start, an end that does not fit the tracks' signed 32-bit
        // time, and a loop offset equal to the length, which leaves nothing to loop over.
        uint32_t loop;
    } cases[] = {{{1, 500, 400}, 0}, {{1, 0, 0x80000000u}, 0}, {{1, 0, 100}, 100}};
    for (const Case& c : cases) {
        Skeleton s;
        s.boneTracks = {BoneTrack{}};
        s.sequences = {c.seq};
        s.sequences[0].value14 = c.loop;
        const Bytes bytes = ExpandedSkeleton(s);
        // The chunk goes straight to the loader, with no file or model around it, and each case
        // gets a fresh skeleton.
        CModelSkel skel(u"bad");
        EXPECT_EQ(ModelLoadSkeletonChunk(&skel, bytes.data(), uint32_t(bytes.size())),
                  MDL_LOAD_SEQUENCES);
    }
    Skeleton unsorted;
    unsorted.boneTracks = {BoneTrack{}};
    // Both sequences are playable alone; only the order of their keys is refused. The key lookups
    // depend on that order, as the range query for an absent key shows.
    unsorted.sequences = {{2, 0, 100}, {1, 0, 100}};
    const Bytes bytes = ExpandedSkeleton(unsorted);
    CModelSkel skel(u"unsorted");
    EXPECT_EQ(ModelLoadSkeletonChunk(&skel, bytes.data(), uint32_t(bytes.size())),
              MDL_LOAD_SEQUENCES);
}

}  // namespace
