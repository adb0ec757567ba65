// The skill trainer page in the frame harness with the character and item
// clients fed through their message handlers and the requests read back
// from the game connection: the price of the next skill, the accept rule,
// learning as a dialogue answer and the answers.
#include "Vh/Ui/Game/Vendor/VnLearnSkill.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kVlsPlayer = 7;

class VnLearnSkillTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        for (uint32_t id = 1; id < SKILLS && m_skills.size() < 3; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            if (row->flags & (CONST_SKILL_FLAG_REPEATABLE | CONST_SKILL_FLAG_PAIRED_FORM))
                continue;
            m_skills.push_back(id);
        }
        ASSERT_EQ(m_skills.size(), 3u);
        NamePlayer();
        InWorld([&] { SkillListContext::Reset(); });
    }
    void TearDown() override {
        InWorld([&] {
            if (m_page)
                FrameDestroy(m_page);
            SkillListContext::Reset();
        });
        CVnMerchantFixture::TearDown();
    }
    // Statistic 13 (unspent) and 14 (earned) skill points.
    void Points(uint32_t unspent, uint32_t earned) {
        InWorld([&] {
            std::vector<uint32_t> stats(CHAR_STATS, 0);
            stats[13] = unspent;
            stats[14] = earned;
            Send(233, NetPeerValues(stats.begin(), stats.end()));
        });
    }
    void HalfPrice(bool half) {
        ServerSends(60, {kVlsPlayer, half ? 4u : 0u, 4u});
    }
    // The trainer offers the three skills, the second marked; the third is
    // known already.
    void Open() {
        ServerSends(220, {m_skills[2], 1u});
        InWorld([&] {
            const uint32_t pairs[] = {m_skills[0], 0, m_skills[1], 1, m_skills[2], 0, SKILLS, 0};
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_LEARN_SKILL;
            service.count = 4;
            service.list = pairs;
            m_page = FrameCreate(m_parent, 0, 1, VnLearnSkillPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {500, 600};
            FrameSetRect(m_page, offset, size);
            m_world->Sent();
        });
        Settle();
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    void Select(uint32_t skill) {
        InWorld([&] {
            const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST);
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
            // The list tells its owner of a selection the player makes.
            GmCtlSkListEntryData selection{};
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
            EXPECT_EQ(selection.skillId, skill);
            FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_SELECTED,
                              reinterpret_cast<uintptr_t>(&selection), 0);
        });
    }
    uint32_t Flags(uint32_t skill) {
        GmCtlSkListEntryData selection{};
        Select(skill);
        InWorld([&] {
            FrameSendMsg(Child(VN_LEARN_SKILL_CHILD_LIST), GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        });
        return selection.entryFlags;
    }
    bool CanAccept() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_LEARN_SKILL_CHILD_ACCEPT)); });
        return enabled;
    }
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Tick(16);
    }

    std::vector<uint32_t> m_skills;
    FrameId m_page = 0;
};

// The price grows with the skills bought (earned less unspent points) and
// stays at the last step from the 21st on; the player flag halves it.
TEST_F(VnLearnSkillTest, ThePriceFollowsTheSkillsBought) {
    const struct {
        uint32_t unspent, earned;
        bool half;
        uint32_t price;
    } cases[] = {
        {2, 2, false, 50},    {1, 4, false, 80},  {1, 4, true, 40}, {1, 21, false, 1000},
        {1, 31, false, 1000}, {1, 31, true, 500}, {9, 4, false, 50}};  // more unspent than earned:
                                                                       // nothing spent
    for (const auto& c : cases) {
        Points(c.unspent, c.earned);
        HalfPrice(c.half);
        InWorld([&] { EXPECT_EQ(VnLearnSkillGetPrice(), c.price) << c.earned << " " << c.half; });
    }
}

// Marked entries carry flag 4, known ones 3; only an unknown skill with
// gold for the price and a skill point left can be learned.
TEST_F(VnLearnSkillTest, TheAcceptRule) {
    Points(1, 4);  // 80 gold
    Gold(80);
    Open();
    EXPECT_EQ(Flags(m_skills[0]), 0u);
    EXPECT_EQ(Flags(m_skills[1]), VN_LEARN_SKILL_ENTRY_MARKED);
    EXPECT_EQ(Flags(m_skills[2]), VN_LEARN_SKILL_ENTRY_KNOWN);
    EXPECT_FALSE(CanAccept()) << "a known skill";
    Select(m_skills[0]);
    EXPECT_TRUE(CanAccept());
    Points(0, 4);
    EXPECT_FALSE(CanAccept()) << "no skill point left";
    Points(1, 5);  // 90 gold now
    EXPECT_FALSE(CanAccept()) << "gold below the price";
    Gold(10);
    EXPECT_TRUE(CanAccept()) << "the gold broadcast";
}

