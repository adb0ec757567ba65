// The item slot in the frame harness over the item client fed by the
// scripted game connection: the picture flags of its states, the drag
// answers and drops by kind, press, click, drag and double click through
// the pointer, the hover timer of the bag button, the upgrade modes and
// sounds, and a second targeting drag as our own fault.
#include "Vh/Ui/Game/Inventory/InvSlot.h"

#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests put slots under the host frame and drive them at three levels: by calling the plain
// functions that compute flags, modes and sounds, by sending drag messages straight to a slot, and
// by moving the pointer so that the framework starts the drags. Query and Drop build the same drag
// record, and the slot answers through the address of effect inside it. Results are read from the
// slot's state, from TakeHost() for notifications to the parent, and from Requests(), SentText()
// and Plays() for broadcasts, server messages and sounds. These are emptied by reading, so each
// step has to take its own.
class InvSlotTest : public CInvFixture {
protected:
    // The drag answer of the slot, then the drop's notifications, requests
    // and game messages.
    uint32_t Query(FrameId slot, uint32_t kind, const uint32_t* data, uint32_t modifiers = 0) {
        // Zero is the answer of a refusal, so a slot that writes nothing counts as refusing.
        uint32_t effect = 0;
        InWorld([&] {
            const FrameMsgDrag drag{0,         0, kind, data, reinterpret_cast<uintptr_t>(&effect),
                                    modifiers, 0};
            FrameSendTop(FrameGet(slot), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag),
                         0);
        });
        return effect;
    }
    void Drop(FrameId slot, uint32_t kind, const uint32_t* data, uint32_t modifiers = 0) {
        // The drop is sent without a drag-over before it, so the slot has to judge the item again
        // from this record. The effect is not handed back; callers look at what the drop raised.
        InWorld([&] {
            uint32_t effect = 0;
            const FrameMsgDrag drag{0,         0, kind, data, reinterpret_cast<uintptr_t>(&effect),
                                    modifiers, 0};
            FrameSendTop(FrameGet(slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        });
    }
};

TEST_F(InvSlotTest, PictureFlagsFollowTheSlotsState) {
    struct Case {
        uint32_t flags, background, item;
        bool hover, offered;
        uint32_t expected;
    } cases[] = {
        {0, INV_SLOT_SILHOUETTE_NONE, 0, false, false, 0},
        {0, 4, 0, false, false, 1},       // an empty slot shows its silhouette
        {0, 4, SWORD, false, false, 0},   // an item hides it
        {0, 13, SWORD, false, false, 3},  // 13 and 16 draw over an item too
        {0x8, 16, 0, false, false, 6},    // unavailable
        {0x20 | 0x40 | 0x80 | 0x800, INV_SLOT_SILHOUETTE_NONE, SWORD, false, false,
         0x40 | 0x80 | 0x100 | 0x20},
        {0x400, INV_SLOT_SILHOUETTE_NONE, SWORD, false, false, 0x800},
        {0, INV_SLOT_SILHOUETTE_NONE, SWORD, true, false, 0x800},
        {0x1008, 4, 0, false, false, 0x1000},  // dragged: no state picture
        {0x8, 4, SWORD, false, true, 0x1000},  // offered likewise
    };
    // The function takes all its inputs as arguments, so the table needs no frame. The flag 0x400
    // and a hovering pointer both give 0x800, and a dragged or offered slot gives 0x1000 alone,
    // whatever silhouette or item it has.
    for (const Case& c : cases)
        EXPECT_EQ(InvSlotPictureFlags(c.flags, c.background, c.item, c.hover, c.offered),
                  c.expected)
            << std::hex << c.flags << " " << c.background << " " << c.item;
    // The slot sends them to its picture on every change.
    const FrameId slot = Slot(40, 100, 600, 0, 0, 0);
    // The three messages build on one another: the silhouette gives 1, the offer replaces it with
    // 0x1000, and the item brings the result to 0. If the offer outlived the new item, the last
    // value would still be 0x1000, as in the table's final row.
    InWorld([&] { FrameSendMsg(slot, INV_SLOT_MSG_SILHOUETTE, 4, 0); });
    EXPECT_EQ(State(slot).pictureFlags, 1u);
    InWorld([&] { FrameSendMsg(slot, INV_SLOT_MSG_OFFERED, 1, 0); });
    EXPECT_EQ(State(slot).pictureFlags, 0x1000u);
    InWorld([&] { FrameSendMsg(slot, INV_SLOT_MSG_ITEM, SWORD, 0); });
    EXPECT_EQ(State(slot).pictureFlags, 0u) << "a new item is not offered";
    // The picture's own message of the targeting number (its look, asked
    // with no record) passes the slot.
    GmCtlItemImageLook look{};
    // The look is passed in the second parameter and the first is 0. The slot has to tell this
    // apart from a targeting request by the absent record, or it would start a drag; the two
    // checks below look for traces of one.
    InWorld([&] {
        FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_GET_LOOK, 0, reinterpret_cast<uintptr_t>(&look));
    });
    EXPECT_FALSE(State(slot).overlay);
    EXPECT_EQ(State(slot).flags & INV_SLOT_FLAG_DRAGGED, 0u);
}

