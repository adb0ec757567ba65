// The base agent view on agents of the agent world, a writer-made model
// and a scripted terrain: construction, turning, following a moving agent
// on the ground, cached ground queries, the opacity fade, label broadcasts,
// floating texts and the ray tests.
#include "Vh/AgentView/View/AvAgent.h"

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using IAgentView::CAgentView;

constexpr float AVAGENT_PI = 3.14159265f;

// What the model system was asked: placements and opacities.
struct AvAgentModelCalls {
    unsigned placements = 0;
    Coord3f position{}, forward{}, up{};
    std::vector<uint32_t> opacities;
};

class AvAgentTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        // The model system's record with placement and opacity recorded.
        m_record = *ModelGetServices();
        m_inner = m_record;
        m_record.user = this;
        m_record.setPosition = [](void* user, HModel model, const Coord3f& position,
                                  const Coord3f& forward, const Coord3f& up) {
            auto* self = static_cast<AvAgentTest*>(user);
            ++self->m_calls.placements;
            self->m_calls.position = position;
            self->m_calls.forward = forward;
            self->m_calls.up = up;
            self->m_inner.setPosition(self->m_inner.user, model, position, forward, up);
        };
        m_record.setOpacity = [](void* user, HModel model, uint8_t opacity) {
            auto* self = static_cast<AvAgentTest*>(user);
            self->m_calls.opacities.push_back(opacity);
            self->m_inner.setOpacity(self->m_inner.user, model, opacity);
        };
        ModelSetServices(&m_record);
        m_files.PutPath(u"agent.mdl", AvViewModelFile());
        const Coord3f at{};
        m_model = ModelCreate(u"agent.mdl", &at, 0, nullptr);
        m_models.push_back(m_model);
        m_log.DrainText();
    }

    // A view of a standing agent at (x, y) with the model set.
    std::unique_ptr<CAvTestView> View(uint32_t id, float x = 1000, float y = 2000) {
        CreateAgent(id, x, y);
        auto view = std::make_unique<CAvTestView>(id);
        view->SetModel(m_model);
        return view;
    }

    static void Face(uint32_t id, float angle) {
        AgentSetFacing(id, std::cos(angle), std::sin(angle), 1);
    }

    ModelServices m_record{};
    ModelServices m_inner{};
    AvAgentModelCalls m_calls;
    HModel m_model = nullptr;
};

TEST_F(AvAgentTest, ConstructionReadsTheAgentAndAZeroDirectionFacesX) {
    AgentCreateInfo info = AgentStandingInfo(7, 300, 400, 20);
    info.directionX = 0;
    info.directionY = 0;
    ASSERT_TRUE(AgentSrvCreate(info));
    CAvTestView view(7);
    EXPECT_EQ(view.m_pos.x, 300);
    EXPECT_EQ(view.m_pos.y, 400);
    EXPECT_EQ(view.m_facing.x, 1);
    EXPECT_EQ(view.m_facing.y, 0);
    EXPECT_EQ(view.m_heading, 0);
    EXPECT_EQ(view.m_flags, 0u);
    EXPECT_EQ(m_groundQueries, 0u);
    // Disabled: hidden.
    IAgentView::ManagerDisable();
    CAvTestView hidden(7);
    EXPECT_EQ(hidden.m_flags, AV_FLAG_HIDDEN);
    IAgentView::ManagerEnable();
}

// One degree and less is taken at once; larger turns run at 20/pi per
// second per radian of difference, at least 5 rad/s.
TEST_F(AvAgentTest, TurnsTowardsTheAgentsDirection) {
    struct Case {
        float difference, seconds, heading;
        uint32_t flag;
    };
    const Case cases[] = {
        {0.0174f, 0.01f, 0.0174f, 0},
        {AVAGENT_PI / 2, 0.01f, 0.1f, AV_FLAG_TURN_POS},
        {-AVAGENT_PI / 2, 0.05f, -0.5f, AV_FLAG_TURN_NEG},
        {0.1f, 0.01f, 0.05f, AV_FLAG_TURN_POS},
        {0.1f, 1.0f, 0.1f, AV_FLAG_TURN_POS},  // not beyond the difference
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        auto view = View(++id);
        Face(id, c.difference);
        const unsigned placed = m_calls.placements;
        view->Update(c.seconds);
        EXPECT_NEAR(view->m_heading, c.heading, 1e-5f) << c.difference << " " << c.seconds;
        EXPECT_NEAR(view->m_facing.x, std::cos(c.heading), 1e-5f);
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG), c.flag);
        EXPECT_EQ(m_calls.placements, placed + 1);
    }
}

TEST_F(AvAgentTest, StandingStillOnPlaneZeroQueriesAndPlacesNothing) {
    auto view = View(3);
    EXPECT_EQ(m_groundQueries, 1u);  // SetModel's
    EXPECT_EQ(view->m_pos.z, -101);  // the ground at x = 1000, less 1
    const unsigned placed = m_calls.placements;
    for (int frame = 0; frame < 3; ++frame)
        view->Update(1.0f / 60);
    EXPECT_EQ(m_groundQueries, 1u);
    EXPECT_EQ(m_calls.placements, placed);
}

