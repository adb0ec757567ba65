// The template summary's texts against the character and mission clients fed
// by the scripted peer: the profession lines with their warning colour, the
// order of the attribute ranks, the skills shown in PvP and sealed-deck
// missions, and the texts of a stored template that cannot be read. Then
// the summary frame on the frame harness with templates stored in a
// temporary user-data folder: its panes, name, error text and code button,
// and the panes' records.
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"

#include "Base/Os/UserData.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two groups of checks share a few helpers that turn coded text into plain strings, so expected
// lines are built with the same encoders as the real ones. The first group calls the text
// functions directly, with a controlled character of primary profession 2 and open secondary 3.
// The second creates the summary frame, sends it records or template ids, and reads its child
// frames back by child code. Frame work runs in closures passed to Run, and each frame test has
// its own user-data folder, which tear-down removes.
constexpr uint32_t kTsPlayer = 7;  // the controlled character: player 7, agent 5
constexpr uint32_t kTsAgent = 5;
constexpr uint32_t kTsPrimary = 2;
constexpr uint32_t kTsSecondary = 3;
// Neither the character's primary nor its open secondary, so lines about this profession are the
// ones expected in the warning colour.
constexpr uint32_t kTsOther = 5;

// Finds the lowest attribute id that belongs to the profession. When there is none, the failure is
// recorded without stopping the test, and 0 is returned so that the caller can go on.
uint32_t TsAttribOf(uint32_t profession) {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession)
            return a;
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}
// The search starts at 1 because index 0 stands for "no PvP item" in the records built below.
// CHAR_PROFESSIONS may be passed as well: it matches rows whose profession field holds that value,
// which are the items for any profession.
uint32_t TsPvpItemOf(uint32_t profession) {
    for (uint32_t i = 1; i < ITEM_PVP_ITEM_COUNT; ++i)
        if (ConstItemPvpGetItem(i)->profession == profession)
            return i;
    ADD_FAILURE() << "no PvP item of profession " << profession;
    return 0;
}

// Ranks are stored in the order given, and that order matters to the attribute text. {{a, 12}, {b,
// 9}} gives attrib[0] = a with value 12, attrib[1] = b with value 9, and a count of 2. The list
// must fit the record's arrays, as the count is not checked here.
AccountTemplateDataSkill TsSkillTemplate(uint32_t primary, uint32_t secondary,
                                         std::vector<std::pair<uint32_t, uint32_t>> ranks) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    for (auto [attrib, rank] : ranks) {
        data.attrib[data.attribCount] = attrib;
        // The count rises only with this second write, so the attribute and its rank land at the
        // same index.
        data.attribValue[data.attribCount++] = rank;
    }
    return data;
}

// The text functions return null for a line that is not to be shown; "(hidden)" lets such a case
// sit in the same table as real texts. A coded text id prints as its number, so id 4242 reads
// "4242".
std::string TsText(const char16_t* coded) {
    return coded ? CodedToText(coded) : "(hidden)";
}
std::string TsName(uint32_t profession) {
    return TsText(TextEncodeId(ConstCharGetProfessionName(profession)));
}
// A warned name is three coded pieces in a row: the opening colour tag, the name and the closing
// tag. The tags are encoded as literals here too, so the comparison does not depend on how
// CodedToText prints a literal.
std::string TsWarn(const std::string& inner) {
    const std::string open =
        TsText(TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"<c=@Warning>")}));
    const std::string close =
        TsText(TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"</c>")}));
    return open + " + " + inner + " + " + close;
}

// Gives the text functions a controlled character to judge templates against, without any frame.
class TemplatesSummary : public CCharCliFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());
        CCharCliFixture::SetUp();
        // The player id is set before the character is created and the summary message is
        // delivered, so that agent 5 is recognised as the player's own; the check on the
        // controlled agent below confirms it.
        m_mission.playerId = kTsPlayer;
        ASSERT_NE(CreateControlled(), nullptr);
        ASSERT_EQ(Deliver(89, {kTsPlayer, kTsAgent, 0u, 0u, CHAR_SUMMARY_FLAG_PVP, 0u,
                               std::u16string(u"Me")}),
                  1u);
        ASSERT_EQ(CharCliAgentGetControlled(), kTsAgent);
        CharClient::CharCliGetContext()->professions.Set(kTsAgent, kTsPrimary, 0, 0);
        // One bit per profession: 1 << 3 = 8 opens profession 3 only. The character has no current
        // secondary (0), so a template's secondary is judged by these bits.
        CharClient::CharCliGetContext()->professions.SetSecondaryBits(kTsAgent, 1u << kTsSecondary);
        m_mission.map = MISSION_MAP_OUTPOST;
    }
    void TearDown() override {
        // The professions were written straight into the client's context, so it is reset here to
        // keep them from reaching the next test.
        CharCliContextReset();
        CCharCliFixture::TearDown();
    }
};

