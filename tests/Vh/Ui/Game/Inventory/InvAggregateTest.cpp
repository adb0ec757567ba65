// The aggregate bags window in the frame harness over the item client fed
// by the scripted game connection: the bags of slots 0..3 stacked with gaps
// and titles or flowing row by row with the compact flag, rebuilt when the
// flag or the bags change.
#include "Vh/Ui/Game/Inventory/InvAggregate.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Bag slot 1: 7 slots; bag slot 2: 12 slots (so bag 2 starts at column 2
// of a five-column flow after 27 slots); bag slot 3 empty.
constexpr uint32_t kInvAggSatchelId = 15, kInvAggSatchelItem = 55, kInvAggSatchelSlots = 7;
constexpr uint32_t kInvAggChestId = 16, kInvAggChestItem = 56, kInvAggChestSlots = 12;
constexpr uint32_t kInvAggEmptyId = 17, kInvAggEmptyItem = 57;

// A rect {left, bottom, right, top} in root coordinates.
struct InvAggRect {
    float r[4];
};

class InvAggregateTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] {
            Item(kInvAggSatchelItem, ITEM_TYPE_BAG, 0, 0);
            Item(kInvAggChestItem, ITEM_TYPE_BAG, 0, 0);
            Item(kInvAggEmptyItem, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 1, kInvAggSatchelId, kInvAggSatchelSlots, kInvAggSatchelItem);
            Bag(ITEM_BAG_TYPE_BASIC, 2, kInvAggChestId, kInvAggChestSlots, kInvAggChestItem);
            PrefSetFlag(PREF_FLAG_COMPACT_BAGS, 0);
        });
    }
    FrameId Open() {
        FrameId window = 0;
        InWorld([&] {
            window = FrameCreate(m_host, 0, 80, InvAggregateProc, 0, u"InvAggregate");
            const float offset[2] = {100, 20}, size[2] = {240, 700};
            FrameSetRect(window, offset, size);
        });
        Lay();
        return window;
    }
    void Lay() {
        InWorld([] {
            FrameLayoutPass();
            FrameLayoutPass();
        });
    }
    // The bag views in list order: their bag slot (item code) and frame.
    struct View {
        uint32_t bagSlot;
        FrameId frame;
    };
    std::vector<View> Views(FrameId window) {
        std::vector<View> views;
        InWorld([&] {
            const FrameId list = InvAggregateGetList(window);
            ASSERT_NE(list, 0u);
            FrameId at = 0;
            uint32_t code = 0;
            for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &at, &code);
                 found; found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &at, &code))
                views.push_back({code, at});
        });
        return views;
    }
    std::vector<uint32_t> BagSlots(FrameId window) {
        std::vector<uint32_t> out;
        for (const View& view : Views(window))
            out.push_back(view.bagSlot);
        return out;
    }
    InvAggRect RectOf(FrameId frame) {
        InvAggRect rect{};
        InWorld([&] { FrameGetRects(frame, rect.r, nullptr, nullptr); });
        return rect;
    }
    // Every slot of the shown bags in bag order, then slot order.
    std::vector<InvAggRect> Slots(FrameId window) {
        std::vector<InvAggRect> out;
        for (const View& view : Views(window)) {
            uint32_t count = 0;
            InWorld([&] { count = ItemCliGetBagSize(int(view.bagSlot)); });
            for (uint32_t slot = 0; slot < count; ++slot) {
                FrameId frame = 0;
                InWorld(
                    [&] { frame = FrameGetChild(view.frame, slot + INV_BAG_CHILD_FIRST_SLOT); });
                out.push_back(RectOf(frame));
            }
        }
        return out;
    }
    uint32_t Styles(FrameId frame) {
        uint32_t styles = 0;
        InWorld([&] { styles = FrameTestStyles(frame, ~0u); });
        return styles;
    }
};

