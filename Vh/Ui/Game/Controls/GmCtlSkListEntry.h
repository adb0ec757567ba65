// The skill list entry: one skill of a skill list group in one of three
// views, a large icon (GM_CTL_SK_LIST_VIEW_LARGE, 84 x 84), a small icon
// (_SMALL, 44 x 44) or a row 26 high (_ROW) with the icon, the name and the
// cost and time stats. It decodes the skill's name for display and for the
// group's sorting, shows the skill tooltip, lights up under the pointer and
// as a drop target, and starts a drag of the skill when its owner (the
// parent) allows it.
//
// The owner hears, in this order on a left press: NOTIFY_SELECT (a
// selecting list selects the entry), NOTIFY_ALLOW_DRAG (p2 uint32_t*, 0
// until the owner sets it; nothing more without it), NOTIFY_DRAG_SIZE (p2
// float[2], the drag image's size, 56 x 56 unless the owner changes it);
// then the drag of MOUSE_OP_DRAG_SKILL {skill, agent, hot key 8} begins.
// NOTIFY_RESORT comes after every decode of the name but those a language
// change asks for with its notice flag.
//
// Entry flags: GM_CTL_SK_LIST_ENTRY_DARKENED; an annotation (text 903 or
// 904) that stands as its own text, without stats, on a darkened row and is
// appended to the name (text 31485) otherwise.
//
// Invariants:
// - The children are those of the view set (none before the first); a
//   view outside 0..2, a zero skill, a missing create record and a second
//   create are our callers' contract (asserted).
// - The decoded name is the last decode's text (empty before the first).
// - Interface thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct GmCtlSkListEntryData {
    uint32_t skillId;  // non-zero
    uint32_t entryFlags;
};
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_DARKENED = 0x1;
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_ANNOTATION_A = 0x2;  // text 903
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_ANNOTATION_B = 0x4;  // text 904
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_A = 903;
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_B = 904;
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATED_NAME = 31485;  // 7 name, 10 annotation

// The entry's style: no drop highlight.
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_STYLE_NO_DROP_HIGHLIGHT = 0x1000;

enum GmCtlSkListView : uint32_t {
    GM_CTL_SK_LIST_VIEW_LARGE = 0,
    GM_CTL_SK_LIST_VIEW_SMALL = 1,
    GM_CTL_SK_LIST_VIEW_ROW = 2,
    GM_CTL_SK_LIST_VIEW_NONE = 3,
};

// Children by code.
enum GmCtlSkListEntryChild : uint32_t {
    GM_CTL_SK_LIST_ENTRY_CHILD_SELECTION = 0,
    GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE = 1,
    GM_CTL_SK_LIST_ENTRY_CHILD_COST = 2,
    GM_CTL_SK_LIST_ENTRY_CHILD_ACTIVATION = 3,
    GM_CTL_SK_LIST_ENTRY_CHILD_RECHARGE = 4,
    GM_CTL_SK_LIST_ENTRY_CHILD_UPKEEP = 5,
    GM_CTL_SK_LIST_ENTRY_CHILD_NAME = 6,
    GM_CTL_SK_LIST_ENTRY_CHILD_ANNOTATION = 7,
};

enum GmCtlSkListEntryMsg : uint32_t {
    GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_OFF = FRAME_MSG_EX,  // 86
    GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_ON,                  // 87
    GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME,   // p2 TArray<char16_t>*: the decoded name, terminated
    GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY,  // p2 GmCtlSkListEntryData*
    GM_CTL_SK_LIST_ENTRY_MSG_SET_AGENT,  // p1 agent id
    GM_CTL_SK_LIST_ENTRY_MSG_SET_VIEW,   // p1 GmCtlSkListView (0..2)
};
enum GmCtlSkListEntryNotify : uint32_t {
    GM_CTL_SK_LIST_ENTRY_NOTIFY_SELECT = 8,
    GM_CTL_SK_LIST_ENTRY_NOTIFY_DRAG_SIZE = 9,    // p2 float[2]
    GM_CTL_SK_LIST_ENTRY_NOTIFY_ALLOW_DRAG = 10,  // p2 uint32_t*
    GM_CTL_SK_LIST_ENTRY_NOTIFY_RESORT = 11,
};

// Colours of the row's name by skill flag.
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_FLAG_PURPLE = 0x2000000;
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_COLOR_PURPLE = 0xFFB932E6;
constexpr uint32_t GM_CTL_SK_LIST_ENTRY_COLOR_GOLD = 0xFFE6B932;  // CONST_SKILL_FLAG_ONE_PER_BAR

constexpr float GM_CTL_SK_LIST_ENTRY_DRAG_SIDE = 56;
constexpr float GM_CTL_SK_LIST_ENTRY_STAT_COLUMN = 35;

// Create parameter: const GmCtlSkListEntryData*.
uint32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
