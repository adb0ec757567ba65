// The formation panel and its member list (see PtFormation.h).
#include "Vh/Ui/Game/Party/PtFormation.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmStartMenu.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>

namespace {

// Runs the formation panel and the member list inside it, as two frame procedures. The panel
// creates its children once, then shows, hides and places them as party messages arrive; it keeps
// no object, so its state is which children exist and are shown. The list holds a scrolling view
// of the roster and an invite row, and keeps a copy of the last selection. Selections climb from
// roster to list to panel, which hands them to the remove button, while size changes climb on to
// the panel's parent. Party limits, the pending record and the selected target decide whether the
// invite row shows and whom it names.
constexpr uint32_t FM_BUTTON_STYLES = 0x300;
constexpr uint32_t FM_BUTTON_STYLES_IMAGE = 0x2000300;
constexpr uint32_t FM_DIVIDER_STYLES = 0x2300;
constexpr uint32_t FM_MODE_STYLES = 0x300;
constexpr uint32_t FM_LIST_STYLES = 0x300;
constexpr uint32_t FM_LIST_STYLES_COMPACT = 0x9300;
constexpr uint32_t FM_JOIN_STYLES = 0x300;
constexpr uint32_t FM_VIEW_STYLES = 0x20300;
constexpr uint32_t FM_PAGE_STYLES = 0x300;
constexpr uint32_t FM_INVITE_STYLES = 0x300;
constexpr float FM_MIN_WIDTH = 120;
constexpr float FM_LIST_GAP = 2;
// Upper bound for the side of a compact button; FmLayout takes half the width when that is less,
// so a width of 50 gives 25 and a width of 200 gives 32.
constexpr float FM_STRIP_MAX = 32;

bool FmCompact(FrameId frameId) {
    // On this panel the style bit selects the compact form, whereas a party entry uses the same
    // bit for a received invitation.
    return FrameTestStyles(frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY) != 0;
}

// Accepts a missing child, which lets the layout and measuring code skip children that were not
// created for this form of the panel.
bool FmShown(FrameId child) {
    return child && FrameIsShown(child);
}

void FmRelayout(FrameId frameId) {
    FrameInvalidateLayout(frameId);
    FrameRequestLayout(frameId);
}

// Mode panel: desktop only, while the character client offers party modes.
void FmEvaluateMode(FrameId frameId) {
    // Can be called at any time: it creates, keeps or destroys the child to match the current
    // state, and asks for a layout just when the child appears or goes.
    FrameId mode = FrameGetChild(frameId, PT_FORMATION_CHILD_MODE);
    const bool wanted =
        !FmCompact(frameId) && PtUtilIsPartyUiEnabled() && CharCliGetServerValue112() != 0;
    if (!wanted) {
        if (mode) {
            FrameDestroy(mode);
            FmRelayout(frameId);
        }
        return;
    }
    if (!mode) {
        mode = FrameCreate(frameId, FM_MODE_STYLES, PT_FORMATION_CHILD_MODE, PtModePanelProc, 0,
                           nullptr);
        FmRelayout(frameId);
    }
    // An existing panel stays visible but is disabled while flag 7 is clear or a record is
    // pending.
    FrameEnable(mode, PartyCliIsFlag7Set() && !PartyCliHasPendingRecord());
    FrameSendMsg(mode, PT_MODE_PANEL_MSG_REFRESH, 0, 0);
}

void FmShowSearch(FrameId frameId) {
    const FrameId search = FrameGetChild(frameId, PT_FORMATION_CHILD_SEARCH);
    const bool show = !PartyCliHasPendingRecord();
    // Comparing first avoids a new layout for a lock message that leaves the button as it was.
    if (search && FrameIsShown(search) != show) {
        FrameShow(search, show);
        FmRelayout(frameId);
    }
}

void FmCreate(FrameId frameId) {
    const bool compact = FmCompact(frameId);
    if (compact)
        FrameSetMouseFlags(frameId, 0, ~0u);
    // Registered ahead of the early return below, so that the search button can follow the lock
    // even when the party UI is off.
    if (PtUtilCanStartMission())
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LOCK);
    const uint32_t buttonStyles = compact ? FM_BUTTON_STYLES_IMAGE : FM_BUTTON_STYLES;
    // The start menu's offer of party search stands in for the mission's.
    if (GmStartMenuIsItemVisible(PT_START_MENU_PARTY_SEARCH)) {
        FrameCreate(frameId, buttonStyles, PT_FORMATION_CHILD_SEARCH, PtPartyButtonProc,
                    PT_PARTY_BUTTON_SEARCH, nullptr);
        FmShowSearch(frameId);
    }
    // Without the party UI the panel has at most the search button. The other functions cope with
    // this because they look children up and test for 0.
    if (!PtUtilIsPartyUiEnabled())
        return;
    FrameCreate(frameId, compact ? FM_LIST_STYLES_COMPACT : FM_LIST_STYLES, PT_FORMATION_CHILD_LIST,
                PtFormationListProc, 0, nullptr);
    FrameCreate(frameId, buttonStyles, PT_FORMATION_CHILD_REMOVE, PtPartyButtonProc,
                PT_PARTY_BUTTON_REMOVE, nullptr);
    FrameCreate(frameId, buttonStyles, PT_FORMATION_CHILD_LEAVE, PtPartyButtonProc,
                PT_PARTY_BUTTON_LEAVE, nullptr);
    if (!compact) {
        const FrameId join =
            FrameCreate(frameId, FM_JOIN_STYLES, PT_FORMATION_CHILD_JOIN, PtJoinProc, 0, nullptr);
        FramePushClass(join, UiCtlBackgroundProc, 0);
    }
    // The divider is created in the compact form too, but stays hidden there: the loop below hides
    // it, and FmJoinChanged returns early when there is no join child.
    FrameCreate(frameId, FM_DIVIDER_STYLES, PT_FORMATION_CHILD_DIVIDER, UiCtlDividerProc, 0,
                nullptr);
    // The join panel's list tells only of changes: invitations already
    // received show it from the start.
    const bool invited = !compact && PartyCliGetInviteInCount() != 0;
    for (uint32_t code : {PT_FORMATION_CHILD_JOIN, PT_FORMATION_CHILD_DIVIDER})
        if (const FrameId child = FrameGetChild(frameId, code))
            FrameShow(child, invited);
    // Takes the present state before the messages are registered, since these report later changes
    // and not how things stand now.
    FmEvaluateMode(frameId);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + PT_UI_PARTY_MODE_AVAILABLE);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_OPTION);
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LEADER);
    PtRegisterPartyMsgs(frameId);
}

