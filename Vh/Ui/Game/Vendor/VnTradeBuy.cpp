// The trader's buy page and its entries (see VnTradeBuy.h).
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <utility>

namespace {

// Buys items from a trader whose prices must be asked for first. A price list fills the rows;
// selecting one allows a quote request, the answer fills the detail, and Buy sends the purchase at
// exactly that price. m_state drives this from idle through requesting and having a quote to
// buying and back, and decides which clicks and server messages count. m_quoteItemId and
// m_quotePrice belong to the current round and are cleared by Reset, the common way back to idle.
// For traders by profession, radio buttons also filter the rows.
constexpr uint32_t VN_TRADE_TEXT_BUY = 964;
constexpr uint32_t VN_TRADE_TEXT_EXIT = 967;
constexpr uint32_t VN_TRADE_TEXT_GOLD = 1043;
constexpr uint32_t VN_TRADE_TEXT_REQUEST_QUOTE = 1050;
constexpr uint32_t VN_TRADE_TEXT_HELP = 1051;
constexpr uint32_t VN_TRADE_TEXT_HELP_OWN = 99907;
constexpr uint32_t VN_TRADE_TEXT_HELP_QUOTE = 1052;
constexpr uint32_t VN_TRADE_TEXT_GOLD_LABEL = 1053;
constexpr uint32_t VN_TRADE_TEXT_GOLD_UNKNOWN = 1054;
constexpr uint32_t VN_TRADE_BTN_STYLES = 0x40000;
constexpr uint32_t VN_TRADE_PROF_BTN_STYLES = CTLBTN_STYLE_RADIO | FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t VN_TRADE_GOLD_INV_STYLES = GOLD_STYLE_NO_DRAG | GOLD_STYLE_CARRIED;
constexpr uint32_t VN_TRADE_TXT_GOLD_STYLES = 0x28000;
constexpr uint32_t VN_TRADE_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_TRADE_LIST_STYLES = 0x18000;
constexpr uint32_t VN_TRADE_ITEM_TEXT_STYLES = 0x8000;
constexpr uint32_t VN_TRADE_ITEM_LABEL_COLOR = 0xffa0a0a0;
// Registered by the page so that the buy button can follow the player's gold.
constexpr uint32_t VN_TRADE_BUY_GOLD_INV = FRAME_MSG_GAME + ITEM_UI_GOLD;  // {inventory, gold}

// The buttons' professions: profBtn0..7 are 1..8, then 10, 9 and none.
constexpr uint32_t VN_TRADE_BUTTON_PROFESSION[VN_TRADE_BUY_PROFESSION_BUTTONS] = {1, 2, 3,  4, 5, 6,
                                                                                  7, 8, 10, 9, 0};

// The file id is first turned into a path in a local buffer, which only has to last for the call.
void VnTradePlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

// ---------------------------------------------------------------------------
// Trade entry

class CVnTradeBuyItem : public CVnItem {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
};

void CVnTradeBuyItem::OnFrameCreate(uintptr_t p1) {
    const FrameId self = m_frameId;
    // The two forms differ in how they treat an unknown price. The detail has just the amount; a
    // row also has a label and a text for "unknown", and its amount stays hidden until a price
    // other than 0 arrives.
    if (IsDetail()) {
        FrameCreate(self, GOLD_STYLE_AFFORD, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, 0, nullptr);
    } else {
        if (const FrameId gold =
                FrameCreate(self, 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, 0, nullptr))
            FrameShow(gold, false);
        if (const FrameId label = FrameCreate(
                self, VN_TRADE_ITEM_TEXT_STYLES, VN_TRADE_ITEM_CHILD_GOLD_LABEL, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_TEXT_GOLD_LABEL)), nullptr))
            CtlTextSetColor(label, VN_TRADE_ITEM_LABEL_COLOR);
        FrameCreate(self, VN_TRADE_ITEM_TEXT_STYLES, VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_TEXT_GOLD_UNKNOWN)), nullptr);
    }
    // The base class and the form run once the children exist.
    CVnItem::OnFrameCreate(p1);
    if (FrameIsValid(self))
        FrameApplyForm(self, IsDetail() ? u"VnTradeBuy-Item-Detail" : u"VnTradeBuy-Item");
}