TEST_F(InvSlotTest, DragAnswersAndDropsByKind) {
    // A book page drag carries two words, where the other kinds in the table carry a single item
    // id.
    const uint32_t page[2] = {SWORD, 3};
    struct Case {
        const char* what;
        uint32_t kind, dragged, flags, mask, item, modifiers;
        uint32_t effect;
        std::vector<std::string> notes;
    } cases[] = {
        {"equippable on a matching equipment slot",
         INV_DRAG_ITEM,
         SWORD,
         0,
         0x1,
         0,
         0,
         6,
         {"12 5"}},
        {"equippable on a bag slot", INV_DRAG_ITEM, SWORD, 0xa05, 0, 0, 0, 3, {"11 {5 0}"}},
        {"split asked with Shift",
         INV_DRAG_ITEM,
         STACK,
         0xa05,
         0,
         SINGLE,
         FRAME_MOD_SHIFT,
         3,
         {"11 {6 1}"}},
        {"an equipment slot of another mask", INV_DRAG_ITEM, BOOTS, 0, 0x1, 0, 0, 0, {}},
        {"a fixed slot takes no equip drop", INV_DRAG_ITEM, SWORD, 0x100, 0x1, 0, 0, 0, {}},
        {"onto its own slot", INV_DRAG_ITEM, STACK, 0xa05, 0, STACK, 0, 0, {}},
        {"a placed bag blocks", INV_DRAG_ITEM, STACK, 0, 0, BACKPACK_ITEM, 0, 8, {}},
        {"a bag button stores into its bag",
         INV_DRAG_ITEM,
         STACK,
         0x7,
         0,
         BACKPACK_ITEM,
         0,
         3,
         {"11 {6 0}"}},
        {"an empty loose bag on a slot for empty bags",
         INV_DRAG_BAG,
         LOOSE_BAG,
         0x1,
         0,
         0,
         0,
         3,
         {"11 {11 0}"}},
        {"an empty bag on a slot for filled bags", INV_DRAG_BAG, LOOSE_BAG, 0x2, 0, 0, 0, 0, {}},
        {"a book page on an empty slot", INV_DRAG_BOOK_PAGE, SWORD, 0, 0, 0, 0, 3, {"7"}},
        {"a book page on a full slot", INV_DRAG_BOOK_PAGE, SWORD, 0, 0, STACK, 0, 0, {}},
        {"an unknown kind", 99, SWORD, 0xa05, 0, STACK, 0, 0, {}},
    };
    // Each case gets a child code of its own, counting up from 40.
    uint32_t code = 40;
    for (const Case& c : cases) {
        const FrameId slot = Slot(code++, 100, 600, c.flags, c.mask, c.item);
        // The pointer goes into the loop's case or into page, both of which outlive the query and
        // the drop.
        const uint32_t* data = c.kind == INV_DRAG_BOOK_PAGE ? page : &c.dragged;
        EXPECT_EQ(Query(slot, c.kind, data, c.modifiers), c.effect) << c.what;
        // Every answer but 0 highlights the slot. That includes 8, where a placed bag blocks: the
        // slot lights up, yet the drop raises no notice.
        EXPECT_EQ(State(slot).dropHover, c.effect != 0) << c.what;
        Drop(slot, c.kind, data, c.modifiers);
        // In a note such as "11 {6 1}", 11 is the notification, 6 the item and the last word tells
        // whether a split was asked: 1 with Shift, 0 without. An equip drop sends 12 with the item
        // alone.
        EXPECT_EQ(TakeHost(), c.notes) << c.what;
        EXPECT_FALSE(State(slot).dropHover) << c.what << ": cleared by the drop";
        InWorld([&] { FrameDestroy(slot); });
    }
}

