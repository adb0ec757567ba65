// The trader's sell page and its entries (see VnTradeSell.h).
#include "Vh/Ui/Game/Vendor/VnTradeSell.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <utility>

namespace {

// Text ids, passed to TextEncodeId where the page and its entries build their labels. None of them
// is a frame child code.
constexpr uint32_t VN_TRADE_SELL_TEXT_EXIT = 967;
constexpr uint32_t VN_TRADE_SELL_TEXT_SELL = 1045;
constexpr uint32_t VN_TRADE_SELL_TEXT_REQUEST_QUOTE = 1057;
constexpr uint32_t VN_TRADE_SELL_TEXT_HELP = 1058;
constexpr uint32_t VN_TRADE_SELL_TEXT_HELP_QUOTE = 1059;
constexpr uint32_t VN_TRADE_SELL_TEXT_GOLD_LABEL = 1062;
constexpr uint32_t VN_TRADE_SELL_TEXT_GOLD_UNKNOWN = 1063;
constexpr uint32_t VN_TRADE_SELL_BTN_STYLES = 0x40000;
constexpr uint32_t VN_TRADE_SELL_ITEM_TEXT_STYLES = 0x8000;
constexpr uint32_t VN_TRADE_SELL_ITEM_LABEL_COLOR = 0xffa0a0a0;
constexpr uint32_t VN_TRADE_SELL_TXT_QUANTITY_STYLES = 0x20000;
constexpr uint32_t VN_TRADE_SELL_TXT_QUANTITY_LAYOUT = 16;
constexpr uint32_t VN_TRADE_SELL_TIP_FLAGS = 255;
constexpr uint32_t VN_TRADE_SELL_PENDING_CHUNK = 32;
// Chooses the form of a list row: in Refresh an item with this flag gets "VnTradeSell-Item", one
// without it "VnTradeSell-Item-NonStackable".
constexpr uint32_t VN_TRADE_SELL_ITEM_STACKABLE = 0x80000;
// This payload begins with the inventory id, so OnOwnMessage can ignore removals from inventories
// other than the player's.
constexpr uint32_t VN_TRADE_SELL_UI_REMOVED =
    FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;  // {inv, item, bag}
// This payload has no inventory id, so ItemChanged has to match the item id against the selection
// and the quote itself.
constexpr uint32_t VN_TRADE_SELL_UI_CHANGED = FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED;  // {item}

// The filter's rules (ItemData type and flags).
constexpr uint32_t VN_TRADE_FLAG_NOT_TRADED = 0x100;
// Divides items of type 11 between two trader kinds: kind 11 requires the flag and kind 258
// refuses it, so no item is listed by both.
constexpr uint32_t VN_TRADE_FLAG_KIND_11 = 0x20;
constexpr uint32_t VN_TRADE_FLAG_KIND_258_EXCLUDED = 0x20000;
constexpr uint32_t VN_TRADE_FLAG_UPGRADE_EXCLUDED = 0x800000;

// Gives 0 for no item and for an id that the item client does not validate. As a lot is at least
// 1, a stale id then fails each comparison with the lot size without a check of its own.
uint32_t VnTradeSellStack(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) ? ItemCliGetQuantity(itemId) : 0;
}

// ---------------------------------------------------------------------------
// Trade sell entry

class CVnTradeSellItem : public CVnItem {
public:
    // Static because it runs on the frame header: the lot message fetches the instance from it,
    // while the gold message needs just the frame and its children. Other messages go on to
    // CVnItem.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void Refresh(bool reset) override;
    void SetTip() override;

    // Items sold together as one lot. It is never 0, because Refresh divides by it; the message
    // that sets it turns 0 into 1.
    uint32_t m_lotSize = 1;
};

