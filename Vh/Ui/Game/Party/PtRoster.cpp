// The party roster (see PtRoster.h).
#include "Vh/Ui/Game/Party/PtRoster.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/Game/Party/PtMinionRoster.h"

namespace {

// Shows a party as a column of keyed entry lists or, with ROSTER_STYLE_INCOMING_INVITES_ONLY, the
// received invitations instead. PtRosterProc keeps one Roster per frame: creation makes the lists,
// fills them from the party client and registers for game messages, which RoOnGameMsg turns into
// added and removed entries. Those steps keep counts, selection and the changed flag in line with
// the lists. The parent is told when the counted total leaves or reaches zero and when the
// selection changes. Layout and size calculation walk the same children in the same order, so
// their heights are built alike.
constexpr uint32_t RO_LIST_STYLES = 0x300;
constexpr uint32_t RO_HEADER_STYLES = 0x2300;
constexpr uint32_t RO_TEXT_STYLES = 0x2300;
constexpr uint32_t RO_MINION_STYLES = 0x300;
constexpr float RO_TEXT_INSET = 8;
constexpr float RO_GAP = 2;
constexpr float RO_FADED_OPACITY = 0.7f;
// The lists use the child codes 0 to 5, so a loop index below this doubles as a child code, and
// RoOnNotify treats higher codes as not being lists.
constexpr uint32_t RO_LISTS = 6;

struct Roster {
    // Set from the create parameter before RoCreate runs; member messages for another party are
    // dropped by comparing against it.
    uint32_t partyId = 0;
    // Read once at creation. It decides whether invitation lists are made and whether the minion
    // roster may be shown.
    uint32_t map = 0;
    // Raised when entries come or go or a group is opened or closed, and cleared when
    // PT_ROSTER_MSG_TAKE_CHANGED reads it.
    uint32_t changed = 0;
    // Empty while its valid field is 0. The parent is handed a pointer to this very field, so it
    // must be up to date before RoNotifySelection is called.
    PartySelection selection{};
    // Covers players, henchmen and invitations. Pets and other team agents are listed but not
    // counted.
    uint32_t count[MEMBER_TYPES] = {};
    // Equals the sum of the count array, so both have to be changed together.
    uint32_t totalCount = 0;
    // Remembered so that entries added after the last FRAME_MSG_ENABLE start in the same state as
    // the rest.
    bool enabled = true;
};

bool RoIncomingOnly(FrameId frameId) {
    return FrameTestStyles(frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY) != 0;
}

FrameId RoList(FrameId frameId, uint32_t list) {
    return FrameGetChild(frameId, list);
}

void RoNotifySelection(FrameId frameId, const Roster& roster) {
    FrameNotifyParent(frameId, PT_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&roster.selection),
                      0);
}

// Counts one new entry. The parent hears PT_NOTIFY_CHANGED with 1 only on the step from 0 to 1;
// going from 1 to 2 just raises the changed flag.
void RoGrow(FrameId frameId, Roster* roster, uint32_t memberType) {
    ++roster->count[memberType];
    if (roster->totalCount++ == 0)
        FrameNotifyParent(frameId, PT_NOTIFY_CHANGED, 1, 0);
    roster->changed = 1;
}

// Reverse of RoGrow. The counts are unsigned, so the asserts come before the subtraction: taking 1
// from 0 would wrap to a huge number. PT_NOTIFY_CHANGED with 0 goes out once the total is down to
// 0.
void RoShrink(FrameId frameId, Roster* roster, uint32_t memberType, uint32_t count) {
    ASSERT_TEXT(memberType < MEMBER_TYPES, "memberType < arrsize(m_count)");
    ASSERT_TEXT(roster->count[memberType] >= count, "m_count[memberType] >= count");
    ASSERT_TEXT(roster->totalCount >= count, "m_totalCount >= count");
    roster->count[memberType] -= count;
    roster->totalCount -= count;
    if (!roster->totalCount)
        FrameNotifyParent(frameId, PT_NOTIFY_CHANGED, 0, 0);
    roster->changed = 1;
}

// Common path for all entries. The list must already exist, and the key is what later lookups and
// removals use: a player id, an agent id or a party id, depending on the list.
FrameId RoAddItem(FrameId frameId, const Roster& roster, uint32_t list, uint32_t styles,
                  uint32_t key, FrameProcFn proc, uintptr_t param) {
    const FrameId listFrame = RoList(frameId, list);
    ASSERT_TEXT(listFrame, "listFrame");
    const FrameId item = CtlFrameListAddItem(listFrame, styles, key, proc, param);
    if (item)
        FrameEnable(item, roster.enabled);
    FrameRequestLayout(frameId);
    return item;
}

