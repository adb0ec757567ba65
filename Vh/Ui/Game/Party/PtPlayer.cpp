// The player entry: the player's bar, profession icons in the wide layout,
// the state menu on the local player's own entry in an outpost, the assist
// button for the player's announced target, the player's heroes as
// sub-entries in display order and, on the own entry in an outpost, the
// hero add list.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

#include <iterator>

namespace {

// Presents one player of a party together with the heroes that player owns. Creation builds the
// bar and the optional children, adds the heroes already present through the same PlAddHero that
// later messages use, and then registers for party messages. The hero slots in PlPlayer drive the
// layout, so adding and removing keep them packed and in display order. Selection goes up as a
// notification and takes effect when PT_ENTRY_MSG_SELECT returns to PlOnSelect.
constexpr uint32_t PL_PLAYER_FLAG_PRESENT = 0x1;
constexpr uint32_t PL_PLAYER_FLAG_STATE = 0x2;
constexpr uint32_t PL_FEATURE_MOBILE_HUD = 2;
constexpr uint32_t PL_STATE_ON = 1;
constexpr uint32_t PL_STATE_OFF = 2;
constexpr uint32_t PL_ASSIST_STYLES = 0x20;
// Used by both PlLayout and PlCalcSize; the two must agree or the bar is measured for a different
// width than it gets.
constexpr float PL_STATE_FACE_SIZE = 23;

struct PlPlayer {
    uint32_t partyId = 0;
    uint32_t playerId = 0;
    // Packed from the front: a 0 marks a free slot, and the layout stops at the first one. The
    // index is the display position.
    uint32_t heroAgentId[PT_PLAYER_HEROES] = {};
    // An agent id, or 0 for none. It lets PlRemoveHero deselect a hero before that hero
    // disappears.
    uint32_t selectedHeroAgentId = 0;
    // 0 means no announced target, and PlShowAssist then hides the button.
    uint32_t assistTargetAgentId = 0;
};

bool PlIsOwnEntry(const PlPlayer& player) {
    return player.playerId == MissionCliGetPlayerId();
}

// Hero sub-entries are child codes PT_PLAYER_CHILD_HERO + agent id: an id
// that does not fit is refused.
bool PlHeroCodeFits(uint32_t agentId) {
    // Zero is refused as well because it marks a free slot. The upper bound keeps the sum from
    // wrapping round to a low code that belongs to another child.
    return agentId && agentId <= UINT32_MAX - PT_PLAYER_CHILD_HERO;
}

// Searching for agent id 0 finds the first free slot, which is how PlAddHero uses it.
int PlFindSlot(const PlPlayer& player, uint32_t agentId) {
    for (uint32_t i = 0; i < PT_PLAYER_HEROES; ++i)
        if (player.heroAgentId[i] == agentId)
            return int(i);
    return -1;
}

// Heroes of other parties or owners are ignored without a log line, because the messages and the
// scan in PlCreate bring those here as well.
void PlAddHero(FrameId frameId, PlPlayer* player, const PartyUiHero& msg) {
    if (msg.partyId != player->partyId || !msg.hero || msg.hero->ownerPlayerId != player->playerId)
        return;
    const uint32_t agentId = msg.hero->agentId;
    // A hero that already has a slot would need the same child code twice, so a repeated add ends
    // here.
    if (!PlHeroCodeFits(agentId) || PlFindSlot(*player, agentId) >= 0) {
        LogMsg(LOG_ERROR, "Party player entry: hero agent %u of player %u refused", agentId,
               player->playerId);
        return;
    }
    const int slot = PlFindSlot(*player, 0);
    if (slot < 0) {
        // The server decides membership; an eighth hero has no slot here.
        LogMsg(LOG_ERROR, "Party player entry: player %u has no free hero slot for agent %u",
               player->playerId, agentId);
        return;
    }
    player->heroAgentId[slot] = agentId;
    const uint32_t code = PT_PLAYER_CHILD_HERO + agentId;
    ASSERT_TEXT(!FrameGetChild(frameId, code), "!FrameGetChild(ThisFrame(), childCode)");
    // The hero inherits the low 16 style bits of the entry. The create parameter is the address of
    // the caller's message, so the hero must take what it needs during creation.
    const FrameId hero =
        FrameCreate(frameId, FrameTestStyles(frameId, 0xFFFF) | PtEntry::CHILD_STYLES, code,
                    PtHeroProc, reinterpret_cast<uintptr_t>(&msg), nullptr);
    // The create parameter carries no slot, so the position is sent separately.
    FrameSendMsg(hero, PT_HERO_MSG_SET_SLOT, uint32_t(slot), 0);
    // A hero made while the entry is disabled was not there for the ENABLE message, so it is
    // brought in line here.
    if (FrameIsEnabled(frameId) == false)
        FrameEnable(hero, false);
    FrameRequestLayout(frameId);
}

void PlRemoveHero(FrameId frameId, PlPlayer* player, const uint32_t* words) {
    // {party, hero agent id, owner player id, hero id}
    if (!words || words[0] != player->partyId || words[2] != player->playerId)
        return;
    const uint32_t agentId = words[1];
    // An agent id of 0 must not reach PlFindSlot, where it would match a free slot.
    const int slot = agentId ? PlFindSlot(*player, agentId) : -1;
    if (slot < 0)
        return;  // a hero this entry refused
    // Sent while the hero's frame and slot still exist, so a deselect that comes straight back
    // through PlOnSelect finds both.
    if (agentId == player->selectedHeroAgentId)
        PtEntry::NotifySelection(frameId, MEMBER_TYPE_HERO, 0,
                                 PtUtilPackHeroId(player->playerId, agentId));
    const FrameId heroFrame = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO + agentId);
    ASSERT_TEXT(heroFrame, "heroFrame");
    FrameDestroy(heroFrame);
    // Closes the gap and tells each moved hero its new slot. Removing 22 from {11, 22, 33} moves
    // 33 to slot 1 and a 0 to slot 2. A hole would hide the heroes behind it, since the layout
    // stops at the first 0.
    for (uint32_t i = uint32_t(slot); i + 1 < PT_PLAYER_HEROES; ++i) {
        player->heroAgentId[i] = player->heroAgentId[i + 1];
        if (player->heroAgentId[i])
            FrameSendMsg(FrameGetChild(frameId, PT_PLAYER_CHILD_HERO + player->heroAgentId[i]),
                         PT_HERO_MSG_SET_SLOT, i, 0);
    }
    // No slot follows the last one to be copied down, so with all slots full it would otherwise
    // keep a second copy of the last hero.
    player->heroAgentId[PT_PLAYER_HEROES - 1] = 0;
    if (player->selectedHeroAgentId == agentId)
        player->selectedHeroAgentId = 0;
    FrameRequestLayout(frameId);
}

