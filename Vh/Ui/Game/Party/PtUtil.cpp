// The party windows' shared helpers (see PtUtil.h).
#include "Vh/Ui/Game/Party/PtUtil.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// Gives the party windows shared answers about the current mission and the parties, and carries
// out the removal of a selected member. Most functions hold no state and query the mission, party
// and character clients on each call, with party 0 used for the membership checks. The exceptions
// are two static function pointers that can replace the source of the mission row and of the class
// flags. Hero selections carry two ids packed into one word, so PtUtilPackHeroId and PtSplitWord
// have to agree on the layout.
constexpr uint32_t PT_MSG_DIALOG_STYLES = 0x94000;
constexpr uint32_t PT_TEXT_CONFIRM = 25;
constexpr uint32_t PT_TEXT_CANCEL = 26;
constexpr uint32_t PT_TERRITORY_WITH_LANGUAGES = 2;
// Equal to the number of party types, so it can never be mistaken for one.
constexpr uint32_t PT_PARTY_TYPE_END = 5;
// Maps a position to a party type; position 3, for example, holds type 4.
constexpr uint32_t PT_PARTY_TYPE_ORDER[] = {1, 2, 0, 4, 3};
// Indexed by the party type itself, not by its position in the order above.
constexpr uint32_t PT_PARTY_TYPE_TEXTS[] = {57782, 57784, 57785, 57786, 57833};
constexpr uint32_t PT_SPECIAL_OUTPOST_TYPES[] = {4, 15};

constexpr uint32_t PT_CLASS_FLAGS_WORD = 4;
// Null selects the built-in lookup; the same holds for s_ptMissionRow.
PtClassFlagsFn s_ptClassFlags = nullptr;
PtMissionRowFn s_ptMissionRow = nullptr;

}  // namespace

// Passing null goes back to the constant table.
void PtSetMissionRowSource(PtMissionRowFn source) {
    s_ptMissionRow = source;
}

const ConstMission* PtGetMissionRow() {
    const uint32_t mission = MissionCliGetMissionId();
    return s_ptMissionRow ? s_ptMissionRow(mission) : ConstMissionGetClientData(mission);
}

void PtSetClassFlagsSource(PtClassFlagsFn source) {
    s_ptClassFlags = source;
}

uint32_t PtGetClassFlags(uint32_t agentId) {
    if (s_ptClassFlags)
        return s_ptClassFlags(agentId);
    // Only a character agent has a class; the character client asserts
    // on any other.
    uint32_t def = 0;
    void* user = nullptr;
    // Three things must hold before the class data is asked for: the agent has a definition, it is
    // a character, and its user pointer is set. Otherwise the flags are 0.
    if (!AgentGetDef(agentId, &def, &user) || def != CHAR_CLI_AGENT_DEF || !user)
        return 0;
    const uint32_t* summary = CharCliAgentGetClassData(agentId);
    return summary ? summary[PT_CLASS_FLAGS_WORD] : 0;
}

bool PtUtilIsPartyUiEnabled() {
    return (MissionCliGetMissionFlags() & PT_MISSION_FLAG_NO_PARTY_UI) == 0;
}

// Whether the agent could be invited, by one of two rules. A player must be neither in party 0 nor
// already invited; anything else must be a henchman candidate not yet in party 0. playerId may be
// null; otherwise it is written whatever the result, with 0 for an agent that is no player.
bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId) {
    const uint32_t player = AvCharGetPlayerId(agentId);
    if (playerId)
        *playerId = player;
    if (player)
        return !PartyCliFindPlayer(0, player, nullptr) && !PartyCliIsPlayerInvited(player);
    return IAgentView::AvAgentIsHenchmanCandidate(agentId) &&
           !PartyCliFindHenchman(0, agentId, nullptr);
}

