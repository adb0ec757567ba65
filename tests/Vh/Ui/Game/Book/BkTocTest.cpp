// The contents entries of a book on the frame harness, the item client fed
// by scripted item messages: the state button of a present page, of a
// missing page whose item the player carries and of one without it; the
// journal's entries without numbers or leaders; and the leaders giving way
// when the title leaves too little room.
#include "Vh/Ui/Game/Book/BkToc.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkPage.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/BkConnFixture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kTocInv = 1, kTocBag = 10, kTocBookItem = 30, kTocPageItem = 40;

// A book of the table of the type (or not of it) whose pages 2 and 3 take
// different items; ITEM_BOOKS when none.
uint32_t TocBook(bool journal) {
    for (uint32_t book = 0; book < ITEM_BOOKS; ++book) {
        const ConstBook* row = ConstItemGetBook(book);
        if (row->index >= ITEM_BOOKS || row->kind[0] >= BK_BOOK_TYPE_NONE ||
            (row->kind[0] == 1) != journal || !row->pagesBegin ||
            row->pagesEnd - row->pagesBegin < 3)
            continue;
        if (row->pagesBegin[1].words[0] != row->pagesBegin[2].words[0])
            return book;
    }
    return ITEM_BOOKS;
}

class BkTocTest : public CBkConnFixture {
protected:
    void CloseBook() override {
        if (m_entry && FrameIsValid(m_entry))
            FrameDestroy(m_entry);
    }
    // The book with page 1 in it and the item of page 2 in the backpack.
    void OpenBook(uint32_t book) {
        Run([&] {
            const ConstBook* row = ConstItemGetBook(book);
            Send(324, {kTocInv, 0u});
            Send(319, {kTocInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kTocBag, 4u, 0u});
            Send(350, {kTocBookItem, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {kTocBookItem, 0u, 1u, std::u16string(), 2u, (647u << 20) | book,
                       (648u << 20) | 0x1u});
            Send(350, {kTocPageItem, 7040u, 2u, 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {kTocPageItem, row->pagesBegin[1].words[0], 1u, std::u16string(), 0u});
            Send(318, {kTocInv, kTocPageItem, kTocBag, 0u});
            ASSERT_TRUE(BkContextOpen(kTocBookItem));
            for (uint32_t page = 1; page <= 3; ++page)
                Send(312, {book, page - 1, std::u16string(u"T"), std::u16string(), std::u16string(),
                           std::u16string()});
        });
    }
    void Entry(uint32_t page, float width) {
        Run([&] {
            if (m_entry)
                FrameDestroy(m_entry);
            m_entry = FrameCreate(0, 0, 1, BkTocEntryProc, 0, nullptr);
            ASSERT_NE(m_entry, 0u);
            FrameSendMsg(m_entry, BK_TOC_ENTRY_MSG_SET_PAGE, page, 0);
            const float at[2] = {0, 0};
            const float size[2] = {width, 40};
            FrameSetRect(m_entry, at, size);
        });
        Tick(0);
    }
    bool Shown(uint32_t child) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(m_entry, child)); });
        return shown;
    }

    FrameId m_entry = 0;
};