// Child 4 only on the own entry in an outpost while mission flag 0x4000000
// is clear and the hero pool holds a hero.
void PlEvaluateHeroAdd(FrameId frameId, const PlPlayer& player) {
    // Starts at 0 so that the pool is searched from its beginning.
    unsigned index = 0;
    const bool wanted = PlIsOwnEntry(player) && MissionCliGetMap() == MISSION_MAP_OUTPOST &&
                        !(MissionCliGetMissionFlags() & 0x4000000) && CharCliHeroEnumPool(&index);
    const FrameId list = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO_ADD);
    // Acts only when the wanted state differs from the present one, so repeated calls neither make
    // a second list nor request needless layouts.
    if (wanted && !list) {
        FrameCreate(frameId, PtEntry::CHILD_STYLES, PT_PLAYER_CHILD_HERO_ADD, PtHeroAddListProc, 0,
                    nullptr);
        FrameRequestLayout(frameId);
    } else if (!wanted && list) {
        FrameDestroy(list);
        FrameRequestLayout(frameId);
    }
}

// Visibility follows the stored target alone, so callers update assistTargetAgentId first.
void PlShowAssist(FrameId frameId, const PlPlayer& player, uint32_t highlight) {
    const FrameId assist = FrameGetChild(frameId, PT_PLAYER_CHILD_ASSIST);
    if (!assist)
        return;
    FrameShow(assist, player.assistTargetAgentId != 0);
    FrameSendMsg(assist, PT_ASSIST_MSG_SET_HIGHLIGHT, highlight, 0);
}

