// The template apply checks and applying against the character, item and
// mission clients fed through their message handlers by the scripted peer:
// the location, PvP character, profession and secondary rules, the texts,
// what each apply sends (and that a failing check sends nothing but a chat
// line), and capturing an agent's build.
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTmPlayer = 7;  // the fixture's controlled character: player 7, agent 5
constexpr uint32_t kTmAgent = 5;
constexpr uint32_t kTmHero = 300;  // another agent of the player (judged as a hero)
constexpr uint32_t kTmInv = 1;
constexpr uint32_t kTmEquipBag = 20;
// The three professions differ so that each rule can fail by itself: the agent's primary is 2,
// profession 3 is opened to it as a secondary, and 5 is neither.
constexpr uint32_t kTmPrimary = 2;
constexpr uint32_t kTmSecondary = 3;
constexpr uint32_t kTmOther = 5;

// The first attribute of a profession, and the first PvP item and unlock
// rows of a profession (CHAR_PROFESSIONS: "any"), from the game tables.
uint32_t AttribOf(uint32_t profession) {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession)
            return a;
    // ADD_FAILURE marks the test as failed but lets it run on, since a gtest ASSERT cannot be used
    // in a function that returns a value. The 0 returned here is a filler, not a match.
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}
uint32_t PvpItemOf(uint32_t profession) {
    // The search starts at 1 because index 0 in a template item means that it has no PvP item of
    // its own.
    for (uint32_t i = 1; i < ITEM_PVP_ITEM_COUNT; ++i)
        if (ConstItemPvpGetItem(i)->profession == profession)
            return i;
    ADD_FAILURE() << "no PvP item of profession " << profession;
    return 0;
}
uint32_t PvpUnlockOf(uint32_t profession) {
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i)
        if (ConstItemPvpGetUnlock(i)->profession == profession)
            return i;
    ADD_FAILURE() << "no PvP unlock of profession " << profession;
    return 0;
}

// Builds a template with an empty skill bar and every given attribute at value 8. Nothing checks
// the list against the size of the attribute arrays, so callers must keep it short.
AccountTemplateDataSkill SkillTemplate(uint32_t primary, uint32_t secondary,
                                       std::vector<uint32_t> attribs) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    for (uint32_t a : attribs) {
        data.attrib[data.attribCount] = a;
        // The count goes up in this second write, so that the attribute and its value land at the
        // same index.
        data.attribValue[data.attribCount++] = 8;
    }
    return data;
}

// Unlocks keep the order given, so the last one passed has the highest index; the test of the
// unlock walk depends on this. A pvpItem of 0 makes an item without an index.
AccountTemplateItem EquipItem(uint32_t slot, uint32_t pvpItem, std::vector<uint32_t> unlocks = {}) {
    AccountTemplateItem item{};
    item.slot = slot;
    item.pvpItemIndex = pvpItem;
    for (uint32_t u : unlocks)
        item.unlockId[item.unlockCount++] = u;
    item.color = 2;
    return item;
}