// Two rules meet here: the secondary is named only when one of the ranks uses an attribute of it,
// and the warning colour appears only when there is a target that does not fit.
TEST_F(TemplatesSummary, SkillProfessionLineWarnsOnlyAgainstATarget) {
    const uint32_t secondaryAttrib = TsAttribOf(kTsSecondary);
    const uint32_t otherAttrib = TsAttribOf(kTsOther);
    const std::string two = std::to_string(TEMPLATES_SUMMARY_TEXT_TWO_PROFESSIONS);
    // A target of 0 means that no agent is given.
    struct Case {
        const char* what;
        uint32_t target;
        AccountTemplateDataSkill data;
        std::string line;
    };
    // In "unused secondary is hidden" the only rank, 8, lies in an attribute of the primary, so
    // profession 5 is neither named nor warned about. Moving that rank to an attribute of
    // profession 5 gives the two-profession text, with the warning on parameter 11 alone. A
    // primary of 0 or one past the table falls back to text id 3.
    const Case cases[] = {
        {"fits", kTsAgent, TsSkillTemplate(kTsPrimary, 0, {}), TsName(kTsPrimary)},
        {"another primary", kTsAgent, TsSkillTemplate(kTsOther, 0, {}), TsWarn(TsName(kTsOther))},
        {"another primary without a target", 0, TsSkillTemplate(kTsOther, 0, {}), TsName(kTsOther)},
        {"unused secondary is hidden", kTsAgent,
         TsSkillTemplate(kTsPrimary, kTsOther, {{TsAttribOf(kTsPrimary), 8}}), TsName(kTsPrimary)},
        {"open secondary", kTsAgent,
         TsSkillTemplate(kTsPrimary, kTsSecondary, {{secondaryAttrib, 8}}),
         two + "(10=[" + TsName(kTsPrimary) + "],11=[" + TsName(kTsSecondary) + "])"},
        {"secondary not open", kTsAgent, TsSkillTemplate(kTsPrimary, kTsOther, {{otherAttrib, 8}}),
         two + "(10=[" + TsName(kTsPrimary) + "],11=[" + TsWarn(TsName(kTsOther)) + "])"},
        {"no profession", kTsAgent, TsSkillTemplate(0, 0, {}), "3"},
        {"profession past the table", 0, TsSkillTemplate(CHAR_PROFESSIONS + 4, 0, {}), "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TsText(TemplatesSummarySkillProfessionText(c.target, &c.data)), c.line);
    }
}

// Differs from the skill line in the last case: with target 0 the equipment line is still judged,
// against the controlled character, so another profession's armour keeps its warning.
TEST_F(TemplatesSummary, EquipmentProfessionLineHiddenForAnyProfession) {
    struct Case {
        const char* what;
        uint32_t target, pvpItem;
        std::string line;
    };
    const Case cases[] = {
        {"armour for any profession", kTsAgent, TsPvpItemOf(CHAR_PROFESSIONS), "(hidden)"},
        {"own armour", kTsAgent, TsPvpItemOf(kTsPrimary), TsName(kTsPrimary)},
        {"another profession's armour", kTsAgent, TsPvpItemOf(kTsOther), TsWarn(TsName(kTsOther))},
        {"no target: judged against the controlled character", 0, TsPvpItemOf(kTsOther),
         TsWarn(TsName(kTsOther))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataEquip data{};
        // One item is enough to settle the line; the rest of the record stays zeroed and lies past
        // the count.
        data.itemCount = 1;
        data.item[0].slot = 2;
        data.item[0].pvpItemIndex = c.pvpItem;
        EXPECT_EQ(TsText(TemplatesSummaryEquipmentProfessionText(c.target, &data)), c.line);
    }
}

TEST(TemplatesSummaryText, AttributesNamedFromLowestRankEqualRanksLaterFirst) {
    const uint32_t a = 1;
    const uint32_t b = 2;
    const uint32_t c = 3;
    // Builds the printed form of one attribute, with the rank in parameter 1 and the name in
    // parameter 10.
    auto entry = [](uint32_t rank, uint32_t attrib) {
        return std::to_string(TEMPLATES_SUMMARY_TEXT_ATTRIB) + "(1=" + std::to_string(rank) +
               ",10=[" + TsText(TextEncodeId(ConstAttribGetNameTextId(attrib))) + "])";
    };
    // Ranks 12, 9, 12: 9, then the second 12, then the first 12.
    AccountTemplateDataSkill data = TsSkillTemplate(1, 0, {{a, 12}, {b, 9}, {c, 12}});
    // The lone 9 stands between both pairs of entries, so it is the separator as CodedToText
    // prints it and not a rank.
    EXPECT_EQ(TsText(TemplatesSummaryAttributeText(&data)),
              entry(9, b) + " + 9 + " + entry(12, c) + " + 9 + " + entry(12, a));

    // Attribute ids past the table (file data) are left out; none at all hides the text.
    data = TsSkillTemplate(1, 0, {{CHAR_ATTRIBS, 12}, {a, 5}});
    EXPECT_EQ(TsText(TemplatesSummaryAttributeText(&data)), entry(5, a));
    data = TsSkillTemplate(1, 0, {{CHAR_ATTRIBS + 3, 12}});
    EXPECT_EQ(TemplatesSummaryAttributeText(&data), nullptr);
    data.attribCount = 0;
    EXPECT_EQ(TemplatesSummaryAttributeText(&data), nullptr);
    data = TsSkillTemplate(1, 0, {{a, 5}});
    // Entry 0 is still a valid attribute, so some text must come back. Its wording is not
    // compared, because the zeroed entries after it are now within the count.
    data.attribCount = 200;  // a count past the record is clamped
    EXPECT_NE(TemplatesSummaryAttributeText(&data), nullptr);
}

TEST(TemplatesSummaryText, ShownSkillInPvpAndSealedDeckMissions) {
    // A skill with a PvP counterpart, from the game tables.
    uint32_t base = 0;
    for (uint32_t s = 1; s < SKILLS && !base; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        // The flag test keeps the search from stopping at a row that is itself the paired form.
        // The cases need the ordinary skill as base, since they expect it to turn into its pair
        // and the pair to stay as it is.
        if (row && row->pairedSkill < SKILLS && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
            base = s;
    }
    ASSERT_NE(base, 0u) << "no skill with a PvP version in the tables";
    const uint32_t pvp = ConstSkillGetData(base)->pairedSkill;
    struct Case {
        uint32_t skill;
        bool pvpMission, sealed;
        uint32_t shown;
    };
    // The two mission switches act on different skills: the PvP one swaps a skill for its pair,
    // the sealed one swaps only the sealed base skill. Skill 0, an empty slot, comes back as 0
    // with both switches on.
    const Case cases[] = {
        {base, false, false, base},
        {base, true, false, pvp},
        {pvp, true, false, pvp},  // already the PvP version
        {TEMPLATES_SKILL_SEALED_BASE, false, false, TEMPLATES_SKILL_SEALED_BASE},
        {TEMPLATES_SKILL_SEALED_BASE, true, true, TEMPLATES_SKILL_SEALED},
        {0, true, true, 0},
        {SKILLS + 5, true, true, SKILLS + 5},  // file data past the table stays unread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.skill << " pvp " << c.pvpMission << " sealed " << c.sealed);
        EXPECT_EQ(TemplatesSummaryShownSkill(c.skill, c.pvpMission, c.sealed), c.shown);
    }
}

TEST(TemplatesSummaryText, ReadErrorTexts) {
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_INVALID), 47349u);
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_FILE), 47351u);
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_NAME), 47350u);
    // An error code outside the known ones gets the same text as the name error.
    EXPECT_EQ(TemplatesSummaryErrorTextId(77), 47350u);
}