void PlCreate(const FrameMsgHdr* hdr, const PartyUiPlayer* msg) {
    ASSERT_TEXT(msg, "msg.createParam");
    ASSERT_TEXT(msg->player, "uiMsg.member");
    const FrameId frameId = hdr->frameId;
    PlPlayer* player = PtEntry::Make<PlPlayer>(hdr);
    // Both ids have to be set before the steps below, which compare them to recognise the own
    // entry and the player's heroes.
    player->partyId = msg->partyId;
    player->playerId = msg->player->playerId;
    // Decided once, at creation: an entry made under other conditions does not gain the menu
    // later.
    if (PlIsOwnEntry(*player) && !ClientFeatureIsEnabled(PL_FEATURE_MOBILE_HUD) &&
        MissionCliGetMap() == MISSION_MAP_OUTPOST && !MissionCliIsObserver()) {
        const UiCtlDropMenuCreate menu{UiCtlToggleBtnProc, 0};
        FrameCreate(frameId, 0, PT_PLAYER_CHILD_STATE_MENU, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&menu), nullptr);
    }
    const FrameId assist = FrameCreate(frameId, PL_ASSIST_STYLES, PT_PLAYER_CHILD_ASSIST,
                                       PtAssistButtonProc, 0, nullptr);
    // Hidden until a target is known, either from the player's value below or from a later
    // PARTY_UI_VALUE.
    FrameShow(assist, false);
    FrameRegisterMsg(frameId, FRAME_MSG_FRAME);
    const FrameId bar =
        PtEntry::CreateBar(frameId, PtEntry::BarStyles(frameId, true), 0, player->playerId);
    // A player who is not present starts with the bar switched off, the same state that
    // PARTY_UI_PLAYER_BIT0_CLEARED brings later.
    if (!(msg->player->flags & PL_PLAYER_FLAG_PRESENT))
        FrameSendMsg(bar, AGENT_STATUS_MSG_ENABLE, 0, 0);
    if (FrameTestStyles(frameId, PT_STYLE_WIDE_ENTRIES)) {
        const FrameId prof =
            FrameCreate(frameId, 0, PT_PLAYER_CHILD_PROFESSIONS, PtProfessionsProc, 0, nullptr);
        FrameSendMsg(prof, PT_PROF_MSG_SET_AGENT, CharCliPlayerGetAgent(player->playerId), 0);
    }
    // A nonzero value is the agent id of a target announced before this entry existed. The
    // highlight is given only if the party client names this same player at index 0.
    if (msg->player->value) {
        player->assistTargetAgentId = msg->player->value;
        const PartyPlayer* recent = PartyCliGetValuePlayer(0);
        PlShowAssist(frameId, *player, recent && recent->playerId == player->playerId ? 1 : 0);
    }
    // Goes over the heroes of the whole party; PlAddHero keeps only those this player owns.
    const uint32_t heroes = PartyCliGetHeroCount(player->partyId);
    for (uint32_t i = 0; i < heroes; ++i) {
        const PartyHero* hero = PartyCliGetHero(player->partyId, i);
        ASSERT_TEXT(hero, "addMsg.hero");
        const PartyUiHero add{player->partyId, hero};
        PlAddHero(frameId, player, add);
    }
    PlEvaluateHeroAdd(frameId, *player);
    for (uint32_t n : {uint32_t(CHAR_UI_HERO_ADDED), uint32_t(PARTY_UI_HERO_ADDED),
                       uint32_t(PARTY_UI_HERO_REMOVED), uint32_t(PARTY_UI_VALUE),
                       uint32_t(PARTY_UI_PLAYER_BIT0_SET), uint32_t(PARTY_UI_PLAYER_BIT0_CLEARED)})
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + n);
}

// For {7, 345, 0}, player 7's entry stores target 345 and lights its button, while the other
// entries only lose their highlight and keep their own targets. At most the latest announcer is
// lit.
void PlOnTarget(FrameId frameId, PlPlayer* player, const uint32_t* words) {
    // {player id, target agent id, cleared player id}
    if (!words)
        return;
    // Tested first, so a message that names this player both as cleared and as announcer counts as
    // a clear.
    if (words[2] == player->playerId) {
        player->assistTargetAgentId = 0;
        PlShowAssist(frameId, *player, 0);
    } else if (words[0] == player->playerId) {
        player->assistTargetAgentId = words[1];
        PlShowAssist(frameId, *player, 1);
    } else if (words[0]) {
        if (const FrameId assist = FrameGetChild(frameId, PT_PLAYER_CHILD_ASSIST))
            FrameSendMsg(assist, PT_ASSIST_MSG_SET_HIGHLIGHT, 0, 0);
    }
}

