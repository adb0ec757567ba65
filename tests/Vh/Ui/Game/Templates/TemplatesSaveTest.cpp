// The template save dialog on the frame harness over template files in a
// temporary user-data folder: typing moves the browser's selection (folders
// with a trailing backslash, "..", templates in any case), Save and Open
// follow the selection, a save writes the build under the folder shown and
// tells the chat; an equipment build waits for the server's answer, and the
// source leaving before it arrives leaves a notice and no Save. Beside it,
// the copy of the server's equipment record into a template record.
#include "Vh/Ui/Game/Templates/TemplatesSave.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Leads the words of messages 324 and 348 and of the equipment announcement in the tests below, so
// that all of them speak of the same thing.
constexpr uint32_t kTsInv = 70;

// Feeds a hand-made equipment record through the copy. Of its seven entries one is kept, two are
// costumes and four are bad, and the return value counts the bad ones alone.
TEST(TemplatesSave, EquipmentSpecLeavesOutCostumesAndBadEntries) {
    uint32_t spec[ITEM_EQUIP_SPEC_WORDS] = {};
    // Each row is one entry of seven words: slot, PvP item, number of upgrades, three upgrade ids
    // and colour. The last four rows each break a single rule, so each adds exactly one to the bad
    // count.
    const std::vector<std::vector<uint32_t>> entries = {
        {2, 5, 1, 9, 0, 0, 3},                      // kept, one upgrade
        {7, 6, 0, 0, 0, 0, 0},                      // costume: left out quietly
        {8, 6, 0, 0, 0, 0, 0},                      // costume
        {3, ITEM_PVP_ITEM_COUNT, 0, 0, 0, 0, 0},    // no such PvP item
        {4, 5, 4, 1, 1, 1, 0},                      // four upgrades
        {5, 5, 1, ITEM_PVP_UNLOCK_COUNT, 0, 0, 0},  // no such upgrade
        {6, 5, 0, 0, 0, 0, 1},                      // colour 1 is no dye
    };
    // Word 0 holds the number of entries and the entries follow without gaps, so entry e starts at
    // word 1 + 7 * e: entry 0 at 1, entry 2 at 15.
    spec[0] = uint32_t(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
        std::copy(entries[e].begin(), entries[e].end(), spec + 1 + 7 * e);
    AccountTemplateDataEquip data{};
    // Four bad entries are counted, those for slots 3, 4, 5 and 6. The costumes in slots 7 and 8
    // are dropped without being counted, which is why the result is not six.
    EXPECT_EQ(TemplatesSaveEquipFromSpec(spec, &data), 4u);
    ASSERT_EQ(data.itemCount, 1u);
    EXPECT_EQ(data.item[0].slot, 2u);
    EXPECT_EQ(data.item[0].pvpItemIndex, 5u);
    EXPECT_EQ(data.item[0].unlockCount, 1u);
    EXPECT_EQ(data.item[0].unlockId[0], 9u);
    EXPECT_EQ(data.item[0].color, 3u);
    // A count past the entries is held to them.
    spec[0] = 1000;
    // Without the limit, a count of 1000 would make the copy read 7000 words of entries from a
    // much shorter array. Only the bad count is checked this time, not what was kept.
    EXPECT_EQ(TemplatesSaveEquipFromSpec(spec, &data), 4u);

    // Success and a file error have texts of their own; a name error shares the general one.
    EXPECT_EQ(TemplatesSaveResultTextId(ACCOUNT_TEMPLATE_ERROR_NONE), TEMPLATES_SAVE_TEXT_DONE);
    EXPECT_EQ(TemplatesSaveResultTextId(ACCOUNT_TEMPLATE_ERROR_FILE),
              TEMPLATES_SAVE_TEXT_ERROR_FILE);
    EXPECT_EQ(TemplatesSaveResultTextId(ACCOUNT_TEMPLATE_ERROR_NAME),
              TEMPLATES_SAVE_TEXT_ERROR_OTHER);
}

// Wraps the save dialog's name box and browser. Type and Enter stand in for the keyboard, Select
// for a click in the browser, and Line and Stored give a test the chat line and the record on disk
// to compare with.
class TemplatesSaveFrame : public CTemplatesDialogFrame {
protected:
    void Make(uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL, uint32_t source = kTdAgent) {
        // The request starts zeroed, so here it holds no skill record and the build has to come
        // from the source agent.
        TemplatesSaveRequest request{};
        request.kind = kind;
        request.sourceAgentId = source;
        MakeDialog(TemplatesSaveProc, request, u"TempltSave");
    }
    void Select(uint32_t id, uint32_t isTemplate) {
        // This Select hides the one of the base class, so the call must name the base; the same
        // goes for Selection below.
        CTemplatesDialogFrame::Select(TEMPLATES_SAVE_CHILD_LIST, id, isTemplate);
    }
    TemplatesListSelection Selection() {
        return CTemplatesDialogFrame::Selection(TEMPLATES_SAVE_CHILD_LIST);
    }
    // As if typed: the box's text changes and it notifies (a set text alone
    // does not).
    void Type(const char16_t* text) {
        Run([&] { CtlEditSetText(FrameGetChild(m_dialog, TEMPLATES_SAVE_CHILD_NAME), text); });
        Notify(TEMPLATES_SAVE_CHILD_NAME, CTL_EDIT_NOTIFY_CHANGED, 0);
    }
    std::string Box() {
        // One more than the longest name, for the terminator.
        char16_t text[TEMPLATES_SAVE_NAME_CHARS + 1] = {};
        Run([&] {
            CtlEditGetText(FrameGetChild(m_dialog, TEMPLATES_SAVE_CHILD_NAME), text,
                           TEMPLATES_SAVE_NAME_CHARS + 1);
        });
        return Narrow(text);
    }
    void Enter() {
        // Sends only the key's notification. What it does depends on the selection and text left
        // by an earlier Type: it opens a folder or saves a template.
        Notify(TEMPLATES_SAVE_CHILD_NAME, CTL_EDIT_NOTIFY_ENTER, 0);
    }
    std::u16string Line(uint32_t storeError, uint32_t kind, const char16_t* fullName) {
        std::u16string line;
        Run([&] {
            const std::u16string kindName = TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, kind);
            // The text id comes from TemplatesSaveResultTextId, which has its own checks above, so
            // a test names the store's error and not a text.
            line = TextEncodeFormat(TemplatesSaveResultTextId(storeError),
                                    {TextCoded(TEXT_PARAM_CODED1, kindName.c_str()),
                                     TextStr(TEXT_PARAM_STR1, fullName)});
        });
        return line;
    }
    // The skill record stored under the name, read afresh from disk.
    AccountTemplateDataSkill Stored(const char16_t* fullName) {
        AccountTemplateDataSkill data{};
        Run([&] {
            // Unloading first drops the records held in memory, so the load that follows has to
            // read the files the dialog wrote.
            AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
            AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
        });
        // Looked up after the reload, so the id belongs to the records just read.
        const uint32_t id = IdOf(fullName);
        // An EXPECT, because GoogleTest's ASSERT macros need a function returning void. A missing
        // template therefore goes on, skips the read and returns a zeroed record.
        EXPECT_NE(id, 0u) << Narrow(fullName);
        Run([&] {
            uint32_t error = 0;
            if (id) {
                EXPECT_TRUE(AccountCliTemplateGetSkill(id, &data, &error));
            }
        });
        return data;
    }
};

