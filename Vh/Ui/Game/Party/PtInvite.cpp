// The invite field and the join panel (see PtInvite.h).
#include "Vh/Ui/Game/Party/PtInvite.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/Game/Party/PtRoster.h"

#include <algorithm>
#include <utility>

namespace {

// Drives two party window frames through message procedures. PtInviteProc keeps an Invite per
// frame, made on create and freed on destroy; a new target or enable flag refreshes button, edit
// and hint, typing refreshes the button alone, and a click or Enter ends in IvClick, which calls
// the party client. PtJoinProc stores nothing itself: it asks the roster inside its view for the
// selection when it refreshes or answers. Both procedures create their children first and refresh
// last, because the refresh looks the children up by code.
constexpr uint32_t IV_BUTTON_STYLES = 0x40100;
constexpr uint32_t IV_EDIT_STYLES = 0x92E100;
constexpr uint32_t IV_BUTTON_PARAM = 2;
constexpr uint32_t JN_VIEW_STYLES = 0x20200;
constexpr uint32_t JN_BUTTON_STYLES = 0x40300;
constexpr float JN_BUTTON_MIN_WIDTH = 100;

// State of one invite field. IvSetTarget changes inviteType and targetId together: targetId is 0
// unless the type is agent or player.
struct Invite {
    uint32_t inviteType = PT_INVITE_TARGET_NONE;
    uint32_t targetId = 0;
    // Time of the last accepted click. 0 means none, which lets the next click past the throttle.
    uint32_t lastInviteMs = 0;
    // Held as 0 or 1, since the set message compares it with a value normalised the same way.
    uint32_t enabled = 1;
};

FrameId IvButton(FrameId frameId) {
    return FrameGetChild(frameId, PT_INVITE_CHILD_BUTTON);
}
FrameId IvEdit(FrameId frameId) {
    return FrameGetChild(frameId, PT_INVITE_CHILD_EDIT);
}

void IvRefreshButton(FrameId frameId, const Invite& invite) {
    // The enabled flag gates the typed name but not the target. With enabled 0, a typed name and
    // no target the button is disabled; with enabled 0 and an agent target it stays enabled.
    const bool enable = (invite.enabled && CtlEditGetTextLength(IvEdit(frameId)) > 0) ||
                        invite.inviteType != PT_INVITE_TARGET_NONE;
    const FrameId button = IvButton(frameId);
    // Typing runs this for each text change, so the button is touched only when its state differs.
    if (FrameIsEnabled(button) != enable)
        FrameEnable(button, enable);
}

// Brings both children in line with the state. It runs after creation, after a new target, after a
// changed enable flag and on the refresh message.
void IvRefresh(FrameId frameId, const Invite& invite) {
    IvRefreshButton(frameId, invite);
    // With no target this stays null and is still sent, so the name of a former target does not
    // remain as the hint.
    const char16_t* hint = nullptr;
    if (invite.inviteType == PT_INVITE_TARGET_AGENT)
        hint = CharCliAgentGetName(invite.targetId);
    else if (invite.inviteType == PT_INVITE_TARGET_PLAYER)
        hint = CharCliPlayerGetCodedName(invite.targetId);
    // A target whose name comes back null or empty gets the no-name text, so the field still shows
    // that a target is set.
    if (invite.inviteType != PT_INVITE_TARGET_NONE && (!hint || !hint[0]))
        hint = TextEncodeId(PT_TEXT_NO_NAME);
    const FrameId edit = IvEdit(frameId);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, reinterpret_cast<uintptr_t>(hint), 0);
    const bool enabled = invite.enabled != 0;
    if (FrameIsEnabled(edit) != enabled) {
        // Focus is given up before the edit is disabled; otherwise the keyboard would stay with a
        // control that no longer takes input.
        if (!enabled && FrameHasKeyFocus(edit))
            FrameSetKeyFocus(0);
        FrameEnable(edit, enabled);
    }
}

