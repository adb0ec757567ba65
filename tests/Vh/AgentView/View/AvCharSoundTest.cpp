// Character sounds: speech lines (a second one dropped while the first
// plays), the mouth that moves with the speech and stops in the frame it
// ends, the sounds that follow the character through the seam, and the
// footsteps' ground kinds in water with the splashes of priority characters.
// One speech line also plays through the real sound system on OpenAL Soft's
// loopback device, with the mouth following the line's level.
#include "Vh/AgentView/View/AvChar.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Sound/OpenAL/Linux/SndOpenAlApi.h"
#include "Engine/Sound/OpenAL/SndOpenAl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Sound/SndDecodeDouble.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kSoundMouth = 0x339ec012;

// Idle 2 and the mouth sequence, whose deformer moves bone 0.
MdlWriter::Bytes SoundModelFile() {
    using namespace MdlWriter;
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{kSoundMouth, 0, 100000}, {AvCharAnimKey(0x33e46f23, 0), 0, 100000}};
    CountedRecord mouth;
    mouth.head = Bytes(16, 0);
    for (unsigned i = 0; i < 4; ++i)
        mouth.head[4 + i] = uint8_t(kSoundMouth >> (8 * i));
    mouth.values = {1};  // bone 0
    s.records4000 = {mouth};
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

struct SoundStep {
    uint32_t agent;
    uint32_t ground;
    bool priority;
};
std::vector<SoundStep> s_soundSteps;
std::vector<std::string> s_soundSplashes;

class AvCharSoundTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_sounds.Take();  // the combat music's callback
        m_files.PutPath(u"voice.mdl", SoundModelFile());
        s_soundSteps.clear();
        s_soundSplashes.clear();
        static const AvCharStepProcs steps = {
            [](CCharView* view, uint32_t, uint32_t, uint32_t ground, bool priority) {
                s_soundSteps.push_back({view->m_agentId, ground, priority});
            },
            [](CCharView*, uint32_t, uint32_t) {}, [](CCharView*, const Coord3f&, uint32_t) {}};
        AvCharSetStepProcs(&steps);
        static const AvCharPresentProcs present = {
            [](CCharView*, uint32_t) {}, [](CCharView*, CCharView*, uint32_t, bool) {},
            [](CCharView* view, uint32_t model, uint32_t arg, uint32_t) {
                if (model == AV_FX_SPLASH)
                    s_soundSplashes.push_back(std::to_string(view->m_agentId) + " " +
                                              std::to_string(arg));
            }};
        AvCharSetPresentProcs(&present);
    }
    void TearDown() override {
        AvCharSetStepProcs(nullptr);
        AvCharSetPresentProcs(nullptr);
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    CCharView* MakeView(uint32_t agentId) {
        CreateAgent(agentId, 100.0f * float(agentId), 100);
        auto* view = new CCharView(agentId, 1, 3, 0);
        EXPECT_TRUE(ManagerRegister(view));
        const Coord3f at{0, 0, 0};
        HModel handle = ModelCreate(u"voice.mdl", &at, 0, nullptr);
        EXPECT_NE(handle, nullptr);
        view->SetModel(handle);
        HandleClose(HandleFrom(handle));
        m_log.DrainText();
        return view;
    }
    static std::u16string Path(uint32_t fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        return std::u16string(path, path + 2);
    }
    CSndCallLog m_sounds;
};