// ---------------------------------------------------------------------------
// The summary frame

namespace fs = std::filesystem;

// Widens byte by byte, which is right for ASCII text only; the temporary folder's path has to be
// ASCII.
std::u16string TsWide(const std::string& text) {
    return {text.begin(), text.end()};
}

// A skill that may stand in a stored template, with an attribute; with
// `pvp` one whose row names a PvP version.
uint32_t TsTemplateSkill(bool pvp, uint32_t other = 0) {
    for (uint32_t s = 1; s < SKILLS; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        // The row must carry its own id, be marked for templates and have an attribute inside the
        // table, because callers use that attribute in a record. `other` lets a caller rule out
        // one skill; its default 0 rules out nothing, as the search starts at 1.
        if (s == other || !row || row->id != s || row->templateByte != 1 ||
            row->attribute >= CHAR_ATTRIBS)
            continue;
        if (pvp && (row->pairedSkill >= SKILLS || (row->flags & CONST_SKILL_FLAG_PAIRED_FORM)))
            continue;
        return s;
    }
    ADD_FAILURE() << "no such skill in the tables";
    return 1;
}

// Owned copies of a template link message's fields, so they can be checked after the broadcast is
// over.
struct TsOpened {
    uint32_t kind;
    std::string code;
    std::string name;
};
// File-wide because the capture callback is registered with a null context; each test's set-up
// empties it.
std::vector<TsOpened> s_tsOpened;