float FmNaturalHeight(FrameId child) {
    float size[2] = {0, 0};
    FrameCalcNaturalSize(child, size);
    return size[1];
}

// The join panel says whether it lists invitations.
void FmJoinChanged(FrameId frameId, bool show) {
    const FrameId join = FrameGetChild(frameId, PT_FORMATION_CHILD_JOIN);
    const FrameId divider = FrameGetChild(frameId, PT_FORMATION_CHILD_DIVIDER);
    // Repeated reports of the same state end here, so the parent is told once for each real
    // change.
    if (!join || FrameIsShown(join) == show)
        return;
    // Visibility changes before the parent is notified, so a parent that answers by asking for the
    // placement gets the new state.
    FrameShow(join, show);
    if (divider)
        FrameShow(divider, show);
    FmRelayout(frameId);
    // The height is the same positive number for showing and hiding: a join panel of 80 and a
    // divider of 4 give 84 both ways. The pointer refers to a local and is good only during the
    // notification.
    float extra = FmNaturalHeight(join) + (divider ? FmNaturalHeight(divider) : 0.0f);
    FrameNotifyParent(frameId, PT_FORMATION_NOTIFY_JOIN, reinterpret_cast<uintptr_t>(&extra), 0);
}

void FmNotify(FrameId frameId, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case PT_FORMATION_CHILD_REMOVE:
        case PT_FORMATION_CHILD_LEAVE:
            // Remove and leave report a changed size in the same way, and the parent does not
            // learn which of them it was.
            if (notify.notifyId == PT_PARTY_BUTTON_NOTIFY_SIZE)
                FrameNotifyParent(frameId, PT_FORMATION_NOTIFY_RESIZE, 0, 0);
            return;
        case PT_FORMATION_CHILD_LIST:
            if (notify.notifyId == PT_FORMATION_LIST_NOTIFY_SELECTION && notify.notifyData) {
                // The data is the list's own PartySelection, passed on by pointer. A cleared
                // selection arrives as an empty one rather than as null, so the remove button
                // hears of that as well.
                if (const FrameId remove = FrameGetChild(frameId, PT_FORMATION_CHILD_REMOVE))
                    FrameSendMsg(remove, PT_PARTY_BUTTON_MSG_SET_SELECTION, notify.notifyData, 0);
            } else if (notify.notifyId == PT_FORMATION_LIST_NOTIFY_RESIZE) {
                FrameNotifyParent(frameId, PT_FORMATION_NOTIFY_RESIZE, 0, 0);
            }
            return;
        case PT_FORMATION_CHILD_JOIN:
            if (notify.notifyId == PT_NOTIFY_CHANGED)
                FmJoinChanged(frameId, notify.notifyData != 0);
            return;
        default:
            return;
    }
}

