// The agent manager over the agent world and a writer-made model: the
// registry and its refusals, the frame update and collection with its cull
// and its storage, the pick (bias, focus limit, hover hysteresis), tab
// cycling, the label filters and the enable depth.
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Model/MdlInstance.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvTestView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/AllocCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

class AvManagerTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        m_files.PutPath(u"agent.mdl", AvViewModelFile());
        const Coord3f at{};
        m_model = ModelCreate(u"agent.mdl", &at, 0, nullptr);
        m_models.push_back(m_model);
    }
    void TearDown() override {
        ManagerShutdown();
        CloseDrawn();
        CAvWorldTest::TearDown();
    }

    // A registered test view of a new agent at (x, y) with the model
    // (collision cylinder: radius 21, height 40 above the ground).
    CAvTestView* Add(uint32_t id, float x, float y, uint32_t type = AV_TYPE_CHAR, float bias = 0) {
        CreateAgent(id, x, y);
        auto* view = new CAvTestView(id, type);
        view->SetModel(m_model);
        view->m_bias = bias;
        EXPECT_TRUE(ManagerRegister(view));
        return view;
    }
    void Collect() {
        ManagerCollect(0.01f, &m_drawn);
    }
    void CloseDrawn() {
        for (HGrModel model : m_drawn)
            HandleClose(HandleFrom(model));
        m_drawn.SetCount(0);
    }
    // The pick along +y from (x, 0) at 20 units above the ground of x = 0.
    uint32_t PickAlongY(float x, uint32_t mask = AV_TYPE_CHAR) {
        CAgentView* view = ManagerPickRay(mask, Coord3f{x, 0, -20}, Coord3f{0, 1, 0}, 5000);
        return view ? view->m_agentId : 0;
    }

    HModel m_model = nullptr;
    TArray<HGrModel> m_drawn;
};

TEST_F(AvManagerTest, RegistryGrowsShrinksAndRefusesServerIds) {
    CAvTestView* view = Add(10, 0, 100);
    EXPECT_EQ(ManagerCount(), 11u);
    for (uint32_t id = 0; id < 10; ++id)
        EXPECT_EQ(ManagerFindAgent(id), nullptr) << id;
    EXPECT_EQ(ManagerFindChar(10), view);
    EXPECT_EQ(ManagerFindGadget(10), nullptr);
    m_log.DrainText();

    // An id from the server at or above the limit, and a second view of an
    // agent, are refused with one line each and change nothing.
    CAvTestView beyond(0);
    beyond.SetAgentId(AGENT_MAX_ID);
    EXPECT_FALSE(ManagerRegister(&beyond));
    CAvTestView twice(0);
    twice.SetAgentId(10);
    EXPECT_FALSE(ManagerRegister(&twice));
    const std::vector<std::u16string> lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(u"1048576"), std::u16string::npos);
    EXPECT_NE(lines[1].find(u"agent 10"), std::u16string::npos);
    EXPECT_EQ(ManagerCount(), 11u);
    EXPECT_EQ(ManagerFindAgent(10), view);
    beyond.SetAgentId(0);
    twice.SetAgentId(0);

    ManagerDestroy(view);
    EXPECT_EQ(ManagerCount(), 0u);
}

TEST_F(AvManagerTest, FrameReleasesDeferredHandlesAndCollectsVisibleViews) {
    ManagerInit();
    AvSetCameraEye(Coord3f{0, 0, -500});
    CAvTestView* view = Add(3, 0, 100);
    recorder.Clear();
    Collect();
    EXPECT_EQ(m_drawn.Count(), 1u);
    EXPECT_EQ(view->m_drawCount, 1u);
    CloseDrawn();
    // The collection leaves the frame's own target selected.
    const size_t target = recorder.Find(DDI_CMD_SET_RENDER_TARGET);
    ASSERT_LT(target, recorder.Count());
    EXPECT_EQ(recorder.As<DdiCmdSetRenderTarget>(target).colorId, DDI_INVALID_ID);

    // A model handed over for release is closed at the next update.
    const Coord3f at{};
    unsigned before = 0, during = 0, after = 0, chunks = 0;
    HandleGetCounts(&before, &chunks);
    ManagerDeferRelease(ModelCreate(u"agent.mdl", &at, 0, nullptr));
    HandleGetCounts(&during, &chunks);
    EXPECT_GT(during, before);
    ManagerUpdate(0.01f);
    HandleGetCounts(&after, &chunks);
    EXPECT_EQ(after, before);

    // A second frame collects afresh: the manager's own handles of the
    // last frame are closed, the caller's duplicates stay.
    Collect();
    EXPECT_EQ(m_drawn.Count(), 1u);
    EXPECT_EQ(view->m_collects, 2u);
}