// The callback is registered for broadcasts in general, so it has to pick out the link message
// itself. The message is reached through p1 and its texts are copied before returning.
void TsCaptureOpen(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId != GM_UI_CHAT_TEMPLATE_LINK || !p1)
        return;
    const auto* msg = reinterpret_cast<const GmChatTemplateLinkMsg*>(p1);
    s_tsOpened.push_back({msg->templateType, Narrow(msg->code.Ptr()), Narrow(msg->name)});
}

// Adds a stored-template folder, a local player and the broadcast capture to the frame harness.
// Helpers that touch frames go through Run, except Child, which is also called from inside such
// closures.
class TemplatesSummaryFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{8, u"%str1%"}, {59953, u"Code"}, {3, u"None"}});
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        std::string pattern = (fs::temp_directory_path() / "vhtsumXXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so it needs the string's own
        // buffer. A folder per test keeps stored templates from leaking between tests.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        s_tsOpened.clear();
        Run([&] {
            OsResetUserDataDir();
            OsSetUserDataDir(TsWide(m_root.string()).c_str());
            // Templates already loaded from an earlier folder would otherwise stay listed, so
            // every type is unloaded once the new folder is set.
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kTsPlayer, kTsAgent);
            m_player->mission.map = MISSION_MAP_OUTPOST;
            // The same professions as in the text tests, so the same warnings are expected here.
            CharClient::CharCliGetContext()->professions.Set(kTsAgent, kTsPrimary, 0, 0);
            CharClient::CharCliGetContext()->professions.SetSecondaryBits(kTsAgent,
                                                                          1u << kTsSecondary);
            FrameBroadcastRegister(TsCaptureOpen, nullptr);
        });
    }
    void TearDown() override {
        Run([&] {
            // m_summary is 0 if the test stopped before Make. The frame goes first, while the
            // player, the contexts and the model archive it may use still exist.
            if (m_summary && FrameIsValid(m_summary))
                FrameDestroy(m_summary);
            FrameBroadcastUnregister(TsCaptureOpen, nullptr);
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            // Undone here and not in the test that sets it, so that a failed assertion there
            // cannot leave the changed mission row behind for later tests.
            ConstMissionSetTestRow(kTsSealedMission, nullptr);
            MissionCliGetContext()->m_missionId = 0;
            CharCliContextReset();
            m_player.reset();
            OsResetUserDataDir();
        });
        Tick(0);
        CFrameHarness::TearDown();
        // Released only after the harness has come down, and the folder is deleted after that,
        // once the user-data path no longer points to it.
        m_archive.reset();
        fs::remove_all(m_root);
        CGameThread::Stop();
    }

    // Creates the summary without a parent and keeps its id in m_summary, which Send, Child and
    // Name work on, so a test calls this before any of them.
    FrameId Make(uint32_t styles) {
        Run([&] {
            m_summary = FrameCreate(0, styles, 77, TemplatesSummaryProc, 0, u"Summary");
            const float offset[2] = {100, 100}, size[2] = {400, 300};
            FrameSetRect(m_summary, offset, size);
        });
        return m_summary;
    }
    // Relies on Run finishing the closure before it returns: p1 often points to a test's local
    // record, and the tests read the children straight afterwards.
    void Send(uint32_t msg, uintptr_t p1) {
        Run([&] { FrameSendMsg(m_summary, msg, p1, 0); });
    }
    // Follows child codes down from the summary. Once a step finds nothing the result stays 0, so
    // asking for a text inside a pane that does not exist gives 0 and not some other frame.
    FrameId Child(std::initializer_list<uint32_t> path) {
        FrameId frame = m_summary;
        for (uint32_t code : path)
            frame = frame ? FrameGetChild(frame, code) : 0;
        return frame;
    }
    // Three outcomes are kept apart: "(none)" when the frame does not exist, an empty string when
    // it exists without text, and otherwise the printed text.
    std::string MlText(FrameId text) {
        if (!text)
            return "(none)";
        TArray<char16_t> coded;
        Run([&] {
            FrameSendMsg(text, CTLML_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        });
        return coded.Count() ? CodedToText(coded.Ptr()) : "";
    }
    // The name is a plain text control, whose query fills a std::u16string, while the multi-line
    // control in MlText fills a TArray. The pointer is passed untyped, so message and buffer type
    // must be kept paired.
    std::string Name() {
        const FrameId label = Child({TEMPLATES_SUMMARY_CHILD_NAME});
        if (!label)
            return "(none)";
        std::u16string coded;
        Run([&] {
            FrameSendMsg(label, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        });
        return CodedToText(coded.c_str());
    }
    static std::string LiteralText(const char16_t* text) {
        return CodedToText(TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)}));
    }
    // The skills the pane's images were given from now on, one line each.
    void WatchImages() {
        Run([&] {
            // Lays the logging class over each skill image of the pane. The pane must already
            // exist, so a record has to be sent first; the images' child codes are the slot
            // numbers.
            for (uint32_t slot = 0; slot < ACCOUNT_TEMPLATE_SKILLS; ++slot)
                FramePushClass(Child({TEMPLATES_SUMMARY_CHILD_SKILL, slot}), CFrameLog::ClassA(),
                               0);
            // Throws away what has been logged so far, so the next ImageSkills call reports only
            // later changes.
            CFrameLog::Take();
        });
    }
    // Reads the skill from the number after "p1=" in each logged set-skill message, so a line with
    // "p1=120" gives 120. Taking the log also empties it, so two calls never report the same
    // message.
    std::vector<uint32_t> ImageSkills() {
        std::vector<uint32_t> skills;
        Run([&] {
            for (const std::string& line : CFrameLog::Take({GM_CTL_SKILL_IMAGE_MSG_SET_SKILL}))
                skills.push_back(uint32_t(std::stoul(line.substr(line.find("p1=") + 3))));
        });
        return skills;
    }
    // Stores a skill template and returns its id, or 0 if it was not saved or not found. The
    // assertion inside the closure leaves only the closure, so callers that need the id should
    // check for 0.
    uint32_t Save(const char16_t* name, const AccountTemplateDataSkill& data) {
        uint32_t id = 0;
        Run([&] {
            AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
            uint32_t error = 0;
            ASSERT_TRUE(
                AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, data, &error));
            // The full name is used as the folder prefix to list by, and the exact comparison then
            // picks the template itself. `next` is both the place to continue from and the id
            // found.
            for (uint32_t next = 0;
                 AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, name, &next);)
                if (std::u16string(AccountCliTemplateGetFullName(next)) == name)
                    id = next;
        });
        return id;
    }
    // Where the store keeps a skill template on disk. The backslash in a stored name is a folder
    // level here, so "sub\\Build 9" lies at sub/Build 9.txt.
    fs::path SkillFile(const std::string& name) {
        return m_root / "Templates" / "Skills" / (name + ".txt");
    }

    static constexpr uint32_t kTsSealedMission = 796;
    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmPlayerFake> m_player;
    fs::path m_root;
    FrameId m_summary = 0;
};

