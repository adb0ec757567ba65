// The store root on the frame harness under a recording parent: the shop
// transactions go to the scripted host (StoreHostFake) and their answers
// are posted as the network client posts them.
#include "Vh/Ui/Store/Store.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/Store/StoreCart.h"
#include "Vh/Ui/Store/StoreItemList.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StorePages.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Text/TextEchoDecoder.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"
#include "tests/TestUtil/Ui/UiLanguageQuietHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using IUi::Store::CStore;

struct StoreSeen {
    std::vector<uint32_t> notified;                          // to the game frame
    std::vector<std::pair<uint32_t, uintptr_t>> broadcasts;  // store messages heard
};
StoreSeen* s_seen = nullptr;

uint32_t StoreTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && s_seen) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == 4)
            s_seen->notified.push_back(notify->notifyId);
    }
    if ((hdr->msgId == STORE_MSG_CATEGORY_CHANGED || hdr->msgId == STORE_MSG_CHECKOUT_COMPLETE) &&
        s_seen)
        s_seen->broadcasts.emplace_back(hdr->msgId, p1);
    return FrameDefProc(hdr, p1, p2);
}

// A catalogue answer pricing the items given (product code of the item,
// amount 2.5 in every currency).
GcShopCatalog Catalog(std::initializer_list<uint32_t> items, uint32_t currency = 0) {
    GcShopCatalog answer{};
    answer.value = currency;
    for (uint32_t item : items) {
        answer.ids[answer.count] = StoreGetProductCode(item);
        for (auto& amounts : answer.words) {
            const float amount = 2.5f;
            std::memcpy(&amounts[answer.count], &amount, sizeof amount);
        }
        ++answer.count;
    }
    return answer;
}

class StoreRootTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_seen = &m_seen;
        m_host = std::make_unique<StoreHostFake>();
        Run([] { SndSetMusicMode(0, 0); });
    }
    void TearDown() override {
        Run([this] {
            if (m_parent)
                FrameDestroy(m_parent);
            SndSetMusicMode(0, 0);
        });
        m_host.reset();
        m_models.reset();
        s_seen = nullptr;
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }

    void Create(uint32_t showPromotion = 0, std::initializer_list<uint32_t> cart = {},
                uint32_t promotionBits = 0) {
        Run([&] {
            m_parent =
                FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, StoreTestParentProc, 0, u"Parent");
            for (uint32_t msg :
                 {uint32_t(STORE_MSG_CATEGORY_CHANGED), uint32_t(STORE_MSG_CHECKOUT_COMPLETE)})
                FrameRegisterMsg(m_parent, msg);
            const uintptr_t param[3] = {0, promotionBits, showPromotion};
            m_store = FrameCreate(m_parent, FRAME_STYLE_VIEWPORT, 4, StoreFrameProc,
                                  reinterpret_cast<uintptr_t>(param), u"Store");
            for (uint32_t item : cart)
                Root()->Cart().Add(item);
        });
        ASSERT_NE(m_store, 0u);
    }
    // Opens the shop and loads a catalogue pricing items 7 and 14.
    void Open(uint32_t showPromotion = 0, std::initializer_list<uint32_t> cart = {}) {
        Create(showPromotion, cart);
        PostWord(GC_NET_SHOP_OPEN, 0);
        const GcShopCatalog answer = Catalog({7, 14});
        Post(GC_NET_SHOP_CATALOG, &answer, sizeof answer);
        Tick(400);  // the fades end
    }

    CStore* Root() {
        CStore* root = StoreGetRoot();
        EXPECT_NE(root, nullptr);
        return root;
    }
    uint32_t State() {
        uint32_t state = 0;
        Run([&] { state = Root()->State(); });
        return state;
    }
    uint32_t Next() {
        uint32_t state = 0;
        Run([&] { state = Root()->NextState(); });
        return state;
    }
    uint32_t Back() {
        uint32_t state = 0;
        Run([&] { state = Root()->BackState(); });
        return state;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = m_store ? FrameGetChild(m_store, code) : 0; });
        return child;
    }
    bool StoreEnabled() {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(m_store); });
        return enabled;
    }
    // The table children shown (faded in) now.
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> shown;
        Run([&] {
            for (uint32_t code = 0; code < STORE_CHILD_TABLE_ROWS; ++code) {
                const FrameId child = FrameGetChild(m_store, code);
                if (child && FrameGetOpacity(child) > 0.5f)
                    shown.push_back(code);
            }
        });
        return shown;
    }
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        Run([&] { EventPost(EventContextGetActive(), nullptr, code, data, bytes); });
        Run([] {});
    }
    void PostWord(uint32_t code, uint32_t word) {
        Post(code, &word, sizeof word);
    }
    void PostCheckout(uint32_t error, uint32_t currency = 0) {
        GcShopCheckoutResult answer{};
        answer.error = error;
        answer.zero[0] = currency;
        Post(GC_NET_SHOP_CHECKOUT, &answer, sizeof answer);
    }
    // A child of the store notifies it.
    void NotifyFrom(uint32_t code, uint32_t notifyId, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        const FrameId child = Child(code);
        ASSERT_NE(child, 0u) << "child " << code;
        Run([&] { FrameNotifyParent(child, notifyId, p1, p2); });
    }
    void Broadcast(uint32_t msg, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        Run([&] { FrameBroadcastMsg(msg, p1, p2); });
    }
    bool Left() {
        return std::count(m_seen.notified.begin(), m_seen.notified.end(), STORE_NOTIFY_LEAVE) == 1;
    }

    StoreSeen m_seen;
    std::unique_ptr<StoreHostFake> m_host;
    std::unique_ptr<CModelFake> m_models;
    FrameId m_parent = 0;
    FrameId m_store = 0;
};

