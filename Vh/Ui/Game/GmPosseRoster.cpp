// The posse roster (see GmPosseRoster.h).
#include "Vh/Ui/Game/GmPosseRoster.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmDoll.h"

#include <algorithm>

namespace {

// A roster hears these four only because FRAME_MSG_CREATE registers the frame for them. A new one
// needs both an entry in that list and a case in the second switch of GmPosseRosterProc.
constexpr uint32_t PR_UI_REBUILD = FRAME_MSG_GAME + 0x114;
constexpr uint32_t PR_UI_HERO_ADDED = FRAME_MSG_GAME + 0x11e;    // PartyUiHero
constexpr uint32_t PR_UI_HERO_REMOVED = FRAME_MSG_GAME + 0x11f;  // {party, agent, owner, hero}
constexpr uint32_t PR_UI_SELECTION = FRAME_MSG_GAME + POSSE_UI_SELECTION;

constexpr uint32_t PR_DOLL_STYLES = 0x7300;
constexpr uint32_t PR_PLACEHOLDER_STYLES = 0x3300;
constexpr uint32_t PR_GAMEPAD_FLAGS = 48;
constexpr uint32_t PR_COLOUR_IDLE = 0xff100060;
constexpr uint32_t PR_COLOUR_SELECTED = 0xfff0d050;
constexpr uint32_t PR_COLOUR_PLACEHOLDER = 0xff000000;
constexpr GmDollCamera PR_CAMERA = {0, 0, DOLL_PRESET_NONE};
constexpr GmAgentDollFraming PR_FRAMING = {3, 1};
// Height over width of one entry: an entry 100 wide is 150 high.
constexpr float PR_ENTRY_ASPECT = 1.5f;
// Desktop entries use up width and form a row from the left; mobile entries use up height and form
// a column from the top.
constexpr uint32_t PR_MARGINS_DESKTOP =
    FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT;
constexpr uint32_t PR_MARGINS_MOBILE =
    FRAME_MARGINS_TOP | FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_LEFT;

// The first roster created seeds the shared selection and the last one destroyed clears it.
uint32_t s_prInstanceCount = 0;
// It must be back at 0 when no roster exists, which the next first creation asserts.
uint32_t s_prSelectedAgent = 0;  // shared by every roster

// Per-frame state, allocated on FRAME_MSG_CREATE, kept in the frame's param and deleted on
// FRAME_MSG_DESTROY.
struct PosseRoster {
    FrameId frameId = 0;
    // Agent id, 0 for none. It is this roster's own copy of the shared selection, so PrSelect can
    // tell which doll to unmark and when nothing has changed.
    uint32_t selected = 0;
};

// A child's code alone tells its kind: placeholders use 0 up to POSSE_ENTRIES, dolls use
// POSSE_CHILD_DOLL_FIRST plus the agent id. The end of the doll range is exclusive.
bool PrIsDollCode(uint32_t code) {
    return code >= POSSE_CHILD_DOLL_FIRST && code < POSSE_CHILD_DOLL_TERM;
}

uint32_t PrPlayerAgent() {
    return CharCliPlayerGetAgent(MissionCliGetPlayerId());
}

FrameId PrDoll(const PosseRoster& roster, uint32_t agent) {
    // The id is checked before the addition because the 32-bit sum could wrap: an id of 2^32 -
    // POSSE_CHILD_DOLL_FIRST would give code 0, a placeholder's code.
    if (!agent || agent >= POSSE_CHILD_DOLL_TERM - POSSE_CHILD_DOLL_FIRST)
        return 0;
    return FrameGetChild(roster.frameId, agent + POSSE_CHILD_DOLL_FIRST);
}

void PrSendColour(FrameId doll, uint32_t argb, uint32_t snap) {
    // The struct lives on this stack frame, so its address is good only for the duration of the
    // send.
    const GmAgentDollColor colour{argb, snap};
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_BACKGROUND, reinterpret_cast<uintptr_t>(&colour), 0);
}

