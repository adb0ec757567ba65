// The journal, grid and single-page bodies on the frame harness, the book
// context filled with our own page definitions and the item client fed by
// scripted item messages: the grid's rows of three and its greyed missing
// pages with the tip of the item that would fill them, an empty grid for a
// book without page definitions, which pages can be dragged out, the
// single-page book's layout and page, and the journal refusing what it
// must not take and keeping its panel closed until the server's mask
// agrees.
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkDrag.h"
#include "Vh/Ui/Game/Book/BkGrid.h"
#include "Vh/Ui/Game/Book/BkJournal.h"
#include "Vh/Ui/Game/Book/BkSinglePage.h"
#include "Vh/Ui/Game/Book/BkSpread.h"

#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/BkConnFixture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A framework message (below the control messages) to the frame's top class.
uint32_t BbSend(FrameId frameId, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    return FrameSendTop(FrameGet(frameId), msgId, p1, p2);
}

constexpr uint32_t kBbInv = 1, kBbBag = 10;
// Items in the bag: the item of page 2, the item of page 3 of the journal
// and a page of a book that is not open.
constexpr uint32_t kBbPage2Item = 41, kBbPage3Item = 42, kBbOtherItem = 43;
constexpr uint32_t kBbDef = 4000, kBbOtherDef = 9000;

// Seven pages: page 1 can be taken out, the others not.
const ConstBookPage kBbPages[] = {
    {{kBbDef + 1, 0, BK_PAGE_FLAG_TAKE_OUT}, 5001},
    {{kBbDef + 2, 1, 0}, 5002},
    {{kBbDef + 3, 2, 0}, 5003},
    {{kBbDef + 4, 3, 0}, 5004},
    {{kBbDef + 5, 4, 0}, 5005},
    {{kBbDef + 6, 5, 0}, 5006},
    {{kBbDef + 7, 6, 0}, 5007},
};

class BkBodiesTest : public CBkConnFixture {
protected:
    void BeforeBook() override {
        Send(324, {kBbInv, 0u});
        Send(319, {kBbInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBbBag, 8u, 0u});
        const uint32_t items[3][2] = {
            {kBbPage2Item, kBbDef + 2}, {kBbPage3Item, kBbDef + 3}, {kBbOtherItem, kBbOtherDef}};
        for (uint32_t i = 0; i < 3; ++i) {
            Send(350, {items[i][0], 7040u, 2u, 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {items[i][0], items[i][1], 1u, std::u16string(), 0u});
            Send(318, {kBbInv, items[i][0], kBbBag, i});
        }
    }
    void CloseBook() override {
        if (m_body && FrameIsValid(m_body))
            FrameDestroy(m_body);
        BkArtFree();
    }
    // The open book: of the type, with `pages` of our definitions and the
    // mask's pages in.
    void Book(uint32_t type, uint32_t pages, uint32_t mask) {
        Run([&] {
            *BkContextGet() = BkContext{
                0,
                0,
                0,
                0,
                0,
                type,
                {pages ? kBbPages : nullptr, pages ? kBbPages + pages : nullptr, pages + 1, mask}};
        });
    }
    // The body, opened and laid out at the size it asks for.
    void Body(FrameProcFn proc) {
        Run([&] {
            m_body = FrameCreate(0, 0, 1, proc, 0, nullptr);
            ASSERT_NE(m_body, 0u);
            FrameSendMsg(m_body, BK_BODY_MSG_OPEN, 0, 0);
        });
        const std::vector<float> size = CalcSize(m_body);
        Run([&] {
            const float at[2] = {0, 0};
            FrameSetRect(m_body, at, size.data());
        });
        Tick(0);
    }
    // The size of the frame's client rectangle (inside a dialog's frame).
    std::vector<float> Client(FrameId frame) {
        float client[4] = {0, 0, 0, 0};
        Run([&] { FrameGetRects(frame, nullptr, client, nullptr); });
        return {client[2] - client[0], client[3] - client[1]};
    }
    std::vector<float> CalcSize(FrameId frame) {
        float size[2] = {-1, -1};
        Run([&] {
            const float available[2] = {1000, 1000};
            FrameCalcSize(frame, available, size);
        });
        return {size[0], size[1]};
    }
    FrameId GridList() {
        FrameId list = 0;
        Run([&] {
            list =
                FrameGetChild(FrameGetChild(m_body, BK_GRID_BOOK_CHILD_GRID), BK_GRID_CHILD_LIST);
        });
        return list;
    }
    uint32_t Count(FrameId parent) {
        uint32_t count = 0;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(parent); child;
                 child = FrameGetNextSibling(child))
                ++count;
        });
        return count;
    }

    FrameId m_body = 0;
};