std::vector<uint32_t> Codes(std::initializer_list<uint32_t> codes) {
    return codes;
}

// ---------------------------------------------------------------------------
// Opening and the states

TEST_F(StoreRootTest, OpensWithTheServerAndEndsOnTheStartPage) {
    Create();
    EXPECT_EQ(m_host->shop, std::vector<uint32_t>{STORE_SHOP_OPEN});
    EXPECT_EQ(State(), uint32_t(STORE_STATE_LINK));
    EXPECT_NE(Child(STORE_CHILD_NET_WAIT), 0u);
    EXPECT_TRUE(Shown().empty()) << "no page before the catalogue";

    PostWord(GC_NET_SHOP_OPEN, 0);
    EXPECT_EQ(m_host->shop, (std::vector<uint32_t>{STORE_SHOP_OPEN, STORE_SHOP_CATALOG}));
    EXPECT_EQ(Child(STORE_CHILD_NET_WAIT), 0u);

    const GcShopCatalog answer = Catalog({7, 14});
    Post(GC_NET_SHOP_CATALOG, &answer, sizeof answer);
    Tick(400);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE)) << "an empty cart";
    EXPECT_EQ(Shown(), Codes({STORE_CHILD_NAV_BAR, STORE_CHILD_START_PAGE, STORE_CHILD_TOP_BAR}));
    // The checkout page was made once, and waits hidden.
    EXPECT_NE(Child(STORE_CHILD_CHECKOUT), 0u);
    EXPECT_TRUE(StoreEnabled());
    EXPECT_FLOAT_EQ(StoreGetPrice(7, 0), 2.5f);
}

// The start page's plain list: the items the catalogue prices and the
// region offers, in the store's sort order, each with its price text in the
// catalogue's currency (0 shows as 1), the regular price beside it only
// while the item is on sale (item 17 under the campaign's promotion bit);
// items without a price, and item 14 of region 5, stay out.
TEST_F(StoreRootTest, TheStartPageListsThePricedItems) {
    const std::string plain = "33142(7=\"2.50\")";
    const std::string sale17 = "33142(7=\"4.99\")";
    const struct {
        uint32_t promotionBits;
        std::string price17;
    } cases[] = {{0, sale17},
                 {STORE_PROMO_CAMPAIGN_ALL, "78936(10=[33142(7=\"9.99\")],11=[" + sale17 + "])"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.promotionBits);
        Create(0, {}, c.promotionBits);
        PostWord(GC_NET_SHOP_OPEN, 0);
        GcShopCatalog answer = Catalog({17, 7, 14, 15});
        const float amount17 = 4.99f;
        std::memcpy(&answer.words[1][0], &amount17, sizeof amount17);
        Post(GC_NET_SHOP_CATALOG, &answer, sizeof answer);
        Tick(400);
        const FrameId page = Child(STORE_CHILD_START_PAGE);
        ASSERT_NE(page, 0u);
        std::vector<std::pair<std::string, std::string>> rows, want;
        Run([&] {
            for (uint32_t code = STORE_START_CHILD_FIRST;; code += 2) {
                const FrameId name = FrameGetChild(page, code);
                const FrameId price = FrameGetChild(page, code + 1);
                if (!name || !price)
                    break;
                TArray<char16_t> nameText, priceText;
                CtlTextMlGetCodedText(name, &nameText);
                CtlTextMlGetCodedText(price, &priceText);
                rows.emplace_back(CodedToText(nameText.Ptr()), CodedToText(priceText.Ptr()));
            }
            for (uint32_t position = 0; position < STORE_ITEMS; ++position) {
                const ConstStoreRow* row = ConstStoreGetSortedData(position);
                if (row->id == 7 || row->id == 15 || row->id == 17)
                    want.emplace_back(std::to_string(row->nameTextId),
                                      row->id == 17 ? c.price17 : plain);
            }
            FrameDestroy(m_parent);
            m_parent = m_store = 0;
        });
        ASSERT_EQ(want.size(), 3u);
        EXPECT_EQ(rows, want) << "items 7, 15 and 17 in sort order";
    }
}

// A text language the store does not offer (6) is refused when the store
// opens: an error box under the top frame names the language (text 40930,
// coded parameter 10 its name), and the preferred language takes over.
TEST_F(StoreRootTest, ALanguageTheStoreDoesNotOfferIsNamedInItsBox) {
    Run([] {
        UiLanguageSetHost(UiLanguageQuietHost<UI_STATE_STORE, 0>());
        UiLanguageStore(6, UI_LANGUAGE_TEXT);
    });
    Create();
    std::string box = "none";
    uint32_t language = 0;
    Run([&] {
        language = UiLanguageGet(UI_LANGUAGE_TEXT);
        for (FrameId child = FrameGetFirstChild(FrameGetParent(m_parent)); child;
             child = FrameGetNextSibling(child)) {
            const FrameId dialog = FrameGetChild(child, 0);
            const FrameId view = dialog ? FrameGetChild(dialog, DLG_MSG_CHILD_TEXT) : 0;
            const FrameId page = view ? CtlViewGetPage(view) : 0;
            TArray<char16_t> coded;
            if (page)
                CtlTextMlGetCodedText(page, &coded);
            if (coded.Count()) {
                box = CodedToText(coded.Ptr());
                FrameDestroy(child);
                break;
            }
        }
        UiLanguageReset();
        UiLanguageSetHost(nullptr);
    });
    EXPECT_EQ(box, "40930(10=[" + std::to_string(LangGetNameTextId(6)) + "])");
    EXPECT_NE(language, 6u) << "the store's language is in effect";
}

