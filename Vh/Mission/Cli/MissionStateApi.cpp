// The instance state on the calling thread's context: its receive handler
// (with the error redirect, 401, which reads the game-type rules) and the
// interface's reads and requests. See Vh/Mission/Cli/MissionState.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"
#include "Vh/Mission/Cli/MissionState.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstring>

// Ties the instance state to the mission context of the calling thread, for received messages and
// for the interface's calls. StateInstall registers StateRecv, which sends 401 to ErrorRedirect
// and hands the rest to MsnStateRecv with freshly gathered parts. The interface functions that
// need the context gather the parts again on each call and forward to the matching Msn function.
// The parts point into the context, while the view is a copy of its values at that moment, so
// gather them again rather than keep them.
MsnStateParts MissionCliStateParts() {
    MissionCliContext* context = MissionCliGetContext();
    const MsnInstanceView view{context->map, MsnMissionType(context->m_missionId),
                               (context->playerFlags & PLAYER_FLAG_OBSERVER) != 0,
                               context->m_eventValue};
    return {&context->m_clock,
            context->bars,
            context->feats,
            context->settings,
            context->observeTable,
            context->tournaments,
            context->teams,
            context->scores,
            &context->m_eventValue,
            &context->m_observeRefreshMs,
            view};
}

namespace {

// Handled here and not by MsnStateRecv, so StateInstall and StateUninstall name it apart from the
// id table.
constexpr uint32_t ERROR_REDIRECT = 401;

// The server could not place the player: travel again to the game type of
// the mission, when it has one.
void ErrorRedirect(const void* record) {
    uint32_t mission;
    // The mission id follows the u32 message id, hence the offset of 4. The copy avoids assuming
    // that the record is aligned.
    memcpy(&mission, static_cast<const uint8_t*>(record) + 4, 4);
    // The context's map at the time of receipt takes part in choosing the game type.
    const uint32_t kindFlag = MissionCliGetContext()->map;
    const uint32_t gameType = MsnGetGameType(mission, kindFlag);
    // MISSION_GAME_TYPES means that no rule matched or the id is no mission. It is not a type to
    // travel to, so the redirect must stop here.
    if (gameType == MISSION_GAME_TYPES) {
        LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", mission, kindFlag);
        return;
    }
    MissionCliRedirect(gameType, mission, GC_TERRITORY_CURRENT, 0, -1);
}

// One handler serves every registered id and tells them apart by the record's first word. The view
// is gathered per message, so a handler sees values that earlier messages changed, such as the
// event value.
uint32_t StateRecv(const void* record, void*) {
    uint32_t msgId;
    memcpy(&msgId, record, 4);
    if (msgId == ERROR_REDIRECT)
        ErrorRedirect(record);
    else
        MsnStateRecv(MissionCliStateParts(), record);
    // The result of MsnStateRecv is dropped, so the return is 1 even when it did not take the
    // message.
    return 1;
}

}  // namespace

namespace MissionClient {

void StateInstall() {
    for (uint32_t id : MSN_STATE_RECV_IDS)
        CharMsgSetRecvHandler(id, StateRecv);
    CharMsgSetRecvHandler(ERROR_REDIRECT, StateRecv);
}

// Must cover the same ids as StateInstall, or a handler would stay registered after the client is
// gone.
void StateUninstall() {
    for (uint32_t id : MSN_STATE_RECV_IDS)
        CharMsgSetRecvHandler(id, nullptr);
    CharMsgSetRecvHandler(ERROR_REDIRECT, nullptr);
}

}  // namespace MissionClient

bool MissionCliClockGet(uint32_t* out) {
    // `clock` in the parts is the address of the context's slot, and the slot itself is null
    // without a clock. The return value tells a clock that shows 0 from no clock.
    const MsnClock* clock = *MissionCliStateParts().clock;
    *out = clock ? MsnClockShown(clock, TimeGetMs()) : 0;
    return clock != nullptr;
}
// The clock and the score timers take no part in this, since their reads work from TimeGetMs.
void MissionCliTick(float seconds) {
    MsnBarsTick(MissionCliStateParts().bars, seconds);
}
bool MissionCliProgressGet(uint32_t id, MissionCliProgress* out) {
    return MsnBarsGet(MissionCliStateParts().bars, id, out);
}
const MsnFeat* MissionCliFeatGet(uint32_t group, uint32_t subgroup, uint32_t index) {
    return MsnFeatsGet(MissionCliStateParts().feats, group, subgroup, index);
}
void MissionCliFeatRequest(uint32_t group, uint32_t subgroup) {
    MsnFeatsRequest(MissionCliStateParts().feats, group, subgroup);
}
int32_t MissionCliConfigGetValue(const char* name, int32_t defaultValue) {
    return MsnSettingsGetValue(MissionCliStateParts().settings, name, defaultValue);
}
bool MissionCliConfigIsSet(const char* name, bool defaultValue) {
    // The default passes through as 0 or 1, and any value but 0 counts as set: 2 and -1 both give
    // true.
    return MissionCliConfigGetValue(name, defaultValue) != 0;
}

