// The game view's floating dialogs. See Vh/Ui/Game/GmViewDialogs.h.
#include "Vh/Ui/Game/GmViewDialogs.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"
#include "Vh/Ui/Game/Feat/FeatBoard.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHairStyle.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmMercenaryRoster.h"
#include "Vh/Ui/Game/GmPartyContext.h"
#include "Vh/Ui/Game/GmVote.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "Vh/Ui/Game/Party/Party.h"
#include "Vh/Ui/Game/PvpItem/PvpItem.h"
#include "Vh/Ui/Game/Quest/Quest.h"
#include "Vh/Ui/Game/Score/Score.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// These short names keep each row on one line. Titles and placements are tested with "<", so the
// title and placement sentinels must stay above every real value in their columns; keys and start
// items are compared for equality.
constexpr uint32_t NT = GM_DLG_TITLE_NONE;
constexpr uint32_t NK = GM_DLG_KEY_NONE;
constexpr uint32_t NS = GM_DLG_START_ITEM_NONE;
constexpr uint32_t NP = GM_DLG_PLACEMENT_NONE;

// One row per dialog id: procedure, name, dialog style, frame styles,
// flags, title, key command, start-menu item, placement preference.
const GmFloatingDialog s_floatingDialogs[] = {
    {GmAgentCommanderProc, u"AgentCommander0", 0x163, 0x20, 0x1, NT, 220, NS, 55},
    {GmAgentCommanderProc, u"AgentCommander1", 0x163, 0x20, 0x1, NT, 221, NS, 56},
    {GmAgentCommanderProc, u"AgentCommander2", 0x163, 0x20, 0x1, NT, 222, NS, 57},
    {GmAgentCommanderProc, u"AgentCommander3", 0x163, 0x20, 0x1, NT, 294, NS, 98},
    {GmAgentCommanderProc, u"AgentCommander4", 0x163, 0x20, 0x1, NT, 295, NS, 99},
    {GmAgentCommanderProc, u"AgentCommander5", 0x163, 0x20, 0x1, NT, 296, NS, 100},
    {GmAgentCommanderProc, u"AgentCommander6", 0x163, 0x20, 0x1, NT, 297, NS, 101},
    {GmAnnouncementProc, u"Announcement", 0x159, 0x20, 0x0, 823, NK, NS, NP},
    {AttribFrameProc, u"Attributes", 0x159, 0x20, 0x1, 706, 138, 1, 58},
    {AtnMainProc, u"AutoTourn", 0x159, 0x20, 0x0, NT, NK, NS, 59},
    {DeckBuilderProc, u"DeckBuilder", 0x159, 0x20, 0x1, NT, 143, 2, 60},
    {DyeDialogProc, u"Dye", 0x159, 0x20, 0x0, 56399, NK, NS, 61},
    {FeatBoardDialogProc, u"FeatBoard", 0x159, 0x20, 0x0, NT, NK, NS, NP},
    {GmFriendsListDlgProc, u"Friends", 0x159, 0x20, 0x1, 1343, 185, 4, 62},
    {GuildFrameProc, u"Guild", 0x159, 0x20, 0x1, 1344, 186, 5, 63},
    {HairStyleDialogProc, u"HairStyle", 0x141, 0x20, 0x0, 84433, NK, NS, 64},
    {GmHelpGuideProc, u"HelpGuide", 0x159, 0x20, 0x1, 69097, 228, 6, 65},
    {InvProc, u"Inventory", 0x141, 0x20, 0x1, NT, 139, 7, 66},
    {InvAccountProc, u"InvAccount", 0x141, 0x20, 0x0, 795, NK, NS, 67},
    {InvAggregateProc, u"InvAggregate", 0x159, 0x20, 0x1, 843, 184, 0, 68},
    // Bit 0x20 is carried as the auxiliary window was given it; nothing here reads it.
    {InvAuxProc, u"InvAuxiliary", 0x141, 0x0, 0x20, 802, NK, NS, 69},
    {InvEquipSetProc, u"InvEquipSet", 0x141, 0x20, 0x0, 1161, NK, NS, NP},
    {InvUpgradeProc, u"InvUpgrade", 0x141, 0x30, 0x0, 39909, NK, NS, 95},
    {GmMapWindowProc, u"MapWindow", 0x159, 0x20, 0x1, NT, 182, 9, 70},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x141, 0x20, 0x0, 93655, NK, NS, NP},
    {GmNpcDialogProc, u"NPCInteract", 0x1, 0x20, 0x0, NT, NK, NS, NP},
    {ObGameSelectProc, u"ObserveSelect", 0x159, 0x20, 0x1, 827, 194, 10, 72},
    {PtBattleGuideProc, u"PartyBattle", 0x159, 0x20, 0x0, NT, NK, NS, 75},
    {GmPartyContextProc, u"PartyContextMenu", 0x0, 0x20, 0x0, NT, NK, NS, NP},
    {PtMinionsDialogProc, u"PartyMinions", 0x159, 0x20, 0x7, 88052, 253, NS, 97},
    {PtSearchProc, u"PartySearch", 0x159, 0x20, 0x1, 52266, 191, 14, 77},
    {GmPetCommanderProc, u"PetCommanderPlayer", 0x163, 0x20, 0x0, NT, 223, NS, 78},
    {GmPetCommanderProc, u"PetCommanderHero0", 0x163, 0x20, 0x0, NT, 224, NS, 79},
    {GmPetCommanderProc, u"PetCommanderHero1", 0x163, 0x20, 0x0, NT, 225, NS, 80},
    {GmPetCommanderProc, u"PetCommanderHero2", 0x163, 0x20, 0x0, NT, 226, NS, 81},
    {GmPetCommanderProc, u"PetCommanderHero3", 0x163, 0x20, 0x0, NT, 254, NS, 102},
    {GmPetCommanderProc, u"PetCommanderHero4", 0x163, 0x20, 0x0, NT, 255, NS, 103},
    {GmPetCommanderProc, u"PetCommanderHero5", 0x163, 0x20, 0x0, NT, 256, NS, 104},
    {GmPetCommanderProc, u"PetCommanderHero6", 0x163, 0x20, 0x0, NT, 257, NS, 105},
    {PvpItemCreateProc, u"PvpItemCreate", 0x159, 0x20, 0x0, 50515, 218, NS, 82},
    {QuestLogProc, u"Quest", 0x159, 0x20, 0x1, 1116, 142, 15, 83},
    {InvSalvageProc, u"Salvage", 0x141, 0x30, 0x0, 38526, NK, NS, 84},
    {ScoreChartProc, u"ScoreChart", 0x159, 0x20, 0x1, 1151, 189, 16, 85},
    {GmSelectMissionProc, u"SelectMission", 0x159, 0x20, 0x0, 836, NK, NS, 87},
    {DlgSkillCaptureProc, u"DlgSkillCapture", 0x159, 0x20, 0x0, 860, NK, NS, NP},
    {DlgSkillPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0x0, NT, NK, NS, NP},
    {SkillTomeProc, u"SkillTome", 0x159, 0x20, 0x0, NT, NK, NS, 88},
    {TemplatesCodeProc, u"TempltCodeEquip", 0x141, 0x20, 0x0, 50525, 209, NS, NP},
    {TemplatesCodeProc, u"TempltCodeSkill", 0x141, 0x20, 0x0, 50526, 210, NS, NP},
    {TemplatesLoadProc, u"TempltLoadEquip", 0x159, 0x20, 0x0, 50525, 209, NS, 89},
    {TemplatesLoadProc, u"TempltLoadSkill", 0x159, 0x20, 0x0, 50526, 210, NS, 89},
    {TemplatesManageProc, u"TempltManage", 0x159, 0x20, 0x0, 54203, 211, NS, 91},
    {TemplatesSaveProc, u"TempltSaveEquip", 0x159, 0x20, 0x0, 50530, 212, NS, 92},
    {TemplatesSaveProc, u"TempltSaveSkill", 0x159, 0x20, 0x0, 50531, 213, NS, 93},
    {TradeDialogProc, u"DlgTrade", 0x141, 0x20, 0x0, NT, NK, NS, 94},
    {VnFrameProc, u"Vendor", 0x159, 0x20, 0x0, NT, NK, NS, NP},
    {VnFrameProc, u"NPCInteract", 0x141, 0x20, 0x0, NT, NK, NS, NP},
    {GmVoteProc, u"Vote", 0x0, 0x30, 0x0, NT, NK, NS, NP},
};
// The assertion checks the number of rows, not their order. Row() indexes the table by id, so row
// n must describe the EGmDialog value n; two swapped rows would still compile and open the wrong
// dialogs.
static_assert(sizeof(s_floatingDialogs) / sizeof(s_floatingDialogs[0]) == GM_DLG_COUNT,
              "one row per dialog");

