// The book context: the one record every part of the book window reads (the
// open book item, its book number and kind, its page definitions and which
// pages it holds), and the lookups that turn a page index into what the page
// shows (BkUtil...). Page index 0 is the table of contents; index i >= 1 is
// the book's page i, page i - 1 of the item client's calls.
//
// Owns: the context record, from BkContextCreate (the book window's
// creation) to BkContextDestroy.
// Invariants:
// - One context at most; a second BkContextCreate, a missing context and a
//   page index beyond the book's page definitions are our own faults
//   (asserted).
// - What the server says of a book is checked when the book is opened
//   (BkContextOpen): a book number outside the table is refused, and page
//   mask bits beyond the book's page definitions are dropped with one log
//   line, so the mask only ever names pages the book defines.
#pragma once

#include "Vh/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t BK_PAGE_INDEX_TOC = 0;
constexpr uint32_t BK_BOOK_TYPE_NONE = 4;
constexpr uint32_t BK_BOOK_PAGES_MAX = 18;
constexpr uint32_t BK_TEXT_CONTENTS = 71972;

struct BkBookDef {
    const ConstBookPage* pageStart;
    const ConstBookPage* pageTerm;
    uint32_t pageCount;  // page definitions + 1 (the contents count); 0 without a book
    uint32_t pageMask;   // bit i - 1: page i is in the book
};

struct BkContext {
    uint32_t item;
    uint32_t book;  // ITEM_BOOKS while no book is open
    uint32_t flags;
    uint32_t pictureFile;
    uint32_t titleText;
    uint32_t bookType;  // BK_BOOK_TYPE_NONE while no book is open
    BkBookDef bookDef;
};

void BkContextCreate();
void BkContextDestroy();
BkContext* BkContextGet();
bool BkContextExists();
// Fills the context from a book item of the item client; false (the
// context unchanged, logged) when the item is not known in detail or names
// no book of the table.
bool BkContextOpen(uint32_t bookItem);

struct BkPageInfo {
    uint32_t index;
    uint32_t inventoryItem;  // the player's item that fills the page (0 none)
    bool present;
    const char16_t* texts[4];  // title, missing-page title, body, fourth; null when none
    const ConstBookPage* def;  // null for the contents
};

void BkUtilGetPageInfo(uint32_t pageIndex, BkPageInfo* info);
const char16_t* BkUtilGetPageTitle(const BkPageInfo& info);
uint32_t BkUtilGetPageItem(uint32_t pageIndex);
// The page index of the item's page (page number + 1), -1 when none.
int32_t BkUtilFindPageOfItem(uint32_t item);
const char16_t* BkUtilGetBookName();
uint32_t BkUtilGetPageCount();
