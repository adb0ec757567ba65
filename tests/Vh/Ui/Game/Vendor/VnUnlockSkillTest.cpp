// The skill unlock page in the frame harness with the character client's
// scripted connection: the profession row and its requests, prices of
// ordinary and elite skills against the points, linked variants listed and
// requested, unlocked skills, the answers and the re-listing after an
// unlock.
#include "Vh/Ui/Game/Vendor/VnUnlockSkill.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Skills of the table with the properties a case needs.
struct UsSkills {
    // Zero means not found: the search starts at id 1, so no found skill can be 0. original and
    // variant are set together, which is why SetUp checks just the first of them.
    uint32_t plain = 0, elite = 0, original = 0, variant = 0;
};
// Walks the table once and keeps the first match for each kind, so the cases follow the table's
// contents instead of fixed ids.
UsSkills FindSkills() {
    UsSkills s;
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        // A row counts only if it carries the id it was looked up by.
        if (row->id != id)
            continue;
        // A pairedSkill of SKILLS or more means no link. The test also keeps the lookup of the
        // other row below inside the table.
        const bool linked = row->pairedSkill < SKILLS;
        if (!linked && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM)) {
            uint32_t& slot = (row->flags & VN_UNLOCK_SKILL_FLAG_ELITE) ? s.elite : s.plain;
            if (!slot)
                slot = id;
        } else if (linked && !s.original && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM)) {
            const ConstSkill* other = ConstSkillGetData(row->pairedSkill);
            // The pair is taken only when the link runs both ways: the other row is marked as the
            // paired form and points back to this id. A one-sided link is passed over and the
            // search goes on.
            if ((other->flags & CONST_SKILL_FLAG_PAIRED_FORM) && other->pairedSkill == id) {
                s.original = id;
                s.variant = row->pairedSkill;
            }
        }
    }
    return s;
}

// Drives the page as the game would: Points and Offer play the server, Open creates the page, and
// the other helpers talk to its child frames by code. Frame work goes through InWorld, and Open
// must come before any helper that looks up a child of m_page.
class VnUnlockSkillTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        // The list's art comes from an archive of our own (empty: the
        // placeholders).
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        // The archive exists before the base set-up and is released after the base tear-down, so
        // it outlives everything the base fixture holds.
        CVnMerchantFixture::SetUp();
        m_skills = FindSkills();
        ASSERT_TRUE(m_skills.plain && m_skills.elite && m_skills.original);
        // insert keeps the first entry for a key, so two skills that share a name text do no harm
        // here.
        std::map<uint32_t, std::u16string> names;
        for (const uint32_t skill :
             {m_skills.plain, m_skills.elite, m_skills.original, m_skills.variant})
            names.insert({ConstSkillGetData(skill)->nameTextId, u"Skill"});
        names.insert({GM_CTL_SK_LIST_GROUP_TEXT_HEADER, u"%str1% (%num1%)"});
        StringFiles().PutStrings(names);
        // The player plays profession 3.
        InWorld([&] {
            m_world->SetMissionPlayer(7);
            Send(89, {7u, 5u, CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 3), 0u, 0u, 0u,
                      std::u16string(u"Me")});
        });
        // One point short of the elite price of 3000 but enough for an ordinary skill at 1000.
        // Cases that must afford any skill raise it to 5000.
        Points(2999);
    }
    void TearDown() override {
        // The list context is reset inside the world, so this has to come before the base class
        // tears down.
        InWorld([&] { SkillListContext::Reset(); });
        CVnMerchantFixture::TearDown();
        m_archive.reset();
    }
    void Points(uint32_t points) {
        InWorld([&] { Send(238, NetPeerValues{VN_REWARD_POINTS_STAT, points}); });
        Tick(16);
    }
    void Open() {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_UNLOCK_SKILL;
            m_page = FrameCreate(m_parent, 0, 1, VnFrameGetPageProc(service.kind),
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(m_page, offset, size);
            // Discards what creating the page sent, so that a case's own Sent() holds just the
            // requests it caused.
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        InWorld([&] { child = FrameGetChild(m_page, code); });
        return child;
    }
    // The server lists skills: unlocked ones, then locked ones.
    void Offer(const std::vector<uint32_t>& unlocked, const std::vector<uint32_t>& locked) {
        // Message 225 closes the offer with the transaction kind, after both lists. Either list
        // may be empty.
        InWorld([&] {
            Send(132, {NetPeerWordArray(unlocked)});
            Send(216, {NetPeerWordArray(locked)});
            Send(225, {uint32_t(CHAR_TRANSACTION_UNLOCK_SKILL)});
        });
    }
    // Takes the id as the list holds it: for a linked pair that is the variant, not the original
    // the server named.
    void Select(uint32_t skill) {
        InWorld([&] {
            FrameSendMsg(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_LIST),
                         GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        });
    }
    // The list writes its answer through the pointer; 0 stands for a skill that is not listed.
    uint32_t Copies(uint32_t skill) {
        uint32_t copies = 0;
        InWorld([&] {
            FrameSendMsg(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_LIST),
                         GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                         reinterpret_cast<uintptr_t>(&copies));
        });
        return copies;
    }
    GmCtlSkListEntryData Selection() {
        GmCtlSkListEntryData selection{};
        InWorld([&] {
            FrameSendMsg(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_LIST),
                         GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        });
        return selection;
    }
    bool UnlockEnabled() {
        bool enabled = false;
        InWorld(
            [&] { enabled = FrameIsEnabled(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_UNLOCK)); });
        return enabled;
    }
    bool PriceShown() {
        bool shown = false;
        InWorld([&] { shown = FrameIsShown(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_PRICE)); });
        return shown;
    }
    void PressUnlock() {
        InWorld([&] { CtlBtnPress(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_UNLOCK)); });
    }
    // The message a request from the page is expected to be: header 59 with a single word, which
    // holds either a profession request or a skill request.
    static NetPeerMsg Answer(uint32_t value) {
        return {59, {value}};
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    UsSkills m_skills;
    FrameId m_page = 0;
};