// A second line while the first plays is dropped (the first answered);
// flag 0x40 goes, 0x10000 moves the mouth, which stops in the frame the
// line ends; then a new line plays.
TEST_F(AvCharSoundTest, SpeechLinesAndTheMouth) {
    CCharView* view = MakeView(5);
    CModel* model = MdlModelFromHandle(view->m_model);
    const std::u16string first = Path(400001), second = Path(400002);
    HSound line = view->PlayVoice(first.c_str(), 0x10040);
    ASSERT_NE(line, nullptr);
    const std::vector<std::string> started = m_sounds.Take();
    ASSERT_FALSE(started.empty());
    EXPECT_NE(started.front().find("flags 65536 "), std::string::npos) << started.front();
    EXPECT_EQ(view->PlayVoice(second.c_str(), 0), line);
    ASSERT_NE(view->m_lipSyncSound, nullptr);
    m_sounds.Alias(view->m_lipSyncSound, line);
    EXPECT_TRUE(m_sounds.Take().empty()) << "nothing new starts";
    ASSERT_EQ(model->m_deformers.Count(), 1u) << "the mouth moves";
    ModelSetDeformerWeight(view->m_model, kSoundMouth, 3);
    EXPECT_EQ(model->m_deformers[0].weight, 1.0f) << "a weight is at most 1";

    AvFrameTick(0.01f);
    EXPECT_EQ(model->m_deformers.Count(), 1u);
    m_sounds.Finish(1);
    AvFrameTick(0.01f);
    EXPECT_EQ(model->m_deformers.Count(), 0u) << "the mouth stops with the line";
    EXPECT_EQ(view->m_lipSyncSound, nullptr);
    EXPECT_EQ(view->m_voiceSound, nullptr);
    EXPECT_NE(view->PlayVoice(second.c_str(), 0), nullptr);
    bool played = false;
    for (const std::string& call : m_sounds.Take())
        played |= call.rfind("Play3d #400002", 0) == 0;
    EXPECT_TRUE(played);
}

// A cinematic's overlay is the model's deformer of the sequence: once, or
// held where the script places it (a fraction of the sequence), then
// stopped. A sequence the model lacks starts nothing.
TEST_F(AvCharSoundTest, ScriptedOverlaysAreTheModelsDeformers) {
    CCharView* view = MakeView(5);
    CModel* model = MdlModelFromHandle(view->m_model);
    AvServices services{};
    AvFillServices(&services);
    const AvServices* seam = &services;
    seam->cinePlaySequence(nullptr, 5, kSoundMouth, false);
    ASSERT_EQ(model->m_deformers.Count(), 1u);
    EXPECT_EQ(model->m_deformers[0].track.flags, uint32_t(MODEL_SEQ_ONCE));
    EXPECT_EQ(model->m_deformers[0].weight, 1.0f);
    seam->cinePlaySequence(nullptr, 5, kSoundMouth, true);
    ASSERT_EQ(model->m_deformers.Count(), 1u);
    EXPECT_EQ(model->m_deformers[0].track.flags, uint32_t(MODEL_SEQ_ONCE | MODEL_SEQ_FROZEN));
    seam->cineSequenceValue(nullptr, 5, kSoundMouth, 0.5f);
    EXPECT_EQ(model->m_deformers[0].track.time, 50000);
    seam->cineSequenceValue(nullptr, 5, kSoundMouth, std::nanf(""));
    EXPECT_EQ(model->m_deformers[0].track.time, 50000) << "a value that is no number";
    seam->cineStopSequence(nullptr, 5, kSoundMouth);
    EXPECT_EQ(model->m_deformers.Count(), 0u);
    seam->cinePlaySequence(nullptr, 5, 0x1234, false);
    EXPECT_EQ(model->m_deformers.Count(), 0u);
}

// Through the seam: a sound follows its character until it ends or is let
// go; the view's own handles close.
TEST_F(AvCharSoundTest, SoundsFollowTheCharacter) {
    AvInstallServices();
    CCharView* view = MakeView(5);
    const std::u16string path = Path(400003);
    HSound sound = SndPlay3d(path.c_str(), 0, &view->m_pos, 0);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(AsChar(ManagerFindAgent(5)), view);
    ::AvAgentAttachSound(5, sound);
    ASSERT_FALSE(view->m_sounds.IsEmpty());
    m_sounds.Alias(view->m_sounds.Head()->sound, sound);
    m_sounds.Take();
    AvFrameTick(0.01f);
    EXPECT_FALSE(view->m_sounds.IsEmpty());
    m_sounds.Finish(CSndCallLog::Number(sound));
    AvFrameTick(0.01f);
    EXPECT_TRUE(view->m_sounds.IsEmpty()) << "an ended sound is let go";
    ::AvAgentAttachSound(5, sound);
    ::AvAgentReleaseSound(sound);
    EXPECT_TRUE(view->m_sounds.IsEmpty());
    HandleClose(HandleFrom(sound));
    AvSetServices(nullptr);
}