// A built map of 6 x 6 chunks is 24 cells of 768 units a side; the cull
// reaches 7 cells (5000 units) around the camera's cell.
TEST_F(AvManagerTest, CulledViewsAddNothing) {
    UseBuiltMap(6);
    ManagerInit();
    MapRectF rect{};
    ASSERT_TRUE(MapGetRect(&rect));
    const float x = 0, nearY = rect.y0 + 300, farY = rect.y1 - 300;
    CAvTestView* nearView = Add(1, x, nearY);
    CAvTestView* farView = Add(2, x, farY);
    auto pickBefore = [&](float y) {
        CAgentView* view =
            ManagerPickRay(AV_TYPE_CHAR, Coord3f{x, y - 600, -20}, Coord3f{0, 1, 0}, 5000);
        return view ? view->m_agentId : 0;
    };
    struct Case {
        float eyeY;
        CAvTestView* shown;
        CAvTestView* culled;
    };
    for (const Case& c :
         {Case{rect.y0 + 100, nearView, farView}, Case{rect.y1 - 100, farView, nearView}}) {
        SCOPED_TRACE(c.shown->m_agentId);
        AvSetCameraEye(Coord3f{x, c.eyeY, -500});
        CloseDrawn();
        Collect();
        EXPECT_EQ(m_drawn.Count(), 1u);
        EXPECT_FALSE(c.shown->m_culled);
        EXPECT_EQ(c.shown->m_drawCount, 1u);
        EXPECT_TRUE(c.culled->m_culled);
        EXPECT_EQ(c.culled->m_drawCount, 0u);
        // A region enumeration finds views whatever the cull, and leaves
        // the frame's visibility as it was: culled views are neither
        // picked nor hovered.
        TArray<uint32_t> ids;
        const float y = c.culled->m_pos.y;
        ManagerEnumRegion(MapRectF{x - 100, y - 100, x + 100, y + 100}, AV_TYPE_CHAR, &ids);
        EXPECT_EQ(ids.Count(), 1u);
        EXPECT_EQ(pickBefore(c.culled->m_pos.y), 0u);
        EXPECT_FALSE(c.culled->m_flags & AV_FLAG_HOVER);
        EXPECT_EQ(pickBefore(c.shown->m_pos.y), c.shown->m_agentId);
        EXPECT_TRUE(c.shown->m_flags & AV_FLAG_HOVER);
    }

    // The next map's partition counts its culls afresh: the stamps the
    // views took on the last map mark no view visible on this one.
    ManagerChangeMap();
    AvSetCameraEye(Coord3f{x, rect.y0 + 100, -500});
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        CloseDrawn();
        Collect();
        EXPECT_EQ(m_drawn.Count(), 1u);
        EXPECT_TRUE(farView->m_culled);
        EXPECT_EQ(pickBefore(farView->m_pos.y), 0u);
    }
}

// Views walk from cell to cell every frame: a crowd gathering in a cell
// that already holds a view takes no new storage.
TEST_F(AvManagerTest, ViewsGatheringInOneCellAllocateNothing) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation count without the address sanitizer";
    ManagerInit();
    MapRectF rect{};
    ASSERT_TRUE(MapGetRect(&rect));
    // Twelve views, each alone in a cell of 768 units a side.
    constexpr uint32_t VIEWS = 12;
    for (uint32_t id = 1; id <= VIEWS; ++id)
        Add(id, rect.x0 + 100 + float((id - 1) % 6) * 768, rect.y0 + (id <= 6 ? 100 : 868));
    ManagerUpdate(0.01f);
    for (uint32_t id = 2; id <= VIEWS; ++id)
        ASSERT_TRUE(
            AgentSrvPlace(id, AgentPoint{rect.x0 + 100 + float(id) * 10, rect.y0 + 100, 0, 0}));
    const CAllocCount count;
    ManagerUpdate(0.01f);
    EXPECT_EQ(count.Count(), 0u);
    TArray<uint32_t> ids;
    ManagerEnumRegion(MapRectF{rect.x0, rect.y0, rect.x0 + 500, rect.y0 + 500}, AV_TYPE_CHAR, &ids);
    EXPECT_EQ(ids.Count(), VIEWS);
}

// The ray runs along +y; the views stand at x = 0, their cylinders 21 wide.
TEST_F(AvManagerTest, PickPrefersUnbiasedViewsUpTo200UnitsFarther) {
    struct Case {
        float unbiasedY;
        uint32_t expected;
    };
    for (const Case& c : {Case{790, 2}, Case{800, 2}, Case{801, 1}}) {
        SCOPED_TRACE(c.unbiasedY);
        Add(1, 0, 600, AV_TYPE_CHAR, 1);
        Add(2, 0, c.unbiasedY);
        Collect();
        EXPECT_EQ(PickAlongY(0), c.expected);
        ManagerDestroyAll();
        AgentClearAll(true);
        CloseDrawn();
    }
}