// Template dialog n is floating dialog 47 + n, from GM_DLG_TEMPLATES_CODE_EQUIP to
// GM_DLG_TEMPLATES_SAVE_SKILL. The literals must follow if the ids in EGmDialog are renumbered.
constexpr uint32_t templateToDialogMap[GM_DLG_TEMPLATES] = {47, 48, 49, 50, 51, 52, 53};

// Pairs a dialog id with the tab that is handed to the mobile menu as its create parameter.
struct MobileTab {
    uint32_t dialog;
    uint32_t tab;
};
// Several dialogs may share a tab: the inventory (17) and the aggregate inventory (19) both map to
// tab 5. A dialog missing here opens as its own window even in the mobile layout.
constexpr MobileTab s_mobileTabs[] = {
    {8, 4},  {10, 15}, {13, 1}, {14, 2},  {16, 3},  {17, 5},  {19, 5},  {18, 6},
    {20, 7}, {23, 8},  {26, 9}, {30, 11}, {39, 12}, {40, 13}, {42, 14}, {54, 16},
};

// The dialog each start-menu item toggles (GM_DLG_COUNT: the item does
// something else).
constexpr uint32_t NO_DIALOG = GM_DLG_COUNT;
// This is the inverse of the startItem column of s_floatingDialogs, and the two must agree:
// GmViewStartMenuItem goes from item to dialog here, while GmViewReopenDialogs goes from dialog to
// item through the row. For example item 1 gives GM_DLG_ATTRIBUTES, whose row holds 1. An entry
// left out at the end would be zero, which is GM_DLG_AGENT_COMMANDER_0 and not NO_DIALOG.
constexpr uint32_t s_startMenuDialogs[START_MENU_ITEMS] = {
    GM_DLG_INV_AGGREGATE,  GM_DLG_ATTRIBUTES,  GM_DLG_DECK_BUILDER, NO_DIALOG, GM_DLG_FRIENDS,
    GM_DLG_GUILD,          GM_DLG_HELP_GUIDE,  GM_DLG_INVENTORY,    NO_DIALOG, GM_DLG_MAP_WINDOW,
    GM_DLG_OBSERVE_SELECT, NO_DIALOG,          NO_DIALOG,           NO_DIALOG, GM_DLG_PARTY_SEARCH,
    GM_DLG_QUEST,          GM_DLG_SCORE_CHART,
};
// The items from here to START_ITEM_PARTY are the ones marked NO_DIALOG above; each needs its own
// case in GmViewStartMenuItem, or choosing it does nothing.
constexpr uint32_t START_ITEM_PLAY_MSG = 3;
constexpr uint32_t START_ITEM_OBSERVER_LIST = 8;
constexpr uint32_t START_ITEM_MESSAGE = 11;
constexpr uint32_t START_ITEM_SECOND_MSG = 12;
constexpr uint32_t START_ITEM_PARTY = 13;
constexpr uint32_t START_ITEM_PLAY_MSG_ID = FRAME_MSG_GAME + 0x171;
constexpr uint32_t START_ITEM_SECOND_MSG_ID = FRAME_MSG_GAME + 0x172;
// The start menu's message dialog: styles, text and button captions.
constexpr uint32_t START_MESSAGE_STYLES = 0x254000;
constexpr uint32_t START_MESSAGE_TEXT = 830;
constexpr uint32_t START_MESSAGE_BTN_6_TEXT = 25;
constexpr uint32_t START_MESSAGE_BTN_4_TEXT = 26;

