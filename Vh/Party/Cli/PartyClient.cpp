// The party client's context, the parties with their members and member
// view, the invitation lists, the build of a party (466/467), the battles,
// the state word and the membership lock, the receive handlers and the seam
// the game state modules reach it through. See Vh/Party/Cli/PartyClient.h.
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartyCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Party/PartyCli.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace PartyClient;

namespace {

// Keeps the client's picture of every party it has been told about and passes changes on to the
// interface. PartyCliRecv sorts server messages by id into handlers, which check them against the
// stored state, change the records and broadcast; a message that does not fit is logged and
// dropped. All state is in one Context, fetched through GetContext. Party id 0 means the own
// party, both in requests and in payloads. A party sent whole is collected apart from the others
// between messages 466 and 467. The combined member view is rebuilt on demand, so code that
// changes membership has to mark the party dirty.
void* ContextCreate() {
    return PropObjectCreate<Context>();
}
// Ties creation and destruction of the context to its property slot. GetContext also calls
// ContextCreate directly when it finds the slot empty.
const TPropModule<PROP_SLOT_PARTY, ContextCreate, PropObjectDestroy<Context>> s_propModule;

// The range that install and uninstall walk. Both skip the two ids below, so no handler is set or
// cleared for them here.
constexpr uint32_t RECV_FIRST = 434;
constexpr uint32_t RECV_LAST = 486;
constexpr uint32_t RECV_UI_TEXT = 468;  // the message tables' own interface text
constexpr uint32_t RECV_UNUSED = 474;

// ---------------------------------------------------------------------------
// Party records

Party* PartyNew(Context* context, uint32_t partyId) {
    // The pool hands out raw memory, so the constructor is run by placement new and PartyFree has
    // to run the destructor by hand. A new record starts dirty and in no invitation list.
    void* block = context->partyPool.Alloc(sizeof(Party), "PartyClient::Party");
    Party* party = new (block) Party();
    party->partyId = partyId;
    return party;
}

// Takes the party out of the invitation counts but does not touch the parties table or the own and
// building pointers. The caller has to clear or replace whichever of them still refers to the
// record.
void PartyFree(Context* context, Party* party) {
    if (party->invite == INVITE_IN)
        --context->inviteInCount;
    else if (party->invite == INVITE_OUT)
        --context->inviteOutCount;
    party->~Party();
    context->partyPool.Free(party);
}

Party* PartyAt(uint32_t partyId) {
    const Context* context = GetContext();
    // An id beyond the table and an empty slot both give null. Slot 0 stays empty because id 0 is
    // refused before a party is stored.
    return partyId < context->parties.Count() ? context->parties[partyId] : nullptr;
}

// The party a server message names; 447, 450 and 459 go to the party being
// built when its id matches.
Party* PartyForMessage(uint32_t partyId, bool toBuild = false) {
    Context* context = GetContext();
    // The party being built comes first because a finished one with the same id may exist. Until
    // 467 arrives, additions must not leak into that older record.
    if (toBuild && context->building && context->building->partyId == partyId)
        return context->building;
    return partyId ? PartyAt(partyId) : context->own;
}

// The party of a message that must name one; refused when missing.
Party* KnownParty(uint32_t msgId, uint32_t partyId, bool toBuild = false) {
    // A null result has already been logged, so callers simply return.
    Party* party = PartyForMessage(partyId, toBuild);
    if (!party)
        Refuse(msgId, "unknown party", partyId);
    return party;
}

// While a party is being built its additions are not broadcast, as the interface cannot look the
// party up yet. The full agent refresh at 467 replaces the single ones.
bool IsBuilding(const Party* party) {
    return party == GetContext()->building;
}

// Overwrites the slot without freeing what was there, so it is called only after PartyAt found
// nothing under that id.
void PutParty(Context* context, Party* party) {
    SlotFor(&context->parties, party->partyId) = party;
}

bool PartyIdInRange(uint32_t msgId, uint32_t partyId) {
    // Zero is reserved for the own party, and the upper limit caps how far SlotFor can grow the
    // table for an id taken from a message.
    if (partyId && partyId < PARTY_ID_LIMIT)
        return true;
    Refuse(msgId, "party id out of range", partyId);
    return false;
}

// Returns a pointer into the players array, which is good until a player is added or removed. The
// index is written only when the player is found.
PartyPlayer* FindPlayerEntry(Party* party, uint32_t playerId, unsigned* index = nullptr) {
    for (unsigned k = 0; k < party->players.Count(); ++k)
        if (party->players[k].playerId == playerId) {
            if (index)
                *index = k;
            return &party->players[k];
        }
    return nullptr;
}

// Works on any plain id list; it serves the minions and the value order alike.
int FindAgent(const TArray<uint32_t>& agents, uint32_t agentId) {
    for (unsigned k = 0; k < agents.Count(); ++k)
        if (agents[k] == agentId)
            return int(k);
    return -1;
}
int FindHenchmanIndex(const Party* party, uint32_t agentId) {
    for (unsigned k = 0; k < party->henchmen.Count(); ++k)
        if (party->henchmen[k].agentId == agentId)
            return int(k);
    return -1;
}
int FindHeroIndex(const Party* party, uint32_t agentId) {
    for (unsigned k = 0; k < party->heroes.Count(); ++k)
        if (party->heroes[k].agentId == agentId)
            return int(k);
    return -1;
}

// ---------------------------------------------------------------------------
// Value order (own party only): player ids by the time their value became
// non-zero.

bool ValueOrderRemove(Context* context, uint32_t playerId, bool* wasLast) {
    // Reports through wasLast whether the removed id was the most recent one: from 5, 7, 9,
    // removing 9 sets it to true and removing 7 to false. It is not written when the id is absent,
    // so callers start it at false.
    TArray<uint32_t>& order = context->valueOrder;
    for (unsigned k = 0; k < order.Count(); ++k)
        if (order[k] == playerId) {
            *wasLast = k + 1 == order.Count();
            order.Delete(k);
            return true;
        }
    return false;
}

// After the own party changed wholesale: the order keeps the players still
// present with a value, in their old order, then those not yet in it.
void ValueOrderRebuild(Context* context) {
    TArray<uint32_t>& order = context->valueOrder;
    Party* own = context->own;
    // Without an own party there is nobody the order could refer to.
    if (!own) {
        order.SetCount(0);
        return;
    }
    // Compacts in place; kept never runs ahead of k, so no unread id is overwritten. With the
    // order 5, 7, 9 and a party of 5 without a value, 9 and 4 with one, this pass leaves 9 and the
    // next appends 4.
    unsigned kept = 0;
    for (unsigned k = 0; k < order.Count(); ++k) {
        const PartyPlayer* player = FindPlayerEntry(own, order[k]);
        if (player && player->value)
            order[kept++] = order[k];
    }
    order.SetCount(kept);
    for (const PartyPlayer& player : own->players)
        if (player.value && FindAgent(order, player.playerId) < 0)
            order.Add(player.playerId);
}

// ---------------------------------------------------------------------------
// Invitation lists

void InviteLink(Context* context, Party* party, uint32_t which) {
    if (which == INVITE_IN) {
        context->inviteIn.LinkTail(party);
        ++context->inviteInCount;
    } else {
        context->inviteOut.LinkTail(party);
        ++context->inviteOutCount;
    }
    // The mark has to follow the list: PartyFree and InviteUnlink use it to choose the count to
    // lower.
    party->invite = which;
}

// Lowers the count before the mark is reset, because the mark is what tells which count applies.
void InviteUnlink(Context* context, Party* party) {
    if (party->invite == INVITE_IN)
        --context->inviteInCount;
    else if (party->invite == INVITE_OUT)
        --context->inviteOutCount;
    party->link.Unlink();
    party->invite = INVITE_NONE;
}

// 452/453 link into a list, 454-457 unlink from one.
void RecvInvite(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    Party* party = KnownParty(msgId, r.U(0));
    if (!party)
        return;
    const uint32_t id = UiId(party);
    switch (msgId) {
        case 452:
        case 453:
            // Linking a party a second time would raise a count twice for one record, so a
            // repeated invitation is refused.
            if (party->invite != INVITE_NONE) {
                Refuse(msgId, "party already in an invitation list", party->partyId);
                return;
            }
            InviteLink(context, party, msgId == 452 ? INVITE_OUT : INVITE_IN);
            FrameBroadcastWords(msgId == 452 ? PARTY_UI_INVITE_OUT : PARTY_UI_INVITE_IN, {id});
            return;
        default: {
            // 454 and 457 end an invitation we sent, 455 and 456 one we got.
            const uint32_t which = msgId == 454 || msgId == 457 ? INVITE_OUT : INVITE_IN;
            // Covers a party in no list as well as one in the opposite list, so the wrong count is
            // never lowered.
            if (party->invite != which) {
                Refuse(msgId, "party not in that invitation list", party->partyId);
                return;
            }
            InviteUnlink(context, party);
            // Indexed by the distance from 454, so 454 reports 1, 455 reports 0, 456 reports 2 and
            // 457 reports 3. The dispatcher passes nothing above 457 here, which keeps the index
            // within the four entries.
            static constexpr uint32_t HOW[] = {1, 0, 2, 3};
            FrameBroadcastWords(PARTY_UI_INVITE_ENDED, {id, HOW[msgId - 454]});
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Membership lock

void Lock(Context* context) {
    // The lock is counted because a battle selection and a match can hold it at the same time. The
    // interface hears of it on the step from 0 to 1; a second holder raises the count to 2
    // silently.
    if (context->lockCount++ == 0)
        FrameBroadcastWords(PARTY_UI_LOCK, {1});
}

void Unlock(Context* context) {
    ASSERT_TEXT(context->lockCount > 0, "every unlock follows its lock");
    // Announced when the last holder lets go, so the end of a selection during a match leaves the
    // interface locked.
    if (--context->lockCount == 0)
        FrameBroadcastWords(PARTY_UI_LOCK, {0});
}

// ---------------------------------------------------------------------------
// Battles

void BattlesFreeAll(Context* context) {
    // The array holds pointers to separately allocated blocks, so each block is freed before the
    // array itself is dropped.
    for (PartyBattle* battle : context->battles)
        MemFree(battle);
    context->battles.Destroy();
}

// 435 and 437.
void RecvBattle(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    const uint32_t slot = r.U(0);
    // The slot comes from the message and becomes an array index, so it is bounded before SlotFor
    // grows the list up to it.
    if (context->battles.Count() >= PARTY_BATTLE_SLOTS || slot >= PARTY_BATTLE_SLOTS) {
        Refuse(msgId, "battle slot beyond the battle list", slot);
        return;
    }
    auto* battle = static_cast<PartyBattle*>(MEM_ALLOC(sizeof(PartyBattle), MEM_FLAG_ZERO));
    battle->slot = slot;
    battle->type = r.U(1);
    r.Text(2, battle->name, PARTY_BATTLE_NAME_CHARS);
    battle->value = r.U(3);
    battle->byteValue = r.U(4);
    battle->tournamentId = r.U(5);
    // A reference to the array's own slot, so the assignment below replaces the entry. Whatever
    // battle was in the slot before is freed first.
    PartyBattle*& at = SlotFor(&context->battles, slot);
    MemFree(at);
    at = battle;
    // 437 stores its battle without telling the interface. 438 does nothing but broadcast, so
    // several battles can be stored and then announced once.
    if (msgId == 435 && battle->type != 6)
        Broadcast(PARTY_UI_BATTLES, nullptr);
}

void RecvBattleState(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    switch (msgId) {
        case 435:
        case 437:
            RecvBattle(msgId, r);
            break;
        case 436:
            BattlesFreeAll(context);
            Broadcast(PARTY_UI_BATTLES, nullptr);
            break;
        case 438:
            Broadcast(PARTY_UI_BATTLES, nullptr);
            break;
        case 439: {
            const uint32_t slot = r.U(0);
            if (slot >= context->battles.Count()) {
                Refuse(msgId, "no such battle slot", slot);
                break;
            }
            // The slot is emptied rather than removed, so the other battles keep their slot
            // numbers. PartyCliBattleEnum steps over the gap.
            MemFree(context->battles[slot]);
            context->battles[slot] = nullptr;
            Broadcast(PARTY_UI_BATTLES, nullptr);
            break;
        }
        case 440:
            // The answer to a battle request arrived, so the request no longer counts as pending,
            // whatever its result code.
            context->flags &= ~PARTY_FLAG_BATTLE_PENDING;
            ShowResult(PARTY_UI_BATTLE_RESULT, r.U(0));
            break;
        case 441:
            // A second start would take a second lock, while a single 442 gives back just one, and
            // the interface would stay locked.
            if (context->flags & PARTY_FLAG_SELECTION) {
                Refuse(msgId, "battle selection already active", context->flags);
                break;
            }
            Lock(context);
            // Sets the selection bit and drops the pending bit in one step, since the start of the
            // selection settles the request.
            context->flags = (context->flags | PARTY_FLAG_SELECTION) & ~PARTY_FLAG_BATTLE_PENDING;
            FrameBroadcastWords(PARTY_UI_SELECTION, {1});
            break;
        case 442:
            // Without this check a stray 442 would release a lock that a match may hold, or hit
            // the assert in Unlock when nobody holds it.
            if (!(context->flags & PARTY_FLAG_SELECTION)) {
                Refuse(msgId, "no battle selection to end", context->flags);
                break;
            }
            BattlesFreeAll(context);
            context->flags &= ~(PARTY_FLAG_BATTLE_PENDING | PARTY_FLAG_SELECTION);
            Broadcast(PARTY_UI_BATTLES, nullptr);
            FrameBroadcastWords(PARTY_UI_SELECTION, {0});
            // The lock goes last, after the interface has been told that the battles and the
            // selection are gone.
            Unlock(context);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Members

// 447-451: henchmen and heroes.
void RecvCompanion(uint32_t msgId, const CRecv& r) {
    // Only the two adding messages may go to the party being built; removals and 449 act on stored
    // parties.
    const bool adds = msgId == 447 || msgId == 450;
    Party* party = KnownParty(msgId, r.U(0), adds);
    if (!party)
        return;
    const bool announce = !IsBuilding(party);
    const uint32_t id = UiId(party);
    switch (msgId) {
        case 447: {
            const uint32_t agentId = r.U(1);
            // Lookup and removal stop at the first match, so a duplicate would leave one entry
            // behind when the henchman is removed.
            if (FindHenchmanIndex(party, agentId) >= 0) {
                Refuse(msgId, "henchman already in the party", agentId);
                return;
            }
            if (party->henchmen.Count() >= PARTY_HENCHMEN_MAX) {
                Refuse(msgId, "henchman list full", party->partyId);
                return;
            }
            PartyHenchman henchman{};
            henchman.agentId = agentId;
            r.Text(2, henchman.name, PARTY_NAME_CHARS);
            henchman.valueA = r.U(3);
            henchman.valueB = r.U(4);
            // The entry's address is taken from the array by index after the add, since adding may
            // move the array.
            const unsigned at = party->henchmen.Add(henchman);
            party->dirty = 1;
            if (announce) {
                AvAgentRefresh(agentId);
                // Both this struct and the entry it points to are temporary for the receiver: one
                // is on the stack, the other moves when the list changes.
                const PartyUiHenchman payload{id, &party->henchmen[at]};
                Broadcast(PARTY_UI_HENCHMAN_ADDED, &payload);
            }
            return;
        }
        case 448: {
            const uint32_t agentId = r.U(1);
            const int at = FindHenchmanIndex(party, agentId);
            if (at < 0) {
                Refuse(msgId, "unknown henchman", agentId);
                return;
            }
            party->henchmen.Delete(unsigned(at));
            party->dirty = 1;
            AvAgentRefresh(agentId);
            FrameBroadcastWords(PARTY_UI_HENCHMAN_REMOVED, {id, agentId});
            return;
        }
        // Clears the list without looking at single agents, so the refresh has to cover all of
        // them.
        case 449:
            party->henchmen.SetCount(0);
            party->dirty = 1;
            AvAgentRefreshAll();
            FrameBroadcastWords(PARTY_UI_HENCHMEN_CLEARED, {id});
            return;
        case 450: {
            // Hero messages carry the owner in field 1 and the agent in field 2, unlike the
            // henchman messages, where field 1 is the agent.
            const uint32_t agentId = r.U(2);
            if (FindHeroIndex(party, agentId) >= 0) {
                Refuse(msgId, "hero already in the party", agentId);
                return;
            }
            if (party->heroes.Count() >= PARTY_HEROES_MAX) {
                Refuse(msgId, "hero list full", party->partyId);
                return;
            }
            PartyHero hero{};
            hero.agentId = agentId;
            hero.ownerPlayerId = r.U(1);
            hero.heroId = r.U(3);
            hero.value = r.U(4);
            const unsigned at = party->heroes.Add(hero);
            party->dirty = 1;
            if (announce) {
                AvAgentRefresh(agentId);
                const PartyUiHero payload{id, &party->heroes[at]};
                Broadcast(PARTY_UI_HERO_ADDED, &payload);
            }
            return;
        }
        case 451: {
            const uint32_t agentId = r.U(2);
            const int at = FindHeroIndex(party, agentId);
            party->dirty = 1;
            AvAgentRefresh(agentId);
            // A hero that is not in the list is passed over without an error line, after the
            // refresh of its agent has been requested.
            if (at < 0)
                return;
            // Copied because the broadcast still needs the owner and hero id after the entry is
            // deleted.
            const PartyHero hero = party->heroes[unsigned(at)];
            party->heroes.Delete(unsigned(at));
            if (hero.heroId)
                FrameBroadcastWords(PARTY_UI_HERO_REMOVED,
                                    {id, agentId, hero.ownerPlayerId, hero.heroId});
            return;
        }
        default:
            return;
    }
}

// 459-465: players.
void RecvPlayer(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    Party* party = KnownParty(msgId, r.U(0), msgId == 459);
    if (!party)
        return;
    const uint32_t playerId = r.U(1);
    const uint32_t id = UiId(party);
    // Adding is handled apart because it needs the player to be absent, while every message below
    // needs the player to be present.
    if (msgId == 459) {
        if (FindPlayerEntry(party, playerId)) {
            Refuse(msgId, "player already in the party", playerId);
            return;
        }
        if (party->players.Count() >= PARTY_PLAYERS_MAX) {
            Refuse(msgId, "player list full", party->partyId);
            return;
        }
        // The mask keeps just the two lowest bits of the word sent, so a 7 is stored as 3.
        const unsigned at = party->players.Add(PartyPlayer{playerId, 0, r.U(2) & 3});
        party->dirty = 1;
        if (!IsBuilding(party)) {
            const PartyUiPlayer payload{id, &party->players[at]};
            Broadcast(PARTY_UI_PLAYER_ADDED, &payload);
        }
        return;
    }
    unsigned index = 0;
    PartyPlayer* player = FindPlayerEntry(party, playerId, &index);
    if (!player) {
        Refuse(msgId, "unknown player", playerId);
        return;
    }
    uint32_t n = 0;
    // Each flag message changes one bit and picks its notification; the shared broadcast at the
    // end sends it with the updated entry.
    switch (msgId) {
        case 460:
            player->flags &= ~0x4u;
            n = PARTY_UI_PLAYER_BIT2_CLEARED;
            break;
        case 461:
            player->flags |= 0x4;
            n = PARTY_UI_PLAYER_BIT2_SET;
            break;
        case 462:
            player->flags |= 0x1;
            n = PARTY_UI_PLAYER_BIT0_SET;
            break;
        case 463:
            player->flags &= ~0x1u;
            n = PARTY_UI_PLAYER_BIT0_CLEARED;
            break;
        case 465:
            // Clears bit 1 and then sets it if the field is non-zero: flags of 5 become 7 with a
            // field of 1 and stay 5 with a field of 0.
            player->flags = (player->flags & ~0x2u) | (r.U(2) ? 0x2 : 0);
            n = PARTY_UI_PLAYER_BIT1;
            break;
        case 464: {
            // The value order belongs to the own party, and each id in it must be one of its
            // players. It is updated before the delete, while the player's value can still be
            // read.
            if (party == context->own && player->value) {
                bool wasLast = false;
                ValueOrderRemove(context, playerId, &wasLast);
            }
            party->players.Delete(index);
            party->dirty = 1;
            // An agent id of 0 means there is nothing on screen to refresh for this player.
            if (const uint32_t agent = CharCliPlayerGetAgent(playerId))
                AvAgentRefresh(agent);
            FrameBroadcastWords(PARTY_UI_PLAYER_REMOVED, {id, playerId});
            // Returns here because the player pointer no longer refers to the removed player, so
            // the shared broadcast must not use it.
            return;
        }
        default:
            return;
    }
    const PartyUiPlayer payload{id, player};
    Broadcast(n, &payload);
}

// 466 and 467.
void RecvBuild(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    const uint32_t partyId = r.U(0);
    if (msgId == 466) {
        // There is one building pointer, so a second 466 would lose the first record.
        if (context->building) {
            Refuse(msgId, "a party is already being built", context->building->partyId);
            return;
        }
        if (!PartyIdInRange(msgId, partyId))
            return;
        // The record is not in the parties table yet, so getters do not see a half-filled party.
        context->building = PartyNew(context, partyId);
        return;
    }
    Party* built = context->building;
    if (!built || built->partyId != partyId) {
        Refuse(msgId, "no build of that party", partyId);
        return;
    }
    // A record may already exist from an earlier build, or because PartyCliAddMinion created it
    // for a minion that arrived first.
    if (Party* existing = PartyAt(partyId)) {
        // The existing record stays (it may be the own party or in an
        // invitation list); the players keep the values the character
        // client reported.
        for (PartyPlayer& player : built->players)
            if (const PartyPlayer* old = FindPlayerEntry(existing, player.playerId))
                player.value = old->value;
        // Only the lists that a build carries are replaced. Minions, sort value and invitation
        // state stay as they were in the existing record.
        existing->players.Copy(built->players);
        existing->henchmen.Copy(built->henchmen);
        existing->heroes.Copy(built->heroes);
        existing->dirty = 1;
        PartyFree(context, built);
        // Runs after the players were copied, because the rebuild reads the new list. Without it
        // the order could still name players who have left.
        if (existing == context->own)
            ValueOrderRebuild(context);
    } else {
        // For a new id the table takes over the built record, so it must not be freed here.
        PutParty(context, built);
    }
    context->building = nullptr;
    AvAgentRefreshAll();
}

// 473: the match state.
void RecvMatch(const CRecv& r) {
    Context* context = GetContext();
    const uint32_t state = r.U(0);
    const uint32_t flag = r.U(1);
    char16_t text[PARTY_TEXT_CHARS];
    r.Text(2, text, PARTY_TEXT_CHARS);
    // The flags are brought up to date before the check for an unchanged state, so a repeated
    // state can still change the offer. Without both a state and a flag, bits 1 to 3 are all
    // cleared.
    if (state && flag)
        context->flags = (context->flags & ~0x6u) | PARTY_FLAG_OFFER;
    else
        context->flags &= ~0xEu;
    if (state == context->matchState)
        return;
    // The lock is taken on the step from 0 and released on the step back to 0. A change such as 2
    // to 3 does neither and sends no match broadcast, which keeps the lock count balanced.
    if (!context->matchState) {
        Lock(context);
        const PartyUiMatch match{1, flag, text};
        Broadcast(PARTY_UI_MATCH, &match);
        // A text that arrives with the start of the match is also sent as an offer; an empty one
        // is not.
        if (text[0]) {
            const PartyUiOffer offer{text, flag, 0};
            Broadcast(PARTY_UI_OFFER, &offer);
        }
    } else if (!state) {
        const PartyUiMatch match{0, flag, text};
        Broadcast(PARTY_UI_MATCH, &match);
        Unlock(context);
    }
    // Stored before the notice, so that the service callbacks that read the match state give the
    // new one while it is updated.
    context->matchState = state;
    MissionCliTournamentUpdateNotice();
}

// 471: the server's party tables.
void RecvTables(const CRecv& r) {
    Context* context = GetContext();
    const uint32_t idCount = r.U(0);
    const auto* ids = static_cast<const uint8_t*>(r.Ptr(1));
    const uint32_t rowCount = r.U(2);
    const auto* rows = static_cast<const uint8_t*>(r.Ptr(3));
    context->tableIds.SetCount(idCount);
    // The ids arrive as packed 16-bit numbers and are widened to 32 bits. They are read with
    // memcpy because the record gives no promise that they are aligned.
    for (uint32_t k = 0; k < idCount; ++k) {
        uint16_t v;
        memcpy(&v, ids + 2 * k, 2);
        context->tableIds[k] = v;
    }
    context->tableRows.SetCount(rowCount);
    // Rows are copied byte for byte, so PartyTableRow has to keep the layout of the message. An
    // empty table skips the copy.
    if (rowCount)
        memcpy(context->tableRows.Ptr(), rows, rowCount * sizeof(PartyTableRow));
    // Has to be set before the broadcast, because PartyCliGetTables returns null until it is.
    context->tableReceived |= 1;
    Broadcast(PARTY_UI_TABLES, PartyCliGetTables());
}

void RecvState(uint32_t msgId, const CRecv& r) {
    Context* context = GetContext();
    switch (msgId) {
        case 434: {
            Party* party = KnownParty(msgId, r.U(0));
            if (!party)
                return;
            const uint32_t leader = r.U(1);
            // Learning the own party settles the requests these bits stand for, even if the party
            // is the same as before.
            context->flags &= ~PARTY_FLAGS_PENDING;
            // Compared before the pointer is replaced; the value order needs a rebuild only when
            // another party becomes the own one.
            const bool changed = context->own != party;
            context->own = party;
            if (changed)
                ValueOrderRebuild(context);
            context->flags =
                (context->flags & ~PARTY_FLAG_LEADER) | (leader ? PARTY_FLAG_LEADER : 0);
            AvAgentRefreshAll();
            // The first word is 0 because that is how payloads name the own party.
            FrameBroadcastWords(PARTY_UI_OWN_PARTY, {0, leader});
            if (leader)
                Broadcast(PARTY_UI_LEADER, nullptr);
            return;
        }
        case 443: {
            char16_t text[PARTY_TEXT_CHARS];
            r.Text(2, text, PARTY_TEXT_CHARS);
            const uint32_t flag = r.U(1);
            context->flags = (context->flags & ~PARTY_FLAG_OFFER) | (flag ? PARTY_FLAG_OFFER : 0);
            const PartyUiOffer offer{text, flag, r.U(0)};
            Broadcast(PARTY_UI_OFFER, &offer);
            return;
        }
        case 444:
            ShowResult(PARTY_UI_RESULT, r.U(0));
            return;
        case 445:
            // Bit 0 of this setting is read by one of the services below, so the notice is updated
            // after the change.
            context->valueSetting = r.U(0);
            MissionCliTournamentUpdateNotice();
            return;
        case 446:
            context->flags =
                (context->flags & ~PARTY_FLAG_OPTION) | (r.U(0) ? PARTY_FLAG_OPTION : 0);
            FrameBroadcastWords(PARTY_UI_OPTION, {r.U(0)});
            return;
        case 458:
            context->flags =
                (context->flags & ~PARTY_FLAG_LEADER) | (r.U(0) ? PARTY_FLAG_LEADER : 0);
            Broadcast(PARTY_UI_LEADER, nullptr);
            return;
        case 469:
            context->flags |= PARTY_FLAG_NOTICE;
            Broadcast(PARTY_UI_NOTICE, nullptr);
            return;
        case 470:
            context->flags &= ~PARTY_FLAG_163_PENDING;
            ShowResult(PARTY_UI_163_RESULT, r.U(0));
            return;
        case 471:
            RecvTables(r);
            return;
        case 472:
            context->flags |= PARTY_FLAG_167_ALLOWED;
            Broadcast(PARTY_UI_167_ALLOWED, nullptr);
            return;
        case 473:
            RecvMatch(r);
            return;
        case 475: {
            Party* party = KnownParty(msgId, r.U(0));
            if (!party)
                return;
            party->sortValue = r.U(1);
            FrameBroadcastWords(PARTY_UI_SORT_VALUE, {UiId(party), party->sortValue});
            return;
        }
        case 483:
        case 484:
        case 485: {
            // Declared outside the branches because the payload may point to it until the
            // broadcast below.
            char16_t text[PARTY_TEXT_CHARS];
            // Starts as a success without a text, and each message fills in what it has: 483 a
            // code and its text, 484 a text, 485 an index and its text.
            PartyUiIndexResult payload{PARTY_RESULT_OK, 8, nullptr};
            if (msgId == 483) {
                payload.code = r.U(0);
                payload.text = PartyCliResultText(payload.code);
            } else if (msgId == 484) {
                r.Text(0, text, PARTY_TEXT_CHARS);
                payload.text = text;
            } else {
                payload.index = r.U(0);
                payload.text = PartyCliIndexText(payload.index);
                if (!payload.text) {
                    Refuse(msgId, "text index out of range", payload.index);
                    return;
                }
            }
            context->flags &= ~PARTY_FLAG_TRAVEL_PENDING;
            Broadcast(PARTY_UI_TRAVEL_RESULT, &payload);
            return;
        }
        case 486: {
            const PartyUiIndexText payload{r.U(0), PartyCliIndexText(r.U(0))};
            // The text lookup gives null for an index it does not know, and the interface is not
            // sent a payload without text.
            if (!payload.text) {
                Refuse(msgId, "text index out of range", payload.index);
                return;
            }
            Broadcast(PARTY_UI_INDEX_TEXT, &payload);
            return;
        }
        default:
            return;
    }
}

// ---------------------------------------------------------------------------
// The seam of the modules below

bool OwnPlayerAt(void*, uint32_t index, uint32_t* playerId, uint32_t* flags) {
    // Lets other modules walk the own party's players by index until it returns false. The outputs
    // are left untouched in that case.
    const PartyPlayer* player = PartyCliGetPlayer(0, index);
    if (!player)
        return false;
    *playerId = player->playerId;
    *flags = player->flags;
    return true;
}

// Filled by position, so the entries have to stay in the order in which PartyCliServices declares
// its members. The lambdas capture nothing, so they can serve as plain function pointers.
constexpr PartyCliServices s_services = {
    nullptr,
    [](void*, uint32_t partyId, uint32_t agent) { PartyCliAddMinion(partyId, agent); },
    [](void*, uint32_t partyId, uint32_t agent) { PartyCliRemoveMinion(partyId, agent); },
    [](void*, uint32_t playerId) { return PartyCliFindMemberByPlayer(0, playerId) != nullptr; },
    [](void*, uint32_t agent) { return PartyCliFindMemberByAgent(0, agent) != nullptr; },
    [](void*) {
        const Party* own = GetContext()->own;
        // Gives the real id, not the 0 used in payloads; 0 here means there is no own party.
        return own ? own->partyId : 0;
    },
    [](void*) {
        const Context* context = GetContext();
        // Either condition is enough: match state 3, or the lowest bit of the setting, so a
        // setting of 5 counts and a setting of 4 does not.
        return context->matchState == 3 || (context->valueSetting & 1);
    },
    [](void*) { return GetContext()->matchState != 0; },
    [](void*) { return (GetContext()->flags & PARTY_FLAG_LEADER) != 0; },
    [](void*, uint32_t playerId, uint32_t agent) { PartyCliSetPlayerValue(playerId, agent); },
    [](void*) { return PartyCliGetPlayerCount(0); },
    OwnPlayerAt,
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared

PartyClient::Context::~Context() {
    // The records' destructors have to run before the pool gives up its memory, since the lists
    // inside them own memory of their own.
    ResetContext(this);
    partyPool.FreeAll();
}

Context* PartyClient::GetContext() {
    // Creates the context on first use and stores it in the slot, so callers need no null check
    // and later calls see the same one.
    auto* context = static_cast<Context*>(PropGet(PROP_SLOT_PARTY));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<Context*>(ContextCreate());
        PropSet(PROP_SLOT_PARTY, context);
    }
    return context;
}

void PartyClient::Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Party message %u refused: %s (%u)", msgId, reason, value);
}

void PartyClient::Broadcast(uint32_t n, const void* payload) {
    // The payload travels as a plain integer and the receiver has to know its type from n, which
    // is an offset from FRAME_MSG_GAME.
    FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(payload), 0);
}

Party* PartyClient::FindParty(uint32_t partyId) {
    // Unlike PartyForMessage this never looks at the party being built, so requests and getters
    // see finished parties.
    return partyId ? PartyAt(partyId) : GetContext()->own;
}

uint32_t PartyClient::UiId(const Party* party) {
    return party == GetContext()->own ? 0 : party->partyId;
}

// Builds the flat member list and its two lookup tables, once per change. Players 10 and 11, hero
// 50 owned by 11 and henchman 70 give the order 10, 11, 50, 70.
void PartyClient::RebuildMembers(Party* party) {
    if (!party->dirty)
        return;
    party->members.SetCount(0);
    party->agentIndex.SetCount(0);
    party->playerIndex.SetCount(0);
    // Appends one member and notes its position in the table for its kind. Players and agents have
    // separate tables because their ids could be equal.
    auto add = [party](uint32_t kind, uint32_t id) {
        const uint32_t position = party->members.Count();
        party->members.Add(PartyMember{position, kind, id});
        (kind == PARTY_MEMBER_PLAYER ? party->playerIndex : party->agentIndex)
            .Add(IndexPair{id, position});
    };
    for (const PartyPlayer& player : party->players) {
        add(PARTY_MEMBER_PLAYER, player.playerId);
        // Heroes follow their owner directly. A hero whose owner is not among the players does not
        // appear in the view.
        for (const PartyHero& hero : party->heroes)
            if (hero.ownerPlayerId == player.playerId)
                add(PARTY_MEMBER_AGENT, hero.agentId);
    }
    for (const PartyHenchman& henchman : party->henchmen)
        add(PARTY_MEMBER_AGENT, henchman.agentId);
    for (uint32_t minion : party->minions)
        add(PARTY_MEMBER_AGENT, minion);
    // Equal ids are ordered by position, so a search for the first match finds the earliest member
    // with that id.
    auto byId = [](const IndexPair& a, const IndexPair& b) {
        return a.id < b.id || (a.id == b.id && a.position < b.position);
    };
    // FindMember searches both tables by halving, which works only if they are sorted by id.
    std::sort(party->playerIndex.begin(), party->playerIndex.end(), byId);
    std::sort(party->agentIndex.begin(), party->agentIndex.end(), byId);
    party->dirty = 0;
}

void PartyClient::ResetContext(Context* context) {
    // Freeing through PartyFree also lowers the invitation counts, which the assert below relies
    // on.
    for (Party* party : context->parties)
        if (party)
            PartyFree(context, party);
    context->parties.Destroy();
    // The party being built is not in the table, so the loop above has not freed it.
    if (context->building)
        PartyFree(context, context->building);
    context->building = nullptr;
    // Refers to a record the table owned, so it is cleared and not freed a second time.
    context->own = nullptr;
    context->inviteIn.UnlinkAll();
    context->inviteOut.UnlinkAll();
    ASSERT_TEXT(!context->inviteInCount && !context->inviteOutCount,
                "every listed party was freed with its count");
    context->valueOrder.Destroy();
    BattlesFreeAll(context);
    SearchFreeAll(&context->search);
    context->tableIds.Destroy();
    context->tableRows.Destroy();
    // Makes PartyCliGetTables return null again now that both arrays are gone.
    context->tableReceived = 0;
}

// ---------------------------------------------------------------------------
// Install, receive, reset

void PartyCliInstall() {
    // One function receives the whole range and sorts it by id itself.
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        if (id != RECV_UI_TEXT && id != RECV_UNUSED)
            CharMsgSetRecvHandler(id, PartyCliRecv);
    PartyCliSetServices(&s_services);
    MissionCliJoinReset(MISSION_RESET_PARTY, PartyCliReset);
}

// Mirrors the install step by step; the context and its parties are left as they are.
void PartyCliUninstall() {
    for (uint32_t id = RECV_FIRST; id <= RECV_LAST; ++id)
        if (id != RECV_UI_TEXT && id != RECV_UNUSED)
            CharMsgSetRecvHandler(id, nullptr);
    PartyCliSetServices(nullptr);
    MissionCliJoinReset(MISSION_RESET_PARTY, nullptr);
}

uint32_t PartyCliRecv(const void* record, void* /*param*/) {
    ASSERT_TEXT(record, "record");
    // The first word of a record is the message id; the reader made below gives the fields after
    // it, counted from 0.
    const uint32_t msgId = CharMsgRecU32(record, 0);
    const CRecv r(record);
    if (msgId >= 435 && msgId <= 442)
        RecvBattleState(msgId, r);
    else if (msgId >= 447 && msgId <= 451)
        RecvCompanion(msgId, r);
    else if (msgId >= 452 && msgId <= 457)
        RecvInvite(msgId, r);
    else if (msgId >= 459 && msgId <= 465)
        RecvPlayer(msgId, r);
    else if (msgId == 466 || msgId == 467)
        RecvBuild(msgId, r);
    else if (msgId >= 476 && msgId <= 482)
        RecvSearch(msgId, r);
    else
        RecvState(msgId, r);
    // A refused message gives 1 as well, so the result does not tell whether anything changed.
    return 1;
}

void PartyCliReset() {
    ResetContext(GetContext());
}

// ---------------------------------------------------------------------------
// Getters

uint32_t PartyCliGetFlags() {
    return GetContext()->flags;
}
bool PartyCliIsFlag4Set() {
    return GetContext()->flags & PARTY_FLAG_OPTION;
}
bool PartyCliIsFlag6Set() {
    return GetContext()->flags & PARTY_FLAG_SELECTION;
}
bool PartyCliIsFlag8Set() {
    return GetContext()->flags & PARTY_FLAG_NOTICE;
}
bool PartyCliHasState() {
    return GetContext()->flags & PARTY_FLAG_167_ALLOWED;
}
bool PartyCliHasPendingRecord() {
    // True while any holder keeps the membership lock, be it a battle selection or a match.
    return GetContext()->lockCount > 0;
}
uint32_t PartyCliGetMatchState() {
    return GetContext()->matchState;
}
uint32_t PartyCliGetValueSetting() {
    return GetContext()->valueSetting;
}

namespace {

// The n-th entry of one of a party's lists, and the list's length.
template <class T>
const T* ListAt(uint32_t partyId, TArray<T> Party::*list, uint32_t n) {
    const Party* party = FindParty(partyId);
    // The list is chosen by a pointer to member, so one bounds check serves all four kinds. The
    // result points into the list and is good until that list changes.
    return party && n < (party->*list).Count() ? &(party->*list)[n] : nullptr;
}
template <class T>
uint32_t ListCount(uint32_t partyId, TArray<T> Party::*list) {
    const Party* party = FindParty(partyId);
    return party ? (party->*list).Count() : 0;
}

}  // namespace

const PartyPlayer* PartyCliGetPlayer(uint32_t partyId, uint32_t n) {
    return ListAt(partyId, &Party::players, n);
}
uint32_t PartyCliGetPlayerCount(uint32_t partyId) {
    return ListCount(partyId, &Party::players);
}
const PartyHero* PartyCliGetHero(uint32_t partyId, uint32_t n) {
    return ListAt(partyId, &Party::heroes, n);
}
uint32_t PartyCliGetHeroCount(uint32_t partyId) {
    return ListCount(partyId, &Party::heroes);
}
const PartyHenchman* PartyCliGetHenchman(uint32_t partyId, uint32_t n) {
    return ListAt(partyId, &Party::henchmen, n);
}
uint32_t PartyCliGetHenchmanCount(uint32_t partyId) {
    return ListCount(partyId, &Party::henchmen);
}
const uint32_t* PartyCliGetMinion(uint32_t partyId, uint32_t n) {
    return ListAt(partyId, &Party::minions, n);
}
uint32_t PartyCliGetMinionCount(uint32_t partyId) {
    return ListCount(partyId, &Party::minions);
}
uint32_t PartyCliGetSortValue(uint32_t partyId) {
    const Party* party = FindParty(partyId);
    return party ? party->sortValue : 0;
}
// The index output may be null: most callers only ask whether.
bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, uint32_t* index) {
    // Set to 0 first, so that the caller reads a defined index even when the player is not found.
    if (index)
        *index = 0;
    Party* party = FindParty(partyId);
    unsigned at = 0;
    if (!party || !FindPlayerEntry(party, playerId, &at))
        return false;
    if (index)
        *index = at;
    return true;
}
bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, uint32_t* index) {
    if (index)
        *index = 0;
    const Party* party = FindParty(partyId);
    const int at = party ? FindHenchmanIndex(party, agentId) : -1;
    if (at < 0)
        return false;
    if (index)
        *index = uint32_t(at);
    return true;
}
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* owner) {
    *owner = 0;
    const Party* party = FindParty(partyId);
    const int at = party ? FindHeroIndex(party, agentId) : -1;
    if (at < 0)
        return false;
    *owner = party->heroes[unsigned(at)].ownerPlayerId;
    return true;
}
bool PartyCliGetPlayerFlag1(uint32_t partyId, uint32_t playerId) {
    Party* party = FindParty(partyId);
    // An unknown party answers true, while a known party without that player answers false. The
    // bit tested is the one message 465 changes.
    if (!party)
        return true;
    const PartyPlayer* player = FindPlayerEntry(party, playerId);
    return player && (player->flags & 0x2);
}
bool PartyCliIsInviteOutHenchman(uint32_t agentId) {
    // Looks through the parties we have invited, not the own party.
    for (const Party* party : GetContext()->inviteOut)
        if (FindHenchmanIndex(party, agentId) >= 0)
            return true;
    return false;
}

bool PartyCliIsPlayerInvited(uint32_t playerId) {
    for (Party* party : GetContext()->inviteOut)
        if (FindPlayerEntry(party, playerId))
            return true;
    return false;
}

const PartyMember* PartyCliGetMember(uint32_t partyId, uint32_t n) {
    Party* party = FindParty(partyId);
    if (!party)
        return nullptr;
    // The view has to be current before its count is read, and a rebuild invalidates member
    // pointers handed out earlier.
    RebuildMembers(party);
    return n < party->members.Count() ? &party->members[n] : nullptr;
}
uint32_t PartyCliGetMemberCount(uint32_t partyId) {
    Party* party = FindParty(partyId);
    if (!party)
        return 0;
    RebuildMembers(party);
    return party->members.Count();
}

namespace {

const PartyMember* FindMember(uint32_t partyId, bool agents, uint32_t id) {
    Party* party = FindParty(partyId);
    if (!party)
        return nullptr;
    RebuildMembers(party);
    const TArray<IndexPair>& index = agents ? party->agentIndex : party->playerIndex;
    const IndexPair* at =
        std::lower_bound(index.begin(), index.end(), id,
                         [](const IndexPair& pair, uint32_t key) { return pair.id < key; });
    return at != index.end() && at->id == id ? &party->members[at->position] : nullptr;
}

}  // namespace

const PartyMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId) {
    return FindMember(partyId, true, agentId);
}
const PartyMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId) {
    return FindMember(partyId, false, playerId);
}