TEST_F(TemplatesSaveFrame, TypingAFolderMovesTheSelectionAndEnterOpensIt) {
    Write("sub/x", TdSkills(kTdPrimary));
    Write("Fits", TdSkills(kTdPrimary));
    Make();
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off") << "no name yet";
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_OPEN), "hidden/on");

    const uint32_t sub = DirOf(u"sub");
    // The trailing backslash marks a folder, and case does not matter: "SUB\" finds "sub". A match
    // empties the box, since the selection now says what was typed.
    Type(u"SUB\\");
    EXPECT_EQ(Selection().id, sub);
    EXPECT_EQ(Selection().isTemplate, 0u);
    EXPECT_EQ(Box(), "");
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "hidden/off");
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_OPEN), "shown/on");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN);
    Enter();
    EXPECT_EQ(Path(TEMPLATES_SAVE_CHILD_LIST), "\\sub\\");

    // Typed inside "sub", ".." selects the parent entry: id 0 and not a template.
    Type(u"..");
    EXPECT_EQ(Selection().id, 0u);
    EXPECT_EQ(Selection().isTemplate, 0u);
    EXPECT_EQ(Box(), "");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN_PARENT);
    Enter();
    EXPECT_EQ(Path(TEMPLATES_SAVE_CHILD_LIST), "\\");

    // A folder that is not there changes nothing; the name stays.
    Type(u"nowhere\\");
    EXPECT_EQ(Box(), "nowhere\\");
    EXPECT_EQ(Path(TEMPLATES_SAVE_CHILD_LIST), "\\");
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(TemplatesSaveFrame, AnExistingNameInAnyCaseIsSelectedAndSavedOver) {
    Write("Fits", TdSkills(kTdOther));
    // A template of the same name in a subfolder checks that the match is made in the folder shown
    // and that the save leaves the other one alone.
    Write("sub/Fits", TdSkills(kTdOther));
    Make();
    Type(u"fITS");
    EXPECT_EQ(Selection().id, IdOf(u"Fits")) << "the one in this folder";
    EXPECT_EQ(Selection().isTemplate, 1u);
    EXPECT_EQ(Box(), "fITS") << "what was typed stays";
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/on");
    // A name has to match in full: "Fit" is only the start of "Fits", so the selection made before
    // is dropped.
    Type(u"Fit");
    EXPECT_EQ(Selection().id, 0u);
    Type(u"fITS");
    Enter();
    EXPECT_FALSE(Alive());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].first, CHAT_CHANNEL_SYSTEM);
    // The line repeats the name as typed, though the template saved over was stored as "Fits".
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NONE, 0, u"fITS"));
    // The character's build replaced the stored one; nothing was added.
    EXPECT_EQ(Stored(u"Fits").profPrimary, kTdPrimary);
    EXPECT_EQ(Stored(u"sub\\Fits").profPrimary, kTdOther);
    size_t files = 0;
    // The iterator does not go into subfolders, and the folder "sub" is no regular file and adds
    // 0. A separate "fITS.txt" beside "Fits.txt" would make the sum 2.
    for (const auto& entry : std::filesystem::directory_iterator(m_skills))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(TemplatesSaveFrame, FoldersHideSaveAndADoubleClickSavesOverAtOnce) {
    Write("sub/x", TdSkills(kTdOther));
    Write("Old", TdSkills(kTdOther));
    Make();
    // Puts text in the box first, so that the folder selected next has something to empty.
    Type(u"typed");
    Select(DirOf(u"sub"), 0);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "hidden/off");
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_OPEN), "shown/on");
    EXPECT_EQ(Box(), "") << "a folder empties the box";

    const uint32_t old = IdOf(u"Old");
    Select(old, 1);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/on");
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_OPEN), "hidden/on");
    // Selecting a template does the reverse of a folder: its name is put into the box.
    EXPECT_EQ(Box(), "Old");
    // The browser's own notice of a double click, with the item code made from id and kind of
    // entry. The dialog must save on it without a press of Save.
    Notify(TEMPLATES_SAVE_CHILD_LIST, TEMPLATES_LIST_NOTIFY_ACTIVATED,
           TemplatesListCode(old, true));
    EXPECT_FALSE(Alive());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NONE, 0, u"Old"));
    EXPECT_EQ(Stored(u"Old").profPrimary, kTdPrimary);
}

