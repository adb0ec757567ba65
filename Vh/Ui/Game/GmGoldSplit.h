// The gold split dialog: asks the player for an amount of gold (carried
// gold dropped into the world, gold moved to or from storage) with the gold
// entry (GmGoldEdit.h). Its owner creates it as a child (the game view's
// 117) and pushes the standard floating dialog over it; OK notifies the
// owner (7, p1 the amount) and the dialog destroys itself. It sends nothing
// to a server itself.
//
// Invariants:
// - The OK button is enabled exactly while the amount is not 0 (and after
//   the maximum button).
// - The dialog's style 0x1000 or 0x2000 bounds the entry by what storage
//   can take or give; otherwise by the carried gold. When nothing can be
//   chosen (the maximum fell below the minimum) the dialog goes away.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create parameter: two words {prompt text id, OK text id}.
struct GmGoldSplitCreate {
    uint32_t promptText;
    uint32_t okText;
};

constexpr uint32_t GOLD_SPLIT_STYLE_TO_STORAGE = 0x1000;
constexpr uint32_t GOLD_SPLIT_STYLE_FROM_STORAGE = 0x2000;
constexpr uint32_t GOLD_SPLIT_NOTIFY_DONE = 7;  // p1 the amount

enum EGoldSplitChild : uint32_t {
    GOLD_SPLIT_CHILD_PROMPT = 0,
    GOLD_SPLIT_CHILD_EDIT = 1,
    GOLD_SPLIT_CHILD_MAX = 2,
    GOLD_SPLIT_CHILD_OK = 3,
    GOLD_SPLIT_CHILD_CANCEL = 4,
};

constexpr uint32_t GOLD_SPLIT_TEXT_MAX = 963;

uint32_t GmGoldSplitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
