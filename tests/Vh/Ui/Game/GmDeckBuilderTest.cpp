// The deck builder on the frame harness with the character client's state
// set as the server's messages set it and the game connection captured:
// the sections by flags, the skill lists of the character and of a hero,
// the secondary-profession list (its entries, when it is enabled, the
// request it sends, equal professions from the server), the empty notice
// and the agent announcements.
#include "Vh/Ui/Game/GmDeckBuilder.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The two numbers name the same hero in different places: the pool and CharCliHeroPoolFind go by
// kDbHero, professions, lists and broadcasts go by kDbHeroAgent. They differ, so passing one where
// the other belongs shows up as a failing test.
constexpr uint32_t kDbHero = 12;
constexpr uint32_t kDbHeroAgent = 9;

// Skills from the table that a list may show: of the profession, with no
// title and none of the flags heroes may not take.
std::vector<uint32_t> DbSkills(uint32_t profession, size_t count) {
    // The walk goes up from id 1, so the result is in ascending order without duplicates. Tests
    // rely on that: they index it from the front and, for skills of two professions, order the
    // pair themselves with std::min and std::max.
    std::vector<uint32_t> out;
    for (uint32_t s = 1; s < SKILLS && out.size() < count; ++s) {
        // A title equal to TITLES, the count, means the skill belongs to no title track.
        const ConstSkill* row = ConstSkillGetData(s);
        if (row->profession == profession && row->title == TITLES &&
            !(row->flags & (0x2000000u | 0x80000u | CONST_SKILL_FLAG_PAIRED_FORM)))
            out.push_back(s);
    }
    // This is an EXPECT, so a table with too few matching skills records a failure and still
    // returns the shorter vector; callers index it on the assumption that the count was met.
    EXPECT_EQ(out.size(), count) << "profession " << profession;
    return out;
}

// The deck builder's own log lines.
size_t DbLines(CLogCapture& log) {
    // A matching line adds one, however often the words occur in it, so the result can be compared
    // with the number of warnings expected.
    size_t count = 0;
    for (const auto& [severity, text] : log.Drain())
        count += text.find(u"Deck builder") != std::u16string::npos;
    return count;
}

// Returns the lowest skill id that has a title and would otherwise pass the profession check,
// since skills of profession 0 count too. A list that leaves it out therefore does so because of
// the title. 0 means none was found, which the caller asserts against.
uint32_t DbTitleSkill(uint32_t profession) {
    for (uint32_t s = 1; s < SKILLS; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        if ((row->profession == profession || !row->profession) && row->title != TITLES)
            return s;
    }
    return 0;
}

// The frame's rectangle {left, bottom, right, top}, or its client's.
std::vector<float> DbRect(FrameId frame, bool client = false) {
    // FrameGetRects fills three rectangles; the clip one is dropped. In the result index 0 is
    // left, 1 bottom, 2 right and 3 top, with y growing upwards, so a height is r[3] - r[1]. Lay
    // the frames out before calling, or the numbers are those of the previous layout.
    float rect[4] = {}, inner[4] = {}, clip[4] = {};
    FrameGetRects(frame, rect, inner, clip);
    const float* r = client ? inner : rect;
    return {r[0], r[1], r[2], r[3]};
}

// Sends straight to the header, so it has to be called from within a Run step, as both uses do.
// The header writes the name into the array whose address travels as the second parameter.
std::string DbDecodedName(FrameId header) {
    TArray<char16_t> name;
    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&name));
    // An empty array may have no buffer, so an empty literal stands in and an unanswered message
    // gives an empty string.
    return Narrow(name.Count() ? name.Ptr() : u"");
}

// The helpers hide the Run step that frame and client calls are made in. Run has finished when it
// returns, since the lambdas capture locals by reference and the results are read right after. A
// helper that needs another helper's result fetches it before opening its own Run, which keeps the
// steps from nesting.
class GmDeckBuilderFrame : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        CTemplatesDialogFrame::SetUp();
        Run([&] {
            // The path is set before PrefStartup, so the preferences start from a place with no
            // file in it and a test sees just the flags it sets itself.
            PrefSetLocalPath(u"/nonexistent/vh-deck-builder/Prefs.ini");
            PrefStartup();
            CharCliInstall();
        });
    }
    void TearDown() override {
        Run([&] {
            // The unlock bits belong to the account client, not to the character client
            // uninstalled below, so they are taken back one by one and do not reach the next test.
            // A skill noted twice is simply cleared twice.
            for (const uint32_t skill : m_unlocked)
                Unlocks()->SetBit(skill, false);
            // Done here and not left to the tests: the one about the panels' natural size leaves
            // the touch layout switched on, and a failed ASSERT ends a test before its last lines.
            GmViewSetMobileLayout(false);
            CharCliUninstall();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CTemplatesDialogFrame::TearDown();
    }
    // The account client hands the set out as const; the cast lets the tests change the very bits
    // that the lists read.
    static CBitArray* Unlocks() {
        return const_cast<CBitArray*>(AccountCliGetSkillUnlockSet());
    }
    // The skills are also noted in m_unlocked, the list TearDown clears them by. A bit set past
    // this helper would stay set.
    void Unlock(const std::vector<uint32_t>& skills) {
        Run([&] {
            for (const uint32_t skill : skills)
                Unlocks()->SetBit(skill, true);
        });
        m_unlocked.insert(m_unlocked.end(), skills.begin(), skills.end());
    }
    // A secondary of 0 means none. In bits, bit n unlocks profession n as a secondary: (1 << 3) |
    // (1 << 6) offers 3 and 6. Tests that open the dialog call this first, so it is created with
    // these professions in place.
    void Professions(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t bits) {
        Run([&] {
            auto& professions = CharClient::CharCliGetContext()->professions;
            professions.Set(agent, primary, secondary, 0);
            professions.SetSecondaryBits(agent, bits);
        });
    }
    // The hero kDbHero with its own skills, active as kDbHeroAgent.
    void Hero(const std::vector<uint32_t>& own) {
        // Hands the data over as the server message would: argument 0 is the hero, 6 the number of
        // its skills and 7 a pointer to their ids. The pointer refers to the caller's vector,
        // which lives through the Run step. An empty vector gives a hero without own skills.
        Run([&] {
            CharMsgArg args[14] = {};
            args[0] = CharMsgArg::Value(kDbHero);
            args[1] = CharMsgArg::Value(20);
            args[6] = CharMsgArg::Value(uint32_t(own.size()));
            args[7].p = own.data();
            CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
            // Comes after DataAdd: the hero's data are entered under its id first, and this ties
            // the id to the agent that the deck builder is opened for.
            CharClient::CharCliGetContext()->heroes.Activate(kDbHero, kDbHeroAgent, 0, 0);
        });
    }
    // The number of copies is also how often the character's list repeats the skill: 2 copies give
    // two entries.
    void Own(uint32_t skill, uint32_t copies) {
        Run([&] { CharClient::CharCliGetContext()->skills.SetCopies(skill, copies); });
    }
    // Asks the list function directly, without a dialog. The default filter has seed 0, which
    // means the known skills and not a sealed deck.
    std::vector<uint32_t> ListFor(uint32_t agent, DeckBuilderFilter filter = {}) {
        std::vector<uint32_t> out;
        Run([&] { out = DeckBuilderListSkills(agent, filter); });
        return out;
    }
    // A null param opens the dialog with its defaults. The rectangle is set after creation and the
    // tick then lets the layout run, so tests can read positions at once. m_dialog holds a single
    // dialog, so a test that opens several destroys the earlier one first.
    void Make(const DeckBuilderCreate* param) {
        Run([&] {
            m_dialog = FrameCreate(m_parent, 0, 50, DeckBuilderProc,
                                   reinterpret_cast<uintptr_t>(param), u"DeckBuilder");
            const float offset[2] = {100, 100}, size[2] = {500, 600};
            FrameSetRect(m_dialog, offset, size);
        });
        Tick(16);
    }
    // Looks up a child of the skills section and gives 0 when there is none, which is how tests
    // see that a notice is absent. Use it with a dialog that has the skills section.
    FrameId Skills(uint32_t code) {
        FrameId child = 0;
        Run([&] {
            child = FrameGetChild(FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SKILLS), code);
        });
        return child;
    }
    // Collects the item data, which are profession ids, in list order. The position of an entry is
    // something else: with entries 0, 3 and 6, profession 6 stands at index 2.
    std::vector<uint32_t> DropData() {
        std::vector<uint32_t> out;
        Run([&] {
            const FrameId list = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SECONDARY);
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
                out.push_back(CtlDropListGetItemData(list, i));
        });
        return out;
    }

    // The current mission becomes a copy of mission 300 changed by `edit`
    // until the returned step restores it.
    template <class Edit>
    std::function<void()> Mission(Edit edit) {
        constexpr uint32_t kMission = 300;
        uint32_t before = 0;
        // The edit works on a copy and the row goes in as an override, so the constant table
        // itself is not written. The override is in place before the mission id changes, so the
        // client does not meet mission 300 unedited.
        Run([&] {
            ConstMission row = *ConstMissionGetClientData(kMission);
            edit(row);
            ConstMissionSetTestRow(kMission, &row);
            before = std::exchange(MissionCliGetContext()->m_missionId, kMission);
        });
        // The previous id is captured by value because the local is gone by the time the step
        // runs. It undoes the change in reverse order, id first and override second. Nothing calls
        // it by itself: each test has to, while the fixture is still alive.
        return [this, before] {
            Run([&] {
                MissionCliGetContext()->m_missionId = before;
                ConstMissionSetTestRow(kMission, nullptr);
            });
        };
    }
    // Asks the list frame, not the character data, how many copies it shows. The count starts at
    // 0, so a list that does not answer reads like one without the skill.
    uint32_t Copies(uint32_t skill) {
        uint32_t copies = 0;
        const FrameId list = Skills(DECK_BUILDER_SKILLS_CHILD_LIST);
        Run([&] {
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                         reinterpret_cast<uintptr_t>(&copies));
        });
        return copies;
    }

    // Skills whose account bits TearDown has to clear again.
    std::vector<uint32_t> m_unlocked;
};

