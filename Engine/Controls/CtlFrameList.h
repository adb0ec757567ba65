// The frame list: a frame whose children are items of any class, each made
// through the list with a child code that names it. The list keeps the
// items in child order, optionally sorted by a compare callback (a merge
// sort on the child list: equal keys keep their order), stacks them from
// the top edge down (or lets callbacks place and measure them; an item is
// measured again only when its size may have changed, FrameCalcSizeKept,
// and one that only moves is moved at once, FrameShiftTo),
// answers queries by code and relation, and passes every control
// notification of an item on to its own parent as CTL_FRAME_LIST_NOTIFY_ITEM
// with a copy of the item's FrameMsgNotify record.
//
// CtlFrameListSelectProc, pushed over it, adds one selected item, kept by
// child code: item notification 8 asks for the selection and 7 gives it up
// (the selectable text's numbering, CtlTextSelectable.h); items answer 86
// (deselected) and 87 (selected); the parent hears 8 (p1 the code whose
// selection was cleared) and 9 (p1 the code selected).
//
// Invariants: the frame list is the lowest class of its chain (no base, no
// message passed on). The selection always names a shown item of the list:
// it is moved or cleared before the list removes or hides the item, and also
// when an item is destroyed directly or reports that it became unselectable,
// disabled or hidden (notification 7); the selection of an item that is gone
// is cleared without a message to it. The list's copy of its children (what
// a sorted add searches by halves and the layout pass walks) is read only
// while the framework's count of child-list changes
// (FrameGetChildListChangeCount) is where the list last left it; else it is
// taken again from the child list.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

template <class T>
class TArray;

constexpr uint32_t CTL_FRAME_LIST_STYLE_ALL_ITEMS = 0x2000;  // hidden items laid out and measured
constexpr uint32_t CTL_FRAME_LIST_STYLE_WIDEST = 0x4000;     // as wide as the widest item
constexpr uint32_t CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR = 0x8000;  // selecting variant
constexpr uint32_t CTL_FRAME_LIST_STYLE_SELECT_FIRST = 0x10000;     // selecting variant

enum CtlFrameListMsg : uint32_t {
    CTL_FRAME_LIST_MSG_CLEAR = 86,
    CTL_FRAME_LIST_MSG_ADD_ITEM = 87,           // p1 const CtlFrameListItem*, p2 FrameId* or null
    CTL_FRAME_LIST_MSG_REMOVE_ITEM = 88,        // p1 child code
    CTL_FRAME_LIST_MSG_FIND_ITEM = 89,          // p1 const CtlFrameListFind*
    CTL_FRAME_LIST_MSG_FIND_SHOWN_ITEM = 90,    // p1 const CtlFrameListFind*
    CTL_FRAME_LIST_MSG_GET_ITEM_FRAME_ID = 91,  // p1 child code, p2 FrameId*
    CTL_FRAME_LIST_MSG_GET_ITEM_RECT = 92,      // p1 child code, p2 float[4] in root coordinates
    CTL_FRAME_LIST_MSG_IS_EMPTY = 93,           // p2 uint32_t*
    CTL_FRAME_LIST_MSG_IS_ITEM_SHOWN = 94,      // p1 child code, p2 uint32_t*
    CTL_FRAME_LIST_MSG_MOVE_ITEM = 95,          // p1 const CtlFrameListMove*
    CTL_FRAME_LIST_MSG_SORT = 96,
    CTL_FRAME_LIST_MSG_SORT_ITEM = 97,           // p1 child code
    CTL_FRAME_LIST_MSG_SET_ARRANGE_PROC = 98,    // p1 CtlFrameListArrangeFn
    CTL_FRAME_LIST_MSG_SET_CALC_SIZE_PROC = 99,  // p1 CtlFrameListCalcSizeFn
    CTL_FRAME_LIST_MSG_SET_SORT_PROC = 100,      // p1 CtlFrameListSortFn
    CTL_FRAME_LIST_MSG_SHOW_ITEM = 101,          // p1 const CtlFrameListShow*
    // The selecting variant.
    CTL_FRAME_LIST_MSG_CLEAR_SELECTION = 102,
    CTL_FRAME_LIST_MSG_GET_SELECTION = 103,  // p2 CtlFrameListSelection*
    CTL_FRAME_LIST_MSG_SELECT_ITEM = 104,    // p1 child code
};
enum CtlFrameListNotify : uint32_t {
    CTL_FRAME_LIST_NOTIFY_ITEM = 7,        // p1 const FrameMsgNotify* (the item's)
    CTL_FRAME_LIST_NOTIFY_DESELECTED = 8,  // p1 child code
    CTL_FRAME_LIST_NOTIFY_SELECTED = 9,    // p1 child code
};
// The messages a selecting list sends its items.
constexpr uint32_t CTL_FRAME_LIST_ITEM_MSG_DESELECT = 86;
constexpr uint32_t CTL_FRAME_LIST_ITEM_MSG_SELECT = 87;
constexpr uint32_t CTL_FRAME_LIST_ITEM_NOTIFY_UNSELECTABLE = 7;
constexpr uint32_t CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST = 8;