constexpr uint32_t DIALOG_GAMEPAD_FLAGS = 72;
constexpr uint32_t MOBILE_MENU_STYLES = 0x320;
constexpr int32_t MOBILE_MENU_LAYER = 7;

// A null entry means the row's own procedure. The array is shared by all game views and read when
// a frame is created, so a change does not touch a dialog that is already open.
FrameProcFn s_procOverride[GM_DLG_COUNT] = {};
GmViewStartMenuQuery s_startMenuQuery = nullptr;

// The assertion is the bounds check for the table, so code holding an id from outside should come
// through here. The loops below that run to GM_DLG_COUNT index the table directly.
const GmFloatingDialog& Row(uint32_t dialog) {
    ASSERT_TEXT(dialog < GM_DLG_COUNT, "dialog < arrsize(s_floatingDialogs)");
    return s_floatingDialogs[dialog];
}

// Both the start menu and the reopening at entry ask here, so a dialog whose item is unavailable
// is neither toggled by the menu nor brought back by its stored open state.
bool StartItemEnabled(uint32_t item) {
    return s_startMenuQuery ? s_startMenuQuery(item) : GmStartMenuIsItemUsable(item);
}

// The first physical key bound to a command; false when none is.
bool BoundKey(uint32_t command, uint32_t* osKey) {
    // The enumeration index starts at zero on each call and is then dropped, so a command with
    // several keys shows the first one.
    uint32_t index = 0;
    return FrameEnumOsKey(command, &index, osKey);
}