TEST_F(TemplatesSaveFrame, ARecordFromTheCodeDialogSavesWithoutAnAgent) {
    Write("sub/x", TdSkills(kTdPrimary));
    TemplatesSaveRequest request{};
    request.kind = ACCOUNT_TEMPLATE_TYPE_SKILL;
    // The source agent stays 0, so the record in the request is the only build there is to save.
    request.skill = TdSkills(kTdOther);
    MakeDialog(TemplatesSaveProc, request, u"TempltSaveSkill");
    Select(DirOf(u"sub"), 0);
    Press(TEMPLATES_SAVE_CHILD_OPEN);
    Type(u"From code");
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(Alive());
    // A skill record needs nothing from the server, so no message may have gone out.
    EXPECT_TRUE(SentIds().empty());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NONE, 0, u"sub\\From code"));
    // The character's own build has kTdPrimary; finding kTdOther shows that the record passed in
    // was saved.
    EXPECT_EQ(Stored(u"sub\\From code").profPrimary, kTdOther);
}

TEST_F(TemplatesSaveFrame, ANameTheStoreEmptiesIsReportedAndTheDialogCloses) {
    Make();
    // Three dots are not the ".." of the parent folder, so they count as a name and enable Save.
    // The store is the one to refuse them.
    Type(u"...");
    ASSERT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/on");
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(Alive());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NAME, 0, u"..."));
}