FrameId FmView(FrameId frameId) {
    // Stays 0 when there is no list, which the forwarding message relies on to return 0.
    FrameId view = 0;
    if (const FrameId list = FrameGetChild(frameId, PT_FORMATION_CHILD_LIST))
        FrameSendMsg(list, PT_FORMATION_LIST_MSG_GET_VIEW, 0, reinterpret_cast<uintptr_t>(&view));
    return view;
}

// The gap between the panel's sections. Layout and measuring both use it, so the two must change
// together or the sections will not fit the measured height.
float FmHalfFont(FrameId frameId) {
    return FrameTextGetFont(frameId, FRAME_TEXT_STYLE_DEFAULT).height * 0.5f;
}

void FmLayout(FrameId frameId, float width, float height) {
    const bool compact = FmCompact(frameId);
    const float f = FmHalfFont(frameId);
    // The rectangle still free. Sections are placed into it one after another, so the order of the
    // blocks below decides where each one ends up.
    float margins[4] = {0, 0, width, height};
    const float strip = std::min(width * 0.5f, FM_STRIP_MAX);
    // Keeps the strip's width free at the left for the compact buttons, which are placed at the
    // end of this function from rectangles of their own.
    if (compact)
        margins[0] += strip;
    const FrameId mode = FrameGetChild(frameId, PT_FORMATION_CHILD_MODE);
    if (FmShown(mode)) {
        FrameMarginsInset(f, 0x10, margins);
        FrameMarginsPlace(mode, 0x114, margins, nullptr);
    }
    const FrameId join = FrameGetChild(frameId, PT_FORMATION_CHILD_JOIN);
    if (FmShown(join)) {
        FrameMarginsInset(f, 0x1, margins);
        FrameMarginsPlace(join, 0x105, margins, nullptr);
        // The second inset separates the join panel from the divider; with the one before it, the
        // section uses two gaps, as FmCalcSize reserves.
        FrameMarginsInset(f, 0x1, margins);
        if (const FrameId divider = FrameGetChild(frameId, PT_FORMATION_CHILD_DIVIDER))
            FrameMarginsPlace(divider, 0x121, margins, nullptr);
    }
    const uint32_t buttons[] = {PT_FORMATION_CHILD_SEARCH, PT_FORMATION_CHILD_LEAVE,
                                PT_FORMATION_CHILD_REMOVE};
    if (!compact)
        for (uint32_t code : buttons)
            if (const FrameId button = FrameGetChild(frameId, code); FmShown(button))
                FrameMarginsPlace(button, 0x103, margins, nullptr);
    // Placed last because it takes whatever the other sections have left.
    if (const FrameId list = FrameGetChild(frameId, PT_FORMATION_CHILD_LIST); FmShown(list))
        FrameMarginsPlace(list, 0x60, margins, nullptr);
    if (!compact)
        return;
    // The strip: remove, leave and search from the top down, each in its
    // own square whether it is shown or not.
    float top = height;
    for (uint32_t code :
         {PT_FORMATION_CHILD_REMOVE, PT_FORMATION_CHILD_LEAVE, PT_FORMATION_CHILD_SEARCH}) {
        // The slot's upper edge moves down one strip each round: with a height of 200 and a strip
        // of 32, remove starts at 200, leave at 168 and search at 136. A hidden button leaves its
        // square empty, so the others do not shift.
        float slot[4] = {0, 0, strip, top};
        if (const FrameId button = FrameGetChild(frameId, code); FmShown(button)) {
            FrameMarginsParams params = PtEntry::Fixed(strip, strip);
            FrameMarginsPlace(button, 0x114, slot, &params);
        }
        top -= strip;
    }
}

