// Received guild invitations: the list with its accept and decline buttons
// and the entry of one invitation. See Vh/Ui/Game/Guild/Guild.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiGame.h"

namespace {

// Shows the invitations of one kind in a selectable list and lets the player answer them. The list
// takes its entries from the guild client at creation and then follows the add and remove
// messages, with the invitation's slot as the item code throughout. An entry draws itself and
// reports clicks to the list, which turns the selection into a travel request or a guild
// transaction. While a transaction is pending its id sits in the item's user data, where
// UpdateButtons reads it; OnResult clears it when the transaction fails.
constexpr uint32_t GI_HEADER_TEXTS[3] = {517, 530, 27727};  // by kind
constexpr uint32_t GI_TEXT_ACCEPT_GUEST = 518;
constexpr uint32_t GI_TEXT_ACCEPT = 528;
constexpr uint32_t GI_TEXT_DECLINE = 529;
constexpr uint32_t GI_TEXT_GUILD = 510;
constexpr uint32_t GI_TEXT_INVITER = 522;
constexpr uint32_t GI_TEXT_HOURS = 519;
constexpr uint32_t GI_TEXT_MINUTES = 520;
constexpr uint32_t GI_LEADER_RANK = 5;
constexpr uint32_t GI_DOUBLE_CLICK = 0x1;
// The label counts in whole minutes, so a refresh every 30 seconds keeps it at most about half a
// minute behind.
constexpr float GI_TIME_SECONDS = 30;
constexpr uint32_t GI_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t GI_COLOR_NORMAL = 0xFFF0F0F0;

// Child codes within one entry; GE_FORM_ROWS places the children by them.
enum : uint32_t {
    GI_ENTRY_GUILD = 0,
    GI_ENTRY_INVITER = 1,
    GI_ENTRY_TIME = 2,
    GI_ENTRY_SELECT = 3
};

// Layouts where the archive has no form of the name.
constexpr uint32_t GL_FORM_SIZE[2] = {404, 136};
// The order of the rows matters: UpdateButtons registers the first 2, 3 or 4 of them, which gives
// header and list, then also accept, then also decline. A new row must not break these prefixes.
constexpr uint32_t GL_FORM_ROWS[4][8] = {
    {GUILD_INVITE_LIST_HEADER, 8, 4, 388, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP,
     388, 20},
    {GUILD_INVITE_LIST_VIEW, 8, 26, 388, 76,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 388, 76},
    {GUILD_INVITE_LIST_ACCEPT, 196, 106, 96, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 96, 24},
    {GUILD_INVITE_LIST_DECLINE, 300, 106, 96, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 96, 24},
};
constexpr uint32_t GE_FORM_SIZE[2] = {380, 40};
// The selection frame covers the whole 380 by 40 entry, with the texts inside its area. The time
// row is used only by guest invitations; the other kinds create no such child.
constexpr uint32_t GE_FORM_ROWS[4][8] = {
    {GI_ENTRY_GUILD, 4, 2, 260, 18, FRAME_FORM_LEFT | FRAME_FORM_TOP, 260, 18},
    {GI_ENTRY_INVITER, 4, 20, 260, 18, FRAME_FORM_LEFT | FRAME_FORM_TOP, 260, 18},
    {GI_ENTRY_TIME, 268, 2, 108, 18, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 108, 18},
    {GI_ENTRY_SELECT, 0, 0, 380, 40,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 380, 40},
};

// The create parameter behind FRAME_MSG_CREATE's p1.
template <class T>
const T* GiCreateParam(uintptr_t p1) {
    // p1 points to a word that holds the parameter, hence the two steps. The result is null when
    // p1 is null and also when the word is 0, so callers have to check it.
    return p1 ? reinterpret_cast<const T*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
}

const char16_t* GiGuildText(const GuildInvite& invite) {
    return TextEncodeFormat(GI_TEXT_GUILD, {TextStr(TEXT_PARAM_STR1, invite.guildName),
                                            TextStr(TEXT_PARAM_STR1 + 1, invite.tag)});
}

// One list for one kind of invitation, fixed at creation. Accepting is limited to one pending
// transaction per list through m_acceptTransactionId, while the ids in the items' user data block
// the single entries.
class CGuildInvitationList : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* kind = GiCreateParam<uint32_t>(p1);
        // A missing or unknown kind falls back to guest. The range check also protects the header
        // lookup below, so GI_HEADER_TEXTS needs an entry for each kind.
        m_kind = kind && *kind < GUILD_INVITE_KINDS ? *kind : GUILD_INVITE_GUEST;
        if (const FrameId header = FrameCreate(m_frameId, 0xA0000, GUILD_INVITE_LIST_HEADER,
                                               UiCtlLabelProc, 0, u"TxtHeader"))
            CtlTextSetText(header, TextEncodeId(GI_HEADER_TEXTS[m_kind]));
        if (const FrameId accept = FrameCreate(m_frameId, 0x40000, GUILD_INVITE_LIST_ACCEPT,
                                               UiCtlBtnProc, 0, u"BtnAccept"))
            CtlBtnSetText(accept, TextEncodeId(m_kind == GUILD_INVITE_GUEST ? GI_TEXT_ACCEPT_GUEST
                                                                            : GI_TEXT_ACCEPT));
        if (const FrameId decline = FrameCreate(m_frameId, 0x40000, GUILD_INVITE_LIST_DECLINE,
                                                UiCtlBtnProc, 0, u"BtnDecline"))
            CtlBtnSetText(decline, TextEncodeId(GI_TEXT_DECLINE));
        const CtlViewChild page{0x18000, CtlFrameListSelectProc, 0};
        if (const FrameId view =
                FrameCreate(m_frameId, 0x20000, GUILD_INVITE_LIST_VIEW, UiCtlViewProc,
                            reinterpret_cast<uintptr_t>(&page), u"ListInvites"))
            FramePushClass(view, UiCtlBackgroundProc, 0);
        for (const uint32_t n :
             {GUILD_UI_RANK, GUILD_UI_INVITE, GUILD_UI_INVITE_REMOVED, GUILD_UI_RESULT})
            FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        uint32_t cursor = 0, count = 0;
        // The client enumerates invitations of all kinds, so the others are filtered out here just
        // as in the GUILD_UI_INVITE message.
        while (const GuildInvite* invite = GuildCliEnumInvites(&cursor))
            if (invite->kind == m_kind) {
                Add(*invite);
                ++count;
            }
        // Also needed for an empty list: this call registers the form, so without it the children
        // would have no layout.
        UpdateButtons();
        LogMsg(LOG_DEBUG, "Guild invitations: %u of kind %u", count, m_kind);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        auto* list = Ptr<CGuildInvitationList>(*hdr);
        *result = 0;
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_RANK:
                list->UpdateButtons();
                return true;
            case GUILD_UI_INVITE:
                // Invitations of another kind are still reported as handled; they are only not
                // added.
                if (const auto* invite = reinterpret_cast<const GuildInvite*>(p1))
                    if (invite->kind == list->m_kind) {
                        list->Add(*invite);
                        list->UpdateButtons();
                    }
                return true;
            case GUILD_UI_INVITE_REMOVED:
                // The message carries just a slot and no kind. Whether the list holds an item with
                // that code decides if the removal concerns it.
                if (const auto* slot = reinterpret_cast<const uint32_t*>(p1))
                    if (const FrameId items = list->Items();
                        items && CtlFrameListGetItemFrameId(items, *slot)) {
                        CtlFrameListRemoveItem(items, *slot);
                        list->UpdateButtons();
                    }
                return true;
            case GUILD_UI_RESULT:
                // Two words: the transaction id, then the error, 0 meaning success.
                if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                    list->OnResult(words[0], words[1]);
                return true;
            default:
                return false;
        }
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case GUILD_INVITE_LIST_VIEW:
                if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
                    // The list wraps what an item sends in its own notification, so the item's
                    // message is found in notifyData. SELECTED from an item is the double click of
                    // CGuildInvitation, and it presses accept.
                    const auto* inner = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                    if (inner && inner->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                        if (const FrameId accept =
                                FrameGetChild(m_frameId, GUILD_INVITE_LIST_ACCEPT))
                            CtlBtnPress(accept);
                } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED ||
                           notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                    // A changed selection can change which buttons are usable, because the newly
                    // selected item may have a transaction pending or there may be no selection
                    // left.
                    UpdateButtons();
                }
                return;
            case GUILD_INVITE_LIST_ACCEPT:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Accept();
                return;
            case GUILD_INVITE_LIST_DECLINE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Decline();
                return;
            default:
                return;
        }
    }

