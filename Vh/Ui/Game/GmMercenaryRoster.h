// The mercenary roster (floating dialog 24, "MercenaryRoster", form
// "GmView-MercenaryRoster"), opened when the server asks for it: the player
// turns the current character into a mercenary, a hero of the account's
// pool (heroes 28..35, one per slot) that copies the character's look and
// visible equipment. The dialog shows the slots as a strip of small fading
// portraits (the roster picker), a large preview of the chosen slot, an
// information text, a chatter option stepped with a spinner, a button that
// hires the character into the chosen empty slot (game messages 31, in an
// outpost, and 86) and one that dismisses the mercenary of an occupied slot
// once the player has typed its name into the confirmation.
//
// Invariants:
// - The slot count is the account's counters 119 + 120 + 121, at most 8,
//   read once at creation; the selected slot is below 8.
// - The chatter option stays in 0..13; the server gets it plus 1.
// - The pool is the server's: a slot whose hero has no pool record counts
//   as empty and cannot be hired into (logged once).
// - A slot is occupied while its pool record has a look word. While the
//   current character is the mercenary of one slot, no empty slot can be
//   hired into.
// - The confirmation enables its button exactly while the typed text,
//   normalised as a name, equals the mercenary's name.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EGmMercenaryChild : uint32_t {
    GM_MERC_CHILD_APPLY = 0,  // dismisses
    GM_MERC_CHILD_CANCEL = 1,
    GM_MERC_CHILD_RANDOM = 2,  // hires
    GM_MERC_CHILD_PREVIEW = 3,
    GM_MERC_CHILD_SPINNER = 4,
    GM_MERC_CHILD_COST = 5,  // the chatter option's text
    GM_MERC_CHILD_INFO = 6,
    GM_MERC_CHILD_PICKER = 7,
    GM_MERC_CHILD_CONFIRM = 8,
};
enum EGmMercenaryConfirmChild : uint32_t {
    GM_MERC_CONFIRM_QUESTION = 0,
    GM_MERC_CONFIRM_EDIT = 1,
    GM_MERC_CONFIRM_OK = 2,
    GM_MERC_CONFIRM_CANCEL = 3,
};
constexpr uint32_t GM_MERC_NOTIFY_CONFIRMED = 7;  // p1 the name
constexpr uint32_t GM_MERC_NOTIFY_CANCELLED = 8;

// Roster picker messages (p1 as named).
enum EGmMercenaryPickerMsg : uint32_t {
    GM_MERC_PICKER_MSG_STORE = 100,
    GM_MERC_PICKER_MSG_SELECT = 101,     // p1 slot
    GM_MERC_PICKER_MSG_SET_COUNT = 102,  // p1 icon count
    GM_MERC_PICKER_MSG_REFRESH = 103,
};
constexpr uint32_t GM_MERC_PREVIEW_MSG_SHOW = 101;  // p1 slot below 8
constexpr uint32_t GM_MERC_NOTIFY_PICK = 9;         // p1 slot

constexpr uint32_t GM_MERC_SLOTS = 8;
constexpr uint32_t GM_MERC_CHATTERS = 14;
constexpr uint32_t GM_MERC_COUNTERS[] = {119, 120, 121};
constexpr uint32_t GM_MERC_TEXT_OCCUPIED = 8;  // parameter 7: the mercenary's name
constexpr uint32_t GM_MERC_TEXT_IS_MERCENARY = 93733;
constexpr uint32_t GM_MERC_TEXT_EMPTY = 93734;
constexpr uint32_t GM_MERC_TEXT_CONFIRM = 93646;

// The chatter option's text id and the slot count of counters; tests read
// them.
uint32_t GmMercenaryChatterText(uint32_t index);
uint32_t GmMercenarySlotCount();
// The picker's icon of a slot (0 when none), the selected slot (-1 none)
// and the chatter option of a roster, for tests.
FrameId GmMercenaryPickerIcon(FrameId roster, uint32_t slot);
int32_t GmMercenaryGetSelected(FrameId roster);
int32_t GmMercenaryGetChatter(FrameId roster);

uint32_t GmMercenaryRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMercenaryRosterPickerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMercenaryRosterIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMercenaryRosterPreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMercenaryConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
