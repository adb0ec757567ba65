// The merchant's buy page and its entries (see VnBuy.h).
#include "Vh/Ui/Game/Vendor/VnBuy.h"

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
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <cmath>

namespace {

// Shows a merchant's stock and sends purchases. Rows and the detail are the same entry class;
// selecting a row copies its item into the detail, which alone has a quantity and follows changes
// of the player's gold. The price factor lives in the page, and entries fetch it by a notification
// carrying a pointer to fill in. In return the detail reports whether its total can be paid, which
// drives the buy button. On a click the page computes the total again, sends it and waits for the
// outcome under VN_BUY_FLAG_PENDING.
constexpr uint32_t VN_BUY_TEXT_BUY = 964;
constexpr uint32_t VN_BUY_TEXT_HELP = 965;
constexpr uint32_t VN_BUY_TEXT_EXIT = 967;
constexpr uint32_t VN_BUY_TEXT_GOLD = 1043;
constexpr uint32_t VN_BUY_HELP_STYLES = 0x40000;
constexpr uint32_t VN_BUY_TXT_GOLD_STYLES = 0x28000;
constexpr uint32_t VN_BUY_GOLD_INV_STYLES = GOLD_STYLE_NO_DRAG | GOLD_STYLE_CARRIED;
constexpr uint32_t VN_BUY_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_BUY_LIST_STYLES = 0x18000;
constexpr uint32_t VN_BUY_DETAIL_STYLES = 0x1001;
constexpr uint32_t VN_BUY_BTN_BUY_STYLES = 0x40002;
constexpr uint32_t VN_BUY_BTN_EXIT_STYLES = 0x40000;
constexpr uint32_t VN_BUY_ITEM_GOLD_STYLES = GOLD_STYLE_AFFORD;
constexpr uint32_t VN_BUY_ITEM_QUANTITY_STYLES = 1;
constexpr uint32_t VN_BUY_FLAG_PENDING = 0x1;
// The largest total that can be sent, as the purchase carries the amount in 32 bits. A total of
// exactly this value is still accepted.
constexpr uint64_t VN_BUY_PRICE_MAX = 0xffffffffu;
constexpr uint32_t VN_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;  // p1 {inventory, gold}

void VnBuyPlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

// ---------------------------------------------------------------------------
// Buy entry

class CVnBuyItem : public CVnItem {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void Refresh(bool reset) override;

    // What the detail last reported to the page. UpdatePrice compares with it, so that only a
    // change or a reset is reported.
    uint32_t m_affordable = 0;

private:
    bool Known() const;
    float PriceFactor() const;
    uint64_t UnitPrice() const;
    uint32_t Quantity() const;
    void UpdateLimit(bool reset);
    void UpdatePrice(bool reset, uint32_t quantity);
};

// Guards the uses of ItemCliGetData in this class, whose result is dereferenced without a null
// test.
bool CVnBuyItem::Known() const {
    return m_itemId && ItemCliValidate(m_itemId);
}

float CVnBuyItem::PriceFactor() const {
    // Stays 1.0 if nobody answers. The value is read right after the call, so the page has to
    // write it during the notification. A row's request reaches the page through the list, the
    // detail's directly.
    float factor = 1.0f;
    FrameNotifyParent(m_frameId, VN_BUY_NOTIFY_PRICE_FACTOR, 0,
                      reinterpret_cast<uintptr_t>(&factor));
    return factor;
}

uint64_t CVnBuyItem::UnitPrice() const {
    return Known() ? VnBuyGetUnitPrice(ItemCliGetData(m_itemId)->value, PriceFactor()) : 0;
}

uint32_t CVnBuyItem::Quantity() const {
    const FrameId quantity = Child(VN_BUY_ITEM_CHILD_QUANTITY);
    // A row has no quantity child and prices a single piece.
    return IsDetail() && quantity ? VnQuantityGetValue(quantity) : 1;
}

void CVnBuyItem::OnFrameCreate(uintptr_t p1) {
    const bool detail = IsDetail();
    FrameCreate(m_frameId, VN_BUY_ITEM_GOLD_STYLES, VN_BUY_ITEM_CHILD_GOLD, GmGoldProc, 0, nullptr);
    if (detail) {
        // Only the detail listens for gold: a row's price does not depend on what the player
        // carries.
        FrameRegisterMsg(m_frameId, VN_UI_GOLD);
        FrameCreate(m_frameId, VN_BUY_ITEM_QUANTITY_STYLES, VN_BUY_ITEM_CHILD_QUANTITY,
                    VnQuantityProc, 0, nullptr);
    }
    CVnItem::OnFrameCreate(p1);
    FrameApplyForm(m_frameId, detail ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
}

void CVnBuyItem::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    if (!Known())
        return;
    uint32_t quantity = 1;
    if (IsDetail()) {
        // The limit is renewed before the quantity is read. On a reset the quantity is taken as 1
        // without asking the control, matching the value UpdateLimit has just set.
        UpdateLimit(reset);
        quantity = reset ? 1 : Quantity();
    }
    UpdatePrice(reset, quantity);
}

void CVnBuyItem::UpdateLimit(bool reset) {
    const FrameId quantity = Child(VN_BUY_ITEM_CHILD_QUANTITY);
    if (!quantity || !Known())
        return;
    const uint32_t limit =
        VnBuyGetQuantityLimit(UnitPrice(), ItemCliGetGold(), ItemCliGetData(m_itemId)->flags);
    FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_MAX, limit, 0);
    // The control is hidden when only one piece can be chosen. With a unit price of 60 and 100
    // gold the limit is 1 and it disappears; at a unit price of 30 the limit is 3, if the item's
    // cap allows it.
    FrameShow(quantity, limit > 1);
    if (reset)
        VnQuantitySetValue(quantity, 1);
}

