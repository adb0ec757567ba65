// The template manage dialog on the frame harness over template files in a
// temporary user-data folder: the page of the asked kind, the buttons by
// the browser's selection, Delete at once (the entry leaving every open
// browser of the kind), and the rename panel (its button only with a name, a
// taken name refused and reported, both templates kept).
#include "Vh/Ui/Game/Templates/TemplatesManage.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Helpers named Page act on the page of one kind, by default the skill page, and those named Panel
// act on the rename panel inside that page. Pages, Page and Panel only look frames up and leave
// the thread to the caller; the others enter Run themselves and hand back plain values a test can
// compare outside it.
class TemplatesManageFrame : public CTemplatesDialogFrame {
protected:
    void Make(uint32_t kind) {
        // The request carries nothing but the kind, and a value that names no page is allowed: 2
        // ends up on page 0, as the first test checks.
        const TemplatesManageRequest request{kind};
        MakeDialog(TemplatesManageProc, request, u"TempltManage");
    }
    // On the game thread (inside Run).
    FrameId Pages() const {
        return FrameGetChild(m_dialog, TEMPLATES_MANAGE_CHILD_PAGES);
    }
    FrameId Page(uint32_t kind = ACCOUNT_TEMPLATE_TYPE_SKILL) const {
        // Looked up afresh on each call, with the kind serving as the page's code, so no helper
        // keeps the frame of a dialog that has been closed.
        return CtlPageGetPageFrame(Pages(), kind);
    }
    FrameId Panel() const {
        // The rename panel hangs under the page and not under the dialog. The result is 0 while no
        // panel is open, which is what HasPanel tests.
        return FrameGetChild(Page(), TEMPLATES_MANAGE_CHILD_PANEL);
    }
    uint32_t Current() {
        uint32_t current = 0;
        // The local is captured by reference, so Run has to finish the lambda before it returns;
        // the other helpers here that hand back a value rely on the same.
        Run([&] { current = CtlPageGetCurrent(Pages()); });
        return current;
    }
    bool HasPanel() {
        bool has = false;
        Run([&] { has = Panel() != 0; });
        return has;
    }
    // The state of a page's child ("-" when missing).
    std::string PageState(uint32_t code) {
        // Shown and enabled are reported apart, since a button can be hidden and still count as
        // enabled: Open reads "hidden/on" before anything is selected.
        std::string state = "-";
        Run([&] {
            if (const FrameId child = FrameGetChild(Page(), code))
                state = std::string(FrameIsShown(child) ? "shown" : "hidden") +
                        (FrameIsEnabled(child) ? "/on" : "/off");
        });
        return state;
    }
    void PageSelect(uint32_t id, uint32_t isTemplate) {
        Run([&] {
            // Only a pointer to this local goes into the message, so the list has to read it while
            // FrameSendMsg runs. Id 0 with isTemplate 0 stands for the parent folder.
            const TemplatesListSelection selection{id, isTemplate};
            FrameSendMsg(FrameGetChild(Page(), TEMPLATES_MANAGE_CHILD_LIST),
                         TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
        });
        Tick(16);
    }
    void PagePress(uint32_t code) {
        // The press goes straight to the button whatever its state, which lets a test press a
        // disabled one and check that nothing follows.
        Run([&] { FrameSendMsg(FrameGetChild(Page(), code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    }
    uint32_t PageOpenText() {
        // The page writes its answer through the pointer; a result of 0 means that it wrote
        // nothing.
        uint32_t text = 0;
        Run([&] {
            FrameSendMsg(Page(), TEMPLATES_LOAD_MSG_GET_OPEN_TEXT, 0,
                         reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }
    void PanelType(const char16_t* text) {
        Run([&] {
            const FrameId box = FrameGetChild(Panel(), TEMPLATES_RENAME_CHILD_NAME);
            // Setting the text does not notify by itself, so the change is announced by hand, and
            // it is after this that the Rename button is seen to follow the text.
            CtlEditSetText(box, text);
            FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
        Tick(16);
    }
    bool PanelRenameEnabled() {
        bool on = false;
        // Needs an open panel, so a test checks HasPanel or presses the page's Rename first.
        Run([&] { on = FrameIsEnabled(FrameGetChild(Panel(), TEMPLATES_RENAME_CHILD_RENAME)); });
        return on;
    }
    void PanelPress(uint32_t code) {
        // The panel is looked up again for each press, because both of its buttons close it and an
        // id kept from before would be stale.
        Run([&] { FrameSendMsg(FrameGetChild(Panel(), code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    }
    // The item codes of a browser's entries.
    std::vector<uint32_t> Codes(FrameId list) {
        std::vector<uint32_t> codes;
        Run([&] {
            // The entries are not direct children of the browser: they sit on the page of the view
            // inside it. They are gathered in sibling order with repeats kept, so a test can count
            // them as well as search them.
            const FrameId items = CtlViewGetPage(FrameGetChild(list, TEMPLATES_LIST_CHILD_LIST));
            for (FrameId e = FrameGetFirstChild(items); e; e = FrameGetNextSibling(e))
                codes.push_back(FrameGetChildCode(e));
        });
        return codes;
    }
    // Builds the chat line a test expects, always for the skill kind. It takes one name for a
    // deletion or a failed rename and two, old then new, for a rename that worked.
    std::u16string Text(uint32_t id, std::initializer_list<const char16_t*> names) {
        std::u16string line;
        Run([&] {
            // The kind name is itself encoded text and goes in as a coded parameter, while
            // template names go in as plain strings. It is held in a local because the parameters
            // point into it.
            const std::u16string kind =
                TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, ACCOUNT_TEMPLATE_TYPE_SKILL);
            // There must be one or two names: any count other than one takes the second branch,
            // which reads both it[0] and it[1].
            auto it = names.begin();
            if (names.size() == 1)
                line = TextEncodeFormat(id, {TextCoded(TEXT_PARAM_CODED1, kind.c_str()),
                                             TextStr(TEXT_PARAM_STR1, it[0])});
            else
                line = TextEncodeFormat(
                    id, {TextCoded(TEXT_PARAM_CODED1, kind.c_str()),
                         TextStr(TEXT_PARAM_STR1, it[0]), TextStr(TEXT_PARAM_STR1 + 1, it[1])});
        });
        return line;
    }
};

TEST_F(TemplatesManageFrame, TheAskedPageOpensAndFoldersShowOnlyOpen) {
    struct Case {
        uint32_t asked;
        uint32_t page;
    };
    // Kinds 0 and 1 open their own pages and 2, which has none, falls back to page 0. Each dialog
    // is destroyed before the next is made, so m_dialog stands for one dialog at a time.
    for (const Case c : {Case{2, 0}, Case{1, 1}, Case{0, 0}}) {
        Make(c.asked);
        EXPECT_EQ(Current(), c.page) << "asked " << c.asked;
        Run([&] { FrameDestroy(m_dialog); });
    }
    // Writing a template under "sub" is what gives the browser a folder to show; it has to be
    // there before the dialog is made.
    Write("sub/x", TdSkills(kTdPrimary));
    Make(2);
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_DELETE), "shown/off");
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_OPEN), "hidden/on");
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_RENAME), "shown/off");
    // Nothing is selected, so this press on the disabled Rename must not open the panel.
    PagePress(TEMPLATES_MANAGE_CHILD_RENAME);
    EXPECT_FALSE(HasPanel());

    PageSelect(DirOf(u"sub"), 0);
    PagePress(TEMPLATES_MANAGE_CHILD_OPEN);
    // Inside "sub" the entry with id 0 leads back up. It cannot be deleted or renamed, so Delete
    // gives way to Open, whose text then speaks of the parent.
    PageSelect(0, 0);
    // Only the first six characters, "hidden", are compared, so the enabled half is left open
    // here.
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_DELETE).substr(0, 6), "hidden");
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_OPEN), "shown/on");
    EXPECT_EQ(PageOpenText(), TEMPLATES_LOAD_TEXT_OPEN_PARENT);
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_RENAME), "shown/off");

    // A page's Close closes the dialog.
    PagePress(TEMPLATES_MANAGE_CHILD_CLOSE);
    EXPECT_FALSE(Alive());
}

TEST_F(TemplatesManageFrame, DeleteRemovesAtOnceFromEveryBrowserOfTheKind) {
    Write("Doomed", TdSkills(kTdPrimary));
    Write("Kept", TdSkills(kTdPrimary));
    Make(0);
    // A second browser of the kind: a load dialog.
    FrameId load = 0;
    Run([&] {
        // The request lives on the lambda's stack, so the load dialog has to take what it needs
        // while FrameCreate runs.
        const TemplatesLoadRequest request{ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent};
        load = FrameCreate(m_parent, 0, 51, TemplatesLoadProc,
                           reinterpret_cast<uintptr_t>(&request), u"TempltLoadSkill");
    });
    Tick(16);
    // Id and item code are taken before the deletion, as the name can no longer be looked up once
    // the template is gone.
    const uint32_t doomed = IdOf(u"Doomed");
    const uint32_t code = TemplatesListCode(doomed, true);
    FrameId loadList = 0, pageList = 0;
    Run([&] {
        loadList = FrameGetChild(load, TEMPLATES_LOAD_CHILD_LIST);
        pageList = FrameGetChild(Page(), TEMPLATES_MANAGE_CHILD_LIST);
    });
    // Both browsers must start with two entries, or the single entry expected afterwards would
    // prove nothing.
    ASSERT_EQ(Codes(loadList).size(), 2u);
    ASSERT_EQ(Codes(pageList).size(), 2u);

    PageSelect(doomed, 1);
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_DELETE), "shown/on");
    // One press is enough: the checks that follow expect the file gone with no question asked in
    // between.
    PagePress(TEMPLATES_MANAGE_CHILD_DELETE);
    EXPECT_FALSE(std::filesystem::exists(m_skills / "Doomed.txt"));
    for (const FrameId list : {loadList, pageList}) {
        const std::vector<uint32_t> codes = Codes(list);
        EXPECT_EQ(codes.size(), 1u);
        // The size alone could hide the wrong entry leaving, so the code of the deleted template
        // is looked for as well.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 0);
    }
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].first, CHAT_CHANNEL_SYSTEM);
    EXPECT_EQ(m_lines[0].second, Text(TEMPLATES_MANAGE_TEXT_DELETED, {u"Doomed"}));
    EXPECT_EQ(PageState(TEMPLATES_MANAGE_CHILD_DELETE), "shown/off") << "nothing selected now";
}

