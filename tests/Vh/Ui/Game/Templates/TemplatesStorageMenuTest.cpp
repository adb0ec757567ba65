// The template storage menu on the frame harness: the entries it offers by
// kind and agent, disabled while their dialog is open (the game view's
// answer to the open query, stood in for here) or, for Load, on a battle
// map; refilled when a dialog of its kind opens or closes, whichever
// receiver the broadcast reaches first; the requests its entries send; the
// images its button draws.
#include "Vh/Ui/Game/Templates/TemplatesStorageMenu.h"

#include "Engine/Frame/FrameForm.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesCode.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Plays the game view for the menu. A test sets m_open to say which dialogs are open, drives the
// menu by messages and notifications, and reads back the entries of the open list or the requests
// the menu sent.
class TemplatesStorageMenuFrame : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        // Has to come first: m_chat and m_parent, used below, belong to the base frame.
        CTemplatesDialogFrame::SetUp();
        Run([&] {
            // The game view's answer: the dialogs in m_open are open.
            m_chat->Answer(TEMPLATES_UI_QUERY, [this](uintptr_t p1) {
                // Word 0 names the dialog asked about and the answer goes into word 1. m_open is
                // read at each query, so a test can change it at any time.
                auto* query = reinterpret_cast<uint32_t*>(p1);
                query[1] = m_open.count(query[0]) ? 1 : 0;
            });
            for (const uint32_t msg : {TEMPLATES_UI_OPEN_LOAD, TEMPLATES_UI_OPEN_MANAGE,
                                       TEMPLATES_UI_OPEN_SAVE, TEMPLATES_UI_OPEN_CODE})
                m_chat->Answer(msg, [this, msg](uintptr_t p1) {
                    const auto* w = reinterpret_cast<const uint32_t*>(p1);
                    // Requests are kept as text, the message's distance from TEMPLATES_UI_CLOSE
                    // and then its words: "2 1 <agent>" is Load for kind 1. The manage request has
                    // only one word, so no second is read from it.
                    std::string text = std::to_string(msg - TEMPLATES_UI_CLOSE);
                    for (uint32_t i = 0; i < (msg == TEMPLATES_UI_OPEN_MANAGE ? 1u : 2u); ++i)
                        text += " " + std::to_string(w[i]);
                    m_requests.push_back(text);
                });
            // Created after the answers are in place, so any query the menu makes from here on
            // finds one.
            m_menu = FrameCreate(m_parent, 0, 9, TemplatesStorageMenuProc, 0, u"Storage");
            const float offset[2] = {100, 500}, size[2] = {23, 23};
            FrameSetRect(m_menu, offset, size);
        });
        Tick(16);
    }
    void Set(uint32_t kind, uint32_t agent) {
        Run([&] {
            // Kind and agent are separate messages, and the menu's entries depend on both. If the
            // list is open, it is filled again.
            FrameSendMsg(m_menu, TEMPLATES_STORAGE_MENU_MSG_SET_KIND, kind, 0);
            FrameSendMsg(m_menu, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, agent, 0);
        });
    }
    FrameId Drop() {
        FrameId drop = 0;
        Run([&] { drop = FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP); });
        return drop;
    }
    // Opens the list as the button's check does.
    void Open() {
        Run([&] {
            const FrameId drop = FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP);
            FrameNotifyParent(FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_BUTTON), 8, 0, 0);
        });
        Tick(16);
    }
    void Close() {
        Run([&] {
            const FrameId drop = FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP);
            // Destroys the list itself, so the next Open starts without one.
            FrameDestroy(FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_LIST));
        });
        Tick(16);
    }
    // The open list's entries: "value" with "d" when disabled.
    std::string Entries() {
        // Entries are listed in the order shown, so "1d 3 2 0" means Load disabled, then Save,
        // Manage and Code. The text is empty when no list is open.
        std::string out;
        Run([&] {
            const FrameId drop = FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP);
            const FrameId list = FrameGetChild(drop, UI_CTL_DROP_MENU_CHILD_LIST);
            for (FrameId item = list ? FrameGetFirstChild(list) : 0; item;
                 item = FrameGetNextSibling(item))
                out += (out.empty() ? "" : " ") + std::to_string(FrameGetUserData(item)) +
                       (FrameIsEnabled(item) ? "" : "d");
        });
        return out;
    }
    void Broadcast(uint32_t msg, const std::vector<uint32_t>& words) {
        Run([&] {
            // The words are passed as a pointer into the vector, so receivers must read them
            // during the call.
            FrameBroadcastMsg(FRAME_MSG_GAME + msg, reinterpret_cast<uintptr_t>(words.data()), 0);
        });
        Tick(16);
    }
    void Choose(uint32_t entry) {
        Run([&] {
            // Reports a choice as the drop menu would, without checking that the list is open or
            // the entry offered. That lets a test choose an entry the menu does not show.
            FrameNotifyParent(FrameGetChild(m_menu, TEMPLATES_STORAGE_MENU_CHILD_DROP),
                              UI_CTL_DROP_MENU_NOTIFY_CHOSEN, entry, 0);
        });
        Tick(16);
    }

    FrameId m_menu = 0;
    // Changing this does not tell the menu anything; the list follows only when it is next filled.
    std::set<uint32_t> m_open;
    std::vector<std::string> m_requests;
};

