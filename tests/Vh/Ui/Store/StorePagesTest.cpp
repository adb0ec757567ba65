// The store's bars and item lists on the controls' harness, under a
// stand-in store root that hands out the cart (STORE_MSG_GET_CART) and
// records the bars' notifications and the store broadcasts in their order.
#include "Vh/Ui/Store/StorePages.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditModel.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreBanner.h"
#include "Vh/Ui/Store/StoreCart.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreDetails.h"
#include "Vh/Ui/Store/StoreForms.h"
#include "Vh/Ui/Store/StoreItemList.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreShopCart.h"
#include "Vh/Ui/Store/StoreSkillList.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextEchoDecoder.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

CShopCart* s_storePagesCart = nullptr;

uint32_t StorePagesTestRootProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == STORE_MSG_GET_CART) {
        *reinterpret_cast<CShopCart**>(p2) = s_storePagesCart;
        return 0;
    }
    return CtlHarnessParentProc(hdr, p1, p2);
}

// A catalogue answer pricing the items in currency 1.
GcShopCatalog PriceItems(const std::vector<uint32_t>& items) {
    GcShopCatalog answer{};
    answer.value = 1;
    for (uint32_t item : items) {
        const float amount = 3;
        answer.ids[answer.count] = StoreGetProductCode(item);
        for (auto& words : answer.words)
            std::memcpy(&words[answer.count], &amount, sizeof amount);
        ++answer.count;
    }
    return answer;
}

class StorePagesTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        m_host = std::make_unique<StoreHostFake>();
        FrameBroadcastRegister(Heard, this);
        Run([this] {
            m_cart = std::make_unique<CShopCart>();
            s_storePagesCart = m_cart.get();
            root = FrameCreate(0, 0, 1, StorePagesTestRootProc, 0, u"Root");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(root, offset, size);
            FrameRegisterMsg(root, STORE_MSG_GET_CART);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(root);
            s_storePagesCart = nullptr;
            m_cart.reset();
        });
        FrameBroadcastUnregister(Heard, this);
        m_host.reset();
        CCtlHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }

    static void Heard(void* user, uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) {
        auto* self = static_cast<StorePagesTest*>(user);
        if (msgId == STORE_MSG_SET_CATEGORY || msgId == STORE_MSG_ITEM_SHOW_DETAILS)
            self->m_heard.emplace_back(msgId, p1);
        if (msgId == UI_MSG_LAUNCH_URL)
            self->m_urls.emplace_back(reinterpret_cast<const char*>(p1));
    }

    void Price(const std::vector<uint32_t>& items) {
        Run([&] { m_cart->SetCatalog(PriceItems(items)); });
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param,
                 float width = 700, float height = 500) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(root, styles, code, proc, param, nullptr);
            const float offset[2] = {200, 500}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    FrameId ChildOf(FrameId parent, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // Ticks until the spring the query reads settles; its target, with the
    // value rounded to the hundredth once within a hundredth of it.
    std::pair<float, float> Settled(FrameId frame, uint32_t query) {
        float state[2] = {-1, -1};
        for (int i = 0; i < 400; ++i) {
            Tick(16);
            Run([&] { FrameSendMsg(frame, query, 0, reinterpret_cast<uintptr_t>(state)); });
            if (std::abs(state[0] - state[1]) < 0.005f)
                return {state[1], state[1]};
        }
        return {state[0], state[1]};
    }
    void Broadcast(uint32_t msg, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        Run([&] { FrameBroadcastMsg(msg, p1, p2); });
    }
    // The start page over the whole window.
    FrameId MakeStartPage() {
        const FrameId page = Make(StoreStartPageProc, 0x300, 14, 0);
        Run([&] {
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(page, offset, size);
        });
        Tick(16);
        return page;
    }
    float PulseOf(FrameId tab) {
        float pulse = 0;
        Run([&] { pulse = StoreTabBtnGetState(tab).pulse; });
        return pulse;
    }

    CTextEchoDecoder m_decoder;
    std::unique_ptr<StoreHostFake> m_host;
    std::unique_ptr<CShopCart> m_cart;
    std::vector<std::pair<uint32_t, uintptr_t>> m_heard;
    std::vector<std::string> m_urls;
    std::unique_ptr<CUiModelArchive> m_archive;  // made by the tests that read files
    FrameId root = 0;
};

// ---------------------------------------------------------------------------
// Navigation bar and category bar

// The first item put into the cart opens the panel and starts the cart
// button's pulse; emptying the cart closes it, stops the pulse and disables
// checkout. Another item's details close the panel; the same item's do not.
TEST_F(StorePagesTest, TheCartPanelFollowsTheCartAndTheDetails) {
    Price({7, 41});
    const FrameId bar = Make(StoreNavBarProc, 0x300, 13, 0, 600, 40);
    const FrameId cart = ChildOf(bar, STORE_NAV_CHILD_CART);
    const FrameId checkout = ChildOf(bar, STORE_NAV_CHILD_CHECKOUT);
    const FrameId panel = ChildOf(bar, STORE_NAV_CHILD_PANEL);
    ASSERT_NE(panel, 0u);
    EXPECT_FALSE(Enabled(checkout));
    EXPECT_EQ(PulseOf(cart), -1.0f) << "no pulse with an empty cart";
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL).second, 0.0f);

    Run([&] { m_cart->Add(7); });
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL), std::make_pair(1.0f, 1.0f));
    EXPECT_TRUE(Enabled(checkout));
    EXPECT_GE(PulseOf(cart), 0.0f) << "the cart button pulses";
    float opacity = 0;
    float size[2] = {0, 0};
    Run([&] {
        opacity = FrameGetOpacity(panel);
        FrameGetPlacement(panel, nullptr, size, nullptr, nullptr);
    });
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_NEAR(size[0], STORE_NAV_PANEL_WIDTH, 0.01f);
    EXPECT_NEAR(size[1], STORE_NAV_PANEL_HEIGHT, 2.5f);

    // The same item's details keep the panel (the first showing is a change).
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 41);
    Run([&] { m_cart->Add(41); });
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 41);
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL).second, 1.0f) << "the same item";
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 7);
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL), std::make_pair(0.0f, 0.0f))
        << "another item's details";
    Run([&] { opacity = FrameGetOpacity(panel); });
    EXPECT_EQ(opacity, 0.0f) << "a closed panel fades out";

    // The cart button reopens it; emptying the cart closes it again.
    Run([&] { FrameSendMsg(cart, STORE_TAB_MSG_SELECT, 0, 0); });
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL).second, 1.0f);
    Run([&] {
        m_cart->Remove(7);
        m_cart->Remove(41);
    });
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(Enabled(checkout));
    EXPECT_EQ(PulseOf(cart), -1.0f);
}

// The bar's buttons and messages: checkout and leave notify the root (86,
// 87), and so does the panel's checkout button; EX 88 presses leave; the
// page reset closes the panel and stops the pulse; EX 87 answers the cart
// button's rect in the bar's coordinates.
TEST_F(StorePagesTest, TheNavigationBarTellsTheRootAndAnswersItsMessages) {
    Price({7});
    const FrameId bar = Make(StoreNavBarProc, 0x300, 13, 0, 600, 40);
    Run([&] { m_cart->Add(7); });
    Tick(16);
    Records();
    const FrameId checkout = ChildOf(bar, STORE_NAV_CHILD_CHECKOUT);
    const FrameId panel = ChildOf(bar, STORE_NAV_CHILD_PANEL);
    const FrameId cart = ChildOf(bar, STORE_NAV_CHILD_CART);
    Run([&] {
        FrameSendMsg(checkout, STORE_TAB_MSG_SELECT, 0, 0);
        FrameSendMsg(bar, STORE_NAV_MSG_PRESS_LEAVE, 0, 0);
        FrameNotifyParent(panel, STORE_CART_NOTIFY_CHECKOUT, 0, 0);
    });
    EXPECT_EQ(Records("notify"),
              (std::vector<std::string>{"notify 13 86 0", "notify 13 87 0", "notify 13 86 0"}));
    Broadcast(STORE_MSG_PAGE_RESET);
    EXPECT_EQ(Settled(bar, STORE_NAV_MSG_GET_PANEL).second, 0.0f);
    EXPECT_EQ(PulseOf(cart), -1.0f);

    float rect[4] = {};
    Run([&] {
        FrameSendMsg(bar, STORE_NAV_MSG_GET_CART_RECT, 0, reinterpret_cast<uintptr_t>(rect));
    });
    EXPECT_GT(rect[2], rect[0]);
    EXPECT_NEAR(rect[3] - rect[1], STORE_NAV_TAB_HEIGHT, 0.5f);
    EXPECT_LE(rect[2], 600.5f);
    EXPECT_GE(rect[0], 0.0f);
}