// Player and hero selections share one message, so each is matched against this entry's player
// before anything changes.
void PlOnSelect(FrameId frameId, PlPlayer* player, const PartySelection* selection) {
    if (!selection)
        return;
    if (selection->memberType == MEMBER_TYPE_PLAYER && selection->id == player->playerId) {
        FrameSendMsg(FrameGetChild(frameId, PT_PLAYER_CHILD_BAR), AGENT_STATUS_MSG_SET_TARGET,
                     selection->valid, 0);
    } else if (selection->memberType == MEMBER_TYPE_HERO) {
        uint32_t owner = 0, agentId = 0;
        // A hero's selection id packs the owner's player id with the agent id, the counterpart of
        // PtUtilPackHeroId in PlRemoveHero.
        PtSplitWord(selection->id, &owner, &agentId);
        if (owner != player->playerId)
            return;
        player->selectedHeroAgentId = selection->valid ? agentId : 0;
        // A hero that was refused a slot has no frame and is passed over.
        if (const FrameId hero = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO + agentId))
            FrameSendMsg(hero, PT_ENTRY_MSG_SELECT, reinterpret_cast<uintptr_t>(selection), 0);
    }
}

// Sends a request only when the choice differs from the flag the party client holds, so choosing
// the current state sends nothing. The flag itself is not changed here.
void PlOnStateChosen(const PlPlayer& player, uint32_t value) {
    const bool set = PartyCliGetPlayerFlag1(player.partyId, player.playerId);
    switch (value) {
        case PL_STATE_ON:
            if (!set)
                PartyCliRequest175(1);
            return;
        case PL_STATE_OFF:
            if (set)
                PartyCliRequest175(0);
            return;
        // PlFillStateMenu offers only the two values handled above.
        default:
            ASSERT_TEXT(false, "No valid case for switch variable '\"\"'");
    }
}

void PlFillStateMenu(FrameId menu) {
    // The same values come back as the notification data in PlOnStateChosen, so the two functions
    // must list the same set.
    for (uint32_t value : {PL_STATE_ON, PL_STATE_OFF}) {
        const UiCtlDropMenuEntry entry{
            value,
            {nullptr, nullptr, value,
             TextEncodeId(value == PL_STATE_ON ? PT_TEXT_STATE_ON : PT_TEXT_STATE_OFF)}};
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&entry), 0);
    }
}

void PlOnNotify(FrameId frameId, PlPlayer* player, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case PT_PLAYER_CHILD_BAR:
            // Only passes the wish upwards; the bar's target mark changes when the selection
            // message arrives.
            if (notify.notifyId == AGENT_STATUS_NOTIFY_ACTIVATE)
                PtEntry::NotifySelection(frameId, MEMBER_TYPE_PLAYER, notify.notifyData ? 1 : 0,
                                         player->playerId);
            return;
        case PT_PLAYER_CHILD_STATE_MENU:
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
                PlFillStateMenu(notify.childFrameId);
            else if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
                PlOnStateChosen(*player, uint32_t(notify.notifyData));
            return;
        case PT_PLAYER_CHILD_ASSIST:
            // The announced agent may be gone by the time of the click, so it is validated before
            // it becomes the target.
            if (notify.notifyId == 7 && player->assistTargetAgentId &&
                AvValidate(player->assistTargetAgentId))
                AvSelectSetTarget(player->assistTargetAgentId);
            return;
        default:
            // A hero sub-entry's selection goes up unchanged.
            if (notify.childCode >= PT_PLAYER_CHILD_HERO && notify.notifyId == PT_NOTIFY_SELECTION)
                FrameNotifyParent(frameId, PT_NOTIFY_SELECTION, notify.notifyData,
                                  notify.notifyParam);
            return;
    }
}