TEST_F(TemplatesStorageMenuFrame, OffersItsEntriesByKindAgentOpenDialogsAndMap) {
    // Each row sets kind, agent, map and open dialogs and gives the expected list in the form of
    // Entries. Kind 2 means none and agent 0 means no agent.
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t agent;
        uint32_t map;
        std::set<uint32_t> open;
        const char* entries;
    } cases[] = {
        {"no kind: only Manage", 2, kTdAgent, MISSION_MAP_OUTPOST, {}, "2"},
        {"no agent: Manage and Code", 0, 0, MISSION_MAP_OUTPOST, {}, "2 0"},
        {"skills of an agent", 0, kTdAgent, MISSION_MAP_OUTPOST, {}, "1 3 2 0"},
        {"on a battle map no Load", 0, kTdAgent, MISSION_MAP_GAME, {}, "1d 3 2 0"},
        {"the skill load dialog open",
         0,
         kTdAgent,
         MISSION_MAP_OUTPOST,
         {TEMPLATES_DIALOG_LOAD_SKILL},
         "1d 3 2 0"},
        {"the equipment code dialog leaves the skill Code",
         0,
         kTdAgent,
         MISSION_MAP_OUTPOST,
         {TEMPLATES_DIALOG_CODE_EQUIP, TEMPLATES_DIALOG_SAVE_EQUIP},
         "1 3 2 0"},
        {"equipment: its code and save dialogs open",
         1,
         kTdAgent,
         MISSION_MAP_OUTPOST,
         {TEMPLATES_DIALOG_CODE_EQUIP, TEMPLATES_DIALOG_SAVE_EQUIP},
         "1 3d 2 0d"},
        {"the manage dialog open", 2, 0, MISSION_MAP_OUTPOST, {TEMPLATES_DIALOG_MANAGE}, "2d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Open dialogs and map are set before the kind, the agent and the opening of the list, so
        // that each fill already sees the state of its own row.
        m_open = c.open;
        Run([&] { m_player->mission.map = c.map; });
        Set(c.kind, c.agent);
        Open();
        EXPECT_EQ(Entries(), c.entries);
        // Without this the list of one row would still be open when the next one begins.
        Close();
    }
}

