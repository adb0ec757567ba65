// The item client's marketplace store and item file table: the store's
// pages as the server fills and commits them, removals and resets; the file
// table's one request per file, the end-of-downloads notice and the reset.
#include "Vh/Item/ItemCli.h"

#include "Base/Rtl/Time.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Item/ItemDownloadFake.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

namespace {

class ItemStoreTest : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        ItemCliInstall();
        ItemCliMarketReset();
        ItemCliFileTableReset();
        m_download.Take();
        m_ui.TakeIds();
    }
    void TearDown() override {
        ItemCliMarketReset();
        ItemCliFileTableReset();
        ItemCliReset();
        ItemCliUninstall();
        CGameConnFixture::TearDown();
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    std::vector<uint32_t> PageItems(uint32_t page) {
        uint32_t count = 0;
        const ItemMarketEntry* entries = ItemCliMarketGetPage(page, &count, nullptr);
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(entries[i].itemId);
        return out;
    }
    std::vector<RecordedUiMsg> Ui() {
        return m_ui.TakeLike({});
    }

    CItemDownloadFake m_download;
    CBroadcastRecorder m_ui{1};
};

RecordedUiMsg PageMsg(uint32_t page) {
    return {ITEM_UI_MARKET_PAGE, {page}};
}

TEST_F(ItemStoreTest, MarketPagesTakeThePendingEntries) {
    const uint32_t before = TimeGetSeconds();
    Send(343, {5, 50, 500, 60});
    Send(343, {6, 60, 600, 0});
    EXPECT_TRUE(m_ui.TakeIds().empty());  // nothing shows before the commit
    Send(344, {2, 9});
    EXPECT_EQ(m_ui.TakeLike({PageMsg(2)}), std::vector<RecordedUiMsg>{PageMsg(2)});
    uint32_t count = 0, value = 0;
    const ItemMarketEntry* entries = ItemCliMarketGetPage(2, &count, &value);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(entries[0].b, 50u);
    EXPECT_EQ(entries[0].c, 500u);
    EXPECT_GE(entries[0].listedAt, before - 60);
    EXPECT_LE(entries[0].listedAt, TimeGetSeconds() - 60);

    // A commit with nothing pending empties the page and still tells.
    Send(344, {2, 4});
    EXPECT_EQ(m_ui.TakeLike({PageMsg(2)}), std::vector<RecordedUiMsg>{PageMsg(2)});
    EXPECT_EQ(ItemCliMarketGetPage(2, &count, &value), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(ItemCliMarketGetPage(3, &count, nullptr), nullptr);
}

TEST_F(ItemStoreTest, MarketPageOutsideTheSixIsRefused) {
    Send(343, {5, 1, 1, 1});
    CLogCapture log;
    Send(344, {6, 1});  // refused, the connection stays
    Send(344, {255, 1});
    EXPECT_EQ(log.DrainText(), (std::vector<std::u16string>{
                                   u"Item message 344 refused: no such marketplace page (6)",
                                   u"Item message 344 refused: no such marketplace page (255)"}));
    EXPECT_TRUE(m_ui.TakeIds().empty());
    // The pending entry waits for a valid page.
    Send(344, {5, 1});
    EXPECT_EQ(PageItems(5), std::vector<uint32_t>{5});
}

TEST_F(ItemStoreTest, MarketRemovalTakesTheFirstListingPerPage) {
    for (uint32_t item : {7u, 8u, 7u, 9u})
        ItemCliMarketAdd(item, 0, 0, 0);
    ItemCliMarketCommit(0, 0);
    for (uint32_t item : {7u, 10u})
        ItemCliMarketAdd(item, 0, 0, 0);
    ItemCliMarketCommit(4, 0);
    ItemCliMarketAdd(11, 0, 0, 0);
    ItemCliMarketCommit(1, 0);
    m_ui.TakeIds();

    ItemCliMarketRemoveItem(7);
    EXPECT_EQ(PageItems(0), (std::vector<uint32_t>{9, 8, 7}));  // the last entry fills the gap
    EXPECT_EQ(PageItems(4), std::vector<uint32_t>{10});
    EXPECT_EQ(m_ui.TakeIds(), (std::vector<uint32_t>{ITEM_UI_MARKET_PAGE, ITEM_UI_MARKET_PAGE}));
    ItemCliMarketRemoveItem(12);
    EXPECT_TRUE(m_ui.TakeIds().empty());

    // Through the item client: an item replaced by 351 leaves the pages.
    ItemCliServices services{};
    ItemCliFillStoreServices(&services);
    ItemCliSetServices(&services);
    services.marketRemove(nullptr, 10);
    EXPECT_TRUE(PageItems(4).empty());

    // The reset frees and announces every existing page, and the pending entries.
    ItemCliMarketAdd(13, 0, 0, 0);
    m_ui.TakeIds();
    ItemCliReset();
    ItemCliSetServices(nullptr);
    EXPECT_EQ(Ui(), (std::vector<RecordedUiMsg>{PageMsg(0), PageMsg(1), PageMsg(4)}));
    ItemCliMarketCommit(3, 0);
    EXPECT_TRUE(PageItems(3).empty());
}

TEST_F(ItemStoreTest, MarketPendingEntriesAreBounded) {
    for (uint32_t i = 0; i < ITEM_MARKET_PENDING_MAX; ++i)
        ASSERT_TRUE(ItemCliMarketAdd(i, 0, 0, 0));
    CLogCapture log;
    EXPECT_FALSE(ItemCliMarketAdd(1, 0, 0, 0));
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST_F(ItemStoreTest, FilesAreRequestedOnceAndReadyItemsAnnounced) {
    const uint32_t first[] = {100, 101};
    ItemCliFileTableAdd(1, 2, first);  // notify off: requested, nobody waits
    EXPECT_EQ(m_download.Take(), std::vector<std::string>{"request 20 100 101"});

    ItemCliFileTableEnableNotify();
    const uint32_t second[] = {101, 102};
    ItemCliFileTableAdd(2, 2, second);  // one new id: all are asked for again
    Send(315, {3, 103});
    ItemCliFileTableAdd(4, 2, first);  // every id known: nothing at all
    EXPECT_EQ(m_download.Take(),
              (std::vector<std::string>{"request 20 101 102", "addCallback", "request 20 103"}));
    EXPECT_TRUE(m_ui.TakeIds().empty());

    m_download.EndDownloads();
    EXPECT_EQ(Ui(), (std::vector<RecordedUiMsg>{{ITEM_UI_ITEM_FILES_READY, {2}},
                                                {ITEM_UI_ITEM_FILES_READY, {3}}}));
    // The next new file registers again.
    const uint32_t third[] = {104};
    ItemCliFileTableAdd(5, 1, third);
    EXPECT_EQ(m_download.Take(), (std::vector<std::string>{"request 20 104", "addCallback"}));

    // With nothing downloading the layer answers at once: the item is
    // already waiting then, so it is announced.
    m_download.EndDownloads();
    m_ui.TakeIds();
    m_download.Idle(true);
    const uint32_t fourth[] = {105};
    ItemCliFileTableAdd(6, 1, fourth);
    EXPECT_EQ(Ui(), (std::vector<RecordedUiMsg>{{ITEM_UI_ITEM_FILES_READY, {6}}}));
}

TEST_F(ItemStoreTest, FileTableResetForgetsFilesAndNotify) {
    ItemCliFileTableEnableNotify();
    const uint32_t files[] = {200};
    ItemCliFileTableAdd(1, 1, files);
    EXPECT_TRUE(ItemCliFileTableKnows(200));
    m_download.Take();
    ItemCliFileTableReset();
    EXPECT_EQ(m_download.Take(), std::vector<std::string>{"removeCallback"});
    EXPECT_EQ(m_download.Waiting(), 0u);
    EXPECT_FALSE(ItemCliFileTableKnows(200));
    ItemCliFileTableAdd(1, 1, files);  // known no more, and notify is off
    EXPECT_EQ(m_download.Take(), std::vector<std::string>{"request 20 200"});

    ItemCliFileTableAddComposite(7);
    EXPECT_EQ(m_download.Take(), std::vector<std::string>{"request 16 1007 2007"});
}

}  // namespace