private:
    // The frame list is the view's page, not a direct child of this frame. Returns 0 when the view
    // is missing, which every caller checks.
    FrameId Items() const {
        const FrameId view = FrameGetChild(m_frameId, GUILD_INVITE_LIST_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }

    // Uses the slot as the item code, which Selected, Accept and the removal message rely on. A
    // slot already in the list is left as it is, so a repeated message makes no second entry. The
    // invitation is passed by address and read when the entry is created.
    void Add(const GuildInvite& invite) {
        if (const FrameId items = Items())
            if (!CtlFrameListGetItemFrameId(items, invite.slot))
                CtlFrameListAddItem(items, 0, invite.slot, GuildInvitationProc,
                                    reinterpret_cast<uintptr_t>(&invite));
    }

    // The selected item's frame, 0 without a selection.
    FrameId Selected(uint32_t* slot) const {
        const FrameId items = Items();
        if (!items || !CtlFrameListGetSelection(items, slot))
            return 0;
        return CtlFrameListGetItemFrameId(items, *slot);
    }

    // Works out visibility, enabled state and layout afresh from rank, kind, selection and pending
    // transactions. It is called after any change to one of these.
    void UpdateButtons() {
        const bool leader = GuildCliGetPlayerRank() == GI_LEADER_RANK;
        bool acceptShown = true, declineShown = true;
        // Alliance invitations can be answered only by the leader. Guest invitations have no
        // decline button, and accept shows only if the player can travel. For member invitations
        // both buttons are shown at any rank.
        if (m_kind == GUILD_INVITE_ALLIANCE) {
            acceptShown = declineShown = leader;
        } else if (m_kind == GUILD_INVITE_GUEST) {
            acceptShown = GuildCanTravelWorld();
            declineShown = false;
        }
        uint32_t slot = 0;
        const FrameId selected = Selected(&slot);
        // User data other than 0 is the id of a transaction already running for this item.
        const bool free = selected && !FrameGetUserData(selected);
        if (const FrameId accept = FrameGetChild(m_frameId, GUILD_INVITE_LIST_ACCEPT)) {
            FrameShow(accept, acceptShown);
            // Accept also waits for any other accept of this list. With one pending on slot 2,
            // selecting an idle slot 5 enables decline but not accept.
            FrameEnable(accept, acceptShown && free && !m_acceptTransactionId);
        }
        if (const FrameId decline = FrameGetChild(m_frameId, GUILD_INVITE_LIST_DECLINE)) {
            FrameShow(decline, declineShown);
            FrameEnable(decline, declineShown && free);
        }
        // Decline is never shown without accept: the alliance case sets both alike and the guest
        // case hides decline. So the three layouts cover every combination.
        if (declineShown)
            FrameRegisterForm(m_frameId, u"GuildInvitationList-AcceptDecline", GL_FORM_SIZE, 4,
                              GL_FORM_ROWS);
        else if (acceptShown)
            FrameRegisterForm(m_frameId, u"GuildInvitationList-Accept", GL_FORM_SIZE, 3,
                              GL_FORM_ROWS);
        else
            FrameRegisterForm(m_frameId, u"GuildInvitationList", GL_FORM_SIZE, 2, GL_FORM_ROWS);
    }

    // Checks selection and pending accept itself, since a double click on an entry also leads here
    // and not just the button.
    void Accept() {
        uint32_t slot = 0;
        const FrameId item = Selected(&slot);
        if (!item || m_acceptTransactionId)
            return;
        // The item holds only the slot as its code; the invitation is fetched anew from the
        // client. If it is gone there, the error is logged and nothing is sent.
        const GuildInvite* invite = GuildCliGetInvite(slot);
        if (!invite) {
            LogMsg(LOG_ERROR, "Guild invitations: slot %u has no invitation\n", slot);
            return;
        }
        if (m_kind == GUILD_INVITE_GUEST) {
            // Visiting a hall needs no answer: travel there.
            if (const uint8_t* key = GuildCliGetInviteKey(slot))
                FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, reinterpret_cast<uintptr_t>(key), 0);
            UpdateButtons();
            return;
        }
        const uint32_t type = m_kind == GUILD_INVITE_MEMBER ? GUILD_TRANSACTION_ACCEPT_MEMBER
                                                            : GUILD_TRANSACTION_ACCEPT_ALLIANCE;
        const char16_t* name = invite->guildName;
        const uint32_t id = GuildTransactionBegin(type, {nullptr, slot}, name);
        if (!FrameIsValid(m_frameId))
            return;
        // The id is kept in two places: here it blocks a second accept from this list, and in the
        // item it marks the entry as busy and lets OnResult find it again.
        m_acceptTransactionId = id;
        if (FrameIsValid(item))
            FrameSetUserData(item, id);
        UpdateButtons();
    }

    // Like Accept, but it leaves m_acceptTransactionId alone, so several entries can be declined
    // one after the other without waiting.
    void Decline() {
        uint32_t slot = 0;
        const FrameId item = Selected(&slot);
        if (!item)
            return;
        const GuildInvite* invite = GuildCliGetInvite(slot);
        if (!invite) {
            LogMsg(LOG_ERROR, "Guild invitations: slot %u has no invitation\n", slot);
            return;
        }
        // Anything other than a member invitation counts as an alliance one. Guest lists do not
        // get here, as UpdateButtons hides and disables their decline button.
        const uint32_t type = m_kind == GUILD_INVITE_MEMBER ? GUILD_TRANSACTION_DECLINE_MEMBER
                                                            : GUILD_TRANSACTION_DECLINE_ALLIANCE;
        const uint32_t id = GuildTransactionBegin(type, {nullptr, slot}, invite->guildName);
        if (!FrameIsValid(m_frameId))
            return;
        if (FrameIsValid(item))
            FrameSetUserData(item, id);
        UpdateButtons();
    }

    // Handles failures only: it frees the entry, and accept if that was the transaction, so that
    // the player can try again. An id of 0 has to be turned away because 0 marks idle entries and
    // would match them all.
    void OnResult(uint32_t id, uint32_t error) {
        if (!error || !id)
            return;
        if (m_acceptTransactionId == id)
            m_acceptTransactionId = 0;
        if (const FrameId items = Items()) {
            FrameId item = 0;
            uint32_t code = 0;
            // Walks the items by code: each step asks for the one after the last code found. Only
            // user data changes on the way, so the sequence stays intact.
            bool found = CtlFrameListFindItem(items, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            while (found) {
                if (FrameGetUserData(item) == id)
                    FrameSetUserData(item, 0);
                found = CtlFrameListFindItem(items, CTL_FRAME_LIST_AFTER, code, &item, &code);
            }
        }
        UpdateButtons();
    }

    uint32_t m_kind = GUILD_INVITE_GUEST;
    uint32_t m_acceptTransactionId = 0;
};