// The agent must not have a doll yet. Placeholders are left alone here, so callers follow up with
// PrRefillPlaceholders, once for a whole batch.
void PrAddDoll(PosseRoster& roster, uint32_t agent) {
    if (!agent || agent >= POSSE_CHILD_DOLL_TERM - POSSE_CHILD_DOLL_FIRST) {
        LogMsg(LOG_ERROR, "Posse roster: agent id 0x%x out of range; no doll", agent);
        return;
    }
    const uint32_t code = agent + POSSE_CHILD_DOLL_FIRST;
    ASSERT_TEXT(!FrameGetChild(roster.frameId, code), "!FrameGetChild(m_frameId, dollChildCode)");
    const FrameId doll =
        FrameCreate(roster.frameId, PR_DOLL_STYLES, code, GmAgentDollProc, 0, nullptr);
    FrameSetGamepadFlags(doll, PR_GAMEPAD_FLAGS, 0);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&PR_CAMERA), 0);
    FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, reinterpret_cast<uintptr_t>(&PR_FRAMING), 0);
    PrSendColour(doll, PR_COLOUR_IDLE, 1);
    // A doll recreated for the agent already selected has to be marked here, because PrSelect
    // returns early when the selection does not change.
    if (agent == roster.selected) {
        PrSendColour(doll, PR_COLOUR_SELECTED, 0);
        FrameSendMsg(doll, AGENT_DOLL_MSG_HIGHLIGHT_SELECT, 1, 0);
    }
}

uint32_t PrCountDolls(const PosseRoster& roster) {
    uint32_t count = 0;
    for (FrameId child = FrameGetFirstChild(roster.frameId); child;
         child = FrameGetNextSibling(child))
        if (PrIsDollCode(FrameGetChildCode(child)))
            ++count;
    return count;
}

// Tops the dolls up to POSSE_ENTRIES with placeholders. If POSSE_ENTRIES were 8, three dolls would
// keep codes 0 to 4 and destroy 5 to 7. With more dolls than entries, keep is 0 rather than an
// unsigned wrap.
void PrRefillPlaceholders(PosseRoster& roster) {
    const uint32_t dolls = PrCountDolls(roster);
    const uint32_t keep = dolls >= POSSE_ENTRIES ? 0 : POSSE_ENTRIES - dolls;
    for (uint32_t code = 0; code < POSSE_ENTRIES; ++code) {
        FrameId placeholder = FrameGetChild(roster.frameId, code);
        if (code >= keep) {
            if (placeholder)
                FrameDestroy(placeholder);
            continue;
        }
        if (!placeholder) {
            placeholder = FrameCreate(roster.frameId, PR_PLACEHOLDER_STYLES, code, GmAgentDollProc,
                                      0, nullptr);
            FrameSendMsg(placeholder, AGENT_DOLL_MSG_SET_CAMERA,
                         reinterpret_cast<uintptr_t>(&PR_CAMERA), 0);
            PrSendColour(placeholder, PR_COLOUR_PLACEHOLDER, 1);
        }
        // Existing placeholders are reordered too, not just new ones, since dolls may have been
        // created after them and PrLayout places children in sibling order.
        FrameReorder(placeholder, FRAME_REORDER_BEFORE, 0);
    }
}

// Moves the selection in this roster and then in the others. An agent without a doll is accepted:
// it becomes the selection, but nothing is highlighted.
void PrSelect(PosseRoster& roster, uint32_t agent) {
    if (agent == roster.selected)
        return;
    const uint32_t previous = roster.selected;
    // Stored before anything is sent, so a message that leads back here with the same agent stops
    // at the check above.
    roster.selected = agent;
    // The parent hears only of a replaced selection: going from 0 to 17 is silent, 17 to 23
    // notifies with 23.
    if (previous) {
        FrameNotifyParent(roster.frameId, POSSE_NOTIFY_SELECTED, agent, 0);
        if (const FrameId doll = PrDoll(roster, previous)) {
            PrSendColour(doll, PR_COLOUR_IDLE, 0);
            FrameSendMsg(doll, AGENT_DOLL_MSG_HIGHLIGHT_SELECT, 0, 0);
        }
    }
    if (const FrameId doll = PrDoll(roster, agent)) {
        PrSendColour(doll, PR_COLOUR_SELECTED, 0);
        FrameSendMsg(doll, AGENT_DOLL_MSG_HIGHLIGHT_SELECT, 1, 0);
    }
    // The shared value is set before the broadcast. Each receiving roster calls PrSelect with it,
    // finds it already equal here and does not broadcast again, which ends the recursion.
    if (s_prSelectedAgent != agent) {
        s_prSelectedAgent = agent;
        FrameBroadcastMsg(PR_UI_SELECTION, 0, 0);
    }
}

