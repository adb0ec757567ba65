// The game windows' shared helpers: reading time, item slot hints, the
// desktop HUD switch and who may command whom.
#include "Vh/Ui/Game/GmApi.h"

#include "Vh/Comm/CommCli.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GmApi, TextReadSeconds) {
    // Empty text still gets a full second and 40 characters get four. These two samples do not fix
    // the values in between.
    EXPECT_FLOAT_EQ(GmTextReadSeconds(u""), 1.0f);
    const std::u16string forty(40, u'x');
    EXPECT_FLOAT_EQ(GmTextReadSeconds(forty.c_str()), 4.0f);
    // Null is a broken precondition, not an empty string: the call must end the process with
    // "text" in its message.
    EXPECT_DEATH(GmTextReadSeconds(nullptr), Literal("text"));
}

TEST(GmApi, ItemSlotHintText) {
    constexpr uint32_t A = GM_ITEM_SLOT_HINT_A, B = GM_ITEM_SLOT_HINT_B;
    constexpr uint32_t ANY = GM_ITEM_SLOT_HINT_ANY, NONE = GM_TEXT_NONE;
    struct Case {
        uint32_t type;
        uint32_t flags;
        uint32_t text;
    };
    // The rows pin how flags combine. ANY wins over type and other flags: type 3 has no text for A
    // | B but gets 39906 with ANY, and so does type 0 with ANY | A. A and B together can differ
    // from either alone: type 2 gives 8636 for B but 8624 for A | B, and type 12 has a text for A
    // | B but none for A. Types 0 and 19 have a text even without flags.
    static const Case CASES[] = {
        {0, 0, 8629},   {19, 0, 8629},    {7, A, 53717},      {13, B, 8629},    {2, A | B, 8624},
        {2, B, 8636},   {2, 0, NONE},     {5, B, 8637},       {15, A, 8626},    {26, B, 8639},
        {27, A, 8628},  {27, B, 8640},    {27, 0, NONE},      {32, B, 21697},   {35, A, 39535},
        {36, B, 39540}, {12, A, NONE},    {12, A | B, 39659}, {22, B, 39660},   {24, B, 39661},
        {24, 0, NONE},  {3, A | B, NONE}, {3, ANY, 39906},    {27, ANY, 39906}, {0, ANY | A, 39906},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(GmItemSlotHintText(c.type, c.flags), c.text)
            << "type " << c.type << " flags 0x" << std::hex << c.flags;
}

TEST(GmApi, DesktopHudFollowsTheMobileHudFeature) {
    // Answering true for one name only also proves which feature the helper asks for.
    ClientFeatureSetConfigProc(
        [](const char* name, bool) { return std::string(name) == "MobileHUD"; });
    EXPECT_FALSE(GmIsDesktopHud());
    ClientFeatureSetConfigProc([](const char*, bool) { return false; });
    EXPECT_TRUE(GmIsDesktopHud());
    // The hook outlives this test, so it is reset before others run.
    ClientFeatureSetConfigProc(nullptr);
}

// Local player 5 with agent 50, party players 5 and 6, player 7 outside;
// agents 60 (player 6), 70 (player 7), 80 a henchman, 81 a hero of player
// 6, 90 neither.
class GmApiCommand : public ::testing::Test {
protected:
    // Agents 80, 81 and 90 get no character entry, so they belong to no player and can be judged
    // only by their party role.
    void SetUp() override {
        player.SetLocal(5, 50);
        player.AddPartyPlayer(5);
        player.AddPartyPlayer(6);
        player.AddPartyHenchman(80);
        player.AddPartyHero(81, 6);
        av.characters = {{50, {5, 0}}, {60, {6, 0}}, {70, {7, 0}}};
    }
    // The flag goes on agent 50 alone, because the right to command is read from the controlled
    // agent, not from the target.
    void SetCommandsParty(bool on) {
        av.characters[50].flags = on ? GM_CHAR_FLAG_COMMANDS_PARTY : 0;
    }

    CAvCallLog av;
    CGmPlayerFake player;
};

TEST_F(GmApiCommand, WhomThePlayerMayCommand) {
    struct Case {
        const char* what;
        bool observing;
        bool commandsParty;
        uint32_t localPlayer;
        uint32_t agent;
        uint32_t playerId;
        bool can;
    };
    // Observing lifts every limit except the one on agent 0, as the first two rows show. Without
    // it, the flag extends command to the party but not to player 7 or agent 90.
    static const Case CASES[] = {
        {"nobody", true, true, 5, 0, 0, false},
        {"observing: anyone", true, false, 5, 90, 7, true},
        {"own character", false, false, 5, 50, 5, true},
        {"party player without flag", false, false, 5, 60, 6, false},
        {"party player with flag", false, true, 5, 60, 6, true},
        {"stranger with flag", false, true, 5, 70, 7, false},
        {"henchman without flag", false, false, 5, 80, 0, false},
        {"henchman with flag", false, true, 5, 80, 0, true},
        {"party hero with flag", false, true, 5, 81, 0, true},
        {"other agent with flag", false, true, 5, 90, 0, false},
        {"no local player", false, true, 0, 60, 6, false},
    };
    for (const Case& c : CASES) {
        player.SetObserving(c.observing);
        // Without a local player there is no controlled agent either. The flag stays set on agent
        // 50, yet the last row must still be refused.
        player.SetLocal(c.localPlayer, c.localPlayer ? 50 : 0);
        SetCommandsParty(c.commandsParty);
        EXPECT_EQ(GmCanCommandAgent(c.agent), c.can) << c.what;
        // A row with an agent but player 0, such as henchman 80, says nothing about players, so
        // the player check is skipped. The "nobody" row has both at 0 and checks both calls.
        if (c.playerId || !c.agent) {
            EXPECT_EQ(GmCanCommandPlayer(c.playerId), c.can) << c.what << " (player)";
        }
    }
}

TEST_F(GmApiCommand, AgentsWithoutPlayerNeedAControlledAgent) {
    SetCommandsParty(true);
    // Player 5 stays local but controls nothing, while agent 50 keeps the flag. Henchman 80 is
    // therefore refused although in the party, and agent 50 passes because its character names
    // player 5.
    player.SetLocal(5, 0);
    EXPECT_FALSE(GmCanCommandAgent(80)) << "nothing controlled";
    EXPECT_TRUE(GmCanCommandAgent(50)) << "the local player's own character needs no more";
    EXPECT_FALSE(GmCanCommandAgent(60)) << "the flag is read from the controlled agent";
}

}  // namespace
