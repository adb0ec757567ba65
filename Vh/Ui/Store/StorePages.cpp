// The store's pages in their first forms (see StorePages.h).
#include "Vh/Ui/Store/StorePages.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreBanner.h"
#include "Vh/Ui/Store/StoreCart.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreDetails.h"
#include "Vh/Ui/Store/StoreError.h"
#include "Vh/Ui/Store/StoreItemList.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// A game button child with a text, placed in a row.
FrameId CreateButton(FrameId parent, uint32_t code, uint32_t text, float x) {
    // Returns 0 when the frame could not be made, and sets no caption or rect then. The
    // confirmation panel places its two buttons at x 0 and x 130; with the fixed width of 120 they
    // cover 0 to 120 and 130 to 250, so a wider button here needs a new x there.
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

// Filters a message down to a button click: null for any other message, for a notification without
// data and for other notification ids. The message id is tested first because p1 holds a
// FrameMsgNotify only in FRAME_MSG_NOTIFY, and reading it as one in another message would read
// foreign memory.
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

// Both names serve as the prefix of this panel's performance log lines and have no effect on its
// behaviour.
constexpr char16_t kCheckoutProcName[] = u"IUi::Store::Checkout::CCheckout::FrameProc";
constexpr char16_t kCheckoutNetName[] = u"IUi::Store::Checkout::CCheckout::OnFrameNet";

// The checkout page: the cart's list, an order summary and an info line. The parent asks for the
// order with STORE_CHECKOUT_MSG_GET, which locks the list and starts a wait timer. The server's
// answer stops the timer in OnFrameNet, and STORE_MSG_CHECKOUT_COMPLETE unlocks the list. Changes
// of the answered state and the end of the wait reach the parent as notifications.
class CCheckout : public CUiCtlInstance {
public:
    // Returns true for the messages dealt with here, with *result left at 0, and false for the
    // rest. FRAME_MSG_ENABLE is logged and still reported as not handled, so its normal treatment
    // goes on.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        // Comes before the instance test because it touches no CCheckout: it names the dialog
        // procedure as the base of the class by writing through the pointer that p1 carries.
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            LogMsg(LOG_PERF, u"%s FRAME_MSG_CLASS_CREATE", kCheckoutProcName);
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return true;
        }
        // The word behind hdr->param holds the instance. While either is zero there is no object,
        // and the cases below would all go through a null self.
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CCheckout>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_ENABLE:
                LogMsg(LOG_PERF, u"%s FRAME_MSG_ENABLE", kCheckoutProcName);
                return false;
            // More than a query: besides filling the record at p2 it disables the cart list and
            // starts the wait timer, so it should be sent when a checkout really begins.
            case STORE_CHECKOUT_MSG_GET:
                LogMsg(LOG_PERF, u"%s STORE_CHECKOUT_MSG_GET", kCheckoutProcName);
                self->FillRecord(reinterpret_cast<StoreCheckoutRecord*>(p2));
                return true;
            case STORE_MSG_UPDATE_CART:
                LogMsg(LOG_PERF, u"%s STORE_MSG_UPDATE_CART", kCheckoutProcName);
                // A changed cart makes an earlier answer stale. The flag is cleared first, which
                // notifies the parent if it was set, and then the summary is rebuilt from the new
                // totals.
                self->SetAnswered(false);
                self->ShowTotals();
                return true;
            // Lifts the lock that FillRecord put on the cart list. p1 is not looked at, so a
            // failed or cancelled purchase also gives the player the list back.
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
        // Server answers arrive as FRAME_MSG_POST and the end of the transaction as a broadcast;
        // without these two registrations the list would stay disabled after FillRecord.
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        FrameRegisterMsg(m_frameId, STORE_MSG_CHECKOUT_COMPLETE);
        // At this point m_flags is 0, so this call changes nothing and sends the parent no
        // notification. ShowTotals has to follow the creation of the summary child, because it
        // looks the child up and returns quietly when there is none.
        SetAnswered(false);
        ShowTotals();
    }

    // Takes a server answer in three steps: ignore posts that have a handler or another code, stop
    // the timer and validate the bytes, then turn the error code into the answered flag or an
    // error child. A refused answer leaves the flag as it was.
    void OnFrameNet(uintptr_t p1) override {
        const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
        if (!post || post->handler || post->code != GC_NET_SHOP_CHECKOUT)
            return;
        // The wait is over whatever the answer: a later time-out would tell
        // a player still on this page that an answered checkout timed out.
        FrameKillTimer(m_frameId, STORE_CHECKOUT_TIMER);
        GcShopCheckoutResult answer{};
        // The length is checked before the copy so that a short answer is not read past its end.
        // Bytes beyond the structure are ignored. The copy also means that the data need not be
        // aligned for the structure.
        if (post->bytes < sizeof answer || !post->data) {
            LogMsg(LOG_ERROR, "Store: checkout panel refused a short checkout answer");
            return;
        }
        std::memcpy(&answer, post->data, sizeof answer);
        // The word constants count two more than the index into zero, hence the - 2; the
        // confirmation panel reads its number the same way. A currency slot of STORE_CURRENCIES or
        // more is refused before any result is acted on.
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
            // A cancelled purchase counts as answered just like a successful one: both set the
            // flag, and the parent learns of it through the same notification. The log line is
            // what tells them apart here.
            case GC_TRANS_ERROR_CANCELLED:
                LogMsg(LOG_PERF, u"%s NET_ERR_USER_CANCELED", kCheckoutNetName);
                SetAnswered(true);
                break;
            case STORE_NET_ERR_TRANSACTION_IN_PROGRESS:
                LogMsg(LOG_PERF, u"%s NET_ERR_TRANSACTION_IN_PROGRESS", kCheckoutNetName);
                SetAnswered(false);
                break;
            // Every other code is shown to the player. The answered flag stays as it was, so the
            // parent gets no answered notification for it.
            default:
                LogMsg(LOG_PERF, u"%s default", kCheckoutNetName);
                // The new error takes the same child code, so a previous one is removed first and
                // two failures in a row do not leave two children under one code.
                if (const FrameId old = FrameGetChild(m_frameId, STORE_CHECKOUT_CHILD_ERROR))
                    FrameDestroy(old);
                UiErrorShowCode(m_frameId, STORE_CHECKOUT_CHILD_ERROR, STORE_CHECKOUT_ERROR_EVENT,
                                &answer, sizeof answer);
                break;
        }
    }

    // The summary takes the right third and the cart the rest less a gap of one line, both from
    // three lines above the bottom up to the top; the info text lies below them. With a width of
    // 900, a height of 400 and a line of 20, the summary is 300 wide at x 600, the cart 580 wide
    // at x 0, and both are 340 high from y 60.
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

    // Tells the parent that the wait ran out and changes nothing in the panel itself: the answered
    // flag and the disabled cart list stay as they are until another message alters them.
    void OnFrameTimer(uintptr_t p1) override {
        const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
        if (timer && timer->code == STORE_CHECKOUT_TIMER)
            FrameNotifyParent(m_frameId, STORE_NOTIFY_CHECKOUT_EXPIRED, 0, 0);
    }