// Water gives ground kinds 32 and 36 except on mission 677; only a
// priority character splashes.
TEST_F(AvCharSoundTest, FootstepsInWater) {
    CMissionFake mission;
    CCharView* view = MakeView(5);
    CCharView* focus = MakeView(6);
    focus->m_stateFlags |= AV_CHAR_FLAG_PRIORITY;
    view->m_stateFlags |= AV_CHAR_FLAG_IN_WATER;
    view->Footstep(0);
    view->m_stateFlags |= AV_CHAR_FLAG_DEEP_WATER;
    view->Footstep(1);
    focus->m_stateFlags |= AV_CHAR_FLAG_IN_WATER;
    focus->Footstep(0);
    mission.missionId = 677;
    view->Footstep(0);
    ASSERT_EQ(s_soundSteps.size(), 4u);
    EXPECT_EQ(s_soundSteps[0].ground, 32u);
    EXPECT_EQ(s_soundSteps[1].ground, 36u);
    EXPECT_EQ(s_soundSteps[2].ground, 32u);
    EXPECT_TRUE(s_soundSteps[2].priority);
    EXPECT_NE(s_soundSteps[3].ground, 36u) << "mission 677 has no water sounds";
    EXPECT_TRUE(s_soundSplashes.empty()) << "no splash kind in water";

    // The map's plain terrain (kind 4) splashes.
    static MapTerrainTestProcs terrain{};  // read until the fixture takes it away
    terrain.altitude = [](void*, float, float, float, float* altitude, Coord3f*) {
        *altitude = 0;
        return true;
    };
    terrain.sample = [](void*, float, float, uint32_t* tileFlags) {
        *tileFlags = 0;
        return true;
    };
    MapSetTerrainTestProcs(&terrain);
    focus->m_stateFlags &= ~AV_CHAR_FLAG_IN_WATER;
    view->m_stateFlags &= ~(AV_CHAR_FLAG_IN_WATER | AV_CHAR_FLAG_DEEP_WATER);
    s_soundSteps.clear();
    focus->Footstep(0);
    view->Footstep(0);
    ASSERT_EQ(s_soundSteps.size(), 2u);
    EXPECT_EQ(s_soundSteps[0].ground, 4u);
    EXPECT_EQ(s_soundSplashes, std::vector<std::string>{"6 4"}) << "the focus only";
}

// The real sound system on OpenAL Soft's loopback device (frames pulled by
// the test), with the test decoder's PCM files and level meter.
class AvCharVoice : public CAvWorldTest {
protected:
    static constexpr uint32_t RATE = 44100;

    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"voice.mdl", SoundModelFile());
        SndOpenAlUseLoopback(true);
        SndSetDevicePref(SND_PREF_OPENAL);
        ASSERT_TRUE(SndInitialize(1));
        ASSERT_EQ(SndGetDevice(), SndOpenAlDevice());
    }
    void TearDown() override {
        SndShutdown();
        SndResetOptions();
        SndSetDevicePref(SND_PREF_DEFAULT);
        SndOpenAlUseLoopback(false);
        SndOpenAlApiReset();
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    // A mono tone of ms milliseconds in the test decoder's format.
    static std::vector<uint8_t> Tone(uint32_t ms) {
        std::vector<uint8_t> file = SndTestPcm(1, RATE, ms);
        for (uint32_t i = 0; i < RATE * ms / 1000; ++i) {
            const auto sample = int16_t(12000 * std::sin(6.2831853 * 440 * double(i) / RATE));
            std::memcpy(file.data() + 8 + size_t(i) * 2, &sample, 2);
        }
        return file;
    }
    // Renders ms of the device's output; the loudest sample's magnitude.
    static int32_t Render(uint32_t ms) {
        std::vector<int16_t> out(size_t(RATE) * ms / 1000 * 2);
        EXPECT_TRUE(SndOpenAlRender(out.data(), uint32_t(out.size() / 2)));
        int32_t peak = 0;
        for (int16_t sample : out)
            peak = std::max(peak, std::abs(int32_t(sample)));
        return peak;
    }
    // One frame: the output rendered, the sound system and the views updated.
    int32_t Frame(uint32_t ms) {
        const int32_t peak = Render(ms);
        m_clock.Advance(ms);
        SndUpdate();
        AvFrameTick(float(ms) / 1000);
        return peak;
    }

    CTestClock m_clock{1000};
    CSndDeviceSlot m_slot{SND_DEVICE_KIND_OPENAL, SndOpenAlDevice()};
    CSndDecodeDouble m_decoder;
    CScratchDir m_dir;
};