// The detail entry gets just the gold amount, since it is filled from a quote with a known price.
// A list row also gets a label, the "unknown" text and the lot count, and starts with its amount
// hidden, the same look that a price of 0 gives it later.
void CVnTradeSellItem::OnFrameCreate(uintptr_t p1) {
    const FrameId self = m_frameId;
    const FrameId gold = FrameCreate(self, 0, VN_TRADE_ITEM_CHILD_GOLD, GmGoldProc, 0, nullptr);
    if (!IsDetail()) {
        if (gold)
            FrameShow(gold, false);
        if (const FrameId label = FrameCreate(
                self, VN_TRADE_SELL_ITEM_TEXT_STYLES, VN_TRADE_ITEM_CHILD_GOLD_LABEL, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_SELL_TEXT_GOLD_LABEL)), nullptr))
            CtlTextSetColor(label, VN_TRADE_SELL_ITEM_LABEL_COLOR);
        FrameCreate(
            self, VN_TRADE_SELL_ITEM_TEXT_STYLES, VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_SELL_TEXT_GOLD_UNKNOWN)), nullptr);
        if (const FrameId lots =
                FrameCreate(self, VN_TRADE_SELL_TXT_QUANTITY_STYLES,
                            VN_TRADE_SELL_ITEM_CHILD_QUANTITY, CtlTextProc, 0, nullptr))
            CtlTextSetLayoutFlags(lots, VN_TRADE_SELL_TXT_QUANTITY_LAYOUT);
    }
    CVnItem::OnFrameCreate(p1);
}

// The form is chosen on a reset only, so a changed stack or lot size updates the count without
// applying the layout again. The detail entry has no count child and leaves early, as does an
// entry whose item is not known.
void CVnTradeSellItem::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    const bool known = m_itemId && ItemCliValidate(m_itemId);
    if (reset) {
        const bool stackable =
            known && (ItemCliGetData(m_itemId)->flags & VN_TRADE_SELL_ITEM_STACKABLE) != 0;
        FrameApplyForm(m_frameId, IsDetail()  ? u"VnTradeSell-Item-Detail"
                                  : stackable ? u"VnTradeSell-Item"
                                              : u"VnTradeSell-Item-NonStackable");
    }
    const FrameId text = Child(VN_TRADE_SELL_ITEM_CHILD_QUANTITY);
    if (!text || !known)
        return;
    const uint32_t stack = ItemCliGetQuantity(m_itemId);
    // Whole lots, rounded down: a stack of 25 with lots of 10 shows 2. A stack of 7 shows 0 in the
    // short colour, because it cannot fill one lot.
    const uint32_t lots = stack / m_lotSize;
    // With single-item lots a count of 0 or 1 tells nothing, so it is hidden. With larger lots the
    // count stays visible even at 0, so that the player sees why the item cannot be sold.
    if (m_lotSize < 2 && lots < 2) {
        FrameShow(text, false);
        return;
    }
    CtlTextSetText(text,
                   TextEncodeFormat(VN_QUANTITY_TEXT_LABEL, {TextNum(TEXT_PARAM_NUM1, lots)}));
    CtlTextSetColor(text,
                    stack < m_lotSize ? VN_TRADE_SELL_LOTS_COLOR_SHORT : VN_TRADE_SELL_LOTS_COLOR);
    FrameShow(text, true);
}

// Single-item lots use the common item tip. For larger lots the tip is made with the lot size as
// its count, not the size of the stack, so it has to be set again whenever the lot size changes.
void CVnTradeSellItem::SetTip() {
    if (m_lotSize < 2) {
        CVnItem::SetTip();
        return;
    }
    const GmTipItemCountCreate tip{m_itemId, m_lotSize, VN_TRADE_SELL_TIP_FLAGS};
    FrameSetTip(m_frameId, 0, GmTipItemCountProc, &tip, sizeof(tip));
}

