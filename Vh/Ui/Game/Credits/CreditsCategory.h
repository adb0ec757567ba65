// One block of the credits: a heading, a sub-heading, description lines
// and names in two columns, made from one credits table row (the create
// parameter, a const ConstCredit*). Texts are coded text ids (100298 none);
// the decoded description and names are split at ";" into one text control
// per line.
//
// Invariants:
// - Description lines take codes 2, 3, ... and name lines 0x1000003, ...;
//   lines are contiguous from their first code, and a new decode (a
//   language change) reuses the existing lines and destroys the surplus.
// - Without a description a single names line takes code 2 and spans the
//   width; otherwise names alternate between the left column (odd codes,
//   against the middle) and the right one (even codes).
// - A row of only 100298 texts has no children and takes no space.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CREDITS_TEXT_NONE = 100298;
constexpr uint32_t CREDITS_CHILD_HEADING = 0;
constexpr uint32_t CREDITS_CHILD_SUBHEADING = 1;
constexpr uint32_t CREDITS_CHILD_LINES = 2;  // description lines from here
constexpr uint32_t CREDITS_CHILD_LINES_END = 0x1000002;
constexpr uint32_t CREDITS_CHILD_NAMES = 0x1000003;  // name lines from here
constexpr uint32_t CREDITS_CHILD_NAMES_END = 0x11000003;

uint32_t CreditsCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
