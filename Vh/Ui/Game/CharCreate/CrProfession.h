// The profession step: child 8 "Profession" of the character creation
// root, shown in the profession state. One card per profession open in the
// context's campaign (professions 1-6 in every campaign, 7 and 8 in
// chapter 2, 9 and 10 in chapter 3, in profession order) in the shell's
// card carousel (child 0), the chosen profession's description (child 1)
// and its name (child 2 "Name", shown only in the text languages that want
// it), both in the tooltip frame's look.
//
// Choosing a card asks the creation context for that profession; the name
// and the description follow the context's profession, which changes only
// when the server's answer arrives (CR_MSG_PROFESSION_CHANGED), never on the
// click itself. The confirming gesture also notifies the parent 7 (next
// state). A chapter change rebuilds the cards, a sex change rebuilds them
// and the texts (they are gendered); after a rebuild the first card is
// selected, whatever the context's profession.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - m_cards holds the profession of each card, in card order; a card index
//   from the carousel is below its count (asserted).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CR_PROFESSION_CHILD_CARDS = 0;
constexpr uint32_t CR_PROFESSION_CHILD_DESC = 1;
constexpr uint32_t CR_PROFESSION_CHILD_NAME = 2;
constexpr uint32_t CR_PROFESSION_NOTIFY_NEXT = 7;
constexpr float CR_PROFESSION_DESC_Y = 68;
// The card picture of profession p (1..10) is CR_PROFESSION_ART_BASE + p.
constexpr uint32_t CR_PROFESSION_ART_BASE = 265620;
// The description text of each profession, 1..10.
extern const uint32_t CR_PROFESSION_DESC_TEXTS[10];

uint32_t CrProfessionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