// The entry that shows a selection.
FrameId RoEntryOf(FrameId frameId, const PartySelection& selection) {
    // Maps a member type to its list and key. A hero has no list of its own: its id is split and
    // the owning player's entry is looked up, so that entry shows the hero's selection too. The
    // result is null when the list holds no such key.
    uint32_t list = 0, key = selection.id;
    switch (selection.memberType) {
        case MEMBER_TYPE_HENCHMAN:
            list = PT_ROSTER_CHILD_HENCHMEN;
            break;
        case MEMBER_TYPE_HERO:
            list = PT_ROSTER_CHILD_PLAYERS;
            PtSplitWord(selection.id, &key, nullptr);
            break;
        case MEMBER_TYPE_INVITE_IN:
            list = PT_ROSTER_CHILD_INVITES_IN;
            break;
        case MEMBER_TYPE_INVITE_OUT:
            list = PT_ROSTER_CHILD_INVITES_OUT;
            break;
        case MEMBER_TYPE_PLAYER:
            list = PT_ROSTER_CHILD_PLAYERS;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'selection.memberType'");
            return 0;
    }
    const FrameId listFrame = RoList(frameId, list);
    ASSERT_TEXT(listFrame, "listFrame");
    return CtlFrameListGetItemFrameId(listFrame, key);
}

// An entry that is already gone is skipped quietly, so a selection may outlive its entry for a
// moment without harm to the caller.
void RoTellEntry(FrameId frameId, const PartySelection& selection) {
    if (const FrameId entry = RoEntryOf(frameId, selection))
        FrameSendMsg(entry, PT_ENTRY_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection), 0);
}

// Steps 2 and 3 of a selection: the old one deselected, the new one (when
// valid) selected.
void RoSelect(FrameId frameId, Roster* roster, const PartySelection& selection) {
    // Does not tell the parent; callers follow up with RoNotifySelection. When the new selection
    // is not valid, only the deselect half runs and the roster ends with an empty selection.
    if (roster->selection.valid) {
        // Copied before the field is cleared, with valid set to 0, so the entry still receives the
        // type and id it is losing.
        const PartySelection old{roster->selection.memberType, 0, roster->selection.id};
        roster->selection = PartySelection{};
        RoTellEntry(frameId, old);
    }
    if (selection.valid) {
        roster->selection = selection;
        RoTellEntry(frameId, selection);
    }
}

// Moves the selection to a neighbouring invitation and tells the parent. With a selection it
// searches after the current key, then before it: of 11, 12, 13 with 12 selected it takes 13, and
// with 13 selected it falls back to 12. Without one it takes the first. False means there was
// nothing to move to, and the selection is unchanged.
bool RoSelectNextInvitation(FrameId frameId, Roster* roster) {
    ASSERT_TEXT(RoIncomingOnly(frameId),
                "FrameTestStyles(ThisFrame(), ROSTER_STYLE_INCOMING_INVITES_ONLY)");
    const FrameId list = RoList(frameId, PT_ROSTER_CHILD_INVITES_IN);
    uint32_t code = 0;
    bool found = false;
    if (roster->selection.valid) {
        found =
            CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, roster->selection.id, nullptr,
                                 &code) ||
            CtlFrameListFindItem(list, CTL_FRAME_LIST_BEFORE, roster->selection.id, nullptr, &code);
    } else {
        found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
    }
    if (!found)
        return false;
    RoSelect(frameId, roster, PartySelection{MEMBER_TYPE_INVITE_IN, 1, code});
    RoNotifySelection(frameId, *roster);
    return true;
}

// For a received invitation the selection first tries to pass to a neighbour;
// RoSelectNextInvitation has then already notified the parent, hence the early return. In the
// other cases the field is emptied without a message to the entry, which may already have been
// removed.
void RoClearSelection(FrameId frameId, Roster* roster) {
    if (roster->selection.memberType == MEMBER_TYPE_INVITE_IN &&
        RoSelectNextInvitation(frameId, roster))
        return;
    roster->selection = PartySelection{};
    RoNotifySelection(frameId, *roster);
}

void RoOnEntrySelection(FrameId frameId, Roster* roster, const PartySelection& selection) {
    // A deselect counts only if it names the current selection. If entry A reports its deselect
    // after B was selected, the message is ignored and B stays selected.
    if (!selection.valid && !(selection.memberType == roster->selection.memberType &&
                              selection.id == roster->selection.id))
        return;
    RoSelect(frameId, roster, selection);
    RoNotifySelection(frameId, *roster);
}

bool RoIsSelected(const Roster& roster, uint32_t memberType, uint32_t id) {
    return roster.selection.valid && roster.selection.memberType == memberType &&
           roster.selection.id == id;
}

// Members.

