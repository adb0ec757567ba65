// The root's menu class: the game menu (root child 1) and the options window
// (root child 0) opened by their keys and messages, by state. See
// Vh/Ui/UiGame.h.
#include "Vh/Ui/UiGame.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/UiRoot.h"

namespace {

// Opens and closes two child windows of the UI root, the game menu and the options window, and
// turns menu clicks into leaving the game or quitting. UiRootMenuProc receives keys, messages and
// child notifications and hands them to OpenGameMenu, ToggleOptions or OnMenuNotify, which check
// UiGetState before acting. UiGameMenuProc builds the menu's title and buttons, while CGameMenu
// lays them out and passes a click up to the root as a notification id. No window handle is
// stored: the root looks its children up by child code each time.
constexpr uint32_t MENU_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr uint32_t OPTIONS_STYLE = FRAME_STYLE_POPUP;
constexpr uint32_t OPTIONS_STYLE_GAME = DLG_OPTIONS_STYLE_CUSTOMIZE | FRAME_STYLE_POPUP;
constexpr uint32_t OPTIONS_STYLE_FRONT_END = DLG_OPTIONS_STYLE_FRONT_END | FRAME_STYLE_POPUP;
constexpr uint32_t GAME_MENU_STYLE = FRAME_STYLE_POPUP | FRAME_STYLE_MODAL;
constexpr uint32_t OPTIONS_DIALOG_PARAM = 89;
constexpr uint32_t OPTIONS_TITLE_TEXT = 1345;
constexpr const char16_t* OPTIONS_FORM = u"UiOptions";

// Menu notifications to the root.
constexpr uint32_t MENU_NOTIFY_CLOSE = 7;
// These ids run on from MENU_NOTIFY_CLOSE in button order, because CGameMenu::OnMessage computes
// them from the button's child code. Reordering them changes what the buttons do.
constexpr uint32_t MENU_NOTIFY_CHARACTER_SELECT = 8;
constexpr uint32_t MENU_NOTIFY_LOGOUT = 9;
constexpr uint32_t MENU_NOTIFY_QUIT = 10;

constexpr uint32_t MENU_TEXT_TITLE = 1145;
// Entry i labels the button with child code i + 1, so the order must match the notification ids
// above.
constexpr uint32_t MENU_BUTTON_TEXTS[4] = {79596, 58772, 79595, 79594};
constexpr float MENU_MARGIN = 10.0f;
constexpr float MENU_BUTTON_WIDTH = 150.0f;

// Does nothing when the child is absent or already being destroyed, so callers need no check and a
// window is not destroyed twice.
void CloseChild(FrameId root, uint32_t code) {
    if (const FrameId child = FrameGetChild(root, code))
        if (!FrameIsDestroying(child))
            FrameDestroy(child);
}

// Unlike the options window this is no toggle: a second request replaces an open menu with a new
// one, built for the current state.
void OpenGameMenu(FrameId root) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_PREGAME_LOGIN ||
        state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
        return;
    CloseChild(root, UI_ROOT_CHILD_GAME_MENU);
    // The state travels as the create parameter; UiGameMenuProc reads it to decide which buttons
    // to make.
    const FrameId menu =
        FrameCreate(root, GAME_MENU_STYLE, UI_ROOT_CHILD_GAME_MENU, UiGameMenuProc, state, u"Menu");
    if (menu && FrameIsValid(menu))
        FrameSetKeyFocus(menu);
}

// gameKey tells the in-game options key from the general key and UI_MSG_OPEN_OPTIONS. The in-game
// key is ignored outside UI_STATE_GAME, for closing as well as opening.
void ToggleOptions(FrameId root, bool gameKey) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    if (gameKey && state != UI_STATE_GAME)
        return;
    if (FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        CloseChild(root, UI_ROOT_CHILD_OPTIONS);
        return;
    }
    // In the game the in-game key gives the customize style and the general key the plain popup.
    // Any other state that gets this far gives the front-end style.
    uint32_t style = OPTIONS_STYLE;
    if (state == UI_STATE_GAME && gameKey)
        style = OPTIONS_STYLE_GAME;
    else if (state != UI_STATE_GAME)
        style = OPTIONS_STYLE_FRONT_END;
    const FrameId options =
        FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, 0, u"Options");
    if (!options || !FrameIsValid(options))
        return;
    FramePushClass(options, UiCtlDlgProc, OPTIONS_DIALOG_PARAM);
    TextBuffer title;
    FrameSetTitle(options, TextEncodeIdBuf(&title, OPTIONS_TITLE_TEXT));
    // The key hint: the first key the player bound to the options command.
    uint32_t index = 0;
    uint32_t osKey = 0;
    if (FrameEnumOsKey(UI_KEY_OPTIONS, &index, &osKey))
        FrameSetHotkeyText(options, ConstKeyGetName(osKey));
    FrameApplyForm(root, OPTIONS_FORM);
    FrameSetKeyFocus(options);
    FrameGamepadRequestFocus(options);
}

