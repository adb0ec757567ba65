// The party search list: the parties advertising for members in the current
// district (by search id), the own advertisement, and the join requests
// between the own advertisement and the others. A part of the party
// client's context, filled by receives 476-482; requests are sends 172-174
// (170 and 171, advertise and withdraw, are the party client's).
//
// Invariants:
// - An entry sits at its search id; search ids stop at
//   PARTY_SEARCH_ID_LIMIT, so neither the entry table nor the request bit
//   sets can be made large by the server.
// - A request bit is only ever set for an advertisement that has an entry;
//   removing the entry (480) clears its bits.
#pragma once

#include <cstdint>

constexpr uint32_t PARTY_SEARCH_ID_LIMIT = 4096;  // search ids 1..4095
constexpr unsigned PARTY_SEARCH_NAME_CHARS = 32;
constexpr unsigned PARTY_SEARCH_TEXT_CHARS = 20;

struct PartySearchEntry {
    uint32_t searchId;
    uint32_t f6;
    uint32_t f7;
    uint32_t f2;
    uint32_t f3;
    uint32_t f4;
    uint32_t f5;
    char16_t name[PARTY_SEARCH_NAME_CHARS];
    char16_t text[PARTY_SEARCH_TEXT_CHARS];
    uint32_t f10;
    uint32_t f11;
    uint32_t f12;
    uint32_t f13;
};

// PARTY_UI_SEARCH_CHANGED's payload: the entry and what changed (0: a new
// description of a known entry; 1: 481's pair; for 482 bit 2 when F6 and
// bit 1 when F7 changed).
struct PartyUiSearchChange {
    const PartySearchEntry* entry;
    uint32_t mask;
};

const PartySearchEntry* PartyCliSearchEnum(uint32_t* cursor);
const PartySearchEntry* PartyCliSearchGetParty(uint32_t searchId);
uint32_t PartyCliSearchGetOwnId();
bool PartyCliSearchHasSent(uint32_t searchId);
bool PartyCliSearchHasReceived(uint32_t searchId);
// Send 172/173 when the entry exists; 174 when there is an own advertisement.
bool PartyCliSearchRequest(uint32_t searchId);
bool PartyCliSearchCancel(uint32_t searchId);
bool PartyCliSearchSend174(uint32_t value);