void RoAddPlayer(FrameId frameId, Roster* roster, const PartyUiPlayer& msg) {
    ASSERT_TEXT(msg.player, "msg.member");
    // The entry receives the roster's low 16 style bits and the message's address. The message may
    // be a local of RoCreate, so that pointer holds only while the entry is being created.
    RoAddItem(frameId, *roster, PT_ROSTER_CHILD_PLAYERS, FrameTestStyles(frameId, 0xFFFF),
              msg.player->playerId, PtPlayerProc, reinterpret_cast<uintptr_t>(&msg));
    RoGrow(frameId, roster, MEMBER_TYPE_PLAYER);
}

void RoAddHenchman(FrameId frameId, Roster* roster, const PartyUiHenchman& msg) {
    ASSERT_TEXT(msg.henchman, "msg.henchman");
    // A second henchman with the same agent id would share its key with the first and be counted
    // twice, so it is asserted against before anything is added.
    ASSERT_TEXT(!CtlFrameListGetItemFrameId(RoList(frameId, PT_ROSTER_CHILD_HENCHMEN),
                                            msg.henchman->agentId),
                "!CtlFrameListGetItemFrameId(listFrame, msg.henchman->agentId)");
    RoAddItem(frameId, *roster, PT_ROSTER_CHILD_HENCHMEN, FrameTestStyles(frameId, 0xFFFF),
              msg.henchman->agentId, PtHenchmanProc, reinterpret_cast<uintptr_t>(&msg));
    RoGrow(frameId, roster, MEMBER_TYPE_HENCHMAN);
}

void RoRemoveMember(FrameId frameId, Roster* roster, uint32_t list, uint32_t memberType,
                    uint32_t id) {
    const FrameId listFrame = RoList(frameId, list);
    // An id without an entry has no count to give back; leaving here keeps RoShrink from taking
    // away somebody else's.
    if (!CtlFrameListGetItemFrameId(listFrame, id))
        return;
    CtlFrameListRemoveItem(listFrame, id);
    if (RoIsSelected(*roster, memberType, id))
        RoClearSelection(frameId, roster);
    // A removed player takes the selection of its heroes with it.
    if (memberType == MEMBER_TYPE_PLAYER && roster->selection.valid &&
        roster->selection.memberType == MEMBER_TYPE_HERO && roster->selection.id >> 16 == id)
        RoClearSelection(frameId, roster);
    RoShrink(frameId, roster, memberType, 1);
    FrameRequestLayout(frameId);
}

// Empties the whole list in one go, so the count is subtracted as a block: with 8 in total and 3
// henchmen, 5 remain and the parent gets no PT_NOTIFY_CHANGED. The selection is dropped only if it
// was a henchman.
void RoClearHenchmen(FrameId frameId, Roster* roster) {
    CtlFrameListClear(RoList(frameId, PT_ROSTER_CHILD_HENCHMEN));
    if (roster->selection.valid && roster->selection.memberType == MEMBER_TYPE_HENCHMAN) {
        roster->selection = PartySelection{};
        RoNotifySelection(frameId, *roster);
    }
    const uint32_t count = roster->count[MEMBER_TYPE_HENCHMAN];
    ASSERT_TEXT(roster->totalCount >= count, "m_totalCount >= count");
    roster->totalCount -= count;
    roster->count[MEMBER_TYPE_HENCHMAN] = 0;
    if (!roster->totalCount)
        FrameNotifyParent(frameId, PT_NOTIFY_CHANGED, 0, 0);
    roster->changed = 1;
    FrameRequestLayout(frameId);
}

// Used both for the first fill and for later messages, so an invitation that is already listed
// returns before it is counted again. The party id serves as key and as the entry's create
// parameter, passed by value.
void RoAddInvitation(FrameId frameId, Roster* roster, uint32_t partyId, bool received) {
    ASSERT_TEXT(partyId, "msg.partyId");
    const uint32_t list = received ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT;
    ASSERT_TEXT(RoList(frameId, list), "listFrame");
    if (CtlFrameListGetItemFrameId(RoList(frameId, list), partyId))
        return;  // the party client keeps a party in one list once
    RoAddItem(frameId, *roster, list, received ? ROSTER_STYLE_INCOMING_INVITES_ONLY : 0, partyId,
              PtPartyEntryProc, partyId);
    const uint32_t memberType = received ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT;
    RoGrow(frameId, roster, memberType);
    // RoGrow has already run, so a count of 1 means this is the first received invitation. It is
    // selected at once, giving the parent a selection whenever the list stops being empty.
    if (received && roster->count[memberType] == 1)
        RoSelectNextInvitation(frameId, roster);
}