void IvSetTarget(FrameId frameId, Invite* invite, uint32_t type, uint32_t id) {
    invite->inviteType = type;
    if (type == PT_INVITE_TARGET_AGENT || type == PT_INVITE_TARGET_PLAYER) {
        // Forgetting the last click lets a new target be invited at once, even within a second of
        // the previous invitation.
        invite->lastInviteMs = 0;
        invite->targetId = id;
    } else {
        // Clearing the target leaves lastInviteMs as it is, so a typed name still has to wait out
        // the throttle.
        invite->targetId = 0;
    }
    IvRefresh(frameId, *invite);
}

// Sends at most one invitation per call: the typed name if there is one, otherwise the target.
// With neither it sends nothing.
void IvClick(FrameId frameId, Invite* invite) {
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond counter wraps. With the last click
    // at 5000, a click at 5999 gives 999 and is dropped, one at 6000 gives 1000 and passes. From
    // 0xFFFFFF00 to 0x100 the difference is 0x200, or 512, and the click is dropped too.
    if (invite->lastInviteMs && now - invite->lastInviteMs < PT_INVITE_THROTTLE_MS)
        return;
    // Stamped before the name is read, so an accepted click that finds neither name nor target
    // also starts the throttle. A dropped click does not move the stamp, so fast clicking cannot
    // prolong the wait.
    invite->lastInviteMs = now;
    // Room for 20 characters and the terminator, matching the limit the edit is given on create.
    char16_t name[PT_INVITE_NAME_CHARS + 1] = {};
    CtlEditGetText(IvEdit(frameId), name, PT_INVITE_NAME_CHARS + 1);
    if (name[0]) {
        PartyCliInviteName(name);
        return;
    }
    switch (invite->inviteType) {
        case PT_INVITE_TARGET_AGENT:
            ASSERT_TEXT(invite->targetId, "m_inviteAgentId");
            PartyCliInviteAgent(invite->targetId);
            return;
        case PT_INVITE_TARGET_PLAYER:
            ASSERT_TEXT(invite->targetId, "m_invitePlayerId");
            PartyCliInvitePlayer(invite->targetId);
            return;
        default:
            return;
    }
}

void IvOnNotify(FrameId frameId, Invite* invite, const FrameMsgNotify& notify) {
    if (notify.childCode == PT_INVITE_CHILD_BUTTON &&
        notify.notifyId == PT_INVITE_BUTTON_NOTIFY_CLICK) {
        IvClick(frameId, invite);
        return;
    }
    if (notify.childCode != PT_INVITE_CHILD_EDIT)
        return;
    switch (notify.notifyId) {
        case CTL_EDIT_NOTIFY_CHANGED:
            // The text has a say in the button's state only; hint and edit depend on the target
            // and the enable flag.
            IvRefreshButton(frameId, *invite);
            return;
        case CTL_EDIT_NOTIFY_ENTER:
            // Enter goes through the button instead of calling IvClick, so it comes back as the
            // button's click notification and takes the branch above, throttle included.
            FrameSendMsg(IvButton(frameId), PT_INVITE_BUTTON_MSG_CLICK, 0, 0);
            FrameSetKeyFocus(0);
            return;
        case CTL_EDIT_NOTIFY_ESCAPE:
        case CTL_EDIT_NOTIFY_TAB:
            FrameSetKeyFocus(0);
            return;
        default:
            return;
    }
}

bool IvShown(FrameId child) {
    return child && FrameIsShown(child);
}

void IvLayout(FrameId frameId, float width, float height) {
    // Both placements share these margins. The button goes first so that the edit gets the rest of
    // the row; a hidden button takes no room.
    float margins[4] = {0, 0, width, height};
    if (IvShown(IvButton(frameId)))
        FrameMarginsPlace(IvButton(frameId), 0x85, margins, nullptr);
    if (IvShown(IvEdit(frameId)))
        FrameMarginsPlace(IvEdit(frameId), 0x21, margins, nullptr);
}

