// The template code dialog on the frame harness: a pasted code is checked
// against the dialog's kind and the controlled character (Apply, Save and
// Chat link follow), the controlled character's build is shown as its code
// with the ordinary skills and a proposed name, an agent's equipment waits
// for the server's answer, Apply sends the build's requests (or nothing
// once it stopped fitting), Save asks for the save dialog with the record
// and Chat link puts "[name;code]" into the chat input.
#include "Vh/Ui/Game/Templates/TemplatesCode.h"

#include "Engine/Controls/CtlEdit.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesSave.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Builds the template code dialog on the shared fixture and judges it by what it shows and what it
// sends. Make hands it a request with either a code or an agent whose build it has to encode;
// Type, Press and Notify then act as the player, and Box, Buttons and Pane read the outcome back.
// Broadcasts for the chat line and the save dialog end in two lists, server requests in the
// captured connection. Expected codes come from the encoders themselves, so the tests compare
// builds without spelling out the code format.
constexpr uint32_t kTcInv = 70;

// A skill of the table with a PvP version: {ordinary, PvP version}.
std::pair<uint32_t, uint32_t> TcPairedSkill() {
    // Skill 0 stands for an empty slot, so the search starts at 1.
    for (uint32_t s = 1; s < SKILLS; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        // The flagged row s is the PvP version and its pairedSkill the ordinary one, hence the
        // partner comes first in the returned pair. The bound keeps a partner outside the table
        // from being handed out as a skill.
        if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill < SKILLS)
            return {row->pairedSkill, s};
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a pair still has to
    // be returned.
    ADD_FAILURE() << "the skill table has a PvP version";
    return {0, 0};
}

// Copies the encoded text up to its terminator out of the temporary array, so that the result
// compares directly with the text of a box.
std::u16string TcSkillCode(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    return code.Ptr();
}