void RoRemoveInvitation(FrameId frameId, Roster* roster, uint32_t partyId, uint32_t kind) {
    if (kind > 3)
        return;
    // Kinds 0 and 2 end a received invitation, 1 and 3 one that was sent; larger values were
    // turned away above.
    const bool received = kind == 0 || kind == 2;
    const uint32_t list = received ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT;
    const uint32_t memberType = received ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT;
    const FrameId listFrame = RoList(frameId, list);
    // Both roster variants register for PARTY_UI_INVITE_ENDED but each has just one of the two
    // invitation lists, so a message about the other direction stops here.
    if (!listFrame || !CtlFrameListGetItemFrameId(listFrame, partyId))
        return;
    // Comes before the removal because the neighbour search starts from this invitation's key,
    // which must still be in the list.
    if (RoIsSelected(*roster, memberType, partyId))
        RoClearSelection(frameId, roster);
    // Clearing may have selected its neighbour; the item goes now.
    CtlFrameListRemoveItem(listFrame, partyId);
    // Catches the case where the selection still names the removed invitation, so the roster does
    // not keep an id without an entry.
    if (RoIsSelected(*roster, memberType, partyId)) {
        roster->selection = PartySelection{};
        RoNotifySelection(frameId, *roster);
    }
    RoShrink(frameId, roster, memberType, 1);
    FrameRequestLayout(frameId);
}

// Meant for the pets and team agents lists only, since every list other than pets maps to the team
// agents header. The header is visible exactly while its list has entries.
void RoShowHeaderOf(FrameId frameId, uint32_t list) {
    const uint32_t header = list == PT_ROSTER_CHILD_PETS ? PT_ROSTER_CHILD_PETS_HEADER
                                                         : PT_ROSTER_CHILD_TEAM_AGENTS_HEADER;
    FrameShow(FrameGetChild(frameId, header), !CtlFrameListIsEmpty(RoList(frameId, list)));
}

// Sorts an agent into pets or other team agents. A compact roster first drops classes without
// PT_ROSTER_CLASS_COMPACT. Agents with pet data go to the pets list even if their class is flagged
// PT_ROSTER_CLASS_NOT_LISTED, because that flag is tested only when there is no pet data. RoGrow
// is not called, so these entries do not affect the total the parent is told about.
void RoAddTeamAgent(FrameId frameId, Roster* roster, const PartyUiMinion& msg) {
    ASSERT_TEXT(msg.agentId, "msg.teamAgent");
    const uint32_t agentId = *msg.agentId;
    const uint32_t flags = PtGetClassFlags(agentId);
    if (FrameTestStyles(frameId, PT_STYLE_COMPACT) && !(flags & PT_ROSTER_CLASS_COMPACT))
        return;
    CharPetData pet{};
    uint32_t list = PT_ROSTER_CHILD_PETS;
    if (!CharCliPetGetData(agentId, &pet)) {
        if (flags & PT_ROSTER_CLASS_NOT_LISTED)
            return;
        list = PT_ROSTER_CHILD_TEAM_AGENTS;
    }
    ASSERT_TEXT(!CtlFrameListGetItemFrameId(RoList(frameId, list), agentId),
                "!CtlFrameListGetItemFrameId(listFrame, msg.teamAgent->agentId)");
    RoAddItem(frameId, *roster, list, FrameTestStyles(frameId, 0xFFFF), agentId, PtTeamAgentProc,
              reinterpret_cast<uintptr_t>(&msg));
    RoShowHeaderOf(frameId, list);
    roster->changed = 1;
}

void RoRemoveTeamAgent(FrameId frameId, Roster* roster, uint32_t agentId) {
    // The message gives only the agent id, not the list it was sorted into, so both are tried and
    // the first hit ends the search. An agent that RoAddTeamAgent filtered out is found in neither
    // and changes nothing.
    for (uint32_t list : {uint32_t(PT_ROSTER_CHILD_TEAM_AGENTS), uint32_t(PT_ROSTER_CHILD_PETS)}) {
        const FrameId listFrame = RoList(frameId, list);
        if (!listFrame || !CtlFrameListGetItemFrameId(listFrame, agentId))
            continue;
        CtlFrameListRemoveItem(listFrame, agentId);
        RoShowHeaderOf(frameId, list);
        roster->changed = 1;
        FrameRequestLayout(frameId);
        return;
    }
}

// A team agent entry whose pet data arrived moves from list 4 into list 3.
void RoOnPetData(FrameId frameId, Roster* roster, uint32_t agentId) {
    // Does nothing if the agent is not among the team agents or is already listed as a pet, so
    // repeated reports are harmless.
    const FrameId others = RoList(frameId, PT_ROSTER_CHILD_TEAM_AGENTS);
    const FrameId pets = RoList(frameId, PT_ROSTER_CHILD_PETS);
    if (!others || !CtlFrameListGetItemFrameId(others, agentId) ||
        CtlFrameListGetItemFrameId(pets, agentId))
        return;
    // Removed first because RoAddTeamAgent picks the list afresh and asserts that the agent is not
    // in it yet. If there is still no pet data, the agent simply returns to the team agents list.
    RoRemoveTeamAgent(frameId, roster, agentId);
    const PartyUiMinion msg{roster->partyId, &agentId};
    RoAddTeamAgent(frameId, roster, msg);
}

