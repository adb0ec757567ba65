// The bags bar (see InvBags.h).
#include "Vh/Ui/Game/Inventory/InvBags.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/InvTrash.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

// Shows the item client's bags on five slot buttons and turns input on them into requests and
// notices. BagsCreate builds the children and fills the record; after that BagsGameMsg changes the
// record and BagsRefresh pushes an entry to its button. Clicks and rests go up to the parent as
// bag slots. A drop runs through BagsDrop, which sends a request and leaves the record alone, so a
// button changes when the item client's message comes back. Buttons and bag slots are separate
// numberings, joined by s_bagMap.
constexpr uint32_t s_bagMap[INV_BAGS_BUTTONS] = {0, 1, 2, 3, 4};
// Indexed by button, not by bag slot. InvBagsProc puts these values back when the open bag
// changes, so a button's look depends on its place in the bar and not on the bag in it.
constexpr uint32_t BAGS_BACKGROUNDS[INV_BAGS_BUTTONS] = {10, 12, 11, 11, 12};
constexpr uint32_t BAGS_HOTKEY_BUTTONS = 4;  // the fifth bag has no hotkey
constexpr float BAGS_EDGE = 2;
constexpr float BAGS_TRASH = 32;
// The same size as a slot of the bag view; with the pitch of 41 it leaves a gap of 2 between
// buttons.
constexpr float BAGS_BUTTON[2] = {39, 48};
constexpr const char16_t* BAGS_NAMES[INV_BAGS_BUTTONS] = {u"Slot1", u"Slot2", u"Slot3", u"Slot4",
                                                          u"Slot5"};

// Held in the frame's parameter from create to destroy. bagItem is indexed by button and holds 0
// for a bag slot without a bag; BagsDrop reads it to tell an empty bag slot from a filled one.
struct InvBagsRecord {
    FrameId frameId = 0;
    uint32_t bagItem[INV_BAGS_BUTTONS] = {};
};

uint32_t BagsSlotOf(uint32_t button) {
    ASSERT_TEXT(button < INV_BAGS_BUTTONS, "bagIndex < arrsize(s_bagMap)");
    return s_bagMap[button];
}

// Gives 0 while there is no inventory, so the bar can be created early and shows empty buttons
// until a bag message arrives.
uint32_t BagsItemAt(uint32_t bagSlot) {
    return ItemCliHasInventory() ? ItemCliGetBagItemId(int(bagSlot)) : 0;
}

// Needs frameId and bagItem set beforehand, and does nothing for a button whose frame could not be
// found.
void BagsRefresh(const InvBagsRecord& bar, uint32_t button) {
    const FrameId frame = FrameGetChild(bar.frameId, button);
    if (!frame)
        return;
    FrameSendMsg(frame, INV_SLOT_MSG_ITEM, bar.bagItem[button], 0);
    FrameSendMsg(frame, INV_SLOT_MSG_FLAGS, INV_BAGS_FLAGS, 0);
}

// The OS key bound to the bag's hotkey for buttons 0-3 (the last bound
// wins), 0 for none and for the fifth.
void BagsHotkeys(const InvBagsRecord& bar) {
    for (uint32_t button = 0; button < INV_BAGS_BUTTONS; ++button) {
        uint32_t label = 0;
        // The key is counted from the button, not from s_bagMap, so buttons 0 to 3 use keys 178 to
        // 181. This agrees with the numbering by bag slot only as long as the map keeps those four
        // in place.
        if (button < BAGS_HOTKEY_BUTTONS) {
            uint32_t index = 0, osKey = 0;
            while (FrameEnumOsKey(INV_BAG_KEY_FIRST + button, &index, &osKey))
                label = osKey;
        }
        // Sent for the fifth button too, and with 0 after a key was unbound, so that an old label
        // does not stay.
        if (const FrameId frame = FrameGetChild(bar.frameId, button))
            FrameSendMsg(frame, INV_SLOT_MSG_HOTKEY, label, 0);
    }
}

