// The drop list.
#include "Engine/Controls/CtlDropList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A control procedure here shows one selected entry in a box and opens a child list frame to
// choose another. Public functions at the end wrap requests as frame messages; CtlDropListProc
// answers them from a record kept in the frame's parameter slot. Entry text goes in coded and
// comes back decoded in a later or immediate message, which can trigger a sort, a refill of the
// open list and a redraw. Mouse, key and type-ahead picks meet in one routine that stores the
// selection before notifying the parent. Since notifications can destroy the frame, validity is
// checked before the frame or record is used again.
constexpr uint32_t CTL_DROPLIST_NONE = CTL_DROPLIST_INDEX_NULL;
constexpr uint32_t CTL_DROPLIST_KEY_ESCAPE = 9;
constexpr uint32_t CTL_DROPLIST_KEY_ENTER = 20;
constexpr uint32_t CTL_DROPLIST_KEY_DOWN = 28;
constexpr uint32_t CTL_DROPLIST_KEY_LEFT = 29;
constexpr uint32_t CTL_DROPLIST_KEY_RIGHT = 30;
constexpr uint32_t CTL_DROPLIST_KEY_UP = 31;
constexpr uint32_t CTL_DROPLIST_KEY_NUMPAD_ENTER = 105;
// A press carrying this flag does not open the list at once; it is remembered and acted on at
// release.
constexpr uint32_t CTL_DROPLIST_TOUCH_EVENT = 0x4;  // mouse record flag: made by a touch
// Upper limit for the open list's height until CTL_DROPLIST_MSG_SET_LIST_HEIGHT replaces it; a
// list that measures smaller keeps its own size.
constexpr float CTL_DROPLIST_DEFAULT_HEIGHT = 2000.0f;

// One entry of the list. The items array owns it, while the tag table merely links it so that a
// decode answer can find it.
struct CtlDropListEntry : THashKeyVal<uint32_t> {  // key: the decode tag
    THashLink<CtlDropListEntry> link;
    // Counted in characters from the start of the text buffer. CTL_DROPLIST_NONE means no decoded
    // text is present, so DecodedText may be called just when Decoded is true.
    uint32_t offset = CTL_DROPLIST_NONE;  // start of the decoded text
    uint32_t data = 0;
    // Both strings stay in one buffer, each with its terminator. Coded "abc" fills indices 0 to 3,
    // so its decoded text starts at offset 4. The coded part must survive, because a language
    // change decodes it again.
    TArray<char16_t> text{128};  // coded text, then the decoded text
    uint32_t selectable = 1;

    bool Decoded() const {
        return offset != CTL_DROPLIST_NONE;
    }
    // The pointer leads into the growing buffer, so it must not be kept across an append or trim
    // of the same entry.
    const char16_t* DecodedText() const {
        return text.Ptr() + offset;
    }
};

// Shared by the drop lists of the whole program and raised before each use, so the first tag
// handed out is 1. A fresh tag per decode keeps a late answer to an earlier request from matching
// the entry.
uint32_t s_dropListTag = 0;

// What a comparison reads of an entry, kept together so that the sort
// touches one small record per side; text is null while not decoded.
struct CtlDropListSortKey {
    // Borrowed from the entry's buffer and valid just for the sort that filled it in.
    const char16_t* text;
    uint32_t data;
    CtlDropListEntry* entry;
};

// State of one drop list frame, made at FRAME_MSG_CREATE and deleted at FRAME_MSG_DESTROY.
struct CtlDropListRecord {
    // Owning pointers in display order. An entry's index changes when a sort moves it, but its
    // address does not, which is what lets the tag table and the sort refer to it.
    TArray<CtlDropListEntry*> items{8};
    // Characters typed so far, without a terminator; typeAheadCount gives the valid length.
    char16_t typeAhead[CTL_DROPLIST_TYPE_AHEAD_MAX] = {};
    uint32_t typeAheadCount = 0;
    float listHeight = CTL_DROPLIST_DEFAULT_HEIGHT;
    // An index into items, or CTL_DROPLIST_NONE. The row highlighted in the open list may differ
    // from it while the pointer moves, until a pick stores the new index.
    uint32_t selection = CTL_DROPLIST_NONE;
    // Null leaves the entries in the order they were added.
    CtlDropListSortProc sortFunc = nullptr;
    // Set by a touch press on the closed box and cleared by the next release of button 0.
    uint32_t touchPress = 0;
    THash<CtlDropListEntry> tags{&CtlDropListEntry::link};
    TArray<CtlDropListSortKey> keys;  // the sort's two halves, kept between sorts
};

// The slot holds null before creation and after destruction, so the result must be checked before
// use.
CtlDropListRecord* CtlDropListGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<CtlDropListRecord*>(*hdr->param);
}

// The list exists as a child frame just while it is open, so a zero result also serves as the
// closed state; no separate flag is kept.
FrameId CtlDropListChild(FrameId frameId) {
    return FrameGetChild(frameId, CTL_DROPLIST_LIST);
}

