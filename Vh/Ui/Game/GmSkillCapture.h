// The skill capture dialog (floating dialog 44, DlgSkillCaptureProc in
// GmDialogs.h): the server offers the skills of defeated bosses; the dialog
// names the bosses, lists the skills with those the character already has
// marked, and answers the server once: the chosen skill (game message 91)
// or the cancellation (90, also when its close box closes it). Its create
// parameter is the character client's CharUiLists record of the offer:
// list 0 the bosses, list 1 the skills.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EGmSkillCaptureChild : uint32_t {
    GM_SKILL_CAPTURE_CHILD_CAPTURE = 0,
    GM_SKILL_CAPTURE_CHILD_CANCEL = 1,
    GM_SKILL_CAPTURE_CHILD_BOSSES = 2,
    GM_SKILL_CAPTURE_CHILD_SKILLS = 3,
    GM_SKILL_CAPTURE_CHILD_INTRO = 4,
    GM_SKILL_CAPTURE_CHILD_STATE = 5,  // what the offer holds for the character
};

constexpr uint32_t GM_SKILL_CAPTURE_TEXT_INTRO = 861;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_CAPTURE = 863;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_CANCEL = 864;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_CHOOSE = 865;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_ALL_KNOWN = 866;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_NONE = 867;
// The skill list's heading: the character's professions (two, or one).
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_TWO_PROFESSIONS = 868;
constexpr uint32_t GM_SKILL_CAPTURE_TEXT_ONE_PROFESSION = 869;
// A listed skill the character has.
constexpr uint32_t GM_SKILL_CAPTURE_ENTRY_KNOWN = 3;

// The state text of an offer of `offered` skills of which `known` are the
// character's.
uint32_t GmSkillCaptureStateText(uint32_t offered, uint32_t known);
