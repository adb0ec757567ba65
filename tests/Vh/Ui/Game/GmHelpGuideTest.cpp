// The help guide: its history of missions and skills (order, limits,
// broadcasts, ids from outside ignored), the mission kind texts, and the
// window over the character client's world: the recent skills without the
// player's own bar, the recent missions, groups shown while they have
// links, the search line.
#include "Vh/Ui/Game/GmHelpGuide.h"

#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the history, newest first, into a standard vector that the tests can compare and search.
std::vector<uint32_t> HelpTestSkills() {
    TArray<uint32_t> skills;
    HelpGuideGetSkills(&skills);
    return std::vector<uint32_t>(skills.begin(), skills.end());
}

// Gives {mission id, map} pairs, newest first. Both parts are needed, because the history treats
// the same mission on two maps as two entries.
std::vector<std::pair<uint32_t, uint32_t>> HelpTestMissions() {
    TArray<HelpGuideMission> missions;
    HelpGuideGetMissions(&missions);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const HelpGuideMission& m : missions)
        out.emplace_back(m.missionId, m.missionMap);
    return out;
}

// Named skills of the table, in id order.
std::vector<uint32_t> HelpTestNamedSkills(uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t id = 1; id < SKILLS && out.size() < count; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        // A row counts if it carries its own id and has a name text; TEXTSTRS is the value of a
        // row without one. The result can be shorter than asked for, so the caller checks its
        // size.
        if (row && row->id == id && row->nameTextId != TEXTSTRS)
            out.push_back(id);
    }
    return out;
}

TEST(HelpGuideHistory, MostRecentFirstWithinItsLimits) {
    HelpGuideContextCreate();
    CBroadcastRecorder recorder;
    HelpGuideAddMission(10, 0);
    HelpGuideAddMission(10, 0);  // the newest again: nothing
    // Two calls give one broadcast: adding the entry that is already newest changes nothing and
    // announces nothing.
    EXPECT_EQ(recorder.TakeIds(), std::vector<uint32_t>{0x19E});
    // Five more missions after mission 10 make six, one more than the history holds.
    for (uint32_t m = 11; m <= 15; ++m)
        HelpGuideAddMission(m, 1);
    EXPECT_EQ(HelpTestMissions(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {15, 1}, {14, 1}, {13, 1}, {12, 1}, {11, 1}}))
        << "the sixth drops the oldest";
    // Mission 12 on map 1 is already listed and moves to the front. On map 0 it is a new entry,
    // which pushes out mission 11, by then the oldest.
    HelpGuideAddMission(12, 1);
    HelpGuideAddMission(12, 0);  // another map: another node
    EXPECT_EQ(HelpTestMissions(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {12, 0}, {12, 1}, {15, 1}, {14, 1}, {13, 1}}));

    // Discards the broadcasts of the mission part, so the count below covers the skills alone.
    recorder.TakeIds();
    for (uint32_t s = 1; s <= 20; ++s)
        HelpGuideAddSkill(s);
    // Skill 10 is still in the history, so it moves to the front and no other skill is dropped for
    // it.
    HelpGuideAddSkill(10);
    const std::vector<uint32_t> skills = HelpTestSkills();
    ASSERT_EQ(skills.size(), size_t(HELP_GUIDE_SKILL_NODES));
    EXPECT_EQ(skills[0], 10u) << "moved to the front";
    EXPECT_EQ(skills[1], 20u);
    EXPECT_EQ(std::count(skills.begin(), skills.end(), 10u), 1);
    // The history holds 18 skills: 19 pushed out 1, and 20 pushed out 2.
    EXPECT_EQ(skills.back(), 3u) << "1 and 2 dropped";
    // Twenty additions and one move each announce a change.
    EXPECT_EQ(recorder.TakeIds().size(), 21u);

    CLogCapture log;
    // SKILLS and MISSIONS are one past the last valid id. Each call writes one log line and leaves
    // the history as it was.
    HelpGuideAddSkill(SKILLS);
    HelpGuideAddMission(MISSIONS, 0);
    EXPECT_EQ(HelpTestSkills().size(), size_t(HELP_GUIDE_SKILL_NODES));
    EXPECT_EQ(recorder.TakeIds(), std::vector<uint32_t>{}) << "ids from outside ignored";
    EXPECT_EQ(log.Drain().size(), 2u);

    // Clearing empties the history but keeps the context, so it can still be read before it is
    // destroyed.
    HelpGuideContextClear();
    EXPECT_TRUE(HelpTestSkills().empty());
    HelpGuideContextDestroy();
}