bool CVnTradeSellItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    if (hdr->msgId == VN_TRADE_SELL_ITEM_MSG_SET_LOT) {
        ASSERT_TEXT(*hdr->param, "*hdr.param");
        CVnTradeSellItem* item = Ptr<CVnTradeSellItem>(*hdr);
        // The lot size is the server's; none counts as one.
        item->m_lotSize = p1 ? uint32_t(p1) : 1;
        // A list row's tip may hold the old lot size, so it is replaced here. Without an item
        // there is nothing to describe, and the detail entry is left as it is.
        if (item->m_itemId && !item->IsDetail())
            item->SetTip();
        // Recounts the lots with the new size; false keeps the form already applied.
        item->Refresh(false);
        *result = 0;
        return true;
    }
    if (hdr->msgId != VN_TRADE_ITEM_MSG_SET_GOLD)
        return CVnItem::OnOwnMessage(hdr, p1, p2, result);
    const FrameId gold = FrameGetChild(hdr->frameId, VN_TRADE_ITEM_CHILD_GOLD);
    ASSERT_TEXT(gold, "goldFrameId");
    FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, p1, 0);
    // The detail entry has no "unknown" child, so the switch between amount and text is for list
    // rows. Without this test the assert below would fire for each quote.
    if (!FrameTestStyles(hdr->frameId, VN_ITEM_STYLE_DETAIL)) {
        const FrameId unknown = FrameGetChild(hdr->frameId, VN_TRADE_ITEM_CHILD_GOLD_UNKNOWN);
        ASSERT_TEXT(unknown, "goldUnknownFrameId");
        // Exactly one of the two is visible: a price of 120 shows the amount, 0 shows the text.
        FrameShow(gold, p1 != 0);
        FrameShow(unknown, p1 == 0);
    }
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Sell page

class CVnTradeSellPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameNotify(uintptr_t p1) override;

    // The item being quoted or sold, 0 in INIT and IDLE. It is kept apart from the selection,
    // which may move on while a sale is under way, and it stays set through SELLING because Done
    // needs it.
    uint32_t m_quoteItemId = 0;
    // The server's price, meaningful in HAVE_QUOTE and SELLING and 0 in the other states. Sell
    // sends exactly this value back.
    uint32_t m_quotePrice = 0;
    // Item ids whose list prices are still to be asked for. They gather while the page is in INIT;
    // after that Added sends each one at once, so the array is normally empty.
    TArray<uint32_t> m_pending{VN_TRADE_SELL_PENDING_CHUNK};
    // The list's current selection, or 0. It is updated in every state, also while selling, so
    // that the next Reset enables the quote button for the right item.
    uint32_t m_selectedItemId = 0;
    uint32_t m_lotSize = 1;
    // Moves from INIT to IDLE with the first Reset, then to REQUESTING_QUOTE, HAVE_QUOTE and
    // SELLING in turn. Each way back to IDLE goes through Reset.
    uint32_t m_state = VN_TRADE_SELL_STATE_INIT;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId Row(uint32_t itemId) const;
    // Whether the server may hold a quote for this page that has to be cancelled. SELLING is left
    // out on purpose: cancelling there would cut across a sale already sent.
    bool Quoted() const {
        return m_state == VN_TRADE_SELL_STATE_HAVE_QUOTE ||
               m_state == VN_TRADE_SELL_STATE_REQUESTING_QUOTE;
    }
    // The stack must cover one full lot: with lots of 10 a stack of 9 keeps the button disabled,
    // and 10 enables it. The state is part of the test, so Reset has to enter IDLE before it asks.
    bool CanRequestQuote() const {
        return m_state == VN_TRADE_SELL_STATE_IDLE && m_selectedItemId &&
               VnTradeSellStack(m_selectedItemId) >= m_lotSize;
    }
    void Reset();
    void Added(FrameId inventory, uint32_t itemId);
    void SendPending();
    void Estimates(const CharUiLists& prices) const;
    void RequestQuote();
    void Quote(uint32_t itemId, uint32_t price);
    void Sell();
    void Done();
    void Failed(uint32_t errorCode);
    void ItemRemoved(uint32_t itemId);
    void ItemChanged(uint32_t itemId);
};