TEST_F(BkTocTest, StateButtonsFollowThePageAndItsItem) {
    const uint32_t book = TocBook(false);
    ASSERT_LT(book, ITEM_BOOKS);
    OpenBook(book);
    struct Case {
        const char* what;
        uint32_t page;
        uint32_t state, row;
        bool enabled, mouse;
    };
    const Case cases[] = {
        {"present", 1, 0, 3, false, false},
        {"missing, its item carried", 2, BK_STATE_FOLLOWS, 4, true, true},
        {"missing, no item", 3, BK_STATE_FOLLOWS, BK_ROW_NONE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entry(c.page, 400);
        Run([&] {
            const FrameId button = FrameGetChild(m_entry, BK_TOC_ENTRY_CHILD_STATE);
            uint32_t look[2] = {};
            FrameSendMsg(button, BK_STATE_BUTTON_MSG_GET, 0, reinterpret_cast<uintptr_t>(look));
            EXPECT_EQ(look[0], c.state);
            EXPECT_EQ(look[1], c.row);
            EXPECT_EQ(FrameIsEnabled(button), c.enabled);
            EXPECT_EQ(FrameGetMouseFlags(button) != 0, c.mouse);
            EXPECT_EQ(BkStateButtonImage(look[0], look[1], false, false) >= 0,
                      c.row != BK_ROW_NONE);
        });
        EXPECT_TRUE(Shown(BK_TOC_ENTRY_CHILD_NUMBER));
        EXPECT_TRUE(Shown(BK_TOC_ENTRY_CHILD_LEADERS));
    }
    // Too little room beside the title: the leaders give way.
    Entry(1, 50);
    EXPECT_TRUE(Shown(BK_TOC_ENTRY_CHILD_NUMBER));
    EXPECT_FALSE(Shown(BK_TOC_ENTRY_CHILD_LEADERS));
}

TEST_F(BkTocTest, TheJournalShowsNeitherNumbersNorLeaders) {
    const uint32_t book = TocBook(true);
    if (book >= ITEM_BOOKS)
        GTEST_SKIP() << "the constant table holds no journal of three pages";
    OpenBook(book);
    Entry(2, 400);
    EXPECT_FALSE(Shown(BK_TOC_ENTRY_CHILD_NUMBER));
    EXPECT_FALSE(Shown(BK_TOC_ENTRY_CHILD_LEADERS));
    Run([&] {
        uint32_t look[2] = {};
        FrameSendMsg(FrameGetChild(m_entry, BK_TOC_ENTRY_CHILD_STATE), BK_STATE_BUTTON_MSG_GET, 0,
                     reinterpret_cast<uintptr_t>(look));
        EXPECT_EQ(look[1], 2u) << "the journal's put-in look";
    });
}

}  // namespace

namespace {

// The contents spread: the left page lists the book's pages, the right page
// of a short book shows the picture and title instead; the entries carry
// their page indices.
TEST_F(BkTocTest, ContentsPagesSpreadTheBooksPages) {
    const uint32_t book = TocBook(false);
    ASSERT_LT(book, ITEM_BOOKS);
    OpenBook(book);
    Run([&] {
        const uint32_t count = BkContextGet()->bookDef.pageCount;
        ASSERT_LE(count, 10u) << "a book of up to nine pages";
        struct Case {
            BkTocRange range;
            bool list;
        };
        const Case cases[] = {{BkTocLeftRange(count), true}, {BkTocRightRange(count), false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "side " << c.range.side);
            const FrameId page = FrameCreate(0, 0, 5, BkTocPageProc, 0, nullptr);
            ASSERT_NE(page, 0u);
            FrameSendMsg(page, BK_TOC_PAGE_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&c.range), 0);
            int32_t art = -2;
            FrameSendMsg(page, BK_PAGE_MSG_GET_ART, 0, reinterpret_cast<uintptr_t>(&art));
            EXPECT_EQ(art, c.range.side == 0 ? 3 : 6);
            const FrameId view = FrameGetChild(page, BK_TOC_PAGE_CHILD_VIEW);
            EXPECT_EQ(FrameIsShown(view), c.list);
            EXPECT_EQ(FrameIsShown(FrameGetChild(page, BK_TOC_PAGE_CHILD_TITLE)),
                      !c.list && BkContextGet()->titleText != 100298);
            FrameId list = 0;
            FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&list));
            ASSERT_NE(list, 0u);
            for (uint32_t index = 1; index < count; ++index) {
                FrameId entry = 0;
                FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_ITEM_FRAME_ID, index,
                             reinterpret_cast<uintptr_t>(&entry));
                EXPECT_EQ(entry != 0, c.list) << "page " << index;
            }
            FrameDestroy(page);
        }
    });
}

}  // namespace