TEST_F(StorePagesTest, TheCategoryTabSelectsCategoryOne) {
    const FrameId bar = Make(StoreCategoryBarProc, 0x300, 4, 0, 600, 64);
    const FrameId tab = ChildOf(bar, 0);
    Run([&] { FrameSendMsg(tab, STORE_TAB_MSG_SELECT, 0, 0); });
    EXPECT_EQ(m_heard, (std::vector<std::pair<uint32_t, uintptr_t>>{{STORE_MSG_SET_CATEGORY, 1}}));
    bool selected = false;
    Run([&] { selected = StoreTabBtnGetState(tab).selected; });
    EXPECT_TRUE(selected);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Item tiles and lists

using HeardList = std::vector<std::pair<uint32_t, uintptr_t>>;

// The items of a frame list's tiles in child order.
std::vector<uint32_t> TilesOf(FrameId list) {
    std::vector<uint32_t> items;
    for (FrameId child = FrameGetFirstChild(list); child; child = FrameGetNextSibling(child))
        items.push_back(StoreTileItem(child));
    return items;
}

// The first promotion bit set, in the order 0x800, 0x1000, 0x2000, 0x4000,
// 0x10000, picks the featured set; 0x1000's set has three items, the rest
// skipped entries.
TEST(StoreItemList, TheFeaturedSetFollowsTheFirstPromotionBit) {
    const uint32_t no = STORE_NO_ITEM;
    const struct {
        uint32_t bits;
        std::vector<uint32_t> items;
    } cases[] = {
        {0x800 | 0x2000, {88, 49, 50, 51, 52, 53}},  {0x1000, {71, 80, 99, no, no, no}},
        {0x1000 | 0x4000, {71, 80, 99, no, no, no}}, {0x2000 | 0x10000, {19, 61, 88, 90, 58, 49}},
        {0x4000, {59, 58, 88, 90, 61, 19}},          {0x10000, {19, 88, 89, 90, 61, 58}},
        {0x8 | 0x400, {61, 58, 49, 88, 90, 19}},
    };
    for (const auto& c : cases) {
        uint32_t count = 0;
        const uint32_t* items = StoreStartListItems(STORE_START_LIST_FEATURED, c.bits, &count);
        EXPECT_EQ(std::vector<uint32_t>(items, items + count), c.items) << std::hex << c.bits;
    }
    uint32_t count = 0;
    const uint32_t* full = StoreStartListItems(STORE_START_LIST_FULL, 0x800, &count);
    ASSERT_EQ(count, 27u);
    EXPECT_EQ(full[0], 68u);
    EXPECT_EQ(full[26], 18u);
}

// A start list gets a compact tile for each item of its set that is priced
// in the cart's currency and fits the region, in the set's order; with bit
// 0x1000 three tiles at most.
TEST_F(StorePagesTest, AStartListShowsTheOfferedItemsOfItsSet) {
    FrameId section = 0;
    Run([&] {
        section = FrameCreate(root, 0, 20, CtlHarnessParentProc, 0, nullptr);
        FrameCreate(section, 0x300, STORE_START_LIST_CHILD, CtlFrameListProc, 0, nullptr);
    });
    const struct {
        uint32_t bits;
        uint32_t territory, language;  // the region
        std::vector<uint32_t> priced;
        std::vector<uint32_t> set;
    } cases[] = {
        {0x800 | 0x2000, 2, 3, {88, 50, 52, 19, 61}, {88, 49, 50, 51, 52, 53}},
        {0x1000, 0, 0, {71, 80, 99, 88, 19}, {71, 80, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Run([&] { m_host->SetPlace(c.territory, c.language); });
        std::vector<uint32_t> want;
        Run([&] {
            const uint32_t region = StoreGetRegion();
            m_cart->m_promotionBits = c.bits;
            m_cart->SetCatalog(PriceItems(c.priced));
            for (uint32_t item : c.set)
                if (std::find(c.priced.begin(), c.priced.end(), item) != c.priced.end() &&
                    StoreRowFitsRegion(ConstStoreGetData(item), region))
                    want.push_back(item);
        });
        ASSERT_FALSE(want.empty()) << "some item of the set fits the test's region";
        std::vector<uint32_t> tiles;
        bool compact = true;
        Run([&] {
            StoreFillStartList(section, STORE_START_LIST_FEATURED);
            const FrameId list = FrameGetChild(section, STORE_START_LIST_CHILD);
            tiles = TilesOf(list);
            for (FrameId tile = FrameGetFirstChild(list); tile; tile = FrameGetNextSibling(tile))
                compact = compact && FrameTestStyles(tile, STORE_TILE_STYLE_COMPACT) &&
                          !FrameGetChild(tile, STORE_TILE_CHILD_ICON);
        });
        EXPECT_EQ(tiles, want);
        EXPECT_LE(tiles.size(), c.bits == 0x1000 ? 3u : 6u);
        EXPECT_TRUE(compact) << "the start lists' tiles are compact";
    }
}

// A tile makes its picture when its own file is announced, never another's;
// a left press broadcasts the category first, then the details; the ring
// marks the tile of the item whose details show (never a compact tile).
TEST_F(StorePagesTest, ATileFollowsItsFileItsSelectionAndSetsTheCategoryFirst) {
    const uint32_t item = 58;
    const uint32_t file = ConstStoreGetData(item)->fileIds[0];
    ASSERT_NE(file, 0u);
    const FrameId tile = Make(StoreItemTileProc, 0x300, 30, item, 400, 150);
    auto picture = [&] {
        uint32_t shown = 7;
        Run([&] {
            FrameSendMsg(tile, STORE_TILE_MSG_GET_PICTURE, 0, reinterpret_cast<uintptr_t>(&shown));
        });
        return shown;
    };
    EXPECT_EQ(picture(), 0u);
    Broadcast(STORE_MSG_FILE_READY, file + 1);
    EXPECT_EQ(picture(), 0u) << "another file";
    Broadcast(STORE_MSG_FILE_READY, file);
    EXPECT_EQ(picture(), file);

    Click(u"ImgItem");
    Tick(16);
    EXPECT_EQ(m_heard, (HeardList{{STORE_MSG_SET_CATEGORY, ConstStoreGetData(item)->category},
                                  {STORE_MSG_ITEM_SHOW_DETAILS, item}}));
    EXPECT_NE(ChildOf(tile, STORE_TILE_CHILD_SELECTION), 0u) << "its details show";
    const FrameId compact = Make(StoreItemTileProc, 0x2300, 31, item, 200, 200);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, item);
    EXPECT_EQ(ChildOf(compact, STORE_TILE_CHILD_SELECTION), 0u);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 7);
    EXPECT_EQ(ChildOf(tile, STORE_TILE_CHILD_SELECTION), 0u) << "another item's";
}

// A category change slides the list out; once out it is refilled with the
// offered items of the category in display rank order (ties in the
// category's order), the selected item marked, and slides back in. Cart
// changes refill it in place at the same scroll position.
TEST_F(StorePagesTest, TheCategoryListSlidesRefillsByRankAndKeepsItsScroll) {
    std::vector<uint32_t> run;
    Run([&] {
        const ConstStoreCategory* category = ConstStoreGetCategory(1);
        for (uint32_t position = category->first; position <= category->last; ++position)
            run.push_back(ConstStoreGetSortedData(position)->id);
    });
    ASSERT_GT(run.size(), 4u);
    const uint32_t unpriced = run[1];
    std::vector<uint32_t> priced = run;
    priced.erase(priced.begin() + 1);
    Price(priced);
    const uint32_t region = StoreGetRegion();
    std::vector<uint32_t> want;
    for (uint32_t item : priced)
        if (StoreRowFitsRegion(ConstStoreGetData(item), region))
            want.push_back(item);
    ASSERT_GT(want.size(), 3u);

    const FrameId list = Make(StoreCategoryListProc, 0x300, 40, 0, 300, 260);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, want[2]);
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 1);
    EXPECT_EQ(Settled(list, STORE_CATEGORY_LIST_MSG_GET_SLIDE), std::make_pair(1.0f, 1.0f));
    const FrameId view = ChildOf(list, STORE_CATEGORY_LIST_CHILD_VIEW);
    FrameId page = 0;
    std::vector<uint32_t> tiles;
    Run([&] {
        page = CtlViewGetPage(view);
        tiles = TilesOf(page);
    });
    EXPECT_TRUE(std::is_permutation(tiles.begin(), tiles.end(), want.begin(), want.end()));
    EXPECT_EQ(std::count(tiles.begin(), tiles.end(), unpriced), 0);
    EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end(), [](uint32_t a, uint32_t b) {
        return StoreCategoryRank(a) < StoreCategoryRank(b);
    })) << "by display rank";
    EXPECT_NE(StoreCategoryRank(tiles.front()), StoreCategoryRank(tiles.back()));
    FrameId selected = 0;
    Run([&] { selected = CtlFrameListGetItemFrameId(page, want[2]); });
    EXPECT_NE(ChildOf(selected, STORE_TILE_CHILD_SELECTION), 0u);

    CtlViewScrollState scroll{};
    Run([&] {
        CtlViewGetVertScroll(view, &scroll);
        CtlViewSetVertScrollPos(view, scroll.max / 2);
    });
    Tick(16);
    ASSERT_GT(scroll.max, 2) << "the tiles are taller than the view";
    Run([&] { m_cart->Add(want[0]); });
    Tick(16);
    CtlViewScrollState after{};
    Run([&] { CtlViewGetVertScroll(view, &after); });
    EXPECT_EQ(after.pos, scroll.max / 2) << "a cart change keeps the scroll position";

    // Another category: out, then in with its own items.
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 0);
    float slide[2] = {};
    Run([&] {
        FrameSendMsg(list, STORE_CATEGORY_LIST_MSG_GET_SLIDE, 0,
                     reinterpret_cast<uintptr_t>(slide));
    });
    EXPECT_EQ(slide[1], 0.0f) << "slides out first";
    EXPECT_EQ(Settled(list, STORE_CATEGORY_LIST_MSG_GET_SLIDE), std::make_pair(1.0f, 1.0f));
    Run([&] { tiles = TilesOf(page); });
    for (uint32_t item : tiles)
        EXPECT_EQ(ConstStoreGetData(item)->category, 0u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Skill list

// A decoder that holds every decode until the test answers it with the
// coded text written out.
class CHeldDecoder {
public:
    struct Held {
        std::string text;
        TextDecodeResultProc result;
        void* param;
    };
    CHeldDecoder() {
        m_decoder.user = this;
        m_decoder.decode = [](void* user, const char16_t* coded, TextDecodeResultProc result,
                              void* param) {
            static_cast<CHeldDecoder*>(user)->held.push_back({CodedToText(coded), result, param});
        };
        TextSetDecoder(&m_decoder);
    }
    ~CHeldDecoder() {
        TextSetDecoder(nullptr);
    }
    CHeldDecoder(const CHeldDecoder&) = delete;
    CHeldDecoder& operator=(const CHeldDecoder&) = delete;

    // Answers the held decode of that text (on the game thread).
    bool Answer(const std::string& text) {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->text != text)
                continue;
            const Held answer = *it;
            held.erase(it);
            const std::u16string wide(answer.text.begin(), answer.text.end());
            answer.result(answer.param, wide.c_str());
            return true;
        }
        return false;
    }

    std::vector<Held> held;