// Makes a list with its header. The header's create parameter is the address of a local pointer,
// so it has to be read during creation. It starts open but hidden, and RoShowHeaderOf reveals it
// once the list has an entry.
void RoCreateGroup(FrameId frameId, uint32_t list, uint32_t header, uint32_t text) {
    FrameCreate(frameId, RO_LIST_STYLES, list, CtlFrameListProc, 0, nullptr);
    const char16_t* codedHeaderText = TextEncodeId(text);
    ASSERT_TEXT(codedHeaderText, "codedHeaderText");
    const FrameId headerFrame = FrameCreate(frameId, RO_HEADER_STYLES, header, UiCtlGroupHeaderProc,
                                            reinterpret_cast<uintptr_t>(&codedHeaderText), nullptr);
    FrameSendMsg(headerFrame, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 1, 0);
    FrameShow(headerFrame, false);
}

// Relies on partyId being set already, for the mission text and the member queries. Each list is
// created before it is filled, because RoAddItem asserts that it exists.
void RoCreate(FrameId frameId, Roster* roster) {
    roster->map = MissionCliGetMap();
    const bool incomingOnly = RoIncomingOnly(frameId);
    if (!incomingOnly) {
        FrameCreate(frameId, RO_LIST_STYLES, PT_ROSTER_CHILD_PLAYERS, CtlFrameListProc, 0, nullptr);
        FrameCreate(frameId, RO_LIST_STYLES, PT_ROSTER_CHILD_HENCHMEN, CtlFrameListProc, 0,
                    nullptr);
        RoCreateGroup(frameId, PT_ROSTER_CHILD_PETS, PT_ROSTER_CHILD_PETS_HEADER,
                      PT_ROSTER_TEXT_PETS);
        RoCreateGroup(frameId, PT_ROSTER_CHILD_TEAM_AGENTS, PT_ROSTER_CHILD_TEAM_AGENTS_HEADER,
                      PT_ROSTER_TEXT_TEAM_AGENTS);
    }
    if (FrameTestStyles(frameId, ROSTER_STYLE_MISSION_TEXT)) {
        TextBuffer name;
        const FrameId text = FrameCreate(
            frameId, RO_TEXT_STYLES, PT_ROSTER_CHILD_MISSION_TEXT, CtlTextMlProc,
            reinterpret_cast<uintptr_t>(PtUtilGetPartyName(roster->partyId, &name)), nullptr);
        if (FrameTestStyles(frameId, PT_STYLE_FADED))
            FrameSetOpacity(text, RO_FADED_OPACITY);
    }
    // Invitation lists exist only on an outpost map, and a roster has either the received or the
    // sent one. On another map, an incoming-only roster has no lists at all.
    if (roster->map == MISSION_MAP_OUTPOST) {
        TArray<uint32_t> ids;
        if (incomingOnly) {
            FrameCreate(frameId, RO_LIST_STYLES, PT_ROSTER_CHILD_INVITES_IN, CtlFrameListProc, 0,
                        nullptr);
            PartyCliGetInviteIn(&ids);
            for (uint32_t partyId : ids)
                RoAddInvitation(frameId, roster, partyId, true);
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_INVITE_IN);
        } else {
            FrameCreate(frameId, RO_LIST_STYLES, PT_ROSTER_CHILD_INVITES_OUT, CtlFrameListProc, 0,
                        nullptr);
            PartyCliGetInviteOut(&ids);
            for (uint32_t partyId : ids)
                RoAddInvitation(frameId, roster, partyId, false);
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_INVITE_OUT);
        }
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_INVITE_ENDED);
    }
    // The rest concerns members, whose lists were not created for this variant; adding a player
    // here would trip the assert in RoAddItem.
    if (incomingOnly)
        return;
    const uint32_t partyId = roster->partyId;
    for (uint32_t i = 0, n = PartyCliGetPlayerCount(partyId); i < n; ++i) {
        const PartyUiPlayer msg{partyId, PartyCliGetPlayer(partyId, i)};
        ASSERT_TEXT(msg.player, "addMsg.member");
        RoAddPlayer(frameId, roster, msg);
    }
    for (uint32_t i = 0, n = PartyCliGetHenchmanCount(partyId); i < n; ++i) {
        const PartyUiHenchman msg{partyId, PartyCliGetHenchman(partyId, i)};
        ASSERT_TEXT(msg.henchman, "addMsg.henchman");
        RoAddHenchman(frameId, roster, msg);
    }
    for (uint32_t i = 0, n = PartyCliGetMinionCount(partyId); i < n; ++i) {
        const PartyUiMinion msg{partyId, PartyCliGetMinion(partyId, i)};
        ASSERT_TEXT(msg.agentId, "addMsg.teamAgent");
        RoAddTeamAgent(frameId, roster, msg);
    }
    // These seven must match the second switch in RoOnGameMsg: a message missing here does not get
    // registered, and one missing there falls through to FrameDefProc.
    for (uint32_t n : {PARTY_UI_HENCHMAN_ADDED, PARTY_UI_HENCHMAN_REMOVED,
                       PARTY_UI_HENCHMEN_CLEARED, PARTY_UI_PLAYER_ADDED, PARTY_UI_PLAYER_REMOVED,
                       PARTY_UI_MINION_ADDED, PARTY_UI_MINION_REMOVED})
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + n);
}

