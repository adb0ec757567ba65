// The team agent entry: one bar bound to the agent and, while the agent is
// one of the player's pets, the pet commander button with the pet's
// commander number (after the active heroes' numbers).
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

namespace {

// Shows one agent as a bar and, when that agent is a pet, adds a checkable button carrying a
// number. The proc creates the bar at once, while TaRefresh creates or updates the button, both at
// creation and when a pet-added message names this agent. Pressing the button only broadcasts a
// request to open or close the commander; the opened and closed messages then set its checked
// state. The entry's object keeps the agent id that incoming messages are matched against, so it
// has to be made before any other message is handled.
struct TaTeamAgent {
    // Set once at creation; broadcasts for other agents are filtered out by it.
    uint32_t agentId = 0;
    // Stays 0 until TaRefresh finds the agent among the pets; given out on PT_UI_PET_NUMBER.
    uint32_t commanderNumber = 0;
};

// Counts by running the enumeration to its end; index is only its cursor.
uint32_t TaActiveHeroCount() {
    uint32_t count = 0;
    for (unsigned index = 0; CharCliHeroEnumActive(&index);)
        ++count;
    return count;
}

// The agent's 1-based place among the pets; 0 when it is none.
uint32_t TaPetPosition(uint32_t agentId) {
    CharPetData pet{};
    uint32_t position = 0;
    for (unsigned index = 0; CharCliPetEnum(&index, &pet);) {
        // Counting before the comparison makes the result 1-based, so the second pet gives 2 and 0
        // stays free to mean not found.
        ++position;
        if (pet.agent == agentId)
            return position;
    }
    return 0;
}

// Brings the button in line with the agent's present pet state and can be repeated, since an
// existing button is reused. The notify argument tells the parent of the change; creation passes
// false, a later pet-added message true.
void TaRefresh(FrameId frameId, TaTeamAgent* agent, bool notify) {
    CharPetData pet{};
    const bool isPet = CharCliPetGetData(agent->agentId, &pet);
    FrameId button = FrameGetChild(frameId, PT_TEAM_AGENT_CHILD_COMMANDER);
    // For an agent that is not a pet the button is hidden, not destroyed, and nothing further is
    // updated.
    if (!isPet) {
        if (button)
            FrameShow(button, false);
        return;
    }
    if (!button)
        button = FrameCreate(frameId, 0, PT_TEAM_AGENT_CHILD_COMMANDER, PtAgentCommanderBtnProc, 0,
                             nullptr);
    FrameShow(button, true);
    const uint32_t position = TaPetPosition(agent->agentId);
    if (!position)
        LogMsg(LOG_ERROR, "Party team agent: pet %u missing from the pet list", agent->agentId);
    // Pet numbers continue after the active heroes: with 3 heroes active, the second pet gets 3 +
    // 2 = 5. A pet missing from the list gets 0, not the bare hero count.
    agent->commanderNumber = position ? TaActiveHeroCount() + position : 0;
    CtlBtnSetText(button, TextEncodeFormat(PT_TEXT_NUMBER,
                                           {TextNum(TEXT_PARAM_NUM1, agent->commanderNumber)}));
    // The broadcast carries the agent id and the address of checked, for a receiver to fill in.
    // With no answer it stays 0 and the button is unchecked.
    uint32_t checked = 0;
    const uintptr_t query[2] = {agent->agentId, reinterpret_cast<uintptr_t>(&checked)};
    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PET_COMMANDER_QUERY,
                      reinterpret_cast<uintptr_t>(query), 0);
    CtlBtnSetChecked(button, checked != 0);
    // Registered only once the button exists, because the opened and closed handler asserts that
    // it does.
    for (uint32_t n : {PT_UI_PET_COMMANDER_CLOSED, PT_UI_PET_COMMANDER_OPENED, PT_UI_PET_NUMBER})
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + n);
    // The button may have just appeared, and both layout and size depend on whether it is shown.
    FrameRequestLayout(frameId);
    if (notify)
        FrameNotifyParent(frameId, PT_NOTIFY_CHANGED, agent->agentId, 0);
}

