// The concise skill text offer: a one-time dialog (game frame child 7,
// created on entering the game while preference flag
// ACT_OFFER_PREF_FLAG_PENDING is set) that shows one skill's description in
// its full and in its concise wording and lets the player choose which
// wording skill descriptions use. The first button chooses the concise
// wording (preference flag ACT_OFFER_PREF_FLAG_CONCISE 1, notify 7), the
// second the full one (0, notify 8); either clears the pending flag and
// the dialog destroys itself.
//
// The skill descriptions come with the game windows' skill texts; until
// then the example shows the skill's name in their place.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t ACT_OFFER_PREF_FLAG_PENDING = 37;
constexpr uint32_t ACT_OFFER_PREF_FLAG_CONCISE = 50;
constexpr uint32_t ACT_OFFER_SKILL = 345;
constexpr uint32_t ACT_OFFER_NOTIFY_CONCISE = 7;
constexpr uint32_t ACT_OFFER_NOTIFY_FULL = 8;

constexpr uint32_t ACT_OFFER_CHILD_BTN_CONCISE = 0;
constexpr uint32_t ACT_OFFER_CHILD_BTN_FULL = 1;
constexpr uint32_t ACT_OFFER_CHILD_INTRO = 2;
constexpr uint32_t ACT_OFFER_CHILD_CONCISE = 3;
constexpr uint32_t ACT_OFFER_CHILD_FULL = 4;

uint32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