void CVnBuyItem::UpdatePrice(bool reset, uint32_t quantity) {
    const uint64_t unit = UnitPrice();
    // The unit price saturates just above the gold range: no wrap here.
    const uint64_t total = unit * quantity;
    // Logged on a reset only, so that changing the quantity does not repeat the line.
    if (total > VN_BUY_PRICE_MAX && reset)
        LogMsg(LOG_DEBUG, "Vendor: price of item %u beyond the gold range; not for sale", m_itemId);
    if (IsDetail()) {
        // With 100 gold and a unit price of 30, 3 pieces make 90 and can be paid; 4 make 120 and
        // cannot.
        const uint32_t affordable = total <= VN_BUY_PRICE_MAX && ItemCliGetGold() >= total;
        // A reset reports even an unchanged value, because the page may have disabled the buy
        // button in the meantime, as it does on deselection.
        if (reset || affordable != m_affordable) {
            m_affordable = affordable;
            // The id is kept in a local because the parent's handler may destroy this frame. The
            // validity test must then not touch a member, and nothing else may run when it fails.
            const FrameId self = m_frameId;
            FrameNotifyParent(self, VN_BUY_NOTIFY_AFFORDABLE, affordable, 0);
            if (!FrameIsValid(self))
                return;
        }
    }
    // The amount shown stops at the maximum, so it can be lower than the real total. Nothing
    // should be computed from it; Buy works from the item data.
    if (const FrameId gold = Child(VN_BUY_ITEM_CHILD_GOLD))
        FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, total > VN_BUY_PRICE_MAX ? VN_BUY_PRICE_MAX : total,
                     0);
}

// The new quantity is taken from the notification. The limit is left alone, since a change of
// quantity affects neither the unit price nor the gold.
void CVnBuyItem::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify && notify->childCode == VN_BUY_ITEM_CHILD_QUANTITY &&
        notify->notifyId == VN_QUANTITY_NOTIFY_CHANGED && Known())
        UpdatePrice(false, uint32_t(notify->notifyData));
}

