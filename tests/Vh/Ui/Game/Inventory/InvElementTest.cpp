// The material storage page and its slots in the frame harness over the
// item client fed by the scripted game connection: drops and tab moves
// into a material's slot as the game view's move requests (split asked
// only for a stack), refusals, the slots' quantity and look by state, the
// drag highlight, the layout three to a row, and two elements of one
// display position.
#include "Vh/Ui/Game/Inventory/InvElement.h"

#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/InvStorageFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Drives one material page through drags, drops, pointer input and server messages, then compares
// the requests it raises and the state its slots report. SetUp picks two materials the page shows
// and one it hides by searching the element table, so expected slot numbers come from the table
// and are not fixed. The three items exist from the start but lie in no storage slot, so each page
// opens empty until a test has the server place one. Work on frames runs inside InWorld, and the
// helpers carry results out through captured locals.
class InvElementTest : public CInvStorageFixture {
protected:
    static constexpr uint32_t HEAP = 60, LONE = 61, HIDDEN_MATERIAL = 62;

    void SetUp() override {
        CInvStorageFixture::SetUp();
        Storage();
        m_shown = ElementWhere(true);
        m_other = ElementWhere(true, m_shown);
        m_hidden = ElementWhere(false);
        // A fatal failure here keeps the test body from running, so no test goes on with an index
        // past the end of the element table.
        ASSERT_LT(m_other, ITEM_ELEMENTS) << "the table shows two materials";
        ASSERT_LT(m_hidden, ITEM_ELEMENTS) << "the table hides one";
        InWorld([&] {
            Material(HEAP, m_shown, 250);
            Material(LONE, m_other, 1);
            Material(HIDDEN_MATERIAL, m_hidden, 5);
        });
    }
    FrameId OpenPage() {
        FrameId page = 0;
        InWorld([&] {
            page = FrameCreate(m_host, INV_BAG_STYLE_OWN_FRAME, 70, InvElementBagProc,
                               INV_ELEMENT_BAG_SLOT, u"Materials");
        });
        PlaceFrame(page);
        return page;
    }
    // Gives 0 for an element without a slot, which is the case for a hidden one and for the later
    // of two sharing a display position.
    FrameId SlotOf(FrameId page, uint32_t element) {
        FrameId slot = 0;
        InWorld([&] { slot = InvElementBagGetSlot(page, element); });
        return slot;
    }
    InvElementSlotState Look(FrameId slot) {
        InvElementSlotState state{};
        InWorld([&] { EXPECT_TRUE(InvElementSlotGetState(slot, &state)); });
        return state;
    }

    uint32_t m_shown = 0, m_other = 0, m_hidden = 0;
};

TEST_F(InvElementTest, DropsGoToTheirMaterialsSlotSplittingOnlyStacks) {
    const FrameId page = OpenPage();
    // The request text holds the item, the bag slot, the element and the split flag. With m_shown
    // at 3, the split heap would read "0x1ab {60 5 3 1}".
    const std::string shown = std::to_string(m_shown), other = std::to_string(m_other);
    struct Case {
        const char* what;
        uint32_t item, modifiers, effect;
        std::vector<std::string> requests;
    } cases[] = {
        {"a stack of 250 with split", HEAP, FRAME_MOD_SHIFT, 3, {"0x1ab {60 5 " + shown + " 1}"}},
        {"the stack whole", HEAP, 0, 3, {"0x1ab {60 5 " + shown + " 0}"}},
        {"a single item never splits", LONE, FRAME_MOD_SHIFT, 3, {"0x1ab {61 5 " + other + " 0}"}},
        {"an item of no material", SWORD, 0, 0, {}},
        {"a material storage does not keep", HIDDEN_MATERIAL, 0, 0, {}},
    };
    // Hovering must already report the effect, 3 for accepted and 0 for refused, before the drop
    // follows with the same item and modifiers. Each case lists its own requests alone, so a
    // refused drop that still asked for a move would show up here.
    for (const Case& c : cases) {
        EXPECT_EQ(DragOver(page, INV_DRAG_ITEM, &c.item, c.modifiers), c.effect) << c.what;
        DropOn(page, INV_DRAG_ITEM, &c.item, c.modifiers);
        EXPECT_EQ(Requests(), c.requests) << c.what;
    }
    EXPECT_EQ(DragOver(page, INV_DRAG_BAG, &LOOSE_BAG), 0u) << "only items";
    // A drop on the page's tab arrives as a move into the page.
    const InvBagMove moves[] = {{HEAP, 1}, {SWORD, 1}};
    // Both moves are sent before the requests are read. The sword belongs to no material, so the
    // single request expected below must come from the heap.
    for (const InvBagMove& move : moves)
        InWorld([&] {
            FrameSendMsg(page, INV_BAG_MSG_MOVE_IN, reinterpret_cast<uintptr_t>(&move), 0);
        });
    // The split flag of 1 comes from the move itself, as no modifier key is involved on this path.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x1ab {60 5 " + shown + " 1}"}));
    EXPECT_TRUE(SentText().empty()) << "the game view moves the items";
}

