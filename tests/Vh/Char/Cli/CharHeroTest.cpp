// Heroes and pets: the hero and pet messages through the scripted peer as a
// table of {messages, expected records, UI messages}, dressing a pool hero
// in the player's look, and the refusal of reports that do not fit.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"

#include <functional>

// Prints the whole record on one line, which makes the expected strings of the hero table cover
// the fields listed here, unchanged ones included.
inline std::ostream& operator<<(std::ostream& out, const CharHeroData& h) {
    out << "{hero " << h.hero << ", agent " << h.agent << ", level " << h.level << ", values";
    for (uint32_t v : h.values)
        out << " " << v;
    out << ", skills";
    // Only the first skillCount entries are meaningful, so the rest of the array is left out.
    for (uint32_t i = 0; i < h.skillCount; ++i)
        out << " " << h.skills[i];
    out << ", flags " << h.flags << ", mode " << h.lookMode << ", name ";
    // Each UTF-16 unit is cut down to a char, so hero names in these tests have to stay within
    // ASCII.
    for (const char16_t* c = h.name; *c; ++c)
        out << char(*c);
    return out << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharHeroActive& h) {
    out << "{hero " << h.hero << ", agent " << h.agent << ", inventory " << h.inventoryId << ", ai "
        << h.aiMode;
    // The point is printed only when it is valid. A freshly activated hero therefore shows no flag
    // part, and the activation case relies on that.
    if (AgentPointIsValid(h.flagPoint))
        out << ", flag " << h.flagPoint.x << " " << h.flagPoint.y << " " << h.flagPoint.plane;
    return out << ", target " << h.target << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiPetValue& p) {
    return out << "{" << p.agent << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const CharUiHeroPoint& p) {
    return out << "{" << p.agent << ", " << p.point.x << " " << p.point.y << " " << p.point.plane
               << "}";
}