// Adds the character client, which takes the skill bar messages, and the recorders for the
// dialog's two outgoing broadcasts. Each test makes its own dialog, since the request decides what
// the dialog starts with.
class TemplatesCodeFrame : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        // The base goes first: it creates m_chat, which the handlers below are attached to.
        CTemplatesDialogFrame::SetUp();
        StringFiles().PutStrings({{TEMPLATES_CODE_TEXT_NAME_SKILL, u"My build"},
                                  {TEMPLATES_CODE_TEXT_NAME_EQUIP, u"My gear"}});
        Run([&] {
            CharCliInstall();  // the server's skill bars
            // The recorder takes ids counted from FRAME_MSG_GAME. GM_UI_CHAT_INSERT already
            // includes that base, so it is subtracted here, while TEMPLATES_UI_OPEN_SAVE is passed
            // as it stands.
            m_chat->Answer(GM_UI_CHAT_INSERT - FRAME_MSG_GAME, [this](uintptr_t p1) {
                m_inserted.emplace_back(reinterpret_cast<const char16_t*>(p1));
            });
            m_chat->Answer(TEMPLATES_UI_OPEN_SAVE, [this](uintptr_t p1) {
                // The record is copied, as the pointer belongs to the sender of the broadcast and
                // the tests look at it later.
                m_saves.push_back(*reinterpret_cast<const TemplatesSaveRequest*>(p1));
            });
        });
    }
    void TearDown() override {
        // The character client goes before the base resets the character context.
        Run([] { CharCliUninstall(); });
        CTemplatesDialogFrame::TearDown();
    }
    // A source of 0 makes the dialog start from the given code; an agent id makes it encode that
    // agent's build, and then code stays empty. A null name leaves the name box without text.
    void Make(uint32_t kind, uint32_t source, const std::u16string& code = u"",
              const char16_t* name = nullptr) {
        TemplatesCodeRequest request{source, kind, TArray<char16_t>(128), name};
        for (const char16_t c : code)
            request.code.Add(c);
        // The terminator is added by hand because the loop copies only the characters: "x" becomes
        // two elements, and an empty code still has one, so the array always holds a valid string.
        request.code.Add(0);
        MakeDialog(TemplatesCodeProc, request, u"TempltCode");
    }
    // As if typed: the box's text changes and it notifies.
    void Type(uint32_t box, const char16_t* text) {
        // Setting the text and notifying are separate steps; the dialog evaluates the box on the
        // notification, which Notify sends before it ticks a frame.
        Run([&] { CtlEditSetText(FrameGetChild(m_dialog, box), text); });
        Notify(box, CTL_EDIT_NOTIFY_CHANGED, 0);
    }
    std::u16string Box(uint32_t box) {
        // One buffer of the code's length serves both boxes, the name being the shorter text.
        char16_t text[TEMPLATES_CODE_CODE_CHARS + 1] = {};
        Run([&] {
            CtlEditGetText(FrameGetChild(m_dialog, box), text, TEMPLATES_CODE_CODE_CHARS + 1);
        });
        return text;
    }
    // Apply, Save, Chat link: "on" or "off" each.
    std::string Buttons() {
        // Keeps only the part of State behind the slash, so "shown/on" counts as "on" and
        // visibility is not compared. For a missing button State gives "-"; find then returns
        // npos, npos + 1 wraps to 0, and the whole "-" remains in the result.
        std::string out;
        for (const uint32_t code :
             {TEMPLATES_CODE_CHILD_APPLY, TEMPLATES_CODE_CHILD_SAVE, TEMPLATES_CODE_CHILD_LINK})
            out += (out.empty() ? "" : " ") + State(code).substr(State(code).find('/') + 1);
        return out;
    }
    // The summary's pane: "skill", "equip" or "none".
    std::string Pane() {
        std::string pane = "none";
        Run([&] {
            // The summary creates a child for the kind it displays, so the presence of that child
            // tells which build was accepted.
            const FrameId summary = FrameGetChild(m_dialog, TEMPLATES_CODE_CHILD_SUMMARY);
            if (FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_SKILL))
                pane = "skill";
            else if (FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_EQUIP))
                pane = "equip";
        });
        return pane;
    }

    std::vector<std::u16string> m_inserted;
    std::vector<TemplatesSaveRequest> m_saves;
};

// Needs no frames, as the link text is built from the record alone. Slot 0 holds a PvP version and
// slot 1 the sealed skill; both must be replaced by their base forms before encoding. The second
// call passes a record that is already ordinary and must leave it unchanged.
TEST(TemplatesCode, LinkTextCarriesTheOrdinarySkillsAndACutName) {
    const auto [ordinary, pvp] = TcPairedSkill();
    AccountTemplateDataSkill data = TdSkills(kTdPrimary);
    data.skill[0] = pvp;
    data.skill[1] = TEMPLATES_SKILL_SEALED;
    AccountTemplateDataSkill expected = TdSkills(kTdPrimary);
    expected.skill[0] = ordinary;
    expected.skill[1] = TEMPLATES_SKILL_SEALED_BASE;
    EXPECT_EQ(TemplatesCodeLinkText(u"Mine", data), u"[Mine;" + TcSkillCode(expected) + u"]");
    // Forty characters over the limit: exactly the first TEMPLATES_CODE_NAME_CHARS must survive,
    // with the code behind them uncut.
    const std::u16string longName(TEMPLATES_CODE_NAME_CHARS + 40, u'n');
    EXPECT_EQ(
        TemplatesCodeLinkText(longName.c_str(), expected),
        u"[" + longName.substr(0, TEMPLATES_CODE_NAME_CHARS) + u";" + TcSkillCode(expected) + u"]");
}

