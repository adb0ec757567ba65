// The journal (book type 1, BkJournalProc): a book shown as a model with a
// paper panel that slides out beside it, holding at most one page. While
// it is empty the panel shows the journal's contents page
// (BkTocCipherPageProc, BkTocCipher.cpp): the player drops a page item on
// the journal, the contents then list that page, and choosing it puts the
// page in. While a page is in, the panel shows it (BkJournalPageProc) with
// a button to take it out. Every change closes the panel, waits for the
// server's page mask to agree and opens the panel again on the other side.
//
// Owns: the dropped item (remembered until the page is put in, the item is
// dragged away and accepted elsewhere, it leaves the inventory, or a page
// is taken out), the shown page and the panel's spring.
// Invariants:
// - Only an item that fills a missing page of this journal is taken, and
//   only while no page is in; the same item twice is not taken again.
// - After a swap the panel stays closed until the server's page mask says
//   what the journal shows (a page exactly when the mask names one).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr float BK_JOURNAL_WIDTH = 512.0f;
constexpr float BK_JOURNAL_HEIGHT = 490.0f;
constexpr uint32_t BK_JOURNAL_SEQUENCE = 0x30502BC2;
constexpr uint32_t BK_JOURNAL_MODEL = 329762;
constexpr uint32_t BK_JOURNAL_TEXT_EMPTY = 72194;
constexpr uint32_t BK_JOURNAL_TEXT_DROPPED = 77603;

enum EBkJournalChild : uint32_t {
    BK_JOURNAL_CHILD_CLOSE = 0,
    BK_JOURNAL_CHILD_MODEL = 1,
    BK_JOURNAL_CHILD_CONTENTS = 2,
    BK_JOURNAL_CHILD_PAGE = 3,
    BK_JOURNAL_CHILD_SPINE = 4,
};
// Tests: p2 BkJournalState*.
constexpr uint32_t BK_JOURNAL_MSG_GET_STATE = FRAME_MSG_EX + 20;
struct BkJournalState {
    uint32_t settled;
    int32_t dropItem;
    uint32_t pageShown;
    float open;
    float openTarget;
};
// The journal's contents range {1, 9} on the right side (EX 88).
constexpr uint32_t BK_JOURNAL_MSG_FILL = FRAME_MSG_EX + 2;
struct BkJournalRange {
    uint32_t min;
    uint32_t max;
    uint32_t side;
};

// Notifications among the journal's parts (p2: an int32_t* for the answer).
constexpr uint32_t BK_JOURNAL_NOTIFY_ENTRY_STATE = 7;  // p1 page index: put it in
constexpr uint32_t BK_JOURNAL_NOTIFY_ENTRY_TITLE = 8;  // p1 page index: put it in
constexpr uint32_t BK_JOURNAL_NOTIFY_ASK_DROP = 10;    // contents asks the dropped item
constexpr uint32_t BK_JOURNAL_NOTIFY_FORGET = 11;      // the dropped item went elsewhere
constexpr uint32_t BK_JOURNAL_NOTIFY_TAKE_OUT = 10;    // from the journal page

// The journal's page: the shown page's title, body and take-out button.
enum EBkJournalPageChild : uint32_t {
    BK_JOURNAL_PAGE_CHILD_BUTTON = 0,
    BK_JOURNAL_PAGE_CHILD_DIVIDER = 1,
    BK_JOURNAL_PAGE_CHILD_VIEW = 2,
    BK_JOURNAL_PAGE_CHILD_TITLE = 4,
};
constexpr uint32_t BK_JOURNAL_PAGE_MSG_SET_PAGE = FRAME_MSG_EX + 2;  // EX 88, p1 page index
constexpr uint32_t BK_JOURNAL_PAGE_MSG_ENABLE = FRAME_MSG_EX + 3;    // EX 89, p1 flag

// The journal's contents page and its page icon.
enum EBkTocCipherChild : uint32_t {
    BK_TOC_CIPHER_CHILD_TEXT = 0,
    BK_TOC_CIPHER_CHILD_DIVIDER = 1,
    BK_TOC_CIPHER_CHILD_ICON = 2,
    BK_TOC_CIPHER_CHILD_VIEW = 3,
    BK_TOC_CIPHER_CHILD_HEADER = 4,
    BK_TOC_CIPHER_CHILD_DROPPED = 5,
};
constexpr uint32_t BK_TOC_CIPHER_ICON_MSG_SET_PAGE = FRAME_MSG_EX;  // EX 86, p1 page index
constexpr uint32_t BK_TOC_CIPHER_ICON_CHILD_PICTURE = 0;
constexpr uint32_t BK_TOC_CIPHER_ICON_NOTIFY_FORGET = 7;
constexpr uint32_t BK_TOC_CIPHER_ICON_NOTIFY_ASK = 8;  // p2 int32_t*: the dropped item
// Tests: p2 int32_t[2] {the page on the icon, greyed}.
constexpr uint32_t BK_TOC_CIPHER_ICON_MSG_GET = FRAME_MSG_EX + 20;

// The pages the journal's contents list for a range, the book's page
// count (definitions + 1) and the dropped item: none for no item (-1),
// every page for the answer 0 (nobody answered), else the pages the item
// fills. Writes at most room page indices, returns how many there are.
uint32_t BkTocCipherPages(uint32_t min, uint32_t max, int32_t dropped, uint32_t* pages,
                          uint32_t room);

uint32_t BkJournalProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // book type 1
uint32_t BkJournalPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkTocCipherPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkTocCipherIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
