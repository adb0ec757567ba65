// The merchant's sell page and its entries (see VnSell.h).
#include "Vh/Ui/Game/Vendor/VnSell.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"

namespace {

// Sells the player's own items to a merchant: the page builds an inventory list, a large detail
// entry and the buttons, and the entries show value times quantity as gold. A list selection fills
// the detail and decides whether the sell button is enabled. A click then leads, for some items
// through a yes/no box, to Send, which reads the quantity back from the detail and posts the
// request. m_selectedItemId ties these steps together, and VN_SELL_FLAG_PENDING lets the later
// done or failed message be taken as the answer to this page's request.
constexpr uint32_t VN_SELL_TEXT_SELL = 1045;
constexpr uint32_t VN_SELL_TEXT_HELP = 1046;
constexpr uint32_t VN_SELL_TEXT_EXIT = 967;
constexpr uint32_t VN_SELL_TEXT_YES = 25;
constexpr uint32_t VN_SELL_TEXT_NO = 26;
constexpr uint32_t VN_SELL_HELP_STYLES = 0x40000;
constexpr uint32_t VN_SELL_DETAIL_STYLES = 0x1001;
constexpr uint32_t VN_SELL_BTN_SELL_STYLES = 0x40002;
constexpr uint32_t VN_SELL_BTN_EXIT_STYLES = 0x40000;
constexpr uint32_t VN_SELL_CONFIRM_STYLES = 0x254000;
constexpr uint32_t VN_SELL_TXT_QUANTITY_STYLES = 0x20000;
constexpr uint32_t VN_SELL_TXT_QUANTITY_LAYOUT = 16;
constexpr uint32_t VN_SELL_NAME_FLAGS = 255;
// Set once a sale request is out, cleared by the first done or failed answer for a sale.
constexpr uint32_t VN_SELL_FLAG_PENDING = 0x1;
// The request carries the total in 32 bits, so this is the largest one Send lets through; ShowGold
// caps its display at the same value.
constexpr uint64_t VN_SELL_PRICE_MAX = 0xffffffffu;
constexpr uint32_t VN_SELL_QUANTITY_MAX = 0xff;  // one byte on the wire

// The 64-bit result keeps the callers' products with a quantity in 64 bits: 20000000 × 250 gives
// 5000000000 instead of wrapping at 4294967296. An id of 0, an item that fails validation and an
// item without value all give 0.
uint64_t VnSellUnitPrice(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId) ? ItemCliGetData(itemId)->value : 0;
}

// ---------------------------------------------------------------------------
// Sell entry

class CVnSellItem : public CVnItem {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void Refresh(bool reset) override;

private:
    uint32_t Quantity() const;
    void ShowGold(uint32_t quantity) const;
};

// A row has a text where the detail has the edit, so for a row this returns 0.
uint32_t CVnSellItem::Quantity() const {
    const FrameId quantity = Child(VN_SELL_ITEM_CHILD_QUANTITY);
    return quantity ? VnQuantityGetValue(quantity) : 0;
}

// The amount is capped, not wrapped: a total of 5000000000 is shown as 4294967295.
void CVnSellItem::ShowGold(uint32_t quantity) const {
    const uint64_t total = VnSellUnitPrice(m_itemId) * quantity;
    if (const FrameId gold = Child(VN_SELL_ITEM_CHILD_GOLD))
        FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT,
                     total > VN_SELL_PRICE_MAX ? VN_SELL_PRICE_MAX : total, 0);
}

void CVnSellItem::OnFrameCreate(uintptr_t p1) {
    // The style decides here between an edit (detail) and a plain text (row). Refresh later tells
    // the two apart by which child exists.
    const bool detail = IsDetail();
    FrameCreate(m_frameId, 0, VN_SELL_ITEM_CHILD_GOLD, GmGoldProc, 0, nullptr);
    if (detail) {
        FrameCreate(m_frameId, 0, VN_SELL_ITEM_CHILD_QUANTITY, VnQuantityProc, 0, nullptr);
    } else if (const FrameId text =
                   FrameCreate(m_frameId, VN_SELL_TXT_QUANTITY_STYLES,
                               VN_SELL_ITEM_CHILD_TXT_QUANTITY, CtlTextProc, 0, nullptr)) {
        CtlTextSetLayoutFlags(text, VN_SELL_TXT_QUANTITY_LAYOUT);
    }
    // The base class and the form come after the children, so both find them in place.
    CVnItem::OnFrameCreate(p1);
    FrameApplyForm(m_frameId, detail ? u"VnSell-Item-Detail" : u"VnSell-Item");
}

