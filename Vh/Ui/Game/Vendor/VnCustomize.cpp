// The customizer page and its entries (see VnCustomize.h).
#include "Vh/Ui/Game/Vendor/VnCustomize.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

namespace {

// Runs the customizer page and its item entries. A selection in the inventory list reaches the
// page, which fills the detail entry with the item and then the price. The detail compares item,
// price and carried gold and notifies the page when its verdict changes, and that notification
// enables or disables the customize button. A click, or a double click on the selected item, sends
// the request and marks it pending. The pending mark keeps the button off until a done or failed
// broadcast for this kind of transaction clears it.
constexpr uint32_t VN_CUSTOMIZE_TEXT_TAB = 977;
constexpr uint32_t VN_CUSTOMIZE_TEXT_HELP = 978;
constexpr uint32_t VN_CUSTOMIZE_TEXT_EXIT = 967;
constexpr uint32_t VN_CUSTOMIZE_HELP_STYLES = 0x40000;
constexpr uint32_t VN_CUSTOMIZE_DETAIL_STYLES = 0x1001;
constexpr uint32_t VN_CUSTOMIZE_BTN_CUSTOMIZE_STYLES = 0x40002;
constexpr uint32_t VN_CUSTOMIZE_BTN_EXIT_STYLES = 0x40000;
constexpr uint32_t VN_CUSTOMIZE_GOLD_STYLES = GOLD_STYLE_AFFORD;
constexpr uint32_t VN_CUSTOMIZE_TXT_STYLES = 0x28000;
constexpr int32_t VN_CUSTOMIZE_TXT_TEXT_STYLE = 2;
constexpr uint32_t VN_CUSTOMIZE_BAG_BAR_STYLES = 0x1000;  // the equipped group starts shown
// Bit of the page's m_flags: set by Send, cleared by the done or failed broadcast. While it is
// set, a notification from the detail cannot enable the button.
constexpr uint32_t VN_CUSTOMIZE_FLAG_PENDING = 0x1;
// The id under which the carried-gold event reaches frames: the item event number offset by the
// base of the game messages.
constexpr uint32_t VN_CUSTOMIZE_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;

// Whether the item can be customized now for the price.
bool CanCustomize(uint32_t itemId, uint32_t price) {
    // The order matters: the id is checked before anything is asked about the item, and the
    // inventory is known to exist before its gold is read. Gold equal to the price is enough, so a
    // price of 500 passes with 500 carried and fails with 499.
    return itemId && ItemCliValidate(itemId) && ItemCliHasInventory() &&
           ItemCliGetGold() >= price && ItemCliCanCustomize(itemId);
}

// ---------------------------------------------------------------------------
// Customize entry

class CVnCustomizeItem : public CVnItem {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void Refresh(bool reset) override;