// The codes are compared as plain numbers. No param and a param with sections 0 both mean every
// section, so the first two rows expect the same children; code 6 is expected in none of the rows.
TEST_F(GmDeckBuilderFrame, SectionFlagsChooseTheChildren) {
    const struct {
        bool param;
        uint32_t sections;
        std::vector<uint32_t> children;
    } cases[] = {
        {false, 0, {0, 1, 2, 3, 4, 5, 7}},
        {true, 0, {0, 1, 2, 3, 4, 5, 7}},
        {true, DECK_BUILDER_SECTION_ATTRIBS, {0}},
        {true, DECK_BUILDER_SECTION_SKILLS, {5}},
        {true, DECK_BUILDER_SECTION_PROFESSION | DECK_BUILDER_SECTION_ROSTER, {1, 2, 3, 4, 7}},
    };
    for (const auto& c : cases) {
        const DeckBuilderCreate param{kTdAgent, c.sections};
        Make(c.param ? &param : nullptr);
        std::vector<uint32_t> made;
        for (uint32_t code = 0; code < 8; ++code)
            if (Child(code))
                made.push_back(code);
        EXPECT_EQ(made, c.children) << "sections " << c.sections << " param " << c.param;
        // The next round creates its dialog under the same parent with the same code 50, so this
        // one is destroyed and given a tick to go away first.
        Run([&] { FrameDestroy(m_dialog); });
        Tick(16);
    }
}

// The hero knows the third and the first of the primary skills, in that order. Of the four
// unlocked skills the first is already its own and must not appear again, the title skill never
// counts, and the one of the other profession waits for the secondary. That leaves primary[1] to
// be added.
TEST_F(GmDeckBuilderFrame, AHerosListHoldsItsOwnSkillsFirstAndOnlyOnce) {
    const std::vector<uint32_t> primary = DbSkills(kTdPrimary, 3);
    const std::vector<uint32_t> other = DbSkills(kTdOther, 1);
    const uint32_t title = DbTitleSkill(kTdPrimary);
    ASSERT_NE(title, 0u);
    Hero({primary[2], primary[0]});
    Professions(kDbHeroAgent, kTdPrimary, 0, 0);
    Unlock({primary[0], primary[1], other[0], title});
    // Own skills in the hero's order, then unlocked ones of its professions:
    // never twice, no title skill, no third profession.
    EXPECT_EQ(ListFor(kDbHeroAgent), (std::vector<uint32_t>{primary[2], primary[0], primary[1]}));
    // With the second profession set, other[0] qualifies as well. The unlocked skills follow the
    // hero's own by ascending id, and which of the two ids is lower depends on the table, hence
    // the min and max.
    Professions(kDbHeroAgent, kTdPrimary, kTdOther, 0);
    EXPECT_EQ(ListFor(kDbHeroAgent),
              (std::vector<uint32_t>{primary[2], primary[0], std::min(primary[1], other[0]),
                                     std::max(primary[1], other[0])}));
    {
        // The capture is opened just around the call for agent 77, which was given no data, so the
        // one line counted is the complaint about that agent and not something from the lists
        // above.
        CLogCapture log;
        EXPECT_TRUE(ListFor(77).empty()) << "neither the character nor a hero";
        EXPECT_EQ(DbLines(log), 1u);
    }
}

// Two copies of one skill and one of another profession. As long as there is no secondary
// profession nothing is filtered, so both skills show, the first twice.
TEST_F(GmDeckBuilderFrame, TheCharactersListHoldsItsCopiesWithoutAThirdProfession) {
    const std::vector<uint32_t> primary = DbSkills(kTdPrimary, 1);
    const std::vector<uint32_t> third = DbSkills(kTdOther, 1);
    Own(primary[0], 2);
    Own(third[0], 1);
    Professions(kTdAgent, kTdPrimary, 0, 0);
    std::vector<uint32_t> all{primary[0], primary[0], third[0]};
    // The list comes by ascending id, and which of the two professions has the lower id is up to
    // the table.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(ListFor(kTdAgent), all) << "no secondary: every known skill";
    // Once a secondary is set the list narrows to the two professions. This one is deliberately
    // not that of third[0], so the skill drops out although the character still knows it.
    Professions(kTdAgent, kTdPrimary, kTdOther + 1, 0);
    EXPECT_EQ(ListFor(kTdAgent), (std::vector<uint32_t>{primary[0], primary[0]}));
}

// The character owns no skill here, so whatever the list holds was dealt from the seed.
TEST_F(GmDeckBuilderFrame, ASealedDeckIsCutToTheCharactersProfessions) {
    Professions(kTdAgent, kTdPrimary, kTdOther, 0);
    DeckBuilderFilter filter{};
    filter.seed = 1234;
    filter.count = 20;
    const std::vector<uint32_t> cut = ListFor(kTdAgent, filter);
    ASSERT_FALSE(cut.empty());
    for (const uint32_t skill : cut) {
        const ConstSkill* row = ConstSkillGetData(skill);
        // Skills without a profession and those of the primary pass unconditionally. A skill of
        // the secondary passes unless it carries the one-per-bar flag.
        EXPECT_TRUE(row->profession == 0 || row->profession == kTdPrimary ||
                    (row->profession == kTdOther && !(row->flags & CONST_SKILL_FLAG_ONE_PER_BAR)))
            << skill;
    }
    // The same seed and count deal the same deck, so the sizes can be compared. The comparison is
    // strict: the deck must hold at least one skill that the cut took away, so another seed may
    // need checking for that.
    filter.allProfessions = 1;
    EXPECT_GT(ListFor(kTdAgent, filter).size(), cut.size()) << "all professions: the whole deck";
}

