// The character doll on writer-made composite data and the model fake, in
// the frame harness over the recording graphics device: the figure built
// from an appearance and items, the camera turned by a drag at once and
// zoomed by the wheel between the whole figure and the preset's close
// view, framing that glides unless snapped, a height-only appearance
// change that keeps the composite and frames again at once, fixed items,
// a foreign composite's model, and the composites released with the doll.
#include "Base/Rtl/Handle.h"
#include "Vh/Ui/Game/GmDoll.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDollSword = 41;
constexpr uint32_t kDollHelm = 42;
constexpr uint32_t kDollBoots = 43;
constexpr uint32_t kDollHeadKey = 36543;        // presets 0 and 1
constexpr uint32_t kDollHeadCentreKey = 39456;  // presets 2 to 5
constexpr float kDollPi = 3.14159265f;

class GmDollTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The body hands out one graphics model to draw: a quad of the frames' kind.
        const float quad[4] = {-10, -10, 10, 10};
        Run([&] { m_graphics = FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff); });
        // The preview skeleton: 70 units high, its head 60 up and facing +x.
        CModelFake::File body;
        body.graphics = {m_graphics};
        body.upper = -70.0f;
        body.lower = 0.0f;
        body.attachPoints.push_back({kDollHeadKey, Coord3f{0, 0, -60}, Coord3f{1, 0, 0}});
        body.attachPoints.push_back({kDollHeadCentreKey, Coord3f{0, 0, -62}, Coord3f{0, 1, 0}});
        Run([&] {
            CpsTestDataLoad(m_models);
            for (uint32_t file : {CPS_SKELETON_2_FILE, CPS_FEMALE_SKELETON_2_FILE})
                m_models.AddFile(CpsPath(file), body);
            for (uint32_t item : {kDollSword, kDollHelm, kDollBoots}) {
                m_game.items[item] =
                    ItemData{7200 + item, uint8_t(item == kDollSword ? 2 : 11), 0, 0, 0, 0};
                m_textures.existing.insert(7200 + item);
                m_models.AddFile(CpsPath(7200 + item), CModelFake::File{});
            }
        });
    }
    void TearDown() override {
        Run([&] {
            for (FrameId doll : m_dolls)
                if (FrameIsValid(doll))
                    FrameDestroy(doll);
            CompositeShutdown();
            CompositeDataFree();
        });
        Run([&] { HandleClose(HandleFrom(m_graphics)); });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Doll(uint32_t styles = 0, const char16_t* name = u"Doll") {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(FrameRootId(), styles, 100 + uint32_t(m_dolls.size()), GmDollProc, 0,
                             name);
            const float offset[2] = {100, 100}, size[2] = {200, 300};
            FrameSetRect(id, offset, size);
        });
        m_dolls.push_back(id);
        return id;
    }
    GmDollState State(FrameId doll) {
        GmDollState state{};
        Run([&] { EXPECT_TRUE(GmDollGetState(doll, &state)); });
        return state;
    }
    void Send(FrameId doll, uint32_t msg, uintptr_t p1, uintptr_t p2 = 0) {
        Run([&] { FrameSendMsg(doll, msg, p1, p2); });
    }
    // A frame of the game: the composites' work, then a tick that renders.
    void Frame(uint32_t ms = 16) {
        Run([] { CompositeProcessPending(); });
        Tick(ms);
    }
    static uint32_t Appearance(uint32_t scale) {
        return CharCliAppearancePack(3, 1) | CharCliAppearancePack(5, scale);
    }

    CModelFake m_models;
    CCpsTextureFake m_textures;
    CCpsGameFake m_game;
    HGrModel m_graphics = nullptr;
    std::vector<FrameId> m_dolls;
    float m_expectedFov = 0;
};

