// One group of a skill list: the header and the entries. See GmCtlSkList.h.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"

#include <cmath>

namespace {

constexpr uint32_t SKGROUP_HEADER_STYLES = 0x300;
constexpr uint32_t SKGROUP_LIST_STYLES = 0x8300;
constexpr uint32_t SKGROUP_ENTRY_GAMEPAD_FLAGS = 0x30;
// The header takes its own height at the top and the full width. SkGroupArrange also measures the
// list with this placement, because a measure wants the list's own height and not what is left
// over.
constexpr uint32_t SKGROUP_HEADER_PLACE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;
constexpr uint32_t SKGROUP_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
// The skill id and the copy index must both stay below this (65536) before they go into
// GmCtlSkListGroupItemCode. SkGroupAdd refuses larger values, and the lookups answer with nothing
// for a larger skill id.
constexpr uint32_t SKGROUP_SKILL_LIMIT = 1u << 16;

// State of one group frame, allocated by SkGroupCreate, kept in the frame's param and deleted by
// FRAME_MSG_DESTROY. Frame calls can run handlers that destroy the group, so code that goes on
// after such a call works with a frame id it saved beforehand and tests it with FrameIsValid.
struct SkGroupObject {
    FrameId frameId = 0;
    uint32_t agent = 0;
    TArray<char16_t> name;  // coded, terminated
    // Counts every copy, so a skill added three times adds three. It is the number shown in the
    // header and the answer to IS_EMPTY.
    uint32_t entryCount = 0;
    // Starts closed. The entry list is created hidden to match and shows only after SET_OPEN.
    bool open = false;
    // Handed back by GET_SORT_CODE; the group itself orders nothing by it.
    uint32_t sortCode = ~0u;
    // NONE until the first SET_VIEW. Until then new entries are sent no view, and any valid first
    // view differs from it, so SkGroupSetView does its full work.
    uint32_t viewMode = GM_CTL_SK_LIST_VIEW_NONE;
    bool headerStale = false;  // the count changed since the header's text
};

// Null before the create and after the destroy, which GmCtlSkListGroupProc relies on to send such
// messages to the default handler.
SkGroupObject* SkGroupGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkGroupObject*>(*hdr->param);
}

FrameId SkGroupEntries(FrameId group) {
    return FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
}

// Probes copy 0, 1, 2 and so on until a code has no item, so copies must be numbered without gaps.
// With items for copies 0, 1 and 2 it returns 3, which is also the index for the next copy.
// SkGroupAdd and SkGroupRemove keep this up by working at the high end only.
uint32_t SkGroupCopyCount(FrameId list, uint32_t skill) {
    uint32_t copies = 0;
    while (copies < SKGROUP_SKILL_LIMIT &&
           CtlFrameListGetItemFrameId(list, GmCtlSkListGroupItemCode(skill, copies)))
        ++copies;
    return copies;
}

void SkGroupUpdateHeader(SkGroupObject* obj) {
    // Cleared before the header is sent anything, so a count change made while that message is
    // handled marks the text stale again. A group without a header is cleared too, as it has no
    // text to refresh.
    obj->headerStale = false;
    const FrameId header = FrameGetChild(obj->frameId, GM_CTL_SK_LIST_GROUP_CHILD_HEADER);
    if (!header)
        return;
    TextBuffer coded;
    TextEncodeFormatBuf(
        &coded, GM_CTL_SK_LIST_GROUP_TEXT_HEADER,
        {TextCoded(TEXT_PARAM_CODED1, obj->name.Ptr()), TextNum(TEXT_PARAM_NUM1, obj->entryCount)});
    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, reinterpret_cast<uintptr_t>(coded.Ptr()),
                 0);
}

// A list filled with hundreds of entries at once sets each header's text
// once: the count goes to the header at the group's next measure or layout
// (every add and remove asks for one). The header's decoded name, which the
// list sorts by, follows a new text later anyway (a decode).
void SkGroupHeaderStale(SkGroupObject* obj) {
    obj->headerStale = true;
    FrameRequestLayout(obj->frameId);
}

// Measure and layout both call this before they touch the header, so the header is sized with its
// current text. It sends a message, so callers test the group again afterwards.
void SkGroupFreshenHeader(SkGroupObject* obj) {
    if (obj->headerStale)
        SkGroupUpdateHeader(obj);
}

