// Observer-mode and tournament names: observe categories, battle-guide
// entries (1..24 and 100..102) and tournament ticket types.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_OBSERVE_CATEGORIES = 10;
constexpr uint32_t CONST_TICKET_TYPES = 32;

// An entry of an observer game list: its kind (0..4) and two counts.
struct ConstObserveEntry {
    uint32_t kind;
    uint32_t counts[2];
};

uint32_t ConstObserveGetCategoryTextId(uint32_t category);
// The coded text of an observer list entry, with its counts as numeric
// parameters 1 and 2.
const char16_t* ConstObserveFormatEntry(const ConstObserveEntry& entry);
// The empty text outside 1..24 and 100..102.
uint32_t ConstObserveGetGuideTextId(uint32_t index);
// Ticket types come from servers: an unknown one logs and gives the empty text.
uint32_t ConstTournamentGetTicketTextId(uint32_t ticketType);
