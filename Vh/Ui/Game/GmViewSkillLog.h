// The skill event log: while the player has it on (game view flag 0x4, key
// command 76), each of the character client's five skill events (game UI
// messages 0x10000023 to 0x10000027, record {agent, skill, ...}) becomes one
// chat line "<agent> canceled|executed|used|was interrupted while using|is
// warming up <skill>", broadcast as a speech line of channel 5
// (0x1000007f {5, line}).
//
// Invariants:
// - An agent the character client cannot name is shown as text 3; a skill
//   id outside the skill table shows the table's empty row's name. Nothing
//   from the record sizes memory or indexes a table unchecked.
// - Interface thread only; no state of its own.
#pragma once

#include <cstdint>

constexpr uint32_t GM_VIEW_SKILL_LOG_FIRST = 0x23;  // game UI message numbers
constexpr uint32_t GM_VIEW_SKILL_LOG_LAST = 0x27;
constexpr uint32_t GM_VIEW_SKILL_LOG_CHANNEL = 5;

// msg is the game UI message number (GM_VIEW_SKILL_LOG_FIRST..LAST); p1 the
// record. False (nothing broadcast) for another message or no record.
bool GmViewSkillEventLog(uint32_t msg, uintptr_t p1);