private:
    // The one bit of m_flags this class uses: the server has answered the present order, by
    // success or by cancel.
    static constexpr uint32_t kAnswered = 0x10;

    // Sizes are kept at 1 or more, since the layout subtracts fixed lines from the client size. A
    // panel 50 high with a line of 20 would otherwise ask for a height of 50 - 60 = -10. A missing
    // child is skipped.
    void Place(uint32_t code, float x, float y, float width, float height) {
        if (const FrameId child = FrameGetChild(m_frameId, code)) {
            const float offset[2] = {x, y};
            const float size[2] = {width > 1 ? width : 1, height > 1 ? height : 1};
            FrameSetRect(child, offset, size);
        }
    }

    // Works on changes alone: an equal state returns early, so the exclusive or below can only
    // flip the bit to the wanted value and the parent is not told twice. The notification is sent
    // for both directions and carries no data, so it says that the state changed, not which state
    // it is.
    void SetAnswered(bool answered) {
        if (((m_flags & kAnswered) != 0) == answered)
            return;
        m_flags ^= kAnswered;
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CHECKOUT_ANSWERED, 0, 0);
    }

    // Copies the cart into the caller's record and puts the panel into its waiting state. With a
    // null record nothing happens at all: the list stays usable and no timer starts.
    void FillRecord(StoreCheckoutRecord* record) {
        if (!record)
            return;
        CShopCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
        // Set before the cart is looked at, so that the caller gets an empty order rather than
        // stale contents when no store root answers the broadcast.
        record->count = 0;
        if (cart) {
            for (const ShopCartEntry& entry : *cart) {
                // Stops at STORE_ITEMS entries to stay inside the record's arrays. Product codes
                // and counts share an index, so entry n of one belongs to entry n of the other.
                if (record->count >= STORE_ITEMS)
                    break;
                record->productCodes[record->count] = StoreGetProductCode(entry.row->id);
                record->counts[record->count] = entry.count;
                ++record->count;
            }
        }
        // The order just copied must match what the player sees, so the list takes no input until
        // STORE_MSG_CHECKOUT_COMPLETE arrives.
        if (const FrameId list = FrameGetChild(m_frameId, STORE_CHECKOUT_CHILD_CART))
            FrameEnable(list, false);
        // Killing the timer first makes a repeated request start the full wait again instead of
        // leaving an older deadline running.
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
        // The record starts zeroed, so the rows between the first and the last stay 0. A total of
        // 30 in the cart's currency gives 30 in amounts[0] and 30 in the last row. m_currency must
        // be a slot below STORE_CURRENCIES, since it indexes totals directly.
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
    // A plain procedure without an instance: what there is to remember lives in the three
    // children. Creation and unrelated messages run on into FrameDefProc at the end, while
    // STORE_CONFIRM_MSG_SET and the two button clicks end here with 0.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_CONTINUE, STORE_TEXT_CONFIRM_CONTINUE, 0);
        CreateButton(hdr->frameId, STORE_CONFIRM_CHILD_LEAVE, STORE_TEXT_CONFIRM_LEAVE, 130);
        if (const FrameId text = FrameCreate(hdr->frameId, 0x300, STORE_CONFIRM_CHILD_TEXT,
                                             CtlTextProc, 0, nullptr)) {
            // The buttons reach from y 0 to 32, so a text starting at 48 stands 16 units above
            // them.
            const float offset[2] = {0, 48};
            const float size[2] = {400, 48};
            FrameSetRect(text, offset, size);
        }
    } else if (hdr->msgId == STORE_CONFIRM_MSG_SET) {
        // p1 is the checkout answer to confirm. With a null answer or no text child the shown text
        // stays unchanged, and the message still counts as handled.
        const auto* answer = reinterpret_cast<const GcShopCheckoutResult*>(p1);
        const FrameId text = FrameGetChild(hdr->frameId, STORE_CONFIRM_CHILD_TEXT);
        if (answer && text) {
            // Parameter 7 is a string: the number in decimal.
            char16_t number[12] = {};
            // Starts at the last element, which stays 0 as the terminator. The largest 32-bit
            // value, 4294967295, has 10 digits, so the 11 elements in front of it are enough.
            char16_t* digits = number + 11;
            uint32_t value = answer->zero[STORE_CHECKOUT_NUMBER_WORD - 2];
            // Writes from the last digit to the first: 1234 puts 4, 3, 2, 1 into elements 10, 9, 8
            // and 7, and digits ends at element 7. The test stands at the end so that 0 still
            // produces one digit.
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
        // Both buttons sound the same. Continue has a notification of its own, while leave uses
        // the general STORE_NOTIFY_CLICK, with which the promotion page reports its title link
        // too.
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

// ---------------------------------------------------------------------------
// Navigation bar and category bar

namespace IUi::Store {

// The bar with the cart, checkout and leave tabs and the drop-down cart panel. Tab presses, cart
// reports and broadcasts merely set the target of the m_panel spring to 0 or 1; OnFramePrepare
// moves the spring and derives the panel's rect and fades from it. Requests to check out or leave
// are passed to the parent.
class CNavBar : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CNavBar>(*hdr);
        switch (hdr->msgId) {
            // The answer goes into the float[4] at p2, which is left untouched when the bar has no
            // cart tab.
            case STORE_NAV_MSG_GET_CART_RECT:
                self->GetCartRect(reinterpret_cast<float*>(p2));
                return true;
            // Sends the select message to the leave tab instead of notifying the parent directly,
            // so this takes the tab's own route.
            case STORE_NAV_MSG_PRESS_LEAVE:
                if (const FrameId leave = FrameGetChild(self->m_frameId, STORE_NAV_CHILD_LEAVE))
                    FrameSendMsg(leave, STORE_TAB_MSG_SELECT, 0, 0);
                return true;
            case STORE_NAV_MSG_CART_READY:
                self->SetPulse(p1 != 0);
                return true;
            case STORE_NAV_MSG_GET_PANEL:
                if (auto* panel = reinterpret_cast<float*>(p2)) {
                    panel[0] = self->m_panel.current;
                    panel[1] = self->m_panel.target;
                }
                return true;
            // Closes the panel and stops the cart tab's pulse. The target is changed, not the
            // position, so the panel still slides shut over the next frames.
            case STORE_MSG_PAGE_RESET:
                if (FrameGetChild(self->m_frameId, STORE_NAV_CHILD_PANEL))
                    self->m_panel.target = 0;
                self->SetPulse(false);
                return true;
            // The sender passes (uintptr_t)-1 for no item. The cast to int32_t keeps the low 32
            // bits and yields -1 on a 64-bit build as well, which is the value ShowDetails tests
            // for.
            case STORE_MSG_ITEM_SHOW_DETAILS:
                self->ShowDetails(int32_t(p1));
                return true;
            default:
                return false;
        }
    }

    // p1 points at the bar's create parameter, which is handed on unchanged to the cart panel.
    void OnFrameCreate(uintptr_t p1) override {
        const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        // The checkout tab starts disabled, since nothing is known of the cart yet. It is enabled
        // when the panel reports entries through STORE_CART_NOTIFY_HAS_ENTRIES.
        const struct {
            uint32_t code;
            uint32_t styles;
            uint32_t text;
        } tabs[] = {
            {STORE_NAV_CHILD_CART, 0x4300, STORE_TEXT_NAV_CART},
            {STORE_NAV_CHILD_CHECKOUT, 0x8300 | FRAME_STYLE_DISABLED, STORE_TEXT_NAV_CHECKOUT},
            {STORE_NAV_CHILD_LEAVE, 0x2300, STORE_TEXT_NAV_LEAVE},
        };
        for (const auto& tab : tabs) {
            TextBuffer caption;
            FrameCreate(m_frameId, tab.styles, tab.code, StoreTabBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, tab.text)), nullptr);
        }
        if (const FrameId panel = FrameCreate(m_frameId, 0x300, STORE_NAV_CHILD_PANEL,
                                              StoreCartListProc, param, nullptr)) {
            // Fading from 0 to 0 makes the panel transparent from the start, in step with the
            // spring, which begins at 0. OnFramePrepare fades it in once it has opened far enough.
            FrameFadeOpacity(panel, 0, 0, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            FrameSetLayer(panel, 2);
        }
        // The second argument adds mouse flags and the third clears them, so the bar itself takes
        // no mouse input and leaves it to its tabs and the panel.
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The spring advances in OnFramePrepare and nowhere else; without this registration the
        // targets would change and the panel would stay put.
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterMsg(m_frameId, STORE_MSG_PAGE_RESET);
        FrameRegisterMsg(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        const FrameId panel = FrameGetChild(m_frameId, STORE_NAV_CHILD_PANEL);
        switch (notify->childCode) {
            // Toggles by the target rather than by the current position, so a second press while
            // the panel is still moving turns it round at once.
            case STORE_NAV_CHILD_CART:
                if (notify->notifyId == FRAME_NOTIFY_EX && panel)
                    m_panel.target = m_panel.target != 0 ? 0.0f : 1.0f;
                break;
            case STORE_NAV_CHILD_CHECKOUT:
                if (notify->notifyId == FRAME_NOTIFY_EX)
                    FrameNotifyParent(m_frameId, STORE_NOTIFY_NAV_CHECKOUT, 0, 0);
                break;
            case STORE_NAV_CHILD_LEAVE:
                if (notify->notifyId == FRAME_NOTIFY_EX)
                    FrameNotifyParent(m_frameId, STORE_NOTIFY_NAV_LEAVE, 0, 0);
                break;
            case STORE_NAV_CHILD_PANEL:
                // The checkout button inside the panel and the checkout tab lead to the same
                // parent notification, so the parent need not know which one was pressed.
                if (notify->notifyId == STORE_CART_NOTIFY_CHECKOUT) {
                    FrameNotifyParent(m_frameId, STORE_NOTIFY_NAV_CHECKOUT, 0, 0);
                } else if (notify->notifyId == STORE_CART_NOTIFY_CLOSE) {
                    m_panel.target = 0;
                    ClearCartButton();
                } else if (notify->notifyId == STORE_CART_NOTIFY_HAS_ENTRIES) {
                    // A non-zero value means that the cart holds something. Pulse, checkout tab
                    // and panel follow it together: an emptied cart stops the pulse, disables
                    // checkout and closes the panel.
                    const bool entries = notify->notifyData != 0;
                    SetPulse(entries);
                    if (const FrameId checkout =
                            FrameGetChild(m_frameId, STORE_NAV_CHILD_CHECKOUT)) {
                        FrameEnable(checkout, entries);
                        FrameContentClear(checkout);
                    }
                    // The panel opens when something was put into the cart.
                    m_panel.target = entries ? 1.0f : 0.0f;
                }
                break;
            default:
                break;
        }
    }

    // Advances the spring by the elapsed seconds at p1 and rebuilds the panel's rect from the new
    // position, whether or not it moved. Without a panel the spring stands still too.
    void OnFramePrepare(uintptr_t p1) override {
        const FrameId panel = FrameGetChild(m_frameId, STORE_NAV_CHILD_PANEL);
        if (!panel)
            return;
        // The position before the step is kept because the fades below start on crossing a
        // threshold, which takes both values to detect.
        const float before = m_panel.current;
        m_panel.Update(p1 ? *reinterpret_cast<const float*>(p1) : 0);
        float frame[4];
        float client[4];
        float clip[4];
        FrameGetRects(m_frameId, frame, client, clip);
        const float width = client[2] - client[0];
        const float height = std::max(m_panel.current, 0.0f) * STORE_NAV_PANEL_HEIGHT;
        // Below the bar, growing downward as it opens (y grows upward).
        const float offset[2] = {width - STORE_NAV_PANEL_RIGHT,
                                 -STORE_NAV_PANEL_BELOW - std::max(height, 1.0f)};
        // The height has the same lower limit of 1 here as in the offset above, so the panel's
        // upper edge stays fixed at STORE_NAV_PANEL_BELOW under the bar while its lower edge
        // moves.
        const float size[2] = {STORE_NAV_PANEL_WIDTH, std::max(height, 1.0f)};
        FrameSetRect(panel, offset, size);
        // Starts a fade in the one step that crosses the threshold. Were it 0.5, closing from 0.52
        // to 0.47 would fade out, and the next step from 0.47 to 0.42 would not start it again.
        // Comparing the target exactly works because this class sets it to 0 or 1 and nothing in
        // between.
        if (m_panel.target == 0 && before >= STORE_NAV_PANEL_FADE_AT &&
            m_panel.current < STORE_NAV_PANEL_FADE_AT)
            FrameFadeOpacity(panel, 1, 0, STORE_NAV_PANEL_FADE_SECONDS, 0);
        else if (m_panel.target == 1 && before <= STORE_NAV_PANEL_FADE_AT &&
                 m_panel.current > STORE_NAV_PANEL_FADE_AT)
            FrameFadeOpacity(panel, 0, 1, STORE_NAV_PANEL_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    }

    // Places the tabs from the right edge inwards: leave, then cart, then checkout. Each placement
    // takes its width off the margins, so the next tab lands to its left. The gap is put in before
    // all but the first tab found, so a missing tab leaves no double gap.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        const float gap = FrameGetDefaultFontHeight() / 2;
        bool first = true;
        for (uint32_t code :
             {STORE_NAV_CHILD_LEAVE, STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT}) {
            const FrameId tab = FrameGetChild(m_frameId, code);
            if (!tab)
                continue;
            if (!first)
                FrameMarginsInset(gap, FRAME_MARGINS_RIGHT, margins);
            first = false;
            // Both dimensions are given as exact, which keeps the tabs at the bar's height and at
            // the width TabWidth works out, the same one OnFrameCalcSize adds up.
            FrameMarginsParams params{};
            params.inputMask =
                FrameMarginsParams::INPUT_HEIGHT_EXACT | FrameMarginsParams::INPUT_WIDTH_EXACT;
            params.height = STORE_NAV_TAB_HEIGHT;
            params.width = TabWidth(tab, margins[2] - margins[0]);
            FrameMarginsPlace(tab,
                              FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT,
                              margins, &params);
        }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        // One font height equals the two half-height gaps that OnFrameLayout leaves between three
        // tabs: with a font height of 16 that is 2 times 8. Another tab or another gap has to be
        // changed in both places.
        float width = FrameGetDefaultFontHeight();
        for (uint32_t code :
             {STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT, STORE_NAV_CHILD_LEAVE}) {
            if (const FrameId tab = FrameGetChild(m_frameId, code))
                width += TabWidth(tab, calc->availableWidth);
        }
        calc->outSize[0] = width;
        calc->outSize[1] = STORE_NAV_TAB_HEIGHT;
    }

private:
    // A tab's width at the bar's height: its picture is as wide as the tab
    // is high, its label beside it.
    static float TabWidth(FrameId tab, float available) {
        // Measures the tab within the bar's height and then widens it by the height it did not
        // use. With a bar height of 40, a tab measured at 100 x 24 becomes 100 + 16 = 116 wide;
        // one at the full height gains nothing.
        const float within[2] = {std::max(available, 1.0f), STORE_NAV_TAB_HEIGHT};
        float size[2] = {0, 0};
        FrameCalcSize(tab, within, size);
        return size[0] + std::max(STORE_NAV_TAB_HEIGHT - size[1], 0.0f);
    }

    // Leaves rect as it was when rect is null or there is no cart tab, so the caller should set it
    // beforehand.
    void GetCartRect(float* rect) const {
        const FrameId cart = FrameGetChild(m_frameId, STORE_NAV_CHILD_CART);
        if (!rect || !cart)
            return;
        float frame[4];
        float client[4];
        float clip[4];
        FrameGetRects(cart, frame, client, clip);
        float barFrame[4];
        float barClient[4];
        // Both calls fill clip, which is not used. Subtracting barClient[i % 2] takes the left
        // edge from elements 0 and 2 and the bottom edge from 1 and 3: a tab at {500, 40, 560, 80}
        // in a bar whose client starts at (100, 20) gives {400, 20, 460, 60}.
        FrameGetRects(m_frameId, barFrame, barClient, clip);
        // The button's rect in the bar's coordinates.
        for (int i = 0; i < 4; ++i)
            rect[i] = frame[i] - barClient[i % 2];
    }

    void SetPulse(bool on) {
        if (const FrameId cart = FrameGetChild(m_frameId, STORE_NAV_CHILD_CART))
            FrameSendMsg(cart, STORE_TAB_MSG_SET_PULSE, on ? 1 : 0, 0);
    }

    void ClearCartButton() {
        if (const FrameId cart = FrameGetChild(m_frameId, STORE_NAV_CHILD_CART))
            FrameContentClear(cart);
    }

    // Closes the cart panel when another item's details come up. A repeat of the same item is
    // ignored; the item page broadcasts this message again after taking it up, and the panel may
    // have been opened in between. Item -1 is remembered but leaves the panel alone.
    void ShowDetails(int32_t item) {
        if (item == m_item)
            return;
        m_item = item;
        if (item == -1)
            return;
        if (FrameGetChild(m_frameId, STORE_NAV_CHILD_PANEL))
            m_panel.target = 0;
        ClearCartButton();
    }

    // The item last announced, or -1 for none; it serves to recognise repeated broadcasts.
    int32_t m_item = -1;
    // The opening of the cart panel, 0 closed and 1 fully open. It starts closed, with the target
    // at 0.
    CSmoothDamp m_panel{STORE_FADE_SECONDS, 0, 0, 0};
};

// A strip of art with a single tab. A press on the tab marks it selected and broadcasts the
// category; the bar keeps no category of its own.
class CCategoryBar : public CUiCtlInstance {
public:
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Adds the art only when its own layer is to be redrawn. The bit tested and the layer
        // given to FrameContentAddArt come from the same constant and have to stay equal.
        if (!draw || !(draw->invalidLayers & (1u << STORE_CATEGORY_BAR_LAYER)))
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(STORE_CATEGORY_BAR_ART, path);
        const float dims[2] = {256, 64};
        const float texPos[2] = {0, 0};
        const float texSize[2] = {256, 66};
        FrameContentAddArt(m_frameId, draw->frame, path, dims, texPos, texSize, 0, 0,
                           STORE_CATEGORY_BAR_LAYER, nullptr);
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        TextBuffer caption;
        FrameCreate(m_frameId, 0x10300, 0, StoreTabBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, STORE_TEXT_CATEGORY)),
                    nullptr);
    }

    // The test for child code 0 also keeps the index into kCategoryOfTab inside its one entry. A
    // second tab needs both a wider test and another entry in that table.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->notifyId != FRAME_NOTIFY_EX || notify->childCode != 0)
            return;
        StorePlayClickSound();
        FrameSendMsg(notify->childFrameId, STORE_TAB_MSG_SET_SELECTED, 1, 0);
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, kCategoryOfTab[notify->childCode], 0);
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const FrameId tab = FrameGetChild(m_frameId, 0);
        if (!tab)
            return;
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        // The inset is taken off the right side before the tab is placed against that side, which
        // is what keeps the tab clear of the bar's end.
        FrameMarginsInset(STORE_CATEGORY_TAB_INSET, FRAME_MARGINS_RIGHT, margins);
        FrameMarginsParams params{};
        FrameMarginsPlace(
            tab, FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_RIGHT,
            margins, &params);
    }

