// The character type choice: the first step of character creation, the
// pre-game screen's child 2 (style 128). Two cards in a card carousel ask
// whether the new character is a role-playing character (card 0) or a PvP
// character (card 1); a card whose chapters the account has not unlocked is
// grey, and resting the pointer on it explains why. Back notifies the
// parent 7; Next (or a double click on an enabled card) notifies 8 with the
// chosen card (-1 when none is selected).
//
// Invariants:
// - A card is enabled exactly when its chapter mask (the mission client's
//   PvM mask for card 0, PvP mask for card 1) is non-zero, read at creation.
// - The restriction hints (children 5 and 6) are made on demand and only
//   for a disabled card.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CHAR_TYPE_CHILD_TITLE = 1;
constexpr uint32_t CHAR_TYPE_CHILD_CARDS = 2;
constexpr uint32_t CHAR_TYPE_CHILD_BACK = 3;
constexpr uint32_t CHAR_TYPE_CHILD_NEXT = 4;
constexpr uint32_t CHAR_TYPE_CHILD_PVM_RESTRICT = 5;
constexpr uint32_t CHAR_TYPE_CHILD_PVP_RESTRICT = 6;

constexpr uint32_t CHAR_TYPE_NOTIFY_BACK = 7;
constexpr uint32_t CHAR_TYPE_NOTIFY_NEXT = 8;  // p1 the card: 0 role-playing, 1 PvP, -1 none

constexpr uint32_t CHAR_TYPE_CARD_PVM = 0;
constexpr uint32_t CHAR_TYPE_CARD_PVP = 1;
// Card art, the press sound.
constexpr uint32_t CHAR_TYPE_ART_PVM = 164471;
constexpr uint32_t CHAR_TYPE_ART_PVP = 164473;
constexpr uint32_t CHAR_TYPE_PRESS_SOUND = 175328;

uint32_t CharTypeChoiceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