// With reset the edit goes back to the whole stack; without it the quantity already in the edit
// stays the basis of the amount. An empty or unknown item returns early and leaves the quantity
// and gold children as they are.
void CVnSellItem::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    if (!m_itemId || !ItemCliValidate(m_itemId))
        return;
    const uint32_t stack = ItemCliGetQuantity(m_itemId);
    uint32_t quantity = stack;
    if (const FrameId edit = Child(VN_SELL_ITEM_CHILD_QUANTITY)) {
        // The maximum is set before the value, so that a stack larger than the previous one is not
        // measured against the old limit.
        FrameSendMsg(edit, VN_QUANTITY_MSG_SET_MAX, stack, 0);
        if (reset)
            VnQuantitySetValue(edit, stack);
        // A single item needs no choice, so its edit is hidden, but it still holds the value that
        // Quantity returns.
        FrameShow(edit, stack > 1);
        // Read back because the edit, not the stack, decides the amount: value 12 with 5 of 20
        // chosen shows 60, after a reset 240.
        quantity = VnQuantityGetValue(edit);
    } else if (const FrameId text = Child(VN_SELL_ITEM_CHILD_TXT_QUANTITY)) {
        FrameShow(text, stack > 1);
        if (stack > 1)
            CtlTextSetText(
                text, TextEncodeFormat(VN_QUANTITY_TEXT_LABEL, {TextNum(TEXT_PARAM_NUM1, stack)}));
    }
    ShowGold(quantity);
}

void CVnSellItem::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // The new quantity comes along in notifyData, so the gold follows the edit without a full
    // Refresh.
    if (notify && notify->childCode == VN_SELL_ITEM_CHILD_QUANTITY &&
        notify->notifyId == VN_QUANTITY_NOTIFY_CHANGED)
        ShowGold(uint32_t(notify->notifyData));
}

// Answers for the detail only: a row has no quantity edit and would assert. Everything else goes
// on to CVnItem.
bool CVnSellItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    if (hdr->msgId != VN_SELL_ITEM_MSG_GET_QUANTITY)
        return CVnItem::OnOwnMessage(hdr, p1, p2, result);
    ASSERT_TEXT(*hdr->param, "*hdr.param");
    ASSERT_TEXT(p2, "quantity");
    const CVnSellItem* item = Ptr<CVnSellItem>(*hdr);
    ASSERT_TEXT(item->Child(VN_SELL_ITEM_CHILD_QUANTITY), "quantFrame");
    *reinterpret_cast<uint32_t*>(p2) = item->Quantity();
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Sell page

class CVnSellPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // VN_SELL_FLAG_ bits.
    uint32_t m_flags = 0;
    uint32_t m_selectedItemId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Selected(const VnItemInfo* info);
    void SellClicked();
    void Confirm();
    void Send();
};

