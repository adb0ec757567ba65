// The reward points line of the unlock pages.
//
// VnRewardPointsProc: a one-line text in one of two roles, chosen by style.
// With VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL it shows the reward points
// the player has (character statistic 11) and follows their changes;
// otherwise it shows the price of the page's selected unlock and answers
// whether the points pay for it. With VN_REWARD_POINTS_STYLE_COLOR the text
// turns red when there are no points or the price cannot be paid.
//
// Invariants: the unlock type is 0..3 or VN_REWARD_POINTS_NO_PRICE (4, no
// price; the initial type); the price messages belong to the price role
// (the pages are their only callers, so another role asserts).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t VN_REWARD_POINTS_STYLE_COLOR = 0x1000;
constexpr uint32_t VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL = 0x2000;
// p2 bool*: whether the points pay the price.
constexpr uint32_t VN_REWARD_POINTS_MSG_CAN_AFFORD = FRAME_MSG_EX;           // 86
constexpr uint32_t VN_REWARD_POINTS_MSG_SET_PRICE = FRAME_MSG_EX + 1;        // 87: p1 price
constexpr uint32_t VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE = FRAME_MSG_EX + 2;  // 88: p1 type
constexpr uint32_t VN_REWARD_POINTS_CHILD_TEXT = 0;
constexpr uint32_t VN_REWARD_POINTS_NO_PRICE = 4;
constexpr uint32_t VN_REWARD_POINTS_STAT = 11;
constexpr uint32_t VN_REWARD_POINTS_TEXT_POINTS = 1070;  // numeric parameter 1
constexpr uint32_t VN_REWARD_POINTS_TEXT_NO_PRICE = 3;
constexpr uint32_t VN_REWARD_POINTS_TEXT_PRICE_HIGH = 1081;  // unlock types 2, 3
constexpr uint32_t VN_REWARD_POINTS_TEXT_PRICE = 1075;       // unlock types 0, 1
constexpr uint32_t VN_REWARD_POINTS_COLOR = 0xFFFFEAB8;
constexpr uint32_t VN_REWARD_POINTS_COLOR_SHORT = 0xFFFC423B;

uint32_t VnRewardPointsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