// Adds up the visible sections in `used` and returns its height; the width is simply what was
// offered. The gaps mirror FmLayout: one for the mode panel and two for the join panel, so a font
// height of 16 adds 8 and 16.
void FmCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    const float f = FmHalfFont(frameId);
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    if (const FrameId list = FrameGetChild(frameId, PT_FORMATION_CHILD_LIST); FmShown(list))
        FrameMarginsMeasure(list, 0x114, margins, used, nullptr);
    FrameMarginsParams atLeast{};
    atLeast.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
    atLeast.width = FM_MIN_WIDTH;
    // Compact buttons stand in the strip beside the list, so they add nothing to the height.
    if (!FmCompact(frameId))
        for (uint32_t code :
             {PT_FORMATION_CHILD_SEARCH, PT_FORMATION_CHILD_REMOVE, PT_FORMATION_CHILD_LEAVE})
            if (const FrameId button = FrameGetChild(frameId, code); FmShown(button)) {
                // Each measurement starts from a fresh copy of the minimum width.
                FrameMarginsParams params = atLeast;
                FrameMarginsMeasure(button, 0x112, margins, used, &params);
            }
    if (const FrameId mode = FrameGetChild(frameId, PT_FORMATION_CHILD_MODE); FmShown(mode)) {
        FrameMarginsReserve(margins, used, f, 0x10);
        FrameMarginsParams params = atLeast;
        FrameMarginsMeasure(mode, 0x118, margins, used, &params);
    }
    if (const FrameId join = FrameGetChild(frameId, PT_FORMATION_CHILD_JOIN); FmShown(join)) {
        FrameMarginsReserve(margins, used, f, 0x10);
        if (const FrameId divider = FrameGetChild(frameId, PT_FORMATION_CHILD_DIVIDER))
            FrameMarginsMeasure(divider, 0x130, margins, used, nullptr);
        FrameMarginsReserve(margins, used, f, 0x10);
        FrameMarginsMeasure(join, 0x114, margins, used, nullptr);
    }
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = used[1];
}

// --- The member list ---------------------------------------------------------

struct FormationList {
    // The list's own copy of the last selection. The panel is given its address, so it has to
    // outlive the roster's notification.
    PartySelection selection{};
};

FrameId FlView(FrameId frameId) {
    return FrameGetChild(frameId, PT_FORMATION_LIST_CHILD_VIEW);
}
FrameId FlInvite(FrameId frameId) {
    return FrameGetChild(frameId, PT_FORMATION_LIST_CHILD_INVITE);
}

bool FlSizeAllows() {
    const ConstMission* row = PtGetMissionRow();
    // In a guild hall neither the party size nor the player limit applies.
    if (row && row->kind[1] == PT_MISSION_TYPE_GUILD_HALL)
        return true;
    // The row's party size limit and, in the word after it, its player
    // limit.
    return PtUtilGetMemberCount(0) < PtUtilGetMaxPartySize() &&
           (!row || PartyCliGetPlayerCount(0) < row->maxLevel);
}

// Brings the invite row in line with the current state. Anything that can alter
// PtFormationCanInvite has to lead here, because the row does not check by itself.
void FlInviteVisibility(FrameId frameId) {
    const FrameId invite = FlInvite(frameId);
    if (!invite)
        return;
    const bool show = !FrameTestStyles(frameId, PT_STYLE_COMPACT) && PtFormationCanInvite();
    if (FrameIsShown(invite) == show)
        return;
    FrameShow(invite, show);
    FmRelayout(frameId);
    // The row is refreshed on becoming visible, so it does not open with what it showed before it
    // was hidden.
    if (show)
        PtInviteRefresh(invite);
}