TEST_F(TemplatesCodeFrame, APastedCodeIsJudgedForTheKindAndTheCharacter) {
    AccountTemplateDataEquip equip{};
    equip.itemCount = 1;
    equip.item[0].slot = 2;
    equip.item[0].pvpItemIndex = 1;
    TArray<char16_t> equipCode;
    AccountTemplateEncodeEquip(equip, &equipCode);
    // The fixture gives the character profession kTdPrimary, so this build fits, whereas one for
    // kTdOther decodes but cannot be applied.
    const std::u16string fits = TcSkillCode(TdSkills(kTdPrimary));
    struct Case {
        const char* what;
        uint32_t kind;
        std::u16string code;
        const char16_t* name;
        const char* buttons;
        const char* pane;
    } cases[] = {
        {"a fitting skill code", ACCOUNT_TEMPLATE_TYPE_SKILL, fits, u"Mine", "on on on", "skill"},
        {"without a name: no link", ACCOUNT_TEMPLATE_TYPE_SKILL, fits, nullptr, "on on off",
         "skill"},
        {"another profession: saved and linked, not applied", ACCOUNT_TEMPLATE_TYPE_SKILL,
         TcSkillCode(TdSkills(kTdOther)), u"Theirs", "off on on", "skill"},
        {"a skill code in the equipment dialog", ACCOUNT_TEMPLATE_TYPE_EQUIP, fits, u"Mine",
         "off off off", "none"},
        {"an equipment code in the skill dialog", ACCOUNT_TEMPLATE_TYPE_SKILL, equipCode.Ptr(),
         u"Gear", "off off off", "none"},
        {"not a code", ACCOUNT_TEMPLATE_TYPE_SKILL, u"\u00e4!!", u"Junk", "off off off", "none"},
        {"no code at all", ACCOUNT_TEMPLATE_TYPE_SKILL, u"", nullptr, "off off off", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.kind, 0, c.code, c.name);
        // The box keeps the text as given even when the code is refused, so the player can correct
        // it.
        EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), c.code);
        EXPECT_EQ(Buttons(), c.buttons);
        EXPECT_EQ(Pane(), c.pane);
        // Every dialog is made under the same parent with the same child code, so the old one has
        // to go, and a frame has to pass, before the next case.
        Run([&] { FrameDestroy(m_dialog); });
        Tick(16);
    }

    // Editing: clearing the name disables only the link; a broken code
    // disables everything and empties the summary; mending it restores all.
    Make(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, fits, u"Mine");
    Type(TEMPLATES_CODE_CHILD_NAME, u"");
    EXPECT_EQ(Buttons(), "on on off");
    // The name is restored before the code is broken, so the three disabled buttons below follow
    // from the code alone.
    Type(TEMPLATES_CODE_CHILD_NAME, u"Again");
    Type(TEMPLATES_CODE_CHILD_CODE, u"x");
    EXPECT_EQ(Buttons(), "off off off");
    EXPECT_EQ(Pane(), "none");
    Type(TEMPLATES_CODE_CHILD_CODE, fits.c_str());
    EXPECT_EQ(Buttons(), "on on on");
    EXPECT_EQ(Pane(), "skill");
}

TEST_F(TemplatesCodeFrame, TheCharactersSkillsShowAsACodeOfOrdinarySkillsWithAProposedName) {
    const auto [ordinary, pvp] = TcPairedSkill();
    Run([&] {
        // The first array is the skill bar, with the PvP version in slot 0 and the sealed skill in
        // slot 2. The expected record fills the same slots, so a skill that moved would change the
        // code.
        ASSERT_EQ(m_conn.Deliver(
                      218, {kTdAgent,
                            NetPeerWordArray({pvp, 0u, TEMPLATES_SKILL_SEALED, 0u, 0u, 0u, 0u, 0u}),
                            NetPeerWordArray({0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}), 1u}),
                  1u);
    });
    Make(ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent);
    AccountTemplateDataSkill expected = TdSkills(kTdPrimary);
    expected.skill[0] = ordinary;
    expected.skill[2] = TEMPLATES_SKILL_SEALED_BASE;
    const std::u16string code = TcSkillCode(expected);
    EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), code);
    EXPECT_EQ(Pane(), "skill");
    // The code is there after the tick in Make, but the name is a text that is resolved
    // separately, so another frame passes before it is read.
    Tick(16);
    const std::u16string name = Box(TEMPLATES_CODE_CHILD_NAME);
    EXPECT_EQ(name, u"My build") << "the proposed name arrived";
    EXPECT_EQ(Buttons(), "on on on");

    Press(TEMPLATES_CODE_CHILD_LINK);
    // Comparing the whole list also proves that one press inserts one link.
    EXPECT_EQ(m_inserted, std::vector<std::u16string>{u"[" + name + u";" + code + u"]"});
    Press(TEMPLATES_CODE_CHILD_SAVE);
    ASSERT_EQ(m_saves.size(), 1u);
    EXPECT_EQ(m_saves[0].kind, ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(m_saves[0].sourceAgentId, 0u) << "the record travels, not the agent";
    EXPECT_EQ(TcSkillCode(m_saves[0].skill), code);
    EXPECT_TRUE(Alive()) << "neither closes the dialog";
}

