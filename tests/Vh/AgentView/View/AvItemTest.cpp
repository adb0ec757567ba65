// Item views: the hidden pending drop until its dropper lets it go, items
// reserved for another agent than the focus (no label, no pick-up
// candidate), pick-ups handed over by the picker's animation or at once,
// and the drop and pick-up sounds.
#include "Vh/AgentView/View/AvChar.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t kCandidates = AV_TYPE_ITEM | 0x1000000;

class AvItemTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        CreateAgent(5, 0, 0);  // the focus character
        AvCharCreate(5, 1);
        ManagerSetFocusAgent(5);
        CreateAgent(6, 100, 0);  // another character
        AvCharCreate(6, 1);
        m_sounds.Take();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    CItemView* Item(uint32_t agentId) {
        return static_cast<CItemView*>(ManagerFindItem(agentId));
    }
    CItemView* MakeItem(uint32_t agentId) {
        CreateAgent(agentId, 50, 50);
        AvItemCreate(agentId, 9999);  // the item client does not know it: no model
        m_log.DrainText();
        return Item(agentId);
    }
    std::vector<std::string> Plays() {
        std::vector<std::string> plays;
        for (const std::string& line : m_sounds.Take())
            if (line.rfind("Play3d", 0) == 0)
                plays.push_back(line.substr(0, line.find(' ', 8)));
        return plays;
    }

    CSndCallLog m_sounds;
};