void FlSetTarget(FrameId frameId, uint32_t agentId) {
    if (const FrameId invite = FlInvite(frameId)) {
        // PtUtilCanInvite reports the player behind the agent here. Agent 57 of player 3 becomes a
        // player target with id 3; if this stays 0, the target is agent 57 itself.
        uint32_t playerId = 0;
        if (agentId && PtUtilCanInvite(agentId, &playerId))
            PtInviteSetTarget(invite, playerId ? PT_INVITE_TARGET_PLAYER : PT_INVITE_TARGET_AGENT,
                              playerId ? playerId : agentId);
        else
            PtInviteSetTarget(invite, PT_INVITE_TARGET_NONE, 0);
    }
    // The target is set even when the row is hidden, so it is already right when the row next
    // appears.
    FlInviteVisibility(frameId);
}

// Whether a change of the own party concerns the agent: the henchman or
// hero it names, or the player it names (by the player's agent, or by the
// agent's player when the character client does not know the agent yet).
bool FlChangeConcerns(uint32_t msgId, uintptr_t p1, uint32_t agent) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // With no target, nothing can concern it. This test also keeps an id of 0 in a message or
    // lookup from matching an agent of 0.
    if (!agent || !words)
        return false;
    switch (msgId - FRAME_MSG_GAME) {
        case PARTY_UI_HENCHMAN_ADDED: {
            const auto* msg = reinterpret_cast<const PartyUiHenchman*>(p1);
            return msg->henchman && msg->henchman->agentId == agent;
        }
        case PARTY_UI_HERO_ADDED: {
            const auto* msg = reinterpret_cast<const PartyUiHero*>(p1);
            return msg->hero && msg->hero->agentId == agent;
        }
        case PARTY_UI_HENCHMAN_REMOVED:
        case PARTY_UI_HERO_REMOVED:
            // The removal messages carry the agent id directly in their second word, unlike the
            // added ones, which point at a record.
            return words[1] == agent;
        case PARTY_UI_PLAYER_ADDED:
        case PARTY_UI_PLAYER_REMOVED: {
            // The second word is the player id for a removal. For an added player that place holds
            // a record pointer, so the id is read from the record instead.
            uint32_t playerId = words[1];
            if (msgId - FRAME_MSG_GAME == PARTY_UI_PLAYER_ADDED) {
                const auto* msg = reinterpret_cast<const PartyUiPlayer*>(p1);
                ASSERT_TEXT(msg->player, "msg.member");
                playerId = msg->player->playerId;
            }
            // Either direction of the lookup is enough, as one side may not know the pair yet.
            return CharCliPlayerGetAgent(playerId) == agent || AvCharGetPlayerId(agent) == playerId;
        }
        default:
            return false;
    }
}

bool FlOwnParty(uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // The first word of these messages is the party id, and 0 stands for the own party. A null
    // payload counts as foreign and is ignored.
    return words && words[0] == 0;
}

void FlCreate(FrameId frameId) {
    const bool compact = FrameTestStyles(frameId, PT_STYLE_COMPACT) != 0;
    // Describes the roster page the view is to hold. It is a local passed by address, so it serves
    // the creation call alone.
    const CtlViewChild page{FM_PAGE_STYLES | (compact ? PT_STYLE_WIDE_ENTRIES : 0u), PtRosterProc,
                            0};
    const FrameId view = FrameCreate(frameId, FM_VIEW_STYLES, PT_FORMATION_LIST_CHILD_VIEW,
                                     UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
    FrameCreate(frameId, FM_INVITE_STYLES, PT_FORMATION_LIST_CHILD_INVITE, PtInviteProc, 0,
                nullptr);
    // Settles the row for the case of no target; with a target, FlSetTarget below does this again.
    FlInviteVisibility(frameId);
    // The target message reports changes, so a target chosen before the list existed has to be
    // fetched here.
    if (const uint32_t target = AvSelectGetTarget())
        FlSetTarget(frameId, target);
    for (uint32_t msg : {PT_UI_TARGET_CHANGED, uint32_t(PARTY_UI_HENCHMAN_ADDED),
                         uint32_t(PARTY_UI_HENCHMAN_REMOVED), uint32_t(PARTY_UI_HERO_ADDED),
                         uint32_t(PARTY_UI_HERO_REMOVED), uint32_t(PARTY_UI_LEADER),
                         uint32_t(PARTY_UI_PLAYER_ADDED), uint32_t(PARTY_UI_PLAYER_REMOVED),
                         uint32_t(PARTY_UI_LOCK)})
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + msg);
    if (compact) {
        // The compact list gives up all its mouse flags, but its view loses just flag 1.
        FrameSetMouseFlags(frameId, 0, ~0u);
        FrameSetMouseFlags(view, 0, 1);
    }
}

