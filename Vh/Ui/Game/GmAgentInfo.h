// What the agent controls (the agent doll, name label, status dots and
// upkeep tooltip) read of the agent view: one record of procedures, filled
// with the agent view's own queries, that tests replace
// (GmAgentInfoSetSources; null puts the agent view's back).
#pragma once

#include <cstdint>

constexpr uint32_t GM_AGENT_TYPE_CHARACTER = 0xdb;
constexpr uint32_t GM_AGENT_KIND_GADGET = 0x200;
constexpr uint32_t GM_AGENT_KIND_ITEM = 0x400;

struct GmAgentInfoSources {
    bool (*validate)(uint32_t agent);       // the agent has a view
    uint32_t (*type)(uint32_t agent);       // 0xdb character, kind bits otherwise
    uint32_t (*charFlags)(uint32_t agent);  // a character view's flags
    uint32_t (*comboStage)(uint32_t agent);
    void (*professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    uint32_t (*level)(uint32_t agent);
    const char16_t* (*gadgetName)(uint32_t agent);  // coded, or null
    uint32_t (*agentItem)(uint32_t agent);          // an item agent's item
    // The monster classes the agent's view shows: the figure, and the own
    // class behind another shape (IAgentView::AvAgentGetModels).
    void (*models)(uint32_t agent, uint32_t* model, uint32_t* second);
};
const GmAgentInfoSources& GmAgentInfo();
void GmAgentInfoSetSources(const GmAgentInfoSources* sources);
bool GmAgentIsCharacter(uint32_t agent);  // a valid view of type 0xdb
// A character's coded name; an agent of another kind (a gadget, an item)
// gets the unknown name, as an agent the character client does not know.
const char16_t* GmAgentGetCharName(uint32_t agent);