// Where the field shows, in window pixels, whenever that changes (the log
// tells a tester where to click: the edit fills the row left of the
// button). One party window, and with it one field, exists at a time.
int32_t s_ivPlace[4] = {-1, -1, -1, -1};
// Runs after each layout of the field and logs only when the pixel rectangle differs from the one
// in s_ivPlace.
void IvLogPlace(FrameId frameId) {
    float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
    uint32_t width = 0, height = 0;
    FrameGetRects(frameId, rect, client, clip);
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    // An empty rectangle has no place worth logging, and a zero extent would be a divisor below.
    // The last logged place is kept in both cases.
    if (rect[2] <= rect[0] || rect[3] <= rect[1] || extent[0] <= 0 || extent[1] <= 0)
        return;
    // Scales frame units to pixels and turns y around, since frame y grows upwards and window y
    // downwards; the frame's upper edge rect[3] thus becomes the smaller y. On an 800 x 600 screen
    // with extent 4 x 3, the rectangle 1,1-2,1.5 becomes 200,300-400,400.
    const int32_t place[4] = {int32_t(rect[0] * float(width) / extent[0]),
                              int32_t(float(height) - rect[3] * float(height) / extent[1]),
                              int32_t(rect[2] * float(width) / extent[0]),
                              int32_t(float(height) - rect[1] * float(height) / extent[1])};
    if (std::equal(place, place + 4, s_ivPlace))
        return;
    std::copy(place, place + 4, s_ivPlace);
    LogMsg(LOG_DEBUG, "Party window: invite field at %d,%d-%d,%d", place[0], place[1], place[2],
           place[3]);
}

void IvCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float height = 0;
    // The children sit side by side, so the taller one decides: heights 22 and 18 give 22. With
    // both hidden the height is 0.
    for (FrameId child : {IvButton(frameId), IvEdit(frameId)}) {
        if (!IvShown(child))
            continue;
        // Fresh margins for each child, so that measuring the button does not reduce the room the
        // edit is measured in.
        float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
        float used[2] = {0, 0};
        FrameMarginsMeasure(child, 0x14, margins, used, nullptr);
        height = std::max(height, used[1]);
    }
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = height;
}

// The join panel.

FrameId JnRoster(FrameId frameId) {
    // The roster is the page of the view, not a direct child of the panel.
    return CtlViewGetPage(FrameGetChild(frameId, PT_JOIN_CHILD_VIEW));
}

PartySelection JnSelection(FrameId frameId) {
    // Zeroed first, so that a panel without a roster yet reads as having no valid selection.
    PartySelection selection{};
    if (const FrameId roster = JnRoster(frameId))
        FrameSendMsg(roster, PT_ROSTER_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection;
}

// Recomputes both buttons from the leader flag and the roster's selection. It is safe to repeat,
// and runs on create, on a leader change and on a selection change.
void JnRefresh(FrameId frameId) {
    const bool leader = PartyCliIsFlag7Set();
    const PartySelection selection = JnSelection(frameId);
    if (selection.valid) {
        // The panel's roster is created to list incoming invitations only, so a valid selection of
        // another member type breaks that setup.
        ASSERT_TEXT(selection.memberType == MEMBER_TYPE_INVITE_IN,
                    "selection.memberType == MEMBER_TYPE_INVITE_IN");
        ASSERT_TEXT(selection.id, "selection.partyId");
    }
    const bool enabled = leader && selection.valid;
    bool changed = false;
    for (uint32_t code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE}) {
        const FrameId button = FrameGetChild(frameId, code);
        if (!button)
            continue;  // the roster selects while the panel is being made
        FrameEnable(button, enabled);
        // Only a change of visibility needs a new layout, because measuring and placing skip
        // hidden buttons. Enabling a button does not alter its room.
        if (FrameIsShown(button) != leader) {
            FrameShow(button, leader);
            changed = true;
        }
    }
    if (changed) {
        FrameInvalidateLayout(frameId);
        FrameRequestLayout(frameId);
    }
}

