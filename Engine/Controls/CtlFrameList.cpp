// The frame list and its selecting variant.
#include "Engine/Controls/CtlFrameList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"

#include <algorithm>

namespace {

// Keeps a frame's children as a vertical list that can be sorted, searched, moved and measured,
// with an optional single selection on top. The wrappers at the end pack their arguments into
// messages; CtlFrameListProc answers them through a record held in the frame's param, and
// CtlFrameListSelectProc names it as its base, acting on the selection before or after handing a
// message down. Layout, measuring and sorting share a copy of the child order that the framework's
// change count validates. The records are deleted on the destroy message, so code that calls out
// tests the list frame before touching its record again.
struct CtlFrameListRecord {
    FrameId frameId = 0;
    CtlFrameListArrangeFn arrangeHandler = nullptr;
    CtlFrameListCalcSizeFn calcSizeHandler = nullptr;
    CtlFrameListSortFn sortHandler = nullptr;
    // The children in child order: a copy that holds while the framework's
    // count of child-list changes stays at itemsChanges. The list's own
    // adds and moves update it in step, so a sorted add searches it instead
    // of walking the children.
    TArray<FrameId> items;
    // The change count at which items was last known to match. A different count now makes the
    // copy stale without anyone having to clear it, which is how a clear or a remove invalidates
    // it.
    uint32_t itemsChanges = 0;
    // Says that a copy exists at all. The count alone could not: the starting 0 of itemsChanges
    // might equal the framework's count before anything was collected.
    bool itemsKept = false;
};

// The selection is kept as a child code, not a frame id, so each use looks the item up again and
// has to cope with it being gone. selectedCode keeps its old value after a clear and means nothing
// while hasSelection is 0.
struct CtlFrameListSelectRecord {
    FrameId frameId = 0;
    uint32_t hasSelection = 0;
    uint32_t selectedCode = 0;
};

// Room for 50 items before the array grows, in steps of 64.
constexpr unsigned CTL_FRAME_LIST_ITEMS_RESERVE = 50, CTL_FRAME_LIST_ITEMS_CHUNK = 64;

// Answers 0 past the last item, as its backward twin does before the first; the walks below use
// that 0 as their stop.
FrameId CtlFrameListNext(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, item);
}
FrameId CtlFrameListPrev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_PREV_SIBLING, item);
}
FrameId CtlFrameListFirst(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0);
}
FrameId CtlFrameListLast(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_LAST_CHILD, 0);
}
// Answers 0 when no child has the code. Callers that need the item assert on that; the selection
// code treats it as an item that is gone.
FrameId CtlFrameListItemOf(FrameId list, uint32_t code) {
    return FrameGetChild(list, code);
}

// The children in child order, copied again when any child list changed.
// A call out may change them: callers take them again after one.
const TArray<FrameId>& CtlFrameListItems(CtlFrameListRecord* record) {
    const uint32_t changes = FrameGetChildListChangeCount();
    if (record->itemsKept && record->itemsChanges == changes)
        return record->items;
    const FrameId list = record->frameId;
    // The array is emptied and filled again instead of patched, since the count tells that
    // something changed but not what.
    record->items.Trim(0);
    for (FrameId item = CtlFrameListFirst(list); item; item = CtlFrameListNext(list, item))
        record->items.Add(item);
    record->itemsChanges = changes;
    record->itemsKept = true;
    return record->items;
}

// Whether the copy of the children holds now.
bool CtlFrameListItemsHold(const CtlFrameListRecord* record) {
    return record->itemsKept && record->itemsChanges == FrameGetChildListChangeCount();
}

// After the list moved the child at index from to index to itself, with the
// copy holding at changesBefore: the copy follows when that move was the
// only change, else it is dropped.
void CtlFrameListItemsMoved(CtlFrameListRecord* record, uint32_t changesBefore, unsigned from,
                            unsigned to) {
    // Exactly one change must lie between the two counts: with changesBefore at 7 the count has to
    // be 8 now. At 9 something else changed too, and at 7 the reorder was not counted; both drop
    // the copy, which costs a fresh walk at its next use.
    if (!record->itemsKept || record->itemsChanges != changesBefore ||
        FrameGetChildListChangeCount() != changesBefore + 1) {
        record->itemsKept = false;
        return;
    }
    FrameId* items = record->items.Ptr();
    const FrameId moved = items[from];
    // Shifts the items between the two places by one, then fills the gap. From 3 to 1, A B C D
    // becomes A D B C; from 0 to 2 it becomes B C A D. The upward shift has to run backward
    // because source and target overlap. Equal indices shift nothing.
    if (from > to)
        std::move_backward(items + to, items + from, items + from + 1);
    else
        std::move(items + from + 1, items + to + 1, items + from);
    items[to] = moved;
    record->itemsChanges = changesBefore + 1;
}