// An item an agent is about to drop stays hidden until the drop; an item
// that just appears lands at once with its drop sound.
TEST_F(AvItemTest, APendingDropStaysHiddenUntilItDrops) {
    CItemView* lying = MakeItem(20);
    ASSERT_NE(lying, nullptr);
    EXPECT_TRUE(lying->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play3d #91607"}) << "the default drop sound";

    AvItemQueueDrop(21);
    CItemView* dropped = MakeItem(21);
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_TRUE(Plays().empty());
    TArray<HGrModel> drawn;
    EXPECT_FALSE(dropped->CollectModels(false, 0.1f, &drawn));
    dropped->Drop(true);  // no drop model in the archive: lands at once
    EXPECT_TRUE(dropped->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play3d #91607"});
}

// A character's drops wait, hidden, for its death to show (whichever came
// first, the item's view or the drop); once the death shows, later drops
// fall at once; a living dropper that goes lets its drops fall too.
TEST_F(AvItemTest, ACharactersDropsFallWhenItsDeathShows) {
    AvItemQueueDrop(22);
    CItemView* before = MakeItem(22);  // the view first, then the dropper
    AvAgentItemChanged(22, 6);
    AvAgentItemChanged(23, 6);  // the drop first, then the view
    CItemView* afterwards = MakeItem(23);
    AvAgentItemChanged(24, 5);
    CItemView* other = MakeItem(24);
    m_sounds.Take();
    ASSERT_TRUE(before && afterwards && other);
    EXPECT_EQ(AvCharItemDropCount(), 3u);
    EXPECT_FALSE(afterwards->m_flags & AV_FLAG_ITEM_SHOWN);
    AvFrameTick(0.1f);
    EXPECT_FALSE(afterwards->m_flags & AV_FLAG_ITEM_SHOWN) << "the dropper lives";

    CCharView* dropper = AsChar(ManagerFindChar(6));
    dropper->QueueStatus(IAgentView::CHAR_STATUS_DEAD);
    EXPECT_FALSE(afterwards->m_flags & AV_FLAG_ITEM_SHOWN) << "reported, not shown yet";
    AvFrameTick(0.01f);
    EXPECT_TRUE(afterwards->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_TRUE(before->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_FALSE(other->m_flags & AV_FLAG_ITEM_SHOWN) << "another dropper's";
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play3d #91607", "Play3d #91607"}));
    EXPECT_EQ(AvCharItemDropCount(), 1u);

    AvAgentItemChanged(25, 6);  // after the death showed: at once
    EXPECT_TRUE(MakeItem(25)->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(AvCharItemDropCount(), 1u);

    AvAgentDestroy(5);  // a living dropper goes
    EXPECT_TRUE(other->m_flags & AV_FLAG_ITEM_SHOWN);
    EXPECT_EQ(AvCharItemDropCount(), 0u);
}

// Reserved for another agent than the focus: no label near the focus, no
// pick-up candidate; reserved for the focus, or for an agent the simulation
// no longer knows, it is the focus's to take.
TEST_F(AvItemTest, ItemsReservedForOthersAreNoCandidates) {
    CItemView* item = MakeItem(20);
    EXPECT_FALSE(item->m_flags & AV_FLAG_NO_LABEL);
    float bias = 0;
    EXPECT_EQ(item->Matches(kCandidates, &bias), 1u);
    AvItemSetOwner(20, 6);
    EXPECT_TRUE(item->m_flags & AV_FLAG_NO_LABEL);
    EXPECT_EQ(item->Matches(kCandidates, &bias), 0u);
    EXPECT_EQ(item->Matches(AV_TYPE_ITEM, &bias), 1u) << "still an item";
    EXPECT_FALSE(item->ForFocus());
    AvItemSetOwner(20, 5);
    EXPECT_FALSE(item->m_flags & AV_FLAG_NO_LABEL);
    EXPECT_EQ(item->Matches(kCandidates, &bias), 1u);
    AvItemSetOwner(20, 6);
    ManagerSetFocusAgent(6);
    EXPECT_FALSE(item->m_flags & AV_FLAG_NO_LABEL) << "a focus change refreshes the labels";
    AvItemSetOwner(20, 77);  // no such agent
    EXPECT_TRUE(item->ForFocus());
    EXPECT_EQ(item->Matches(kCandidates, &bias), 1u);

    // An item the item client does not know has no label.
    AvLabelInfo label{u"x", 1, 1, 1, 1};
    AvLabelDetail detail{u"y", 1, 1, 1, 1};
    item->GetLabelInfo(&label, &detail);
    EXPECT_EQ(label.text, nullptr);
    EXPECT_EQ(detail.text, nullptr);
}

// A picker with a character view takes the item at its animation's
// trigger (the focus hears it and the interface is told); any other picker
// takes it at once.
TEST_F(AvItemTest, PickUpsHandTheItemOver) {
    MakeItem(20);
    AvItemStartPickUp(20, 99);  // no view
    EXPECT_EQ(Item(20), nullptr);

    CItemView* item = MakeItem(21);
    CItemView* other = MakeItem(22);
    m_sounds.Take();
    item->StartPickUp(5);
    other->StartPickUp(6);
    EXPECT_TRUE(item->m_flags & AV_FLAG_ITEM_TAKEN);
    float bias = 0;
    EXPECT_EQ(item->Matches(AV_TYPE_ITEM, &bias), 0u);
    AvItemRemove(21);
    ASSERT_EQ(Item(21), item) << "the pick-up runs";

    CBroadcastRecorder broadcasts(1);
    AvItemPickUpDone(5);
    EXPECT_EQ(Item(21), nullptr);
    EXPECT_NE(Item(22), nullptr) << "another picker's";
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play3d #91614"});
    const std::vector<RecordedUiMsg> told = broadcasts.TakeLike({});
    EXPECT_NE(std::find(told.begin(), told.end(), RecordedUiMsg{0xf6, {9999}}), told.end());
    AvItemPickUpDone(6);
    EXPECT_EQ(Item(22), nullptr);
    EXPECT_TRUE(Plays().empty()) << "not the focus";
}

// The item client reaches the item views through its agent members.
TEST_F(AvItemTest, TheItemClientsAgentMembers) {
    ItemCliServices services{};
    AvFillItemServices(&services);
    CreateAgent(30, 10, 10);
    services.agentItemCreate(nullptr, 30, 4444);
    ASSERT_NE(Item(30), nullptr);
    EXPECT_EQ(Item(30)->m_itemId, 4444u);
    services.agentItemSetAssignee(nullptr, 30, 6);
    EXPECT_EQ(Item(30)->m_ownerId, 6u);
    services.agentItemRefresh(nullptr, 30);
    services.agentItemRemove(nullptr, 30);
    EXPECT_EQ(Item(30), nullptr);
}

}  // namespace
