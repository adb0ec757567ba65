// The multi-column list: rows of fields in columns whose widths are
// fractions of the list's width, an optional header row, an optional start
// from the bottom edge, a vertical scroll bar (child 0), one selected row,
// hover tracking per field and drag reports per row.
//
// A field holds a coded text (decoded for the current language, matched by
// a tag so that a late decode of a removed field is dropped), a row of icons
// from the list's image list, a data block and a value word for the caller,
// and flags (not selectable, single line). Each field caches its measured
// size and the models of its last draw, and a row whose fields are all
// measured keeps its height; a draw re-adds cached models and only lays out
// fields that were invalidated; models of rows scrolled out of view are
// released. With CTL_LIST_STYLE_OWNER_DRAW the parent draws and
// measures every field (notifications 10 and 12).
//
// Outside data (row counts and contents from servers and files) never
// breaks the list: a set that brings more images or a larger data block
// than the field holds grows the field's block, a hit test of a row that is
// gone answers nothing, and scroll and page arithmetic is signed 64-bit. A
// page moves by the data rows drawn less one (at least 1) in both
// directions, so a page forward and a page back return to the same row.
// A row selected before the list's first layout is brought into view once
// the layout knows the page.
//
// Invariants: every row has one field per column; the header (row 0 with
// CTL_LIST_STYLE_HEADER) is never selected nor scrolled away; the selection
// is -1 or an existing selectable row; 0 <= m_scroll <= the largest scroll
// (data rows less the rows a page holds, not below 0).
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

template <class T>
class TArray;

constexpr uint32_t CTL_LIST_STYLE_HEADER = 0x2000;
constexpr uint32_t CTL_LIST_STYLE_SCROLL_LEFT = 0x4000;
constexpr uint32_t CTL_LIST_STYLE_NO_SELECTION = 0x8000;
constexpr uint32_t CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000;  // not with the header
constexpr uint32_t CTL_LIST_STYLE_OWNER_DRAW = 0x20000;
constexpr uint32_t CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000;

constexpr uint32_t CTL_LIST_INDEX_HEADER = 0;
constexpr uint32_t CTL_LIST_INDEX_NULL = 0xffffffff;
constexpr uint32_t CTL_LIST_CHILD_SCROLL = 0;

// Field flags.
constexpr uint32_t CTL_LIST_FIELD_UNSELECTABLE = 0x1;
constexpr uint32_t CTL_LIST_FIELD_SINGLE_LINE = 0x2;

// Draw elements and layers.
constexpr uint32_t CTL_LIST_ELEMENT_SELECTION = 1;
constexpr uint32_t CTL_LIST_LAYER_SELECTION = 4;
constexpr uint32_t CTL_LIST_LAYER_FIELDS = 6;

enum CtlListMsg : uint32_t {
    CTL_LIST_MSG_ADD_ROW = 86,             // p1 const CtlListItem[columns]
    CTL_LIST_MSG_CLEAR = 87,               // every row but the header
    CTL_LIST_MSG_REMOVE_ROW = 88,          // p1 row or -1 (the selection)
    CTL_LIST_MSG_INVALIDATE = 89,          // p1 const CtlListField2*
    CTL_LIST_MSG_FIND = 90,                // p1 CtlListItem* criteria; index written
    CTL_LIST_MSG_HIT_TEST = 91,            // p1 CtlListHitTest*
    CTL_LIST_MSG_GET_ITEM = 92,            // p1 CtlListItem* (text, images, data: out buffers)
    CTL_LIST_MSG_GET_COUNT = 93,           // p1 uint32_t*
    CTL_LIST_MSG_GET_METRICS = 94,         // hook, p1 CtlListMetrics* (zeroed)
    CTL_LIST_MSG_GET_SCROLL = 95,          // p1 uint32_t*
    CTL_LIST_MSG_GET_SELECTION = 96,       // p1 uint32_t*
    CTL_LIST_MSG_LEFT_RELEASE = 97,        // hook, p1 const CtlListRelease*
    CTL_LIST_MSG_MOVE_ROW = 98,            // p1 const CtlListMove*
    CTL_LIST_MSG_RIGHT_RELEASE = 99,       // hook, p1 const CtlListRelease*
    CTL_LIST_MSG_SET_IMAGE_LIST = 100,     // p1 HFrameImageList or null
    CTL_LIST_MSG_SET_ITEM = 101,           // p1 const CtlListItem*
    CTL_LIST_MSG_SCROLL_TO = 102,          // p1 row
    CTL_LIST_MSG_PUSH_SCROLL_CLASS = 103,  // p1 FrameProcFn
    CTL_LIST_MSG_SELECT = 104,             // p1 row or -1; no notification
    CTL_LIST_MSG_DRAW_TEXT = 105,          // hooks: p1 const FrameMsgText*
    CTL_LIST_MSG_DRAW_TEXT_UNSELECTABLE = 106,
    CTL_LIST_MSG_DRAW_TEXT_SELECTED = 107,
};
enum CtlListNotify : uint32_t {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 7,    // p1 const CtlListNotifyPoint*
    CTL_LIST_NOTIFY_ROW_REMOVED = 8,     // p1 the row (a row with data or a value)
    CTL_LIST_NOTIFY_PRESS = 9,           // p1 const CtlListNotifyPress*
    CTL_LIST_NOTIFY_OWNER_DRAW = 10,     // p1 const CtlListNotifyDraw*
    CTL_LIST_NOTIFY_LEFT_RELEASE = 11,   // p1 const CtlListRelease*
    CTL_LIST_NOTIFY_OWNER_MEASURE = 12,  // p1 const CtlListNotifyMeasure*
    CTL_LIST_NOTIFY_DRAG_END = 13,       // 13-16: p1 const CtlListNotifyDrag*
    CTL_LIST_NOTIFY_DRAG_MOVE = 14,
    CTL_LIST_NOTIFY_DROP = 15,
    CTL_LIST_NOTIFY_DRAG_OVER = 16,
    CTL_LIST_NOTIFY_RIGHT_RELEASE = 17,  // p1 const CtlListRelease*
    CTL_LIST_NOTIFY_SELECTION = 18,      // p1 the selected row (-1 none)
    CTL_LIST_NOTIFY_HOVER_ENTER = 19,    // p1 const CtlListNotifyHover*
    CTL_LIST_NOTIFY_HOVER_LEAVE = 20,
};