// Reads the selection at the time of the click, so the answer goes to the invitation selected now.
void JnAnswer(FrameId frameId, bool accept) {
    const PartySelection selection = JnSelection(frameId);
    if (selection.valid && selection.memberType == MEMBER_TYPE_INVITE_IN) {
        if (accept)
            PartyCliInviteInAnswerA(selection.id);
        else
            PartyCliInviteInAnswerB(selection.id);
    }
    // Disabled right after the click, so the same invitation is not answered twice. The next
    // JnRefresh that finds a leader and a valid selection enables them again.
    for (uint32_t code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE})
        FrameEnable(FrameGetChild(frameId, code), false);
}

// Measuring and placing both take their parameters from here, which keeps the minimum button width
// the same in the two passes.
FrameMarginsParams JnButtonParams() {
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
    params.width = JN_BUTTON_MIN_WIDTH;
    return params;
}

void JnLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    // The margins carry over from call to call, so order matters: decline, then accept, then the
    // view in what is left. For a member who does not lead, both buttons are hidden and the view
    // gets the whole panel.
    for (uint32_t code : {PT_JOIN_CHILD_DECLINE, PT_JOIN_CHILD_ACCEPT}) {
        const FrameId button = FrameGetChild(frameId, code);
        if (!FrameIsShown(button))
            continue;
        FrameMarginsParams params = JnButtonParams();
        FrameMarginsPlace(button, 0x103, margins, &params);
    }
    FrameMarginsPlace(FrameGetChild(frameId, PT_JOIN_CHILD_VIEW), 0x60, margins, nullptr);
}

void JnCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    // Visits the buttons in the same order as JnLayout and gathers the size in used, which the
    // view's measurement then completes.
    for (uint32_t code : {PT_JOIN_CHILD_DECLINE, PT_JOIN_CHILD_ACCEPT}) {
        const FrameId button = FrameGetChild(frameId, code);
        if (!FrameIsShown(button))
            continue;
        FrameMarginsParams params = JnButtonParams();
        FrameMarginsMeasure(button, 0x103, margins, used, &params);
    }
    FrameMarginsMeasure(FrameGetChild(frameId, PT_JOIN_CHILD_VIEW), 0x121, margins, used, nullptr);
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

}  // namespace

bool PtInviteGetEnabled(FrameId frameId) {
    // Starts at 0, so a frame that does not answer the message reads as disabled.
    uint32_t enabled = 0;
    FrameSendMsg(frameId, PT_INVITE_MSG_GET_ENABLED, 0, reinterpret_cast<uintptr_t>(&enabled));
    return enabled != 0;
}

void PtInviteSetEnabled(FrameId frameId, bool enabled, bool clear) {
    // The array lives on this stack frame, so the receiver has to read it during the send and must
    // not keep the pointer.
    const uint32_t words[2] = {enabled ? 1u : 0u, clear ? 1u : 0u};
    FrameSendMsg(frameId, PT_INVITE_MSG_SET_ENABLED, reinterpret_cast<uintptr_t>(words), 0);
}

void PtInviteSetTarget(FrameId frameId, uint32_t type, uint32_t id) {
    const uint32_t words[2] = {type, id};
    FrameSendMsg(frameId, PT_INVITE_MSG_SET_TARGET, reinterpret_cast<uintptr_t>(words), 0);
}

void PtInviteRefresh(FrameId frameId) {
    FrameSendMsg(frameId, PT_INVITE_MSG_REFRESH, 0, 0);
}