private:
    TextDecoder m_decoder{};
};

TEST(StoreSkillList, ADecodedNameReachesEveryEntryOfItsSkill) {
    TArray<StoreSkillEntry> group;
    for (uint32_t skill : {5u, 9u, 5u}) {
        StoreSkillEntry entry{};
        entry.skillId = skill;
        group.Add(entry);
    }
    EXPECT_FALSE(StoreSkillGroupName(&group, 5, u"Bolt"));
    EXPECT_EQ(std::u16string(group[0].name), u"Bolt");
    EXPECT_EQ(std::u16string(group[2].name), u"Bolt");
    EXPECT_EQ(group[1].name[0], 0);
    EXPECT_FALSE(StoreSkillGroupName(&group, 7, u"Other")) << "a skill the group lacks";
    EXPECT_TRUE(StoreSkillGroupName(&group, 9, u"Arc"));
    std::u16string longName(300, u'x');
    StoreSkillGroupName(&group, 9, longName.c_str());
    EXPECT_EQ(std::u16string(group[1].name).size(), STORE_SKILL_NAME_CHARS - 1);
    group.Destroy();
}

class StoreSkillListTest : public StorePagesTest {
protected:
    // The rows' skills of the popup's list, in item order after the header
    // of the group of profession p (the headers counted as in the list).
    std::vector<uint32_t> RowSkills(FrameId popup, uint32_t firstRowCode, uint32_t rows) {
        std::vector<uint32_t> skills;
        Run([&] {
            const FrameId page = CtlViewGetPage(FrameGetChild(popup, STORE_SKILL_LIST_CHILD_VIEW));
            for (uint32_t code = firstRowCode; code < firstRowCode + rows; ++code) {
                StoreSkillRowState state{};
                FrameSendMsg(CtlFrameListGetItemFrameId(page, code), STORE_SKILL_ROW_MSG_GET, 0,
                             reinterpret_cast<uintptr_t>(&state));
                skills.push_back(state.skillId[0]);
                skills.push_back(state.skillId[1]);
            }
        });
        return skills;
    }
};