TEST_F(StoreRootTest, ItemsInTheCartOpenOnTheCheckoutPage) {
    Open(0, {7});
    EXPECT_EQ(State(), uint32_t(STORE_STATE_CHECKOUT));
    EXPECT_EQ(Back(), uint32_t(STORE_STATE_START_PAGE));
    EXPECT_EQ(Shown(), Codes({STORE_CHILD_BTN_PREV, STORE_CHILD_CHECKOUT, STORE_CHILD_CHECKOUT_NEXT,
                              STORE_CHILD_LOGO}));
    // Back to the start page; then a category and back by its button.
    NotifyFrom(STORE_CHILD_BTN_PREV, STORE_NOTIFY_CLICK);
    Tick(400);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
    Broadcast(STORE_MSG_SET_CATEGORY, 1);
    Tick(400);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_STORE_LAST));
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_CHECKOUT)) << "a ready cart leads to the checkout";
    EXPECT_EQ(Shown(), Codes({STORE_CHILD_BTN_SHOP_PREV, STORE_CHILD_CATEGORIES, STORE_CHILD_LOGO,
                              STORE_CHILD_NAV_BAR, STORE_CHILD_STORE, STORE_CHILD_TOP_BAR}));
    uint32_t category = 7;
    Broadcast(STORE_MSG_GET_CATEGORY, 0, reinterpret_cast<uintptr_t>(&category));
    EXPECT_EQ(category, 1u);
    NotifyFrom(STORE_CHILD_BTN_SHOP_PREV, STORE_NOTIFY_CLICK);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
    // The logo of a category page also returns to the start page.
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    NotifyFrom(STORE_CHILD_LOGO, STORE_NOTIFY_CLICK);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
}

// Every refresh applies "Store-Base" and then the state's own form, if any.
TEST_F(StoreRootTest, StatesApplyTheirForms) {
    Run([] {
        const FrameId scratch = FrameCreate(0, 0, 99, FrameDefProc, 0, u"Scratch");
        const uint32_t base[2] = {100, 10};
        const uint32_t checkout[2] = {200, 10};
        const uint32_t logo[1][8] = {{STORE_CHILD_LOGO, 0, 0, 10, 10, 0, 10, 10}};
        FrameRegisterForm(scratch, u"Store-Base", base, 1, logo);
        FrameRegisterForm(scratch, u"Store-Checkout", checkout, 1, logo);
        FrameDestroy(scratch);
    });
    auto formWidth = [this] {
        uint32_t size[2] = {0, 0};
        Run([&] { FrameGetFormDefSize(m_store, size); });
        return size[0];
    };
    Open(0, {7});
    EXPECT_EQ(formWidth(), 200u) << "the checkout page";
    NotifyFrom(STORE_CHILD_BTN_PREV, STORE_NOTIFY_CLICK);
    EXPECT_EQ(formWidth(), 100u) << "the start page has no form of its own";
}

TEST_F(StoreRootTest, SettingTheShownCategoryStillBroadcasts) {
    Open();
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_STORE_START));
    const auto changed =
        std::count(m_seen.broadcasts.begin(), m_seen.broadcasts.end(),
                   std::make_pair(uint32_t(STORE_MSG_CATEGORY_CHANGED), uintptr_t(0)));
    EXPECT_EQ(changed, 2);
    // A page left and entered again is the same frame, not a new one.
    const FrameId page = Child(STORE_CHILD_STORE);
    Broadcast(STORE_MSG_SET_CATEGORY, 1);
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    EXPECT_EQ(Child(STORE_CHILD_STORE), page);
}

TEST_F(StoreRootTest, ThePromotionShowsOnceAfterTheCatalogueWhenAsked) {
    Open(1);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_PROMOTION));
    EXPECT_EQ(Back(), uint32_t(STORE_STATE_START_PAGE));
    EXPECT_EQ(Shown(), Codes({STORE_CHILD_CATEGORIES, STORE_CHILD_LOGO, STORE_CHILD_PROMO,
                              STORE_CHILD_NAV_BAR, STORE_CHILD_TOP_BAR}));
    // A category chosen on the promotion leaves it first.
    Broadcast(STORE_MSG_SET_CATEGORY, 1);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_STORE_LAST));
    // Shown again on request; the logo returns to where it came from.
    Broadcast(STORE_MSG_SHOW_PROMOTION);
    NotifyFrom(STORE_CHILD_PROMO, STORE_NOTIFY_CLICK);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
}

// ---------------------------------------------------------------------------
// Transactions and errors