private:
    // Turns a tab's child code into the category to broadcast: tab 0 shows category 1.
    static constexpr uint32_t kCategoryOfTab[] = {1};
};

}  // namespace IUi::Store

uint32_t StoreNavBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CNavBar>(hdr, p1, p2);
}

uint32_t StoreCategoryBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CCategoryBar>(hdr, p1, p2);
}

// Asks for the cart anew at each use instead of keeping a pointer. The result is null while no
// store root answers, so callers test it.
CShopCart* StartPageCart() {
    CShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
    return cart;
}

// Rebuilds the plain list: one row per offered item in the store's sort
// order, its name at the left and its price in the cart's currency beside.
// The rows are placed by the page's layout.
void StartPageFill(FrameId page) {
    // Rows carry consecutive child codes from STORE_START_CHILD_FIRST, so the walk ends at the
    // first unused code. It runs before the cart is fetched: without a cart the page ends up with
    // no rows rather than outdated ones.
    for (uint32_t code = STORE_START_CHILD_FIRST;; ++code) {
        const FrameId child = FrameGetChild(page, code);
        if (!child)
            break;
        FrameDestroy(child);
    }
    CShopCart* cart = StartPageCart();
    if (!cart)
        return;
    // Each offered item takes two codes, the name first and the price after it. With codes
    // starting at F, the second item has F + 2 and F + 3. StartPageLayout steps through the same
    // pairs, so a row must keep this order and number.
    uint32_t code = STORE_START_CHILD_FIRST;
    for (uint32_t position = 0; position < STORE_ITEMS; ++position) {
        const ConstStoreRow* row = ConstStoreGetSortedData(position);
        if (!cart->IsOffered(row->id))
            continue;
        // Starting zeroed leaves compareAmount at 0 for an item that is not on sale. For currency
        // 0 the regular price is worked out from the amount in slot 1; other currencies use their
        // own slot. The item page picks its slot by the same rule.
        StorePrice price{};
        StoreGetPrices(row->id, price.amount);
        price.currency = cart->m_currency;
        // The regular price stands beside the amount only while on sale.
        if (cart->IsOnSale(row->id, false))
            price.compareAmount =
                cart->GetRegularPrice(price.amount[cart->m_currency ? cart->m_currency : 1]);
        FrameCreate(page, 0, code++, CtlTextMlProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(row->nameTextId)), nullptr);
        FrameCreate(page, 0, code++, StorePriceTextProc, reinterpret_cast<uintptr_t>(&price),
                    nullptr);
    }
    // New rows have no rects until StartPageLayout runs, and the view beside them has to move when
    // the first row appears or the last one goes.
    FrameInvalidateLayout(page);
}

