// The store's pages in their first forms (see StorePages.h).
#include "Vh/Ui/Store/StorePages.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreMsg.h"

namespace {

// A game button child with a text, placed in a row.
FrameId CreateButton(FrameId parent, uint32_t code, uint32_t text, float x) {
    const FrameId button = FrameCreate(parent, 0, code, UiCtlBtnProc, 0, nullptr);
    if (!button)
        return 0;
    TextBuffer caption;
    FrameSendMsg(button, CTLBTN_MSG_SET_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, text)), 0);
    const float offset[2] = {x, 0};
    const float size[2] = {120, 32};
    FrameSetRect(button, offset, size);
    return button;
}

const FrameMsgNotify* ClickOf(const FrameMsgHdr* hdr, uintptr_t p1) {
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return nullptr;
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    return notify && notify->notifyId == CTLBTN_NOTIFY_CLICKED ? notify : nullptr;
}

}  // namespace

uint32_t StoreCheckoutPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, STORE_MSG_CHECKOUT_COMPLETE);
            break;
        case STORE_CHECKOUT_MSG_GET: {
            auto* record = reinterpret_cast<StoreCheckoutRecord*>(p2);
            if (!record)
                return 0;
            CShopCart* cart = nullptr;
            FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
            record->count = 0;
            if (cart) {
                for (const ShopCartEntry& entry : *cart) {
                    if (record->count >= STORE_ITEMS)
                        break;
                    record->productCodes[record->count] = StoreGetProductCode(entry.row->id);
                    record->counts[record->count] = entry.count;
                    ++record->count;
                }
            }
            FrameKillTimer(hdr->frameId, STORE_CHECKOUT_TIMER);
            FrameSetTimer(hdr->frameId, STORE_CHECKOUT_TIMER, STORE_CHECKOUT_WAIT_SECONDS);
            return 0;
        }
        case STORE_MSG_UPDATE_CART:
            return 0;
        case STORE_MSG_CHECKOUT_COMPLETE:
            FrameKillTimer(hdr->frameId, STORE_CHECKOUT_TIMER);
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            if (timer && timer->code == STORE_CHECKOUT_TIMER) {
                FrameNotifyParent(hdr->frameId, STORE_NOTIFY_CHECKOUT_EXPIRED, 0, 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreConfirmPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_CONTINUE, STORE_TEXT_CONFIRM_CONTINUE, 0);
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_LEAVE, STORE_TEXT_CONFIRM_LEAVE, 130);
    } else if (hdr->msgId == STORE_CONFIRM_MSG_SET) {
        return 0;
    } else if (const FrameMsgNotify* click = ClickOf(hdr, p1)) {
        StorePlayClickSound();
        FrameNotifyParent(hdr->frameId,
                          click->childCode == STORE_CONFIRM_CHILD_CONTINUE
                              ? STORE_NOTIFY_CONFIRM_CONTINUE
                              : STORE_NOTIFY_CLICK,
                          0, 0);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreNavBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CreateButton(hdr->frameId, STORE_NAV_CHILD_CART, STORE_TEXT_NAV_CART, 0);
            const FrameId checkout =
                CreateButton(hdr->frameId, STORE_NAV_CHILD_CHECKOUT, STORE_TEXT_NAV_CHECKOUT, 130);
            if (checkout)
                FrameEnable(checkout, false);
            CreateButton(hdr->frameId, STORE_NAV_CHILD_LEAVE, STORE_TEXT_NAV_LEAVE, 260);
            break;
        }
        case STORE_NAV_MSG_GET_CART_RECT: {
            auto* rect = reinterpret_cast<float*>(p2);
            const FrameId cart = FrameGetChild(hdr->frameId, STORE_NAV_CHILD_CART);
            if (rect && cart) {
                float frame[4];
                float client[4];
                float clip[4];
                FrameGetRects(cart, frame, client, clip);
                float parentFrame[4];
                FrameGetRects(hdr->frameId, parentFrame, client, clip);
                for (int i = 0; i < 4; ++i)
                    rect[i] = frame[i] - parentFrame[i % 2];
            }
            return 0;
        }
        case STORE_NAV_MSG_PRESS_LEAVE:
            FrameNotifyParent(hdr->frameId, STORE_NOTIFY_NAV_LEAVE, 0, 0);
            return 0;
        case STORE_NAV_MSG_CART_READY:
            if (const FrameId checkout = FrameGetChild(hdr->frameId, STORE_NAV_CHILD_CHECKOUT))
                FrameEnable(checkout, p1 != 0);
            return 0;
        default:
            if (const FrameMsgNotify* click = ClickOf(hdr, p1)) {
                StorePlayClickSound();
                if (click->childCode == STORE_NAV_CHILD_CHECKOUT)
                    FrameNotifyParent(hdr->frameId, STORE_NOTIFY_NAV_CHECKOUT, 0, 0);
                else if (click->childCode == STORE_NAV_CHILD_LEAVE)
                    FrameNotifyParent(hdr->frameId, STORE_NOTIFY_NAV_LEAVE, 0, 0);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreCategoryBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateButton(hdr->frameId, 0, STORE_TEXT_CATEGORY, 0);
    } else if (ClickOf(hdr, p1)) {
        StorePlayClickSound();
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, 1, 0);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Rebuilds the plain list: one row per offered item in the store's sort
// order, its name at the left and its price in the cart's currency beside.
void StartPageFill(FrameId page) {
    for (uint32_t code = STORE_START_CHILD_FIRST;; ++code) {
        const FrameId child = FrameGetChild(page, code);
        if (!child)
            break;
        FrameDestroy(child);
    }
    CShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
    if (!cart)
        return;
    uint32_t code = STORE_START_CHILD_FIRST;
    float top = STORE_START_ROW_HEIGHT;
    for (uint32_t position = 0; position < STORE_ITEMS; ++position) {
        const ConstStoreRow* row = ConstStoreGetSortedData(position);
        if (!cart->IsOffered(row->id))
            continue;
        StorePrice price{};
        StoreGetPrices(row->id, price.amount);
        price.currency = cart->m_currency;
        // The regular price stands beside the amount only while on sale.
        if (cart->IsOnSale(row->id, false))
            price.compareAmount =
                cart->GetRegularPrice(price.amount[cart->m_currency ? cart->m_currency : 1]);
        const FrameId name =
            FrameCreate(page, 0, code++, CtlTextMlProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(row->nameTextId)), nullptr);
        const FrameId amount = FrameCreate(page, 0, code++, StorePriceTextProc,
                                           reinterpret_cast<uintptr_t>(&price), nullptr);
        const float size[2] = {STORE_START_NAME_WIDTH, STORE_START_ROW_HEIGHT};
        const float nameAt[2] = {0, top};
        const float amountAt[2] = {STORE_START_NAME_WIDTH, top};
        if (name)
            FrameSetRectAnchored(name, nameAt, size, FRAME_POS_LEFT | FRAME_POS_TOP);
        if (amount)
            FrameSetRectAnchored(amount, amountAt, size, FRAME_POS_LEFT | FRAME_POS_TOP);
        top += STORE_START_ROW_HEIGHT;
    }
}

uint32_t StoreStartPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, STORE_MSG_CART_REGION_CHANGED);
            StartPageFill(hdr->frameId);
            break;
        case STORE_MSG_CART_REGION_CHANGED:
            StartPageFill(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StorePromotionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == STORE_PAGE_MSG_RESET) {
        FrameBroadcastMsg(STORE_MSG_PAGE_RESET, 0, 0);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == STORE_FORM_MSG_COLLECT)
        return 0;
    return FrameDefProc(hdr, p1, p2);
}
