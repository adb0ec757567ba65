// The skill unlock page (service CHAR_TRANSACTION_UNLOCK_SKILL, tab 1077):
// the account unlocks skills with reward points, 1000 for an ordinary skill
// and 3000 for an elite one. A row of ten profession buttons picks whose
// skills the server lists (a dialogue answer); the skills arrive as two
// lists (unlocked, locked) and fill a skill list; the selected locked
// skill's price is shown and the unlock button asks for it (another
// dialogue answer). It follows the vendor frame's page contract
// (VnFrame.h): error box VN_UNLOCK_SKILL_CHILD_ERROR, success sound 144759.
//
// A skill with a linked variant (the table's paired skill, without the
// variant flag) is listed as that variant; unlocking a listed variant asks
// for the skill it links back to.
//
// Invariants:
// - At most one request is in flight (m_pending); the unlock button is
//   enabled only without one, with a locked skill selected whose price the
//   points pay.
// - Skill ids from the server are checked against the skill table: unknown
//   ones are skipped with one log line; the lists are bounded by their
//   counts; a profession outside the table names no list header (logged).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnUnlockSkillChild : uint32_t {
    VN_UNLOCK_SKILL_CHILD_UNLOCK = 1,
    VN_UNLOCK_SKILL_CHILD_CLOSE = 2,
    VN_UNLOCK_SKILL_CHILD_ERROR = 3,
    VN_UNLOCK_SKILL_CHILD_LIST = 4,
    VN_UNLOCK_SKILL_CHILD_POINTS = 5,
    VN_UNLOCK_SKILL_CHILD_PRICE = 6,
    VN_UNLOCK_SKILL_CHILD_HELP = 7,
    VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST = 8,  // ..17
    VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST = 17,
};
constexpr uint32_t VN_UNLOCK_SKILL_PRICE = 1000;
constexpr uint32_t VN_UNLOCK_SKILL_PRICE_ELITE = 3000;
constexpr uint32_t VN_UNLOCK_SKILL_FLAG_ELITE = 0x4;  // skill table flag
constexpr uint32_t VN_UNLOCK_SKILL_ENTRY_UNLOCKED = 5;
constexpr uint32_t VN_UNLOCK_SKILL_ANSWER = 0x10000000;  // + the skill's 16 bits
constexpr uint32_t VN_UNLOCK_SKILL_TEXT_HEADER = 58902;  // coded 10: the profession
constexpr uint32_t VN_UNLOCK_SKILL_SOUND_DONE = 144759;

// The dialogue answer that asks for a profession's skills.
constexpr uint32_t VnUnlockSkillProfessionAnswer(uint32_t profession) {
    return ((profession & 0xff) | 0x1000) << 16;
}
// The profession of a profession button's child code (asserted 8..17).
uint32_t VnUnlockSkillButtonProfession(uint32_t childCode);
// The id under which a skill is listed, and the id a listed skill is asked
// for by (both the skill itself unless the table links it).
uint32_t VnUnlockSkillListedId(uint32_t skill);
uint32_t VnUnlockSkillRequestedId(uint32_t skill);

uint32_t VnUnlockSkillProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