// A marked-up white text child.
FrameId StartPageText(FrameId parent, uint32_t styles, uint32_t code, uint32_t text,
                      int32_t style) {
    const FrameId id = FrameCreate(parent, styles, code, CtlTextMlProc,
                                   reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    if (id) {
        FrameSetTextStyle(id, style);
        CtlTextMlSetColor(id, 0xffffffff);
    }
    return id;
}

// Places a child by its top left corner, top measured down from the top of
// a parent whose client is `space` high (frame y grows upward).
void StartPagePlace(FrameId child, float x, float top, float width, float tall, float space) {
    // Accepting 0 lets callers pass the result of FrameGetChild without a test of their own.
    if (!child)
        return;
    // The offset uses the limited height, so the top edge stays where it was asked for. In a
    // parent 600 high, top 20 and height 30 give y 550: the child covers 550 to 580, which is 20
    // below the upper edge.
    const float size[2] = {std::max(width, 1.0f), std::max(tall, 1.0f)};
    const float offset[2] = {x, space - top - size[1]};
    FrameSetRect(child, offset, size);
}

// The store's arrow art stretched over the frame: a region of texSize
// texels of its 32 x 32.
void StartPageArrowArt(FrameId frameId, const FrameMsgDraw* draw, float texHeight) {
    if (!draw || !(draw->invalidLayers & 1))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(STORE_ARROW_ART, path);
    // texHeight picks how much of the art is used: the section header takes 24 of the 32 texels,
    // the note line the whole height.
    const float texPos[2] = {0, 0}, texSize[2] = {32, texHeight}, dims[2] = {32, 32};
    FrameContentAddArt(frameId, draw->frame, path, dims, texPos, texSize, 0, 0, 0, nullptr);
}

// The featured section's header: a title leading into the section's
// category (a press on it or notification 8 of its child 0).
uint32_t StoreStartSectionHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The list kind kept in the frame's word doubles as the category that a press leads to. It is
    // read before the switch, so during FRAME_MSG_CREATE it is not yet the new value; that case
    // works from created instead.
    const uint32_t kind = hdr->param ? uint32_t(*hdr->param) : 0;
    const auto lead = [kind] {
        StorePlayClickSound();
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, kind, 0);
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t created = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            if (hdr->param)
                *hdr->param = created;
            const uint32_t title = created ? STORE_TEXT_START_FEATURED : STORE_TEXT_START_ALL;
            // The title gives up its mouse input so that a press on it is left to the header,
            // which takes left presses over its whole area. The second text, child 0, keeps its
            // input and reports by notification.
            if (const FrameId text = StartPageText(hdr->frameId, 0x300, 1, title, 8))
                FrameSetMouseFlags(text, 0, ~0u);
            StartPageText(hdr->frameId, 0x40300, 0, STORE_TEXT_START_MORE, 1);
            FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_LEFT, 0);
            break;
        }
        // Presses of other buttons end here as well, without a sound or a category change.
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0)
                lead();
            return 0;
        case FRAME_MSG_DRAW:
            StartPageArrowArt(hdr->frameId, reinterpret_cast<const FrameMsgDraw*>(p1), 24);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify && notify->childCode == 0 && notify->notifyId == 8) {
                lead();
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float available[2] = {layout->clientWidth, layout->clientHeight};
            float title[2] = {0, 0}, more[2] = {0, 0};
            const FrameId titleId = FrameGetChild(hdr->frameId, 1);
            const FrameId moreId = FrameGetChild(hdr->frameId, 0);
            if (titleId)
                FrameCalcSize(titleId, available, title);
            if (moreId)
                FrameCalcSize(moreId, available, more);
            // The title is centred by itself and the second text hangs on at its right, halfway up
            // the title. With a width of 500, a title of 200 x 30 and a second text of 60 x 20,
            // the title starts at 150 and the other at 350 plus the gap, 5 below the top.
            const float titleX = (layout->clientWidth - title[0]) / 2;
            StartPagePlace(titleId, titleX, 0, title[0], title[1], layout->clientHeight);
            StartPagePlace(moreId, titleX + title[0] + STORE_START_MORE_GAP,
                           (title[1] - more[1]) / 2, more[0], more[1], layout->clientHeight);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            float title[2] = {0, 0};
            if (const FrameId titleId = FrameGetChild(hdr->frameId, 1)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(titleId, available, title);
            }
            calc->outSize[0] = calc->availableWidth;
            // The title sets the height, with one font height as the least, so the header keeps
            // its row even when the title is missing. Returning 0 here keeps the default procedure
            // from running after the size is set.
            calc->outSize[1] = std::max(title[1], FrameGetDefaultFontHeight());
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A section's frame list: the tiles from left to right, each at its own
// size, all on the list's bottom edge; the list is as wide as the tiles
// together and as high as the highest.
void StartSectionArrange(FrameId /*list*/, const TArray<FrameId>& items,
                         const FrameMsgLayout* layout) {
    const float available[2] = {layout->clientWidth, layout->clientHeight};
    float x = 0;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        float size[2] = {0, 0};
        FrameCalcSize(items[i], available, size);
        // Frame y grows upward, so y 0 puts tiles of different heights on a common bottom edge.
        const float offset[2] = {x, 0};
        FrameSetRect(items[i], offset, size);
        x += size[0];
    }
}

