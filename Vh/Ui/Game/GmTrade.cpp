// The player trade dialog (see GmTrade.h).
#include "Vh/Ui/Game/GmTrade.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmGoldEdit.h"
#include "Vh/Ui/Game/GmTradeCart.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The trade client's messages form one contiguous range. OnFrameCreate registers the dialog for
// it, and OnOwnMessage tests against the same bounds, so a message added outside them would be
// neither received nor handled.
constexpr uint32_t TRADE_UI_FIRST = FRAME_MSG_GAME + TRADE_UI_SESSION_OVER;
constexpr uint32_t TRADE_UI_LAST = FRAME_MSG_GAME + TRADE_UI_DONE;
// This message falls inside the range but is neither registered nor handled here, so both the
// registration loop and the range test must leave it out.
constexpr uint32_t TRADE_UI_SKIPPED = FRAME_MSG_GAME + TRADE_UI_OPENED;  // the game view's

constexpr uint32_t TRADE_QUEUE_STEP = 64;
// A queue entry with this value marks a lowered gold amount instead of an item id. It needs no
// removal request, because a new amount goes out with the next submit.
constexpr uint32_t TRADE_QUEUE_GOLD = 0;

constexpr uint32_t TRADE_BTN_STYLES = 0x40300;
constexpr uint32_t TRADE_TEXT_STYLES = 0x20300;
constexpr uint32_t TRADE_STATUS_STYLES = 0x24300;
constexpr uint32_t TRADE_GOLD_STYLES = 0x80300;
constexpr uint32_t TRADE_GOLD_EDIT_STYLES = 0x4300;
constexpr uint32_t TRADE_CART_PARTNER_STYLES = 0x1300;
constexpr uint32_t TRADE_CART_PLAYER_STYLES = 0x300;
constexpr uint32_t TRADE_WARNING_STYLES = 0x294030;
constexpr uint32_t TRADE_WARN_COLOR = 0xfffc423b;
constexpr uint32_t TRADE_WARN_LAYOUT_FLAGS = 8;
constexpr int32_t TRADE_WARN_LAYER = 1;

// Item name flags: the plain name, and the name with a count.
constexpr uint32_t TRADE_NAME_PLAIN = 1;
constexpr uint32_t TRADE_NAME_COUNTED = 0x403;

constexpr uint32_t PLACE_PROMPT =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;  // 0x130
// Buttons are placed from the right. Each takes its width from the free rectangle, so the next one
// lands to its left. The last button of a row also takes the height, which ends the row.
constexpr uint32_t PLACE_BUTTON =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;            // 0x98
constexpr uint32_t PLACE_LAST_BUTTON = PLACE_BUTTON | FRAME_MARGINS_TAKE_HEIGHT;   // 0x198
constexpr uint32_t PLACE_TOP_LEFT = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;        // 0x14
constexpr uint32_t PLACE_TOP_RIGHT = FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;      // 0x18
constexpr uint32_t PLACE_ROW_RIGHT = PLACE_TOP_RIGHT | FRAME_MARGINS_TAKE_HEIGHT;  // 0x118
constexpr uint32_t PLACE_ROW_LEFT = PLACE_TOP_LEFT | FRAME_MARGINS_TAKE_HEIGHT;    // 0x114
constexpr float BUTTON_MIN_WIDTH = 100.0f;
constexpr float GOLD_ROW_MIN_HEIGHT = 14.0f;

// The mask says which of the two sizes counts as an input. Everything else starts at zero,
// including the output sizes that a placement fills in.
FrameMarginsParams Params(uint32_t mask, float width, float height) {
    FrameMarginsParams params{};
    params.inputMask = mask;
    params.width = width;
    params.height = height;
    return params;
}

void PlayInterfaceSound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

void ChatLine(const char16_t* coded) {
    CommCliShowCodedText(TRADE_CHAT_CHANNEL, coded);
}

// One item's name added to a list of names, or nothing for an item the item
// client does not know (the server named it; logged).
bool AppendItemName(TextBuffer* list, const TradeItem& item, uint32_t separator, bool counted) {
    // The id is checked before any other lookup, and an unknown item leaves the list untouched.
    if (!ItemCliValidate(item.itemId)) {
        LogMsg(LOG_ERROR, "Trade: item %u of an offer is unknown; left out", item.itemId);
        return false;
    }
    const ItemData* data = ItemCliGetData(item.itemId);
    // A count is shown when the caller wants one and the item's data has the stack flag. A single
    // unstacked item, or missing data, gives the plain name.
    const bool stack = counted && data && (data->flags & TRADE_ITEM_FLAG_STACK);
    const char16_t* name = stack ? ItemCliGetName(item.itemId, TRADE_NAME_COUNTED, item.quantity)
                                 : ItemCliGetName(item.itemId, TRADE_NAME_PLAIN, 0);
    if (!name)
        return false;
    // The name has already been found at this point, so a failed lookup leaves no stray separator.
    // An empty list gets none either, so the list never starts with one.
    if (list->Count())
        TextAppendIdBuf(list, separator);
    TextConcatBuf(list, name);
    return true;
}

// The summary of one side's offer: its items, then its gold. Empty when the
// offer held neither.
void SummaryList(TextBuffer* list, uint32_t gold, unsigned count, const TradeItem* items) {
    // Entries are joined as item, separator, item, separator, gold. The list is left without a
    // terminator, so the caller must add a 0 before using it as coded text, and can test Count()
    // first to see whether the side offered anything.
    for (unsigned i = 0; i < count && items; ++i)
        AppendItemName(list, items[i], TRADE_TEXT_SUMMARY_SEPARATOR, true);
    if (!gold)
        return;
    if (list->Count())
        TextAppendIdBuf(list, TRADE_TEXT_SUMMARY_SEPARATOR);
    TextConcatBuf(list, ItemCliFormatGold(gold, 0));
}

// Runs one player trade from invitation or open panel to its end. An invited dialog shows a prompt
// until View builds the panel; otherwise the panel is built at once. The player's actions become
// requests to the trade client through Start, one at a time, with the controls locked; the
// client's DONE or REFUSED message comes back through OnUiMessage to Finish, which moves the state
// on, continues waiting removals and unlocks the controls. The partner's side arrives as messages
// that update flags and redraw. Each ending destroys the dialog, so nothing may touch the object
// afterwards.
class CGmTrade : public CUiCtlInstance {
public:
    // Returns true with *result set when the message was dealt with here, and false to leave it to
    // the shared instance handling.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameClose(uintptr_t p2) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void Inspect(GmTradeInspect* out) const;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // A missing child is skipped, so the same calls work whether the prompt or the panel exists
    // and after a failed creation.
    void Enable(uint32_t code, bool enable) const {
        if (const FrameId child = Child(code))
            FrameEnable(child, enable);
    }
    void Show(uint32_t code, bool show) const {
        FrameShowOptional(Child(code), show);
    }
    void SendTo(uint32_t code, uint32_t msg, uintptr_t p1, uintptr_t p2 = 0) const {
        if (const FrameId child = Child(code))
            FrameSendMsg(child, msg, p1, p2);
    }
    // New requests are held back while this is true. The answers DONE and REFUSED do not say which
    // request they belong to, so Finish relies on there being a single recorded transaction.
    bool Outstanding() const {
        return m_tradeTransaction != TRADE_TRANSACT_NONE || TradeCliIsRequestPending();
    }
    // Both sides must have an offer standing: the player's own is submitted but not yet accepted,
    // and the partner's has been shown.
    bool CanAccept() const {
        return m_tradeState == TRADE_STATE_OFFERED && (m_partnerFlags & TRADE_PARTNER_OFFERED);
    }

