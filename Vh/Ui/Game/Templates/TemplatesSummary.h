// The template summary: the control that shows what a skill or equipment
// template holds (its name, the professions with the parts that do not fit
// the target in the warning colour, and either the eight skills with the
// attribute ranks or the PvP items with their upgrades), for a stored
// template by id (read again whenever the store reports a change) or for a
// record handed to it. It lives in the template windows and, with
// TEMPLATES_SUMMARY_STYLE_TIP, inside the template list's tooltips; with
// TEMPLATES_SUMMARY_STYLE_CODE_BUTTON it carries a button that opens the
// template-code dialog for what it shows. Beside the frames, the texts and
// skills the panes show as plain functions.
//
// Children of the summary: 0 the code button, 1 the skill pane, 2 the
// equipment pane (at most one pane: the kind shown + 1), 4 the error text
// (only while a stored template cannot be read), 5 the name label (only
// while there is a name). The skill pane: 0..7 skill images, 9 attribute
// text, 10 profession line. The equipment pane: 0 profession line, for item
// position r the item picture r + 1 and upgrade pictures r + 11, r + 21,
// r + 31.
//
// Invariants:
// - Template records come from files and codes: every count and id is
//   range-checked before it indexes anything; nothing here asserts on them.
//   A stored template id the store no longer knows shows the error text.
// - A pane's record is set only when it differs byte for byte from the one
//   it shows; the same record again rebuilds nothing.
// - The text functions' results are coded texts in scratch buffers (see
//   Engine/Text/Text.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Account/AccountTemplateCode.h"

#include <cstdint>

constexpr uint32_t TEMPLATES_SUMMARY_STYLE_CODE_BUTTON = 0x1000;
constexpr uint32_t TEMPLATES_SUMMARY_STYLE_TIP = 0x2000;
// On a pane: it lives in a tooltip (mouse-transparent, no skill tooltips).
constexpr uint32_t TEMPLATES_PANE_STYLE_IN_TIP = 0x1000;

// Messages of the summary.
enum ETemplatesSummaryMsg : uint32_t {
    TEMPLATES_SUMMARY_MSG_SET_TITLE = FRAME_MSG_EX,  // p1 coded title, or null: none
    TEMPLATES_SUMMARY_MSG_SET_NAME,                  // p1 literal name (null: none)
    TEMPLATES_SUMMARY_MSG_SET_TARGET,                // p1 agent id (0: none)
    TEMPLATES_SUMMARY_MSG_SET_EQUIP,                 // p1 const AccountTemplateDataEquip*
    TEMPLATES_SUMMARY_MSG_SET_TEMPLATE,              // p1 stored template id (0: none)
    TEMPLATES_SUMMARY_MSG_SET_SKILL,                 // p1 const AccountTemplateDataSkill*
};
// Messages of both panes.
enum ETemplatesPaneMsg : uint32_t {
    TEMPLATES_PANE_MSG_SET_TARGET = FRAME_MSG_EX,  // p1 agent id
    TEMPLATES_PANE_MSG_SET_RECORD,                 // p1 const record of the pane's kind
};

enum ETemplatesSummaryChild : uint32_t {
    TEMPLATES_SUMMARY_CHILD_CODE_BUTTON = 0,
    TEMPLATES_SUMMARY_CHILD_SKILL = 1,
    TEMPLATES_SUMMARY_CHILD_EQUIP = 2,
    TEMPLATES_SUMMARY_CHILD_ERROR = 4,
    TEMPLATES_SUMMARY_CHILD_NAME = 5,
};
constexpr uint32_t TEMPLATES_SKILL_PANE_CHILD_ATTRIBS = 9;
constexpr uint32_t TEMPLATES_SKILL_PANE_CHILD_PROFESSION = 10;
constexpr uint32_t TEMPLATES_EQUIP_PANE_CHILD_PROFESSION = 0;
constexpr uint32_t TEMPLATES_EQUIP_PANE_CHILD_ITEM = 1;  // + position
constexpr uint32_t TemplatesEquipPaneUpgradeChild(uint32_t position, uint32_t upgrade) {
    return 11 + 10 * upgrade + position;
}

constexpr uint32_t TEMPLATES_SUMMARY_TEXT_CODE_BUTTON = 59953;
constexpr uint32_t TEMPLATES_SUMMARY_NAME_COLOR = 0xffffeab8;
constexpr int32_t TEMPLATES_SUMMARY_NAME_TEXT_STYLE = 7;
constexpr float TEMPLATES_SUMMARY_TIP_SKILL_SIZE = 32;
constexpr float TEMPLATES_SUMMARY_ITEM_WIDTH = 36;
constexpr float TEMPLATES_SUMMARY_ITEM_STEP = 29.25f;
constexpr float TEMPLATES_SUMMARY_TIP_EQUIP_WIDTH = 400;

// The summary; its create parameter is unused.
uint32_t TemplatesSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t TemplatesSkillPaneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t TemplatesEquipPaneProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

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
