// The frame queue: placement containers whose items are shown one at a
// time across the queue the containers share.
#include "Vh/Ui/UiFrameQueue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/UiPlacementContainer.h"

// Shows the items of many containers one after another. Containers register in a list sorted by
// priority when created and leave it when destroyed; the list also holds the active item and the
// counter that numbers items. An enqueued item is hidden and numbered, and is activated at once if
// nothing is active. When the active item finishes, is dismissed or steps back, its number is
// cleared first and then the list is scanned for a successor; in the opposite order the scan could
// pick the same item again. Containers use one static list unless they ask for their own.
struct UiFrameQueueList {
    struct Entry {
        FrameId container;
        uint32_t key;  // ~priority: higher priorities sort first
    };
    TArray<Entry> entries;
    FrameId active = 0;
    uint32_t sequence = 0;
};

namespace {

// Allocated per container and kept in the frame's parameter word. ownQueue decides whether the
// list is deleted with the container.
struct FrameQueueState {
    UiFrameQueueList* queue;
    bool ownQueue;
};

UiFrameQueueList s_frameQueueShared;

FrameQueueState* FrameQueueStateOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<FrameQueueState*>(*hdr->param);
}

uint32_t FrameQueueSeq(FrameId item) {
    return uint32_t(FrameGetUserData(item));
}

void FrameQueueSetSeq(FrameId item, uint32_t seq) {
    FrameSetUserData(item, seq);
}

bool FrameQueueIsQueued(FrameId item) {
    return FrameQueueSeq(item) != UI_FRAME_QUEUE_NOT_QUEUED;
}

uint32_t FrameQueueNextSeq(UiFrameQueueList* queue) {
    // The counter steps over the value that marks an item as not queued: after 0xfffffffe comes 0.
    // Otherwise an item given that number would never be picked.
    if (++queue->sequence == UI_FRAME_QUEUE_NOT_QUEUED)
        queue->sequence = 0;
    return queue->sequence;
}

void FrameQueueBroadcast(uint32_t shown) {
    FrameBroadcastMsg(UI_MSG_FRAME_QUEUE_ACTIVE, shown, 0);
}

// The item is recorded as active before any message goes out, so a handler that asks during
// activation already gets the new answer. The item keeps its sequence number while active.
void FrameQueueActivate(UiFrameQueueList* queue, FrameId item) {
    queue->active = item;
    FrameShow(item, true);
    FrameSendMsg(item, UI_FRAME_QUEUE_ITEM_ACTIVATED, 0, 0);
    FrameQueueBroadcast(1);
    const FrameId container = FrameGetParent(item);
    FrameRequestLayout(container);
    FrameInvalidateLayout(container);
}

// The first waiting item of the highest-priority containers, the lowest
// sequence number among containers of equal priority.
void FrameQueueActivateNext(UiFrameQueueList* queue) {
    FrameId candidate = 0;
    uint32_t candidateSeq = 0;
    uint32_t previousKey = 0;
    for (const UiFrameQueueList::Entry& entry : queue->entries) {
        // Entries are sorted by key, so once a candidate exists a different key means lower
        // priority and the scan can stop. With priority 5 holding numbers 7 and 4 in two
        // containers and priority 1 holding number 2, number 4 wins.
        if (candidate && entry.key != previousKey)
            break;
        previousKey = entry.key;
        if (FrameIsDestroying(entry.container))
            continue;
        for (FrameId child = FrameGetFirstChild(entry.container); child;
             child = FrameGetNextSibling(child)) {
            const uint32_t seq = FrameQueueSeq(child);
            if (seq == UI_FRAME_QUEUE_NOT_QUEUED)
                continue;
            if (!candidate || seq < candidateSeq) {
                candidate = child;
                candidateSeq = seq;
            }
            // Only the first queued child of a container is compared. This relies on children
            // standing in order of their numbers, which is why stepping back and requeueing move
            // an item to the end.
            break;
        }
    }
    if (candidate)
        FrameQueueActivate(queue, candidate);
}

// Out of the queue and to the end of its container's items.
void FrameQueueStepBack(FrameId item) {
    FrameQueueSetSeq(item, UI_FRAME_QUEUE_NOT_QUEUED);
    FrameReorder(item, FRAME_REORDER_BEFORE, 0);
}

void FrameQueueHide(FrameId item) {
    FrameShow(item, false);
    FrameQueueBroadcast(0);
}