void CVnSellPage::OnFrameCreate(uintptr_t p1) {
    // p1 points to the creation parameter, which in turn is the address of the service
    // description; hence the two steps.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_SELL, "service.service == CHAR_TRANSACTION_SELL");
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);
    FrameCreate(self, VN_SELL_HELP_STYLES, VN_SELL_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_SELL_TEXT_HELP)), nullptr);
    if (const FrameId detail = FrameCreate(self, VN_SELL_DETAIL_STYLES, VN_SELL_CHILD_DETAIL,
                                           VnSellItemProc, 0, nullptr))
        FrameShow(detail, false);
    if (const FrameId sell = FrameCreate(self, VN_SELL_BTN_SELL_STYLES, VN_SELL_CHILD_SELL,
                                         UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(sell, TextEncodeId(VN_SELL_TEXT_SELL));
        FrameEnable(sell, false);
    }
    if (const FrameId exit = FrameCreate(self, VN_SELL_BTN_EXIT_STYLES, VN_SELL_CHILD_EXIT,
                                         UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(exit, TextEncodeId(VN_SELL_TEXT_EXIT));
    // The description lives on the stack, so its address is good only during this create call. It
    // makes the list build its rows with VnSellItemProc, the same entry the detail uses.
    const VnInventoryDesc inventory{0, nullptr, 0, VnSellItemProc};
    FrameCreate(self, 0, VN_SELL_CHILD_INVENTORY, VnPlayerInventoryProc,
                reinterpret_cast<uintptr_t>(&inventory), nullptr);
    if (FrameIsValid(self))
        FrameApplyForm(self, u"VnSell");
}

// Called with the list's new selection; null or an item id of 0 means none and puts detail and
// button back to their empty state.
void CVnSellPage::Selected(const VnItemInfo* info) {
    // An open question is about the old item, while Send reads m_selectedItemId when Yes is
    // pressed. Left open, the box would sell the newly selected item under the old one's name.
    if (const FrameId confirm = Child(VN_SELL_CHILD_CONFIRM))
        FrameDestroy(confirm);
    const FrameId detail = Child(VN_SELL_CHILD_DETAIL);
    const FrameId sell = Child(VN_SELL_CHILD_SELL);
    if (info && info->itemId) {
        m_selectedItemId = info->itemId;
        if (detail) {
            VnItemSetItemInfo(detail, *info);
            FrameShow(detail, true);
        }
        const uint64_t unit = VnSellUnitPrice(m_selectedItemId);
        // Judged on the whole stack and not on the quantity chosen: at value 20000000 a stack of
        // 250 makes 5000000000, so the button stays disabled. A value of 0 disables it as well.
        const uint64_t whole = unit * ItemCliGetQuantity(m_selectedItemId);
        if (whole > VN_SELL_PRICE_MAX)
            LogMsg(LOG_DEBUG, "Vendor: sale price of item %u beyond the gold range; not sold",
                   m_selectedItemId);
        if (sell)
            FrameEnable(sell, unit != 0 && whole <= VN_SELL_PRICE_MAX);
    } else {
        m_selectedItemId = 0;
        if (detail) {
            VnItemClear(detail);
            FrameShow(detail, false);
        }
        if (sell)
            FrameEnable(sell, false);
    }
}

void CVnSellPage::SellClicked() {
    ASSERT_TEXT(m_selectedItemId, "m_selectedItemId");
    // The item can have gone since it was selected.
    if (!ItemCliValidate(m_selectedItemId))
        return;
    if (VnSellNeedsConfirmation(m_selectedItemId))
        Confirm();
    else
        Send();
}

// Asks before selling. Nothing is sent here: Yes comes back through OnFrameNotify as button 6 and
// calls Send, which takes the quantity set at that moment.
void CVnSellPage::Confirm() {
    if (const FrameId old = Child(VN_SELL_CHILD_CONFIRM))
        FrameDestroy(old);
    const char16_t* name = ItemCliGetName(m_selectedItemId, VN_SELL_NAME_FLAGS, 0);
    // Must outlive the FrameCreate call below, which gets a pointer into it.
    TextBuffer text;
    // A missing name is replaced by text 0, so a null pointer never goes into the format.
    TextEncodeFormatBuf(&text, VN_SELL_TEXT_CONFIRM,
                        {TextCoded(TEXT_PARAM_CODED1, name ? name : TextEncodeId(0))});
    const FrameId box = FrameCreate(m_frameId, VN_SELL_CONFIRM_STYLES, VN_SELL_CHILD_CONFIRM,
                                    UiDlgMsgProc, reinterpret_cast<uintptr_t>(text.Ptr()), nullptr);
    if (!box || !FrameIsValid(box))
        return;
    FramePushClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(VN_SELL_TEXT_YES)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(VN_SELL_TEXT_NO)), 0);
}