// Grid of equal items, left to right and top to bottom, centred across.
void SkGroupGridArrange(FrameId /*list*/, const TArray<FrameId>& items,
                        const FrameMsgLayout* layout) {
    if (!items.Count())
        return;
    // Only the first item is measured, with no limit on its size, and each cell then takes that
    // size. The grid is right only while the items are equal, which holds because the group sends
    // all its entries the same view.
    const float unlimited[2] = {0, 0};
    float item[2] = {0, 0};
    FrameCalcSizeKept(items[0], unlimited, item);
    const float width = layout->clientWidth;
    const float height = layout->clientHeight;
    // A width of 300 with items 84 wide gives floor(3.57) = 3 columns, and x0 = (300 - 252) / 2 =
    // 24. A list narrower than one item still gets one column, and an item of zero width gets one
    // without a division by zero.
    const uint32_t columns = item[0] > 0 ? std::max(1u, uint32_t(std::floor(width / item[0]))) : 1u;
    const float x0 = (width - float(columns) * item[0]) * 0.5f;
    // Left, top, right and bottom of the space still free. Both sides come in by x0, which centres
    // the columns.
    float row[4] = {x0, 0, width - x0, height};
    for (uint32_t i = 0; i < items.Count(); i += columns) {
        // Each row works on its own copy: placing an item at the left uses up the cell's left
        // side, so the next item lands beside it, while row keeps the full width for the next
        // line.
        float cell[4] = {row[0], row[1], row[2], row[3]};
        // The second test ends a last row that is not full: 7 items in 3 columns start rows at 0,
        // 3 and 6, and the last one holds a single item.
        for (uint32_t c = 0; c < columns && i + c < items.Count(); ++c) {
            FrameMarginsParams params{};
            // Gives the placement the measured size as exact, so the item is not asked for a size
            // of its own.
            params.inputMask =
                FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
            params.width = item[0];
            params.height = item[1];
            FrameMarginsPlace(items[i + c],
                              FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                              cell, &params);
        }
        // Moves the top down by one item height, ready for the next row.
        FrameMarginsInset(item[1], FRAME_MARGINS_TOP, row);
    }
}

// Must count columns exactly as SkGroupGridArrange does, or the measured height would not fit the
// rows placed later.
void SkGroupGridCalcSize(FrameId /*list*/, const TArray<FrameId>& items,
                         const FrameMsgCalcSize* calc) {
    // An empty list measures as nothing, so an open group without entries is only as high as its
    // header.
    calc->outSize[0] = calc->outSize[1] = 0;
    if (!items.Count())
        return;
    const float unlimited[2] = {0, 0};
    float item[2] = {0, 0};
    FrameCalcSizeKept(items[0], unlimited, item);
    const uint32_t columns =
        item[0] > 0 ? std::max(1u, uint32_t(std::floor(calc->availableWidth / item[0]))) : 1u;
    // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, so items of 84 x 84 need 252 x
    // 252.
    const uint32_t rows = (items.Count() + columns - 1) / columns;
    calc->outSize[0] = float(columns) * item[0];
    calc->outSize[1] = item[1] * float(rows);
}

// Builds the header, if the group has a name, and then the hidden entry list. The object goes into
// the frame's param before any child is created, so messages that arrive meanwhile find it.
void SkGroupCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    // p1 points to a word that holds the pointer to the create record, hence the two steps.
    const auto* create =
        reinterpret_cast<const GmCtlSkListGroupCreate*>(*reinterpret_cast<uintptr_t*>(p1));
    ASSERT_TEXT(create, "msg.createParam");
    if (*hdr->param || !create)
        return;
    auto* obj = new SkGroupObject;
    obj->frameId = hdr->frameId;
    obj->sortCode = create->sortCode;
    // A null name counts as an empty one. Either way the group keeps its own copy with the
    // terminator, so obj->name is a valid string after the create.
    const char16_t* name = create->name ? create->name : u"";
    uint32_t length = 0;
    while (name[length])
        ++length;
    obj->name.Append(name, length + 1);
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    const FrameId group = hdr->frameId;
    // A group without a name gets no header; the other methods therefore treat a missing header as
    // normal and not as a failure.
    if (length) {
        // Its text comes with the first measure or layout, count included.
        const uintptr_t words[1] = {0};
        const FrameId header =
            FrameCreate(group, SKGROUP_HEADER_STYLES, GM_CTL_SK_LIST_GROUP_CHILD_HEADER,
                        UiCtlGroupHeaderProc, reinterpret_cast<uintptr_t>(words), nullptr);
        // Creating a child can end with the group destroyed and obj deleted, so this test has to
        // come before obj->open is read below.
        if (!FrameIsValid(group))
            return;
        if (header && FrameIsValid(header))
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, obj->open ? 1 : 0, 0);
        if (!FrameIsValid(group))
            return;
    }
    const FrameId list = FrameCreate(group, SKGROUP_LIST_STYLES, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES,
                                     CtlFrameListProc, 0, nullptr);
    if (!FrameIsValid(group) || !list || !FrameIsValid(list))
        return;
    FramePushClass(list, CtlFrameListSelectProc, 0);
    CtlFrameListSetSortProc(list, create->entryOrder);
    FrameShow(list, obj->open);
    // Marks the text stale even with no entries, since the header was created without its text and
    // the first measure or layout has to supply it.
    SkGroupHeaderStale(obj);
}

