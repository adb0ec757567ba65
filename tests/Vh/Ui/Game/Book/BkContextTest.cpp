// The book context and page lookup on the item client fed by scripted item
// messages: the context before any book, the contents page, page titles of
// missing pages, the server's page mask checked against the book's pages,
// and a book number the table lacks.
#include "Vh/Ui/Game/Book/BkContext.h"

#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kBkBookItem = 30;

// Scripted messages go through the connection into the item client, and BkContextOpen then builds
// the context from what the client holds. A test therefore has to send the book item before it
// opens the book.
class BkContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameMsgRegisterOnce();
        m_conn.Open(GameMsgPeerTables());
        ItemCliInstall();
        ItemCliReset();
        BkContextCreate();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the context goes while the item client is still installed, and
        // the connection closes last.
        BkContextDestroy();
        ItemCliReset();
        ItemCliUninstall();
        m_conn.Close();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    // A book item naming the book and its page mask.
    void BookItem(uint32_t book, uint32_t mask) {
        Send(350, {kBkBookItem, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u});
        // Each of the two trailing words holds an identifier from bit 20 up and its value in the
        // low 20 bits, so a book number or mask of 1 << 20 or more would spill into the
        // identifier.
        Send(352,
             {kBkBookItem, 0u, 1u, std::u16string(), 2u, (647u << 20) | book, (648u << 20) | mask});
    }
    // The first book of the table with at least three pages.
    static uint32_t BookWithPages(uint32_t* pages) {
        // A row without pages counts as n = 0 and is passed over. If no row fits, the test is
        // marked failed, 0 is returned and *pages keeps the caller's value.
        for (uint32_t book = 0; book < ITEM_BOOKS; ++book) {
            const ConstBook* row = ConstItemGetBook(book);
            const uint32_t n = row->pagesBegin ? uint32_t(row->pagesEnd - row->pagesBegin) : 0;
            if (row->index < ITEM_BOOKS && row->kind[0] < BK_BOOK_TYPE_NONE && n >= 3) {
                *pages = n;
                return book;
            }
        }
        ADD_FAILURE() << "no book of three pages in the table";
        return 0;
    }

    CGameConn m_conn;
};

TEST_F(BkContextTest, BeforeTheFirstBookTheContextNamesNone) {
    const BkContext* context = BkContextGet();
    EXPECT_EQ(context->book, ITEM_BOOKS);
    EXPECT_EQ(context->bookType, BK_BOOK_TYPE_NONE);
    EXPECT_EQ(context->item, 0u);
    EXPECT_EQ(BkUtilGetPageCount(), 0u);
    // The contents page counts as present only once a book has given the context a page count.
    BkPageInfo contents{};
    BkUtilGetPageInfo(BK_PAGE_INDEX_TOC, &contents);
    EXPECT_FALSE(contents.present) << "no page count yet";
}

TEST_F(BkContextTest, ContentsAndPagesOfAnOpenBook) {
    uint32_t pages = 0;
    const uint32_t book = BookWithPages(&pages);
    BookItem(book, 0x5);  // pages 1 and 3 are in the book
    ASSERT_TRUE(BkContextOpen(kBkBookItem));
    EXPECT_EQ(BkContextGet()->book, book);
    EXPECT_EQ(BkContextGet()->bookDef.pageCount, pages + 1) << "the contents count";
    EXPECT_EQ(BkUtilGetPageCount(), pages);

    BkPageInfo contents{};
    BkUtilGetPageInfo(BK_PAGE_INDEX_TOC, &contents);
    EXPECT_TRUE(contents.present);
    EXPECT_EQ(contents.inventoryItem, 0u);
    EXPECT_EQ(contents.def, nullptr);
    for (const char16_t* text : contents.texts)
        EXPECT_EQ(text, nullptr);
    // With no definition and no texts of its own, the contents page takes its title from a fixed
    // text id; the strings are compared by content, not by pointer.
    EXPECT_EQ(std::u16string(BkUtilGetPageTitle(contents)),
              std::u16string(TextEncodeId(BK_TEXT_CONTENTS)));

    struct Case {
        uint32_t page;
        std::u16string title, missingTitle;
        bool present;
        std::u16string shown;
    };
    // The rows share one open book and run in order: the second resends page 2 with a missing
    // title, which replaces the texts of the first. Mask 0x5 has bit 1 clear, so page 2 is
    // missing, while page 1 is in and ignores its missing title.
    const Case cases[] = {
        {2, u"Sea", u"", false, u"Sea"},  // missing, no missing title: its title
        {2, u"Sea", u"Lost", false, u"Lost"},
        {1, u"Hill", u"Lost", true, u"Hill"},
    };
    for (const Case& c : cases) {
        // The message counts pages from 0, the lookup below from 1.
        Send(312, {book, c.page - 1, c.title, c.missingTitle, std::u16string(u"body"),
                   std::u16string()});
        BkPageInfo info{};
        BkUtilGetPageInfo(c.page, &info);
        EXPECT_EQ(info.present, c.present) << c.page;
        EXPECT_EQ(info.def, ConstItemGetBook(book)->pagesBegin + (c.page - 1));
        // Stops here on null, since building a string from a null pointer is undefined.
        ASSERT_NE(BkUtilGetPageTitle(info), nullptr);
        EXPECT_EQ(std::u16string(BkUtilGetPageTitle(info)), c.shown) << c.page;
        EXPECT_EQ(info.texts[3], nullptr) << "an empty text is none";
    }
}

TEST_F(BkContextTest, PageMaskBitsPastTheLastPageAreIgnoredWithOneLine) {
    uint32_t pages = 0;
    const uint32_t book = BookWithPages(&pages);
    CLogCapture log;
    // With three pages this is 0x8 | 0x20000 | 0x1: bit 3 is the first past the last page, and
    // only bit 0 may survive. Two stray bits still give a single log line.
    BookItem(book, (1u << pages) | (1u << 17) | 0x1);
    // Discards whatever the delivery logged, so the later count covers only the opening.
    log.Drain();
    ASSERT_TRUE(BkContextOpen(kBkBookItem));
    EXPECT_EQ(BkContextGet()->bookDef.pageMask, 0x1u);
    EXPECT_EQ(log.Drain().size(), 1u);
}

TEST_F(BkContextTest, ABookNumberTheTableLacksIsRefused) {
    CLogCapture log;
    // The delivery itself still succeeds; it is BkContextOpen that turns the number down.
    BookItem(ITEM_BOOKS + 5, 0x1);
    log.Drain();
    EXPECT_FALSE(BkContextOpen(kBkBookItem));
    EXPECT_EQ(BkContextGet()->book, ITEM_BOOKS) << "unchanged";
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_FALSE(BkContextOpen(kBkBookItem + 1)) << "an unknown item";
}

}  // namespace