// Starts or restarts the decoding of one entry under a new tag. The answer comes as
// FRAME_MSG_TEXT_DECODED and is matched through the tag table.
void CtlDropListStartDecode(FrameId frameId, CtlDropListRecord* record, CtlDropListEntry* entry) {
    // The table files entries by key, so a linked entry has to leave it before its key changes.
    if (entry->link.IsLinked())
        record->tags.Unlink(entry);
    entry->SetKey(++s_dropListTag);
    // This must precede the decode request, since the answer may arrive inside that call and would
    // otherwise find no entry.
    record->tags.Add(entry);
    FrameDecodeText(frameId, entry->text.Ptr(), entry->GetKey());
}

// Appends an entry; its decode starts once it is in place (it may arrive at
// once).
void CtlDropListAppend(FrameId frameId, CtlDropListRecord* record, const char16_t* coded,
                       uint32_t data, uint32_t selectable) {
    auto* entry = new CtlDropListEntry;
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(coded));
    // The text is copied, so the caller's string need not outlive the call. The terminator added
    // next is what separates the coded text from the decoded text that will follow it.
    entry->text.Append(coded, length);
    entry->text.Add(0);
    entry->data = data;
    entry->selectable = selectable;
    record->items.Add(entry);
    CtlDropListStartDecode(frameId, record, entry);
}

// Leaves the selection alone; a caller that keeps the record must reset it, as the clear message
// does.
void CtlDropListFreeEntries(CtlDropListRecord* record) {
    for (CtlDropListEntry* entry : record->items)
        delete entry;  // unlinks it from the tag table
    record->items.Trim(0);
}

// A belongs after B; entries not decoded yet take no part.
bool CtlDropListAfter(CtlDropListSortProc sortFunc, const CtlDropListSortKey& a,
                      const CtlDropListSortKey& b) {
    // Answering false makes the sort leave such a pair in its present order. The entry gets its
    // place later, when its own decode triggers another sort.
    if (!a.text || !b.text)
        return false;
    return sortFunc(a.text, a.data, b.text, b.data) != 0;
}

// A bottom-up merge sort of the entries: stable, and sound whatever the
// comparison answers. The selection follows its entry.
void CtlDropListSort(CtlDropListRecord* record) {
    ASSERT_TEXT(record->sortFunc, "prop->sortFunc");
    // The selection is remembered by entry rather than by index. With items C, A, B and selection
    // 0, sorting gives A, B, C and the selection becomes 2, still naming C. No notification is
    // sent, because the chosen entry is the same.
    const uint32_t n = record->items.Count();
    if (n < 2)
        return;
    // An index out of range, which includes CTL_DROPLIST_NONE, gives null here and so passes
    // through the sort unchanged.
    const CtlDropListEntry* selected =
        record->selection < n ? record->items[record->selection] : nullptr;
    const CtlDropListSortProc sortFunc = record->sortFunc;
    TArray<CtlDropListSortKey>& keys = record->keys;
    // One allocation serves both halves. The pointers are taken after the resize because it may
    // move the storage.
    keys.SetCount(2 * n);
    CtlDropListSortKey* src = keys.Ptr();
    CtlDropListSortKey* dst = keys.Ptr() + n;
    for (uint32_t i = 0; i < n; ++i) {
        CtlDropListEntry* entry = record->items[i];
        // Keys are rebuilt on each sort, as decoding may have moved the text since the last one.
        // The comparison must not change the entries, or these pointers would go stale.
        src[i] = {entry->Decoded() ? entry->DecodedText() : nullptr, entry->data, entry};
    }
    // Short runs by insertion first.
    constexpr uint32_t RUN = 8;
    // Sorts blocks of eight in place. For 20 entries the blocks are 0 to 7, 8 to 15 and 16 to 19,
    // the last one cut off by the count.
    for (uint32_t lo = 0; lo < n; lo += RUN) {
        const uint32_t hi = std::min(lo + RUN, n);
        for (uint32_t i = lo + 1; i < hi; ++i) {
            const CtlDropListSortKey key = src[i];
            uint32_t j = i;
            // Moving past a neighbour only when it belongs after the key keeps equal entries in
            // their old order. The bound at lo holds even if the comparison contradicts itself.
            for (; j > lo && CtlDropListAfter(sortFunc, src[j - 1], key); --j)
                src[j] = src[j - 1];
            src[j] = key;
        }
    }
    // Each pass merges neighbouring runs into the other half and doubles the run width. With 20
    // entries the widths are 8 and 16, so two passes are enough.
    for (uint32_t width = RUN; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            // Both limits are clamped to n, so a run without a partner gets an empty right side.
            // In the first pass over 20 entries, the block at 16 has mid and hi both 20 and is
            // simply copied.
            const uint32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            uint32_t i = lo, j = mid, k = lo;
            // The right side wins only when the left entry belongs after it, so ties take the left
            // one and the sort stays stable.
            while (i < mid && j < hi)
                dst[k++] = CtlDropListAfter(sortFunc, src[i], src[j]) ? src[j++] : src[i++];
            while (i < mid)
                dst[k++] = src[i++];
            while (j < hi)
                dst[k++] = src[j++];
        }
        // After the swap src names the half just written, whatever the number of passes, which is
        // why the result is read from src below.
        std::swap(src, dst);
    }
    for (uint32_t i = 0; i < n; ++i) {
        record->items[i] = src[i].entry;
        if (src[i].entry == selected)
            record->selection = i;
    }
}

