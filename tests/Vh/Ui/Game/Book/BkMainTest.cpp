// The book window on the frame harness, the item client fed by scripted
// item messages and the game connection recording what goes to the
// server: opening and closing by the server's messages, the body kept or
// replaced by book type, removals closing or refreshing, page requests
// only for pages whose item is carried, and refused open requests.
#include "Vh/Ui/Game/Book/Book.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkGrid.h"
#include "Vh/Ui/Game/Book/BkJournal.h"
#include "Vh/Ui/Game/Book/BkSinglePage.h"
#include "Vh/Ui/Game/Book/BkSpread.h"
#include "Vh/Ui/Game/Book/BkToc.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kBmInv = 1, kBmBag = 10, kBmBook = 30, kBmBook2 = 31, kBmBookOther = 32,
                   kBmPage = 40, kBmSword = 50;

// A book of the table of the type (or of another type than `notType`) with
// at least three pages; ITEM_BOOKS when none.
uint32_t BmBook(uint32_t type, bool other) {
    for (uint32_t book = 0; book < ITEM_BOOKS; ++book) {
        const ConstBook* row = ConstItemGetBook(book);
        if (row->index >= ITEM_BOOKS || row->kind[0] >= BK_BOOK_TYPE_NONE || !row->pagesBegin ||
            row->pagesEnd - row->pagesBegin < 3)
            continue;
        if ((row->kind[0] == type) != other)
            return book;
    }
    return ITEM_BOOKS;
}

class BkMainTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        m_book = BmBook(0, false);
        Run([this] {
            GameMsgRegisterOnce();
            m_conn = std::make_unique<CGameConn>();
            m_conn->Open(GameMsgPeerTables());
            ItemCliInstall();
            ItemCliReset();
            Send(324, {kBmInv, 0u});
            Send(319, {kBmInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBmBag, 8u, 0u});
        });
    }
    void TearDown() override {
        Run([this] {
            if (m_window && FrameIsValid(m_window))
                FrameDestroy(m_window);
            ItemCliReset();
            ItemCliUninstall();
            m_conn->Close();
            m_conn.reset();
        });
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn->Deliver(id, values), 1u) << "message " << id;
    }
    // A book item in the bag holding page 1 of its book.
    void AddBook(uint32_t item, uint32_t book) {
        Run([&] {
            Send(350, {item, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352,
                 {item, 0u, 1u, std::u16string(), 2u, (647u << 20) | book, (648u << 20) | 0x1u});
            Send(318, {kBmInv, item, kBmBag, m_slot++});
        });
    }
    void AddItem(uint32_t item, uint32_t code, uint32_t type) {
        Run([&] {
            Send(350, {item, 7040u, type, 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {item, code, 1u, std::u16string(), 0u});
            Send(318, {kBmInv, item, kBmBag, m_slot++});
        });
    }
    // The server's open request, as the game view passes it on.
    void Open(uint32_t item) {
        Run([&] {
            if (!m_window || !FrameIsValid(m_window))
                m_window = FrameCreate(0, 0x20, 10, BkMainProc, 0, u"Book");
            ASSERT_NE(m_window, 0u);
            const uint32_t words[2] = {item, 0};
            FrameSendMsg(m_window, FRAME_MSG_EX, reinterpret_cast<uintptr_t>(words), 0);
        });
        Tick(0);
    }
    bool WindowOpen() {
        bool open = false;
        Run([&] { open = m_window && FrameIsValid(m_window); });
        return open;
    }
    FrameId Body() {
        FrameId body = 0;
        Run([&] { body = m_window && FrameIsValid(m_window) ? FrameGetChild(m_window, 0) : 0; });
        return body;
    }
    void Notify(uint32_t notify, uint32_t page) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_window, 0), notify, page, 0); });
    }
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        Run([&] { sent = m_conn->Sent(); });
        return sent;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGameConn> m_conn;
    FrameId m_window = 0;
    uint32_t m_book = ITEM_BOOKS;
    uint32_t m_slot = 0;
};