// Has to measure as StartSectionArrange does, each tile against the whole available size and
// without wrapping, or the list would be given a size its tiles do not fit. Tiles of 130 x 180 and
// 220 x 270 make a list of 350 x 270. An empty list is 0 x 0.
void StartSectionCalcSize(FrameId /*list*/, const TArray<FrameId>& items,
                          const FrameMsgCalcSize* calc) {
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    float width = 0, height = 0;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        float size[2] = {0, 0};
        FrameCalcSize(items[i], available, size);
        width += size[0];
        height = std::max(height, size[1]);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

// One section of the start page (create parameter the list kind, full or
// featured): its header (child 0) across the top and the frame list
// StoreFillStartList fills centred below; a click on a tile opens its
// category and details.
uint32_t StoreStartSectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Read ahead of the switch for the region message, which refills the same list again.
    // FRAME_MSG_CREATE stores the value and goes on with its local list.
    const uint32_t kind = hdr->param ? uint32_t(*hdr->param) : 0;
    // The header's height for a given width, or 0 when there is no header, so the tiles then start
    // at the very top.
    auto header = [](FrameId section, float width, float height) {
        float size[2] = {0, 0};
        if (const FrameId id = FrameGetChild(section, 0)) {
            const float available[2] = {width, height};
            FrameCalcSize(id, available, size);
        }
        return size[1];
    };
    // Gives back both the tile list's frame and its size. The size is cleared first, so a missing
    // list counts as 0 x 0 and the returned 0 can go straight to StartPagePlace.
    auto tilesSize = [](FrameId section, float width, float height, float size[2]) {
        size[0] = size[1] = 0;
        const FrameId id = FrameGetChild(section, STORE_START_LIST_CHILD);
        if (id) {
            const float available[2] = {width, height};
            FrameCalcSize(id, available, size);
        }
        return id;
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t created = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            // Any parameter other than the full list becomes the featured one, because
            // StoreFillStartList takes these two values and treats another as a caller error.
            const uint32_t list = created == STORE_START_LIST_FULL ? STORE_START_LIST_FULL
                                                                   : STORE_START_LIST_FEATURED;
            if (hdr->param)
                *hdr->param = list;
            FrameCreate(hdr->frameId, 0x300, 0, StoreStartSectionHeaderProc, list,
                        list == STORE_START_LIST_FEATURED ? u"FeaturedHeader" : u"FullHeader");
            // The list and its two layout callbacks have to be there before StoreFillStartList
            // below, which fills this very child.
            if (const FrameId tiles = FrameCreate(hdr->frameId, 0x300, STORE_START_LIST_CHILD,
                                                  CtlFrameListProc, 0, nullptr)) {
                CtlFrameListSetArrangeProc(tiles, StartSectionArrange);
                CtlFrameListSetCalcSizeProc(tiles, StartSectionCalcSize);
            }
            FrameRegisterMsg(hdr->frameId, STORE_MSG_CART_REGION_CHANGED);
            StoreFillStartList(hdr->frameId, list);
            break;
        }
        // Which items are offered depends on the region, so the tiles are built again. The header
        // does not depend on it and stays.
        case STORE_MSG_CART_REGION_CHANGED:
            StoreFillStartList(hdr->frameId, kind);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float top = header(hdr->frameId, layout->clientWidth, layout->clientHeight);
            StartPagePlace(FrameGetChild(hdr->frameId, 0), 0, 0, layout->clientWidth, top,
                           layout->clientHeight);
            float size[2];
            const FrameId tiles =
                tilesSize(hdr->frameId, layout->clientWidth, layout->clientHeight - top, size);
            // A list wider than the section gets a negative x and sticks out equally on both
            // sides: 500 of tiles in a width of 400 start at -50.
            StartPagePlace(tiles, (layout->clientWidth - size[0]) / 2, top, size[0], size[1],
                           layout->clientHeight);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            const float top = header(hdr->frameId, calc->availableWidth, calc->availableHeight);
            float size[2];
            tilesSize(hdr->frameId, calc->availableWidth, calc->availableHeight, size);
            // Asks for at least the width of the tiles, so that a surrounding view learns of a row
            // wider than itself.
            calc->outSize[0] = std::max(calc->availableWidth, size[0]);
            calc->outSize[1] = top + size[1];
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The note line: its text centred at the top inside a margin of one font
// height, on the arrow art.
uint32_t StoreStartNoteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            StartPageText(hdr->frameId, 0x300, 0, STORE_TEXT_START_NOTE, 9);
            break;
        case FRAME_MSG_DRAW:
            StartPageArrowArt(hdr->frameId, reinterpret_cast<const FrameMsgDraw*>(p1), 32);
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float m = FrameGetDefaultFontHeight();
            // The text is measured inside one font height at either side, and never against less
            // than 1, since a very narrow page would make the width negative.
            const float available[2] = {std::max(layout->clientWidth - 2 * m, 1.0f),
                                        layout->clientHeight};
            float size[2] = {0, 0};
            if (const FrameId text = FrameGetChild(hdr->frameId, 0)) {
                FrameCalcSize(text, available, size);
                StartPagePlace(text, (layout->clientWidth - size[0]) / 2, m, size[0], size[1],
                               layout->clientHeight);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            const float m = FrameGetDefaultFontHeight();
            float size[2] = {0, 0};
            if (const FrameId text = FrameGetChild(hdr->frameId, 0)) {
                const float available[2] = {std::max(calc->availableWidth - 2 * m, 1.0f),
                                            calc->availableHeight};
                FrameCalcSize(text, available, size);
            }
            calc->outSize[0] = calc->availableWidth;
            // Adds the margin above and below that the layout case counts on. With a font height
            // of 16 and a text 40 high the note is 72 high, and the text starts 16 from the top.
            calc->outSize[1] = size[1] + 2 * m;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// (Re)creates the banner when the account's promotion asks for another
// kind than the one shown.
void StartPageBanner(FrameId page) {
    const CShopCart* cart = StartPageCart();
    // Without a cart the promotion bits count as 0, so there is a banner kind to show even before
    // a store root answers.
    const uintptr_t kind = StorePromotionKind(cart ? cart->m_promotionBits : 0);
    if (const FrameId banner = FrameGetChild(page, STORE_START_CHILD_BANNER)) {
        // A banner of the right kind is left alone, so a region switch that does not change the
        // promotion does not build it anew. Otherwise the old one goes first, because the new one
        // uses its child code.
        if (StoreBannerGetKind(banner) == kind)
            return;
        FrameDestroy(banner);
    }
    FrameCreate(page, 0x300, STORE_START_CHILD_BANNER, StoreBannerProc, kind, u"Banner");
    FrameInvalidateLayout(page);
}

// Top down: the title at the top left, the note line across the page, the
// banner centred, and the item view filling the rest, its top raised by
// STORE_START_VIEW_RAISE into the space above. The plain price list takes
// a column at the left of the view while the store offers items.
void StartPageLayout(FrameId page, const FrameMsgLayout* layout) {
    // Works downwards with top, measured from the upper edge; StartPagePlace turns it into the
    // frame's upward y. Missing children add no height, so whatever follows moves up.
    const float margin = FrameGetDefaultFontHeight() / 2;
    const float pageHeight = layout->clientHeight;
    const float available[2] = {layout->clientWidth, layout->clientHeight};
    float title[2] = {0, 0}, banner[2] = {0, 0};
    const FrameId titleId = FrameGetChild(page, STORE_START_CHILD_TITLE);
    if (titleId)
        FrameCalcSize(titleId, available, title);
    StartPagePlace(titleId, margin, margin, title[0], title[1], pageHeight);
    float top = margin + title[1] + margin;
    // The note is created with a style of its own and may be hidden. It is then neither measured
    // nor placed and takes no room.
    if (const FrameId note = FrameGetChild(page, STORE_START_CHILD_NOTE);
        note && FrameIsShown(note)) {
        float size[2] = {0, 0};
        FrameCalcSize(note, available, size);
        StartPagePlace(note, 0, top, layout->clientWidth, size[1], pageHeight);
        top += size[1];
    }
    const FrameId bannerId = FrameGetChild(page, STORE_START_CHILD_BANNER);
    if (bannerId) {
        FrameCalcSize(bannerId, available, banner);
        StartPagePlace(bannerId, (layout->clientWidth - banner[0]) / 2, top, banner[0], banner[1],
                       pageHeight);
        top += banner[1];
    }
    top += margin;
    // Rows begin where the view would begin without its raise. left stays 0 as long as no row is
    // found, and the view then gets the full width.
    float row = top, left = 0;
    // Steps by two because StartPageFill gives each row a name code and the price code after it.
    // The loop ends at the first missing name.
    for (uint32_t code = STORE_START_CHILD_FIRST;; code += 2) {
        const FrameId name = FrameGetChild(page, code);
        if (!name)
            break;
        StartPagePlace(name, 0, row, STORE_START_NAME_WIDTH, STORE_START_ROW_HEIGHT, pageHeight);
        StartPagePlace(FrameGetChild(page, code + 1), STORE_START_NAME_WIDTH, row,
                       STORE_START_PRICE_WIDTH, STORE_START_ROW_HEIGHT, pageHeight);
        row += STORE_START_ROW_HEIGHT;
        left = STORE_START_NAME_WIDTH + STORE_START_PRICE_WIDTH + margin;
    }
    // Raising the view's top also makes it taller, as it still ends at the page's bottom. With a
    // page height of 700, top at 200 and a raise of 20, the view starts 180 below the upper edge
    // and is 520 high.
    const float viewTop = top - STORE_START_VIEW_RAISE;
    StartPagePlace(FrameGetChild(page, STORE_START_CHILD_VIEW), left, viewTop,
                   layout->clientWidth - left, pageHeight - viewTop, pageHeight);
}

// Follows page, view, frame list and section in turn, and yields 0 as soon as one of them is
// missing or page is 0.
FrameId StoreStartPageSection(FrameId page) {
    const FrameId view = page ? FrameGetChild(page, STORE_START_CHILD_VIEW) : 0;
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    return list ? CtlFrameListGetItemFrameId(list, STORE_START_SECTION_FEATURED) : 0;
}

// The start page keeps no state of its own: banner, rows and section are children, and the
// promotion and prices are read from the cart whenever they are needed.
uint32_t StoreStartPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, STORE_MSG_CART_REGION_CHANGED);
            StartPageBanner(hdr->frameId);
            FrameCreate(hdr->frameId, 0x301, STORE_START_CHILD_NOTE, StoreStartNoteProc, 0,
                        u"StartNote");
            StartPageText(hdr->frameId, 0x300, STORE_START_CHILD_TITLE, STORE_TEXT_START_TITLE, 9);
            StartPageFill(hdr->frameId);
            // The item view: a frame list page holding the featured section.
            if (const FrameId view = FrameCreate(hdr->frameId, 0x20300, STORE_START_CHILD_VIEW,
                                                 UiCtlViewProc, 0, u"StartView")) {
                // The view makes its page from this description, and the list can be fetched and
                // given its section only after that. The section fills itself on creation.
                CtlViewSetPage(view, CtlViewChild{0x300, CtlFrameListProc, 0});
                if (const FrameId list = CtlViewGetPage(view))
                    CtlFrameListAddItem(list, 0x300, STORE_START_SECTION_FEATURED,
                                        StoreStartSectionProc, STORE_START_LIST_FEATURED);
            }
            break;
        // The switch can change the promotion, the offered items and the currency, so banner and
        // rows are both brought up to date. The section in the view registers for this message
        // itself and is not touched here.
        case STORE_MSG_CART_REGION_CHANGED:
            StartPageBanner(hdr->frameId);
            StartPageFill(hdr->frameId);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!notify || notify->childCode != STORE_START_CHILD_BANNER ||
                notify->notifyId != FRAME_NOTIFY_EX)
                break;
            // The promoted item in its category; no promotion, no action.
            const CShopCart* cart = StartPageCart();
            // Without a cart the bits count as 0. The comparison below also sorts out a result
            // that names no item, as item indexes stay below STORE_ITEMS.
            const uint32_t item = StorePromotionItem(cart ? cart->m_promotionBits : 0);
            if (item < STORE_ITEMS) {
                // The category has to come first: on a category change the item page selects the
                // first offered item of that category, which would replace the promoted item if
                // its details had been asked for before.
                FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, ConstStoreGetData(item)->category, 0);
                FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, item, 0);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            StartPageLayout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Promotion page

namespace {

// Text ids of children 5 to 16 by the cart's currency slot.
constexpr uint32_t kPromoTexts[STORE_PROMO_TEXTS][STORE_CURRENCIES] = {
    {63737, 63737, 63737, 63737}, {75236, 75236, 75236, 75236}, {75240, 75240, 75241, 75242},
    {63494, 63494, 63494, 63494}, {63611, 63611, 63611, 63611}, {63728, 63728, 63728, 63728},
    {63729, 63729, 63729, 63729}, {63438, 63438, 63438, 63438}, {63731, 63731, 63732, 63733},
    {63730, 63730, 63730, 63730}, {63736, 63736, 63736, 63736}, {63735, 63735, 63735, 63735},
};
// Text styles by the same index as kPromoTexts: entry 0 is for child 5, and entry 7, with style 7,
// for child 12. Both tables need an entry when a text is added.
constexpr int32_t kPromoTextStyles[STORE_PROMO_TEXTS] = {8, 9, 7, 0, 0, 0, 0, 7, 0, 7, 0, 7};

// Draws a part of an art file stretched over rect. dims is the art's full size and texPos and
// texSize the part, all in texels; a negative texSize reads the art backwards.
void PromoArt(FrameId frameId, uint32_t art, const float rect[4], const float texPos[2],
              const float texSize[2], const float dims[2], uint32_t layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameContentAddArt(frameId, rect, path, dims, texPos, texSize, 0, 0, layer, nullptr);
}

// Pushed onto children 14 and 16: a thin mirrored strip of the line art
// across the frame, a quarter font height above and below it.
uint32_t StorePromoDividerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw && (draw->invalidLayers & 1)) {
            const float q = FrameGetDefaultFontHeight() / 4;
            const float* r = draw->frame;
            // Widens the frame's rect by a quarter font height at the bottom and at the top.
            const float rect[4] = {r[0], r[1] - q, r[2], r[3] + q};
            // Starting at texel 256 with a width of -256 runs from right to left, which mirrors
            // the strip.
            const float texPos[2] = {256, 0}, texSize[2] = {-256, 3}, dims[2] = {256, 4};
            PromoArt(hdr->frameId, STORE_PROMO_LINE_ART, rect, texPos, texSize, dims, 0);
        }
    }
    // Draw messages are passed on too, so the text class this one is pushed onto still gets to
    // draw its text.
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

// Returns 0 for a child outside the text range or a currency that is no slot, so the table is not
// read out of bounds. Child 7 in currency 2 is entry [2][2], text 75241; in currency 0 it is
// 75240.
uint32_t StorePromotionText(uint32_t child, uint32_t currency) {
    if (child < STORE_PROMO_CHILD_FIRST_TEXT ||
        child >= STORE_PROMO_CHILD_FIRST_TEXT + STORE_PROMO_TEXTS || currency >= STORE_CURRENCIES)
        return 0;
    return kPromoTexts[child - STORE_PROMO_CHILD_FIRST_TEXT][currency];
}

