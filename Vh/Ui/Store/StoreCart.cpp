// The cart list and its rows (see StoreCart.h).
#include "Vh/Ui/Store/StoreCart.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreShopCart.h"

namespace {

constexpr uint32_t kCartChildStyles = 0x300;
constexpr uint32_t kCartButtonStyles = 0x40300;
constexpr uint32_t kCartPriceStyles = 0x8300;
constexpr uint32_t kCartViewCompactStyles = 0x20300;
constexpr uint32_t kCartViewFullStyles = 0xa0300;
constexpr float kCartListMargin = 10;
constexpr float kCartRowGap = 6;
constexpr float kCartCountWidth = 90;

// Asks by broadcast, handing over the address of a local pointer for the receiver to fill in. The
// pointer stays null when nobody answers, so callers test it. Nothing here keeps the pointer
// between calls; each use asks again.
CShopCart* CartOfStore() {
    CShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
    return cart;
}

// A missing or empty cart is not ready, and a single entry with count 0 is enough to fail: counts
// 2 and 1 pass, 2 and 0 do not.
bool CartOfStoreReady(const CShopCart* cart) {
    if (!cart || !cart->EntryCount())
        return false;
    for (const ShopCartEntry& entry : *cart)
        if (!entry.count)
            return false;
    return true;
}

// p1 points to a notification only under FRAME_MSG_NOTIFY. Other messages put an item index, a
// count or another struct there, so the id has to be tested before the cast.
const FrameMsgNotify* CartNotifyOf(const FrameMsgHdr* hdr, uintptr_t p1) {
    return hdr->msgId == FRAME_MSG_NOTIFY ? reinterpret_cast<const FrameMsgNotify*>(p1) : nullptr;
}

// Items whose sale halves the price and shows the full one beside it.
bool CartHalvedOnSale(uint32_t item) {
    return (item >= 7 && item <= 12) || item == 14 || item == 17 || (item >= 31 && item <= 36) ||
           item == 64;
}

// ---------------------------------------------------------------------------
// Row

class CStoreCartRow : public CCtlInstance {
public:
    // Compact puts name, count, remove button and price on one line. The full form uses two: name
    // and price above, remove button and count below. Both end with the divider. Each Begin call
    // needs its own End, or the parts that follow land in the wrong container.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        m_compact = FrameTestStyles(m_frameId, STORE_CART_STYLE_COMPACT) != 0;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        if (m_compact) {
            layout->BeginRow(L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->AddChild(STORE_ROW_CHILD_NAME, L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->AddSpace(kCartRowGap, L::PLACE_START, L::PLACE_CENTER);
            Count(layout);
            layout->AddSpace(kCartRowGap, L::PLACE_START, L::PLACE_CENTER);
            layout->AddChild(STORE_ROW_CHILD_REMOVE, L::PLACE_START, L::PLACE_CENTER, true);
            layout->AddSpace(kCartRowGap, L::PLACE_START, L::PLACE_CENTER);
            layout->AddChild(STORE_ROW_CHILD_PRICE, L::PLACE_END, L::PLACE_CENTER, true);
            layout->End();
        } else {
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            layout->AddChild(STORE_ROW_CHILD_NAME, L::PLACE_FILL, L::PLACE_START, true);
            layout->AddChild(STORE_ROW_CHILD_PRICE, L::PLACE_END, L::PLACE_START, true);
            layout->End();
            layout->AddSpace(kCartRowGap, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            layout->AddChild(STORE_ROW_CHILD_REMOVE, L::PLACE_CENTER, L::PLACE_CENTER, true);
            Count(layout);
            layout->End();
        }
        layout->AddSpace(kCartRowGap, L::PLACE_START, L::PLACE_START);
        layout->AddChild(STORE_ROW_CHILD_DIVIDER, L::PLACE_FILL, L::PLACE_START, true);
        layout->End();
    }

    // Runs once, from StoreCartRowProc after the instance exists. The item must already be checked
    // against STORE_ITEMS, since its table row is read below without a test. The children come
    // first because ShowCount and UpdatePrice look them up by code and do nothing for one that is
    // absent.
    void Create(uint32_t item) {
        m_item = item;
        const FrameId remove = FrameCreate(m_frameId, kCartButtonStyles, STORE_ROW_CHILD_REMOVE,
                                           UiCtlBtnProc, 0, nullptr);
        if (remove) {
            TextBuffer caption;
            FrameSendMsg(
                remove, CTLBTN_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, STORE_TEXT_CART_REMOVE)), 0);
        }
        TextBuffer label;
        // Both param and the buffer behind its label are locals, so the pointers given to
        // FrameCreate are good only until this method returns.
        const UiCtlLabelEditParam param{0, TextEncodeIdBuf(&label, STORE_TEXT_CART_COUNT)};
        if (const FrameId count =
                FrameCreate(m_frameId, kCartChildStyles, STORE_ROW_CHILD_COUNT, UiCtlLabelEditProc,
                            reinterpret_cast<uintptr_t>(&param), nullptr)) {
            // The edit box is a child of the labelled control, so the filter and the length limit
            // go on that inner frame. The limit of four characters matches the buffers and the
            // loop bound used when the count is read back.
            if (const FrameId edit = FrameGetChild(count, UI_LABEL_EDIT_CHILD_EDIT)) {
                FramePushClass(edit, StoreEditFilterProc, 0);
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, STORE_CART_COUNT_CHARS, 0);
            }
        }
        const ConstStoreRow* row = ConstStoreGetData(m_item);
        FrameCreate(m_frameId, kCartChildStyles, STORE_ROW_CHILD_NAME, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(row->listNameTextId)), nullptr);
        FrameCreate(m_frameId, kCartPriceStyles, STORE_ROW_CHILD_PRICE, StorePriceTextProc, 0,
                    nullptr);
        FrameCreate(m_frameId, kCartChildStyles, STORE_ROW_CHILD_DIVIDER, CtlImgProc, 0, nullptr);
        const CShopCart* cart = CartOfStore();
        // Has to follow the creation of the name child, because ShowCount colours it too. Without
        // a cart the row starts with count 0 and the name in the zero colour.
        ShowCount(cart ? cart->GetCount(m_item) : 0);
        UpdatePrice();
        // Only broadcasts need registering. The row's own messages (get item, set count, fade out)
        // are sent straight to its frame by the list.
        for (uint32_t msg : {uint32_t(STORE_MSG_ADD_TO_CART), uint32_t(STORE_MSG_REMOVE_TO_CART),
                             uint32_t(STORE_MSG_CART_ITEM_REPLACED)})
            FrameRegisterMsg(m_frameId, msg);
    }

    // Returns true for messages and notifications meant for this row alone, and false for cart
    // broadcasts even after acting on them.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        *result = 0;
        switch (hdr->msgId) {
            case STORE_ROW_MSG_GET_ITEM:
                if (auto* item = reinterpret_cast<uint32_t*>(p2))
                    *item = m_gone ? STORE_NO_ITEM : m_item;
                return true;
            case STORE_ROW_MSG_FADE_OUT:
                m_gone = true;
                FrameFadeOpacity(m_frameId, 1, 0, STORE_CART_FADE_SECONDS, FRAME_FADE_DESTROY);
                return true;
            case STORE_ROW_MSG_SET_COUNT:
                ShowCount(uint32_t(p1));
                return true;
            case STORE_MSG_ADD_TO_CART:
            case STORE_MSG_REMOVE_TO_CART:
                // Refreshed on an add or removal of whichever item, not just this row's.
                UpdatePrice();
                return false;
            case STORE_MSG_CART_ITEM_REPLACED: {
                const auto* replace = reinterpret_cast<const StoreCartReplace*>(p1);
                // The new index is checked before it is stored, as the price and the name are then
                // looked up with it. m_item changes first so that UpdatePrice already works with
                // the new item; the count box is left alone.
                if (replace && replace->oldIndex == m_item && replace->newIndex < STORE_ITEMS) {
                    m_item = replace->newIndex;
                    UpdatePrice();
                    if (const FrameId name = FrameGetChild(m_frameId, STORE_ROW_CHILD_NAME))
                        CtlTextSetText(name,
                                       TextEncodeId(ConstStoreGetData(m_item)->listNameTextId));
                }
                return false;
            }
            default:
                break;
        }
        if (const FrameMsgNotify* notify = CartNotifyOf(hdr, p1)) {
            if (notify->childCode == STORE_ROW_CHILD_COUNT &&
                notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // Text set by ShowCount can raise this same notification. Without the flag, a
                // count that came from the cart would be written back to it as if the user had
                // typed it.
                if (!m_showing)
                    CountEdited();
                return true;
            }
            if (notify->childCode == STORE_ROW_CHILD_REMOVE &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                RemoveClicked();
                return true;
            }
        }
        return false;
    }