// The rule depends on the kind of member. A hero can be removed only by its owner, whose id is in
// the upper half of the selection id. A player needs flag 7 and must not be the player himself;
// the remaining kinds need flag 7 alone.
bool PtUtilCanRemove(const PartySelection& selection) {
    if (!selection.valid)
        return false;
    switch (selection.memberType) {
        case MEMBER_TYPE_HERO: {
            uint32_t owner = 0;
            PtSplitWord(selection.id, &owner, nullptr);
            return owner == MissionCliGetPlayerId();
        }
        case MEMBER_TYPE_PLAYER:
            return selection.id != MissionCliGetPlayerId() && PartyCliIsFlag7Set();
        default:
            return PartyCliIsFlag7Set();
    }
}

bool PtUtilTerritoryHasLanguages() {
    return GcApiGetTerritory() == PT_TERRITORY_WITH_LANGUAGES;
}

bool PtUtilCanStartMission() {
    // The remainder keeps the shift below below in range, as shifting a 32-bit value by 32 or more
    // is undefined. Type 33 therefore tests bit 1, just like type 1.
    const uint32_t type = MissionCliGetMissionType() % 32;
    return (PT_MISSION_START_TYPES >> type & 1) != 0 &&
           (MissionCliGetMissionFlags() & PT_MISSION_FLAG_NO_START) == 0;
}

const char16_t* PtUtilGetPartyName(uint32_t partyId, TextBuffer* out) {
    ASSERT_TEXT(out, "out");
    const char16_t* name = MissionCliGetPartyName(partyId);
    // The number kept with the party's account or guild record (its first
    // value; 0 for other parties and before the record arrived).
    const uint32_t number = MissionCliGetPartyStatA(partyId);
    if (number)
        return TextEncodeFormatBuf(
            out, PT_TEXT_PARTY_NUMBER_NAME,
            {TextNum(TEXT_PARAM_NUM1, number), TextCoded(TEXT_PARAM_CODED1, name)});
    // TextConcatBuf appends, so old contents of the caller's buffer have to go first.
    out->SetCount(0);
    return TextConcatBuf(out, name);
}

// The leader is the player at index 0, so the party must have at least one player.
const char16_t* PtUtilGetLeaderName(uint32_t partyId) {
    const PartyPlayer* leader = PartyCliGetPlayer(partyId, 0);
    ASSERT_TEXT(leader, "leader");
    return CharCliPlayerGetCodedName(leader->playerId);
}

// Counts henchmen, which PtUtilGetPartySize leaves out. With 2 players, 3 heroes, 1 henchman and a
// sort value of 0 this gives 6, the other 5.
uint32_t PtUtilGetMemberCount(uint32_t partyId) {
    return PartyCliGetPlayerCount(partyId) + PartyCliGetHeroCount(partyId) +
           PartyCliGetHenchmanCount(partyId) + PartyCliGetSortValue(partyId);
}

uint32_t PtUtilGetPartySize(uint32_t partyId) {
    return PartyCliGetPlayerCount(partyId) + PartyCliGetHeroCount(partyId) +
           PartyCliGetSortValue(partyId);
}

// 0 means that the mission has no row, not that parties are limited to none.
uint32_t PtUtilGetMaxPartySize() {
    const ConstMission* mission = PtGetMissionRow();
    return mission ? mission->maxParty : 0;
}

// Index 3 gives type 4; index 5 and above give PT_PARTY_TYPE_END, which lets a caller loop until
// it appears.
uint32_t PtUtilGetPartyTypeByOrder(uint32_t index) {
    return index < std::size(PT_PARTY_TYPE_ORDER) ? PT_PARTY_TYPE_ORDER[index] : PT_PARTY_TYPE_END;
}

uint32_t PtUtilGetPartyTypeTextId(uint32_t category) {
    return category < std::size(PT_PARTY_TYPE_TEXTS) ? PT_PARTY_TYPE_TEXTS[category] : PT_TEXT_NONE;
}