// May be called when no list is open. Destroying the list makes this frame notify its parent that
// it closed, so callers must check the frame before they go on.
void CtlDropListCloseList(FrameId frameId, const FrameMsgHdr* hdr) {
    if (const FrameId list = CtlDropListChild(frameId))
        FrameDestroy(list);
    // Pairs with the registration in CtlDropListOpenList; characters are wanted only while the
    // list is open.
    if (FrameIsValid(frameId) && (hdr->styles & CTL_STYLE_TAB_STOP))
        FrameUnregisterCharInput(frameId);
}

// The metrics are cleared before the question is sent, and the base answer writes nothing, so a
// frame whose procedure does not reply gets zero offsets and no list procedure.
void CtlDropListAskMetrics(FrameId frameId, CtlDropListMetrics* metrics) {
    *metrics = {};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(metrics));
}

// One row per entry in the open list, and the selection shown.
void CtlDropListFill(FrameId frameId, const FrameMsgHdr* hdr, const CtlDropListRecord* record,
                     FrameId list) {
    // Rows are added in items order, so a row number in the list equals an entry index. Picks rely
    // on that. Adding a row may destroy the list or this frame, hence the checks on each round.
    for (uint32_t i = 0; i < record->items.Count() && FrameIsValid(list); ++i) {
        const CtlDropListEntry* entry = record->items[i];
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_FLAGS | CtlListItem::FIELD_TEXT;
        // The buffer starts with the coded text, so the row receives that and not the decoded copy
        // behind it.
        item.text = entry->text.Ptr();
        item.flags =
            (hdr->styles & CTL_DROPLIST_STYLE_SINGLE_LINE) ? CTL_LIST_FIELD_SINGLE_LINE : 0;
        if (!entry->selectable)
            item.flags |= CTL_LIST_FIELD_UNSELECTABLE;
        CtlListAddRow(list, &item);
        if (!FrameIsValid(frameId))
            return;
    }
    if (FrameIsValid(list) && record->selection != CTL_DROPLIST_NONE)
        CtlListSelect(list, record->selection);
}

// Opens the list; false when the frame went away.
bool CtlDropListOpenList(FrameId frameId, const FrameMsgHdr* hdr) {
    // Callers test for an open list first. The result tells whether this frame survived, not
    // whether a list exists.
    ASSERT_TEXT(!CtlDropListChild(frameId), "!FrameGetChild(frameId, CTL_LIST)");
    CtlDropListMetrics metrics;
    CtlDropListAskMetrics(frameId, &metrics);
    if (!FrameIsValid(frameId))
        return false;
    const FrameId list =
        FrameCreate(frameId, 0x128, CTL_DROPLIST_LIST,
                    metrics.listProc ? metrics.listProc : CtlDropListListProc, 0, nullptr);
    if (!FrameIsValid(frameId))
        return false;
    if (!list || !FrameIsValid(list))
        return true;
    // The hover class is put on top of whichever list procedure was chosen, so rows follow the
    // pointer with a custom list as well.
    FramePushClass(list, CtlDropListHoverProc, 0);
    // The record is looked up again: the list's creation may have sent
    // messages to this frame.
    CtlDropListFill(frameId, hdr, reinterpret_cast<CtlDropListRecord*>(*hdr->param), list);
    if (FrameIsValid(frameId) && (hdr->styles & CTL_STYLE_TAB_STOP))
        FrameRegisterCharInput(frameId, 0x01);
    return FrameIsValid(frameId);
}

// A new selection by the user: redrawn, notified, shown in the open list.
// False when the frame went away.
bool CtlDropListPick(FrameId frameId, CtlDropListRecord* record, uint32_t index) {
    // Choosing the current entry again counts as success without a notification, so the callers
    // still close the list.
    if (index == record->selection)
        return true;
    // Stored before the parent is told, so a handler that asks for the selection gets the new one.
    // The record is not touched after the notification, which may have destroyed it.
    record->selection = index;
    FrameContentClear(frameId);
    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_SELECTION, index, 0);
    if (!FrameIsValid(frameId))
        return false;
    // The list is looked up after the notification because the handler may have closed it. The
    // index is checked against the list's own row count, which can differ from the number of
    // entries.
    if (const FrameId list = CtlDropListChild(frameId))
        if (index == CTL_DROPLIST_NONE || index < CtlListGetCount(list))
            CtlListSelect(list, index);
    return FrameIsValid(frameId);
}

// The row of the open list under a point of this frame, or -1.
uint32_t CtlDropListRowAt(FrameId frameId, float x, float y) {
    const FrameId list = CtlDropListChild(frameId);
    if (!list)
        return CTL_DROPLIST_NONE;
    float point[2] = {x, y};
    // The point arrives in this frame's coordinates while the hit test expects the list's.
    FrameMapPoint(frameId, point, list);
    uint32_t row = CTL_DROPLIST_NONE;
    CtlListHit(list, point[0], point[1], &row, nullptr);
    return row;
}