// The placed children in the order of the layout: child 2 at the top-left,
// child 1 beside it as a square, the bar, then the heroes and child 4.
void PlLayout(FrameId frameId, const PlPlayer& player, float width, float height) {
    // The free space, which each placement reduces for the next; the order below is therefore the
    // arrangement itself.
    float margins[4] = {0, 0, width, height};
    float stateWidth = 0;
    const FrameId menu = FrameGetChild(frameId, PT_PLAYER_CHILD_STATE_MENU);
    if (menu && FrameIsShown(menu)) {
        FrameMarginsParams params = PtEntry::Fixed(PL_STATE_FACE_SIZE, PL_STATE_FACE_SIZE);
        const float before = margins[0];
        FrameMarginsPlace(menu, 0x94, margins, &params);
        // Read from how far the left margin moved, so it is 0 when there is no menu.
        stateWidth = margins[0] - before;
    }
    const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR);
    if (const FrameId prof = FrameGetChild(frameId, PT_PLAYER_CHILD_PROFESSIONS)) {
        // The bar is measured on a copy of the margins, because the square takes its side from the
        // bar's height but has to be placed before the bar.
        float probe[4] = {margins[0], margins[1], margins[2], margins[3]};
        float used[2] = {0, 0};
        FrameMarginsMeasure(bar, 0x30, probe, used, nullptr);
        // Two less than the bar: a bar 24 high gives a square of 22. The test keeps the side from
        // reaching zero or below.
        const float side = used[1] > 2 ? used[1] - 2 : used[1];
        FrameMarginsParams square = PtEntry::Fixed(side, side);
        FrameMarginsPlace(prof, 0x94, margins, &square);
    }
    FrameMarginsPlace(bar, 0x130, margins, nullptr);
    // In the wide layout the heroes start again at the left edge instead of under the menu and the
    // square. The state width goes to 0 with the margin, because the button's offset below
    // subtracts it from that margin.
    if (FrameTestStyles(frameId, PT_STYLE_WIDE_ENTRIES)) {
        margins[0] = 0;
        stateWidth = 0;
    }
    // Has to follow the bar's placement, since it reads the rectangle the bar was given.
    if (const FrameId assist = FrameGetChild(frameId, PT_PLAYER_CHILD_ASSIST)) {
        float size[2] = {0, 0};
        const float none[2] = {0, 0};
        FrameCalcSize(assist, none, size);
        float barRect[4] = {};
        PtEntry::GetFrameRect(bar, barRect);
        uint32_t right = 0;
        FrameSendMsg(assist, PT_ASSIST_MSG_GET_RIGHT, 0, reinterpret_cast<uintptr_t>(&right));
        // The bar is at the top and y grows upwards: with height 60 and a bar of 24 the middle is
        // at 48, and a button 16 high then starts at 40.
        const float barMid = height - (barRect[3] - barRect[1]) / 2;
        // On the left the button ends at the entry's edge and lies outside it: with a menu 23 wide
        // and a button of 20, 23 - 20 - 23 gives -20. On the right it starts at the right margin.
        const float offset[2] = {right ? margins[2] : margins[0] - size[0] - stateWidth,
                                 barMid - size[1] / 2};
        FrameSetRect(assist, offset, size);
    }
    // Slot order is display order, and the first 0 ends the packed list.
    for (uint32_t agentId : player.heroAgentId) {
        if (!agentId)
            break;
        if (const FrameId hero = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO + agentId))
            FrameMarginsPlace(hero, 0x130, margins, nullptr);
    }
    const FrameId heroAdd = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO_ADD);
    if (heroAdd && FrameIsShown(heroAdd))
        FrameMarginsPlace(heroAdd, 0x130, margins, nullptr);
}