// Sends the request that fits the kind of member. False means that nothing was sent, because the
// selection is not valid or its kind has no removal here.
bool PtUtilRemoveSelection(const PartySelection& selection) {
    if (!selection.valid)
        return false;
    switch (selection.memberType) {
        case MEMBER_TYPE_HENCHMAN:
            ASSERT_TEXT(selection.id, "selection.agentId");
            PartyCliHenchmanToggle(selection.id);
            return true;
        case MEMBER_TYPE_HERO: {
            uint32_t playerId = 0, heroAgentId = 0;
            PtSplitWord(selection.id, &playerId, &heroAgentId);
            ASSERT_TEXT(playerId, "playerId");
            ASSERT_TEXT(heroAgentId, "heroAgentId");
            ASSERT_TEXT(playerId == MissionCliGetPlayerId(), "playerId == MissionCliGetPlayerId()");
            // The selection carries the hero's agent id, but the kick needs the hero number, so
            // the active hero is looked up first.
            const CharHeroActive* charHero = CharCliHeroFindByAgent(heroAgentId);
            ASSERT_TEXT(charHero, "charHero");
            CharCliHeroKick(charHero->hero);
            return true;
        }
        case MEMBER_TYPE_INVITE_OUT:
            ASSERT_TEXT(selection.id, "selection.partyId");
            PartyCliInviteOutCancel(selection.id);
            return true;
        case MEMBER_TYPE_PLAYER:
            ASSERT_TEXT(selection.id, "selection.playerId");
            PartyCliKickPlayer(selection.id);
            return true;
        default:
            return false;
    }
}

// Both conditions are needed: a mission type of 4 or 15, and the outpost map being the current
// one.
bool PtUtilIsSpecialOutpost() {
    const uint32_t type = MissionCliGetMissionType();
    bool special = false;
    for (uint32_t t : PT_SPECIAL_OUTPOST_TYPES)
        special = special || type == t;
    return special && MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// Tests against the same table that PtRegisterPartyMsgs registers from, so a message added there
// is covered by both.
bool PtUtilIsPartyChangeMsg(uint32_t uiMsg) {
    for (uint32_t n : PT_PARTY_CHANGE_MSGS)
        if (uiMsg == FRAME_MSG_GAME + n)
            return true;
    return false;
}

uint32_t PtUtilPackHeroId(uint32_t playerId, uint32_t heroAgentId) {
    // Each id has to fit in 16 bits, or the halves would run into each other; 0xFFFF itself is
    // refused as well.
    ASSERT_TEXT(playerId < 0xFFFF, "playerId < 0xFFFF");
    ASSERT_TEXT(heroAgentId < 0xFFFF, "heroAgentId < 0xFFFF");
    // Player 3 with hero agent 40 gives 0x00030028, which PtSplitWord takes apart into 3 and 40.
    return playerId << 16 | heroAgentId;
}

// Either output may be null when the caller wants only the other half.
void PtSplitWord(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId) {
    if (playerId)
        *playerId = packed >> 16;
    if (heroAgentId)
        *heroAgentId = packed & 0xFFFF;
}

void PtRegisterPartyMsgs(FrameId frameId) {
    for (uint32_t n : PT_PARTY_CHANGE_MSGS)
        FrameRegisterMsg(frameId, FRAME_MSG_GAME + n);
}

void PtCreateMsgDialog(FrameId parentFrameId, uint32_t childCode, const char16_t* codedText) {
    // An earlier dialog under the same child code is destroyed first, so the parent holds one at a
    // time and the newest text is shown.
    if (const FrameId old = FrameGetChild(parentFrameId, childCode))
        FrameDestroy(old);
    const FrameId box = FrameCreate(parentFrameId, PT_MSG_DIALOG_STYLES, childCode, UiDlgMsgProc,
                                    reinterpret_cast<uintptr_t>(codedText), nullptr);
    if (!box)
        return;
    FramePushClass(box, UiCtlDlgProc, 0);
    // The button texts are messages to the dialog, so they can be set only after it has been
    // created.
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(PT_TEXT_CONFIRM)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(PT_TEXT_CANCEL)), 0);
}
