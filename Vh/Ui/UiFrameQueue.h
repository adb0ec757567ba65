// The frame queue: a placement container (UiPlacementContainer.h) whose
// items wait hidden and are shown one at a time. Several frame queues may
// share one queue, so that across all of them only one item is active: the
// first waiting item of the highest-priority container, and among
// containers of equal priority the item enqueued first. Every change of the
// active item is broadcast as UI_MSG_FRAME_QUEUE_ACTIVE (p1 1: an item
// became active, 0: one was hidden).
//
// Items: an item's user word (FrameSetUserData) holds its sequence number
// while it waits or is active, UI_FRAME_QUEUE_NOT_QUEUED otherwise (an item
// that sets it while it is made opts out of the queue). The active item is
// sent UI_FRAME_QUEUE_ITEM_ACTIVATED when it is shown,
// UI_FRAME_QUEUE_ITEM_ASK_HIDE when it is dismissed (p1 uint32_t*, preset to
// 1: clear it to stay shown) and UI_FRAME_QUEUE_ITEM_WAITING when another
// item of its container is enqueued. Items tell their container about
// themselves with the notifications UI_FRAME_QUEUE_NOTIFY_*.
//
// Invariants:
// - The shared queue and each private queue (UiFrameQueueCreate's
//   ownQueue) hold their containers sorted by priority, highest first; a
//   private queue goes with its container.
// - The active item is 0 or a shown item of one of the queue's containers.
// - Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t UI_MSG_FRAME_QUEUE_ACTIVE = FRAME_MSG_GAME + 0x9c;  // p1 1 shown, 0 hidden
constexpr uint32_t UI_FRAME_QUEUE_NOT_QUEUED = 0xffffffff;

// Create parameter of UiFrameQueueProc (a pointer to it).
struct UiFrameQueueCreate {
    uint32_t priority;
    uint32_t ownQueue;
};
// With this style a container goes once its last item is destroyed.
constexpr uint32_t UI_FRAME_QUEUE_STYLE_TRANSIENT = 0x1000;

// Messages to the queue.
constexpr uint32_t UI_FRAME_QUEUE_MSG_DESTROY_ALL = FRAME_MSG_EX + 3;
constexpr uint32_t UI_FRAME_QUEUE_MSG_DISMISS = FRAME_MSG_EX + 4;  // p1 child code
// p1 UiPlacementItem*, p2 FrameId* (may be 0).
constexpr uint32_t UI_FRAME_QUEUE_MSG_ENQUEUE = FRAME_MSG_EX + 5;
constexpr uint32_t UI_FRAME_QUEUE_MSG_GET_ITEM = FRAME_MSG_EX + 7;  // p1 child code, p2 FrameId*
// Messages to an item.
constexpr uint32_t UI_FRAME_QUEUE_ITEM_ACTIVATED = FRAME_MSG_EX;
constexpr uint32_t UI_FRAME_QUEUE_ITEM_ASK_HIDE = FRAME_MSG_EX + 1;  // p1 uint32_t* hide
constexpr uint32_t UI_FRAME_QUEUE_ITEM_WAITING = FRAME_MSG_EX + 2;
// Notifications of an item to its queue (FRAME_NOTIFY_DESTROY as well).
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_DONE = FRAME_NOTIFY_EX;
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_STEP_BACK = FRAME_NOTIFY_EX + 1;  // stays shown
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_HIDE = FRAME_NOTIFY_EX + 2;
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE = FRAME_NOTIFY_EX + 3;         // p2 uint32_t*
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_IS_OTHER_WAITING = FRAME_NOTIFY_EX + 4;  // p2 uint32_t*
constexpr uint32_t UI_FRAME_QUEUE_NOTIFY_REQUEUE = FRAME_NOTIFY_EX + 5;

uint32_t UiFrameQueueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Enqueues an item (UI_FRAME_QUEUE_MSG_ENQUEUE); its frame id.
FrameId UiFrameQueueEnqueue(FrameId queue, uint32_t style, uint32_t childCode,
                            FrameProcFn frameProc, uintptr_t createParam);
// The active item of the shared queue (0: none).
FrameId UiFrameQueueGetSharedActive();
