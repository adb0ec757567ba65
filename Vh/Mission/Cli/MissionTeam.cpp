// The match's team table, the mission event texts and the game-type rules.
// See Vh/Mission/Cli/MissionState.h.
//
// Invariants:
// - A party id names at most one party; `byPartyId` and `byToken` hold the
//   same records, and `count` is their number.
// - Team and account or guild names are plain text: they reach coded texts
//   only as escaped literal parameters.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/PartyCli.h"

using namespace MissionState;

namespace {

// Keeps the parties of a match, answers questions about them and turns mission events into
// on-screen text. Message 429 adds a party; 428 and 430 attach account or guild details to a party
// already there, so 429 has to come first. A party sits both in byToken, which owns it and where
// an equal token means the same team, and in byPartyId for lookup by id. The MsnTeamGet functions
// answer only on a game map. Message 400 uses the same table to word and colour an event. A
// separate table maps mission types to game types.
constexpr unsigned PARTY_NAME_UNITS = 20;
constexpr unsigned GUILD_NAME_UNITS = 32;
constexpr unsigned GUILD_TAG_UNITS = 6;
constexpr uint32_t TEXT_UNKNOWN_PARTY = 3;
constexpr uint32_t TEXT_ACCOUNT_PARTY = 8;
constexpr uint32_t TEXT_GUILD_PARTY = 2654;
constexpr uint32_t TEXT_NAMED_PARTY = 2656;

// Null both for an id past the end of the array and for a gap between ids, so callers need a
// single test.
MsnTeamParty* FindParty(const MsnTeam* team, uint32_t partyId) {
    return partyId < team->byPartyId.Count() ? team->byPartyId[partyId] : nullptr;
}

// The party a getter may read: none off a game map (logged).
const MsnTeamParty* GetterParty(const MsnTeam* team, uint32_t map, uint32_t partyId,
                                const char* getter) {
    if (map != MISSION_MAP_GAME) {
        LOG_THROTTLED(LOG_ERROR, "Mission: %s read off a game map", getter);
        return nullptr;
    }
    return FindParty(team, partyId);
}

// The whole record is read before any check, and both refusals come before the first change, so a
// refused party leaves the table as it was.
void PartyAdd(MsnTeam* team, const void* record) {
    CMsnRecord rec(record);
    const uint32_t partyId = rec.U32();
    const uint32_t token = rec.U32();
    const uint32_t flags = rec.U32();
    const uint32_t colour = rec.U32();
    const uint32_t kind = rec.U32();
    const char16_t* name = rec.Str(PARTY_NAME_UNITS);
    // A second party under one id would take over the byPartyId slot while the first stayed in
    // byToken, and the two would no longer hold the same records.
    if (FindParty(team, partyId)) {
        Refuse(429, "party already in the team table");
        return;
    }
    if (team->count >= MSN_TEAM_MAX_PARTIES) {
        Refuse(429, "too many parties");
        return;
    }
    auto* party = new MsnTeamParty;
    party->SetKey(token);
    party->partyId = partyId;
    party->flags = flags;
    // A colour above the maximum is cut to it rather than refused; the event texts later pass this
    // value to the ConstColor lookups.
    party->colour = colour > MSN_TEAM_MAX_COLOUR ? MSN_TEAM_MAX_COLOUR : colour;
    party->kind = kind;
    CopyName(party->name, name, PARTY_NAME_UNITS);
    team->byToken.Add(party);
    ++team->count;
    // Ids may arrive with gaps: with two slots and id 5 the array grows to six, slots 2 to 4 stay
    // null and slot 5 takes the party.
    SlotAt(&team->byPartyId, partyId) = party;
}

// Guards the detail messages: the party must exist and carry the flag for that kind of detail. On
// null the refusal is already logged under msgId, and the caller just stops.
MsnTeamParty* FlaggedParty(MsnTeam* team, uint32_t msgId, uint32_t partyId, uint32_t flag) {
    MsnTeamParty* party = FindParty(team, partyId);
    if (!party || !(party->flags & flag)) {
        Refuse(msgId, party ? "party lacks the flag" : "no such party");
        return nullptr;
    }
    return party;
}

// Each read moves the reader on, so the order of the reads is the record's layout: party id, two
// values, name.
void AccountInfo(MsnTeam* team, const void* record) {
    CMsnRecord rec(record);
    MsnTeamParty* party = FlaggedParty(team, 428, rec.U32(), TEAM_PARTY_FLAG_ACCOUNT);
    if (!party)
        return;
    // Allocated at the party's first 428 and reused afterwards, so a repeated message overwrites
    // the details in place and pointers to the block stay valid.
    if (!party->accountInfo)
        party->accountInfo =
            static_cast<MsnTeamAccount*>(MEM_ALLOC(sizeof(MsnTeamAccount), MEM_FLAG_ZERO));
    party->accountInfo->valueA = rec.U32();
    party->accountInfo->valueB = rec.U32();
    CopyName(party->accountInfo->name, rec.Str(PARTY_NAME_UNITS), PARTY_NAME_UNITS);
}

// Works as AccountInfo does, for parties with the guild flag: the emblem words come right after
// the party id, then the two values, the name and the tag.
void GuildInfo(MsnTeam* team, const void* record) {
    CMsnRecord rec(record);
    MsnTeamParty* party = FlaggedParty(team, 430, rec.U32(), TEAM_PARTY_FLAG_GUILD);
    if (!party)
        return;
    if (!party->guildInfo)
        party->guildInfo =
            static_cast<MsnTeamGuild*>(MEM_ALLOC(sizeof(MsnTeamGuild), MEM_FLAG_ZERO));
    MsnTeamGuild* guild = party->guildInfo;
    for (uint32_t& field : guild->emblem)
        field = rec.U32();
    guild->valueA = rec.U32();
    guild->valueB = rec.U32();
    CopyName(guild->name, rec.Str(GUILD_NAME_UNITS), GUILD_NAME_UNITS);
    // CopyName's limit leaves out the terminator, so 5 writes at most six units.
    CopyName(guild->tag, rec.Str(GUILD_TAG_UNITS), 5);
}

}  // namespace