TEST_F(InvElementTest, SlotsShowQuantityAndLightUpForTheirDraggedMaterial) {
    const FrameId page = OpenPage();
    const FrameId heapSlot = SlotOf(page, m_shown), loneSlot = SlotOf(page, m_other);
    ASSERT_NE(heapSlot, 0u);
    ASSERT_NE(loneSlot, 0u);
    EXPECT_EQ(SlotOf(page, m_hidden), 0u);
    struct Expect {
        uint32_t item, quantity, color;
        EInvElementLook look;
    };
    auto check = [&](FrameId slot, const Expect& e, const char* what) {
        const InvElementSlotState state = Look(slot);
        EXPECT_EQ(state.itemId, e.item) << what;
        EXPECT_EQ(state.quantity, e.quantity) << what;
        EXPECT_EQ(state.color, e.color) << what;
        EXPECT_EQ(state.look, e.look) << what;
    };
    // Color and look change together: grey and dimmed when empty, 0xffffeab8 and normal when
    // stored, white and bright when lit by a drag.
    check(heapSlot, {0, 0, 0xffa0a0a0, INV_ELEMENT_LOOK_DIMMED}, "none stored: grey and dimmed");
    // The server stores the heap in its material's slot.
    ServerSends(318, {INVENTORY, HEAP, MATERIALS, m_shown});
    check(heapSlot, {HEAP, 250, 0xffffeab8, INV_ELEMENT_LOOK_NORMAL}, "stored");
    // The heap stays in its slot while its count drops from 250 to 12, so the slot must follow the
    // item's quantity as well as its placement.
    ServerSends(313, {HEAP, 12u});
    check(heapSlot, {HEAP, 12, 0xffffeab8, INV_ELEMENT_LOOK_NORMAL}, "the quantity follows");
    // Dragging the other material over the page lights its empty slot.
    DragOver(page, INV_DRAG_ITEM, &LONE);
    // Lighting up alters color and look alone; the item and quantity stay 0 because nothing has
    // been stored.
    check(loneSlot, {0, 0, 0xffffffff, INV_ELEMENT_LOOK_BRIGHT}, "dragged over");
    check(heapSlot, {HEAP, 12, 0xffffeab8, INV_ELEMENT_LOOK_NORMAL}, "another material");
    DragOver(page, INV_DRAG_ITEM, &HEAP);
    EXPECT_FALSE(Look(loneSlot).highlight) << "one highlight at a time";
    EXPECT_TRUE(Look(heapSlot).highlight);
    DragOver(page, INV_DRAG_ITEM, &SWORD);
    EXPECT_FALSE(Look(heapSlot).highlight) << "no material, no highlight";
    // The slot is lit again first, so that leaving the page has a highlight to clear.
    DragOver(page, INV_DRAG_ITEM, &LONE);
    DragTarget(page, false);
    check(loneSlot, {0, 0, 0xffa0a0a0, INV_ELEMENT_LOOK_DIMMED}, "the drag left the page");
    // Taken out again.
    ServerSends(333, {INVENTORY, HEAP});
    check(heapSlot, {0, 0, 0xffa0a0a0, INV_ELEMENT_LOOK_DIMMED}, "taken out");
    // A slot's drag ending tells the window.
    TakeHost();
    // The message goes straight to the slot without a real drag. Earlier host messages were taken
    // just before, leaving "7" as the sole one expected.
    InWorld([&] { FrameSendTop(FrameGet(heapSlot), FRAME_MSG_DRAG_END, 0, 0); });
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"7"}));
}