// One field of a row: the record of messages 86, 90, 92 and 101 and of the
// header row. For 92 text, images and data are the caller's buffers.
struct CtlListItem {
    enum : uint32_t {
        FIELD_DATA = 0x1,
        FIELD_FLAGS = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8,  // the insert position of message 86
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_COLOR = 0x40,  // colour and layout flags
    };
    uint32_t fieldMask;
    uint32_t dataBytes;
    const void* data;
    uint32_t flags;
    uint32_t imageCount;
    const uint32_t* images;
    uint32_t index;
    uint32_t column;
    uint32_t value;
    uint32_t textCapacity;  // UTF-16 units, for message 92
    const char16_t* text;
    uint32_t color;
    uint32_t layoutFlags;
};

// The create parameter, or null for one column of width 1.
struct CtlListCreate {
    uint32_t columns;
    const float* widths;             // the first columns - 1 fractions; the last takes the rest
    const CtlListItem* headerItems;  // one per column, with CTL_LIST_STYLE_HEADER
};

struct CtlListMetrics {
    FrameProcFn scrollProc;  // pushed over the scroll bar after creation
    float leftBorder;
    float bottomBorder;
    float rightBorder;
    float topBorder;
    float rowGap;
    float columnGap;
};

struct CtlListField2 {
    uint32_t row;
    uint32_t column;
};
struct CtlListHitTest {
    float x;
    float y;
    uint32_t outRow;
    uint32_t outColumn;
};
struct CtlListMove {
    uint32_t srcIndex;
    uint32_t dstIndex;
};
// Messages 97 and 99 and notifications 11 and 17.
struct CtlListRelease {
    uint32_t row;
    uint32_t unused;  // always 0
    float x;
    float y;
};
struct CtlListNotifyPoint {
    uint32_t row;
    uint32_t column;
    float x;  // in the parent
    float y;
};
struct CtlListNotifyPress {
    uint32_t row;
    uint32_t column;
    uint32_t value;
    float x;  // in the parent
    float y;
    float fieldX;  // inside the field
    float fieldY;
    float fieldWidth;
    float rowHeight;
    uint32_t buttons;
    uint32_t modifiers;
};
struct CtlListNotifyDraw {
    uint32_t row;
    uint32_t column;
    float rect[4];
    float position[2];
    TArray<HGrModel>* models;  // the parent appends the models it adds
};
struct CtlListNotifyMeasure {
    uint32_t row;
    uint32_t column;
    float availableWidth;
    float height;
    float* outSize;  // [2], zeroed
};
struct CtlListNotifyDrag {
    uint32_t row;    // -1 off the rows
    uint32_t value;  // of the row's first field
    float x;         // in the parent
    float y;
    float fieldX;
    float fieldY;
    const FrameMsgDrag* drag;
};
struct CtlListNotifyHover {
    uint32_t row;
    uint32_t column;
    uint32_t value;
    float x;  // in the parent
    float y;
    float fieldX;
    float fieldY;
};

uint32_t CtlListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The wrappers of the messages.
void CtlListAddRow(FrameId frameId, const CtlListItem* items);
void CtlListClear(FrameId frameId);
void CtlListRemoveRow(FrameId frameId, uint32_t row);
void CtlListInvalidate(FrameId frameId, uint32_t row, uint32_t column);
uint32_t CtlListFind(FrameId frameId, const CtlListItem& criteria);
bool CtlListHit(FrameId frameId, float x, float y, uint32_t* row, uint32_t* column);
// True when the row exists (index -1: the selection); the record is filled.
bool CtlListGetItem(FrameId frameId, CtlListItem* item);
uint32_t CtlListGetCount(FrameId frameId);
uint32_t CtlListGetScroll(FrameId frameId);
uint32_t CtlListGetSelection(FrameId frameId);
void CtlListMoveRow(FrameId frameId, uint32_t srcIndex, uint32_t dstIndex);
void CtlListSetImageList(FrameId frameId, HFrameImageList imageList);
void CtlListSetItem(FrameId frameId, const CtlListItem& item);
void CtlListScrollTo(FrameId frameId, uint32_t row);
void CtlListSelect(FrameId frameId, uint32_t row);
