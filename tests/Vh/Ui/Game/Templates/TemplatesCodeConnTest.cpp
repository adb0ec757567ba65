// The template code dialog and the storage menu end to end, on the frame
// harness: a game view that registers and dispatches by the game view's
// message table, with the real chat window as its child 13, over template
// files in a temporary user-data folder and the captured game connection
// (the scripted peer's side). The storage menu opens the code dialog with
// the character's build as a code; Chat link puts it into the chat line;
// a code from a link reopens the dialog, is summarised and applied (its
// requests reach the peer), and saved through the save dialog; every entry
// of the menu opens its dialog.
#include "Vh/Ui/Game/Templates/TemplatesCode.h"

#include "Engine/Controls/CtlEdit.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesSave.h"
#include "Vh/Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

uint32_t TccViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    uint32_t result = 0;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

class TemplatesCodeConn : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        CTemplatesDialogFrame::SetUp();
        StringFiles().PutStrings({{TEMPLATES_CODE_TEXT_NAME_SKILL, u"My build"},
                                  {GM_CHAT_TEXT_INSERT_TOO_LONG, u"Too long"}});
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-templates-code-conn/Prefs.ini");
            PrefStartup();
            PrefSetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT, 0);
            ChatEditInitialize();
            CharCliInstall();
            // The server's skill bar of the character (empty).
            ASSERT_EQ(
                m_conn.Deliver(218, {kTdAgent, NetPeerWordArray({0u}), NetPeerWordArray({0u}), 1u}),
                1u);
            GmViewInitState();
            GmViewMsgReset();
            m_view = FrameCreate(0, 0, 2, TccViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_view, offset, size);
            m_chatWindow = FrameCreate(m_view, 0, GM_VIEW_CODE_CHAT, GmChatProc, 0, u"Chat");
            const float chatSize[2] = {600, 300};
            FrameSetRect(m_chatWindow, offset, chatSize);
            m_menu = FrameCreate(m_view, 0, 300, TemplatesStorageMenuProc, 0, u"Storage");
            FrameSendMsg(m_menu, TEMPLATES_STORAGE_MENU_MSG_SET_KIND, ACCOUNT_TEMPLATE_TYPE_SKILL,
                         0);
            FrameSendMsg(m_menu, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, kTdAgent, 0);
        });
        Tick(16);
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_view);
            GmViewResetShown();
            GmViewMsgReset();
            GmViewInitState();
            ChatEditReset();
            CharCliUninstall();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CTemplatesDialogFrame::TearDown();
    }
    // The storage menu's entry chosen, as the drop menu reports it.
    void Choose(uint32_t entry) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP),
                              UI_CTL_DROP_MENU_NOTIFY_CHOSEN, entry, 0);
        });
        Tick(16);
    }
    FrameId Dialog(uint32_t dialog) {
        FrameId frame = 0;
        Run([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    std::u16string Text(FrameId owner, uint32_t code) {
        char16_t text[TEMPLATES_CODE_CODE_CHARS + 1] = {};
        Run([&] {
            CtlEditGetText(FrameGetChild(owner, code), text, TEMPLATES_CODE_CODE_CHARS + 1);
        });
        return text;
    }
    void PressIn(FrameId owner, uint32_t code) {
        Run([&] { FrameSendMsg(FrameGetChild(owner, code), CTLBTN_MSG_PRESS, 0, 0); });
        Tick(16);
    }

    FrameId m_view = 0;
    FrameId m_chatWindow = 0;
    FrameId m_menu = 0;
};

TEST_F(TemplatesCodeConn, ABuildIsShownLinkedPastedAppliedAndSaved) {
    // The character's build through the storage menu's Code entry.
    Choose(TEMPLATES_STORAGE_ENTRY_CODE);
    m_dialog = Dialog(GM_DLG_TEMPLATES_CODE_SKILL);
    ASSERT_NE(m_dialog, 0u);
    EXPECT_EQ(Dialog(GM_DLG_TEMPLATES_CODE_EQUIP), 0u);
    AccountTemplateDataSkill build{};
    Run([&] { TemplatesSkillDataFromAgent(kTdAgent, &build); });
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(build, &code);
    EXPECT_EQ(Text(m_dialog, TEMPLATES_CODE_CHILD_CODE), code.Ptr());
    Tick(16);
    const std::u16string name = Text(m_dialog, TEMPLATES_CODE_CHILD_NAME);
    ASSERT_FALSE(name.empty());

    // Chat link: into the chat window's message line.
    PressIn(m_dialog, TEMPLATES_CODE_CHILD_LINK);
    const std::u16string link = u"[" + name + u";" + code.Ptr() + u"]";
    EXPECT_EQ(Text(m_chatWindow, GM_CHAT_CHILD_MESSAGE), link);
    // A link that would make the line longer than it may be is refused.
    Run([&] {
        const FrameId box = FrameGetChild(m_dialog, TEMPLATES_CODE_CHILD_NAME);
        CtlEditSetText(box, std::u16string(110, u'n').c_str());
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    });
    m_lines.clear();
    PressIn(m_dialog, TEMPLATES_CODE_CHILD_LINK);
    EXPECT_EQ(Text(m_chatWindow, GM_CHAT_CHILD_MESSAGE), link);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].second, TextEncodeId(GM_CHAT_TEXT_INSERT_TOO_LONG));

    // A code from another player's link rebuilds the skill code dialog.
    const FrameId first = m_dialog;
    AccountTemplateDataSkill theirs = TdSkills(kTdPrimary);
    for (uint32_t skill = 1; skill < SKILLS && !theirs.skill[0]; ++skill)
        if (ConstSkillGetData(skill)->profession == kTdPrimary)
            theirs.skill[0] = skill;
    TArray<char16_t> theirCode;
    AccountTemplateEncodeSkill(theirs, &theirCode);
    GmChatTemplateLinkMsg fromLink{0, ACCOUNT_TEMPLATE_TYPE_SKILL, TArray<char16_t>(128),
                                   u"Theirs"};
    AccountTemplateEncodeSkill(theirs, &fromLink.code);
    Run([&] {
        FrameBroadcastMsg(GM_UI_CHAT_TEMPLATE_LINK, reinterpret_cast<uintptr_t>(&fromLink), 0);
    });
    Tick(16);
    m_dialog = Dialog(GM_DLG_TEMPLATES_CODE_SKILL);
    ASSERT_NE(m_dialog, 0u);
    EXPECT_NE(m_dialog, first) << "built anew";
    EXPECT_EQ(Text(m_dialog, TEMPLATES_CODE_CHILD_CODE), theirCode.Ptr());
    EXPECT_EQ(Text(m_dialog, TEMPLATES_CODE_CHILD_NAME), u"Theirs");
    Run([&] {
        const FrameId summary = FrameGetChild(m_dialog, TEMPLATES_CODE_CHILD_SUMMARY);
        EXPECT_NE(FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_SKILL), 0u) << "summarised";
    });

    // Applied: the skill bar request reaches the peer.
    SentIds();
    PressIn(m_dialog, TEMPLATES_CODE_CHILD_APPLY);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{16, 93})) << "attributes, then the skill bar";

    // Saved: the save dialog opens with the record and writes it.
    PressIn(m_dialog, TEMPLATES_CODE_CHILD_SAVE);
    const FrameId save = Dialog(GM_DLG_TEMPLATES_SAVE_SKILL);
    ASSERT_NE(save, 0u);
    Run([&] {
        const FrameId box = FrameGetChild(save, TEMPLATES_SAVE_CHILD_NAME);
        CtlEditSetText(box, u"Theirs");
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    });
    PressIn(save, TEMPLATES_SAVE_CHILD_SAVE);
    ASSERT_TRUE(std::filesystem::exists(m_skills / "Theirs.txt"));
    Run([&] {
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    });
    AccountTemplateDataSkill stored{};
    const uint32_t id = IdOf(u"Theirs");
    Run([&] {
        uint32_t error = 0;
        EXPECT_TRUE(AccountCliTemplateGetSkill(id, &stored, &error));
    });
    EXPECT_EQ(stored.skill[0], theirs.skill[0]);
}