// One entry of the list. It copies what it needs from the invitation during creation and does not
// keep the pointer. Selection is decided by the list; the entry only asks for it and draws the
// outcome.
class CGuildInvitation : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* invite = GiCreateParam<GuildInvite>(p1);
        FrameSetMouseFlags(m_frameId, ~0u, 0);
        if (!invite)
            return;
        m_slot = invite->slot;
        // Despite its name, offerB is used as the minutes that had already passed when the
        // invitation was received; receivedAt is the local time in milliseconds from which
        // counting goes on.
        m_minutesElapsed = invite->offerB;
        m_receivedMs = invite->receivedAt;
        if (const FrameId guild =
                FrameCreate(m_frameId, 0x80000, GI_ENTRY_GUILD, CtlTextProc, 0, u"TxtGuild")) {
            CtlTextSetText(guild, GiGuildText(*invite));
            CtlTextSetColor(guild, GI_COLOR_NORMAL);
        }
        if (const FrameId inviter =
                FrameCreate(m_frameId, 0x80000, GI_ENTRY_INVITER, CtlTextProc, 0, u"TxtInviter")) {
            CtlTextSetText(
                inviter,
                TextEncodeFormat(GI_TEXT_INVITER, {TextStr(TEXT_PARAM_STR1, invite->playerName)}));
            FrameSetTextStyle(inviter, 2);
        }
        // Only guest invitations run out on screen, so only they get the time text and the timer.
        if (invite->kind == GUILD_INVITE_GUEST) {
            if (const FrameId time =
                    FrameCreate(m_frameId, 0x88000, GI_ENTRY_TIME, CtlTextProc, 0, u"TxtTime"))
                FrameSetTextStyle(time, 2);
            // Forced, because m_remaining starts as {0, 0}, which is also the value of an expired
            // invitation. Without the force such an entry would count as unchanged and its label
            // would stay empty.
            UpdateTime(true);
            FrameSetTimer(m_frameId, 0, GI_TIME_SECONDS);
        }
        FrameCreate(m_frameId, 0, GI_ENTRY_SELECT, GmCtlSelectionProc, 0, u"Select");
        FrameRegisterForm(m_frameId, u"GuildInvitation", GE_FORM_SIZE, 4, GE_FORM_ROWS);
    }

    // Reacts to the list's select and deselect messages; everything else is passed on as
    // unhandled.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* entry = Ptr<CGuildInvitation>(*hdr);
        if (hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT ||
            hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_DESELECT) {
            *result = 0;
            entry->Select(hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
            return true;
        }
        (void)p1;
        return false;
    }

    void OnFrameMouseFocus(uintptr_t p1) override {
        if (const FrameId select = FrameGetChild(m_frameId, GI_ENTRY_SELECT))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }

    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        // The notification may lead to this frame being destroyed, so the id is held in a local
        // and checked before the second notification.
        const FrameId frameId = m_frameId;
        // The request comes before the double-click notification because Accept works on the
        // list's current selection, which must already be this entry.
        FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
        if (FrameIsValid(frameId) && (mouse->flags & GI_DOUBLE_CLICK))
            FrameNotifyParent(frameId, CTL_FRAME_LIST_NOTIFY_SELECTED, 0, 0);
    }

    void OnFrameTimer(uintptr_t p1) override {
        const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
        if (!timer || timer->code != 0)
            return;
        UpdateTime(false);
        // Set again after each update so that the next one follows; the timer code 0 matches the
        // check above.
        FrameSetTimer(m_frameId, 0, GI_TIME_SECONDS);
    }

