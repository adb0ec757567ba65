// The rules every build-template window shares: whether a skill or an
// equipment template fits a character or hero here, the texts that say why
// not, applying a template through the character and item requests,
// capturing an agent's build as a skill template, and the name of a template
// kind. Free functions without state over the character, item and mission
// clients.
//
// Invariants:
// - The checks report through their answer and flags only; nothing is logged.
// - Every apply runs its check first: a template that does not fit sends
//   nothing and writes the explanation to the chat's system channel, so a
//   window that evaluated the check on an older state cannot apply a wrong
//   build.
// - A skill template captured from an agent holds at most the attribute
//   entries a record has: further ranked attributes (the server's data) are
//   dropped with one log line.
#pragma once

#include "Vh/Account/AccountTemplateCode.h"

#include <cstdint>

constexpr uint32_t TEMPLATES_CAN_APPLY_ERROR_LOCATION = 0x01;  // observer, or not an outpost
constexpr uint32_t TEMPLATES_CAN_APPLY_ERROR_SECONDARY =
    0x02;  // secondary not open to the character
constexpr uint32_t TEMPLATES_CAN_APPLY_ERROR_PROFESSION = 0x10;  // another primary profession

constexpr uint32_t TEMPLATES_STORE_LOCAL = 0;
constexpr uint32_t TEMPLATES_TYPE_SKILL = 0;
constexpr uint32_t TEMPLATES_TYPE_EQUIPMENT = 1;

// Texts: a profession mismatch (template's, target's profession, target's
// name), a secondary profession the character may not take, the kinds, and
// the text shown when templates cannot be applied here.
constexpr uint32_t TEMPLATES_TEXT_PROFESSION = 47356;
constexpr uint32_t TEMPLATES_TEXT_SECONDARY = 47352;
constexpr uint32_t TEMPLATES_TEXT_TYPE_SKILL = 54246;
constexpr uint32_t TEMPLATES_TEXT_TYPE_EQUIPMENT = 54245;
constexpr uint32_t TEMPLATES_TEXT_LOCATION = 3;

// The skill stored for the sealed-deck form of a skill.
constexpr uint32_t TEMPLATES_SKILL_SEALED = 3068;
constexpr uint32_t TEMPLATES_SKILL_SEALED_BASE = 411;

// targetAgentId not 0; flags may be null.
bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill* templateData,
                             uint32_t* canApplyErrorFlags);
// Both out parameters may be null; templateProfession receives the
// profession the template's armour demands (CHAR_PROFESSIONS when none).
bool TemplatesEquipmentCanApply(uint32_t targetAgentId,
                                const AccountTemplateDataEquip* templateData,
                                uint32_t* canApplyErrorFlags, uint32_t* templateProfession);
// Secondary profession (when used), attributes, skill bar, in that order.
void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill* templateData);
// One PvP item request per fitting template item of the target's inventory.
void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip* templateData);
// The coded explanation of failed flags with 0x10 or 0x02 (asserted), and
// professions below CHAR_PROFESSIONS (asserted).
const char16_t* TemplatesGetApplyErrorText(uint32_t targetAgentId, uint32_t canApplyErrorFlags,
                                           uint32_t templatePrimaryProfession,
                                           uint32_t templateSecondaryProfession);
// The coded name of a template kind of the local store (others assert).
const char16_t* TemplatesGetTypeName(uint32_t store, uint32_t templateType);
// The ordinary version of a skill: the counterpart of a PvP version, the
// sealed skill's base for its sealed form; any other id unchanged.
uint32_t TemplatesOrdinarySkill(uint32_t skill);
// Whether the codec can write the record: a captured build holds the
// server's values, which may lie outside what a code holds (the encoder
// asserts on those).
bool TemplatesSkillDataIsEncodable(const AccountTemplateDataSkill& data);
// The agent's professions, ranked attributes and skill bar, normalised.
void TemplatesSkillDataFromAgent(uint32_t agentId, AccountTemplateDataSkill* templateData);