TEST(HelpGuideHistory, MissionKindTexts) {
    struct Case {
        uint32_t map, type, text;
    };
    // A text of 0 means the pair has no kind text. The map takes part in the choice: type 0 gives
    // 70143 on map 1 but 70144 on map 0, and type 20 has a text on map 1 and none on map 0. Map 2
    // has none even for type 0.
    const Case cases[] = {
        {1, 0, 70143},  {0, 0, 70144}, {1, 12, 70150}, {0, 2, 0},  {1, 7, 70148},
        {0, 15, 70142}, {1, 20, 3},    {0, 20, 0},     {1, 21, 0}, {2, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpGuideMissionKindText(c.map, c.type), c.text) << c.map << "/" << c.type;
}

// Runs the guide window in the agent world with a history context of its own. Tests change the
// history or the player's skill bar, and the open window updates its groups; the helpers then
// count the links and groups that are shown. Calls on the window and the history go through
// InWorld.
class GmHelpGuideFrame : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        InWorld([] {
            // The path does not exist, so the preferences start without a stored file.
            PrefSetLocalPath(u"/nonexistent/vh-gm-help-guide-test/Prefs.ini");
            PrefStartup();
            HelpGuideContextCreate();
        });
    }
    void TearDown() override {
        InWorld([this] {
            // The window is destroyed while the history and preferences it works with still exist.
            // The skill bar lives in the character client's context, so it is reset here to keep
            // one test's bar out of the next.
            if (m_guide && FrameIsValid(m_guide))
                FrameDestroy(m_guide);
            CharClient::CharCliGetContext()->hotKeys.Reset();
            HelpGuideContextDestroy();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmAgentWorld::TearDown();
        m_archive.reset();
    }
    void Open() {
        m_guide = Make(0, 0, 16, GmHelpGuideProc, 0, 400, 500, u"HelpGuide");
        // Runs the layout at once, so the tests see the window in its finished state.
        InWorld([] { FrameLayoutPass(); });
    }
    FrameId Group(uint32_t type) {
        FrameId group = 0;
        InWorld([&] { group = GmHelpGuideGetGroup(GmHelpGuideGetPage(m_guide), type); });
        return group;
    }
    // The group's entries that show a link.
    uint32_t Links(uint32_t type) {
        uint32_t shown = 0;
        InWorld([&] {
            TArray<FrameId> entries;
            GmHelpEntryGroupGetEntries(GmHelpGuideGetGroup(GmHelpGuideGetPage(m_guide), type),
                                       &entries);
            // Entries can exist without being shown, so the visible ones are counted and not the
            // size of the array.
            for (FrameId entry : entries)
                shown += FrameIsShown(entry) ? 1 : 0;
        });
        return shown;
    }
    bool GroupShown(uint32_t type) {
        bool shown = false;
        // Group enters InWorld itself and is therefore called before this function does. An id of
        // 0 counts as not shown.
        const FrameId group = Group(type);
        InWorld([&] { shown = group && FrameIsShown(group); });
        return shown;
    }

    FrameId m_guide = 0;
    std::unique_ptr<CUiModelArchive> m_archive;
};

TEST_F(GmHelpGuideFrame, ListsRecentSkillsAndMissionsAndHidesEmptyGroups) {
    // Fourteen skills with two on the bar leave twelve candidates, more than the ten that the
    // recent group shows.
    const std::vector<uint32_t> skills = HelpTestNamedSkills(14);
    ASSERT_EQ(skills.size(), 14u);
    InWorld([&] {
        const uint32_t bar[2] = {skills[0], skills[1]}, copies[2] = {0, 0};
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(kPlayerAgent, 2, bar, copies,
                                                                   true);
    });
    Open();
    EXPECT_FALSE(GroupShown(HELP_ENTRY_GROUP_SKILLS)) << "no history yet";
    EXPECT_FALSE(GroupShown(HELP_ENTRY_GROUP_MISSIONS));
    EXPECT_TRUE(GroupShown(HELP_ENTRY_GROUP_OWN)) << "the own bar";
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_OWN), 2u);
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_GENERAL), 5u);

    // This skill is not on the bar, so it is enough to bring the hidden group back while the
    // window is open.
    InWorld([&] { HelpGuideAddSkill(skills[2]); });
    EXPECT_TRUE(GroupShown(HELP_ENTRY_GROUP_SKILLS)) << "back with its first link";
    InWorld([&] {
        // All fourteen fit into the history, so the limit of ten comes from the window and not
        // from dropped entries.
        for (uint32_t skill : skills)
            HelpGuideAddSkill(skill);
    });
    EXPECT_EQ(Links(HELP_ENTRY_GROUP_SKILLS), HELP_ENTRY_GROUP_SKILLS_SHOWN)
        << "at most ten, none of the own bar";
    InWorld([&] {
        TArray<FrameId> entries;
        GmHelpEntryGroupGetEntries(
            GmHelpGuideGetGroup(GmHelpGuideGetPage(m_guide), HELP_ENTRY_GROUP_SKILLS), &entries);
        // The group holds exactly as many entries as it shows, so leftovers are not merely hidden.
        EXPECT_EQ(entries.Count(), HELP_ENTRY_GROUP_SKILLS_SHOWN);
    });

    CLogCapture log;
    uint32_t missions = 0;
    InWorld([&] {
        // Searches the mission table for two missions with a kind text on map 1, so that their
        // entries log no error. The kind is looked up by map, hence kind[1] with map 1.
        for (uint32_t m = 1; m < MISSIONS && missions < 2; ++m)
            if (ConstMissionGetClientData(m) &&
                HelpGuideMissionKindText(1, ConstMissionGetClientData(m)->kind[1])) {
                HelpGuideAddMission(m, 1);
                ++missions;
            }
        HelpGuideAddMission(1, 7);  // a map of no kind: text 3 and one error line
    });
    EXPECT_TRUE(GroupShown(HELP_ENTRY_GROUP_MISSIONS));
    InWorld([&] {
        TArray<FrameId> entries;
        GmHelpEntryGroupGetEntries(
            GmHelpGuideGetGroup(GmHelpGuideGetPage(m_guide), HELP_ENTRY_GROUP_MISSIONS), &entries);
        // Two missions from the table and the one on map 7, which is listed in spite of its error.
        EXPECT_EQ(entries.Count(), 3u);
    });
    uint32_t errors = 0;
    // Other lines may be logged meanwhile, so just those naming this function are counted.
    for (const auto& line : log.DrainText())
        errors += line.find(u"CreateEntryForWikiMission") != std::u16string::npos ? 1 : 0;
    EXPECT_EQ(errors, 1u);
}

