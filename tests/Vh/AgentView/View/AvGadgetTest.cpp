// Gadget views: the items waiting inside a gadget show at its open moment
// (or at once without an open sequence, or when the gadget goes), targeting
// by the kind's flags unless inert, and a kind the gadget client does not
// know (no model, one line).
#include "Vh/AgentView/View/AvChar.h"

#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kOpenSequence = 0x35e6ae29;

class AvGadgetTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        CreateAgent(2, 0, 0);
        IAgentView::AvGadgetCreate(2, 7);
        m_log.DrainText();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    static CGadgetView* Gadget(uint32_t agentId) {
        return static_cast<CGadgetView*>(ManagerFindGadget(agentId));
    }
    // An item dropped into gadget 2 (its view hidden until released).
    CItemView* ItemInside(uint32_t agentId) {
        CreateAgent(agentId, 10, 10);
        IAgentView::AvAgentItemChanged(agentId, 2);
        IAgentView::AvItemCreate(agentId, 9999);
        m_log.DrainText();
        return static_cast<CItemView*>(ManagerFindItem(agentId));
    }
};

TEST_F(AvGadgetTest, ItemsInsideShowAtTheOpenMoment) {
    CItemView* item = ItemInside(20);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->m_flags & AV_FLAG_ITEM_SHOWN);
    // The open sequence's first event, half a second in.
    TriggerCreate(0, 0.5f, kOpenSequence, 0, 2);
    TriggerRunDue(0.4f);
    EXPECT_FALSE(item->m_flags & AV_FLAG_ITEM_SHOWN);
    TriggerRunDue(0.2f);
    EXPECT_TRUE(item->m_flags & AV_FLAG_ITEM_SHOWN);

    // Without an open sequence (no model) the gadget opens at once.
    CItemView* second = ItemInside(21);
    IAgentView::AvGadgetPlay(2, 1);
    EXPECT_TRUE(second->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_TRUE(Gadget(2)->m_flags & CGadgetView::FLAG_OPEN);

    // A gadget that goes lets its items out.
    CItemView* third = ItemInside(22);
    IAgentView::AvGadgetDestroy(2);
    EXPECT_TRUE(third->m_flags & AV_FLAG_ITEM_SHOWN);
}

TEST_F(AvGadgetTest, TargetableByItsKindUnlessInert) {
    CGadgetView* gadget = Gadget(2);
    ASSERT_NE(gadget, nullptr);
    float bias = 1;
    EXPECT_EQ(gadget->Matches(AV_TYPE_GADGET, &bias), 0u) << "an unknown kind's flags are 0";
    EXPECT_EQ(bias, 0.0f);
    gadget->m_gadgetFlags = 0x4;
    EXPECT_EQ(gadget->Matches(AV_TYPE_GADGET, &bias), 1u);
    EXPECT_EQ(gadget->Matches(AV_TYPE_ITEM, &bias), 0u);
    IAgentView::AvGadgetSetInert(2, true);
    EXPECT_EQ(gadget->Matches(AV_TYPE_GADGET, &bias), 0u);
    IAgentView::AvGadgetSetInert(2, false);
    EXPECT_EQ(gadget->Matches(AV_TYPE_GADGET, &bias), 1u);

    CreateAgent(3, 50, 0);
    IAgentView::AvGadgetCreate(3, 12345);
    EXPECT_TRUE(m_log.Contains(u"Gadget view: agent 3 has unknown kind 12345, no model"));
    EXPECT_EQ(Gadget(3)->m_model, nullptr);
    TArray<HGrModel> drawn;
    EXPECT_FALSE(Gadget(3)->CollectModels(false, 0.1f, &drawn));
}

// A team token from the server that names no team with a party leaves the
// gadget as it is, with one line.
TEST_F(AvGadgetTest, ATeamTokenWithoutAPartyChangesNothing) {
    IAgentView::AvGadgetSetTeam(2, 0x1234);
    const std::vector<std::u16string> lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"team token 0x1234 has no party"), std::u16string::npos);
    IAgentView::AvGadgetSetValue(2, 3);  // no model: nothing to colour
    EXPECT_TRUE(m_log.DrainText().empty());
    EXPECT_EQ(Gadget(2)->m_value, 3u);
}

// Projectiles queued on a launch leave at its execute moment (a gadget
// without the launch animation logs both lines and launches at once);
// queued without a launch they leave at the next frame. A callback queued
// on the gadget releases the world view's action with the same callback
// when the gadget's callback trigger fires.
TEST_F(AvGadgetTest, LaunchesAndCallbacks) {
    CGadgetView* gadget = Gadget(2);
    gadget->Launch();
    const std::vector<std::u16string> lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"Gadget lacks launch animation");
    EXPECT_EQ(lines[1], u"Gadget launch animation lacks execute trigger");
    gadget->QueueProjectile(AvPoint{300, 0, 0}, 1.0f, 1, 0);
    EXPECT_EQ(gadget->m_actionQueue.Head()->m_code, uint32_t(ACTION_PROJECTILE));
    TriggerRunDue(0.01f);
    EXPECT_EQ(gadget->m_actionQueue.Head(), nullptr) << "left at the launch moment";
    gadget->QueueProjectile(AvPoint{300, 0, 0}, 1.0f, 1, 0);
    TriggerRunDue(0.01f);
    EXPECT_EQ(gadget->m_actionQueue.Head(), nullptr) << "no launch: the next frame";

    // The world view's callback action with the gadget's callback.
    const AvIdleProc callback = [](void*) {};
    auto waiting = [callback] {
        for (ActionChar* action : AvCharWorldView()->m_actionQueue)
            if (action->m_code == ACTION_CALLBACK &&
                action->m_param[0] == reinterpret_cast<uintptr_t>(callback))
                return true;
        return false;
    };
    gadget->QueueCallback(callback, nullptr);
    EXPECT_TRUE(waiting());
    TriggerRunDue(0.5f);
    EXPECT_TRUE(waiting()) << "queued after a launch: waits for the landing";
    TriggerRunDue(0.6f);
    EXPECT_FALSE(waiting());
    EXPECT_EQ(gadget->m_actionQueue.Head(), nullptr);

    // A callback still waiting when the gadget goes is released.
    gadget->QueueCallback(callback, nullptr);
    EXPECT_TRUE(waiting());
    IAgentView::AvGadgetDestroy(2);
    EXPECT_FALSE(waiting());
}

}  // namespace
