// The skill tome dialog on the frame harness with the character and item
// clients fed by scripted server messages and the game connection
// captured: the list holds the account's unlocked skills of the tome's
// profession, elite exactly for an elite tome, known ones marked; an unlock
// elsewhere joins the list and keeps the selection; Learn sends the tome and
// the skill; the tome leaving its bag or the profession going closes it.
#include "Vh/Ui/Game/GmSkillTome.h"

#include "Base/Rtl/Array.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kStTome = 30;

// The first skills of a profession, elite or not, from the skill table.
std::vector<uint32_t> StSkills(uint32_t profession, bool elite, size_t count) {
    std::vector<uint32_t> out;
    for (uint32_t s = 1; s < SKILLS && out.size() < count; ++s)
        if (GmSkillTomeLists(s, profession, elite))
            out.push_back(s);
    EXPECT_EQ(out.size(), count) << "profession " << profession << " elite " << elite;
    return out;
}

class GmSkillTomeFrame : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        CTemplatesDialogFrame::SetUp();
        m_normal = StSkills(kTdPrimary, false, 3);
        m_elite = StSkills(kTdPrimary, true, 1);
        m_other = StSkills(kTdOther, false, 1);
        Run([&] {
            // The skill list keeps its views in the preferences.
            PrefSetLocalPath(u"/nonexistent/vh-skill-tome/Prefs.ini");
            PrefStartup();
            CharCliInstall();
            ASSERT_EQ(m_conn.Deliver(350, {kStTome, 100u, 2u, 1u, 0u, 0u, 0u, 0u, 7u}), 1u);
            for (const uint32_t skill : {m_normal[0], m_normal[1], m_elite[0], m_other[0]})
                Unlocks()->SetBit(skill, true);
        });
    }
    void TearDown() override {
        Run([&] {
            for (const uint32_t skill :
                 {m_normal[0], m_normal[1], m_normal[2], m_elite[0], m_other[0]})
                Unlocks()->SetBit(skill, false);
            CharCliUninstall();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CTemplatesDialogFrame::TearDown();
    }
    // The account's unlock set, changed in place (the account server's
    // messages come over a connection of their own).
    static CBitArray* Unlocks() {
        return const_cast<CBitArray*>(AccountCliGetSkillUnlockSet());
    }
    void Make(bool elite) {
        const GmSkillTomeRequest tome{kStTome, kTdPrimary, elite ? 1u : 0u};
        MakeDialog(SkillTomeProc, tome, u"SkillTome");
    }
    // Which of the skills the list holds.
    std::vector<uint32_t> Listed(const std::vector<uint32_t>& skills) {
        std::vector<uint32_t> out;
        Run([&] {
            const FrameId list = FrameGetChild(m_dialog, GM_SKILL_TOME_CHILD_SKILLS);
            for (const uint32_t skill : skills) {
                uint32_t copies = 0;
                FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                             reinterpret_cast<uintptr_t>(&copies));
                if (copies)
                    out.push_back(skill);
            }
        });
        return out;
    }
    void SelectSkill(uint32_t skill) {
        Run([&] {
            FrameSendMsg(FrameGetChild(m_dialog, GM_SKILL_TOME_CHILD_SKILLS),
                         GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        });
        Tick(16);
    }
    uint32_t Selected() {
        GmCtlSkListEntryData selection{0, 0};
        Run([&] {
            FrameSendMsg(FrameGetChild(m_dialog, GM_SKILL_TOME_CHILD_SKILLS),
                         GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        });
        return selection.skillId;
    }
    void Broadcast(uint32_t msg, const std::vector<uint32_t>& words) {
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + msg, reinterpret_cast<uintptr_t>(words.data()), 0);
        });
        Tick(16);
    }

    std::vector<uint32_t> m_normal, m_elite, m_other;
};

TEST_F(GmSkillTomeFrame, ListsTheUnlockedSkillsOfItsKindAndLearnsOne) {
    std::vector<uint32_t> all = m_normal;
    all.insert(all.end(), {m_elite[0], m_other[0]});
    Make(true);
    EXPECT_EQ(Listed(all), m_elite) << "an elite tome: elite skills of its profession";
    Run([&] { FrameDestroy(m_dialog); });
    Tick(16);

    // A normal tome; the first skill is the character's already.
    Run([&] { ASSERT_EQ(m_conn.Deliver(220, {m_normal[0], 1u}), 1u); });
    Make(false);
    EXPECT_EQ(Listed(all), (std::vector<uint32_t>{m_normal[0], m_normal[1]}));
    SelectSkill(m_normal[0]);
    EXPECT_EQ(State(GM_SKILL_TOME_CHILD_LEARN), "shown/off") << "known";
    SelectSkill(m_normal[1]);
    EXPECT_EQ(State(GM_SKILL_TOME_CHILD_LEARN), "shown/on");
    // Unlocked elsewhere meanwhile: listed, the selection kept.
    Run([&] { Unlocks()->SetBit(m_normal[2], true); });
    Broadcast(ACCOUNT_UI_SKILL_UNLOCKED, {m_normal[2]});
    EXPECT_EQ(Listed(all), m_normal);
    EXPECT_EQ(Selected(), m_normal[1]);

    Press(GM_SKILL_TOME_CHILD_LEARN);
    EXPECT_FALSE(Alive());
    std::vector<NetPeerMsg> sent;
    Run([&] { sent = m_conn.Sent(); });
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{{109, {kStTome, m_normal[1]}}}));
}

TEST_F(GmSkillTomeFrame, ClosesWhenTheTomeOrItsProfessionGoes) {
    Make(false);
    Broadcast(ITEM_UI_ITEM_REMOVED, {1u, kStTome + 1, 2u, 0u});
    EXPECT_TRUE(Alive()) << "another item";
    Broadcast(ITEM_UI_ITEM_REMOVED, {1u, kStTome, 2u, 0u});
    EXPECT_FALSE(Alive());

    Make(false);
    Broadcast(CHAR_UI_PROFESSIONS, {kTdAgent, kTdOther, kTdPrimary});
    EXPECT_TRUE(Alive()) << "the secondary is the tome's";
    Broadcast(CHAR_UI_PROFESSIONS, {kTdHero, kTdOther, kTdOther});
    EXPECT_TRUE(Alive()) << "a hero's change";
    Broadcast(CHAR_UI_PROFESSIONS, {kTdAgent, kTdOther, 0u});
    EXPECT_FALSE(Alive());
}

}  // namespace
