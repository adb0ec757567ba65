// The template load dialog on the frame harness over template files in a
// temporary user-data folder, with the game connection captured: the buttons
// follow the browser's selection (Open for folders, Load only for templates
// that fit), a double click loads, the target leaving disables Load for
// good, and a load applies the template, tells the chat and closes the
// dialog.
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"

#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ties the shared dialog fixture to the load dialog by filling in its procedure and the child code
// of its browser, so the tests name only ids and notifications.
class TemplatesLoadFrame : public CTemplatesDialogFrame {
protected:
    void Make(uint32_t target = kTdAgent) {
        const TemplatesLoadRequest request{ACCOUNT_TEMPLATE_TYPE_SKILL, target};
        MakeDialog(TemplatesLoadProc, request, u"TempltLoadSkill");
    }
    // The base class is named in the call because this method hides the base method of the same
    // name.
    void Select(uint32_t id, uint32_t isTemplate) {
        CTemplatesDialogFrame::Select(TEMPLATES_LOAD_CHILD_LIST, id, isTemplate);
    }
    void Notify(uint32_t notifyId, uintptr_t data) {
        CTemplatesDialogFrame::Notify(TEMPLATES_LOAD_CHILD_LIST, notifyId, data);
    }
    bool LoadHasTip() {
        bool tip = false;
        Run([&] { tip = FrameHasTip(FrameGetChild(m_dialog, TEMPLATES_LOAD_CHILD_LOAD)); });
        return tip;
    }
    // The chat line a load writes for a store error.
    std::u16string Line(uint32_t storeError, uint32_t target, const char16_t* name) {
        // Builds the expected line in the same encoded form the chat receives, with the target's
        // name, the kind and the template's name as parameters. The two coded names stay in local
        // strings because the parameters are made from their character pointers.
        std::u16string line;
        Run([&] {
            const std::u16string who = CharCliAgentGetName(target);
            const std::u16string kind =
                TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, ACCOUNT_TEMPLATE_TYPE_SKILL);
            line = TextEncodeFormat(
                TemplatesLoadResultTextId(storeError),
                {TextCoded(TEXT_PARAM_CODED1, who.c_str()),
                 TextCoded(TEXT_PARAM_CODED1 + 1, kind.c_str()), TextStr(TEXT_PARAM_STR1, name)});
        });
        return line;
    }
};

TEST_F(TemplatesLoadFrame, FoldersShowOnlyOpenAndTemplatesLoadWhenTheyFit) {
    Write("sub/x", TdSkills(kTdPrimary));
    Write("Fits", TdSkills(kTdPrimary));
    Write("Other", TdSkills(kTdOther));
    Make();
    // Nothing selected: Load shows, disabled, without an explanation.
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "hidden/on");
    EXPECT_FALSE(LoadHasTip());

    Select(DirOf(u"sub"), 0);
    // Load is hidden as well as disabled for a folder, and Open takes its place. Open is merely
    // hidden when it does not apply; it stays enabled throughout this test.
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "hidden/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "shown/on");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN);
    // Goes into "sub" first, because ".." can be selected only below the root. The second press
    // returns to the root, where "Other" and "Fits" are listed.
    Press(TEMPLATES_LOAD_CHILD_OPEN);
    Select(0, 0);  // ".."
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "shown/on");
    EXPECT_EQ(OpenText(), TEMPLATES_LOAD_TEXT_OPEN_PARENT);
    Press(TEMPLATES_LOAD_CHILD_OPEN);

    // Another primary profession: disabled, with the explanation as tooltip.
    Select(IdOf(u"Other"), 1);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_OPEN), "hidden/on");
    EXPECT_TRUE(LoadHasTip());
    // A double click on it does nothing.
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Other"), true));
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());

    Select(IdOf(u"Fits"), 1);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    EXPECT_FALSE(LoadHasTip());
    // Outside an outpost: disabled, the location's line as tooltip.
    m_player->mission.map = MISSION_MAP_GAME;
    // Changing the map in the player fake tells the dialog nothing by itself; the broadcast makes
    // it look at the location again. The map must therefore be set before the message is sent.
    Run([&] {
        const uint32_t locked = 1;
        FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_LOCK, reinterpret_cast<uintptr_t>(&locked), 0);
    });
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_TRUE(LoadHasTip());
}