TEST_F(InvElementTest, OnlyAStoredMaterialDragsOutOfItsSlot) {
    const FrameId page = OpenPage();
    const FrameId slot = SlotOf(page, m_shown);
    WorldTick(16);
    float low[2] = {0, 0};
    // Maps the slot's low corner into the host's space, where the pointer positions are given. The
    // press then lands 10 across and 8 up, inside the 60 by 16 slot.
    InWorld([&] { FrameMapPoint(slot, low, m_host); });
    const float x = low[0] + 10, y = low[1] + 8;
    auto dragging = [&] {
        bool on = false;
        InWorld([&] { on = FrameIsDragging(); });
        return on;
    };
    // An empty slot has nothing to drag.
    Pointer(FRAME_MSG_MOUSE_DOWN, x, y);
    // Five units is past the drag threshold of 3, so it is the empty slot and not too short a move
    // that prevents the drag.
    Pointer(FRAME_MSG_MOUSE_MOVE, x + 5, y);
    EXPECT_FALSE(dragging());
    Pointer(FRAME_MSG_MOUSE_UP, x + 5, y);
    ServerSends(318, {INVENTORY, HEAP, MATERIALS, m_shown});
    // Drops whatever the host has heard so far, so the final check sees just the message from the
    // drag below.
    TakeHost();
    // Under 3 units it stays a press; at 3 the stored heap is dragged as an item.
    Pointer(FRAME_MSG_MOUSE_DOWN, x, y);
    // Two units on both axes is a distance of about 2.83, still under 3. Adding the axes would
    // give 4 and start the drag too early.
    Pointer(FRAME_MSG_MOUSE_MOVE, x + 2, y + 2);
    EXPECT_FALSE(dragging());
    Pointer(FRAME_MSG_MOUSE_MOVE, x + 3, y);
    EXPECT_TRUE(dragging());
    EXPECT_EQ(Look(slot).flags, INV_ELEMENT_SLOT_FLAG_DRAGGED);
    Pointer(FRAME_MSG_MOUSE_MOVE, 900, 700);
    Pointer(FRAME_MSG_MOUSE_UP, 900, 700);
    EXPECT_FALSE(dragging());
    EXPECT_EQ(Look(slot).flags, 0u);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"7"})) << "the window hears the drag ended";
}

TEST_F(InvElementTest, SlotsFillThreeToARowFromTheTopAndClashesAreLoggedOnce) {
    // Capturing has to begin before the page opens, because the clash is logged while the page is
    // being built.
    CLogCapture log;
    const FrameId page = OpenPage();
    // The shown elements in element order; two of one display position
    // show the first only.
    std::vector<uint32_t> placed;
    std::set<uint32_t> positions;
    uint32_t clashes = 0;
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e) {
        // Rows with bit 0x2 in kind are not shown. They are skipped before their position is
        // recorded, so they cannot cause a clash.
        const ConstElement* row = ConstItemGetElement(e);
        if (row->kind & 0x2)
            continue;
        if (!positions.insert(row->value).second) {
            ++clashes;
            EXPECT_EQ(SlotOf(page, e), 0u) << e;
            continue;
        }
        placed.push_back(e);
    }
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"share a display position") != std::u16string::npos;
    // Several clashes still give a single line, and a table without clashes gives none.
    EXPECT_EQ(lines, clashes ? 1u : 0u);
    float client[4] = {};
    InWorld([&] {
        float frame[4] = {}, clip[4] = {};
        FrameGetRects(page, frame, client, clip);
    });
    EXPECT_FLOAT_EQ(client[2] - client[0], 208);
    const float height = client[3] - client[1];
    // Integer division rounds the row count up: 4 slots give (4 + 2) / 3 = 2 rows and a height of
    // 44.
    EXPECT_FLOAT_EQ(height, 20.0f * float((placed.size() + 2) / 3) + 4);
    for (size_t k = 0; k < placed.size(); ++k) {
        const FrameId slot = SlotOf(page, placed[k]);
        float offset[2] = {}, size[2] = {};
        InWorld([&] { FrameGetPlacement(slot, offset, size, nullptr, nullptr); });
        const float columns[3] = {4, 74, 144};
        EXPECT_FLOAT_EQ(offset[0], columns[k % 3]) << k;
        // Rows step down by 20, the 16 of a slot plus a gap of 4. With 4 slots and a height of 44,
        // slot 3 starts the second row at 44 - 20 - 20 = 4, which leaves a margin of 4 below it.
        EXPECT_FLOAT_EQ(offset[1], height - 20 - 20 * float(k / 3)) << k;
        EXPECT_FLOAT_EQ(size[0], 60) << k;
        EXPECT_FLOAT_EQ(size[1], 16) << k;
    }
}

}  // namespace
