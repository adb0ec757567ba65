// The account storage window (see InvAccount.h).
#include "Vh/Ui/Game/Inventory/InvAccount.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmGoldSplit.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvElement.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/UiTip.h"

namespace {

constexpr uint32_t ACCOUNT_GOLD_STYLES = 0x300 | GOLD_STYLE_STORAGE;
constexpr uint32_t ACCOUNT_BUTTON_STYLES = 0x300 | UI_CTL_BTN_STYLE_FACE;
constexpr uint32_t ACCOUNT_BUTTON_CLASS_FLAGS = UI_CTL_BTN_SMALL;
constexpr uint32_t ACCOUNT_TAB_HOVER_TIMER = 0;
constexpr uint32_t ACCOUNT_TAB_ICON_LAYER = 5;
// Added to both corners of the icon's rectangle in TabDraw, so it moves the icon without changing
// its size.
constexpr float ACCOUNT_TAB_ICON_SHIFT[2] = {10, -4};
constexpr uint32_t ACCOUNT_TAB_TIP_PLACEMENT = 10, ACCOUNT_TAB_TIP_ALIGNMENT = 5;
// Sent by TabDrop to the pages frame. The move lives on the sender's stack, so the pointer must
// not be kept past the notification.
constexpr uint32_t ACCOUNT_TAB_NOTIFY_MOVE = 10;  // p1 const InvBagMove*
constexpr uint32_t ACCOUNT_PLACE_TOP =
    FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_TAKE_HEIGHT;

// Indexed by page number, like ACCOUNT_TAB_ICONS below, so a new page needs an entry at the same
// position in both. A list that is too short still compiles and leaves zeros at its end.
constexpr uint32_t ACCOUNT_TAB_TEXTS[INV_ACCOUNT_PAGES] = {47760,  47761,  47762,  47763,  87534,
                                                           87535,  87536,  87537,  87538,  100282,
                                                           100283, 100284, 100285, 100279, 18435};
// Image indices do not follow page order: page 4 shows image 8, while page 8 shows image 4.
constexpr uint32_t ACCOUNT_TAB_ICONS[INV_ACCOUNT_PAGES] = {0, 1, 2, 3, 8,  9,  10, 11,
                                                           4, 5, 6, 7, 12, 16, 17};
// The amount dialogs' texts {prompt, OK}.
constexpr GmGoldSplitCreate ACCOUNT_DEPOSIT_TEXTS{798, 797};
// AccountOpenAmount hands the dialog the address of one of these two constants, which stays valid
// however long the dialog is open.
constexpr GmGoldSplitCreate ACCOUNT_WITHDRAW_TEXTS{801, 800};

// AccountCreate registers the window for these. A message added here also needs a case in
// InvAccountProc, or it falls through to the default handling.
const uint32_t ACCOUNT_UI_MSGS[] = {FRAME_MSG_GAME + ITEM_UI_GOLD,
                                    FRAME_MSG_GAME + ITEM_UI_GOLD_STORAGE};

// One list shared by the tabs: made when InvAccountTabProc is initialized, closed and set back to
// null when it is shut down. TabDraw skips the icon while it is null.
HFrameImageList s_accountTabIcons = nullptr;

// One per window. InvAccountProc allocates it on creation, keeps the pointer in the frame's param
// slot and deletes it on destruction.
struct InvAccountWindow {
    FrameId frameId = 0;
    bool closing = false;  // nothing to show: closes once made
};

FrameId AccountChild(const InvAccountWindow& window, uint32_t code) {
    return FrameGetChild(window.frameId, code);
}

// Falls back to page 0 when the preferences are not ready or hold a number outside the page range.
// The result may still name a page this account lacks, so the caller selects it only once that
// page has been added.
uint32_t AccountStoredPage() {
    const uint32_t page = PrefIsInitialized() ? PrefGetValue(PREF_VALUE_STORAGE_BAG_PAGE) : 0;
    return page < INV_ACCOUNT_PAGES ? page : 0;
}

// Enables each button only while at least one coin can move its way. It runs at the end of
// creation and again on either gold message, and tolerates a missing button.
void AccountRefreshButtons(const InvAccountWindow& window) {
    if (const FrameId deposit = AccountChild(window, INV_ACCOUNT_CHILD_DEPOSIT))
        FrameEnable(deposit, GmGoldMaxDeposit() != 0);
    if (const FrameId withdraw = AccountChild(window, INV_ACCOUNT_CHILD_WITHDRAW))
        FrameEnable(withdraw, GmGoldMaxWithdraw() != 0);
}

// The pages; false when there is none to show.
bool AccountAddPages(const InvAccountWindow& window, bool material) {
    const FrameId tabs = FrameCreate(window.frameId, INV_ACCOUNT_PAGES_STYLES,
                                     INV_ACCOUNT_CHILD_PAGES, InvAccountPagesProc, 0, u"Pages");
    if (!tabs)
        return false;
    // Read before any page is added, because a selection notice that reaches AccountNotify
    // overwrites this preference.
    const uint32_t stored = AccountStoredPage();
    // Without an inventory the count is 0, which also stops the loop below before it asks for any
    // bag size.
    const uint32_t count = ItemCliHasInventory() ? ItemCliGetStoragePaneCount() : 0;
    // Icon tabs, or a single bag under its own title.
    const bool icons = material || count > 1;
    // TabDraw tests this same style on the page to decide whether its tab gets an icon.
    const uint32_t pageStyles = icons ? INV_BAG_STYLE_OWN_FRAME : 0;
    uint32_t added = 0;
    // Every storage bag slot is asked: the bags need not be contiguous.
    for (uint32_t page = 0; count && page < INV_ACCOUNT_STORAGE_PAGES; ++page) {
        // The page number is the slot's offset, not a running count. If the bag for page 1 is
        // missing, page 2 keeps its number, and with it its icon, its tip and its meaning in the
        // stored preference.
        const uint32_t bagSlot = INV_ACCOUNT_FIRST_BAG_SLOT + page;
        if (!ItemCliGetBagSize(int(bagSlot)))
            continue;
        const FrameId view =
            CtlPageAddPage(tabs, CtlPageItem{0, pageStyles, page, InvBagProc, bagSlot});
        // A page that could not be made is not counted, so the window closes if every one of them
        // fails.
        if (!view)
            continue;
        ++added;
        if (!icons)
            FrameSetTitle(view, TextEncodeId(INV_ACCOUNT_TEXT_SINGLE_PAGE));
        // If the stored page is not among those added, nothing is selected here and the page
        // control keeps its own choice.
        if (page == stored)
            CtlPageSelect(tabs, page);
    }
    // The material page does not depend on the bag count: it can be the only page, and it then
    // still uses the icon tab style.
    if (material &&
        CtlPageAddPage(tabs, CtlPageItem{0, INV_BAG_STYLE_OWN_FRAME, INV_ACCOUNT_PAGE_MATERIAL,
                                         InvElementBagProc, INV_ELEMENT_BAG_SLOT})) {
        ++added;
        if (stored == INV_ACCOUNT_PAGE_MATERIAL)
            CtlPageSelect(tabs, INV_ACCOUNT_PAGE_MATERIAL);
    }
    return added != 0;
}

// Builds the children in the order pages, gold, buttons. A missing record or an empty page set
// marks the window as closing and stops there; the frame itself is destroyed later, in
// FRAME_MSG_POST_CREATE. A nonzero record[1] asks for the material page.
void AccountCreate(InvAccountWindow* window, FrameId frame, const uint32_t* record) {
    // Must come first, since AccountAddPages and AccountChild reach the frame through this field.
    window->frameId = frame;
    if (!record) {
        LogMsg(LOG_ERROR, "Storage: opened without the storage interaction's record; closing");
        window->closing = true;
        return;
    }
    if (!AccountAddPages(*window, record[1] != 0)) {
        LogMsg(LOG_ERROR, "Storage: no storage bag and no material page to show; closing");
        window->closing = true;
        return;
    }
    // A gold display or button that fails to appear does not close the window; the later lookups
    // by child code skip it.
    if (const FrameId gold =
            FrameCreate(frame, ACCOUNT_GOLD_STYLES, INV_ACCOUNT_CHILD_GOLD, GmGoldProc, 0, u"Gold"))
        FramePushClass(gold, UiCtlBackgroundProc, 0);
    const struct {
        uint32_t code;
        uint32_t text;
        const char16_t* name;
    } buttons[] = {{INV_ACCOUNT_CHILD_DEPOSIT, INV_ACCOUNT_TEXT_DEPOSIT, u"Deposit"},
                   {INV_ACCOUNT_CHILD_WITHDRAW, INV_ACCOUNT_TEXT_WITHDRAW, u"Withdraw"}};
    for (const auto& button : buttons)
        if (const FrameId btn = FrameCreate(frame, ACCOUNT_BUTTON_STYLES, button.code, UiCtlBtnProc,
                                            0, button.name)) {
            FrameSetClassFlags(btn, UiCtlBtnProc, ACCOUNT_BUTTON_CLASS_FLAGS, 0);
            CtlBtnSetText(btn, TextEncodeId(button.text));
        }
    FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
    for (uint32_t msg : ACCOUNT_UI_MSGS)
        FrameRegisterMsg(frame, msg);
    // Comes after the buttons are made, because it finds them by child code and sets their first
    // enabled state.
    AccountRefreshButtons(*window);
}

// The code serves both as the dialog's child code and as the direction. There is at most one
// dialog per direction: asking again brings the open one forward instead of making a second.
void AccountOpenAmount(const InvAccountWindow& window, uint32_t code) {
    if (const FrameId open = AccountChild(window, code)) {
        FrameActivate(open);
        return;
    }
    const bool deposit = code == INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT;
    const GmGoldSplitCreate& texts = deposit ? ACCOUNT_DEPOSIT_TEXTS : ACCOUNT_WITHDRAW_TEXTS;
    const FrameId dialog = FrameCreate(
        window.frameId, deposit ? GOLD_SPLIT_STYLE_TO_STORAGE : GOLD_SPLIT_STYLE_FROM_STORAGE, code,
        GmGoldSplitProc, reinterpret_cast<uintptr_t>(&texts), nullptr);
    // A nonzero id is not enough here, as a frame may already have been destroyed by the time its
    // creation returns.
    if (dialog && FrameIsValid(dialog))
        FramePushClass(dialog, UiCtlDlgProc, 0);
}

// Moves the amount; deposit: into storage.
void AccountTransfer(bool deposit, uint32_t amount) {
    // The limit is asked for again rather than taken from the press or the dialog, since gold
    // messages can arrive while the dialog is open.
    const uint32_t most = deposit ? GmGoldMaxDeposit() : GmGoldMaxWithdraw();
    if (!amount || amount > most) {
        // The gold changed while the amount was chosen.
        LogMsg(LOG_ERROR, "Storage: %s of %u refused, at most %u can move now",
               deposit ? "deposit" : "withdrawal", amount, most);
        return;
    }
    // The transfer call takes the two new totals, not the difference. With 500 carried and 2000
    // stored, a deposit of 200 sends 300 and 2200, and a withdrawal of 200 sends 700 and 1800. The
    // subtraction is unsigned, so it relies on the limit above not exceeding the side the gold
    // comes from.
    const uint32_t carried = ItemCliGetGold(), storage = ItemCliGetGoldStorage();
    if (deposit)
        ItemCliTransferGold(carried - amount, storage + amount);
    else
        ItemCliTransferGold(carried + amount, storage - amount);
}

void AccountPress(const InvAccountWindow& window, bool deposit) {
    const uint32_t most = deposit ? GmGoldMaxDeposit() : GmGoldMaxWithdraw();
    // The button is disabled then; a press can still race a gold message.
    if (!most)
        return;
    // With a single coin there is no amount to choose, so it moves at once. From 2 upwards the
    // dialog asks, and its answer comes back through AccountNotify.
    if (most == 1)
        AccountTransfer(deposit, 1);
    else
        AccountOpenAmount(
            window, deposit ? INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT : INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT);
}

// Routes the children's notifications by child code. The meaning of notifyData depends on the
// sender: a page number, a pointer to a drag or an amount of gold.
void AccountNotify(InvAccountWindow* window, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case INV_ACCOUNT_CHILD_PAGES:
            if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED && PrefIsInitialized())
                PrefSetValue(PREF_VALUE_STORAGE_BAG_PAGE, uint32_t(notify.notifyData));
            return;
        case INV_ACCOUNT_CHILD_GOLD: {
            // A storage coin dragged out and dropped where it was taken.
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(notify.notifyData);
            // The id is tested before the drag is read, because notifyData is a drag pointer only
            // for this notification. Pressing the button instead of calling AccountPress sends the
            // drag through the same path as a click.
            if (notify.notifyId == GOLD_NOTIFY_DRAG_END && drag && drag->result)
                if (const FrameId withdraw = AccountChild(*window, INV_ACCOUNT_CHILD_WITHDRAW))
                    FrameSendMsg(withdraw, CTLBTN_MSG_PRESS, 0, 0);
            return;
        }
        case INV_ACCOUNT_CHILD_DEPOSIT:
        case INV_ACCOUNT_CHILD_WITHDRAW:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
                AccountPress(*window, notify.childCode == INV_ACCOUNT_CHILD_DEPOSIT);
            return;
        case INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT:
        case INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT:
            // The amount may be out of date by now; AccountTransfer checks it against the current
            // limit.
            if (notify.notifyId == GOLD_SPLIT_NOTIFY_DONE)
                AccountTransfer(notify.childCode == INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT,
                                uint32_t(notify.notifyData));
            return;
        default:
            return;
    }
}

