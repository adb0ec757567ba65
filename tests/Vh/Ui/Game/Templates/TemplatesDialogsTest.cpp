// The three template dialogs as the game view opens them (its floating
// dialog table, with the requests its key actions send) over template files
// in a temporary user-data folder: the character's build saved as a file,
// loaded again (its requests reach the scripted game peer), renamed and
// deleted, each with its chat line.
#include "Vh/Ui/Game/Templates/Templates.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/Templates/TemplatesManage.h"
#include "Vh/Ui/Game/Templates/TemplatesSave.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

uint32_t TdgViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

class TemplatesDialogs : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        CTemplatesDialogFrame::SetUp();
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-templates-dialogs/Prefs.ini");
            PrefStartup();
            m_view = FrameCreate(0, 0, 2, TdgViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_view, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_view);
            GmViewResetShown();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CTemplatesDialogFrame::TearDown();
    }
    // Opens a dialog of the table as the game view does; it becomes the
    // fixture's dialog.
    template <class Request>
    void Open(uint32_t dialog, const Request& request) {
        Run([&] {
            m_dialog =
                GmViewShowDialog(m_view, dialog, true, reinterpret_cast<uintptr_t>(&request));
            ASSERT_NE(m_dialog, 0u);
            EXPECT_TRUE(FrameHasClass(m_dialog, UiCtlDlgProc)) << "the standard dialog";
        });
        Tick(16);
    }
    // The names of a browser's entries.
    std::vector<std::string> Entries(FrameId owner, uint32_t listCode) {
        std::vector<std::string> names;
        Run([&] {
            const FrameId list = FrameGetChild(owner, listCode);
            const FrameId items = CtlViewGetPage(FrameGetChild(list, TEMPLATES_LIST_CHILD_LIST));
            for (FrameId e = FrameGetFirstChild(items); e; e = FrameGetNextSibling(e)) {
                TArray<char16_t> text;
                FrameSendMsg(e, TEMPLATES_ENTRY_MSG_GET_TEXT, 0,
                             reinterpret_cast<uintptr_t>(&text));
                names.push_back(Narrow(text.Ptr()));
            }
        });
        return names;
    }

    FrameId m_view = 0;
};

TEST_F(TemplatesDialogs, ABuildIsSavedLoadedRenamedAndDeleted) {
    // Save: the character's skills under a typed name.
    const uint32_t saveRequest[2] = {ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent};
    Open(GM_DLG_TEMPLATES_SAVE_SKILL, saveRequest);
    Run([&] {
        const FrameId box = FrameGetChild(m_dialog, TEMPLATES_SAVE_CHILD_NAME);
        CtlEditSetText(box, u"Mine");
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    });
    Press(TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(Alive());
    EXPECT_TRUE(std::filesystem::exists(m_skills / "Mine.txt"));

    // Load: listed, applied onto the character by a double click.
    const uint32_t loadRequest[2] = {ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent};
    Open(GM_DLG_TEMPLATES_LOAD_SKILL, loadRequest);
    EXPECT_EQ(Entries(m_dialog, TEMPLATES_LOAD_CHILD_LIST), std::vector<std::string>{"Mine"});
    const uint32_t mine = IdOf(u"Mine");
    Select(TEMPLATES_LOAD_CHILD_LIST, mine, 1);
    Notify(TEMPLATES_LOAD_CHILD_LIST, TEMPLATES_LIST_NOTIFY_ACTIVATED,
           TemplatesListCode(mine, true));
    EXPECT_FALSE(Alive());
    EXPECT_FALSE(SentIds().empty());

    // Manage (the key action's "any kind"): rename, then delete.
    const TemplatesManageRequest manageRequest{ACCOUNT_TEMPLATE_TYPES};
    Open(GM_DLG_TEMPLATES_MANAGE, manageRequest);
    FrameId page = 0;
    Run([&] {
        page = CtlPageGetPageFrame(FrameGetChild(m_dialog, TEMPLATES_MANAGE_CHILD_PAGES),
                                   ACCOUNT_TEMPLATE_TYPE_SKILL);
    });
    ASSERT_NE(page, 0u);
    auto select = [&](uint32_t id) {
        Run([&] {
            const TemplatesListSelection selection{id, 1};
            FrameSendMsg(FrameGetChild(page, TEMPLATES_MANAGE_CHILD_LIST),
                         TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
        });
        Tick(16);
    };
    auto press = [&](FrameId owner, uint32_t code) {
        Run([&] { FrameSendMsg(FrameGetChild(owner, code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    };
    select(mine);
    press(page, TEMPLATES_MANAGE_CHILD_RENAME);
    FrameId panel = 0;
    Run([&] {
        panel = FrameGetChild(page, TEMPLATES_MANAGE_CHILD_PANEL);
        ASSERT_NE(panel, 0u);
        const FrameId box = FrameGetChild(panel, TEMPLATES_RENAME_CHILD_NAME);
        CtlEditSetText(box, u"Renamed");
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    });
    press(panel, TEMPLATES_RENAME_CHILD_RENAME);
    EXPECT_EQ(Entries(page, TEMPLATES_MANAGE_CHILD_LIST), std::vector<std::string>{"Renamed"});
    select(IdOf(u"Renamed"));
    press(page, TEMPLATES_MANAGE_CHILD_DELETE);
    EXPECT_TRUE(Entries(page, TEMPLATES_MANAGE_CHILD_LIST).empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_skills));

    // One chat line each: saved, loaded, renamed, deleted.
    std::vector<uint32_t> channels;
    for (const auto& line : m_lines)
        channels.push_back(line.first);
    EXPECT_EQ(channels, std::vector<uint32_t>(4, CHAT_CHANNEL_SYSTEM));
}

}  // namespace