TEST_F(BkBodiesTest, TheGridPlacesItsPagesThreePerRowFromTheTop) {
    Book(2, 7, 0x1);
    Body(BkGridBookProc);
    EXPECT_EQ(Client(m_body), (std::vector<float>{256, 256})) << "inside the dialog's frame";
    const FrameId list = GridList();
    ASSERT_NE(list, 0u);
    ASSERT_EQ(Count(list), 7u) << "one cell per page";
    EXPECT_EQ(CalcSize(list), (std::vector<float>{192, 192})) << "three rows of three columns";
    struct Case {
        uint32_t page;
        float x, y;
    };
    const Case cases[] = {{1, 0, 128}, {2, 64, 128}, {3, 128, 128}, {4, 0, 64}, {7, 0, 0}};
    for (const Case& c : cases)
        Run([&] {
            float offset[2] = {-1, -1}, size[2] = {0, 0};
            FrameGetPlacement(CtlFrameListGetItemFrameId(list, c.page), offset, size, nullptr,
                              nullptr);
            EXPECT_EQ(std::vector<float>(offset, offset + 2), (std::vector<float>{c.x, c.y}))
                << "page " << c.page;
            EXPECT_EQ(std::vector<float>(size, size + 2), (std::vector<float>{64, 64}));
        });
}

TEST_F(BkBodiesTest, MissingPagesAreGreyedWithTheTipOfTheItemThatFillsThem) {
    Book(2, 7, 0x1);
    Body(BkGridBookProc);
    const FrameId list = GridList();
    struct Case {
        const char* what;
        uint32_t page;
        float opacity;
        bool tip;
    };
    const Case cases[] = {
        {"present, no title", 1, 1.0f, false},
        {"missing, its item carried", 2, 0.5f, true},
        {"missing, no item", 4, 0.5f, false},
    };
    for (const Case& c : cases)
        Run([&] {
            SCOPED_TRACE(c.what);
            const FrameId cell = CtlFrameListGetItemFrameId(list, c.page);
            ASSERT_NE(cell, 0u);
            EXPECT_EQ(FrameGetOpacity(FrameGetChild(cell, BK_GRID_CELL_CHILD_PICTURE)), c.opacity);
            EXPECT_EQ(FrameHasTip(cell), c.tip);
        });
}

TEST_F(BkBodiesTest, ATypeTwoBookWithoutPageDefinitionsShowsAnEmptyGrid) {
    Book(2, 0, 0);
    Body(BkGridBookProc);
    EXPECT_EQ(Client(m_body), (std::vector<float>{256, 256})) << "inside the dialog's frame";
    const FrameId list = GridList();
    ASSERT_NE(list, 0u);
    EXPECT_EQ(Count(list), 0u);
    EXPECT_EQ(CalcSize(list), (std::vector<float>{0, 0}));
}

TEST_F(BkBodiesTest, OnlyPresentPagesThatMayLeaveAreDraggedOut) {
    Book(2, 7, 0x9);  // pages 1 and 4 in; only page 1 may be taken out
    Body(BkGridBookProc);
    const FrameId list = GridList();
    struct Case {
        const char* what;
        uint32_t page;
        bool drags;
    };
    const Case cases[] = {
        {"present, may be taken out", 1, true},
        {"present, kept in the book", 4, false},
        {"missing", 2, false},
    };
    for (const Case& c : cases)
        Run([&] {
            SCOPED_TRACE(c.what);
            const FrameId cell = CtlFrameListGetItemFrameId(list, c.page);
            FrameMsgMouse mouse{};
            mouse.x = mouse.y = 30;
            BbSend(cell, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), 0);
            mouse.x = 31;  // not yet far enough
            BbSend(cell, FRAME_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&mouse), 0);
            EXPECT_FALSE(FrameIsDragging());
            mouse.x = 40;
            BbSend(cell, FRAME_MSG_MOUSE_MOVE, reinterpret_cast<uintptr_t>(&mouse), 0);
            EXPECT_EQ(FrameIsDragging(), c.drags);
            FrameEndDrag();
        });
}