    // The last verdict, kept so that Evaluate can tell a change from a repeat. It starts at 0,
    // which matches the button the page creates disabled, so a first verdict of "no" needs no
    // notification.
    uint32_t m_canCustomize = 0;
    // Stays 0 until the price message arrives. The page sends that message to its detail only, and
    // only the detail reports its verdict.
    uint32_t m_price = 0;

private:
    void Evaluate();
};

// The detail gets a gold display and the list rows get the "customized" text, never both. Code
// that looks up either child must therefore accept that it may be absent. The form is applied
// last, when this class's children and the base class's creation step are done.
void CVnCustomizeItem::OnFrameCreate(uintptr_t p1) {
    const bool detail = IsDetail();
    if (detail) {
        FrameCreate(m_frameId, VN_CUSTOMIZE_GOLD_STYLES, VN_CUSTOMIZE_ITEM_CHILD_GOLD, GmGoldProc,
                    0, u"Gold");
    } else if (const FrameId text = FrameCreate(m_frameId, VN_CUSTOMIZE_TXT_STYLES,
                                                VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED, CtlTextProc, 0,
                                                u"TxtCustomized")) {
        FrameSetTextStyle(text, VN_CUSTOMIZE_TXT_TEXT_STYLE);
        // Hidden at first; Refresh shows it once the row holds a customized item.
        FrameShow(text, false);
    }
    FrameRegisterMsg(m_frameId, VN_CUSTOMIZE_UI_GOLD);
    CVnItem::OnFrameCreate(p1);
    FrameApplyForm(m_frameId, detail ? u"VnCustomize-Item-Detail" : u"VnCustomize-Item");
}

// Runs the base class first, then adds the name color and the customized text, and judges the item
// last. An empty or no longer valid item counts as not customized, so an entry that is reused
// falls back to the plain color and loses the text.
void CVnCustomizeItem::Refresh(bool reset) {
    CVnItem::Refresh(reset);
    const bool known = m_itemId && ItemCliValidate(m_itemId);
    const bool customized = known && ItemCliIsCustomized(m_itemId);
    if (const FrameId name = Child(VN_ITEM_CHILD_NAME)) {
        const uint32_t color =
            customized ? VN_CUSTOMIZE_COLOR_CUSTOMIZED : VN_CUSTOMIZE_COLOR_PLAIN;
        // The message carries the address of a local variable, so the pointer is good only while
        // this call runs.
        FrameSendMsg(name, CTLML_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
    }
    if (const FrameId text = Child(VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED)) {
        if (customized)
            CtlTextSetText(text, TextEncodeId(VN_CUSTOMIZE_TEXT_CUSTOMIZED));
        FrameShow(text, customized);
    }
    Evaluate();
}

// Reports changes only. With a price of 500, gold going from 499 to 500 turns 0 into 1 and
// notifies once; going on to 600 does nothing. Choosing another item with the same verdict is
// silent too, so the page cannot count on one notification for each selection.
void CVnCustomizeItem::Evaluate() {
    const uint32_t can = CanCustomize(m_itemId, m_price) ? 1 : 0;
    if (can == m_canCustomize)
        return;
    m_canCustomize = can;
    if (IsDetail())
        FrameNotifyParent(m_frameId, VN_CUSTOMIZE_ITEM_NOTIFY_CAN, can, 0);
}

// Handles the new price and the gold broadcast, and passes other messages on to the base class.
// Both handled messages end in Evaluate, the same path Refresh takes.
bool CVnCustomizeItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    if (hdr->msgId != VN_CUSTOMIZE_ITEM_MSG_SET_PRICE && hdr->msgId != VN_CUSTOMIZE_UI_GOLD)
        return CVnItem::OnOwnMessage(hdr, p1, p2, result);
    // The frame's parameter holds the instance pointer; without an instance there is nothing to
    // update.
    if (!hdr->param || !*hdr->param)
        return false;
    CVnCustomizeItem* item = Ptr<CVnCustomizeItem>(*hdr);
    if (hdr->msgId == VN_CUSTOMIZE_ITEM_MSG_SET_PRICE) {
        item->m_price = uint32_t(p1);
        if (const FrameId gold = item->Child(VN_CUSTOMIZE_ITEM_CHILD_GOLD))
            FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, p1, 0);
        *result = 0;
    }
    // A new price is judged at once, as a change of the carried gold is:
    // the entry's item was judged against the previous price.
    item->Evaluate();
    // Only the price message is reported as handled. The gold broadcast returns false and leaves
    // the result untouched.
    return hdr->msgId == VN_CUSTOMIZE_ITEM_MSG_SET_PRICE;
}

// ---------------------------------------------------------------------------
// Customizer page

class CVnCustomizePage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // Taken from the service record at creation and not changed afterwards. The same value goes to
    // the detail, into the request and into the check after a failure.
    uint32_t m_price = 0;
    uint32_t m_flags = 0;
    // The item shown in the detail, 0 for none. The button's conditions and the double click both
    // depend on it.
    uint32_t m_selectedItemId = 0;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Selected(const VnItemInfo* info);
    void Send();
};

