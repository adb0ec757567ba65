// The 3-D model view on the controls' harness and the recording device,
// with the stand-in model system (tests/TestUtil/Model/ModelFake.h): the
// surrounding fog switched off and restored around the model's draw, parts
// collected anew each render, sequences, the view's own clock, lights
// replaced and removed, and no model at all. Then on the real model system,
// installed as start-up does: a model file written by our own code becomes
// a model instance, animated on the view's clock and drawn.
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlTexturedSquare.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CTL3D_TEST_FOG = 0xff112233;

// A view "V" (styles 0x140, as the game makes them) under a parent, the
// fake model system with the file "box" (one disc part) and "empty" (none),
// and the surrounding fog set on the device.
class Ctl3dModelScript : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([&] {
            fake = std::make_unique<CModelFake>();
            material = GrMaterialCreateSolidPlain(0xff00ff00);
            disc = GrBuildDiscModel(Coord3f{0, 0, 0}, 1.0f, 8, 0, material);
            CModelFake::File box;
            box.graphics = {disc};
            fake->AddFile(u"box", box);
            fake->AddFile(u"empty", CModelFake::File{});
            const FrameId parent = CreateParent(u"P", 100, 100, 400, 300);
            view = FrameCreate(parent, FRAME_STYLE_VIEWPORT | FRAME_STYLE_RELAYOUT_PARENT, 3,
                               Ctl3dModelProc, 0, u"V");
            const float offset[2] = {10, 10}, size[2] = {200, 200};
            FrameSetRect(view, offset, size);
            Ctl3dModelSetEye(view, Coord3f{0, -10, 0});
            GrDeviceSetFog(nullptr, CTL3D_TEST_FOG, 10, 100);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(FrameGetParent(view));
            EXPECT_EQ(fake->LiveModels(), 0u) << "the view closes its model";
            fake.reset();
            HandleClose(HandleFrom(disc));
            HandleClose(HandleFrom(material));
        });
        CCtlHarness::TearDown();
    }
    void SetLight(float diffuse, float ambient) {
        const uint8_t white[3] = {255, 255, 255};
        Run([&] { Ctl3dModelSetLight(view, Coord3f{0, 1, 0}, white, diffuse, white, ambient); });
    }
    // The records of one tick: "depth" for a clear of depth alone, "fog
    // RRGGBB" for fog records, "draw N" for a run of draw batches with N
    // geoset draws in them.
    std::vector<std::string> Frame(uint32_t ms = 16) {
        recorder.Clear();
        Tick(ms);
        std::vector<std::string> out;
        uint32_t draws = 0;
        bool inRun = false;
        const auto endRun = [&] {
            if (inRun)
                out.push_back("draw " + std::to_string(draws));
            inRun = false;
            draws = 0;
        };
        for (size_t i = 0; i < recorder.Count(); ++i) {
            const uint32_t type = recorder[i].type;
            if (recorder[i].nested) {
                draws += type == DDI_CMD_DRAW_GEOSET || type == DDI_CMD_DRAW_DYNASET;
                continue;
            }
            if (type == DDI_CMD_DRAW_BATCH) {
                inRun = true;
                continue;
            }
            if (type == DDI_CMD_CLEAR && recorder.As<DdiCmdClear>(i).flags == DDI_CLEAR_DEPTH) {
                endRun();
                out.push_back("depth");
            } else if (type == DDI_CMD_SET_FOG) {
                endRun();
                char text[32];
                std::snprintf(text, sizeof(text), "fog %06x",
                              recorder.As<DdiCmdSetFog>(i).color & 0xffffff);
                out.push_back(text);
            }
        }
        endRun();
        return out;
    }
    // The view's part of a tick: from its depth clear to the fog restored.
    static std::vector<std::string> ViewPart(const std::vector<std::string>& records) {
        const auto off = std::find(records.begin(), records.end(), "fog 000000");
        if (off == records.end() || off == records.begin())
            return {};
        const auto end = std::find(off, records.end(), "fog 112233");
        return std::vector<std::string>(off - 1, end == records.end() ? end : end + 1);
    }

    std::unique_ptr<CModelFake> fake;
    HGrMaterial material = nullptr;
    HGrModel disc = nullptr;
    FrameId view = 0;
};

