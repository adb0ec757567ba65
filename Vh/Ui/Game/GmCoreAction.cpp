// Core actions on an agent and the core-action button (see GmCoreAction.h).
#include "Vh/Ui/Game/GmCoreAction.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmWalk.h"

namespace {

// Decides what the player can do with an agent, offers it in a drop menu and carries out the
// choice. The button object holds the target; the menu's fill notice leads to
// GmCoreActionFillMenu, which asks the button for its agent by message and adds the ids from
// GmCoreActionBuildList. The chosen notice leads to GmCoreActionChoose, which asks for the agent
// again and sends a callout or goes on to GmCoreActionPerform. CoreActAllowed and
// GmCoreActionGetPrimary judge kind, death and allegiance separately, so a change to one rule has
// to be made in both.
constexpr uint32_t COREACT_VIEW_FLAG_DEAD = 0x10;
constexpr uint32_t COREACT_ITEM_FLAG_WEAPON = 1u << 25;
constexpr uint32_t COREACT_WEAPON_SLOT = 0;
constexpr uint32_t COREACT_MENU_STYLES = 128;
constexpr uint32_t COREACT_CALLOUT_DEAD = 0;
constexpr uint32_t COREACT_CALLOUT_FOLLOW = 3;
constexpr uint32_t COREACT_CALLOUT_TARGET = 10;
// The world actions after the most fitting one.
constexpr uint32_t COREACT_DISPLAY_ORDER[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};

// Attack, index 0, becomes 1 and interact, index 5, becomes 32.
constexpr uint32_t CoreActBit(uint32_t action) {
    return 1u << action;
}

bool CoreActIsChar(uint32_t agent) {
    return AvAgentGetKind(agent) == GM_AGENT_TYPE_CHARACTER;
}

bool CoreActIsDeadChar(uint32_t agent) {
    return CoreActIsChar(agent) && (AvCharGetFlags(agent) & COREACT_VIEW_FLAG_DEAD);
}

bool CoreActOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// The world actions allowed on an agent, as bits by index.
uint32_t CoreActAllowed(uint32_t agent) {
    // Follow is set for whatever the agent is, and the search through the display order in
    // GmCoreActionBuildList relies on it to end.
    uint32_t allowed = CoreActBit(WORLD_ACTION_FOLLOW);
    if (CoreActIsChar(agent)) {
        const uint32_t allegiance = AvCharGetAllegiance(agent);
        // Death takes away attack and talk only; a dead character keeps follow, and trade when it
        // has a player id.
        if (!(AvCharGetFlags(agent) & COREACT_VIEW_FLAG_DEAD)) {
            // Allegiance 2 or 3 without a usable weapon adds nothing here, since the branches
            // below test other values.
            if ((allegiance == 2 || allegiance == 3) && GmCoreActionCheckWeapon())
                allowed |= CoreActBit(WORLD_ACTION_ATTACK);
            else if (allegiance == 6)
                allowed |= CoreActBit(WORLD_ACTION_TALK);
            else if ((allegiance == 1 || allegiance == 4 || allegiance == 5) && CoreActOutpost() &&
                     AvCharDataFlag4(agent))
                allowed |= CoreActBit(WORLD_ACTION_TALK);
        }
        if (AvCharGetPlayerId(agent) && allegiance != 3)
            allowed |= CoreActBit(WORLD_ACTION_TRADE);
    } else {
        const uint32_t kind = AvAgentGetKind(agent);
        if (kind == GM_AGENT_KIND_GADGET)
            allowed |= CoreActBit(WORLD_ACTION_INTERACT);
        else if (kind == GM_AGENT_KIND_ITEM)
            allowed |= CoreActBit(WORLD_ACTION_PICK_UP);
    }
    return allowed;
}

// Suppression wins over a held modifier key.
bool CoreActCalloutFlag(bool suppress) {
    return !suppress && GmChatIsCalloutModifierDown();
}

// The call-target callout: a dead character is called out as such.
void CoreActCallTarget(uint32_t agent) {
    CharCliSendCallout(CoreActIsDeadChar(agent) ? COREACT_CALLOUT_DEAD : COREACT_CALLOUT_TARGET,
                       agent);
}

// The button's target. Only the agent is acted on; the name and the two
// further ids are kept for the windows that address agents by them.
class CGmCoreAction : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    // The menu is a child of this frame, so its fill and chosen notices arrive in OnOwnMessage
    // under GM_CORE_ACTION_CHILD_MENU.
    void OnFrameCreate(uintptr_t /*p1*/) override {
        const UiCtlDropMenuCreate create{UiCtlToggleBtnProc, 0};
        FrameCreate(m_frameId, COREACT_MENU_STYLES, GM_CORE_ACTION_CHILD_MENU, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&create), nullptr);
    }

    void SetAgent(uint32_t agent) {
        if (agent == m_agent)
            return;
        // Clear also zeroes m_agent, so it has to run before the new value is stored.
        Clear();
        m_agent = agent;
        Refresh();
    }
    void SetName(const char16_t* name) {
        // A null name counts as the empty one, so the comparison and the length test below have a
        // string to work on.
        if (!name)
            name = u"";
        if (StrCmp(name, m_name) == 0)
            return;
        Clear();
        // The limit includes the terminator: 19 characters fit and 20 are refused. Clear has
        // already run by then, so a refused name leaves the button without a target.
        if (StrLen(name) >= GM_CORE_ACTION_NAME_CHARS) {
            // Names come from other players; one this long is refused.
            LogMsg(LOG_ERROR, "Core action: a target name of %u characters is refused",
                   unsigned(StrLen(name)));
        } else {
            StrCopy(m_name, name, GM_CORE_ACTION_NAME_CHARS);
        }
        Refresh();
    }
    // The slot points at m_idA or m_idB, and Clear zeroes both, so the store comes after it.
    // Unlike the agent and the name, an unchanged id is not filtered out and still causes a
    // refill.
    void SetId(uint32_t* slot, uint32_t id) {
        Clear();
        *slot = id;
        Refresh();
    }
    uint32_t Agent() const {
        return m_agent;
    }
    uint32_t m_idA = 0;
    uint32_t m_idB = 0;

