// The faction page (service CHAR_TRANSACTION_GUILD_ADJUST_FACTION, tab
// 1008): a guild member hands exactly VN_GUILD_FACTION_AMOUNT faction points
// of the vendor's side (0 or 1, the service record's first own word) to the
// guild's alliance after typing the own character name in the confirmation
// panel (CVnGuildAdjustFactionConfirm, child 4). The status text (child 0)
// says why a donation is impossible or that it is possible; the headline
// shows while the player is eligible, the panel and the donate button while
// the player can donate. It follows the vendor frame's page contract
// (VnFrame.h); its error box is child VN_GUILD_FACTION_CHILD_ERROR, and the
// page stays open after a donation.
//
// Invariants:
// - The donate button is enabled only while the player can donate, the
//   typed entry equals the player name exactly (over at most
//   VN_GUILD_FACTION_NAME_CHARS characters, letter case included) and no
//   request is pending; one request at a time.
// - The side comes from the server: a side other than 0 or 1 is logged once
//   and the page shows only its close button.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

enum EVnGuildFactionChild : uint32_t {
    VN_GUILD_FACTION_CHILD_STATUS = 0,
    VN_GUILD_FACTION_CHILD_HEADLINE = 1,
    VN_GUILD_FACTION_CHILD_DONATE = 2,
    VN_GUILD_FACTION_CHILD_CLOSE = 3,
    VN_GUILD_FACTION_CHILD_CONFIRM = 4,
    VN_GUILD_FACTION_CHILD_ERROR = 5,
};
enum EVnGuildFactionConfirmChild : uint32_t {
    VN_GUILD_FACTION_CONFIRM_CHILD_INSTRUCTIONS = 0,
    VN_GUILD_FACTION_CONFIRM_CHILD_NAME = 1,
    VN_GUILD_FACTION_CONFIRM_CHILD_EDIT = 2,
};
// The confirmation panel's messages and its notifications to the page.
enum EVnGuildFactionConfirmMsg : uint32_t {
    VN_GUILD_FACTION_CONFIRM_MSG_GET_MATCH = FRAME_MSG_EX,  // p2 uint32_t*
    VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME = 87,             // p1 const char16_t* player name
};
enum EVnGuildFactionConfirmNotify : uint32_t {
    VN_GUILD_FACTION_NOTIFY_MATCH = 7,  // p1 the new match state
    VN_GUILD_FACTION_NOTIFY_ENTER = 8,
    VN_GUILD_FACTION_NOTIFY_NAME = 9,  // p2 const char16_t** the page writes its name to
};

constexpr uint32_t VN_GUILD_FACTION_AMOUNT = 5000;
constexpr uint32_t VN_GUILD_FACTION_LOW = 2500;
constexpr uint32_t VN_GUILD_FACTION_NAME_CHARS = 20;
constexpr uint32_t VN_GUILD_FACTION_SIDES = 2;
constexpr uint32_t VN_GUILD_FACTION_WIDTH = 272;

// The side table's words (VN_GUILD_FACTION_WORD_*) of side 0 or 1.
enum EVnGuildFactionWord : uint32_t {
    VN_GUILD_FACTION_WORD_STAT = 0,           // the side's points statistic
    VN_GUILD_FACTION_WORD_STAT2 = 1,          // second statistic of the side
    VN_GUILD_FACTION_WORD_OTHER_STAT = 2,     // the other side's points statistic
    VN_GUILD_FACTION_WORD_HEADLINE = 3,       // text
    VN_GUILD_FACTION_WORD_POSSIBLE = 4,       // text: the donation is possible
    VN_GUILD_FACTION_WORD_FAVOURS = 5,        // text: the player favours the other side
    VN_GUILD_FACTION_WORD_FEW = 6,            // text: fewer than 2500 points
    VN_GUILD_FACTION_WORD_ALLIANCE = 7,       // text: the alliance is on the other side
    VN_GUILD_FACTION_WORD_SHORT = 8,          // text: 2500 to 4999 points
    VN_GUILD_FACTION_WORD_NO_GUILD = 9,       // text: not in a guild
    VN_GUILD_FACTION_WORD_INSTRUCTIONS = 10,  // text: confirmation instructions
    VN_GUILD_FACTION_WORD_NAME_LINE = 11,     // text: the player and the guild
    VN_GUILD_FACTION_WORDS = 12,
};
uint32_t VnGuildAdjustFactionWord(uint32_t side, uint32_t word);  // asserts side < 2

// Eligible: in a guild, favouring no side or this one, and the alliance on
// this side. With eligibleOnly false also able: at least 5000 points.
bool VnGuildAdjustFactionCanDonate(uint32_t side, bool eligibleOnly);
// The status text's word, in the order of its reasons.
uint32_t VnGuildAdjustFactionStatusWord(uint32_t side);

uint32_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildAdjustFactionConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
