// The game view's floating dialogs: fifty-eight popup children of the game
// view (inventory, map, quest log, trade, vendors, build templates, ...),
// opened, raised, closed and toggled by one constant table, and placed from
// and stored to the window preferences, so that the dialogs open when the
// player leaves the world come back at the next entry.
//
// - Dialog d is the game view's child of code d + GM_DLG_FIRST_CODE
//   (DialogGetFrame). Its row gives the frame procedure and name, the
//   style of the standard dialog class (UiCtlDlgProc) pushed over it, the
//   frame styles, the flags below, the title text, the key command that
//   toggles it (shown as its hotkey), the start-menu item that opens it and
//   the window preference that keeps its placement.
// - A row with GM_DLG_FLAG_SHOWN_PREF keeps the dialog's open state in the
//   shown bit of its window preference: every open and close writes it, and
//   GmViewReopenDialogs opens the dialogs whose bit is set when the game
//   view is created.
// - A dialog placed neither by its stored place nor by the dialog form
//   ("GmView-Dialog") opens centred over the world at its measured size.
// - In the mobile layout (GmViewIsMobileLayout) no placement is read or
//   stored, and the dialogs of the mobile-menu table open and close as tabs
//   of the one "MobileMenu" window (child GM_VIEW_CODE_MOBILE_MENU).
// - On the platform's handheld the inventory opens and closes together with
//   the aggregate inventory, both with parameter 1.
//
// Invariants:
// - A dialog exists exactly while its child frame exists; opening an open
//   dialog with parameter 0 only raises it, with another parameter builds it
//   anew (and reads its placement again).
// - Dialog ids are below GM_DLG_COUNT (asserted "dialog <
//   arrsize(s_floatingDialogs)"); the table is constant.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The floating dialogs by id.
enum EGmDialog : uint32_t {
    GM_DLG_AGENT_COMMANDER_0 = 0,  // .. 6
    GM_DLG_ANNOUNCEMENT = 7,
    GM_DLG_ATTRIBUTES = 8,
    GM_DLG_AUTO_TOURN = 9,
    GM_DLG_DECK_BUILDER = 10,
    GM_DLG_DYE = 11,
    GM_DLG_FEAT_BOARD = 12,
    GM_DLG_FRIENDS = 13,
    GM_DLG_GUILD = 14,
    GM_DLG_HAIR_STYLE = 15,
    GM_DLG_HELP_GUIDE = 16,
    GM_DLG_INVENTORY = 17,
    GM_DLG_INV_ACCOUNT = 18,
    GM_DLG_INV_AGGREGATE = 19,
    GM_DLG_INV_AUXILIARY = 20,
    GM_DLG_INV_EQUIP_SET = 21,
    GM_DLG_INV_UPGRADE = 22,
    GM_DLG_MAP_WINDOW = 23,
    GM_DLG_MERCENARY_ROSTER = 24,
    GM_DLG_NPC_INTERACT = 25,
    GM_DLG_OBSERVE_SELECT = 26,
    GM_DLG_PARTY_BATTLE = 27,
    GM_DLG_PARTY_CONTEXT_MENU = 28,
    GM_DLG_PARTY_MINIONS = 29,
    GM_DLG_PARTY_SEARCH = 30,
    GM_DLG_PET_COMMANDER_PLAYER = 31,
    GM_DLG_PET_COMMANDER_HERO_0 = 32,  // .. 38
    GM_DLG_PVP_ITEM_CREATE = 39,
    GM_DLG_QUEST = 40,
    GM_DLG_SALVAGE = 41,
    GM_DLG_SCORE_CHART = 42,
    GM_DLG_SELECT_MISSION = 43,
    GM_DLG_SKILL_CAPTURE = 44,
    GM_DLG_SKILL_PLACE = 45,
    GM_DLG_SKILL_TOME = 46,
    GM_DLG_TEMPLATES_CODE_EQUIP = 47,
    GM_DLG_TEMPLATES_CODE_SKILL = 48,
    GM_DLG_TEMPLATES_LOAD_EQUIP = 49,
    GM_DLG_TEMPLATES_LOAD_SKILL = 50,
    GM_DLG_TEMPLATES_MANAGE = 51,
    GM_DLG_TEMPLATES_SAVE_EQUIP = 52,
    GM_DLG_TEMPLATES_SAVE_SKILL = 53,
    GM_DLG_TRADE = 54,
    GM_DLG_VENDOR = 55,
    GM_DLG_NPC_INTERACT_VENDOR = 56,
    GM_DLG_VOTE = 57,
    GM_DLG_COUNT = 58,
};
constexpr uint32_t GM_DLG_FIRST_CODE = 19;
constexpr uint32_t GM_DLG_TEMPLATES = 7;

