// Skeleton chunk expansion: the two delta codes against the writer's own
// encoders, the rotation keys against a double-precision reference, the
// sound effects' ties and order, and whole chunks from the test writer.
#include "Engine/Model/MdlSkeleton.h"

#include "Base/Rtl/Log.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using MdlWriter::Bytes;

// Widens char by char, which is right for ASCII only; the expected log lines are all ASCII.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// --- The delta codes ------------------------------------------------------------------------

TEST(MdlDeltaCode, SignedWordExamples) {
    struct Case {
        Bytes bytes;
        uint16_t previous, want;
    };
    // In the first byte, 0x80 means another byte follows, 0x40 means subtract, and the low 6 bits
    // are the size. The second byte adds 7 bits and the third the last 3. So 0x43 is minus 3, and
    // 5 becomes 2; FF 7F is minus (63 + 127 * 64) = minus 8191, wrapped to 16 bits; 80 80 07 is
    // plus 7 << 13 = 0xE000.
    const Case cases[] = {
        {{0x43}, 5, 2},
        {{0x03}, 5, 8},
        {{0xFF, 0x7F}, 5, uint16_t(5 - 0x1FFF)},
        {{0x80, 0x80, 0x07}, 0, 0xE000},  // the largest third byte
    };
    for (const Case& c : cases) {
        CMdlCursor cursor(c.bytes.data(), uint32_t(c.bytes.size()));
        uint16_t out = 0;
        EXPECT_TRUE(ExpandSignedDeltaVLEToWord(&cursor, &out, c.previous));
        EXPECT_EQ(out, c.want);
        // The right value is not enough: a decoder that read a byte too few or too many would
        // spoil whatever follows in a chunk.
        EXPECT_TRUE(cursor.AtEnd());
    }
}

TEST(MdlDeltaCode, DeltaDeltaExample) {
    // Each code changes the step, not the value, and here 0x40 means add, the reverse of the
    // signed word code. 0x4A raises the step from 0 to 10, giving 10; each 0x40 adds 0 to the
    // step, so it stays 10 and gives 20 and 30.
    const Bytes bytes = {0x4A, 0x40, 0x40};
    CMdlCursor cursor(bytes.data(), 3);
    uint32_t out[3] = {};
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(out, &cursor, 3));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_TRUE(cursor.AtEnd());
}

TEST(MdlDeltaCode, ErrorLevels) {
    struct Case {
        bool word;  // the signed word code, else the delta-delta code of two values
        Bytes bytes;
        std::vector<std::string> lines;
    };
    const std::string w = "ExpandSignedDeltaVLEToWord() parse error lvl(";
    const std::string d = "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(";
    // The level tells how far the decoder came. For words it is the number of bytes read before
    // the input ended, and 3 is a third byte above 0x07, whose bits would not fit in 16. The
    // delta-delta code is silent on empty input, so its levels start one byte later; 4 is a fifth
    // byte above 0x1F, since 27 bits are already used, and 5 is a value that decreases.
    const Case cases[] = {
        {true, {}, {w + "0)"}},
        {true, {0x80}, {w + "1)"}},
        {true, {0x80, 0x80}, {w + "2)"}},
        {true, {0x80, 0x80, 0x08}, {w + "3)"}},
        {false, {}, {}},  // no byte at all: silent
        {false, {0x80}, {d + "0)"}},
        {false, {0x80, 0x80}, {d + "1)"}},
        {false, {0x80, 0x80, 0x80}, {d + "2)"}},
        {false, {0x80, 0x80, 0x80, 0x80}, {d + "3)"}},
        {false, {0x80, 0x80, 0x80, 0x80, 0x20}, {d + "4)"}},
        // 10, then 20 - 15 with the sign clear: below the value before.
        {false,
         {0x4A, 0x0F},
         {"ExpandUnsignedDeltaDeltaVLEToDword() decomp error 5 10 0 15", d + "5)"}},
    };
    for (const Case& c : cases) {
        // A capture for each case keeps the lines of one case from being counted in the next.
        CLogCapture log;
        CMdlCursor cursor(c.bytes.data(), uint32_t(c.bytes.size()));
        uint16_t word = 0;
        uint32_t values[2] = {};
        bool ok = c.word ? ExpandSignedDeltaVLEToWord(&cursor, &word, 0)
                         : ExpandUnsignedDeltaDeltaVLEToDword(values, &cursor, 2);
        EXPECT_FALSE(ok);
        // The failure also stays on the cursor, so a caller can find it there as well as in the
        // return value.
        EXPECT_TRUE(cursor.Failed());
        auto lines = log.Drain();
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same number. The decreasing case is the one with two lines: the details first, then the
        // level.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, LOG_ERROR);
            EXPECT_EQ(lines[i].second, Utf16(c.lines[i]));
        }
    }
}

