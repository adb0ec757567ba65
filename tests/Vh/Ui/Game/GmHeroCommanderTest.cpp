// Hero commander slots on a game UI context of their own, with a recording
// host: the own party's heroes {agent, owner, hero id}, the player, the
// heroes' agents (1000 + hero id) and the shown commander windows.
#include "Vh/Ui/Game/GmHeroCommander.h"

#include "Vh/Ui/Game/GmViewDialogs.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// Lies outside the heroes' agents, which start above 1000, so an owner cannot be mistaken for a
// hero.
constexpr uint32_t kPlayer = 100;

struct GmHcParty {
    std::vector<std::array<uint32_t, 3>> heroes;  // {agent, owner, hero id}
    std::set<uint32_t> shownPrefs;
    std::set<uint32_t> noAgent;  // heroes whose agent the pool does not know
};
// The host's callbacks capture nothing, so the party they read has to be a single static object.
// It outlives each test, and SetUp resets it.
GmHcParty& Party() {
    static GmHcParty party;
    return party;
}

// The entries are filled by position: the player, the n-th listed hero, a hero's agent, and
// whether a window preference is shown.
const GmHeroCommanderHost kHost = {
    [] { return kPlayer; },
    [](uint32_t n, uint32_t* agent, uint32_t* owner, uint32_t* heroId) {
        // Returning false past the end tells the caller that the list is finished.
        if (n >= Party().heroes.size())
            return false;
        *agent = Party().heroes[n][0];
        *owner = Party().heroes[n][1];
        *heroId = Party().heroes[n][2];
        return true;
    },
    [](uint32_t heroId) { return heroId && !Party().noAgent.count(heroId) ? 1000 + heroId : 0u; },
    [](uint32_t pref) { return Party().shownPrefs.count(pref) != 0; },
};

// Tests edit the listed party with Join and Leave, then call the commander functions, which read
// that list through the host. A slot is a hero's fixed place, while its roster number is its
// position among the player's own listed heroes, so the two can drift apart.
class GmHeroCommanderSlots : public ::testing::Test {
protected:
    void SetUp() override {
        Party() = GmHcParty{};
        GmContextCreate();
        GmHeroCommanderSetHost(&kHost);
    }
    void TearDown() override {
        // The host is taken away before the context, in the reverse order of SetUp.
        GmHeroCommanderSetHost(nullptr);
        GmContextDestroy();
    }
    // Changes the list alone; the slots do not follow until a commander function is called.
    static void Join(uint32_t hero, uint32_t owner = kPlayer) {
        Party().heroes.push_back({1000 + hero, owner, hero});
    }
    static void Leave(uint32_t hero) {
        auto& heroes = Party().heroes;
        for (auto it = heroes.begin(); it != heroes.end(); ++it)
            if ((*it)[2] == hero) {
                heroes.erase(it);
                // Erasing invalidates the iterator, so the loop must end here.
                return;
            }
    }
    // {slot, roster} of a hero; {-1, -1} without a record.
    static std::array<int, 2> Of(uint32_t hero) {
        const GmHeroCommander* c = GmHeroCommanderFind(hero);
        return c ? std::array<int, 2>{int(c->slotIndex), int(c->rosterIndex)}
                 : std::array<int, 2>{-1, -1};
    }
    CBroadcastRecorder ui{1};
};