TEST_F(GmDeckBuilderFrame, TheSecondaryListOffersWhatTheAgentMayTake) {
    Hero({});
    struct Case {
        // Here bits are the unlocked secondaries and map is the kind of map the player stands in.
        // The entries are profession ids in list order, with 0 for no secondary.
        uint32_t agent, secondary, bits, map;
        std::vector<uint32_t> entries;
        bool enabled;
    };
    // The hero gets 0 and 1 to 10 without the primary, 2, although no bit is set. In the second
    // row the primary's bit is ignored, 5 is added as the current one, and 0 is gone because a
    // secondary is already chosen. The third keeps its entries outside an outpost but is disabled;
    // the last is disabled because 0 is its sole entry.
    const Case cases[] = {
        // A hero: every other profession.
        {kDbHeroAgent, 0, 0, MISSION_MAP_OUTPOST, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        // The character: its unlocked ones, the current one always.
        {kTdAgent, 5, (1u << 3) | (1u << kTdPrimary), MISSION_MAP_OUTPOST, {3, 5}, true},
        {kTdAgent, 0, (1u << 3), MISSION_MAP_GAME, {0, 3}, false},
        {kTdAgent, 0, 0, MISSION_MAP_OUTPOST, {0}, false},
    };
    for (const Case& c : cases) {
        Professions(c.agent, kTdPrimary, c.secondary, c.bits);
        // Set before Make, so that the list is created under this kind of map.
        Run([&] { m_player->mission.map = c.map; });
        const DeckBuilderCreate param{c.agent, DECK_BUILDER_SECTION_PROFESSION};
        Make(&param);
        EXPECT_EQ(DropData(), c.entries) << "agent " << c.agent;
        Run([&] {
            const FrameId list = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SECONDARY);
            EXPECT_EQ(FrameIsEnabled(list), c.enabled) << "agent " << c.agent;
            const uint32_t selected = CtlDropListGetSelection(list);
            // Guards the lookup below against a list with no selected entry, whose index need not
            // be a valid one.
            ASSERT_LT(selected, CtlDropListGetCount(list));
            EXPECT_EQ(CtlDropListGetItemData(list, selected), c.secondary);
            FrameDestroy(m_dialog);
        });
        Tick(16);
    }
}

// The line is as high as its tallest part, and the storage button, the label and the drop list are
// centred on it. With a tallest part of 20 and the client's top at 600, the three centres lie at
// 590. The gaps run from left to right: 1, 10 and 5, and the list takes the remaining width.
TEST_F(GmDeckBuilderFrame, TheProfessionLineStandsCentredAtTheTop) {
    Professions(kTdAgent, kTdPrimary, 0, 1u << 3);
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_PROFESSION};
    Make(&param);
    Run([&] {
        const std::vector<float> area = DbRect(m_dialog, true),
                                 storage =
                                     DbRect(FrameGetChild(m_dialog, DECK_BUILDER_CHILD_STORAGE)),
                                 label = DbRect(FrameGetChild(m_dialog, DECK_BUILDER_CHILD_LABEL)),
                                 list =
                                     DbRect(FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SECONDARY));
        const float line =
            std::max({storage[3] - storage[1], label[3] - label[1], list[3] - list[1]});
        for (const auto* part : {&storage, &label, &list})
            EXPECT_FLOAT_EQ(((*part)[1] + (*part)[3]) / 2, area[3] - line / 2);
        EXPECT_FLOAT_EQ(storage[0], area[0] + 1);
        EXPECT_FLOAT_EQ(label[0], storage[2] + 10);
        EXPECT_FLOAT_EQ(list[0], label[2] + 5);
        EXPECT_FLOAT_EQ(list[2], area[2]) << "the drop list to the right edge";
    });
}

// The entries are 0, 3 and 6, so the notification with index 2 has to become a request for
// profession 6. Sending the index itself, 2, would fail the comparison.
TEST_F(GmDeckBuilderFrame, ChoosingASecondaryProfessionAsksTheServer) {
    Professions(kTdAgent, kTdPrimary, 0, (1u << 3) | (1u << 6));
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_PROFESSION};
    Make(&param);
    // The results of both calls are dropped on purpose: what was sent while the dialog was being
    // created is not part of the comparison below.
    SentIds();
    Run([&] { m_conn.Sent(); });
    Notify(DECK_BUILDER_CHILD_SECONDARY, CTL_DROPLIST_NOTIFY_SELECTION, 2);
    Run([&] { EXPECT_EQ(m_conn.Sent(), (std::vector<NetPeerMsg>{{65, {kTdAgent, 6u}}})); });
}

// A secondary equal to the primary is read as 0. The list then behaves as for an agent without
// one: 0 is offered and selected, and the primary is missing from the entries.
TEST_F(GmDeckBuilderFrame, EqualProfessionsFromTheServerCountAsNoSecondary) {
    Professions(kTdAgent, kTdPrimary, kTdPrimary, 1u << 3);
    CLogCapture log;
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_PROFESSION};
    Make(&param);
    EXPECT_EQ(DropData(), (std::vector<uint32_t>{0, 3}));
    Run([&] {
        const FrameId list = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SECONDARY);
        EXPECT_EQ(CtlDropListGetSelection(list), 0u);
    });
    // One line for the whole time since the capture began, creation of the dialog included, so the
    // repair must not be reported again at every read.
    EXPECT_EQ(DbLines(log), 1u);
}

TEST_F(GmDeckBuilderFrame, AnAgentWithoutSkillsShowsTheEmptyNotice) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    // In list mode the section shows the list and the bar; the other mode would show descriptions,
    // where neither is visible. The flag is set before Make so the dialog opens in it.
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    EXPECT_NE(Skills(DECK_BUILDER_SKILLS_CHILD_EMPTY), 0u);
    // The list frame exists even while the notice stands in its place; it is just hidden. The test
    // keeps this id and expects the same frame to be shown later, so the list must not be created
    // anew.
    const FrameId list = Skills(DECK_BUILDER_SKILLS_CHILD_LIST);
    const FrameId bar = Skills(DECK_BUILDER_SKILLS_CHILD_BAR);
    Run([&] {
        EXPECT_FALSE(FrameIsShown(list));
        EXPECT_TRUE(FrameIsShown(bar));
    });
    // A skill learnt: the list replaces the notice.
    const uint32_t skill = DbSkills(kTdPrimary, 1)[0];
    Own(skill, 1);
    Run([&] {
        // Changing the copies alone does not stand for a server message, so the broadcast is sent
        // as well. Its parameter points to an array of words, here the skill learnt.
        const uint32_t w[1] = {skill};
        FrameBroadcastMsg(0x10000051, reinterpret_cast<uintptr_t>(w), 0);
    });
    Tick(16);
    EXPECT_EQ(Skills(DECK_BUILDER_SKILLS_CHILD_EMPTY), 0u);
    Run([&] { EXPECT_TRUE(FrameIsShown(list)); });
}