TEST(MdlDeltaCode, RandomRoundTrips) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(124);
    for (int run = 0; run < 200; ++run) {
        // Words: any value after any value.
        std::vector<uint16_t> words(50);
        Bytes bytes;
        uint16_t previous = 0;
        for (uint16_t& word : words) {
            // Differences are taken modulo 65536, so a word may follow any other, however far
            // apart they are.
            word = uint16_t(random());
            MdlWriter::PutSignedDelta(bytes, word, previous);
            previous = word;
        }
        CMdlCursor cursor(bytes.data(), uint32_t(bytes.size()));
        previous = 0;
        for (uint16_t want : words) {
            uint16_t got = 0;
            // Decoding goes on from the decoded value, as a real reader has to, and not from the
            // expected one.
            ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&cursor, &got, previous));
            ASSERT_EQ(got, want);
            previous = got;
        }
        EXPECT_TRUE(cursor.AtEnd());

        // Non-decreasing values with steps of every size, up to the top.
        std::vector<uint32_t> values(50);
        uint32_t value = 0;
        for (uint32_t& v : values) {
            // Shifting by 0 to 31 bits spreads the steps over all sizes, so short and long codes
            // both occur. A step smaller than the one before it also makes the change of step
            // negative.
            uint32_t step = uint32_t(random()) >> (random() % 32);
            // The code refuses decreasing values, so the sum must not wrap. The test compares with
            // the room left instead of adding first: at 0xFFFFFFF0 the room is 15, and a step of
            // 32 gives UINT32_MAX. From there on the values stay at the top.
            value = step > UINT32_MAX - value ? UINT32_MAX : value + step;
            v = value;
        }
        Bytes coded;
        MdlWriter::PutDeltaDelta(coded, values);
        CMdlCursor timeCursor(coded.data(), uint32_t(coded.size()));
        std::vector<uint32_t> got(values.size());
        // All values are decoded in one call because the current step carries over from value to
        // value; the word code needs only the previous word, which the caller passes in.
        ASSERT_TRUE(
            ExpandUnsignedDeltaDeltaVLEToDword(got.data(), &timeCursor, uint32_t(got.size())));
        ASSERT_EQ(got, values);
        EXPECT_TRUE(timeCursor.AtEnd());
    }
}

// --- Rotation keys --------------------------------------------------------------------------

TEST(MdlRotationKeys, MatchTheDoubleReference) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint16_t a = uint16_t(random()), b = uint16_t(random()), c = uint16_t(random());
        MdlQuat q = ModelAnglesToQuaternion(a, b, c);
        MdlWriter::Quat want = MdlWriter::AnglesToQuat(a, b, c);
        // The same rotation: q or -q.
        double sign = q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w < 0 ? -1 : 1;
        // Without the common sign, two quaternions of the same rotation could differ by up to 2 in
        // a component. The tolerance leaves room for single-precision rounding against the
        // reference.
        ASSERT_NEAR(q.x * sign, want.x, 1e-5) << a << " " << b << " " << c;
        ASSERT_NEAR(q.y * sign, want.y, 1e-5) << a << " " << b << " " << c;
        ASSERT_NEAR(q.z * sign, want.z, 1e-5) << a << " " << b << " " << c;
        ASSERT_NEAR(q.w * sign, want.w, 1e-5) << a << " " << b << " " << c;
    }
}

