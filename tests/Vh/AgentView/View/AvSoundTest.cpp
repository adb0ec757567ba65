// Agent sounds: the target bit of a blow, the crowd layer of busy fights and
// the hit-rate window, the held sounds whose variables go in before they
// start (hits, whooshes, combos), footsteps, splashes and swings from a
// writer-made model's sound keys.
#include "Vh/AgentView/View/AvModules.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kStepKey = 0xd5197425;   // tile 1, gait 1, foot 0
constexpr uint32_t kHitKey = 0x301369ce;    // hit kind 0, target bit 0
constexpr uint32_t kSwingKey = 0x300f0aa8;  // swing kind 0
constexpr uint32_t kHeldEffect = SND_TYPE_EFFECT | SND_FLAG_HELD;
constexpr uint32_t kOneShot = SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE;

// A model whose sound keys name step.wav, hit.wav (two files) and swing.wav.
MdlWriter::Bytes SoundKeyModel() {
    using namespace MdlWriter;
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{0x1234, 0, 100000}};
    // Sorted by key, as the model's lookup expects.
    const std::vector<std::pair<uint32_t, uint32_t>> keys = {
        {2, kSwingKey}, {1, kHitKey}, {3, kHitKey}, {0, kStepKey}};
    for (auto [file, key] : keys) {
        std::array<uint8_t, 12> record{};
        std::memcpy(record.data(), &file, 4);
        std::memcpy(record.data() + 8, &key, 4);
        s.soundKeys.push_back(record);
    }
    return Container(
        MDL_RIFF_TYPE,
        {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
         {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
         {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})},
         {MDL_CHUNK_SOUND_PATHS, NameTable({u"step.wav", u"hit.wav", u"swing.wav", u"hit2.wav"})}});
}

std::string Play(uint32_t fileId, uint32_t flags, float x = 1, float volume = 0) {
    std::ostringstream line;
    line << "Play3d #" << fileId << " " << x << " 2 3 flags " << flags << " last " << volume;
    return line.str();
}

class AvSoundTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        RandomSetSeed(1189, 77);
        m_files.PutPath(u"keys.mdl", SoundKeyModel());
        const Coord3f at{0, 0, 0};
        m_model = ModelCreate(u"keys.mdl", &at, 0, nullptr);
        ASSERT_NE(m_model, nullptr);
        m_sounds.Take();
    }
    void TearDown() override {
        HandleClose(HandleFrom(m_model));
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    // The file ids of the plays logged since the last call.
    std::vector<uint32_t> PlayedFiles() {
        std::vector<uint32_t> files;
        for (const std::string& line : m_sounds.Take())
            if (line.rfind("Play3d #", 0) == 0)
                files.push_back(uint32_t(std::stoul(line.substr(8))));
        return files;
    }
    void Hit(uint32_t kind, uint32_t mask) {
        AvPlayHitSound(m_model, kind, mask, m_at, 0.5f, false, false, false);
    }

    CSndCallLog m_sounds;
    HModel m_model = nullptr;
    const Coord3f m_at{1, 2, 3};
};

// One bit is always its own; two bits are chosen about half each.
TEST_F(AvSoundTest, TheTargetBitOfABlow) {
    for (int i = 0; i < 12; ++i) {
        Hit(2, 0x4);
        TriggerRunDue(6);  // a window of its own: no crowd
    }
    EXPECT_EQ(PlayedFiles(), std::vector<uint32_t>(12, 78332));
    uint32_t counts[2] = {};
    for (int i = 0; i < 400; ++i) {
        Hit(1, 0x2 | 0x10);
        TriggerRunDue(6);
        for (uint32_t file : PlayedFiles()) {
            ASSERT_TRUE(file == 87269 || file == 175198) << file;
            ++counts[file == 175198];
        }
    }
    EXPECT_GT(counts[0], 150u);
    EXPECT_GT(counts[1], 150u);
}