// The view follows the agent over the slope: re-queried ground, averaged
// velocity, turned and placed; a failed query keeps the height and marks
// the view.
TEST_F(AvAgentTest, FollowsAMovingAgentOverTheTerrain) {
    auto view = View(4, 1000, 2000);
    AgentMoveToPoint(4, AgentPoint{1000, 3000, 0, 0}, 1.0f, 1, 0);
    for (int frame = 0; frame < 30; ++frame) {
        AgentAdvanceTime(50);
        view->Update(0.05f);
    }
    AgentPoint agent{};
    AgentGetPosition(&agent, 4);
    EXPECT_EQ(view->m_pos.y, agent.y);
    EXPECT_GT(agent.y, 2250);
    EXPECT_EQ(view->m_pos.z, -101);
    EXPECT_NEAR(view->m_heading, AVAGENT_PI / 2, 1e-3f);
    EXPECT_GT(view->m_velocity.y, 0);
    EXPECT_EQ(m_calls.position.y, agent.y);
    EXPECT_EQ(m_calls.position.z, -101);
    // Placed with the basis rows: facing +y on level ground.
    EXPECT_NEAR(m_calls.forward.y, 1, 1e-3f);
    EXPECT_NEAR(m_calls.up.z, -1, 1e-3f);

    // Onto ground the terrain does not find: the old height stays.
    auto far = View(5, 1990, 100);
    AgentMoveToPoint(5, AgentPoint{2100, 100, 0, 0}, 1.0f, 1, 0);
    for (int frame = 0; frame < 20; ++frame) {
        AgentAdvanceTime(50);
        far->Update(0.05f);
    }
    EXPECT_TRUE(far->m_flags & AV_FLAG_NO_ALTITUDE);
    EXPECT_GT(far->m_pos.x, 2000);
    EXPECT_NEAR(far->m_pos.z, -200, 1.0f);
}

TEST_F(AvAgentTest, FadesWithTheDistanceToTheCamera) {
    auto view = View(6);
    struct Case {
        float distance;
        uint8_t target;
        bool cinematic;
        uint8_t opacity;
    };
    const Case cases[] = {
        {4875, 255, false, 127}, {5001, 255, false, 0},  {4700, 255, false, 255},
        {4750, 100, false, 100}, {4875, 100, false, 50}, {4700, 100, true, 255},
        {4999, 255, false, 1},
    };
    for (const Case& c : cases) {
        AvSetCameraEye(Coord3f{view->m_pos.x + c.distance, view->m_pos.y, view->m_pos.z});
        view->SetOpacityTarget(c.target);
        IAgentView::ManagerSetCinematic(c.cinematic);
        view->UpdateOpacity();
        EXPECT_EQ(view->m_opacity, c.opacity) << c.distance << " " << int(c.target);
    }
    IAgentView::ManagerSetCinematic(false);
    // Applied only when changed.
    const size_t applied = m_calls.opacities.size();
    view->UpdateOpacity();
    EXPECT_EQ(m_calls.opacities.size(), applied);
    EXPECT_EQ(m_calls.opacities.back(), 1u);
}

TEST_F(AvAgentTest, LabelBroadcastsFollowTheLabelState) {
    CAvTestView view;
    view.SetAgentId(9);
    view.m_label = {u"name", 0, 0xff00ff00, 0xc000ff00, 5};
    view.m_detail = {u"badge", 0, 0xff404040, 0, 6};
    CBroadcastRecorder broadcasts;
    std::vector<AvLabelMsg> labels;
    for (uint32_t n : {0x19u, 0x1bu})
        broadcasts.Answer(n, [&labels](uintptr_t p1) {
            labels.push_back(*reinterpret_cast<const AvLabelMsg*>(p1));
        });

    // Near the focus with filter B: labelled in full.
    view.SetFlags(AV_FLAG_FILTER_B | AV_FLAG_NEAR_FOCUS, true);
    // A flag outside the label state: nothing.
    view.SetFlags(AV_FLAG_KEEP_OPACITY | AV_FLAG_GROUND_ALIGN, true);
    // Targeted: labelled, not in full, mark 1.
    view.SetFlags(AV_FLAG_TARGET, true);
    // Hovered as well: the same state and mark, nothing.
    view.SetFlags(AV_FLAG_HOVER, true);
    // Mouse over: mark 2 with the detail line.
    view.SetFlags(AV_FLAG_MOUSE_OVER, true);
    // Hidden: removed.
    view.SetFlags(AV_FLAG_HIDDEN, true);
    EXPECT_EQ(broadcasts.TakeIds(), (std::vector<uint32_t>{0x19, 0x1b, 0x1b, 0x1a}));
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].agentId, 9u);
    EXPECT_EQ(labels[0].shown, 0u);  // in full, not targeted, the record's flag clear
    EXPECT_EQ(labels[0].color, 0xc000ff00u);
    EXPECT_EQ(labels[0].markKind, 0u);
    EXPECT_EQ(labels[0].extra, 5u);
    EXPECT_EQ(labels[0].detailText, nullptr);
    EXPECT_EQ(labels[1].shown, 1u);
    EXPECT_EQ(labels[1].shown2, 1u);
    EXPECT_EQ(labels[1].color, 0xff00ff00u);
    EXPECT_EQ(labels[1].markKind, 1u);
    EXPECT_EQ(labels[2].markKind, 2u);
    EXPECT_EQ(labels[2].mouseOver, 0x100u);
    EXPECT_EQ(std::u16string(labels[2].detailText), u"badge");
    EXPECT_EQ(labels[2].detailColor, 0xff404040u);
    EXPECT_EQ(labels[2].detailExtra, 6u);

    // Forced with unchanged flags; a view without a label text sends nothing.
    view.UpdateLabel(AV_FLAG_TARGET, AV_FLAG_TARGET, true);
    EXPECT_EQ(broadcasts.TakeIds(), std::vector<uint32_t>{0x1b});
    view.m_label.text = nullptr;
    view.UpdateLabel(0, AV_FLAG_TARGET, false);
    EXPECT_TRUE(broadcasts.TakeIds().empty());
    // Destroyed while labelled: removed.
    {
        CAvTestView labelled;
        labelled.SetAgentId(12);
        labelled.m_flags = AV_FLAG_FILTER_A;
    }
    EXPECT_EQ(broadcasts.TakeIds(), std::vector<uint32_t>{0x1a});
}