// The doll builds a player composite from the appearance and dresses it;
// it draws its figure each frame through the frame's perspective, and the
// composite, its model and the doll's lights go with the frame.
TEST_F(GmDollTest, FigureFromAppearanceAndItemsDrawnAndReleased) {
    const unsigned before = m_models.LiveModels();
    const FrameId doll = Doll();
    Frame();
    EXPECT_EQ(State(doll).model, nullptr) << "no figure before an appearance or item";
    Send(doll, DOLL_MSG_SET_APPEARANCE, Appearance(0));
    const GmDollItem sword{kDollSword, 0, 0}, helm{kDollHelm, 4, 5};
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&sword));
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&helm));
    Frame();
    Frame();
    const GmDollState state = State(doll);
    ASSERT_NE(state.player, nullptr);
    ASSERT_NE(state.model, nullptr);
    EXPECT_TRUE(state.loadedOnce);
    Run([&] {
        EXPECT_EQ(CompositeGetSlotItemId(state.basic, 0), kDollSword);
        EXPECT_EQ(CompositeGetSlotItemId(state.basic, 4), kDollHelm);
        const CModelFake::CModel* model = m_models.Get(state.model);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->name, CpsPath(CPS_SKELETON_2_FILE));
        EXPECT_GE(model->animations.size(), 2u) << "animated each frame";
    });
    // The camera: 110 away along yaw pi/2, 7 degrees above the point.
    EXPECT_NEAR(state.eye.y - state.point.y, 110 * 0.99254614f, 1e-3f);
    EXPECT_NEAR(state.point.z - state.eye.z, 13.405627f, 1e-3f);
    // The head hidden by the display flags empties its slot; shown, it comes back.
    Send(doll, DOLL_MSG_SET_DISPLAY_FLAGS, 0, DOLL_DISPLAY_HIDE_4);
    Run([&] { EXPECT_EQ(CompositeGetSlotItemId(state.basic, 4), 0u); });
    Send(doll, DOLL_MSG_SET_DISPLAY_FLAGS, DOLL_DISPLAY_HIDE_4, 0);
    Run([&] { EXPECT_EQ(CompositeGetSlotItemId(state.basic, 4), kDollHelm); });
    Run([&] { FrameDestroy(doll); });
    EXPECT_EQ(m_models.LiveModels(), before) << "the figure goes with the doll";
}