// The location notice depends on the kind of map and the chapter, the empty notice on the list
// having no skills. In the second row both stand at once, so one must not replace the other.
TEST_F(GmDeckBuilderFrame, NoticesStandOverTheListOutsideOutpostsAndWithoutSkills) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1); });
    const struct {
        uint32_t map;
        bool chapterFive;
        uint32_t location;  // 0: none
    } cases[] = {
        {MISSION_MAP_OUTPOST, false, 0},
        {MISSION_MAP_GAME, false, DECK_BUILDER_TEXT_LOCATION},
        {MISSION_MAP_GAME, true, DECK_BUILDER_TEXT_LOCATION_CHAPTER5},
    };
    for (const auto& c : cases) {
        // Rows without chapter five go through the same override with an unedited copy, so the
        // current mission is 300 in every row and differs by the chapter alone.
        const auto restore = Mission([&](ConstMission& row) {
            if (c.chapterFive)
                row.chapter = 5;
        });
        Run([&] { m_player->mission.map = c.map; });
        const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
        Make(&param);
        const auto text = [&](uint32_t code) -> std::string {
            const FrameId notice = Skills(code);
            // A notice that does not exist reads as a dash, which no text id can be mistaken for.
            std::string coded = "-";
            Run([&] {
                if (!notice)
                    return;
                // Layer 1 is what puts the notice over the list instead of under it.
                EXPECT_EQ(FrameGetLayer(notice), 1) << code;
                std::u16string words;
                FrameSendMsg(notice, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&words));
                coded = CodedToText(words.c_str());
            });
            return coded;
        };
        EXPECT_EQ(text(DECK_BUILDER_SKILLS_CHILD_LOCATION),
                  c.location ? std::to_string(c.location) : "-")
            << c.map;
        if (!c.chapterFive) {
            EXPECT_EQ(text(DECK_BUILDER_SKILLS_CHILD_EMPTY),
                      std::to_string(DECK_BUILDER_TEXT_EMPTY));
        }
        // The dialog goes before the mission is put back, so it is not around when the mission
        // changes under it.
        Run([&] { FrameDestroy(m_dialog); });
        Tick(16);
        restore();
    }
}

// Four announcements are expected: the character when the dialog opens, the hero from the test's
// own broadcast, the hero again as the deck builder takes it over, and 0 on closing, which tells
// listeners that no agent is being edited.
TEST_F(GmDeckBuilderFrame, TheAgentIsAnnouncedAndClosingAnnouncesNone) {
    Hero({});
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Professions(kDbHeroAgent, kTdPrimary, 0, 0);
    std::vector<uint32_t> announced;
    Run([&] {
        // Answer takes the message id counted from FRAME_MSG_GAME. The agent is read out at once
        // because the parameter is a pointer into the sender's memory.
        m_chat->Answer(DECK_BUILDER_UI_AGENT - FRAME_MSG_GAME, [&](uintptr_t p1) {
            announced.push_back(*reinterpret_cast<const uint32_t*>(p1));
        });
    });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    // Another window chooses the hero; the deck builder follows.
    Run([&] {
        const uint32_t w[1] = {kDbHeroAgent};
        FrameBroadcastMsg(DECK_BUILDER_UI_AGENT, reinterpret_cast<uintptr_t>(w), 0);
        uint32_t agent = 0;
        // The answer comes back through the second parameter. It starts at 0, so a deck builder
        // that ignores the query fails the check.
        FrameBroadcastMsg(DECK_BUILDER_UI_AGENT_QUERY, 0, reinterpret_cast<uintptr_t>(&agent));
        EXPECT_EQ(agent, kDbHeroAgent);
        FrameDestroy(m_dialog);
    });
    Tick(16);
    EXPECT_EQ(announced, (std::vector<uint32_t>{kTdAgent, kDbHeroAgent, kDbHeroAgent, 0}));
}

TEST_F(GmDeckBuilderFrame, EachAgentsListKeepsItsSelection) {
    const std::vector<uint32_t> skills = DbSkills(kTdPrimary, 2);
    // The hero owns skills[1] alone while the character owns both, so skills[0] can never be a
    // valid selection in the hero's list.
    Hero({skills[1]});
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Professions(kDbHeroAgent, kTdPrimary, 0, 0);
    Own(skills[0], 1);
    Own(skills[1], 1);
    // Created before the dialog and destroyed after it at the end of the test, so the context is
    // there for as long as the lists are.
    Run([&] { GmContextCreate(); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    // The id is fetched once: one list frame serves both agents, so the selection has to be stored
    // and brought back when the agent changes.
    const FrameId list = Skills(DECK_BUILDER_SKILLS_CHILD_LIST);
    // The entry starts with skill 0, so no selection and no answer both read as 0.
    auto selected = [&] {
        GmCtlSkListEntryData selection{0, 0};
        Run([&] {
            FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        });
        return selection.skillId;
    };
    // Switches the agent as another window would, by broadcast, then lets a tick pass so the list
    // is filled for the new one.
    auto edit = [&](uint32_t agent) {
        Run([&] {
            const uint32_t w[1] = {agent};
            FrameBroadcastMsg(DECK_BUILDER_UI_AGENT, reinterpret_cast<uintptr_t>(w), 0);
        });
        Tick(16);
    };
    Run([&] { FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skills[0], 0); });
    Tick(16);
    ASSERT_EQ(selected(), skills[0]);
    edit(kDbHeroAgent);
    EXPECT_NE(selected(), skills[0]) << "the hero's list has a state of its own";
    Run([&] { FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skills[1], 0); });
    Tick(16);
    edit(kTdAgent);
    EXPECT_EQ(selected(), skills[0]);
    edit(kDbHeroAgent);
    EXPECT_EQ(selected(), skills[1]);
    Run([&] {
        FrameDestroy(m_dialog);
        GmContextDestroy();
    });
}

TEST_F(GmDeckBuilderFrame, APvpMissionListsThePvpVersions) {
    // A skill with a PvP counterpart, known to the character.
    uint32_t skill = 0;
    for (uint32_t s = 1; s < SKILLS && !skill; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        // Takes the base form, not the PvP one: it lacks the paired-form flag and names a partner
        // other than 0 that lies within the table, so the lookup of the partner's row stays in
        // range.
        if (!(row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill &&
            row->pairedSkill < SKILLS)
            skill = s;
    }
    ASSERT_NE(skill, 0u);
    const uint32_t pvp = ConstSkillGetData(skill)->pairedSkill;
    Professions(kTdAgent, ConstSkillGetData(skill)->profession, 0, 0);
    Own(skill, 1);
    EXPECT_EQ(ListFor(kTdAgent), std::vector<uint32_t>{skill});
    // A 4 in the second kind word is what makes the mission a PvP one for the list. The character
    // still knows just the base form; the list has to swap it for the partner and not show both.
    const auto restore = Mission([](ConstMission& row) { row.kind[1] = 4; });
    EXPECT_EQ(ListFor(kTdAgent), std::vector<uint32_t>{pvp});
    restore();
}

// The bar has a gap in the middle and the character knows a third skill that is not on it. The gap
// must give no entry and the third skill must stay out. The expected order is skills[1] before
// skills[0], the reverse of the bar.
TEST_F(GmDeckBuilderFrame, InChapterFiveOnlyTheSkillsOfTheBarAreShown) {
    const std::vector<uint32_t> skills = DbSkills(kTdPrimary, 3);
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Own(skills[2], 1);
    Run([&] {
        const uint32_t bar[3] = {skills[0], 0, skills[1]}, copies[3] = {};
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(kTdAgent, 3, bar, copies, true);
    });
    const auto restore = Mission([](ConstMission& row) { row.chapter = 5; });
    EXPECT_EQ(ListFor(kTdAgent), (std::vector<uint32_t>{skills[1], skills[0]}));
    // With no param every section is made, so the check below can tell a section hidden by the
    // chapter from one that was not asked for.
    Make(nullptr);
    for (uint32_t code = 0; code < 8; ++code) {
        if (code == DECK_BUILDER_CHILD_TOOLTIP)
            continue;
        // State gives text such as shown/on; its first six characters tell shown from hidden and
        // leave out whether the child is enabled.
        EXPECT_EQ(State(code).substr(0, 6), code == DECK_BUILDER_CHILD_SKILLS ? "shown/" : "hidden")
            << code;
    }
    Run([&] { FrameDestroy(m_dialog); });
    restore();
}

TEST_F(GmDeckBuilderFrame, ASealedSeedFromAnotherWindowDealsTheList) {
    Professions(kTdAgent, kTdPrimary, kTdOther, 0);
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    // The broadcast carries nothing but the seed. The standard size and the five ones have to
    // match what the deck builder fills in by itself, or the two decks would differ.
    DeckBuilderFilter filter{77, SEALED_DECK_STANDARD_SIZE, {1, 1, 1, 1, 1}, 0};
    const std::vector<uint32_t> deck = ListFor(kTdAgent, filter);
    ASSERT_FALSE(deck.empty());
    // The character knows no skill, so the list is empty until the seed arrives; without this
    // check the counts below might have been there already.
    EXPECT_EQ(Copies(deck[0]), 0u);
    Run([&] {
        const uint32_t seed[1] = {77};
        FrameBroadcastMsg(DECK_BUILDER_UI_SEALED_SEED, reinterpret_cast<uintptr_t>(seed), 0);
    });
    Tick(16);
    // A deck may hold a skill more than once. The count has to match the number of times it was
    // dealt, and checking a repeated skill twice does no harm.
    for (const uint32_t skill : deck)
        EXPECT_EQ(Copies(skill), uint32_t(std::count(deck.begin(), deck.end(), skill))) << skill;
}

// The answer depends on two things: the dragged skill must come from a slot of the bar and the
// player must be in an outpost. One dialog stays open for the three cases, so the kind of map is
// looked at during the drag and not remembered from creation.
TEST_F(GmDeckBuilderFrame, ABarSkillDraggedOverItIsDiscardedOnlyInAnOutpost) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    // Hot key 2 is a slot of the bar. CHAR_SKILL_HOTKEYS is one past the last slot, as for a skill
    // that was not taken from the bar, and gets no answer.
    const struct {
        uint32_t map, hotKey, answer;
    } cases[] = {
        {MISSION_MAP_OUTPOST, 2, DECK_BUILDER_DROP_ANSWER},
        {MISSION_MAP_OUTPOST, CHAR_SKILL_HOTKEYS, 0},
        {MISSION_MAP_GAME, 2, 0},
    };
    for (const auto& c : cases) {
        uint32_t answer = 0;
        Run([&] {
            m_player->mission.map = c.map;
            SkillDragData data{DbSkills(kTdPrimary, 1)[0], kTdAgent, c.hotKey};
            FrameMsgDrag drag{};
            drag.value = MOUSE_OP_DRAG_SKILL;
            drag.data = &data;
            // The receiver writes its answer through this address. It is 0 at the start of each
            // case, so no reaction counts as a refusal.
            drag.result = reinterpret_cast<uintptr_t>(&answer);
            FrameSendTop(FrameGet(m_dialog), FRAME_MSG_DRAG_OVER,
                         reinterpret_cast<uintptr_t>(&drag), 0);
        });
        EXPECT_EQ(answer, c.answer) << "map " << c.map << " hot key " << c.hotKey;
    }
}