uint32_t PtInviteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // These messages are handled before the Invite is fetched: create makes it, destroy frees it,
    // and the class and procedure messages do not use it.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            Invite* invite = PtEntry::Make<Invite>(hdr);
            FrameCreate(hdr->frameId, IV_BUTTON_STYLES, PT_INVITE_CHILD_BUTTON, PtInviteButtonProc,
                        IV_BUTTON_PARAM, nullptr);
            const FrameId edit = FrameCreate(hdr->frameId, IV_EDIT_STYLES, PT_INVITE_CHILD_EDIT,
                                             UiCtlEditProc, 0, nullptr);
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, PT_INVITE_NAME_CHARS, 0);
            // Needs both children, and sets the button's first state: disabled, as there is
            // neither text nor target.
            IvRefresh(hdr->frameId, *invite);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<Invite>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    Invite* invite = PtEntry::Obj<Invite>(hdr);
    switch (hdr->msgId) {
        case PT_INVITE_MSG_GET_ENABLED:
            ASSERT_TEXT(p2, "enabled");
            *reinterpret_cast<uint32_t*>(p2) = invite->enabled;
            return 1;
        case PT_INVITE_MSG_SET_ENABLED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            ASSERT_TEXT(words, "msg");
            const uint32_t enabled = words[0] ? 1 : 0;
            // A repeated value does nothing at all, clear flag included: {0, 1} sent to a field
            // that is already disabled leaves its text in place.
            if (enabled != invite->enabled) {
                // The text goes before the refresh, so that the button is judged by the emptied
                // edit.
                if (words[1])
                    CtlEditSetText(IvEdit(hdr->frameId), u"");
                invite->enabled = enabled;
                IvRefresh(hdr->frameId, *invite);
            }
            return 0;
        }
        case PT_INVITE_MSG_SET_TARGET: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            ASSERT_TEXT(words, "msg");
            IvSetTarget(hdr->frameId, invite, words[0], words[1]);
            return 0;
        }
        case PT_INVITE_MSG_REFRESH:
            IvRefresh(hdr->frameId, *invite);
            return 0;
        case FRAME_MSG_NOTIFY:
            IvOnNotify(hdr->frameId, invite, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            IvLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            IvLogPlace(hdr->frameId);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            IvCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtJoinProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The style limits the roster to incoming invitations, which JnRefresh asserts.
            const CtlViewChild page{ROSTER_STYLE_INCOMING_INVITES_ONLY, PtRosterProc, 0};
            FrameCreate(hdr->frameId, JN_VIEW_STYLES, PT_JOIN_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr);
            for (const auto& [code, text] : {std::pair{PT_JOIN_CHILD_ACCEPT, PT_TEXT_ACCEPT},
                                             std::pair{PT_JOIN_CHILD_DECLINE, PT_TEXT_DECLINE}}) {
                const FrameId button =
                    FrameCreate(hdr->frameId, JN_BUTTON_STYLES, code, UiCtlBtnProc, 0, nullptr);
                FrameSendMsg(button, CTLBTN_MSG_SET_TEXT,
                             reinterpret_cast<uintptr_t>(TextEncodeId(text)), 0);
                // Starts disabled; JnRefresh at the end of creation decides on state and
                // visibility.
                FrameEnable(button, false);
            }
            // The leader can change while the panel is open, and the buttons' visibility follows
            // this message.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_LEADER);
            JnRefresh(hdr->frameId);
            return result;
        }
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            JnRefresh(hdr->frameId);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_JOIN_CHILD_VIEW) {
                // A changed roster is passed up to the parent, while a changed selection concerns
                // only this panel's buttons.
                if (notify->notifyId == PT_NOTIFY_CHANGED)
                    FrameNotifyParent(hdr->frameId, PT_NOTIFY_CHANGED, notify->notifyData, 0);
                else if (notify->notifyId == PT_NOTIFY_SELECTION)
                    JnRefresh(hdr->frameId);
                return 0;
            }
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED &&
                (notify->childCode == PT_JOIN_CHILD_ACCEPT ||
                 notify->childCode == PT_JOIN_CHILD_DECLINE)) {
                JnAnswer(hdr->frameId, notify->childCode == PT_JOIN_CHILD_ACCEPT);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            JnLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            JnCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