private:
    // Adds the count box to whichever row container is open, so the place of the call in OnLayout
    // decides where it appears. The minimum applies to the width; the height minimum is 0.
    void Count(Ui::CLayout* layout) {
        Ui::CLayout::SizeNode* count = layout->AddChild(
            STORE_ROW_CHILD_COUNT, Ui::CLayout::PLACE_END, Ui::CLayout::PLACE_CENTER, true);
        const float dims[2] = {kCartCountWidth, 0};
        count->SetDims(dims, Ui::CLayout::DIMS_MIN);
    }

    // Goes through the labelled control to the edit box inside it; 0 when either is absent.
    FrameId Edit() const {
        const FrameId count = FrameGetChild(m_frameId, STORE_ROW_CHILD_COUNT);
        return count ? FrameGetChild(count, UI_LABEL_EDIT_CHILD_EDIT) : 0;
    }

    void ColourName(uint32_t count) {
        if (const FrameId name = FrameGetChild(m_frameId, STORE_ROW_CHILD_NAME))
            CtlTextSetColor(name, count ? STORE_CART_NAME_NORMAL : STORE_CART_NAME_ZERO);
    }

    // The count into the edit box (unless it already reads so) and the name's colour.
    void ShowCount(uint32_t count) {
        ColourName(count);
        const FrameId edit = Edit();
        if (!edit)
            return;
        char16_t shown[STORE_CART_COUNT_CHARS + 1] = {};
        CtlEditGetText(edit, shown, STORE_CART_COUNT_CHARS + 1);
        // Rewriting equal text would disturb what the user is typing: "007" already reads as 7 and
        // stays. The test for a first character is needed because an empty box also parses as 0;
        // with it, a count of 0 sent to an empty box puts "0" there.
        if (shown[0] && ParseCount(shown) == count)
            return;
        char16_t text[12] = {};
        char16_t* end = text + 11;
        // Digits are written backwards from the terminator at text[11]: 120 puts '0', '2', '1' at
        // 10, 9 and 8, and end then points at the '1'. The largest 32-bit value has ten digits, so
        // the buffer suffices. Testing after the first pass makes 0 come out as "0" rather than as
        // an empty text.
        do {
            *--end = char16_t(u'0' + count % 10);
            count /= 10;
        } while (count);
        m_showing = true;
        CtlEditSetText(edit, end);
        m_showing = false;
    }

    // Reads leading digits, four at most, so the result cannot exceed 9999 or overflow. It stops
    // at the first other character: "12a3" gives 12, and an empty text gives 0.
    static uint32_t ParseCount(const char16_t* text) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < STORE_CART_COUNT_CHARS && text[i] >= u'0' && text[i] <= u'9'; ++i)
            count = count * 10 + uint32_t(text[i] - u'0');
        return count;
    }

    void CountEdited() {
        const FrameId edit = Edit();
        CShopCart* cart = CartOfStore();
        // Once the entry has left the cart, a late edit in a row that is still fading must not set
        // a count for it.
        if (!edit || !cart || cart->FindEntry(m_item) == unsigned(-1))
            return;
        char16_t text[STORE_CART_COUNT_CHARS + 1] = {};
        CtlEditGetText(edit, text, STORE_CART_COUNT_CHARS + 1);
        cart->SetCount(m_item, ParseCount(text));
        // Read back from the cart instead of using the typed number, because the cart may have
        // limited it. The box itself is not rewritten here; that happens when the list passes a
        // cart update on as STORE_ROW_MSG_SET_COUNT.
        ColourName(cart->GetCount(m_item));
    }

    // Disables the two controls first so that no second click or edit arrives while the row is on
    // its way out. The row does not remove itself: the list reacts to STORE_MSG_REMOVE_TO_CART,
    // finds the row and sends it STORE_ROW_MSG_FADE_OUT.
    void RemoveClicked() {
        for (uint32_t code : {STORE_ROW_CHILD_REMOVE, STORE_ROW_CHILD_COUNT})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameEnable(child, false);
        StorePlayClickSound();
        CShopCart* cart = CartOfStore();
        if (cart && cart->FindEntry(m_item) != unsigned(-1))
            cart->Remove(m_item);
    }

    // Builds the price from the item's amounts in all currencies and the cart's current currency,
    // then hands it to the price child. Off sale, compareAmount keeps the 0 it was initialised
    // with.
    void UpdatePrice() {
        const CShopCart* cart = CartOfStore();
        const FrameId text = FrameGetChild(m_frameId, STORE_ROW_CHILD_PRICE);
        if (!cart || !text)
            return;
        StorePrice price{};
        StoreGetPrices(m_item, price.amount);
        price.currency = cart->m_currency;
        if (cart->IsOnSale(m_item, true)) {
            if (CartHalvedOnSale(m_item)) {
                // The full amount must be saved before StoreGetHalfPrices overwrites the array: a
                // full price of 1000 moves to compareAmount, and the halved one takes its place in
                // amount.
                price.compareAmount = price.amount[price.currency];
                StoreGetHalfPrices(m_item, price.amount);
            } else {
                // For other items on sale the listed amount stays the price to pay, and the
                // regular price beside it is worked out from that amount.
                price.compareAmount = cart->GetRegularPrice(price.amount[price.currency]);
            }
        }
        FrameSendMsg(text, STORE_PRICE_MSG_SET, reinterpret_cast<uintptr_t>(&price), 0);
    }

    // Not fixed for the row's life: a STORE_MSG_CART_ITEM_REPLACED naming this item changes it.
    uint32_t m_item = 0;
    bool m_compact = false;
    // True only while ShowCount is setting the text of the edit box.
    bool m_showing = false;
    bool m_gone = false;  // fading out: no longer the row of its item
};

