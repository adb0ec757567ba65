// The gold entry in the frame harness on the item client's player
// inventory: typed and stepped amounts against the minimum and maximum as
// a table (refused entries, steps below 0, the sum past 32 bits), the
// maximum of each follow style, and a maximum that falls under the value.
#include "Vh/Ui/Game/GmGoldEdit.h"
#include "Vh/Ui/Game/GmGoldSplit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the gold entry as a child of a test parent frame and checks what comes back: the value,
// the digits in the platinum and gold edits, and the notifications the parent hears. One platinum
// is 1000 gold, so 12345 shows as 12 and 345. The notifications land in one list shared by the
// tests here, so it is emptied before each part that checks it. Inventory amounts reach the
// controls through SetGold, which stores them and then broadcasts the change. Frame calls are made
// inside Run.
constexpr uint32_t kGoldEditInventory = 600;

using GoldEditNotes = std::vector<std::pair<uint32_t, uintptr_t>>;
GoldEditNotes s_geNotes;
uint32_t GoldEditTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Notifications below FRAME_NOTIFY_EX are swallowed without a record, so the expected
        // lists hold only the control's own. The data is kept as a plain number and never followed
        // as a pointer.
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_geNotes.emplace_back(notify->notifyId, notify->notifyData);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Calls the two rule functions directly, with no frames or inventory, so a failure here lies in
// the arithmetic and not in the messages.
TEST(GmGoldEditRules, MaximumByStyle) {
    struct Case {
        uint32_t styles, carried, storage, want;
    };
    // The rows imply room for 1000000 in storage and 100000 carried. Storing with 999500 there
    // leaves 500 although 2000 are carried; taking out with 99000 carried leaves 1000 although
    // 5000 are stored. A holder already past its limit, such as 4000000000 in storage, must give 0
    // and not a wrapped difference. Without a style the maximum is 0.
    const Case cases[] = {
        {GOLD_EDIT_STYLE_TO_STORAGE, 2000, 999500, 500},
        {GOLD_EDIT_STYLE_TO_STORAGE, 2000, 1000, 2000},
        {GOLD_EDIT_STYLE_TO_STORAGE, 2000, 1000000, 0},
        {GOLD_EDIT_STYLE_TO_STORAGE, 2000, 4000000000u, 0},
        {GOLD_EDIT_STYLE_FROM_STORAGE, 99000, 5000, 1000},
        {GOLD_EDIT_STYLE_FROM_STORAGE, 100, 5000, 5000},
        {GOLD_EDIT_STYLE_FROM_STORAGE, 150000, 5000, 0},
        {GOLD_EDIT_STYLE_CARRIED, 4321, 99, 4321},
        {0, 4321, 99, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmGoldEditStyleMax(c.styles, c.carried, c.storage), c.want)
            << std::hex << c.styles << std::dec << " " << c.carried << " " << c.storage;
    // Parsing stops at the first character that is not a digit and keeps what came before it.
    EXPECT_EQ(GmGoldEditParse(u"12x4"), 12u);
    EXPECT_EQ(GmGoldEditParse(u""), 0u);
    // A run of digits too long for 64 bits stops at a ceiling instead of wrapping to a small
    // amount that could pass the maximum.
    EXPECT_EQ(GmGoldEditParse(u"99999999999999999999999999"), 1000000000000000000ull);
}

class GmGoldEditTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_geNotes.clear();
        TestFont();
        Run([&] {
            m_inventory = ItemClient::InventoryCreate(kGoldEditInventory, 0);
            m_parent = FrameCreate(FrameRootId(), 0, 5, GoldEditTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    void TearDown() override {
        // The frames go before the item client is reset, so no gold control is left listening to
        // an inventory that is gone.
        Run([&] {
            FrameDestroy(m_parent);
            ItemCliReset();
        });
        CFrameHarness::TearDown();
    }
    FrameId Edit(uint32_t styles) {
        FrameId id = 0;
        Run([&] {
            // Each entry gets a fresh child code, because entries from earlier table rows still
            // live under the same parent.
            id = FrameCreate(m_parent, styles, m_nextCode++, GmGoldEditProc, 0, u"GoldEdit");
            const float offset[2] = {100, 100}, size[2] = {200, 30};
            FrameSetRect(id, offset, size);
        });
        // Drops whatever creation and placing raised, so a test sees only what its own actions
        // cause.
        s_geNotes.clear();
        return id;
    }
    uint32_t Get(FrameId edit, uint32_t msg) {
        uint32_t out = 0;
        // The answer comes back through the pointer in the second parameter; if the control does
        // not write it, the result is 0.
        Run([&] { FrameSendMsg(edit, msg, 0, reinterpret_cast<uintptr_t>(&out)); });
        return out;
    }
    std::string Shown(FrameId edit, uint32_t child) {
        std::string out;
        Run([&] {
            char16_t text[16] = {};
            CtlEditGetText(FrameGetChild(edit, child), text, 16);
            for (const char16_t* p = text; *p; ++p)
                out += char(*p);
        });
        return out;
    }
    void SetGold(uint32_t carried, uint32_t storage) {
        // Both fields are stored before either broadcast, so a listener that reads the inventory
        // on the first message already finds the new pair.
        Run([&] {
            m_inventory->gold = carried;
            m_inventory->storageGold = storage;
            FrameBroadcastWords(ITEM_UI_GOLD, {kGoldEditInventory, carried});
            FrameBroadcastWords(ITEM_UI_GOLD_STORAGE, {kGoldEditInventory, storage});
        });
    }

    ItemClient::CInventory* m_inventory = nullptr;
    FrameId m_parent = 0;
    uint32_t m_nextCode = 1;
};

// What the player does: a text typed into an edit (the edit's change
// notification as it raises it) or an arrow of a spin button.
TEST_F(GmGoldEditTest, TypedAndSteppedAmounts) {
    enum Action { TYPE_PLATINUM, TYPE_GOLD, PLAT_DOWN, PLAT_UP, GOLD_DOWN, GOLD_UP };
    struct Case {
        const char* name;
        uint32_t max, min, value;
        Action action;
        const char16_t* typed;
        uint32_t want;
        const char* platinum;  // null: more digits than the edit holds
        const char* gold;
    };
    // Typing replaces one part and keeps the other: 7 typed as gold into 2345 gives 2007. A typed
    // sum outside the range is refused and the old digits return, while a step is pulled to the
    // limit: 4500 plus 1000 stops at 5000, and 2345 less 1000 stops at 1800. A step below 0
    // changes nothing, so 345 stays 345. In 32 bits, UINT32_MAX - 10 plus 1000 would wrap to 989,
    // which is under the maximum and would look valid.
    const Case cases[] = {
        {"platinum typed", 20000, 0, 345, TYPE_PLATINUM, u"12", 12345, "12", "345"},
        {"platinum over the maximum", 10000, 0, 345, TYPE_PLATINUM, u"12", 345, "0", "345"},
        {"gold typed", 5000, 0, 2345, TYPE_GOLD, u"7", 2007, "2", "7"},
        {"gold under the minimum", 5000, 2100, 2345, TYPE_GOLD, u"7", 2345, "2", "345"},
        {"the most platinum the edit takes, over the maximum", 5000000, 0, 1, TYPE_PLATINUM,
         u"99999999", 1, "0", "1"},
        {"platinum down past 0", 5000, 0, 345, PLAT_DOWN, nullptr, 345, "0", "345"},
        {"gold down from 0", 5000, 0, 0, GOLD_DOWN, nullptr, 0, "0", "0"},
        {"platinum down", 5000, 0, 2345, PLAT_DOWN, nullptr, 1345, "1", "345"},
        {"gold up", 5000, 0, 999, GOLD_UP, nullptr, 1000, "1", "0"},
        {"platinum up to the maximum", 5000, 0, 4500, PLAT_UP, nullptr, 5000, "5", "0"},
        {"the sum past 32 bits gives the maximum", UINT32_MAX, 0, UINT32_MAX - 10, PLAT_UP, nullptr,
         UINT32_MAX, nullptr, "295"},
        {"down to the minimum", 5000, 1800, 2345, PLAT_DOWN, nullptr, 1800, "1", "800"},
    };
    for (const Case& c : cases) {
        const FrameId edit = Edit(0);
        // Both limits are set before the value, so the starting value meets the range of its own
        // row and not the maximum of 0 that an entry without a style has.
        Run([&] {
            FrameSendMsg(edit, GOLD_EDIT_MSG_SET_MAX, c.max, 0);
            FrameSendMsg(edit, GOLD_EDIT_MSG_SET_MIN, c.min, 0);
            FrameSendMsg(edit, GOLD_EDIT_MSG_SET_VALUE, c.value, 0);
        });
        EXPECT_TRUE(s_geNotes.empty()) << c.name << ": the control messages are silent";
        Run([&] {
            switch (c.action) {
                case TYPE_PLATINUM:
                case TYPE_GOLD: {
                    const FrameId box = FrameGetChild(edit, c.action == TYPE_PLATINUM
                                                                ? GOLD_EDIT_CHILD_EDIT_PLATINUM
                                                                : GOLD_EDIT_CHILD_EDIT_GOLD);
                    CtlEditSetText(box, c.typed);
                    // The entry reacts to this notification from its child edit, so the text has
                    // to be in place before it is sent.
                    FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
                    break;
                }
                default: {
                    const bool plat = c.action == PLAT_DOWN || c.action == PLAT_UP;
                    const bool up = c.action == PLAT_UP || c.action == GOLD_UP;
                    // A spin button is a scroll control to the entry: line back raises the amount
                    // and line forward lowers it.
                    FrameNotifyParent(
                        FrameGetChild(
                            edit, plat ? GOLD_EDIT_CHILD_SPIN_PLATINUM : GOLD_EDIT_CHILD_SPIN_GOLD),
                        up ? CTL_SCROLL_NOTIFY_LINE_BACK : CTL_SCROLL_NOTIFY_LINE_FORWARD, 0, 0);
                    break;
                }
            }
        });
        EXPECT_EQ(Get(edit, GOLD_EDIT_MSG_GET_VALUE), c.want) << c.name;
        if (c.platinum) {
            EXPECT_EQ(Shown(edit, GOLD_EDIT_CHILD_EDIT_PLATINUM), c.platinum) << c.name;
        }
        EXPECT_EQ(Shown(edit, GOLD_EDIT_CHILD_EDIT_GOLD), c.gold) << c.name;
        // Refused input must stay silent, and an accepted change is told once, with the final
        // value.
        const GoldEditNotes want =
            c.want == c.value ? GoldEditNotes{} : GoldEditNotes{{GOLD_EDIT_NOTIFY_VALUE, c.want}};
        EXPECT_EQ(s_geNotes, want) << c.name;
    }
}

TEST_F(GmGoldEditTest, MaximumFollowsTheGoldAndPullsTheValueDown) {
    SetGold(2000, 999500);
    const FrameId toStorage = Edit(GOLD_EDIT_STYLE_TO_STORAGE);
    EXPECT_EQ(Get(toStorage, GOLD_EDIT_MSG_GET_MAX), 500u);
    SetGold(2000, 1000);
    EXPECT_EQ(Get(toStorage, GOLD_EDIT_MSG_GET_MAX), 2000u);
    // Removed because it would answer the later gold changes too and mix its notifications into
    // the list compared below.
    Run([&] { FrameDestroy(toStorage); });
    SetGold(3000, 10000);
    const FrameId carried = Edit(GOLD_EDIT_STYLE_CARRIED);
    Run([&] { FrameSendMsg(carried, GOLD_EDIT_MSG_SET_TO_MAX, 0, 0); });
    EXPECT_EQ(Get(carried, GOLD_EDIT_MSG_GET_VALUE), 3000u);
    Run([&] { FrameSendMsg(carried, GOLD_EDIT_MSG_SET_MIN, 2500, 0); });
    // The maximum drops to 1200 under the minimum of 2500. The value goes from 3000 to 1200 and
    // back up to 2500, and the parent hears only the end result.
    SetGold(1200, 10000);
    EXPECT_EQ(Get(carried, GOLD_EDIT_MSG_GET_VALUE), 2500u)
        << "clamped to the maximum, then raised to the minimum";
    // The order counts as well: the value is told before the new maximum, and the warning about
    // the minimum comes last.
    const GoldEditNotes want{{GOLD_EDIT_NOTIFY_VALUE, 2500},
                             {GOLD_EDIT_NOTIFY_MAX, 1200},
                             {GOLD_EDIT_NOTIFY_MAX_BELOW_MIN, 0}};
    EXPECT_EQ(s_geNotes, want);

    // Unlistened, the maximum stays.
    s_geNotes.clear();
    // The minimum has to go back to 0 first, or it would hold the value at 2500 and hide the pull
    // down to 900 below.
    Run([&] {
        FrameSendMsg(carried, GOLD_EDIT_MSG_SET_MIN, 0, 0);
        FrameSendMsg(carried, GOLD_EDIT_MSG_LISTEN, 0, 0);
    });
    SetGold(100, 10000);
    EXPECT_EQ(Get(carried, GOLD_EDIT_MSG_GET_MAX), 1200u);
    Run([&] { FrameSendMsg(carried, GOLD_EDIT_MSG_LISTEN, 1, 0); });
    // The value ends at 900 and not 100, so the amount missed while not listening was not applied
    // when listening resumed.
    SetGold(900, 10000);
    EXPECT_EQ(Get(carried, GOLD_EDIT_MSG_GET_VALUE), 900u);
    EXPECT_EQ(s_geNotes,
              (GoldEditNotes{{GOLD_EDIT_NOTIFY_VALUE, 900}, {GOLD_EDIT_NOTIFY_MAX, 900}}))
        << "7 then 8";
    EXPECT_EQ(Shown(carried, GOLD_EDIT_CHILD_EDIT_GOLD), "900");
}

// The gold split dialog over the entry: OK waits for an amount, the
// maximum button takes all the carried gold, OK answers it and closes.
TEST_F(GmGoldEditTest, TheGoldSplitDialogAnswersTheAmount) {
    SetGold(5000, 0);
    FrameId dialog = 0;
    Run([&] {
        // This local lives only until the end of the run, so the dialog can read it through the
        // pointer only while it is being created.
        const GmGoldSplitCreate create{809, 808};
        dialog = FrameCreate(m_parent, 0, 117, GmGoldSplitProc,
                             reinterpret_cast<uintptr_t>(&create), nullptr);
    });
    s_geNotes.clear();
    // Sends the click notification straight from the button to the dialog, with no mouse or layout
    // involved.
    auto click = [&](uint32_t child) {
        Run([&] { FrameNotifyParent(FrameGetChild(dialog, child), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    };
    Run([&] {
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, GOLD_SPLIT_CHILD_OK)));
        EXPECT_EQ(FrameGetKeyFocus(), FrameGetChild(dialog, GOLD_SPLIT_CHILD_EDIT));
    });
    click(GOLD_SPLIT_CHILD_MAX);
    Run([&] { EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, GOLD_SPLIT_CHILD_OK))); });
    click(GOLD_SPLIT_CHILD_OK);
    // One entry in the list also shows that the value change inside the dialog was not passed on
    // to the dialog's parent.
    EXPECT_EQ(s_geNotes, (GoldEditNotes{{GOLD_SPLIT_NOTIFY_DONE, 5000}}));
    Run([&] { EXPECT_FALSE(FrameGetChild(m_parent, 117)); });
}

}  // namespace