// Merge sort of the children by the sort handler: the items are sorted in an
// array (a right item is taken before a left one only when the left one sorts
// after it, so equal keys keep their order), then the child list is relinked
// in that order, moving only the items out of place.
void CtlFrameListSortAll(CtlFrameListRecord* record) {
    // The sort message arrives here whether or not a handler is set, so a caller has to set one
    // first.
    ASSERT_TEXT(record->sortHandler, "m_sortHandler");
    const FrameId list = record->frameId;
    const CtlFrameListSortFn after = record->sortHandler;
    TArray<FrameId> items, scratch;
    const TArray<FrameId>& children = CtlFrameListItems(record);
    const unsigned count = children.Count();
    if (count < 2)
        return;
    // The sort works on its own arrays, not on the record's copy: the handler is outside code, and
    // a change of the children during a compare can make that copy be collected anew.
    items.SetCount(count);
    std::copy(children.Ptr(), children.Ptr() + count, items.Ptr());
    const uint32_t collected = FrameGetChildListChangeCount();
    scratch.SetCount(count);
    FrameId* from = items.Ptr();
    FrameId* to = scratch.Ptr();
    // Runs of width items are merged in pairs, and the width doubles each round. With 5 items the
    // rounds use widths 1, 2 and 4. The last run may lack a partner: at width 1 and lo 4, mid and
    // hi are both clamped to 5, so the item is just copied across.
    for (unsigned width = 1; width < count; width *= 2) {
        for (unsigned lo = 0; lo < count; lo += 2 * width) {
            const unsigned mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            unsigned i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                to[k++] = after(from[i], from[j]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        // After the swap, from holds the result of the round, whichever of the two arrays that is;
        // the relinking below therefore reads from and not items.
        std::swap(from, to);
    }
    // Has to be read before the relinking, whose own reorders raise the count as well.
    const bool untouched = FrameGetChildListChangeCount() == collected;
    bool changed = false;
    FrameId at = CtlFrameListFirst(list);
    for (unsigned i = 0; i < count; ++i) {
        // For a list A B C sorted to C A B, C is not at the head and goes before A; then A and B
        // match in turn as at steps along. One move does it, and a list already in order causes
        // none and no new layout.
        if (from[i] == at) {
            at = CtlFrameListNext(list, at);
        } else {
            // at is the first item not yet placed, and from[i] lies after it.
            FrameReorder(from[i], FRAME_REORDER_BEFORE, at);
            changed = true;
        }
    }
    // The copy of the children follows when the compares left them alone.
    if (changed && untouched && collected == record->itemsChanges && record->itemsKept &&
        record->items.Count() == count) {
        std::copy(from, from + count, record->items.Ptr());
        // Taken after the last reorder, so the count covers all the moves just made and the
        // rewritten copy is valid at once.
        record->itemsChanges = FrameGetChildListChangeCount();
    }
    if (changed)
        FrameInvalidateLayout(list);
}

// Moves one item to its sorted place by walking its neighbours.
void CtlFrameListPlace(const CtlFrameListRecord* record, FrameId item) {
    ASSERT_TEXT(record->sortHandler, "m_sortHandler");
    const FrameId list = record->frameId;
    const CtlFrameListSortFn after = record->sortHandler;
    const FrameId next = CtlFrameListNext(list, item);
    // Goes forward first, backward only if the next item need not be passed. With keys 1 5 2 3 9
    // and the item 5, the walk passes 2 and 3, stops at 9 and puts the item after 3.
    if (next && after(item, next)) {
        FrameId last = next;
        for (FrameId at = CtlFrameListNext(list, next); at && after(item, at);
             at = CtlFrameListNext(list, at))
            last = at;
        FrameReorder(item, FRAME_REORDER_AFTER, last);
    } else if (const FrameId prev = CtlFrameListPrev(list, item); prev && after(prev, item)) {
        FrameId last = prev;
        for (FrameId at = CtlFrameListPrev(list, prev); at && after(at, item);
             at = CtlFrameListPrev(list, at))
            last = at;
        FrameReorder(item, FRAME_REORDER_BEFORE, last);
    }
    FrameInvalidateLayout(list);
}

// A new item sits at the tail: the head and the tail are tried first, then
// the copy of the children is searched by halves for the first item that
// sorts after it (the one a walk back from the tail stops at when the list
// is sorted). The walk takes over when a compare changed the children.
void CtlFrameListPlaceNew(CtlFrameListRecord* record, FrameId item) {
    const FrameId list = record->frameId;
    const CtlFrameListSortFn after = record->sortHandler;
    const FrameId first = CtlFrameListFirst(list);
    // A new item that does not sort after the head becomes the head, ties included. The test
    // against item itself leaves out a list that holds nothing else.
    if (first != item && !after(item, first)) {
        // Count and validity are read after the compare and right before the reorder, so that a
        // change made by the handler is not mistaken for the list's own move.
        const uint32_t changes = FrameGetChildListChangeCount();
        const bool hold = CtlFrameListItemsHold(record);
        const unsigned count = record->items.Count();
        // Reordering after 0 puts the item at the head; before 0, as the move to the last place
        // does it, means the tail.
        FrameReorder(item, FRAME_REORDER_AFTER, 0);
        if (hold && count && record->items[count - 1] == item)
            CtlFrameListItemsMoved(record, changes, count - 1, 0);
        else
            record->itemsKept = false;
        FrameInvalidateLayout(list);
        return;
    }
    const FrameId prev = CtlFrameListPrev(list, item);
    // The item already stands at the tail, so nothing moves when the one before it does not sort
    // later. Items that arrive in order end here after two compares.
    if (!prev || !after(prev, item)) {
        FrameInvalidateLayout(list);
        return;
    }
    const TArray<FrameId>& items = CtlFrameListItems(record);
    const unsigned count = items.Count();
    const uint32_t changes = FrameGetChildListChangeCount();
    // The search relies on the new item being last in the copy and on prev, known to sort after
    // it, being just before it. If a compare has upset that, the walk needs no such layout.
    if (count < 2 || items[count - 1] != item || items[count - 2] != prev) {
        CtlFrameListPlace(record, item);
        return;
    }
    // lo sorts no later than the item (-1: before the head), hi after it.
    int lo = -1, hi = int(count) - 2;
    // With keys 1 3 5 7 and a new 4, lo is -1 and hi is 3. Index 1 holds 3, not later, so lo
    // becomes 1; index 2 holds 5, later, so hi becomes 2. The item goes before index 2. Starting
    // hi at prev is sound because prev was already found to sort later.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const FrameId at = record->items[unsigned(mid)];
        const bool later = after(at, item) != 0;
        // Comes before any further use of the record, which is deleted along with the list if the
        // handler destroyed it.
        if (!FrameIsValid(list) || !FrameIsValid(item))
            return;
        if (FrameGetChildListChangeCount() != changes) {
            CtlFrameListPlace(record, item);
            return;
        }
        (later ? hi : lo) = mid;
    }
    FrameReorder(item, FRAME_REORDER_BEFORE, record->items[unsigned(hi)]);
    CtlFrameListItemsMoved(record, changes, count - 1, unsigned(hi));
    FrameInvalidateLayout(list);
}

// The item array of a layout or a measure: one kept from pass to pass while
// no other pass holds it (passes nest when an item's measure lays out a list
// of its own), else an array of the pass's own.
TArray<FrameId> s_ctlFrameListScratch{CTL_FRAME_LIST_ITEMS_CHUNK};
// Set while one pass uses the shared array. A nested pass would otherwise overwrite the items that
// the outer pass is still walking.
bool s_ctlFrameListScratchHeld = false;

class CCtlFrameListItems {
public:
    // Whoever comes first takes the shared array and remembers it in m_kept, so that in a nest the
    // outer object alone releases it and an inner one leaves the flag as it is.
    CCtlFrameListItems() : m_kept(!s_ctlFrameListScratchHeld) {
        if (m_kept)
            s_ctlFrameListScratchHeld = true;
    }
    ~CCtlFrameListItems() {
        if (m_kept) {
            s_ctlFrameListScratch.Trim(0);
            s_ctlFrameListScratchHeld = false;
        }
    }
    CCtlFrameListItems(const CCtlFrameListItems&) = delete;
    CCtlFrameListItems& operator=(const CCtlFrameListItems&) = delete;
    TArray<FrameId>& Items() {
        return m_kept ? s_ctlFrameListScratch : m_own;
    }

private:
    bool m_kept;
    TArray<FrameId> m_own{CTL_FRAME_LIST_ITEMS_CHUNK};
};

// Fills a list separate from the record's copy, because measuring an item calls out and may change
// the children during the walk. Hidden items are left out, and so take no space, unless the style
// asks for all of them.
void CtlFrameListCollect(CtlFrameListRecord* record, uint32_t styles, TArray<FrameId>* items) {
    const TArray<FrameId>& children = CtlFrameListItems(record);
    items->SetCount(std::max(CTL_FRAME_LIST_ITEMS_RESERVE, children.Count()), 0);
    const bool all = (styles & CTL_FRAME_LIST_STYLE_ALL_ITEMS) != 0;
    for (FrameId item : children)
        if (all || FrameIsShown(item))
            items->Add(item);
}

// Each item gets the full width and its asked height, stacked from the top.
// Sizes come from each item's kept measure: a layout after one item changed
// measures that item alone (FrameCalcSizeKept). An item that keeps its size
// and only moves (every item below one that was added, removed or moved)
// moves at once with its children (FrameShiftTo) instead of being placed
// again by the pass.
void CtlFrameListLayout(const FrameMsgHdr* hdr, CtlFrameListRecord* record,
                        const FrameMsgLayout* layout) {
    CCtlFrameListItems scratch;
    TArray<FrameId>& items = scratch.Items();
    CtlFrameListCollect(record, hdr->styles, &items);
    if (record->arrangeHandler) {
        record->arrangeHandler(hdr->frameId, items, layout);
        return;
    }
    // Vertical positions grow upward, so the stack starts at the client height and goes down. With
    // a height of 100 and items of 20 and 30, the offsets are 80 and 50. Nothing clamps y: items
    // that do not fit get negative offsets.
    float y = layout->clientHeight;
    for (FrameId item : items) {
        if (!FrameIsValid(item))
            continue;  // a size request destroyed it
        const float available[2] = {layout->clientWidth, 0};
        float size[2] = {0, 0};
        FrameCalcSizeKept(item, available, size);
        // Tested again because the measure itself may have destroyed the item. Skipping it before
        // y moves leaves no gap.
        if (!FrameIsValid(item))
            continue;
        y -= size[1];
        const float offset[2] = {0, y}, rect[2] = {layout->clientWidth, size[1]};
        FrameShiftTo(item, offset, rect);
    }
}

// Measures the same items that the layout places, with heights added and widths compared. Items of
// 40 by 20 and 60 by 30 give a height of 50 and, with the widest style, a width of 60; without it
// the list takes the width it was offered. An empty list has height 0.
void CtlFrameListCalcSize(const FrameMsgHdr* hdr, CtlFrameListRecord* record,
                          const FrameMsgCalcSize* calc) {
    CCtlFrameListItems scratch;
    TArray<FrameId>& items = scratch.Items();
    CtlFrameListCollect(record, hdr->styles, &items);
    if (record->calcSizeHandler) {
        record->calcSizeHandler(hdr->frameId, items, calc);
        return;
    }
    float width = 0, height = 0;
    for (FrameId item : items) {
        if (!FrameIsValid(item))
            continue;
        const float available[2] = {calc->availableWidth, 0};
        float size[2] = {0, 0};
        FrameCalcSizeKept(item, available, size);
        height += size[1];
        width = std::max(width, size[0]);
    }
    calc->outSize[0] = (hdr->styles & CTL_FRAME_LIST_STYLE_WIDEST) ? width : calc->availableWidth;
    calc->outSize[1] = height;
}

// The direction follows the relation: after and first search forward, before and last search
// backward. When hidden items are to be skipped, the walk goes on in that same direction, so it
// cannot come back to the sibling it started from. The result is 0 when it runs off the end.
FrameId CtlFrameListFindFrom(FrameId list, const CtlFrameListFind* find, bool shownOnly) {
    FrameId found = 0;
    bool forward = true;
    switch (find->relation) {
        case CTL_FRAME_LIST_AFTER:
        case CTL_FRAME_LIST_BEFORE: {
            const FrameId sibling = CtlFrameListItemOf(list, find->siblingCode);
            ASSERT_TEXT(sibling, "siblingFrameId");
            forward = find->relation == CTL_FRAME_LIST_AFTER;
            found = forward ? CtlFrameListNext(list, sibling) : CtlFrameListPrev(list, sibling);
            break;
        }
        case CTL_FRAME_LIST_FIRST:
            found = CtlFrameListFirst(list);
            break;
        case CTL_FRAME_LIST_LAST:
            forward = false;
            found = CtlFrameListLast(list);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'msg.relation'");
            return 0;
    }
    while (shownOnly && found && !FrameIsShown(found))
        found = forward ? CtlFrameListNext(list, found) : CtlFrameListPrev(list, found);
    return found;
}

void CtlFrameListAnswerFind(FrameId list, const CtlFrameListFind* find, bool shownOnly) {
    ASSERT_TEXT(find, "msg");
    const FrameId found = CtlFrameListFindFrom(list, find, shownOnly);
    if (find->outFrameId)
        *find->outFrameId = found;
    // A missing item gives code 0, so the frame id is what tells a hit from a miss.
    if (find->outCode)
        *find->outCode = found ? FrameGetChildCode(found) : 0;
}

// The copy of the children follows the move when it held before (a log
// that moves its oldest line to the end on every new one collects none).
void CtlFrameListMoveTo(CtlFrameListRecord* record, const CtlFrameListMove* move) {
    ASSERT_TEXT(move, "msg");
    const FrameId list = record->frameId;
    const FrameId item = CtlFrameListItemOf(list, move->childCode);
    ASSERT_TEXT(item, "itemFrameId");
    // Validity, count and the item's index are all taken before the reorder; afterwards the count
    // has moved on and the copy could no longer be told from a stale one.
    const bool hold = CtlFrameListItemsHold(record);
    const uint32_t changes = FrameGetChildListChangeCount();
    const FrameId* items = record->items.Ptr();
    const unsigned count = record->items.Count();
    auto indexOf = [&](FrameId id) {
        return unsigned(std::find(items, items + count, id) - items);
    };
    const unsigned from = hold ? indexOf(item) : count;
    unsigned to = count;
    switch (move->relation) {
        case CTL_FRAME_LIST_AFTER:
        case CTL_FRAME_LIST_BEFORE: {
            const FrameId sibling = CtlFrameListItemOf(list, move->siblingCode);
            ASSERT_TEXT(sibling, "siblingFrameId");
            const bool after = move->relation == CTL_FRAME_LIST_AFTER;
            FrameReorder(item, after ? FRAME_REORDER_AFTER : FRAME_REORDER_BEFORE, sibling);
            // A move next to itself leaves to at count, so the copy is not patched and is dropped
            // only if the count changed.
            if (hold && sibling != item) {
                const unsigned at = indexOf(sibling);
                // The copy still shows the old order here, so the sibling's index drops by one
                // when the item came from in front of it. In A B C D, moving A after C gives 2 - 1
                // + 1 = 2, that is B C A D; moving D before B gives 1.
                to = at < count ? (from < at ? at - 1 : at) + (after ? 1 : 0) : count;
            }
            break;
        }
        case CTL_FRAME_LIST_FIRST:
            FrameReorder(item, FRAME_REORDER_AFTER, 0);
            to = 0;
            break;
        case CTL_FRAME_LIST_LAST:
            FrameReorder(item, FRAME_REORDER_BEFORE, 0);
            to = count - 1;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'msg.relation'");
            return;
    }
    if (hold && from < count && to < count)
        CtlFrameListItemsMoved(record, changes, from, to);
    else if (FrameGetChildListChangeCount() != changes)
        record->itemsKept = false;
    FrameInvalidateLayout(list);
}

// Answers go out through the pointer in p2 or in the message's record; the return value is 0 for
// every message. Items are named by child code, and several messages assert that the code exists.
uint32_t CtlFrameListControlMsg(const FrameMsgHdr* hdr, CtlFrameListRecord* record, uintptr_t p1,
                                uintptr_t p2) {
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
        case CTL_FRAME_LIST_MSG_CLEAR:
            FrameDestroyChildren(list);
            break;
        case CTL_FRAME_LIST_MSG_ADD_ITEM: {
            const auto* add = reinterpret_cast<const CtlFrameListItem*>(p1);
            ASSERT_TEXT(add, "msg");
            const bool hold = CtlFrameListItemsHold(record);
            const uint32_t changes = FrameGetChildListChangeCount();
            // Two styles are added to whatever the caller asked for, tying each item to its
            // parent's layout and size. Creation runs the item's own procedure, so both item and
            // list are tested afterwards, before the record is used.
            const FrameId item = FrameCreate(
                list, add->styles | FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT,
                add->childCode, add->frameProc, add->createParam, nullptr);
            const bool alive = item && FrameIsValid(item) && FrameIsValid(list);
            // The copy of the children takes the new tail when its link was
            // the only change.
            if (alive && hold && FrameGetChildListChangeCount() == changes + 1 &&
                CtlFrameListLast(list) == item) {
                record->items.Add(item);
                record->itemsChanges = changes + 1;
            }
            // Written before the sorting, and 0 when the item or the list did not survive its
            // creation.
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = alive ? item : 0;
            if (alive && record->sortHandler)
                CtlFrameListPlaceNew(record, item);
            break;
        }
        case CTL_FRAME_LIST_MSG_REMOVE_ITEM: {
            const FrameId item = CtlFrameListItemOf(list, uint32_t(p1));
            ASSERT_TEXT(item, "itemFrameId");
            FrameDestroy(item);
            break;
        }
        case CTL_FRAME_LIST_MSG_FIND_ITEM:
        case CTL_FRAME_LIST_MSG_FIND_SHOWN_ITEM:
            CtlFrameListAnswerFind(list, reinterpret_cast<const CtlFrameListFind*>(p1),
                                   hdr->msgId == CTL_FRAME_LIST_MSG_FIND_SHOWN_ITEM);
            break;
        case CTL_FRAME_LIST_MSG_GET_ITEM_FRAME_ID:
            ASSERT_TEXT(p2, "itemFrameId");
            *reinterpret_cast<FrameId*>(p2) = CtlFrameListItemOf(list, uint32_t(p1));
            break;
        case CTL_FRAME_LIST_MSG_GET_ITEM_RECT: {
            auto* rect = reinterpret_cast<float*>(p2);
            ASSERT_TEXT(rect, "itemRect");
            const FrameId item = CtlFrameListItemOf(list, uint32_t(p1));
            ASSERT_TEXT(item, "itemFrameId");
            float offset[2] = {0, 0}, size[2] = {0, 0};
            FrameGetPlacement(item, offset, size, nullptr, nullptr);
            FrameMapPoint(list, offset, 0);
            // The result is two opposite corners, not offset and size: a mapped offset of 10, 20
            // with a size of 30, 40 gives 10, 20, 40, 60.
            rect[0] = offset[0];
            rect[1] = offset[1];
            rect[2] = offset[0] + size[0];
            rect[3] = offset[1] + size[1];
            break;
        }
        case CTL_FRAME_LIST_MSG_IS_EMPTY:
            ASSERT_TEXT(p2, "isEmpty");
            *reinterpret_cast<uint32_t*>(p2) = CtlFrameListFirst(list) ? 0 : 1;
            break;
        case CTL_FRAME_LIST_MSG_IS_ITEM_SHOWN: {
            ASSERT_TEXT(p2, "isShown");
            const FrameId item = CtlFrameListItemOf(list, uint32_t(p1));
            ASSERT_TEXT(item, "itemFrameId");
            *reinterpret_cast<uint32_t*>(p2) = FrameIsShown(item) ? 1 : 0;
            break;
        }
        case CTL_FRAME_LIST_MSG_MOVE_ITEM:
            CtlFrameListMoveTo(record, reinterpret_cast<const CtlFrameListMove*>(p1));
            break;
        case CTL_FRAME_LIST_MSG_SORT:
            CtlFrameListSortAll(record);
            break;
        case CTL_FRAME_LIST_MSG_SORT_ITEM: {
            const FrameId item = CtlFrameListItemOf(list, uint32_t(p1));
            ASSERT_TEXT(item, "itemFrameId");
            CtlFrameListPlace(record, item);
            break;
        }
        case CTL_FRAME_LIST_MSG_SET_ARRANGE_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListArrangeFn>(p1);
            if (proc != record->arrangeHandler) {
                record->arrangeHandler = proc;
                FrameInvalidateLayout(list);
            }
            break;
        }
        case CTL_FRAME_LIST_MSG_SET_CALC_SIZE_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListCalcSizeFn>(p1);
            if (proc != record->calcSizeHandler) {
                record->calcSizeHandler = proc;
                FrameRequestLayout(list);
            }
            break;
        }
        case CTL_FRAME_LIST_MSG_SET_SORT_PROC: {
            const auto proc = reinterpret_cast<CtlFrameListSortFn>(p1);
            // Setting the same handler again does not sort. A null handler leaves the present
            // order alone, and items added from then on stay at the tail.
            if (proc != record->sortHandler) {
                record->sortHandler = proc;
                if (proc)
                    CtlFrameListSortAll(record);
            }
            break;
        }
        case CTL_FRAME_LIST_MSG_SHOW_ITEM: {
            const auto* show = reinterpret_cast<const CtlFrameListShow*>(p1);
            ASSERT_TEXT(show, "msg");
            const FrameId item = CtlFrameListItemOf(list, show->childCode);
            ASSERT_TEXT(item, "itemFrameId");
            // Read before the change, so that showing a shown item asks for no layout. With the
            // all-items style hidden items keep their place, so showing or hiding moves nothing.
            const bool was = FrameIsShown(item);
            FrameShow(item, show->show != 0);
            if (!(hdr->styles & CTL_FRAME_LIST_STYLE_ALL_ITEMS) && was != (show->show != 0) &&
                FrameIsValid(list)) {
                FrameRequestLayout(list);
                FrameInvalidateLayout(list);
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The selection

void CtlFrameListClearSel(CtlFrameListSelectRecord* record) {
    if (!record->hasSelection)
        return;
    // Cleared before the item and the parent are told. If either asks for a clear in turn, that
    // call finds no selection and returns, instead of sending the messages twice.
    record->hasSelection = 0;
    // List and code are copied out because the record may be deleted while the item handles its
    // message; the lines after that use the copies.
    const FrameId list = record->frameId;
    const uint32_t code = record->selectedCode;
    const FrameId item = CtlFrameListItemOf(list, code);
    if (item && !FrameIsDestroying(item))
        FrameSendMsg(item, CTL_FRAME_LIST_ITEM_MSG_DESELECT, 0, 0);
    else if (!item)
        LogMsg(LOG_DEBUG, "Ctl: the selected list item %u is gone", code);
    // The parent hears of the deselection even if the item is gone or being destroyed, so its
    // selected and deselected notices stay paired.
    if (FrameIsValid(list))
        FrameNotifyParent(list, CTL_FRAME_LIST_NOTIFY_DESELECTED, code, 0);
}

// The record may be gone after any call out: callers test the list.
void CtlFrameListSelect(CtlFrameListSelectRecord* record, uint32_t code) {
    if (record->hasSelection && record->selectedCode == code)
        return;
    const FrameId list = record->frameId;
    // The old item goes first, so the parent gets the deselected notice before the selected one.
    // The new state is stored before its own messages, and a receiver that asks for the selection
    // already sees the new code.
    CtlFrameListClearSel(record);
    if (!FrameIsValid(list))
        return;
    record->hasSelection = 1;
    record->selectedCode = code;
    const FrameId item = CtlFrameListItemOf(list, code);
    ASSERT_TEXT(item, "itemFrameId");
    ASSERT_TEXT(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    FrameSendMsg(item, CTL_FRAME_LIST_ITEM_MSG_SELECT, 0, 0);
    if (FrameIsValid(list))
        FrameNotifyParent(list, CTL_FRAME_LIST_NOTIFY_SELECTED, code, 0);
}

// The selection goes to the next shown item, else the previous one, with
// CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR; otherwise it is cleared.
void CtlFrameListMoveSelectionOff(CtlFrameListSelectRecord* record, uint32_t styles) {
    if (!record->hasSelection)
        return;
    const FrameId list = record->frameId;
    const FrameId item = CtlFrameListItemOf(list, record->selectedCode);
    if (!(styles & CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR) || !item || FrameIsDestroying(list)) {
        CtlFrameListClearSel(record);
        return;
    }
    FrameId to = CtlFrameListNext(list, item);
    while (to && !FrameIsShown(to))
        to = CtlFrameListNext(list, to);
    if (!to)
        for (to = CtlFrameListPrev(list, item); to && !FrameIsShown(to);)
            to = CtlFrameListPrev(list, to);
    if (to)
        CtlFrameListSelect(record, FrameGetChildCode(to));
    else
        CtlFrameListClearSel(record);
}

// An item notification; true when it is consumed here.
bool CtlFrameListSelectNotify(const FrameMsgHdr* hdr, CtlFrameListSelectRecord* record,
                              const FrameMsgNotify* notify) {
    switch (notify->notifyId) {
        // Items ask to be selected by notifying the list, and the request ends here. The parent
        // learns of it from the selected notice, not from the item's own notification.
        case CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST:
            CtlFrameListSelect(record, notify->childCode);
            return true;
        case CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE:
            if (record->hasSelection && record->selectedCode == notify->childCode)
                CtlFrameListMoveSelectionOff(record, hdr->styles);
            return true;
        // Removal through the list has moved the selection off beforehand, so this case no longer
        // matches then. The frame id is compared too, so that another frame now found under the
        // same code is not taken for the destroyed one. Returning false lets the base see the
        // notification as well.
        case FRAME_NOTIFY_DESTROY:
            // An item destroyed directly, not through the list.
            if (record->hasSelection && record->selectedCode == notify->childCode &&
                CtlFrameListItemOf(hdr->frameId, notify->childCode) == notify->childFrameId) {
                if (FrameIsDestroying(hdr->frameId))
                    record->hasSelection = 0;  // the list goes too: nobody to tell
                else
                    CtlFrameListMoveSelectionOff(record, hdr->styles);
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

// Handles the record's life in the first switch and everything that needs the record in the
// second. Until the create message, and again after the destroy message, param is 0 and the rest
// is ignored.
uint32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlFrameListRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return 0;  // the lowest class: no base
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            record = new CtlFrameListRecord;
            record->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            return 0;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!record)
        return 0;  // after its destroy
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_TARGET:
            if (const FrameId first = CtlFrameListFirst(list))
                reinterpret_cast<FrameMsgGamepadTarget*>(p2)->redirect = first;
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Notifications below FRAME_NOTIFY_EX end at the list. The others are wrapped in one
            // item notice whose argument points to a local copy, so the parent may read it during
            // the call but must not keep the pointer.
            if (notify->notifyId < FRAME_NOTIFY_EX)
                return 0;
            const FrameMsgNotify copy = *notify;
            return FrameNotifyParent(list, CTL_FRAME_LIST_NOTIFY_ITEM,
                                     reinterpret_cast<uintptr_t>(&copy), 0);
        }
        case FRAME_MSG_LAYOUT:
            CtlFrameListLayout(hdr, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            CtlFrameListCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            break;
    }
    if (hdr->msgId >= FRAME_MSG_EX)
        return CtlFrameListControlMsg(hdr, record, p1, p2);
    return 0;
}

// A return ends the message here, while a break hands it to the base through FrameDefProc at the
// end. Cases that call out test the list before the break, because the base needs its frame alive.
uint32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlFrameListSelectRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlFrameListProc;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            record = new CtlFrameListSelectRecord;
            record->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            return 0;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!record)
        return FrameDefProc(hdr, p1, p2);
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (CtlFrameListSelectNotify(hdr, record, reinterpret_cast<const FrameMsgNotify*>(p1)))
                return 0;
            if (!FrameIsValid(list))
                return 0;
            break;
        case CTL_FRAME_LIST_MSG_CLEAR:
            // Done before the children are destroyed: the item can still be told, and with no
            // selection left the destroy notifications do not pass it from one neighbour to the
            // next.
            CtlFrameListClearSel(record);
            if (!FrameIsValid(list))
                return 0;
            break;
        case CTL_FRAME_LIST_MSG_ADD_ITEM: {
            FrameId item = 0;
            // The base has to report the new item even when the caller did not ask for it, so a
            // local takes the place of a null pointer.
            FrameId* out = p2 ? reinterpret_cast<FrameId*>(p2) : &item;
            FrameDefProc(hdr, p1, reinterpret_cast<uintptr_t>(out));
            // The new item is selected if it is the sole child, being both first and last. Adding
            // to a list that has items but no selection therefore selects nothing. The shown test
            // is needed because selecting a hidden item asserts.
            if (FrameIsValid(list) && (hdr->styles & CTL_FRAME_LIST_STYLE_SELECT_FIRST) && *out &&
                CtlFrameListFirst(list) == *out && CtlFrameListLast(list) == *out &&
                FrameIsShown(*out))
                CtlFrameListSelect(record, FrameGetChildCode(*out));
            return 0;
        }
        case CTL_FRAME_LIST_MSG_REMOVE_ITEM:
            // Runs before the base destroys the item, so the search for a neighbour still has a
            // place to start from.
            if (record->hasSelection && record->selectedCode == uint32_t(p1))
                CtlFrameListMoveSelectionOff(record, hdr->styles);
            if (!FrameIsValid(list))
                return 0;
            break;
        case CTL_FRAME_LIST_MSG_SHOW_ITEM: {
            const auto* show = reinterpret_cast<const CtlFrameListShow*>(p1);
            // Applies to hiding the selected item, again ahead of the base. Showing an item leaves
            // the selection alone.
            if (show && !show->show && record->hasSelection &&
                record->selectedCode == show->childCode)
                CtlFrameListMoveSelectionOff(record, hdr->styles);
            if (!FrameIsValid(list))
                return 0;
            break;
        }
        case CTL_FRAME_LIST_MSG_CLEAR_SELECTION:
            CtlFrameListClearSel(record);
            return 0;
        case CTL_FRAME_LIST_MSG_GET_SELECTION: {
            auto* selection = reinterpret_cast<CtlFrameListSelection*>(p2);
            ASSERT_TEXT(selection, "selection");
            selection->hasSelection = record->hasSelection;
            selection->selectedCode = record->selectedCode;
            return 0;
        }
        case CTL_FRAME_LIST_MSG_SELECT_ITEM:
            CtlFrameListSelect(record, uint32_t(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Wrappers

void CtlFrameListClear(FrameId frameId) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_CLEAR, 0, 0);
}

// The record lives on the stack for the length of the send. The result stays 0 if the frame does
// not handle the message or the item did not survive its creation.
FrameId CtlFrameListAddItem(FrameId frameId, uint32_t styles, uint32_t childCode,
                            FrameProcFn frameProc, uintptr_t createParam) {
    const CtlFrameListItem add{styles, childCode, frameProc, createParam};
    FrameId item = 0;
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&add),
                 reinterpret_cast<uintptr_t>(&item));
    return item;
}