// Asks the inventory list for the item's row; the list writes the frame id through the pointer.
// The result stays 0 without a list, an item or a matching row, and callers take 0 as "not
// listed".
FrameId CVnTradeSellPage::Row(uint32_t itemId) const {
    FrameId row = 0;
    if (const FrameId inventory = Child(VN_TRADE_SELL_CHILD_INVENTORY); inventory && itemId)
        FrameSendMsg(inventory, VN_INV_MSG_GET_ROW, itemId, reinterpret_cast<uintptr_t>(&row));
    return row;
}

void CVnTradeSellPage::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_TRADE_SELL,
                "service.service == CHAR_TRANSACTION_TRADE_SELL");
    // A copy of the frame id, so that the validity test after the children are made does not read
    // a member of a page that may be gone.
    const FrameId self = m_frameId;
    // The kind of trader is handed to VnTradeSellFilter through the inventory description and is
    // not kept in the page. The lot size is kept, and must be set before the inventory is created,
    // because rows added during its creation already receive it.
    const uint32_t traderKind = service->words[0];
    // The server's lot size; none counts as one.
    m_lotSize = service->words[1] ? service->words[1] : 1;
    for (const uint32_t msg :
         {VN_UI_TRANSACTION_FAILED, VN_TRADE_UI_PRICES, VN_UI_TRANSACTION_DONE, VN_TRADE_UI_QUOTE,
          VN_TRADE_SELL_UI_REMOVED, VN_TRADE_SELL_UI_CHANGED})
        FrameRegisterMsg(self, msg);

    if (const FrameId background =
            FrameCreate(self, 0, VN_TRADE_SELL_CHILD_QUOTE_BACKGROUND, FrameDefProc, 0, nullptr)) {
        FramePushClass(background, UiCtlBackgroundProc, UI_CTL_BACKGROUND_2);
        FrameSetLayer(background, -1);
    }
    for (const auto& [code, text] :
         {std::pair{VN_TRADE_SELL_CHILD_EXIT, VN_TRADE_SELL_TEXT_EXIT},
          std::pair{VN_TRADE_SELL_CHILD_REQUEST_QUOTE, VN_TRADE_SELL_TEXT_REQUEST_QUOTE},
          std::pair{VN_TRADE_SELL_CHILD_SELL, VN_TRADE_SELL_TEXT_SELL}})
        if (const FrameId button =
                FrameCreate(self, VN_TRADE_SELL_BTN_STYLES, code, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(button, TextEncodeId(text));
    FrameCreate(self, VN_ITEM_STYLE_DETAIL, VN_TRADE_SELL_CHILD_DETAIL, VnTradeSellItemProc, 0,
                nullptr);
    // The list calls the filter with the trader kind as its argument and builds its rows with
    // VnTradeSellItemProc, the same procedure as the detail entry but without the detail style.
    const VnInventoryDesc inventory{0, VnTradeSellFilter, traderKind, VnTradeSellItemProc};
    FrameCreate(self, 0, VN_TRADE_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                reinterpret_cast<uintptr_t>(&inventory), nullptr);
    FrameCreate(self, 0, VN_TRADE_SELL_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_SELL_TEXT_HELP)), nullptr);
    FrameCreate(self, 0, VN_TRADE_SELL_CHILD_HELP_QUOTE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_TRADE_SELL_TEXT_HELP_QUOTE)), nullptr);
    if (!FrameIsValid(self))
        return;
    FrameApplyForm(self, u"VnTradeSell");
    // The rows the list added while it was made are asked for together.
    SendPending();
    // This comes last: leaving INIT earlier would make Added send a request for each row instead
    // of gathering them.
    Reset();
}

// A page closed with a quote asked for or held gives it up with the server. A sale already sent is
// left to finish.
void CVnTradeSellPage::OnFrameDestroy() {
    if (Quoted())
        CharCliSendMsg75(CHAR_TRANSACTION_TRADE_SELL);
}