// Adds one copy of a skill. The new item first gets the agent and then the view, if one is set, so
// that it matches the entries already there.
void SkGroupAdd(SkGroupObject* obj, const FrameMsgHdr* hdr, uintptr_t p1) {
    const auto* entry = reinterpret_cast<const GmCtlSkListEntryData*>(p1);
    ASSERT_TEXT(entry && entry->skillId, "entry.skillId");
    const FrameId list = SkGroupEntries(obj->frameId);
    if (!entry || !entry->skillId || !list)
        return;
    ASSERT_TEXT(entry->skillId < SKGROUP_SKILL_LIMIT, "skillId < (1 << 16)");
    // The number of copies present is the index of the new one: the first copy gets 0, the second
    // 1.
    const uint32_t copy = SkGroupCopyCount(list, entry->skillId);
    ASSERT_TEXT(copy < SKGROUP_SKILL_LIMIT, "copyIndex < (1 << 16)");
    if (entry->skillId >= SKGROUP_SKILL_LIMIT || copy >= SKGROUP_SKILL_LIMIT)
        return;
    // A local copy, so the skill id and flags stay the same while the item is created, whatever
    // happens to the sender's record.
    const GmCtlSkListEntryData data = *entry;
    // Of the group's own styles only this one is passed on to the entry.
    const uint32_t styles = hdr->styles & GM_CTL_SK_LIST_ENTRY_STYLE_NO_DROP_HIGHLIGHT;
    const FrameId item =
        CtlFrameListAddItem(list, styles, GmCtlSkListGroupItemCode(data.skillId, copy),
                            GmCtlSkListEntryProc, reinterpret_cast<uintptr_t>(&data));
    if (!FrameIsValid(obj->frameId) || !item || !FrameIsValid(item))
        return;
    FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_SET_AGENT, obj->agent, 0);
    if (FrameIsValid(item) && obj->viewMode != GM_CTL_SK_LIST_VIEW_NONE)
        FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_SET_VIEW, obj->viewMode, 0);
    if (!FrameIsValid(obj->frameId))
        return;
    // Counted only once the item exists, so an add that was refused or failed leaves the header's
    // number right.
    ++obj->entryCount;
    SkGroupHeaderStale(obj);
    if (FrameIsValid(item))
        FrameSetGamepadFlags(item, SKGROUP_ENTRY_GAMEPAD_FLAGS, 0);
}

// Takes away one copy, the one with the highest index. With copies 0, 1 and 2 it removes 2 and
// leaves 0 and 1; taking a lower one would leave a gap at which SkGroupCopyCount stops too early.
void SkGroupRemove(SkGroupObject* obj, uint32_t skill) {
    const FrameId list = SkGroupEntries(obj->frameId);
    // A missing list or a skill id out of range counts as no copies, which is asserted and then
    // leaves the list and the count alone.
    const uint32_t copies = list && skill < SKGROUP_SKILL_LIMIT ? SkGroupCopyCount(list, skill) : 0;
    ASSERT_TEXT(copies, "skillCopyCount");
    ASSERT_TEXT(obj->entryCount, "m_entryCount");
    if (!copies || !obj->entryCount)
        return;
    CtlFrameListRemoveItem(list, GmCtlSkListGroupItemCode(skill, copies - 1));
    if (!FrameIsValid(obj->frameId))
        return;
    --obj->entryCount;
    SkGroupHeaderStale(obj);
}