namespace {

using Strings = std::vector<std::string>;

// Message 115: (hero, level, values 0-3, skill list, value 4, disabled).
NetPeerMsg HeroData(uint32_t hero, uint32_t level, std::vector<uint32_t> skills = {},
                    uint32_t disabled = 0) {
    // The fixed words 1 to 4 and the 5 after the skill list end up as the five values, hence
    // "values 1 2 3 4 5" in the expected records.
    return {115, {hero, level, 1u, 2u, 3u, 4u, NetPeerWordArray(skills), 5u, disabled}};
}
// Message 116: the named layout with an explicit look.
NetPeerMsg HeroDataNamed(uint32_t hero, const std::u16string& name) {
    // After the level 3 and the values 1 to 5 come flags 0 and look mode 1, then five look words,
    // 11 to 15, and five colours, 21 to 25. This layout has no skill list, so the record prints
    // none.
    return {116, {hero, 3u,  1u,  2u,  3u,  4u,  5u,  0u,  1u,  11u,
                  12u,  13u, 14u, 15u, 21u, 22u, 23u, 24u, 25u, name}};
}
NetPeerMsg PetAdd(uint32_t pet, uint32_t owner, const std::u16string& name, uint32_t aiMode = 1) {
    return {178, {pet, owner, name, 8u, 9u, aiMode}};
}

// Tells a missing pet from one without a name: the first gives "(none)", the second an empty
// string. The rename and removal cases depend on the difference.
std::u16string PetName(uint32_t agent) {
    CharPetData pet{};
    return CharCliPetGetData(agent, &pet) ? std::u16string(pet.name) : u"(none)";
}

class CharHero : public CCharCliItemFixture {
protected:
    // Heroes are announced with two record types, the pool record and the active record, and pets
    // with a value pair. Each id has to be tied to its own type, or its payload would not print as
    // the table expects.
    void SetUp() override {
        CCharCliItemFixture::SetUp();
        for (uint32_t n :
             {CHAR_UI_HERO_ADDED, CHAR_UI_HERO_DISABLED, CHAR_UI_HERO_ENABLED, CHAR_UI_HERO_VALUE})
            m_ui.Typed<CharHeroData>(n);
        for (uint32_t n : {CHAR_UI_HERO_ACTIVATED, CHAR_UI_HERO_DEACTIVATED, CHAR_UI_HERO_AI_MODE,
                           CHAR_UI_HERO_TARGET})
            m_ui.Typed<CharHeroActive>(n);
        for (uint32_t n : {CHAR_UI_PET_ADDED, CHAR_UI_PET_AI_MODE, CHAR_UI_PET_TARGET})
            m_ui.Typed<CharUiPetValue>(n);
        m_ui.Typed<CharUiHeroPoint>(CHAR_UI_HERO_FLAG_POINT);
    }
};

// One row: the setup messages, the single message under test, a look at the tables afterwards, and
// the UI messages that this message alone must cause.
struct HeroCase {
    const char* name;
    std::vector<NetPeerMsg> setup;
    NetPeerMsg msg;
    std::function<void()> check;
    Strings ui;
};

void PrintTo(const HeroCase& c, std::ostream* out) {
    *out << c.name;
}

// Activates hero 7 as agent 300 with inventory 40 and AI mode 1. It stands before the table
// because the rows copy it while the file's constants are being initialised in order.
const NetPeerMsg ACTIVATE_7{114, {7u, 300u, 40u, 1u}};

const HeroCase s_heroCases[] = {
    {"PoolRecordFromTheShortLayout",
     {},
     HeroData(7, 12, {101, 102}, 1),
     [] {
         ASSERT_NE(CharCliHeroPoolFind(7), nullptr);
         EXPECT_TRUE(CharCliHeroIsDisabled(7));
         EXPECT_EQ(CharCliHeroPoolFind(8), nullptr);
     },
     {"0x39 {hero 7, agent 0, level 12, values 1 2 3 4 5, skills 101 102, flags 1, mode 0, name "
      "}"}},
    {"PoolKeptSortedByHero",
     {HeroData(9, 1), HeroData(3, 1)},
     HeroData(5, 1),
     [] {
         // The cursor starts at 0 and is moved on by the call, which returns null at the end.
         // Heroes added as 9, 3, 5 must come back as 3, 5, 9.
         unsigned index = 0;
         std::vector<uint32_t> heroes;
         while (const CharHeroData* hero = CharCliHeroEnumPool(&index))
             heroes.push_back(hero->hero);
         EXPECT_EQ(heroes, (std::vector<uint32_t>{3, 5, 9}));
     },
     {"0x39 {hero 5, agent 0, level 1, values 1 2 3 4 5, skills, flags 0, mode 0, name }"}},
    {"NamedLayoutKeepsLookAndName",
     {},
     HeroDataNamed(4, u"Koss"),
     [] {
         const CharHeroData* hero = CharCliHeroPoolFind(4);
         ASSERT_NE(hero, nullptr);
         // The fifth look word and the first colour sit next to each other in the message, so 15
         // and 21 show that the two lists are split at the right place.
         EXPECT_EQ(hero->look[4], 15u);
         EXPECT_EQ(hero->colors[0], 21u);
     },
     {"0x39 {hero 4, agent 0, level 3, values 1 2 3 4 5, skills, flags 0, mode 1, name Koss}"}},
    {"ActivateRecordsTheAgentWithoutFlagPoint",
     {HeroData(7, 12)},
     ACTIVATE_7,
     [] {
         // Activation is visible from both sides: the pool record gets the agent, and the agent
         // leads back to the hero.
         EXPECT_EQ(CharCliHeroPoolFind(7)->agent, 300u);
         EXPECT_EQ(CharCliHeroFindByAgent(300)->hero, 7u);
     },
     {"0x38 {hero 7, agent 300, inventory 40, ai 1, target 0}"}},
    {"DeactivateAnnouncesACopy",
     {HeroData(7, 12), ACTIVATE_7, {99, {300u, 55u}}},
     {117, {300u}},
     [] {
         // The hero stays in the pool with its agent cleared, while the announcement still carries
         // agent 300 and the target 55 set earlier. It is therefore taken from the entry as it was
         // before the removal.
         EXPECT_EQ(CharCliHeroPoolFind(7)->agent, 0u);
         EXPECT_EQ(CharCliHeroFindByAgent(300), nullptr);
     },
     {"0x3b {hero 7, agent 300, inventory 40, ai 1, target 55}"}},
    {"DisableAndEnable",
     {HeroData(7, 12), {118, {7u}}},
     {119, {7u}},
     [] { EXPECT_FALSE(CharCliHeroIsDisabled(7)); },
     {"0x3d {hero 7, agent 0, level 12, values 1 2 3 4 5, skills, flags 0, mode 0, name }"}},
    {"ValueReplacesTheFourth",
     {HeroData(7, 12)},
     {121, {7u, 44u}},
     [] {},
     {"0x3e {hero 7, agent 0, level 12, values 1 2 3 44 5, skills, flags 0, mode 0, name }"}},
    {"ValueOfUnknownHeroIgnored", {}, {121, {7u, 44u}}, [] {}, {}},
    {"AiModeReachesHeroAndPet",
     {HeroData(7, 12), ACTIVATE_7, PetAdd(300, 5, u"Rex")},
     {98, {300u, 2u}},
     [] {},
     {"0x3a {hero 7, agent 300, inventory 40, ai 2, target 0}", "0x4b {300, 2}"}},
    {"TargetOfAPetOnly",
     {PetAdd(301, 5, u"Rex")},
     {99, {301u, 77u}},
     [] {
         CharPetData pet{};
         ASSERT_TRUE(CharCliPetGetData(301, &pet));
         EXPECT_EQ(pet.target, 77u);
     },
     {"0x4c {301, 77}"}},
    {"MoveToPointSetsTheFlag",
     {HeroData(7, 12), ACTIVATE_7},
     {102, {300u, AgentMsgVec(10.5f, -4.0f), 2u}},
     [] { EXPECT_EQ(CharCliHeroFindByAgent(300)->flagPoint.plane, 2u); },
     {"0xa0 {300, 10.5 -4 2}"}},
    {"ForgottenAgentLeavesHeroAndPetTables",
     {HeroData(7, 12), ACTIVATE_7, PetAdd(300, 5, u"Rex"), {147, {300u, 1u}}, {147, {300u, 2u}}},
     {248, {300u}},
     [] {
         // Agent 300 is in three tables here, as hero, as pet and in the reported values. One
         // message 248 has to clear it from all of them, and hero and pet are each announced.
         EXPECT_EQ(CharCliHeroPoolFind(7)->agent, 0u);
         EXPECT_EQ(PetName(300), u"(none)");
         EXPECT_EQ(CharCliAgentGetValue(300), 0u) << "the agent's value goes with it";
     },
     {"0x3b {hero 7, agent 300, inventory 40, ai 1, target 0}", "0x4a p1=300"}},
    {"PetAddedAndRenamedEmpty",
     {PetAdd(301, 5, u"Rex")},
     {180, {301u, std::u16string()}},
     [] { EXPECT_EQ(PetName(301), u""); },
     {"0xad p1=301"}},
    {"PetRemoved",
     {PetAdd(301, 5, u"Rex")},
     {179, {301u}},
     [] { EXPECT_EQ(PetName(301), u"(none)"); },
     {"0x4a p1=301"}},
};

class CharHeroMessages : public CharHero, public ::testing::WithParamInterface<HeroCase> {};

TEST_P(CharHeroMessages, RecordsAndAnnouncements) {
    const HeroCase& c = GetParam();
    // The message under test is passed apart from the setup, so what the setup announces does not
    // count against the expected list.
    RunCase(c.setup, {c.msg}, c.ui, nullptr);
    c.check();
}

INSTANTIATE_TEST_SUITE_P(Messages, CharHeroMessages, ::testing::ValuesIn(s_heroCases),
                         CharCaseName());

// Reports that do not fit the tables: one Error line each, nothing changed,
// nothing announced, the connection kept.
TEST_F(CharHero, RefusesReportsThatDoNotFit) {
    // The state the refusals are measured against: hero 7 active as agent 300, hero 8 in the pool
    // but idle, and pet 301. Hero 9 and agent 302 stay unknown to the tables throughout.
    Send(HeroData(7, 12));
    Send(ACTIVATE_7);
    Send(HeroData(8, 12));
    Send(PetAdd(301, 5, u"Rex"));
    m_ui.TakeText();
    struct Case {
        NetPeerMsg msg;
        const char16_t* reason;
    };
    // Hero ids are refused at 0 and at CHAR_HEROES. An activation fails when the agent is taken,
    // when the hero is active elsewhere or when it is not in the pool. AI mode 3 is refused for a
    // pet, while the table above has mode 2 accepted.
    const Case cases[] = {
        {HeroData(7, 12), u"HeroDataAdd (hero 7, level 12): Hero already added"},
        {HeroData(0, 1), u"hero id out of range"},
        {HeroData(CHAR_HEROES, 1), u"hero id out of range"},
        {{114, {9u, 301u, 0u, 0u}}, u"hero not in the hero pool"},
        {{114, {8u, 300u, 41u, 0u}},
         u"HeroActivate (hero 8, agent 300, inventoryId 41, aiMode 0): Hero already activated"},
        {{114, {7u, 302u, 0u, 0u}}, u"hero already active on another agent"},
        {{114, {8u, 302u, 0u, CHAR_AI_MODES}}, u"AI mode out of range"},
        {{114, {8u, AGENT_MAX_ID, 0u, 0u}}, u"agent id out of range"},
        {{117, {302u}}, u"HeroDeactivate (agent 302): Hero not activated"},
        {{118, {9u}}, u"HeroDisable (hero 9): Hero not in hero pool"},
        {{119, {9u}}, u"HeroEnable (hero 9): Hero not in hero pool"},
        {{102, {302u, AgentMsgVec(1.0f, 2.0f), 0u}},
         u"CommandMoveToPoint (agent 302, point 1.000000, 2.000000)"},
        {{98, {300u, 7u}}, u"AI mode out of range"},
        {PetAdd(301, 5, u"Rex"), u"PetAdd (agent 301, aiMode 1): Pet already added"},
        {PetAdd(302, 5, u"Rex", 3), u"AI mode out of range"},
        {{179, {302u}}, u"PetRemove (agent 302): Pet not added"},
        {{180, {302u, std::u16string(u"X")}}, u"PetRename (agent 302): Pet data not reported"},
    };
    // The cases share one state and run in order, so a report that slipped through would also
    // disturb the ones after it.
    for (const Case& c : cases)
        ExpectRefused(c.msg, c.reason);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(CharCliHeroFindByAgent(300)->hero, 7u);
    EXPECT_EQ(CharCliHeroFindByAgent(302), nullptr);
    // Hero 8 appeared in three refused activations and must still have no agent.
    EXPECT_EQ(CharCliHeroPoolFind(8)->agent, 0u);
    EXPECT_EQ(PetName(301), u"Rex");
}

TEST_F(CharHero, SetLookDressesThePoolHeroInThePlayersLook) {
    // Has to match the first word of message 89 below, which makes agent 5 the player's own
    // character.
    m_mission.playerId = 7;
    // The player: a profession-3 character named Ann, costume display on.
    Send({89, {7u, 5u, CharCliAppearancePack(3, 3), 6u, 0u, 0u, std::u16string(u"Ann")}});
    // Under mask 0xff the display flags become exactly 0x50. Bit 0x10 is the one cleared further
    // down to switch the body costume off.
    Send({239, {0x50u, 0xffu}});
    Send({324, {1u, 0u}});
    // Creates bag 20 as the equipped bag of inventory 1. The items placed below refer to both
    // numbers, so it has to come first.
    Send({319, {1u, uint32_t(ITEM_BAG_TYPE_EQUIPPED), 0u, 20u, ITEM_EQUIP_SLOTS, 0u}});
    // Items {id, file, type, material, dye}: gloves in slot 2, boots in 6,
    // a body costume of set 1 in slot 7.
    for (const auto& [item, file, slot] :
         {std::tuple{31u, 500u, 2u}, std::tuple{32u, 600u, 6u}, std::tuple{33u, 1u, 7u}}) {
        // Material and dye are derived from the id: item 31 gets 1 and 11, item 32 gets 2 and 12,
        // item 33 gets 3 and 13. Any of them found in the hero's look can thus be traced to its
        // item.
        Send({350, {item, file, 0u, item - 30, item - 20, 0u, 0u, 0u, 0u}});
        // An item is described before it is put in its slot, since this message names it only by
        // id.
        Send({318, {1u, item, 20u, slot}});
    }
    Send(HeroDataNamed(4, u"Koss"));

    CharCliHeroSetLook(4, 1);
    // The pointer is read again after the later calls, which change the same record; no hero is
    // added to the pool in between.
    const CharHeroData* hero = CharCliHeroPoolFind(4);
    ASSERT_NE(hero, nullptr);
    // A look word holds the material in its upper half and the file or model in its lower half.
    // The costume item has material 3.
    const uint32_t costume = 3u << 16;
    EXPECT_EQ(hero->look[0], costume | ConstCostumeGetBodyModel(1, 3, 2))
        << "costume piece 3 for profession 3";
    // Look word 1 takes costume piece 1, while word 0 takes piece 3 and word 3 takes piece 0, so
    // the pieces do not follow the order of the look.
    EXPECT_EQ(hero->look[1], costume | ConstCostumeGetBodyModel(1, 1, 2));
    EXPECT_EQ(hero->look[2], 0u) << "slot 4 is empty and no hat is worn";
    EXPECT_EQ(hero->look[3], costume | ConstCostumeGetBodyModel(1, 0, 2));
    EXPECT_EQ(hero->colors[4], 13u) << "the costume's dye";
    // The hero was added as Koss, so the player's name is taken over along with the look.
    EXPECT_EQ(std::u16string(hero->name), u"Ann");

    // Costume display off: the equipment itself.
    Send({239, {0u, 0x10u}});
    CharCliHeroSetLook(4, 1);
    // Without the costume, slot 2 feeds look word 0: material 1 and file 500 of item 31, with its
    // dye 11 as the colour.
    EXPECT_EQ(hero->look[0], (1u << 16) | 500u);
    EXPECT_EQ(hero->colors[0], 11u);
    // Slot 6 feeds look word 4, with material 2 and file 600 of item 32.
    EXPECT_EQ(hero->look[4], (2u << 16) | 600u);

    // Mode 0 clears the look and keeps the name.
    CharCliHeroSetLook(4, 0);
    EXPECT_EQ(hero->lookMode, 0u);
    EXPECT_EQ(hero->look[0], 0u);
    EXPECT_EQ(std::u16string(hero->name), u"Ann");
    CharCliHeroSetLook(9, 1);  // not in the pool: nothing
}

}  // namespace