// The one way back to IDLE, also run when already idle to clear the detail and judge the quote
// button for a new selection. The cancel message depends on the old state, so it goes out before
// the state changes; the button depends on the new state, so it is set after.
void CVnTradeSellPage::Reset() {
    if (Quoted())
        CharCliSendMsg75(CHAR_TRANSACTION_TRADE_SELL);
    if (m_state != VN_TRADE_SELL_STATE_IDLE) {
        m_state = VN_TRADE_SELL_STATE_IDLE;
        m_quoteItemId = 0;
        m_quotePrice = 0;
    }
    if (const FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL)) {
        VnItemClear(detail);
        FrameShow(detail, false);
    }
    if (const FrameId request = Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE)) {
        FrameShow(request, true);
        FrameEnable(request, CanRequestQuote());
    }
    if (const FrameId sell = Child(VN_TRADE_SELL_CHILD_SELL))
        FrameEnable(sell, false);
    if (const FrameId help = Child(VN_TRADE_SELL_CHILD_HELP_QUOTE))
        FrameShow(help, true);
}

// Runs when the list reports a new row, including during the list's own creation. The row gets its
// lot size before the visibility test, so a hidden row has it too, but a price is asked for
// visible rows only.
void CVnTradeSellPage::Added(FrameId inventory, uint32_t itemId) {
    FrameId row = 0;
    FrameSendMsg(inventory, VN_INV_MSG_GET_ROW, itemId, reinterpret_cast<uintptr_t>(&row));
    if (!row)
        return;
    FrameSendMsg(row, VN_ITEM_MSG_SET_CONTEXT, m_lotSize, 0);
    FrameSendMsg(row, VN_TRADE_SELL_ITEM_MSG_SET_LOT, m_lotSize, 0);
    uint32_t shown = 0;
    FrameSendMsg(inventory, VN_INV_MSG_IS_SHOWN, itemId, reinterpret_cast<uintptr_t>(&shown));
    if (!shown)
        return;
    m_pending.Add(itemId);
    if (m_state != VN_TRADE_SELL_STATE_INIT)
        SendPending();
}

// Each pass sends the last ids and then trims them off, so the rest keeps its place and the loop
// ends at an empty array. Were the limit 16, 40 ids would go out as 16, 16 and 8. The second
// argument is 1 for these list prices, while RequestQuote passes 0 for a binding quote.
void CVnTradeSellPage::SendPending() {
    // From the end, at most one transaction's worth of ids at a time.
    while (const unsigned count = m_pending.Count()) {
        const unsigned batch =
            count < CHAR_MAX_TRANSACT_ITEM_COUNT ? count : CHAR_MAX_TRANSACT_ITEM_COUNT;
        CharCliSendMsg76(CHAR_TRANSACTION_TRADE_SELL, 1, 0, m_pending.Ptr() + (count - batch),
                         batch, 0, nullptr, 0);
        m_pending.Trim(count - batch);
    }
}

// Updates the prices in the list and leaves the state and any quote alone. With 5 ids and 4
// prices, 4 rows are tried and the last id is ignored. A price of 0 puts the row back to
// "unknown".
void CVnTradeSellPage::Estimates(const CharUiLists& prices) const {
    // The lists are the server's: bounded by both counts; ids without a
    // row are skipped.
    const uint32_t count = prices.count[0] < prices.count[1] ? prices.count[0] : prices.count[1];
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < count && prices.list[0] && prices.list[1]; ++i) {
        if (const FrameId row = Row(prices.list[0][i]))
            FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_GOLD, prices.list[1][i], 0);
        else
            ++skipped;
    }
    if (skipped)
        LogMsg(LOG_DEBUG, "Vendor: trader estimates: %u items not listed", skipped);
}