TEST_F(TemplatesSummaryFrame, SkillRecordFillsThePaneAgainstTheTarget) {
    const uint32_t skill = TsTemplateSkill(false);
    const uint32_t attrib = ConstSkillGetData(skill)->attribute;
    // Profession 5 is not the target's primary, so the profession line must warn; the single rank
    // of 11 is looked for in the attribute text below.
    AccountTemplateDataSkill data = TsSkillTemplate(kTsOther, 0, {{attrib, 11}});
    // Only slot 2 holds a skill. That is why image 2 is expected to have a tooltip and image 3, an
    // empty slot, none.
    data.skill[2] = skill;
    Make(0);
    Send(TEMPLATES_SUMMARY_MSG_SET_TARGET, kTsAgent);
    Send(TEMPLATES_SUMMARY_MSG_SET_SKILL, reinterpret_cast<uintptr_t>(&data));
    ASSERT_NE(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 0u);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_EQUIP}), 0u);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_CODE_BUTTON}), 0u) << "no code-button style";
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_ERROR}), 0u);
    EXPECT_EQ(Name(), "(none)") << "a record without a name";
    EXPECT_EQ(MlText(Child({TEMPLATES_SUMMARY_CHILD_SKILL, TEMPLATES_SKILL_PANE_CHILD_PROFESSION})),
              TsWarn(TsName(kTsOther)));
    const FrameId attribs =
        Child({TEMPLATES_SUMMARY_CHILD_SKILL, TEMPLATES_SKILL_PANE_CHILD_ATTRIBS});
    Run([&] { EXPECT_TRUE(FrameIsShown(attribs)); });
    EXPECT_NE(MlText(attribs).find("(1=11,"), std::string::npos) << MlText(attribs);
    Run([&] {
        EXPECT_TRUE(FrameHasTip(FrameGetChild(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 2)));
        EXPECT_FALSE(FrameHasTip(FrameGetChild(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 3)));
    });

    // Without a target nothing is marked; the pane stays the same frame.
    const FrameId pane = Child({TEMPLATES_SUMMARY_CHILD_SKILL});
    // Changing the target alone must redo the texts inside the existing pane, without the record
    // being sent again.
    Send(TEMPLATES_SUMMARY_MSG_SET_TARGET, 0);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), pane);
    EXPECT_EQ(MlText(Child({TEMPLATES_SUMMARY_CHILD_SKILL, TEMPLATES_SKILL_PANE_CHILD_PROFESSION})),
              TsName(kTsOther));

    // No attributes: the attribute text is hidden. A literal name shows from the
    // next refresh; a coded title replaces it.
    data = TsSkillTemplate(kTsPrimary, 0, {});
    Send(TEMPLATES_SUMMARY_MSG_SET_NAME, reinterpret_cast<uintptr_t>(u"Mine"));
    Send(TEMPLATES_SUMMARY_MSG_SET_SKILL, reinterpret_cast<uintptr_t>(&data));
    Run([&] { EXPECT_FALSE(FrameIsShown(attribs)); });
    EXPECT_EQ(Name(), LiteralText(u"Mine"));
    Send(TEMPLATES_SUMMARY_MSG_SET_TITLE, reinterpret_cast<uintptr_t>(TextEncodeId(4242)));
    EXPECT_EQ(Name(), "4242");
    // A null title uncovers the literal name again, so the summary has to keep the name while a
    // title hides it.
    Send(TEMPLATES_SUMMARY_MSG_SET_TITLE, 0);
    EXPECT_EQ(Name(), LiteralText(u"Mine"));
}

