// The environment file: presets in section order, absent keys at their
// defaults, pan keys by value position, every word held to its range, and
// the listener's base record with effects on and off; the blend of presets,
// a sound's own record and its occlusion gain.
#include "Engine/Sound/SndEnvironment.h"

#include "Base/Rtl/Exe/File.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SndEnvironmentFile : public ::testing::Test {
protected:
    // The presets live outside the fixture, so without this one test's list would carry over into
    // the next.
    void TearDown() override {
        SndEnvironmentClearPresets();
    }
    // Returns the loader's own result, which is false for text without a section.
    static bool Load(const std::string& text) {
        return SndLoadEnvironmentsFromData(text.data(), text.size());
    }
};

TEST_F(SndEnvironmentFile, PresetsFollowTheSectionsWithDefaultsForAbsentKeys) {
    ASSERT_TRUE(
        Load("[Cave]\nRoomEffect=-500\nDecayTime=3.5\nReflectionsPan=0.5,-0.25,1\n"
             "[Plain]\n"));
    ASSERT_EQ(SndEnvironmentPresetCount(), 2u);
    const SndEnvironment& cave = *SndEnvironmentPreset(0);
    EXPECT_EQ(cave.roomEffect, -500);
    EXPECT_FLOAT_EQ(cave.decayTime, 3.5f);
    EXPECT_FLOAT_EQ(cave.reflectionsPan[0], 0.5f);
    EXPECT_FLOAT_EQ(cave.reflectionsPan[1], -0.25f);
    EXPECT_FLOAT_EQ(cave.reflectionsPan[2], 1.0f);
    EXPECT_EQ(cave.reverb, 200) << "absent: the default";
    // The whole record is compared as bytes, so a section without keys must match the default in
    // every field, not just in those checked by name.
    EXPECT_EQ(
        std::memcmp(SndEnvironmentPreset(1), &SndEnvironmentDefault(), sizeof(SndEnvironment)), 0);
    EXPECT_EQ(SndEnvironmentPreset(2), nullptr) << "an index past the list names nothing";
}

TEST_F(SndEnvironmentFile, EveryWordIsHeldToItsRange) {
    // The integer extremes and -1e30 must end at the nearest bound and not wrap round. EchoTime=0
    // tests a lower bound above zero, and ReverbPan shows that the components are held one by one.
    ASSERT_TRUE(
        Load("[Wild]\nRoomEffect=5000\nRoomEffectHF=-2147483648\nDecayTime=99\n"
             "EchoTime=0\nReverb=2147483647\nReverbPan=7,-7,0.5\nAirAbsorptionHF=-1e30\n"));
    const SndEnvironment& wild = *SndEnvironmentPreset(0);
    EXPECT_EQ(wild.roomEffect, 0);
    EXPECT_EQ(wild.roomEffectHF, -10000);
    EXPECT_FLOAT_EQ(wild.decayTime, 20.1f);
    EXPECT_FLOAT_EQ(wild.echoTime, 0.075f);
    EXPECT_EQ(wild.reverb, 2000);
    EXPECT_FLOAT_EQ(wild.reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(wild.reverbPan[1], -1.0f);
    EXPECT_FLOAT_EQ(wild.reverbPan[2], 0.5f);
    EXPECT_FLOAT_EQ(wild.airAbsorptionHF, -100.0f);

    // A record filled in by code goes through the same ranges. Starting from the maximum keeps the
    // untouched fields legal.
    SndEnvironment record = SndEnvironmentMaximum();
    record.decayTime = 1e9f;
    record.reflections = -99999;
    SndEnvironmentClamp(&record);
    EXPECT_FLOAT_EQ(record.decayTime, 20.1f);
    EXPECT_EQ(record.reflections, -10000);
}

TEST_F(SndEnvironmentFile, AMissingFileOrNoSectionLeavesNoPreset) {
    // One preset is loaded first, so the count of 0 below shows that a failed load also drops the
    // old list.
    ASSERT_TRUE(Load("[A]\n"));
    CLogCapture log;
    EXPECT_FALSE(SndLoadEnvironments(u"/nonexistent/sound-environments.ini"));
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
    // An archive file (no archive is open here) is named by its id.
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, idPath);
    EXPECT_FALSE(SndLoadEnvironments(idPath));
    EXPECT_EQ(log.DrainText(),
              (std::vector<std::u16string>{
                  u"Sound: Failed to load eax init file /nonexistent/sound-environments.ini",
                  u"Sound: Failed to load eax init file 0x001234"}));
    EXPECT_FALSE(SndLoadEnvironments(nullptr));
    EXPECT_FALSE(Load("; no section\n"));
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
}