TEST_F(Ctl3dModelScript, TheModelIsDrawnWithoutFogAndTheFogComesBack) {
    SetLight(1.0f, 0.5f);
    Run([&] { Ctl3dModelSetModel(view, u"box"); });
    EXPECT_EQ(fake->LiveModels(), 1u);
    // The sub-frame clears depth only; inside it the fog is off while the
    // model's one part draws, and the surrounding fog comes back after.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ViewPart(Frame()),
                  (std::vector<std::string>{"depth", "fog 000000", "draw 1", "fog 112233"}))
            << "tick " << i << ": the parts are collected anew each time";
}

TEST_F(Ctl3dModelScript, PartsAreCollectedAnewOnTheViewsOwnClock) {
    SetLight(1.0f, 0.0f);
    Run([&] {
        Ctl3dModelSetModel(view, u"box");
        Ctl3dModelPlaySequence(view, 7, 0);
    });
    for (int i = 0; i < 3; ++i)
        Frame(500);
    std::vector<CModelFake::Animation> steps;
    uint32_t sequence = 0, createFlags = 0;
    Run([&] {
        const CModelFake::CModel* model = fake->lastCreated;
        steps = model->animations;
        sequence = model->sequence;
        createFlags = model->createFlags;
    });
    EXPECT_EQ(sequence, 7u);
    EXPECT_EQ(createFlags, CTL_3D_MODEL_CREATE_FLAGS);
    ASSERT_EQ(steps.size(), 4u) << "time 0 when set, then one step per render";
    EXPECT_EQ(steps[0].seconds, 0.0f);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i].seconds, 0.5f, 0.05f) << "advanced by each tick, not by the total";
}

TEST_F(Ctl3dModelScript, WithoutAModelNothingIsDrawnAndWithoutALightItDrawsUnlit) {
    EXPECT_EQ(ViewPart(Frame()), std::vector<std::string>{}) << "no model: no sub-frame";
    // A file without parts is refused and leaves no model behind.
    Run([&] { Ctl3dModelSetModel(view, u"empty"); });
    EXPECT_EQ(fake->LiveModels(), 0u);
    EXPECT_EQ(ViewPart(Frame()), std::vector<std::string>{});

    Run([&] { Ctl3dModelSetModel(view, u"box"); });
    EXPECT_EQ(ViewPart(Frame()),
              (std::vector<std::string>{"depth", "fog 000000", "draw 1", "fog 112233"}))
        << "no light yet: drawn unlit";

    // Lights replaced: each old light goes with its zone.
    unsigned before = 0, after = 0, chunks = 0;
    SetLight(1.0f, 0.5f);
    Run([&] { HandleGetCounts(&before, &chunks); });
    SetLight(0.5f, 0.5f);
    Run([&] { HandleGetCounts(&after, &chunks); });
    EXPECT_EQ(after, before) << "the replaced light's zone is released";
    SetLight(0.0f, 0.0f);
    Run([&] { HandleGetCounts(&after, &chunks); });
    EXPECT_EQ(after, before - 2) << "both intensities 0 remove light and zone";
    EXPECT_EQ(ViewPart(Frame()),
              (std::vector<std::string>{"depth", "fog 000000", "draw 1", "fog 112233"}))
        << "the light removed: drawn unlit";
}

// The real model system behind the view, its record installed as start-up
// does and wrapped only to learn the handle the view was given and the
// seconds its animation steps were handed.
const ModelServices* s_ctl3dRealRecord = nullptr;
HModel s_ctl3dRealCreated = nullptr;
double s_ctl3dRealSeconds = 0;  // handed to the model's animation steps
// Animation steps that come back without parts, as a model's do while its
// textures are still being read.
uint32_t s_ctl3dRealWithheld = 0;