uint32_t MissionCliObserveGetCount() {
    // Counts published games only. Those still in the table's `pending` list are left out until
    // they are published.
    return MissionCliStateParts().observe->games.Count();
}
const MissionCliObservable* MissionCliObserveGetGame(uint32_t n) {
    return MsnObserveGetGame(MissionCliStateParts().observe, n);
}
const MissionCliObservable* MissionCliObserveFindGame(uint32_t gameKey) {
    return MsnObserveFindGame(MissionCliStateParts().observe, gameKey);
}
void MissionCliObserveGame(uint32_t gameKey) {
    MsnObserveRequestGame(MissionCliStateParts().observe, gameKey);
}
void MissionCliObserveRefresh() {
    // The time of the last request is kept in the context, so callers on the same context share
    // one refresh interval.
    MsnObserveRefresh(MissionCliStateParts().observeRefreshMs);
}

const MissionCliTournament* MissionCliTournamentGet(uint32_t index) {
    return MsnTournGet(MissionCliStateParts().tourn, index);
}
// The position is kept in the caller's cursor and not in the context.
const MissionCliTournament* MissionCliTournamentNext(uint32_t* cursor) {
    return MsnTournNext(MissionCliStateParts().tourn, cursor);
}
uint32_t MissionCliTournamentCount() {
    return MsnTournCount(MissionCliStateParts().tourn);
}
uint32_t MissionCliTournamentGetTeam(uint32_t index) {
    return MsnTournGetTeam(MissionCliStateParts().tourn, index);
}
const MissionCliBracket* MissionCliTournamentGetBracket(uint32_t index, uint32_t round,
                                                        uint32_t n) {
    return MsnTournGetBracket(MissionCliStateParts().tourn, index, round, n);
}
uint32_t MissionCliTournamentGetBracketCount(uint32_t index, uint32_t round) {
    return MsnTournGetBracketCount(MissionCliStateParts().tourn, index, round);
}
void MissionCliTournamentRequestRound(uint32_t index, uint32_t round) {
    MsnTournRequestRound(MissionCliStateParts().tourn, index, round);
}
void MissionCliTournamentUpdateNotice() {
    // One gathering supplies both the block and the view, so they describe the same context.
    const MsnStateParts parts = MissionCliStateParts();
    MsnTournUpdateNotice(parts.tourn, parts.view);
}

const char16_t* MissionCliGetPartyName(uint32_t partyId) {
    // The parts are held in a local because the read needs two of them: the team table and the
    // map, which the getter checks.
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyName(parts.team, parts.view.map, partyId);
}
uint32_t MissionCliGetPartyColor(uint32_t partyId) {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyColor(parts.team, parts.view.map, partyId);
}
uint32_t MissionCliGetPartyStatA(uint32_t partyId) {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyStatA(parts.team, parts.view.map, partyId);
}
uint32_t MissionCliGetPartyStatB(uint32_t partyId) {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyStatB(parts.team, parts.view.map, partyId);
}
const uint32_t* MissionCliGetPartyEmblem(uint32_t partyId) {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyEmblem(parts.team, parts.view.map, partyId);
}
uint32_t MissionCliGetPartyKind(uint32_t partyId) {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyKind(parts.team, parts.view.map, partyId);
}
uint32_t MissionCliGetTeamPartyCount() {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetPartyCount(parts.team, parts.view.map);
}
void MissionCliGetTeamTokens(TArray<uint32_t>* tokens) {
    const MsnStateParts parts = MissionCliStateParts();
    MsnTeamGetTokens(parts.team, parts.view.map, tokens);
}
uint32_t MissionCliGetTeamCount() {
    const MsnStateParts parts = MissionCliStateParts();
    return MsnTeamGetTeamCount(parts.team, parts.view.map);
}
bool MissionCliValidateTeam(uint32_t teamToken) {
    // No map is handed over here, unlike in the party getters above.
    return MsnTeamValidate(MissionCliStateParts().team, teamToken);
}
void MissionCliGetTeams(TArray<uint32_t>* tokens) {
    // Tokens are read into a separate list because parties of one team share a token, so the list
    // can repeat it.
    TArray<uint32_t> all;
    MissionCliGetTeamTokens(&all);
    for (const uint32_t token : all) {
        bool listed = false;
        // Compares with the caller's list, which covers both tokens added in this loop and those
        // it held before the call. Tokens 5, 5, 9 give 5, 9 for an empty list, and add only 5 to a
        // list that already holds 9.
        for (const uint32_t kept : *tokens)
            listed = listed || kept == token;
        if (!listed)
            tokens->Add(token);
    }
}
const char16_t* MissionCliGetTeamName(uint32_t partyId) {
    return MissionCliGetPartyName(partyId);
}
int32_t MissionCliGetTeamTerritory(uint32_t partyId) {
    // The cast leaves the unknown kind at 7, so callers must test for 7 and not for a negative
    // number.
    return int32_t(MissionCliGetPartyKind(partyId));
}
uint32_t MissionCliGetTeamRating(uint32_t partyId) {
    return MissionCliGetPartyStatA(partyId);
}
uint32_t MissionCliGetTeamRank(uint32_t partyId) {
    return MissionCliGetPartyStatB(partyId);
}

// The index is the one that MISSION_UI_SCORE_ADDED carried. A 0 can mean a missing entry, one that
// is no timer, or a timer that shows 0.
uint32_t MissionCliScoreGetTimer(uint32_t index) {
    return MsnScoreGetTimer(MissionCliStateParts().score, index);
}
// Needs no context, as the caller supplies `kindFlag`, whereas ErrorRedirect takes it from the
// current map.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t kindFlag) {
    return MsnGetGameType(mission, kindFlag);
}
