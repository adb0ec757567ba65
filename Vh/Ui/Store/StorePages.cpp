// The store's pages in their first forms (see StorePages.h).
#include "Vh/Ui/Store/StorePages.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreCart.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreError.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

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

// ---------------------------------------------------------------------------
// Checkout panel

namespace IUi::Store::Checkout {

constexpr char16_t kCheckoutProcName[] = u"IUi::Store::Checkout::CCheckout::FrameProc";
constexpr char16_t kCheckoutNetName[] = u"IUi::Store::Checkout::CCheckout::OnFrameNet";

class CCheckout : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            LogMsg(LOG_PERF, u"%s FRAME_MSG_CLASS_CREATE", kCheckoutProcName);
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return true;
        }
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CCheckout>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_ENABLE:
                LogMsg(LOG_PERF, u"%s FRAME_MSG_ENABLE", kCheckoutProcName);
                return false;
            case STORE_CHECKOUT_MSG_GET:
                LogMsg(LOG_PERF, u"%s STORE_CHECKOUT_MSG_GET", kCheckoutProcName);
                self->FillRecord(reinterpret_cast<StoreCheckoutRecord*>(p2));
                return true;
            case STORE_MSG_UPDATE_CART:
                LogMsg(LOG_PERF, u"%s STORE_MSG_UPDATE_CART", kCheckoutProcName);
                self->SetAnswered(false);
                self->ShowTotals();
                return true;
            case STORE_MSG_CHECKOUT_COMPLETE:
                LogMsg(LOG_PERF, u"%s STORE_MSG_CHECKOUT_COMPLETE", kCheckoutProcName);
                if (const FrameId list = FrameGetChild(self->m_frameId, STORE_CHECKOUT_CHILD_CART))
                    FrameEnable(list, true);
                return true;
            default:
                return false;
        }
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        FrameCreate(m_frameId, STORE_CART_STYLE_COMPACT | 0x300, STORE_CHECKOUT_CHILD_CART,
                    StoreCartListProc, 0, nullptr);
        if (const FrameId summary = FrameCreate(m_frameId, 0x300, STORE_CHECKOUT_CHILD_SUMMARY,
                                                StoreOrderSummaryProc, 0, nullptr))
            FramePushClass(summary, StorePanelProc, 0);
        FrameCreate(m_frameId, 0x300, STORE_CHECKOUT_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(STORE_TEXT_CHECKOUT_INFO)), nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        FrameRegisterMsg(m_frameId, STORE_MSG_CHECKOUT_COMPLETE);
        SetAnswered(false);
        ShowTotals();
    }

    void OnFrameNet(uintptr_t p1) override {
        const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
        if (!post || post->handler || post->code != GC_NET_SHOP_CHECKOUT)
            return;
        // The wait is over whatever the answer: a later time-out would tell
        // a player still on this page that an answered checkout timed out.
        FrameKillTimer(m_frameId, STORE_CHECKOUT_TIMER);
        GcShopCheckoutResult answer{};
        if (post->bytes < sizeof answer || !post->data) {
            LogMsg(LOG_ERROR, "Store: checkout panel refused a short checkout answer");
            return;
        }
        std::memcpy(&answer, post->data, sizeof answer);
        if (answer.zero[STORE_CHECKOUT_CURRENCY_WORD - 2] >= STORE_CURRENCIES) {
            LogMsg(LOG_ERROR, "Store: checkout panel refused a checkout answer: currency slot %u",
                   answer.zero[STORE_CHECKOUT_CURRENCY_WORD - 2]);
            return;
        }
        switch (answer.error) {
            case 0:
                LogMsg(LOG_PERF, u"%s NET_SUCCESS", kCheckoutNetName);
                SetAnswered(true);
                break;
            case GC_TRANS_ERROR_CANCELLED:
                LogMsg(LOG_PERF, u"%s NET_ERR_USER_CANCELED", kCheckoutNetName);
                SetAnswered(true);
                break;
            case STORE_NET_ERR_TRANSACTION_IN_PROGRESS:
                LogMsg(LOG_PERF, u"%s NET_ERR_TRANSACTION_IN_PROGRESS", kCheckoutNetName);
                SetAnswered(false);
                break;
            default:
                LogMsg(LOG_PERF, u"%s default", kCheckoutNetName);
                if (const FrameId old = FrameGetChild(m_frameId, STORE_CHECKOUT_CHILD_ERROR))
                    FrameDestroy(old);
                UiErrorShowCode(m_frameId, STORE_CHECKOUT_CHILD_ERROR, STORE_CHECKOUT_ERROR_EVENT,
                                &answer, sizeof answer);
                break;
        }
    }

    void OnFrameLayout(uintptr_t /*p1*/) override {
        float frame[4];
        float client[4];
        float clip[4];
        FrameGetRects(m_frameId, frame, client, clip);
        const float width = client[2] - client[0];
        const float height = client[3] - client[1];
        const float line = STORE_CHECKOUT_LINE;
        const float summaryWidth = width / 3;
        Place(STORE_CHECKOUT_CHILD_TEXT, 0, line, width, line);
        Place(STORE_CHECKOUT_CHILD_SUMMARY, width - summaryWidth, 3 * line, summaryWidth,
              height - 3 * line);
        Place(STORE_CHECKOUT_CHILD_CART, 0, 3 * line, width - summaryWidth - line,
              height - 3 * line);
    }

    void OnFrameTimer(uintptr_t p1) override {
        const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
        if (timer && timer->code == STORE_CHECKOUT_TIMER)
            FrameNotifyParent(m_frameId, STORE_NOTIFY_CHECKOUT_EXPIRED, 0, 0);
    }