// Keys; true when consumed.
bool CtlDropListKey(const FrameMsgHdr* hdr, CtlDropListRecord* record, uint32_t key) {
    const FrameId frameId = hdr->frameId;
    const bool open = CtlDropListChild(frameId) != 0;
    // With no selection, down starts at the first entry and up at the last; an empty list keeps
    // CTL_DROPLIST_NONE. At either end the index stays put and the pick below does nothing.
    const uint32_t count = record->items.Count();
    uint32_t n = record->selection;
    switch (key) {
        case CTL_DROPLIST_KEY_ESCAPE:
        case CTL_DROPLIST_KEY_ENTER:
        case CTL_DROPLIST_KEY_NUMPAD_ENTER:
            if (!open)
                return false;
            // Closing keeps the selection as it is: arrow keys have already committed each step,
            // and a row highlighted only by the pointer is not taken over.
            CtlDropListCloseList(frameId, hdr);
            return true;
        case CTL_DROPLIST_KEY_DOWN:
        case CTL_DROPLIST_KEY_RIGHT:
            // The first press just opens the list; the selection moves from the second press on.
            if (!open) {
                if (CtlDropListOpenList(frameId, hdr))
                    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
                return true;
            }
            if (n == CTL_DROPLIST_NONE)
                n = count ? 0 : CTL_DROPLIST_NONE;
            else if (n + 1 < count)
                ++n;
            break;
        case CTL_DROPLIST_KEY_LEFT:
        case CTL_DROPLIST_KEY_UP:
            // While closed these keys are left to the base procedure.
            if (!open)
                return false;
            if (n == CTL_DROPLIST_NONE)
                n = count ? count - 1 : CTL_DROPLIST_NONE;
            else if (n > 0)
                --n;
            break;
        default:
            // While open, a tab stop keeps the other keys: their characters
            // arrive as FRAME_MSG_CHAR for the type-ahead.
            return open && (hdr->styles & CTL_STYLE_TAB_STOP);
    }
    CtlDropListPick(frameId, record, n);
    return true;
}

// Rejects the control ranges below 0x20 and from 0x7f to 0x9f; 0xa0 and above pass.
bool CtlDropListPrintable(uint32_t ch) {
    return ch >= 0x20 && ch != 0x7f && !(ch >= 0x80 && ch < 0xa0);
}

// Adds a character to the typed prefix and picks the first entry that starts with it. With Low,
// Medium and Metal, typing "me" picks index 1, and going on to "met" picks index 2.
void CtlDropListTypeAhead(FrameId frameId, CtlDropListRecord* record, uint32_t ch) {
    // Once the buffer is full further characters are dropped, but they still run the search and
    // restart the timer.
    if (record->typeAheadCount < CTL_DROPLIST_TYPE_AHEAD_MAX)
        record->typeAhead[record->typeAheadCount++] = char16_t(ch);
    // If nothing matches, the selection is kept and the pick at the end changes nothing.
    uint32_t n = record->selection;
    for (uint32_t i = 0; i < record->items.Count(); ++i) {
        char16_t text[CTL_DROPLIST_TYPE_AHEAD_MAX + 1];
        // Read through the message, so the text is whatever the frame's procedure reports. It is
        // cut to the prefix limit, which is as much as the comparison can need.
        CtlDropListGetText(frameId, i, text, CTL_DROPLIST_TYPE_AHEAD_MAX + 1);
        if (!FrameIsValid(frameId))
            return;
        // An entry without text, such as one not decoded yet, cannot match.
        if (!text[0])
            continue;
        // The length test keeps an entry shorter than the typed prefix from counting as a match.
        if (StrCmpI(text, record->typeAhead, record->typeAheadCount) == 0 &&
            std::char_traits<char16_t>::length(text) >= record->typeAheadCount) {
            n = i;
            break;
        }
    }
    // The timer is restarted on each character, so the prefix is forgotten only after a full pause
    // in typing.
    FrameKillTimer(frameId, CTL_DROPLIST_TIMER_TYPE_AHEAD);
    FrameSetTimer(frameId, CTL_DROPLIST_TIMER_TYPE_AHEAD, CTL_DROPLIST_TYPE_AHEAD_SECONDS);
    CtlDropListPick(frameId, record, n);
}

// Places the open list below the box, or above it when it would leave the
// screen at the bottom.
void CtlDropListPlace(FrameId frameId, const CtlDropListRecord* record,
                      const FrameMsgLayout* layout) {
    const FrameId list = CtlDropListChild(frameId);
    if (!list)
        return;
    CtlDropListMetrics metrics;
    CtlDropListAskMetrics(frameId, &metrics);
    if (!FrameIsValid(frameId) || !FrameIsValid(list))
        return;
    const float* r = layout->frame;
    // Written as a negated test so that a rectangle holding NaN is refused too, since comparisons
    // with NaN are false.
    if (!(r[0] <= r[2] && r[1] <= r[3]))
        return;  // no valid rectangle to hang the list from
    const float w = r[2] - r[0];
    const float available[2] = {w, record->listHeight};
    float size[2] = {0, 0};
    FrameCalcSize(list, available, size);
    // The list gets its measured height, capped by listHeight: 80 stays 80 under a limit of 200,
    // and 300 becomes 200.
    const float sh = std::min(size[1], record->listHeight);
    const float extent[2] = {w - metrics.leftOffset + metrics.extraWidth, sh};
    // The vertical axis grows upward, so below the box means subtracting the list's height. With a
    // box from y 50 to 70, a list 80 high and zero offsets, the list starts at -30.
    float offset[2] = {r[0] + metrics.leftOffset, r[1] - sh + metrics.offsetBelow};
    float onRoot[2] = {offset[0], offset[1]};
    FrameMapPoint(frameId, onRoot, 0);
    // A negative start on the root means the list would leave the bottom, so it starts at the
    // box's top edge instead. In the case above that is y 70, if both frames share an origin.
    if (onRoot[1] < 0)
        offset[1] = r[3] + metrics.offsetAbove;
    FrameSetRect(list, offset, extent);
}