TEST_F(AvManagerTest, PickIgnoresHitsNearerThanTheFocusLimit) {
    struct Case {
        float focusY;  // 0: no focus
        float viewY;
        uint32_t expected;
    };
    // Hits at y - 21: the limit is 0.9 x the focus distance, else 500.
    for (const Case& c :
         {Case{0, 520, 0}, Case{0, 522, 2}, Case{1000, 900, 0}, Case{1000, 940, 2}}) {
        SCOPED_TRACE(c.viewY);
        if (c.focusY) {
            Add(1, 0, c.focusY, AV_TYPE_GADGET);
            ManagerSetFocusAgent(1);
        }
        Add(2, 0, c.viewY);
        Collect();
        EXPECT_EQ(PickAlongY(0), c.expected);
        ManagerSetFocusAgent(0);
        ManagerDestroyAll();
        AgentClearAll(true);
        CloseDrawn();
    }
}

TEST_F(AvManagerTest, HoverEntersNarrowAndStaysWide) {
    // A view 1000 along the ray: it enters within 1000 x 0.025 + 21 and
    // stays within 1000 x 0.125 + 21 of the ray.
    CAvTestView* view = Add(1, 0, 1000);
    Collect();
    PickAlongY(60);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    PickAlongY(40);
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    PickAlongY(140);
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    PickAlongY(150);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    PickAlongY(60);
    EXPECT_FALSE(view->m_flags & AV_FLAG_HOVER);
    // A hovered view deleted outright leaves the hover list too.
    PickAlongY(0);
    EXPECT_TRUE(view->m_flags & AV_FLAG_HOVER);
    delete view;
    PickAlongY(0);
}

TEST_F(AvManagerTest, CycleScoresUpTo4500) {
    MapRectF rect{};
    ASSERT_TRUE(MapGetRect(&rect));
    const float x0 = rect.x0 + 100;
    Add(1, x0, 0, AV_TYPE_GADGET);
    ManagerSetFocusAgent(1);
    ASSERT_EQ(ManagerFindAgent(1)->m_facing.x, 1.0f);
    // Straight ahead the score is the distance.
    CAvTestView* view = Add(2, x0 + 4500, 0);
    EXPECT_EQ(CycleNearest(AV_TYPE_CHAR), nullptr);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), view);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), view);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), view);
    CycleReset();
    ManagerDestroy(view);
    Add(3, x0 + 4501, 0);
    EXPECT_EQ(CycleNearest(AV_TYPE_CHAR), nullptr);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), nullptr);
    EXPECT_EQ(CyclePrevious(AV_TYPE_CHAR), nullptr);
}

TEST_F(AvManagerTest, CycleMovesOnWhenTheCurrentViewIsDestroyed) {
    Add(1, 0, 0, AV_TYPE_GADGET);
    ManagerSetFocusAgent(1);
    CAvTestView* nearView = Add(2, 300, 0);
    CAvTestView* farView = Add(3, 600, 0);
    EXPECT_EQ(CycleNearest(AV_TYPE_CHAR), nearView);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), farView);
    EXPECT_EQ(CycleNext(AV_TYPE_CHAR), nearView);
    ManagerDestroy(nearView);
    EXPECT_EQ(CycleCurrent(), farView);
    ManagerDestroy(farView);
    EXPECT_EQ(CycleCurrent(), nullptr);
}

TEST_F(AvManagerTest, CycleSideWrapsAround) {
    Add(1, 0, 0, AV_TYPE_GADGET);
    ManagerSetFocusAgent(1);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{-200, 0, -100}, Coord3f{1000, 0, 0},
                      Coord3f{0, 0, -1});
    CAvTestView* middle = Add(2, 1000, 0);
    Add(3, 1000, -200);
    Add(4, 1000, 200);
    EXPECT_EQ(CycleNearest(AV_TYPE_CHAR), middle);
    CAgentView* first = CycleSide(AV_TYPE_CHAR, true);
    CAgentView* second = CycleSide(AV_TYPE_CHAR, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, middle);
    EXPECT_NE(second, middle);
    EXPECT_NE(second, first);
    // Past the last on the side, the farthest on the other side.
    EXPECT_EQ(CycleSide(AV_TYPE_CHAR, true), middle);
    EXPECT_EQ(CycleSide(AV_TYPE_CHAR, false), second);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

TEST_F(AvManagerTest, FiltersAndEnableDepth) {
    CAvTestView* view = Add(1, 0, 100);
    EXPECT_EQ(ManagerSetFilterA(AV_TYPE_CHAR), 1u);
    EXPECT_TRUE(view->m_flags & AV_FLAG_FILTER_A);
    view->m_flags &= ~AV_FLAG_FILTER_A;
    EXPECT_EQ(ManagerSetFilterA(AV_TYPE_CHAR), 0u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_FILTER_A);
    EXPECT_EQ(ManagerSetFilterB(AV_TYPE_GADGET), 1u);
    EXPECT_FALSE(view->m_flags & AV_FLAG_FILTER_B);

    ManagerDisable();
    ManagerDisable();
    ManagerEnable();
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_FALSE(AvIsEnabled());
    ManagerEnable();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_TRUE(AvIsEnabled());
    // Enabling first makes the next disable a no-op.
    ManagerEnable();
    ManagerDisable();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
}

}  // namespace