TEST_F(GmHelpGuideFrame, AnEmptySearchOpensTheEncyclopedia) {
    Open();
    std::vector<std::string> urls;
    std::unique_ptr<CBroadcastRecorder> launches;
    InWorld([&] {
        launches = std::make_unique<CBroadcastRecorder>();
        // The recorder numbers messages from FRAME_MSG_GAME, so the base is subtracted. The
        // handler copies the text, because the urls are compared after the call has ended.
        launches->Answer(UI_MSG_LAUNCH_URL - FRAME_MSG_GAME, [&](uintptr_t p1) {
            urls.emplace_back(reinterpret_cast<const char*>(p1));
        });
        // The edit line is still empty at the first press, which opens the main page; the second
        // press searches for the text entered in between.
        CtlBtnPress(FrameGetChild(m_guide, HELP_GUIDE_CHILD_SEARCH));
        CtlEditSetText(FrameGetChild(m_guide, HELP_GUIDE_CHILD_EDIT), u"Healing Breeze");
        CtlBtnPress(FrameGetChild(m_guide, HELP_GUIDE_CHILD_SEARCH));
    });
    char wiki[256] = {}, search[256] = {};
    // The expected addresses come from the same URL functions the program offers, so the test does
    // not depend on their wording.
    UrlGet(URL_ID_WIKI, sizeof(wiki), wiki);
    UrlGetSearch(u"Healing Breeze", sizeof(search), search);
    EXPECT_EQ(urls, (std::vector<std::string>{wiki, search}));
    // The recorder was created inside InWorld and is released there too.
    InWorld([&] { launches.reset(); });
}

}  // namespace