// Top to bottom: the gold, the two buttons, the pages. Measuring walks the
// same steps with the children's own sizes.
void AccountPlace(const InvAccountWindow& window, float margins[4], float occupied[2]) {
    // A null occupied places the children, otherwise their sizes are added up in it. Gaps scale
    // with the font: a height of 16 leaves 8 below the gold, nothing between the buttons and 16
    // above the pages.
    const float f = FrameGetDefaultFontHeight();
    const struct {
        uint32_t code;
        FrameMarginsParams params;
        float insetAfter;
    } steps[] = {
        {INV_ACCOUNT_CHILD_GOLD,
         {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, INV_ACCOUNT_GOLD_HEIGHT, 0, 0, 0, 0},
         f / 2},
        {INV_ACCOUNT_CHILD_DEPOSIT,
         {FrameMarginsParams::INPUT_WIDTH_MIN, INV_ACCOUNT_BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0},
         0},
        {INV_ACCOUNT_CHILD_WITHDRAW,
         {FrameMarginsParams::INPUT_WIDTH_MIN, INV_ACCOUNT_BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0},
         f},
        {INV_ACCOUNT_CHILD_PAGES, {0, 0, 0, 0, 0, 0, 0}, 0},
    };
    // The margins hold the space still free and shrink from the top as the steps go on, so the
    // table's order is the order on screen.
    for (const auto& step : steps) {
        const FrameId child = AccountChild(window, step.code);
        if (child) {
            FrameMarginsParams params = step.params;
            if (occupied)
                FrameMarginsMeasure(child, ACCOUNT_PLACE_TOP, margins, occupied, &params);
            else
                FrameMarginsPlace(child, ACCOUNT_PLACE_TOP, margins, &params);
        }
        // This stands outside the child test, so a gap is kept even when the child above it is
        // missing.
        if (step.insetAfter > 0) {
            // Measured without room (available 0), the gap still counts.
            if (occupied)
                occupied[1] += step.insetAfter;
            FrameMarginsInset(step.insetAfter, FRAME_MARGINS_TOP, margins);
        }
    }
}