// The button is placed before the bar with the same margins, and only while shown.
void TaLayout(FrameId frameId, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId button = FrameGetChild(frameId, PT_TEAM_AGENT_CHILD_COMMANDER);
    if (button && FrameIsShown(button))
        FrameMarginsPlace(button, 0x94, margins, nullptr);
    if (const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR))
        FrameMarginsPlace(bar, 0x60, margins, nullptr);
}

// Measures in the same order as TaLayout and under the same condition. Both measurements go into
// used, which starts at zero, so an entry with neither child asks for no size.
void TaCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    const FrameId button = FrameGetChild(frameId, PT_TEAM_AGENT_CHILD_COMMANDER);
    if (button && FrameIsShown(button))
        FrameMarginsMeasure(button, 0x94, margins, used, nullptr);
    if (const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR))
        FrameMarginsMeasure(bar, 0x30, margins, used, nullptr);
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

}  // namespace

uint32_t PtTeamAgentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* msg = reinterpret_cast<const PartyUiMinion*>(PtEntry::CreateParam(p1));
            ASSERT_TEXT(msg, "msg.createParam");
            // agentId is a pointer inside the message, so it is checked separately before being
            // read.
            ASSERT_TEXT(msg->agentId, "uiMsg.teamAgent");
            TaTeamAgent* agent = PtEntry::Make<TaTeamAgent>(hdr);
            agent->agentId = *msg->agentId;
            PtEntry::CreateBar(hdr->frameId, PtEntry::BarStyles(hdr->frameId, false),
                               agent->agentId, 0);
            // Registered for any agent, pet or not, so that one becoming a pet later still gets
            // its button.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + CHAR_UI_PET_ADDED);
            TaRefresh(hdr->frameId, agent, false);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<TaTeamAgent>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_ENABLE:
            PtEntry::Enable(hdr->frameId, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TaLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            TaCalcSize(hdr->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_PET_ADDED: {
            const auto* value = reinterpret_cast<const CharUiPetValue*>(p1);
            TaTeamAgent* agent = PtEntry::Obj<TaTeamAgent>(hdr);
            // The message goes to all registered entries; only the one showing this agent reacts.
            if (value && value->agent == agent->agentId)
                TaRefresh(hdr->frameId, agent, true);
            return 0;
        }
        case FRAME_MSG_GAME + PT_UI_PET_NUMBER: {
            const TaTeamAgent* agent = PtEntry::Obj<TaTeamAgent>(hdr);
            // A query answered through p2. An entry for another agent leaves the caller's value
            // alone, so only the matching one writes.
            if (uint32_t(p1) == agent->agentId && p2)
                *reinterpret_cast<uint32_t*>(p2) = agent->commanderNumber;
            return 0;
        }
        case FRAME_MSG_GAME + PT_UI_PET_COMMANDER_CLOSED:
        case FRAME_MSG_GAME + PT_UI_PET_COMMANDER_OPENED: {
            // The agent test comes before the button lookup, so the assertion below concerns only
            // the agent's own entry.
            if (uint32_t(p1) != PtEntry::Obj<TaTeamAgent>(hdr)->agentId)
                return 0;
            const FrameId button = FrameGetChild(hdr->frameId, PT_TEAM_AGENT_CHILD_COMMANDER);
            ASSERT_TEXT(button, "petFrame");
            CtlBtnSetChecked(button, hdr->msgId == FRAME_MSG_GAME + PT_UI_PET_COMMANDER_OPENED);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const uint32_t agentId = PtEntry::Obj<TaTeamAgent>(hdr)->agentId;
            if (notify->childCode == PT_TEAM_AGENT_CHILD_COMMANDER) {
                // The press is turned into a request with the agent id.
                if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
                    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PET_COMMANDER_OPEN, agentId, 0);
                else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PET_COMMANDER_CLOSE, agentId, 0);
                return 0;
            }
            if (notify->childCode == PT_PLAYER_CHILD_BAR)
                return 0;  // a team agent is never selected
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