// Learning sends the dialogue answer once; the learned skill comes back
// known with the sound; a failure shows the box and gives the button back,
// and a failure without a pending request still shows it.
TEST_F(VnLearnSkillTest, LearningAndItsAnswers) {
    Points(2, 2);
    Gold(1000);
    Open();
    Select(m_skills[0]);
    InWorld([&] { CtlBtnPress(Child(VN_LEARN_SKILL_CHILD_ACCEPT)); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{59, {VN_LEARN_SKILL_ANSWER | m_skills[0]}}}));
    EXPECT_FALSE(CanAccept()) << "one request at a time";

    ServerSends(198, {uint32_t(CHAR_TRANSACTION_LEARN_SKILL), 5u});
    EXPECT_NE(Child(VN_LEARN_SKILL_CHILD_ERROR), 0u);
    EXPECT_TRUE(CanAccept());
    InWorld([&] { CtlBtnPress(Child(VN_LEARN_SKILL_CHILD_ACCEPT)); });
    Sent();
    ServerSends(220, {m_skills[0], 1u});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    EXPECT_EQ(Flags(m_skills[0]), VN_LEARN_SKILL_ENTRY_KNOWN);
    EXPECT_FALSE(CanAccept());

    // Nothing pending: the box is made again all the same.
    FrameId before = Child(VN_LEARN_SKILL_CHILD_ERROR);
    InWorld([&] { FrameDestroy(before); });
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_LEARN_SKILL), 5u});
    EXPECT_NE(Child(VN_LEARN_SKILL_CHILD_ERROR), 0u);
    EXPECT_EQ(Plays(), std::vector<std::string>{});
}

// In split mode (a mission of type 4) a skill with a counterpart is listed
// as its counterpart form, and that form is learned as the skill itself.
TEST_F(VnLearnSkillTest, InSplitModeASkillIsListedAndLearnedAsItsCounterpart) {
    constexpr uint32_t kMission = 300;
    uint32_t skill = 0, form = 0;
    for (uint32_t id = 1; id < SKILLS && !skill; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        if (row->pairedSkill == SKILLS || (row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
            continue;
        const ConstSkill* other = ConstSkillGetData(row->pairedSkill);
        if ((other->flags & CONST_SKILL_FLAG_PAIRED_FORM) && other->pairedSkill == id) {
            skill = id;
            form = row->pairedSkill;
        }
    }
    ASSERT_NE(skill, 0u) << "the skill table pairs no skill with a counterpart form";
    uint32_t missionBefore = 0;
    InWorld([&] {
        ConstMission row = *ConstMissionGetClientData(kMission);
        row.kind[1] = 4;
        ConstMissionSetTestRow(kMission, &row);
        missionBefore = std::exchange(MissionCliGetContext()->m_missionId, kMission);
    });
    Points(1, 1);
    Gold(100);
    InWorld([&] {
        const uint32_t pairs[] = {skill, 0};
        VnServiceDesc service{};
        service.kind = CHAR_TRANSACTION_LEARN_SKILL;
        service.count = 1;
        service.list = pairs;
        m_page = FrameCreate(m_parent, 0, 1, VnLearnSkillPageProc,
                             reinterpret_cast<uintptr_t>(&service), nullptr);
        const float offset[2] = {0, 0}, size[2] = {500, 600};
        FrameSetRect(m_page, offset, size);
        uint32_t copies[2] = {};
        const FrameId list = Child(VN_LEARN_SKILL_CHILD_LIST);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                     reinterpret_cast<uintptr_t>(&copies[0]));
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, form,
                     reinterpret_cast<uintptr_t>(&copies[1]));
        EXPECT_EQ(copies[0], 0u);
        EXPECT_EQ(copies[1], 1u);
        m_world->Sent();
    });
    Select(form);
    InWorld([&] { CtlBtnPress(Child(VN_LEARN_SKILL_CHILD_ACCEPT)); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{59, {VN_LEARN_SKILL_ANSWER | skill}}}));
    ServerSends(220, {skill, 1u});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144759"});
    EXPECT_EQ(Flags(form), VN_LEARN_SKILL_ENTRY_KNOWN);
    InWorld([&] {
        MissionCliGetContext()->m_missionId = missionBefore;
        ConstMissionSetTestRow(kMission, nullptr);
    });
}

}  // namespace