// Does nothing for an item that was merely waiting. Callers must have cleared the item's number
// before; active is zeroed first so that it stays 0 when nothing waits.
void FrameQueueReplaceActive(UiFrameQueueList* queue, FrameId item) {
    if (queue->active != item)
        return;
    queue->active = 0;
    FrameQueueActivateNext(queue);
}

void FrameQueueOnCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    const auto* param =
        reinterpret_cast<const UiFrameQueueCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    auto* state = new FrameQueueState{param->ownQueue ? new UiFrameQueueList : &s_frameQueueShared,
                                      param->ownQueue != 0};
    *hdr->param = reinterpret_cast<uintptr_t>(state);
    UiFrameQueueList* queue = state->queue;
    // With no containers left there are no numbers to compare against, so numbering starts over.
    if (!queue->entries.Count())
        queue->sequence = 0;
    // Inverting the priority makes an ascending sort put high priorities first: priority 5 becomes
    // 0xfffffffa and sorts before priority 0, which becomes 0xffffffff. The search finds the first
    // entry whose key is not smaller, so a container goes ahead of those of equal priority; their
    // order does not matter because the scan compares sequence numbers.
    const uint32_t key = ~param->priority;
    unsigned low = 0, high = queue->entries.Count();
    while (low < high) {
        const unsigned mid = (low + high) / 2;
        if (queue->entries[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    queue->entries.Insert(low, {hdr->frameId, key});
    FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
}

void FrameQueueOnDestroy(const FrameMsgHdr* hdr) {
    FrameQueueState* state = FrameQueueStateOf(hdr);
    if (!state)
        return;
    UiFrameQueueList* queue = state->queue;
    unsigned index = 0;
    while (index < queue->entries.Count() && queue->entries[index].container != hdr->frameId)
        ++index;
    ASSERT_TEXT(index < queue->entries.Count(), "ptr != term");
    queue->entries.Delete(index);
    // The list may outlive this container, so it must not keep the id of an item that goes with
    // it.
    if (queue->active && FrameGetParent(queue->active) == hdr->frameId)
        queue->active = 0;
    // The shared list is a static object and must not be deleted.
    if (state->ownQueue)
        delete queue;
    delete state;
    *hdr->param = 0;
}

// A hidden item is destroyed outright, while a shown one that has already left the queue is left
// alone. A shown, queued item may clear the flag to stay visible, but it leaves the queue either
// way and the next item can be activated beside it.
void FrameQueueDismiss(UiFrameQueueList* queue, FrameId container, uint32_t childCode) {
    const FrameId item = FrameGetChild(container, childCode);
    if (!item)
        return;
    if (!FrameIsShown(item)) {
        FrameDestroy(item);
        return;
    }
    if (!FrameQueueIsQueued(item))
        return;
    uint32_t hide = 1;
    FrameSendMsg(item, UI_FRAME_QUEUE_ITEM_ASK_HIDE, reinterpret_cast<uintptr_t>(&hide), 0);
    FrameQueueStepBack(item);
    if (hide)
        FrameQueueHide(item);
    FrameQueueReplaceActive(queue, item);
}

FrameId FrameQueueEnqueue(UiFrameQueueList* queue, FrameId container, uintptr_t p1) {
    const auto* param = reinterpret_cast<const UiPlacementItem*>(p1);
    const FrameId item = UiPlacementContainerAddItem(container, param->style, param->childCode,
                                                     param->frameProc, param->createParam);
    if (!item)
        return 0;
    FrameShow(item, false);
    // The item's frame procedure may have opted out while the frame was being made. Such an item
    // is still returned, but stays hidden and unnumbered.
    if (!FrameQueueIsQueued(item))
        return item;
    FrameQueueSetSeq(item, FrameQueueNextSeq(queue));
    if (queue->active) {
        if (FrameGetParent(queue->active) == container)
            FrameSendMsg(queue->active, UI_FRAME_QUEUE_ITEM_WAITING, 0, 0);
    } else {
        FrameQueueActivate(queue, item);
    }
    return item;
}

// Looks only at siblings behind the item. For the active item that is enough, since it is the
// first queued child when the scan picks it and later arrivals go to the end.
bool FrameQueueOtherWaiting(FrameId item) {
    for (FrameId sibling = FrameGetNextSibling(item); sibling;
         sibling = FrameGetNextSibling(sibling))
        if (FrameQueueIsQueued(sibling))
            return true;
    return false;
}

void FrameQueueOnNotify(UiFrameQueueList* queue, FrameId container, const FrameMsgNotify& notify) {
    const FrameId item = notify.childFrameId;
    switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROY:
        case UI_FRAME_QUEUE_NOTIFY_DONE: {
            if (FrameIsDestroying(container)) {
                // The container goes with all its items: none of them is
                // shown again.
                for (FrameId child = FrameGetFirstChild(container); child;
                     child = FrameGetNextSibling(child))
                    FrameQueueSetSeq(child, UI_FRAME_QUEUE_NOT_QUEUED);
            }
            FrameQueueStepBack(item);
            FrameQueueHide(item);
            FrameQueueReplaceActive(queue, item);
            // The item being destroyed is still among the children here, so a transient container
            // is empty when that item is its only child. An item that is merely done still exists
            // and keeps the container alive.
            if (notify.notifyId == FRAME_NOTIFY_DESTROY && !FrameIsDestroying(container) &&
                FrameTestStyles(container, UI_FRAME_QUEUE_STYLE_TRANSIENT) &&
                FrameGetFirstChild(container) == item && !FrameGetNextSibling(item))
                FrameDestroy(container);
            return;
        }
        case UI_FRAME_QUEUE_NOTIFY_STEP_BACK:
            FrameQueueStepBack(item);
            FrameQueueReplaceActive(queue, item);
            return;
        // Hiding alone leaves the item active and numbered, so no successor is shown until it
        // reports done, steps back or is destroyed.
        case UI_FRAME_QUEUE_NOTIFY_HIDE:
            FrameQueueHide(item);
            return;
        case UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE: {
            auto* isActive = reinterpret_cast<uint32_t*>(notify.notifyParam);
            ASSERT_TEXT(isActive, "isActive");
            *isActive = item == queue->active;
            return;
        }
        case UI_FRAME_QUEUE_NOTIFY_IS_OTHER_WAITING: {
            auto* isSiblingEnqueued = reinterpret_cast<uint32_t*>(notify.notifyParam);
            ASSERT_TEXT(isSiblingEnqueued, "isSiblingEnqueued");
            *isSiblingEnqueued = FrameQueueOtherWaiting(item);
            return;
        }
        case UI_FRAME_QUEUE_NOTIFY_REQUEUE:
            // An item already in the queue keeps its place instead of getting a later number.
            if (item == queue->active || FrameQueueIsQueued(item))
                return;
            FrameQueueSetSeq(item, FrameQueueNextSeq(queue));
            FrameReorder(item, FRAME_REORDER_BEFORE, 0);
            // Scans the whole list rather than activating this item directly, so a waiting item of
            // higher priority goes first.
            if (!queue->active)
                FrameQueueActivateNext(queue);
            return;
        default:
            return;
    }
}

}  // namespace