TEST_F(TemplatesManageFrame, RenameNeedsANameAndRefusesATakenOne) {
    Write("sub/Old", TdSkills(kTdPrimary));
    Write("sub/Taken", TdSkills(kTdOther));
    Make(0);
    PageSelect(DirOf(u"sub"), 0);
    PagePress(TEMPLATES_MANAGE_CHILD_OPEN);
    // Ids are found by the full name with a backslash, although the test files are written with a
    // slash.
    PageSelect(IdOf(u"sub\\Old"), 1);
    PagePress(TEMPLATES_MANAGE_CHILD_RENAME);
    ASSERT_TRUE(HasPanel());
    EXPECT_FALSE(PanelRenameEnabled());
    // A name that differs from "Taken" only in case still enables the button: while typing, only
    // an empty box counts against it. Whether the name is free is decided on the press.
    PanelType(u"taken");
    EXPECT_TRUE(PanelRenameEnabled());
    PanelType(u"");
    EXPECT_FALSE(PanelRenameEnabled());

    PanelType(u"Taken");
    PanelPress(TEMPLATES_RENAME_CHILD_RENAME);
    // The panel closes on a refused rename too; the chat line is what tells the player.
    EXPECT_FALSE(HasPanel());
    ASSERT_EQ(m_lines.size(), 1u);
    // The failure line names the template without its folder, "Old" and not "sub\Old".
    EXPECT_EQ(m_lines[0].second, Text(TEMPLATES_MANAGE_TEXT_RENAME_FAILED, {u"Old"}));
    EXPECT_TRUE(std::filesystem::exists(m_skills / "sub" / "Old.txt"));
    EXPECT_TRUE(std::filesystem::exists(m_skills / "sub" / "Taken.txt"));

    // A free name: renamed within the folder shown.
    m_lines.clear();
    // The template is selected anew and Rename pressed again, since the refused attempt closed the
    // panel.
    PageSelect(IdOf(u"sub\\Old"), 1);
    PagePress(TEMPLATES_MANAGE_CHILD_RENAME);
    PanelType(u"New");
    PanelPress(TEMPLATES_RENAME_CHILD_RENAME);
    ASSERT_EQ(m_lines.size(), 1u);
    // The old name appears bare while the new one carries its folder, so "New" typed inside "sub"
    // is reported as "sub\New".
    EXPECT_EQ(m_lines[0].second, Text(TEMPLATES_MANAGE_TEXT_RENAMED, {u"Old", u"sub\\New"}));
    EXPECT_FALSE(std::filesystem::exists(m_skills / "sub" / "Old.txt"));
    EXPECT_TRUE(std::filesystem::exists(m_skills / "sub" / "New.txt"));

    // Cancel closes the panel and changes nothing.
    m_lines.clear();
    PageSelect(IdOf(u"sub\\New"), 1);
    PagePress(TEMPLATES_MANAGE_CHILD_RENAME);
    PanelType(u"Other");
    PanelPress(TEMPLATES_RENAME_CHILD_CANCEL);
    EXPECT_FALSE(HasPanel());
    EXPECT_TRUE(m_lines.empty());
}

}  // namespace