    // The partner's coded name; text 3 when the player table has none (the
    // partner may have left it).
    const char16_t* PartnerName() const;
    void CreatePrompt();
    void BuildPanel();
    void OpenPanel();
    void RefreshPartner();
    void RefreshStatus();
    void SetModifyText(uint32_t text);

    // The request is made while the arguments are evaluated, so it has already gone out, or been
    // refused, when Start runs. sent is the trade client's return value, 0 meaning refused.
    void Start(uint32_t transaction, int sent);
    void Finish(bool success);
    void ContinueQueue();
    void SetControls();
    void AcceptCheck();
    void Submit();

    void OnUiMessage(uint32_t msgId, uintptr_t p1);
    void EndCancelled();
    void EndCompleted();
    void EndCommon();

    // Used as the vertical gap between rows, so spacing follows the font: a font 16 high gives
    // gaps of 8.
    float Unit() const;  // half the font height
    bool Shown(uint32_t code) const;
    void Place(uint32_t code, uint32_t flags, float margins[4], FrameMarginsParams* params) const;

    // TRADE_PARTNER_OFFERED comes and goes with the partner's offer. TRADE_PARTNER_WITHDREW stays
    // set once the partner has taken an offer back, so every later offer in this dialog carries
    // the modified warning.
    uint32_t m_partnerFlags = 0;
    uint32_t m_partnerCount = 0;
    // Zero when the dialog was opened without a trade.
    uint32_t m_partner = 0;
    // Item ids the player took out of the cart, oldest first, waiting to be removed from the
    // offer. The head stays in place while its request runs and is deleted by Finish.
    // TRADE_QUEUE_GOLD may stand among them.
    TArray<uint32_t> m_revokeQueue{TRADE_QUEUE_STEP};
    // NONE while the invitation prompt is up, then EDIT, OFFERED after a submit and ACCEPTED after
    // an accept. Withdrawing leads back to EDIT. COMPLETING is set by the trade client's notice,
    // CLOSING by a successful cancel.
    uint32_t m_tradeState = TRADE_STATE_NONE;
    // The request whose answer is awaited, or TRADE_TRANSACT_NONE. Start sets it and Finish clears
    // it.
    uint32_t m_tradeTransaction = TRADE_TRANSACT_NONE;
    uint32_t m_modifyText = 0;
    // Set once the panel has been built. An invitation that ends before that sends the parent no
    // closed notice.
    bool m_panelOpened = false;
    // Holds the partner's name while EndCompleted writes its chat lines.
    TextBuffer m_name;
};

const char16_t* CGmTrade::PartnerName() const {
    const char16_t* name = CharCliPlayerGetCodedName(m_partner);
    if (name && name[0])
        return name;
    return TextEncodeId(TRADE_TEXT_UNNAMED);
}