// The title and the hotkey of an open dialog, from its row. A command that
// lost its key loses its hotkey text too.
void SetTitleAndHotkey(FrameId frame, const GmFloatingDialog& row, bool clearUnbound) {
    // A row without a title leaves the frame's title untouched.
    if (row.title < GM_DLG_TITLE_NONE)
        FrameSetTitle(frame, TextEncodeId(row.title));
    if (row.key == GM_DLG_KEY_NONE)
        return;
    uint32_t osKey = 0;
    // GmViewShowDialog passes clearUnbound as false for a frame it has just made.
    // GmViewRefreshDialogKeys passes true, because an open dialog may still show a key that has
    // since been unbound.
    if (BoundKey(row.key, &osKey))
        FrameSetHotkeyText(frame, ConstKeyGetName(osKey));
    else if (clearUnbound)
        FrameSetHotkeyText(frame, u"");
}

// The order p[0] to p[3] must match the x0, y0, x1, y1 order that StorePosition writes, or a
// stored dialog would come back at a different place.
FramePosition ToFramePosition(const PrefFramePosition& position) {
    return {position.flags, position.p[0], position.p[1], position.p[2], position.p[3]};
}

// The layout is not tested here: both callers first make sure that the mobile layout is off, so
// that its positions do not overwrite the desktop ones.
void StorePosition(FrameId frame, uint32_t pref) {
    FramePosition position{};
    FrameGetPosition(frame, &position);
    const PrefFramePosition stored = {position.flags,
                                      {position.x0, position.y0, position.x1, position.y1}};
    PrefWindow window;
    PrefWindowFromPosition(pref, stored, &window);
    PrefSetWindow(pref, window);
}

// A dialog that neither a stored place nor the dialog form puts anywhere
// would sit in the bottom left corner, over the chat: it opens centred over
// the world at its measured size instead, and stays centred as it grows.
void CentreUnplaced(FrameId frame) {
    FramePosition position{};
    FrameGetPosition(frame, &position);
    // A frame is moved only if it still carries FRAME_POS_FORM and the form has no control for it.
    // The test is meaningful only after the form and the stored placement have been applied, which
    // is why GmViewShowDialog calls this last.
    if (GmViewIsMobileLayout() || !(position.flags & FRAME_POS_FORM) || FrameHasFormControl(frame))
        return;
    const FramePosition centred{0, 0, 0, 0, 0};
    FrameSetPosition(frame, &centred);
}

}  // namespace

const GmFloatingDialog& GmViewGetDialogRow(uint32_t dialog) {
    return Row(dialog);
}