TEST_F(VnUnlockSkillTest, TheProfessionRowAsksForItsSkillsAndThePlayersStartsChecked) {
    Open();
    for (uint32_t code = VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST;
         code <= VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST; ++code) {
        SCOPED_TRACE(code);
        const uint32_t profession = VnUnlockSkillButtonProfession(code);
        InWorld([&] {
            const FrameId button = FrameGetChild(m_page, code);
            uint32_t shown = 0;
            FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_GET, 0,
                         reinterpret_cast<uintptr_t>(&shown));
            EXPECT_EQ(shown, profession);
            // Holds for every button in the row, so it also proves that no button but the one for
            // profession 3 is checked.
            EXPECT_EQ(CtlBtnGetChecked(button), profession == 3);
        });
    }
    // The row does not follow the profession numbers: code 16 is profession 10 and code 17 is
    // profession 9. The press of button 16 below relies on this.
    EXPECT_EQ(VnUnlockSkillButtonProfession(16), 10u);
    EXPECT_EQ(VnUnlockSkillButtonProfession(17), 9u);
    // Fills the list first, so that finding it empty after the press means something.
    Offer({}, {m_skills.plain});
    EXPECT_EQ(Copies(m_skills.plain), 1u);
    // Choosing profession 10 empties the list and asks for its skills.
    InWorld([&] { CtlBtnPress(FrameGetChild(m_page, 16)); });
    // The profession sits in bits 16 to 23 of the word: 0x0a is 10.
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Answer(0x100a0000)}));
    EXPECT_EQ(Copies(m_skills.plain), 0u);
    EXPECT_FALSE(PriceShown());
}