TEST_F(StoreRootTest, ACheckoutGoesThroughToTheConfirmation) {
    Open(0, {7});
    NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
    EXPECT_EQ(m_host->shop.back(), uint32_t(STORE_SHOP_CHECKOUT));
    EXPECT_EQ(m_host->checkout,
              (std::vector<std::pair<uint32_t, uint32_t>>{{StoreGetProductCode(7), 1}}));
    EXPECT_FALSE(StoreEnabled()) << "until the answer";
    EXPECT_NE(Child(STORE_CHILD_CHECKOUT_WAIT), 0u);

    PostCheckout(0);
    EXPECT_EQ(Child(STORE_CHILD_CHECKOUT_WAIT), 0u);
    EXPECT_TRUE(StoreEnabled());
    EXPECT_EQ(State(), uint32_t(STORE_STATE_CONFIRM));
    EXPECT_EQ(Next(), STORE_STATE_DONE_MARKER);
    EXPECT_EQ(m_seen.broadcasts.back(),
              std::make_pair(uint32_t(STORE_MSG_CHECKOUT_COMPLETE), uintptr_t(1)));
    // Shopping on empties the cart and returns to the start page.
    NotifyFrom(STORE_CHILD_CONFIRM, STORE_NOTIFY_CONFIRM_CONTINUE);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
    unsigned entries = 1;
    Run([&] { entries = Root()->Cart().EntryCount(); });
    EXPECT_EQ(entries, 0u);
}

// Every failure shows its box under its code; dismissing it re-enables the
// store or, while the store is still opening, closes it.
TEST_F(StoreRootTest, ServerErrorsShowTheirBoxes) {
    struct Case {
        const char* name;
        uint32_t event;
        uint32_t error;
        uint32_t box;
        bool closes;
    };
    for (const Case& c :
         {Case{"open", GC_NET_SHOP_OPEN, 5, STORE_CHILD_ERROR_OPEN, true},
          Case{"open 11", GC_NET_SHOP_OPEN, 11, STORE_CHILD_ERROR_OPEN_11, true},
          Case{"catalogue", GC_NET_SHOP_CATALOG, 7, STORE_CHILD_ERROR_CATALOG, true},
          Case{"checkout", GC_NET_SHOP_CHECKOUT, 34, STORE_CHILD_ERROR_CHECKOUT, false},
          Case{"no platform user", GC_NET_SHOP_CHECKOUT, GC_ERROR_PLATFORM,
               STORE_CHILD_ERROR_CHECKOUT, false}}) {
        SCOPED_TRACE(c.name);
        m_seen = {};
        if (c.event == GC_NET_SHOP_CHECKOUT) {
            Open(0, {7});
            NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
            PostCheckout(c.error);
            EXPECT_EQ(m_seen.broadcasts.back(),
                      std::make_pair(uint32_t(STORE_MSG_CHECKOUT_COMPLETE), uintptr_t(0)));
        } else {
            Create();
            if (c.event == GC_NET_SHOP_CATALOG) {
                PostWord(GC_NET_SHOP_OPEN, 0);
                GcShopCatalog answer{};
                answer.error = c.error;
                Post(c.event, &answer, sizeof answer);
            } else {
                PostWord(c.event, c.error);
            }
        }
        for (uint32_t box : {STORE_CHILD_ERROR_OPEN, STORE_CHILD_ERROR_CATALOG,
                             STORE_CHILD_ERROR_CHECKOUT, STORE_CHILD_ERROR_OPEN_11})
            EXPECT_EQ(Child(box) != 0, box == c.box) << "box " << box;
        NotifyFrom(c.box, UI_ERROR_NOTIFY_OK);
        EXPECT_EQ(Left(), c.closes);
        if (!c.closes) {
            EXPECT_TRUE(StoreEnabled());
        }
        Run([this] {
            FrameDestroy(m_parent);
            m_parent = m_store = 0;
        });
    }
}

TEST_F(StoreRootTest, ACancelledCheckoutReEnablesWithoutABox) {
    Open(0, {7});
    NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
    PostCheckout(GC_TRANS_ERROR_CANCELLED);
    EXPECT_TRUE(StoreEnabled());
    EXPECT_EQ(Child(STORE_CHILD_ERROR_CHECKOUT), 0u);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_CHECKOUT));
    Tick(601000);
    EXPECT_EQ(Child(STORE_CHILD_TIMEOUT), 0u) << "an answered checkout stops the wait";
}

TEST_F(StoreRootTest, CancellingTheWaitLeavesAndEndsTheShop) {
    Create();
    NotifyFrom(STORE_CHILD_NET_WAIT, DLG_NET_CANCEL_NOTIFY_CANCEL);
    EXPECT_TRUE(Left());
    EXPECT_FALSE(StoreEnabled());
    Tick(300);
    Tick(100);
    EXPECT_EQ(StoreGetRoot(), nullptr) << "the fade removes the store";
    EXPECT_EQ(m_host->shop.back(), uint32_t(STORE_SHOP_END));
    int32_t cue = 0;
    Run([&] { cue = SndGetVar(SND_VAR_MUSIC_PARAM); });
    EXPECT_EQ(uint32_t(cue), STORE_MUSIC_CLOSE_CUE);
}

TEST_F(StoreRootTest, TheCheckoutTimeOutAsksThenCloses) {
    Open(0, {7});
    NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
    // The checkout panel's wait runs out after 600 s without an answer.
    Tick(599000);
    EXPECT_EQ(Child(STORE_CHILD_TIMEOUT), 0u);
    Tick(2000);
    EXPECT_NE(Child(STORE_CHILD_TIMEOUT), 0u);
    EXPECT_FALSE(Left());
    NotifyFrom(STORE_CHILD_TIMEOUT, STORE_NOTIFY_TIMEOUT_OK);
    EXPECT_TRUE(Left());
}

// ---------------------------------------------------------------------------
// The checkout and confirmation panels