void CGmTrade::OnFrameCreate(uintptr_t p1) {
    // p1 points to a slot that holds the create record's address. Either pointer may be null, and
    // both cases fall back to the empty record below.
    const auto* create =
        reinterpret_cast<const GmTradeCreate*>(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
    // The game view's toggle can open the row bare: an empty panel without
    // a partner, which a close request ends at once.
    static const GmTradeCreate s_tradeNone{0, 0};
    if (!create) {
        LOG_THROTTLED(LOG_ERROR, "Trade: the dialog opened without a trade");
        create = &s_tradeNone;
    }
    m_partner = create->partner;
    for (uint32_t msg = TRADE_UI_FIRST; msg <= TRADE_UI_LAST; ++msg)
        if (msg != TRADE_UI_SKIPPED)
            FrameRegisterMsg(m_frameId, msg);
    // An invited player first sees the prompt and stays in state NONE, so the partner's messages
    // are only noted in the members until View is pressed.
    if (create->invited) {
        m_tradeState = TRADE_STATE_NONE;
        CreatePrompt();
    } else {
        // The state must leave NONE before BuildPanel runs, because RefreshPartner asserts it.
        m_tradeState = TRADE_STATE_EDIT;
        if (m_partner)
            TradeCliSetPartnerName(CharCliPlayerGetPlainName(m_partner));
        BuildPanel();
    }
    FrameSetTitle(m_frameId, TextEncodeFormat(TRADE_TEXT_TITLE,
                                              {TextCoded(TEXT_PARAM_CODED1, PartnerName())}));
}

// Creates the three children that OpenPanel later destroys by code. A child added here must be
// added to that list too, or it would stay behind under the panel.
void CGmTrade::CreatePrompt() {
    if (const FrameId prompt = FrameCreate(m_frameId, TRADE_BTN_STYLES, TRADE_CHILD_TXT_PROMPT,
                                           CtlTextProc, 0, u"TxtPrompt"))
        CtlTextSetText(prompt, TextEncodeFormat(TRADE_TEXT_PROMPT,
                                                {TextCoded(TEXT_PARAM_CODED1, PartnerName())}));
    if (const FrameId view = FrameCreate(m_frameId, TRADE_BTN_STYLES, TRADE_CHILD_BTN_VIEW,
                                         UiCtlBtnProc, 0, u"BtnView"))
        CtlBtnSetText(view, TextEncodeId(TRADE_TEXT_VIEW));
    if (const FrameId decline = FrameCreate(m_frameId, TRADE_BTN_STYLES, TRADE_CHILD_BTN_DECLINE,
                                            UiCtlBtnProc, 0, u"BtnDecline"))
        CtlBtnSetText(decline, TextEncodeId(TRADE_TEXT_DECLINE));
}

void CGmTrade::SetModifyText(uint32_t text) {
    // The text id is stored even when the button is missing, so Inspect reports what the dialog
    // meant to show.
    m_modifyText = text;
    if (const FrameId modify = Child(TRADE_CHILD_BTN_MODIFY))
        CtlBtnSetText(modify, TextEncodeId(text));
}

// Both callers set state EDIT first. All children are created before the refresh at the end, which
// shows, hides and fills them by child code.
void CGmTrade::BuildPanel() {
    m_panelOpened = true;
    const FrameId self = m_frameId;
    FrameCreate(self, TRADE_BTN_STYLES, TRADE_CHILD_BTN_MODIFY, UiCtlBtnProc, 0, u"BtnModify");
    SetModifyText(TRADE_TEXT_MODIFY_EDIT);
    if (const FrameId cancel = FrameCreate(self, TRADE_BTN_STYLES, TRADE_CHILD_BTN_CANCEL,
                                           UiCtlBtnProc, 0, u"BtnCancel"))
        CtlBtnSetText(cancel, TextEncodeId(TRADE_TEXT_CANCEL));
    if (const FrameId accept = FrameCreate(self, TRADE_BTN_STYLES, TRADE_CHILD_BTN_ACCEPT,
                                           UiCtlBtnProc, 0, u"BtnAccept"))
        CtlBtnSetText(accept, TextEncodeId(TRADE_TEXT_ACCEPT));
    if (const FrameId offer = FrameCreate(self, TRADE_TEXT_STYLES, TRADE_CHILD_TXT_PARTNER_OFFER,
                                          CtlTextProc, 0, u"TxtPartnerOffer"))
        CtlTextSetText(offer, TextEncodeFormat(TRADE_TEXT_PARTNER_OFFER,
                                               {TextCoded(TEXT_PARAM_CODED1, PartnerName())}));
    FrameCreate(self, TRADE_GOLD_STYLES, TRADE_CHILD_GOLD_PARTNER, GmGoldProc, 0, u"GoldPartner");
    // The text set here, with a count of 0, is a starting value. RefreshStatus replaces it with
    // the real count when the partner has no offer standing.
    if (const FrameId status =
            FrameCreate(self, TRADE_STATUS_STYLES, TRADE_CHILD_TXT_PARTNER_MODIFYING, CtlTextProc,
                        0, u"TxtPartnerModifying")) {
        FramePushClass(status, UiCtlTipProc, 0);
        CtlTextSetText(status, TextEncodeFormat(TRADE_TEXT_PARTNER_MODIFYING,
                                                {TextCoded(TEXT_PARAM_CODED1, PartnerName()),
                                                 TextNum(TEXT_PARAM_NUM1, 0)}));
    }
    if (const FrameId warn = FrameCreate(self, TRADE_STATUS_STYLES, TRADE_CHILD_TXT_WARN_MODIFIED,
                                         UiCtlTextShyProc, 0, u"TxtWarnModified")) {
        FramePushClass(warn, UiCtlTipProc, 0);
        CtlTextSetText(warn, TextEncodeId(TRADE_TEXT_WARN_MODIFIED));
        CtlTextSetColor(warn, TRADE_WARN_COLOR);
        CtlTextSetLayoutFlags(warn, TRADE_WARN_LAYOUT_FLAGS);
        FrameSetLayer(warn, TRADE_WARN_LAYER);
        // It fades while the pointer is over the partner's cart below it.
        FrameSendMsg(warn, UI_CTL_TEXT_SHY_MSG_WATCH, TRADE_CHILD_CART_PARTNER, 0);
    }
    if (const FrameId mine = FrameCreate(self, TRADE_TEXT_STYLES, TRADE_CHILD_TXT_PLAYER_OFFER,
                                         CtlTextProc, 0, u"TxtPlayerOffer"))
        CtlTextSetText(mine, TextEncodeId(TRADE_TEXT_PLAYER_OFFER));
    FrameCreate(self, TRADE_GOLD_EDIT_STYLES, TRADE_CHILD_GOLD_EDIT_PLAYER, GmGoldEditProc, 0,
                u"GoldEditPlayer");
    FrameCreate(self, TRADE_CART_PARTNER_STYLES, TRADE_CHILD_CART_PARTNER, GmTradeCartProc, 0,
                u"CartPartner");
    FrameCreate(self, TRADE_CART_PLAYER_STYLES, TRADE_CHILD_CART_PLAYER, GmTradeCartProc, 0,
                u"CartPlayer");
    // The state is EDIT here, so CanAccept is false and the button starts disabled until the
    // player has submitted an offer.
    Enable(TRADE_CHILD_BTN_ACCEPT, CanAccept());
    // The partner may have made an offer while the prompt was still up. Its flag was kept, so the
    // refresh brings the new panel up to date.
    RefreshPartner();
    if (!(m_partnerFlags & TRADE_PARTNER_OFFERED))
        RefreshStatus();
}

void CGmTrade::OpenPanel() {
    // Turns the invitation into the panel. OnFrameNotify lets the View click through only in state
    // NONE, which keeps this assertion true.
    ASSERT_TEXT(m_tradeState == TRADE_STATE_NONE, "m_tradeState == TRADE_STATE_NONE");
    m_tradeState = TRADE_STATE_EDIT;
    // The prompt's children go before the panel is built, and any that could not be created are
    // skipped.
    for (const uint32_t code :
         {TRADE_CHILD_TXT_PROMPT, TRADE_CHILD_BTN_DECLINE, TRADE_CHILD_BTN_VIEW})
        if (const FrameId child = Child(code))
            FrameDestroy(child);
    BuildPanel();
    TradeCliSetPartnerName(CharCliPlayerGetPlainName(m_partner));
    FrameNotifyParent(m_frameId, TRADE_NOTIFY_VIEWED, 0, 0);
}

void CGmTrade::RefreshPartner() {
    ASSERT_TEXT(m_tradeState != TRADE_STATE_NONE, "m_tradeState != TRADE_STATE_NONE");
    // The status line and the partner's offer exclude each other: with an offer standing its
    // title, gold and cart are shown, otherwise just the line saying what the partner is doing.
    const bool shown = m_partnerFlags & TRADE_PARTNER_OFFERED;
    Show(TRADE_CHILD_TXT_PARTNER_MODIFYING, !shown);
    Show(TRADE_CHILD_TXT_PARTNER_OFFER, shown);
    Show(TRADE_CHILD_GOLD_PARTNER, shown);
    Show(TRADE_CHILD_CART_PARTNER, shown);
    // The warning needs both flags: an offer is standing now, and an earlier one was withdrawn. A
    // partner's first offer therefore shows no warning.
    Show(TRADE_CHILD_TXT_WARN_MODIFIED, shown && (m_partnerFlags & TRADE_PARTNER_WITHDREW));
    uint32_t gold = 0;
    unsigned count = 0;
    const TradeItem* items = nullptr;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    ASSERT_TEXT(!count || items, "partnerItems");
    SendTo(TRADE_CHILD_GOLD_PARTNER, GOLD_MSG_SET_AMOUNT, gold);
    // The cart is emptied before it is filled again. Without this, a second refresh would list the
    // same items twice.
    SendTo(TRADE_CHILD_CART_PARTNER, TRADE_CART_MSG_EMPTY, 0);
    for (unsigned i = 0; i < count; ++i) {
        // The cart refuses (and logs) what names no known item.
        const TradeCartItem item{items[i].itemId, items[i].quantity};
        // The record lives on the stack for this one pass of the loop, so its address is good only
        // during the message.
        SendTo(TRADE_CHILD_CART_PARTNER, TRADE_CART_MSG_ADD, reinterpret_cast<uintptr_t>(&item));
    }
}

void CGmTrade::RefreshStatus() {
    const FrameId status = Child(TRADE_CHILD_TXT_PARTNER_MODIFYING);
    ASSERT_TEXT(status, "statusFrame");
    // After a withdrawal the line keeps the withdrawn wording for the rest of the trade. Both
    // texts get the same name and count.
    const uint32_t text = (m_partnerFlags & TRADE_PARTNER_WITHDREW) ? TRADE_TEXT_PARTNER_WITHDREW
                                                                    : TRADE_TEXT_PARTNER_MODIFYING;
    CtlTextSetText(status, TextEncodeFormat(text, {TextCoded(TEXT_PARAM_CODED1, PartnerName()),
                                                   TextNum(TEXT_PARAM_NUM1, m_partnerCount)}));
}

// ---------------------------------------------------------------------------
// Transactions

void CGmTrade::Start(uint32_t transaction, int sent) {
    // One transaction at a time: a second Start would overwrite the record of the first, and its
    // answer would be credited to the wrong request.
    ASSERT_TEXT(m_tradeTransaction == TRADE_TRANSACT_NONE,
                "m_tradeTransaction == TRADE_TRANSACT_NONE");
    m_tradeTransaction = transaction;
    // Locks the controls of whichever face is up, the prompt or the panel. Finish unlocks them
    // through SetControls.
    if (m_tradeState == TRADE_STATE_NONE) {
        Enable(TRADE_CHILD_BTN_VIEW, false);
        Enable(TRADE_CHILD_BTN_DECLINE, false);
    } else {
        SendTo(TRADE_CHILD_CART_PLAYER, TRADE_CART_MSG_SET_DISABLED, 1);
        Enable(TRADE_CHILD_GOLD_EDIT_PLAYER, false);
        Enable(TRADE_CHILD_BTN_ACCEPT, false);
        Enable(TRADE_CHILD_BTN_CANCEL, false);
        Enable(TRADE_CHILD_BTN_MODIFY, false);
    }
    // The request is on its way. The controls stay locked until DONE or REFUSED reaches Finish.
    if (sent)
        return;
    // The trade client refused it for its own state (an item no longer in
    // the offer, a flag the server cleared): a failed transaction.
    LogMsg(LOG_ERROR, "Trade: request %u refused by the trade client in state %u", transaction,
           m_tradeState);
    if (transaction == TRADE_TRANSACT_RETRACT || transaction == TRADE_TRANSACT_UNACCEPT) {
        // The dialog's state lags the trade client's: take the client's, or
        // the queue would ask the same again.
        const uint32_t flags = TradeCliGetFlags();
        // For example, the dialog believes OFFERED but the client has neither flag set. The state
        // becomes EDIT, and the Finish below goes straight on to the waiting removals.
        const uint32_t state = (flags & TRADE_FLAG_ACCEPTED)    ? TRADE_STATE_ACCEPTED
                               : (flags & TRADE_FLAG_SUBMITTED) ? TRADE_STATE_OFFERED
                                                                : TRADE_STATE_EDIT;
        // The client agrees with the dialog and still refused, so another try would go the same
        // way. Dropping the queue stops Finish, ContinueQueue and Start from calling each other
        // without end.
        if (state == m_tradeState)
            m_revokeQueue.Trim(0);
        m_tradeState = state;
    }
    Finish(false);
}

void CGmTrade::Finish(bool success) {
    // An answer with no transaction recorded is ignored.
    if (m_tradeTransaction == TRADE_TRANSACT_NONE)
        return;
    switch (m_tradeTransaction) {
        // Success leads to CLOSING, which ends the dialog further down. On failure the state stays
        // as it was and the trade goes on.
        case TRADE_TRANSACT_CANCEL:
            if (success)
                m_tradeState = TRADE_STATE_CLOSING;
            break;
        case TRADE_TRANSACT_ACCEPT:
            if (success)
                m_tradeState = TRADE_STATE_ACCEPTED;
            break;
        // Taking back an accept leads straight to EDIT, just like taking back the offer, so the
        // next queued removal can be sent at once.
        case TRADE_TRANSACT_UNACCEPT:
        case TRADE_TRANSACT_RETRACT:
            if (success)
                m_tradeState = TRADE_STATE_EDIT;
            break;
        case TRADE_TRANSACT_SUBMIT:
            if (success)
                m_tradeState = TRADE_STATE_OFFERED;
            break;
        // The item is already in the cart when the request goes out. Success makes it stay, and a
        // refusal takes that last item out again.
        case TRADE_TRANSACT_ADD_ITEM:
            SendTo(TRADE_CHILD_CART_PLAYER,
                   success ? TRADE_CART_MSG_KEEP : TRADE_CART_MSG_REMOVE_LAST, 0);
            break;
        // The head leaves the queue after a refusal too. Each answer therefore shortens the queue,
        // and a removal that cannot be done is not asked for again.
        case TRADE_TRANSACT_REMOVE_ITEM:
            ASSERT_TEXT(m_revokeQueue.Count(), "m_revokeQueue.Count()");
            m_revokeQueue.Delete(0);
            break;
        default:
            break;
    }
    // This must be cleared before ContinueQueue, which starts nothing while a transaction is
    // recorded.
    m_tradeTransaction = TRADE_TRANSACT_NONE;
    // EndCancelled destroys the dialog, so the function has to return without touching a member.
    if (m_tradeState == TRADE_STATE_CLOSING) {
        EndCancelled();
        return;
    }
    // Sends the next queued step, if there is one. When the trade client refuses it on the spot,
    // Start calls Finish again from inside this call.
    ContinueQueue();
    // With removals still waiting, the controls stay locked between the steps. Taking A and B out
    // of a standing offer runs retract, remove A, remove B, and the controls come back after the
    // last answer.
    if (m_revokeQueue.Count())
        return;
    if (m_tradeTransaction == TRADE_TRANSACT_NONE)
        SetControls();
}

// Undoes the locking done by Start, according to the state the transaction ended in.
void CGmTrade::SetControls() {
    if (m_tradeState == TRADE_STATE_NONE) {
        Enable(TRADE_CHILD_BTN_VIEW, true);
        Enable(TRADE_CHILD_BTN_DECLINE, true);
        return;
    }
    // Cart and gold can be edited only in state EDIT. In any other state Modify must first take
    // the offer back.
    SendTo(TRADE_CHILD_CART_PLAYER, TRADE_CART_MSG_SET_DISABLED,
           m_tradeState != TRADE_STATE_EDIT ? 1 : 0);
    Enable(TRADE_CHILD_GOLD_EDIT_PLAYER, m_tradeState == TRADE_STATE_EDIT);
    Enable(TRADE_CHILD_BTN_CANCEL, true);
    Enable(TRADE_CHILD_BTN_MODIFY, true);
    switch (m_tradeState) {
        case TRADE_STATE_EDIT:
            SetModifyText(TRADE_TEXT_MODIFY_EDIT);
            break;
        case TRADE_STATE_OFFERED:
        case TRADE_STATE_ACCEPTED:
            SetModifyText(TRADE_TEXT_MODIFY_OFFERED);
            break;
        default:
            SetModifyText(TRADE_TEXT_MODIFY_NONE);
            break;
    }
    Enable(TRADE_CHILD_BTN_ACCEPT, CanAccept());
}

// Takes at most one step for the removal queue. Finish calls it after each answer, so the queue
// drains request by request.
void CGmTrade::ContinueQueue() {
    if (!m_revokeQueue.Count() || Outstanding())
        return;
    switch (m_tradeState) {
        // Items can be removed only from an offer that is being edited, so a standing offer is
        // withdrawn first. The queue is left as it is for the next call.
        case TRADE_STATE_OFFERED:
            Start(TRADE_TRANSACT_RETRACT, TradeCliWithdrawOffer());
            break;
        case TRADE_STATE_ACCEPTED:
            Start(TRADE_TRANSACT_UNACCEPT, TradeCliWithdrawAccept());
            break;
        case TRADE_STATE_EDIT:
            // Being back in EDIT already settles a gold change. With the queue [gold, A] in state
            // OFFERED, the first call retracts; the next drops the gold mark and asks to remove A.
            while (m_revokeQueue.Count() && m_revokeQueue[0] == TRADE_QUEUE_GOLD)
                m_revokeQueue.Delete(0);
            // The head is not deleted here, because Finish expects to find it when the answer
            // comes.
            if (m_revokeQueue.Count())
                Start(TRADE_TRANSACT_REMOVE_ITEM, TradeCliRemoveItem(m_revokeQueue[0]));
            break;
        default:
            // Carried out meanwhile (the server's both-accepted notice came
            // before the answer to a removal): nothing can leave the offer
            // any more.
            LogMsg(LOG_ERROR, "Trade: %u removals dropped in state %u", m_revokeQueue.Count(),
                   m_tradeState);
            m_revokeQueue.Trim(0);
            break;
    }
}

void CGmTrade::Submit() {
    // The gold is read from the edit at the moment of submitting, and is 0 if the edit is missing.
    // The items are not passed, since each was sent to the trade client when it was added.
    uint32_t gold = 0;
    SendTo(TRADE_CHILD_GOLD_EDIT_PLAYER, GOLD_EDIT_MSG_GET_VALUE, 0,
           reinterpret_cast<uintptr_t>(&gold));
    Start(TRADE_TRANSACT_SUBMIT, TradeCliSubmitOffer(gold));
}

// Items that need a second look before accepting: flagged ones, then
// customized ones, each list in offer order.
void CGmTrade::AcceptCheck() {
    uint32_t gold = 0;
    unsigned count = 0;
    const TradeItem* items = nullptr;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    TextBuffer flagged;
    TextBuffer customized;
    for (unsigned i = 0; i < count && items; ++i) {
        if (!ItemCliValidate(items[i].itemId))
            continue;  // not in the cart either
        const ItemData* data = ItemCliGetData(items[i].itemId);
        // An item that is both flagged and customized is named once, in the flagged list.
        if (data && (data->flags & TRADE_ITEM_FLAG_WARN))
            AppendItemName(&flagged, items[i], TRADE_TEXT_LIST_SEPARATOR, false);
        else if (ItemCliIsCustomized(items[i].itemId))
            AppendItemName(&customized, items[i], TRADE_TEXT_LIST_SEPARATOR, false);
    }
    // Nothing to warn about, so the accept goes out at once. Otherwise it waits for the answer to
    // the box, which comes back through OnFrameNotify.
    if (!flagged.Count() && !customized.Count()) {
        Start(TRADE_TRANSACT_ACCEPT, TradeCliAccept());
        return;
    }
    TextBuffer message;
    // The customized items come first in the message, then the flagged ones, then the question. A
    // part with an empty list is left out.
    if (customized.Count()) {
        // The list is built without a terminator and needs one before its pointer is passed on as
        // coded text.
        customized.Add(0);
        TextAppendFormatBuf(&message, TRADE_TEXT_CUSTOMIZED,
                            {TextCoded(TEXT_PARAM_CODED1, customized.Ptr())});
        TextAppendIdBuf(&message, TRADE_TEXT_LIST_SEPARATOR);
        TextAppendIdBuf(&message, TRADE_TEXT_LIST_SEPARATOR);
    }
    if (flagged.Count()) {
        flagged.Add(0);
        TextAppendFormatBuf(&message, TRADE_TEXT_FLAGGED,
                            {TextCoded(TEXT_PARAM_CODED1, flagged.Ptr())});
        TextAppendIdBuf(&message, TRADE_TEXT_LIST_SEPARATOR);
        TextAppendIdBuf(&message, TRADE_TEXT_LIST_SEPARATOR);
    }
    const char16_t* coded = TextAppendIdBuf(&message, TRADE_TEXT_ACCEPT_QUESTION);
    // Accept stays enabled while a warning is open, so a second click can get here. The old box is
    // destroyed so that no two children share the code.
    if (const FrameId old = Child(TRADE_CHILD_ACCEPT_WARNING))
        FrameDestroy(old);
    const FrameId box = FrameCreate(m_frameId, TRADE_WARNING_STYLES, TRADE_CHILD_ACCEPT_WARNING,
                                    UiDlgMsgProc, reinterpret_cast<uintptr_t>(coded), nullptr);
    // Without a box no accept is sent. The trade stays as it is, and the player can press Accept
    // again.
    if (!box || !FrameIsValid(box))
        return;
    FramePushClass(box, UiCtlDlgProc, 0);
    // Button 6 is the yes answer, the one OnFrameNotify listens for. Button 4 is the no answer and
    // starts no request.
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(TRADE_TEXT_WARNING_YES)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(TRADE_TEXT_WARNING_NO)), 0);
}