// Sets the price of a row or of the detail; p1 is the amount and 0 stands for unknown in a row.
bool CVnTradeBuyItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                   uint32_t* result) {
    if (hdr->msgId != VN_TRADE_ITEM_MSG_SET_GOLD)
        return CVnItem::OnOwnMessage(hdr, p1, p2, result);
    const FrameId gold = FrameGetChild(hdr->frameId, VN_TRADE_ITEM_CHILD_GOLD);
    ASSERT_TEXT(gold, "goldFrameId");
    FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, p1, 0);
    // The detail has no "unknown" text, so looking for it there would assert. In a row exactly one
    // of the two is visible: 250 shows the amount, 0 shows the text.
    if (!FrameTestStyles(hdr->frameId, VN_ITEM_STYLE_DETAIL)) {
        const FrameId unknown = FrameGetChild(hdr->frameId, VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN);
        ASSERT_TEXT(unknown, "goldUnknownFrameId");
        FrameShow(gold, p1 != 0);
        FrameShow(unknown, p1 == 0);
    }
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Buy page

class CVnTradeBuyPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameNotify(uintptr_t p1) override;

    // Item of the current quote round: set by RequestQuote, kept through the purchase, 0 when
    // idle.
    uint32_t m_quoteItemId = 0;
    // Price from the server's answer; it means something only with a quote in hand or while
    // buying.
    uint32_t m_quotePrice = 0;
    uint32_t m_filterByProfession = 0;
    // Never 0; passed as context to the rows and the detail.
    uint32_t m_lotSize = 1;
    uint32_t m_traderKind = 0;
    // The initial state differs from idle, so the first Reset, at the end of OnFrameCreate, goes
    // through its clearing branch.
    uint32_t m_state = VN_TRADE_BUY_STATE_INIT;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId List() const;
    // True from the request until the purchase, the span in which leaving the page or dropping the
    // item sends message 75. While buying it is false, so a purchase under way is not followed by
    // that message.
    bool Quoted() const {
        return m_state == VN_TRADE_BUY_STATE_HAVE_QUOTE ||
               m_state == VN_TRADE_BUY_STATE_REQUESTING_QUOTE;
    }
    void CreateProfessionButtons();
    void Reset();
    void Prices(const CharUiLists& prices);
    void Filter(uint32_t profession) const;
    void RequestQuote();
    void Quote(uint32_t itemId, uint32_t price);
    void GoldChanged() const;
    void Buy();
    void Done();
    void Failed(uint32_t errorCode);
};

// The list is the page inside the view, not a direct child, so it has to be fetched through the
// view; 0 if the view is missing.
FrameId CVnTradeBuyPage::List() const {
    const FrameId view = Child(VN_TRADE_BUY_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}

void CVnTradeBuyPage::CreateProfessionButtons() {
    // profBtn10 first: it starts the radio group.
    for (uint32_t n = 0; n < VN_TRADE_BUY_PROFESSION_BUTTONS; ++n) {
        // Rotates the order by one: with 11 buttons n = 0 gives 10, n = 1 gives 0 and n = 10 gives
        // 9. Child codes still follow k, so the lookup by code is not affected by the creation
        // order.
        const uint32_t k =
            (n + VN_TRADE_BUY_PROFESSION_BUTTONS - 1) % VN_TRADE_BUY_PROFESSION_BUTTONS;
        const uint32_t styles = VN_TRADE_PROF_BTN_STYLES | (n == 0 ? CTLBTN_STYLE_GROUP_START : 0u);
        if (const FrameId button = FrameCreate(m_frameId, styles, VN_TRADE_BUY_CHILD_PROFESSION + k,
                                               VnProfessionButtonProc, 0, nullptr))
            FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_SET, VnTradeBuyButtonProfession(k), 0);
    }
}