// The doll's camera, as a table of steps on one doll each: what is done,
// then the yaw, zoom and point targets and currents that must follow.
TEST_F(GmDollTest, CameraTurnsAtOnceZoomsWithinThePresetAndGlidesUnlessSnapped) {
    struct Case {
        const char* name;
        uint32_t preset;
        std::function<void(FrameId)> act;
        std::function<void(const GmDollState& before, const GmDollState& after)> check;
    };
    const auto wheel = [this](int32_t delta, int times) {
        Script("hover Doll");
        for (int i = 0; i < times; ++i)
            Wheel(delta);
        Settle();
    };
    const std::vector<Case> cases = {
        {"a drag turns the figure at once", DOLL_PRESET_NONE,
         [this](FrameId) {
             // The press locks the pointer; the motion after it turns the figure.
             Script("hover Doll; down");
             Script("move 400 400; up");
         },
         [](const GmDollState& before, const GmDollState& after) {
             EXPECT_NE(after.yaw, before.yaw);
             EXPECT_EQ(after.yaw, after.yawTarget) << "current and target together";
         }},
        {"without a preset the wheel does not zoom", DOLL_PRESET_NONE,
         [wheel](FrameId) { wheel(120, 20); },
         [](const GmDollState&, const GmDollState& after) {
             EXPECT_EQ(after.zoom, 0.0f);
             EXPECT_NEAR(after.fov, DOLL_FOV, 1e-6f);
         }},
        {"with a preset the wheel zooms to the close view and no further", 0,
         [wheel](FrameId) { wheel(120, 60); },
         [](const GmDollState&, const GmDollState& after) {
             EXPECT_EQ(after.zoom, 1.0f);
             EXPECT_EQ(after.zoomTarget, 1.0f);
             EXPECT_NEAR(after.fov, DOLL_PRESET_ROWS[0].fov, 1e-5f) << "the preset's view";
             EXPECT_NEAR(after.point.z, -60 - DOLL_PRESET_ROWS[0].heightOffset, 1e-3f)
                 << "the head raised by the row's offset";
         }},
        {"and back to the whole figure and no further", 0,
         [wheel](FrameId) {
             wheel(120, 60);
             wheel(-120, 60);
         },
         [](const GmDollState&, const GmDollState& after) {
             EXPECT_EQ(after.zoom, 0.0f);
             EXPECT_NEAR(after.fov, DOLL_FOV, 1e-5f);
             EXPECT_NEAR(after.point.z, -DOLL_BASE_HEIGHT, 1e-3f);
         }},
        {"a framing glides", DOLL_PRESET_NONE,
         [this](FrameId d) {
             Send(d, DOLL_MSG_SET_FRAMING, 1, 0);
             Frame(16);
         },
         [](const GmDollState& before, const GmDollState& after) {
             EXPECT_NEAR(after.pointTarget.z, -60 + 13.5f, 1e-3f);
             EXPECT_NE(after.point.z, after.pointTarget.z) << "on its way";
             EXPECT_NE(after.point.z, before.point.z);
             EXPECT_NEAR(after.fovTarget, 0.51f, 1e-6f);
             // The face row turns the camera to the head's front: yaw pi
             // (of pi, -pi and 3 pi the nearest to the current pi / 2).
             EXPECT_NEAR(after.yawTarget, kDollPi, 1e-5f);
         }},
        {"the head framing computes its view from the figure", DOLL_PRESET_NONE,
         [this](FrameId d) {
             Send(d, DOLL_MSG_SET_FRAMING, 3, 1);
             Frame(16);
             // No bounds sphere: 0.7 x |the scaled upper bound + the head's
             // z| against the distance of 110.
             const HModel figure = State(d).model;
             Run([&] {
                 const CModelFake::CModel* model = m_models.Get(figure);
                 m_expectedFov = 2 * std::atan2(0.7f * std::fabs(-70 * model->scale - 62), 110.0f);
             });
         },
         [this](const GmDollState&, const GmDollState& after) {
             EXPECT_NEAR(after.fov, m_expectedFov, 1e-5f);
             EXPECT_NEAR(after.point.z, -62 - 0.1f, 1e-4f);
         }},
        {"a snapped framing is there at once", DOLL_PRESET_NONE,
         [this](FrameId d) {
             Send(d, DOLL_MSG_SET_FRAMING, 2, 1);
             Frame(16);
         },
         [](const GmDollState&, const GmDollState& after) {
             EXPECT_EQ(after.point.z, after.pointTarget.z);
             EXPECT_EQ(after.fov, after.fovTarget);
             EXPECT_NEAR(after.fov, 0.53f, 1e-6f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId doll = Doll();
        Send(doll, DOLL_MSG_SET_APPEARANCE, Appearance(0));
        const GmDollCamera camera{1, 0, c.preset};
        Send(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera));
        Frame();
        Frame();
        const GmDollState before = State(doll);
        c.act(doll);
        c.check(before, State(doll));
        Run([&] { FrameDestroy(doll); });
    }
}

// A height-only change of the appearance keeps the composite and frames
// the figure again at once; a new profession builds a new composite.
// With fixed items EX 92 changes nothing; an unchanged item is not put on
// again.
TEST_F(GmDollTest, HeightChangeKeepsTheCompositeAndFixedItemsRefuseChanges) {
    const FrameId doll = Doll();
    Send(doll, DOLL_MSG_SET_APPEARANCE, Appearance(0));
    Frame();
    Frame();
    Send(doll, DOLL_MSG_SET_FRAMING, 0, 0);
    Frame();
    const GmDollState framed = State(doll);
    ASSERT_NE(framed.point.z, framed.pointTarget.z) << "gliding";
    Send(doll, DOLL_MSG_SET_APPEARANCE, Appearance(3));
    const GmDollState taller = State(doll);
    EXPECT_EQ(taller.player, framed.player) << "the same composite";
    EXPECT_EQ(taller.point.z, taller.pointTarget.z) << "framed again at once";
    // Held, so the new composite cannot take the old one's place.
    HHandle old = nullptr;
    Run([&] { old = HandleDuplicate(HandleFrom(framed.player)); });
    Send(doll, DOLL_MSG_SET_APPEARANCE, CharCliAppearancePack(3, 2));
    const GmDollState other = State(doll);
    Run([&] {
        EXPECT_FALSE(HandleSameObject(old, HandleFrom(other.player)))
            << "another profession: a new composite";
        HandleClose(old);
    });

    const FrameId fixed = Doll(DOLL_STYLE_FIXED_ITEMS, u"Fixed");
    Send(fixed, DOLL_MSG_SET_APPEARANCE, Appearance(0));
    const GmDollItem boots{kDollBoots, 3, 2};
    Send(fixed, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&boots));
    const GmDollState state = State(fixed);
    EXPECT_EQ(state.items[3], 0u);
    Run([&] { EXPECT_EQ(CompositeGetSlotItemId(state.basic, 3), 0u) << "refused"; });

    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&boots));
    const GmDollState dressed = State(doll);
    Run([&] {
        EXPECT_EQ(CompositeGetSlotItemId(dressed.basic, 3), kDollBoots);
        // Taken off behind the doll's back, the same item and dye are not
        // put on again: only a changed slot is built again.
        CompositeSetItem(dressed.basic, 3, 0, 0);
    });
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&boots));
    Run([&] { EXPECT_EQ(CompositeGetSlotItemId(dressed.basic, 3), 0u); });
    const GmDollItem dyed{kDollBoots, 3, 4};
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&dyed));
    Run([&] { EXPECT_EQ(CompositeGetSlotItemId(dressed.basic, 3), kDollBoots) << "a new dye"; });
}

