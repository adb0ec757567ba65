// Observer-mode and tournament names: observe categories, battle-guide
// entries (1..24 and 100..102) and tournament ticket types.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_OBSERVE_CATEGORIES = 10;
constexpr uint32_t CONST_TICKET_TYPES = 32;

uint32_t ConstObserveGetCategoryTextId(uint32_t category);
// The empty text outside 1..24 and 100..102.
uint32_t ConstObserveGetGuideTextId(uint32_t index);
// Ticket types come from servers: an unknown one logs and gives the empty text.
uint32_t ConstTournamentGetTicketTextId(uint32_t ticketType);
