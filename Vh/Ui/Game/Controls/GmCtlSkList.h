// The skill list: one agent's skills in collapsible groups inside a
// scrolling view, with menu buttons for the grouping (sort method), the
// view mode and, in sealed-deck missions, the sealed-deck choice, an
// optional skill card describing the selected skill, and a label.
//
// GmCtlSkListProc is the list. Its owner adds entries
// (GM_CTL_SK_LIST_MSG_ADD) and hears the selection and drag queries as
// notifications; the list chooses the groups by the sort method, keeps
// them sorted (sort code, then decoded name) and their entries sorted by
// decoded name, remembers which groups are open through SkillListContext
// (per user, pref type, sort method and group) and follows the shared
// preferences PREF_VALUE_SKILL_LIST_SORT_METHOD and _VIEW_MODE: a choice
// in any list stores the preference, and its broadcast makes every list
// regroup (keeping its selection) or change its view.
//
// GmCtlSkListGroupProc is one group: a header with the name and entry count
// (none for a group without a name) over a selecting frame list of entries
// (GmCtlSkListEntryProc) laid out as a grid of icons or as rows. Copies of
// one skill are kept apart by a copy index in the item code
// ((copy << 16) + skill); removing a skill removes its last copy.
//
// GmCtlSkListMenuProc is one menu button: a 23 x 23 icon face of the
// current choice with its tooltip over a drop menu whose entries carry the
// same icons (drawn by GmCtlSkListMenuFaceProc) and labels.
//
// GmCtlSkCardProc describes one skill: icon, name, optional tag line, cost
// and time stats and the description at the agent's rank; the skill can be
// dragged from its icon.
//
// Invariants:
// - A list's groups are exactly those holding at least one entry; a group's
//   item code in the list is its grouping's group code.
// - A group's entry count equals its entry items; copy indices of a skill
//   are 0 .. copies - 1 without gaps.
// - Misuse by the owner (skill 0, removing a skill the list does not hold,
//   a missing out pointer, an unknown sort method or view mode) is our
//   callers' contract (asserted).
// - Interface thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListEntry.h"

#include <cstdint>

constexpr uint32_t SKILL_LIST_VIEW_MODES = 3;

// ---------------------------------------------------------------------------
// The list.

constexpr uint32_t GM_CTL_SK_LIST_STYLE_NO_CARD = 0x1000;  // also no drop highlight
constexpr float GM_CTL_SK_LIST_SCROLL_STEP = 64;
constexpr float GM_CTL_SK_LIST_CARD_HEIGHT = 145;
constexpr float GM_CTL_SK_LIST_MIN_VIEW = 60;  // less left under the card hides it

enum GmCtlSkListChild : uint32_t {
    GM_CTL_SK_LIST_CHILD_VIEW = 0,
    GM_CTL_SK_LIST_CHILD_SEALED_MENU = 1,
    GM_CTL_SK_LIST_CHILD_SORT_MENU = 2,
    GM_CTL_SK_LIST_CHILD_VIEW_MENU = 3,
    GM_CTL_SK_LIST_CHILD_CARD = 4,
    GM_CTL_SK_LIST_CHILD_LABEL = 5,
};

enum GmCtlSkListMsg : uint32_t {
    GM_CTL_SK_LIST_MSG_CLEAR = FRAME_MSG_EX,  // 86
    GM_CTL_SK_LIST_MSG_ADD,                   // p1 const GmCtlSkListEntryData*
    GM_CTL_SK_LIST_MSG_REMOVE,                // p1 skill id: one copy
    GM_CTL_SK_LIST_MSG_IS_EMPTY,              // p2 uint32_t*
    GM_CTL_SK_LIST_MSG_GET_SELECTION,         // p2 GmCtlSkListEntryData* (zero: none)
    GM_CTL_SK_LIST_MSG_GET_COPY_COUNT,        // p1 skill id, p2 uint32_t*
    GM_CTL_SK_LIST_MSG_SELECT_SKILL,          // p1 skill id
    GM_CTL_SK_LIST_MSG_SET_AGENT,             // p1 agent id
    GM_CTL_SK_LIST_MSG_SET_OPTIONS,           // p1 option bits
    GM_CTL_SK_LIST_MSG_SET_PREF_TYPE,         // p1 pref type (GM_CTL_SKILL_LIST_PREF_*)
    GM_CTL_SK_LIST_MSG_SET_LABEL,             // p1 coded text
};
// Option bits: which preference changes re-validate the entries.
constexpr uint32_t GM_CTL_SK_LIST_OPTION_FLAG_53 = 0x1;
constexpr uint32_t GM_CTL_SK_LIST_OPTION_RARITY = 0x2;
constexpr uint32_t GM_CTL_SK_LIST_PREF_FLAG_REVALIDATE = 53;

// Notifications to the owner.
enum GmCtlSkListNotify : uint32_t {
    GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE = 7,   // p2 float[2]
    GM_CTL_SK_LIST_NOTIFY_ALLOW_DRAG = 8,  // p2 uint32_t*
    GM_CTL_SK_LIST_NOTIFY_SELECTED = 9,    // p1 const GmCtlSkListEntryData* (zero: none)
};