TEST_F(VnUnlockSkillTest, PricesOfOrdinaryAndEliteSkillsAgainstThePoints) {
    Open();
    Offer({m_skills.variant}, {m_skills.plain, m_skills.elite});
    struct Case {
        uint32_t skill;
        bool priceShown, enabled;
    };
    const Case cases[] = {
        {m_skills.plain, true, true},      // 1000 of 2999
        {m_skills.elite, true, false},     // 3000 of 2999
        {m_skills.variant, false, false},  // unlocked: no price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        Select(c.skill);
        // Fatal, because the price and button checks below would say nothing about this skill if
        // the selection had not taken.
        ASSERT_EQ(Selection().skillId, c.skill);
        EXPECT_EQ(PriceShown(), c.priceShown);
        EXPECT_EQ(UnlockEnabled(), c.enabled);
    }
    // One more point pays for the elite skill without selecting it again.
    Select(m_skills.elite);
    // Going from 2999 to 3000 meets the price exactly, so points equal to the price are enough.
    Points(3000);
    EXPECT_TRUE(UnlockEnabled());
    PressUnlock();
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Answer(VN_UNLOCK_SKILL_ANSWER + m_skills.elite)}));
    EXPECT_FALSE(UnlockEnabled()) << "pending";
    // The answer ends the request with the sound; the button comes back.
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_UNLOCK_SKILL)}); });
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #144759"}));
    // The answer alone does not mark the skill as unlocked: it can still be requested, which the
    // failure step below uses.
    EXPECT_TRUE(UnlockEnabled());
    // A failure shows the error box.
    PressUnlock();
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_UNLOCK_SKILL), 3u}); });
    EXPECT_NE(Child(VN_UNLOCK_SKILL_CHILD_ERROR), 0u);
    EXPECT_TRUE(UnlockEnabled());
}

TEST_F(VnUnlockSkillTest, ALinkedVariantIsListedAndTheOriginalRequested) {
    // The two mappings are inverse for a linked pair, and an unlinked skill maps to itself.
    EXPECT_EQ(VnUnlockSkillListedId(m_skills.original), m_skills.variant);
    EXPECT_EQ(VnUnlockSkillRequestedId(m_skills.variant), m_skills.original);
    EXPECT_EQ(VnUnlockSkillListedId(m_skills.plain), m_skills.plain);
    Open();
    // FindSkills does not look at the elite flag of a linked pair, so the points must cover the
    // elite price too.
    Points(5000);
    // The server names the original; an unknown id is skipped.
    Offer({}, {m_skills.original, SKILLS + 5});
    EXPECT_EQ(Copies(m_skills.variant), 1u);
    EXPECT_EQ(Copies(m_skills.original), 0u);
    Select(m_skills.variant);
    PressUnlock();
    EXPECT_EQ(Sent(),
              (std::vector<NetPeerMsg>{Answer(VN_UNLOCK_SKILL_ANSWER + m_skills.original)}));
}

TEST_F(VnUnlockSkillTest, AnUnlockedSkillIsListedAgainAsUnlockedAndOthersChangeNothing) {
    Open();
    Points(5000);
    Offer({}, {m_skills.plain, m_skills.original});
    const auto unlocked = [&](uint32_t skill) {
        InWorld([&] {
            // The broadcast passes the address of the id, so the word has to live until the call
            // returns.
            const uint32_t word = skill;
            FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_SKILL_UNLOCKED,
                              reinterpret_cast<uintptr_t>(&word), 0);
        });
    };
    // A skill the list does not hold changes nothing.
    Select(m_skills.plain);
    // The elite skill was not offered, so the list must neither add it nor lose the current
    // selection.
    unlocked(m_skills.elite);
    EXPECT_EQ(Copies(m_skills.elite), 0u);
    EXPECT_EQ(Selection().skillId, m_skills.plain);
    EXPECT_TRUE(UnlockEnabled());
    // The unlocked original comes back as its unlocked variant.
    unlocked(m_skills.original);
    // The broadcast names the original while the list holds the variant. A count of 1, not 2,
    // shows that the locked entry was replaced.
    EXPECT_EQ(Copies(m_skills.variant), 1u);
    Select(m_skills.variant);
    // Compares the whole flag word, so any other flag left on the entry would fail too.
    EXPECT_EQ(Selection().entryFlags, VN_UNLOCK_SKILL_ENTRY_UNLOCKED);
    EXPECT_FALSE(PriceShown());
    // The 5000 points would cover the price, so it is the unlocked state that disables the button.
    EXPECT_FALSE(UnlockEnabled());
    // Close asks the vendor frame.
    InWorld([&] { CtlBtnPress(FrameGetChild(m_page, VN_UNLOCK_SKILL_CHILD_CLOSE)); });
    EXPECT_EQ(Notes().back().first, VN_PAGE_NOTIFY_CLOSE);
}

}  // namespace
