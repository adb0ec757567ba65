// The skill trainer page (service CHAR_TRANSACTION_LEARN_SKILL, tab 1038):
// the skills the trainer teaches in a skill list, the ones the player knows
// darkened, the price of the next skill (it grows with the skills already
// bought: statistic 14 less statistic 13) and the accept and cancel
// buttons. Learning costs that gold and one skill point; the request is a
// dialogue answer (0x0A000000 | skill). It follows the vendor frame's page
// contract (VnFrame.h) for closing and errors: its error box is child
// VN_LEARN_SKILL_CHILD_ERROR, and a failure of its service is shown even
// when no request of this page is pending.
//
// Split mode (the mission has flag 0x40000 or is of type 4): a skill with a
// counterpart in the skill table that is not itself the counterpart form
// is listed as its counterpart, and a selected counterpart form is learned
// as its counterpart.
//
// Invariants:
// - At most one request is pending (m_transactionSkillId, the skill as
//   listed); "BtnAccept" is enabled only while none is, a skill not known
//   is selected, the carried gold covers the price and a skill point is
//   left.
// - The record's skill ids are the server's: ids outside the skill table
//   get no entry (logged).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnLearnSkillChild : uint32_t {
    VN_LEARN_SKILL_CHILD_ACCEPT = 0,
    VN_LEARN_SKILL_CHILD_CANCEL = 1,
    VN_LEARN_SKILL_CHILD_ERROR = 2,
    VN_LEARN_SKILL_CHILD_LIST = 3,
    VN_LEARN_SKILL_CHILD_COST = 4,
};
constexpr uint32_t VN_LEARN_SKILL_ENTRY_MARKED = 0x4;  // the record marked the entry
constexpr uint32_t VN_LEARN_SKILL_ENTRY_KNOWN = 0x3;
constexpr uint32_t VN_LEARN_SKILL_ANSWER = 0x0A000000;  // | skill id
constexpr uint32_t VN_LEARN_SKILL_SOUND_DONE = 144759;
constexpr uint32_t VN_LEARN_SKILL_TEXT_COST = 1047;  // coded 1: the cost

// The price of the next skill for the player now: CharDataGetSkillPrice of
// the skill points spent, halved by bit 2 of the player's flags.
uint32_t VnLearnSkillGetPrice();

uint32_t VnLearnSkillPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