bool CVnBuyItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                              uint32_t* result) {
    if (hdr->msgId == VN_BUY_ITEM_MSG_GET_QUANTITY) {
        ASSERT_TEXT(*hdr->param, "*hdr.param");
        ASSERT_TEXT(p2, "quantity");
        const CVnBuyItem* item = Ptr<CVnBuyItem>(*hdr);
        // Asking for the quantity of an entry without an item is an error of the caller; Buy
        // checks the item id first.
        ASSERT_TEXT(item->m_itemId, "m_itemId");
        ASSERT_TEXT(!item->IsDetail() || item->Child(VN_BUY_ITEM_CHILD_QUANTITY), "quantFrame");
        *reinterpret_cast<uint32_t*>(p2) = item->Quantity();
        *result = 0;
        return true;
    }
    if (hdr->msgId == VN_UI_GOLD) {
        if (!hdr->param || !*hdr->param || !p1)
            return false;
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        CVnBuyItem* item = Ptr<CVnBuyItem>(*hdr);
        // Gold of another inventory is ignored. Otherwise the limit comes first and then the
        // price, so the price is computed from the quantity read after the new maximum is set.
        if (words[0] == ItemCliGetInventoryId() && item->IsDetail() && item->Known()) {
            item->UpdateLimit(false);
            item->UpdatePrice(false, item->Quantity());
        }
        *result = 0;
        return true;
    }
    return CVnItem::OnOwnMessage(hdr, p1, p2, result);
}

// ---------------------------------------------------------------------------
// Buy page

class CVnBuyPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // Holds VN_BUY_FLAG_PENDING from a sent purchase to its outcome. Without it OnOwnMessage
    // ignores purchase outcomes.
    uint32_t m_flags = 0;
    float m_priceFactor = 1.0f;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void AddStock(const VnServiceDesc& service) const;
    void Buy();
    void ListNotify(const FrameMsgNotify& notify);
    void OnFailed(uint32_t errorCode);
};