// Puts the clients into a known state before each test: a controlled agent that is not a PvP
// character, with one open secondary, and a hero with none. Tests then change single facts through
// the helpers and look at the return values, the sent messages or the chat.
class TemplatesHelpers : public CCharCliFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());  // before the fixture's property context
        CCharCliFixture::SetUp();
        ItemCliInstall();
        ItemCliReset();
        // The mission context is shared and not owned by the fixture, so its flags are kept here
        // and put back in TearDown. A test that stops on a failed ASSERT while observing thus
        // leaves no observer flag for the next one.
        m_flagsBefore = MissionCliGetContext()->playerFlags;
        m_mission.playerId = kTmPlayer;
        ASSERT_NE(CreateControlled(), nullptr);
        SetPvpCharacter(false);  // the player record names the agent
        ASSERT_EQ(CharCliAgentGetControlled(), kTmAgent);
        // The last argument is a mask indexed by profession id: 1u << 3 is 8, which opens
        // profession 3 and no other.
        Professions(kTmAgent, kTmPrimary, 0, 1u << kTmSecondary);
        // The hero gets an empty mask, so a template with a used secondary that passes for it
        // shows that the mask is not held against a hero.
        Professions(kTmHero, kTmPrimary, 0, 0);
        // Reading the sent messages also empties them, so whatever the setup sent is dropped and
        // cannot show up in a test's expectations.
        SentNow();
    }
    void TearDown() override {
        MissionCliGetContext()->playerFlags = m_flagsBefore;
        ItemCliReset();
        ItemCliUninstall();
        CharCliContextReset();
        CCharCliFixture::TearDown();
    }

    void SetObserving(bool on) {
        uint32_t& flags = MissionCliGetContext()->playerFlags;
        // Changes the observer bit alone; the other player flags stay as they were.
        flags = on ? flags | PLAYER_FLAG_OBSERVER : flags & ~PLAYER_FLAG_OBSERVER;
    }
    static void SetAttrib(uint32_t agent, uint32_t attrib, uint32_t rank) {
        CharClient::CAttribTable& table = CharClient::CharCliGetContext()->attribs;
        // The agent's row is made by the first call for it, and later calls update that same row,
        // so one test can build up many attributes. A rank of 0 makes an attribute unranked again.
        if (!table.Exists(agent))
            table.Create(agent, 0, 0);
        table.ServerUpdateAttrib(agent, attrib, rank, rank);
    }
    // Here secondary is the profession the agent has now, while bits are those it may change to.
    // Both are written straight into the client's table, without a server message.
    static void Professions(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t bits) {
        CharClient::CharCliGetContext()->professions.Set(agent, primary, secondary, 0);
        CharClient::CharCliGetContext()->professions.SetSecondaryBits(agent, bits);
    }
    // The player record (the server's) with or without the PvP character flag.
    void SetPvpCharacter(bool on) {
        Send(89, {kTmPlayer, kTmAgent, 0u, 0u, on ? CHAR_SUMMARY_FLAG_PVP : 0u, 0u,
                  std::u16string(u"Me")});
    }
    // Expects the peer to deliver exactly one message. A failing ASSERT in a helper returns from
    // the helper alone, so the calling test still runs on.
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // The player's inventory with an equipment bag; an item worn in a slot.
    void Inventory() {
        // The inventory comes first because the bag message refers to it by its id.
        Send(324, {kTmInv, 0});
        Send(319, {kTmInv, ITEM_BAG_TYPE_EQUIPPED, 0, kTmEquipBag, ITEM_EQUIP_SLOTS, 0});
    }
    // An item takes three messages: 350 with its general record and flags, 352 with its details,
    // and 318, which puts it into a slot of the equipment bag. Without the 352 the item counts as
    // not detailed.
    void Wear(uint32_t item, uint32_t slot, uint32_t flags) {
        Send(350, {item, 100, 2, 1, 0, 0, 0, flags, 7});
        Send(352, {item, 0, 1, CodedWords(TextEncodeId(1)), 0u});
        Send(318, {kTmInv, item, kTmEquipBag, slot});
    }
    // Describes the messages sent since the last call and takes them off the peer, so a bare call
    // serves to discard them.
    std::vector<std::string> SentNow() {
        std::vector<std::string> lines;
        for (const NetPeerMsg& msg : Sent())
            lines.push_back(NetPeerDescribe(msg));
        return lines;
    }
    static std::vector<uint32_t> SentIds(const std::vector<std::string>& lines) {
        std::vector<uint32_t> ids;
        // Skipping four characters drops the "msg " prefix, and stoul stops at the first character
        // that is not a digit: "msg 134 {...}" gives 134.
        for (const std::string& line : lines)
            ids.push_back(uint32_t(std::stoul(line.substr(4))));  // "msg N {...}"
        return ids;
    }
    // Runs an apply with a chat log (made and freed on the game thread, where
    // its handlers live); the lines it wrote.
    template <typename Apply>
    std::vector<std::pair<uint32_t, std::u16string>> ApplyWithChat(Apply apply) {
        std::vector<std::pair<uint32_t, std::u16string>> lines;
        EXPECT_TRUE(CGameThread::Run([] { ChatInitialize(); }));
        // The apply itself runs on the test's own thread; just the chat's start and shutdown are
        // handed to the game thread.
        apply();
        uint32_t position = 0;
        uint32_t channel = 0;
        // ChatLogEnum moves position on by itself and returns null after the last line. The text
        // is copied into lines, because the log is shut down before they are returned.
        while (const char16_t* line = ChatLogEnum(&position, &channel, nullptr))
            lines.emplace_back(channel, line);
        EXPECT_TRUE(CGameThread::Run([] { ChatShutdown(); }));
        return lines;
    }

    uint32_t m_flagsBefore = 0;
};

