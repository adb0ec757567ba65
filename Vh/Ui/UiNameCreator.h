// The name creator: the control in which a player types a new character
// name, guild name or guild tag. It offers the name modes (naming schemes)
// of the account's territory in a drop list (hidden with one mode), an edit
// field, a result line, a hint for the chosen mode and one rule line per
// naming rule of the mode, each with a check mark that turns on as the rule
// is met. Every change re-validates the name with the shared name rules
// (Net/GameLib/NameRules.h) and marks the refused characters in the edit.
//
// Create parameter: the creator type (UI_NAME_CREATOR_...). Its owner reads
// the name and its validity through the control messages below and hears
// of every change through notification 7.
//
// Invariants:
// - The modes offered are the territory's list filtered to the modes the
//   rules know (below NAME_MODES); an unknown mode is left out with one log
//   line, and a territory with none left offers the English mode.
// - A rule line exists for a check once the check was shown; the lines of
//   checks the mode does not use are hidden, never destroyed.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_NAME_CREATOR_CHARACTER = 0;
constexpr uint32_t UI_NAME_CREATOR_GUILD = 1;
constexpr uint32_t UI_NAME_CREATOR_TAG = 2;
constexpr uint32_t NAME_CREATOR_TYPES = 3;

// Rule checks (rule line i + 5 shows check i).
constexpr uint32_t RULE_CHECKS = 6;

// Children.
constexpr uint32_t UI_NAME_CREATOR_CHILD_MODES = 0;
constexpr uint32_t UI_NAME_CREATOR_CHILD_EDIT = 1;
constexpr uint32_t UI_NAME_CREATOR_CHILD_HINT = 2;
constexpr uint32_t UI_NAME_CREATOR_CHILD_LABEL = 3;
constexpr uint32_t UI_NAME_CREATOR_CHILD_RESULT = 4;
constexpr uint32_t UI_NAME_CREATOR_CHILD_RULES_FIRST = 5;
constexpr uint32_t CHILD_RULES_CHECK_TERM = UI_NAME_CREATOR_CHILD_RULES_FIRST + RULE_CHECKS;

// Control messages.
constexpr uint32_t UI_NAME_CREATOR_MSG_GET_NAME = 86;    // p1 units with terminator, p2 char16_t*
constexpr uint32_t UI_NAME_CREATOR_MSG_GET_LENGTH = 87;  // p2 uint32_t*
constexpr uint32_t UI_NAME_CREATOR_MSG_IS_VALID = 88;    // p2 uint32_t* (1 valid)
constexpr uint32_t UI_NAME_CREATOR_MSG_DROP_FOCUS = 89;  // the edit gives up the key focus
constexpr uint32_t UI_NAME_CREATOR_NOTIFY_CHANGED = 7;

// Rule line children and messages.
constexpr uint32_t UI_NAME_RULE_CHILD_IMAGE = 0;
constexpr uint32_t UI_NAME_RULE_CHILD_TEXT = 1;
constexpr uint32_t UI_NAME_RULE_MSG_SET_MODE = 86;       // p1 name mode (NAME_MODES: none)
constexpr uint32_t UI_NAME_RULE_MSG_SET_SATISFIED = 87;  // p1 flag
// The check image list's images.
constexpr uint32_t UI_NAME_RULE_IMAGE_MET = 1;
constexpr uint32_t UI_NAME_RULE_IMAGE_UNMET = 3;

constexpr unsigned UI_NAME_CREATOR_TEXT_CHARS = 32;  // read from the edit, without terminator

uint32_t UiNameCreatorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The name modes the creator type offers in a territory, known modes only
// (at most NAME_MODES); returns the count.
uint32_t UiNameCreatorGetModes(uint32_t creatorType, uint32_t territory, unsigned* modes);
// The length limits the creator type has in a mode.
void UiNameCreatorGetLimits(uint32_t creatorType, unsigned nameMode, unsigned* cchMin,
                            unsigned* cchMax);
// The rule flags the creator type checks in a mode.
uint32_t UiNameCreatorGetRules(uint32_t creatorType, unsigned nameMode);
// The rule check of the first table entry that intersects flags, with the
// entry's bits in *consumed; RULE_CHECKS when none does.
uint32_t UiNameCreatorRuleCheck(uint32_t flags, uint32_t* consumed);
// The text id of a rule line (check, mode, satisfied); NAME_MODES as the
// mode gives the line of no mode.
uint32_t UiNameCreatorRuleText(uint32_t creatorType, uint32_t ruleCheck, unsigned nameMode,
                               bool satisfied);