void BagsCreate(InvBagsRecord* bar, FrameId frame) {
    // Must come first: BagsRefresh finds the buttons through this id.
    bar->frameId = frame;
    FrameSetMouseFlags(frame, 0, ~0u);
    for (uint32_t button = 0; button < INV_BAGS_BUTTONS; ++button) {
        const FrameId slot = FrameCreate(frame, 0, button, InvSlotProc, 0, BAGS_NAMES[button]);
        // The record is filled before the refresh, which sends what it finds there.
        bar->bagItem[button] = BagsItemAt(BagsSlotOf(button));
        BagsRefresh(*bar, button);
        FrameSendMsg(slot, INV_SLOT_MSG_SILHOUETTE, BAGS_BACKGROUNDS[button], 0);
    }
    FrameCreate(frame, 0, INV_BAGS_CHILD_TRASH, InvTrashProc, 0, u"Trash");
    BagsHotkeys(*bar);
    // The three bag messages are the ones BagsGameMsg handles; a new case there needs its message
    // registered here as well.
    for (uint32_t msg :
         {FRAME_MSG_GAME + ITEM_UI_BAG_ATTACHED, FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED,
          FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED, uint32_t(FRAME_MSG_KEY_BINDINGS)})
        FrameRegisterMsg(frame, msg);
}

// An item or bag dropped on button i.
void BagsDrop(const InvBagsRecord& bar, uint32_t button, uint32_t itemId, uint32_t split) {
    if (!itemId || !ItemCliValidate(itemId))
        return;
    const uint32_t target = BagsSlotOf(button);
    const bool shows = bar.bagItem[button] != 0;
    // Bags come first because they can be placed in a bag slot as well as stored like an item.
    if (ItemCliGetData(itemId)->type == ITEM_TYPE_BAG) {
        uint32_t bagSlot = 0, count = 0;
        ItemCliGetBag(itemId, &bagSlot, &count);
        // A bag that sits in a bag slot. With contents, or dropped on an empty slot, it goes from
        // slot to slot; an empty one dropped on a filled button goes into that bag as an item. For
        // example, bag slot 2 holding 3 items dropped on button 0 sends the pair 2, 0.
        if (bagSlot != ITEM_BAG_SLOTS) {
            if (count || !shows)
                ItemCliRequest116(int(bagSlot), int(target));
            else
                ItemCliRequestMoveBag(itemId, int(target), INV_SLOT_ANY);
            return;
        }
        ASSERT_TEXT(!count, "isEmpty");
        // A loose bag on an empty bag slot is placed there. On a filled one it falls through and
        // is moved into the shown bag like any other item.
        if (!shows) {
            ItemCliRequestUseBag(itemId, target);
            return;
        }
    }
    // Worn equipment is taken off into the target bag instead of being moved. Without an inventory
    // or an agent to take it from, the drop ends here with no request.
    const uint32_t equipSlot = ItemCliGetEquipSlot(itemId);
    if (equipSlot < ITEM_EQUIP_SLOTS) {
        const uint32_t inventory = ItemCliGetItemInventory(itemId);
        if (const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0)
            GmItemUnequip(agent, equipSlot, target, INV_SLOT_ANY);
        return;
    }
    // Splitting needs a stack of at least 2, so a single item is moved whole even when a split was
    // asked for.
    FrameBroadcastWords(UI_MSG_INV_MOVE_REQUEST - FRAME_MSG_GAME,
                        {itemId, target, INV_SLOT_ANY, split && ItemCliGetQuantity(itemId) >= 2});
}

uint32_t BagsNotify(const InvBagsRecord& bar, const FrameMsgNotify& notify) {
    // The buttons are children 0 to 4, so this turns away the trash, child 5, before the code is
    // used as an index.
    if (notify.childCode >= INV_BAGS_BUTTONS)
        return 0;
    const uint32_t button = notify.childCode;
    switch (notify.notifyId) {
        case INV_SLOT_NOTIFY_CLICK:
            FrameNotifyParent(bar.frameId, INV_BAGS_NOTIFY_CLICK, BagsSlotOf(button), 0);
            return 0;
        case INV_SLOT_NOTIFY_HOVER:
            FrameNotifyParent(bar.frameId, INV_BAGS_NOTIFY_HOVER, BagsSlotOf(button), 0);
            return 0;
        case INV_SLOT_NOTIFY_STORE:
            if (const auto* store = reinterpret_cast<const InvSlotStore*>(notify.notifyData))
                BagsDrop(bar, button, store->itemId, store->split);
            return 0;
        default:
            return 0;
    }
}