// The party owns both detail blocks. They come from MEM_ALLOC, so they go back through MemFree and
// not delete.
MsnTeamParty::~MsnTeamParty() {
    MemFree(accountInfo);
    MemFree(guildInfo);
}

MsnTeam::MsnTeam() {
    // The list links parties through a member inside each one, so it must know that member's
    // offset before the first Add.
    byToken.SetLinkOffset(ListMemberOffset(&MsnTeamParty::link));
}

MsnTeam::~MsnTeam() {
    MsnTeamClear(this);
}

// Deleting through byToken frees the parties themselves. byPartyId holds bare pointers to the same
// records and has to be emptied with it, or FindParty would return freed parties.
void MsnTeamClear(MsnTeam* team) {
    team->byToken.DeleteAll();
    team->byPartyId.Trim(0);
    team->count = 0;
}

bool MsnTeamRecv(MsnTeam* team, const void* record) {
    switch (RecordId(record)) {
        case 428:
            AccountInfo(team, record);
            return true;
        case 429:
            PartyAdd(team, record);
            return true;
        case 430:
            GuildInfo(team, record);
            return true;
        default:
            return false;
    }
}

// Account details win over guild details, and those over the party's own name. An account party
// still without its details falls through to the guild test, unlike in PartyStat. No party, or a
// map that is not a game map, gives the unknown-party text and not null.
const char16_t* MsnTeamGetPartyName(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    const MsnTeamParty* party = GetterParty(team, map, partyId, "party name");
    if (!party)
        return TextEncodeId(TEXT_UNKNOWN_PARTY);
    // A flagged party whose details have not arrived shows its own name.
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT && party->accountInfo)
        return TextEncodeFormat(TEXT_ACCOUNT_PARTY, {TextStr(7, party->accountInfo->name)});
    if (party->flags & TEAM_PARTY_FLAG_GUILD && party->guildInfo)
        return TextEncodeFormat(TEXT_GUILD_PARTY, {TextStr(7, party->guildInfo->name),
                                                   TextStr(8, party->guildInfo->tag)});
    return TextEncodeFormat(TEXT_NAMED_PARTY, {TextStr(7, party->name)});
}