// Reached directly from the click or after Yes, so it checks the item again instead of relying on
// SellClicked.
void CVnSellPage::Send() {
    const uint32_t itemId = m_selectedItemId;
    const FrameId detail = Child(VN_SELL_CHILD_DETAIL);
    if (!itemId || !detail || !ItemCliValidate(itemId))
        return;
    // Starts at 0, so a detail that leaves it unwritten ends in the refusal below.
    uint32_t quantity = 0;
    FrameSendMsg(detail, VN_SELL_ITEM_MSG_GET_QUANTITY, 0, reinterpret_cast<uintptr_t>(&quantity));
    const uint64_t total = VnSellUnitPrice(itemId) * quantity;
    // The range check has to come before the narrowing to one byte, which would turn 300 into 44.
    if (!quantity || quantity > VN_SELL_QUANTITY_MAX || total > VN_SELL_PRICE_MAX) {
        LogMsg(LOG_DEBUG, "Vendor: sale of %u of item %u refused (out of range)", quantity, itemId);
        return;
    }
    const auto amount = uint8_t(quantity);
    CharCliSendPurchase(CHAR_TRANSACTION_SELL, 0, &itemId, 1, &amount, uint32_t(total), nullptr, 0,
                        nullptr);
    m_flags |= VN_SELL_FLAG_PENDING;
}

void CVnSellPage::OnFrameNotify(uintptr_t p1) {
    // The meaning of notifyData depends on the notification: the inventory sends a VnItemInfo
    // pointer with a selection but a plain item id with a double click.
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_SELL_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_SELL_CHILD_SELL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                SellClicked();
            break;
        case VN_SELL_CHILD_CONFIRM:
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6)
                Send();
            break;
        case VN_SELL_CHILD_INVENTORY:
            if (notify->notifyId == VN_INV_NOTIFY_SELECTED) {
                Selected(reinterpret_cast<const VnItemInfo*>(notify->notifyData));
            } else if (notify->notifyId == VN_INV_NOTIFY_DOUBLE_CLICKED &&
                       uint32_t(notify->notifyData) == m_selectedItemId && m_selectedItemId) {
                // A double click presses the button instead of calling SellClicked, so a disabled
                // button also stops it and the confirmation still applies.
                if (const FrameId sell = Child(VN_SELL_CHILD_SELL); sell && FrameIsEnabled(sell))
                    CtlBtnPress(sell);
            }
            break;
        default:
            break;
    }
}

bool CVnSellPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                               uint32_t* result) {
    if (hdr->msgId != VN_UI_TRANSACTION_FAILED && hdr->msgId != VN_UI_TRANSACTION_DONE)
        return false;
    // Without an instance or data there is nothing to update.
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnSellPage* page = Ptr<CVnSellPage>(*hdr);
    // The first word is the transaction kind, the second, on failure, the error code.
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Answers to other kinds of transaction, or to a sale this page is not waiting for, are
    // swallowed without effect.
    if (words[0] != CHAR_TRANSACTION_SELL || !(page->m_flags & VN_SELL_FLAG_PENDING))
        return true;
    page->m_flags &= ~VN_SELL_FLAG_PENDING;
    if (hdr->msgId == VN_UI_TRANSACTION_FAILED) {
        // The child code is reused, so an error box still open is removed before the new one is
        // made.
        if (const FrameId old = page->Child(VN_SELL_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(page->m_frameId, VN_SELL_CHILD_ERROR,
                         TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_SELL, words[1])),
                         false, false);
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_SELL_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
    return true;
}

}  // namespace

// An unknown item gives false, which lets SellClicked go on to Send, where the same validation
// stops it.
bool VnSellNeedsConfirmation(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId))
        return false;
    // A slot equal to ITEM_EQUIP_SLOTS counts as not worn. Either of the two bits in
    // VN_SELL_ITEM_FLAGS_KEEP is enough.
    return ItemCliIsCustomized(itemId) || ItemCliGetEquipSlot(itemId) != ITEM_EQUIP_SLOTS ||
           ItemCliGetEquipSetMask(itemId) != 0 ||
           (ItemCliGetData(itemId)->flags & VN_SELL_ITEM_FLAGS_KEEP) != 0;
}

uint32_t VnSellPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnSellPage>(hdr, p1, p2);
}

uint32_t VnSellItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnSellItem>(hdr, p1, p2);
}
