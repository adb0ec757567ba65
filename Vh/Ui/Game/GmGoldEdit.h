// The gold entry: an amount of money typed or stepped as two numbers,
// platinum and gold (1 platinum = 1000 gold), kept between a minimum and a
// maximum. The maximum can follow the player's money: what storage can
// still take, what it can give, or what the player carries. Trade offers,
// storage transfers and gold drops use it. Children are placed by the form
// "GmGoldEdit".
//
// Invariants:
// - minimum <= value <= maximum whenever maximum >= minimum (the value is
//   clamped to the maximum first, then raised to the minimum).
// - Sums are taken in 64 bits: an amount typed or stepped past 32 bits never
//   wraps (an upward step that passes 4,294,967,295 gives the maximum; a
//   typed amount above the maximum is refused and the edits show the value
//   again); a downward step below 0 does nothing.
// - Each edit's user word is the number it shows.
// - Notifications to the parent: 7 value changed (p1 value), 8 maximum
//   changed (p1 maximum), 9 the maximum fell below the minimum. The control
//   messages change the value silently.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Where the maximum comes from.
constexpr uint32_t GOLD_EDIT_STYLE_TO_STORAGE = 0x1000;    // what storage can still take
constexpr uint32_t GOLD_EDIT_STYLE_FROM_STORAGE = 0x2000;  // what storage can give
constexpr uint32_t GOLD_EDIT_STYLE_CARRIED = 0x4000;       // the carried gold
constexpr uint32_t GOLD_EDIT_STYLES_FOLLOW = 0x7000;

// The player's limits.
constexpr uint32_t GOLD_EDIT_CARRIED_LIMIT = 100000;
constexpr uint32_t GOLD_EDIT_STORAGE_LIMIT = 1000000;

enum EGoldEditMsg : uint32_t {
    GOLD_EDIT_MSG_LISTEN = 86,      // p1 flag: follow the gold messages
    GOLD_EDIT_MSG_GET_VALUE = 87,   // p2 uint32_t*
    GOLD_EDIT_MSG_GET_MAX = 88,     // p2 uint32_t*
    GOLD_EDIT_MSG_SET_VALUE = 89,   // p1 value
    GOLD_EDIT_MSG_SET_TO_MAX = 90,  // value = the larger of maximum and minimum
    GOLD_EDIT_MSG_SET_MAX = 91,     // p1 maximum
    GOLD_EDIT_MSG_SET_MIN = 92,     // p1 minimum
};

constexpr uint32_t GOLD_EDIT_NOTIFY_VALUE = 7;
constexpr uint32_t GOLD_EDIT_NOTIFY_MAX = 8;
constexpr uint32_t GOLD_EDIT_NOTIFY_MAX_BELOW_MIN = 9;

enum EGoldEditChild : uint32_t {
    GOLD_EDIT_CHILD_EDIT_GOLD = 0,
    GOLD_EDIT_CHILD_EDIT_PLATINUM = 1,
    GOLD_EDIT_CHILD_ICON_GOLD = 2,
    GOLD_EDIT_CHILD_ICON_PLATINUM = 3,
    GOLD_EDIT_CHILD_SPIN_GOLD = 4,
    GOLD_EDIT_CHILD_SPIN_PLATINUM = 5,
};

uint32_t GmGoldEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The maximum a follow style gives for the carried and stored gold (0
// without one).
uint32_t GmGoldEditStyleMax(uint32_t styles, uint32_t carried, uint32_t storage);
// A decimal number's value up to its first non-digit, saturating at 10^18.
uint64_t GmGoldEditParse(const char16_t* text);