// ---------------------------------------------------------------------------
// List

class CStoreCartList : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // Create and AddRow rely on this member and do not read the style themselves, so a layout
        // pass has to come before them.
        m_compact = FrameTestStyles(m_frameId, STORE_CART_STYLE_COMPACT) != 0;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        Ui::CLayout::SizeNode* view =
            layout->AddChild(STORE_CART_CHILD_VIEW, L::PLACE_FILL, L::PLACE_FILL, true);
        const float padding[4] = {kCartListMargin, m_compact ? kCartListMargin : 0, 0,
                                  m_compact ? 0 : kCartListMargin};
        view->SetPadding(padding);
        // The two buttons are laid out only in the full form, under the same condition by which
        // Create makes them. Keep both conditions in step.
        if (!m_compact) {
            layout->AddSpace(kCartListMargin, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
            layout->AddChild(STORE_CART_CHILD_CLOSE, L::PLACE_END, L::PLACE_CENTER, true);
            layout->AddSpace(kCartListMargin, L::PLACE_START, L::PLACE_CENTER);
            Ui::CLayout::SizeNode* checkout =
                layout->AddChild(STORE_CART_CHILD_CHECKOUT, L::PLACE_END, L::PLACE_CENTER, true);
            const float right[4] = {0, kCartListMargin, kCartListMargin, 0};
            checkout->SetPadding(right);
            layout->End();
        }
        layout->End();
    }

    // Makes the view and its frame list, then a row for each entry already in the cart; later rows
    // come from STORE_MSG_ADD_TO_CART.
    void Create() {
        const CtlViewChild page{kCartChildStyles, CtlFrameListProc, 0};
        const FrameId view =
            FrameCreate(m_frameId, m_compact ? kCartViewCompactStyles : kCartViewFullStyles,
                        STORE_CART_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        if (view)
            CtlViewSetPage(view, page);
        // Stays 0 if the view could not be made, and then AddRow and FindRow do nothing.
        m_rows = view ? CtlViewGetPage(view) : 0;
        CShopCart* cart = CartOfStore();
        if (cart)
            for (const ShopCartEntry& entry : *cart)
                AddRow(entry.row->id);
        if (!m_compact) {
            AddButton(STORE_CART_CHILD_CHECKOUT, STORE_TEXT_CART_CHECKOUT,
                      cart && cart->EntryCount() ? 0 : FRAME_STYLE_DISABLED);
            AddButton(STORE_CART_CHILD_CLOSE, STORE_TEXT_CART_CLOSE, 0);
            // The initial style only tells an empty cart from a filled one, and the calls made by
            // AddRow above came before the button existed. This call also takes entries with count
            // 0 into account.
            UpdateCheckout();
        }
        for (uint32_t msg : {uint32_t(STORE_MSG_ADD_TO_CART), uint32_t(STORE_MSG_REMOVE_TO_CART),
                             uint32_t(STORE_MSG_UPDATE_TO_CART)})
            FrameRegisterMsg(m_frameId, msg);
    }

    // p1 differs by message: the item index for add, remove and find, but a pointer to a
    // StoreCartCount for an update. The cart broadcasts return false after being handled, so only
    // the row query and the button clicks count as consumed.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        *result = 0;
        switch (hdr->msgId) {
            case STORE_CART_MSG_FIND_ROW:
                if (auto* row = reinterpret_cast<FrameId*>(p2))
                    *row = FindRow(p1);
                return true;
            case STORE_MSG_ADD_TO_CART:
                // Makes a row without looking for an existing one, so this broadcast has to stand
                // for a new entry; changed counts arrive as STORE_MSG_UPDATE_TO_CART.
                if (p1 < STORE_ITEMS)
                    AddRow(uint32_t(p1));
                return false;
            case STORE_MSG_REMOVE_TO_CART:
                if (const FrameId row = FindRow(p1))
                    FrameSendMsg(row, STORE_ROW_MSG_FADE_OUT, 0, 0);
                if (const CShopCart* cart = CartOfStore(); cart && cart->EntryCount())
                    FrameNotifyParent(m_frameId, STORE_CART_NOTIFY_HAS_ENTRIES, 1, 0);
                UpdateCheckout();
                return false;
            case STORE_MSG_UPDATE_TO_CART:
                if (const auto* update = reinterpret_cast<const StoreCartCount*>(p1))
                    if (const FrameId row = FindRow(update->index))
                        FrameSendMsg(row, STORE_ROW_MSG_SET_COUNT, update->count, 0);
                UpdateCheckout();
                return false;
            default:
                break;
        }
        if (const FrameMsgNotify* notify = CartNotifyOf(hdr, p1)) {
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED &&
                (notify->childCode == STORE_CART_CHILD_CHECKOUT ||
                 notify->childCode == STORE_CART_CHILD_CLOSE)) {
                StorePlayClickSound();
                // The list only reports the click. Checking out or closing is left to the parent.
                FrameNotifyParent(m_frameId,
                                  notify->childCode == STORE_CART_CHILD_CHECKOUT
                                      ? STORE_CART_NOTIFY_CHECKOUT
                                      : STORE_CART_NOTIFY_CLOSE,
                                  0, 0);
                return true;
            }
        }
        return false;
    }

    // The row showing the item that is not fading out.
    FrameId FindRow(uintptr_t item) const {
        if (!m_rows)
            return 0;
        // Walks over all codes given out so far. Codes of rows already destroyed yield no frame
        // and are skipped.
        for (uint32_t code = 0; code < m_nextRowCode; ++code) {
            const FrameId row = FrameGetChild(m_rows, code);
            if (!row || FrameIsDestroying(row))
                continue;
            // Starts at a value no valid item has, so a row that leaves it unwritten cannot match
            // an item below STORE_ITEMS.
            uint32_t shown = STORE_ITEMS;
            FrameSendMsg(row, STORE_ROW_MSG_GET_ITEM, 0, reinterpret_cast<uintptr_t>(&shown));
            if (shown == item)
                return row;
        }
        return 0;
    }

    // The frame list that is the view's page and the parent of the rows.
    FrameId m_rows = 0;