// ---------------------------------------------------------------------------
// The player's controls

void CGmTrade::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const bool clicked = notify->notifyId == CTLBTN_NOTIFY_CLICKED;
    switch (notify->childCode) {
        case TRADE_CHILD_BTN_MODIFY:
            // A click while a request is running is dropped, not remembered.
            if (!clicked || Outstanding())
                break;
            // The one button has three uses: it submits the offer in EDIT, retracts it in OFFERED
            // and takes back the accept in ACCEPTED.
            switch (m_tradeState) {
                case TRADE_STATE_EDIT:
                    Submit();
                    break;
                case TRADE_STATE_OFFERED:
                    Start(TRADE_TRANSACT_RETRACT, TradeCliWithdrawOffer());
                    break;
                case TRADE_STATE_ACCEPTED:
                    Start(TRADE_TRANSACT_UNACCEPT, TradeCliWithdrawAccept());
                    break;
                default:
                    // Modify is disabled while the trade is carried out.
                    LogMsg(LOG_ERROR, "Trade: Modify in state %u ignored", m_tradeState);
                    break;
            }
            break;
        case TRADE_CHILD_BTN_CANCEL:
        case TRADE_CHILD_BTN_DECLINE:
            // Both buttons go through the ordinary close request, so OnFrameClose is the one place
            // that asks for a cancel.
            if (clicked)
                FrameClose(m_frameId);
            break;
        case TRADE_CHILD_BTN_ACCEPT:
            if (clicked && !Outstanding())
                AcceptCheck();
            break;
        case TRADE_CHILD_BTN_VIEW:
            if (clicked && m_tradeState == TRADE_STATE_NONE && !Outstanding())
                OpenPanel();
            break;
        case TRADE_CHILD_CART_PLAYER: {
            const auto* item = reinterpret_cast<const TradeCartItem*>(notify->notifyData);
            if (!item)
                break;
            if (notify->notifyId == TRADE_CART_NOTIFY_ADDED) {
                // The cart has already taken the item in. It cannot be offered while another
                // request runs, so it is put back at once.
                if (Outstanding())
                    SendTo(TRADE_CHILD_CART_PLAYER, TRADE_CART_MSG_REMOVE_LAST, 0);
                else
                    Start(TRADE_TRANSACT_ADD_ITEM, TradeCliAddItem(item->itemId, item->quantity));
            } else if (notify->notifyId == TRADE_CART_NOTIFY_REMOVED &&
                       m_tradeState != TRADE_STATE_COMPLETING) {
                // Removals are queued even while a request is running, and ContinueQueue then
                // waits for the answer. In state COMPLETING they are ignored, because the offer is
                // fixed.
                m_revokeQueue.Add(item->itemId);
                ContinueQueue();
            }
            break;
        }
        case TRADE_CHILD_GOLD_EDIT_PLAYER: {
            // In EDIT the amount matters only at submit time. With a queue already waiting, the
            // offer is being taken back anyway, so no further mark is needed.
            if (notify->notifyId != GOLD_EDIT_NOTIFY_VALUE || m_revokeQueue.Count() ||
                (m_tradeState != TRADE_STATE_OFFERED && m_tradeState != TRADE_STATE_ACCEPTED))
                break;
            uint32_t gold = 0;
            unsigned count = 0;
            const TradeItem* items = nullptr;
            TradeCliGetPlayerOffer(&gold, &count, &items);
            // Only an amount below the offered one forces the offer back. With 500 offered, a new
            // value of 300 queues the gold mark and starts the withdrawal, while 600 changes
            // nothing.
            if (uint32_t(notify->notifyData) < gold) {
                m_revokeQueue.Add(TRADE_QUEUE_GOLD);
                ContinueQueue();
            }
            break;
        }
        case TRADE_CHILD_ACCEPT_WARNING:
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6 && !Outstanding())
                Start(TRADE_TRANSACT_ACCEPT, TradeCliAccept());
            break;
        default:
            break;
    }
}