private:
    void Clear() {
        m_agent = 0;
        m_name[0] = 0;
        m_idA = 0;
        m_idB = 0;
    }
    void Refresh() {
        if (const FrameId menu = FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU))
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_REFILL, 0, 0);
    }

    uint32_t m_agent = 0;
    char16_t m_name[GM_CORE_ACTION_NAME_CHARS] = {};
};

bool CGmCoreAction::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    // Without an object in the frame's parameter word the message is reported as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CGmCoreAction>(*hdr);
    switch (hdr->msgId) {
        case GM_CORE_ACTION_MSG_SET_AGENT:
            self->SetAgent(uint32_t(p1));
            break;
        case GM_CORE_ACTION_MSG_SET_NAME:
            self->SetName(reinterpret_cast<const char16_t*>(p1));
            break;
        case GM_CORE_ACTION_MSG_SET_ID_A:
            self->SetId(&self->m_idA, uint32_t(p1));
            break;
        case GM_CORE_ACTION_MSG_SET_ID_B:
            self->SetId(&self->m_idB, uint32_t(p1));
            break;
        case GM_CORE_ACTION_MSG_GET_AGENT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = self->Agent();
            break;
        // Notices from children other than the menu are left unhandled.
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!notify || notify->childCode != GM_CORE_ACTION_CHILD_MENU)
                return false;
            if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
                GmCoreActionFillMenu(hdr->frameId, notify->childFrameId);
            else if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
                GmCoreActionChoose(hdr->frameId, uint32_t(notify->notifyData));
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The button asks for the size its menu needs within the available space; without a
            // menu the message stays unhandled.
            const FrameId menu = FrameGetChild(hdr->frameId, GM_CORE_ACTION_CHILD_MENU);
            if (!calc || !menu)
                return false;
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(menu, available, calc->outSize);
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

// The answer starts at 0 and stays 0 for a missing or invalid button, so callers need to test just
// for 0.
uint32_t CoreActButtonAgent(FrameId button) {
    uint32_t agent = 0;
    if (button && FrameIsValid(button))
        FrameSendMsg(button, GM_CORE_ACTION_MSG_GET_AGENT, 0, reinterpret_cast<uintptr_t>(&agent));
    return agent;
}

}  // namespace

