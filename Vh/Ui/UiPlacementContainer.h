// The placement container: a frame that holds item frames and places each
// inside its own area by its anchor flags (UI_ANCHOR_* of UiApi.h), so that
// a group of popups or panels hugs the screen edge the container sits on.
// The frame queue (UiFrameQueue.h) is built on it.
//
// The anchor follows the container: each placement (FRAME_MSG_PLACED)
// recomputes it from the container's offset, size and parent
// (UiCalcPlacementAnchor) and lays the items out again when it changed. An
// item sits at the left with UI_ANCHOR_LEFT, else at the right with
// UI_ANCHOR_RIGHT, else centred; at the top with UI_ANCHOR_TOP, else at the
// bottom with UI_ANCHOR_BOTTOM, else centred; at its own size for the
// container's.
//
// Invariants:
// - The container takes no mouse input; its items are ordinary children
//   (style | FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT).
// - Removing or asking for an item that is not there is the caller's fault
//   (asserted): item codes are the windows' own.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The record of an item to add (message UI_PLACEMENT_MSG_ADD_ITEM, p1; p2
// FrameId* receives the item, may be 0).
struct UiPlacementItem {
    uint32_t style;
    uint32_t childCode;
    FrameProcFn frameProc;
    uintptr_t createParam;
};

constexpr uint32_t UI_PLACEMENT_MSG_ADD_ITEM = FRAME_MSG_EX;         // p1 UiPlacementItem*
constexpr uint32_t UI_PLACEMENT_MSG_REMOVE_ITEM = FRAME_MSG_EX + 1;  // p1 child code
constexpr uint32_t UI_PLACEMENT_MSG_GET_ITEM = FRAME_MSG_EX + 2;     // p1 child code, p2 FrameId*
// What an item is made with besides its own style.
constexpr uint32_t UI_PLACEMENT_ITEM_STYLES =
    FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;

uint32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The new item's frame id (0 when its procedure refused to be made).
FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, uint32_t childCode,
                                    FrameProcFn frameProc, uintptr_t createParam);
FrameId UiPlacementContainerGetItem(FrameId container, uint32_t childCode);