const PartyPlayer* PartyCliGetValuePlayer(uint32_t n) {
    Context* context = GetContext();
    const TArray<uint32_t>& order = context->valueOrder;
    if (!context->own || n >= order.Count())
        return nullptr;
    // Counts back from the end, since the newest id is last: with the order 5, 7, 9, n = 0 gives 9
    // and n = 2 gives 5. The check above keeps the subtraction from wrapping.
    return FindPlayerEntry(context->own, order[order.Count() - 1 - n]);
}

// A non-zero value makes the player the most recent one, and 0 takes the player out of the order.
// Nothing happens without an own party or for a player outside it.
void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value) {
    Context* context = GetContext();
    if (!context->own)
        return;
    PartyPlayer* player = FindPlayerEntry(context->own, playerId);
    if (!player)
        return;
    const uint32_t old = player->value;
    player->value = value;
    bool wasLast = false;
    // Removed even if the new value is non-zero, so that the add below moves the player to the end
    // and no id appears twice.
    const bool removed = old && ValueOrderRemove(context, playerId, &wasLast);
    if (value) {
        context->valueOrder.Add(playerId);
        FrameBroadcastWords(PARTY_UI_VALUE, {playerId, value, 0});
        return;
    }
    const TArray<uint32_t>& order = context->valueOrder;
    // Clearing the most recent player makes the one before it current. With the order 5, 9,
    // clearing 9 sends player 5 with its value and 9 as the one cleared; clearing 5 instead sends
    // zeros and 5.
    if (removed && wasLast && order.Count()) {
        // Found without a null check because ids in the order are always players of the own party,
        // which message 464 and ValueOrderRebuild maintain.
        const PartyPlayer* recent = FindPlayerEntry(context->own, order.Top());
        FrameBroadcastWords(PARTY_UI_VALUE, {recent->playerId, recent->value, playerId});
    } else {
        FrameBroadcastWords(PARTY_UI_VALUE, {0, 0, playerId});
    }
}