// Recreates the dolls from the party's current state: the player's own agent first, then the
// player's heroes in party order.
void PrRebuild(PosseRoster& roster) {
    for (FrameId child = FrameGetFirstChild(roster.frameId); child;) {
        // The sibling is fetched first because the child may be destroyed below.
        const FrameId next = FrameGetNextSibling(child);
        if (PrIsDollCode(FrameGetChildCode(child)))
            FrameDestroy(child);
        child = next;
    }
    const uint32_t player = MissionCliGetPlayerId();
    const uint32_t own = PrPlayerAgent();
    if (own)
        PrAddDoll(roster, own);
    const uint32_t party = PartyCliGetPlayerPartyId();
    const uint32_t heroes = PartyCliGetHeroCount(party);
    for (uint32_t i = 0; i < heroes; ++i) {
        const PartyHero* hero = PartyCliGetHero(party, i);
        ASSERT_TEXT(hero, "partyHero");
        // Heroes of other players are skipped, and the PrDoll test keeps a repeated agent from
        // tripping the assertion in PrAddDoll.
        if (hero->ownerPlayerId == player && hero->agentId != own && !PrDoll(roster, hero->agentId))
            PrAddDoll(roster, hero->agentId);
    }
    // Has to wait until all dolls exist; otherwise a selected hero would look missing and the
    // selection would jump to the player.
    if (!PrDoll(roster, roster.selected))
        PrSelect(roster, own);
    PrRefillPlaceholders(roster);
}

// The party client names the player's own party 0 in its messages.
bool PrIsOwnParty(uint32_t partyId) {
    return partyId == 0;
}

void PrOnHeroAdded(PosseRoster& roster, const PartyUiHero* msg) {
    if (!msg || !msg->hero || !PrIsOwnParty(msg->partyId) ||
        msg->hero->ownerPlayerId != MissionCliGetPlayerId())
        return;
    // A hero that a rebuild has already shown keeps its doll.
    if (!PrDoll(roster, msg->hero->agentId))
        PrAddDoll(roster, msg->hero->agentId);
    PrRefillPlaceholders(roster);
}

void PrOnHeroRemoved(PosseRoster& roster, const uint32_t* words) {
    if (!words || !PrIsOwnParty(words[0]) || words[2] != MissionCliGetPlayerId())
        return;
    const uint32_t agent = words[1];
    const FrameId doll = PrDoll(roster, agent);
    if (!doll) {
        LogMsg(LOG_ERROR, "Posse roster: removed hero agent 0x%x has no doll", agent);
        return;
    }
    // The selection falls back to the player while the old doll still exists, so PrSelect can
    // unmark it. The refill comes after the destroy so that the doll is no longer counted.
    if (agent == roster.selected)
        PrSelect(roster, PrPlayerAgent());
    FrameDestroy(doll);
    PrRefillPlaceholders(roster);
}

// Dolls and placeholders share the space equally. Desktop, 600 wide with 8 entries: 75 each,
// capped at POSSE_ENTRY_WIDTH_MAX. Mobile, 600 high with 4 entries: 150 high each, so 100 wide,
// with no cap. A size of zero or less along the dividing axis yields the maximum width, and no
// entries yield 0.
float PrEntryWidth(const PosseRoster& roster, float width, float height, uint32_t* count) {
    uint32_t n = 0;
    for (FrameId child = FrameGetFirstChild(roster.frameId); child;
         child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        if (PrIsDollCode(code) || code < POSSE_ENTRIES)
            ++n;
    }
    *count = n;
    if (!n)
        return 0;
    if (GmViewIsMobileLayout())
        return height > 0 ? height / float(n) / PR_ENTRY_ASPECT : POSSE_ENTRY_WIDTH_MAX;
    return width > 0 ? std::min(POSSE_ENTRY_WIDTH_MAX, width / float(n)) : POSSE_ENTRY_WIDTH_MAX;
}