// Has an effect only on a game map and for party id 0; other rosters ignore the request. Asking
// for the state that already holds creates or destroys nothing and just repeats the layout.
void RoShowMinions(FrameId frameId, const Roster& roster, bool show) {
    if (roster.map != MISSION_MAP_GAME || roster.partyId != 0)
        return;
    const FrameId minions = FrameGetChild(frameId, PT_ROSTER_CHILD_MINIONS);
    if (show && !minions) {
        const FrameId created = FrameCreate(frameId, RO_MINION_STYLES, PT_ROSTER_CHILD_MINIONS,
                                            PtMinionRosterProc, roster.partyId, nullptr);
        FrameEnable(created, roster.enabled);
    } else if (!show && minions) {
        FrameDestroy(minions);
    }
    FrameInvalidateLayout(frameId);
    FrameRequestLayout(frameId);
}

// Handles three sources: group headers, the minion roster and the entry lists.
void RoOnNotify(FrameId frameId, Roster* roster, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case PT_ROSTER_CHILD_PETS_HEADER:
        case PT_ROSTER_CHILD_TEAM_AGENTS_HEADER:
            if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
                const uint32_t list = notify.childCode == PT_ROSTER_CHILD_PETS_HEADER
                                          ? PT_ROSTER_CHILD_PETS
                                          : PT_ROSTER_CHILD_TEAM_AGENTS;
                // Only the list is hidden when a group closes. Its header stays, so the group can
                // be opened again, and the layout has to be redone because hidden lists take no
                // space.
                FrameShow(RoList(frameId, list), notify.notifyData != 0);
                FrameInvalidateLayout(frameId);
                FrameRequestLayout(frameId);
                roster->changed = 1;
            }
            return;
        case PT_ROSTER_CHILD_MINIONS:
            // Passed on unchanged, so the parent gets the minion roster's reports under the same
            // ids as the roster's own.
            if (notify.notifyId == PT_NOTIFY_CHANGED || notify.notifyId == PT_NOTIFY_SELECTION)
                FrameNotifyParent(frameId, notify.notifyId, notify.notifyData, notify.notifyParam);
            return;
        default:
            break;
    }
    if (notify.childCode >= RO_LISTS || notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
        return;
    // A list wraps its entry's notification in its own, so the data of the outer one is a pointer
    // to the inner one.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
    if (!item)
        return;
    // The inner data depends on the id: a pointer to a PartySelection for PT_NOTIFY_SELECTION, but
    // a plain agent id for PT_NOTIFY_CHANGED, which here means that pet data arrived.
    if (item->notifyId == PT_NOTIFY_SELECTION && item->notifyData)
        RoOnEntrySelection(frameId, roster,
                           *reinterpret_cast<const PartySelection*>(item->notifyData));
    else if (item->notifyId == PT_NOTIFY_CHANGED)
        RoOnPetData(frameId, roster, uint32_t(item->notifyData));
}

// The children from the top in layout order.
template <class Visit>
void RoForEachPlaced(FrameId frameId, Visit visit) {
    // Lists come in order of child code, each header just before its list. Visibility is tested
    // separately for the two, so a closed group still yields its header. RoLayout and RoCalcSize
    // share this walk; a different order or filter in one of them would make the reported height
    // disagree with the placement.
    for (uint32_t list = 0; list < RO_LISTS; ++list) {
        const FrameId listFrame = RoList(frameId, list);
        if (!listFrame)
            continue;
        uint32_t header = UINT32_MAX;
        if (list == PT_ROSTER_CHILD_PETS)
            header = PT_ROSTER_CHILD_PETS_HEADER;
        else if (list == PT_ROSTER_CHILD_TEAM_AGENTS)
            header = PT_ROSTER_CHILD_TEAM_AGENTS_HEADER;
        if (header != UINT32_MAX) {
            const FrameId headerFrame = FrameGetChild(frameId, header);
            if (headerFrame && FrameIsShown(headerFrame))
                visit(headerFrame);
        }
        if (FrameIsShown(listFrame))
            visit(listFrame);
    }
}