uint32_t GmViewTemplateDialog(uint32_t n) {
    ASSERT_TEXT(n < GM_DLG_TEMPLATES, "n < arrsize(templateToDialogMap)");
    return templateToDialogMap[n];
}

// The tab is written only on a hit; on false the caller's value stays as it was.
bool GmViewGetDialogMobileTab(uint32_t dialog, uint32_t* tab) {
    for (const MobileTab& entry : s_mobileTabs)
        if (entry.dialog == dialog) {
            *tab = entry.tab;
            return true;
        }
    return false;
}

// No frame handles are cached: whether the child exists is the open state. Ids 0 to 57 give codes
// 19 to 76, which keeps them clear of the mobile menu (92), the start-menu message (97) and the
// party window (99).
FrameId DialogGetFrame(FrameId gameView, uint32_t dialog) {
    return FrameGetChild(gameView, dialog + GM_DLG_FIRST_CODE);
}

// Records the open state, then closes, raises or builds the frame. A new frame gets its procedure
// from the override or the row, then the dialog class, title and hotkey, and at last its position
// from the form, the preference or the centring, in that order.
FrameId GmViewShowDialog(FrameId gameView, uint32_t dialog, bool show, uintptr_t createParam) {
    // The handheld's inventory comes with the aggregate inventory.
    if (dialog == GM_DLG_INVENTORY && GcPlatformIsSteamDeck()) {
        // The recursion is one level deep, since the aggregate inventory does not meet this
        // condition. The nonzero parameter means that showing the pair again rebuilds both frames
        // instead of raising them.
        GmViewShowDialog(gameView, GM_DLG_INV_AGGREGATE, show, 1);
        createParam = 1;
    }
    const GmFloatingDialog& row = Row(dialog);
    // The bit is written before the frame is looked up, so closing a dialog that is already closed
    // still clears it. A frame destroyed without coming through here leaves the bit set, and
    // GmViewReopenDialogs then finds it. A row with this flag needs a real placement, because that
    // is the preference written.
    if (row.flags & GM_DLG_FLAG_SHOWN_PREF)
        PrefSetWindowVisible(row.placement, show);
    const uint32_t code = dialog + GM_DLG_FIRST_CODE;
    FrameId frame = FrameGetChild(gameView, code);
    if (!show) {
        if (frame)
            FrameDestroy(frame);
        return 0;
    }
    if (frame) {
        // The parameter reaches the procedure only through FrameCreate, so a new value calls for a
        // new frame. With zero there is nothing to pass on, and the open frame is raised with its
        // contents kept.
        if (!createParam) {
            FrameActivate(frame);
            if (!(row.flags & GM_DLG_FLAG_NO_FOCUS))
                FrameGamepadRequestFocus(frame);
            return frame;
        }
        // The old frame must go first, because the new one takes the same child code.
        FrameDestroy(frame);
    }
    // The override is looked up at each creation, so restoring null takes effect at the next
    // opening.
    const FrameProcFn proc = s_procOverride[dialog] ? s_procOverride[dialog] : row.proc;
    frame = FrameCreate(gameView, row.frameStyles, code, proc, createParam, row.name);
    if (!frame || !FrameIsValid(frame))
        return 0;
    FrameSetGamepadFlags(frame, DIALOG_GAMEPAD_FLAGS, 0);
    ASSERT_TEXT(code < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    // A dialog whose code is hidden is still created, so it counts as open, but it is not shown
    // and does not take the gamepad focus.
    if (GmViewIsCodeHidden(gameView, code))
        FrameShow(frame, false);
    else if (!(row.flags & GM_DLG_FLAG_NO_FOCUS))
        FrameGamepadRequestFocus(frame);
    // The table is constant, so the style is adjusted in a copy. The collapse bit survives only if
    // the row has a placement and the preference flag is set; FeatBoard, with no placement, cannot
    // have it whatever the flag says.
    uint32_t style = row.dialogStyle;
    if ((style & UI_CTL_DLG_STYLE_COLLAPSE) &&
        (row.placement >= GM_DLG_PLACEMENT_NONE || !PrefGetFlag(GM_VIEW_PREF_FLAG_DIALOG_COLLAPSE)))
        style &= ~UI_CTL_DLG_STYLE_COLLAPSE;
    FramePushClass(frame, UiCtlDlgProc, style);
    SetTitleAndHotkey(frame, row, false);
    // The form is applied before the stored placement so that the preference has the last word on
    // the position.
    FrameApplyForm(gameView, GM_VIEW_DIALOG_FORM);
    if (row.placement < GM_DLG_PLACEMENT_NONE)
        GmViewDialogPlace(frame, (style & UI_CTL_DLG_STYLE_RESIZE_X) != 0,
                          (style & UI_CTL_DLG_STYLE_RESIZE_Y) != 0, row.placement);
    // This looks at what the form and GmViewDialogPlace have left, so it has to stay behind both.
    CentreUnplaced(frame);
    return frame;
}

void GmViewToggleDialog(FrameId gameView, uint32_t dialog, uintptr_t param) {
    uint32_t tab = 0;
    if (GmViewIsMobileLayout() && GmViewGetDialogMobileTab(dialog, &tab)) {
        // The menu is one window for all tabs: if it is open on any tab, toggling a tabbed dialog
        // closes it. The caller's param is not used on this path.
        GmViewShowMobileMenu(gameView, !FrameGetChild(gameView, GM_VIEW_CODE_MOBILE_MENU), tab);
        return;
    }
    // A dialog that exists but is hidden has a frame, so it counts as open and the toggle closes
    // it.
    GmViewShowDialog(gameView, dialog, !DialogGetFrame(gameView, dialog), param);
}

void GmViewShowMobileMenu(FrameId gameView, bool show, uint32_t tab) {
    FrameId menu = FrameGetChild(gameView, GM_VIEW_CODE_MOBILE_MENU);
    if (!show) {
        if (menu)
            FrameDestroy(menu);
        return;
    }
    // An open menu is raised on whatever tab it shows; the tab argument counts only when the menu
    // is created.
    if (menu) {
        FrameActivate(menu);
    } else {
        menu = FrameCreate(gameView, MOBILE_MENU_STYLES, GM_VIEW_CODE_MOBILE_MENU, GmMobileMenuProc,
                           tab, u"MobileMenu");
        if (!menu || !FrameIsValid(menu))
            return;
        FrameSetLayer(menu, MOBILE_MENU_LAYER);
    }
    FrameGamepadRequestFocus(menu);
    FrameApplyForm(gameView, GM_VIEW_DIALOG_FORM);
}

void GmViewDialogPlace(FrameId frame, bool resizableWidth, bool resizableHeight, uint32_t pref) {
    // The mobile layout skips the stored place, but the two extent steps below still run.
    if (!GmViewIsMobileLayout()) {
        PrefWindow window;
        PrefGetWindow(pref, &window);
        PrefFramePosition position;
        PrefPositionFromWindow(window, &position);
        const FramePosition framePosition = ToFramePosition(position);
        FrameSetPosition(frame, &framePosition);
    }
    // This must follow FrameSetPosition, whose stored corners bring an extent with them. Zero
    // drops that extent in favour of the natural one, so for a dialog of fixed size the preference
    // decides the place and not the size.
    if (!resizableWidth)
        FrameSetWidth(frame, 0);
    if (!resizableHeight)
        FrameSetHeight(frame, 0);
}

void GmViewStoreDialogPlacement(FrameId frame, uint32_t pref) {
    if (!GmViewIsMobileLayout())
        StorePosition(frame, pref);
}

// None of these three rows has GM_DLG_FLAG_SHOWN_PREF, so closing them writes no preference, and a
// dialog that is not open is passed over. GM_DLG_VENDOR is not among them, although it shares its
// procedure with GM_DLG_NPC_INTERACT_VENDOR.
void GmViewCloseInteractionDialogs(FrameId gameView) {
    GmViewShowDialog(gameView, GM_DLG_NPC_INTERACT, false, 0);
    GmViewShowDialog(gameView, GM_DLG_PARTY_CONTEXT_MENU, false, 0);
    GmViewShowDialog(gameView, GM_DLG_NPC_INTERACT_VENDOR, false, 0);
}

void GmViewStartMenuItem(FrameId gameView, uint32_t item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
    if (!StartItemEnabled(item))
        return;
    // Dialog items take the same toggle as elsewhere, so in the mobile layout item 7, the
    // inventory, toggles the mobile menu with tab 5.
    if (s_startMenuDialogs[item] != NO_DIALOG) {
        GmViewToggleDialog(gameView, s_startMenuDialogs[item], 0);
        return;
    }
    switch (item) {
        case START_ITEM_PLAY_MSG:
            FrameBroadcastMsg(START_ITEM_PLAY_MSG_ID, 0, 0);
            break;
        case START_ITEM_OBSERVER_LIST:
            GmViewToggleObserverList(gameView);
            break;
        case START_ITEM_MESSAGE: {
            // The text goes in as the create parameter, while the two captions are sent as
            // messages and therefore need a valid box first.
            const FrameId box = FrameCreate(
                gameView, START_MESSAGE_STYLES, GM_VIEW_CODE_START_MENU_MESSAGE, UiDlgMsgProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(START_MESSAGE_TEXT)), nullptr);
            if (!box || !FrameIsValid(box))
                break;
            FramePushClass(box, UiCtlDlgProc, 0);
            FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                         reinterpret_cast<uintptr_t>(TextEncodeId(START_MESSAGE_BTN_6_TEXT)), 0);
            FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                         reinterpret_cast<uintptr_t>(TextEncodeId(START_MESSAGE_BTN_4_TEXT)), 0);
            break;
        }
        case START_ITEM_SECOND_MSG:
            FrameBroadcastMsg(START_ITEM_SECOND_MSG_ID, 0, 0);
            break;
        case START_ITEM_PARTY:
            GmViewTogglePartyWindow(gameView);
            break;
        default:
            break;
    }
}