// Packs 49-53 list their chapter's skills and count them as the pack's;
// 27-29 list the core skills first and count both; another item lists
// nothing. Each group has a header and a row per two skills.
TEST_F(StoreSkillListTest, APackListsItsGroupsAndAnswersTheCounts) {
    CHeldDecoder decoder;
    const FrameId popup = Make(StoreSkillListProc, 0x300, 50, 0, 600, 400);
    const struct {
        uint32_t item;
        uint32_t chapter;
        uint32_t lastProfession;
        bool core;
    } cases[] = {{49, 0, 6, false}, {27, 1, 6, true}, {53, 4, 10, false}, {7, 0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        StoreSkillCounts want{};
        uint32_t items = 0;
        const bool pack = c.item != 7;
        for (uint32_t p = 0; pack && p <= c.lastProfession; ++p) {
            TArray<uint32_t> core, own;
            if (c.core)
                StoreSkillsOf(0, p, &core);
            StoreSkillsOf(c.chapter, p, &own);
            want.core += core.Count();
            want.pack += own.Count();
            items += 1 + (core.Count() + own.Count() + 1) / 2;
        }
        StoreSkillCounts counts{99, 99};
        uint32_t listed = 0;
        Run([&] {
            decoder.held.clear();
            FrameSendMsg(popup, STORE_SKILL_LIST_MSG_BUILD, c.item,
                         reinterpret_cast<uintptr_t>(&counts));
            const FrameId page = CtlViewGetPage(FrameGetChild(popup, STORE_SKILL_LIST_CHILD_VIEW));
            for (FrameId child = FrameGetFirstChild(page); child;
                 child = FrameGetNextSibling(child))
                ++listed;
        });
        EXPECT_EQ(counts.core, want.core);
        EXPECT_EQ(counts.pack, want.pack);
        EXPECT_EQ(listed, items);
        // A name per skill, and each group header's title.
        EXPECT_EQ(decoder.held.size(),
                  size_t(want.core + want.pack + (pack ? c.lastProfession + 1 : 0)));
        if (pack) {
            EXPECT_GT(want.pack, 0u);
        }
        if (c.item == 49) {
            EXPECT_EQ(counts.core, 0u);
        }
    }
    Run([&] { FrameDestroy(popup); });
}

// A group's rows stay empty until every name of the group has arrived; then
// they show the group sorted by name, two a row, the last row of an odd
// group with one skill.
TEST_F(StoreSkillListTest, AGroupShowsItsSkillsByNameOnceAllNamesArrived) {
    CHeldDecoder decoder;
    // The first profession of pack 49 (chapter 0) with an odd group of
    // three or more skills.
    uint32_t profession = 0;
    uint32_t firstRow = 0;
    TArray<uint32_t> skills;
    for (uint32_t code = 0; profession <= 6; ++profession) {
        skills.SetCount(0);
        StoreSkillsOf(0, profession, &skills);
        firstRow = code + 1;
        code += 1 + (skills.Count() + 1) / 2;
        if (skills.Count() >= 3 && skills.Count() % 2)
            break;
    }
    ASSERT_LE(profession, 6u) << "no odd group in the pack";
    const FrameId popup = Make(StoreSkillListProc, 0x300, 50, 0, 600, 400);
    Run([&] { FrameSendMsg(popup, STORE_SKILL_LIST_MSG_BUILD, 49, 0); });
    const uint32_t rows = (skills.Count() + 1) / 2;
    std::vector<std::pair<std::string, uint32_t>> names;
    for (uint32_t skill : skills)
        names.emplace_back(std::to_string(ConstSkillGetData(skill)->nameTextId), skill);
    // All but one name: the rows stay empty.
    Run([&] {
        for (size_t i = 1; i < names.size(); ++i)
            EXPECT_TRUE(decoder.Answer(names[i].first));
    });
    EXPECT_EQ(RowSkills(popup, firstRow, rows), std::vector<uint32_t>(2 * rows, 0u));
    Run([&] { EXPECT_TRUE(decoder.Answer(names[0].first)); });
    std::sort(names.begin(), names.end());
    std::vector<uint32_t> want;
    for (const auto& name : names)
        want.push_back(name.second);
    want.push_back(0);  // the odd group's last row has one skill
    EXPECT_EQ(RowSkills(popup, firstRow, rows), want);
    Run([&] {
        decoder.held.clear();
        FrameDestroy(popup);
    });
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Details page

std::string DescriptionOf(FrameId details) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(details, STORE_DETAILS_CHILD_TEXT), &coded);
    return coded.Count() ? CodedToText(coded.Ptr()) : "";
}

// A skill pack's description takes the skill list's counts (3 both, 4 the
// core skills, 5 the pack's) besides its pictures (1, 2, 6) and name (10);
// its button opens the skill list, whose close box unchecks the button.
// Another kind shows its pictures and name only, without button or picture.
TEST_F(StorePagesTest, TheDetailsPageDescribesItsItem) {
    const FrameId details = Make(StoreDetailsProc, 0x300, 60, 0, 600, 500);
    const ConstStoreRow* pack = ConstStoreGetData(49);
    ASSERT_EQ(pack->detailsKind, STORE_DETAILS_KIND_SKILL_PACK);
    uint32_t skills = 0;
    for (uint32_t p = 0; p <= 6; ++p) {
        TArray<uint32_t> of;
        StoreSkillsOf(0, p, &of);
        skills += of.Count();
    }
    std::string description;
    bool button = false, picture = false, list = true;
    const FrameId skillsButton = ChildOf(details, STORE_DETAILS_CHILD_SKILLS_BUTTON);
    const FrameId skillList = ChildOf(details, STORE_DETAILS_CHILD_SKILLS);
    auto look = [&] {
        Run([&] {
            description = DescriptionOf(details);
            button = FrameIsShown(skillsButton);
            picture = FrameIsShown(FrameGetChild(details, STORE_DETAILS_CHILD_PICTURE));
            list = FrameIsShown(skillList);
        });
    };
    Run([&] { FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, 49, 0); });
    look();
    auto n = [](uint32_t v) { return std::to_string(v); };
    EXPECT_EQ(description, n(pack->descTextId) + "(1=" + n(pack->fileIds[0]) + ",2=" +
                               n(pack->fileIds[1]) + ",3=" + n(skills) + ",4=0,5=" + n(skills) +
                               ",6=" + n(pack->fileIds[2]) + ",10=[" + n(pack->nameTextId) + "])");
    EXPECT_TRUE(button);
    EXPECT_TRUE(picture);
    EXPECT_FALSE(list);

    Run([&] { FrameNotifyParent(skillsButton, FRAME_NOTIFY_EX, 0, 0); });
    look();
    EXPECT_TRUE(list) << "the button opens the list";
    uint32_t checked = 1;
    Run([&] {
        FrameSendMsg(skillsButton, CTLBTN_MSG_SET_CHECKED, 1, 0);
        FrameClose(skillList);
        FrameSendMsg(skillsButton, CTLBTN_MSG_GET_CHECKED, 0,
                     reinterpret_cast<uintptr_t>(&checked));
    });
    look();
    EXPECT_FALSE(list) << "its close box closes it";
    EXPECT_EQ(checked, 0u);
    EXPECT_NE(ChildOf(details, STORE_DETAILS_CHILD_SKILLS), 0u) << "hidden, not destroyed";

    const ConstStoreRow* kind0 = nullptr;
    for (uint32_t item = 0; item < STORE_ITEMS && !kind0; ++item)
        if (ConstStoreGetData(item)->detailsKind == 0)
            kind0 = ConstStoreGetData(item);
    ASSERT_NE(kind0, nullptr);
    Run([&] { FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, kind0->id, 0); });
    look();
    EXPECT_EQ(description, n(kind0->descTextId) + "(1=" + n(kind0->fileIds[0]) +
                               ",2=" + n(kind0->fileIds[1]) + ",3=" + n(kind0->fileIds[2]) +
                               ",10=[" + n(kind0->nameTextId) + "])");
    EXPECT_FALSE(button);
    EXPECT_FALSE(picture);
}

