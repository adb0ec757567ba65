// The four chapter scenes on the model fake and the recording device: the
// models each builds (file ids and creation flags), its lights, fog and
// post-processing values, the character's place read from the scene's
// attachment point or chapter 1's placement model, chapter 1's scripted
// login camera, the flock of birds and what a flock path of the wrong
// length does, and the lifecycle's own contract.
#include "Vh/Ui/Pregame/PreEnvironment.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Ui/PrePlacementModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPreEnvFiles[] = {
    386733, 386743, 386736, 386737, 386738, 386797, 386815, 164367, 164374, 386747, 164364, 301044,
    229377, 229360, 229361, 164377, 229431, 301007, 301069, 301072, 300852, 300851, 301016, 301026};

std::u16string PreEnvPath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return std::u16string(path);
}

struct PreEnvCreated {
    uint32_t fileId;
    uint32_t flags;
    HModel model;
};
std::vector<PreEnvCreated>* s_preEnvCreated = nullptr;

// How many lines logged since the last call hold the text.
size_t PreEnvLines(CLogCapture& log, const char16_t* text) {
    size_t count = 0;
    for (const std::u16string& line : log.DrainText())
        count += line.find(text) != std::u16string::npos ? 1 : 0;
    return count;
}

class PreEnvironmentTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        // A property context of the test's own (the random source's).
        CGameThread::Stop();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        for (uint32_t id : kPreEnvFiles)
            m_files[id] = CModelFake::File{};
        // Every creation is noted, then made by the fake.
        s_preEnvCreated = &m_created;
        s_preEnvInner = ModelGetServices();
        m_recording = *s_preEnvInner;
        m_recording.create = [](void*, const char16_t* name, const Coord3f& position,
                                uint32_t flags, const HGrTexture* overrides) {
            HModel model =
                s_preEnvInner->create(s_preEnvInner->user, name, position, flags, overrides);
            uint8_t stream = 0;
            s_preEnvCreated->push_back({ExtractArchiveFileId(name, &stream), flags, model});
            return model;
        };
        ModelSetServices(&m_recording);
    }
    void TearDown() override {
        if (m_scene)
            m_scene->Release();
        m_scene = nullptr;
        while (CharLightsRefCount())
            CharLightsRelease();
        PostProcReset();
        ModelSetServices(nullptr);
        s_preEnvCreated = nullptr;
        s_preEnvInner = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGameThread::EndAfterOwnContext();
        CGrRecordedDeviceTest::TearDown();
    }
    void Load(int32_t chapter) {
        for (auto& [id, file] : m_files)
            m_models.AddFile(PreEnvPath(id), file);
        m_scene = PreChapterCreate(chapter);
        m_scene->Load();
        m_scene->ApplyEnvironment();
    }
    // The models made of a file, in creation order.
    std::vector<HModel> Made(uint32_t fileId) const {
        std::vector<HModel> out;
        for (const PreEnvCreated& c : m_created)
            if (c.fileId == fileId)
                out.push_back(c.model);
        return out;
    }
    CModelFake::CModel* One(uint32_t fileId) {
        const std::vector<HModel> made = Made(fileId);
        return made.empty() ? nullptr : m_models.Get(made[0]);
    }

    static const ModelServices* s_preEnvInner;
    CModelFake m_models;
    ModelServices m_recording{};
    std::map<uint32_t, CModelFake::File> m_files;
    std::vector<PreEnvCreated> m_created;
    CPreEnvironment* m_scene = nullptr;
    PropContext* m_props = nullptr;
};
const ModelServices* PreEnvironmentTest::s_preEnvInner = nullptr;

struct PreEnvChapterCase {
    int32_t chapter;
    const char* models;  // "file:flags" in creation order
    bool fixedCamera;
    bool altMaterials;
    bool ownZone;
    float bloom;
    bool tint;
    uint32_t fog;
};

