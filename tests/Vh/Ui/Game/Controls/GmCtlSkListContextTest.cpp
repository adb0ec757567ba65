// The skill lists' open groups: defaults, toggles and their announcements,
// the attribute groups that follow the character's points, and what is
// never stored.
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/Const.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t GM_SK_LIST_TEST_AGENT = 40;

class GmCtlSkListContext : public ::testing::Test {
protected:
    void SetUp() override {
        SkillListContext::Reset();
        player.SetLocal(3, GM_SK_LIST_TEST_AGENT);
        FrameBroadcastRegister(Receive, this);
    }
    void TearDown() override {
        FrameBroadcastUnregister(Receive, this);
        SkillListContext::Reset();
    }
    // The announcements since the last take, as {agent, pref, sort, key, open}.
    std::vector<std::vector<uint32_t>> Announced() {
        return std::exchange(m_announced, {});
    }

    CGmPlayerFake player;

private:
    static void Receive(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId != GM_CTL_SK_LIST_MSG_GROUP_OPEN)
            return;
        const auto* r = reinterpret_cast<const GmCtlSkListGroupOpen*>(p1);
        static_cast<GmCtlSkListContext*>(user)->m_announced.push_back(
            {r->agent, r->prefType, r->sortMethod, r->groupKey, r->open});
    }

    std::vector<std::vector<uint32_t>> m_announced;
};

TEST_F(GmCtlSkListContext, DefaultsAndToggles) {
    const uint32_t a = GM_SK_LIST_TEST_AGENT;
    // Attribute groups of pref type 1 grouped by attribute start closed.
    EXPECT_FALSE(SkillListContext::IsOpen(a, 1, 0, 50));
    EXPECT_TRUE(SkillListContext::IsOpen(a, 1, 0, 51));
    EXPECT_TRUE(SkillListContext::IsOpen(a, 1, 1, 3));
    EXPECT_TRUE(SkillListContext::IsOpen(a, 2, 0, 3));

    SkillListContext::Toggle(a, 2, 4, 9);
    EXPECT_FALSE(SkillListContext::IsOpen(a, 2, 4, 9));
    EXPECT_TRUE(SkillListContext::IsOpen(a, 2, 3, 9)) << "per sort method";
    SkillListContext::Toggle(a, 2, 4, 9);
    EXPECT_TRUE(SkillListContext::IsOpen(a, 2, 4, 9));
    SkillListContext::Toggle(a, 1, 0, 7);
    EXPECT_TRUE(SkillListContext::IsOpen(a, 1, 0, 7));
    EXPECT_EQ(Announced(), (std::vector<std::vector<uint32_t>>{
                               {a, 2, 4, 9, 0}, {a, 2, 4, 9, 1}, {a, 1, 0, 7, 1}}));

    // No agent or no pref type: always open, nothing stored or announced.
    const uint32_t stored = SkillListContext::EntryCount();
    SkillListContext::Toggle(0, 1, 0, 7);
    SkillListContext::Toggle(a, GM_CTL_SKILL_LIST_PREF_NONE, 0, 7);
    EXPECT_TRUE(SkillListContext::IsOpen(0, 1, 0, 3));
    EXPECT_TRUE(SkillListContext::IsOpen(a, GM_CTL_SKILL_LIST_PREF_NONE, 0, 3));
    EXPECT_EQ(SkillListContext::EntryCount(), stored);
    EXPECT_TRUE(Announced().empty());

    // An agent that is no user (a hero that left the party while its list
    // stays open): the defaults, toggles store and announce nothing.
    const uint32_t gone = a + 1;
    EXPECT_FALSE(SkillListContext::IsOpen(gone, 1, 0, 50));
    EXPECT_TRUE(SkillListContext::IsOpen(gone, 2, 4, 9));
    SkillListContext::Toggle(gone, 2, 4, 9);
    EXPECT_TRUE(SkillListContext::IsOpen(gone, 2, 4, 9));
    EXPECT_EQ(SkillListContext::EntryCount(), stored);
    EXPECT_TRUE(Announced().empty());
}

TEST_F(GmCtlSkListContext, AttributeGroupsFollowThePoints) {
    const uint32_t a = GM_SK_LIST_TEST_AGENT;
    player.SetAttrib(a, 4, 2);
    SkillListContext::AttribChanged(a, 4);
    EXPECT_TRUE(SkillListContext::IsOpen(a, 1, 0, 4)) << "the first points open the group";
    player.SetAttrib(a, 4, 3);
    SkillListContext::AttribChanged(a, 4);
    player.SetAttrib(a, 4, 0);
    SkillListContext::AttribChanged(a, 4);
    EXPECT_FALSE(SkillListContext::IsOpen(a, 1, 0, 4)) << "losing the last closes it";
    EXPECT_EQ(Announced(), (std::vector<std::vector<uint32_t>>{{a, 1, 0, 4, 1}, {a, 1, 0, 4, 0}}));

    // An agent that is no user is ignored.
    player.SetAttrib(99, 5, 1);
    SkillListContext::AttribChanged(99, 5);
    EXPECT_TRUE(Announced().empty());

    // A refresh walks every attribute; an unchanged one stores nothing.
    player.SetAttrib(a, 9, 1);
    SkillListContext::Reset();
    SkillListContext::RefreshAll();
    EXPECT_TRUE(SkillListContext::IsOpen(a, 1, 0, 9));
    EXPECT_EQ(Announced(), (std::vector<std::vector<uint32_t>>{{a, 1, 0, 9, 1}}));
}

TEST(GmCtlSkListContextCode, AttribGroupCode) {
    EXPECT_EQ(GmCtlSkAttribGroupCode(7, TITLES), 7u);
    EXPECT_EQ(GmCtlSkAttribGroupCode(CHAR_ATTRIBS, TITLES), CHAR_ATTRIBS);
    EXPECT_EQ(GmCtlSkAttribGroupCode(CHAR_ATTRIBS, 3), 55u);
    EXPECT_DEATH(GmCtlSkAttribGroupCode(7, 3), "");
    EXPECT_DEATH(GmCtlSkAttribGroupCode(CHAR_ATTRIBS, TITLES + 1), Literal("title < TITLES"));
}

}  // namespace
