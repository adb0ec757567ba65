// The skill stat: one cost or time of a skill as a number with a small icon
// to its right, and a tooltip naming the stat. Skill cards, skill list rows
// and the skill tooltip make one per stat a skill has.
//
// Create record: GmCtlSkStatCreate {skill id, stat type}. Children: 0 the
// icon (an image of the class image list, 16 x 16 cells of art 9131), 1 the
// value text (text style 1). The value text of a type is
// GmCtlSkStatValueText; the tooltip is the type's text with the value text
// as parameter 10.
//
// Invariants:
// - The class image list exists from the procedure's initialisation to its
//   shutdown; each stat frame holds one instance record.
// - A stat type of GM_CTL_SKILL_STAT_TYPES or more, a missing create record
//   and a second create are our callers' contract (assertions). A skill id
//   from the server that is not a skill reads the table's unused row.
// - The skill table has no upkeep-value column: type 9 shows 0.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;
constexpr uint32_t GM_CTL_SK_STAT_ART = 9131;

enum EGmCtlSkStatType : uint32_t {
    GM_CTL_SK_STAT_ADRENALINE = 1,
    GM_CTL_SK_STAT_ENERGY = 3,
    GM_CTL_SK_STAT_SACRIFICE = 4,
    GM_CTL_SK_STAT_ACTIVATION = 5,
    GM_CTL_SK_STAT_RECHARGE = 6,
    GM_CTL_SK_STAT_ENERGY_UPKEEP = 7,
    GM_CTL_SK_STAT_UPKEEP_VALUE = 9,
};

struct GmCtlSkStatCreate {
    uint32_t skill;
    uint32_t statType;  // < GM_CTL_SKILL_STAT_TYPES
};

// Child codes.
constexpr uint32_t GM_CTL_SK_STAT_CHILD_ICON = 0;
constexpr uint32_t GM_CTL_SK_STAT_CHILD_TEXT = 1;

uint32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// A type's icon in the class image list and its tooltip text id.
uint32_t GmCtlSkStatIcon(uint32_t statType);
uint32_t GmCtlSkStatTipTextId(uint32_t statType);
// The coded value text of a skill row's stat, written into *buffer.
const char16_t* GmCtlSkStatValueText(const ConstSkill& row, uint32_t statType, TextBuffer* buffer);
// The coded tooltip text of a skill's stat, written into *buffer.
const char16_t* GmCtlSkStatTipText(uint32_t skill, uint32_t statType, TextBuffer* buffer);