// The buttons of the bag slots named in a bag message again.
bool BagsGameMsg(InvBagsRecord* bar, uint32_t msgId, const uint32_t* w) {
    // A game message without data or about another inventory counts as handled and changes
    // nothing. This test also guards the reads of w below.
    if (!w || !ItemCliHasInventory() || w[0] != ItemCliGetInventoryId())
        return msgId >= FRAME_MSG_GAME;
    // Runs through the whole map, so a bag slot that no button shows simply matches nothing.
    auto refresh = [bar](uint32_t bagSlot, uint32_t item) {
        for (uint32_t button = 0; button < INV_BAGS_BUTTONS; ++button)
            if (s_bagMap[button] == bagSlot) {
                bar->bagItem[button] = item;
                BagsRefresh(*bar, button);
            }
    };
    switch (msgId) {
        case FRAME_MSG_GAME + ITEM_UI_BAG_ATTACHED:
            refresh(w[1], w[2]);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED:
            // The swap message is used only for its two bag slots; the items are read from the
            // item client, which gives 0 if a slot ended up empty.
            refresh(w[1], BagsItemAt(w[1]));
            refresh(w[2], BagsItemAt(w[2]));
            return true;
        case FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED:
            refresh(w[1], 0);
            return true;
        default:
            return false;
    }
}

}  // namespace

uint32_t InvBagsBackground(uint32_t button) {
    ASSERT_TEXT(button < INV_BAGS_BUTTONS, "bagIndex < arrsize(s_bagMap)");
    return BAGS_BACKGROUNDS[button];
}

uint32_t InvBagsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bar = reinterpret_cast<InvBagsRecord*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bar, "!obj");
            bar = new InvBagsRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            // The record is stored in the frame parameter before this call, so messages that reach
            // the bar while its children are created find it.
            BagsCreate(bar, frame);
            return 0;
        case FRAME_MSG_DESTROY:
            delete bar;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!bar)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_TARGET:
            // Gamepad focus meant for the bar goes to its first button.
            if (p2)
                reinterpret_cast<FrameMsgGamepadTarget*>(p2)->redirect = FrameGetChild(frame, 0);
            return 0;
        case FRAME_MSG_NOTIFY:
            return BagsNotify(*bar, *reinterpret_cast<const FrameMsgNotify*>(p1));
        case FRAME_MSG_LAYOUT: {
            // One row from the left, vertically centred.
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            // At the height CALC_SIZE asks for, 52, this gives (52 - 48) / 2 = 2, the same margin
            // as at the left edge.
            const float y = (layout.clientHeight - BAGS_BUTTON[1]) / 2;
            for (uint32_t button = 0; button < INV_BAGS_BUTTONS; ++button)
                if (const FrameId slot = FrameGetChild(frame, button)) {
                    const float offset[2] = {BAGS_EDGE + INV_BAGS_PITCH * float(button), y};
                    FrameSetRect(slot, offset, BAGS_BUTTON);
                }
            if (const FrameId trash = FrameGetChild(frame, INV_BAGS_CHILD_TRASH)) {
                // The trash takes the place of a sixth button: 2 + 41 * 5 = 207.
                const float offset[2] = {BAGS_EDGE + INV_BAGS_PITCH * float(INV_BAGS_BUTTONS),
                                         (layout.clientHeight - BAGS_TRASH) / 2};
                const float size[2] = {BAGS_TRASH, BAGS_TRASH};
                FrameSetRect(trash, offset, size);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // 41 * 5 + 32 + 4 = 241, which ends 2 to the right of the trash.
            calc.outSize[0] = INV_BAGS_PITCH * float(INV_BAGS_BUTTONS) + BAGS_TRASH + 2 * BAGS_EDGE;
            calc.outSize[1] = BAGS_BUTTON[1] + 2 * BAGS_EDGE;
            return 0;
        }
        case FRAME_MSG_KEY_BINDINGS:
            BagsHotkeys(*bar);
            break;
        // A p1 that matches no entry of the map, such as 21, puts all buttons back to their
        // ordinary background.
        case INV_BAGS_MSG_OPEN:
            for (uint32_t button = 0; button < INV_BAGS_BUTTONS; ++button)
                if (const FrameId slot = FrameGetChild(frame, button))
                    FrameSendMsg(slot, INV_SLOT_MSG_SILHOUETTE,
                                 s_bagMap[button] == p1 ? INV_BAGS_OPEN_BACKGROUND
                                                        : BAGS_BACKGROUNDS[button],
                                 0);
            return 0;
        default:
            if (hdr->msgId >= FRAME_MSG_GAME &&
                BagsGameMsg(bar, hdr->msgId, reinterpret_cast<const uint32_t*>(p1)))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