// The background panel's colour glides to its target, or is there at
// once when snapped; the opacity scales the panel and sets the figure's.
TEST_F(GmDollTest, BackgroundColourGlidesUnlessSnappedAndOpacityFollows) {
    const FrameId doll = Doll(DOLL_STYLE_BACKGROUND);
    Send(doll, DOLL_MSG_SET_APPEARANCE, Appearance(0));
    const GmDollColor red{255, 0, 0, 255, 1};
    Send(doll, DOLL_MSG_SET_BACKGROUND_COLOR, reinterpret_cast<uintptr_t>(&red));
    Frame();
    EXPECT_EQ(State(doll).backgroundColor, 0xffff0000u);
    const GmDollColor blue{0, 0, 255, 255, 0};
    Send(doll, DOLL_MSG_SET_BACKGROUND_COLOR, reinterpret_cast<uintptr_t>(&blue));
    Frame();
    const uint32_t gliding = State(doll).backgroundColor;
    EXPECT_GT((gliding >> 16) & 0xff, 0u);
    EXPECT_GT(gliding & 0xff, 0u) << "on its way from red to blue";
    for (int i = 0; i < 300; ++i)
        Frame(20);
    EXPECT_EQ(State(doll).backgroundColor, 0xff0000ffu);
    const float half = 0.5f;
    Send(doll, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&half));
    Frame();
    const GmDollState state = State(doll);
    EXPECT_EQ(state.opacity, 127);
    EXPECT_EQ(state.backgroundColor >> 24, 127u);
    Run([&] { EXPECT_EQ(m_models.Get(state.model)->opacity, 127); });
}

// A foreign composite's model is shown without a composite of the doll's
// own; of the doll's items only the weapons go on it. Taken away, the doll
// builds its own figure again.
TEST_F(GmDollTest, ForeignCompositeShowsItsModelAndTakesOnlyWeapons) {
    HCompositePlayer other = nullptr;
    Run([&] {
        other = CompositeCreatePlayer(COMPOSITE_CREATE_SKELETON_2, 0, Appearance(0), Coord3f{},
                                      nullptr, nullptr);
    });
    const FrameId doll = Doll();
    Send(doll, DOLL_MSG_SET_FOREIGN, reinterpret_cast<uintptr_t>(CompositeFromPlayer(other)));
    const GmDollItem sword{kDollSword, 0, 0}, helm{kDollHelm, 4, 0};
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&sword));
    Send(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&helm));
    GmDollState state = State(doll);
    EXPECT_EQ(state.player, nullptr);
    EXPECT_TRUE(state.foreign);
    ASSERT_NE(state.model, nullptr);
    Run([&] {
        const HComposite composite = CompositeFromPlayer(other);
        EXPECT_EQ(CompositeGetSlotItemId(composite, 0), kDollSword);
        EXPECT_EQ(CompositeGetSlotItemId(composite, 4), 0u) << "its own clothes";
    });
    Send(doll, DOLL_MSG_SET_COMPOSITE, 0);
    state = State(doll);
    EXPECT_NE(state.player, nullptr) << "its own figure again";
    EXPECT_FALSE(state.foreign);
    Run([&] {
        FrameDestroy(doll);
        HandleClose(HandleFrom(other));
    });
}

}  // namespace