TEST(MdlRotationKeys, KeysStayInOneHemisphere) {
    // Half-turns about x (nearly -pi), y and z (nearly +pi): nearly the
    // identity, whose quaternion comes out with w near -1. The first key is
    // negated; the second, which comes out as the first did, is negated to
    // stay beside it.
    struct Case {
        std::vector<std::array<uint16_t, 3>> words;
    };
    // The first case repeats one key, so both conversions give the same negative w. The second has
    // a small step, where neighbours should come out close together, and then a large jump to all
    // zeros.
    const Case cases[] = {
        {{{1, 65534, 65534}, {1, 65534, 65534}}},
        {{{16000, 60000, 1000}, {16010, 60010, 990}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        std::vector<uint32_t> times;
        for (size_t i = 0; i < c.words.size(); ++i)
            times.push_back(uint32_t(i) * 100);
        // The block holds all the times first, then the words of key after key.
        MdlWriter::PutDeltaDelta(bytes, times);
        std::array<uint16_t, 3> previous{};
        for (const auto& key : c.words) {
            // Each word is coded against the same component of the key before, and the first key
            // against zeros. In the first case the second key is therefore three deltas of 0.
            for (int k = 0; k < 3; ++k)
                MdlWriter::PutSignedDelta(bytes, key[k], previous[k]);
            previous = key;
        }
        CMdlCursor cursor(bytes.data(), uint32_t(bytes.size()));
        std::vector<uint32_t> gotTimes(c.words.size());
        std::vector<MdlQuat> quats(c.words.size());
        ASSERT_TRUE(ModelExpandRotationKeys(&cursor, uint32_t(c.words.size()), gotTimes.data(),
                                            quats.data()));
        EXPECT_EQ(gotTimes, times);
        // The first key has no neighbour to follow, so its own w decides the sign.
        EXPECT_GE(quats[0].w, 0);
        for (size_t i = 1; i < quats.size(); ++i) {
            // A negative dot product would put neighbours in opposite hemispheres. They would
            // still be correct rotations, but blending between them would turn the long way round.
            float dot = quats[i].x * quats[i - 1].x + quats[i].y * quats[i - 1].y +
                        quats[i].z * quats[i - 1].z + quats[i].w * quats[i - 1].w;
            EXPECT_GE(dot, 0) << i;
        }
    }
    // Proves that the first case needs the negation: the plain conversion gives a negative w, so
    // the check of the first key above could not pass without it.
    EXPECT_LT(ModelAnglesToQuaternion(1, 65534, 65534).w, 0);
}

// --- Sound effects ----------------------------------------------------------------------------

TEST(MdlSoundEffects, TiedToTheirSequencesAndSorted) {
    // Key 20 is a run of two, at indices 1 and 2. An effect names a key and an offset into its
    // run, so key 20 with offset 1 means index 2.
    const uint32_t keys[] = {10, 20, 20, 30};
    auto effect = [](int32_t time, uint32_t key, uint16_t offset, uint8_t value) {
        return MdlSoundEffect21{time, key, offset, value, 0.5f, 1, 2, 3};
    };
    const MdlSoundEffect21 effects[] = {
        effect(500, 30, 0, 1),
        effect(-5, 20, 1, 2),  // the second sequence of key 20
        effect(70, MDL_SOUND_ANY_SEQUENCE_KEY, 0, 3),
        effect(100, 20, 1, 4),
        effect(9, 25, 0, 5),  // no sequence has key 25
        effect(1, 20, 2, 6),  // offset past the run of key 20
        effect(3, 10, 0, 7),
    };
    CLogCapture log;
    TArray<MdlTiedSoundEffect> kept;
    ModelResolveSoundEffects(effects, 7, keys, 4, u"0x00beef", &kept);
    struct Want {
        uint32_t index;
        int32_t time;
        uint32_t value;
    };
    // Sorted by sequence index, then by time: at index 2, time -5 comes before 100. The effect for
    // any sequence gets index 0x10000, beyond every 16-bit index, so it sorts last, and its time
    // of 70 becomes 0.
    const Want want[] = {{0, 3, 7}, {2, -5, 2}, {2, 100, 4}, {3, 500, 1}, {0x10000, 0, 3}};
    ASSERT_EQ(kept.Count(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(kept[i].sequenceIndex, want[i].index) << i;
        EXPECT_EQ(kept[i].record.time, want[i].time) << i;
        EXPECT_EQ(kept[i].record.value, want[i].value) << i;
    }
    // The dropped effects are logged in input order as key:offset; the sort applies to the kept
    // ones only.
    EXPECT_EQ(log.DrainText(), (std::vector<std::u16string>{
                                   u"Model (0x00beef): Sound effect missing sequence 25:0",
                                   u"Model (0x00beef): Sound effect missing sequence 20:2"}));
}

// Sequences out of key order: each effect finds the first sequence of its
// key wherever it is stored.
TEST(MdlSoundEffects, UnsortedSequencesAreFoundByKey) {
    // Key 20 starts at index 2 here, so offset 1 gives index 3, and offset 2 would be index 4,
    // past the end of the array.
    const uint32_t keys[] = {30, 10, 20, 20};
    auto effect = [](uint32_t key, uint16_t offset, uint8_t value) {
        return MdlSoundEffect21{0, key, offset, value, 0.5f, 1, 2, 3};
    };
    const MdlSoundEffect21 effects[] = {effect(10, 0, 1), effect(20, 1, 2), effect(30, 0, 3),
                                        effect(20, 2, 4)};  // past the run of key 20
    CLogCapture log;
    TArray<MdlTiedSoundEffect> kept;
    ModelResolveSoundEffects(effects, 4, keys, 4, u"0x00beef", &kept);
    ASSERT_EQ(kept.Count(), 3u);
    // All times are 0, so the sequence index alone sets the order: key 30 at 0, key 10 at 1 and
    // the second 20 at 3.
    const uint32_t wantIndex[] = {0, 1, 3}, wantValue[] = {3, 1, 2};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i].sequenceIndex, wantIndex[i]) << i;
        EXPECT_EQ(kept[i].record.value, wantValue[i]) << i;
    }
    EXPECT_EQ(
        log.DrainText(),
        (std::vector<std::u16string>{u"Model (0x00beef): Sound effect missing sequence 20:2"}));
}