TEST_F(GmDeckBuilderFrame, TheAttributeListOpensAndClosesUnderItsHeader) {
    // The text takes the free points as num1 and the total as num2, so Create with 7 and 30 reads
    // as 7 of 30.
    StringFiles().PutStrings({{DECK_BUILDER_TEXT_ATTRIBS, u"Attributes %num1% of %num2%"}});
    // A cursor of 0 starts the walk over the profession's attributes, so this is its first one.
    // The assertion below makes sure that there was one.
    uint32_t cursor = 0;
    const uint32_t attrib = ConstAttribGetNext(kTdPrimary, &cursor);
    ASSERT_LT(attrib, CHAR_ATTRIBS);
    Run([&] {
        auto& table = CharClient::CharCliGetContext()->attribs;
        table.Create(kTdAgent, 7, 30);
        const uint32_t rank[1] = {3};
        table.ServerSetAll(kTdAgent, 1, &attrib, rank, rank);
        // Cleared before Make because the section takes its first state from the flag.
        PrefSetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN, 0);
    });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_ATTRIBS};
    Make(&param);
    const FrameId section = Child(DECK_BUILDER_CHILD_ATTRIBS);
    FrameId list = 0, header = 0;
    Run([&] {
        list = FrameGetChild(section, DECK_BUILDER_ATTRIBS_CHILD_LIST);
        header = FrameGetChild(section, DECK_BUILDER_ATTRIBS_CHILD_HEADER);
    });
    ASSERT_NE(list, 0u);
    ASSERT_NE(header, 0u);
    Tick(16);
    Run([&] {
        EXPECT_EQ(DbDecodedName(header), "Attributes 7 of 30");
        EXPECT_FALSE(FrameIsShown(list)) << "closed while flag 11 is clear";
        // The list is filled even while it is closed, so opening it needs nothing more than
        // showing it.
        EXPECT_NE(CtlFrameListGetItemFrameId(
                      CtlViewGetPage(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW)), attrib),
                  0u)
            << "the list shows the agent's attributes";
        // The header opens it and keeps the state in flag 11.
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 1, 0);
        EXPECT_EQ(PrefGetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN), 1u);
        EXPECT_TRUE(FrameIsShown(list));
        // The free points change in the client's table here, and the header text is read after the
        // next tick.
        CharClient::CharCliGetContext()->attribs.ServerSetPointsAvail(kTdAgent, 2);
    });
    Tick(16);
    Run([&] {
        EXPECT_EQ(DbDecodedName(header), "Attributes 2 of 30") << "refreshed on the broadcast";
        const std::vector<float> top = DbRect(header), below = DbRect(list);
        EXPECT_FLOAT_EQ(top[3], DbRect(section, true)[3]) << "the header at the top";
        EXPECT_FLOAT_EQ(below[3], top[1]) << "the list right under it";
        // Another window closes it through the preference.
        PrefSetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN, 0);
        EXPECT_FALSE(FrameIsShown(list));
        // Starts as true, the opposite of what is expected, so a header that does not answer
        // cannot pass.
        bool open = true;
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0,
                     reinterpret_cast<uintptr_t>(&open));
        EXPECT_FALSE(open);
    });
}

TEST_F(GmDeckBuilderFrame, TheDescriptionsShowTheBarAndALinkSwitchesToTheList) {
    const std::vector<uint32_t> skills = DbSkills(kTdPrimary, 2);
    Professions(kTdAgent, kTdPrimary, 0, 0);
    // Sets a bar of three slots whose middle one is always empty. It changes the client's data; an
    // open dialog hears about it through the broadcast that the test sends itself.
    const auto bar = [&](uint32_t slot0, uint32_t slot2) {
        Run([&] {
            const uint32_t ids[3] = {slot0, 0, slot2}, copies[3] = {};
            CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(kTdAgent, 3, ids, copies,
                                                                       true);
        });
    };
    bar(skills[0], skills[1]);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 0); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId section = Child(DECK_BUILDER_CHILD_SKILLS);
    FrameId rows = 0;
    // The rows are not a direct child of the section, so they are fetched through the deck
    // builder's own function. Their images and texts are numbered from two first codes, plus the
    // slot.
    Run([&] { rows = DeckBuilderSkillRows(section); });
    ASSERT_NE(rows, 0u) << "the rows are the scrolling view's page";
    const auto text = [&](uint32_t slot) {
        TArray<char16_t> coded;
        Run([&] {
            CtlTextMlGetCodedText(FrameGetChild(rows, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + slot),
                                  &coded);
        });
        return CodedToText(coded.Ptr());
    };
    const auto icon = [&](uint32_t slot) {
        uint32_t file = 0;
        Run([&] {
            file = GmCtlSkImageGetIconFile(
                FrameGetChild(rows, DECK_BUILDER_ROWS_CHILD_IMAGE_FIRST + slot));
        });
        return file;
    };
    // A row's text is wrapped in a grey colour tag. An empty slot holds 58888 alone; a filled one
    // holds 58889 with the coloured name as argument 10 and the rest as argument 11. The rest is
    // not compared, which is why the filled text is checked by its start and its end.
    const std::string open = "8(7=\"<c=#B0B0B0>\") + ", close = " + 8(7=\"</c>\")";
    const std::string name = "58889(10=[8(7=\"<c=@Label>\") + " +
                             std::to_string(ConstSkillGetData(skills[0])->nameTextId) +
                             " + 8(7=\"</c>\")],11=[";
    const std::string filled = text(0), empty = text(1);
    EXPECT_EQ(filled.rfind(open + name, 0), 0u) << filled;
    EXPECT_EQ(filled.substr(filled.size() - close.size()), close) << filled;
    EXPECT_EQ(empty, open + "58888" + close);
    EXPECT_NE(icon(0), 0u);
    EXPECT_EQ(icon(1), 0u);
    // The server changes the bar: the rows follow.
    bar(0, skills[1]);
    Run([&] {
        const uint32_t w[1] = {kTdAgent};
        FrameBroadcastMsg(0x1000005e, reinterpret_cast<uintptr_t>(w), 0);
    });
    EXPECT_EQ(text(0), open + "58888" + close);
    EXPECT_EQ(icon(0), 0u);
    // Only link 1 of a description switches to the list.
    for (const uint32_t link : {2u, DECK_BUILDER_ROWS_LINK_LIST_MODE}) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(rows, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + 2),
                              CTLML_NOTIFY_LINK_CLICK, link, 0);
        });
        Tick(16);
        Run([&] {
            EXPECT_EQ(PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE), link == 1 ? 1u : 0u) << link;
            EXPECT_EQ(FrameIsShown(FrameGetChild(section, DECK_BUILDER_SKILLS_CHILD_ROWS)),
                      link != 1);
            EXPECT_EQ(FrameIsShown(FrameGetChild(section, DECK_BUILDER_SKILLS_CHILD_BAR)),
                      link == 1);
        });
    }
}