// Row flags.
constexpr uint32_t GM_DLG_FLAG_SHOWN_PREF = 0x1;  // open state kept in the preference's shown bit
constexpr uint32_t GM_DLG_FLAG_REOPEN = 0x2;      // reopened at entry without a start-menu item
constexpr uint32_t GM_DLG_FLAG_NO_FOCUS = 0x4;    // opening it leaves the gamepad focus alone
// The sentinels of a row's fields.
constexpr uint32_t GM_DLG_TITLE_NONE = 100298;
constexpr uint32_t GM_DLG_KEY_NONE = 298;
constexpr uint32_t GM_DLG_START_ITEM_NONE = 17;
constexpr uint32_t GM_DLG_PLACEMENT_NONE = 106;

struct GmFloatingDialog {
    FrameProcFn proc;
    const char16_t* name;  // also the key of the dialog's form section
    uint32_t dialogStyle;  // class flags of UiCtlDlgProc
    uint32_t frameStyles;
    uint32_t flags;
    uint32_t title;
    uint32_t key;
    uint32_t startItem;
    uint32_t placement;
};
// The row of a dialog (< GM_DLG_COUNT).
const GmFloatingDialog& GmViewGetDialogRow(uint32_t dialog);
// The floating dialog of template dialog n (< GM_DLG_TEMPLATES).
uint32_t GmViewTemplateDialog(uint32_t n);
// The mobile menu's tab of a dialog; false for a dialog without one.
bool GmViewGetDialogMobileTab(uint32_t dialog, uint32_t* tab);

// Children of the game view these operations reach besides the dialogs.
constexpr uint32_t GM_VIEW_CODE_MOBILE_MENU = 92;
constexpr uint32_t GM_VIEW_CODE_START_MENU_MESSAGE = 97;
constexpr uint32_t GM_VIEW_CODE_PARTY = 99;
// The preference flag without which no dialog shows a collapse button.
constexpr uint32_t GM_VIEW_PREF_FLAG_DIALOG_COLLAPSE = 103;
// Window preferences kept for frames without a row preference.
constexpr uint32_t GM_VIEW_PREF_WINDOW_VENDOR = 96;
constexpr uint32_t GM_VIEW_PREF_WINDOW_PARTY = 76;
// The form the game view applies whenever a dialog or the mobile menu opens.
constexpr const char16_t* GM_VIEW_DIALOG_FORM = u"GmView-Dialog";
// The pet commanders' control message that answers the dialog's agent.
constexpr uint32_t GM_DLG_PET_COMMANDER_MSG_GET_AGENT = FRAME_MSG_EX;

// The dialog's frame, or 0 while it is closed.
FrameId DialogGetFrame(FrameId gameView, uint32_t dialog);
// Opens (show), raises or closes one dialog; the dialog's frame, or 0 when
// it was closed.
FrameId GmViewShowDialog(FrameId gameView, uint32_t dialog, bool show, uintptr_t createParam);
// Opens a closed dialog and closes an open one; in the mobile layout a
// dialog of the mobile-menu table toggles the mobile menu on its tab.
void GmViewToggleDialog(FrameId gameView, uint32_t dialog, uintptr_t param);
// Closes, raises or creates the mobile menu (the tab its create parameter).
void GmViewShowMobileMenu(FrameId gameView, bool show, uint32_t tab);
// Places a dialog from a window preference (not in the mobile layout); a
// dialog not resizable in a direction takes its natural extent in it.
void GmViewDialogPlace(FrameId frame, bool resizableWidth, bool resizableHeight, uint32_t pref);
// Stores a dialog's position in a window preference (not in the mobile
// layout).
void GmViewStoreDialogPlacement(FrameId frame, uint32_t pref);
// Closes the two non-player interaction dialogs and the party context menu.
void GmViewCloseInteractionDialogs(FrameId gameView);
// The action of a start-menu item (< START_MENU_ITEMS); nothing when the
// item is not available.
void GmViewStartMenuItem(FrameId gameView, uint32_t item);
// Closes the open pet commander of a pet; opens the pet commander of a pet
// by its owner: the controlled character's, or a hero's by its command
// slot, with the pet as its parameter.
void GmViewClosePetCommander(FrameId gameView, uint32_t agent);
void GmViewOpenPetCommander(FrameId gameView, uint32_t agent);

// The game view's parts of these dialogs: reopening at its creation, the
// key bindings changed (titles and hotkeys again) and the placement notice
// of UiCtlDlgProc (UI_MSG_DLG_PLACED), which is true when it was one of the
// game view's to store.
void GmViewReopenDialogs(FrameId gameView);
void GmViewRefreshDialogKeys(FrameId gameView);
bool GmViewStorePlacedDialog(FrameId gameView, FrameId placed);

// Test seams: the procedure that makes one dialog's frame in place of its
// row's (null restores the row's; the former is returned), and the start
// menu's availability query (null restores GmStartMenuIsItemUsable).
FrameProcFn GmViewSetDialogProc(uint32_t dialog, FrameProcFn proc);
using GmViewStartMenuQuery = bool (*)(uint32_t item);
void GmViewSetStartMenuQuery(GmViewStartMenuQuery query);