// The sealed-deck choice is broadcast with this record.
constexpr uint32_t GM_CTL_SK_LIST_MSG_SEALED_CHOICE = FRAME_MSG_GAME + 0x199;
struct GmCtlSkListSealedChoice {
    uint32_t seedPref;
    uint32_t countPref;
    uint32_t choicePrefs[5];
    uint32_t value;
};

uint32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The name the game's windows use for the list.
inline constexpr FrameProcFn GmCtlSkillListProc = GmCtlSkListProc;

// The grouping of one skill under a sort method (0..7) for the list's agent.
struct GmCtlSkListGrouping {
    uint32_t groupCode;
    uint32_t sortCode;
};
GmCtlSkListGrouping GmCtlSkListGroupOf(uint32_t sortMethod, uint32_t skill, uint32_t agent);
// The group's coded name into buffer (valid until the buffer changes).
const char16_t* GmCtlSkListGroupName(uint32_t sortMethod, uint32_t skill, uint32_t agent,
                                     TArray<char16_t>* buffer);
// The entry order of every grouping: decoded names, ascending.
uint32_t GmCtlSkListEntryOrder(FrameId a, FrameId b);

// Texts of the groupings.
constexpr uint32_t GM_CTL_SK_LIST_TEXT_NO_ATTRIBUTE = 886;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_CORE_CHAPTER = 888;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_NO_COST = 892;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_ADRENALINE = 58915;  // number 1
constexpr uint32_t GM_CTL_SK_LIST_TEXT_ENERGY = 58916;      // number 1
constexpr uint32_t GM_CTL_SK_LIST_TEXT_FLAG_PRESENT = 59869;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_FLAG_ABSENT = 59870;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_NO_PROFESSION = 57818;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_OTHER_PROFESSION = 57819;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_PRIMARY = 57820;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_PROFESSION = 57821;  // coded 1: the profession
constexpr uint32_t GM_CTL_SK_LIST_TEXT_SECONDARY = 57822;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_NO_RECHARGE_TIME = 58917;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_NEVER_RECHARGES = 58918;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_RECHARGE = 58919;  // number 1
constexpr uint32_t GM_CTL_SK_LIST_TEXT_INSTANT = 58920;
constexpr uint32_t GM_CTL_SK_LIST_TEXT_ACTIVATION = 58921;  // coded 1: the time

// ---------------------------------------------------------------------------
// A group.

struct GmCtlSkListGroupCreate {
    uint32_t sortCode;
    const char16_t* name;  // coded, or null (no header)
    CtlFrameListSortFn entryOrder;
};
constexpr uint32_t GM_CTL_SK_LIST_GROUP_CHILD_HEADER = 0;
constexpr uint32_t GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES = 1;
constexpr uint32_t GM_CTL_SK_LIST_GROUP_TEXT_HEADER = 59833;  // coded 1 name, number 1 count
constexpr float GM_CTL_SK_LIST_GROUP_INDENT = 10;

enum GmCtlSkListGroupMsg : uint32_t {
    GM_CTL_SK_LIST_GROUP_MSG_DESELECT = CTL_FRAME_LIST_ITEM_MSG_DESELECT,  // 86
    GM_CTL_SK_LIST_GROUP_MSG_SELECT = CTL_FRAME_LIST_ITEM_MSG_SELECT,      // 87
    GM_CTL_SK_LIST_GROUP_MSG_ADD,             // p1 const GmCtlSkListEntryData*
    GM_CTL_SK_LIST_GROUP_MSG_REMOVE,          // p1 skill id
    GM_CTL_SK_LIST_GROUP_MSG_IS_EMPTY,        // p2 uint32_t*
    GM_CTL_SK_LIST_GROUP_MSG_GET_NAME,        // p2 TArray<char16_t>*: the header's text
    GM_CTL_SK_LIST_GROUP_MSG_GET_SELECTION,   // p2 GmCtlSkListEntryData*
    GM_CTL_SK_LIST_GROUP_MSG_GET_COPY_COUNT,  // p1 skill id, p2 uint32_t*
    GM_CTL_SK_LIST_GROUP_MSG_GET_ENTRIES,     // p2 TArray<GmCtlSkListEntryData>*: appended
    GM_CTL_SK_LIST_GROUP_MSG_GET_SORT_CODE,   // p2 uint32_t*
    GM_CTL_SK_LIST_GROUP_MSG_SELECT_SKILL,    // p1 skill id
    GM_CTL_SK_LIST_GROUP_MSG_SET_AGENT,       // p1 agent id
    GM_CTL_SK_LIST_GROUP_MSG_SET_VIEW,        // p1 GmCtlSkListView
    GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN,        // p1 flag
};
enum GmCtlSkListGroupNotify : uint32_t {
    GM_CTL_SK_LIST_GROUP_NOTIFY_DESELECTED = 9,
    GM_CTL_SK_LIST_GROUP_NOTIFY_DRAG_SIZE = 10,   // p1, p2 of the entry's
    GM_CTL_SK_LIST_GROUP_NOTIFY_ALLOW_DRAG = 11,  // p1, p2 of the entry's
    GM_CTL_SK_LIST_GROUP_NOTIFY_TOGGLE = 12,      // the header asks to open or close
    GM_CTL_SK_LIST_GROUP_NOTIFY_RESORT = 13,      // the name changed
    GM_CTL_SK_LIST_GROUP_NOTIFY_SELECTED = 14,    // p1 const GmCtlSkListEntryData*
};
// The item code of a copy of a skill.
constexpr uint32_t GmCtlSkListGroupItemCode(uint32_t skill, uint32_t copy) {
    return (copy << 16) + skill;
}