namespace IUi::Store {

// The promotion page: fixed art drawn by the page itself, with texts and pictures as children.
// OnFrameCreate picks the texts for the cart's currency, OnFrameLayout places them on a scale tied
// to the page's width and notes how far down the rows reach, and OnFrameCalcSize reports that
// height.
class CPromotionPage : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t /*p1*/) override {
        const CShopCart* cart = StartPageCart();
        // Falls back to slot 0 without a cart or with a value out of range, as it indexes
        // kPromoTexts directly. The texts are chosen here for the life of the page.
        const uint32_t currency =
            cart && cart->m_currency < STORE_CURRENCIES ? cart->m_currency : 0;
        if (const FrameId picture =
                FrameCreate(m_frameId, 0x300, STORE_PROMO_CHILD_PICTURE, CtlImgProc, 0, nullptr))
            SetArt(picture, STORE_PROMO_PICTURE_ART, STORE_PROMO_PICTURE);
        // Children 1 to 4 are the bullets of texts 8 to 11; the layout pairs 1 + row with 8 + row.
        for (uint32_t code = 1; code <= 4; ++code)
            if (const FrameId bullet = FrameCreate(m_frameId, 0x300, code, CtlImgProc, 0, nullptr))
                SetArt(bullet, STORE_PROMO_BULLET_ART, STORE_PROMO_BULLET);
        for (uint32_t i = 0; i < STORE_PROMO_TEXTS; ++i) {
            const uint32_t code = STORE_PROMO_CHILD_FIRST_TEXT + i;
            const uint32_t styles = (code == STORE_PROMO_CHILD_TITLE_LINK ? 0x24000
                                     : code <= 7                          ? 0x4000
                                                                          : 0) |
                                    0x300;
            const FrameId text =
                FrameCreate(m_frameId, styles, code, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(kPromoTexts[i][currency])),
                            code == STORE_PROMO_CHILD_TITLE_LINK ? u"PromoLink" : nullptr);
            if (!text)
                continue;
            FrameSetTextStyle(text, kPromoTextStyles[i]);
            CtlTextSetColor(text, 0xffffffff);
            CtlTextSetLayoutFlags(text, 16);
            if (code == STORE_PROMO_CHILD_TITLE_LINK) {
                // The link reacts to hovering and nothing else: its mouse flags are cleared and
                // the hover flag is added back. That leaves a press to the page, whose
                // OnFrameMouseDown tests the link's rect.
                FramePushClass(text, StoreHoverProc, 0);
                FrameSetMouseFlags(text, 0, ~0u);
                FrameSetMouseFlags(text, FRAME_MOUSE_HOVER, 0);
            } else if (code == 14 || code == 16) {
                FramePushClass(text, StorePromoDividerProc, 0);
            }
        }
        FramePushClass(m_frameId, StorePanelProc, 0);
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT, 0);
    }

    // Every left press clicks; one on the title link goes back.
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        StorePlayClickSound();
        const FrameId link = FrameGetChild(m_frameId, STORE_PROMO_CHILD_TITLE_LINK);
        if (!link)
            return;
        // client and clip are filled by both calls and not used; the frame rects of page and link
        // are what counts.
        float page[4], client[4], clip[4], rect[4];
        FrameGetRects(m_frameId, page, client, clip);
        FrameGetRects(link, rect, client, clip);
        // The mouse position is relative to the page, while FrameGetRects gives both rects in one
        // common space, so the page's origin is added: the mouse at (30, 20) on a page at (100,
        // 50) is at (130, 70). The right and upper edges do not belong to the link.
        const float x = page[0] + mouse->x, y = page[1] + mouse->y;
        if (x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3])
            FrameNotifyParent(m_frameId, STORE_NOTIFY_CLICK, 0, 0);
    }

    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Bit value 2 stands for layer 1, the layer the three pictures below are added to.
        if (!draw || !(draw->invalidLayers & 2))
            return;
        // Inset 5 left and bottom, 10 at the top (y grows upward).
        const float* r = draw->frame;
        const float left = r[0] + 5, right = r[2], bottom = r[1] + 5, top = r[3] - 10;
        const float width = std::max(right - left, 1.0f);
        // Both heights follow the width so the art keeps its proportions: a width of 1024 gives
        // 256 and 24, a width of 512 gives 128 and 12. OnFrameLayout starts the body by the same
        // numbers.
        const float bannerHeight = width * 256 / 1024, stripHeight = width * 24 / 1024;
        const float banner[4] = {left, top - bannerHeight, right, top};
        const float strip[4] = {left, top - bannerHeight - stripHeight, right, top - bannerHeight};
        const float picture[4] = {left, bottom, right, strip[1]};
        const float origin[2] = {0, 0};
        const float bannerTex[2] = {1024, 256}, stripTex[2] = {32, 24}, pictureTex[2] = {256, 256};
        const float arrowDims[2] = {32, 32};
        PromoArt(m_frameId, STORE_PROMO_BANNER_ART, banner, origin, bannerTex, bannerTex, 1);
        PromoArt(m_frameId, STORE_ARROW_ART, strip, origin, stripTex, arrowDims, 1);
        // On a short page the strip can reach down to the bottom inset or past it. No room is left
        // for the background then, and its rect would be upside down.
        if (picture[3] > picture[1])
            PromoArt(m_frameId, STORE_PROMO_BACK_ART, picture, origin, pictureTex, pictureTex, 1);
    }

    // s scales positions given for a banner 1024 wide. On a page 768 wide s is 0.75, so child 6
    // stands at x 21, 112.5 below the top, with a width of 273. Below the banner the spacing goes
    // by half a font height instead.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float width = layout->clientWidth, height = layout->clientHeight;
        const float s = width / 1024, h = FrameGetDefaultFontHeight() / 2;
        // Place needs the page height to turn top into the upward y, so it is stored before the
        // first child is placed.
        m_height = height;
        const float available[2] = {width, height};
        // Clears size first, so that a missing child takes no height. The width is held at 1 or
        // more, because on a narrow page the body width can come out negative.
        auto measure = [&](uint32_t code, float w, float size[2]) {
            size[0] = size[1] = 0;
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                const float within[2] = {std::max(w, 1.0f), available[1]};
                FrameCalcSize(child, within, size);
            }
        };
        float size[2];
        measure(6, 364 * s, size);
        Place(6, 28 * s, 150 * s, 364 * s, size[1]);
        measure(7, 319 * s, size);
        Place(7, 675 * s, 40 * s, 319 * s, size[1]);
        // The link has a fixed box rather than a measured one, and this box is also the area in
        // which OnFrameMouseDown takes a press as going back.
        Place(STORE_PROMO_CHILD_TITLE_LINK, 720 * s, 179 * s, 220 * s, 34 * s);
        // The body under the banner and its strip.
        const float bodyTop = 256 * s + 24 * s + 2 * h;
        // The width left beside the picture: a margin at the left edge, one between body and
        // picture and one at the right edge.
        const float bodyWidth = width - 2 * h - STORE_PROMO_PICTURE - h;
        Place(STORE_PROMO_CHILD_PICTURE, width - h - STORE_PROMO_PICTURE, bodyTop,
              STORE_PROMO_PICTURE, STORE_PROMO_PICTURE);
        measure(12, bodyWidth, size);
        Place(12, h, bodyTop, bodyWidth, size[1]);
        float y = bodyTop + size[1] + h;
        const float textX = h + STORE_PROMO_BULLET + h;
        // The taller of text and bullet sets the row's height. With a bullet of 32, a text of 20
        // and h at 8, the next row starts 40 further down; a text of 50 would make it 58.
        for (uint32_t row = 0; row < 4; ++row) {
            float text[2];
            measure(8 + row, bodyWidth - STORE_PROMO_BULLET - h, text);
            const float rowHeight = std::max(text[1], STORE_PROMO_BULLET);
            Place(1 + row, h, y, STORE_PROMO_BULLET, STORE_PROMO_BULLET);
            Place(8 + row, textX, y, bodyWidth - STORE_PROMO_BULLET - h, text[1]);
            y += rowHeight + h;
        }
        for (uint32_t code : {13u, 14u}) {
            measure(code, bodyWidth, size);
            Place(code, h, y, bodyWidth, size[1]);
            y += size[1] + h;
        }
        // Kept for OnFrameCalcSize. It covers the rows that flow downwards from the banner, not
        // the two texts below, which are tied to the bottom edge.
        m_rowsBottom = y;
        // Child 16 is measured first because child 15 stands on top of it. On a page 700 high with
        // h at 8, a bottom line of 20 starts at 672 and a text of 30 above it at 634.
        float bottomLine[2];
        measure(16, width - 2 * h, bottomLine);
        Place(16, h, height - h - bottomLine[1], width - 2 * h, bottomLine[1]);
        measure(15, bodyWidth, size);
        Place(15, h, height - h - bottomLine[1] - h - size[1], bodyWidth, size[1]);
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        // The row position comes from the last layout and is 0 before the first one. Until then
        // the banner and its strip decide: 280 for a width of 1024.
        calc->outSize[1] = std::max(m_rowsBottom, calc->availableWidth * (256 + 24) / 1024);
    }

