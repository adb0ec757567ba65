// The attributes window and its parts: the floating dialog "Attributes"
// (AttribFrameProc: name, professions, badges, the picture or in the touch
// layout the deck builder's panels, the experience panel and the tabbed
// pages), the faction page (AttribFactionPageProc, rows AttribFactionProc),
// the titles page (AttribTitlesProc, rows AttribTitleProc), the account page
// (AttribAccountPageProc) and the attribute list with its raise and lower
// buttons (AttribListProc, rows AttribListItemProc) that the deck builder
// creates.
//
// Invariants:
// - Every value shown comes from the character client when it is shown;
//   the windows keep only ids (agent, faction, title, attribute) and the
//   order flags of their rows.
// - s_attribLastPage (AttribGetLastPage) is the page the window's page
//   control showed when it was last destroyed; it lives while the program
//   runs. A page that exists only in the touch layout never opens on the
//   desktop.
// - The faction page always shows faction 2's row first; rows 0, 1 and 3
//   are shown together or not at all. The titles page adds a row for each
//   title with progress and never removes one.
// - Ids from server messages (agents, attributes, titles) are checked
//   before they index anything: an attribute of CHAR_ATTRIBS or more gets
//   no row, a title without a record none either.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

uint32_t AttribFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 8

// --- The window ---------------------------------------------------------------

enum : uint32_t {
    ATTRIB_CHILD_DECK_SKILLS = 0,  // touch layout: the deck builder's panels 0, 2, 1
    ATTRIB_CHILD_DECK_B = 1,
    ATTRIB_CHILD_DECK_A = 2,
    ATTRIB_CHILD_STATS = 3,
    ATTRIB_CHILD_DOLL = 4,  // desktop layout
    ATTRIB_CHILD_PAGES = 5,
    ATTRIB_CHILD_NAME = 6,
    ATTRIB_CHILD_BADGES = 7,
    ATTRIB_CHILD_PROFESSIONS = 8,
};
enum : uint32_t {
    ATTRIB_PAGE_ACCOUNT = 0,
    ATTRIB_PAGE_FACTION = 1,
    ATTRIB_PAGE_TITLES = 2,
    ATTRIB_PAGE_DECK = 3,  // touch layout only
    ATTRIB_PAGE_NONE = 4,
};
// The experience panel's children.
enum : uint32_t {
    ATTRIB_STATS_CHILD_BAR = 0,
    ATTRIB_STATS_CHILD_STAT_A = 1,  // statistic 9
    ATTRIB_STATS_CHILD_STAT_B = 2,  // statistic 13
};
constexpr uint32_t ATTRIB_TEXT_TITLE = 706;
constexpr uint32_t ATTRIB_TEXT_PROFESSIONS = 767;
constexpr uint32_t ATTRIB_TEXT_XP_TIP_LOW = 774;
constexpr uint32_t ATTRIB_TEXT_XP_TIP = 775;
constexpr uint32_t ATTRIB_TEXT_XP = 776;
// Game UI messages the window follows (FRAME_MSG_GAME + N).
constexpr uint32_t ATTRIB_UI_PROFESSIONS = 0x1d;  // p1 {agent, ...}
constexpr uint32_t ATTRIB_UI_SHOW_AGENT = 0x195;  // p1 the agent id

// The page the next opening selects from the stored one (NONE: none yet).
uint32_t AttribChoosePage(uint32_t stored, bool touch);
uint32_t AttribGetLastPage();
void AttribSetLastPage(uint32_t page);  // for tests
// The experience bar's maximum and value for an experience: false when the
// value lies outside the level the character client gives for it.
bool AttribExperienceBar(uint32_t experience, uint32_t* max, uint32_t* value);
// The preferences' value list of kind 0: {1, 0}.
void AttribGetPrefValues(uint32_t kind, const uint32_t** values, uint32_t* count);

// --- The faction page -----------------------------------------------------------

uint32_t AttribFactionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AttribFactionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t ATTRIB_PAGE_CHILD_VIEW = 0;  // faction and titles pages
enum : uint32_t {
    ATTRIB_FACTION_CHILD_DIVIDER = 0,
    ATTRIB_FACTION_CHILD_ICON = 1,
    ATTRIB_FACTION_CHILD_BAR = 2,
    ATTRIB_FACTION_CHILD_NAME = 3,
};
// EX 86 of a faction or title row: p1 its order flags.
constexpr uint32_t ATTRIB_ROW_MSG_FLAGS = FRAME_MSG_EX;
constexpr uint32_t ATTRIB_ROW_FIRST = 0x1;
constexpr uint32_t ATTRIB_ROW_LAST = 0x2;
// A faction or title row's divider line (its child dividerCode).
void AttribRowCreateDivider(FrameId row, uint32_t dividerCode);
// A faction or title row taking the order flags of ATTRIB_ROW_MSG_FLAGS into
// *flags: on a change the last row drops its divider, any other gets it
// back, and the row asks for a new layout.
void AttribRowSetFlags(FrameId row, uint32_t dividerCode, uint32_t newFlags, uint32_t* flags);
constexpr uint32_t ATTRIB_FACTIONS = 4;
constexpr uint32_t ATTRIB_FACTION_WORLD = 2;  // the world where every faction matters
// A row's available and earned points statistics; CHAR_STATS above 3.
uint32_t AttribFactionAvailStat(uint32_t faction);
uint32_t AttribFactionEarnedStat(uint32_t faction);

// --- The titles page ----------------------------------------------------------

uint32_t AttribTitlesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AttribTitleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
enum : uint32_t {
    ATTRIB_TITLE_CHILD_CHECK = 0,
    ATTRIB_TITLE_CHILD_DIVIDER = 1,
    ATTRIB_TITLE_CHILD_BAR = 2,
    ATTRIB_TITLE_CHILD_NAME = 3,
    ATTRIB_TITLE_CHILD_BADGES = 4,
};
constexpr uint32_t ATTRIB_TITLE_TENTHS_MAX = 1000;
// Whether row a goes after row b (the list's sort procedure's rule, on
// title ids).
bool AttribTitleGoesAfter(uint32_t titleA, uint32_t titleB);

// --- The account page ---------------------------------------------------------

uint32_t AttribAccountPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// --- The attribute list ---------------------------------------------------------

// Child 0 is a view whose page is the list of rows (item code = attribute).
uint32_t AttribListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AttribListItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t ATTRIB_LIST_CHILD_VIEW = 0;
constexpr uint32_t ATTRIB_LIST_MSG_SET_AGENT = FRAME_MSG_EX;  // p1 agent id
enum : uint32_t {
    ATTRIB_ITEM_CHILD_DEC = 0,
    ATTRIB_ITEM_CHILD_INC = 1,
    ATTRIB_ITEM_CHILD_LEVEL = 2,
    ATTRIB_ITEM_CHILD_NAME = 3,
};
constexpr uint32_t ATTRIB_BTN_CHILD = 0;  // the button inside a lower or raise frame
// Create parameter of a row, its buttons and its level.
struct AttribItemCreate {
    uint32_t agent;
    uint32_t attrib;
};
// The lower and raise buttons' state for an attribute of an agent.
struct AttribBtnState {
    bool shown;
    bool enabled;
    uint32_t points;  // the refund or the cost shown
};
AttribBtnState AttribLowerState(uint32_t agent, uint32_t attrib);
AttribBtnState AttribRaiseState(uint32_t agent, uint32_t attrib);
// The mission flag that blocks raising outside outposts.
constexpr uint32_t ATTRIB_MISSION_FLAG_NO_RAISE = 0x40000;