TEST_F(TemplatesCodeFrame, AnAgentsEquipmentShowsOnlyOnceItArrives) {
    // Message 324 introduces kTcInv for the item client; the answer further down carries the same
    // number, which ties it to this character's request.
    Run([&] { ASSERT_EQ(m_conn.Deliver(324, {kTcInv, 0u}), 1u); });
    Make(ACCOUNT_TEMPLATE_TYPE_EQUIP, kTdAgent);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{133}) << "the equipment is asked for";
    EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), u"");
    EXPECT_EQ(Pane(), "none");
    EXPECT_EQ(Buttons(), "off off off");
    {
        CLogCapture log;
        // The notification comes while no equipment has arrived. The dialog must look for the data
        // itself, log that it is still waiting and leave the box empty.
        Run([&] {
            const uint32_t words[1] = {kTcInv};
            FrameBroadcastMsg(FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC,
                              reinterpret_cast<uintptr_t>(words), 0);
        });
        EXPECT_TRUE(log.Contains(u"waiting"));
        EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), u"");
    }
    // The answer: a costume piece (left out) and one PvP piece.
    Run([&] {
        // After kTcInv comes the count 2 and then seven words for each piece, starting with slot
        // and item index: slot 7 with index 6, and slot 2 with index 5. Slot 7 is the costume, so
        // one item with slot 2 and index 5 remains.
        ASSERT_EQ(m_conn.Deliver(
                      348, {kTcInv, 2u, 7u, 6u, 0u, 0u, 0u, 0u, 0u, 2u, 5u, 0u, 0u, 0u, 0u, 0u}),
                  1u);
    });
    Tick(16);
    AccountTemplateDataEquip expected{};
    expected.itemCount = 1;
    expected.item[0].slot = 2;
    expected.item[0].pvpItemIndex = 5;
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(expected, &code);
    EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), code.Ptr());
    EXPECT_EQ(Pane(), "equip") << "code and summary together";
    EXPECT_EQ(State(TEMPLATES_CODE_CHILD_SAVE), "shown/on");
}