// The sizes follow the font. With a height of 12 an image is 3 * 12 + 4 = 40 on a side, the next
// one starts 12 below it, so rows repeat every 52, and the text stands 12 / 4 = 3 to the right of
// the image.
TEST_F(GmDeckBuilderFrame, DescriptionRowsStandAFontHeightApart) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 0); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId section = Child(DECK_BUILDER_CHILD_SKILLS);
    Run([&] {
        const FrameId rows = DeckBuilderSkillRows(section);
        const float font = FrameTextStyleGetHeight(rows, FRAME_TEXT_STYLE_DEFAULT);
        ASSERT_GT(font, 0);
        const std::vector<float> first = DbRect(FrameGetChild(rows, 0)),
                                 second = DbRect(FrameGetChild(rows, 1)),
                                 text = DbRect(
                                     FrameGetChild(rows, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST));
        EXPECT_FLOAT_EQ(first[2] - first[0], 3 * font + 4);
        EXPECT_FLOAT_EQ(first[3] - first[1], 3 * font + 4);
        // Positions grow upwards, so the gap is the bottom of the first image minus the top of the
        // second.
        EXPECT_FLOAT_EQ(first[1] - second[3], font) << "rows a font height apart";
        EXPECT_FLOAT_EQ(text[0] - first[2], font / 4) << "the text beside the image";
        EXPECT_FLOAT_EQ(text[3], first[3]);
    });
}

// The list asks its parent with its own size in the buffer, and the deck builder overwrites it
// with the slot size of the bar. Leaving the buffer alone means that the list's size stays.
TEST_F(GmDeckBuilderFrame, ADraggedSkillTakesTheSizeOfTheBarsSlots) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId list = Skills(DECK_BUILDER_SKILLS_CHILD_LIST);
    const FrameId bar = Skills(DECK_BUILDER_SKILLS_CHILD_BAR);
    Run([&] {
        float slot[2] = {0, 0}, size[2] = {20, 20};
        FrameSendMsg(bar, SKILL_BAR_MSG_GET_ICON_SIZE, 0, reinterpret_cast<uintptr_t>(slot));
        // A slot size of 0 would mean that the bar was not laid out, and the comparison below
        // would show nothing.
        ASSERT_GT(slot[0], 0);
        FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE, 0,
                          reinterpret_cast<uintptr_t>(size));
        EXPECT_EQ(std::vector<float>(size, size + 2), std::vector<float>(slot, slot + 2));
        // A bar not laid out has no size to give: the list's own stays.
        FrameDestroy(bar);
        float kept[2] = {20, 20};
        FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE, 0,
                          reinterpret_cast<uintptr_t>(kept));
        EXPECT_EQ(kept[0], 20);
    });
}

TEST_F(GmDeckBuilderFrame, TheSkillsSectionPlacesItsPartsByMode) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    // One known skill keeps the empty notice away, so the list is what gets measured.
    Own(DbSkills(kTdPrimary, 1)[0], 1);
    for (const uint32_t listMode : {1u, 0u}) {
        Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, listMode); });
        const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
        Make(&param);
        const FrameId section = Child(DECK_BUILDER_CHILD_SKILLS);
        Run([&] {
            const auto rect = [&](uint32_t code) { return DbRect(FrameGetChild(section, code)); };
            const std::vector<float> area = DbRect(section, true), toggle = rect(0);
            const float centre = (area[0] + area[2]) / 2;
            EXPECT_FLOAT_EQ((toggle[0] + toggle[2]) / 2, centre) << listMode;
            // The parts are stacked from the bottom. With a client area from 0 to 400, a bar 60
            // high and a toggle of 15, the toggle spans 60 to 75 and the list 77 to 400.
            if (listMode) {
                const std::vector<float> bar = rect(DECK_BUILDER_SKILLS_CHILD_BAR),
                                         list = rect(DECK_BUILDER_SKILLS_CHILD_LIST);
                EXPECT_FLOAT_EQ(bar[1], area[1]) << "the bar at the bottom";
                EXPECT_FLOAT_EQ((bar[0] + bar[2]) / 2, centre) << "centred";
                EXPECT_LE(bar[3] - bar[1], (area[3] - area[1]) / 2) << "in the lower half";
                EXPECT_FLOAT_EQ(toggle[1], bar[3]) << "the toggle on the bar";
                EXPECT_FLOAT_EQ(list[1], toggle[3] + 2) << "the list above both";
                EXPECT_FLOAT_EQ(list[3], area[3]);
            } else {
                // Here the stack hangs from the top: the toggle sticks out 2 over the edge, and
                // the rows begin 4 below the toggle and fill the rest down to the bottom.
                const std::vector<float> rows = rect(DECK_BUILDER_SKILLS_CHILD_ROWS);
                EXPECT_FLOAT_EQ(toggle[3], area[3] + 2) << "2 units over the top edge";
                EXPECT_FLOAT_EQ(rows[3], toggle[1] - 4);
                EXPECT_FLOAT_EQ(rows[1], area[1]);
            }
            FrameDestroy(m_dialog);
        });
        Tick(16);
    }
}

TEST_F(GmDeckBuilderFrame, ItsListGroupsByAttributeStartClosedAsTheDeckBuildersKind) {
    // A skill of an attribute the character has no points in.
    uint32_t skill = 0;
    // Looks through twenty skills because some have no attribute, and keeps the first that has
    // one.
    for (const uint32_t s : DbSkills(kTdPrimary, 20))
        if (ConstSkillGetData(s)->attribute < CHAR_ATTRIBS && !skill)
            skill = s;
    ASSERT_NE(skill, 0u);
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Own(skill, 1);
    Run([&] {
        PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1);
        // Under sort method 0 the list groups by attribute, which the group code looked up below
        // depends on. Both preferences are set before the list is made.
        PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId list = Skills(DECK_BUILDER_SKILLS_CHILD_LIST);
    Run([&] {
        const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
        // TITLES as the second argument stands for no title, so the code is that of the
        // attribute's own group.
        const FrameId group = CtlFrameListGetItemFrameId(
            page, GmCtlSkAttribGroupCode(ConstSkillGetData(skill)->attribute, TITLES));
        ASSERT_NE(group, 0u);
        // The expected answer is false, so the variable starts as true and a missing answer fails.
        bool open = true;
        FrameSendMsg(FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER),
                     UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0, reinterpret_cast<uintptr_t>(&open));
        EXPECT_FALSE(open);
    });
}