TEST_F(TemplatesCodeConn, TheStorageMenuOpensEachTemplateDialog) {
    struct Step {
        uint32_t kind, entry, dialog;
    } steps[] = {
        {ACCOUNT_TEMPLATE_TYPE_SKILL, TEMPLATES_STORAGE_ENTRY_CODE, GM_DLG_TEMPLATES_CODE_SKILL},
        {ACCOUNT_TEMPLATE_TYPE_SKILL, TEMPLATES_STORAGE_ENTRY_LOAD, GM_DLG_TEMPLATES_LOAD_SKILL},
        {ACCOUNT_TEMPLATE_TYPE_SKILL, TEMPLATES_STORAGE_ENTRY_SAVE, GM_DLG_TEMPLATES_SAVE_SKILL},
        {ACCOUNT_TEMPLATE_TYPE_SKILL, TEMPLATES_STORAGE_ENTRY_MANAGE, GM_DLG_TEMPLATES_MANAGE},
        {ACCOUNT_TEMPLATE_TYPE_EQUIP, TEMPLATES_STORAGE_ENTRY_CODE, GM_DLG_TEMPLATES_CODE_EQUIP},
        {ACCOUNT_TEMPLATE_TYPE_EQUIP, TEMPLATES_STORAGE_ENTRY_LOAD, GM_DLG_TEMPLATES_LOAD_EQUIP},
        {ACCOUNT_TEMPLATE_TYPE_EQUIP, TEMPLATES_STORAGE_ENTRY_SAVE, GM_DLG_TEMPLATES_SAVE_EQUIP},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dialog);
        Run([&] { FrameSendMsg(m_menu, TEMPLATES_STORAGE_MENU_MSG_SET_KIND, s.kind, 0); });
        EXPECT_EQ(Dialog(s.dialog), 0u);
        Choose(s.entry);
        EXPECT_NE(Dialog(s.dialog), 0u);
    }
}

}  // namespace