void CtlDropListDrawBox(FrameId frameId, const FrameMsgDrawElement* element) {
    const float* rect = element->rect;
    const float h = rect[3] - rect[1];
    const bool open = CtlDropListChild(frameId) != 0;
    // The arrow part is a square as wide as the box is high. A box 100 by 20 gives a field from x
    // 0 to 80 and an arrow from 80 to 100.
    const float field[4] = {rect[0], rect[1], rect[2] - h, rect[3]};
    const float arrow[4] = {rect[2] - h, rect[1], rect[2], rect[3]};
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    const uint32_t colors[2] = {0xff202020, open ? 0xff8080ffu : 0xff404040u};
    const float* quads[2] = {field, arrow};
    for (uint32_t i = 0; i < 2; ++i) {
        HGrMaterial material = GrMaterialCreateSolid(colors[i], FRAME_MATERIAL_FLAGS, 0);
        // Only the field quad, the first, reports its model through the element; the arrow passes
        // null.
        FrameContentAddMaterialQuad(frameId, quads[i], material, texPos, texDims, element->layer,
                                    i ? nullptr : static_cast<HGrModel*>(element->outModel));
        HandleClose(HandleFrom(material));
    }
}

// Reads strings laid end to end and finished by an empty one: "Low", "High" and an empty string
// give two entries with selection 0. A null pointer gives an empty list. Entries made here are
// selectable and carry data 0.
void CtlDropListCreate(FrameId frameId, CtlDropListRecord* record, const char16_t* strings) {
    for (const char16_t* s = strings; s && *s; s += std::char_traits<char16_t>::length(s) + 1) {
        CtlDropListAppend(frameId, record, s, 0, 1);
        if (!FrameIsValid(frameId))
            return;
    }
    record->selection = record->items.Count() ? 0 : CTL_DROPLIST_NONE;
}

}  // namespace