void FlNotify(FrameId frameId, FormationList* list, const FrameMsgNotify& notify) {
    if (notify.childCode != PT_FORMATION_LIST_CHILD_VIEW)
        return;
    if (notify.notifyId == PT_NOTIFY_SELECTION) {
        const auto* selection = reinterpret_cast<const PartySelection*>(notify.notifyData);
        // Copied because the sender's selection may be a local, as in PtEntry::NotifySelection.
        // Null data becomes an empty selection.
        list->selection = selection ? *selection : PartySelection{};
        FrameNotifyParent(frameId, PT_FORMATION_LIST_NOTIFY_SELECTION,
                          reinterpret_cast<uintptr_t>(&list->selection), 0);
    } else if (notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
        // The view reports a content size for more than roster changes. The roster is asked
        // whether it changed, and only then does the notice go up to the panel; with no answer
        // this stays 0 and the notice ends here.
        uint32_t changed = 0;
        FrameSendMsg(FlView(frameId), PT_ROSTER_MSG_TAKE_CHANGED, 0,
                     reinterpret_cast<uintptr_t>(&changed));
        if (changed)
            FrameNotifyParent(frameId, PT_FORMATION_LIST_NOTIFY_RESIZE, 0, 0);
    }
}

void FlLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    if (const FrameId invite = FlInvite(frameId); FmShown(invite)) {
        // The row is placed in a copy, so the rectangle for the view below is not reduced by it.
        float keep[4] = {margins[0], margins[1], margins[2], margins[3]};
        FrameMarginsPlace(invite, 0x21, keep, nullptr);
    }
    // For an area of 200 by 100 the view gets {0, 2, 200, 100}; FlCalcSize reserves the same gap.
    margins[1] += FM_LIST_GAP;
    if (const FrameId view = FlView(frameId); FmShown(view))
        FrameMarginsPlace(view, 0x60, margins, nullptr);
}

void FlCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    if (const FrameId view = FlView(frameId); FmShown(view)) {
        FrameMarginsMeasure(view, 0x114, margins, used, nullptr);
        FrameMarginsReserve(margins, used, FM_LIST_GAP, 0x10);
    }
    if (const FrameId invite = FlInvite(frameId); FmShown(invite)) {
        const float before = used[1];
        FrameMarginsMeasure(invite, 0x130, margins, used, nullptr);
        // Reserves what the row added: if measuring it raises used[1] from 102 to 124, that is 22.
        // The lower bound of 0 covers a row that adds nothing.
        FrameMarginsReserve(margins, used, std::max(0.0f, used[1] - before), 0x10);
    }
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = used[1];
}

}  // namespace

// The one rule for showing the invite row: flag 7 set, no record pending and room in the party. It
// is worked out anew on each call, so callers must ask again after a party change.
bool PtFormationCanInvite() {
    if (!PartyCliIsFlag7Set() || PartyCliHasPendingRecord())
        return false;
    return FlSizeAllows();
}