// Follows PlLayout's order for the menu, the bar, the heroes and the add list. The professions
// square and the assist button are not measured and add nothing to the reported size.
void PlCalcSize(FrameId frameId, const PlPlayer& player, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    const FrameId menu = FrameGetChild(frameId, PT_PLAYER_CHILD_STATE_MENU);
    if (menu && FrameIsShown(menu)) {
        FrameMarginsParams params = PtEntry::Fixed(PL_STATE_FACE_SIZE, PL_STATE_FACE_SIZE);
        // The menu narrows the margins for the bar, but its own size is dropped rather than
        // counted in the result.
        float ignored[2] = {0, 0};
        FrameMarginsMeasure(menu, 0x94, margins, ignored, &params);
    }
    FrameMarginsMeasure(FrameGetChild(frameId, PT_PLAYER_CHILD_BAR), 0x130, margins, used, nullptr);
    for (uint32_t agentId : player.heroAgentId) {
        if (!agentId)
            break;
        if (const FrameId hero = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO + agentId))
            FrameMarginsMeasure(hero, 0x130, margins, used, nullptr);
    }
    const FrameId heroAdd = FrameGetChild(frameId, PT_PLAYER_CHILD_HERO_ADD);
    if (heroAdd && FrameIsShown(heroAdd))
        FrameMarginsMeasure(heroAdd, 0x130, margins, used, nullptr);
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

// Runs every frame, so it asks the button for its side first and invalidates the layout only when
// the side really changes.
void PlOnPlaced(FrameId frameId) {
    const FrameId assist = FrameGetChild(frameId, PT_PLAYER_CHILD_ASSIST);
    if (!assist)
        return;
    // The button belongs on the right while the entry's centre is left of
    // (or at) the screen's centre.
    const uint32_t wanted = PtEntry::IsRightOfCentre(frameId) ? 0 : 1;
    uint32_t right = 0;
    FrameSendMsg(assist, PT_ASSIST_MSG_GET_RIGHT, 0, reinterpret_cast<uintptr_t>(&right));
    if (right != wanted) {
        FrameSendMsg(assist, PT_ASSIST_MSG_SET_RIGHT, wanted, 0);
        FrameInvalidateLayout(frameId);
    }
}

}  // namespace

// The first switch takes the messages that create or free the player object and those for the
// class or the proc; the second works on the object.
uint32_t PtPlayerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            PlCreate(hdr, reinterpret_cast<const PartyUiPlayer*>(PtEntry::CreateParam(p1)));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            PtEntry::Free<PlPlayer>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    const FrameId frameId = hdr->frameId;
    PlPlayer* player = PtEntry::Obj<PlPlayer>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ENABLE:
            // Done before the default handling, with p1 as the new state: nonzero enables.
            PtEntry::Enable(frameId, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_PLACED:
        case FRAME_MSG_FRAME:
            // A window moved as a whole places only itself: the side is
            // checked every frame as well.
            PlOnPlaced(frameId);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            PlLayout(frameId, *player, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            PlCalcSize(frameId, *player, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            PlOnNotify(frameId, player, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case PT_ENTRY_MSG_SELECT:
            PlOnSelect(frameId, player, reinterpret_cast<const PartySelection*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_HERO_ADDED:
            if (const auto* msg = reinterpret_cast<const PartyUiHero*>(p1))
                PlAddHero(frameId, player, *msg);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_HERO_REMOVED:
            PlRemoveHero(frameId, player, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_VALUE:
            PlOnTarget(frameId, player, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_PLAYER_BIT0_SET:
        case FRAME_MSG_GAME + PARTY_UI_PLAYER_BIT0_CLEARED: {
            const auto* msg = reinterpret_cast<const PartyUiPlayer*>(p1);
            ASSERT_TEXT(msg && msg->player, "msg.member");
            // These messages reach the entries of other players too, so party and player both have
            // to match.
            if (msg->partyId != player->partyId || msg->player->playerId != player->playerId)
                return 0;
            const FrameId bar = FrameGetChild(frameId, PT_PLAYER_CHILD_BAR);
            if (hdr->msgId == FRAME_MSG_GAME + PARTY_UI_PLAYER_BIT0_SET) {
                // Names the player to the bar again, where the opposite case only switches the bar
                // off.
                FrameSendMsg(bar, AGENT_STATUS_MSG_SET_PLAYER, player->playerId, 0);
            } else {
                FrameSendMsg(bar, AGENT_STATUS_MSG_ENABLE, 0, 0);
                // Only the button is hidden here; assistTargetAgentId keeps its value.
                if (const FrameId assist = FrameGetChild(frameId, PT_PLAYER_CHILD_ASSIST))
                    FrameShow(assist, false);
            }
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_HERO_ADDED:
            // The hero pool may just have got its first hero, which is one of the conditions for
            // the add list.
            PlEvaluateHeroAdd(frameId, *player);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