TEST_F(StoreRootTest, TheCheckoutPanelFillsTheRecordFromTheCart) {
    Open(0, {7});
    const FrameId panel = Child(STORE_CHILD_CHECKOUT);
    ASSERT_NE(panel, 0u);
    // An empty cart: count 0 and no entries.
    StoreCheckoutRecord record;
    std::memset(&record, 0xee, sizeof record);
    Run([&] {
        Root()->Cart().Remove(7);
        FrameSendMsg(panel, STORE_CHECKOUT_MSG_GET, 0, reinterpret_cast<uintptr_t>(&record));
    });
    EXPECT_EQ(record.count, 0u);
    // Three entries in cart order, with their counts.
    Run([&] {
        // Items 7 and 41 are sold one at a time, 58 by the dozen.
        for (uint32_t item : {7u, 58u, 41u})
            Root()->Cart().Add(item);
        Root()->Cart().SetCount(58, 12);
        FrameSendMsg(panel, STORE_CHECKOUT_MSG_GET, 0, reinterpret_cast<uintptr_t>(&record));
    });
    ASSERT_EQ(record.count, 3u);
    const uint32_t items[3] = {7, 58, 41};
    const uint32_t counts[3] = {1, 12, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record.productCodes[i], StoreGetProductCode(items[i]));
        EXPECT_EQ(record.counts[i], counts[i]);
    }
    // The list shows the cart and waits while the checkout runs.
    const FrameId list = [&] {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(panel, STORE_CHECKOUT_CHILD_CART); });
        return id;
    }();
    ASSERT_NE(list, 0u);
    FrameId row = 0;
    bool enabled = true;
    Run([&] {
        row = StoreCartListFindRow(list, 58);
        enabled = FrameIsEnabled(list);
    });
    EXPECT_NE(row, 0u);
    EXPECT_FALSE(enabled) << "until the checkout ends";
}

// Every end of a checkout is logged by the panel under its case, enables the
// cart list again and stops the 600-s wait; other errors also get the
// panel's own box.
TEST_F(StoreRootTest, TheCheckoutPanelFollowsTheAnswer) {
    const struct {
        const char* name;
        uint32_t error;
        const char16_t* logged;
        bool panelBox;
    } cases[] = {
        {"success", 0, u"NET_SUCCESS", false},
        {"user cancel", GC_TRANS_ERROR_CANCELLED, u"NET_ERR_USER_CANCELED", false},
        {"transaction in progress", 34, u"NET_ERR_TRANSACTION_IN_PROGRESS", false},
        {"another error", 7, u"IUi::Store::Checkout::CCheckout::OnFrameNet default", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(0, {7});
        const FrameId panel = Child(STORE_CHILD_CHECKOUT);
        ASSERT_NE(panel, 0u);
        FrameId list = 0;
        Run([&] { list = FrameGetChild(panel, STORE_CHECKOUT_CHILD_CART); });
        NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
        bool enabled = true;
        Run([&] { enabled = FrameIsEnabled(list); });
        EXPECT_FALSE(enabled);
        CLogCapture log;
        PostCheckout(c.error);
        EXPECT_TRUE(log.Contains(c.logged));
        Run([&] { enabled = FrameIsEnabled(list); });
        EXPECT_TRUE(enabled) << "the cart list after the checkout's end";
        FrameId box = 0;
        Run([&] { box = FrameGetChild(panel, STORE_CHECKOUT_CHILD_ERROR); });
        EXPECT_EQ(box != 0, c.panelBox);
        if (c.error) {
            EXPECT_EQ(Child(STORE_CHILD_ERROR_CHECKOUT) != 0, c.error != GC_TRANS_ERROR_CANCELLED)
                << "the root's box besides";
        }
        // Whatever the answer, no time-out follows it.
        Tick(601000);
        EXPECT_EQ(Child(STORE_CHILD_TIMEOUT), 0u) << "an answered checkout stops the wait";
        EXPECT_FALSE(Left());
        if (c.error) {
            // The player may try again from the same page.
            if (Child(STORE_CHILD_ERROR_CHECKOUT))
                NotifyFrom(STORE_CHILD_ERROR_CHECKOUT, UI_ERROR_NOTIFY_OK);
            const size_t sent =
                std::count(m_host->shop.begin(), m_host->shop.end(), uint32_t(STORE_SHOP_CHECKOUT));
            NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
            EXPECT_EQ(
                std::count(m_host->shop.begin(), m_host->shop.end(), uint32_t(STORE_SHOP_CHECKOUT)),
                std::ptrdiff_t(sent + 1));
        }
        Run([this] {
            FrameDestroy(m_parent);
            m_parent = m_store = 0;
        });
        m_seen = {};
    }
}

TEST_F(StoreRootTest, TheConfirmationShowsTheAnswersNumber) {
    Open(0, {7});
    NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
    GcShopCheckoutResult answer{};
    answer.zero[STORE_CHECKOUT_NUMBER_WORD - 2] = 4711;
    Post(GC_NET_SHOP_CHECKOUT, &answer, sizeof answer);
    const FrameId confirm = Child(STORE_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    std::u16string shown;
    {
        CTextEchoDecoder decoder;
        Run([&] {
            const FrameId text = FrameGetChild(confirm, STORE_CONFIRM_CHILD_TEXT);
            FrameSendMsg(confirm, STORE_CONFIRM_MSG_SET, reinterpret_cast<uintptr_t>(&answer), 0);
            shown = CtlTextGetDecodedText(text);
        });
    }
    EXPECT_EQ(shown, u"34894(7=\"4711\")");
    NotifyFrom(STORE_CHILD_CONFIRM, STORE_NOTIFY_CLICK);
    EXPECT_TRUE(Left()) << "the leave button";
}

TEST_F(StoreRootTest, LeavingWithItemsAsksFirst) {
    Open(0, {7});
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    NotifyFrom(STORE_CHILD_NAV_BAR, STORE_NOTIFY_NAV_LEAVE);
    EXPECT_NE(Child(STORE_CHILD_LEAVE_QUESTION), 0u);
    EXPECT_FALSE(Left());
    NotifyFrom(STORE_CHILD_LEAVE_QUESTION, STORE_NOTIFY_LEAVE_KEEP);
    EXPECT_FALSE(Left());
    NotifyFrom(STORE_CHILD_LEAVE_QUESTION, STORE_NOTIFY_LEAVE_EMPTY);
    EXPECT_TRUE(Left()) << "the emptied cart leaves through the bar's leave button";
}

// The bar's leave button with an empty cart leaves at once, no question.
TEST_F(StoreRootTest, LeavingWithAnEmptyCartLeavesAtOnce) {
    Open();
    const FrameId navBar = Child(STORE_CHILD_NAV_BAR);
    ASSERT_NE(navBar, 0u);
    Run([&] { FrameSendMsg(navBar, STORE_NAV_MSG_PRESS_LEAVE, 0, 0); });
    EXPECT_EQ(Child(STORE_CHILD_LEAVE_QUESTION), 0u);
    EXPECT_TRUE(Left());
}

// ---------------------------------------------------------------------------
// The item page

class StoreItemPageTest : public StoreRootTest {
protected:
    StoreItemPageState PageState() {
        StoreItemPageState state{};
        const FrameId page = Child(STORE_CHILD_STORE);
        EXPECT_NE(page, 0u);
        Run([&] {
            FrameSendMsg(page, STORE_ITEM_PAGE_MSG_GET_STATE, 0,
                         reinterpret_cast<uintptr_t>(&state));
        });
        return state;
    }
    FrameId PageChild(uint32_t code) {
        FrameId child = 0;
        const FrameId page = Child(STORE_CHILD_STORE);
        Run([&] { child = FrameGetChild(page, code); });
        return child;
    }
    bool Shown(FrameId frame) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(frame); });
        return shown;
    }
    float PanelTarget() {
        float panel[2] = {};
        const FrameId navBar = Child(STORE_CHILD_NAV_BAR);
        Run([&] {
            FrameSendMsg(navBar, STORE_NAV_MSG_GET_PANEL, 0, reinterpret_cast<uintptr_t>(panel));
        });
        return panel[1];
    }
};