// Decides by kind first, then by death, then by allegiance. An enemy of allegiance 2 gives attack
// with a usable weapon and follow without one. The result need not be an allowed action;
// GmCoreActionBuildList checks it against the mask.
uint32_t GmCoreActionGetPrimary(uint32_t agentId) {
    ASSERT_TEXT(AvValidate(agentId), "AvValidate(targetAgentId)");
    if (!CoreActIsChar(agentId)) {
        const uint32_t kind = AvAgentGetKind(agentId);
        if (kind == GM_AGENT_KIND_GADGET)
            return WORLD_ACTION_INTERACT;
        if (kind == GM_AGENT_KIND_ITEM)
            return WORLD_ACTION_PICK_UP;
        // For a kind that is neither character, gadget nor item, the list builder falls back to
        // the display order, which yields follow.
        return WORLD_ACTIONS;
    }
    if (AvCharGetFlags(agentId) & COREACT_VIEW_FLAG_DEAD)
        return WORLD_ACTION_FOLLOW;
    switch (AvCharGetAllegiance(agentId)) {
        case 2:
        case 3:
            return GmCoreActionCheckWeapon() ? WORLD_ACTION_ATTACK : WORLD_ACTION_FOLLOW;
        case 6:
            return WORLD_ACTION_TALK;
        case 1:
        case 4:
        case 5:
            return CoreActOutpost() && AvCharDataFlag4(agentId) ? WORLD_ACTION_TALK
                                                                : WORLD_ACTION_FOLLOW;
        default:
            return WORLD_ACTIONS;
    }
}

bool GmCoreActionCheckWeapon() {
    // A held item rules out attacking before the inventory is looked at.
    if (CharCliGetControlledHeldItem())
        return false;
    if (!ItemCliHasInventory())
        return false;
    // The call needs this output, but its value plays no part in the result.
    bool visible = false;
    const uint32_t item =
        ItemCliGetEquippedItem(ItemCliGetInventoryId(), COREACT_WEAPON_SLOT, &visible);
    if (!item)
        return false;
    const ItemData* data = ItemCliGetData(item);
    return data && (data->flags & COREACT_ITEM_FLAG_WEAPON);
}

uint32_t GmCoreActionBuildList(uint32_t agentId, uint32_t (&list)[CORE_ACTIONS]) {
    uint32_t count = 0;
    if (!agentId || !AvValidate(agentId) || MissionCliIsObserver())
        return 0;
    const uint32_t controlled = CharCliAgentGetControlled();
    // World actions need a target other than the controlled character, and that character must not
    // be dead. Otherwise the call-target entry is the whole list.
    if (agentId != controlled && !(AvCharGetFlags(controlled) & COREACT_VIEW_FLAG_DEAD)) {
        const uint32_t allowed = CoreActAllowed(agentId);
        uint32_t first = GmCoreActionGetPrimary(agentId);
        // A primary action of none, or one the mask does not allow, is replaced by the first
        // allowed action in display order.
        if (first >= WORLD_ACTIONS || !(allowed & CoreActBit(first))) {
            uint32_t displayOrderIndex = 0;
            while (displayOrderIndex < WORLD_ACTIONS &&
                   !(allowed & CoreActBit(COREACT_DISPLAY_ORDER[displayOrderIndex])))
                ++displayOrderIndex;
            // Follow is always allowed.
            ASSERT_TEXT(displayOrderIndex != WORLD_ACTIONS,
                        "displayOrderIndex != arrsize(displayOrder)");
            first = COREACT_DISPLAY_ORDER[displayOrderIndex];
        }
        // For a living player of allegiance 2 and a usable weapon the mask holds attack, follow
        // and trade, so the list becomes 24, 25, 28 and then 3. The first action is skipped in the
        // loop so that it is not offered twice. At most seven entries are written.
        list[count++] = CORE_ACTION_WORLD_FIRST + first;
        for (uint32_t action : COREACT_DISPLAY_ORDER)
            if (action != first && (allowed & CoreActBit(action)))
                list[count++] = CORE_ACTION_WORLD_FIRST + action;
    }
    list[count++] = CORE_ACTION_CALL_TARGET;
    return count;
}