private:
    void Select(bool on) {
        if (const FrameId guild = FrameGetChild(m_frameId, GI_ENTRY_GUILD))
            CtlTextSetColor(guild, on ? GI_COLOR_SELECTED : GI_COLOR_NORMAL);
        if (const FrameId select = FrameGetChild(m_frameId, GI_ENTRY_SELECT))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_PRESSED, on, 0);
    }

    // Writes the label only when the displayed value changes, unless forced.
    // GuildInviteGetRemaining fills either hours or minutes, so hours other than 0 choose the
    // hours text and all else, expiry included, the minutes text.
    void UpdateTime(bool always) {
        const GuildInviteRemaining remaining =
            GuildInviteGetRemaining(m_minutesElapsed, m_receivedMs, TimeGetMs());
        if (!always && remaining == m_remaining)
            return;
        m_remaining = remaining;
        if (const FrameId time = FrameGetChild(m_frameId, GI_ENTRY_TIME))
            CtlTextSetText(
                time, remaining.hours
                          ? TextEncodeFormat(GI_TEXT_HOURS, {TextNum(1, remaining.hours)})
                          : TextEncodeFormat(GI_TEXT_MINUTES, {TextNum(1, remaining.minutes)}));
    }

    uint32_t m_slot = 0;
    uint32_t m_minutesElapsed = 0;
    uint32_t m_receivedMs = 0;
    GuildInviteRemaining m_remaining{0, 0};
};

}  // namespace