TEST_F(TemplatesHelpers, ObserverGetsOnlyTheLocationFlag) {
    SetObserving(true);
    SetPvpCharacter(true);
    // Both templates would break the profession rules as well, so getting the location flag alone
    // shows that observing ends the check before the other rules are looked at.
    const AccountTemplateDataSkill skill = SkillTemplate(kTmOther, kTmOther, {AttribOf(kTmOther)});
    AccountTemplateDataEquip equip{};
    equip.item[equip.itemCount++] = EquipItem(2, PvpItemOf(kTmOther));
    for (uint32_t agent : {kTmAgent, kTmHero}) {
        // The output starts as 0xff so that a check that never writes it, or merely adds bits to
        // it, fails the comparison.
        uint32_t flags = 0xff;
        EXPECT_FALSE(TemplatesSkillsCanApply(agent, &skill, &flags));
        EXPECT_EQ(flags, TEMPLATES_CAN_APPLY_ERROR_LOCATION);
        flags = 0xff;
        EXPECT_FALSE(TemplatesEquipmentCanApply(agent, &equip, &flags, nullptr));
        EXPECT_EQ(flags, TEMPLATES_CAN_APPLY_ERROR_LOCATION);
    }
    SetObserving(false);
}

TEST_F(TemplatesHelpers, SkillChecksByMapPrimaryAndSecondary) {
    const uint32_t secondaryAttrib = AttribOf(kTmSecondary);
    const uint32_t otherAttrib = AttribOf(kTmOther);
    struct Case {
        const char* what;
        uint32_t agent, map;
        AccountTemplateDataSkill data;
        uint32_t flags;
    };
    // The bits add up: 0x01 for the map, 0x02 for the secondary and 0x10 for the primary, so
    // breaking all three gives 0x13. In the unused case the template names secondary 5 but its
    // attribute belongs to 3; nothing in it needs 5, and so 5 is not refused.
    const Case cases[] = {
        {"fits", kTmAgent, MISSION_MAP_OUTPOST,
         SkillTemplate(kTmPrimary, kTmSecondary, {secondaryAttrib}), 0},
        {"not an outpost", kTmAgent, MISSION_MAP_GAME, SkillTemplate(kTmPrimary, 0, {}), 0x01},
        {"another primary", kTmAgent, MISSION_MAP_OUTPOST, SkillTemplate(kTmOther, 0, {}), 0x10},
        {"secondary not open", kTmAgent, MISSION_MAP_OUTPOST,
         SkillTemplate(kTmPrimary, kTmOther, {otherAttrib}), 0x02},
        {"unused secondary is never refused", kTmAgent, MISSION_MAP_OUTPOST,
         SkillTemplate(kTmPrimary, kTmOther, {secondaryAttrib}), 0},
        {"a hero is not refused for its secondary", kTmHero, MISSION_MAP_OUTPOST,
         SkillTemplate(kTmPrimary, kTmOther, {otherAttrib}), 0},
        {"all three", kTmAgent, MISSION_MAP_GAME, SkillTemplate(kTmOther, kTmOther, {otherAttrib}),
         0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_mission.map = c.map;
        uint32_t flags = 0xff;
        EXPECT_EQ(TemplatesSkillsCanApply(c.agent, &c.data, &flags), c.flags == 0);
        EXPECT_EQ(flags, c.flags);
        // The flags output is optional, and the answer must be the same without it.
        EXPECT_EQ(TemplatesSkillsCanApply(c.agent, &c.data, nullptr), c.flags == 0);
    }
}

TEST_F(TemplatesHelpers, EquipmentChecksPvpCharacterAndArmourProfessions) {
    const uint32_t anyItem = PvpItemOf(CHAR_PROFESSIONS);
    const uint32_t otherItem = PvpItemOf(kTmOther);
    const uint32_t ownItem = PvpItemOf(kTmPrimary);
    const uint32_t otherUnlock = PvpUnlockOf(kTmOther);
    const uint32_t ownUnlock = PvpUnlockOf(kTmPrimary);
    const uint32_t anyUnlock = PvpUnlockOf(CHAR_PROFESSIONS);
    struct Case {
        const char* what;
        uint32_t agent;
        bool pvp;
        std::vector<AccountTemplateItem> items;
        bool fits;
        uint32_t flags, profession;
    };
    // The profession result stays CHAR_PROFESSIONS until a checked piece names a profession, and
    // the refusal for not being a PvP character leaves the flags at 0, so callers must go by the
    // return value. In the last case the walk meets ownUnlock at index 2 first and otherUnlock at
    // index 0 last, which leaves profession 5 and flag 0x10. Slot 0 holds a weapon and is passed
    // over.
    const Case cases[] = {
        {"a non-PvP character is refused without a flag",
         kTmAgent,
         false,
         {EquipItem(2, ownItem)},
         false,
         0,
         CHAR_PROFESSIONS},
        {"its hero is judged by professions",
         kTmHero,
         false,
         {EquipItem(2, ownItem)},
         true,
         0,
         kTmPrimary},
        {"armour for any profession",
         kTmAgent,
         true,
         {EquipItem(2, anyItem), EquipItem(3, 0, {anyUnlock})},
         true,
         0,
         CHAR_PROFESSIONS},
        {"another profession's armour",
         kTmAgent,
         true,
         {EquipItem(4, otherItem)},
         false,
         0x10,
         kTmOther},
        {"weapons are not checked",
         kTmAgent,
         true,
         {EquipItem(0, otherItem)},
         true,
         0,
         CHAR_PROFESSIONS},
        {"unlocks walk from the last; the last written wins",
         kTmHero,
         false,
         {EquipItem(5, 0, {otherUnlock, anyUnlock, ownUnlock})},
         false,
         0x10,
         kTmOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sends the player record again, so no case depends on the one before it.
        SetPvpCharacter(c.pvp);
        ASSERT_EQ(CharCliIsPvpCharacter(), c.pvp);
        AccountTemplateDataEquip data{};
        for (const AccountTemplateItem& item : c.items)
            data.item[data.itemCount++] = item;
        uint32_t flags = 0xff;
        uint32_t profession = 0xff;
        EXPECT_EQ(TemplatesEquipmentCanApply(c.agent, &data, &flags, &profession), c.fits);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(profession, c.profession);
        EXPECT_EQ(TemplatesEquipmentCanApply(c.agent, &data, nullptr, nullptr), c.fits);
    }
}

TEST_F(TemplatesHelpers, ErrorTextsNameTheProfessionsAndTheTarget) {
    const AccountTemplateDataSkill data = SkillTemplate(kTmOther, 0, {});
    uint32_t flags = 0;
    // The flags come from a real check rather than a literal, which ties the text to what the
    // check reports for a wrong primary.
    ASSERT_FALSE(TemplatesSkillsCanApply(kTmAgent, &data, &flags));
    const std::u16string mismatch = TemplatesGetApplyErrorText(kTmAgent, flags, kTmOther, 0);
    // The names are held in strings of their own because TextCoded is given bare pointers, which
    // must stay valid until the expected text is composed.
    const std::u16string otherName = TextEncodeId(ConstCharGetProfessionName(kTmOther));
    const std::u16string ownName = TextEncodeId(ConstCharGetProfessionName(kTmPrimary));
    const std::u16string agentName = CharCliAgentGetName(kTmAgent);
    EXPECT_EQ(mismatch, std::u16string(TextEncodeFormat(
                            TEMPLATES_TEXT_PROFESSION,
                            {TextCoded(TEXT_PARAM_CODED1, otherName.c_str()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, ownName.c_str()),
                             TextCoded(TEXT_PARAM_CODED1 + 2, agentName.c_str())})));
    // With the location and secondary bits both set (0x03), the secondary text is chosen and the
    // location gets no mention.
    EXPECT_EQ(std::u16string(TemplatesGetApplyErrorText(kTmAgent, 0x03, kTmPrimary, kTmOther)),
              std::u16string(TextEncodeFormat(TEMPLATES_TEXT_SECONDARY,
                                              {TextCoded(TEXT_PARAM_CODED1, otherName.c_str())})));
    EXPECT_EQ(std::u16string(TemplatesGetTypeName(0, 0)),
              std::u16string(TextEncodeId(TEMPLATES_TEXT_TYPE_SKILL)));
    EXPECT_EQ(std::u16string(TemplatesGetTypeName(0, 1)),
              std::u16string(TextEncodeId(TEMPLATES_TEXT_TYPE_EQUIPMENT)));
    // The location bit alone has no text in this function and trips its assertion, so a caller
    // must handle that case itself. Death tests run the statement in a child process, which leaves
    // the fixture's state intact.
    EXPECT_DEATH(TemplatesGetApplyErrorText(kTmAgent, 0x01, kTmPrimary, 0), "codedError");
    EXPECT_DEATH(TemplatesGetTypeName(1, 0), "store");
    EXPECT_DEATH(TemplatesGetTypeName(0, 2), "templateType");
}

TEST_F(TemplatesHelpers, SkillApplySendsProfessionAttributesThenBar) {
    const uint32_t secondaryAttrib = AttribOf(kTmSecondary);
    AccountTemplateDataSkill data = SkillTemplate(kTmPrimary, kTmSecondary, {secondaryAttrib});
    // The agent needs a skill bar on the client before the apply; the messages are then cleared so
    // that the apply's own are the first ones seen.
    Send(218, {kTmAgent, NetPeerWordArray({1u}), NetPeerWordArray({0u}), 1u});  // a bar
    SentNow();
    const auto chat = ApplyWithChat([&] { TemplatesSkillsApply(kTmAgent, &data); });
    EXPECT_TRUE(chat.empty());
    // The order is part of the expectation: the profession change (65) goes before the attributes
    // (16) and the bar (93), as the template's attribute belongs to the new secondary.
    EXPECT_EQ(SentIds(SentNow()), (std::vector<uint32_t>{65, 16, 93}));

    // The attribute still belongs to profession 3, so nothing in the template uses 5 and message
    // 65 drops out of the sequence.
    data.profSecondary = kTmOther;  // unused: not sent
    ApplyWithChat([&] { TemplatesSkillsApply(kTmAgent, &data); });
    EXPECT_EQ(SentIds(SentNow()), (std::vector<uint32_t>{16, 93}));
}

TEST_F(TemplatesHelpers, ApplyAfterAFailingCheckSendsNothingAndTellsTheChat) {
    const AccountTemplateDataSkill other = SkillTemplate(kTmOther, 0, {});
    const AccountTemplateDataSkill own = SkillTemplate(kTmPrimary, 0, {});
    AccountTemplateDataEquip equip{};
    equip.item[equip.itemCount++] = EquipItem(2, PvpItemOf(CHAR_PROFESSIONS));
    struct Case {
        const char* what;
        uint32_t map;
        bool equipment;
        const AccountTemplateDataSkill* skill;
        std::u16string line;
    };
    // The last case relies on SetUp having left the character without the PvP flag. That check
    // fails with no flag set, and the chat still gets the location text, just as it does when the
    // map is the sole fault.
    const Case cases[] = {
        {"profession", MISSION_MAP_OUTPOST, false, &other,
         TemplatesGetApplyErrorText(kTmAgent, 0x10, kTmOther, 0)},
        {"only the location", MISSION_MAP_GAME, false, &own, TextEncodeId(TEMPLATES_TEXT_LOCATION)},
        {"not a PvP character", MISSION_MAP_OUTPOST, true, nullptr,
         TextEncodeId(TEMPLATES_TEXT_LOCATION)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_mission.map = c.map;
        const auto chat = ApplyWithChat([&] {
            if (c.equipment)
                TemplatesEquipmentApply(kTmAgent, &equip);
            else
                TemplatesSkillsApply(kTmAgent, c.skill);
        });
        // A refusal must hold back the whole template, not just the part that failed.
        EXPECT_TRUE(SentNow().empty());
        ASSERT_EQ(chat.size(), 1u);
        EXPECT_EQ(chat[0].first, CHAT_CHANNEL_SYSTEM);
        EXPECT_EQ(chat[0].second, c.line);
    }
}

TEST_F(TemplatesHelpers, EquipmentApplySkipsOrdinaryItemsAndEmptyIndexes) {
    SetPvpCharacter(true);
    Inventory();
    Wear(7, 2, ITEM_FLAG_PVP);  // a PvP piece: replaced
    Wear(8, 3, 0);              // an ordinary piece: kept
    SentNow();
    const uint32_t any = PvpItemOf(CHAR_PROFESSIONS);
    AccountTemplateDataEquip data{};
    data.item[data.itemCount++] = EquipItem(2, any);
    data.item[data.itemCount++] = EquipItem(3, any);
    data.item[data.itemCount++] = EquipItem(4, any, {PvpUnlockOf(CHAR_PROFESSIONS)});
    data.item[data.itemCount++] = EquipItem(5, 0);  // nothing worn, no index: skipped
    // Of the four entries, slot 2 replaces a PvP piece and slot 4 fills an empty slot, so each
    // sends a 134. Slot 3 is held by an ordinary piece and slot 5 has no index, so neither sends
    // anything.
    ApplyWithChat([&] { TemplatesEquipmentApply(kTmAgent, &data); });
    const std::vector<std::string> sent = SentNow();
    ASSERT_EQ(SentIds(sent), (std::vector<uint32_t>{134, 134}));
    // The slots of the two requests.
    EXPECT_NE(sent[0].find(" 2 255"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(" 4 255"), std::string::npos) << sent[1];
}

TEST_F(TemplatesHelpers, EquipmentApplyRefusesWhileAWornPieceHasNoDetails) {
    // The template keeps the worn PvP piece (no index of its own), but the
    // server has sent only the piece's general record so far.
    SetPvpCharacter(true);
    Inventory();
    Send(350, {9u, 100u, 2u, 1u, 0u, 0u, 0u, uint32_t(ITEM_FLAG_PVP), 7u});  // no 352 yet
    Send(318, {kTmInv, 9u, kTmEquipBag, 2u});
    SentNow();
    // Guards the premise: if the item already had its details, the refusal below would not be
    // tested.
    ASSERT_FALSE(ItemCliIsDetailed(9));
    AccountTemplateDataEquip data{};
    // The item that could be sent stands before the one that cannot. An apply that sent while
    // walking the list would already have sent slot 4 before reaching slot 2, so all entries must
    // be looked at before the first send.
    data.item[data.itemCount++] = EquipItem(4, PvpItemOf(CHAR_PROFESSIONS));
    data.item[data.itemCount++] = EquipItem(2, 0);
    // The capture has to exist before the apply runs, or the refusal's log line would be missed.
    CLogCapture log;
    ApplyWithChat([&] { TemplatesEquipmentApply(kTmAgent, &data); });
    EXPECT_TRUE(SentNow().empty());  // not even the first, fitting item
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"no details"), std::u16string::npos);
}

TEST_F(TemplatesHelpers, CapturesAnAgentsBuild) {
    uint32_t paired = 0;
    // Takes the first skill flagged as a paired form whose partner is a valid id. The capture is
    // expected to save that partner in its place.
    for (uint32_t s = 1; s < SKILLS && !paired; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill < SKILLS)
            paired = s;
    }
    ASSERT_NE(paired, 0u) << "the skill table has a PvP version";
    const uint32_t counterpart = ConstSkillGetData(paired)->pairedSkill;
    // These are the skills as they should be saved, not as they stand on the bar: the paired form
    // becomes its counterpart, the sealed skill its base, and 9 stays itself.
    const std::vector<uint32_t> kept = {counterpart, TEMPLATES_SKILL_SEALED_BASE, 9};
    // A secondary profession that no kept skill or attribute belongs to.
    uint32_t unused = 1;
    for (; unused < CHAR_PROFESSIONS; ++unused) {
        bool used = unused == kTmPrimary;
        for (uint32_t s : kept)
            used = used || ConstSkillGetData(s)->profession == unused;
        if (!used)
            break;
    }
    ASSERT_LT(unused, CHAR_PROFESSIONS);
    // Thirteen ranked attributes (none of that profession): the first
    // twelve in id order are kept; an unranked one is left out.
    std::vector<uint32_t> ranked;
    for (uint32_t a = 0; a < CHAR_ATTRIBS && ranked.size() < 14; ++a)
        if (ConstAttribGetProfession(a) != unused)
            ranked.push_back(a);
    ASSERT_EQ(ranked.size(), 14u);
    // The ranks run from 1 to 12, and the thirteenth attribute (i = 12) starts again at 1. It is
    // one more than a template holds, which is what brings up the log line checked below.
    for (uint32_t i = 0; i < 13; ++i)
        SetAttrib(kTmAgent, ranked[i], 1 + i % 12);
    SetAttrib(kTmAgent, ranked[13], 0);
    // The agent really has this secondary, so a captured value of 0 can come just from the capture
    // clearing it.
    Professions(kTmAgent, kTmPrimary, unused, 0);
    Send(218, {kTmAgent, NetPeerWordArray({paired, 0u, TEMPLATES_SKILL_SEALED, 0u, 0u, 0u, 0u, 9u}),
               NetPeerWordArray({0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}), 1u});

    CLogCapture log;
    AccountTemplateDataSkill data{};
    TemplatesSkillDataFromAgent(kTmAgent, &data);
    EXPECT_TRUE(log.Contains(u"ranked attributes"));
    EXPECT_EQ(data.profPrimary, kTmPrimary);
    EXPECT_EQ(data.profSecondary, 0u) << "an unused secondary is cleared";
    ASSERT_EQ(data.attribCount, 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(data.attrib[i], ranked[i]);
        EXPECT_EQ(data.attribValue[i], 1 + i % 12);
    }
    // Empty slots stay where they are: the skills remain at positions 0, 2 and 7 and are not moved
    // together.
    EXPECT_EQ(std::vector<uint32_t>(data.skill, data.skill + 8),
              (std::vector<uint32_t>{counterpart, 0, TEMPLATES_SKILL_SEALED_BASE, 0, 0, 0, 0, 9}));

    // With an attribute of the secondary profession, the secondary stays.
    SetAttrib(kTmAgent, ranked[0], 0);
    // Two attributes are cleared, which leaves 11 of the 13, and the new one makes 12. With 13
    // ranked, the secondary's attribute could be the one cut off if its id came last, and the
    // secondary would look unused again.
    SetAttrib(kTmAgent, ranked[1], 0);
    SetAttrib(kTmAgent, AttribOf(unused), 4);
    // The same data is filled a second time without being cleared, so the capture has to replace
    // the earlier 0.
    TemplatesSkillDataFromAgent(kTmAgent, &data);
    EXPECT_EQ(data.profSecondary, unused);
}

}  // namespace