// Each item of the entry list in list order.
template <class Fn>
void SkGroupForEachEntry(FrameId group, Fn fn) {
    const FrameId list = SkGroupEntries(group);
    if (!list)
        return;
    FrameId item = 0;
    uint32_t code = 0;
    bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
    while (found && item) {
        fn(item);
        // fn usually sends a message, whose handling may destroy the list, so the list is tested
        // before it is searched again.
        if (!FrameIsValid(list))
            return;
        // Goes on from the code of the item just visited, so code must still be that item's code
        // here.
        found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &item, &code);
    }
}

// Switches the entries first and the list's arrangement second, because the grid takes its cell
// size from the first entry, and that size depends on the view.
void SkGroupSetView(SkGroupObject* obj, uint32_t view) {
    if (view == obj->viewMode)
        return;
    // Stored before the entries are told, so an entry added in the meantime already gets the new
    // view.
    obj->viewMode = view;
    const FrameId group = obj->frameId;
    SkGroupForEachEntry(group, [view](FrameId item) {
        FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_SET_VIEW, view, 0);
    });
    const FrameId list = SkGroupEntries(group);
    if (!FrameIsValid(group) || !list)
        return;
    // Both icon views use the grid. The row view passes null for both procs, which takes the grid
    // off the list. The two must change together, since one measures what the other places.
    const bool grid = view == GM_CTL_SK_LIST_VIEW_LARGE || view == GM_CTL_SK_LIST_VIEW_SMALL;
    CtlFrameListSetArrangeProc(list, grid ? SkGroupGridArrange : nullptr);
    if (FrameIsValid(list))
        CtlFrameListSetCalcSizeProc(list, grid ? SkGroupGridCalcSize : nullptr);
}

// The one place that changes the open state. It keeps three things in step: the flag, the header's
// button and whether the list is shown.
void SkGroupSetOpen(SkGroupObject* obj, bool open) {
    if (open == obj->open)
        return;
    obj->open = open;
    const FrameId group = obj->frameId;
    if (const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER))
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open ? 1 : 0, 0);
    if (!FrameIsValid(group))
        return;
    FrameShowOptional(SkGroupEntries(group), open);
    if (!FrameIsValid(group))
        return;
    // The group's height changes here, because SkGroupArrange counts the list only while it is
    // shown.
    FrameInvalidateLayout(group);
    FrameRequestLayout(group);
}

// The entry list's selection, reported up: the outer list selects this group,
// then hears which entry.
void SkGroupReportSelection(const SkGroupObject& obj, uint32_t itemCode) {
    // Saved first, because obj may be gone after any of the notifications below.
    const FrameId group = obj.frameId;
    FrameNotifyParent(group, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
    if (!FrameIsValid(group))
        return;
    // Looked up only after the parent was told, since its handler may have changed the group's
    // children.
    const FrameId list = SkGroupEntries(group);
    const FrameId item = list ? CtlFrameListGetItemFrameId(list, itemCode) : 0;
    ASSERT_TEXT(item, "itemFrameId");
    if (!item)
        return;
    // Zeroed first, so the parent gets skill 0 if the entry fills in nothing. The record lives on
    // this stack, so the parent must copy what it wants to keep before it returns.
    GmCtlSkListEntryData entry{};
    FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY, 0, reinterpret_cast<uintptr_t>(&entry));
    if (FrameIsValid(group))
        FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_SELECTED,
                          reinterpret_cast<uintptr_t>(&entry), 0);
}

