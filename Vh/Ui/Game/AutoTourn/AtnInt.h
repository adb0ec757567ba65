// The automated tournament window's frames as its parts see each other: the
// tournament list page with its list, entries and detail, and the instance
// view with its party list, categories, rows and column header. Message
// numbers are each frame's own control messages; notifications go to the
// parent.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

#include <cstdint>

// The window's children (AutoTourn.h).
constexpr uint32_t ATN_MAIN_CHILD_VIEW = 0;
constexpr uint32_t ATN_MAIN_CHILD_LIST_PAGE = 1;

// The list page and the tournament list: rebuild, then the joined markers.
constexpr uint32_t ATN_LIST_MSG_REBUILD = FRAME_MSG_EX;
constexpr uint32_t ATN_LIST_MSG_JOINED = FRAME_MSG_EX + 1;
constexpr uint32_t ATN_LIST_PAGE_CHILD_CLOSE = 0;
constexpr uint32_t ATN_LIST_PAGE_CHILD_VIEW = 1;
constexpr uint32_t ATN_LIST_PAGE_CHILD_TEXT = 2;
constexpr uint32_t ATN_LIST_PAGE_CHILD_LIST = 3;
constexpr uint32_t ATN_LIST_PAGE_NOTIFY_CLOSE = 7;
constexpr uint32_t ATN_LIST_PAGE_NOTIFY_VIEW = 8;  // p1 tournament id
constexpr uint32_t ATN_LIST_CHILD_VIEW = 0;
constexpr uint32_t ATN_LIST_CHILD_DETAIL = 1;
constexpr uint32_t ATN_LIST_NOTIFY_ACTIVATED = 7;  // an entry double-clicked
constexpr uint32_t ATN_LIST_NOTIFY_SELECTED = 8;   // p1 tournament id, 0 = none

// A tournament entry.
constexpr uint32_t ATN_ENTRY_MSG_SET = FRAME_MSG_EX + 19;     // p1 const AtnTournament*
constexpr uint32_t ATN_ENTRY_MSG_JOINED = FRAME_MSG_EX + 20;  // p1 flag
constexpr uint32_t ATN_ENTRY_CHILD_HIGHLIGHT = 0;
constexpr uint32_t ATN_ENTRY_CHILD_TEXT = 1;
constexpr uint32_t ATN_ENTRY_CHILD_JOINED = 2;
constexpr uint32_t ATN_ENTRY_NOTIFY_DOUBLE = 10;
constexpr float ATN_ENTRY_HEIGHT = 32.0f;

// The tournament detail.
constexpr uint32_t ATN_DETAIL_MSG_REFRESH = FRAME_MSG_EX;
constexpr uint32_t ATN_DETAIL_MSG_SET = FRAME_MSG_EX + 1;  // p1 tournament id
constexpr uint32_t ATN_DETAIL_CHILD_DESC = 0;
constexpr uint32_t ATN_DETAIL_CHILD_EXTRA = 1;
constexpr uint32_t ATN_DETAIL_CHILD_TICKET = 2;
constexpr uint32_t ATN_DETAIL_CHILD_TITLE = 3;
constexpr uint32_t ATN_DETAIL_CHILD_TYPE = 4;
constexpr uint32_t ATN_DETAIL_CHILD_SCHEDULE = 5;

// The instance view.
constexpr uint32_t ATN_VIEW_MSG_SHOW_BACK = FRAME_MSG_EX;          // p1 flag
constexpr uint32_t ATN_VIEW_MSG_REFRESH = FRAME_MSG_EX + 1;        //
constexpr uint32_t ATN_VIEW_MSG_SET_INSTANCE = FRAME_MSG_EX + 2;   // p1 instance number
constexpr uint32_t ATN_VIEW_MSG_SET_FILTER = FRAME_MSG_EX + 3;     // p1 filter value
constexpr uint32_t ATN_VIEW_MSG_TOURN_CHANGED = FRAME_MSG_EX + 4;  //
constexpr uint32_t ATN_VIEW_MSG_SET_TOURN = FRAME_MSG_EX + 5;      // p1 tournament id
constexpr uint32_t ATN_VIEW_CHILD_DETAIL = 0;
constexpr uint32_t ATN_VIEW_CHILD_BACK = 1;
constexpr uint32_t ATN_VIEW_CHILD_CLOSE = 2;
constexpr uint32_t ATN_VIEW_CHILD_HEADER = 3;
constexpr uint32_t ATN_VIEW_CHILD_INSTANCES = 4;
constexpr uint32_t ATN_VIEW_CHILD_FILTER = 5;
constexpr uint32_t ATN_VIEW_CHILD_PARTIES = 6;
constexpr uint32_t ATN_VIEW_NOTIFY_BACK = 7;
constexpr uint32_t ATN_VIEW_NOTIFY_CLOSE = 8;
constexpr uint32_t ATN_VIEW_NOTIFY_INSTANCE = 9;  // p1 instance number
constexpr uint32_t ATN_VIEW_NOTIFY_FILTER = 10;   // p1 filter value