float RoHeightAt(FrameId child, float width, float height) {
    float size[2] = {0, 0};
    const float available[2] = {width, height};
    FrameCalcSize(child, available, size);
    return size[1];
}

void RoPlace(FrameId child, float x, float y, float width, float height) {
    const float offset[2] = {x, y};
    const float size[2] = {width, height};
    FrameSetRect(child, offset, size);
}

void RoLayout(FrameId frameId, float width, float height) {
    // y is the lower edge of what has been placed so far and runs downwards from the full height.
    // With height 100, a text 14 high sits at 86 and leaves y at 84 after the gap of 2; a list 20
    // high then sits at 64, and a minion roster 30 high at 32.
    float y = height;
    if (const FrameId text = FrameGetChild(frameId, PT_ROSTER_CHILD_MISSION_TEXT)) {
        const float a = RoHeightAt(text, width, height);
        RoPlace(text, 0, y - a, width - RO_TEXT_INSET, a);
        y -= a + RO_GAP;
    }
    RoForEachPlaced(frameId, [&](FrameId child) {
        const float h = RoHeightAt(child, width, 0);
        RoPlace(child, 0, y - h, width, h);
        y -= h;
    });
    if (const FrameId minions = FrameGetChild(frameId, PT_ROSTER_CHILD_MINIONS)) {
        const float b = RoHeightAt(minions, width, 0);
        RoPlace(minions, 0, y - b - RO_GAP, width, b);
    }
}

// Adds up the same heights and gaps that RoLayout uses: a text of 14, a list of 20 and minions of
// 30 give 14 + 2 + 20 + 30 + 2 = 68. The width is taken over as offered.
void RoCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float total = 0;
    if (const FrameId text = FrameGetChild(frameId, PT_ROSTER_CHILD_MISSION_TEXT))
        total += RoHeightAt(text, 0, 0) + RO_GAP;
    RoForEachPlaced(frameId,
                    [&](FrameId child) { total += RoHeightAt(child, calc.availableWidth, 0); });
    if (const FrameId minions = FrameGetChild(frameId, PT_ROSTER_CHILD_MINIONS))
        total += RoHeightAt(minions, calc.availableWidth, 0) + RO_GAP;
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = total;
}

void RoEnable(FrameId frameId, Roster* roster, bool enable) {
    roster->enabled = enable;
    // Enabling sets the entry mouse flags and clears none; disabling sets none and clears all 32
    // bits.
    const uint32_t set = enable ? PtEntry::MOUSE_FLAGS : 0;
    const uint32_t clear = enable ? 0 : ~0u;
    FrameSetMouseFlags(frameId, set, clear);
    for (uint32_t list = 0; list < RO_LISTS; ++list) {
        const FrameId listFrame = RoList(frameId, list);
        if (!listFrame)
            continue;
        FrameSetMouseFlags(listFrame, set, clear);
        // Hidden lists are included, so the entries of a closed group have the right state when it
        // is opened again.
        for (FrameId item = FrameGetFirstChild(listFrame); item; item = FrameGetNextSibling(item))
            FrameEnable(item, enable);
    }
    if (const FrameId text = FrameGetChild(frameId, PT_ROSTER_CHILD_MISSION_TEXT)) {
        FrameSetMouseFlags(text, set, clear);
        FrameEnable(text, enable);
    }
}

// Member messages start with the party id, so the first word is enough to tell whose they are. A
// null payload belongs to no party and gives false.
bool RoIsForParty(const Roster& roster, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    return words && words[0] == roster.partyId;
}