TEST_F(BkBodiesTest, TheGridTakesOnlyItemsOfItsMissingPages) {
    Book(2, 7, 0x1);
    Body(BkGridBookProc);
    struct Case {
        uint32_t kind, item, answer;
    };
    const Case cases[] = {{BK_DRAG_ITEM, kBbPage2Item, BK_DROP_ACCEPT},
                          {BK_DRAG_ITEM, kBbOtherItem, BK_DROP_REFUSE},
                          {BK_DRAG_BOOK_PAGE, kBbPage2Item, BK_DROP_REFUSE}};
    for (const Case& c : cases)
        Run([&] {
            uint32_t answer = 99;
            const FrameMsgDrag drag{0, 0, c.kind, &c.item, reinterpret_cast<uintptr_t>(&answer),
                                    0, 0};
            BbSend(m_body, FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
            EXPECT_EQ(answer, c.answer) << c.kind << " " << c.item;
        });
}

TEST_F(BkBodiesTest, TheSinglePageBookShowsPageOneAtItsSize) {
    Book(3, 1, 0x1);
    Body(BkSinglePageBookProc);
    EXPECT_EQ(CalcSize(m_body), (std::vector<float>{400, 500}));
    auto page = [&] {
        int32_t shown = -2;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_body, BK_SINGLE_CHILD_PAGE), BK_SINGLE_PAGE_MSG_GET_PAGE,
                         0, reinterpret_cast<uintptr_t>(&shown));
        });
        return shown;
    };
    EXPECT_EQ(page(), 1);
    Run([&] { FrameSendMsg(m_body, BK_BODY_MSG_CHANGED, 0, 0); });
    EXPECT_EQ(page(), 1) << "a changed book still shows page 1";
    Run([&] {
        float offset[2] = {0, 0}, size[2] = {0, 0};
        FrameGetPlacement(FrameGetChild(m_body, BK_SINGLE_CHILD_PAGE), offset, size, nullptr,
                          nullptr);
        EXPECT_EQ(std::vector<float>(size, size + 2), (std::vector<float>{400, 500}));
        FrameGetPlacement(FrameGetChild(m_body, BK_SINGLE_CHILD_CLOSE), offset, nullptr, nullptr,
                          nullptr);
        EXPECT_EQ(std::vector<float>(offset, offset + 2), (std::vector<float>{391, 450}));
    });
}

class BkJournalTest : public BkBodiesTest {
protected:
    BkJournalState State() {
        BkJournalState state{};
        Run([&] {
            FrameSendMsg(m_body, BK_JOURNAL_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&state));
        });
        return state;
    }
    // The answer to the drag over the journal, and the drop when asked.
    uint32_t Drag(uint32_t kind, uint32_t item, bool drop) {
        uint32_t answer = 99;
        Run([&] {
            const FrameMsgDrag drag{0, 0, kind, &item, reinterpret_cast<uintptr_t>(&answer), 0, 0};
            BbSend(m_body, FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
            if (drop) {
                uint32_t dropped = 0;
                const FrameMsgDrag put{0, 0, kind, &item, reinterpret_cast<uintptr_t>(&dropped),
                                       0, 0};
                BbSend(m_body, FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&put), 0);
            }
        });
        return answer;
    }
    // The page indices the contents list.
    std::vector<uint32_t> Listed() {
        std::vector<uint32_t> pages;
        Run([&] {
            const FrameId contents =
                FrameGetChild(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS), 0);
            const FrameId list = CtlViewGetPage(FrameGetChild(contents, BK_TOC_CIPHER_CHILD_VIEW));
            for (FrameId entry = FrameGetFirstChild(list); entry;
                 entry = FrameGetNextSibling(entry))
                pages.push_back(FrameGetChildCode(entry));
        });
        return pages;
    }
    // The page on the contents' icon and whether it is greyed.
    std::vector<int32_t> Icon() {
        int32_t icon[2] = {-2, -2};
        Run([&] {
            const FrameId contents =
                FrameGetChild(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS), 0);
            FrameSendMsg(FrameGetChild(contents, BK_TOC_CIPHER_CHILD_ICON),
                         BK_TOC_CIPHER_ICON_MSG_GET, 0, reinterpret_cast<uintptr_t>(icon));
        });
        return {icon[0], icon[1]};
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            Tick(100);
    }
};