// ---------------------------------------------------------------------------
// Tabs

uint32_t TabPage(FrameId tab) {
    // Tabs carry the bitwise complement of their page number as child code: page 3 has code
    // 0xFFFFFFFC, and complementing again gives 3. InvAccountPagesProc undoes it the same way.
    return ~FrameGetChildCode(tab);
}

void TabPress(FrameId tab) {
    FrameSendMsg(tab, CTLBTN_MSG_PRESS, 0, 0);
}

// Tells whether a dragged item may go to this tab's page. Both the drag-over answer and the drop
// itself use it, so what is shown during the drag matches what the drop does.
uint32_t TabQuery(FrameId tab, const FrameMsgDrag& drag) {
    if (drag.value != INV_DRAG_ITEM || !drag.data)
        return INV_EFFECT_NONE;
    // Read only after the kind of drag is known, as the data is an item id just for INV_DRAG_ITEM.
    const uint32_t item = *static_cast<const uint32_t*>(drag.data);
    if (!item || !ItemCliValidate(item))
        return INV_EFFECT_NONE;
    // The material page accepts only items whose element it shows. The item has passed validation
    // before its element is looked up.
    if (TabPage(tab) == INV_ACCOUNT_PAGE_MATERIAL && !InvElementIsShown(InvElementOfItem(item)))
        return INV_EFFECT_NONE;
    return INV_EFFECT_MOVE;
}