TEST(SndEnvironment, TheBaseRecordSilencesTheRoomWithEffectsOff) {
    const SndEnvironment on = SndEnvironmentBase(true);
    EXPECT_EQ(std::memcmp(&on, &SndEnvironmentDefault(), sizeof(on)), 0);
    // Only the room level is pulled down to its minimum; the decay time keeps its default of 1.49.
    const SndEnvironment off = SndEnvironmentBase(false);
    EXPECT_EQ(off.roomEffect, -10000);
    EXPECT_EQ(off.roomEffectHF, 0);
    EXPECT_EQ(off.roomEffectLF, 0);
    EXPECT_FLOAT_EQ(off.decayTime, 1.49f);
    // This minimum is also the base from which the blend adds its sources.
    EXPECT_EQ(SndEnvironmentMinimum().roomEffect, -10000);
    EXPECT_FLOAT_EQ(SndEnvironmentMinimum().echoTime, 0.075f);
}

}  // namespace

// The listener's blend of the presets that environment sounds name.
class SndEnvironmentBlendTest : public SndEnvironmentFile {
protected:
    // The values are picked by their distance from the minimum: RoomEffect lies 8000 above it,
    // RoomEffectLF just 1, DecayTime 14.9 and Reflections 7397. The distance of 1 makes the
    // truncation visible.
    void SetUp() override {
        ASSERT_TRUE(
            Load("[Cave]\nRoomEffect=-2000\nRoomEffectLF=-9999\nDecayTime=15\n"
                 "Reflections=-2603\nReflectionsDelay=0.05\n"));
    }
    CLogCapture m_log;
};

