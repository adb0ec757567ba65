// What a template summary shows, as texts and skills: the profession line
// of a skill or an equipment template (the parts that do not fit the target
// in the warning colour), the attribute ranks, the skill a slot shows in the
// current mission, and the text for a stored template that cannot be read.
//
// Invariants:
// - Template records come from files and codes: every count and id is
//   range-checked before it indexes anything; nothing here asserts on them.
// - The results are coded texts in scratch buffers (see Engine/Text/Text.h).
#pragma once

#include "Vh/Account/AccountTemplateCode.h"

#include <cstdint>

constexpr uint32_t TEMPLATES_SUMMARY_STYLE_CODE_BUTTON = 0x1000;
constexpr uint32_t TEMPLATES_SUMMARY_STYLE_TIP = 0x2000;

// Texts: two professions, one attribute with its rank, the separator of the
// attribute list, no profession, and the three read errors of a stored
// template (unreadable data, a file error, anything else).
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_TWO_PROFESSIONS = 767;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_ATTRIB = 47348;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_SEPARATOR = 9;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_NONE = 3;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_ERROR_DATA = 47349;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_ERROR_FILE = 47351;
constexpr uint32_t TEMPLATES_SUMMARY_TEXT_ERROR_OTHER = 47350;

// The mission bits that make skills show their PvP versions.
constexpr uint32_t TEMPLATES_SUMMARY_MISSION_FLAG_PVP = 0x40000;
constexpr uint32_t TEMPLATES_SUMMARY_MISSION_TYPE_PVP = 4;

// The text id for a store error of a template read (ACCOUNT_TEMPLATE_ERROR_*).
uint32_t TemplatesSummaryErrorTextId(uint32_t storeError);
// coded wrapped in the warning colour.
const char16_t* TemplatesSummaryWarning(const char16_t* coded);
// The skill pane's profession line; targetAgentId 0 = no target, no warnings.
const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill* data);
// The equipment pane's profession line, judged against the target or, with
// none, the controlled character; null when the line is hidden (armour for
// any profession, or no agent to judge against).
const char16_t* TemplatesSummaryEquipmentProfessionText(uint32_t targetAgentId,
                                                        const AccountTemplateDataEquip* data);
// The attribute ranks, lowest first (equal ranks: the later entry first);
// null when the template has none.
const char16_t* TemplatesSummaryAttributeText(const AccountTemplateDataSkill* data);
// The skill a slot shows: in a PvP mission its PvP version, and in a
// sealed-deck mission the sealed form of the sealed skill.
uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpMission, bool sealedDeckMission);
// The current mission's answers for TemplatesSummaryShownSkill.
bool TemplatesSummaryIsPvpMission();
bool TemplatesSummaryIsSealedDeckMission();