void PartyCliAddMinion(uint32_t partyId, uint32_t agentId) {
    Context* context = GetContext();
    // Looked up in the table directly, so an id of 0 does not mean the own party here and is
    // refused below.
    Party* party = PartyAt(partyId);
    if (!party) {
        if (!partyId || partyId >= PARTY_ID_LIMIT) {
            LogMsg(LOG_ERROR, "Party minion refused: party id out of range (%u)", partyId);
            return;
        }
        // A minion may be reported before its party has been sent. The record made here is kept
        // and filled in when the build for that id ends.
        party = PartyNew(context, partyId);
        PutParty(context, party);
    }
    // Refused because the removal takes out one entry, so a duplicate would stay in the list.
    if (FindAgent(party->minions, agentId) >= 0) {
        LogMsg(LOG_ERROR, "Party minion refused: minion %u already in party %u", agentId, partyId);
        return;
    }
    if (party->minions.Count() >= PARTY_MINIONS_MAX) {
        LogMsg(LOG_ERROR, "Party minion refused: minion list of party %u full", partyId);
        return;
    }
    const unsigned at = party->minions.Add(agentId);
    party->dirty = 1;
    const PartyUiMinion payload{UiId(party), &party->minions[at]};
    Broadcast(PARTY_UI_MINION_ADDED, &payload);
    AvAgentRefresh(agentId);
}