TEST_F(TemplatesSummaryFrame, SameRecordIsNotShownAgainAndMissionsPickTheShownSkills) {
    const uint32_t base = TsTemplateSkill(true);
    const uint32_t pvp = ConstSkillGetData(base)->pairedSkill;
    AccountTemplateDataSkill data = TsSkillTemplate(kTsPrimary, 0, {});
    data.skill[0] = base;
    data.skill[1] = TEMPLATES_SKILL_SEALED_BASE;
    Make(0);
    Send(TEMPLATES_SUMMARY_MSG_SET_SKILL, reinterpret_cast<uintptr_t>(&data));
    // Comes after the first record, because only then are there images to watch.
    WatchImages();

    // A PvP sealed-deck mission now: the same record again changes nothing.
    ASSERT_NE(ConstMissionGetClientData(kTsSealedMission), nullptr);
    ConstMission row = *ConstMissionGetClientData(kTsSealedMission);
    // Only the PvP flag is added, to a copy of the row; the sealed-deck side comes from the
    // mission itself.
    row.flags |= TEMPLATES_SUMMARY_MISSION_FLAG_PVP;
    Run([&] {
        ConstMissionSetTestRow(kTsSealedMission, &row);
        // The player fake and the mission client each hold a mission id, and both are set so that
        // they name the same mission.
        m_player->mission.missionId = kTsSealedMission;
        MissionCliGetContext()->m_missionId = kTsSealedMission;
    });
    Send(TEMPLATES_SUMMARY_MSG_SET_SKILL, reinterpret_cast<uintptr_t>(&data));
    // The mission has changed but the record has not. The comparison is on the record alone, so a
    // change of mission by itself does not rebuild the pane.
    EXPECT_TRUE(ImageSkills().empty()) << "the same record rebuilt the pane";

    // Another record is shown with the mission's versions.
    data.skill[7] = base;
    Send(TEMPLATES_SUMMARY_MSG_SET_SKILL, reinterpret_cast<uintptr_t>(&data));
    // Each of the eight slots gets one message, empty ones included. Slot 0 turns into the PvP
    // version, slot 1 into the sealed skill, slots 2 to 6 are 0, and slot 7, the only change to
    // the record, also gets the PvP version.
    EXPECT_EQ(ImageSkills(),
              (std::vector<uint32_t>{pvp, TEMPLATES_SKILL_SEALED, 0, 0, 0, 0, 0, pvp}));
}