TEST_F(TemplatesSaveFrame, EquipmentWaitsForTheServersAnswer) {
    // Delivered before the dialog is made. An ASSERT inside the lambda leaves only the lambda, so
    // the test would still run on after a failure here.
    Run([&] { ASSERT_EQ(m_conn.Deliver(324, {kTsInv, 0u}), 1u); });
    Make(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{133}) << "the equipment is asked for";
    Type(u"Gear");
    // A name alone is not enough: Save stays off until the equipment has arrived as well.
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off");

    // An announcement whose equipment record the item client does not hold
    // (dropped meanwhile) is logged; the dialog keeps waiting.
    {
        // The inner block ends the log capture with this step.
        CLogCapture log;
        // Broadcast directly, without a message 348 before it, so the item client has no record to
        // go with the announcement.
        Run([&] {
            const uint32_t words[1] = {kTsInv};
            FrameBroadcastMsg(FRAME_MSG_GAME + ITEM_UI_EQUIP_SPEC,
                              reinterpret_cast<uintptr_t>(words), 0);
        });
        EXPECT_TRUE(log.Contains(u"waiting"));
        EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off");
    }
    // The answer: a costume piece and one PvP piece.
    Run([&] {
        // After the leading number comes the count, 2, then seven words for each piece: slot 7
        // with item 6, the costume, and slot 2 with item 5.
        ASSERT_EQ(m_conn.Deliver(
                      348, {kTsInv, 2u, 7u, 6u, 0u, 0u, 0u, 0u, 0u, 2u, 5u, 0u, 0u, 0u, 0u, 0u}),
                  1u);
    });
    Tick(16);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/on");
    HeroLeaves(kTdAgent);  // after the answer: the build can still be saved
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_NOTICE), "-");
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(Alive());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].second,
              Line(ACCOUNT_TEMPLATE_ERROR_NONE, ACCOUNT_TEMPLATE_TYPE_EQUIP, u"Gear"));
    Run([&] {
        uint32_t id = 0;
        // Starting from id 0 in the top folder gives the first template there, and "Gear" is the
        // one this test saved.
        ASSERT_TRUE(AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id));
        AccountTemplateDataEquip data{};
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateGetEquip(id, &data, &error));
        // Two pieces were delivered and one is stored: the costume was left out on the way into
        // the template.
        ASSERT_EQ(data.itemCount, 1u);
        EXPECT_EQ(data.item[0].slot, 2u);
        EXPECT_EQ(data.item[0].pvpItemIndex, 5u);
    });
}

TEST_F(TemplatesSaveFrame, TheSourceLeavingBeforeItsEquipmentArrivesLeavesANotice) {
    Run([&] { ASSERT_EQ(m_conn.Deliver(324, {kTsInv, 0u}), 1u); });
    Make(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    Type(u"Gear");
    // Another hero leaving must not disturb the dialog; only its own source counts.
    HeroLeaves(kTdOtherHero);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_NOTICE), "-");
    HeroLeaves(kTdAgent);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_NOTICE), "shown/on");
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off");
    // A late answer changes nothing.
    Run([&] { ASSERT_EQ(m_conn.Deliver(348, {kTsInv, 1u, 2u, 5u, 0u, 0u, 0u, 0u, 0u}), 1u); });
    Tick(16);
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off");
    // Pressing the disabled button shows that the dialog neither saves nor closes.
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(TemplatesSaveFrame, ABuildNoTemplateCanHoldIsNotSaved) {
    // Twelve ranked attributes (the server's): one more than a template holds.
    Run([&] {
        CharClient::CAttribTable& table = CharClient::CharCliGetContext()->attribs;
        // Created only if the agent has no entry yet, so the test does not depend on what the
        // frame has set up.
        if (!table.Exists(kTdAgent))
            table.Create(kTdAgent, 0, 0);
        for (uint32_t attrib = 0; attrib < ACCOUNT_TEMPLATE_ATTRIBS; ++attrib)
            table.ServerUpdateAttrib(kTdAgent, attrib, 1, 1);
    });
    // The capture has to begin before Make, as the dialog logs the misfit while it is being made.
    CLogCapture log;
    Make();
    EXPECT_TRUE(log.Contains(u"does not fit a template"));
    Type(u"Mine");
    // Save stays off although a name is typed, because there is no build to go with it.
    EXPECT_EQ(State(TEMPLATES_SAVE_CHILD_SAVE), "shown/off");
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(std::filesystem::exists(m_skills / "Mine.txt"));
    // The table belongs to the client's context and not to the dialog, so the agent's entry is
    // taken out again. The checks above are EXPECTs, so a failing one still gets here.
    Run([&] { CharClient::CharCliGetContext()->attribs.Remove(kTdAgent); });
}

}  // namespace