// True means the message is dealt with, even if it was for another party or had no payload; false
// leaves it to FrameDefProc.
bool RoOnGameMsg(FrameId frameId, Roster* roster, uint32_t msgId, uintptr_t p1) {
    // Must precede the subtraction below, which is unsigned and would wrap for smaller ids.
    if (msgId < FRAME_MSG_GAME)
        return false;
    const uint32_t n = msgId - FRAME_MSG_GAME;
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (n) {
        case PARTY_UI_INVITE_IN:
        case PARTY_UI_INVITE_OUT:
            // The first word is the party at the other end of the invitation and becomes the
            // entry's key, so it is not compared with the roster's own party id.
            if (words)
                RoAddInvitation(frameId, roster, words[0], n == PARTY_UI_INVITE_IN);
            return true;
        case PARTY_UI_INVITE_ENDED:
            if (words)
                RoRemoveInvitation(frameId, roster, words[0], words[1]);
            return true;
        default:
            break;
    }
    switch (n) {
        case PARTY_UI_HENCHMAN_ADDED:
        case PARTY_UI_HENCHMAN_REMOVED:
        case PARTY_UI_HENCHMEN_CLEARED:
        case PARTY_UI_PLAYER_ADDED:
        case PARTY_UI_PLAYER_REMOVED:
        case PARTY_UI_MINION_ADDED:
        case PARTY_UI_MINION_REMOVED:
            break;
        default:
            return false;
    }
    // Also stops a null payload, so the cases below can read the message without testing it again.
    if (!RoIsForParty(*roster, p1))
        return true;
    switch (n) {
        case PARTY_UI_HENCHMAN_ADDED:
            RoAddHenchman(frameId, roster, *reinterpret_cast<const PartyUiHenchman*>(p1));
            break;
        case PARTY_UI_HENCHMAN_REMOVED:
            RoRemoveMember(frameId, roster, PT_ROSTER_CHILD_HENCHMEN, MEMBER_TYPE_HENCHMAN,
                           words[1]);
            break;
        case PARTY_UI_HENCHMEN_CLEARED:
            RoClearHenchmen(frameId, roster);
            break;
        case PARTY_UI_PLAYER_ADDED:
            RoAddPlayer(frameId, roster, *reinterpret_cast<const PartyUiPlayer*>(p1));
            break;
        case PARTY_UI_PLAYER_REMOVED:
            RoRemoveMember(frameId, roster, PT_ROSTER_CHILD_PLAYERS, MEMBER_TYPE_PLAYER, words[1]);
            break;
        case PARTY_UI_MINION_ADDED:
            RoAddTeamAgent(frameId, roster, *reinterpret_cast<const PartyUiMinion*>(p1));
            break;
        // Only PARTY_UI_MINION_REMOVED can get here, as the filter above lets just seven ids
        // through.
        default:
            RoRemoveTeamAgent(frameId, roster, words[1]);
            break;
    }
    return true;
}

}  // namespace

uint32_t PtRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            Roster* roster = PtEntry::Make<Roster>(hdr);
            // Has to be stored before RoCreate, which reads it to query the members and the party
            // name.
            roster->partyId = uint32_t(PtEntry::CreateParam(p1));
            RoCreate(hdr->frameId, roster);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<Roster>(hdr);
            return FrameDefProc(hdr, p1, p2);
        // Passed on before PtEntry::Obj is called, so no Roster is looked up for these messages.
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    const FrameId frameId = hdr->frameId;
    Roster* roster = PtEntry::Obj<Roster>(hdr);
    switch (hdr->msgId) {
        case PT_ROSTER_MSG_GET_PARTY:
            ASSERT_TEXT(p2, "partyId");
            *reinterpret_cast<uint32_t*>(p2) = roster->partyId;
            return 1;
        case PT_ROSTER_MSG_GET_SELECTION: {
            ASSERT_TEXT(p2, "selection");
            auto* out = reinterpret_cast<PartySelection*>(p2);
            *out = roster->selection;
            // A valid selection inside the minion roster takes precedence over the roster's own;
            // an empty one leaves the copied value in place.
            if (const FrameId minions = FrameGetChild(frameId, PT_ROSTER_CHILD_MINIONS)) {
                PartySelection inner{};
                FrameSendMsg(minions, PT_MINION_MSG_GET_SELECTION, 0,
                             reinterpret_cast<uintptr_t>(&inner));
                if (inner.valid)
                    *out = inner;
            }
            return 1;
        }
        case PT_ROSTER_MSG_TAKE_CHANGED: {
            ASSERT_TEXT(p2, "changed");
            // Starts at 0 so that a roster without a minion child reports its own flag alone.
            uint32_t minionsChanged = 0;
            if (const FrameId minions = FrameGetChild(frameId, PT_ROSTER_CHILD_MINIONS))
                FrameSendMsg(minions, PT_MINION_MSG_TAKE_CHANGED, 0,
                             reinterpret_cast<uintptr_t>(&minionsChanged));
            *reinterpret_cast<uint32_t*>(p2) = roster->changed || minionsChanged ? 1 : 0;
            // Reading resets the flag, so each change is reported to one caller only.
            roster->changed = 0;
            return 1;
        }
        case PT_ROSTER_MSG_SHOW_MINIONS:
            RoShowMinions(frameId, *roster, p1 != 0);
            return 0;
        case FRAME_MSG_ENABLE:
            RoEnable(frameId, roster, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY:
            RoOnNotify(frameId, roster, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            RoLayout(frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            RoCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            if (RoOnGameMsg(frameId, roster, hdr->msgId, p1))
                return 0;
            return FrameDefProc(hdr, p1, p2);
    }
}
