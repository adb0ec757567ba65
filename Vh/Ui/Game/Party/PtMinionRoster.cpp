// The minion roster and the "PartyMinions" dialog (see PtMinionRoster.h).
#include "Vh/Ui/Game/Party/PtMinionRoster.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Party/Party.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

#include <algorithm>

namespace {

// Shows a party's minions in two groups, each a header over a list, and hosts that roster in a
// dialog that fits itself to the content. Creation fills the lists from the party client; added
// and removed messages then keep them current. Whatever alters the rows or opens a group sets the
// roster's changed flag and requests a layout. The dialog takes that flag when its view reports a
// new content size, and resizes only if it was set. Row selections travel from the list to the
// roster, which stores one and notifies its parent.
constexpr uint32_t MR_LIST_STYLES = 0x300;
constexpr uint32_t MR_HEADER_STYLES = 0x2300;
constexpr uint32_t MR_VIEW_STYLES = 0x20380;

struct MrMinionRoster {
    uint32_t partyId = 0;
    // Set when a row comes or goes or a group is opened or closed; PT_MINION_MSG_TAKE_CHANGED
    // reads and clears it.
    uint32_t changed = 0;
    PartySelection selection{};
    // Remembered so that rows added later start in the same state as the present ones.
    bool enabled = true;
};

struct MrGroup {
    uint32_t list;
    uint32_t header;
    uint32_t text;
};
// The order is the order on screen from the top, and MrGroupOf picks entries by index, so the two
// have to change together.
constexpr MrGroup MR_GROUPS[] = {
    {PT_MINION_CHILD_LIST_1, PT_MINION_CHILD_HEADER_1, PT_MINION_TEXT_GROUP_1},
    {PT_MINION_CHILD_LIST_2, PT_MINION_CHILD_HEADER_2, PT_MINION_TEXT_GROUP_2},
};

// The group of an agent (0: not listed).
const MrGroup* MrGroupOf(FrameId frameId, uint32_t agentId) {
    const uint32_t flags = PtGetClassFlags(agentId);
    // A compact roster leaves out agents whose class flags lack the compact bit, whatever their
    // group.
    if (FrameTestStyles(frameId, PT_STYLE_COMPACT) && !(flags & PT_MINION_CLASS_COMPACT))
        return nullptr;
    // Group 2 is tested first, so an agent with both group flags is listed there and not twice.
    if (flags & PT_MINION_CLASS_GROUP_2)
        return &MR_GROUPS[1];
    if (flags & PT_MINION_CLASS_GROUP_1)
        return &MR_GROUPS[0];
    return nullptr;
}

// A header shows only while its list has rows. It stays when the user closes the group, because
// this looks at the rows and not at the list's visibility.
void MrShowHeader(FrameId frameId, const MrGroup& group) {
    const FrameId list = FrameGetChild(frameId, group.list);
    FrameShow(FrameGetChild(frameId, group.header), !CtlFrameListIsEmpty(list));
}

// Adds one row to the list of the agent's group. An agent that belongs to no group is passed over
// without a message.
void MrAdd(FrameId frameId, MrMinionRoster* roster, const PartyUiMinion& msg) {
    ASSERT_TEXT(msg.agentId, "addMsg.teamAgent");
    const uint32_t agentId = *msg.agentId;
    const MrGroup* group = MrGroupOf(frameId, agentId);
    if (!group)
        return;
    const FrameId list = FrameGetChild(frameId, group->list);
    if (CtlFrameListGetItemFrameId(list, agentId)) {
        // The party client lists an agent once; a repeat changes nothing.
        LogMsg(LOG_ERROR, "Minion roster: agent %u listed twice", agentId);
        return;
    }
    // The row takes the roster's low 16 style bits. It gets a pointer to the caller's message,
    // which in MrCreate is a loop local, so the row must read it while it is being created.
    const FrameId row = CtlFrameListAddItem(list, FrameTestStyles(frameId, 0xFFFF), agentId,
                                            PtTeamAgentProc, reinterpret_cast<uintptr_t>(&msg));
    if (row)
        FrameEnable(row, roster->enabled);
    // The first row of a group brings up its header, and the layout requested below makes room for
    // both.
    MrShowHeader(frameId, *group);
    roster->changed = 1;
    FrameRequestLayout(frameId);
}

void MrRemove(FrameId frameId, MrMinionRoster* roster, uint32_t agentId) {
    // Searches both lists by agent id instead of asking MrGroupOf, so removal does not depend on
    // the agent's class flags at that time. An id that is in neither list changes nothing.
    for (const MrGroup& group : MR_GROUPS) {
        const FrameId list = FrameGetChild(frameId, group.list);
        if (!CtlFrameListGetItemFrameId(list, agentId))
            continue;
        CtlFrameListRemoveItem(list, agentId);
        MrShowHeader(frameId, group);
        roster->changed = 1;
        FrameRequestLayout(frameId);
    }
}

void MrCreate(FrameId frameId, MrMinionRoster* roster) {
    // A roster for incoming invitations has no minions: it gets no children and registers no
    // messages, which is why later code copes with missing lists.
    if (FrameTestStyles(frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY))
        return;
    // Both groups must stand before the first MrAdd, which looks up its list by child code.
    for (const MrGroup& group : MR_GROUPS) {
        const char16_t* name = TextEncodeId(group.text);
        const FrameId header =
            FrameCreate(frameId, MR_HEADER_STYLES, group.header, UiCtlGroupHeaderProc,
                        reinterpret_cast<uintptr_t>(&name), nullptr);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 1, 0);
        // Hidden until MrShowHeader finds a row in the list; the group itself starts open.
        FrameShow(header, false);
        FrameCreate(frameId, MR_LIST_STYLES, group.list, CtlFrameListProc, 0, nullptr);
    }
    // Takes in the minions the party already has. The two messages registered afterwards bring
    // later changes.
    const uint32_t count = PartyCliGetMinionCount(roster->partyId);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* agentId = PartyCliGetMinion(roster->partyId, i);
        ASSERT_TEXT(agentId, "addMsg.teamAgent");
        const PartyUiMinion msg{roster->partyId, agentId};
        MrAdd(frameId, roster, msg);
    }
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_MINION_ADDED);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_MINION_REMOVED);
}