// The crowd joins from the 16th hit of a window, one time in six; a hit
// 6 s after the window's start begins a new window.
TEST_F(AvSoundTest, TheCrowdJoinsBusyFightsOnly) {
    auto crowds = [](const std::vector<uint32_t>& files) {
        return std::count(files.begin(), files.end(), 78952u);
    };
    for (int i = 0; i < 15; ++i)
        Hit(2, 1);
    EXPECT_EQ(crowds(PlayedFiles()), 0);
    for (int i = 0; i < 600; ++i)
        Hit(2, 1);
    const auto joined = crowds(PlayedFiles());
    EXPECT_GT(joined, 60);
    EXPECT_LT(joined, 140);

    TriggerRunDue(6.0f);
    for (int i = 0; i < 15; ++i)
        Hit(2, 1);
    EXPECT_EQ(crowds(PlayedFiles()), 0) << "the window started again";
    Hit(7, 1);  // kind 7: crowd file 35027; the 16th hit of the window
    // Within the window the buckets slide: 4.5 s on, the hits are still counted.
    TriggerRunDue(4.5f);
    int more = 0;
    for (int i = 0; i < 60; ++i) {
        Hit(2, 1);
        more += int(crowds(PlayedFiles()));
    }
    EXPECT_GT(more, 0);
}

// Held, given their variables, started, released.
TEST_F(AvSoundTest, HeldSoundsTakeTheirVariablesBeforeTheyStart) {
    AvPlayHitSound(m_model, 3, 0x8, m_at, 0.5f, true, false, true);
    EXPECT_EQ(m_sounds.Take(), (std::vector<std::string>{
                                   Play(78986, kHeldEffect | SND_FLAG_PRIORITY, 1, 0.5f) + " -> 1",
                                   "Start 1", "Close 1"}));
    EXPECT_EQ(m_sounds.SoundVar(1, 0xd2064289), 1);
    EXPECT_EQ(m_sounds.SoundVar(1, 0xd204d98e), -1) << "flag B not set";

    const Coord3f from{0, 0, 0};
    const Coord3f to{10, 20, 30};
    AvPlayWhoosh(0.25f, from, to, false);
    AvPlayWhoosh(0.5f, from, to, false);
    const std::vector<std::string> whooshes = m_sounds.Take();
    ASSERT_EQ(whooshes.size(), 6u);
    EXPECT_EQ(whooshes[0], "Play3d #301114 9 18 27 flags 131073 last 0 -> 2");
    EXPECT_EQ(m_sounds.SoundVar(2, 0xf604410c), 100) << "30 ms raised to 100";
    EXPECT_EQ(m_sounds.SoundVar(3, 0xf604410c), 280);

    AvPlayCombo(4, 0x28, 6, m_at, false);
    EXPECT_EQ(m_sounds.SoundVar(4, 0x590ba63d), 4);
    EXPECT_EQ(m_sounds.SoundVar(4, 0x590bc47e), 6);
    EXPECT_EQ(m_sounds.SoundVar(4, 0x590bc668), 5) << "the highest bit of 0x28";
}

// Hit kind 0 asks the struck model, then falls back to kind 3's table;
// kinds past the table play their default; no file: nothing.
TEST_F(AvSoundTest, HitFilesFromTheModelTheTableOrTheDefault) {
    Hit(0, 1);
    ASSERT_EQ(m_sounds.paths3d.size(), 1u);
    const std::u16string first = m_sounds.paths3d[0];
    EXPECT_TRUE(first == u"hit.wav" || first == u"hit2.wav");
    Hit(0, 2);  // the model has no key of bit 1: kind 3's file
    Hit(9, 1);
    Hit(6, 0x200);
    EXPECT_EQ(PlayedFiles(), (std::vector<uint32_t>{0, 78970, 107746, 205701}));
    AvPlayHitSound(nullptr, 0, 0x400, m_at, 0, false, false, false);
    Hit(1, 0x400);
    Hit(15, 1);
    EXPECT_TRUE(PlayedFiles().empty()) << "bits past the table and unknown kinds";
}