TEST_F(SndEnvironmentBlendTest, SourcesAddTheirWeightedDifferenceFromTheMinimum) {
    const SndEnvironment& min = SndEnvironmentMinimum();
    SndEnvironment out{};

    // Two at full volume: twice the difference, then clamped.
    const SndEnvironmentSource twice[] = {{0, 0}, {0, 0}};
    ASSERT_TRUE(SndEnvironmentBlend(twice, 2, &out));
    EXPECT_EQ(out.roomEffect, 0) << "-10000 + 2 x 8000, held to 0";
    EXPECT_FLOAT_EQ(out.decayTime, 20.1f) << "0.1 + 2 x 14.9, held to 20.1";
    // -10000 + 2 x 1: both sources count in full, and the sum stays within range.
    EXPECT_EQ(out.roomEffectLF, -9998);
    EXPECT_FLOAT_EQ(out.reflectionsDelay, 0.1f);

    // -1000 hundredths weigh 10^-0.5; integer products are truncated.
    const SndEnvironmentSource quiet[] = {{0, -1000}};
    ASSERT_TRUE(SndEnvironmentBlend(quiet, 1, &out));
    const float weight = 0.31622777f;
    EXPECT_EQ(out.reflections, -10000 + 2339) << "7397 x 0.316 = 2339.2";
    // 8000 x 0.3162 is 2529.8, so rounding would give 2530. Float fields such as the decay time
    // keep their fraction.
    EXPECT_EQ(out.roomEffect, -10000 + 2529);
    EXPECT_NEAR(out.decayTime, min.decayTime + weight * (15.0f - min.decayTime), 1e-4f);

    // Each source's integer product is truncated on its own: 2 x 0.7 adds 0.
    const SndEnvironmentSource small[] = {{0, -310}, {0, -310}};
    ASSERT_TRUE(SndEnvironmentBlend(small, 2, &out));
    EXPECT_EQ(out.roomEffectLF, -10000);

    // Only the first four count.
    const SndEnvironmentSource five[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    ASSERT_TRUE(SndEnvironmentBlend(five, 5, &out));
    // 4 x 0.05; a fifth source would have added another 0.05. The surplus is dropped without a log
    // line, as the empty log shows.
    EXPECT_FLOAT_EQ(out.reflectionsDelay, 0.2f);
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(SndEnvironmentBlendTest, APresetOutsideTheListIsLeftOutAndLoggedOnce) {
    // The output starts as a known record, so the comparison after the failed blend can show that
    // nothing was written.
    SndEnvironment out = SndEnvironmentDefault();
    // One index lies past the end of the list and one is negative. With no usable source left, the
    // blend returns false.
    const SndEnvironmentSource bad[] = {{99, 0}, {-1, 0}};
    EXPECT_FALSE(SndEnvironmentBlend(bad, 2, &out));
    EXPECT_EQ(std::memcmp(&out, &SndEnvironmentDefault(), sizeof out), 0) << "untouched";
    const SndEnvironmentSource mixed[] = {{99, 0}, {0, 0}};
    ASSERT_TRUE(SndEnvironmentBlend(mixed, 2, &out));
    // -10000 + 8000, so the bad source adds nothing and takes nothing from the good one's weight.
    EXPECT_EQ(out.roomEffect, -2000) << "the good source alone";
    // Two blends met three bad entries, yet there is one line: the warning is held back until the
    // presets are loaded again.
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    ASSERT_TRUE(Load("[Again]\n"));
    EXPECT_FALSE(SndEnvironmentBlend(bad, 1, &out));
    EXPECT_EQ(m_log.DrainText().size(), 1u) << "logged again after a new load";
}

TEST(SndSoundEnvironment, NewRecordsAndRanges) {
    SndSoundEnvironment record = SndSoundEnvironmentDefault();
    EXPECT_EQ(record.occlusion, 0);
    EXPECT_FLOAT_EQ(record.obstructionLFRatio, 0.25f);
    EXPECT_FLOAT_EQ(record.exclusionLFRatio, 1.0f);
    // The upper bounds differ by field: direct may rise to 1000.
    record.direct = 5000;
    record.room = -20000;
    // Comparisons with NaN are false, so a plain test against the two bounds would let it through;
    // it has to be replaced by the default.
    record.occlusionLFRatio = NAN;
    record.roomRolloffFactor = -1;
    SndSoundEnvironmentClamp(&record);
    EXPECT_EQ(record.direct, 1000);
    EXPECT_EQ(record.room, -10000);
    EXPECT_FLOAT_EQ(record.occlusionLFRatio, 0.25f) << "NaN: the default";
    EXPECT_FLOAT_EQ(record.roomRolloffFactor, 0.0f);
}

TEST(SndOcclusion, TargetsAndSmoothing) {
    // Without occlusion the gain is 1 however large the second argument is.
    EXPECT_FLOAT_EQ(SndOcclusionTargetGain(false, 1 << 30), 1.0f);
    EXPECT_FLOAT_EQ(SndOcclusionTargetGain(true, 0), 0.4f);
    // With occlusion the gain starts at 0.4 and falls as the second argument grows: half of
    // 35942400 takes off 0.1, and 0.2 is the floor. The last case needs 64 bits, since 2^40 does
    // not fit in 32.
    EXPECT_FLOAT_EQ(SndOcclusionTargetGain(true, 35942400 / 2), 0.3f);
    EXPECT_FLOAT_EQ(SndOcclusionTargetGain(true, int64_t(1) << 40), 0.2f) << "no lower";
    // The gain moves by half of the third argument: 0.1 gives a step of 0.05 up, and 0.2 a step of
    // 0.1 down.
    EXPECT_FLOAT_EQ(SndOcclusionStepGain(0.4f, 1.0f, 0.1f), 0.45f);
    EXPECT_FLOAT_EQ(SndOcclusionStepGain(1.0f, 0.4f, 0.2f), 0.9f);
    EXPECT_FLOAT_EQ(SndOcclusionStepGain(0.95f, 1.0f, 0.2f), 1.0f) << "never past the target";
    // A step of 0.5 would reach 0, so the target also stops the way down.
    EXPECT_FLOAT_EQ(SndOcclusionStepGain(0.5f, 0.4f, 1.0f), 0.4f);
}