void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId) {
    Party* party = PartyAt(partyId);
    // An unknown party or minion is ignored without an error line.
    const int at = party ? FindAgent(party->minions, agentId) : -1;
    if (at < 0)
        return;
    party->minions.Delete(unsigned(at));
    party->dirty = 1;
    FrameBroadcastWords(PARTY_UI_MINION_REMOVED, {UiId(party), agentId});
    AvAgentRefresh(agentId);
}

namespace {

void ListIds(const TList<Party>& list, TArray<uint32_t>* ids) {
    // Appends to the caller's array without clearing it. New invitations are linked at the tail,
    // so the oldest comes first.
    for (const Party* party = list.Head(); party; party = list.Next(party))
        ids->Add(party->partyId);
}

}  // namespace

void PartyCliGetInviteIn(TArray<uint32_t>* ids) {
    ListIds(GetContext()->inviteIn, ids);
}
void PartyCliGetInviteOut(TArray<uint32_t>* ids) {
    ListIds(GetContext()->inviteOut, ids);
}
uint32_t PartyCliGetInviteInCount() {
    return GetContext()->inviteInCount;
}
uint32_t PartyCliGetInviteOutCount() {
    return GetContext()->inviteOutCount;
}

// Walks the battles worth showing: start the cursor at 0 and call until null. With slot 0 empty
// and a battle in slot 1, the first call returns slot 1 and leaves the cursor at 2.
const PartyBattle* PartyCliBattleEnum(uint32_t* cursor) {
    const Context* context = GetContext();
    while (*cursor < context->battles.Count()) {
        // The cursor moves on before any check, so a skipped battle cannot be looked at again.
        const PartyBattle* battle = context->battles[(*cursor)++];
        if (!battle)
            continue;
        if (battle->tournamentId) {
            // A battle whose tournament is not known at present is passed over and can appear in a
            // later walk.
            if (!MissionCliTournamentGet(battle->tournamentId))
                continue;
            const uint32_t team = MissionCliTournamentGetTeam(battle->tournamentId);
            // Type 6 is shown while there is no team for its tournament, and types 7 and 8 only
            // once there is one, so the two groups never appear together for the same tournament.
            if (battle->type == 6 && team)
                continue;
            if ((battle->type == 7 || battle->type == 8) && !team)
                continue;
        } else if (battle->type >= 6 && battle->type <= 8) {
            continue;  // these need their tournament
        }
        return battle;
    }
    return nullptr;
}

const PartyBattle* PartyCliBattleGet(uint32_t slot) {
    const Context* context = GetContext();
    // Gives null for a slot beyond the list and for an emptied one, and applies none of the
    // filters of the walk above.
    return slot < context->battles.Count() ? context->battles[slot] : nullptr;
}

const PartyCliTables* PartyCliGetTables() {
    Context* context = GetContext();
    if (!(context->tableReceived & 1))
        return nullptr;
    // Filled in anew on each call because a new table message may have moved the arrays. The
    // result points into the context and holds until the tables are received again or reset.
    context->tables = {context->tableIds.Count(), context->tableIds.Ptr(),
                       context->tableRows.Count(), context->tableRows.Ptr()};
    return &context->tables;
}