TEST_F(PreEnvironmentTest, EachChapterBuildsItsModelsLightsAndFog) {
    const PreEnvChapterCase cases[] = {
        {0,
         "386733:162 386743:162 386736:162 386736:2 386736:2 386736:2 386736:2 386736:2 "
         "386736:2 386736:2 386736:2 386736:2 386736:2 386737:162 386738:162",
         true, false, false, 0.337f, true, 0xff242a2a},
        {1,
         "386797:34 386815:162 164367:34 164367:34 164367:34 164367:34 164367:34 164367:34 "
         "164367:34 164367:34 164367:34 164367:34 164367:34 164374:34 386747:34",
         false, false, false, 0.48f, true, 0xff242a2a},
        {2,
         "164364:34 301044:162 164367:34 164367:34 164367:34 164367:34 164367:34 164367:34 "
         "164367:34 164367:34 164367:34 164367:34 164367:34 229377:34 164374:34 229360:34 "
         "229361:34 164377:34 229431:34",
         false, true, true, 0.5f, false, 0xff0e162b},
        {3,
         "301007:34 301069:162 301072:34 300852:34 300851:34 229360:34 164377:34 301016:34 "
         "301026:34",
         false, true, true, 0.5f, false, 0xff111523},
    };
    for (const PreEnvChapterCase& c : cases) {
        SCOPED_TRACE(c.chapter);
        recorder.Clear();
        m_created.clear();
        Load(c.chapter);
        std::string models;
        for (const PreEnvCreated& made : m_created)
            models += (models.empty() ? "" : " ") + std::to_string(made.fileId) + ":" +
                      std::to_string(made.flags);
        EXPECT_EQ(models, c.models);
        EXPECT_EQ(m_scene->HasFixedCamera(), c.fixedCamera);
        EXPECT_EQ(m_scene->UsesAltMaterials(), c.altMaterials);
        EXPECT_EQ(m_scene->GetLightZone() != nullptr, c.ownZone);
        // The scenes without a zone of their own light the character with
        // the shared pair.
        EXPECT_EQ(CharLightsRefCount(), c.ownZone ? 0u : 1u);
        EXPECT_FLOAT_EQ(PostProcGetParams().baseBloom, c.bloom);
        EXPECT_EQ(PostProcGetParams().baseTint.x, c.tint ? 1.0f : 0.0f);
        GrDeviceGetMetric(m_device, GR_METRIC_CAPS);  // hands the queued state over
        const size_t fog = recorder.Find(DDI_CMD_SET_FOG);
        ASSERT_LT(fog, recorder.Count());
        EXPECT_EQ(recorder.As<DdiCmdSetFog>(fog).color, c.fog);
        // Every model the scene made is closed when it goes.
        m_scene->Release();
        m_scene = nullptr;
        EXPECT_EQ(m_models.LiveModels(), 0u);
        EXPECT_EQ(CharLightsRefCount(), 0u);
    }
}

TEST_F(PreEnvironmentTest, CharacterStandsAtTheSceneAttachPoint) {
    // Chapters 2 to 4: the scene model's first point of the placement key,
    // its direction flattened; without one the origin and no facing.
    const uint32_t scenes[] = {386797, 164364, 301007};
    for (int32_t chapter = 1; chapter <= 3; ++chapter) {
        SCOPED_TRACE(chapter);
        for (bool withPoint : {true, false}) {
            m_files[scenes[chapter - 1]].attachPoints.clear();
            if (withPoint)
                m_files[scenes[chapter - 1]].attachPoints = {
                    {PRE_KEY_PLACEMENT, {10, 20, -5}, {0, 3, 4}},
                    {PRE_KEY_PLACEMENT, {99, 99, 99}, {1, 0, 0}},
                };
            Load(chapter);
            Coord3f position{7, 7, 7};
            Coord3f facing{7, 7, 7};
            m_scene->GetPlacement(&position, &facing);
            const Coord3f wantPosition = withPoint ? Coord3f{10, 20, -5} : Coord3f{0, 0, 0};
            const Coord3f wantFacing = withPoint ? Coord3f{0, 1, 0} : Coord3f{0, 0, 0};
            EXPECT_EQ(position.x, wantPosition.x);
            EXPECT_EQ(position.y, wantPosition.y);
            EXPECT_EQ(position.z, wantPosition.z);
            EXPECT_FLOAT_EQ(facing.x, wantFacing.x);
            EXPECT_FLOAT_EQ(facing.y, wantFacing.y);
            EXPECT_FLOAT_EQ(facing.z, wantFacing.z);
            // The focus model stands there too.
            const uint32_t focusFile = chapter == 1 ? 386747 : 164377;
            CModelFake::CModel* focus = One(focusFile);
            ASSERT_NE(focus, nullptr);
            EXPECT_EQ(focus->position.x, wantPosition.x);
            EXPECT_EQ(focus->position.y, wantPosition.y);
            m_scene->Release();
            m_scene = nullptr;
            m_created.clear();
        }
    }
}