// The 0 for a missing party can also be the colour of a real one.
uint32_t MsnTeamGetPartyColor(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    const MsnTeamParty* party = GetterParty(team, map, partyId, "party colour");
    return party ? party->colour : 0;
}

namespace {

// Value A or B of a party's account or guild details; 0 for other parties
// and for details not received yet.
uint32_t PartyStat(const MsnTeamParty* party, bool second) {
    if (!party)
        return 0;
    // The account flag settles the answer here: without account details the result is 0, even if
    // the party also has guild details.
    if (party->flags & TEAM_PARTY_FLAG_ACCOUNT)
        return party->accountInfo
                   ? (second ? party->accountInfo->valueB : party->accountInfo->valueA)
                   : 0;
    if (party->flags & TEAM_PARTY_FLAG_GUILD)
        return party->guildInfo ? (second ? party->guildInfo->valueB : party->guildInfo->valueA)
                                : 0;
    return 0;
}

}  // namespace

uint32_t MsnTeamGetPartyStatA(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    return PartyStat(GetterParty(team, map, partyId, "party stat"), false);
}

uint32_t MsnTeamGetPartyStatB(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    return PartyStat(GetterParty(team, map, partyId, "party stat"), true);
}

// The pointer leads into the party's guild block: a later 430 for that party changes the words
// behind it, and clearing the table frees them.
const uint32_t* MsnTeamGetPartyEmblem(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    const MsnTeamParty* party = GetterParty(team, map, partyId, "party emblem");
    if (!party || !(party->flags & TEAM_PARTY_FLAG_EMBLEM) || !party->guildInfo)
        return nullptr;
    return party->guildInfo->emblem;
}

uint32_t MsnTeamGetPartyKind(const MsnTeam* team, uint32_t map, uint32_t partyId) {
    const MsnTeamParty* party = GetterParty(team, map, partyId, "party kind");
    return party ? party->kind : MSN_TEAM_KIND_UNKNOWN;
}

uint32_t MsnTeamGetPartyCount(const MsnTeam* team, uint32_t map) {
    if (map != MISSION_MAP_GAME) {
        LOG_THROTTLED(LOG_ERROR, "Mission: %s read off a game map", "team party count");
        return 0;
    }
    // The size of byPartyId would be wrong here, as it includes the null slots between ids.
    return team->count;
}

// Finds the party at zero-based position n within one team; 0 when the team has no such position.
uint32_t MsnTeamGetTeamPartyId(const MsnTeam* team, uint32_t map, uint32_t teamToken, uint32_t n) {
    if (map != MISSION_MAP_GAME) {
        LOG_THROTTLED(LOG_ERROR, "Mission: %s read off a game map", "team party id");
        return 0;
    }
    // Parties of one token keep their insertion order in the table's list.
    for (const MsnTeamParty* party : team->byToken) {
        // The key test comes first so that n drops only at parties of this team: for n = 1 the
        // first match lowers it to 0 and the second is returned.
        if (party->GetKey() == teamToken && !n--)
            return party->partyId;
    }
    return 0;
}

// Appends one token per party, so a team of two parties appears twice; what the array already held
// stays.
void MsnTeamGetTokens(const MsnTeam* team, uint32_t map, TArray<uint32_t>* tokens) {
    if (map != MISSION_MAP_GAME) {
        LOG_THROTTLED(LOG_ERROR, "Mission: %s read off a game map", "team tokens");
        return;
    }
    for (const MsnTeamParty* party : team->byToken)
        tokens->Add(party->GetKey());
}