class Ctl3dModelRealScript : public Ctl3dModelScript {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([&] {
            ModelInstallServices();
            ModelKeepResources(0);
            s_ctl3dRealRecord = ModelGetServices();
            m_record = *s_ctl3dRealRecord;
            m_record.create = [](void* user, const char16_t* fileName, const Coord3f& position,
                                 uint32_t flags, const HGrTexture overrides[MODEL_BLIT_IDS]) {
                s_ctl3dRealCreated =
                    s_ctl3dRealRecord->create(user, fileName, position, flags, overrides);
                return s_ctl3dRealCreated;
            };
            m_record.animate = [](void* user, HModel model, float seconds, TArray<HGrModel>* models,
                                  uint32_t flags) {
                s_ctl3dRealSeconds += double(seconds);
                TArray<HGrModel> none;
                s_ctl3dRealRecord->animate(user, model, seconds,
                                           s_ctl3dRealWithheld ? &none : models, flags);
                if (s_ctl3dRealWithheld)
                    --s_ctl3dRealWithheld;
            };
            ModelSetServices(&m_record);
            const FrameId parent = CreateParent(u"P", 100, 100, 400, 300);
            view = FrameCreate(parent, FRAME_STYLE_VIEWPORT | FRAME_STYLE_RELAYOUT_PARENT, 3,
                               Ctl3dModelProc, 0, u"V");
            const float offset[2] = {10, 10}, size[2] = {200, 200};
            FrameSetRect(view, offset, size);
            Ctl3dModelSetEye(view, Coord3f{0, -150, -30});
            Ctl3dModelSetTarget(view, Coord3f{0, 0, -30});
            GrDeviceSetFog(nullptr, CTL3D_TEST_FOG, 10, 100);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(FrameGetParent(view));
            EXPECT_EQ(ModelInstanceCount(), 0u) << "the view closes its model";
            MdlTestResetRealModels();
            s_ctl3dRealRecord = nullptr;
            s_ctl3dRealCreated = nullptr;
            s_ctl3dRealSeconds = 0;
            s_ctl3dRealWithheld = 0;
        });
        CCtlHarness::TearDown();
    }

    ModelServices m_record{};
    CMdlTexturedSquare m_square;
};

TEST_F(Ctl3dModelRealScript, AModelFileBecomesAModelAnimatedOnTheViewsClockAndDrawn) {
    SetLight(1.0f, 0.5f);
    Run([&] { Ctl3dModelSetModel(view, m_square.Path().c_str()); });
    const CModel* model = nullptr;
    Run([&] {
        EXPECT_EQ(ModelInstanceCount(), 1u);
        ASSERT_NE(s_ctl3dRealCreated, nullptr);
        model = MdlModelFromHandle(s_ctl3dRealCreated);
        EXPECT_TRUE(model->m_state & MDL_STATE_CONTENT) << "built from the file, no placeholder";
        m_square.WaitForTextures();
        Ctl3dModelPlaySequence(view, 1, 0);
        s_ctl3dRealSeconds = 0;
    });
    ASSERT_NE(model, nullptr);
    // Each tick draws both sides of the square inside the view's sub-frame
    // and moves the model's sequence on by the seconds the view's clock
    // handed it (100 000 ticks a second).
    int32_t last = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ViewPart(Frame(100)),
                  (std::vector<std::string>{"depth", "fog 000000", "draw 2", "fog 112233"}))
            << "tick " << i;
        int32_t time = 0;
        double seconds = 0;
        Run([&] {
            time = model->m_primary.time;
            seconds = s_ctl3dRealSeconds;
        });
        EXPECT_GT(time, last) << "tick " << i;
        EXPECT_NEAR(time, seconds * 100000, 2 * i) << "tick " << i;
        last = time;
    }
}

// A good model whose first animation steps hand out nothing (its textures
// still being read) is kept, and drawn once its parts come; a file that
// cannot be read is still refused.
TEST_F(Ctl3dModelRealScript, AModelWithoutPartsYetIsKeptAndDrawnWhenTheyCome) {
    CLogCapture log;
    Run([&] {
        s_ctl3dRealWithheld = 2;  // the view's own step and the first tick's
        Ctl3dModelSetModel(view, m_square.Path().c_str());
        EXPECT_EQ(ModelInstanceCount(), 1u) << "kept";
        m_square.WaitForTextures();
    });
    EXPECT_EQ(ViewPart(Frame()), std::vector<std::string>{}) << "nothing to draw yet";
    EXPECT_EQ(ViewPart(Frame()),
              (std::vector<std::string>{"depth", "fog 000000", "draw 2", "fog 112233"}));
    EXPECT_TRUE(log.DrainText().empty());

    Run([&] { Ctl3dModelSetModel(view, u"missing.mdl"); });
    Run([&] { EXPECT_EQ(ModelInstanceCount(), 0u) << "refused, the old model closed"; });
    EXPECT_EQ(ViewPart(Frame()), std::vector<std::string>{});
    EXPECT_FALSE(log.DrainText().empty());
}

}  // namespace