// Returns hours or minutes, never both; {0, 0} means expired.
GuildInviteRemaining GuildInviteGetRemaining(uint32_t minutesElapsed, uint32_t receivedMs,
                                             uint32_t nowMs) {
    // Unsigned subtraction stays right when the millisecond clock wraps: received at 0xFFFFFF00
    // and now 0x0000EA00 differ by 0xEB00 = 60160 ms, which is 1 minute.
    const uint32_t elapsed = minutesElapsed + (nowMs - receivedMs) / 60000;
    // The second test catches an overflow of the sum above: a total smaller than one of its parts
    // has wrapped and counts as expired.
    const uint32_t remaining = elapsed >= GUILD_GUEST_MINUTES || elapsed < minutesElapsed
                                   ? 0
                                   : GUILD_GUEST_MINUTES - elapsed;
    // Hours are rounded up: 61 minutes give (61 + 59) / 60 = 2 and 60 give 119 / 60 = 1. With 59
    // minutes the hours are 0 and the minutes are returned instead.
    const uint32_t hours = remaining >= 60 ? (remaining + 59) / 60 : 0;
    return {hours, hours ? 0 : remaining};
}

// The create parameter is a pointer to the kind as uint32_t; null gives a guest list.
uint32_t GuildInvitationListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildInvitationList>(hdr, p1, p2);
}

// The create parameter is a GuildInvite pointer, as CGuildInvitationList::Add passes it. With null
// the entry stays empty.
uint32_t GuildInvitationProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildInvitation>(hdr, p1, p2);
}