// Counts distinct tokens by comparing each party with those before it: tokens 7, 7, 9 give 2, as
// the second 7 finds an earlier equal.
uint32_t MsnTeamGetTeamCount(const MsnTeam* team, uint32_t map) {
    if (map != MISSION_MAP_GAME) {
        LOG_THROTTLED(LOG_ERROR, "Mission: %s read off a game map", "team count");
        return 0;
    }
    // A token counts at its first party in the table's order.
    uint32_t count = 0;
    for (const MsnTeamParty* party : team->byToken) {
        bool first = true;
        for (const MsnTeamParty* earlier : team->byToken) {
            if (earlier == party)
                break;
            if (earlier->GetKey() == party->GetKey()) {
                first = false;
                break;
            }
        }
        count += first;
    }
    return count;
}

// True when at least one party carries the token; unlike the getters it does not look at the map.
bool MsnTeamValidate(const MsnTeam* team, uint32_t teamToken) {
    return team->byToken.Find(teamToken) != nullptr;
}

// ---------------------------------------------------------------------------
// Mission event texts

namespace {

// A value-initialised line has text id 0, which is how ChooseLine says that the event shows
// nothing.
struct EventLine {
    uint32_t textId;  // 0: nothing shown
    bool withTeam;    // the team text as coded parameter 10
    uint32_t colour;
    uint32_t secondId;  // 0: none
    bool secondValue;   // the second text takes the event value as number 1
};

// What event shows for own/playing; base is the colour of step 3.
EventLine ChooseLine(uint32_t event, bool own, bool playing, uint32_t base, uint32_t missionType) {
    const uint32_t red = MISSION_COLOUR_RED;
    const uint32_t white = MISSION_COLOUR_WHITE;
    const uint32_t green = MISSION_COLOUR_GREEN;
    // Observers mostly get a text naming the team, players one worded for their own or another
    // side. own only compares tokens, so it can also hold for an observer; events 4, 11 and 12 use
    // it in that case too.
    switch (event) {
        case 0:
            return own && playing ? EventLine{2628, false, red, 0, false} : EventLine{};
        case 1:
            return own && playing ? EventLine{2629, false, red, 0, false} : EventLine{};
        case 2:
            return !playing ? EventLine{2632, true, base, 0, false}
                            : EventLine{own ? 2630u : 2631u, false, base, 0, false};
        case 3:
            return !playing ? EventLine{54520, true, base, 0, false}
                            : EventLine{own ? 37712u : 54519u, false, base, 0, false};
        case 4:
            return own ? EventLine{2636, false, base, 0, false}
                       : EventLine{2638, true, base, 0, false};
        case 5:
            return !playing ? EventLine{2635, true, base, 0, false}
                            : EventLine{own ? 2633u : 2634u, false, base, 0, false};
        case 6:
            if (!playing)
                return {2640, true, base, 0, false};
            return own ? EventLine{2639, false, red, 0, false} : EventLine{};
        case 7:
            return {2641, false, white, 0, false};
        case 8:
            return {2642, false, white, 0, false};
        case 9:
            return !playing ? EventLine{2645, true, base, 0, false}
                            : EventLine{own ? 2643u : 2644u, false, base, 0, false};
        case 10:
            return {28139, false, base, 0, false};
        case 11:
            if (playing)
                return own ? EventLine{54746, false, red, 0, false}
                           : EventLine{54745, false, green, 0, false};
            return {54747, true, own ? red : white, 0, false};
        case 12:
            return {58608, false, own ? red : playing ? green : white, 0, false};
        case 14:
            return {2646, false, white, 2653, false};
        case 15:
            return {2647, false, white, 0, false};
        case 16:
        case 17: {
            const bool seventeen = event == 17;
            if (!playing)
                return {seventeen ? 2651u : 2649u, true, base, 0, false};
            if (!own)
                return {};
            // Only a player of the event's own team gets this far. The second text, which carries
            // the event value, is left out for mission types 0, 3 and 16.
            const bool second = missionType != 0 && missionType != 3 && missionType != 16;
            return {seventeen ? 2650u : 2648u, false, base, second ? 2652u : 0u, second};
        }
        default:
            return {};
    }
}

}  // namespace

