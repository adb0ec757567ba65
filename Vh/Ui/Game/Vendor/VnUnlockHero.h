// The hero unlock page (service CHAR_TRANSACTION_UNLOCK_HERO, tab 36206):
// the heroes the account can unlock for reward points (character statistic
// 11) in a list, the selected one in a detail panel (its model, name,
// profession and description), and the unlock button, which sends the
// hero as a dialogue answer (hero | VN_UNLOCK_HERO_ANSWER). It follows the
// vendor frame's page contract (VnFrame.h): error box
// VN_UNLOCK_HERO_CHILD_ERROR; the page stays open after an unlock.
//
// Four procedures: the page (VnUnlockHeroProc), the hero list
// (VnUnlockHeroListProc: the detail panel over a view of a selecting frame
// list of entries, item code = hero id, in the order the records came),
// one entry (VnUnlockHeroEntryProc: name line, price line, highlight) and
// the detail panel (VnUnlockHeroDetailProc).
//
// Invariants:
// - At most one request is in flight (m_pendingHero); the unlock button is
//   enabled only without one, with a hero selected that is not unlocked and
//   whose price the points pay.
// - The unlocked set (a bit per hero id) is rebuilt from each offer (UI
//   0x100000b7) and only grows in between (a completed unlock).
// - Hero records come from the server: ids outside the hero table get no
//   entry (one log line); at most CHAR_MSG_HERO_ITEMS records are read.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnUnlockHeroChild : uint32_t {
    VN_UNLOCK_HERO_CHILD_HELP = 0,
    VN_UNLOCK_HERO_CHILD_POINTS = 1,
    VN_UNLOCK_HERO_CHILD_PRICE = 2,
    VN_UNLOCK_HERO_CHILD_LIST = 3,
    VN_UNLOCK_HERO_CHILD_UNLOCK = 4,
    VN_UNLOCK_HERO_CHILD_CLOSE = 5,
    VN_UNLOCK_HERO_CHILD_ERROR = 6,
};
enum EVnUnlockHeroListChild : uint32_t {
    VN_UNLOCK_HERO_LIST_CHILD_DETAIL = 0,
    VN_UNLOCK_HERO_LIST_CHILD_VIEW = 1,
};
enum EVnUnlockHeroEntryChild : uint32_t {
    VN_UNLOCK_HERO_ENTRY_CHILD_NAME = 0,
    VN_UNLOCK_HERO_ENTRY_CHILD_PRICE = 2,
    VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT = 3,
};
enum EVnUnlockHeroDetailChild : uint32_t {
    VN_UNLOCK_HERO_DETAIL_CHILD_MODEL = 0,
    VN_UNLOCK_HERO_DETAIL_CHILD_NAME = 1,
    VN_UNLOCK_HERO_DETAIL_CHILD_PROFESSION = 2,
    VN_UNLOCK_HERO_DETAIL_CHILD_DESCRIPTION = 3,
};

// The hero definition an entry keeps: from the record and the hero table.
struct VnHeroDef {
    uint32_t hero;
    uint32_t profession;
    uint32_t appearance2;  // the record's second appearance word
    uint32_t appearance1;
    uint32_t price;
    uint32_t flags;  // VN_UNLOCK_HERO_FLAG_UNLOCKED
};
constexpr uint32_t VN_UNLOCK_HERO_FLAG_UNLOCKED = 0x2;

// Hero list messages (p1 / p2 as noted).
constexpr uint32_t VN_UNLOCK_HERO_LIST_MSG_ADD = FRAME_MSG_EX;  // 86: p1 record words
constexpr uint32_t VN_UNLOCK_HERO_LIST_MSG_GET_DEF =
    FRAME_MSG_EX + 1;  // 87: p1 hero, p2 VnHeroDef*
constexpr uint32_t VN_UNLOCK_HERO_LIST_MSG_UNLOCKED = FRAME_MSG_EX + 2;  // 88: p1 hero
constexpr uint32_t VN_UNLOCK_HERO_LIST_NOTIFY_ACTIVATE = 7;  // an entry was double-clicked
constexpr uint32_t VN_UNLOCK_HERO_LIST_NOTIFY_SELECTED = 8;  // p1 hero, 0: none
// Entry messages.
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_MSG_UNSELECT = FRAME_MSG_EX;      // 86
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_MSG_SELECT = FRAME_MSG_EX + 1;    // 87
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_MSG_GET_DEF = FRAME_MSG_EX + 2;   // 88: p2 VnHeroDef*
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_MSG_UNLOCKED = FRAME_MSG_EX + 3;  // 89
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_NOTIFY_CLICKED = 8;
constexpr uint32_t VN_UNLOCK_HERO_ENTRY_NOTIFY_DOUBLE_CLICKED = 9;
// Detail panel messages.
constexpr uint32_t VN_UNLOCK_HERO_DETAIL_MSG_HIDE = FRAME_MSG_EX;      // 86
constexpr uint32_t VN_UNLOCK_HERO_DETAIL_MSG_SHOW = FRAME_MSG_EX + 1;  // 87: p1 const VnHeroDef*

// The words of a hero record (the character client's hero entry).
constexpr uint32_t VN_UNLOCK_HERO_WORD_HERO = 0;
constexpr uint32_t VN_UNLOCK_HERO_WORD_PROFESSION = 3;
constexpr uint32_t VN_UNLOCK_HERO_WORD_APPEARANCE1 = 5;
constexpr uint32_t VN_UNLOCK_HERO_WORD_APPEARANCE2 = 6;
constexpr uint32_t VN_UNLOCK_HERO_WORD_FLAGS = 17;

constexpr uint32_t VN_UNLOCK_HERO_ANSWER = 0x0E000000;
constexpr uint32_t VN_UNLOCK_HERO_TEXT_POINTS = 1070;       // numeric 1: the points
constexpr uint32_t VN_UNLOCK_HERO_TEXT_PRICE = 54516;       // numeric 1: the price
constexpr uint32_t VN_UNLOCK_HERO_TEXT_UNLOCKED = 54559;    // coded 10: the hero's name
constexpr uint32_t VN_UNLOCK_HERO_TEXT_ENTRY_NAME = 56262;  // coded 10 name, 11 profession
constexpr uint32_t VN_UNLOCK_HERO_TEXT_ENTRY_UNLOCKED = 1076;
constexpr uint32_t VN_UNLOCK_HERO_TEXT_ENTRY_PRICE = 4;  // numeric 1: the price
constexpr uint32_t VN_UNLOCK_HERO_COLOR_POINTS = 0xFFFFEAB8;
constexpr uint32_t VN_UNLOCK_HERO_COLOR_UNLOCKED = 0xFFA0A0A0;
constexpr uint32_t VN_UNLOCK_HERO_COLOR_SHORT = 0xFFFC423B;
constexpr uint32_t VN_UNLOCK_HERO_COLOR_PLAIN = 0xFFF0F0F0;
constexpr uint32_t VN_UNLOCK_HERO_COLOR_SELECTED = 0xFFFFEAB8;

uint32_t VnUnlockHeroProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockHeroListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnUnlockHeroDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