uint32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// ---------------------------------------------------------------------------
// A menu button.

enum GmCtlSkListMenuMode : uint32_t {
    GM_CTL_SK_LIST_MENU_NONE = 0,
    GM_CTL_SK_LIST_MENU_SORT = 3,
    GM_CTL_SK_LIST_MENU_VIEW = 4,
    GM_CTL_SK_LIST_MENU_SEALED = 5,
};
enum GmCtlSkListMenuMsg : uint32_t {
    GM_CTL_SK_LIST_MENU_MSG_SORT = 88,  // p1 sort method 0..7
    GM_CTL_SK_LIST_MENU_MSG_VIEW = 89,  // p1 view mode 0..2
    GM_CTL_SK_LIST_MENU_MSG_SEALED = 90,
};
constexpr uint32_t GM_CTL_SK_LIST_MENU_NOTIFY_SORT = 9;     // p1 the chosen value
constexpr uint32_t GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE = 10;  // view mode, sealed-deck choice
constexpr uint32_t GM_CTL_SK_LIST_MENU_CHILD_DROP = 0;
constexpr uint32_t GM_CTL_SK_LIST_MENU_TEXT_DISABLED_TIP = 3;
constexpr float GM_CTL_SK_LIST_MENU_SIDE = 23;
// The art of the face's three image lists.
constexpr uint32_t GM_CTL_SK_LIST_MENU_ART_BACKGROUND = 293022;  // 64 x 64, 3 of 24 x 24
constexpr uint32_t GM_CTL_SK_LIST_MENU_ART_ICONS = 277156;       // 256 x 128, 36 of 24 x 24
constexpr uint32_t GM_CTL_SK_LIST_MENU_ART_HIGHLIGHT = 152636;   // 32 x 32

// One choice of a mode.
struct GmCtlSkListMenuChoice {
    uint32_t value;
    uint32_t iconIndex;
    uint32_t labelTextId;
    uint32_t tipTextId;
};
// The choices of a mode in the order they are offered; count 0 for mode none.
const GmCtlSkListMenuChoice* GmCtlSkListMenuChoices(uint32_t mode, uint32_t* count);
// The icon image of a face element (4 pressed, 5 normal) for an icon index:
// ~0u for an index without one.
uint32_t GmCtlSkListMenuIconImage(uint32_t element, uint32_t iconIndex, bool enabled);

uint32_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkListMenuFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// ---------------------------------------------------------------------------
// The skill card.

enum GmCtlSkCardChild : uint32_t {
    GM_CTL_SK_CARD_CHILD_ICON = 0,
    GM_CTL_SK_CARD_CHILD_COST = 1,
    GM_CTL_SK_CARD_CHILD_ACTIVATION = 2,
    GM_CTL_SK_CARD_CHILD_RECHARGE = 3,
    GM_CTL_SK_CARD_CHILD_UPKEEP = 4,
    GM_CTL_SK_CARD_CHILD_DESC = 5,
    GM_CTL_SK_CARD_CHILD_TAG = 6,
    GM_CTL_SK_CARD_CHILD_NAME = 7,
};
enum GmCtlSkCardMsg : uint32_t {
    GM_CTL_SK_CARD_MSG_SET_AGENT = FRAME_MSG_EX,  // 86
    GM_CTL_SK_CARD_MSG_SET_FLAGS,                 // p1 entry flags
    GM_CTL_SK_CARD_MSG_SET_SKILL,                 // p1 skill id (0: none)
};
constexpr uint32_t GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE = 7;   // p2 float[2]
constexpr uint32_t GM_CTL_SK_CARD_NOTIFY_ALLOW_DRAG = 8;  // p2 uint32_t*
constexpr uint32_t GM_CTL_SK_CARD_TEXT_NONE = 1;
constexpr uint32_t GM_CTL_SK_CARD_PREF_FLAG_DESCRIPTION = 50;
constexpr const char16_t* GM_CTL_SK_CARD_FORM = u"GmCtlSkList-Description-NoTag";
constexpr const char16_t* GM_CTL_SK_CARD_FORM_TAG = u"GmCtlSkList-Description-Tag";

uint32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