// --- Whole chunks ------------------------------------------------------------------------------

// A skeleton with every block.
MdlWriter::Skeleton FullSkeleton() {
    MdlWriter::Skeleton s;
    s.classFlags = 0x44;
    s.bounds = {{0, 30, 60, 0}, {2, 10, 20, -1}};
    s.actionPoints.resize(2);
    s.actionPoints[1][0] = 9;
    s.boneValue = 77;
    MdlWriter::BoneTrack track;
    track.head[3] = 1;
    track.translationTimes = {0, 1000, 5000};
    track.translations = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // A time of 70000 does not fit in 16 bits, so a reader that cut times to words would fail
    // here.
    track.rotationTimes = {0, 70000};
    track.rotations = {{100, 40000, 65535}, {30000, 2, 12345}};
    track.scaleTimes = {250};
    track.scales = {{1, 1, 1}};
    // The second track has no keys of any kind, which must still give it its own entry and block.
    s.boneTracks = {track, MdlWriter::BoneTrack{}};
    s.events = {{10, 1}, {20, 2}, {30, 3}};
    // The first sequence has events 0 and 1, the second only event 2; the end index is not
    // included.
    s.sequences = {{100, 0, 1000, 0, 2}, {200, 1000, 3000, 2, 3, 5, 6}};
    s.records4000 = {{Bytes(16, 4), {1, 2}}};
    // Given out of order on purpose: the first belongs to sequence index 1, the second to index 0
    // and the third to no sequence, so the expansion has to move them.
    s.soundEffects = {{40, 200}, {-20, 100}, {5, MDL_SOUND_ANY_SEQUENCE_KEY}};
    s.soundKeys = {{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}};
    s.lists40 = {{1, Bytes(16, 1)}};
    s.lists400 = {{2, Bytes(8, 2)}};
    s.lists800 = {{3, {}}};
    s.lists2000 = {{4, Bytes(10, 4)}};
    s.lists1000 = {{5, Bytes(20, 5)}};
    s.secondaryValue = 5;
    MdlWriter::SecondaryTrack secondary;
    secondary.head[0] = 8;
    secondary.timesA = {1, 2};
    secondary.valuesA = {{1, 1, 1}, {2, 2, 2}};
    secondary.timesB = {7};
    secondary.valuesB = {{3, 3, 3}};
    s.secondaryTracks = {secondary};
    s.pairs = {{11, 1, 2}, {12, 3, 4}};
    s.transformSets = {{Bytes(12, 0), {1, 3}}};
    return s;
}