TEST_F(TemplatesSummaryFrame, StoredTemplateWithCodeButtonAndItsErrors) {
    AccountTemplateDataSkill data = TsSkillTemplate(kTsPrimary, 0, {});
    data.skill[0] = TsTemplateSkill(false);
    // The backslash puts the template in a folder named "sub"; the summary and the code dialog are
    // expected to show only "Build 9".
    const uint32_t id = Save(u"sub\\Build 9", data);
    ASSERT_NE(id, 0u);
    Make(TEMPLATES_SUMMARY_STYLE_CODE_BUTTON);
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, id);
    ASSERT_NE(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 0u);
    EXPECT_EQ(Name(), LiteralText(u"Build 9")) << "the part after the folder";
    const FrameId button = Child({TEMPLATES_SUMMARY_CHILD_CODE_BUTTON});
    ASSERT_NE(button, 0u);

    // The code button opens the code dialog with the shown record's code.
    Tick(16);
    Run([&] { CtlBtnPress(button); });
    Tick(16);
    ASSERT_EQ(s_tsOpened.size(), 1u);
    TArray<char16_t> code;
    // The expected code is encoded from the original record, so a match also shows that the record
    // survived being saved and read back.
    AccountTemplateEncodeSkill(data, &code);
    EXPECT_EQ(s_tsOpened[0].kind, ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(s_tsOpened[0].code, Narrow(code.Ptr()));
    EXPECT_EQ(s_tsOpened[0].name, "Build 9");

    // Saved over (0x10000005): read again; a file that went bad shows the error text.
    std::ofstream(SkillFile("sub/Build 9"), std::ios::trunc) << "!!";
    // Unloading first makes the following load list the folder afresh. The id is looked up again
    // afterwards, as it need not be the one Save returned.
    Run([&] { AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL); });
    Run([&] { AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL); });
    uint32_t bad = 0;
    Run([&] {
        ASSERT_TRUE(AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\", &bad));
    });
    // Clearing first makes the next message a real change even if the reloaded template has the id
    // already on show.
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, 0);
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, bad);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 0u);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_CODE_BUTTON}), 0u);
    EXPECT_EQ(MlText(Child({TEMPLATES_SUMMARY_CHILD_ERROR})),
              std::to_string(TEMPLATES_SUMMARY_TEXT_ERROR_DATA));
    EXPECT_EQ(Name(), LiteralText(u"Build 9")) << "the name stays with the error";

    fs::remove(SkillFile("sub/Build 9"));
    // The file is gone but the store still lists the id. The broadcast makes the summary read it
    // again, and the error moves from unreadable data to a missing file.
    Run([&] { FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED, bad, 0); });
    EXPECT_EQ(MlText(Child({TEMPLATES_SUMMARY_CHILD_ERROR})),
              std::to_string(TEMPLATES_SUMMARY_TEXT_ERROR_FILE));

    // Id 0 removes the pane, the button and the error text.
    const uint32_t good = Save(u"Other", data);
    // Goes straight from an error to a readable template: the pane and button come back and the
    // error text has to go.
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, good);
    EXPECT_NE(Child({TEMPLATES_SUMMARY_CHILD_CODE_BUTTON}), 0u);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_ERROR}), 0u);
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, 0);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 0u);
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_CODE_BUTTON}), 0u);
    EXPECT_EQ(Name(), "(none)");

    // A template the store no longer knows shows the error text, not an assertion.
    Send(TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, good);
    Run([&] {
        uint32_t error = 0;
        // The template is deleted before the broadcast, so the summary looks up an id that is no
        // longer known and falls back to the general error text.
        ASSERT_TRUE(AccountCliTemplateDelete(good, &error));
        FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED, good, 0);
    });
    EXPECT_EQ(Child({TEMPLATES_SUMMARY_CHILD_SKILL}), 0u);
    EXPECT_EQ(MlText(Child({TEMPLATES_SUMMARY_CHILD_ERROR})),
              std::to_string(TEMPLATES_SUMMARY_TEXT_ERROR_OTHER));
}