TEST_F(PreEnvironmentTest, ChapterOnePlacementModelAndScriptedCamera) {
    CModelFake::File& placement = m_files[386738];
    for (uint32_t i = 0; i < 5; ++i)
        placement.attachPoints.push_back(
            {1602541464, {float(i), float(10 * i), -1}, {float(i), 1, -2}});
    CModelFake::File& camera = m_files[386737];
    camera.cameraStart = {100, 200, -50};
    camera.cameraVelocity = {1, 0, 0};
    camera.cameraFov = 0.9f;
    Load(0);
    // The placement model walked its sequence for 0 s and then 100 s; the
    // fourth point is the character's.
    CModelFake::CModel* walker = One(386738);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->sequence, 805417127u);
    EXPECT_EQ(walker->animated, 100.0f);
    Coord3f position;
    Coord3f facing;
    m_scene->GetPlacement(&position, &facing);
    EXPECT_EQ(position.x, 3.0f);
    EXPECT_EQ(position.y, 30.0f);
    EXPECT_FLOAT_EQ(facing.x, 3.0f / std::sqrt(10.0f));
    EXPECT_FLOAT_EQ(facing.z, 0.0f);
    // The login camera: the camera model's camera, negated, looking along -y.
    Coord3f eye;
    Coord3f lookAt;
    float fov = 0;
    ASSERT_TRUE(m_scene->CameraPath(2.0f, &eye, &lookAt, &fov));
    EXPECT_EQ(eye.x, -102.0f);
    EXPECT_EQ(eye.y, -200.0f);
    EXPECT_EQ(eye.z, 50.0f);
    EXPECT_EQ(lookAt.x, -102.0f);
    EXPECT_EQ(lookAt.y, -201.0f);
    EXPECT_EQ(fov, 0.9f);
    EXPECT_EQ(One(386737)->sequence, 805312189u);
    m_scene->Release();
    m_scene = nullptr;
    // The other chapters have no path.
    Load(1);
    EXPECT_FALSE(m_scene->CameraPath(0, &eye, &lookAt, &fov));
}

TEST_F(PreEnvironmentTest, ChapterOneWithTooFewPlacementPointsStandsAtTheOrigin) {
    m_files[386738].attachPoints = {{1602541464, {5, 5, 5}, {0, 1, 0}}};
    CLogCapture log;
    Load(0);
    Coord3f position{7, 7, 7};
    m_scene->GetPlacement(&position, nullptr);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(PreEnvLines(log, u"the placement model has 1 points"), 1u);
}