void GmViewClosePetCommander(FrameId gameView, uint32_t agent) {
    // Zero means no agent, and it would match a commander that answers zero.
    if (!agent)
        return;
    // The loop needs GM_DLG_PET_COMMANDER_PLAYER to sit directly before the hero ids. The rows
    // provide seven hero dialogs, 32 to 38; a larger GM_HERO_COMMANDER_SLOTS would run on into
    // GM_DLG_PVP_ITEM_CREATE (39).
    for (uint32_t dialog = GM_DLG_PET_COMMANDER_PLAYER;
         dialog < GM_DLG_PET_COMMANDER_HERO_0 + GM_HERO_COMMANDER_SLOTS; ++dialog) {
        const FrameId frame = DialogGetFrame(gameView, dialog);
        // The open dialogs are asked for their agent instead of looking up the pet's owner, so the
        // right one is found even if the pet is no longer enumerated.
        if (frame && FrameSendMsg(frame, GM_DLG_PET_COMMANDER_MSG_GET_AGENT, 0, 0) == agent) {
            GmViewShowDialog(gameView, dialog, false, 0);
            return;
        }
    }
}

void GmViewOpenPetCommander(FrameId gameView, uint32_t agent) {
    if (!agent)
        return;
    // The pet's owner chooses the dialog: the controlled character's own,
    // or the one of the hero's command slot; the dialog commands the pet.
    uint32_t owner = 0;
    // The enumeration keeps its place in index and stops at the first entry for this agent with a
    // nonzero owner. If there is none, owner stays zero and no dialog opens.
    unsigned index = 0;
    CharPetData pet{};
    while (!owner && CharCliPetEnum(&index, &pet))
        if (pet.agent == agent)
            owner = pet.owner;
    if (owner && owner == CharCliAgentGetControlled()) {
        GmViewShowDialog(gameView, GM_DLG_PET_COMMANDER_PLAYER, true, agent);
        return;
    }
    if (owner)
        for (uint32_t slot = 0; slot < GM_HERO_COMMANDER_SLOTS; ++slot)
            if (GmHeroCommanderGetAgent(slot) == owner) {
                // Slot n maps to dialog 32 + n. The agent is a nonzero parameter, so a commander
                // already open for another pet of this owner is rebuilt for the new one.
                GmViewShowDialog(gameView, GM_DLG_PET_COMMANDER_HERO_0 + slot, true, agent);
                return;
            }
    LogMsg(LOG_DEBUG, "GmView: agent %u is no pet of the player or a hero; no pet commander opened",
           agent);
}