// Turns what the two children report into the group's own notifications to the outer list.
void SkGroupNotify(const SkGroupObject& obj, const FrameMsgNotify& notify) {
    const FrameId group = obj.frameId;
    if (notify.childCode == GM_CTL_SK_LIST_GROUP_CHILD_HEADER) {
        if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            // A press on the header does not change obj.open here. The parent decides and answers
            // with SET_OPEN, possibly before this call returns, so the state sent to the header
            // below is the one then in force.
            FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_TOGGLE, 0, 0);
            // A list that remembers nothing (no agent or no pref type) keeps
            // the group as it was: the button shows it again.
            if (FrameIsValid(group))
                if (const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER))
                    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, obj.open ? 1 : 0, 0);
        } else if (notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_DECODED && !notify.notifyData) {
            // The decoded name may have moved this group's place among the groups, so the parent
            // sorts again. A decode that carries data in its notice asks for no sorting.
            FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_RESORT, 0, 0);
        }
        return;
    }
    if (notify.childCode != GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES)
        return;
    switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_DESELECTED, 0, 0);
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED:
            // The notice carries the code of the selected item, not its frame.
            SkGroupReportSelection(obj, uint32_t(notify.notifyData));
            break;
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // The list wraps an entry's notice in its own: notifyData points to the entry's
            // notification.
            const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
            if (!item)
                break;
            // The two drag notices go up with both words unchanged, so what the owner writes
            // through their pointer reaches the entry's own variable. RESORT stays inside the
            // group and moves just that entry in the list. An entry's SELECT is not passed on from
            // here; the parent hears of a selection through the SELECTED case above.
            if (item->notifyId == GM_CTL_SK_LIST_ENTRY_NOTIFY_DRAG_SIZE)
                FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_DRAG_SIZE, item->notifyData,
                                  item->notifyParam);
            else if (item->notifyId == GM_CTL_SK_LIST_ENTRY_NOTIFY_ALLOW_DRAG)
                FrameNotifyParent(group, GM_CTL_SK_LIST_GROUP_NOTIFY_ALLOW_DRAG, item->notifyData,
                                  item->notifyParam);
            else if (item->notifyId == GM_CTL_SK_LIST_ENTRY_NOTIFY_RESORT)
                CtlFrameListSortItem(notify.childFrameId, item->childCode);
            break;
        }
        default:
            break;
    }
}

// Places (or measures) the header and the shown list from the top down.
void SkGroupArrange(FrameId group, float width, float height, float* measured) {
    // Left, top, right and bottom. With measured set, nothing is placed and occupied gathers the
    // size; with null the children are placed. One path for both keeps the measured height in line
    // with the layout.
    float margins[4] = {0, 0, width, height};
    float occupied[2] = {0, 0};
    FrameMarginsParams params{};
    const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER);
    if (header) {
        if (measured)
            FrameMarginsMeasure(header, SKGROUP_HEADER_PLACE, margins, occupied, &params);
        else
            FrameMarginsPlace(header, SKGROUP_HEADER_PLACE, margins, &params);
        if (!FrameIsValid(group))
            return;
    }
    const FrameId list = SkGroupEntries(group);
    // A closed group ends here with the header's height alone.
    if (list && FrameIsShown(list)) {
        // Entries are indented only under a header; in a group without a name they start at the
        // left edge.
        if (header) {
            if (measured)
                FrameMarginsReserve(margins, occupied, GM_CTL_SK_LIST_GROUP_INDENT,
                                    FRAME_MARGINS_LEFT);
            else
                FrameMarginsInset(GM_CTL_SK_LIST_GROUP_INDENT, FRAME_MARGINS_LEFT, margins);
        }
        // Reset so that nothing from the header's pass carries over to the list.
        params = {};
        // A measure comes with height 0, so the list is asked for its own height; in a layout it
        // fills whatever the header left.
        if (measured)
            FrameMarginsMeasure(list, SKGROUP_HEADER_PLACE, margins, occupied, &params);
        else
            FrameMarginsPlace(list, SKGROUP_FILL, margins, &params);
    }
    // Only the height is reported, as FRAME_MSG_CALC_SIZE answers with the available width itself.
    if (measured)
        *measured = occupied[1];
}

}  // namespace