void TabDrop(FrameId tab, const FrameMsgDrag& drag) {
    // Stopped even for a drop that is refused, or the pending hover would still switch pages
    // afterwards.
    FrameKillTimer(tab, ACCOUNT_TAB_HOVER_TIMER);
    if (TabQuery(tab, drag) == INV_EFFECT_NONE)
        return;
    const bool split = (drag.modifiers & FRAME_MOD_SHIFT) != 0;
    // A split asks for the amount over the page the item goes to.
    if (split)
        TabPress(tab);
    // The press above runs other handlers, which may have destroyed the tab.
    if (!FrameIsValid(tab))
        return;
    const InvBagMove move{*static_cast<const uint32_t*>(drag.data), split ? 1u : 0u};
    // The pages frame turns this into INV_BAG_MSG_MOVE_IN for the tab's page. The move is a local,
    // so this works only because it is used before the call returns.
    FrameNotifyParent(tab, ACCOUNT_TAB_NOTIFY_MOVE, reinterpret_cast<uintptr_t>(&move), 0);
}

void TabDraw(FrameId tab, const FrameMsgDraw& draw) {
    const uint32_t page = TabPage(tab);
    // The page is checked before it indexes the icon table, and the image is added only while its
    // layer is being rebuilt.
    if (!s_accountTabIcons || page >= INV_ACCOUNT_PAGES ||
        !FrameContentIsRebuilding(tab, ACCOUNT_TAB_ICON_LAYER))
        return;
    // A single storage bag's tab (hidden) has no icon either.
    if (!FrameTestStyles(CtlPageGetPageFrame(FrameGetParent(tab), page), INV_BAG_STYLE_OWN_FRAME))
        return;
    // The icon is a square with the tab's shorter side. A 60 by 40 tab gives a side of 40 and a
    // rectangle from (10, -4) to (50, 36).
    const float side = draw.clientWidth < draw.clientHeight ? draw.clientWidth : draw.clientHeight;
    const float rect[4] = {ACCOUNT_TAB_ICON_SHIFT[0], ACCOUNT_TAB_ICON_SHIFT[1],
                           ACCOUNT_TAB_ICON_SHIFT[0] + side, ACCOUNT_TAB_ICON_SHIFT[1] + side};
    FrameContentAddImage(tab, rect, s_accountTabIcons, ACCOUNT_TAB_ICONS[page],
                         ACCOUNT_TAB_ICON_LAYER, nullptr);
}