// A cart change re-shows the item shown and nothing without one; a replaced
// cart item moves the page to its replacement; a region switch to the same
// product's row of the new region.
TEST_F(StorePagesTest, TheDetailsPageFollowsTheCartAndTheRegion) {
    Price({71});  // a page of details kind 0
    const FrameId idle = Make(StoreDetailsProc, 0x300, 60, 0, 600, 500);
    const FrameId details = Make(StoreDetailsProc, 0x300, 61, 0, 600, 500);
    auto item = [&] {
        uint32_t shown = 0;
        Run([&] {
            FrameSendMsg(details, STORE_DETAILS_MSG_GET_ITEM, 0,
                         reinterpret_cast<uintptr_t>(&shown));
        });
        return shown;
    };
    std::string shown, idleText;
    Run([&] {
        FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, 71, 0);
        shown = DescriptionOf(details);
        for (FrameId page : {details, idle})
            CtlTextMlSetText(FrameGetChild(page, STORE_DETAILS_CHILD_TEXT), TextEncodeId(1));
        m_cart->Add(71);
        idleText = DescriptionOf(idle);
    });
    ASSERT_EQ(ConstStoreGetData(71)->detailsKind, 0u);
    EXPECT_NE(shown, "");
    std::string again;
    Run([&] { again = DescriptionOf(details); });
    EXPECT_EQ(again, shown) << "shown again";
    EXPECT_EQ(idleText, "1") << "no item, nothing shown";

    StoreCartReplace replace{71, 72};
    Broadcast(STORE_MSG_CART_ITEM_REPLACED, reinterpret_cast<uintptr_t>(&replace));
    EXPECT_EQ(item(), 72u);
    replace = {71, 9};
    Broadcast(STORE_MSG_CART_ITEM_REPLACED, reinterpret_cast<uintptr_t>(&replace));
    EXPECT_EQ(item(), 72u) << "another item's replacement";

    // A regional row and the same product's row of another region.
    uint32_t from = STORE_NO_ITEM, to = STORE_NO_ITEM;
    for (uint32_t a = 0; a < STORE_ITEMS && from == STORE_NO_ITEM; ++a)
        for (uint32_t b = 0; b < STORE_ITEMS; ++b) {
            const ConstStoreRow* ra = ConstStoreGetData(a);
            const ConstStoreRow* rb = ConstStoreGetData(b);
            if (a != b && ra->region && rb->region && ra->region != rb->region &&
                ra->category == rb->category && StoreGetProductCode(a) == StoreGetProductCode(b)) {
                from = a;
                to = b;
                break;
            }
        }
    ASSERT_NE(from, STORE_NO_ITEM) << "a product sold in two regions";
    uint32_t want = 0;
    Run([&] {
        FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, from, 0);
        // Switch to the other row's region.
        for (uint32_t territory : {0u, 2u})
            for (uint32_t language = 0; language < 8; ++language)
                if (ConstStoreGetRegion(territory, language) == ConstStoreGetData(to)->region)
                    m_host->SetPlace(territory, language);
        want = StoreDetailsRegionItem(from, StoreGetRegion());
    });
    EXPECT_EQ(ConstStoreGetData(want)->region, ConstStoreGetData(to)->region);
    EXPECT_EQ(StoreGetProductCode(want), StoreGetProductCode(from));
    Broadcast(STORE_MSG_CART_REGION_CHANGED);
    EXPECT_EQ(item(), want);
}

// Description links open URL ids by link number and item.
TEST_F(StorePagesTest, DescriptionLinksOpenTheirUrls) {
    const struct {
        uint32_t link, item, territory, url;
    } cases[] = {
        {1, 7, 0, 48},  {1, 88, 2, 49}, {2, 88, 0, 51}, {2, 90, 0, 51}, {2, 62, 0, 0},
        {2, 58, 0, 41}, {2, 61, 0, 40}, {2, 75, 0, 50}, {2, 95, 0, 50}, {3, 59, 0, 46},
        {3, 60, 0, 45}, {3, 63, 0, 47}, {3, 61, 0, 0},  {4, 58, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreDetailsLinkUrl(c.link, c.item, c.territory), c.url)
            << c.link << " " << c.item;

    const FrameId details = Make(StoreDetailsProc, 0x300, 60, 0, 600, 500);
    const FrameId text = ChildOf(details, STORE_DETAILS_CHILD_TEXT);
    Run([&] {
        FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, 88, 0);
        FrameNotifyParent(text, CTLML_NOTIFY_LINK_CLICK, 2, 0);
        FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, 62, 0);
        FrameNotifyParent(text, CTLML_NOTIFY_LINK_CLICK, 2, 0);
    });
    char url[URL_OPEN_CHARS];
    UrlGet(51, sizeof url, url);
    EXPECT_EQ(m_urls, std::vector<std::string>{url}) << "item 88's link 2 only";
}

}  // namespace