TEST_F(PreEnvironmentTest, BirdsRideTheFlockPathOnlyWhenItHasTenPoints) {
    CModelFake::File& flock = m_files[164367];
    flock.sequences = {{PRE_SEQUENCE_BIRD_LOOP, 4.0f}};
    for (uint32_t i = 0; i < PRE_BIRD_MODELS; ++i)
        flock.attachPoints.push_back(
            {i < 5 ? PRE_KEY_BIRD_A : PRE_KEY_BIRD_B, {float(i), 0, -100}, {0, 2, float(i)}});
    Load(1);
    const std::vector<HModel> made = Made(164367);
    ASSERT_EQ(made.size(), PRE_BIRD_MODELS + 1);
    // Birds: the loop sequence, a scale of 0.75..1.25, a start within the
    // loop (at most 49 hundredths of its length).
    for (uint32_t i = 1; i <= PRE_BIRD_MODELS; ++i) {
        CModelFake::CModel* bird = m_models.Get(made[i]);
        EXPECT_EQ(bird->sequence, PRE_SEQUENCE_BIRD_LOOP);
        EXPECT_GE(bird->scale, 0.75f);
        EXPECT_LE(bird->scale, 1.25f);
        EXPECT_LE(bird->animated, 49 * 0.04f + 1e-4f);
    }
    EXPECT_EQ(m_models.Get(made[0])->sequence, PRE_SEQUENCE_FLOCK);
    m_scene->Render(0.5f, Coord3f{0, -300, -50}, Coord3f{0, 0, -50});
    // Bird i rides point i of the flock (which the fake moves with each
    // bird's own position: the flock stands at the origin).
    for (uint32_t i = 0; i < PRE_BIRD_MODELS; ++i) {
        CModelFake::CModel* bird = m_models.Get(made[i + 1]);
        EXPECT_EQ(bird->position.x, float(i));
        EXPECT_EQ(bird->position.z, -100.0f);
        EXPECT_FLOAT_EQ(bird->forward.y, 1.0f);
        EXPECT_EQ(bird->forward.z, 0.0f);
    }
    // The wind blows at its strength.
    EXPECT_NEAR(std::hypot(m_models.wind.x, m_models.wind.y), 5.6f, 1e-4f);
    m_scene->Release();
    m_scene = nullptr;
    m_created.clear();

    // A path of nine points: the birds stay where they were, one line.
    flock.attachPoints.pop_back();
    CLogCapture log;
    Load(1);
    m_scene->Render(0.5f, Coord3f{0, -300, -50}, Coord3f{0, 0, -50});
    m_scene->Render(0.5f, Coord3f{0, -300, -50}, Coord3f{0, 0, -50});
    EXPECT_EQ(PreEnvLines(log, u"the flock's path has 9 points, not 10"), 1u);
    const std::vector<HModel> birds = Made(164367);
    ASSERT_EQ(birds.size(), PRE_BIRD_MODELS + 1);
    EXPECT_EQ(m_models.Get(birds[1])->position.z, 0.0f);
}

TEST_F(PreEnvironmentTest, LifecycleContract) {
    // Released unloaded: nothing to unload, nothing made.
    m_scene = PreChapterCreate(2);
    EXPECT_FALSE(m_scene->IsLoaded());
    m_scene->Release();
    m_scene = nullptr;
    EXPECT_TRUE(m_created.empty());
    // The environment of a scene not loaded is our own call order's fault.
    CPreEnvironment* scene = PreChapterCreate(0);
    EXPECT_DEATH(scene->ApplyEnvironment(), Literal("m_loaded"));
    scene->Release();
}

// Chapter 1 with the real model system: the placement model is a file of
// our own writing (one bone walking along x over its sequence, five points
// of the placement key on it); the character stands where the fourth point
// is after the walk, not at the origin.
class PreEnvironmentRealModelTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        CGameThread::Stop();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ModelInstallServices();
    }
    void TearDown() override {
        if (m_scene)
            m_scene->Release();
        m_scene = nullptr;
        while (CharLightsRefCount())
            CharLightsRelease();
        PostProcReset();
        MdlTestResetRealModels();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGameThread::EndAfterOwnContext();
        CGrRecordedDeviceTest::TearDown();
    }

    CMdlFakeArchive m_files;
    CPreEnvironment* m_scene = nullptr;
    PropContext* m_props = nullptr;
};

TEST_F(PreEnvironmentRealModelTest, ChapterOneStandsTheCharacterAtThePosedPlacementPoint) {
    m_files.Put(PRE_PLACEMENT_FILE, MDL_STREAM_EXPANDED, PrePlacementModelFile(50));
    m_scene = PreChapterCreate(0);
    m_scene->Load();
    Coord3f position{};
    Coord3f facing{};
    m_scene->GetPlacement(&position, &facing);
    EXPECT_NEAR(position.x, 53.0f, 0.01f);
    EXPECT_NEAR(position.y, 30.0f, 0.01f);
    EXPECT_NEAR(position.z, -1.0f, 0.01f);
    EXPECT_TRUE(std::isfinite(facing.x) && std::isfinite(facing.y) && std::isfinite(facing.z));
    EXPECT_NEAR(facing.x * facing.x + facing.y * facing.y, 1.0f, 0.01f);
    EXPECT_EQ(facing.z, 0.0f);
}

}  // namespace