// Reached by a click on the quote button, which Reset enables only when CanRequestQuote holds;
// that is what the asserts rely on. The button is disabled at once so that a second click cannot
// ask again before the answer.
void CVnTradeSellPage::RequestQuote() {
    ASSERT_TEXT(m_state == VN_TRADE_SELL_STATE_IDLE, "STATE_IDLE == m_state");
    ASSERT_TEXT(m_selectedItemId, "m_selectedItemId");
    const uint32_t itemId = m_selectedItemId;
    CharCliSendMsg76(CHAR_TRANSACTION_TRADE_SELL, 0, 0, &itemId, 1, 0, nullptr, 0);
    if (const FrameId request = Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE))
        FrameEnable(request, false);
    m_state = VN_TRADE_SELL_STATE_REQUESTING_QUOTE;
    m_quoteItemId = itemId;
}

// Accepts only the answer to the question still open. If the player selected another item
// meanwhile, Reset has changed the state or item, and the late quote is dropped without effect.
void CVnTradeSellPage::Quote(uint32_t itemId, uint32_t price) {
    if (m_state != VN_TRADE_SELL_STATE_REQUESTING_QUOTE || itemId != m_quoteItemId)
        return;
    const FrameId row = Row(itemId);
    if (!row) {
        // Every way that removes the quoted row leaves this state first.
        LogMsg(LOG_ERROR, "Vendor: quote for item %u without its row; dropped", itemId);
        Reset();
        return;
    }
    m_state = VN_TRADE_SELL_STATE_HAVE_QUOTE;
    m_quotePrice = price;
    if (const FrameId detail = Child(VN_TRADE_SELL_CHILD_DETAIL)) {
        // The detail entry takes its item from the list row, then the lot size and the quoted
        // price. The row itself keeps its old estimate until the sale is done.
        VnItemSetItemInfo(detail, VnItemGetItemInfo(row));
        FrameSendMsg(detail, VN_ITEM_MSG_SET_CONTEXT, m_lotSize, 0);
        FrameSendMsg(detail, VN_TRADE_SELL_ITEM_MSG_SET_LOT, m_lotSize, 0);
        FrameSendMsg(detail, VN_TRADE_ITEM_MSG_SET_GOLD, m_quotePrice, 0);
        FrameShow(detail, true);
    }
    if (const FrameId request = Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE)) {
        FrameEnable(request, false);
        FrameShow(request, false);
    }
    if (const FrameId help = Child(VN_TRADE_SELL_CHILD_HELP_QUOTE))
        FrameShow(help, false);
    if (const FrameId sell = Child(VN_TRADE_SELL_CHILD_SELL))
        FrameEnable(sell, true);
}

// Sells the quoted item at the quoted price, not whatever is selected now. Both fields stay set
// for Done, and the disabled button keeps a second click from sending the sale twice.
void CVnTradeSellPage::Sell() {
    ASSERT_TEXT(m_quoteItemId, "m_quoteItemId");
    ASSERT_TEXT(m_state == VN_TRADE_SELL_STATE_HAVE_QUOTE, "STATE_HAVE_QUOTE == m_state");
    const uint32_t itemId = m_quoteItemId;
    CharCliSendPurchase(CHAR_TRANSACTION_TRADE_SELL, 0, &itemId, 1, nullptr, m_quotePrice, nullptr,
                        0, nullptr);
    m_state = VN_TRADE_SELL_STATE_SELLING;
    if (const FrameId sell = Child(VN_TRADE_SELL_CHILD_SELL))
        FrameEnable(sell, false);
}

// Reached from the server's answer or from the item being removed or running short, whichever
// comes first. Reset leaves SELLING, so a later signal for the same sale finds another state and
// does not play the sound twice.
void CVnTradeSellPage::Done() {
    // The price just paid becomes the row's new estimate. This must come before Reset, which
    // clears both fields; a row that went with its last item is skipped.
    if (const FrameId row = Row(m_quoteItemId))
        FrameSendMsg(row, VN_TRADE_ITEM_MSG_SET_GOLD, m_quotePrice, 0);
    Reset();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(VN_TRADE_SOUND_DONE, path);
    UiPlaySound(path, 0);
}