void GmViewReopenDialogs(FrameId gameView) {
    for (uint32_t dialog = 0; dialog < GM_DLG_COUNT; ++dialog) {
        const GmFloatingDialog& row = s_floatingDialogs[dialog];
        // The flag is tested first because only flagged rows are sure to have a placement to read
        // the bit from.
        if (!(row.flags & GM_DLG_FLAG_SHOWN_PREF) || !PrefGetWindowVisible(row.placement))
            continue;
        // A row with a start-menu item follows that item's availability; a row without one needs
        // GM_DLG_FLAG_REOPEN. PartyMinions (flags 0x7) therefore comes back, while the agent
        // commanders (flags 0x1) stay closed even with their bit set.
        if (row.startItem == GM_DLG_START_ITEM_NONE ? !(row.flags & GM_DLG_FLAG_REOPEN)
                                                    : !StartItemEnabled(row.startItem))
            continue;
        // On the handheld, reopening the inventory (17) also creates the aggregate inventory (19)
        // with parameter 1. When the loop reaches 19, parameter 0 merely raises that frame and
        // does not replace it.
        GmViewShowDialog(gameView, dialog, true, 0);
    }
}

// Closed dialogs need no update, as they look up their key when they are next opened.
void GmViewRefreshDialogKeys(FrameId gameView) {
    for (uint32_t dialog = 0; dialog < GM_DLG_COUNT; ++dialog)
        if (const FrameId frame = DialogGetFrame(gameView, dialog))
            SetTitleAndHotkey(frame, s_floatingDialogs[dialog], true);
}