private:
    static constexpr uint32_t kAnswered = 0x10;

    void Place(uint32_t code, float x, float y, float width, float height) {
        if (const FrameId child = FrameGetChild(m_frameId, code)) {
            const float offset[2] = {x, y};
            const float size[2] = {width > 1 ? width : 1, height > 1 ? height : 1};
            FrameSetRect(child, offset, size);
        }
    }

    void SetAnswered(bool answered) {
        if (((m_flags & kAnswered) != 0) == answered)
            return;
        m_flags ^= kAnswered;
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CHECKOUT_ANSWERED, 0, 0);
    }

    void FillRecord(StoreCheckoutRecord* record) {
        if (!record)
            return;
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
        if (const FrameId list = FrameGetChild(m_frameId, STORE_CHECKOUT_CHILD_CART))
            FrameEnable(list, false);
        FrameKillTimer(m_frameId, STORE_CHECKOUT_TIMER);
        FrameSetTimer(m_frameId, STORE_CHECKOUT_TIMER, STORE_CHECKOUT_WAIT_SECONDS);
    }

    // The order summary before the server's answer: the cart's total in its
    // currency as the first and the last amount.
    void ShowTotals() {
        CShopCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
        const FrameId summary = FrameGetChild(m_frameId, STORE_CHECKOUT_CHILD_SUMMARY);
        if (!cart || !summary)
            return;
        float totals[STORE_CURRENCIES] = {};
        cart->GetTotals(totals);
        StoreOrderRecord order{};
        order.currency = cart->m_currency;
        order.amounts[0] = order.amounts[STORE_SUMMARY_ROWS - 1] = totals[cart->m_currency];
        FrameSendMsg(summary, STORE_SUMMARY_MSG_SET, reinterpret_cast<uintptr_t>(&order), 0);
    }

    uint32_t m_flags = 0;
};

}  // namespace IUi::Store::Checkout

uint32_t StoreCheckoutPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::Checkout::CCheckout>(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Confirmation panel

uint32_t StoreConfirmPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_CONTINUE, STORE_TEXT_CONFIRM_CONTINUE, 0);
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_LEAVE, STORE_TEXT_CONFIRM_LEAVE, 130);
        if (const FrameId text = FrameCreate(hdr->frameId, 0x300, STORE_CONFIRM_CHILD_TEXT,
                                             CtlTextProc, 0, nullptr)) {
            const float offset[2] = {0, 48};
            const float size[2] = {400, 48};
            FrameSetRect(text, offset, size);
        }
    } else if (hdr->msgId == STORE_CONFIRM_MSG_SET) {
        const auto* answer = reinterpret_cast<const GcShopCheckoutResult*>(p1);
        const FrameId text = FrameGetChild(hdr->frameId, STORE_CONFIRM_CHILD_TEXT);
        if (answer && text) {
            // Parameter 7 is a string: the number in decimal.
            char16_t number[12] = {};
            char16_t* digits = number + 11;
            uint32_t value = answer->zero[STORE_CHECKOUT_NUMBER_WORD - 2];
            do {
                *--digits = char16_t(u'0' + value % 10);
                value /= 10;
            } while (value);
            CtlTextSetText(text, TextEncodeFormat(STORE_TEXT_CONFIRM_DONE, {TextStr(7, digits)}));
        }
        return 0;
    } else if (const FrameMsgNotify* click = ClickOf(hdr, p1);
               click && (click->childCode == STORE_CONFIRM_CHILD_CONTINUE ||
                         click->childCode == STORE_CONFIRM_CHILD_LEAVE)) {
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