TEST_F(BkJournalTest, RefusesAnotherBooksPageAndAnyItemWhileAPageIsIn) {
    Book(1, 3, 0);
    Body(BkJournalProc);
    EXPECT_TRUE(Listed().empty()) << "an empty journal lists nothing";
    EXPECT_EQ(Icon(), (std::vector<int32_t>{1, 1})) << "page 1 greyed";
    struct Case {
        const char* what;
        uint32_t kind, item, answer;
        int32_t dropItem;
    };
    const Case cases[] = {
        {"another book's page", BK_DRAG_ITEM, kBbOtherItem, BK_DROP_REFUSE, -1},
        {"a page dragged out of a book", BK_DRAG_BOOK_PAGE, kBbPage2Item, BK_DROP_REFUSE, -1},
        {"a missing page's item", BK_DRAG_ITEM, kBbPage2Item, BK_DROP_ACCEPT,
         int32_t(kBbPage2Item)},
        {"the same item again", BK_DRAG_ITEM, kBbPage2Item, BK_DROP_REFUSE, int32_t(kBbPage2Item)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Drag(c.kind, c.item, true), c.answer);
        EXPECT_EQ(State().dropItem, c.dropItem);
    }
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{2})) << "exactly the dropped item's page";
    EXPECT_EQ(Icon(), (std::vector<int32_t>{2, 0})) << "its picture in full colour";

    Run([&] {
        BkContextGet()->bookDef.pageMask = 0x1;  // page 1 is in
        FrameSendMsg(m_body, BK_BODY_MSG_CHANGED, 0, 0);
    });
    EXPECT_EQ(Drag(BK_DRAG_ITEM, kBbPage3Item, true), BK_DROP_REFUSE)
        << "any item while a page is in";
    EXPECT_EQ(State().dropItem, int32_t(kBbPage2Item));
}

TEST_F(BkJournalTest, ASwapWaitsForTheServersMask) {
    Book(1, 3, 0);
    Body(BkJournalProc);
    ASSERT_EQ(Drag(BK_DRAG_ITEM, kBbPage2Item, true), BK_DROP_ACCEPT);
    // The contents' entry chosen: the page goes in.
    Run([&] {
        FrameNotifyParent(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS),
                          BK_JOURNAL_NOTIFY_ENTRY_STATE, 2, 0);
    });
    BkJournalState state = State();
    EXPECT_EQ(state.settled, 0u);
    EXPECT_EQ(state.pageShown, 2u);
    Ticks(60);
    state = State();
    EXPECT_LT(state.open, 0.1f) << "the panel closed";
    EXPECT_EQ(state.settled, 0u) << "and stays closed while the mask names no page";
    Run([&] {
        BkContextGet()->bookDef.pageMask = 0x2;
        FrameSendMsg(m_body, BK_BODY_MSG_CHANGED, 0, 0);
    });
    Ticks(1);
    state = State();
    EXPECT_EQ(state.settled, 1u);
    EXPECT_EQ(state.openTarget, 1.0f);
    Run([&] {
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_body, BK_JOURNAL_CHILD_PAGE)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS)));
    });
}

// The icon's item dragged to a frame that takes it: the journal forgets
// it; a drag nobody took keeps it.
TEST_F(BkJournalTest, TheDroppedItemTakenElsewhereIsForgotten) {
    Book(1, 3, 0);
    Body(BkJournalProc);
    ASSERT_EQ(Drag(BK_DRAG_ITEM, kBbPage2Item, true), BK_DROP_ACCEPT);
    const uint32_t item = kBbPage2Item;
    struct Case {
        uintptr_t result;
        int32_t dropItem;
    };
    const Case cases[] = {{0, int32_t(kBbPage2Item)}, {5, -1}};
    for (const Case& c : cases) {
        Run([&] {
            const FrameId contents =
                FrameGetChild(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS), 0);
            const FrameMsgDrag end{0, 0, BK_DRAG_ITEM, &item, c.result, 0, 0};
            BbSend(FrameGetChild(contents, BK_TOC_CIPHER_CHILD_ICON), FRAME_MSG_DRAG_END,
                   reinterpret_cast<uintptr_t>(&end), 0);
        });
        EXPECT_EQ(State().dropItem, c.dropItem) << "drop result " << c.result;
    }
}

}  // namespace