// The creation parameter points to a word that in turn holds the address of the service record,
// hence the double indirection. The detail starts hidden and the button disabled, which is the
// state of a page without a selection.
void CVnCustomizePage::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_CUSTOMIZE,
                "service.service == CHAR_TRANSACTION_CUSTOMIZE");
    m_price = service ? service->value : 0;
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);
    FrameCreate(self, VN_CUSTOMIZE_HELP_STYLES, VN_CUSTOMIZE_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_CUSTOMIZE_TEXT_HELP)), u"TxtHelp");
    if (const FrameId detail =
            FrameCreate(self, VN_CUSTOMIZE_DETAIL_STYLES, VN_CUSTOMIZE_CHILD_DETAIL,
                        VnCustomizeItemProc, 0, u"ItemDetail"))
        FrameShow(detail, false);
    if (const FrameId button =
            FrameCreate(self, VN_CUSTOMIZE_BTN_CUSTOMIZE_STYLES, VN_CUSTOMIZE_CHILD_CUSTOMIZE,
                        UiCtlBtnProc, 0, u"BtnCustomize")) {
        CtlBtnSetText(button, TextEncodeId(VN_CUSTOMIZE_TEXT_TAB));
        FrameEnable(button, false);
    }
    if (const FrameId exit = FrameCreate(self, VN_CUSTOMIZE_BTN_EXIT_STYLES,
                                         VN_CUSTOMIZE_CHILD_EXIT, UiCtlBtnProc, 0, u"BtnExit"))
        CtlBtnSetText(exit, TextEncodeId(VN_CUSTOMIZE_TEXT_EXIT));
    // This descriptor is a local passed by address, so the pointer given to the inventory frame is
    // valid only until this function returns.
    const VnInventoryDesc inventory{VN_CUSTOMIZE_BAG_BAR_STYLES, VnCustomizeFilter, 0,
                                    VnCustomizeItemProc};
    FrameCreate(self, 0, VN_CUSTOMIZE_CHILD_INVENTORY, VnPlayerInventoryProc,
                reinterpret_cast<uintptr_t>(&inventory), u"PlayerInventory");
    if (FrameIsValid(self))
        FrameApplyForm(self, u"VnCustomize");
}

// Takes the list's new selection; a null pointer or an item id of 0 means that nothing is
// selected.
void CVnCustomizePage::Selected(const VnItemInfo* info) {
    const FrameId detail = Child(VN_CUSTOMIZE_CHILD_DETAIL);
    const FrameId button = Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    if (info && info->itemId) {
        // Stored before the detail is filled, because the handler of the detail's notification
        // refuses to enable the button while this is 0.
        m_selectedItemId = info->itemId;
        if (detail) {
            // Item first, price second: the price message makes the detail judge the new item
            // again with the right price.
            VnItemSetItemInfo(detail, *info);
            FrameSendMsg(detail, VN_CUSTOMIZE_ITEM_MSG_SET_PRICE, m_price, 0);
            FrameShow(detail, true);
        }
        return;
    }
    m_selectedItemId = 0;
    if (detail) {
        VnItemClear(detail);
        FrameShow(detail, false);
    }
    // Disabled directly, since the detail stays silent when its verdict was already 0.
    if (button)
        FrameEnable(button, false);
}

// Sends the selected item with the price. An item that has become invalid since it was selected
// sends nothing and leaves the pending flag clear.
void CVnCustomizePage::Send() {
    ASSERT_TEXT(m_selectedItemId, "m_selectedItemId");
    const uint32_t itemId = m_selectedItemId;
    if (!itemId || !ItemCliValidate(itemId))
        return;
    CharCliSendPurchase(CHAR_TRANSACTION_CUSTOMIZE, m_price, &itemId, 1, nullptr, 0, nullptr, 0,
                        nullptr);
    // Disabling the button and setting the flag work together: the first stops another click now,
    // the second stops a later notification from the detail from enabling it again before the
    // answer arrives.
    if (const FrameId button = Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE))
        FrameEnable(button, false);
    m_flags |= VN_CUSTOMIZE_FLAG_PENDING;
}