TEST_F(TemplatesStorageMenuFrame, FollowsTheDialogsOfItsKindAsTheyOpenAndClose) {
    Set(ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent);
    Open();
    ASSERT_EQ(Entries(), "1 3 2 0");
    // The skill load dialog opens; the view has not answered for it yet.
    Broadcast(TEMPLATES_UI_OPEN_LOAD, {ACCOUNT_TEMPLATE_TYPE_SKILL, kTdAgent});
    EXPECT_EQ(Entries(), "1d 3 2 0");
    m_open = {TEMPLATES_DIALOG_LOAD_SKILL};
    // It closes; the view still counts it open while the broadcast runs.
    Broadcast(TEMPLATES_UI_CLOSE, {TEMPLATES_DIALOG_LOAD_SKILL});
    EXPECT_EQ(Entries(), "1 3 2 0");
    m_open.clear();
    // Another kind's dialogs change nothing; the manage dialog does.
    TemplatesCodeRequest equip{kTdAgent, ACCOUNT_TEMPLATE_TYPE_EQUIP, TArray<char16_t>(16),
                               nullptr};
    Run([&] {
        FrameBroadcastMsg(FRAME_MSG_GAME + TEMPLATES_UI_OPEN_CODE,
                          reinterpret_cast<uintptr_t>(&equip), 0);
    });
    Broadcast(TEMPLATES_UI_OPEN_SAVE, {ACCOUNT_TEMPLATE_TYPE_EQUIP, kTdAgent});
    EXPECT_EQ(Entries(), "1 3 2 0");
    // Manage serves all kinds, so its opening disables the entry in a menu set to skills too.
    Broadcast(TEMPLATES_UI_OPEN_MANAGE, {2});
    EXPECT_EQ(Entries(), "1 3 2d 0");
    // A new agent or kind refills too.
    m_open.clear();
    // The list is still open and changes in place. Manage comes back enabled because the refill
    // asks the view again, and the view does not count that dialog as open.
    Set(ACCOUNT_TEMPLATE_TYPE_SKILL, 0);
    EXPECT_EQ(Entries(), "2 0");
}

TEST_F(TemplatesStorageMenuFrame, EachEntryAsksTheGameViewForItsDialog) {
    Set(ACCOUNT_TEMPLATE_TYPE_EQUIP, kTdAgent);
    // The entries are chosen in the order Code, Load, Manage, Save, and the expected requests
    // follow the same order.
    for (const uint32_t entry : {TEMPLATES_STORAGE_ENTRY_CODE, TEMPLATES_STORAGE_ENTRY_LOAD,
                                 TEMPLATES_STORAGE_ENTRY_MANAGE, TEMPLATES_STORAGE_ENTRY_SAVE})
        Choose(entry);
    const std::string agent = std::to_string(kTdAgent);
    // Code sends agent then kind, Load and Save send kind then agent, and Manage sends the kind
    // alone.
    EXPECT_EQ(m_requests, (std::vector<std::string>{"5 " + agent + " 1", "2 1 " + agent, "3 1",
                                                    "4 1 " + agent}));
    // Without a kind only Manage is offered, and only Manage is sent.
    m_requests.clear();
    Set(TEMPLATES_STORAGE_MENU_KIND_NONE, kTdAgent);
    // Load is not offered without a kind; choosing it anyway must send nothing, so a single
    // request remains.
    Choose(TEMPLATES_STORAGE_ENTRY_LOAD);
    Choose(TEMPLATES_STORAGE_ENTRY_MANAGE);
    EXPECT_EQ(m_requests, (std::vector<std::string>{"3 2"}));
}

TEST_F(TemplatesStorageMenuFrame, TheButtonIsSmallAndDrawsItsIconCells) {
    float size[2] = {0, 0};
    Run([&] {
        // Far more room is offered than the button needs; it must keep its fixed side in both
        // directions and not grow into it.
        const float available[2] = {500, 500};
        FrameCalcSize(m_menu, available, size);
    });
    EXPECT_EQ(size[0], TEMPLATES_STORAGE_MENU_SIDE);
    EXPECT_EQ(size[1], TEMPLATES_STORAGE_MENU_SIDE);

    // One row for each lookup: element and icon go in, image list and image come out. Each icon
    // has two face images, 2 * icon when up and one more when down: icon 4 up gives 8, icon 3 down
    // gives 7. TEMPLATES_STORAGE_ICONS is one past the last icon and gives ~0u, no image.
    struct Cell {
        uint32_t element, icon, list, image;
    } cells[] = {
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN, 0, 0, 1},
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK, 0, 0, 0},
        {UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT, 0, 2, 0},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 3, 1, 7},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 4, 1, 8},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, TEMPLATES_STORAGE_ICONS, 1, ~0u},
    };
    for (const Cell& c : cells) {
        const TemplatesStorageImage image = TemplatesStorageMenuImage(c.element, c.icon);
        // Element and icon are added to the message because the rows have no names of their own.
        EXPECT_EQ(image.list, c.list) << c.element << " " << c.icon;
        EXPECT_EQ(image.image, c.image) << c.element << " " << c.icon;
    }
}

}  // namespace