namespace {

class StoreSkillRowTest : public StorePagesTest {
protected:
    void SetUp() override {
        StorePagesTest::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    }
    StoreSkillRowState StateOf(FrameId row) {
        StoreSkillRowState state{};
        Run([&] {
            FrameSendMsg(row, STORE_SKILL_ROW_MSG_GET, 0, reinterpret_cast<uintptr_t>(&state));
        });
        return state;
    }
};

// A skill whose icon is not downloaded yet gets it on a later tick, once
// the file is in the archive; an empty slot asks for nothing.
TEST_F(StoreSkillRowTest, ALateIconIsTakenOnALaterTick) {
    TArray<uint32_t> skills;
    StoreSkillsOf(0, 1, &skills);
    ASSERT_GT(skills.Count(), 0u);
    const uint32_t skill = skills[0];
    uint32_t icon = 0;
    Run([&] { icon = UiGetSkillIconFileId(skill, true); });
    ASSERT_NE(icon, 0u);
    const FrameId row = Make(StoreSkillRowProc, 0x300, 70, 0, 400, 60);
    StoreSkillEntry entries[2] = {};
    entries[0].skillId = skill;
    Run([&] {
        FrameSendMsg(row, STORE_SKILL_ROW_MSG_SET, reinterpret_cast<uintptr_t>(entries), 0);
    });
    StoreSkillRowState state = StateOf(row);
    EXPECT_EQ(state.skillId[0], skill);
    EXPECT_FALSE(state.iconReady[0]);
    EXPECT_EQ(state.skillId[1], 0u);
    Tick(16);
    EXPECT_FALSE(StateOf(row).iconReady[0]) << "not in the archive";

    m_archive->Put(icon, 0, {1, 2, 3, 4});
    EXPECT_TRUE(WaitFor([&] {
        Tick(16);
        return StateOf(row).iconReady[0];
    }));
    EXPECT_FALSE(StateOf(row).iconReady[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Promotion banner and start page

namespace {

// A press on a kind-0 banner (pictures only: no texts, no button) still
// reports its kind to the parent; a kind with a buy button has it.
TEST_F(StorePagesTest, ABannerPressReportsItsKindEvenWithoutTexts) {
    FrameId plain = 0;
    Run([&] {
        plain = FrameCreate(root, 0x300, 40, StoreBannerProc, 0, u"Banner");
        const float offset[2] = {0, 0}, size[2] = {1024, 256};
        FrameSetRect(plain, offset, size);
    });
    EXPECT_EQ(ChildOf(plain, STORE_BANNER_CHILD_HEADLINE), 0u);
    EXPECT_EQ(ChildOf(plain, STORE_BANNER_CHILD_SUB), 0u);
    EXPECT_EQ(ChildOf(plain, STORE_BANNER_CHILD_BUY), 0u);
    EXPECT_NE(ChildOf(plain, STORE_BANNER_CHILD_FILL_LEFT), 0u);
    Click(u"Banner");
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 40 7 0"}));

    const FrameId offer = Make(StoreBannerProc, 0x300, 41, 3, 1024, 256);
    EXPECT_NE(ChildOf(offer, STORE_BANNER_CHILD_BUY), 0u);
    EXPECT_NE(ChildOf(offer, STORE_BANNER_CHILD_HEADLINE), 0u);
    uint32_t kinds[2] = {};
    Run([&] {
        kinds[0] = StoreBannerGetKind(plain);
        kinds[1] = StoreBannerGetKind(offer);
    });
    EXPECT_EQ(kinds[0], 0u);
    EXPECT_EQ(kinds[1], 3u);
}

// The start page's banner follows the promotion bits; its press opens the
// promoted item in its category (bits 0x2 and 0x20: banner 1, item 74),
// and does nothing without a promoted item (banner 13). The featured
// header leads into the featured category.
TEST_F(StorePagesTest, TheStartPageBannerOpensThePromotedItem) {
    struct Case {
        uint32_t bits;
        uint32_t kind;
        HeardList heard;
    };
    const Case cases[] = {
        {0x2 | 0x20,
         1,
         {{STORE_MSG_SET_CATEGORY, ConstStoreGetData(74)->category},
          {STORE_MSG_ITEM_SHOW_DETAILS, 74}}},
        {0, 13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Run([&] { m_cart->m_promotionBits = c.bits; });
        const FrameId page = MakeStartPage();
        const FrameId banner = ChildOf(page, STORE_START_CHILD_BANNER);
        ASSERT_NE(banner, 0u);
        uint32_t kind = 0;
        Run([&] { kind = StoreBannerGetKind(banner); });
        EXPECT_EQ(kind, c.kind);
        m_heard.clear();
        Click(u"Banner");
        Tick(16);
        EXPECT_EQ(m_heard, c.heard);
        EXPECT_TRUE(Records("notify").empty()) << "the page answers its banner itself";
        Run([&] { FrameDestroy(page); });
    }
    // A change of the promotion shows the other banner.
    Run([&] { m_cart->m_promotionBits = 0x8; });
    const FrameId page = MakeStartPage();
    Run([&] { m_cart->m_promotionBits = 0x4; });
    Broadcast(STORE_MSG_CART_REGION_CHANGED);
    uint32_t kind = 0;
    Run([&] { kind = StoreBannerGetKind(FrameGetChild(page, STORE_START_CHILD_BANNER)); });
    EXPECT_EQ(kind, 2u);

    FrameId header = 0;
    Run([&] { header = FrameGetChild(StoreStartPageSection(page), 0); });
    ASSERT_NE(header, 0u);
    m_heard.clear();
    Click(u"FeaturedHeader");
    Tick(16);
    EXPECT_EQ(m_heard, (HeardList{{STORE_MSG_SET_CATEGORY, STORE_START_LIST_FEATURED}}));
}

}  // namespace

namespace {

// The start page top down: the title at the top left, the banner centred
// under it, and the item view filling the rest, raised 3 units into the
// space above, right of the price list. In the view the featured section
// has its header across the top and its tiles in one row below, each
// starting where the one before ended, the row centred.
TEST_F(StorePagesTest, TheStartPageStacksItsPartsAndRowsItsTiles) {
    Run([&] {
        m_host->SetPlace(0, 0);
        m_cart->m_promotionBits = 0x1000;
        m_cart->SetCatalog(PriceItems({71, 80, 99}));
    });
    const FrameId page = MakeStartPage();
    using Rect = std::array<float, 4>;
    Rect pageRect{}, title{}, banner{}, view{}, price{}, section{}, header{}, list{};
    std::vector<Rect> tiles;
    float margin = 0;
    Run([&] {
        FrameLayoutPass();
        margin = FrameGetDefaultFontHeight() / 2;
        auto rect = [](FrameId id) {
            Rect r{};
            if (id)
                FrameGetRects(id, r.data(), nullptr, nullptr);
            return r;
        };
        pageRect = rect(page);
        title = rect(FrameGetChild(page, STORE_START_CHILD_TITLE));
        banner = rect(FrameGetChild(page, STORE_START_CHILD_BANNER));
        view = rect(FrameGetChild(page, STORE_START_CHILD_VIEW));
        price = rect(FrameGetChild(page, STORE_START_CHILD_FIRST + 1));
        const FrameId sectionId = StoreStartPageSection(page);
        section = rect(sectionId);
        header = rect(FrameGetChild(sectionId, 0));
        const FrameId listId = FrameGetChild(sectionId, STORE_START_LIST_CHILD);
        list = rect(listId);
        for (FrameId tile = FrameGetFirstChild(listId); tile; tile = FrameGetNextSibling(tile))
            tiles.push_back(rect(tile));
    });
    EXPECT_FLOAT_EQ(title[0], pageRect[0] + margin);
    EXPECT_FLOAT_EQ(title[3], pageRect[3] - margin);
    EXPECT_FLOAT_EQ(banner[0] - pageRect[0], pageRect[2] - banner[2]) << "centred";
    EXPECT_FLOAT_EQ(banner[3], title[1] - margin) << "the hidden note line takes no room";
    EXPECT_FLOAT_EQ(view[3], banner[1] - margin + STORE_START_VIEW_RAISE);
    EXPECT_FLOAT_EQ(view[1], pageRect[1]);
    EXPECT_FLOAT_EQ(view[2], pageRect[2]);
    EXPECT_GT(view[0], price[2]) << "the price column at the view's left";

    ASSERT_GE(tiles.size(), 2u) << "the items of the set that fit the region";
    EXPECT_FLOAT_EQ(header[3], section[3]);
    EXPECT_FLOAT_EQ(header[2] - header[0], section[2] - section[0]);
    EXPECT_FLOAT_EQ(list[3], header[1]) << "the row right under the header";
    float width = 0, height = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(tiles[i][0], i ? tiles[i - 1][2] : list[0]);
        EXPECT_FLOAT_EQ(tiles[i][1], list[1]);
        width += tiles[i][2] - tiles[i][0];
        height = std::max(height, tiles[i][3] - tiles[i][1]);
    }
    EXPECT_FLOAT_EQ(list[2] - list[0], width);
    EXPECT_FLOAT_EQ(list[3] - list[1], height);
    EXPECT_NEAR(list[0] - section[0], section[2] - list[2], 0.5f) << "the row centred";
}

}  // namespace

// ---------------------------------------------------------------------------
// Promotion page

namespace {

// Slots 0 and 1 share their texts; slots 2 and 3 change only the offer's
// headline and price line.
TEST(StorePromotionPage, TextsFollowTheCurrencySlot) {
    const uint32_t slots[4][2] = {{75240, 63731}, {75240, 63731}, {75241, 63732}, {75242, 63733}};
    for (uint32_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(StorePromotionText(7, slot), slots[slot][0]);
        EXPECT_EQ(StorePromotionText(13, slot), slots[slot][1]);
        EXPECT_EQ(StorePromotionText(5, slot), 63737u);
        EXPECT_EQ(StorePromotionText(16, slot), 63735u);
    }
    EXPECT_EQ(StorePromotionText(4, 0), 0u);
    EXPECT_EQ(StorePromotionText(17, 0), 0u);
    EXPECT_EQ(StorePromotionText(7, 4), 0u);
}

// The page shows the cart's slot; a press on its title link goes back
// (notification 7 to the root), a press anywhere else on it does not.
TEST_F(StorePagesTest, ThePromotionPageShowsItsSlotAndItsLinkGoesBack) {
    Run([&] { m_cart->m_currency = 3; });
    const FrameId page = Make(StorePromotionPageProc, 0x300, 12, 0);
    Run([&] {
        FrameSetMouseFlags(root, 0, ~0u);
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(page, offset, size);
    });
    Tick(16);
    auto coded = [&](uint32_t code) {
        std::u16string text;
        Run([&] {
            FrameSendMsg(FrameGetChild(page, code), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    };
    EXPECT_EQ(coded(7), std::u16string(TextEncodeId(75242)));
    EXPECT_EQ(coded(13), std::u16string(TextEncodeId(63733)));
    Records();
    Move(20, 740);
    Down();
    Up();
    Tick(16);
    EXPECT_TRUE(Records("notify").empty()) << "outside the link";
    Click(u"PromoLink");
    Tick(16);
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 12 7 0"}));
}

}  // namespace

// ---------------------------------------------------------------------------
// Account forms

namespace {

// Typed text reaches the checks through the markup filter; the error panel
// of every failing check shows, and the root hears after each change
// whether all pass. The record gets the fields; the password edits hide
// what is typed.
TEST_F(StorePagesTest, TheLoginFormChecksAsItsFieldsChange) {
    const FrameId form = Make(StoreLoginFormProc, 0x300, 8, 0, 500, 700);
    Run([&] {
        const float offset[2] = {0, 0}, size[2] = {500, 760};
        FrameSetRect(form, offset, size);
    });
    Tick(16);
    auto type = [&](uint32_t code, const std::u16string& text) {
        Run([&] { FrameSetKeyFocus(FrameGetChild(FrameGetChild(form, code), 0)); });
        for (char16_t ch : text)
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    };
    auto shown = [&] {
        std::vector<uint32_t> panels;
        Run([&] {
            for (uint32_t code = 11; code <= 13; ++code)
                if (FrameIsShown(FrameGetChild(form, code)))
                    panels.push_back(code);
        });
        return panels;
    };
    auto last = [&] {
        const std::vector<std::string> heard = Records("notify");
        return heard.empty() ? std::string() : heard.back();
    };
    EXPECT_EQ(shown(), (std::vector<uint32_t>{11, 12, 13}));
    type(2, u"Al<i>ce");
    type(3, u"secret12");
    type(4, u"SECRET13");
    type(5, u"abc");
    type(6, u"x");
    EXPECT_EQ(shown(), (std::vector<uint32_t>{12})) << "unequal passwords";
    EXPECT_EQ(last(), "notify 8 7 0");
    Run([&] { CtlEditSetText(FrameGetChild(FrameGetChild(form, 4), 0), u""); });
    type(4, u"SECRET12");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(last(), "notify 8 7 1");

    uint8_t record[STORE_RECORD_BYTES] = {};
    uint32_t password = 0;
    Run([&] {
        FrameSendMsg(form, STORE_FORM_MSG_COLLECT, 0, reinterpret_cast<uintptr_t>(record));
        password = FrameTestStyles(FrameGetChild(FrameGetChild(form, 3), 0), ~0u) &
                   CTL_EDIT_STYLE_PASSWORD;
    });
    EXPECT_NE(password, 0u) << "the password edit hides its text";
    auto text = [&](uint32_t offset) {
        std::u16string out;
        for (uint32_t i = offset; record[i] || record[i + 1]; i += 2)
            out += char16_t(record[i] | record[i + 1] << 8);
        return out;
    };
    EXPECT_EQ(text(16), u"Alice") << "no markup";
    EXPECT_EQ(text(88), u"secret12");
    EXPECT_EQ(text(120), u"abc");
    EXPECT_EQ(text(632), u"x");
}

}  // namespace

namespace {

// The registration form on screen, today 15 June 2026.
class StoreRegistrationFormTest : public StorePagesTest {
protected:
    void SetUp() override {
        StorePagesTest::SetUp();
        Run([] { StoreSetTodayProc([] { return StoreDate{2026, 6, 15}; }); });
    }
    void TearDown() override {
        Run([] { StoreSetTodayProc(nullptr); });
        StorePagesTest::TearDown();
    }

    FrameId MakeForm() {
        const FrameId form = Make(StoreRegistrationFormProc, 0x300, 9, 0, 600, 760);
        Run([&] {
            const float offset[2] = {0, 0}, size[2] = {600, 760};
            FrameSetRect(form, offset, size);
        });
        Tick(16);
        Records();
        return form;
    }
    FrameId Edit(FrameId form, uint32_t code) {
        FrameId edit = 0;
        Run([&] { edit = FrameGetChild(FrameGetChild(form, code), 0); });
        return edit;
    }
    // Types the text into an empty edit, key by key.
    void Type(FrameId form, uint32_t code, const std::u16string& text) {
        const FrameId edit = Edit(form, code);
        Run([&] {
            CtlEditSetText(edit, u"");
            FrameSetKeyFocus(edit);
        });
        // A key that changes the text even when nothing is typed.
        Queue({OS_MSG_IME_CHAR, 0, 0, u'x', 0, nullptr});
        Key(OS_KEY_BACKSPACE);
        for (char16_t ch : text)
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    }
    std::u16string TextOf(FrameId form, uint32_t code) {
        char16_t text[80] = {};
        const FrameId edit = Edit(form, code);
        Run([&] { CtlEditGetText(edit, text, 80); });
        return text;
    }
    // The player picks the entry with the data word.
    void Choose(FrameId form, uint32_t code, uint32_t data) {
        Run([&] {
            const FrameId list = FrameGetChild(form, code);
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
                if (CtlDropListGetItemData(list, i) == data) {
                    CtlDropListSelect(list, i);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, i, 0);
                    return;
                }
            ADD_FAILURE() << "no entry " << data << " in list " << code;
        });
        Settle();
    }
    static uint32_t Country(const char* code) {
        for (uint32_t i = 0; i < CONST_COUNTRIES; ++i)
            if (std::string(ConstCountryGetCode(i)) == code)
                return i;
        ADD_FAILURE() << code;
        return 0;
    }
    static uint32_t State(const char* code) {
        for (uint32_t i = 0; i < CONST_STATES; ++i)
            if (std::string(ConstStateGetCode(i)) == code)
                return i;
        ADD_FAILURE() << code;
        return 0;
    }
    // The codes of a region list's entries in their order (country or state).
    std::vector<std::string> Codes(FrameId form, uint32_t code) {
        std::vector<std::string> codes;
        Run([&] {
            const FrameId list = FrameGetChild(form, code);
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
                const uint32_t data = CtlDropListGetItemData(list, i);
                codes.emplace_back(data == STORE_REG_COUNTRY_NONE    ? "__"
                                   : code == STORE_REG_CHILD_COUNTRY ? ConstCountryGetCode(data)
                                                                     : ConstStateGetCode(data));
            }
        });
        return codes;
    }
    std::string Chosen(FrameId form, uint32_t code) {
        std::string chosen;
        Run([&] {
            const FrameId list = FrameGetChild(form, code);
            const uint32_t index = CtlDropListGetSelection(list);
            if (index == CTL_DROPLIST_INDEX_NULL)
                return;
            const uint32_t data = CtlDropListGetItemData(list, index);
            chosen = data == STORE_REG_COUNTRY_NONE    ? "__"
                     : code == STORE_REG_CHILD_COUNTRY ? ConstCountryGetCode(data)
                                                       : ConstStateGetCode(data);
        });
        return chosen;
    }
    bool Shown(FrameId form, uint32_t code) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(form, code)); });
        return shown;
    }
    std::vector<uint32_t> Panels(FrameId form) {
        std::vector<uint32_t> panels;
        for (uint32_t bit = 0; bit < 5; ++bit)
            if (Shown(form, STORE_REG_CHILD_FIRST_ERROR + bit))
                panels.push_back(STORE_REG_CHILD_FIRST_ERROR + bit);
        return panels;
    }
    std::string LastNotify() {
        const std::vector<std::string> heard = Records("notify");
        return heard.empty() ? std::string() : heard.back();
    }
    void FillValid(FrameId form) {
        Type(form, STORE_REG_CHILD_FIRST_NAME, u"Ada");
        Type(form, STORE_REG_CHILD_LAST_NAME, u"Byron");
        Choose(form, STORE_REG_CHILD_MONTH, 6);

        Choose(form, STORE_REG_CHILD_DAY, 15);
        Choose(form, STORE_REG_CHILD_YEAR, 1990);
        Type(form, STORE_REG_CHILD_ADDRESS1, u"1 Main St");
        Type(form, STORE_REG_CHILD_CITY, u"Springfield");
        Type(form, STORE_REG_CHILD_POSTAL_CODE, u"12345");
        Choose(form, STORE_REG_CHILD_COUNTRY, Country("FR"));
        Type(form, STORE_REG_CHILD_PHONE, u"+33 123456789");
        Type(form, STORE_REG_CHILD_EMAIL, u"ada@example.com");
    }
};

// Each check on the form itself: from a form that passes, one change at a
// time gives the error panels shown and the flag the root hears last.
TEST_F(StoreRegistrationFormTest, TheFormOnScreenValidatesItsFields) {
    const FrameId form = MakeForm();
    EXPECT_EQ(Panels(form), (std::vector<uint32_t>{23, 24, 25, 26, 27})) << "nothing filled in";
    FillValid(form);
    EXPECT_TRUE(Panels(form).empty());
    EXPECT_EQ(LastNotify(), "notify 9 7 1");

    struct Fault {
        const char* what;
        std::function<void()> make, undo;
        std::vector<uint32_t> panels;
    };
    const auto date = [&](uint32_t year, uint32_t month, uint32_t day) {
        return [=, this] {
            Choose(form, STORE_REG_CHILD_YEAR, year);
            Choose(form, STORE_REG_CHILD_MONTH, month);
            Choose(form, STORE_REG_CHILD_DAY, day);
        };
    };
    const auto type = [&](uint32_t code, const std::u16string& text) {
        return [=, this] { Type(form, code, text); };
    };
    const auto valid = [&] { FillValid(form); };
    const std::vector<Fault> faults = {
        {"no last name", type(STORE_REG_CHILD_LAST_NAME, u""), valid, {23}},
        {"12 years 364 days", date(2013, 6, 16), valid, {24}},
        {"13 years exactly", date(2013, 6, 15), valid, {}},
        {"29 February 2001", date(2001, 2, 29), valid, {24}},
        {"29 February 2000", date(2000, 2, 29), valid, {}},
        {"31 April", date(1990, 4, 31), valid, {24}},
        {"no city", type(STORE_REG_CHILD_CITY, u""), valid, {25}},
        {"no country",
         [&] { Choose(form, STORE_REG_CHILD_COUNTRY, STORE_REG_COUNTRY_NONE); },
         valid,
         {25}},
        {"8 digits", type(STORE_REG_CHILD_PHONE, u"1234-5678"), valid, {26}},
        {"9 digits among others", type(STORE_REG_CHILD_PHONE, u"(123) 456-789 x"), valid, {}},
        {"e-mail without @", type(STORE_REG_CHILD_EMAIL, u"ada.example.com"), valid, {27}},
        {"e-mail without .", type(STORE_REG_CHILD_EMAIL, u"ada@example"), valid, {27}},
        {"e-mail with a bad character",
         type(STORE_REG_CHILD_EMAIL, u"a,da@example.com"),
         valid,
         {27}},
    };
    for (const Fault& fault : faults) {
        fault.make();
        EXPECT_EQ(Panels(form), fault.panels) << fault.what;
        EXPECT_EQ(LastNotify(), fault.panels.empty() ? "notify 9 7 1" : "notify 9 7 0")
            << fault.what;
        fault.undo();
        EXPECT_TRUE(Panels(form).empty()) << fault.what;
    }
}

// The state list with its label shows for the United States only, the
// province edit for its state "Ot" only, and a shown province must be
// filled in. The lists keep the codes' order, and a new language fills
// them again with the choices kept.
TEST_F(StoreRegistrationFormTest, TheCountryDecidesWhatTheFormAsks) {
    const FrameId form = MakeForm();
    const std::vector<std::string> first = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
    std::vector<std::string> countries = Codes(form, STORE_REG_CHILD_COUNTRY);
    ASSERT_EQ(countries.size(), CONST_COUNTRIES + 1);
    EXPECT_EQ(std::vector<std::string>(countries.begin(), countries.begin() + 8), first);
    EXPECT_EQ(Chosen(form, STORE_REG_CHILD_COUNTRY), "__");
    const std::vector<std::string> states = Codes(form, STORE_REG_CHILD_STATE);
    ASSERT_EQ(states.size(), CONST_STATES);
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 2),
              (std::vector<std::string>{"CA", "DE"}))
        << "the states sharing a leading code come first";