uint32_t PtFormationProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The default handling of the creation runs first, and the children are then added to
            // the frame.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FmCreate(frameId);
            return result;
        }
        case PT_FORMATION_MSG_GET_PLACEMENT: {
            ASSERT_TEXT(p2, "placement");
            // Starts with the answer for a disabled party UI; otherwise the visible join panel
            // decides between the other two.
            uint32_t code = PT_FORMATION_PLACE_NO_PARTY_UI;
            if (PtUtilIsPartyUiEnabled())
                code = FmShown(FrameGetChild(frameId, PT_FORMATION_CHILD_JOIN))
                           ? PT_FORMATION_PLACE_JOIN
                           : PT_FORMATION_PLACE_PARTY;
            *reinterpret_cast<uint32_t*>(p2) = code;
            return 0;
        }
        case PT_FORMATION_MSG_FORWARD: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            ASSERT_TEXT(words, "msg");
            // The first word is the message id and the second its p1, while p2 passes through
            // unchanged, so the view can write results straight to the caller. The view's result
            // is returned.
            if (const FrameId view = FmView(frameId))
                return FrameSendMsg(view, words[0], words[1], p2);
            return 0;
        }
        case PT_FORMATION_MSG_GET_LIST_HEIGHT: {
            ASSERT_TEXT(p2, "height");
            float size[2] = {0, 0};
            if (const FrameId list = FrameGetChild(frameId, PT_FORMATION_CHILD_LIST)) {
                // Asks for the list's height with no space offered; without a list the answer is
                // 0.
                const float none[2] = {0, 0};
                FrameCalcSize(list, none, size);
            }
            *reinterpret_cast<float*>(p2) = size[1];
            return 0;
        }
        case FRAME_MSG_GAME + PT_UI_PARTY_MODE_AVAILABLE:
        case FRAME_MSG_GAME + PARTY_UI_OPTION:
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            FmEvaluateMode(frameId);
            return 0;
        // This panel reacts to the lock through the search button alone; the list registers for
        // the same message itself to update its invite row.
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            FmShowSearch(frameId);
            return 0;
        case FRAME_MSG_NOTIFY:
            FmNotify(frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            FmLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            FmCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t PtFormationListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    // This first switch takes the messages that may come when the param word holds no object,
    // since Obj below asserts that there is one. A new message of that kind belongs here.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The object must exist before any children do, because notices from the view write to
            // it.
            PtEntry::Make<FormationList>(hdr);
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FlCreate(frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<FormationList>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    auto* list = PtEntry::Obj<FormationList>(hdr);
    switch (hdr->msgId) {
        case PT_FORMATION_LIST_MSG_GET_VIEW:
            ASSERT_TEXT(p2, "view");
            *reinterpret_cast<FrameId*>(p2) = FlView(frameId);
            return 0;
        case FRAME_MSG_GAME + PT_UI_TARGET_CHANGED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // A message without data clears the target.
            FlSetTarget(frameId, words ? words[0] : 0);
            return 0;
        }
        case FRAME_MSG_GAME + PARTY_UI_HENCHMAN_ADDED:
        case FRAME_MSG_GAME + PARTY_UI_HENCHMAN_REMOVED:
        case FRAME_MSG_GAME + PARTY_UI_HERO_ADDED:
        case FRAME_MSG_GAME + PARTY_UI_HERO_REMOVED:
        case FRAME_MSG_GAME + PARTY_UI_PLAYER_ADDED:
        case FRAME_MSG_GAME + PARTY_UI_PLAYER_REMOVED: {
            // Changes in other parties affect neither the limits nor the target's standing here.
            if (!FlOwnParty(p1))
                return 0;
            const uint32_t target = AvSelectGetTarget();
            // When the change touches the target, whether it can be invited is worked out again.
            // Otherwise the new member count can still show or hide the row.
            if (FlChangeConcerns(hdr->msgId, p1, target))
                FlSetTarget(frameId, target);
            else
                FlInviteVisibility(frameId);
            // Needed in either case, since FlInviteVisibility asks for a layout only when the row
            // appears or goes.
            FmRelayout(frameId);
            return 0;
        }
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
        // A new leader or a lock can change the outcome of PtFormationCanInvite while the target
        // stays the same.
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            FlInviteVisibility(frameId);
            return 0;
        case FRAME_MSG_NOTIFY:
            FlNotify(frameId, list, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            FlLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            FlCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