void PrLayout(const PosseRoster& roster, const FrameMsgLayout& layout) {
    uint32_t n = 0;
    const float entry = PrEntryWidth(roster, layout.clientWidth, layout.clientHeight, &n);
    const bool mobile = GmViewIsMobileLayout();
    const uint32_t flags = mobile ? PR_MARGINS_MOBILE : PR_MARGINS_DESKTOP;
    // Starts as the whole client area; each placement takes its entry's share, so the next entry
    // begins where the last one ended.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    bool first = true;
    for (FrameId child = FrameGetFirstChild(roster.frameId); child;
         child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        if (!PrIsDollCode(code) && code >= POSSE_ENTRIES)
            continue;
        if (!first)
            FrameMarginsInset(0, mobile ? FRAME_MARGINS_TOP : FRAME_MARGINS_LEFT, margins);
        first = false;
        FrameMarginsParams params{
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
            entry,
            entry * PR_ENTRY_ASPECT,
            0,
            0,
            0,
            0};
        FrameMarginsPlace(child, flags, margins, &params);
    }
}

// Uses the same PrEntryWidth as PrLayout, so measured and placed sizes agree. Eight desktop
// entries in a width of 600 ask for 600 by 112.5. With no entries, outSize stays as the caller
// left it.
void PrCalcSize(const PosseRoster& roster, const FrameMsgCalcSize& calc) {
    uint32_t n = 0;
    const float entry = PrEntryWidth(roster, calc.availableWidth, calc.availableHeight, &n);
    if (!n)
        return;
    if (GmViewIsMobileLayout()) {
        calc.outSize[0] = entry;
        calc.outSize[1] = float(n) * entry * PR_ENTRY_ASPECT;
    } else {
        calc.outSize[0] = float(n) * entry;
        calc.outSize[1] = entry * PR_ENTRY_ASPECT;
    }
}

}  // namespace

// Returns 0 when no roster exists.
uint32_t GmPosseRosterGetSelection() {
    return s_prSelectedAgent;
}

// The first switch takes the messages that create or free the roster, or that may come without
// one; everything after it relies on a valid param.
uint32_t GmPosseRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* roster = new PosseRoster;
            roster->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(roster);
            // Later rosters join the selection already in place instead of resetting it to the
            // controlled agent.
            if (s_prInstanceCount++ == 0) {
                ASSERT_TEXT(!s_prSelectedAgent, "!sm_staticSelectedAgentId");
                s_prSelectedAgent = CharCliAgentGetControlled();
            }
            for (uint32_t msg :
                 {PR_UI_REBUILD, PR_UI_HERO_ADDED, PR_UI_HERO_REMOVED, PR_UI_SELECTION})
                FrameRegisterMsg(hdr->frameId, msg);
            // The shared selection first, when this roster shows it.
            roster->selected = s_prSelectedAgent;
            // The param and the registrations are already set, as this may change the selection
            // and broadcast back to this very frame.
            PrRebuild(*roster);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<PosseRoster*>(*hdr->param);
            *hdr->param = 0;
            ASSERT_TEXT(s_prInstanceCount, "sm_instanceCount");
            if (--s_prInstanceCount == 0)
                s_prSelectedAgent = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    auto* roster = reinterpret_cast<PosseRoster*>(*hdr->param);
    ASSERT_TEXT(roster, "ptr");
    switch (hdr->msgId) {
        case POSSE_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "selectedAgentId");
            *reinterpret_cast<uint32_t*>(p2) = roster->selected;
            return 1;
        case POSSE_MSG_SELECT:
            PrSelect(*roster, uint32_t(p1));
            return 0;
        case PR_UI_REBUILD:
            PrRebuild(*roster);
            return 0;
        case PR_UI_HERO_ADDED:
            PrOnHeroAdded(*roster, reinterpret_cast<const PartyUiHero*>(p1));
            return 0;
        case PR_UI_HERO_REMOVED:
            PrOnHeroRemoved(*roster, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case PR_UI_SELECTION:
            // The message carries no agent; the new selection is read from the shared value.
            PrSelect(*roster, s_prSelectedAgent);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Placeholders run the same doll procedure and can notify too; theirs go to the
            // default handling.
            if (!PrIsDollCode(notify->childCode))
                break;
            if (notify->notifyId == AGENT_DOLL_NOTIFY_MOUSE_DOWN && notify->notifyData == 0)
                PrSelect(*roster, notify->childCode - POSSE_CHILD_DOLL_FIRST);
            else if (notify->notifyId == AGENT_DOLL_NOTIFY_MOUSE_FOCUS)
                FrameSendMsg(notify->childFrameId, AGENT_DOLL_MSG_HIGHLIGHT_HOVER,
                             notify->notifyData, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            PrLayout(*roster, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            PrCalcSize(*roster, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