// The dialog never closes itself on a close request: it asks the server to
// cancel and closes on the answer.
void CGmTrade::OnFrameClose(uintptr_t p2) {
    ASSERT_TEXT(p2, "breakClose");
    *reinterpret_cast<uint32_t*>(p2) = 1;
    // A close request during another transaction is swallowed: the dialog stays open, and nothing
    // remembers the request.
    if (Outstanding())
        return;
    const int sent = TradeCliCancel();
    const bool open = TradeCliGetFlags() & TRADE_FLAG_OPEN;
    // If the client refused the cancel, this call has already finished it as failed, and the
    // dialog stays open with its controls unlocked.
    Start(TRADE_TRANSACT_CANCEL, sent);
    // With no trade open the trade client answers at once without asking
    // the server: no answer will come, so the cancel is done.
    if (sent && !open)
        Finish(true);
}

// ---------------------------------------------------------------------------
// The trade client's messages

void CGmTrade::OnUiMessage(uint32_t msgId, uintptr_t p1) {
    switch (msgId - FRAME_MSG_GAME) {
        case TRADE_UI_SESSION_OVER:
            EndCancelled();
            return;
        case TRADE_UI_PARTNER_GOLD:
            // While the prompt is up just the flag is kept, since the panel's children do not
            // exist yet. BuildPanel picks it up later.
            m_partnerFlags |= TRADE_PARTNER_OFFERED;
            if (m_tradeState != TRADE_STATE_NONE) {
                // During a transaction the button stays disabled. SetControls works it out again
                // when the answer comes.
                Enable(TRADE_CHILD_BTN_ACCEPT, CanAccept() && !Outstanding());
                RefreshPartner();
            }
            return;
        case TRADE_UI_CLOSED:
            EndCompleted();
            return;
        case TRADE_UI_PARTNER_SUBMIT:
            ChatLine(TextEncodeFormat(TRADE_TEXT_PARTNER_SUBMIT,
                                      {TextCoded(TEXT_PARAM_CODED1, PartnerName())}));
            return;
        case TRADE_UI_PARTNER_CLEARED:
            // The offered flag goes and the withdrawn flag comes in the same step, so CanAccept is
            // false until the partner offers again.
            m_partnerFlags = (m_partnerFlags & ~TRADE_PARTNER_OFFERED) | TRADE_PARTNER_WITHDREW;
            if (m_tradeState == TRADE_STATE_NONE)
                return;
            // The player's accept was for an offer that is gone. The player's own offer still
            // stands, so the state falls back to OFFERED, not to EDIT.
            if (m_tradeState == TRADE_STATE_ACCEPTED)
                m_tradeState = TRADE_STATE_OFFERED;
            RefreshPartner();
            RefreshStatus();
            Enable(TRADE_CHILD_BTN_ACCEPT, CanAccept());
            return;
        case TRADE_UI_NOTICE:
            // From here on the offer is fixed: the cart is locked, the gold edit stops listening,
            // and removals reported by the cart are ignored.
            m_tradeState = TRADE_STATE_COMPLETING;
            SendTo(TRADE_CHILD_CART_PLAYER, TRADE_CART_MSG_SET_LOCKED, 1);
            SendTo(TRADE_CHILD_GOLD_EDIT_PLAYER, GOLD_EDIT_MSG_LISTEN, 0);
            return;
        case TRADE_UI_OFFER_COUNT:
            // Without a payload the last known count is kept.
            if (p1)
                m_partnerCount = *reinterpret_cast<const uint32_t*>(p1);
            // The count appears only in the status line, which is hidden while the partner has an
            // offer standing.
            if (m_tradeState != TRADE_STATE_NONE && !(m_partnerFlags & TRADE_PARTNER_OFFERED))
                RefreshStatus();
            return;
        case TRADE_UI_REFUSED:
            Finish(false);
            return;
        case TRADE_UI_DONE:
            Finish(true);
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------
// Endings. Each destroys the dialog last: nothing of the object is used
// after it.

void CGmTrade::EndCommon() {
    // Clears the name handed to the trade client when the panel was opened.
    TradeCliSetPartnerName(nullptr);
    FrameNotifyParent(m_frameId, TRADE_NOTIFY_CLOSED, 0, 0);
}

void CGmTrade::EndCancelled() {
    // The handle is copied first because the parent's handling of the closed notice may already
    // destroy the dialog. The validity test before FrameDestroy covers that case, and m_frameId
    // could no longer be read then.
    const FrameId self = m_frameId;
    // An invitation that was never viewed set no partner name and sent no viewed notice, so there
    // is nothing to undo.
    if (m_panelOpened)
        EndCommon();
    ChatLine(TextEncodeId(TRADE_TEXT_CANCELLED));
    PlayInterfaceSound(TRADE_SOUND_CANCELLED);
    if (FrameIsValid(self))
        FrameDestroy(self);
}

void CGmTrade::EndCompleted() {
    const FrameId self = m_frameId;
    const char16_t* name = PartnerName();
    // The name goes into two chat lines with many other text calls in between, so it is copied
    // instead of keeping the returned pointer.
    m_name.Trim(0);
    for (const char16_t* c = name; *c; ++c)
        m_name.Add(*c);
    m_name.Add(0);
    // What was received is reported first, then what was given. Both lists are read from the trade
    // client before the dialog goes.
    const std::pair<void (*)(uint32_t*, unsigned*, const TradeItem**), uint32_t> sides[] = {
        {TradeCliGetPartnerOffer, TRADE_TEXT_RECEIVED},
        {TradeCliGetPlayerOffer, TRADE_TEXT_GIVEN},
    };
    for (const auto& [get, text] : sides) {
        uint32_t gold = 0;
        unsigned count = 0;
        const TradeItem* items = nullptr;
        get(&gold, &count, &items);
        TextBuffer list;
        SummaryList(&list, gold, count, items);
        // A side that offered nothing gets no chat line, so a gift produces a single line for each
        // player.
        if (!list.Count())
            continue;
        list.Add(0);
        ChatLine(TextEncodeFormat(text, {TextCoded(TEXT_PARAM_CODED1, m_name.Ptr()),
                                         TextCoded(TEXT_PARAM_CODED1 + 1, list.Ptr())}));
    }
    EndCommon();
    PlayInterfaceSound(TRADE_SOUND_DONE);
    if (FrameIsValid(self))
        FrameDestroy(self);
}

// ---------------------------------------------------------------------------
// Layout

float CGmTrade::Unit() const {
    return FrameTextGetFont(m_frameId, FRAME_TEXT_STYLE_DEFAULT).height / 2;
}

// False for a missing child as well as a hidden one, so layout and measuring cope with children
// that were never created.
bool CGmTrade::Shown(uint32_t code) const {
    const FrameId child = Child(code);
    return child && FrameIsShown(child);
}

void CGmTrade::Place(uint32_t code, uint32_t flags, float margins[4],
                     FrameMarginsParams* params) const {
    // A hidden child takes no space: margins and params are left unchanged, so the next piece
    // moves into its place.
    if (Shown(code))
        FrameMarginsPlace(Child(code), flags, margins, params);
}

void CGmTrade::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    // The free rectangle, at first the whole client area. Each placement or inset cuts its part
    // off, so the order of the calls below is the order on screen.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    const float h = Unit();
    auto button = [&](uint32_t code, uint32_t flags) {
        // Built anew for every button, because a placement writes its results into the record.
        FrameMarginsParams params =
            Params(FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0);
        Place(code, flags, margins, &params);
    };
    FrameMarginsParams params{};
    if (m_tradeState == TRADE_STATE_NONE) {
        ASSERT_TEXT(Child(TRADE_CHILD_BTN_DECLINE) && Child(TRADE_CHILD_BTN_VIEW),
                    "declineBtn && viewBtn");
        Place(TRADE_CHILD_TXT_PROMPT, PLACE_PROMPT, margins, &params);
        FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
        // Decline stands at the right edge with View to its left. View is placed last and closes
        // the row.
        button(TRADE_CHILD_BTN_DECLINE, PLACE_BUTTON);
        button(TRADE_CHILD_BTN_VIEW, PLACE_LAST_BUTTON);
        return;
    }
    if (Shown(TRADE_CHILD_TXT_PARTNER_OFFER) && Shown(TRADE_CHILD_GOLD_PARTNER)) {
        FrameMarginsParams row =
            Params(FrameMarginsParams::INPUT_HEIGHT_MIN, 0, GOLD_ROW_MIN_HEIGHT);
        // The title takes no height, so the gold placed next shares its row. The gold then takes
        // the height for both.
        Place(TRADE_CHILD_TXT_PARTNER_OFFER, PLACE_TOP_LEFT, margins, &row);
        row = Params(FrameMarginsParams::INPUT_HEIGHT_MIN, 0, GOLD_ROW_MIN_HEIGHT);
        Place(TRADE_CHILD_GOLD_PARTNER, PLACE_ROW_RIGHT, margins, &row);
        FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    }
    // Hidden while the partner's offer is shown, so either the row above or this line takes up
    // space.
    Place(TRADE_CHILD_TXT_PARTNER_MODIFYING, PLACE_PROMPT, margins, &params);
    if (Shown(TRADE_CHILD_CART_PARTNER)) {
        // The free rectangle is copied before the cart cuts its height off, so the warning starts
        // at the same corner as the cart.
        float over[4] = {margins[0], margins[1], margins[2], margins[3]};
        // Cleared because the output sizes read below must come from the cart, not from the status
        // line placed before it.
        params = {};
        Place(TRADE_CHILD_CART_PARTNER, PLACE_ROW_LEFT, margins, &params);
        // The warning lies over the partner's cart, on its rectangle.
        FrameMarginsParams exact =
            Params(FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                   params.outWidth, params.outHeight);
        Place(TRADE_CHILD_TXT_WARN_MODIFIED, PLACE_TOP_LEFT, over, &exact);
    }
    FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    if (Shown(TRADE_CHILD_TXT_PLAYER_OFFER) && Shown(TRADE_CHILD_GOLD_EDIT_PLAYER)) {
        FrameMarginsParams left{};
        FrameMarginsParams right{};
        Place(TRADE_CHILD_TXT_PLAYER_OFFER, PLACE_TOP_LEFT, margins, &left);
        Place(TRADE_CHILD_GOLD_EDIT_PLAYER, PLACE_TOP_RIGHT, margins, &right);
        // Neither piece took any height, so the row is cut off by hand at the taller one: heights
        // of 20 and 24 move the next row down by 24 plus the gap.
        FrameMarginsInset(std::max(left.outHeight, right.outHeight), FRAME_MARGINS_TOP, margins);
        FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
    }
    params = {};
    Place(TRADE_CHILD_CART_PLAYER, PLACE_ROW_LEFT, margins, &params);
    // Placed from the right, so on screen the row reads Accept, Modify, Cancel. The order matters,
    // since the last button closes the row.
    button(TRADE_CHILD_BTN_CANCEL, PLACE_BUTTON);
    button(TRADE_CHILD_BTN_MODIFY, PLACE_BUTTON);
    button(TRADE_CHILD_BTN_ACCEPT, PLACE_LAST_BUTTON);
}

// The same sequence measured: rows stacked from the top, each as wide as
// its pieces side by side.
void CGmTrade::OnFrameCalcSize(uintptr_t p1) {
    // The rows, gaps and minimum sizes must match OnFrameLayout. A change in one without the other
    // gives a dialog too small or too large for its content.
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    const float available[2] = {calc->availableWidth, 0};
    const float h = Unit();
    float width = 0;
    float height = 0;
    auto measure = [&](uint32_t code, float out[2]) {
        out[0] = out[1] = 0;
        if (Shown(code))
            FrameCalcSize(Child(code), available, out);
    };
    // One row of pieces side by side; minimum width and height per piece.
    auto row = [&](std::initializer_list<uint32_t> codes, float minWidth, float minHeight) {
        // A hidden piece is skipped before the minimum applies. Buttons measuring 80, 120 and 90
        // with a minimum of 100 give a row 320 wide; the height is that of the tallest piece.
        float rowWidth = 0;
        float rowHeight = 0;
        for (const uint32_t code : codes) {
            if (!Shown(code))
                continue;
            float size[2];
            measure(code, size);
            rowWidth += std::max(size[0], minWidth);
            rowHeight = std::max(rowHeight, std::max(size[1], minHeight));
        }
        // The dialog is as wide as its widest row, while the row heights add up.
        width = std::max(width, rowWidth);
        height += rowHeight;
    };
    if (m_tradeState == TRADE_STATE_NONE) {
        row({TRADE_CHILD_TXT_PROMPT}, 0, 0);
        height += h;
        row({TRADE_CHILD_BTN_DECLINE, TRADE_CHILD_BTN_VIEW}, BUTTON_MIN_WIDTH, 0);
    } else {
        if (Shown(TRADE_CHILD_TXT_PARTNER_OFFER) && Shown(TRADE_CHILD_GOLD_PARTNER)) {
            row({TRADE_CHILD_TXT_PARTNER_OFFER, TRADE_CHILD_GOLD_PARTNER}, 0, GOLD_ROW_MIN_HEIGHT);
            height += h;
        }
        row({TRADE_CHILD_TXT_PARTNER_MODIFYING}, 0, 0);
        // The warning is not measured, because it lies on top of the cart and needs no room of its
        // own.
        row({TRADE_CHILD_CART_PARTNER}, 0, 0);
        height += h;
        if (Shown(TRADE_CHILD_TXT_PLAYER_OFFER) && Shown(TRADE_CHILD_GOLD_EDIT_PLAYER)) {
            row({TRADE_CHILD_TXT_PLAYER_OFFER, TRADE_CHILD_GOLD_EDIT_PLAYER}, 0, 0);
            height += h;
        }
        row({TRADE_CHILD_CART_PLAYER}, 0, 0);
        row({TRADE_CHILD_BTN_CANCEL, TRADE_CHILD_BTN_MODIFY, TRADE_CHILD_BTN_ACCEPT},
            BUTTON_MIN_WIDTH, 0);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

void CGmTrade::Inspect(GmTradeInspect* out) const {
    *out = {};
    out->state = m_tradeState;
    out->transaction = m_tradeTransaction;
    out->partnerFlags = m_partnerFlags;
    out->partnerCount = m_partnerCount;
    out->partner = m_partner;
    out->modifyText = m_modifyText;
    // This is the full length of the queue. The copied entries stop at the size of the output
    // array, so the count can be larger than the entries given.
    out->queueCount = m_revokeQueue.Count();
    for (unsigned i = 0; i < m_revokeQueue.Count() && i < std::size(out->queue); ++i)
        out->queue[i] = m_revokeQueue[i];
}

bool CGmTrade::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    // Comes before the instance check because it sets up the class, not a dialog: it names the
    // base procedure that this one builds on.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
            *create->baseProc = CtlDefDlgProc;
        *result = 0;
        return true;
    }
    const bool own = hdr->msgId == TRADE_MSG_VIEW || hdr->msgId == TRADE_MSG_TRADING ||
                     hdr->msgId == TRADE_MSG_PARTNER || hdr->msgId == TRADE_MSG_INSPECT ||
                     (hdr->msgId >= TRADE_UI_FIRST && hdr->msgId <= TRADE_UI_LAST &&
                      hdr->msgId != TRADE_UI_SKIPPED);
    // The header's param slot holds the object pointer. While it is empty there is no dialog to
    // ask, and the message is left unhandled.
    if (!own || !hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CGmTrade>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case TRADE_MSG_VIEW:
            // Presses the button instead of calling OpenPanel, so the request passes the same
            // checks as a click. With the panel already open there is no View button and nothing
            // happens.
            if (const FrameId view = self->Child(TRADE_CHILD_BTN_VIEW))
                CtlBtnPress(view);
            break;
        case TRADE_MSG_TRADING:
            *result = self->m_tradeState != TRADE_STATE_NONE ? 1 : 0;
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = *result;
            break;
        case TRADE_MSG_PARTNER:
            *result = self->m_partner;
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = *result;
            break;
        case TRADE_MSG_INSPECT:
            if (p2)
                self->Inspect(reinterpret_cast<GmTradeInspect*>(p2));
            break;
        default:
            // This call may end the trade and destroy the dialog, so self must not be used after
            // it.
            self->OnUiMessage(hdr->msgId, p1);
            break;
    }
    return true;
}

}  // namespace

uint32_t TradeDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmTrade>(hdr, p1, p2);
}

bool GmTradeGetInspect(FrameId dialog, GmTradeInspect* out) {
    *out = {};
    // Marks the record as unanswered. A dialog that handles the message overwrites the whole
    // record with its own state; if the handle is invalid or the frame is of another kind, the
    // mark remains and the function returns false.
    out->state = UINT32_MAX;
    if (dialog && FrameIsValid(dialog))
        FrameSendMsg(dialog, TRADE_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(out));
    return out->state != UINT32_MAX;
}