TEST_F(InvAggregateTest, CompactBagsFlowWithoutGapsAndTheFlagRebuildsAtOnce) {
    const FrameId window = Open();
    // Titled: each bag starts a row of its own, a gap of 4 below every bag.
    std::vector<View> views = Views(window);
    ASSERT_EQ(BagSlots(window), (std::vector<uint32_t>{0, 1, 2})) << "bag slot 3 holds no bag";
    for (size_t b = 0; b < views.size(); ++b) {
        EXPECT_EQ(Styles(views[b].frame) & INV_AGGREGATE_STYLES_COMPACT,
                  INV_AGGREGATE_STYLES_TITLED);
        if (b + 1 < views.size()) {
            EXPECT_FLOAT_EQ(RectOf(views[b].frame).r[1] - RectOf(views[b + 1].frame).r[3],
                            INV_AGGREGATE_GAP);
        }
    }
    std::vector<InvAggRect> slots = Slots(window);
    ASSERT_EQ(slots.size(), size_t(BACKPACK_SLOTS + kInvAggSatchelSlots + kInvAggChestSlots));
    const float left = slots[0].r[0];
    for (const uint32_t first : {BACKPACK_SLOTS, BACKPACK_SLOTS + kInvAggSatchelSlots})
        EXPECT_FLOAT_EQ(slots[first].r[0], left) << "a titled bag starts at column 0";

    // The flag: the views are made again before any layout, flowing.
    InWorld([] { PrefSetFlag(PREF_FLAG_COMPACT_BAGS, 1); });
    const std::vector<View> compact = Views(window);
    ASSERT_EQ(compact.size(), views.size());
    for (size_t b = 0; b < compact.size(); ++b) {
        EXPECT_NE(compact[b].frame, views[b].frame) << "rebuilt";
        EXPECT_EQ(Styles(compact[b].frame) & INV_AGGREGATE_STYLES_COMPACT,
                  INV_AGGREGATE_STYLES_COMPACT);
    }
    Lay();
    // Every slot k of the three bags sits at column k mod n, row k div n of
    // one grid: no gap, no short row between bags.
    slots = Slots(window);
    const float top = slots[0].r[3];
    uint32_t columns = 0;
    while (columns < slots.size() && slots[columns].r[3] == top)
        ++columns;
    ASSERT_GE(columns, 5u);
    ASSERT_NE((BACKPACK_SLOTS + kInvAggSatchelSlots) % columns, 0u)
        << "the case needs a joined row";
    for (uint32_t k = 0; k < slots.size(); ++k) {
        EXPECT_FLOAT_EQ(slots[k].r[0], left + INV_BAG_PITCH[0] * float(k % columns)) << k;
        EXPECT_FLOAT_EQ(slots[k].r[3], top - INV_BAG_PITCH[1] * float(k / columns)) << k;
    }

    // And back: titled again, bag 2 starting a row of its own.
    InWorld([] { PrefSetFlag(PREF_FLAG_COMPACT_BAGS, 0); });
    Lay();
    views = Views(window);
    EXPECT_EQ(Styles(views[2].frame) & INV_AGGREGATE_STYLES_COMPACT, INV_AGGREGATE_STYLES_TITLED);
    EXPECT_FLOAT_EQ(Slots(window)[BACKPACK_SLOTS + kInvAggSatchelSlots].r[0], left);
    // Another flag is not the window's business.
    const FrameId before = Views(window)[0].frame;
    InWorld([] { PrefSetFlag(PREF_FLAG_EQUIP_SET_1 + 2, 1); });
    EXPECT_EQ(Views(window)[0].frame, before);
}

TEST_F(InvAggregateTest, TheBagsChangesRebuildTheList) {
    // Compact: no titles, so an empty bag's view is its own 1 unit.
    InWorld([] { PrefSetFlag(PREF_FLAG_COMPACT_BAGS, 1); });
    const FrameId window = Open();
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<uint32_t> bagSlots;
        uint32_t firstBagSlots;  // slots of the view of bag slot 0
    };
    const Step steps[] = {
        {"an empty bag in slot 3",
         [&] {
             InWorld([&] { Bag(ITEM_BAG_TYPE_BASIC, 3, kInvAggEmptyId, 0, kInvAggEmptyItem); });
         },
         {0, 1, 2, 3},
         BACKPACK_SLOTS},
        {"the bag of slot 3 detached",
         [&] {
             ServerSends(334, {INVENTORY, kInvAggEmptyId});
         },
         {0, 1, 2},
         BACKPACK_SLOTS},
        {"the item client's 0x100000e8",
         [&] { InWorld([] { FrameBroadcastWords(INV_AGGREGATE_UI_REBUILD, {}); }); },
         {0, 1, 2},
         BACKPACK_SLOTS},
        {"a bag view resized",
         [&] {
             ServerSends(329, {INVENTORY, kInvAggSatchelId, 9u});
         },
         {0, 1, 2},
         BACKPACK_SLOTS},
        {"bag slots 0 and 4 swapped",
         [&] {
             ServerSends(332, {INVENTORY, 0u, 4u});
         },
         {0, 1, 2},
         POUCH_SLOTS},
    };
    for (const Step& step : steps) {
        const std::vector<View> before = Views(window);
        step.change();
        Lay();
        const std::vector<View> after = Views(window);
        EXPECT_EQ(BagSlots(window), step.bagSlots) << step.what;
        ASSERT_FALSE(after.empty()) << step.what;
        EXPECT_NE(after[0].frame, before[0].frame) << step.what << ": rebuilt";
        uint32_t shown = 0;
        InWorld([&] {
            while (FrameGetChild(after[0].frame, shown + INV_BAG_CHILD_FIRST_SLOT))
                ++shown;
        });
        EXPECT_EQ(shown, step.firstBagSlots) << step.what;
        if (step.bagSlots.size() == 4) {
            const InvAggRect empty = RectOf(after[3].frame);
            EXPECT_FLOAT_EQ(empty.r[3] - empty.r[1], 1) << "an empty bag measures 1 unit high";
        }
    }
    const FrameId satchelView = Views(window)[1].frame;
    uint32_t satchel = 0;
    InWorld([&] {
        while (FrameGetChild(satchelView, satchel + INV_BAG_CHILD_FIRST_SLOT))
            ++satchel;
    });
    EXPECT_EQ(satchel, 9u) << "the resized bag's view has its new slots";
}

}  // namespace