// An earlier error box is destroyed first, because the new one uses the same child code. After a
// failed quote request Reset also sends the cancel; after a failed sale it does not.
void CVnTradeSellPage::Failed(uint32_t errorCode) {
    if (const FrameId old = Child(VN_TRADE_SELL_CHILD_ERROR))
        FrameDestroy(old);
    const FrameId self = m_frameId;
    UiErrorCreateBox(
        self, VN_TRADE_SELL_CHILD_ERROR,
        TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_TRADE_SELL, errorCode)), false,
        false);
    if (FrameIsValid(self))
        Reset();
}

void CVnTradeSellPage::ItemRemoved(uint32_t itemId) {
    // An item that vanishes before its price was asked for is taken out of the queue. The order of
    // the queue does not matter, so the unordered delete is enough.
    for (unsigned i = 0; i < m_pending.Count(); ++i) {
        if (m_pending[i] == itemId) {
            m_pending.DeleteUnordered(i);
            break;
        }
    }
    if (!itemId || itemId != m_quoteItemId)
        return;
    // The last lot sold: the sale is done even when its answer is missing.
    if (m_state == VN_TRADE_SELL_STATE_SELLING)
        Done();
    else if (Quoted())
        Reset();
}

// In IDLE a changed stack may make the selected item sellable or not, so the quote button is
// judged again. In the other states only the quoted item counts, and only once it no longer fills
// a lot.
void CVnTradeSellPage::ItemChanged(uint32_t itemId) {
    if (!itemId)
        return;
    if (m_state == VN_TRADE_SELL_STATE_IDLE && itemId == m_selectedItemId) {
        if (const FrameId request = Child(VN_TRADE_SELL_CHILD_REQUEST_QUOTE))
            FrameEnable(request, CanRequestQuote());
        return;
    }
    // With lots of 10, a sale from 25 leaves 15 and the page waits for the server's answer. A sale
    // from 12 leaves 2, which is taken as the end of the sale; the same drop while a quote is held
    // cancels the quote.
    if (itemId != m_quoteItemId || VnTradeSellStack(itemId) >= m_lotSize)
        return;
    if (m_state == VN_TRADE_SELL_STATE_SELLING)
        Done();
    else if (Quoted())
        Reset();
}

void CVnTradeSellPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_TRADE_SELL_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_TRADE_SELL_CHILD_REQUEST_QUOTE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                RequestQuote();
            break;
        case VN_TRADE_SELL_CHILD_SELL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Sell();
            break;
        case VN_TRADE_SELL_CHILD_INVENTORY:
            if (notify->notifyId == VN_INV_NOTIFY_ADDED) {
                Added(notify->childFrameId, uint32_t(notify->notifyData));
            } else if (notify->notifyId == VN_INV_NOTIFY_SELECTED) {
                const auto* info = reinterpret_cast<const VnItemInfo*>(notify->notifyData);
                m_selectedItemId = info ? info->itemId : 0;
                // A new selection drops the current quote. In SELLING the sale must keep its item
                // and price, and in INIT a Reset would end the gathering of rows too early; in
                // both the selection is just remembered.
                if (m_state != VN_TRADE_SELL_STATE_SELLING && m_state != VN_TRADE_SELL_STATE_INIT)
                    Reset();
            }
            break;
        default:
            break;
    }
}