void CVnTradeBuyPage::OnFrameCreate(uintptr_t p1) {
    // p1 leads to the creation parameter, which holds the address of the service description.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_TRADE_BUY,
                "service.service == CHAR_TRANSACTION_TRADE_BUY");
    const FrameId self = m_frameId;
    m_traderKind = service->words[0];
    // The server's lot size; none counts as one.
    m_lotSize = service->words[1] ? service->words[1] : 1;
    m_filterByProfession = m_traderKind == VN_TRADER_KIND_BY_PROFESSION ? 1 : 0;
    for (const uint32_t msg : {VN_UI_TRANSACTION_FAILED, VN_TRADE_UI_PRICES, VN_UI_TRANSACTION_DONE,
                               VN_TRADE_UI_QUOTE, VN_TRADE_BUY_GOLD_INV})
        FrameRegisterMsg(self, msg);

    if (m_filterByProfession)
        CreateProfessionButtons();
    if (const FrameId background =
            FrameCreate(self, 0, VN_TRADE_BUY_CHILD_QUOTE_BACKGROUND, FrameDefProc, 0, nullptr)) {
        FramePushClass(background, UiCtlBackgroundProc, UI_CTL_BACKGROUND_2);
        // Put on a layer below the default so that it lies behind the other children.
        FrameSetLayer(background, -1);
    }
    for (const auto& [code, text] :
         {std::pair{VN_TRADE_BUY_CHILD_BUY, VN_TRADE_TEXT_BUY},
          std::pair{VN_TRADE_BUY_CHILD_EXIT, VN_TRADE_TEXT_EXIT},
          std::pair{VN_TRADE_BUY_CHILD_REQUEST_QUOTE, VN_TRADE_TEXT_REQUEST_QUOTE}})
        if (const FrameId button =
                FrameCreate(self, VN_TRADE_BTN_STYLES, code, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(button, TextEncodeId(text));
    FrameCreate(self, VN_TRADE_GOLD_INV_STYLES, VN_TRADE_BUY_CHILD_GOLD_INV, GmGoldProc, 0,
                nullptr);
    FrameCreate(self, VN_ITEM_STYLE_DETAIL, VN_TRADE_BUY_CHILD_DETAIL, VnTradeBuyItemProc, 0,
                nullptr);
    // A local description, valid for the create call that follows.
    const CtlViewChild page{VN_TRADE_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, VN_TRADE_VIEW_STYLES, VN_TRADE_BUY_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (const FrameId text =
            FrameCreate(self, VN_TRADE_TXT_GOLD_STYLES, VN_TRADE_BUY_CHILD_TXT_GOLD, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_TEXT_GOLD)), nullptr))
        CtlTextSetColor(text, GOLD_COLOR_TEXT);
    const uint32_t help =
        m_traderKind == VN_TRADER_KIND_OWN_HELP ? VN_TRADE_TEXT_HELP_OWN : VN_TRADE_TEXT_HELP;
    FrameCreate(self, 0, VN_TRADE_BUY_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(help)), nullptr);
    FrameCreate(self, 0, VN_TRADE_BUY_CHILD_HELP_QUOTE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_TEXT_HELP_QUOTE)), nullptr);
    // Building the children can run other code; if the frame is gone by now, neither the form nor
    // Reset may touch it.
    if (!FrameIsValid(self))
        return;
    FrameApplyForm(self, u"VnTradeBuy");
    // Last, because it shows, hides and enables the children made above and moves the page to
    // idle.
    Reset();
}

// Only the server is told here; the children need no reset on the way out.
void CVnTradeBuyPage::OnFrameDestroy() {
    if (Quoted())
        CharCliSendMsg75(CHAR_TRANSACTION_TRADE_BUY);
}