// Keeps one selection for both groups. Rows report being selected as well as being deselected.
void MrOnRowSelection(FrameId frameId, MrMinionRoster* roster, const PartySelection& selection) {
    if (selection.valid) {
        roster->selection = selection;
    } else if (selection.memberType == roster->selection.memberType &&
               selection.id == roster->selection.id) {
        // A deselection counts only if it comes from the row that holds the selection. If 9 is
        // selected and the deselection of 7 arrives afterwards, the ids differ and 9 stays
        // selected; in the other order 7 is cleared first and 9 then stored.
        roster->selection = PartySelection{};
    } else {
        return;
    }
    // The parent gets a pointer to the roster's own copy, whose content changes with the next
    // selection.
    FrameNotifyParent(frameId, PT_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&roster->selection),
                      0);
}

void MrOnNotify(FrameId frameId, MrMinionRoster* roster, const FrameMsgNotify& notify) {
    for (const MrGroup& group : MR_GROUPS) {
        if (notify.childCode == group.header &&
            notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            // Opening or closing a group shows or hides its list and leaves the rows in place, so
            // reopening needs no rebuild.
            FrameShow(FrameGetChild(frameId, group.list), notify.notifyData != 0);
            roster->changed = 1;
            FrameRequestLayout(frameId);
            return;
        }
        if (notify.childCode == group.list && notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
            // The list wraps a row's notification in its own, so the row's id and data are one
            // level further in. Item notifications other than selections are dropped.
            const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
            if (item && item->notifyId == PT_NOTIFY_SELECTION && item->notifyData)
                MrOnRowSelection(frameId, roster,
                                 *reinterpret_cast<const PartySelection*>(item->notifyData));
            return;
        }
    }
}

// Header 4, list 1, header 5 and list 2, each shown one, in consecutive
// slots from the top; each placed 5 above its slot's lower edge.
template <class Visit>
void MrForEachShown(FrameId frameId, Visit visit) {
    for (const MrGroup& group : MR_GROUPS)
        for (uint32_t code : {group.header, group.list}) {
            const FrameId child = FrameGetChild(frameId, code);
            // Skips closed groups, headers without rows, and children that were never created.
            if (child && FrameIsShown(child))
                visit(child);
        }
}

void MrLayout(FrameId frameId, float width, float height) {
    // Y grows upwards, so placement starts at the full height and goes down by each child's
    // height. With height 200 and children of 20 and 60, the slots begin at 180 and 120, and the
    // lift of 5 puts the frames at 185 and 125.
    float top = height;
    MrForEachShown(frameId, [&](FrameId child) {
        float size[2] = {0, 0};
        const float available[2] = {width, 0};
        FrameCalcSize(child, available, size);
        top -= size[1];
        const float offset[2] = {0, top + PT_MINION_SLOT_LIFT};
        const float extent[2] = {width, size[1]};
        FrameSetRect(child, offset, extent);
    });
}

void MrCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float total = 0;
    // Uses the same visit and the same per-child measurement as MrLayout, so the total matches the
    // slots placed there: 20 and 60 give 80. The lift is not added, and a roster with nothing
    // shown reports height 0.
    MrForEachShown(frameId, [&](FrameId child) {
        float size[2] = {0, 0};
        const float available[2] = {calc.availableWidth, 0};
        FrameCalcSize(child, available, size);
        total += size[1];
    });
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = total;
}