private:
    void AddRow(uint32_t item) {
        if (!m_rows)
            return;
        // The code is used up even if no row results, which keeps codes unique. The compact style
        // is passed on because the row reads it from its own frame, and the item becomes the
        // create parameter that StoreCartRowProc checks.
        const FrameId row = CtlFrameListAddItem(m_rows, m_compact ? STORE_CART_STYLE_COMPACT : 0,
                                                m_nextRowCode++, StoreCartRowProc, item);
        if (row)
            FrameFadeOpacity(row, 0, 1, STORE_CART_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        // The compact list has no checkout button to refresh and does not tell its parent about
        // added rows.
        if (!m_compact) {
            const CShopCart* cart = CartOfStore();
            FrameNotifyParent(m_frameId, STORE_CART_NOTIFY_HAS_ENTRIES,
                              cart && cart->EntryCount() ? 1 : 0, 0);
            UpdateCheckout();
        }
    }

    void AddButton(uint32_t code, uint32_t text, uint32_t styles) {
        const FrameId button =
            FrameCreate(m_frameId, kCartButtonStyles | styles, code, UiCtlBtnProc, 0, nullptr);
        if (!button)
            return;
        TextBuffer caption;
        FrameSendMsg(button, CTLBTN_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, text)), 0);
    }

    // Works the state out afresh from the cart, so it can be called after any change. In the
    // compact list the button is not found and nothing happens.
    void UpdateCheckout() {
        if (const FrameId checkout = FrameGetChild(m_frameId, STORE_CART_CHILD_CHECKOUT))
            FrameEnable(checkout, CartOfStoreReady(CartOfStore()));
    }

    // The next row's child code, which is also the upper bound of the search in FindRow.
    uint32_t m_nextRowCode = 0;
    bool m_compact = false;
};

}  // namespace