bool CVnTradeSellPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                    uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_PAGE_MSG_TAB_CHANGED && msg != VN_UI_TRANSACTION_FAILED &&
        msg != VN_UI_TRANSACTION_DONE && msg != VN_TRADE_UI_PRICES && msg != VN_TRADE_UI_QUOTE &&
        msg != VN_TRADE_SELL_UI_REMOVED && msg != VN_TRADE_SELL_UI_CHANGED)
        return false;
    // All these messages except the tab change carry a pointer in p1 that is read below, so a null
    // one is refused. A frame without its page instance is refused as well.
    if (!hdr->param || !*hdr->param || (msg != VN_PAGE_MSG_TAB_CHANGED && !p1))
        return false;
    CVnTradeSellPage* page = Ptr<CVnTradeSellPage>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    *result = 0;
    switch (msg) {
        case VN_PAGE_MSG_TAB_CHANGED:
            // A sale under way keeps its state until it completes.
            if (page->m_state != VN_TRADE_SELL_STATE_SELLING)
                page->Reset();
            return true;
        case VN_TRADE_UI_PRICES: {
            const auto& prices = *reinterpret_cast<const CharUiLists*>(p1);
            if (prices.value == CHAR_TRANSACTION_TRADE_SELL)
                page->Estimates(prices);
            return true;
        }
        case VN_TRADE_UI_QUOTE:
            // This payload is item and price, with no service to compare, so Quote's own checks of
            // state and item decide whether it is meant for this page.
            page->Quote(words[0], words[1]);
            return true;
        case VN_UI_TRANSACTION_DONE:
            if (words[0] == CHAR_TRANSACTION_TRADE_SELL &&
                page->m_state == VN_TRADE_SELL_STATE_SELLING)
                page->Done();
            return true;
        case VN_UI_TRANSACTION_FAILED:
            // A failure counts only while an answer is awaited. One that arrives in IDLE or
            // HAVE_QUOTE shows no box and leaves a held quote in place.
            if (words[0] == CHAR_TRANSACTION_TRADE_SELL &&
                (page->m_state == VN_TRADE_SELL_STATE_SELLING ||
                 page->m_state == VN_TRADE_SELL_STATE_REQUESTING_QUOTE))
                page->Failed(words[1]);
            return true;
        case VN_TRADE_SELL_UI_REMOVED:
            if (words[0] == ItemCliGetInventoryId())
                page->ItemRemoved(words[1]);
            return true;
        default:  // changed
            page->ItemChanged(words[0]);
            return true;
    }
}

}  // namespace

// Returns 0 to list the item and 1 to hide it. A trader kind without a case lists nothing. The
// flag for untraded items is honoured for kinds 10, 11 and 258 only: with flag 0x100 an item of
// type 10 is hidden, while one of type 14 is still listed for kind 14.
uint32_t VnTradeSellFilter(uint32_t itemId, uintptr_t traderKind) {
    // Items without their details are never offered.
    if (!itemId || !ItemCliIsDetailed(itemId))
        return 1;
    const ItemData& data = *ItemCliGetData(itemId);
    const uint32_t type = data.type;
    const uint32_t flags = data.flags;
    const bool traded = !(flags & VN_TRADE_FLAG_NOT_TRADED);
    bool listed = false;
    switch (traderKind) {
        case 10: {
            uint32_t components = 0;
            const uint32_t color = ItemCliGetDyeComponents(itemId, &components);
            // Only the returned colour decides; the component count is needed for the call and not
            // looked at.
            listed = traded && type == 10 && (color == 0 || color == 1 || color == 14);
            break;
        }
        case 11:
            listed = traded && type == 11 && (flags & VN_TRADE_FLAG_KIND_11);
            break;
        case 14:
            listed = type == 14;
            break;
        case 31:
            listed = type == 31;
            break;
        case VN_TRADER_KIND_BY_PROFESSION:
            listed = type == 8 && ItemCliGetUpgradeTargetType(itemId) == 0 &&
                     !(flags & VN_TRADE_FLAG_UPGRADE_EXCLUDED);
            break;
        case 258:
            // The complement of kind 11 with one more exclusion. Of traded items of type 11, flags
            // 0x20 go to kind 11, neither flag to kind 258, and 0x20000 alone to neither of them.
            listed = traded && type == 11 &&
                     !(flags & (VN_TRADE_FLAG_KIND_11 | VN_TRADE_FLAG_KIND_258_EXCLUDED));
            break;
        default:
            break;
    }
    return listed ? 0 : 1;
}

uint32_t VnTradeSellPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnTradeSellPage>(hdr, p1, p2);
}

// Serves both the list rows and the detail entry; the style VN_ITEM_STYLE_DETAIL given at creation
// tells them apart.
uint32_t VnTradeSellItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnTradeSellItem>(hdr, p1, p2);
}