private:
    void SetArt(FrameId image, uint32_t art, float natural) const {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(art, path);
        // Without a material the image stays empty, but it still gets its size below, so its place
        // in the layout is kept.
        if (HGrMaterial material = StoreCreateArtMaterial(path, false)) {
            const float naturalSize[2] = {natural, natural};
            const float texSize[2] = {1, 1}, texOrigin[2] = {0, 0};
            CtlImgSetImage(image, material, naturalSize, texSize, texOrigin);
            // The material made above belongs to this function, so its handle is closed once the
            // image has been set; otherwise one would be left open for each picture and bullet.
            HandleClose(HandleFrom(material));
        }
        const float size[2] = {natural, natural};
        FrameSetSize(image, size);
    }
    // By the top left corner, top measured down from the page's top.
    void Place(uint32_t code, float x, float top, float width, float height) const {
        // Depends on m_height, so it is of use only once OnFrameLayout has stored the present
        // height. The limited height enters the offset too, which keeps the top edge in place.
        if (const FrameId child = FrameGetChild(m_frameId, code)) {
            const float size[2] = {std::max(width, 1.0f), std::max(height, 1.0f)};
            const float offset[2] = {x, m_height - top - size[1]};
            FrameSetRect(child, offset, size);
        }
    }

    // The client height of the layout in progress, used by Place.
    float m_height = 0;
    // How far below the page's top the rows ended in the last layout, including the gap after
    // them.
    float m_rowsBottom = 0;
};

}  // namespace IUi::Store

uint32_t StorePromotionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CPromotionPage>(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Item page

namespace IUi::Store {

// The page with the category's list, the item details and the card's price and add button. Two
// views take turns showing details: ShowItem swaps them, OnFramePrepare slides them by their
// springs. UpdateCard broadcasts the item, and that message comes back to this page, where
// ShowItem ends the round because m_item already matches.
class CItemPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CItemPage>(*hdr);
        switch (hdr->msgId) {
            // Forgets the category and slides the list out, then broadcasts the reset even if no
            // category was set. Item and view stay as they are. Because the category is forgotten,
            // choosing the same one again takes effect in SelectCategory.
            case STORE_PAGE_MSG_RESET:
                if (self->m_category != STORE_ITEM_PAGE_NO_CATEGORY) {
                    self->m_category = STORE_ITEM_PAGE_NO_CATEGORY;
                    self->m_list.target = 0;
                }
                FrameBroadcastMsg(STORE_MSG_PAGE_RESET, 0, 0);
                return true;
            case STORE_MSG_CATEGORY_CHANGED:
                self->SelectCategory(int32_t(p1));
                return true;
            // The cast turns the sender's (uintptr_t)-1 into -1, which ShowItem takes as no item.
            case STORE_MSG_ITEM_SHOW_DETAILS:
                self->ShowItem(int32_t(p1));
                return true;
            // Copies the state as it is, with the list's position and target apart, so a caller
            // can tell a list still sliding from one at rest. A null p2 is ignored.
            case STORE_ITEM_PAGE_MSG_GET_STATE:
                if (auto* state = reinterpret_cast<StoreItemPageState*>(p2)) {
                    state->category = self->m_category;
                    state->item = self->m_item;
                    state->view = self->m_view;
                    state->list = self->m_list.current;
                    state->listTarget = self->m_list.target;
                }
                return true;
            default:
                return false;
        }
    }

    void OnFrameCreate(uintptr_t p1) override {
        const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        if (const FrameId list = FrameCreate(m_frameId, 0x300, STORE_ITEM_PAGE_CHILD_LIST,
                                             StoreCategoryListProc, param, nullptr))
            FramePushClass(list, StorePanelProc, 0);
        // Two like views, both transparent at first, so that the outgoing item can slide away
        // while the next one comes in. ShowItem fades in the one it selects.
        for (uint32_t code : {STORE_ITEM_PAGE_CHILD_VIEW1, STORE_ITEM_PAGE_CHILD_VIEW2}) {
            const FrameId view = FrameCreate(m_frameId, 0x20300, code, UiCtlViewProc, 0, nullptr);
            if (!view)
                continue;
            CtlViewSetPage(view, CtlViewChild{0x300, StoreDetailsProc, param});
            FramePushClass(view, StorePanelProc, 0);
            FrameFadeOpacity(view, 0, 0, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        }
        if (const FrameId status = FrameCreate(
                m_frameId, 0x301, STORE_ITEM_PAGE_CHILD_STATUS, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(STORE_TEXT_ITEM_PAGE_STATUS)), nullptr)) {
            FrameSetTextStyle(status, 7);
            CtlTextSetColor(status, STORE_ITEM_PAGE_STATUS_COLOR);
        }
        // Carries nothing but the currency; the amounts stay 0 until UpdateCard sends the price of
        // a real item.
        StorePrice price{};
        if (const CShopCart* cart = PageCart())
            price.currency = cart->m_currency;
        if (const FrameId amount =
                FrameCreate(m_frameId, 0x300, STORE_ITEM_PAGE_CHILD_PRICE, StorePriceTextProc,
                            reinterpret_cast<uintptr_t>(&price), nullptr))
            FrameSetTextStyle(amount, 7);
        if (const FrameId add = FrameCreate(m_frameId, 0x40302, STORE_ITEM_PAGE_CHILD_ADD,
                                            UiCtlBtnProc, 0, nullptr)) {
            TextBuffer caption;
            FrameSendMsg(
                add, CTLBTN_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, STORE_TEXT_ITEM_PAGE_ADD)),
                0);
        }
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        FrameRegisterMsg(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
        FrameRegisterMsg(m_frameId, STORE_MSG_CATEGORY_CHANGED);
        // The store root answers this query only while a category is shown. Setting the value
        // beforehand makes the unanswered case end as no category, which keeps the list closed.
        uint32_t category = STORE_ITEM_PAGE_NO_CATEGORY;
        FrameBroadcastMsg(STORE_MSG_GET_CATEGORY, 0, reinterpret_cast<uintptr_t>(&category));
        SelectCategory(int32_t(category));
        // SelectCategory updates the card when it finds an item to show. In the other cases this
        // call is what hides the price, the button and the status line.
        UpdateCard();
    }

    // Puts the shown item into the cart on a click of the add button. The range test on m_item
    // comes before its use as an index, and the cart's status is asked again at the click instead
    // of trusting the button's enabled state.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != STORE_ITEM_PAGE_CHILD_ADD ||
            notify->notifyId != CTLBTN_NOTIFY_CLICKED || m_item < 0 ||
            uint32_t(m_item) >= STORE_ITEMS)
            return;
        CShopCart* cart = PageCart();
        if (!cart || cart->GetStatus(uint32_t(m_item)) != STORE_CART_STATUS_ADDABLE)
            return;
        // The flight is set up from the view's and the cart button's positions before the entry is
        // added, as adding it sets off cart broadcasts.
        Fly(ConstStoreGetData(uint32_t(m_item))->fileIds[0]);
        cart->Add(uint32_t(m_item));
        // The status is different after the addition, so the button, price and status line are
        // worked out afresh for the same item.
        UpdateButton();
        StorePlayClickSound();
    }

    // Advances the three springs by the elapsed time and places the children from their positions.
    // It runs for each prepare message, so a change of the page's size or of a child's visibility
    // shows up without a layout message.
    void OnFramePrepare(uintptr_t p1) override {
        const float elapsed = p1 ? *reinterpret_cast<const float*>(p1) : 0;
        m_list.Update(elapsed);
        m_slide1.Update(elapsed);
        m_slide2.Update(elapsed);
        float frame[4];
        float client[4];
        float clip[4];
        FrameGetRects(m_frameId, frame, client, clip);
        const float width = client[2] - client[0];
        const float height = client[3] - client[1];
        const float h = FrameGetDefaultFontHeight() / 2;
        // At 0 the list stands at x -340 and, being 290 wide, ends at -50, out of sight. At 1 it
        // stands at -10 and ends at 280, clear of the details at 315.
        Place(STORE_ITEM_PAGE_CHILD_LIST, m_list.current * 330 - 340, 66, 290, height - 66);
        const float viewWidth = std::max(width - 340, 1.0f);
        const float viewHeight = std::max(height - 185, 1.0f);
        const float viewTop = height - 25;
        // A slide of 1 puts the view at 315 and a slide of 0 a whole page width further right. On
        // a page 1000 wide the view is 660 wide and reaches from 315 to 975, or waits at 1315.
        Place(STORE_ITEM_PAGE_CHILD_VIEW1, (1 - m_slide1.current) * width + 315,
              viewTop - viewHeight, viewWidth, viewHeight);
        Place(STORE_ITEM_PAGE_CHILD_VIEW2, (1 - m_slide2.current) * width + 315,
              viewTop - viewHeight, viewWidth, viewHeight);
        // The card's line below the current view, right-aligned: the add
        // button, the price left of it and the status line left of that.
        const float lineTop = viewTop - viewHeight - h;
        // right moves left past each child that is shown, so a hidden price or status line leaves
        // no gap.
        float right = width - 25;
        for (uint32_t code : {STORE_ITEM_PAGE_CHILD_ADD, STORE_ITEM_PAGE_CHILD_PRICE,
                              STORE_ITEM_PAGE_CHILD_STATUS}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child || !FrameIsShown(child))
                continue;
            const float available[2] = {std::max(right - 315, 1.0f), STORE_NAV_TAB_HEIGHT};
            float size[2] = {0, 0};
            FrameCalcSize(child, available, size);
            size[0] = std::min(std::max(size[0], 1.0f), available[0]);
            size[1] = std::max(size[1], 1.0f);
            // The button is first in the loop, so its height is known before the others are
            // centred on it. With a button 32 high and a price 20 high, the button's y is lineTop
            // - 32 and the price's lineTop - 26. While the button is hidden its last height is
            // used.
            const float line = code == STORE_ITEM_PAGE_CHILD_ADD ? size[1] : m_buttonHeight;
            if (code == STORE_ITEM_PAGE_CHILD_ADD)
                m_buttonHeight = size[1];
            Place(code, right - size[0], lineTop - line / 2 - size[1] / 2, size[0], size[1]);
            right -= size[0] + h;
        }
    }