// Drops the current round and shows the page as before a request. Calling it again when idle sends
// nothing and just sets the children once more, so callers need not check whether a nested
// notification has already done it.
void CVnTradeBuyPage::Reset() {
    // Has to come before the state changes below, since Quoted reads m_state.
    if (Quoted())
        CharCliSendMsg75(CHAR_TRANSACTION_TRADE_BUY);
    if (m_state != VN_TRADE_BUY_STATE_IDLE) {
        m_state = VN_TRADE_BUY_STATE_IDLE;
        m_quoteItemId = 0;
        m_quotePrice = 0;
    }
    if (const FrameId buy = Child(VN_TRADE_BUY_CHILD_BUY))
        FrameEnable(buy, false);
    if (const FrameId request = Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE)) {
        uint32_t selected = 0;
        const FrameId list = List();
        // The list may still have a selection, for instance after a purchase; then a new quote can
        // be asked for at once.
        FrameEnable(request, list && CtlFrameListGetSelection(list, &selected));
        FrameShow(request, true);
    }
    if (const FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL)) {
        VnItemClear(detail);
        FrameShow(detail, false);
    }
    if (const FrameId help = Child(VN_TRADE_BUY_CHILD_HELP_QUOTE))
        FrameShow(help, true);
}

// Replaces all rows with a new price list. list[0] holds the item ids and list[1] the prices at
// the same index.
void CVnTradeBuyPage::Prices(const CharUiLists& prices) {
    // Ends a running quote before its row disappears with the clear below; Quote relies on this.
    Reset();
    // Kept in a local because the page object itself may no longer exist when it is checked after
    // a row is made.
    const FrameId self = m_frameId;
    const FrameId list = List();
    if (!list)
        return;
    CtlFrameListClear(list);
    // The lists are the server's: bounded by both counts, unknown and
    // repeated ids get no row.
    const uint32_t count = prices.count[0] < prices.count[1] ? prices.count[0] : prices.count[1];
    uint32_t skipped = 0;
    // A null list gives no rows, whatever the counts say.
    for (uint32_t i = 0; i < count && prices.list[0] && prices.list[1]; ++i) {
        const uint32_t itemId = prices.list[0][i];
        // The item id is also the row's code in the list, so a repeated id would clash with the
        // row already there.
        if (!itemId || !ItemCliValidate(itemId) || CtlFrameListGetItemFrameId(list, itemId)) {
            ++skipped;
            continue;
        }
        const VnItemInfo info{itemId};
        const FrameId row = CtlFrameListAddItem(list, 0, itemId, VnTradeBuyItemProc,
                                                reinterpret_cast<uintptr_t>(&info));
        // Creating a row runs its proc. If the page was destroyed meanwhile, the list and this
        // object must not be used any more.
        if (!FrameIsValid(self))
            return;
        if (!row)
            continue;
        // Rows are created from the bare item id; lot size and price follow as messages, the price
        // last because it decides between amount and "unknown".
        FrameSendMsg(row, VN_ITEM_MSG_SET_CONTEXT, m_lotSize, 0);
        FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_GOLD, prices.list[1][i], 0);
    }
    if (skipped)
        LogMsg(LOG_DEBUG, "Vendor: trader price list: %u unknown or repeated items not listed",
               skipped);
    if (!m_filterByProfession)
        return;
    // A new list starts on the character's own profession: for 3 that is button 2, for 10 button
    // 8. The other buttons are unchecked explicitly.
    const uint32_t primary = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
    for (uint32_t k = 0; k < VN_TRADE_BUY_PROFESSION_BUTTONS; ++k)
        if (const FrameId button = Child(VN_TRADE_BUY_CHILD_PROFESSION + k))
            FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED,
                         VnTradeBuyButtonProfession(k) == primary ? 1 : 0, 0);
    // Called directly, so the rows match the button whether or not setting its check raises a
    // notification.
    Filter(primary);
}

