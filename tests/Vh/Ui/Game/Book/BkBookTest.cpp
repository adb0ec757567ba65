// A book page's text page on the frame harness, the item client fed by
// scripted item messages: a present page shows its title and body, a
// missing page its art and, when the player carries its item, the button
// that puts it in; the book's last page has no turning corner.
#include "Vh/Ui/Game/Book/BkBook.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Item/ItemCli.h"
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

constexpr uint32_t kBkbInv = 1, kBkbBag = 10, kBkbBookItem = 30, kBkbPageItem = 40;

// A book (not the journal) of at least three pages whose pages 2 and 3 take
// different items; ITEM_BOOKS when none.
uint32_t BkbBook() {
    for (uint32_t book = 0; book < ITEM_BOOKS; ++book) {
        const ConstBook* row = ConstItemGetBook(book);
        if (row->index >= ITEM_BOOKS || row->kind[0] >= BK_BOOK_TYPE_NONE || row->kind[0] == 1 ||
            !row->pagesBegin || row->pagesEnd - row->pagesBegin < 3)
            continue;
        if (row->pagesBegin[1].words[0] != row->pagesBegin[2].words[0])
            return book;
    }
    return ITEM_BOOKS;
}

class BkTextPageTest : public CBkConnFixture {
protected:
    void CloseBook() override {
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
    }
    // The book with page 1 in it (title and body) and the item of page 2 in
    // the backpack; page 3 is missing without its item.
    void OpenBook(uint32_t book) {
        Run([&] {
            const ConstBook* row = ConstItemGetBook(book);
            Send(324, {kBkbInv, 0u});
            Send(319, {kBkbInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBkbBag, 4u, 0u});
            Send(350, {kBkbBookItem, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {kBkbBookItem, 0u, 1u, std::u16string(), 2u, (647u << 20) | book,
                       (648u << 20) | 0x1u});
            Send(350, {kBkbPageItem, 7040u, 2u, 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {kBkbPageItem, row->pagesBegin[1].words[0], 1u, std::u16string(), 0u});
            Send(318, {kBkbInv, kBkbPageItem, kBkbBag, 0u});
            ASSERT_TRUE(BkContextOpen(kBkbBookItem));
            const uint32_t count = BkUtilGetPageCount();
            for (uint32_t page = 1; page <= count; ++page)
                Send(312, {book, page - 1, std::u16string(u"T"), std::u16string(u"M"),
                           std::u16string(u"Body"), std::u16string()});
        });
    }
    void Show(uint32_t page) {
        Run([&] {
            if (!m_page)
                m_page = FrameCreate(0, 0, 1, BkTextPageProc, 0, nullptr);
            ASSERT_NE(m_page, 0u);
            FrameSendMsg(m_page, BK_BOOK_PAGE_MSG_SET_PAGE, page, 0);
            const float at[2] = {0, 0};
            const float size[2] = {256, 450};
            FrameSetRect(m_page, at, size);
        });
        Tick(0);
    }
    bool Shown(uint32_t child) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(m_page, child)); });
        return shown;
    }

    FrameId m_page = 0;
};

TEST_F(BkTextPageTest, ShowsWhatThePageStateNeeds) {
    const uint32_t book = BkbBook();
    ASSERT_LT(book, ITEM_BOOKS);
    OpenBook(book);
    struct Case {
        const char* what;
        uint32_t page;
        bool title, body, art, putIn;
    };
    const Case cases[] = {
        {"present", 1, true, true, false, false},
        {"missing, its item carried", 2, false, false, true, true},
        {"missing, no item", 3, false, false, true, false},
        {"present again", 1, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.page);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_TITLE), c.title);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_BODY), c.body);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_DIVIDER), !c.art);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_ART), c.art);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_MISSING), c.art);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_STATE), c.putIn);
        EXPECT_EQ(Shown(BK_TEXT_PAGE_CHILD_PUT_IN), c.putIn);
        EXPECT_TRUE(Shown(BK_TEXT_PAGE_CHILD_NUMBER));
    }
}

TEST_F(BkTextPageTest, TheLastPageHasNoTurningCorner) {
    const uint32_t book = BkbBook();
    ASSERT_LT(book, ITEM_BOOKS);
    OpenBook(book);
    uint32_t count = 0;
    Run([&] { count = BkUtilGetPageCount(); });
    ASSERT_GE(count, 3u);
    for (uint32_t page : {1u, count - 1, count}) {
        Show(page);
        uint32_t corner = 2;
        Run([&] {
            FrameSendMsg(m_page, BK_BOOK_PAGE_MSG_GET_CORNER, 0,
                         reinterpret_cast<uintptr_t>(&corner));
        });
        EXPECT_EQ(corner, page < count ? 1u : 0u) << "page " << page << " of " << count;
    }
}

// The picture page beside it: its picture only for a present page with a
// picture file (plain paper otherwise), the take-out button only for a
// present page that allows it; it always draws its corner.
TEST_F(BkTextPageTest, ThePicturePageFollowsThePageDefinition) {
    const uint32_t book = BkbBook();
    ASSERT_LT(book, ITEM_BOOKS);
    OpenBook(book);
    Run([&] {
        const ConstBook* row = ConstItemGetBook(book);
        const FrameId page = FrameCreate(0, 0, 2, BkPicturePageProc, 0, nullptr);
        ASSERT_NE(page, 0u);
        for (uint32_t index : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "page " << index);
            FrameSendMsg(page, BK_BOOK_PAGE_MSG_SET_PAGE, index, 0);
            const ConstBookPage& def = row->pagesBegin[index - 1];
            const bool present = index == 1;
            const bool picture = present && def.fileId != 0;
            EXPECT_EQ(FrameIsShown(FrameGetChild(page, BK_PICTURE_PAGE_CHILD_PICTURE)), picture);
            int32_t art = -2;
            FrameSendMsg(page, BK_PAGE_MSG_GET_ART, 0, reinterpret_cast<uintptr_t>(&art));
            EXPECT_EQ(art, picture ? 3 : 4) << "plain paper without a picture";
            EXPECT_EQ(FrameIsShown(FrameGetChild(page, BK_PICTURE_PAGE_CHILD_TAKE_OUT)),
                      present && (def.words[2] & 0x4) != 0);
            uint32_t corner = 2;
            FrameSendMsg(page, BK_BOOK_PAGE_MSG_GET_CORNER, 0,
                         reinterpret_cast<uintptr_t>(&corner));
            EXPECT_EQ(corner, 1u);
        }
        FrameDestroy(page);
    });
}

}  // namespace