// The image number is 2 for checked plus 1 for hovered. Checked stands for the description mode,
// so pressing the button sets the list-mode flag and unchecks it.
TEST_F(GmDeckBuilderFrame, TheToggleIsSmallAndPicksItsImageByState) {
    EXPECT_EQ(DeckBuilderToggleImage(false, false), 0u);
    EXPECT_EQ(DeckBuilderToggleImage(false, true), 1u);
    EXPECT_EQ(DeckBuilderToggleImage(true, false), 2u);
    EXPECT_EQ(DeckBuilderToggleImage(true, true), 3u);
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 0); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId toggle = Skills(DECK_BUILDER_SKILLS_CHILD_TOGGLE);
    Run([&] {
        const std::vector<float> rect = DbRect(toggle);
        EXPECT_FLOAT_EQ(rect[2] - rect[0], DECK_BUILDER_TOGGLE_WIDTH);
        EXPECT_FLOAT_EQ(rect[3] - rect[1], DECK_BUILDER_TOGGLE_HEIGHT);
        EXPECT_TRUE(CtlBtnGetChecked(toggle)) << "checked in description mode";
        FrameSendMsg(toggle, CTLBTN_MSG_PRESS, 0, 0);
        // The flag and the button are read in the same step as the press: the press takes effect
        // without waiting for a tick.
        EXPECT_EQ(PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE), 1u);
        EXPECT_FALSE(CtlBtnGetChecked(toggle));
    });
}

// The toggle's face as drawn: the image its quad shows (the quad's top
// row of the 64 x 64 art in 16-unit rows) and its extent {bottom, top}; an
// empty image when layer 0 holds anything but one model.
struct DbToggleFace {
    // Stays -1 when no single face could be read, which matches none of the four images.
    int image = -1;
    float bottom = 0, top = 0, left = 0, right = 0;
};

// Reads the drawn quad back from the toggle's model, so a test sees what is on screen and not what
// the state says. It reads frame data directly and has to be called within a Run step.
DbToggleFace DbToggleFaceOf(FrameId toggle) {
    DbToggleFace face;
    uint32_t count = 0;
    const HGrModel* models = FrameContentGetModels(toggle, 0, &count);
    if (count != 1)
        return face;
    // The face is the first submodel, a quad of four vertices; the loop below takes their smallest
    // and largest coordinates and so does not depend on their order.
    const GrSubmodel& sub = IGrModelFromHandle(models[0])->m_submodel[0];
    const auto* v = reinterpret_cast<const FrameQuadVertex*>(sub.geoset->m_data->m_vertices.Ptr());
    float vMin = v[0].v;
    face.bottom = face.top = v[0].y;
    face.left = face.right = v[0].x;
    for (uint32_t i = 1; i < 4; ++i) {
        vMin = std::min(vMin, v[i].v);
        face.bottom = std::min(face.bottom, v[i].y);
        face.top = std::max(face.top, v[i].y);
        face.left = std::min(face.left, v[i].x);
        face.right = std::max(face.right, v[i].x);
    }
    // The art is 64 high with rows of 16, so the row is v * 64 / 16 = v * 4. Adding 0.5 rounds
    // instead of cutting off: a v of 0.4999 still gives row 2.
    face.image = int(vMin * 4 + 0.5f);
    return face;
}

TEST_F(GmDeckBuilderFrame, TheToggleDrawsItsStateFromBelowItsRectangle) {
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1); });
    const DeckBuilderCreate param{kTdAgent, DECK_BUILDER_SECTION_SKILLS};
    Make(&param);
    const FrameId toggle = Skills(DECK_BUILDER_SKILLS_CHILD_TOGGLE);
    Run([&] { EXPECT_EQ(FrameGetLayer(toggle), 1) << "over the bar its art reaches into"; });
    // The pointer onto the toggle where it stands now, or off every frame.
    const auto hover = [&](bool on) {
        int32_t x = 0, y = 0;
        Run([&] {
            // The flag may just have been flipped, which moves the toggle. Without this pass the
            // pointer would go to where the toggle stood before.
            FrameLayoutPass();
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(toggle, frame, client, clip);
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            // Turns the toggle's centre from frame units into pixels. Frame y grows upwards and
            // pointer y downwards, so y is taken from the height: with 600 pixels, an extent of 1
            // and a centre at 0.25 it is 600 - 150 = 450.
            x = int32_t((frame[0] + frame[2]) / 2 * float(width) / extent[0]);
            y = int32_t(float(height) - (frame[1] + frame[3]) / 2 * float(height) / extent[1]);
        });
        on ? Move(x, y) : Move(0, 0);
        Tick(16);
        DbToggleFace face;
        Run([&] { face = DbToggleFaceOf(toggle); });
        return face;
    };
    // Each row changes one thing from the one before, first the pointer, then the mode, then the
    // pointer again. A face that misses one kind of change keeps the old image and fails.
    const struct {
        uint32_t listMode;
        bool hovered;
        int image;
    } cases[] = {{1, false, 0}, {1, true, 1}, {0, true, 3}, {0, false, 2}};
    for (const auto& c : cases) {
        Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, c.listMode); });
        const DbToggleFace face = hover(c.hovered);
        EXPECT_EQ(face.image, c.image) << "list mode " << c.listMode << ", hovered " << c.hovered;
        EXPECT_EQ(face.image, int(DeckBuilderToggleImage(!c.listMode, c.hovered)));
        // Local units: the face runs 5 below the rectangle up to its top.
        EXPECT_FLOAT_EQ(face.bottom, -DECK_BUILDER_TOGGLE_ART_DROP);
        EXPECT_FLOAT_EQ(face.top, DECK_BUILDER_TOGGLE_HEIGHT);
        EXPECT_FLOAT_EQ(face.right - face.left, DECK_BUILDER_TOGGLE_WIDTH);
        const FrameId section = Child(DECK_BUILDER_CHILD_SKILLS);
        Run([&] {
            const float top = DbRect(section, true)[3];
            // Compares two truths: the toggle is 2 above the section's top in description mode and
            // must not be there in list mode.
            EXPECT_EQ(DbRect(toggle)[3] == top + 2, !c.listMode)
                << "a flip re-places the toggle: at the top only for the descriptions";
        });
    }
}

// The marks are spaced letters, so a label like Two/One F shows both professions and the sex.
// Entry 0 is the primary alone, entry 1 the primary with profession 1, for the hero and for the
// character, whose bit 1 is set for that.
TEST_F(GmDeckBuilderFrame, AHerosSecondaryEntriesCarryTheMarkOfItsSex) {
    StringFiles().PutStrings({{DECK_BUILDER_TEXT_PROFESSIONS, u"%str1%/%str2%"},
                              {DECK_BUILDER_TEXT_HERO_FEMALE, u" F"},
                              {DECK_BUILDER_TEXT_HERO_MALE, u" M"},
                              {ConstCharGetProfessionName(kTdPrimary), u"Two"},
                              {ConstCharGetProfessionName(1), u"One"}});
    Hero({});
    Professions(kDbHeroAgent, kTdPrimary, 0, 0);
    Professions(kTdAgent, kTdPrimary, 0, 1u << 1);
    const auto entries = [&](uint32_t agent) {
        const DeckBuilderCreate param{agent, DECK_BUILDER_SECTION_PROFESSION};
        Make(&param);
        std::vector<std::string> out;
        Run([&] {
            const FrameId list = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_SECONDARY);
            // The first two entries are enough: one without and one with a second profession, the
            // two forms a label can take.
            for (uint32_t i = 0; i < 2; ++i) {
                char16_t text[64] = {};
                CtlDropListGetText(list, i, text, 64);
                out.push_back(Narrow(text));
            }
            FrameDestroy(m_dialog);
        });
        Tick(16);
        return out;
    };
    // A mercenary's look word is the character's appearance, its sex
    // included; a hero without one is marked by its flag bit 0.
    uint32_t female = 0, male = 0;
    Run([&] {
        // Both words carry the profession, so the male one, in which the sex is left out, still
        // differs from the 0 that stands for no look at all.
        female = CharCliAppearancePack(CHAR_APPEARANCE_SEX, 1) |
                 CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, kTdPrimary);
        male = CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, kTdPrimary);
    });
    // The first two rows have no look, so the flag decides. In the last two look and flag
    // disagree, and the look has to win.
    const struct {
        uint32_t look;
        uint32_t flags;
        const char* mark;
    } cases[] = {
        {0, 0, " M"},
        {0, CHAR_HERO_FLAG_DISABLED, " F"},
        {female, 0, " F"},
        {male, CHAR_HERO_FLAG_DISABLED, " M"},
    };
    for (const auto& c : cases) {
        Run([&] {
            // The pool is searched by the hero's id, not by its agent. The entry is changed in
            // place before the dialog is made, since the labels are read from a new dialog in each
            // case.
            auto* hero = const_cast<CharHeroData*>(CharCliHeroPoolFind(kDbHero));
            hero->lookMode = c.look;
            hero->flags = c.flags;
        });
        const std::string mark = c.mark;
        EXPECT_EQ(entries(kDbHeroAgent), (std::vector<std::string>{"Two" + mark, "Two/One" + mark}))
            << "look " << c.look << ", flags " << c.flags;
    }
    EXPECT_EQ(entries(kTdAgent), (std::vector<std::string>{"Two", "Two/One"}))
        << "not the character's";
}