TEST_F(TemplatesSummaryFrame, EquipmentPaneShowsPvpItemsAndUpgrades) {
    AccountTemplateDataEquip data{};
    data.itemCount = 4;
    // Each record gives the slot, the PvP item index, the number of upgrades and their ids. Item 3
    // names three upgrades, the last being ITEM_PVP_UNLOCK_COUNT, one past the highest valid id.
    data.item[0] = {2, TsPvpItemOf(CHAR_PROFESSIONS), 2, {3, 4, 0}, 5};
    data.item[1] = {7, TsPvpItemOf(CHAR_PROFESSIONS), 0, {}, 0};  // costume: not shown
    data.item[2] = {3, 0, 1, {6, 0, 0}, 0};                       // no PvP index
    data.item[3] = {4, TsPvpItemOf(CHAR_PROFESSIONS), 3, {1, 2, ITEM_PVP_UNLOCK_COUNT}, 0};
    Make(TEMPLATES_SUMMARY_STYLE_TIP);
    Send(TEMPLATES_SUMMARY_MSG_SET_EQUIP, reinterpret_cast<uintptr_t>(&data));
    ASSERT_NE(Child({TEMPLATES_SUMMARY_CHILD_EQUIP}), 0u);
    // Frames are queried on the game thread, so the answer is carried out of the closure in a
    // local.
    auto shown = [&](uint32_t code) {
        bool is = false;
        Run([&] { is = FrameIsShown(Child({TEMPLATES_SUMMARY_CHILD_EQUIP, code})); });
        return is;
    };
    std::string groups;
    for (uint32_t r = 0; r < ACCOUNT_TEMPLATE_ITEMS; ++r) {
        groups += shown(TEMPLATES_EQUIP_PANE_CHILD_ITEM + r) ? "I" : "-";
        for (uint32_t u = 0; u < ACCOUNT_TEMPLATE_UNLOCKS; ++u)
            groups += shown(TemplatesEquipPaneUpgradeChild(r, u)) ? "u" : ".";
        groups += " ";
    }
    EXPECT_EQ(groups, "Iuu. -... -... Iuu. -... -... -... ")
        << "an upgrade past the table is hidden with its group's others shown";
    EXPECT_FALSE(shown(TEMPLATES_EQUIP_PANE_CHILD_PROFESSION)) << "armour for any profession";

    // In a tooltip: mouse-transparent, at least 400 units wide, as high as its stack.
    Tick(16);
    Run([&] {
        FrameLayoutPass();
        float size[2] = {0, 0};
        const float available[2] = {600, 0};
        FrameCalcSize(m_summary, available, size);
        EXPECT_EQ(size[0], TEMPLATES_SUMMARY_TIP_EQUIP_WIDTH);
        EXPECT_EQ(size[1], 2 + TEMPLATES_SUMMARY_ITEM_WIDTH * 3);
        // The tip style was given to the summary only, so finding it on the pane shows that it is
        // passed down.
        EXPECT_EQ(
            FrameTestStyles(Child({TEMPLATES_SUMMARY_CHILD_EQUIP}), TEMPLATES_PANE_STYLE_IN_TIP),
            TEMPLATES_PANE_STYLE_IN_TIP);
    });
}

}  // namespace
