// The marketplace removal confirmation: a small standard dialog that asks
// the player to confirm taking an item off the marketplace, with a text
// that names the item and explains the removal by its reason. It does not
// act: it tells its parent the answer (MARP_CONFIRM_REMOVAL_NOTIFY_*, p1 the
// target item) together with the context the caller stored in it, and the
// buttons destroy it. A close request (the close box, Escape) answers
// "cancelled" and leaves the dialog to its parent.
//
// Invariants:
// - The create record comes from our own windows: a target item of 0, a
//   reason of MARKETPLACE_CONFIRM_REMOVAL_REASONS or more and reason 1
//   (which has no text) are their contract (asserted).
// - The context words exist only once stored; reading one before is the
//   caller's fault (asserted). The dialog owns and frees them.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t MARKETPLACE_CONFIRM_REMOVAL_REASONS = 10;
constexpr uint32_t MARP_CONFIRM_REMOVAL_STYLES = 0x30;
constexpr uint32_t MARP_CONFIRM_REMOVAL_ITEM_TEXT_FLAGS = 247;

enum MarpConfirmRemovalChild : uint32_t {
    MARP_CONFIRM_REMOVAL_CHILD_CONFIRM = 0,
    MARP_CONFIRM_REMOVAL_CHILD_CANCEL = 1,
    MARP_CONFIRM_REMOVAL_CHILD_TEXT = 2,
};
enum MarpConfirmRemovalMsg : uint32_t {
    MARP_CONFIRM_REMOVAL_MSG_GET_ITEM = FRAME_MSG_EX,  // 86: p2 uint32_t* target item
    MARP_CONFIRM_REMOVAL_MSG_GET_AGENT,                // 87: p2 uint32_t*
    MARP_CONFIRM_REMOVAL_MSG_GET_SLOT,                 // 88: p2 uint32_t[2]
    MARP_CONFIRM_REMOVAL_MSG_SET_AGENT,                // 89: p1 the agent
    MARP_CONFIRM_REMOVAL_MSG_SET_SLOT,                 // 90: p1 const uint32_t[2]
};
constexpr uint32_t MARP_CONFIRM_REMOVAL_NOTIFY_CONFIRMED = 7;
constexpr uint32_t MARP_CONFIRM_REMOVAL_NOTIFY_CANCELLED = 8;

struct MarpConfirmRemovalCreate {
    uint32_t targetItemId;   // not 0
    uint32_t displayItemId;  // the item the text names; 0 the target
    uint32_t removalReason;  // below MARKETPLACE_CONFIRM_REMOVAL_REASONS, not 1
};

// The text of a reason (0 for reason 1, which has none).
uint32_t MarpConfirmRemovalTextId(uint32_t reason);

// Create parameter: a const MarpConfirmRemovalCreate*. The standard dialog
// goes over it after creation (MarpConfirmRemovalOpen does both).
uint32_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Creates the dialog under the parent with the standard dialog (its close
// box) pushed over it; 0 when a handler destroyed it at once.
FrameId MarpConfirmRemovalOpen(FrameId parent, uint32_t childCode,
                               const MarpConfirmRemovalCreate& record);