    auto shown = [&] {
        return std::vector<bool>{Shown(form, STORE_REG_CHILD_STATE),
                                 Shown(form, STORE_REG_CHILD_STATE_LABEL),
                                 Shown(form, STORE_REG_CHILD_PROVINCE)};
    };
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    FillValid(form);
    Choose(form, STORE_REG_CHILD_COUNTRY, Country("US"));
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(Panels(form).empty());
    Choose(form, STORE_REG_CHILD_STATE, State("Ot"));
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Panels(form), (std::vector<uint32_t>{25})) << "the province is asked for";
    EXPECT_EQ(LastNotify(), "notify 9 7 0");
    Type(form, STORE_REG_CHILD_PROVINCE, u"Guam");
    EXPECT_TRUE(Panels(form).empty());

    // The rows below the province make room for it.
    float phoneTop = 0;
    auto top = [&] {
        Run([&] {
            FrameLayoutPass();
            float rect[4] = {};
            FrameGetRects(FrameGetChild(form, STORE_REG_CHILD_PHONE), rect, nullptr, nullptr);
            phoneTop = rect[3];
        });
        return phoneTop;
    };
    const float withProvince = top();
    Choose(form, STORE_REG_CHILD_STATE, State("NY"));
    EXPECT_FALSE(Shown(form, STORE_REG_CHILD_PROVINCE));
    EXPECT_GT(top(), withProvince) << "frame y grows upward: the phone row moved up";

    // A new language: the same codes chosen in lists filled again.
    Run([] { FrameSetLanguage(1, 0); });
    Tick(16);
    EXPECT_EQ(Chosen(form, STORE_REG_CHILD_COUNTRY), "US");
    EXPECT_EQ(Chosen(form, STORE_REG_CHILD_STATE), "NY");
    EXPECT_EQ(Codes(form, STORE_REG_CHILD_COUNTRY).size(), CONST_COUNTRIES + 1);
    Run([] { FrameSetLanguage(0, 0); });

    Choose(form, STORE_REG_CHILD_COUNTRY, Country("DE"));
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
}