uint32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkGroupObject* obj = SkGroupGet(hdr);
    // Handled ahead of the null test below, since there is no object yet at this point.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkGroupCreate(hdr, p1);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    const FrameId group = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The param is cleared with the delete, so any later message finds no object and goes
            // to the default handler.
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_NOTIFY:
            SkGroupNotify(*obj, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            SkGroupFreshenHeader(obj);
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // Without a client area nothing is placed, but the header's text has been refreshed
            // all the same.
            if (FrameIsValid(group) && layout->clientWidth > 0 && layout->clientHeight > 0)
                SkGroupArrange(group, layout->clientWidth, layout->clientHeight, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            SkGroupFreshenHeader(obj);
            if (!FrameIsValid(group))
                return 0;
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float height = 0;
            SkGroupArrange(group, calc->availableWidth, 0, &height);
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = height;
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_DESELECT:
            if (const FrameId list = SkGroupEntries(group))
                CtlFrameListClearSelection(list);
            return 0;
        // Makes sure that something is selected: an existing selection stays, otherwise the first
        // entry in list order is taken. An empty list stays without one.
        case GM_CTL_SK_LIST_GROUP_MSG_SELECT: {
            const FrameId list = SkGroupEntries(group);
            uint32_t selected = 0;
            if (!list || CtlFrameListGetSelection(list, &selected))
                return 0;
            uint32_t first = 0;
            if (CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first))
                CtlFrameListSelectItem(list, first);
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_ADD:
            SkGroupAdd(obj, hdr, p1);
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_REMOVE:
            SkGroupRemove(obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_IS_EMPTY:
            ASSERT_TEXT(p2, "isEmpty");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = obj->entryCount ? 0 : 1;
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_GET_NAME: {
            ASSERT_TEXT(p2, "decodedText");
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            if (!out)
                return 0;
            if (const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER)) {
                // The header holds the decoded name. Without a header the answer is an empty
                // string of one terminator, so the caller can read it either way.
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, p2);
            } else {
                out->SetCount(1);
                (*out)[0] = 0;
            }
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_GET_SELECTION: {
            ASSERT_TEXT(p2, "selection");
            auto* out = reinterpret_cast<GmCtlSkListEntryData*>(p2);
            if (!out)
                return 0;
            *out = {};
            // The answer was zeroed above, so with nothing selected the caller sees skill 0, which
            // no entry has.
            const FrameId list = SkGroupEntries(group);
            uint32_t selected = 0;
            if (list && CtlFrameListGetSelection(list, &selected))
                if (const FrameId item = CtlFrameListGetItemFrameId(list, selected))
                    FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY, 0, p2);
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_GET_COPY_COUNT: {
            ASSERT_TEXT(p2, "copyCount");
            const FrameId list = SkGroupEntries(group);
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) =
                    list && p1 < SKGROUP_SKILL_LIMIT ? SkGroupCopyCount(list, uint32_t(p1)) : 0;
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_GET_ENTRIES: {
            ASSERT_TEXT(p2, "skillEntries");
            auto* out = reinterpret_cast<TArray<GmCtlSkListEntryData>*>(p2);
            if (!out)
                return 0;
            // Appends in list order without clearing the array first, so a caller can collect
            // several groups into one.
            SkGroupForEachEntry(group, [out](FrameId item) {
                GmCtlSkListEntryData entry{};
                FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY, 0,
                             reinterpret_cast<uintptr_t>(&entry));
                out->Add(entry);
            });
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_GET_SORT_CODE:
            ASSERT_TEXT(p2, "sortCode");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = obj->sortCode;
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_SELECT_SKILL: {
            const FrameId list = SkGroupEntries(group);
            // Copy 0 stands for the skill, as it is the last copy to be removed. The mask only
            // keeps the code's argument in range: 0x10005 would become 5, but the test of the full
            // p1 below turns it away before the lookup.
            const uint32_t code = GmCtlSkListGroupItemCode(uint32_t(p1) & 0xFFFF, 0);
            if (!list || p1 >= SKGROUP_SKILL_LIMIT || !CtlFrameListGetItemFrameId(list, code))
                return 0;
            CtlFrameListSelectItem(list, code);
            // Selecting the entry is not enough: the outer list must also select this group.
            if (FrameIsValid(group))
                FrameNotifyParent(group, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
            return 0;
        }
        case GM_CTL_SK_LIST_GROUP_MSG_SET_AGENT:
            if (obj->agent != uint32_t(p1)) {
                // Stored before the entries are told, so entries added later get the same agent
                // from SkGroupAdd.
                obj->agent = uint32_t(p1);
                SkGroupForEachEntry(group, [p1](FrameId item) {
                    FrameSendMsg(item, GM_CTL_SK_LIST_ENTRY_MSG_SET_AGENT, p1, 0);
                });
            }
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_SET_VIEW:
            ASSERT_TEXT(p1 < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
            if (p1 < SKILL_LIST_VIEW_MODES)
                SkGroupSetView(obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN:
            SkGroupSetOpen(obj, p1 != 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