namespace {

// The journal's panel through a swap: while it closes, the spine first
// narrows and draws the full-width panel back under the model, then the
// panel itself shrinks from under the model; the close button rides on the
// panel's right end. Once the server's mask agrees the panel opens again
// the same way back, now showing the page.
TEST_F(BkJournalTest, ThePanelSlidesUnderTheModelAndOutAgain) {
    Book(1, 3, 0);
    Body(BkJournalProc);
    constexpr float W = BK_JOURNAL_WIDTH, H = BK_JOURNAL_HEIGHT;
    struct Look {
        float open;
        bool spine;
        float spineWidth, panelX, panelWidth, panelHeight, closeX, closeY;
    };
    auto look = [&](uint32_t panelChild) {
        Look out{};
        out.open = State().open;
        Run([&] {
            float at[2] = {0, 0}, size[2] = {0, 0};
            const FrameId spine = FrameGetChild(m_body, BK_JOURNAL_CHILD_SPINE);
            out.spine = FrameIsShown(spine);
            FrameGetPlacement(spine, at, size, nullptr, nullptr);
            out.spineWidth = size[0];
            FrameGetPlacement(FrameGetChild(m_body, panelChild), at, size, nullptr, nullptr);
            out.panelX = at[0];
            out.panelWidth = size[0];
            out.panelHeight = size[1];
            FrameGetPlacement(FrameGetChild(m_body, BK_JOURNAL_CHILD_CLOSE), at, nullptr, nullptr,
                              nullptr);
            out.closeX = at[0];
            out.closeY = at[1];
        });
        return out;
    };
    // How the parts stand together in any one frame: while the spine shows
    // the panel is at full width beside it; once the spine is gone the panel
    // narrows from under the model; the close button rides on its right end.
    auto check = [&](const Look& l) {
        SCOPED_TRACE(testing::Message() << "open " << l.open);
        EXPECT_EQ(l.panelHeight, H - 40);
        EXPECT_NEAR(l.closeX, l.panelX + l.panelWidth - 139, 0.01f);
        EXPECT_EQ(l.closeY, 400.0f);
        EXPECT_GT(l.panelWidth, 0.0f);
        if (l.spine) {
            EXPECT_NEAR(l.panelWidth, 0.75f * W, 0.01f);
            EXPECT_GE(l.spineWidth, 0.1f * W / 4 - 0.01f);
            EXPECT_LE(l.spineWidth, W / 4);
            EXPECT_NEAR(l.panelX, W / 4 + l.spineWidth - 0.5f, 0.01f);
        } else if (l.panelWidth < 0.75f * W - 0.01f) {
            EXPECT_NEAR(l.panelX, W / 4 - 0.5f, 0.01f);
        } else {
            // The last tenth of the spine's run: too narrow to show, but the
            // panel already stands beside it.
            EXPECT_GE(l.panelX, W / 4 - 0.5f);
            EXPECT_LT(l.panelX, W / 4 + 0.1f * W / 4 - 0.5f);
        }
    };
    Tick(16);
    const Look opened = look(BK_JOURNAL_CHILD_CONTENTS);
    EXPECT_EQ(opened.open, 1.0f);
    check(opened);
    EXPECT_NEAR(opened.spineWidth, W / 4, 0.01f);
    EXPECT_NEAR(opened.panelWidth, 0.75f * W, 0.01f);

    ASSERT_EQ(Drag(BK_DRAG_ITEM, kBbPage2Item, true), BK_DROP_ACCEPT);
    Run([&] {
        FrameNotifyParent(FrameGetChild(m_body, BK_JOURNAL_CHILD_CONTENTS),
                          BK_JOURNAL_NOTIFY_ENTRY_STATE, 2, 0);
    });
    bool spineOnly = false, panelOnly = false;
    float last = 1.0f;
    for (int i = 0; i < 200 && State().open >= 0.1f; ++i) {
        Tick(20);
        const Look l = look(BK_JOURNAL_CHILD_CONTENTS);
        check(l);
        EXPECT_LE(l.open, last) << "a damped close never swings back";
        EXPECT_GE(l.open, 0.0f);
        last = l.open;
        spineOnly = spineOnly || (l.spine && l.spineWidth < W / 4 - 1);
        panelOnly = panelOnly || (!l.spine && l.panelWidth < 0.75f * W - 1);
    }
    EXPECT_TRUE(spineOnly) << "the spine narrows first";
    EXPECT_TRUE(panelOnly) << "then the panel slides under the model";
    EXPECT_LT(State().open, 0.1f);

    Run([&] {
        BkContextGet()->bookDef.pageMask = 0x2;
        FrameSendMsg(m_body, BK_BODY_MSG_CHANGED, 0, 0);
    });
    for (int i = 0; i < 300 && State().open < 0.999f; ++i) {
        Tick(20);
        check(look(BK_JOURNAL_CHILD_PAGE));
    }
    EXPECT_GT(State().open, 0.999f) << "open again";
}

}  // namespace