// A line with lip sync is heard at the character; while it plays the
// mouth's weight is the line's level capped at 1, and the mouth stops in
// the frame the line ends.
TEST_F(AvCharVoice, ALineIsHeardAndMovesTheMouthUntilItEnds) {
    CreateAgent(5, 0, 0);
    auto* view = new CCharView(5, 1, 3, 0);
    ASSERT_TRUE(ManagerRegister(view));
    const Coord3f at{0, 0, 0};
    HModel handle = ModelCreate(u"voice.mdl", &at, 0, nullptr);
    ASSERT_NE(handle, nullptr);
    view->SetModel(handle);
    HandleClose(HandleFrom(handle));
    CModel* model = MdlModelFromHandle(view->m_model);
    const Coord3f facing{0, 1, 0};
    SndSetListener(&view->m_pos, &facing);

    m_dir.Write("line", Tone(500));
    const std::u16string path = m_dir.Path("line");
    EXPECT_LT(Frame(50), 50) << "silence before the line";
    m_decoder.level = 0.4f;
    HSound played = view->PlayVoice(path.c_str(), 0x10000);
    ASSERT_NE(played, nullptr);
    // The view lets its own handle go when the line ends.
    HSound line = HandleAs<HSound>(HandleDuplicate(HandleFrom(played)));
    ASSERT_TRUE(WaitFor([] {
        SndCacheAdvancePending();
        return SndCachePendingCount() == 0;
    }));
    ASSERT_TRUE(SndIsActive(line));
    Frame(50);
    EXPECT_GT(Frame(50), 2000) << "the line is heard";
    ASSERT_EQ(model->m_deformers.Count(), 1u) << "the mouth moves";
    EXPECT_FLOAT_EQ(model->m_deformers[0].weight, SndGetLevel(line));
    EXPECT_FLOAT_EQ(model->m_deformers[0].weight, 0.4f);
    m_decoder.level = 1.7f;
    EXPECT_GT(Frame(50), 2000);
    ASSERT_EQ(model->m_deformers.Count(), 1u);
    EXPECT_EQ(model->m_deformers[0].weight, 1.0f) << "a loud line opens the mouth fully";

    uint32_t frames = 0;
    while (SndIsActive(line) && frames++ < 40) {
        Frame(50);
        EXPECT_EQ(model->m_deformers.Count(), SndIsActive(line) ? 1u : 0u)
            << "the mouth stops in the frame the line ends";
    }
    EXPECT_FALSE(SndIsActive(line)) << "the line ends";
    EXPECT_EQ(model->m_deformers.Count(), 0u);
    EXPECT_EQ(view->m_lipSyncSound, nullptr);
    // The room's reverb rings on a little after the line.
    int32_t tail = 0;
    for (int i = 0; i < 20; ++i)
        tail = Frame(50);
    EXPECT_LT(tail, 300) << "quiet a second after the line";
    EXPECT_EQ(view->m_voiceSound, nullptr) << "the ended line is let go";
    HandleClose(HandleFrom(line));
}

}  // namespace