enum CtlFrameListRelation : uint32_t {
    CTL_FRAME_LIST_AFTER = 0,  // after the sibling
    CTL_FRAME_LIST_BEFORE = 1,
    CTL_FRAME_LIST_FIRST = 2,
    CTL_FRAME_LIST_LAST = 3,
};

struct CtlFrameListItem {
    uint32_t styles;  // FRAME_STYLE_RELAYOUT_PARENT and _RESIZE_PARENT are added
    uint32_t childCode;
    FrameProcFn frameProc;
    uintptr_t createParam;
};
struct CtlFrameListFind {
    uint32_t relation;
    uint32_t siblingCode;  // for AFTER and BEFORE
    FrameId* outFrameId;   // may be null; 0 when nothing was found
    uint32_t* outCode;     // may be null; 0 when nothing was found
};
struct CtlFrameListMove {
    uint32_t childCode;
    uint32_t relation;
    uint32_t siblingCode;  // for AFTER and BEFORE
};
struct CtlFrameListShow {
    uint32_t childCode;
    uint32_t show;
};
struct CtlFrameListSelection {
    uint32_t hasSelection;
    uint32_t selectedCode;
};

// The items handed to the callbacks: the list's children in child order,
// all of them with CTL_FRAME_LIST_STYLE_ALL_ITEMS, else the shown ones.
using CtlFrameListArrangeFn = void (*)(FrameId listFrameId, const TArray<FrameId>& items,
                                       const FrameMsgLayout* layout);
using CtlFrameListCalcSizeFn = void (*)(FrameId listFrameId, const TArray<FrameId>& items,
                                        const FrameMsgCalcSize* calc);
// Non-zero when a belongs after b.
using CtlFrameListSortFn = uint32_t (*)(FrameId a, FrameId b);

uint32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CtlFrameListSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlFrameListClear(FrameId frameId);
// The item's frame id (0 when its creation destroyed it).
FrameId CtlFrameListAddItem(FrameId frameId, uint32_t styles, uint32_t childCode,
                            FrameProcFn frameProc, uintptr_t createParam);
void CtlFrameListRemoveItem(FrameId frameId, uint32_t childCode);
// True when an item was found.
bool CtlFrameListFindItem(FrameId frameId, uint32_t relation, uint32_t siblingCode,
                          FrameId* outFrameId, uint32_t* outCode);
bool CtlFrameListFindShownItem(FrameId frameId, uint32_t relation, uint32_t siblingCode,
                               FrameId* outFrameId, uint32_t* outCode);
FrameId CtlFrameListGetItemFrameId(FrameId frameId, uint32_t childCode);
void CtlFrameListGetItemRect(FrameId frameId, uint32_t childCode, float rect[4]);
bool CtlFrameListIsEmpty(FrameId frameId);
bool CtlFrameListIsItemShown(FrameId frameId, uint32_t childCode);
void CtlFrameListMoveItem(FrameId frameId, uint32_t childCode, uint32_t relation,
                          uint32_t siblingCode);
void CtlFrameListSort(FrameId frameId);
void CtlFrameListSortItem(FrameId frameId, uint32_t childCode);
void CtlFrameListSetArrangeProc(FrameId frameId, CtlFrameListArrangeFn proc);
void CtlFrameListSetCalcSizeProc(FrameId frameId, CtlFrameListCalcSizeFn proc);
void CtlFrameListSetSortProc(FrameId frameId, CtlFrameListSortFn proc);
void CtlFrameListShowItem(FrameId frameId, uint32_t childCode, bool show);
void CtlFrameListClearSelection(FrameId frameId);
// True with a selection, whose code goes to selectedCode.
bool CtlFrameListGetSelection(FrameId frameId, uint32_t* selectedCode);
void CtlFrameListSelectItem(FrameId frameId, uint32_t childCode);
