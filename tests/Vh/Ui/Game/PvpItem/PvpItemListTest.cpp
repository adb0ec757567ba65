// The PvP item list on the frame harness with the item and account
// clients installed: once the texts of the entries a filter added are
// decoded, the list waits 0.25 s (frame timers on the test's ticks) and
// then scrolls its selected entry into sight.
#include "Vh/Ui/Game/PvpItem/PvpItemList.h"

#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A framework message (below the control messages) to the frame's top class.
uint32_t PilSend(FrameId frameId, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    return FrameSendTop(FrameGet(frameId), msgId, p1, p2);
}

class PvpItemListTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        Run([this] {
            GameMsgRegisterOnce();
            m_conn = std::make_unique<CGameConn>();
            m_conn->Open(GameMsgPeerTables());
            ItemCliInstall();
            ItemCliReset();
            AccountCliInstall();
            AccountCliReset();
        });
    }
    void TearDown() override {
        Run([this] {
            if (m_list && FrameIsValid(m_list))
                FrameDestroy(m_list);
            AccountCliReset();
            AccountCliUninstall();
            ItemCliReset();
            ItemCliUninstall();
            m_conn->Close();
            m_conn.reset();
        });
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    int32_t ScrollPos() {
        CtlViewScrollState state{};
        Run([&] {
            CtlViewGetVertScroll(FrameGetChild(m_list, PVP_ITEM_LIST_CHILD_ENTRIES), &state);
        });
        return state.pos;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGameConn> m_conn;
    FrameId m_list = 0;
};

TEST_F(PvpItemListTest, TheSelectionIsScrolledToAQuarterSecondAfterTheTextsAreDecoded) {
    constexpr uint32_t kProfession = 1;
    std::vector<uint32_t> codes(ITEM_PVP_ITEM_COUNT + 1);
    Run([&] {
        const PvpItemListCreate create{0, PVP_ITEM_KIND_ALL, 0};
        m_list =
            FrameCreate(0, 0, 1, PvpItemListProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        ASSERT_NE(m_list, 0u);
        const float at[2] = {0, 0}, size[2] = {300, 120};
        FrameSetRect(m_list, at, size);
        const PvpItemListFilter filter{0, 0, PVP_ITEM_TYPE_NONE, kProfession, 0};
        FrameSendMsg(m_list, PVP_ITEM_LIST_MSG_SET_FILTER, reinterpret_cast<uintptr_t>(&filter), 0);
        codes.resize(PvpItemListGetCodes(m_list, codes.data(), uint32_t(codes.size()), true));
    });
    ASSERT_GE(codes.size(), 4u) << "more entries than the view shows";
    Run([&] { FrameSendMsg(m_list, PVP_ITEM_LIST_MSG_SELECT, codes.back(), 0); });
    Tick(0);
    // Every entry's name and description decoded, as the decoder reports
    // them (a second report of one already decoded changes nothing).
    Run([&] {
        for (const uint32_t code : codes) {
            const FrameId entry = PvpItemListGetEntry(m_list, code);
            for (const uint32_t child :
                 {PVP_ITEM_ENTRY_CHILD_NAME, PVP_ITEM_ENTRY_CHILD_DESCRIPTION}) {
                const FrameMsgTextDecoded decoded{0, u"Text"};
                PilSend(FrameGetChild(entry, child), FRAME_MSG_TEXT_DECODED,
                        reinterpret_cast<uintptr_t>(&decoded), 0);
            }
        }
    });
    EXPECT_EQ(ScrollPos(), 0);
    Tick(200);
    EXPECT_EQ(ScrollPos(), 0) << "not before a quarter second";
    Tick(100);
    EXPECT_GT(ScrollPos(), 0) << "the last entry scrolled into sight";
}

}  // namespace