void CVnBuyPage::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_BUY, "service.service == CHAR_TRANSACTION_BUY");
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);
    // Stored before the detail and the rows are created, because entries ask the page for it when
    // they compute a price.
    m_priceFactor = service->f;
    if (!VnBuyIsPriceFactorValid(m_priceFactor))
        LogMsg(LOG_DEBUG, "Vendor: merchant price factor %g refused; nothing for sale",
               double(m_priceFactor));

    FrameCreate(self, VN_BUY_HELP_STYLES, VN_BUY_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_BUY_TEXT_HELP)), nullptr);
    FrameCreate(self, VN_BUY_GOLD_INV_STYLES, VN_BUY_CHILD_GOLD_INV, GmGoldProc, 0, nullptr);
    if (const FrameId text =
            FrameCreate(self, VN_BUY_TXT_GOLD_STYLES, VN_BUY_CHILD_TXT_GOLD, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(VN_BUY_TEXT_GOLD)), nullptr))
        CtlTextSetColor(text, GOLD_COLOR_TEXT);
    const CtlViewChild page{VN_BUY_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view = FrameCreate(self, VN_BUY_VIEW_STYLES, VN_BUY_CHILD_LIST, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (const FrameId detail =
            FrameCreate(self, VN_BUY_DETAIL_STYLES, VN_BUY_CHILD_DETAIL, VnBuyItemProc, 0, nullptr))
        FrameShow(detail, false);
    if (const FrameId buy =
            FrameCreate(self, VN_BUY_BTN_BUY_STYLES, VN_BUY_CHILD_BUY, UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(buy, TextEncodeId(VN_BUY_TEXT_BUY));
        // Stays disabled until the detail reports that its total can be paid.
        FrameEnable(buy, false);
    }
    if (const FrameId exit =
            FrameCreate(self, VN_BUY_BTN_EXIT_STYLES, VN_BUY_CHILD_EXIT, UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(exit, TextEncodeId(VN_BUY_TEXT_EXIT));
    AddStock(*service);
    if (FrameIsValid(self))
        FrameApplyForm(self, u"VnBuy");
}

void CVnBuyPage::AddStock(const VnServiceDesc& service) const {
    const FrameId view = Child(VN_BUY_CHILD_LIST);
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    if (!list || !service.list)
        return;
    // The stock comes from the server: unknown and repeated ids get no row.
    for (uint32_t i = 0; i < service.count; ++i) {
        const uint32_t itemId = service.list[i];
        if (!itemId || !ItemCliValidate(itemId)) {
            LogMsg(LOG_DEBUG, "Vendor: merchant stock item %u unknown; not listed", itemId);
            continue;
        }
        // The item id doubles as the row's code in the list. That is how a repeat is found here,
        // and how ListNotify gets from the selection to the row. A stock of 5, 0, 5, 9 gives two
        // rows, 5 and 9, if both are known items.
        if (CtlFrameListGetItemFrameId(list, itemId))
            continue;
        const VnItemInfo info{itemId};
        CtlFrameListAddItem(list, 0, itemId, VnBuyItemProc, reinterpret_cast<uintptr_t>(&info));
    }
}

void CVnBuyPage::Buy() {
    const FrameId detail = Child(VN_BUY_CHILD_DETAIL);
    const uint32_t itemId = detail ? VnItemGetItemId(detail) : 0;
    ASSERT_TEXT(itemId, "itemId");
    // Checked again at the click: the item was known when it was listed, but its data is
    // dereferenced below.
    if (!ItemCliValidate(itemId)) {
        LogMsg(LOG_DEBUG, "Vendor: item %u is gone; not bought", itemId);
        return;
    }
    uint32_t quantity = 1;
    FrameSendMsg(detail, VN_BUY_ITEM_MSG_GET_QUANTITY, 0, reinterpret_cast<uintptr_t>(&quantity));
    const uint64_t total =
        VnBuyGetUnitPrice(ItemCliGetData(itemId)->value, m_priceFactor) * uint64_t(quantity);
    // The factor is tested on its own because an invalid one gives a unit price of 0, and the
    // total alone would pass as free. The quantity is checked before it is narrowed to 8 bits
    // below.
    if (!VnBuyIsPriceFactorValid(m_priceFactor) || total > VN_BUY_PRICE_MAX ||
        quantity > VN_BUY_LIMIT_STACKABLE) {
        LogMsg(LOG_DEBUG, "Vendor: purchase of item %u refused (price beyond the gold range)",
               itemId);
        return;
    }
    // One piece is the message without quantities.
    const auto amount = uint8_t(quantity);
    // The cast loses nothing, since totals above 32 bits were refused above.
    CharCliSendPurchase(CHAR_TRANSACTION_BUY, uint32_t(total), nullptr, 0, nullptr, 0, &itemId, 1,
                        quantity > 1 ? &amount : nullptr);
    m_flags |= VN_BUY_FLAG_PENDING;
}

void CVnBuyPage::ListNotify(const FrameMsgNotify& notify) {
    const FrameId detail = Child(VN_BUY_CHILD_DETAIL);
    const FrameId buy = Child(VN_BUY_CHILD_BUY);
    if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
        const FrameId view = Child(VN_BUY_CHILD_LIST);
        const FrameId list = view ? CtlViewGetPage(view) : 0;
        const FrameId row =
            list ? CtlFrameListGetItemFrameId(list, uint32_t(notify.notifyData)) : 0;
        if (!row || !detail)
            return;
        VnItemSetItemInfo(detail, VnItemGetItemInfo(row));
        // Setting the item makes the detail notify the page, so the frame is checked again before
        // it is shown.
        if (FrameIsValid(detail))
            FrameShow(detail, true);
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
        // The item is cleared as well as hidden, and the button disabled, so nothing can be bought
        // without a selection.
        if (detail) {
            VnItemClear(detail);
            FrameShow(detail, false);
        }
        if (buy)
            FrameEnable(buy, false);
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.notifyData) {
        // The list wraps a row's notification in its own notifyData. A double click presses the
        // button only while it is enabled; a price factor request is answered through the row's
        // pointer.
        const auto& row = *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
        if (row.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICKED && buy && FrameIsEnabled(buy))
            CtlBtnPress(buy);
        else if (row.notifyId == VN_BUY_NOTIFY_PRICE_FACTOR && row.notifyParam)
            *reinterpret_cast<float*>(row.notifyParam) = m_priceFactor;
    }
}

void CVnBuyPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_BUY_CHILD_BUY:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Buy();
            break;
        case VN_BUY_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_BUY_CHILD_LIST:
            ListNotify(*notify);
            break;
        case VN_BUY_CHILD_DETAIL:
            if (notify->notifyId == VN_BUY_NOTIFY_AFFORDABLE) {
                // The detail reports a total of 0 as payable, which is also what an invalid factor
                // leads to. The page therefore adds its own test of the factor.
                if (const FrameId buy = Child(VN_BUY_CHILD_BUY))
                    FrameEnable(buy,
                                notify->notifyData != 0 && VnBuyIsPriceFactorValid(m_priceFactor));
            } else if (notify->notifyId == VN_BUY_NOTIFY_PRICE_FACTOR && notify->notifyParam) {
                *reinterpret_cast<float*>(notify->notifyParam) = m_priceFactor;
            }
            break;
        default:
            break;
    }
}

void CVnBuyPage::OnFailed(uint32_t errorCode) {
    // The previous box goes first, because both use the same child code.
    if (const FrameId old = Child(VN_BUY_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(m_frameId, VN_BUY_CHILD_ERROR,
                     TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_BUY, errorCode)),
                     false, false);
}

bool CVnBuyPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                              uint32_t* result) {
    if (hdr->msgId != VN_UI_TRANSACTION_FAILED && hdr->msgId != VN_UI_TRANSACTION_DONE)
        return false;
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnBuyPage* page = Ptr<CVnBuyPage>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Outcomes of other services, or with no purchase pending, are taken as handled without any
    // effect.
    if (words[0] != CHAR_TRANSACTION_BUY || !(page->m_flags & VN_BUY_FLAG_PENDING))
        return true;
    page->m_flags &= ~VN_BUY_FLAG_PENDING;
    if (hdr->msgId == VN_UI_TRANSACTION_FAILED)
        page->OnFailed(words[1]);
    else
        VnBuyPlaySound(VN_BUY_SOUND_DONE);
    return true;
}

}  // namespace