TEST_F(GmDeckBuilderFrame, InTheTouchLayoutItsPanelsAskForTheirOwnSize) {
    Professions(kTdAgent, kTdPrimary, 0, 1u << 3);
    Run([&] { GmViewSetMobileLayout(true); });
    // Calls the frame functions directly, so use it within a Run step.
    const auto natural = [&](FrameId frame) {
        float size[2] = {0, 0};
        FrameCalcNaturalSize(frame, size);
        return std::vector<float>(size, size + 2);
    };
    // The roster panel: the roster beside its divider.
    DeckBuilderCreate param{0, DECK_BUILDER_SECTION_ROSTER};
    Make(&param);
    Run([&] {
        const FrameId roster = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_ROSTER),
                      divider = FrameGetChild(m_dialog, DECK_BUILDER_CHILD_DIVIDER);
        EXPECT_NE(FrameTestStyles(divider, 0x4000), 0u) << "the standing divider";
        // The 3 is the gap between the roster and the divider, the same one that the positions
        // below are checked against.
        EXPECT_FLOAT_EQ(natural(m_dialog)[0], natural(roster)[0] + natural(divider)[0] + 3);
        const std::vector<float> r = DbRect(roster), d = DbRect(divider);
        EXPECT_FLOAT_EQ(d[0], r[2] + 3) << "side by side";
        // The roster fills the whole height of the panel's client area.
        EXPECT_FLOAT_EQ(r[3] - r[1], DbRect(m_dialog, true)[3] - DbRect(m_dialog, true)[1]);
        FrameDestroy(m_dialog);
    });
    Tick(16);
    // The profession panel: the line's widths and 16.
    param = {kTdAgent, DECK_BUILDER_SECTION_PROFESSION};
    Make(&param);
    Run([&] {
        float widths = 0;
        for (const uint32_t code :
             {DECK_BUILDER_CHILD_STORAGE, DECK_BUILDER_CHILD_LABEL, DECK_BUILDER_CHILD_SECONDARY})
            widths += natural(FrameGetChild(m_dialog, code))[0];
        // The 16 is the sum of the gaps in the profession line: 1 before the storage button, 10
        // before the label and 5 before the drop list.
        EXPECT_FLOAT_EQ(natural(m_dialog)[0], widths + 16);
        EXPECT_GT(natural(m_dialog)[1], 0);
    });
}

// A frame of the window with a skill tooltip.
uint32_t DbTipOwnerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

TEST_F(GmDeckBuilderFrame, InTheTouchLayoutTooltipsOfTheWindowShowInside) {
    const uint32_t skill = DbSkills(kTdPrimary, 1)[0];
    Professions(kTdAgent, kTdPrimary, 0, 0);
    Run([&] {
        // A bar with one skill in slot 0, which gives the deck builder a tooltip to show as soon
        // as it is created.
        const uint32_t ids[1] = {skill}, copies[1] = {};
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(kTdAgent, 1, ids, copies, true);
        PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1);
        GmViewSetMobileLayout(true);
    });
    // The deck builder as a panel of a window (m_parent), beside a frame
    // with a tooltip; another frame outside the window.
    FrameId panel = 0, inside = 0, outside = 0;
    const TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_RANGE, 0, 0};
    // The dialog is not made with Make here, as it needs a panel between itself and the window.
    // The inside frame hangs under m_parent beside that panel, so belonging to the window has to
    // be judged by the panel's parent and not by the deck builder's own children.
    Run([&] {
        panel = FrameCreate(m_parent, 0, 60, FrameDefProc, 0, u"Panel");
        const float offset[2] = {0, 0}, size[2] = {600, 700};
        FrameSetRect(panel, offset, size);
        const DeckBuilderCreate param{kTdAgent, 0};
        m_dialog = FrameCreate(panel, 0, 50, DeckBuilderProc, reinterpret_cast<uintptr_t>(&param),
                               u"DeckBuilder");
        FrameSetRect(m_dialog, offset, size);
        inside = FrameCreate(m_parent, 0, 61, DbTipOwnerProc, 0, u"Inside");
        outside = FrameCreate(0, 0, 62, DbTipOwnerProc, 0, u"Outside");
    });
    Tick(16);
    EXPECT_EQ(State(DECK_BUILDER_CHILD_TOOLTIP), "shown/on") << "slot 0's skill on creation";
    // Offers a skill tooltip on behalf of a frame and returns the handled word: 1 if the deck
    // builder took it over, 0 if it was left to others.
    const auto offer = [&](FrameId owner) {
        uint32_t handled = 0;
        Run([&] {
            FrameMsgTipShow show{owner, reinterpret_cast<uintptr_t>(&GmTipSkillProc),
                                 reinterpret_cast<uintptr_t>(&tip), &handled};
            FrameSendTop(FrameGet(m_dialog), FRAME_MSG_TIP_SHOW, reinterpret_cast<uintptr_t>(&show),
                         0);
        });
        return handled;
    };
    // A tooltip taken over is made as a new child under the same code, so a changed id tells a
    // replacement from the old one being kept.
    FrameId before = Child(DECK_BUILDER_CHILD_TOOLTIP);
    EXPECT_EQ(offer(outside), 0u);
    EXPECT_EQ(Child(DECK_BUILDER_CHILD_TOOLTIP), before);
    EXPECT_EQ(offer(inside), 1u);
    EXPECT_NE(Child(DECK_BUILDER_CHILD_TOOLTIP), before) << "a new tooltip";
    // The description mode hides it; the list mode shows it again.
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 0); });
    EXPECT_EQ(State(DECK_BUILDER_CHILD_TOOLTIP).substr(0, 6), "hidden");
    Run([&] { PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1); });
    Tick(16);
    const FrameId shown = Child(DECK_BUILDER_CHILD_TOOLTIP),
                  skills = Child(DECK_BUILDER_CHILD_SKILLS);
    Run([&] {
        EXPECT_TRUE(FrameIsShown(shown));
        EXPECT_FLOAT_EQ(DbRect(skills)[1] - DbRect(shown)[3], 6) << "the skills above the tooltip";
        // The layout changes while the dialog is open, and the next offer must already be turned
        // down, so the layout is asked for at each offer.
        GmViewSetMobileLayout(false);
    });
    EXPECT_EQ(offer(inside), 0u) << "the desktop shows tooltips as popups";
    // This frame was created without a parent, so it is not under m_parent like the others and is
    // destroyed by the test itself.
    Run([&] { FrameDestroy(outside); });
}

}  // namespace