void GmCoreActionPerform(uint32_t action, uint32_t agentId, bool suppressCallout) {
    ASSERT_TEXT(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    if (!agentId || !AvValidate(agentId)) {
        // The agent left the world between the offer and the choice.
        LogMsg(LOG_DEBUG, "Core action: agent %u has no view for action %u", agentId, action);
        return;
    }
    const uint32_t callout = CoreActCalloutFlag(suppressCallout) ? 1 : 0;
    switch (action) {
        case WORLD_ACTION_ATTACK:
            // The attack request leaves only on a game map; the target selection below is done on
            // other maps too.
            if (MissionCliGetMap() == MISSION_MAP_GAME)
                CharCliSendMsg38(agentId, callout);
            if (AvSelectGetAutomaticTarget() == agentId)
                AvSelectSetTarget(agentId);
            break;
        case WORLD_ACTION_FOLLOW:
            // Characters that are alive are followed by message 51, while dead ones and other
            // kinds are walked to by position. The view was checked above, but the position comes
            // from the agent layer, so that layer's own check precedes it and a failure starts no
            // walk.
            if (!CoreActIsChar(agentId) || (AvCharGetFlags(agentId) & COREACT_VIEW_FLAG_DEAD)) {
                if (AgentIsValid(agentId)) {
                    AgentPoint point{};
                    AgentGetPosition(&point, agentId);
                    GmWalkMoveToPoint(point);
                }
            } else {
                CharCliSendMsg51(agentId);
            }
            // Message 51 and the walk carry no callout argument, so following sends its callout
            // separately.
            if (callout)
                CharCliSendCallout(COREACT_CALLOUT_FOLLOW, agentId);
            break;
        case WORLD_ACTION_TALK:
            CharCliSendMsg57(agentId, callout);
            break;
        case WORLD_ACTION_PICK_UP:
            CharCliSendMsg63(agentId, callout);
            break;
        case WORLD_ACTION_TRADE:
            // Trade goes out as a UI broadcast, and the callout value is not used for it.
            FrameBroadcastMsg(GM_CORE_ACTION_UI_TRADE, agentId, 0);
            break;
        case WORLD_ACTION_INTERACT:
            CharCliSendMsg81(agentId, callout);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable '\"\"'");
            break;
    }
}

void GmCoreActionFillMenu(FrameId button, FrameId menu) {
    const uint32_t agent = CoreActButtonAgent(button);
    uint32_t list[CORE_ACTIONS];
    const uint32_t count = GmCoreActionBuildList(agent, list);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t action = list[n];
        uint32_t text = GM_CORE_ACTION_TEXT_CALL_TARGET;
        if (action >= CORE_ACTION_WORLD_FIRST) {
            const uint32_t index = action - CORE_ACTION_WORLD_FIRST;
            ASSERT_TEXT(index < CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST,
                        "action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST)");
            text = GM_CORE_ACTION_TEXT_WORLD[index];
            // This is the same test as in GmCoreActionPerform, so the "go to" text appears for the
            // agents that a choice would walk to. The two have to be changed together.
            if (index == WORLD_ACTION_FOLLOW && (!CoreActIsChar(agent) || CoreActIsDeadChar(agent)))
                text = GM_CORE_ACTION_TEXT_GO_TO;
        }
        // The entry's id is the core action id, which the menu hands back as notifyData when the
        // entry is chosen.
        const UiCtlDropMenuEntry entry{action, {nullptr, nullptr, 0, TextEncodeId(text)}};
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&entry), 0);
    }
    // The nothing entry's id, 31, lies outside the range GmCoreActionChoose asserts, so it is
    // added as a disabled entry.
    if (!count) {
        const UiCtlDropMenuEntry entry{
            CORE_ACTION_NOTHING, {nullptr, nullptr, 0, TextEncodeId(GM_CORE_ACTION_TEXT_NOTHING)}};
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                     reinterpret_cast<uintptr_t>(&entry), 0);
    }
}

void GmCoreActionChoose(FrameId button, uint32_t action) {
    ASSERT_TEXT(action < CORE_ACTIONS, "action < CORE_ACTIONS");
    // The agent is read from the button again, since its target can have changed after the menu
    // was filled.
    const uint32_t agent = CoreActButtonAgent(button);
    if (!agent || !AvValidate(agent)) {
        // The agent left the world while the menu was open.
        LogMsg(LOG_DEBUG, "Core action: agent %u has no view for choice %u", agent, action);
        return;
    }
    if (action == CORE_ACTION_CALL_TARGET) {
        CoreActCallTarget(agent);
        return;
    }
    ASSERT_TEXT(action >= CORE_ACTION_WORLD_FIRST && action < CORE_ACTION_WORLD_TERM,
                "action in the world actions");
    // This repeats the assertion's condition, so an id such as 10 performs nothing even if
    // execution goes on past the assertion.
    if (action >= CORE_ACTION_WORLD_FIRST && action < CORE_ACTION_WORLD_TERM)
        GmCoreActionPerform(action - CORE_ACTION_WORLD_FIRST, agent, false);
}

uint32_t GmCoreActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmCoreAction>(hdr, p1, p2);
}