// Zero is valid and makes everything free; negative, infinite and NaN factors are refused.
bool VnBuyIsPriceFactorValid(float factor) {
    return std::isfinite(factor) && factor >= 0;
}

// The price is twice the item's value times the factor, rounded to the nearest whole with halves
// going up: value 5 at factor 0.25 gives 2.5 and so 3. An invalid factor gives 0, so callers have
// to test the factor to tell that from a free item.
uint64_t VnBuyGetUnitPrice(uint32_t value, float factor) {
    const double used = VnBuyIsPriceFactorValid(factor) ? double(factor) : 0.0;
    const double price = std::floor(2.0 * double(value) * used + 0.5);
    // Beyond the gold range every price is the same refusal; saturating
    // there keeps totals of any quantity inside 64 bits.
    constexpr double beyond = double(VN_BUY_PRICE_MAX) + 1;
    // The comparison is made before the conversion, because converting a double too large for the
    // integer type is undefined. The result is at most 2^32, and that times any 32-bit quantity
    // still fits into 64 bits.
    return price >= beyond ? uint64_t(beyond) : uint64_t(price);
}

// How many pieces the gold pays for, cut to the cap for the item's kind. With 100 gold at 30 each
// that is 3 before the cap. A free item skips the division and gets the full cap. Too little gold
// still gives 1, so the price of one piece can be shown; whether it can be paid is decided in
// UpdatePrice.
uint32_t VnBuyGetQuantityLimit(uint64_t unitPrice, uint32_t gold, uint32_t itemFlags) {
    uint64_t limit = 0xffffffffu;
    if (unitPrice) {
        limit = gold / unitPrice;
        if (limit < 1)
            limit = 1;
    }
    const uint32_t cap =
        (itemFlags & VN_BUY_ITEM_FLAG_STACKABLE) ? VN_BUY_LIMIT_STACKABLE : VN_BUY_LIMIT_SINGLE;
    return limit < cap ? uint32_t(limit) : cap;
}

uint32_t VnBuyPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnBuyPage>(hdr, p1, p2);
}

// Serves both the rows and the detail; IsDetail tells them apart at run time.
uint32_t VnBuyItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnBuyItem>(hdr, p1, p2);
}