private:
    static CShopCart* PageCart() {
        CShopCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
        return cart;
    }

    // Takes y as the bottom edge, measured upwards, unlike Place of the promotion page, which
    // takes the distance from the top.
    void Place(uint32_t code, float x, float y, float width, float height) {
        if (const FrameId child = FrameGetChild(m_frameId, code)) {
            const float offset[2] = {x, y};
            const float size[2] = {std::max(width, 1.0f), std::max(height, 1.0f)};
            FrameSetRect(child, offset, size);
        }
    }

    uint32_t CurrentView() const {
        return m_view;
    }

    // Opens the list for category 0 or 1 and shows the first item of its preference order that is
    // offered. An unchanged category returns at once, so a repeated message does not replace the
    // item the player has picked.
    void SelectCategory(int32_t category) {
        if (category == m_category)
            return;
        m_category = category;
        // Any other value means no category: the list slides out, and the item shown stays.
        if (category != 0 && category != 1) {
            m_list.target = 0;
            return;
        }
        const CShopCart* cart = PageCart();
        const uint32_t* order = category == 0 ? kFeatured0 : kFeatured1;
        const uint32_t count =
            category == 0 ? uint32_t(std::size(kFeatured0)) : uint32_t(std::size(kFeatured1));
        // Takes the first match, so for category 1 item 91 is tried before 92. Without a cart the
        // loop does not run, and as when nothing is offered the list ends up closed.
        for (uint32_t i = 0; cart && i < count; ++i) {
            if (cart->IsOffered(order[i])) {
                m_list.target = 1;
                ShowItem(int32_t(order[i]));
                return;
            }
        }
        m_list.target = 0;
    }

    void ShowItem(int32_t item) {
        // Stops the round started by UpdateCard, whose broadcast arrives here again with the same
        // item. Without it the views would swap without end.
        if (item == m_item)
            return;
        if (item != -1 && (item < 0 || uint32_t(item) >= STORE_ITEMS))
            return;
        // Has to be stored before UpdateCard is called below, both because the card is built from
        // it and because the returning broadcast is compared with it.
        m_item = item;
        const uint32_t old = m_view;
        // m_view starts at the second view, so the first item goes into the first view, the next
        // into the second, and so on in turn. The old view slides out and fades while the new one
        // comes in.
        m_view = old == STORE_ITEM_PAGE_CHILD_VIEW1 ? STORE_ITEM_PAGE_CHILD_VIEW2
                                                    : STORE_ITEM_PAGE_CHILD_VIEW1;
        Slide(old).target = 0;
        Slide(m_view).target = 1;
        if (const FrameId view = FrameGetChild(m_frameId, old))
            FrameFadeOpacity(view, 1, 0, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        if (const FrameId view = FrameGetChild(m_frameId, m_view))
            FrameFadeOpacity(view, 0, 1, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        UpdateCard();
    }

    CSmoothDamp& Slide(uint32_t view) {
        return view == STORE_ITEM_PAGE_CHILD_VIEW1 ? m_slide1 : m_slide2;
    }

    // Brings price, button, status line and details in line with m_item. Without an item the three
    // card children are hidden and nothing is broadcast.
    void UpdateCard() {
        const FrameId price = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_PRICE);
        const FrameId add = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_ADD);
        const FrameId status = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_STATUS);
        if (m_item < 0) {
            for (FrameId child : {price, add, status})
                if (child)
                    FrameShow(child, false);
            return;
        }
        if (add)
            FrameShow(add, true);
        // Decides whether price and status line are visible; the code below fills in the price
        // regardless.
        UpdateButton();
        const uint32_t item = uint32_t(m_item);
        const CShopCart* cart = PageCart();
        StorePrice shown{};
        StoreGetPrices(item, shown.amount);
        shown.currency = cart ? cart->m_currency : 0;
        // Currency 0 takes its amount from slot 1, the same rule the start page's price list uses.
        const uint32_t slot = shown.currency ? shown.currency : 1;
        if (cart && cart->IsOnSale(item, false)) {
            // An ordinary item on sale keeps its amount and gets the regular price worked out from
            // it. The half price item needs the second sale test as well, and without it shows no
            // comparison from here.
            if (item != STORE_ITEM_PAGE_HALF_PRICE_ITEM) {
                shown.compareAmount = cart->GetRegularPrice(shown.amount[slot]);
            } else if (cart->IsOnSale(item, true)) {
                // The amount is saved as the comparison before StoreGetHalfPrices overwrites the
                // whole array; the other way round the half price would be compared with itself.
                shown.compareAmount = shown.amount[slot];
                StoreGetHalfPrices(item, shown.amount);
            }
        }
        // A fallback for currency 0 when no sale has set a comparison: an amount in slot 3 above
        // that in slot 1 is used. With 8 in slot 1 and 10 in slot 3 the comparison is 10; with 0
        // or 8 in slot 3 there is none.
        if (shown.compareAmount <= 0 && shown.currency == 0 && shown.amount[3] != 0 &&
            shown.amount[3] > shown.amount[1])
            shown.compareAmount = shown.amount[3];
        if (price)
            FrameSendMsg(price, STORE_PRICE_MSG_SET, reinterpret_cast<uintptr_t>(&shown), 0);
        // Addresses the view chosen by ShowItem, so m_view must already be switched; the outgoing
        // view keeps its old details while it slides away.
        if (const FrameId view = FrameGetChild(m_frameId, m_view))
            if (const FrameId details = CtlViewGetPage(view))
                FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, item, 0);
        // Tells the other store frames about the item, which matters when SelectCategory chose it
        // here and no tile was pressed.
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, item, 0);
    }

    void UpdateButton() {
        const FrameId price = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_PRICE);
        const FrameId add = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_ADD);
        const FrameId status = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_STATUS);
        const CShopCart* cart = PageCart();
        if (m_item < 0 || !cart)
            return;
        const uint32_t item = uint32_t(m_item);
        // Three outcomes: an addable item has the button enabled and its price shown; an item
        // already in the cart has the button disabled and neither text; any other item has the
        // button disabled and the status line shown. FindEntry gives unsigned(-1) for an item not
        // in the cart.
        const bool addable = cart->GetStatus(item) == STORE_CART_STATUS_ADDABLE;
        if (add)
            FrameEnable(add, addable);
        if (price)
            FrameShow(price, addable);
        // Nothing to explain while the item can be added or is in the cart.
        if (status)
            FrameShow(status, !addable && cart->FindEntry(item) == unsigned(-1));
    }

    // Starts a picture flying from the current view to the cart button. Without the view there is
    // no starting point and nothing is created.
    void Fly(uint32_t fileId) {
        const FrameId view = FrameGetChild(m_frameId, m_view);
        if (!view)
            return;
        float start[2] = {0, 0};
        float startSize[2] = {0, 0};
        FrameGetPlacement(view, start, startSize, nullptr, nullptr);
        // The parent is handed this array with the notification and can fill in the button's rect.
        // It is zeroed first, so an unanswered request leads to the origin with size 0 instead of
        // to random values.
        float button[4] = {0, 0, 0, 0};
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CLICK, 0, reinterpret_cast<uintptr_t>(button));
        // A flight still under way from an earlier click is removed, as the new one takes its
        // child code.
        if (const FrameId old = FrameGetChild(m_frameId, STORE_ITEM_PAGE_CHILD_FLY))
            FrameDestroy(old);
        StoreFlyPicture fly{};
        fly.fileId = fileId;
        fly.startX = start[0];
        fly.startY = start[1];
        fly.startWidth = startSize[0];
        fly.startHeight = startSize[1];
        // The flight ends at the middle of the button's lower edge, at the button's height: a rect
        // of {400, 20, 460, 60} gives the point (430, 20) and a size of 40.
        fly.endX = (button[0] + button[2]) / 2;
        fly.endY = button[1];
        fly.endSize = button[3] - button[1];
        if (const FrameId picture =
                FrameCreate(m_frameId, 0x20, STORE_ITEM_PAGE_CHILD_FLY, StoreFlyPictureProc,
                            reinterpret_cast<uintptr_t>(&fly), nullptr))
            FrameSetLayer(picture, 3);
    }

    // Item indexes of category 0 in the order in which SelectCategory looks for one to show first;
    // they do not set the order of the list. Items that are not offered are passed over.
    static constexpr uint32_t kFeatured0[] = {17, 67, 14, 66, 7, 8, 9, 10, 11, 12, 65, 31, 32,
                                              33, 34, 35, 36, 0, 1, 2, 3,  4,  5,  68, 64};
    // The same preference order for category 1.
    static constexpr uint32_t kFeatured1[] = {
        91, 92, 93, 88, 89, 90, 84, 87, 85, 81, 86, 82, 83, 77, 75, 76, 80, 78, 79, 74, 72,
        73, 71, 69, 70, 61, 62, 58, 59, 60, 63, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};

    // The view showing the present item. Starting with the second makes ShowItem put the first
    // item into the first view.
    uint32_t m_view = STORE_ITEM_PAGE_CHILD_VIEW2;
    // The category last selected. The starting value -1 matches neither category, so the first
    // real selection takes effect.
    int32_t m_category = -1;
    // Position of the first view: 0 beyond the right edge, 1 in place. m_slide2 does the same for
    // the second view, and ShowItem gives the two opposite targets.
    CSmoothDamp m_slide1{STORE_FADE_SECONDS, 0, 0, 0};
    CSmoothDamp m_slide2{STORE_FADE_SECONDS, 0, 0, 0};
    // The item shown, or -1 for none. ShowItem is the one place that changes it, and it lets in no
    // other negative value and nothing from STORE_ITEMS up.
    int32_t m_item = -1;
    // Position of the category list: 0 out at the left, 1 in place.
    CSmoothDamp m_list{STORE_ITEM_PAGE_LIST_SECONDS, 0, 0, 0};
    // The add button's last measured height, on which price and status line are centred. It starts
    // at the tab height so that they have a line before the button is first measured.
    float m_buttonHeight = STORE_NAV_TAB_HEIGHT;
};

}  // namespace IUi::Store

uint32_t StoreItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CItemPage>(hdr, p1, p2);
}
