// The guild windows' UI context: what outlives a guild window until the game
// UI context is reset — the page last selected and the categories shown
// closed. Created, reset and destroyed with the game UI context.
#pragma once

#include <cstdint>

struct GuildUiContext {
    uint32_t m_lastPage = 0;                     // 0..3
    uint32_t m_collapsedAllianceCategories = 0;  // bit per alliance category state
    uint32_t m_collapsedMemberCategories = 0;    // bit per member category
};

void GuildUiContextCreate();  // asserts when one exists
void GuildUiContextDestroy();
void GuildUiContextReset();           // all zero again
GuildUiContext* GuildUiContextGet();  // asserts when none exists