void CVnCustomizePage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Notification ids below FRAME_NOTIFY_EX are not meant for the cases here and are ignored.
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_CUSTOMIZE_CHILD_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_CUSTOMIZE_CHILD_CUSTOMIZE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Send();
            break;
        case VN_CUSTOMIZE_CHILD_DETAIL:
            if (notify->notifyId == VN_CUSTOMIZE_ITEM_NOTIFY_CAN)
                if (const FrameId button = Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE))
                    FrameEnable(button, notify->notifyData != 0 && m_selectedItemId &&
                                            !(m_flags & VN_CUSTOMIZE_FLAG_PENDING));
            break;
        case VN_CUSTOMIZE_CHILD_INVENTORY:
            // The meaning of notifyData depends on the notification: a VnItemInfo pointer for a
            // selection, a plain item id for a double click.
            if (notify->notifyId == VN_INV_NOTIFY_SELECTED) {
                Selected(reinterpret_cast<const VnItemInfo*>(notify->notifyData));
            } else if (notify->notifyId == VN_INV_NOTIFY_DOUBLE_CLICKED &&
                       uint32_t(notify->notifyData) == m_selectedItemId && m_selectedItemId) {
                // Pressing the button instead of calling Send keeps one route to a request, and
                // the enabled test applies the verdict and the pending flag to double clicks as
                // well.
                if (const FrameId button = Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE);
                    button && FrameIsEnabled(button))
                    CtlBtnPress(button);
            }
            break;
        default:
            break;
    }
}

bool CVnCustomizePage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                    uint32_t* result) {
    if (hdr->msgId != VN_UI_TRANSACTION_FAILED && hdr->msgId != VN_UI_TRANSACTION_DONE)
        return false;
    // The payload is an array of words: the first is the transaction kind and, for a failure, the
    // second is the error code.
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnCustomizePage* page = Ptr<CVnCustomizePage>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Outcomes of other transactions, or ones that arrive when this page has nothing pending,
    // count as handled but change nothing.
    if (words[0] != CHAR_TRANSACTION_CUSTOMIZE || !(page->m_flags & VN_CUSTOMIZE_FLAG_PENDING))
        return true;
    page->m_flags &= ~VN_CUSTOMIZE_FLAG_PENDING;
    if (hdr->msgId == VN_UI_TRANSACTION_FAILED) {
        // The error box has a fixed child code, so one left from an earlier failure is removed
        // before the new one is created.
        if (const FrameId old = page->Child(VN_CUSTOMIZE_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            page->m_frameId, VN_CUSTOMIZE_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_CUSTOMIZE, words[1])), false,
            false);
        // The detail's answer has not changed: the button comes back here.
        if (const FrameId button = page->Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE))
            FrameEnable(button, CanCustomize(page->m_selectedItemId, page->m_price));
    } else {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_CUSTOMIZE_SOUND_DONE, path);
        UiPlaySound(path, 0);
    }
    return true;
}

}  // namespace

// Returns 0 to list the item and 1 to hide it. The id must be valid and detailed before its data
// is read. The flag is required in every case: even an already customized item is hidden without
// it.
uint32_t VnCustomizeFilter(uint32_t itemId, uintptr_t /*user*/) {
    if (!itemId || !ItemCliValidate(itemId) || !ItemCliIsDetailed(itemId))
        return 1;
    if (!(ItemCliGetData(itemId)->flags & VN_CUSTOMIZE_ITEM_FLAG_LISTED))
        return 1;
    return ItemCliIsCustomized(itemId) || ItemCliCanCustomize(itemId) ? 0 : 1;
}

uint32_t VnCustomizePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCustomizePage>(hdr, p1, p2);
}

// Serves both the page's large detail and the rows of the inventory list; IsDetail tells the two
// apart inside the entry.
uint32_t VnCustomizeItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCustomizeItem>(hdr, p1, p2);
}