TEST_F(BkMainTest, ServerOpensAndClosesTheContentsSpread) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    Open(kBmBook);
    ASSERT_TRUE(WindowOpen());
    const FrameId body = Body();
    ASSERT_NE(body, 0u);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(body, BkBookProc));
        int32_t turn[3] = {-2, -2, -2};
        FrameSendMsg(body, BK_BOOK_MSG_GET_TURN, 0, reinterpret_cast<uintptr_t>(turn));
        EXPECT_EQ(turn[0], 0) << "the contents show";
        int shown = 0;
        for (uint32_t spread = 0; spread < 2; ++spread)
            if (const FrameId frame = FrameGetChild(body, spread))
                shown += FrameGetChild(frame, BK_SPREAD_CHILD_TOC_LEFT) &&
                         FrameGetChild(frame, BK_SPREAD_CHILD_TOC_RIGHT);
        EXPECT_EQ(shown, 1) << "one spread holds both contents pages";
    });
    // The server's close message (its sound file 0: none).
    Run([&] { Send(310, {0u}); });
    Tick(0);
    EXPECT_FALSE(WindowOpen());
}

TEST_F(BkMainTest, OpeningAgainClosesOrKeepsOrReplacesTheBody) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    AddBook(kBmBook2, m_book);
    Open(kBmBook);
    const FrameId body = Body();
    Open(kBmBook2);  // another book of the same type
    EXPECT_EQ(Body(), body) << "body kept";
    Run([&] { EXPECT_EQ(BkContextGet()->item, kBmBook2); });
    const uint32_t other = BmBook(0, true);
    if (other < ITEM_BOOKS) {
        AddBook(kBmBookOther, other);
        Open(kBmBookOther);
        const FrameId replaced = Body();
        ASSERT_NE(replaced, 0u);
        Run([&] { EXPECT_FALSE(FrameHasClass(replaced, BkBookProc)) << "body replaced"; });
        Open(kBmBookOther);
    } else {
        Open(kBmBook2);
    }
    EXPECT_FALSE(WindowOpen()) << "the open book again closes";
}

TEST_F(BkMainTest, RemovalsCloseOrRefresh) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    AddItem(kBmSword, 1234, 2);
    Open(kBmBook);
    Run([&] { Send(349, {0u, kBmSword}); });
    Tick(0);
    EXPECT_TRUE(WindowOpen()) << "another item leaving only refreshes";
    Run([&] { Send(349, {0u, kBmBook}); });
    Tick(0);
    EXPECT_FALSE(WindowOpen()) << "the book leaving closes";
}

TEST_F(BkMainTest, PageRequestsNeedThePageAndItsItem) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    const ConstBook* row = ConstItemGetBook(m_book);
    AddBook(kBmBook, m_book);
    Open(kBmBook);
    Sent();
    Notify(BK_BODY_NOTIFY_PUT_IN, 2);  // page 2's item is not carried
    Notify(BK_BODY_NOTIFY_PUT_IN, 0);  // the contents
    Notify(BK_BODY_NOTIFY_TAKE_OUT, 99);
    EXPECT_TRUE(Sent().empty());
    AddItem(kBmPage, row->pagesBegin[1].words[0], 2);
    Notify(BK_BODY_NOTIFY_PUT_IN, 2);
    Notify(BK_BODY_NOTIFY_USE, 0);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << testing::PrintToString(sent);
    EXPECT_EQ(sent[0].id, 102u);
    EXPECT_EQ(sent[0].values, (NetPeerValues{kBmBook, kBmPage, 1u}));
    EXPECT_EQ(sent[1].id, 101u);
}

TEST_F(BkMainTest, AnOpenRequestForNoBookIsRefused) {
    AddItem(kBmSword, 1234, 2);
    struct Case {
        const char* what;
        uint32_t item;
    };
    const Case cases[] = {{"not a book", kBmSword}, {"unknown item", 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.item);
        EXPECT_FALSE(WindowOpen());
    }
}

}  // namespace

namespace {

TEST_F(BkMainTest, EscapeClosesTheBook) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    Open(kBmBook);
    ASSERT_TRUE(WindowOpen());
    Key(OS_KEY_ESC);
    Tick(0);
    EXPECT_FALSE(WindowOpen());
}

}  // namespace

namespace {

// The mouse on the book: a click in a corner turns the page, a click in
// the middle of a half does not.
TEST_F(BkMainTest, ACornerClickTurnsAndAHalfClickDoesNot) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    Open(kBmBook);
    Run([&] {
        const float at[2] = {0, 0}, size[2] = {512, 450};
        FrameSetRect(m_window, at, size);
    });
    Tick(16);
    auto front = [&] {
        int32_t turn[3] = {-2, -2, -2};
        Run([&] {
            FrameSendMsg(FrameGetChild(m_window, 0), BK_BOOK_MSG_GET_TURN, 0,
                         reinterpret_cast<uintptr_t>(turn));
        });
        return turn[1];
    };
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"Book", &x, &y));
    Move(x + 180, y);  // the right half, far from its corners
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(front(), 0) << "a click in a half does not turn";
    Move(x + 250, y + 220);  // the bottom right corner
    Down();
    Up();
    Tick(16);
    EXPECT_EQ(front(), 1) << "a corner click turns";
    for (int frame = 0; frame < 120; ++frame)
        Tick(16);
    // A drag from the right half past two thirds of the width turns.
    Move(x + 180, y);
    Down();
    Move(x - 200, y);
    Up();
    Tick(16);
    EXPECT_EQ(front(), 2) << "a half dragged far enough turns";
}

}  // namespace