// Shows or hides rows without removing them, so another filter can bring them back without a new
// price list.
void CVnTradeBuyPage::Filter(uint32_t profession) const {
    const FrameId list = List();
    if (!list)
        return;
    uint32_t code = 0;
    // Walks the list by item code, asking for the row after the last code, so changing a row's
    // visibility does not disturb the walk.
    for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); found;
         found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code)) {
        // Rows are known items; an item without its details has no profession.
        const uint32_t itemProfession =
            ItemCliIsDetailed(code) ? ItemCliGetProfession(code) : VN_PROFESSION_NONE;
        CtlFrameListShowItem(list, code, VnTradeBuyShows(profession, itemProfession));
    }
}

// Asks the server for the price of the selected item. The button is enabled only when idle with a
// selection, which is what the two asserts require.
void CVnTradeBuyPage::RequestQuote() {
    ASSERT_TEXT(m_state == VN_TRADE_BUY_STATE_IDLE, "STATE_IDLE == m_state");
    uint32_t selected = 0;
    const FrameId list = List();
    const bool haveSelection = list && CtlFrameListGetSelection(list, &selected);
    ASSERT_TEXT(haveSelection, "haveSelection");
    CharCliSendMsg76(CHAR_TRANSACTION_TRADE_BUY, 0, 0, nullptr, 0, 0, &selected, 1);
    if (const FrameId request = Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE))
        FrameEnable(request, false);
    // From here on an answer is accepted, and only for the item remembered in m_quoteItemId.
    m_state = VN_TRADE_BUY_STATE_REQUESTING_QUOTE;
    m_quoteItemId = selected;
}

// Takes the server's answer, fills the detail and offers the purchase in place of the request.
void CVnTradeBuyPage::Quote(uint32_t itemId, uint32_t price) {
    // Drops late answers: if item 7 was asked for, then item 9, the answer for 7 no longer matches
    // and changes nothing.
    if (m_state != VN_TRADE_BUY_STATE_REQUESTING_QUOTE || itemId != m_quoteItemId)
        return;
    const FrameId list = List();
    const FrameId row = list ? CtlFrameListGetItemFrameId(list, itemId) : 0;
    if (!row) {
        // Every way that removes the quoted row leaves this state first.
        LogMsg(LOG_ERROR, "Vendor: quote for item %u without its row; dropped", itemId);
        Reset();
        return;
    }
    m_state = VN_TRADE_BUY_STATE_HAVE_QUOTE;
    m_quotePrice = price;
    if (const FrameId detail = Child(VN_TRADE_BUY_CHILD_DETAIL)) {
        // The item data comes from the row; lot size and price are set afterwards because they are
        // separate messages.
        VnItemSetItemInfo(detail, VnItemGetItemInfo(row));
        FrameSendMsg(detail, VN_ITEM_MSG_SET_CONTEXT, m_lotSize, 0);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_GOLD, m_quotePrice, 0);
        FrameShow(detail, true);
    }
    if (const FrameId request = Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE)) {
        FrameEnable(request, false);
        FrameShow(request, false);
    }
    if (const FrameId help = Child(VN_TRADE_BUY_CHILD_HELP_QUOTE))
        FrameShow(help, false);
    // Needs the state set above; it decides whether the buy button is enabled for this price.
    GoldChanged();
}

// Runs on a new quote and on each change of the player's gold. Outside the quote state it does
// nothing, so gold arriving during a purchase cannot enable the button again.
void CVnTradeBuyPage::GoldChanged() const {
    if (m_state != VN_TRADE_BUY_STATE_HAVE_QUOTE)
        return;
    if (const FrameId buy = Child(VN_TRADE_BUY_CHILD_BUY))
        FrameEnable(buy, ItemCliGetGold() >= m_quotePrice);
}