// A category opens on its first offered featured item (7: 17, 67 and 66
// are not priced, 14 is of another region); adding it flies its picture to
// the cart button, opens the cart panel and, at its limit of one, disables
// the button and hides the price, the status line staying hidden as the
// item is in the cart.
TEST_F(StoreItemPageTest, ACategoryShowsItsFirstOfferedItemWhichGoesIntoTheCart) {
    Open();
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Tick(400);
    StoreItemPageState state = PageState();
    EXPECT_EQ(state.category, 0);
    EXPECT_EQ(state.item, 7);
    EXPECT_EQ(state.listTarget, 1.0f);
    const FrameId add = PageChild(STORE_ITEM_PAGE_CHILD_ADD);
    const FrameId price = PageChild(STORE_ITEM_PAGE_CHILD_PRICE);
    const FrameId status = PageChild(STORE_ITEM_PAGE_CHILD_STATUS);
    bool enabled = false;
    Run([&] { enabled = FrameIsEnabled(add); });
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(Shown(price));
    EXPECT_FALSE(Shown(status));
    EXPECT_EQ(PageChild(STORE_ITEM_PAGE_CHILD_FLY), 0u);

    Run([&] { FrameNotifyParent(add, CTLBTN_NOTIFY_CLICKED, 0, 0); });
    uint32_t count = 0;
    Run([&] {
        count = Root()->Cart().GetCount(7);
        enabled = FrameIsEnabled(add);
    });
    EXPECT_EQ(count, 1u);
    EXPECT_NE(PageChild(STORE_ITEM_PAGE_CHILD_FLY), 0u) << "the flying picture";
    EXPECT_FALSE(enabled) << "item 7's limit is one";
    EXPECT_FALSE(Shown(price));
    EXPECT_FALSE(Shown(status)) << "the item is in the cart";
    Tick(400);
    EXPECT_EQ(PanelTarget(), 1.0f) << "the first item opens the cart panel";
}

// A category none of whose featured items is offered slides the list out
// and keeps the card; after a purchase the root's reset slides the list out
// and resets the bar, and the next category change slides it in again.
TEST_F(StoreItemPageTest, TheListSlidesOutWithoutOfferedItemsAndAfterAPurchase) {
    Open();
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Tick(400);
    Broadcast(STORE_MSG_SET_CATEGORY, 1);
    Tick(400);
    StoreItemPageState state = PageState();
    EXPECT_EQ(state.category, 1);
    EXPECT_EQ(state.listTarget, 0.0f) << "nothing of category 1 is priced";
    EXPECT_EQ(state.item, 7) << "the card stays";

    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Run([&] { Root()->Cart().Add(7); });
    Tick(400);
    ASSERT_EQ(PanelTarget(), 1.0f);
    const FrameId page = Child(STORE_CHILD_STORE);
    Run([&] { FrameSendMsg(page, STORE_PAGE_MSG_RESET, 0, 0); });
    state = PageState();
    EXPECT_EQ(state.category, STORE_ITEM_PAGE_NO_CATEGORY);
    EXPECT_EQ(state.listTarget, 0.0f);
    EXPECT_EQ(PanelTarget(), 0.0f) << "the bar was reset";
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 0);
    EXPECT_EQ(PageState().listTarget, 1.0f);
}