void TabCreate(FrameId tab) {
    const uint32_t page = TabPage(tab);
    if (page < INV_ACCOUNT_PAGES) {
        const char16_t* tip = TextEncodeId(ACCOUNT_TAB_TEXTS[page]);
        // The size is in bytes and includes the terminator: a tip of 5 characters passes 12.
        FrameSetTip(tab, 0, UiTipTextProc, tip, uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
        const float origin[2] = {0, 0};
        FrameSetTipPlacement(tab, ACCOUNT_TAB_TIP_PLACEMENT, ACCOUNT_TAB_TIP_ALIGNMENT, origin);
    }
    FrameSetMouseFlags(tab, FRAME_MOUSE_DROP, 0);
}

}  // namespace

uint32_t InvAccountTabText(uint32_t page) {
    return page < INV_ACCOUNT_PAGES ? ACCOUNT_TAB_TEXTS[page] : 0;
}

uint32_t InvAccountTabIcon(uint32_t page) {
    // Index 0 is a real icon, so an unknown page gets INV_ACCOUNT_TAB_ICONS instead.
    return page < INV_ACCOUNT_PAGES ? ACCOUNT_TAB_ICONS[page] : INV_ACCOUNT_TAB_ICONS;
}

uint32_t InvAccountTabProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId tab = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The game's tab art below the icon.
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlPageTabBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            // A second initialization without a shutdown between would overwrite the handle and
            // leak the first list.
            ASSERT_TEXT(!s_accountTabIcons, "!s_iconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(INV_ACCOUNT_ART_TAB_ICONS, path);
            s_accountTabIcons =
                FrameImageListCreateFromArt(0, 7, UI_CTL_IMAGE_LIST_FADES, Coord2u{32, 32},
                                            Coord2u{256, 256}, path, INV_ACCOUNT_TAB_ICONS);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_accountTabIcons)
                HandleClose(HandleFrom(s_accountTabIcons));
            // Lets a later initialization pass its assertion and keeps TabDraw from using the
            // closed list.
            s_accountTabIcons = nullptr;
            return 0;
        case FRAME_MSG_CREATE:
            TabCreate(tab);
            // Falls out to FrameDefProc so that the base tab button also gets its creation
            // message.
            break;
        case FRAME_MSG_DRAW:
            FrameDefProc(hdr, p1, p2);
            TabDraw(tab, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc.outSize[0] = INV_ACCOUNT_TAB_SIZE[0];
            calc.outSize[1] = INV_ACCOUNT_TAB_SIZE[1];
            return 0;
        }
        case FRAME_MSG_DROP:
            TabDrop(tab, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_TARGET:
            // Stopping first means that entering restarts the wait and leaving, when p1 is 0,
            // merely cancels it. An item held over the tab for INV_ACCOUNT_TAB_HOVER_SECONDS opens
            // its page, so it can be dropped inside.
            FrameKillTimer(tab, ACCOUNT_TAB_HOVER_TIMER);
            if (p1)
                FrameSetTimer(tab, ACCOUNT_TAB_HOVER_TIMER, INV_ACCOUNT_TAB_HOVER_SECONDS);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            if (drag.result)
                *reinterpret_cast<uint32_t*>(drag.result) = TabQuery(tab, drag);
            return 0;
        }
        case FRAME_MSG_TIMER:
            // Timers with other codes go on to the base button.
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != ACCOUNT_TAB_HOVER_TIMER)
                break;
            // Stopped before the press, so one hover switches the page once.
            FrameKillTimer(tab, ACCOUNT_TAB_HOVER_TIMER);
            TabPress(tab);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t InvAccountPagesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= CTL_PAGE_STYLE_HEIGHT_OF_PAGE;
            *create->baseProc = UiCtlPageProc;
            return 0;
        }
        case CTL_PAGE_MSG_GET_METRICS: {
            // The base fills in the metrics first; setting the skin before this call would risk
            // having it overwritten.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            reinterpret_cast<CtlPageMetrics*>(p2)->tabSkin = InvAccountTabProc;
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only a move announced by a tab is handled here; other notifications go on to the
            // page control.
            if (!CtlPageIsTabCode(notify.childCode) || notify.notifyId != ACCOUNT_TAB_NOTIFY_MOVE)
                break;
            const auto* move = reinterpret_cast<const InvBagMove*>(notify.notifyData);
            if (const FrameId page = CtlPageGetPageFrame(hdr->frameId, ~notify.childCode);
                page && move)
                FrameSendMsg(page, INV_BAG_MSG_MOVE_IN, reinterpret_cast<uintptr_t>(move), 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t InvAccountProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null until FRAME_MSG_CREATE stores the state and again after FRAME_MSG_DESTROY. The first
    // switch handles this lifetime, the second the messages that need a usable window.
    auto* window = reinterpret_cast<InvAccountWindow*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!window, "!obj");
            window = new InvAccountWindow;
            *hdr->param = reinterpret_cast<uintptr_t>(window);
            // The creation data points to a value that is itself the record's address. Either one
            // may be null, and AccountCreate then closes the window.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            AccountCreate(window, frame, reinterpret_cast<const uint32_t*>(param));
            return 0;
        }
        case FRAME_MSG_POST_CREATE:
            // Destruction waits for this message so that the frame is not torn down inside its own
            // creation handler.
            if (window && window->closing) {
                FrameDestroy(frame);
                return 0;
            }
            break;
        case FRAME_MSG_DESTROY:
            delete window;
            // Cleared so that the test below sends this message to the default handling instead of
            // using the deleted state.
            window = nullptr;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    // A closing window may lack its children, so it gets no layout, measuring or gold handling of
    // its own.
    if (!window || window->closing)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            AccountNotify(window, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            // Starts with the whole client area, which AccountPlace then uses up from the top.
            float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
            AccountPlace(*window, margins, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // Uses the space on offer instead of the client size; the same steps then add up what
            // the children need, so measuring and layout stay in agreement.
            float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
            float occupied[2] = {0, 0};
            AccountPlace(*window, margins, occupied);
            calc.outSize[0] = occupied[0];
            calc.outSize[1] = occupied[1];
            return 0;
        }
        case FRAME_MSG_GAME + ITEM_UI_GOLD:
        case FRAME_MSG_GAME + ITEM_UI_GOLD_STORAGE:
            AccountRefreshButtons(*window);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
