// The skill place dialog (floating dialog 45, DlgSkillPlaceProc in
// GmDialogs.h): shown when the character receives a skill, it shows the new
// skill and the eight slots of the skill bar; the player picks the slot to
// replace and equips it there, or declines. The answer goes to the server
// once: the slot (0..7) from Equip, or -1 when the dialog is closed any
// other way. Its create parameter is the character client's
// CharUiSkillShown record.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EGmSkillPlaceChild : uint32_t {
    GM_SKILL_PLACE_CHILD_TITLE = 0,
    GM_SKILL_PLACE_CHILD_LEARNED = 1,
    GM_SKILL_PLACE_CHILD_INFO = 2,
    GM_SKILL_PLACE_CHILD_NO_ROOM = 3,
    GM_SKILL_PLACE_CHILD_LATER = 4,  // only for an owned skill
    GM_SKILL_PLACE_CHILD_EQUIP = 5,
    GM_SKILL_PLACE_CHILD_CANCEL = 6,
    GM_SKILL_PLACE_CHILD_BORDER = 7,
    GM_SKILL_PLACE_CHILD_NEW_SKILL = 8,  // above the picked slot
    GM_SKILL_PLACE_CHILD_SLOT = 9,       // + hot key 0..7
};
constexpr uint32_t GM_SKILL_PLACE_SLOTS = 8;
constexpr uint32_t GM_SKILL_PLACE_NONE = ~0u;  // the answer of a declined place

constexpr uint32_t GM_SKILL_PLACE_TEXT_TITLE = 870;
// Texts by the owned flag: {owned, not owned}.
constexpr uint32_t GM_SKILL_PLACE_TEXT_LEARNED[2] = {871, 56176};
constexpr uint32_t GM_SKILL_PLACE_TEXT_NO_ROOM[2] = {872, 56177};
constexpr uint32_t GM_SKILL_PLACE_TEXT_LATER = 873;
constexpr uint32_t GM_SKILL_PLACE_TEXT_EQUIP[2] = {874, 56175};
constexpr uint32_t GM_SKILL_PLACE_TEXT_CANCEL[2] = {875, 24};

// A slot of the dialog over the skill image: the skill tooltip for its
// skill, raised while the pointer is on it.
uint32_t GmSkPlaceIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