TEST_F(TemplatesLoadFrame, ADoubleClickLoadsOntoTheTargetTellsTheChatAndCloses) {
    Write("Fits", TdSkills(kTdPrimary));
    Make();
    Select(IdOf(u"Fits"), 1);
    // The code sent is that of the selected template, as it would be after a real double click.
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Fits"), true));
    EXPECT_FALSE(Alive());
    EXPECT_FALSE(SentIds().empty()) << "the apply's requests reach the peer";
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].first, CHAT_CHANNEL_SYSTEM);
    // Success has a chat line of its own, chosen by the "no error" value, so the line is compared
    // in full with its names.
    EXPECT_EQ(m_lines[0].second, Line(ACCOUNT_TEMPLATE_ERROR_NONE, kTdAgent, u"Fits"));
}

TEST(TemplatesLoad, StoreErrorsNameTheirChatLine) {
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_NONE), TEMPLATES_LOAD_TEXT_DONE);
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_INVALID),
              TEMPLATES_LOAD_TEXT_ERROR_DATA);
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_FILE),
              TEMPLATES_LOAD_TEXT_ERROR_FILE);
    // A name error has no line of its own and gets the general one.
    EXPECT_EQ(TemplatesLoadResultTextId(ACCOUNT_TEMPLATE_ERROR_NAME),
              TEMPLATES_LOAD_TEXT_ERROR_OTHER);
}

TEST_F(TemplatesLoadFrame, ATemplateDeletedElsewhereLeavesNothingToLoad) {
    Write("Fits", TdSkills(kTdPrimary));
    // A second fitting template stays in the list, so the check below also shows that the
    // selection does not jump to a neighbour.
    Write("Other", TdSkills(kTdPrimary));
    Make();
    const uint32_t fits = IdOf(u"Fits");
    Select(fits, 1);
    ASSERT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    Run([&] {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateDelete(fits, &error));
    });
    Tick(16);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    Press(TEMPLATES_LOAD_CHILD_LOAD);
    // Sends the code of the template that no longer exists. Neither the press nor this late
    // activation may reach the chat or the connection.
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(fits, true));
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(TemplatesLoadFrame, TheTargetHeroLeavingDisablesLoadForGood) {
    Write("Fits", TdSkills(kTdPrimary));
    Make(kTdHero);
    Select(IdOf(u"Fits"), 1);
    ASSERT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    // Another hero leaves first, to show that the dialog compares the leaving hero with its own
    // target before it reacts.
    HeroLeaves(kTdOtherHero);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/on");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_NOTICE), "-");

    HeroLeaves(kTdHero);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_NOTICE), "shown/on");
    // Selecting again, or a press, changes nothing.
    Select(IdOf(u"Fits"), 1);
    // The press and the activation are both tried, since each is a separate way to start a load
    // and both must stay shut once the target has gone.
    Press(TEMPLATES_LOAD_CHILD_LOAD);
    Notify(TEMPLATES_LIST_NOTIFY_ACTIVATED, TemplatesListCode(IdOf(u"Fits"), true));
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(m_lines.empty());
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(TemplatesLoadFrame, ABadRequestIsLoggedAndLoadsNothing) {
    Write("Fits", TdSkills(kTdPrimary));
    CLogCapture log;
    Run([&] {
        // The number of kinds is one past the last valid kind, the smallest value that must be
        // refused.
        const TemplatesLoadRequest bad{ACCOUNT_TEMPLATE_TYPES, kTdAgent};
        // The cast gives both list elements the same pointer type, which the loop needs. The
        // fixture keeps only the frame made last, so the state checked at the end is that of the
        // dialog with the null request.
        for (const TemplatesLoadRequest* request :
             {&bad, static_cast<const TemplatesLoadRequest*>(nullptr)})
            m_dialog = FrameCreate(m_parent, 0, 50, TemplatesLoadProc,
                                   reinterpret_cast<uintptr_t>(request), u"TempltLoadSkill");
    });
    Tick(16);
    size_t refused = 0;
    // Adds one for each line that contains the dialog's message, so unrelated log lines do not
    // disturb the count: two requests, two refusals.
    for (const std::u16string& line : log.DrainText())
        refused += line.find(u"Templates: load dialog") != std::u16string::npos;
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(State(TEMPLATES_LOAD_CHILD_LOAD), "shown/off");
}

}  // namespace
