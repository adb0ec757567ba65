// The campaign step: child 3 "Chapter" of the character creation root,
// shown in the campaign state. One card per campaign (chapters 1, 2 and 3,
// card index = chapter - 1) in the shell's card carousel (child 0), each
// with the campaign's picture and name. Entering the step selects the
// newest campaign (chapter 3) and sets it in the creation context, which
// asks the server for a profession that fits it. Choosing a card sets its
// chapter; the confirming gesture (a double click) also notifies the
// parent 7, which moves the creation to the next state.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - A card index from the carousel names one of the three cards (asserted:
//   the carousel only reports its own cards).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CR_CHAPTER_CARDS = 3;
constexpr uint32_t CR_CHAPTER_CHILD_CARDS = 0;
constexpr uint32_t CR_CHAPTER_NOTIFY_NEXT = 7;
// The campaigns' card pictures, chapter 1 first.
constexpr uint32_t CR_CHAPTER_ART[CR_CHAPTER_CARDS] = {265612, 265613, 265614};

uint32_t CrChapterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