void CtlFrameListRemoveItem(FrameId frameId, uint32_t childCode) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_REMOVE_ITEM, childCode, 0);
}

// The frame id goes to a local, which supplies the return value even when outFrameId is null.
// outCode is passed straight on and may be null too; it is set to 0 when nothing is found.
bool CtlFrameListFindItem(FrameId frameId, uint32_t relation, uint32_t siblingCode,
                          FrameId* outFrameId, uint32_t* outCode) {
    FrameId found = 0;
    const CtlFrameListFind find{relation, siblingCode, &found, outCode};
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_FIND_ITEM, reinterpret_cast<uintptr_t>(&find), 0);
    if (outFrameId)
        *outFrameId = found;
    return found != 0;
}

bool CtlFrameListFindShownItem(FrameId frameId, uint32_t relation, uint32_t siblingCode,
                               FrameId* outFrameId, uint32_t* outCode) {
    FrameId found = 0;
    const CtlFrameListFind find{relation, siblingCode, &found, outCode};
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_FIND_SHOWN_ITEM, reinterpret_cast<uintptr_t>(&find),
                 0);
    if (outFrameId)
        *outFrameId = found;
    return found != 0;
}

FrameId CtlFrameListGetItemFrameId(FrameId frameId, uint32_t childCode) {
    FrameId item = 0;
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_GET_ITEM_FRAME_ID, childCode,
                 reinterpret_cast<uintptr_t>(&item));
    return item;
}