// Sends the purchase at the quoted price, which the server can then hold against its own. The
// button is enabled only with a quote, as the first assert demands.
void CVnTradeBuyPage::Buy() {
    ASSERT_TEXT(m_state == VN_TRADE_BUY_STATE_HAVE_QUOTE, "STATE_HAVE_QUOTE == m_state");
    ASSERT_TEXT(m_quoteItemId, "m_quoteItemId");
    const uint32_t itemId = m_quoteItemId;
    CharCliSendPurchase(CHAR_TRANSACTION_TRADE_BUY, m_quotePrice, nullptr, 0, nullptr, 0, &itemId,
                        1, nullptr);
    // While buying, deselecting a row and changing the tab do not reset the page, so item and
    // price are still there for Done.
    m_state = VN_TRADE_BUY_STATE_BUYING;
    if (const FrameId buy = Child(VN_TRADE_BUY_CHILD_BUY))
        FrameEnable(buy, false);
}

// The purchase went through: the row takes over the price paid, then the page is ready for the
// next round.
void CVnTradeBuyPage::Done() {
    const FrameId list = List();
    // The price paid is the last one known.
    if (const FrameId row = list ? CtlFrameListGetItemFrameId(list, m_quoteItemId) : 0)
        FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_GOLD, m_quotePrice, 0);
    // After the row's update, because it clears m_quoteItemId and m_quotePrice.
    Reset();
    VnTradePlaySound(VN_TRADE_SOUND_DONE);
}

// Handles a refused quote as well as a refused purchase: reports the error, then returns to idle.
void CVnTradeBuyPage::Failed(uint32_t errorCode) {
    // One error box at a time, since the child code is reused.
    if (const FrameId old = Child(VN_TRADE_BUY_CHILD_ERROR))
        FrameDestroy(old);
    // The trader no longer offers the item. The server may say so also
    // while buying; then the row stays until the next price list.
    if (errorCode == VN_TRADE_ERROR_NOT_OFFERED && m_state == VN_TRADE_BUY_STATE_REQUESTING_QUOTE) {
        if (const FrameId list = List())
            CtlFrameListRemoveItem(list, m_quoteItemId);
    }
    const FrameId self = m_frameId;
    UiErrorCreateBox(self, VN_TRADE_BUY_CHILD_ERROR,
                     TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_TRADE_BUY, errorCode)),
                     false, false);
    // The frame is checked through the local copy, as making the box can end the page.
    if (FrameIsValid(self))
        Reset();
}

void CVnTradeBuyPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    const uint32_t code = notify->childCode;
    // The profession buttons have consecutive child codes, so they are handled as a range before
    // the switch.
    if (code >= VN_TRADE_BUY_CHILD_PROFESSION &&
        code < VN_TRADE_BUY_CHILD_PROFESSION + VN_TRADE_BUY_PROFESSION_BUTTONS) {
        // The button that becomes checked sets the filter; other notifications of these buttons
        // are ignored.
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED) {
            uint32_t profession = VN_PROFESSION_NONE;
            // The profession is asked from the button itself, so this needs no table lookup.
            FrameSendMsg(notify->childFrameId, VN_PROFESSION_BUTTON_MSG_GET, 0,
                         reinterpret_cast<uintptr_t>(&profession));
            Filter(profession);
        }
        return;
    }
    switch (code) {
        case VN_TRADE_BUY_CHILD_REQUEST_QUOTE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                RequestQuote();
            break;
        case VN_TRADE_BUY_CHILD_BUY:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Buy();
            break;
        case VN_TRADE_BUY_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_TRADE_BUY_CHILD_LIST:
            // Losing the selection ends a quote, since it was for that row. During a purchase it
            // is ignored, because Done still needs the item and price.
            if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
                if (m_state != VN_TRADE_BUY_STATE_BUYING)
                    Reset();
            } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED &&
                       m_state == VN_TRADE_BUY_STATE_IDLE) {
                if (const FrameId request = Child(VN_TRADE_BUY_CHILD_REQUEST_QUOTE))
                    FrameEnable(request, true);
            }
            break;
        default:
            break;
    }
}