uint32_t UiFrameQueueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId container = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiPlacementContainerProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameQueueOnCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            FrameQueueOnDestroy(hdr);
            return 0;
        case FRAME_MSG_NOTIFY:
            // The state word is zeroed on destruction, so notifications arriving after that are
            // ignored.
            if (FrameQueueState* state = FrameQueueStateOf(hdr))
                FrameQueueOnNotify(state->queue, container,
                                   *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case UI_FRAME_QUEUE_MSG_DESTROY_ALL:
            FrameDestroyChildren(container);
            return 0;
        case UI_FRAME_QUEUE_MSG_DISMISS:
            FrameQueueDismiss(FrameQueueStateOf(hdr)->queue, container, uint32_t(p1));
            return 0;
        case UI_FRAME_QUEUE_MSG_ENQUEUE: {
            const FrameId item = FrameQueueEnqueue(FrameQueueStateOf(hdr)->queue, container, p1);
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = item;
            return 0;
        }
        case UI_FRAME_QUEUE_MSG_GET_ITEM: {
            const FrameId childFrame = FrameGetChild(container, uint32_t(p1));
            ASSERT_TEXT(childFrame, "childFrame");
            *reinterpret_cast<FrameId*>(p2) = childFrame;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

FrameId UiFrameQueueEnqueue(FrameId queue, uint32_t style, uint32_t childCode,
                            FrameProcFn frameProc, uintptr_t createParam) {
    // The item description and the result live on this stack frame, which works because the
    // message is handled before the send returns. The result stays 0 if the item could not be
    // made.
    const UiPlacementItem item = {style, childCode, frameProc, createParam};
    FrameId frame = 0;
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, reinterpret_cast<uintptr_t>(&item),
                 reinterpret_cast<uintptr_t>(&frame));
    return frame;
}

// Items active in a container's private list are not reported here.
FrameId UiFrameQueueGetSharedActive() {
    return s_frameQueueShared.active;
}