// Through the store: the start page's featured tiles (promotion bit 0x1000:
// items 71 and 80 of the region); item 71's tile leads to its category and
// details; the item goes into the cart, which opens the cart panel; another
// item's details close it, and the shop's back button returns to the start
// page.
TEST_F(StoreItemPageTest, FromTheStartPageToTheDetailsAndIntoTheCart) {
    Create(0, {}, STORE_PROMO_SALE_71_80_99);
    PostWord(GC_NET_SHOP_OPEN, 0);
    const GcShopCatalog answer = Catalog({71, 80, 7});
    Post(GC_NET_SHOP_CATALOG, &answer, sizeof answer);
    Tick(400);
    ASSERT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
    const FrameId start = Child(STORE_CHILD_START_PAGE);
    FrameId tile = 0;
    std::vector<uint32_t> tiles;
    Run([&] {
        const FrameId list = FrameGetChild(StoreStartPageSection(start), STORE_START_LIST_CHILD);
        for (FrameId child = FrameGetFirstChild(list); child; child = FrameGetNextSibling(child))
            tiles.push_back(StoreTileItem(child));
        tile = CtlFrameListGetItemFrameId(list, 71);
    });
    EXPECT_EQ(tiles, Codes({71, 80}));
    ASSERT_NE(tile, 0u);
    // What a press on the tile sends (the press itself: StorePagesTest).
    Broadcast(STORE_MSG_SET_CATEGORY, ConstStoreGetData(71)->category);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 71);
    Tick(400);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_STORE_LAST)) << "item 71's category";
    StoreItemPageState state = PageState();
    EXPECT_EQ(state.item, 71);
    EXPECT_EQ(state.category, 1);

    const FrameId add = PageChild(STORE_ITEM_PAGE_CHILD_ADD);
    Run([&] { FrameNotifyParent(add, CTLBTN_NOTIFY_CLICKED, 0, 0); });
    Tick(400);
    uint32_t count = 0;
    Run([&] { count = Root()->Cart().GetCount(71); });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(PanelTarget(), 1.0f);
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_CHECKOUT)) << "a ready cart leads to the checkout";

    // Item 80's details (category 0) close the panel.
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 80);
    Tick(400);
    EXPECT_EQ(PageState().item, 80);
    EXPECT_EQ(PanelTarget(), 0.0f);
    NotifyFrom(STORE_CHILD_BTN_SHOP_PREV, STORE_NOTIFY_CLICK);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_START_PAGE));
}