void MrEnable(FrameId frameId, MrMinionRoster* roster, bool enable) {
    // Stored before the rows are visited, for MrAdd to apply to later ones.
    roster->enabled = enable;
    const uint32_t set = enable ? PtEntry::MOUSE_FLAGS : 0;
    // Enabling sets the mouse flags and clears none; disabling sets none and clears every bit.
    const uint32_t clear = enable ? 0 : ~0u;
    FrameSetMouseFlags(frameId, set, clear);
    for (const MrGroup& group : MR_GROUPS) {
        const FrameId list = FrameGetChild(frameId, group.list);
        if (!list)
            continue;
        FrameSetMouseFlags(list, set, clear);
        // Rows are enabled one by one, because they are children of the list and not of the
        // roster.
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextSibling(row))
            FrameEnable(row, enable);
    }
}

FrameId MrMinionsRoster(FrameId dialog) {
    const FrameId view = FrameGetChild(dialog, 0);
    // Remains 0 if there is no view or the view gives no page, and callers test for that.
    FrameId page = 0;
    if (view)
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

// Sizes the dialog to its content at its present width, but never below the default width and
// height.
void MrMinionsDialogFit(FrameId dialog) {
    const uint32_t defSize[2] = {uint32_t(PT_MINIONS_DIALOG_WIDTH),
                                 uint32_t(PT_MINIONS_DIALOG_HEIGHT)};
    FrameSetDefSize(dialog, defSize);
    float frame[4] = {};
    PtEntry::GetFrameRect(dialog, frame);
    const float width = frame[2] - frame[0];
    // Before the dialog has a real rectangle there is no width to measure with, so only the
    // default size is set.
    if (width <= 0)
        return;
    float size[2] = {0, 0};
    const float available[2] = {width, 0};
    // Measures through the dialog's size calculation, which passes the request on to the view. A
    // content height below the default is raised to it, a larger one is taken as it is.
    FrameCalcSize(dialog, available, size);
    const float fitted[2] = {std::max(size[0], PT_MINIONS_DIALOG_WIDTH),
                             std::max(size[1], PT_MINIONS_DIALOG_HEIGHT)};
    FrameSetSize(dialog, fitted);
}

}  // namespace

uint32_t PtMinionRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            MrMinionRoster* roster = PtEntry::Make<MrMinionRoster>(hdr);
            // The create parameter is the party id; added and removed messages for other parties
            // are ignored by comparing with it.
            roster->partyId = uint32_t(PtEntry::CreateParam(p1));
            MrCreate(hdr->frameId, roster);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<MrMinionRoster>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // Fetched only here, because the messages handled above come before the object is made, end
    // its life, or do not use it.
    MrMinionRoster* roster = PtEntry::Obj<MrMinionRoster>(hdr);
    switch (hdr->msgId) {
        case PT_MINION_MSG_GET_SELECTION:
            ASSERT_TEXT(p2, "selection");
            *reinterpret_cast<PartySelection*>(p2) = roster->selection;
            return 1;
        case PT_MINION_MSG_TAKE_CHANGED:
            ASSERT_TEXT(p2, "changed");
            *reinterpret_cast<uint32_t*>(p2) = roster->changed;
            // Reading clears the flag, so one change leads to one fit of the dialog.
            roster->changed = 0;
            return 1;
        case FRAME_MSG_GAME + PARTY_UI_MINION_ADDED: {
            const auto* msg = reinterpret_cast<const PartyUiMinion*>(p1);
            if (msg && msg->partyId == roster->partyId)
                MrAdd(hdr->frameId, roster, *msg);
            return 0;
        }
        case FRAME_MSG_GAME + PARTY_UI_MINION_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words && words[0] == roster->partyId)
                MrRemove(hdr->frameId, roster, words[1]);
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            MrOnNotify(hdr->frameId, roster, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_ENABLE:
            // Handles the lists and rows first and then lets the default procedure process the
            // message for the roster itself.
            MrEnable(hdr->frameId, roster, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            MrLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            MrCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtMinionsDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const CtlViewChild page{0, PtMinionRosterProc, 0};
            FrameCreate(hdr->frameId, MR_VIEW_STYLES, 0, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr);
            // Party changes reach the dialog directly through these and refit it without asking
            // for the changed flag.
            PtRegisterPartyMsgs(hdr->frameId);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CLOSE:
            // Closing is left to the parent: the dialog passes the request up and does not destroy
            // itself here.
            FrameNotifyParent(hdr->frameId, 7, 0, p2);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The content size can also be reported when no row or group has changed. The flag
            // then reads 0 and the dialog keeps its present size.
            if (notify->childCode == 0 && notify->notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
                uint32_t changed = 0;
                if (const FrameId roster = MrMinionsRoster(hdr->frameId))
                    FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0,
                                 reinterpret_cast<uintptr_t>(&changed));
                if (changed)
                    MrMinionsDialogFit(hdr->frameId);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId view = FrameGetChild(hdr->frameId, 0)) {
                const float at[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(view, at, size);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The view's size is the dialog's size, written straight into the caller's result;
            // without a view the result is left untouched.
            if (const FrameId view = FrameGetChild(hdr->frameId, 0)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(view, available, calc->outSize);
            }
            return 0;
        }
        default:
            if (PtUtilIsPartyChangeMsg(hdr->msgId)) {
                MrMinionsDialogFit(hdr->frameId);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}
