// The environment file: presets in section order, absent keys at their
// defaults, pan keys by value position, every word held to its range, and
// the listener's base record with effects on and off.
#include "Engine/Sound/SndEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class SndEnvironmentFile : public ::testing::Test {
protected:
    void TearDown() override {
        SndEnvironmentClearPresets();
    }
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
    EXPECT_EQ(
        std::memcmp(SndEnvironmentPreset(1), &SndEnvironmentDefault(), sizeof(SndEnvironment)), 0);
    EXPECT_EQ(SndEnvironmentPreset(2), nullptr) << "an index past the list names nothing";
}

TEST_F(SndEnvironmentFile, EveryWordIsHeldToItsRange) {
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

    SndEnvironment record = SndEnvironmentMaximum();
    record.decayTime = 1e9f;
    record.reflections = -99999;
    SndEnvironmentClamp(&record);
    EXPECT_FLOAT_EQ(record.decayTime, 20.1f);
    EXPECT_EQ(record.reflections, -10000);
}

TEST_F(SndEnvironmentFile, AMissingFileOrNoSectionLeavesNoPreset) {
    ASSERT_TRUE(Load("[A]\n"));
    EXPECT_FALSE(SndLoadEnvironments(u"/nonexistent/sound-environments.ini"));
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
    EXPECT_FALSE(SndLoadEnvironments(nullptr));
    EXPECT_FALSE(Load("; no section\n"));
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
}

TEST(SndEnvironment, TheBaseRecordSilencesTheRoomWithEffectsOff) {
    const SndEnvironment on = SndEnvironmentBase(true);
    EXPECT_EQ(std::memcmp(&on, &SndEnvironmentDefault(), sizeof(on)), 0);
    const SndEnvironment off = SndEnvironmentBase(false);
    EXPECT_EQ(off.roomEffect, -10000);
    EXPECT_EQ(off.roomEffectHF, 0);
    EXPECT_EQ(off.roomEffectLF, 0);
    EXPECT_FLOAT_EQ(off.decayTime, 1.49f);
    EXPECT_EQ(SndEnvironmentMinimum().roomEffect, -10000);
    EXPECT_FLOAT_EQ(SndEnvironmentMinimum().echoTime, 0.075f);
}

}  // namespace