TEST_F(TemplatesCodeFrame, ApplySendsTheBuildOrNothingOnceItStoppedFitting) {
    Make(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, TcSkillCode(TdSkills(kTdPrimary)), u"Mine");
    ASSERT_EQ(State(TEMPLATES_CODE_CHILD_APPLY), "shown/on");
    // The party's membership lock holds a record pending: no skill change
    // until it is released.
    auto lock = [&](uint32_t locked) {
        // The count is what the dialog checks and the broadcast is what makes it check again, so
        // both are needed, in this order.
        Run([&] {
            PartyClient::GetContext()->lockCount = locked;
            const uint32_t words[1] = {locked};
            FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_LOCK, reinterpret_cast<uintptr_t>(words),
                              0);
        });
        Tick(16);
    };
    lock(1);
    EXPECT_EQ(Buttons(), "off on on");
    lock(0);
    EXPECT_EQ(Buttons(), "on on on");
    Press(TEMPLATES_CODE_CHILD_APPLY);
    // Reading the sent ids also empties the list, so the check after the second press sees only
    // what that press sent.
    EXPECT_FALSE(SentIds().empty()) << "the skill bar request went out";
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());

    // The character changed profession since the buttons were evaluated.
    Run([&] {
        // The profession is set directly in the context without a broadcast. The Apply button
        // therefore stays enabled, and the press reaches the check made at the moment of applying.
        CharClient::CharCliGetContext()->professions.Set(kTdAgent, kTdOther, 0, 0);
        // The chat log is started just before the second press, so the enumeration below finds
        // only the line that press caused.
        ChatInitialize();
    });
    Press(TEMPLATES_CODE_CHILD_APPLY);
    EXPECT_TRUE(SentIds().empty());
    std::vector<uint32_t> channels;
    Run([&] {
        uint32_t position = 0, channel = 0;
        while (ChatLogEnum(&position, &channel, nullptr))
            channels.push_back(channel);
        ChatShutdown();
    });
    EXPECT_EQ(channels, std::vector<uint32_t>{CHAT_CHANNEL_SYSTEM}) << "the chat says why";
    EXPECT_EQ(State(TEMPLATES_CODE_CHILD_APPLY), "shown/off") << "evaluated again";
}

TEST_F(TemplatesCodeFrame, ABuildNoCodeCanHoldIsRefusedWithALogLine) {
    // Twelve ranked attributes: one more than a code holds.
    Run([&] {
        CharClient::CAttribTable& table = CharClient::CharCliGetContext()->attribs;
        // The agent needs an entry in the table before ranks can be written to it.
        if (!table.Exists(kTdAgent))
            table.Create(kTdAgent, 0, 0);
        for (uint32_t attrib = 0; attrib < ACCOUNT_TEMPLATE_ATTRIBS; ++attrib)
            table.ServerUpdateAttrib(kTdAgent, attrib, 1, 1);
    });
    // Capture starts before the dialog is made, because the build is encoded while the dialog is
    // being set up.
    CLogCapture log;
    Make(ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent);
    EXPECT_TRUE(log.Contains(u"does not fit a template code"));
    EXPECT_EQ(Box(TEMPLATES_CODE_CHILD_CODE), u"");
    EXPECT_EQ(Buttons(), "off off off");
    EXPECT_EQ(Pane(), "none");
}

TEST_F(TemplatesCodeFrame, TheLayoutStacksSummaryNameCodeAndButtons) {
    Make(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, TcSkillCode(TdSkills(kTdPrimary)), u"Mine");
    std::vector<std::array<float, 4>> rects;
    Run([&] {
        // Positions are current only after a layout pass, so it runs before the rectangles are
        // read.
        FrameLayoutPass();
        for (const uint32_t code :
             {TEMPLATES_CODE_CHILD_SUMMARY, TEMPLATES_CODE_CHILD_NAME, TEMPLATES_CODE_CHILD_CODE,
              TEMPLATES_CODE_CHILD_CLOSE, TEMPLATES_CODE_CHILD_NAME_LABEL}) {
            float frame[4], client[4], clip[4];
            FrameGetRects(FrameGetChild(m_dialog, code), frame, client, clip);
            // Each entry is left, bottom, right, top, in the order of the codes above: 0 to 3 are
            // the stacked rows, 4 is the label.
            rects.push_back({frame[0], frame[1], frame[2], frame[3]});
        }
    });
    ASSERT_EQ(rects.size(), 5u);
    // Top to bottom without overlap (y grows upwards): summary, name line,
    // code line, buttons.
    for (size_t i = 0; i + 1 < 4; ++i)
        EXPECT_LE(rects[i + 1][3], rects[i][1]) << i;
    // One unit of tolerance for rounding: with the box starting at 100, a label ending at 100.5
    // still passes.
    EXPECT_LT(rects[4][2], rects[1][0] + 1) << "the label left of its box";
    EXPECT_FLOAT_EQ(rects[1][2] - rects[1][0], TEMPLATES_CODE_BOX_WIDTH);
}

}  // namespace