TEST_F(GmHeroCommanderSlots, AHeroKeepsItsSlotAsOthersComeAndGo) {
    for (uint32_t hero : {11u, 5u, 30u}) {
        Join(hero);
        GmHeroCommanderAddFromParty(hero);
    }
    EXPECT_EQ(Of(11), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(Of(5), (std::array<int, 2>{1, 1}));
    EXPECT_EQ(Of(30), (std::array<int, 2>{2, 2}));
    EXPECT_EQ(GmHeroCommanderGetAgent(1), 1005u);

    // The hero leaves the list before its record is removed, because the removal renumbers the
    // others from the list as it stands then.
    Leave(5);
    GmHeroCommanderRemove(5);
    EXPECT_EQ(Of(5), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(Of(11), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(Of(30), (std::array<int, 2>{2, 1})) << "moves up the roster, keeps its slot";
    // Hero 30 goes from roster number 2 to 1 and is announced by its agent, 1030.
    EXPECT_EQ(ui.TakeLike({{0x18e, {1030}}}),
              (std::vector<RecordedUiMsg>{{GM_HERO_COMMANDER_UI_ROSTER, {1030}}}));

    Join(7);
    GmHeroCommanderAddFromParty(7);
    // Slot 1 is the lowest free one, while the roster number is 2 because hero 7 joined at the end
    // of the list.
    EXPECT_EQ(Of(7), (std::array<int, 2>{1, 2})) << "the freed slot";
    uint32_t index = 0;
    std::vector<uint32_t> enumerated;
    // The call advances the index itself and returns null after the last record.
    while (const GmHeroCommander* c = GmHeroCommanderEnumNext(&index))
        enumerated.push_back(c->heroId);
    EXPECT_EQ(enumerated, (std::vector<uint32_t>{11, 7, 30})) << "in slot order";
}

TEST_F(GmHeroCommanderSlots, OnlyThePlayersListedHeroesAreNumbered) {
    Join(4, 200);
    Join(6);
    Join(8, 200);
    Join(9);
    GmHeroCommanderAddFromParty(9);
    // Hero 6 belongs to the player and counts for the roster although it has no record yet, so
    // hero 9 gets number 1 but takes slot 0.
    EXPECT_EQ(Of(9), (std::array<int, 2>{0, 1})) << "another player's heroes are skipped";
    CLogCapture log;
    // Hero 4 has another owner and hero 12 is not listed at all; neither gets a record.
    GmHeroCommanderAddFromParty(4);
    GmHeroCommanderAddFromParty(12);
    EXPECT_EQ(Of(4), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(Of(12), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(log.DrainText().size(), 1u) << "logged once, no assertion";
}

// A hero that moves up the roster without a pool record or agent is
// renumbered without an announcement (one log line, no assertion).
TEST_F(GmHeroCommanderSlots, ARenumberedHeroWithoutAgentIsNotAnnounced) {
    for (uint32_t hero : {1u, 2u, 3u}) {
        Join(hero);
        GmHeroCommanderAddFromParty(hero);
    }
    // Set after the heroes were added, so hero 3 has its record and lacks an agent just for the
    // renumbering.
    Party().noAgent = {3};
    CLogCapture log;
    Leave(1);
    GmHeroCommanderRemove(1);
    EXPECT_EQ(Of(2), (std::array<int, 2>{1, 0}));
    EXPECT_EQ(Of(3), (std::array<int, 2>{2, 1}));
    // Heroes 2 and 3 both move up, but only hero 2 has an agent to announce.
    EXPECT_EQ(ui.TakeLike({{0x18e, {0}}}),
              (std::vector<RecordedUiMsg>{{GM_HERO_COMMANDER_UI_ROSTER, {1002}}}));
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST_F(GmHeroCommanderSlots, ASyncKeepsPresentSlotsAndReopensShownWindows) {
    for (uint32_t hero : {1u, 2u, 3u}) {
        Join(hero);
        GmHeroCommanderAddFromParty(hero);
    }
    Leave(1);
    Join(9);
    // Slots 2 and 0 are marked as shown; slot 1, where hero 2 stays, is not.
    Party().shownPrefs = {GmHeroCommanderWindowPref(2), GmHeroCommanderWindowPref(0)};
    GmHeroCommanderSync();
    EXPECT_EQ(Of(1), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(Of(2), (std::array<int, 2>{1, 0}));
    EXPECT_EQ(Of(3), (std::array<int, 2>{2, 1}));
    EXPECT_EQ(Of(9), (std::array<int, 2>{0, 2})) << "a new hero takes the lowest free slot";
    // The windows follow the slots after the sync: slot 2 still holds hero 3 and slot 0 now holds
    // hero 9. Hero 2 gets no message.
    EXPECT_EQ(ui.TakeLike({{0x1a2, {0}}, {0x1a2, {0}}}),
              (std::vector<RecordedUiMsg>{{GM_HERO_COMMANDER_UI_SHOW, {1003}},
                                          {GM_HERO_COMMANDER_UI_SHOW, {1009}}}));
}

TEST_F(GmHeroCommanderSlots, SlotsAreBoundedAndLookupsOutsideThemFindNothing) {
    EXPECT_EQ(GmHeroCommanderWindowPref(0), 55u);
    // The preferences do not run on evenly from slot 0, whose value plus 3 would be 58, so they
    // must be taken from the function.
    EXPECT_EQ(GmHeroCommanderWindowPref(3), 98u);
    EXPECT_EQ(GmHeroCommanderWindowPref(6), 101u);
    for (uint32_t hero = 1; hero <= GM_HERO_COMMANDER_SLOTS + 1; ++hero)
        Join(hero);
    CLogCapture log;
    GmHeroCommanderSync();
    EXPECT_EQ(log.DrainText().size(), 1u) << "an eighth hero of the player is logged";
    // The first seven heroes fill the slots in list order, so hero 1 is in slot 0.
    for (uint32_t hero = 1; hero <= GM_HERO_COMMANDER_SLOTS; ++hero)
        EXPECT_EQ(Of(hero)[0], int(hero - 1));
    EXPECT_EQ(GmHeroCommanderAdd(40), nullptr) << "every slot taken";
    EXPECT_EQ(GmHeroCommanderGetSlot(GM_HERO_COMMANDER_SLOTS), nullptr);
    GmHeroCommanderRemove(3);
    EXPECT_EQ(GmHeroCommanderGetSlot(2), nullptr) << "a free slot";
    EXPECT_EQ(GmHeroCommanderGetAgent(2), 0u);
    // Slot 2 is free by now, so it is the hero id 0 that is refused and not a lack of room.
    EXPECT_EQ(GmHeroCommanderAdd(0), nullptr);
    GmHeroCommanderRemove(77);  // unknown: nothing

    GmContextDestroy();
    EXPECT_EQ(GmHeroCommanderFind(1), nullptr) << "no context";
    // Without a context the sync has nothing to work on and must simply return.
    GmHeroCommanderSync();
    // TearDown destroys a context, so one is created for it again.
    GmContextCreate();
}

}  // namespace