TEST_F(InvSlotTest, ToolDropsSendTheirRequestsWithTheirSounds) {
    // These arguments are the child code, the position, the slot's flags, its equipment mask and
    // the item shown.
    const FrameId slot = Slot(40, 100, 600, 0xa05, 0, SWORD);
    EXPECT_EQ(Query(slot, INV_DRAG_IDENTIFY, &KIT), 13u);
    Drop(slot, INV_DRAG_IDENTIFY, &KIT);
    // The message names the kit, 9, and then the item under it, 5. The tool goes to the server
    // directly from the slot.
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 108 { 9 5 }"}));
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #91622"}));
    // A dye on an item whose type has no equipment slot is applied at once;
    // on a wearable piece the game view's dye window opens.
    const FrameId stack = Slot(41, 200, 600, 0xa05, 0, STACK);
    Drop(stack, INV_DRAG_DYE, &DYE);
    // The item 6 is the stack, the target of the dye.
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 106 { 6 bytes(4) }"}));
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #91632"}));
    Drop(slot, INV_DRAG_DYE, &DYE);
    // Here the request carries the dye, 8, and the piece, 5, to the game view.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x19a {8 5}"}));
    // With the window still to decide, no dye message may have gone to the server.
    EXPECT_TRUE(SentText().empty());
}

TEST_F(InvSlotTest, UpgradeModesAndSounds) {
    struct Case {
        uint32_t flags, type, mode, sound;
    } cases[] = {
        {0x10000 | 0x100000 | 0x4000000, 46, 0, 144762},
        {0x10000, 2, 0, 144763},
        {0x100000, 2, 1, 144764},
        {0x100000, 5, 1, 144766},
        {0x4000000, 2, 2, 144762},
        {0, 15, 3, 144762},
        {0x10000, 26, 0, 144769},
        {0x100000, 26, 1, 144770},
        {0x10000, 35, 0, 144770},
        {0x100000, 32, 1, 144772},
    };
    // The flags are tested in a fixed order: the first row sets all three bits and still gives
    // mode 0, so 0x10000 goes before the others. 0x100000 gives 1, 0x4000000 gives 2, and none of
    // them gives 3.
    for (const Case& c : cases) {
        const uint32_t mode = InvSlotUpgradeMode(c.flags);
        EXPECT_EQ(mode, c.mode) << std::hex << c.flags;
        // The sound depends on type and mode together: type 2 gives 144763 in mode 0 and 144764 in
        // mode 1. Type 46 in mode 0, type 2 in mode 2 and type 15 in mode 3 all give 144762.
        EXPECT_EQ(InvSlotUpgradeSound(c.type, mode), c.sound) << c.type << " " << mode;
    }
}