void CtlFrameListGetItemRect(FrameId frameId, uint32_t childCode, float rect[4]) {
    ASSERT_TEXT(rect, "itemRect");
    // Zeroed first, so a frame that does not answer the message leaves an empty rectangle instead
    // of the caller's old values.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_GET_ITEM_RECT, childCode,
                 reinterpret_cast<uintptr_t>(rect));
}

bool CtlFrameListIsEmpty(FrameId frameId) {
    uint32_t empty = 0;
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&empty));
    return empty != 0;
}

bool CtlFrameListIsItemShown(FrameId frameId, uint32_t childCode) {
    uint32_t shown = 0;
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_IS_ITEM_SHOWN, childCode,
                 reinterpret_cast<uintptr_t>(&shown));
    return shown != 0;
}

void CtlFrameListMoveItem(FrameId frameId, uint32_t childCode, uint32_t relation,
                          uint32_t siblingCode) {
    const CtlFrameListMove move{childCode, relation, siblingCode};
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_MOVE_ITEM, reinterpret_cast<uintptr_t>(&move), 0);
}

void CtlFrameListSort(FrameId frameId) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SORT, 0, 0);
}

void CtlFrameListSortItem(FrameId frameId, uint32_t childCode) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SORT_ITEM, childCode, 0);
}

