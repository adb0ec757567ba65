// The book context and its page lookups. See BkContext.h.
#include "Vh/Ui/Game/Book/BkContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"

namespace {

// Keeps one heap record of the open book and answers page questions from it. BkContextCreate makes
// the record empty, BkContextOpen checks an item and fills the record from it, and the BkUtil
// lookups read it, so creation has to come first. Page texts and the player's matching items are
// not stored: each lookup asks the item client again.
BkContext* s_context = nullptr;

constexpr uint32_t BK_PAGE_ITEM_NONE = 0xffffffff;

const BkContext& BkCtx() {
    ASSERT_TEXT(s_context, "s_context");
    return *s_context;
}

const ConstBookPage& BkPageDef(uint32_t pageIndex) {
    const BkBookDef& def = BkCtx().bookDef;
    const uint32_t pageIndexConst = pageIndex - 1;
    // The test for 1 comes first because index 0 would wrap when one is subtracted. In a book of 5
    // pages, index 5 gives offset 4 and passes, while index 6 lands on pageTerm and asserts.
    ASSERT_TEXT(pageIndex >= 1 && def.pageStart && pageIndexConst + def.pageStart < def.pageTerm,
                "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    return def.pageStart[pageIndexConst];
}

uint32_t BkInventoryItemOf(const ConstBookPage& page) {
    const uint32_t def = page.words[0];
    if (def == BK_PAGE_ITEM_NONE || !ItemCliHasInventory())
        return 0;
    return ItemCliFindNextItem(def, 0);
}

}  // namespace

void BkContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_context = static_cast<BkContext*>(MemAlloc(sizeof(BkContext), 0, __FILE__, __LINE__));
    *s_context = BkContext{0, ITEM_BOOKS, 0, 0, 0, BK_BOOK_TYPE_NONE, {nullptr, nullptr, 0, 0}};
}

void BkContextDestroy() {
    MemFree(s_context);
    // Clearing the pointer makes BkContextExists answer false and lets BkContextCreate pass its
    // assertion again.
    s_context = nullptr;
}

BkContext* BkContextGet() {
    ASSERT_TEXT(s_context, "s_context");
    return s_context;
}

bool BkContextExists() {
    return s_context != nullptr;
}

bool BkContextOpen(uint32_t bookItem) {
    BkContext* context = BkContextGet();
    if (!ItemCliValidate(bookItem) || !ItemCliIsDetailed(bookItem)) {
        LOG_THROTTLED(LOG_ERROR, "Book: item %u is not known in detail; not opened", bookItem);
        return false;
    }
    const uint32_t book = ItemCliGetBook(bookItem);
    // The range test runs first, so a number outside the table never reaches the table lookup.
    const ConstBook* row = book < ITEM_BOOKS ? ConstItemGetBook(book) : nullptr;
    if (!row || row->index >= ITEM_BOOKS || row->kind[0] >= BK_BOOK_TYPE_NONE) {
        LOG_THROTTLED(LOG_ERROR, "Book: item %u names book %u, which the table lacks; not opened",
                      bookItem, book);
        return false;
    }
    // A row without page definitions counts as 0 pages; every mask bit is then dropped below, and
    // pageCount becomes 1 for the contents alone.
    const uint32_t pages = row->pagesBegin ? uint32_t(row->pagesEnd - row->pagesBegin) : 0;
    ASSERT_TEXT(pages <= BK_BOOK_PAGES_MAX, "the book table holds at most 18 pages");
    uint32_t mask = ItemCliGetBookPageMask(bookItem);
    // The mask is the server's: bits past the book's pages name nothing.
    const uint32_t valid = pages >= 32 ? 0xffffffffu : (1u << pages) - 1;
    // With 5 pages, valid is 0x1f, so a mask of 0x47 has the stray bit 0x40 and is cut to 0x07.
    if (mask & ~valid) {
        LOG_THROTTLED(LOG_ERROR, "Book: item %u's page mask 0x%x names pages past its %u; ignored",
                      bookItem, mask, pages);
        mask &= valid;
    }
    *context = BkContext{bookItem,
                         book,
                         row->kind[1],
                         row->fileId,
                         row->textId,
                         row->kind[0],
                         {row->pagesBegin, row->pagesEnd, pages + 1, mask}};
    return true;
}

void BkUtilGetPageInfo(uint32_t pageIndex, BkPageInfo* info) {
    const BkContext& context = BkCtx();
    *info = BkPageInfo{pageIndex, 0, false, {nullptr, nullptr, nullptr, nullptr}, nullptr};
    // The contents have no definition, so they return here with def null, before BkPageDef would
    // assert on index 0.
    if (pageIndex == BK_PAGE_INDEX_TOC) {
        info->present = context.bookDef.pageCount != 0;
        return;
    }
    const ConstBookPage& page = BkPageDef(pageIndex);
    info->def = &page;
    info->inventoryItem = BkInventoryItemOf(page);
    // A mask of 0x5 means pages 1 and 3 are present and page 2 is missing.
    info->present = (context.bookDef.pageMask >> (pageIndex - 1)) & 1;
    // The item is checked again at each lookup because it may have gone since the book was opened;
    // the texts then stay null.
    if (context.item && ItemCliValidate(context.item) && ItemCliIsDetailed(context.item))
        ItemCliGetBookPageText(context.item, pageIndex - 1, info->texts);
    // The server's empty texts are no texts.
    for (const char16_t*& text : info->texts)
        if (text && !text[0])
            text = nullptr;
}

const char16_t* BkUtilGetPageTitle(const BkPageInfo& info) {
    if (info.index == BK_PAGE_INDEX_TOC)
        return TextEncodeId(BK_TEXT_CONTENTS);
    if (!info.present && info.texts[1])
        return info.texts[1];
    return info.texts[0];
}

uint32_t BkUtilGetPageItem(uint32_t pageIndex) {
    BkCtx();
    if (pageIndex == BK_PAGE_INDEX_TOC)
        return 0;
    return BkInventoryItemOf(BkPageDef(pageIndex));
}

int32_t BkUtilFindPageOfItem(uint32_t item) {
    const BkBookDef& def = BkCtx().bookDef;
    uint32_t itemDef = 0;
    if (!ItemCliGetItemDef(item, &itemDef))
        return -1;
    // The result is built from the page number in the definition, not from its place in the array,
    // so callers have to check its range.
    for (const ConstBookPage* page = def.pageStart; page && page < def.pageTerm; ++page)
        if (page->words[0] == itemDef)
            return int32_t(page->words[1] + 1);
    return -1;
}

const char16_t* BkUtilGetBookName() {
    const BkContext& context = BkCtx();
    if (!context.item || !ItemCliValidate(context.item))
        return nullptr;
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    ItemCliGetText(context.item, 0, 0, 0, &name, &description);
    return name;
}

uint32_t BkUtilGetPageCount() {
    const BkBookDef& def = BkCtx().bookDef;
    // Counts the definitions alone, which is one less than pageCount once a book is open.
    return def.pageStart ? uint32_t(def.pageTerm - def.pageStart) : 0;
}