// The instance procedure has to run first, since on FRAME_MSG_CREATE it makes the object that
// Create is called on. The test of *hdr->param skips the call when there is no object.
uint32_t StoreCartRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CStoreCartRow>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && *hdr->param) {
        const uintptr_t item = *reinterpret_cast<const uintptr_t*>(p1);
        // Compared at full pointer width before the cast to 32 bits; otherwise, on a 64-bit build,
        // 2^32 + 5 would pass as item 5.
        if (item >= STORE_ITEMS) {
            LogMsg(LOG_ERROR, "Store: a cart row of item %lu is not made", (unsigned long)item);
            return result;
        }
        CtlInstance::Ptr<CStoreCartRow>(*hdr)->Create(uint32_t(item));
    }
    return result;
}

// Same order as for a row: instance first, then Create. StorePanelProc is pushed last, with
// parameter 1 for the full panel and 0 for the compact one.
uint32_t StoreCartListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CStoreCartList>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId && *hdr->param) {
        CtlInstance::Ptr<CStoreCartList>(*hdr)->Create();
        FramePushClass(hdr->frameId, StorePanelProc,
                       (hdr->styles & STORE_CART_STYLE_COMPACT) ? 0 : 1);
    }
    return result;
}

FrameId StoreCartListFindRow(FrameId list, uint32_t item) {
    // Preset to 0 so that a list frame which does not answer counts as having no row.
    FrameId row = 0;
    FrameSendMsg(list, STORE_CART_MSG_FIND_ROW, item, reinterpret_cast<uintptr_t>(&row));
    return row;
}

// Looks the page up through the frame tree, so callers need only the list's frame and not its
// instance.
FrameId StoreCartListRows(FrameId list) {
    const FrameId view = FrameGetChild(list, STORE_CART_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}