// The writer's expanded form with the sound effects in the expansion's
// order (sequence index, then time).
Bytes WantExpanded(MdlWriter::Skeleton s) {
    // Works on its own copy, since the caller's skeleton must keep the order it was written in. An
    // effect with an unknown key would stay in the result, whereas the expansion drops it, so the
    // skeleton may hold only known keys or the any-sequence key.
    std::stable_sort(s.soundEffects.begin(), s.soundEffects.end(),
                     [&s](const MdlWriter::SoundEffect& a, const MdlWriter::SoundEffect& b) {
                         auto index = [&s](const MdlWriter::SoundEffect& e) {
                             for (size_t i = 0; i < s.sequences.size(); ++i)
                                 if (s.sequences[i].key == e.seqKey)
                                     return uint32_t(i);
                             return 0x10000u;
                         };
                         return index(a) != index(b) ? index(a) < index(b) : a.time < b.time;
                     });
    // An effect for any sequence loses its time in the expansion, so the 5 of the full skeleton is
    // expected as 0.
    for (auto& e : s.soundEffects)
        if (e.seqKey == MDL_SOUND_ANY_SEQUENCE_KEY)
            e.time = 0;
    return MdlWriter::ExpandedSkeleton(s);
}

// Compares two 4001 chunks, rotation keys within 1e-5, the rest bytewise.
void ExpectSameSkeleton(const TArray<uint8_t>& got, const Bytes& want,
                        const std::vector<std::pair<size_t, size_t>>& floatRanges) {
    // Stops here on a size mismatch, because the loop reads both buffers up to the expected size.
    ASSERT_EQ(got.Count(), want.size());
    size_t range = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // The ranges are byte offsets with the end not included. They must be in ascending order,
        // as a range once passed is not looked at again, and each must be a multiple of 4 bytes
        // long.
        while (range < floatRanges.size() && i >= floatRanges[range].second)
            ++range;
        if (range < floatRanges.size() && i >= floatRanges[range].first) {
            float a, b;
            // Copied out because the floats need not be aligned: the quaternions of the full
            // skeleton start at byte 262.
            std::memcpy(&a, got.Ptr() + i, 4);
            std::memcpy(&b, want.data() + i, 4);
            EXPECT_NEAR(a, b, 1e-5) << "at " << i;
            // With the loop's own step this moves on by the 4 bytes of one float.
            i += 3;
            continue;
        }
        ASSERT_EQ(got[unsigned(i)], want[i]) << "at " << i;
    }
}

TEST(MdlSkeletonExpand, EveryBlockAsTheWriterExpandsIt) {
    MdlWriter::Skeleton s = FullSkeleton();
    Bytes chunk = MdlWriter::CompressedSkeleton(s);
    CLogCapture log;
    MdlSkeletonOutput out;
    ASSERT_TRUE(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), u"C:\\art\\m.mdl",
                                    nullptr, &out));
    // The first track's quaternions: after the header, 2 bounds, 2 action
    // points, 2 table entries, the block head and 3 translation keys, and
    // 2 rotation times.
    size_t quats = 88 + 32 + 48 + 32 + 6 + 3 * 16 + 2 * 4;
    // Two quaternions of 16 bytes make up the 32 bytes compared with a tolerance; elsewhere a
    // single differing byte fails.
    ExpectSameSkeleton(out.skeleton, WantExpanded(s), {{quats, quats + 32}});
    EXPECT_EQ(out.classFlags, 0x44u);
    ASSERT_EQ(out.bounds.Count(), 2u);
    EXPECT_EQ(out.bounds[1].kind, 2u);
    EXPECT_EQ(out.bounds[1].lower, -1);
    EXPECT_EQ(out.combinedFiles, 0u);
    EXPECT_EQ(out.animNames.Count(), 0u);
    // All three sound effects find their place, so not even a missing sequence may be logged.
    EXPECT_TRUE(log.Drain().empty());
}