TEST_F(InvSlotTest, PressesBecomeClicksDragsAndDoubleClicks) {
    const FrameId source = Slot(40, 100, 600, 0xa05, 0, SWORD);
    const FrameId target = Slot(41, 200, 600, 0xa05, 0, 0);
    WorldTick(16);
    // The selection names the slot (an item tooltip shares the message).
    const std::string selection = "0x1ad {" + std::to_string(source) + " 5}";
    // Keeps only the selections that name the source slot. The space after the id matters: without
    // it, slot 4 would also match the lines of slot 40.
    auto selected = [&] {
        std::vector<std::string> out;
        for (const std::string& line : Requests())
            if (line.rfind("0x1ad {" + std::to_string(source) + " ", 0) == 0)
                out.push_back(line);
        return out;
    };
    // Empties the requests raised while the slots were made, so the click below is checked alone.
    selected();
    // Under 3 units of movement (2.83): a click, and the item is selected.
    Pointer(FRAME_MSG_MOUSE_DOWN, 110, 620);
    Pointer(FRAME_MSG_MOUSE_MOVE, 112, 622);
    Pointer(FRAME_MSG_MOUSE_UP, 112, 622);
    // The note 8 is the click. It comes although the pointer moved, because (2, 2) is a distance
    // of about 2.83.
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"8"}));
    EXPECT_EQ(selected(), (std::vector<std::string>{selection}));
    // Exactly 3 units start a drag of kind 5, which the other slot stores.
    Pointer(FRAME_MSG_MOUSE_DOWN, 110, 620);
    Pointer(FRAME_MSG_MOUSE_MOVE, 113, 620);
    bool dragging = false;
    InWorld([&] { dragging = FrameIsDragging(); });
    EXPECT_TRUE(dragging);
    EXPECT_EQ(State(source).flags & INV_SLOT_FLAG_DRAGGED, INV_SLOT_FLAG_DRAGGED);
    // The source is at x 100 and the target at x 200, so this carries the drag from one to the
    // other.
    Pointer(FRAME_MSG_MOUSE_MOVE, 210, 620);
    EXPECT_TRUE(State(target).dropHover);
    Pointer(FRAME_MSG_MOUSE_UP, 210, 620);
    // Two slots report here: the target stores item 5 with 11, then the source says with 13 that
    // its drag has ended. The last test gets the same 13 from a drag ended without a drop.
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"11 {5 0}", "13"}));
    EXPECT_TRUE(selected().empty()) << "a drag selects nothing";
    EXPECT_EQ(State(source).flags & INV_SLOT_FLAG_DRAGGED, 0u);
    EXPECT_FALSE(State(target).dropHover);
    // A fixed slot clicks and double-clicks but never drags.
    InWorld([&] { FrameSendMsg(source, INV_SLOT_MSG_FLAGS, 0xa05 | INV_SLOT_FLAG_FIXED, 0); });
    Pointer(FRAME_MSG_MOUSE_DOWN, 110, 620);
    // A move of 15 units is well past the 3 that start a drag, so only the fixed flag can hold it
    // back.
    Pointer(FRAME_MSG_MOUSE_MOVE, 125, 620);
    InWorld([&] { dragging = FrameIsDragging(); });
    EXPECT_FALSE(dragging);
    Pointer(FRAME_MSG_MOUSE_UP, 112, 620);
    // The last argument marks the press as the second of a double click. It gives 9, and the
    // release after it must not add another 8.
    Pointer(FRAME_MSG_MOUSE_DOWN, 112, 620, true);
    Pointer(FRAME_MSG_MOUSE_UP, 112, 620);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"8", "9"}));
}