// Receives the tab change from the vendor frame and the registered messages. Each is checked
// against the state, so answers that come too late have no effect.
bool CVnTradeBuyPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                   uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_PAGE_MSG_TAB_CHANGED && msg != VN_UI_TRANSACTION_FAILED &&
        msg != VN_UI_TRANSACTION_DONE && msg != VN_TRADE_UI_PRICES && msg != VN_TRADE_UI_QUOTE &&
        msg != VN_TRADE_BUY_GOLD_INV)
        return false;
    // The tab change is the one message that needs no data; for the others p1 must point to their
    // words.
    if (!hdr->param || !*hdr->param || (msg != VN_PAGE_MSG_TAB_CHANGED && !p1))
        return false;
    *result = 0;
    CVnTradeBuyPage* page = Ptr<CVnTradeBuyPage>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (msg) {
        case VN_PAGE_MSG_TAB_CHANGED:
            // A purchase under way keeps its state until the server answers.
            if (page->m_state != VN_TRADE_BUY_STATE_BUYING)
                page->Reset();
            break;
        case VN_TRADE_UI_PRICES: {
            const auto& prices = *reinterpret_cast<const CharUiLists*>(p1);
            if (prices.value == CHAR_TRANSACTION_TRADE_BUY)
                page->Prices(prices);
            break;
        }
        case VN_TRADE_UI_QUOTE:
            // Carries item and price but no transaction kind; Quote matches it by state and item
            // instead.
            page->Quote(words[0], words[1]);
            break;
        case VN_TRADE_BUY_GOLD_INV:
            // The inventory id filters out other inventories. The amount in the message is not
            // used: GoldChanged reads the current gold itself.
            if (words[0] == ItemCliGetInventoryId())
                page->GoldChanged();
            break;
        case VN_UI_TRANSACTION_DONE:
            if (words[0] == CHAR_TRANSACTION_TRADE_BUY &&
                page->m_state == VN_TRADE_BUY_STATE_BUYING)
                page->Done();
            break;
        // Reached by VN_UI_TRANSACTION_FAILED alone, thanks to the check at the top. A message
        // added there needs its own case, or it would be taken for a failure.
        default:  // failed
            if (words[0] == CHAR_TRANSACTION_TRADE_BUY &&
                (page->m_state == VN_TRADE_BUY_STATE_BUYING ||
                 page->m_state == VN_TRADE_BUY_STATE_REQUESTING_QUOTE))
                page->Failed(words[1]);
            break;
    }
    return true;
}

}  // namespace

// k is the button's offset from VN_TRADE_BUY_CHILD_PROFESSION, not its place in the creation
// order: 8 gives 10 and 10 gives 0.
uint32_t VnTradeBuyButtonProfession(uint32_t k) {
    ASSERT_TEXT(k < VN_TRADE_BUY_PROFESSION_BUTTONS, "k < buttons");
    return VN_TRADE_BUTTON_PROFESSION[k];
}

// Filter 3 shows only items of profession 3. Filter 0 is not "all": it shows the items tied to no
// profession, including those whose details are not known yet, which Filter passes as
// VN_PROFESSION_NONE.
bool VnTradeBuyShows(uint32_t filter, uint32_t itemProfession) {
    if (filter)
        return itemProfession == filter;
    return itemProfession == 0 || itemProfession == VN_PROFESSION_NONE;
}

// Creation needs a service description of kind CHAR_TRANSACTION_TRADE_BUY as its parameter.
uint32_t VnTradeBuyPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnTradeBuyPage>(hdr, p1, p2);
}

// Serves both the rows and the detail; VN_ITEM_STYLE_DETAIL makes the difference.
uint32_t VnTradeBuyItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnTradeBuyItem>(hdr, p1, p2);
}
