// The party client's context and what its source files share.
#pragma once

#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"

#include <cstdint>

namespace PartyClient {

struct IndexPair {
    uint32_t id;
    uint32_t position;
};

constexpr uint32_t INVITE_NONE = 0;
constexpr uint32_t INVITE_IN = 1;
constexpr uint32_t INVITE_OUT = 2;

struct Party {
    uint32_t partyId = 0;
    TArray<PartyPlayer> players{21};
    TArray<PartyHenchman> henchmen{4};
    TArray<PartyHero> heroes{10};
    TArray<uint32_t> minions{64};
    TArray<PartyMember> members{21};
    TArray<IndexPair> agentIndex{32};
    TArray<IndexPair> playerIndex{32};
    uint32_t sortValue = 0;
    uint32_t dirty = 1;
    uint32_t invite = INVITE_NONE;  // which invitation list holds it
    TLink<Party> link;
};

struct Search {
    uint32_t ownSearchId = 0;
    CBitArray requestsSent;
    CBitArray requestsReceived;
    TArray<PartySearchEntry*> entries{64};
};

struct Context {
    uint32_t tableReceived = 0;
    TArray<PartyBattle*> battles{64};
    uint32_t flags = 0;
    uint32_t valueSetting = 0;
    TListDeclare<Party, &Party::link> inviteIn;
    TListDeclare<Party, &Party::link> inviteOut;
    uint32_t inviteInCount = 0;
    uint32_t inviteOutCount = 0;
    uint32_t lockCount = 0;
    TArray<Party*> parties{64};
    Party* building = nullptr;
    Party* own = nullptr;
    uint32_t matchState = 0;
    CBlockAlloc partyPool;
    TArray<uint32_t> valueOrder{64};  // player ids, most recent last
    TArray<uint32_t> tableIds{64};
    TArray<PartyTableRow> tableRows{21};
    PartyCliTables tables{};
    TextBuffer text;  // the last result text
    Search search;

    ~Context();
};

// The slot at index of a table by id, the table grown with empty slots to
// reach it (the caller has capped the index).
template <class T>
T*& SlotFor(TArray<T*>* table, uint32_t index) {
    if (table->Count() <= index) {
        const unsigned old = table->Count();
        table->SetCount(index + 1);
        for (unsigned k = old; k <= index; ++k)
            (*table)[k] = nullptr;
    }
    return (*table)[index];
}

Context* GetContext();
// A refused server message: one Error line.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);
void Broadcast(uint32_t n, const void* payload);

using CRecv = CCharMsgRecv;

// The party of an id for a request or getter (0: the own party).
Party* FindParty(uint32_t partyId);
// The id a payload carries: 0 for the own party.
uint32_t UiId(const Party* party);
void RebuildMembers(Party* party);
// Frees everything the game reset frees (the state word, match state and
// lock count stay).
void ResetContext(Context* context);

// The request side's handlers (PartyRequest.cpp): the result texts in the
// chat and to the interface.
void ShowResult(uint32_t n, uint32_t code);

// The search list (PartySearch.cpp).
void RecvSearch(uint32_t msgId, const CRecv& r);
bool SearchEntryExists(uint32_t searchId);
void SearchFreeAll(Search* search);

}  // namespace PartyClient