// The state is tested again because it may have changed since the menu was opened. In the refused
// states even a close click is ignored.
void OnMenuNotify(FrameId root, const FrameMsgNotify* notify) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
        state == UI_STATE_GAME_LEAVING)
        return;
    switch (notify->notifyId) {
        case MENU_NOTIFY_CLOSE:
            CloseChild(root, UI_ROOT_CHILD_GAME_MENU);
            return;
        case MENU_NOTIFY_CHARACTER_SELECT:
        case MENU_NOTIFY_LOGOUT: {
            CloseChild(root, UI_ROOT_CHILD_GAME_MENU);
            // Second word of the leave message: 1 for character select, 0 for logout.
            uint32_t toSelection = 1;
            if (notify->notifyId == MENU_NOTIFY_CHARACTER_SELECT)
                MissionCliResetChapterMasks();
            if (notify->notifyId == MENU_NOTIFY_LOGOUT) {
                toSelection = 0;
                // Logging out also forgets the last login method and turns automatic login off.
                // Character select leaves both preferences alone.
                if (PrefIsInitialized()) {
                    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
                    PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
                }
            }
            // FrameBroadcastWords is given the id relative to FRAME_MSG_GAME, hence the
            // subtraction. Logout sends the words {1, 0}, character select {1, 1}.
            FrameBroadcastWords(UI_MSG_GAME_LEAVE - FRAME_MSG_GAME, {1, toSelection});
            CloseChild(root, UI_ROOT_CHILD_OPTIONS);
            return;
        }
        case MENU_NOTIFY_QUIT:
            EventQuit();
            return;
        default:
            return;
    }
}

}  // namespace

// Keys and messages that open a window, and the game menu's notifications, are answered with 0 and
// stop here. Everything else goes on to FrameDefProc, including the create message after the
// registrations.
uint32_t UiRootMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t key : {UI_KEY_OPTIONS_GAME, UI_KEY_OPTIONS, UI_KEY_GAME_MENU})
                FrameRegisterKey(root, key, MENU_KEY_FLAGS);
            for (uint32_t msg : {UI_MSG_LOADING_SCREEN, UI_MSG_OPEN_GAME_MENU, UI_MSG_OPEN_OPTIONS})
                FrameRegisterMsg(root, msg);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            if (key->key == UI_KEY_GAME_MENU) {
                OpenGameMenu(root);
                return 0;
            }
            if (key->key == UI_KEY_OPTIONS || key->key == UI_KEY_OPTIONS_GAME) {
                ToggleOptions(root, key->key == UI_KEY_OPTIONS_GAME);
                return 0;
            }
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Notification ids are private to the sending child, so the child code must be tested
            // first: another child may use 7 for something else.
            if (notify->childCode == UI_ROOT_CHILD_GAME_MENU) {
                OnMenuNotify(root, notify);
                return 0;
            }
            break;
        }
        case UI_MSG_OPEN_GAME_MENU:
            OpenGameMenu(root);
            return 0;
        case UI_MSG_OPEN_OPTIONS:
            ToggleOptions(root, false);
            return 0;
        // Closes both windows, then breaks instead of returning so that the default procedure sees
        // the message too.
        case UI_MSG_LOADING_SCREEN:
            CloseChild(root, UI_ROOT_CHILD_GAME_MENU);
            CloseChild(root, UI_ROOT_CHILD_OPTIONS);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

namespace {

// The game menu: its title and buttons in one column with margins around
// and between them, the buttons at least MENU_BUTTON_WIDTH and equally wide.
class CGameMenu : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        L::SizeNode* column = layout->BeginColumn(L::PLACE_CENTER, L::PLACE_CENTER, true);
        const float margins[4] = {MENU_MARGIN, MENU_MARGIN, MENU_MARGIN, MENU_MARGIN};
        column->SetPadding(margins);
        layout->AddChild(0, L::PLACE_CENTER, L::PLACE_START, true);
        for (uint32_t code = 1; code <= 4; ++code) {
            layout->AddSpace(MENU_MARGIN, L::PLACE_START, L::PLACE_START);
            // At least the width, and all as wide as the widest.
            L::SizeNode* button = layout->AddChild(code, L::PLACE_FILL, L::PLACE_START, true);
            // A minimum of 150 wide; the height of 0 leaves the button's height to its content.
            const float width[2] = {MENU_BUTTON_WIDTH, 0.0f};
            button->SetDims(width, L::DIMS_MIN);
        }
        layout->End();
    }
    // Consumes every notification from the children and passes on just the clicks of buttons 1 to
    // 4. Button 3 becomes 7 + 3 - 1 = 9, MENU_NOTIFY_LOGOUT.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && notify->childCode >= 1 &&
            notify->childCode <= 4)
            FrameNotifyParent(hdr->frameId, MENU_NOTIFY_CLOSE + notify->childCode - 1, 0, 0);
        *result = 0;
        return true;
    }
};

}  // namespace

// The instance procedure handles each message first, and its result is what is returned. The
// children are added afterwards, on creation.
uint32_t UiGameMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CGameMenu>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // On creation p1 points to the create parameter, whose first word is the state
        // OpenGameMenu passed. A null p1 counts as state 0.
        const uint32_t state = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
        // One buffer serves the title and all buttons; each encode overwrites it, so a text is
        // handed to its control before the next is encoded.
        TextBuffer text;
        const FrameId title = FrameCreate(hdr->frameId, 0, 0, CtlTextProc, 0, u"Title");
        CtlTextSetText(title, TextEncodeIdBuf(&text, MENU_TEXT_TITLE));
        for (uint32_t i = 0; i < 4; ++i) {
            // Character select (child code 2) is made only in the game. The later buttons keep
            // codes 3 and 4, so their notification ids do not shift.
            if (i == 1 && state != UI_STATE_GAME)
                continue;
            const FrameId button =
                FrameCreate(hdr->frameId, 0, i + 1, UiCtlBtnProc, 0, u"MenuButton");
            FrameSendMsg(button, CTLBTN_MSG_SET_TEXT,
                         reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, MENU_BUTTON_TEXTS[i])),
                         0);
        }
    }
    return result;
}