// True means that the message was a 400, not that a text was shown: an unknown token or an event
// without a line also ends in true.
bool MsnTeamEventRecv(const MsnTeam* team, const MsnInstanceView& view, const void* record) {
    if (RecordId(record) != 400)
        return false;
    CMsnRecord rec(record);
    const uint32_t event = rec.U32();
    const uint32_t token = rec.U32();
    const MsnTeamParty* teamParty = nullptr;
    // Token 0 stands for an event without a team: it goes on with a null teamParty, and own is
    // then false.
    if (token) {
        teamParty = team->byToken.Find(token);
        if (!teamParty)
            return true;
    }
    const bool playing = !view.observer;
    const MsnTeamParty* ownParty = FindParty(team, PartyCliGetPlayerPartyId());
    const bool own = teamParty && ownParty && ownParty->GetKey() == token;
    uint32_t base;
    // A player sees green for the own team and red for anything else, including an event without a
    // team. An observer sees the team's light colour, or green if there is no team or its colour
    // is 0.
    if (playing || !teamParty)
        base = own || !playing ? MISSION_COLOUR_GREEN : MISSION_COLOUR_RED;
    else
        base = teamParty->colour ? ConstColorGetTeamColorLight(teamParty->colour)
                                 : MISSION_COLOUR_GREEN;
    const EventLine line = ChooseLine(event, own, playing, base, view.missionType);
    if (!line.textId)
        return true;
    const char16_t* text;
    if (line.withTeam) {
        // The team is named by its colour, not by a party's name; with no team or colour 0 the
        // unknown-party text stands in.
        const char16_t* teamText = TextEncodeId(teamParty && teamParty->colour
                                                    ? ConstColorGetTeamNameTextId(teamParty->colour)
                                                    : TEXT_UNKNOWN_PARTY);
        text = TextEncodeFormat(line.textId, {TextCoded(10, teamText)});
    } else {
        text = TextEncodeId(line.textId);
    }
    const char16_t* second = nullptr;
    if (line.secondId)
        second = line.secondValue ? TextEncodeFormat(line.secondId, {TextNum(1, view.eventValue)})
                                  : TextEncodeId(line.secondId);
    const MissionUiMessageLine ui{text, second, 0, -1.0f, line.colour};
    // The message carries a pointer to a local, so a receiver must copy what it needs before the
    // broadcast returns.
    FrameBroadcastMsg(MISSION_UI_EVENT_TEXT, uintptr_t(&ui), 0);
    return true;
}

// ---------------------------------------------------------------------------
// Game types

namespace {

struct GameTypeRow {
    uint32_t gameType;
    uint32_t column;
    uint32_t missionType;
};
// Row order matters: column 1 lists mission type 13 twice, and the search takes the first, game
// type 0.
constexpr GameTypeRow s_gameTypes[30] = {
    {5, 1, 1},  {5, 1, 0}, {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},  {3, 1, 9}, {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16}, {6, 0, 1}, {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11}, {1, 0, 2}, {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};

}  // namespace

// The same mission type can give two game types: type 1 is 5 when kindFlag is 0 (column 1) and 6
// otherwise (column 0). MISSION_GAME_TYPES is the answer for a mission without a type or a pair
// without a row, so callers must test for it before using the result as a game type.
uint32_t MsnGetGameType(uint32_t mission, uint32_t kindFlag) {
    const uint32_t type = MsnMissionType(mission);
    if (type == MSN_NO_MISSION_TYPE)
        return MISSION_GAME_TYPES;
    const uint32_t column = kindFlag ? 0 : 1;
    for (const GameTypeRow& row : s_gameTypes)
        if (row.column == column && row.missionType == type)
            return row.gameType;
    return MISSION_GAME_TYPES;
}