TEST_F(AvAgentTest, FloatingTextsOnlyNearAndEnabled) {
    auto view = View(8);
    CBroadcastRecorder broadcasts(4);
    AvSetCameraEye(view->m_pos);
    view->ShowNumber(250, 1, 2);
    view->ShowMessage(u"hi", 1, 2, 3);
    view->ShowText(3, u"text", 4, 5, 6);
    EXPECT_EQ(broadcasts.TakeIds(), (std::vector<uint32_t>{0xf, 0x11, 0xd}));
    view->SetOpacityTarget(1);
    view->ShowNumber(250, 1, 2);
    view->SetOpacityTarget(255);
    AvSetCameraEye(Coord3f{view->m_pos.x + 5001, view->m_pos.y, view->m_pos.z});
    view->ShowNumber(250, 1, 2);
    AvSetCameraEye(view->m_pos);
    IAgentView::ManagerDisable();
    view->ShowNumber(250, 1, 2);
    IAgentView::ManagerEnable();
    EXPECT_TRUE(broadcasts.TakeIds().empty());
    view->ShowNumber(250, 1, 2);
    const std::vector<RecordedUiMsg> sent = broadcasts.TakeLike({{0xf, {8, 250, 1, 2}}});
    EXPECT_EQ(sent, (std::vector<RecordedUiMsg>{{0xf, {8, 250, 1, 2}}}));
}

// The pick's ray tests against the collision cylinder (radius 21, height 40
// above the ground point) and the cone about the cursor ray.
TEST_F(AvAgentTest, RayAndCursorConeTests) {
    auto view = View(2, 1000, 2000);
    const Coord3f base = view->m_pos;
    float distance = 5000;
    EXPECT_EQ(view->IntersectRay(Coord3f{0, 2000, base.z - 20}, Coord3f{1, 0, 0}, &distance), 1u);
    EXPECT_NEAR(distance, 979, 0.01f);
    distance = 5000;
    EXPECT_EQ(view->IntersectRay(Coord3f{0, 2000, base.z - 45}, Coord3f{1, 0, 0}, &distance), 0u);
    EXPECT_EQ(view->IntersectRay(Coord3f{0, 2000, base.z + 5}, Coord3f{1, 0, 0}, &distance), 0u);

    // 50 units beside the ray at t = 1000: outside the entering cone (25 +
    // 21), inside the staying one (125 + 21).
    const Coord3f origin{0, 2050, base.z - 20};
    const Coord3f dir{1, 0, 0};
    EXPECT_EQ(view->HitCursorCone(origin, dir, 2000, AV_HOVER_ENTER_SLOPE), 0u);
    EXPECT_EQ(view->HitCursorCone(origin, dir, 2000, AV_HOVER_STAY_SLOPE), 1u);
    EXPECT_EQ(view->HitCursorCone(origin, dir, 900, AV_HOVER_STAY_SLOPE), 0u);  // too short
    // High above: beyond the cone's top at that distance.
    EXPECT_EQ(view->HitCursorCone(Coord3f{0, 2000, base.z - 100}, dir, 2000, AV_HOVER_ENTER_SLOPE),
              0u);
    EXPECT_EQ(view->HitCursorCone(Coord3f{0, 2000, base.z - 100}, dir, 2000, AV_HOVER_STAY_SLOPE),
              1u);
    // Faded out: never hit.
    AvSetCameraEye(Coord3f{base.x + 6000, base.y, base.z});
    view->UpdateOpacity();
    distance = 5000;
    EXPECT_EQ(view->IntersectRay(Coord3f{0, 2000, base.z - 20}, dir, &distance), 0u);
    EXPECT_EQ(view->HitCursorCone(origin, dir, 2000, AV_HOVER_STAY_SLOPE), 0u);
}

}  // namespace