// Handles the frame's messages. A case that returns 0 ends the message here, while one that breaks
// also passes it to the base procedure through FrameDefProc.
uint32_t CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    CtlDropListRecord* record = CtlDropListGet(hdr);
    const FrameId frameId = hdr->frameId;
    // Only the two creation messages can be handled without a record; the others go straight to
    // the base.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != CTL_DROPLIST_ELEMENT_BOX)
                break;
            if (FrameContentIsRebuilding(frameId, element->layer))
                CtlDropListDrawBox(frameId, element);
            // Returning even when nothing was drawn keeps the base procedure from handling the box
            // element.
            return 0;
        }
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!(draw->invalidLayers & (1u << FRAME_LAYER_TEXT)))
                break;
            // This one test covers no selection and an empty list, as CTL_DROPLIST_NONE is never
            // below the count. An undecoded entry shows nothing until its answer clears the
            // content.
            if (record->selection < record->items.Count() &&
                record->items[record->selection]->Decoded()) {
                const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                // The text is sent as a message to this same frame, so a class layered on top can
                // draw it differently. The default answer is CTL_DROPLIST_MSG_DRAW_TEXT below.
                FrameSendTextMsg(frameId, CTL_DROPLIST_MSG_DRAW_TEXT,
                                 record->items[record->selection]->DecodedText(), GR_FONT_TEXT_NUL,
                                 rect, 0, 0, 0, nullptr, nullptr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CREATE: {
            // The record goes into the slot before entries are added, because a decode answer may
            // come back to this procedure during the append.
            record = new CtlDropListRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            FrameSetGamepadFlags(frameId, 0x30, 0);
            CtlDropListCreate(frameId, record,
                              reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1)));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_DESTROY:
            // Entries must go first: the array holds plain pointers, so deleting the record alone
            // would not free them.
            CtlDropListFreeEntries(record);
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 16, 0};
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const bool consumed =
                CtlDropListKey(hdr, record, reinterpret_cast<const FrameMsgKey*>(p1)->key);
            if (!FrameIsValid(frameId) || consumed)
                return 0;
            break;
        }
        case FRAME_MSG_CHAR: {
            const uint32_t ch = reinterpret_cast<const FrameMsgChar*>(p1)->character;
            // Type-ahead works only while the list is open on a tab stop; other characters go to
            // the base.
            if ((hdr->styles & CTL_STYLE_TAB_STOP) && CtlDropListChild(frameId) &&
                CtlDropListPrintable(ch)) {
                CtlDropListTypeAhead(frameId, record, ch);
                return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            // A zero parameter means that focus was lost, which closes the list.
            if (!p1) {
                CtlDropListCloseList(frameId, hdr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0)
                break;
            // A press on the box toggles the list. A mouse press opens it immediately, so the same
            // press can be dragged onto a row and released there; a touch waits for the release.
            if (CtlDropListChild(frameId)) {
                CtlDropListCloseList(frameId, hdr);
            } else if (mouse->flags & CTL_DROPLIST_TOUCH_EVENT) {
                record->touchPress = 1;
            } else if (CtlDropListOpenList(frameId, hdr)) {
                FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
            }
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // While the button is held the list's highlight follows the pointer. The record's
            // selection is unchanged until the release, so the parent hears nothing during the
            // drag.
            if ((mouse->buttons & 0x1) && CtlDropListChild(frameId)) {
                const uint32_t row = CtlDropListRowAt(frameId, mouse->x, mouse->y);
                if (row != CTL_DROPLIST_NONE)
                    if (const FrameId list = CtlDropListChild(frameId))
                        CtlListSelect(list, row);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0)
                break;
            // A touch that slid off the frame before release opens nothing. The flag is cleared
            // either way, so it cannot affect a later release.
            const bool touched = record->touchPress && mouse->inside;
            record->touchPress = 0;
            if (!CtlDropListChild(frameId)) {
                if (touched && CtlDropListOpenList(frameId, hdr))
                    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
            } else {
                const uint32_t row = CtlDropListRowAt(frameId, mouse->x, mouse->y);
                // Letting go outside the rows yields CTL_DROPLIST_NONE, which fails the bound, so
                // the list opened by a plain click stays open.
                if (row < record->items.Count() && CtlDropListPick(frameId, record, row))
                    CtlDropListCloseList(frameId, hdr);
            }
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode != CTL_DROPLIST_LIST)
                break;
            switch (notify->notifyId) {
                case FRAME_NOTIFY_CREATE:
                    // The arrow's colour depends on the list being open, and the new layout is
                    // what places the list.
                    FrameContentClear(frameId);
                    FrameInvalidateLayout(frameId);
                    break;
                case FRAME_NOTIFY_DESTROY:
                    // The parent is told here rather than where the list is closed, so it hears of
                    // the closing whichever way the list was destroyed.
                    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_CLOSED, 0, 0);
                    if (!FrameIsValid(frameId))
                        return 0;
                    FrameContentClear(frameId);
                    FrameInvalidateLayout(frameId);
                    break;
                case CTL_LIST_NOTIFY_LEFT_RELEASE:
                case CTL_LIST_NOTIFY_RIGHT_RELEASE: {
                    const uint32_t row =
                        reinterpret_cast<const CtlListRelease*>(notify->notifyData)->row;
                    // Rows match entry indices. The list closes even if the picked row was already
                    // selected.
                    if (row < record->items.Count() && CtlDropListPick(frameId, record, row))
                        CtlDropListCloseList(frameId, hdr);
                    if (!FrameIsValid(frameId))
                        return 0;
                    break;
                }
                default:
                    break;
            }
            break;
        }
        case FRAME_MSG_SHOW:
            // A hidden frame must not leave its list open.
            if (!p1) {
                CtlDropListCloseList(frameId, hdr);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            CtlDropListPlace(frameId, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float fh = FrameTextStyleGetHeight(frameId, -1);
            // One text height is the least width, which gives a usable size while no entry is
            // decoded. After that the widest decoded entry decides, whether or not it is selected.
            float width = fh;
            const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
            for (const CtlDropListEntry* entry : record->items) {
                if (!entry->Decoded())
                    continue;
                float bounds[4] = {0, 0, 0, 0};
                FrameMeasureText(frameId, entry->DecodedText(), GR_FONT_TEXT_NUL, rect, 0, -1,
                                 bounds);
                width = std::max(width, bounds[2] - bounds[0]);
            }
            calc->outSize[0] = width;
            calc->outSize[1] = fh;
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(frameId);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // An answer whose tag is unknown, because the entry was cleared or has been given a
            // newer tag, changes no entry.
            if (CtlDropListEntry* entry = record->tags.Find(uint32_t(decoded->tag))) {
                if (entry->Decoded())
                    entry->text.Trim(entry->offset);  // a second decode replaces the first
                // Taken after the trim and before the append, so it points just past the coded
                // text's terminator.
                entry->offset = entry->text.Count();
                const char16_t* text = decoded->text ? decoded->text : u"";
                entry->text.Append(text, uint32_t(std::char_traits<char16_t>::length(text)));
                entry->text.Add(0);
                if (record->sortFunc) {
                    // Sorting is repeated for each decoded entry, because an entry's place is
                    // unknown until its text is there.
                    CtlDropListSort(record);
                    // An open list shows the new order, so a pick names
                    // the entry the player sees.
                    if (const FrameId list = CtlDropListChild(frameId)) {
                        CtlListClear(list);
                        CtlDropListFill(frameId, hdr, record, list);
                        if (!FrameIsValid(frameId))
                            return 0;
                    }
                }
            }
            FrameContentClear(frameId);
            // A new text can change the widest entry, so the size is worked out again as well.
            FrameRequestLayout(frameId);
            return 0;
        }
        case FRAME_MSG_TIMER:
            // The prefix ends here; the next character starts a new search.
            record->typeAheadCount = 0;
            break;
        case FRAME_MSG_LANGUAGE:
            for (uint32_t i = 0; i < record->items.Count(); ++i) {
                CtlDropListEntry* entry = record->items[i];
                if (entry->Decoded()) {
                    // Cuts off the decoded text and keeps the coded one, from which the new
                    // language's text is requested. Until it arrives the entry counts as not
                    // decoded.
                    entry->text.Trim(entry->offset);
                    entry->offset = CTL_DROPLIST_NONE;
                }
                CtlDropListStartDecode(frameId, record, entry);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case CTL_DROPLIST_MSG_ADD_ITEM:
        case CTL_DROPLIST_MSG_ADD_DISABLED_ITEM: {
            const auto* add = reinterpret_cast<const CtlDropListAdd*>(p1);
            // Both add messages share this case and differ only in whether the row can be
            // selected. Adding leaves the selection as it is, so a list created empty still has
            // none afterwards.
            ASSERT_TEXT(add && add->text, "text");
            CtlDropListAppend(frameId, record, add->text, add->data,
                              hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM ? 1 : 0);
            return 0;
        }
        case CTL_DROPLIST_MSG_CLEAR:
            // The list closes before the entries go, as its rows stand for them. Closing notifies
            // the parent, hence the check before the record is used again.
            CtlDropListCloseList(frameId, hdr);
            if (!FrameIsValid(frameId))
                return 0;
            CtlDropListFreeEntries(record);
            record->selection = CTL_DROPLIST_NONE;
            FrameContentClear(frameId);
            FrameRequestLayout(frameId);
            return 0;
        case CTL_DROPLIST_MSG_CLOSE:
            CtlDropListCloseList(frameId, hdr);
            return 0;
        case CTL_DROPLIST_MSG_GET_COUNT:
            *reinterpret_cast<uint32_t*>(p1) = record->items.Count();
            return 0;
        case CTL_DROPLIST_MSG_GET_METRICS:
            return 0;  // the record stays zeroed
        case CTL_DROPLIST_MSG_GET_SELECTION:
            *reinterpret_cast<uint32_t*>(p1) = record->selection;
            return 0;
        case CTL_DROPLIST_MSG_GET_TEXT: {
            const auto* get = reinterpret_cast<const CtlDropListText*>(p1);
            ASSERT_TEXT(get->index < record->items.Count(), "msg->index < prop->items.Count()");
            // Nothing is written for a zero capacity or a null buffer; the index must be valid
            // even then.
            if (!get->capacity || !get->buffer)
                return 0;
            const CtlDropListEntry* entry = record->items[get->index];
            const char16_t* text = entry->Decoded() ? entry->DecodedText() : u"";
            // The capacity includes the terminator: with room for 5, "Medium" is returned as
            // "Medi". An entry not decoded yet gives an empty string.
            const uint32_t n =
                std::min(uint32_t(std::char_traits<char16_t>::length(text)), get->capacity - 1);
            std::memcpy(get->buffer, text, n * sizeof(char16_t));
            get->buffer[n] = 0;
            return 0;
        }
        case CTL_DROPLIST_MSG_GET_ITEM_DATA: {
            auto* get = reinterpret_cast<CtlDropListData*>(p1);
            ASSERT_TEXT(get->index < record->items.Count(), "msg->index < prop->items.Count()");
            get->data = record->items[get->index]->data;
            return 0;
        }
        case CTL_DROPLIST_MSG_OPEN:
            if (!CtlDropListChild(frameId)) {
                // Unlike opening by key or mouse, this sends the parent no opened notification.
                // Key focus is taken after the opening, since losing focus would close the list.
                if (!CtlDropListOpenList(frameId, hdr))
                    return 0;
                if (hdr->styles & CTL_STYLE_TAB_STOP)
                    FrameSetKeyFocus(frameId);
            }
            return 0;
        case CTL_DROPLIST_MSG_SET_LIST_HEIGHT:
            record->listHeight = *reinterpret_cast<const float*>(p1);
            // An open list is placed again under the new limit; a closed one reads it when it next
            // opens.
            if (CtlDropListChild(frameId))
                FrameInvalidateLayout(frameId);
            return 0;
        case CTL_DROPLIST_MSG_SELECT: {
            uint32_t index = uint32_t(p1);
            const uint32_t count = record->items.Count();
            // Here CTL_DROPLIST_NONE asks for the last entry: with 5 entries it becomes 4. Only an
            // empty list keeps the value, so this message cannot clear the selection of a filled
            // one.
            if (index == CTL_DROPLIST_NONE)
                index = count ? count - 1 : CTL_DROPLIST_NONE;
            ASSERT_TEXT(index == CTL_DROPLIST_NONE || index < count,
                        "selection == (unsigned)-1 || selection < prop->items.Count()");
            // A selection set by the program updates the box and the open list but sends no
            // notification, unlike a pick by the user.
            if (index != record->selection) {
                record->selection = index;
                FrameContentClear(frameId);
                if (const FrameId list = CtlDropListChild(frameId))
                    if (index == CTL_DROPLIST_NONE || index < CtlListGetCount(list))
                        CtlListSelect(list, index);
            }
            return 0;
        }
        case CTL_DROPLIST_MSG_SET_SORT: {
            const auto sortFunc = reinterpret_cast<CtlDropListSortProc>(p1);
            if (sortFunc != record->sortFunc) {
                record->sortFunc = sortFunc;
                // Removing the sort function leaves the entries in their present order; the order
                // of adding is not restored.
                if (sortFunc) {
                    CtlDropListSort(record);
                    FrameContentClear(frameId);
                }
            }
            return 0;
        }
        case CTL_DROPLIST_MSG_SET_ITEM_DATA: {
            const auto* set = reinterpret_cast<const CtlDropListData*>(p1);
            const uint32_t count = record->items.Count();
            // As in the select message, CTL_DROPLIST_NONE stands for the last entry in the current
            // order. On an empty list it remains and fails the check below.
            const uint32_t index =
                set->index == CTL_DROPLIST_NONE && count ? count - 1 : set->index;
            ASSERT_TEXT(index < count,
                        "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
            // The new value does not trigger a sort, even though the comparison receives it; it
            // counts from the next sort on.
            record->items[index]->data = set->data;
            return 0;
        }
        case CTL_DROPLIST_MSG_DRAW_TEXT: {
            // Text may be added only while its layer is being rebuilt, so a message sent at
            // another time draws nothing.
            if (!FrameContentIsRebuilding(frameId, FRAME_LAYER_TEXT))
                return 0;
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            FrameTextRequest request = {
                text->text,
                text->textLength,
                {text->rect[0], text->rect[1], text->rect[2], text->rect[3]},
                text->layoutFlags,
                text->textFlags,
                text->value,
                nullptr,
                nullptr};
            FrameContentAddTextRequest(frameId, request);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Default procedure for the open list: a plain list whose element 0 is filled with one solid
// colour. It is used when the metrics name no other procedure.
uint32_t CtlDropListListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlListProc;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != 0)
                break;
            if (FrameContentIsRebuilding(hdr->frameId, element->layer)) {
                HGrMaterial material = GrMaterialCreateSolid(0xff000000, FRAME_MATERIAL_FLAGS, 0);
                const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
                FrameContentAddMaterialQuad(hdr->frameId, element->rect, material, texPos, texDims,
                                            element->layer,
                                            static_cast<HGrModel*>(element->outModel));
                HandleClose(HandleFrom(material));
            }
            // Returned on both paths, so the base list does not draw its own element 0.
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Sits above the list's own procedure and makes the highlight follow the pointer, then passes the
// message on.
uint32_t CtlDropListHoverProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        uint32_t row = CTL_LIST_INDEX_NULL;
        // Moves with a button held are left out; the drag is tracked by the drop list's own mouse
        // handling. Only the list's highlight changes here, not the drop list's selection.
        if (!mouse->buttons && CtlListHit(hdr->frameId, mouse->x, mouse->y, &row, nullptr))
            CtlListSelect(hdr->frameId, row);
        if (!FrameIsValid(hdr->frameId))
            return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlDropListAddItem(FrameId frameId, const char16_t* text, uint32_t data) {
    ASSERT_TEXT(text, "text");
    // The message carries the address of this local record, which suffices because the send is
    // finished when it returns and the text is copied. Selectability travels in the message id.
    const CtlDropListAdd add = {text, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&add), 0);
}

void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, uint32_t data) {
    ASSERT_TEXT(text, "text");
    const CtlDropListAdd add = {text, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_DISABLED_ITEM, reinterpret_cast<uintptr_t>(&add), 0);
}

void CtlDropListClear(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_CLEAR, 0, 0);
}