TEST_F(InvSlotTest, TheLastBagsButtonOpensOnHoverOnlyForEquippables) {
    // Both slots have the same flags and differ only in the bag they show, so the different
    // answers to the stack come from the bag.
    const FrameId button = Slot(40, 100, 600, 0x7, 0, POUCH_ITEM);
    const FrameId other = Slot(41, 200, 600, 0x7, 0, BACKPACK_ITEM);
    struct Case {
        FrameId slot;
        uint32_t dragged;
        std::vector<std::string> notes;
    } cases[] = {
        {button, STACK, {}},
        {button, SWORD, {"10 54"}},
        {other, STACK, {"10 50"}},
    };
    for (const Case& c : cases) {
        // The query comes first, so that the slot has been offered the item before the target
        // message, with 1 for entering, starts the timer.
        Query(c.slot, INV_DRAG_ITEM, &c.dragged);
        InWorld([&] { FrameSendTop(FrameGet(c.slot), FRAME_MSG_DRAG_TARGET, 1, 0); });
        // The two ticks enclose the limit: nothing after 499, the note by 501.
        WorldTick(499);
        EXPECT_TRUE(TakeHost().empty()) << c.dragged;
        WorldTick(2);
        EXPECT_EQ(TakeHost(), c.notes) << c.dragged;
        // A 0 tells the slot that the drag has left, which ends this case before the next one
        // begins.
        InWorld([&] { FrameSendTop(FrameGet(c.slot), FRAME_MSG_DRAG_TARGET, 0, 0); });
    }
    // The drag moving on stops the timer.
    Query(other, INV_DRAG_ITEM, &SWORD);
    InWorld([&] {
        FrameSendTop(FrameGet(other), FRAME_MSG_DRAG_TARGET, 1, 0);
        FrameSendTop(FrameGet(other), FRAME_MSG_DRAG_TARGET, 0, 0);
    });
    // This is longer than the 501 that opened the bag above, so a timer left running would show
    // itself.
    WorldTick(600);
    EXPECT_TRUE(TakeHost().empty());
}

TEST_F(InvSlotTest, ASecondTargetingDragWithoutAnEndAsserts) {
    const FrameId slot = Slot(40, 100, 600, 0xa05, 0, DYE);
    // This first target has no texture: the slot counts as dragged all the same, and the framework
    // can end the drag.
    const InvSlotTarget target{INV_DRAG_DYE, nullptr};
    InWorld(
        [&] { FrameSendMsg(slot, INV_SLOT_MSG_TARGET, reinterpret_cast<uintptr_t>(&target), 0); });
    EXPECT_EQ(State(slot).flags & INV_SLOT_FLAG_DRAGGED, INV_SLOT_FLAG_DRAGGED);
    // The framework ends the drag at the source: the slot is free again.
    InWorld([&] { FrameEndDrag(); });
    EXPECT_EQ(State(slot).flags & INV_SLOT_FLAG_DRAGGED, 0u);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"13"}));
    InvSlotState state{};
    uintptr_t record = 0;
    InWorld([&] {
        HGrTexture texture = GrTextureCreateEmpty(0, Coord2u{4, 4}, 0, 0);
        // The second drag is given a texture, because the assertion below is about an overlay the
        // slot still holds.
        const InvSlotTarget held{INV_DRAG_DYE, texture};
        FrameSendMsg(slot, INV_SLOT_MSG_TARGET, reinterpret_cast<uintptr_t>(&held), 0);
        // The test gives up its own handle at once; the state read next must still report the
        // overlay.
        HandleClose(HandleFrom(texture));
        InvSlotGetState(slot, &state);
        // Fetches the slot's own record, which the hand-made header below needs to call the frame
        // procedure directly.
        FrameSendMsg(slot, INV_SLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    });
    // Without an overlay the next call would not reach the assertion, so the test stops here if it
    // is absent.
    ASSERT_TRUE(state.overlay);
    const FrameMsgHdr hdr{slot, INV_SLOT_MSG_TARGET, &record, 0, 0, 0};
    // The statement runs in a child process, so the failing assertion ends that process and not
    // the test run. No end of drag comes between the two targeting messages, which is what trips
    // it.
    EXPECT_DEATH(InvSlotProc(&hdr, reinterpret_cast<uintptr_t>(&target), 0),
                 Literal("!m_dragOverlayTexture"));
}

}  // namespace