TEST(MdlSkeletonExpand, CutOrPaddedChunksFail) {
    MdlWriter::Skeleton s = FullSkeleton();
    // Set here and left at its default in the test above, so the two tests cover both settings.
    s.wideSoundEffects = true;
    Bytes chunk = MdlWriter::CompressedSkeleton(s);
    CLogCapture log;
    MdlSkeletonOutput out;
    // Every cut past the empty-block size fails and leaves nothing behind.
    for (size_t bytes = MDL_EMPTY_BLOCK_BYTES + 1; bytes < chunk.size(); ++bytes) {
        // Each cut is a buffer of its own, so a read past its end leaves the buffer instead of
        // finding the rest of the chunk.
        Bytes cut(chunk.begin(), chunk.begin() + long(bytes));
        ASSERT_FALSE(ModelExpandSkeleton(cut.data(), uint32_t(bytes), u"m", nullptr, &out))
            << bytes;
        ASSERT_EQ(out.skeleton.Count(), 0u);
        ASSERT_EQ(out.bounds.Count(), 0u);
    }
    log.Drain();
    // One byte too many must fail as well: the blocks have to use up the chunk exactly.
    chunk.push_back(0);
    EXPECT_FALSE(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), u"m", nullptr, &out));
    EXPECT_EQ(out.classFlags, 0x44u);  // reported with the failure
    chunk.pop_back();
    // Success after taking the byte away shows that the padding alone caused the failure, and that
    // an output left by a failed call can be used again.
    EXPECT_TRUE(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), u"m", nullptr, &out));
}

TEST(MdlSkeletonExpand, EdgeChunks) {
    CLogCapture log;
    MdlSkeletonOutput out;
    // Four bytes or less: an empty block, expanded to nothing.
    const Bytes four = {38, 0, 0, 0};
    EXPECT_TRUE(ModelExpandSkeleton(four.data(), 4, u"m", nullptr, &out));
    EXPECT_EQ(out.skeleton.Count(), 0u);

    struct Case {
        const char* name;
        MdlWriter::Skeleton skeleton;
        bool ok;
    };
    // There is no event 4 in this skeleton, but an empty range refers to none, so the chunk is
    // accepted.
    MdlWriter::Skeleton noEvents;
    noEvents.sequences = {{1, 0, 10, 4, 4}};  // first event 4, end event 4: no events
    MdlWriter::Skeleton tooManyLists;
    tooManyLists.lists800.resize(256);  // more than the header's byte holds
    MdlWriter::Skeleton noRecords;
    noRecords.extraFlags = MDL_SKEL_RECORDS_4000;  // the block's count may not be 0
    MdlWriter::Skeleton decreasing;
    decreasing.boneTracks.resize(1);
    // The writer codes this as plus 10, then a change of step of minus 15; the decoder arrives at
    // 5, below 10, and refuses it.
    decreasing.boneTracks[0].translationTimes = {10, 5};
    decreasing.boneTracks[0].translations.resize(2);
    const Case cases[] = {
        {"no events", noEvents, true},
        {"256 lists of a byte count", tooManyLists, false},
        {"an empty 0x4000 block", noRecords, false},
        {"decreasing key times", decreasing, false},
    };
    for (const Case& c : cases) {
        Bytes chunk = MdlWriter::CompressedSkeleton(c.skeleton);
        EXPECT_EQ(ModelExpandSkeleton(chunk.data(), uint32_t(chunk.size()), u"m", nullptr, &out),
                  c.ok)
            << c.name;
        // Only accepted chunks have contents to compare. They hold no rotation keys, so the bytes
        // must match exactly, with no tolerance.
        if (c.ok) {
            EXPECT_EQ(Bytes(out.skeleton.begin(), out.skeleton.end()),
                      MdlWriter::ExpandedSkeleton(c.skeleton))
                << c.name;
        }
    }
}

}  // namespace