// Records outside the limits are refused before they touch the prices, with
// one Error line, and shown as that transaction's failure.
TEST_F(StoreRootTest, RecordsOutsideTheirLimitsAreRefused) {
    struct Case {
        const char* name;
        GcShopCatalog catalog;
        uint32_t catalogBytes;
    };
    GcShopCatalog tooMany = Catalog({7});
    tooMany.count = STORE_CATALOG_ITEMS_MAX + 1;
    const GcShopCatalog badCurrency = Catalog({7}, STORE_CURRENCIES);
    for (const Case& c :
         {Case{"currency", badCurrency, sizeof(GcShopCatalog)},
          Case{"count", tooMany, sizeof(GcShopCatalog)}, Case{"short", Catalog({7}), 12}}) {
        SCOPED_TRACE(c.name);
        Create();
        PostWord(GC_NET_SHOP_OPEN, 0);
        LogQueue* log = LogQueueCreate(0);
        Post(GC_NET_SHOP_CATALOG, &c.catalog, c.catalogBytes);
        unsigned errors = 0;
        unsigned severity = 0;
        while (const char16_t* line = LogQueueRead(log, &severity))
            if (severity == LOG_ERROR &&
                std::u16string(line).find(u"catalogue") != std::u16string::npos)
                ++errors;
        LogQueueFree(log);
        EXPECT_EQ(errors, 1u);
        EXPECT_NE(Child(STORE_CHILD_ERROR_CATALOG), 0u);
        EXPECT_EQ(State(), uint32_t(STORE_STATE_LINK));
        EXPECT_EQ(StoreGetPrice(7, 0), 0.0f);
        Run([this] {
            FrameDestroy(m_parent);
            m_parent = m_store = 0;
        });
    }
    // A checkout answer with a currency slot past the table.
    Open(0, {7});
    NotifyFrom(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
    PostCheckout(0, 9);
    EXPECT_NE(Child(STORE_CHILD_ERROR_CHECKOUT), 0u);
    EXPECT_EQ(State(), uint32_t(STORE_STATE_CHECKOUT));
}

TEST_F(StoreRootTest, TheGameLeavingClosesTheStore) {
    Open();
    Run([] { FrameBroadcastMsg(UI_MSG_GAME_LEAVE, 0, 0); });
    EXPECT_TRUE(Left());
}

// ---------------------------------------------------------------------------
// The backdrop

TEST_F(StoreRootTest, TheBackdropFollowsStatesAndItems) {
    Run([this] {
        m_models = std::make_unique<CModelFake>();
        for (uint32_t i = 0; i < STORE_BACKDROP_MODELS; ++i) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(STORE_BACKDROP_MODEL_FIRST + i, path);
            m_models->AddFile(path, CModelFake::File{});
        }
    });
    Open();
    auto colour = [this] {
        Coord3f c{};
        Run([&] { c = Root()->BackgroundColour().current; });
        return c;
    };
    auto spring = [this](uint32_t model) {
        float value = 0;
        Run([&] { value = Root()->BackdropSpring(model).current; });
        return value;
    };
    Run([this] {
        for (uint32_t i = 0; i < STORE_BACKDROP_MODELS; ++i) {
            ASSERT_NE(Root()->BackdropModel(i), nullptr);
            EXPECT_EQ(m_models->Get(Root()->BackdropModel(i))->createFlags,
                      STORE_BACKDROP_MODEL_FLAGS);
        }
    });
    // The start page: backdrop 0 towards (77, 37, 26); the critically damped
    // colour is within 1 % after four seconds.
    for (int i = 0; i < 40; ++i)
        Tick(100);
    EXPECT_NEAR(colour().x, 77, 3);
    EXPECT_NEAR(colour().y, 37, 3);
    EXPECT_GT(spring(0), 0.9f);
    // Showing an item of group 3 on a category page: backdrop 3, its colour
    // and its music; the colour takes about a second, the fade a quarter.
    Broadcast(STORE_MSG_SET_CATEGORY, 0);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 14);
    int32_t cue = 0;
    Run([&] { cue = SndGetVar(SND_VAR_MUSIC_PARAM); });
    EXPECT_EQ(uint32_t(cue), 0x6838b489u);
    Tick(100);
    EXPECT_GT(spring(3), 0.05f);
    EXPECT_LT(colour().x, 100);
    for (int i = 0; i < 39; ++i)
        Tick(100);
    EXPECT_GT(spring(3), 0.9f);
    EXPECT_LT(spring(0), 0.1f);
    EXPECT_NEAR(colour().x, 113, 3);
    EXPECT_NEAR(colour().z, 106, 3);
    // The start page always uses its own backdrop, and states never touch
    // the music.
    Run([] { SndSetMusicMode(0, 0); });
    NotifyFrom(STORE_CHILD_BTN_SHOP_PREV, STORE_NOTIFY_CLICK);
    Run([&] { cue = SndGetVar(SND_VAR_MUSIC_PARAM); });
    EXPECT_EQ(cue, 0);
    for (int i = 0; i < 40; ++i)
        Tick(100);
    EXPECT_NEAR(colour().x, 77, 3);
    EXPECT_GT(spring(0), 0.9f);
    // An item outside the groups keeps the state's row.
    Broadcast(STORE_MSG_SET_CATEGORY, 1);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 60);
    for (int i = 0; i < 40; ++i)
        Tick(100);
    EXPECT_GT(spring(4), 0.9f);
    EXPECT_NEAR(colour().y, 75, 3);
}

// The store's 3-D pass clears its viewport to the spring's colour.
TEST_F(StoreRootTest, TheViewportClearsToTheBackdropColour) {
    Open();
    for (int i = 0; i < 40; ++i)
        Tick(100);
    const size_t from = recorder.Count();
    Tick(100);
    bool found = false;
    for (size_t i = recorder.Find(DDI_CMD_CLEAR, from); i < recorder.Count();
         i = recorder.Find(DDI_CMD_CLEAR, i + 1)) {
        const DdiCmdClear clear = recorder.As<DdiCmdClear>(i);
        if (clear.flags != (DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH))
            continue;
        found = true;
        EXPECT_EQ(clear.color >> 24, 0xffu);
        EXPECT_NEAR(int(clear.color >> 16 & 0xff), 77, 2);
        EXPECT_NEAR(int(clear.color >> 8 & 0xff), 37, 2);
        EXPECT_NEAR(int(clear.color & 0xff), 26, 2);
    }
    EXPECT_TRUE(found) << "the store's sub-frame clears colour and depth" << DrawDump();
}

TEST(StoreBackdropTable, ChoosesByStateAndItemGroup) {
    struct Case {
        uint32_t state, item, model, r, cue;
    };
    for (const Case& c :
         {Case{8, 14, 0, 77, 0}, Case{9, STORE_NO_ITEM, 1, 95, 0}, Case{9, 3, 0, 4, 0xa916deda},
          Case{10, 28, 1, 95, 0x41bdbc26}, Case{0, 29, 3, 113, 0x6838b489},
          Case{7, 16, 2, 60, 0xf1145736}, Case{10, 60, 4, 37, 0}, Case{4, 100, 0, 0, 0}}) {
        const StoreBackdrop& row = StoreBackdropChoose(c.state, c.item);
        EXPECT_EQ(row.model, c.model) << c.state << " " << c.item;
        EXPECT_EQ(row.r, c.r) << c.state << " " << c.item;
        EXPECT_EQ(row.musicCue, c.cue) << c.state << " " << c.item;
    }
}

TEST(StoreSwitch, KeepsItsFlag) {
    const bool was = StoreIsEnabled();
    StoreSetEnabled(true);
    EXPECT_TRUE(StoreIsEnabled());
    StoreSetEnabled(false);
    EXPECT_FALSE(StoreIsEnabled());
    StoreSetEnabled(was);
}

}  // namespace