bool GmViewStorePlacedDialog(FrameId gameView, FrameId placed) {
    // Child codes have meaning only under their own parent, so a frame from elsewhere with a
    // matching code must be turned away here.
    if (!placed || !FrameIsValid(placed) || FrameGetParent(placed) != gameView)
        return false;
    const uint32_t code = FrameGetChildCode(placed);
    if (code >= GM_DLG_FIRST_CODE && code < GM_DLG_FIRST_CODE + GM_DLG_COUNT) {
        const uint32_t dialog = code - GM_DLG_FIRST_CODE;
        // The vendor's row has no placement, so its preference is named here. For other dialogs
        // the row decides: code 36 is dialog 17, the inventory, which stores to preference 66.
        const uint32_t pref = dialog == GM_DLG_VENDOR ? GM_VIEW_PREF_WINDOW_VENDOR
                                                      : s_floatingDialogs[dialog].placement;
        // A dialog without a placement preference keeps its place for this
        // opening only.
        if (pref < GM_DLG_PLACEMENT_NONE)
            GmViewStoreDialogPlacement(placed, pref);
        // True means that the frame is one of the floating dialogs, not that something was stored;
        // a row without a placement and the mobile layout get here as well.
        return true;
    }
    // The party window is no row of the table, so it has its own code and preference. In the
    // mobile layout it falls through to false, unlike the dialogs above.
    if (code == GM_VIEW_CODE_PARTY && !GmViewIsMobileLayout()) {
        StorePosition(placed, GM_VIEW_PREF_WINDOW_PARTY);
        return true;
    }
    return false;
}

FrameProcFn GmViewSetDialogProc(uint32_t dialog, FrameProcFn proc) {
    // Called for its assertion alone, so that the id is checked before it indexes s_procOverride.
    Row(dialog);
    // Without an override the row's procedure is returned, so a caller can chain to the result.
    // Passing it back in later installs it as an override with the same effect as null.
    const FrameProcFn former = s_procOverride[dialog] ? s_procOverride[dialog] : Row(dialog).proc;
    s_procOverride[dialog] = proc;
    return former;
}

void GmViewSetStartMenuQuery(GmViewStartMenuQuery query) {
    s_startMenuQuery = query;
}