void CtlFrameListSetArrangeProc(FrameId frameId, CtlFrameListArrangeFn proc) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SET_ARRANGE_PROC, reinterpret_cast<uintptr_t>(proc),
                 0);
}

void CtlFrameListSetCalcSizeProc(FrameId frameId, CtlFrameListCalcSizeFn proc) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SET_CALC_SIZE_PROC, reinterpret_cast<uintptr_t>(proc),
                 0);
}

void CtlFrameListSetSortProc(FrameId frameId, CtlFrameListSortFn proc) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SET_SORT_PROC, reinterpret_cast<uintptr_t>(proc), 0);
}

void CtlFrameListShowItem(FrameId frameId, uint32_t childCode, bool show) {
    const CtlFrameListShow record{childCode, show ? 1u : 0u};
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SHOW_ITEM, reinterpret_cast<uintptr_t>(&record), 0);
}

void CtlFrameListClearSelection(FrameId frameId) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_CLEAR_SELECTION, 0, 0);
}

// Starts from no selection, so a plain list, whose procedure ignores this message, reports false.
// Check the return value before using the code: without a selection it may be the last one
// selected.
bool CtlFrameListGetSelection(FrameId frameId, uint32_t* selectedCode) {
    ASSERT_TEXT(selectedCode, "selectedCode");
    CtlFrameListSelection selection{0, 0};
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_GET_SELECTION, 0,
                 reinterpret_cast<uintptr_t>(&selection));
    *selectedCode = selection.selectedCode;
    return selection.hasSelection != 0;
}

// The code must belong to a shown item, which is asserted when the selection changes. Selecting
// the code that is already selected sends no messages.
void CtlFrameListSelectItem(FrameId frameId, uint32_t childCode) {
    FrameSendMsg(frameId, CTL_FRAME_LIST_MSG_SELECT_ITEM, childCode, 0);
}