namespace {

// Each book type gets its own body: the book of the table of each type
// present there opens in its body's class.
TEST_F(BkMainTest, TheBodyFollowsTheBookType) {
    const FrameProcFn bodies[] = {BkBookProc, BkJournalProc, BkGridBookProc, BkSinglePageBookProc};
    uint32_t item = 60, opened = 0;
    for (uint32_t type = 0; type < 4; ++type) {
        uint32_t book = ITEM_BOOKS;
        for (uint32_t b = 0; b < ITEM_BOOKS && book == ITEM_BOOKS; ++b)
            if (ConstItemGetBook(b)->index < ITEM_BOOKS && ConstItemGetBook(b)->kind[0] == type)
                book = b;
        if (book == ITEM_BOOKS)
            continue;
        SCOPED_TRACE(type);
        AddBook(item, book);
        Open(item++);
        const FrameId body = Body();
        ASSERT_NE(body, 0u);
        Run([&] { EXPECT_TRUE(FrameHasClass(body, bodies[type])); });
        ++opened;
    }
    EXPECT_GE(opened, 2u) << "the table has books of several types";
}

}  // namespace

namespace {

// The grid book is a dialog of its own: closing it (its close button or
// keys) closes the book window, which the dialog leaves to the window.
TEST_F(BkMainTest, ClosingTheGridDialogClosesTheWindow) {
    uint32_t book = ITEM_BOOKS;
    for (uint32_t b = 0; b < ITEM_BOOKS && book == ITEM_BOOKS; ++b)
        if (ConstItemGetBook(b)->index < ITEM_BOOKS && ConstItemGetBook(b)->kind[0] == 2)
            book = b;
    if (book == ITEM_BOOKS)
        GTEST_SKIP() << "the table has no grid book";
    AddBook(kBmBook, book);
    Open(kBmBook);
    const FrameId body = Body();
    ASSERT_NE(body, 0u);
    Run([&] { FrameClose(body); });
    Tick(0);
    EXPECT_FALSE(WindowOpen());
}

}  // namespace

namespace {

// The body kept for another book of the same type is told a book was
// opened (EX 86): it goes back to the contents; the open book only
// changing (EX 87) keeps the page the player turned to.
TEST_F(BkMainTest, AnotherBookOfTheTypeOpensAtItsContentsAChangeKeepsThePage) {
    ASSERT_LT(m_book, ITEM_BOOKS);
    AddBook(kBmBook, m_book);
    AddBook(kBmBook2, m_book);
    Open(kBmBook);
    Run([&] {
        const float at[2] = {0, 0}, size[2] = {512, 450};
        FrameSetRect(m_window, at, size);
    });
    Tick(16);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WindowCentre(u"Book", &x, &y));
    auto turnOnce = [&] {
        Move(x + 250, y + 220);  // the bottom right corner
        Down();
        Up();
        for (int frame = 0; frame < 120; ++frame)
            Tick(16);
    };
    auto front = [&] {
        int32_t turn[3] = {-2, -2, -2};
        Run([&] {
            FrameSendMsg(FrameGetChild(m_window, 0), BK_BOOK_MSG_GET_TURN, 0,
                         reinterpret_cast<uintptr_t>(turn));
        });
        return turn[0];
    };
    turnOnce();
    ASSERT_EQ(front(), 1);
    const FrameId body = Body();
    Open(kBmBook2);
    EXPECT_EQ(Body(), body);
    EXPECT_EQ(front(), 0) << "another book opens at its contents";
    turnOnce();
    ASSERT_EQ(front(), 1);
    Run([&] { FrameBroadcastWords(ITEM_UI_ITEM_CHANGED, {kBmBook2}); });
    Tick(16);
    EXPECT_EQ(Body(), body);
    EXPECT_EQ(front(), 1) << "a change of the open book keeps its page";
}

}  // namespace