void CtlDropListClose(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_CLOSE, 0, 0);
}

uint32_t CtlDropListGetCount(FrameId frameId) {
    // Stays 0 if no procedure answers the message.
    uint32_t count = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_COUNT, reinterpret_cast<uintptr_t>(&count), 0);
    return count;
}

uint32_t CtlDropListGetSelection(FrameId frameId) {
    uint32_t selection = CTL_DROPLIST_INDEX_NULL;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_SELECTION, reinterpret_cast<uintptr_t>(&selection),
                 0);
    return selection;
}

// Fills the buffer with the decoded text, cut to fit and terminated. The index must name an
// existing entry.
void CtlDropListGetText(FrameId frameId, uint32_t index, char16_t* buffer, uint32_t capacity) {
    const CtlDropListText get = {index, capacity, buffer};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&get), 0);
}

uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index) {
    CtlDropListData get = {index, 0};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_ITEM_DATA, reinterpret_cast<uintptr_t>(&get), 0);
    return get.data;
}

void CtlDropListOpen(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_OPEN, 0, 0);
}

void CtlDropListSetListHeight(FrameId frameId, float height) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_LIST_HEIGHT, reinterpret_cast<uintptr_t>(&height),
                 0);
}

void CtlDropListSelect(FrameId frameId, uint32_t index) {
    // The index travels in the parameter itself rather than by address, unlike the requests that
    // need a record.
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SELECT, index, 0);
}

void CtlDropListSetSort(FrameId frameId, CtlDropListSortProc sortProc) {
    // The function pointer is passed as an integer and cast back by the handler; null turns
    // sorting off.
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SORT, reinterpret_cast<uintptr_t>(sortProc), 0);
}

void CtlDropListSetItemData(FrameId frameId, uint32_t index, uint32_t data) {
    const CtlDropListData set = {index, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_ITEM_DATA, reinterpret_cast<uintptr_t>(&set), 0);
}

// Looks for the child list directly instead of sending a message, so a procedure layered on the
// frame cannot change the answer.
bool CtlDropListIsOpen(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    return FrameGetChild(frameId, CTL_DROPLIST_LIST) != 0;
}
