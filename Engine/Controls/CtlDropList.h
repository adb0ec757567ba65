// The drop list: a one-line box showing the selected entry's text with an
// arrow box at its right end, which opens a multi-column list (CtlList.h)
// as a popup child below it, or above it when there is no room below, to
// pick an entry.
//
// Entries are coded texts decoded in the current language (matched by tag;
// tags come from one counter shared by every drop list), each with a data
// word and a selectable flag. An optional sort function orders the entries
// whenever a decode arrives; entries not decoded yet compare as equal to
// every other, and the sort is a stable merge sort, so it stays sound for
// any comparison. The selection follows its entry through every sort.
//
// Type-ahead: while the list is open a drop list with CTL_STYLE_TAB_STOP
// takes printable characters (FRAME_MSG_CHAR) into a buffer of at most 32,
// picks the first entry whose text starts with them (letter case ignored)
// and empties the buffer one second after the last character (frame timer 0,
// on the framework's clock).
//
// Invariants: the drop list is open exactly while its child CTL_DROPLIST_LIST
// exists; every way of closing notifies CTL_DROPLIST_NOTIFY_CLOSED once; the
// selection is -1 or an existing entry.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000;  // rows of the open list
constexpr uint32_t CTL_DROPLIST_INDEX_NULL = 0xffffffff;
constexpr uint32_t CTL_DROPLIST_LIST = 0;  // the child code of the open list
constexpr uint32_t CTL_DROPLIST_TYPE_AHEAD_MAX = 32;
constexpr float CTL_DROPLIST_TYPE_AHEAD_SECONDS = 1.0f;

enum CtlDropListMsg : uint32_t {
    CTL_DROPLIST_MSG_ADD_ITEM = 86,           // p1 const CtlDropListAdd*
    CTL_DROPLIST_MSG_ADD_DISABLED_ITEM = 87,  // p1 const CtlDropListAdd*
    CTL_DROPLIST_MSG_CLEAR = 88,
    CTL_DROPLIST_MSG_CLOSE = 89,
    CTL_DROPLIST_MSG_GET_COUNT = 90,      // p1 uint32_t*
    CTL_DROPLIST_MSG_GET_METRICS = 91,    // hook, p2 CtlDropListMetrics* (zeroed)
    CTL_DROPLIST_MSG_GET_SELECTION = 92,  // p1 uint32_t*
    CTL_DROPLIST_MSG_GET_TEXT = 93,       // p1 const CtlDropListText*
    CTL_DROPLIST_MSG_GET_ITEM_DATA = 94,  // p1 CtlDropListData*
    CTL_DROPLIST_MSG_OPEN = 95,
    CTL_DROPLIST_MSG_SET_LIST_HEIGHT = 96,  // p1 const float*
    CTL_DROPLIST_MSG_SELECT = 97,           // p1 index or -1 (the last entry); no notification
    CTL_DROPLIST_MSG_SET_SORT = 98,         // p1 CtlDropListSortProc or null
    CTL_DROPLIST_MSG_SET_ITEM_DATA = 99,    // p1 const CtlDropListData* (index -1: the last)
    CTL_DROPLIST_MSG_DRAW_TEXT = 100,       // hook, p1 const FrameMsgText*
};
enum CtlDropListNotify : uint32_t {
    CTL_DROPLIST_NOTIFY_SELECTION = 7,  // p1 the new index (a change by the user)
    CTL_DROPLIST_NOTIFY_CLOSED = 8,     // p1 0
    CTL_DROPLIST_NOTIFY_OPENED = 9,     // p1 0 (opened by the user)
};
constexpr uint32_t CTL_DROPLIST_ELEMENT_BOX = 0;
constexpr uint32_t CTL_DROPLIST_TIMER_TYPE_AHEAD = 0;

// Non-zero when entry A belongs after entry B.
using CtlDropListSortProc = uint32_t (*)(const char16_t* textA, uint32_t dataA,
                                         const char16_t* textB, uint32_t dataB);

struct CtlDropListAdd {
    const char16_t* text;  // coded
    uint32_t data;
};
struct CtlDropListText {
    uint32_t index;
    uint32_t capacity;  // UTF-16 units, the terminator included
    char16_t* buffer;
};
struct CtlDropListData {
    uint32_t index;
    uint32_t data;
};
struct CtlDropListMetrics {
    FrameProcFn listProc;  // null: CtlDropListListProc
    float leftOffset;      // added to the list's left edge and taken from its width
    float extraWidth;
    float offsetBelow;  // added to the list's bottom when it hangs below the box
    float offsetAbove;  // added to the list's bottom when it stands above the box
};

// Create parameter: null, or coded strings one after another, each with its
// terminator, ended by an empty string. Those entries have data 0 and are
// selectable.
uint32_t CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The default procedure of the open list (over CtlListProc) and the class
// pushed over every open list.
uint32_t CtlDropListListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CtlDropListHoverProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlDropListAddItem(FrameId frameId, const char16_t* text, uint32_t data);
void CtlDropListAddDisabledItem(FrameId frameId, const char16_t* text, uint32_t data);
void CtlDropListClear(FrameId frameId);
void CtlDropListClose(FrameId frameId);
uint32_t CtlDropListGetCount(FrameId frameId);
uint32_t CtlDropListGetSelection(FrameId frameId);
// The decoded text (empty while not decoded), at most capacity units with
// the terminator.
void CtlDropListGetText(FrameId frameId, uint32_t index, char16_t* buffer, uint32_t capacity);
uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index);
void CtlDropListOpen(FrameId frameId);
void CtlDropListSetListHeight(FrameId frameId, float height);
void CtlDropListSelect(FrameId frameId, uint32_t index);
void CtlDropListSetSort(FrameId frameId, CtlDropListSortProc sortProc);
void CtlDropListSetItemData(FrameId frameId, uint32_t index, uint32_t data);
bool CtlDropListIsOpen(FrameId frameId);
