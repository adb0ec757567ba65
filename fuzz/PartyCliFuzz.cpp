// libFuzzer target: the party client's message handler (receives 434-486)
// with records as the message layer hands them over, mixed with the
// requests, the character client's calls and the game reset. After every
// step: the membership lock count equals what holds it (battle selection,
// an active match); each invitation list's count equals its length and each
// listed party knows its list; every party sits at its id and the own party
// among them; the value order names distinct players of the own party with
// a value, all of them; the member view holds every player, owned hero,
// henchman and minion once and finds each player; nothing is beyond its cap.
//
// Input: steps of [pick u8][fields...]: picks below the message count are
// server messages with fields as GameRecordFuzz.h reads them, the next ones
// a request or call (a field byte each), any later pick the game reset.
#include "fuzz/GameRecordFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"

#include <vector>

namespace {

using namespace PartyClient;

std::vector<uint32_t> MessageIds() {
    std::vector<uint32_t> ids;
    for (uint32_t id = 434; id <= 486; ++id)
        if (id != 468 && id != 474)
            ids.push_back(id);
    return ids;
}

unsigned Length(const TList<Party>& list, uint32_t which) {
    unsigned n = 0;
    for (const Party* party = list.Head(); party; party = list.Next(party)) {
        FUZZ_CHECK(party->invite == which);
        ++n;
    }
    return n;
}

void CheckParty(Party* party) {
    FUZZ_CHECK(party->players.Count() <= PARTY_PLAYERS_MAX);
    FUZZ_CHECK(party->heroes.Count() <= PARTY_HEROES_MAX);
    FUZZ_CHECK(party->henchmen.Count() <= PARTY_HENCHMEN_MAX);
    FUZZ_CHECK(party->minions.Count() <= PARTY_MINIONS_MAX);
    const uint32_t id = party == GetContext()->own ? 0 : party->partyId;
    unsigned owned = 0;
    for (const PartyHero& hero : party->heroes)
        for (const PartyPlayer& player : party->players)
            if (player.playerId == hero.ownerPlayerId)
                ++owned;
    FUZZ_CHECK(PartyCliGetMemberCount(id) ==
               party->players.Count() + owned + party->henchmen.Count() + party->minions.Count());
    for (const PartyPlayer& player : party->players) {
        const PartyMember* member = PartyCliFindMemberByPlayer(id, player.playerId);
        FUZZ_CHECK(member && member->kind == PARTY_MEMBER_PLAYER && member->id == player.playerId);
    }
}

void CheckInvariants() {
    Context* context = GetContext();
    const uint32_t holders =
        ((context->flags & PARTY_FLAG_SELECTION) ? 1 : 0) + (context->matchState ? 1 : 0);
    FUZZ_CHECK(context->lockCount == holders);
    FUZZ_CHECK(Length(context->inviteIn, INVITE_IN) == context->inviteInCount);
    FUZZ_CHECK(Length(context->inviteOut, INVITE_OUT) == context->inviteOutCount);
    FUZZ_CHECK(context->parties.Count() <= PARTY_ID_LIMIT);
    FUZZ_CHECK(context->battles.Count() <= PARTY_BATTLE_SLOTS);
    bool ownListed = !context->own;
    for (unsigned id = 0; id < context->parties.Count(); ++id) {
        Party* party = context->parties[id];
        if (!party)
            continue;
        FUZZ_CHECK(party->partyId == id && id != 0);
        ownListed |= party == context->own;
        CheckParty(party);
    }
    FUZZ_CHECK(ownListed);
    if (context->building)
        FUZZ_CHECK(context->building->invite == INVITE_NONE);

    const TArray<uint32_t>& order = context->valueOrder;
    unsigned valued = 0;
    if (context->own)
        for (const PartyPlayer& player : context->own->players)
            valued += player.value ? 1 : 0;
    FUZZ_CHECK(order.Count() == valued);
    for (unsigned k = 0; k < order.Count(); ++k) {
        const PartyPlayer* player = PartyCliGetValuePlayer(order.Count() - 1 - k);
        FUZZ_CHECK(player && player->playerId == order[k] && player->value);
        for (unsigned j = k + 1; j < order.Count(); ++j)
            FUZZ_CHECK(order[j] != order[k]);
    }

    const Search& search = context->search;
    FUZZ_CHECK(search.entries.Count() <= PARTY_SEARCH_ID_LIMIT);
    FUZZ_CHECK(search.requestsSent.Count() <= PARTY_SEARCH_ID_LIMIT / 32);
    FUZZ_CHECK(search.requestsReceived.Count() <= PARTY_SEARCH_ID_LIMIT / 32);
    for (unsigned id = 0; id < search.entries.Count(); ++id)
        if (search.entries[id])
            FUZZ_CHECK(search.entries[id]->searchId == id);
}

void Call(FuzzUtil::CInput& in, unsigned which) {
    const uint32_t a = GameRecordFuzz::Value(in, 2);
    const uint32_t b = GameRecordFuzz::Value(in, 4);
    switch (which) {
        case 0:
            PartyCliBattleEnter();
            break;
        case 1:
            PartyCliBattleLeave();
            break;
        case 2:
            PartyCliBattleChoose(a, u"x");
            break;
        case 3:
            PartyCliTravel(a, b, 1);
            break;
        case 4:
            PartyCliRequest163();
            break;
        case 5:
            PartyCliRequest167();
            break;
        case 6:
            PartyCliAddMinion(a, b);
            break;
        case 7:
            PartyCliRemoveMinion(a, b);
            break;
        case 8:
            PartyCliSetPlayerValue(a, b);
            break;
        case 9:
            PartyCliSearchRequest(a);
            PartyCliSearchAdvertise(1, u"ad", a);
            break;
        default:
            PartyCliReset();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint32_t> ids = MessageIds();
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 1024; ++steps) {
        const uint8_t pick = in.U8();
        if (pick < ids.size()) {
            const MsgRecvDef* def = CharMsgFindRecvDef(ids[pick]);
            FUZZ_CHECK(def);
            GameRecordFuzz::Make(in, *def, record);
            FUZZ_CHECK(PartyCliRecv(record.data(), nullptr) == 1);
        } else {
            Call(in, pick - unsigned(ids.size()));
        }
        CheckInvariants();
    }
    // A fresh context for the next input: the state word outlives a reset.
    PropObjectDestroy<Context>(GetContext());
    PropSet(PROP_SLOT_PARTY, nullptr);
    FuzzUtil::DrainLog();
    return 0;
}