// The birth years end 13 years before today; the phone edit keeps only what
// a phone number holds; the record gets the fields, the state "Ot" and no
// province outside the United States, and no markup.
TEST_F(StoreRegistrationFormTest, TheYearsThePhoneAndTheRecord) {
    const FrameId form = MakeForm();
    std::vector<uint32_t> years;
    Run([&] {
        const FrameId list = FrameGetChild(form, STORE_REG_CHILD_YEAR);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            years.push_back(CtlDropListGetItemData(list, i));
    });
    ASSERT_FALSE(years.empty());
    EXPECT_EQ(years.front(), 1900u);
    EXPECT_EQ(years.back(), 2013u);
    EXPECT_EQ(years.size(), 2013u - 1900u + 1u);

    FillValid(form);
    Type(form, STORE_REG_CHILD_PHONE, u"(555) abc-123.456;789");
    EXPECT_EQ(TextOf(form, STORE_REG_CHILD_PHONE), u"(555) -123456789");
    Type(form, STORE_REG_CHILD_FIRST_NAME, u"A<b>da");
    const FrameId province = Edit(form, STORE_REG_CHILD_PROVINCE);
    Run([&] { CtlEditSetText(province, u"Ignored"); });
    Run([&] { CtlBtnSetChecked(FrameGetChild(form, STORE_REG_CHILD_CHECK_BOX), true); });

    uint8_t record[STORE_RECORD_BYTES] = {};
    Run([&] {
        FrameSendMsg(form, STORE_FORM_MSG_COLLECT, 0, reinterpret_cast<uintptr_t>(record));
    });
    auto word = [&](uint32_t offset) {
        return uint32_t(record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
                        record[offset + 3] << 24);
    };
    auto text = [&](uint32_t offset) {
        std::u16string out;
        for (uint32_t i = offset; record[i] || record[i + 1]; i += 2)
            out += char16_t(record[i] | record[i + 1] << 8);
        return out;
    };
    EXPECT_EQ(word(0), 1990u);
    EXPECT_EQ(word(4), 6u);
    EXPECT_EQ(word(8), 15u);
    EXPECT_EQ(word(12), 1u);
    EXPECT_EQ(text(696), u"Abda") << "the markup characters never reach the edit";
    EXPECT_EQ(text(752), u"Byron");
    EXPECT_EQ(text(808), u"1 Main St");
    EXPECT_EQ(text(936), u"Springfield");
    EXPECT_EQ(text(992), u"Ot");
    EXPECT_EQ(text(1056), u"") << "the province is hidden outside the United States";
    EXPECT_EQ(text(1120), u"FR");
    EXPECT_EQ(text(1232), u"12345");
    EXPECT_EQ(text(1256), u"(555) -123456789");
    EXPECT_EQ(text(1296), u"ada@example.com");
    EXPECT_EQ(text(16), u"") << "the login fields belong to the other form";
}

}  // namespace