TEST_F(AvSoundTest, FootstepsSplashesSwingsAndFiles) {
    AvPlayFootstep(m_model, 0, 1, 1, m_at, false);
    AvPlayFootstep(m_model, 0, 0, 1, m_at, true);   // gait 2: no key yet
    AvPlayFootstep(m_model, 1, 1, 1, m_at, false);  // the model lacks this key
    AvPlayFootstep(m_model, 0, 1, 13, m_at, true);  // past the table
    AvPlayFootstep(m_model, 0, 10, 12, m_at, true);
    ASSERT_EQ(m_sounds.paths3d, std::vector<std::u16string>{u"step.wav"});
    EXPECT_EQ(m_sounds.Take()[0].substr(0, 22), "Play3d #0 1 2 3 flags ");

    const uint32_t quality = SndGetQuality();
    SndSetQuality(1);
    AvPlaySplash(1, 0x40 | 0x2, m_at, false);  // quality 1: only important ones
    AvPlaySplash(1, 0x40 | 0x2, m_at, true);
    SndSetQuality(2);
    AvPlaySplash(0, 0x200 | 0x40, m_at, false);
    AvPlaySplash(0, 0x1, m_at, false);
    SndSetQuality(0);
    AvPlaySplash(0, 0x20, m_at, true);
    SndSetQuality(quality);
    EXPECT_EQ(m_sounds.Take(),
              (std::vector<std::string>{Play(230029, kOneShot | SND_FLAG_PRIORITY) + " -> 2",
                                        Play(230106, kOneShot) + " -> 3"}));

    EXPECT_EQ(AvPlaySwing(nullptr, 0, m_at, false), nullptr);
    EXPECT_EQ(AvPlaySwing(m_model, 1, m_at, false), nullptr) << "the model lacks the key";
    HSound swing = AvPlaySwing(m_model, 0, m_at, true);
    ASSERT_NE(swing, nullptr);
    HandleClose(HandleFrom(swing));
    AvPlayEffectSound(0, m_at, false);
    HSound item = AvPlayFileSound(1234, m_at, false);
    ASSERT_NE(item, nullptr);
    HandleClose(HandleFrom(item));
    EXPECT_EQ(PlayedFiles(), (std::vector<uint32_t>{0, 230194, 1234}));
}

// The attacker's blow sounds on the victim's armour (a model without
// armour flags: bit 3); a focus attacker's weapon sets 4, 7 and 8 carry far.
TEST_F(AvSoundTest, BlowsSoundOnTheVictimsArmour) {
    auto view = [this](uint32_t agentId) {
        CreateAgent(agentId, 100.0f * float(agentId), 100);
        auto* made = new CCharView(agentId, 1, 3, 0);
        EXPECT_TRUE(ManagerRegister(made));
        made->SetModel(m_model);
        made->m_pos = {1, 2, 3};
        return made;
    };
    CCharView* attacker = view(5);
    CCharView* victim = view(6);
    m_log.DrainText();
    attacker->m_weaponSound = 2;
    attacker->HitReaction(victim, 0, 0);
    attacker->m_stateFlags |= AV_CHAR_FLAG_PRIORITY;
    attacker->m_weaponSet = 4;
    victim->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fraction = 0;
    attacker->HitReaction(victim, 0x1, 0);
    attacker->HitReaction(victim, 0x80000, 4);  // a thrown item of type 4: kind 12
    attacker->HitReaction(victim, 0x40000, 0);  // silent
    const std::vector<std::string> calls = m_sounds.Take();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0], Play(78343, kHeldEffect) + " -> 1");
    EXPECT_EQ(calls[3], Play(78343, kHeldEffect | SND_FLAG_PRIORITY, 1, 2000) + " -> 2");
    EXPECT_EQ(calls[6].rfind("Play3d #111861 ", 0), 0u) << calls[6];
    EXPECT_EQ(m_sounds.SoundVar(1, 0xd2064289), -1);
    EXPECT_EQ(m_sounds.SoundVar(2, 0xd2064289), 1) << "critical";
    EXPECT_EQ(m_sounds.SoundVar(2, 0xd204d98e), 1) << "the victim's health emptied";

    // The effects' swing and hit result sounds.
    AvCharPresent().playSwing(victim, 0);
    AvCharPresent().playCombo(attacker, victim, 3, false);
    EXPECT_EQ(m_sounds.paths3d[m_sounds.paths3d.size() - 2], u"swing.wav");
    EXPECT_EQ(PlayedFiles(), (std::vector<uint32_t>{0, 276806}));
    EXPECT_EQ(m_sounds.SoundVar(5, 0x590ba63d), 2) << "the attacker's weapon sound class";
    EXPECT_EQ(m_sounds.SoundVar(5, 0x590bc668), 3) << "armour bit 3";
    EXPECT_EQ(m_sounds.SoundVar(5, 0x590bc47e), 3) << "the result";
}

TEST_F(AvSoundTest, SkillTypesGiveHitKinds) {
    const std::pair<uint32_t, uint32_t> table[] = {{3, 9},   {4, 12}, {5, 13},  {6, 8}, {7, 10},
                                                   {13, 10}, {8, 14}, {11, 11}, {0, 3}, {99, 3}};
    for (auto [type, kind] : table)
        EXPECT_EQ(AvSkillTypeToSoundKind(type), kind) << type;
}

}  // namespace