// The party list.
constexpr uint32_t ATN_PARTIES_MSG_REFRESH = FRAME_MSG_EX;
constexpr uint32_t ATN_PARTIES_MSG_SET = FRAME_MSG_EX + 1;         // p1 const uint32_t[2]
constexpr uint32_t ATN_PARTIES_MSG_SET_FILTER = FRAME_MSG_EX + 2;  // p1 filter value
constexpr uint32_t ATN_PARTIES_CHILD_VIEW = 0;
constexpr uint32_t ATN_PARTIES_CHILD_EMPTY = 1;
constexpr uint32_t ATN_PARTIES_INITIAL_FILTER = 2;
constexpr uint32_t ATN_LIST_MODE_NONE = 4;

// The column header.
constexpr uint32_t ATN_HEADER_MSG_SET_TYPE = FRAME_MSG_EX;  // p1 tournament type

// A category and its rows.
constexpr uint32_t ATN_CATEGORY_MSG_ADD_ROW = FRAME_MSG_EX + 1;  // p1 const AtnRowRecord*
constexpr uint32_t ATN_CATEGORY_MSG_CLEAR = FRAME_MSG_EX + 2;
constexpr uint32_t ATN_CATEGORY_MSG_SET = FRAME_MSG_EX + 3;  // p1 const uint32_t[2]
constexpr uint32_t ATN_CATEGORY_CHILD_HEADER = 0;
constexpr uint32_t ATN_CATEGORY_CHILD_ROWS = 1;
constexpr uint32_t ATN_CATEGORY_NONE = 3;
constexpr uint32_t ATN_ROW_MSG_FILL = FRAME_MSG_EX;  // p1 const AtnRowRecord*
constexpr uint32_t ATN_ROW_CHILD_NAME = 0;           // columns 1..4 follow
constexpr float ATN_ROW_HEIGHT = 32.0f;

// What a category hands a row.
struct AtnRowRecord {
    uint32_t category;
    uint32_t listMode;
    uint32_t shade;
    const AtnParty* party;
};

constexpr uint32_t ATN_COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t ATN_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t ATN_COLOR_DIMMED = 0xFFA0A0A0;
constexpr float ATN_BUTTON_MIN_WIDTH = 120.0f;

uint32_t AtnListPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnTournamentListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnTournamentEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnTournamentDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnInstanceViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnFilterFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnPartyListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnPartyHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnPartyCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtnPartyRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The filter face's image for a toggle-button element and a face state
// (the filter value): which of its lists and which image, or
// ATN_FILTER_NO_IMAGE for nothing.
constexpr uint32_t ATN_FILTER_LIST_ICONS = 0;
constexpr uint32_t ATN_FILTER_LIST_BACKGROUND = 1;
constexpr uint32_t ATN_FILTER_LIST_HIGHLIGHT = 2;
constexpr uint32_t ATN_FILTER_NO_IMAGE = ~0u;
struct AtnFilterImage {
    uint32_t list;
    uint32_t image;
};
AtnFilterImage AtnFilterFaceImage(uint32_t element, uint32_t state);

// Layout helpers shared by the window's frames.
float AtnNaturalHeight(FrameId child, float width);
void AtnNaturalSize(FrameId child, float size[2]);
void AtnPlace(FrameId child, float x, float y, float w, float h);
float AtnFontHeight();
// The coded round text of a tournament (its round format, count and current round).
const char16_t* AtnRoundText(const AtnTournament& tourn);
// Text 61756: the tournament's name and its start date.
const char16_t* AtnTitleText(const AtnTournament& tourn);
