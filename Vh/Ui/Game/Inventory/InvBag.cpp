// The bag view (see InvBag.h).
#include "Vh/Ui/Game/Inventory/InvBag.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/UiApi.h"

#include <algorithm>
#include <cmath>

namespace {

// Mirrors one bag's items in an array and shows them in one child slot per entry, turning clicks
// and drops into requests. The array is filled from the item client at creation, and game messages
// then update single entries or have it read again; a slot frame is told its item from the array.
// Slot notifications go the other way: they become use, equip or move requests and leave the array
// alone until the item client reports the result. InvBagMeasure does the grid arithmetic for both
// the size request and the layout, so the two agree on the columns.
constexpr uint32_t BAG_GROWTH = 64;
constexpr uint32_t INV_BAG_MSG_USE = FRAME_MSG_EX + 100;  // p1 item id
constexpr uint32_t BAG_DRAW_LAYER = 1;  // under the slots (the design's layer 7 is our focus layer)
constexpr float BAG_ART_DIMS[2] = {32, 32};
constexpr float BAG_LEFT = 4;
constexpr float BAG_TOP = 4;
constexpr float BAG_TOP_FLOW = 2;
constexpr float BAG_MOBILE_EXTRA = 20;
constexpr uint32_t BAG_NAME_FLAGS = 2;
constexpr uint32_t BAG_TEXTURE_FLAGS = 16;
constexpr uint32_t ITEM_FLAG_USABLE = 0x1000000;
constexpr uint32_t ITEM_TYPE_DYE = 10;
constexpr uint32_t ITEM_TYPE_TOOL = 29;
constexpr uint32_t ITEM_TYPE_21 = 21;
constexpr uint32_t ITEM_TOOLS_NONE = 10;  // ItemCliGetTool: no tool
constexpr uint32_t ITEM_FLAG_NEW_DYE_PACKING = 0x20;

// BagCreate registers these. InvBagProc adds the compacted, swapped, detached and key binding
// messages after it.
const uint32_t BAG_UI_MSGS[] = {
    FRAME_MSG_GAME + ITEM_UI_BAG_RESIZED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED,
    FRAME_MSG_GAME + TRADE_UI_ITEM_ADDED,
    FRAME_MSG_GAME + TRADE_UI_ITEM_REMOVED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED,
    FRAME_MSG_GAME + 0x141,
    UI_MSG_INV_USE_REQUEST,
};
constexpr uint32_t BAG_UI_PREF_FLAG = FRAME_MSG_GAME + 0x141;  // {flag, value}
constexpr uint32_t BAG_PREF_FLAG_RARITY = 88;

// One record per view, held in the frame's parameter from create to destroy. An index in slotItem
// is the slot number in the bag, and 0 stands for an empty slot.
struct InvBagRecord {
    uint32_t bagSlot = 0;
    FrameId frameId = 0;
    TArray<uint32_t> slotItem{BAG_GROWTH};
    // The size at scale 1 with the fewest columns, taken once in BagCreate; the mobile layout
    // derives its scale from it.
    float naturalSize[2] = {};
    // Set by each layout and used by the next size request.
    float scale = 1;
    // The place logged last; the -1 values make the first real place count as a change.
    int32_t loggedPlace[4] = {-1, -1, -1, -1};
};

void BagPlayFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

bool BagIsPlayerInventory(uint32_t inventoryId) {
    return ItemCliHasInventory() && inventoryId == ItemCliGetInventoryId();
}

// The array takes the bag's size before the item client fills it. Without an inventory it becomes
// empty, and the loops over the slots then do nothing.
void BagReadItems(InvBagRecord* bag) {
    const uint32_t size = ItemCliHasInventory() ? ItemCliGetBagSize(int(bag->bagSlot)) : 0;
    bag->slotItem.SetCount(size);
    if (size)
        ItemCliGetBagItems(int(bag->bagSlot), bag->slotItem.Ptr(), size);
}

FrameId BagSlotFrame(const InvBagRecord& bag, uint32_t slot) {
    return FrameGetChild(bag.frameId, slot + INV_BAG_CHILD_FIRST_SLOT);
}

void BagRefreshSlot(const InvBagRecord& bag, uint32_t slot) {
    const FrameId frame = BagSlotFrame(bag, slot);
    if (!frame)
        return;
    const uint32_t item = bag.slotItem[slot];
    FrameSendMsg(frame, INV_SLOT_MSG_ITEM, item, 0);
    // The item is tested first, so the mark of item 0 is never asked for.
    FrameSendMsg(frame, INV_SLOT_MSG_FLAGS,
                 item && ItemCliGetItemMark(item) ? INV_BAG_SLOT_FLAGS_MARKED : INV_BAG_SLOT_FLAGS,
                 0);
}

// Works from the array, so BagReadItems has to run first.
void BagCreateSlots(const InvBagRecord& bag) {
    for (uint32_t slot = 0; slot < bag.slotItem.Count(); ++slot) {
        FrameCreate(bag.frameId, 0, slot + INV_BAG_CHILD_FIRST_SLOT, InvSlotProc, 0, nullptr);
        BagRefreshSlot(bag, slot);
    }
}

// Searches from the last slot down, so of several matches the highest slot is returned, and
// UINT32_MAX if there is none. Item 0 would match an empty slot, so callers sort it out
// beforehand.
uint32_t BagFindSlot(const InvBagRecord& bag, uint32_t itemId) {
    for (uint32_t slot = bag.slotItem.Count(); slot-- > 0;)
        if (bag.slotItem[slot] == itemId)
            return slot;
    return UINT32_MAX;
}

void BagMarkOffered(const InvBagRecord& bag, uint32_t itemId, bool offered) {
    if (!itemId)
        return;
    const uint32_t slot = BagFindSlot(bag, itemId);
    if (slot != UINT32_MAX)
        FrameSendMsg(BagSlotFrame(bag, slot), INV_SLOT_MSG_OFFERED, offered, 0);
}

// Runs at creation and again when the key bindings change. A bag slot that is not a basic one gets
// neither title nor hotkey text.
void BagRefreshTitle(const InvBagRecord& bag) {
    if (!ItemCliIsBasicBagSlot(int(bag.bagSlot)))
        return;
    const uint32_t bagItem = ItemCliHasInventory() ? ItemCliGetBagItemId(int(bag.bagSlot)) : 0;
    // A bag item's name arrives with its details: none yet, no title yet.
    const char16_t* name =
        bagItem && ItemCliValidate(bagItem) ? ItemCliGetName(bagItem, BAG_NAME_FLAGS, 0) : nullptr;
    if (name)
        FrameSetTitle(bag.frameId, name);
    // The search starts at index 0, so the first key bound to this bag slot's action is the one
    // shown.
    uint32_t index = 0, osKey = 0;
    if (FrameEnumOsKey(INV_BAG_KEY_FIRST + bag.bagSlot, &index, &osKey))
        FrameSetHotkeyText(bag.frameId, ConstKeyGetName(osKey));
}

void BagCreate(InvBagRecord* bag, FrameId frame, uint32_t bagSlot) {
    bag->frameId = frame;
    FrameSetMouseFlags(frame, 0, ~0u);
    bag->bagSlot = bagSlot;
    BagReadItems(bag);
    BagCreateSlots(*bag);
    BagRefreshTitle(*bag);
    for (uint32_t msg : BAG_UI_MSGS)
        FrameRegisterMsg(frame, msg);
    // A view opened during a trade has missed the messages for items already offered, so it marks
    // them from the current offer. If no item list comes back, the loop is skipped.
    uint32_t gold = 0;
    unsigned count = 0;
    const TradeItem* items = nullptr;
    TradeCliGetPlayerOffer(&gold, &count, &items);
    for (unsigned i = 0; items && i < count; ++i)
        BagMarkOffered(*bag, items[i].itemId, true);
    // This comes back to InvBagProc as a size request. It has to follow BagReadItems, since the
    // slot count decides the rows, and precede any layout, while the scale is still 1. A width of
    // 0 keeps a flexible bag at its smallest number of columns.
    const float available[2] = {0, 0};
    FrameCalcSize(frame, available, bag->naturalSize);
    FrameContentClear(frame);
}

// A targeting drag of the slot's item; the slot keeps its own handle of the
// texture.
void BagTarget(FrameId slot, uint32_t mode, HGrTexture texture) {
    const InvSlotTarget target{mode, texture};
    FrameSendMsg(slot, INV_SLOT_MSG_TARGET, reinterpret_cast<uintptr_t>(&target), 0);
    // The caller gives up its handle here. Salvage targeting passes no texture, so there is
    // nothing to close.
    if (texture)
        HandleClose(HandleFrom(texture));
}

// The handle belongs to the caller; in this file it ends up in BagTarget, which closes it.
HGrTexture BagLoadArt(uint32_t fileId, uint32_t flags = 0) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, BAG_TEXTURE_FLAGS | flags);
}

HGrTexture BagDyeCursor(uint32_t itemId) {
    // The texture is loaded as modifiable because its colors are adjusted below.
    HGrTexture texture = BagLoadArt(INV_BAG_ART_DYE, GR_TEXTURE_ENABLE_MODIFICATION);
    const ItemData* data = ItemCliGetData(itemId);
    // A failed load, an item without data or a color that changes nothing leaves the art as
    // loaded.
    if (texture && data && !ConstItemColorIsIdentity(data->dyeColor, data->flags)) {
        ConstColorTransform transform{};
        ConstItemColorGetTransform(data->dyeColor, data->flags | ITEM_FLAG_NEW_DYE_PACKING,
                                   data->material, &transform);
        GrTextureAdjustColor(texture, transform.t[0], transform.t[1], transform.t[2],
                             transform.t[3], transform.t[4]);
    }
    return texture;
}

// Chooses by item type: some types send a request straight away, others start a targeting drag
// from the item's own slot, and a type not listed does nothing.
void BagUseItem(InvBagRecord* bag, uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId)) {
        // A removal can race the player's double click: the view follows
        // the item client again.
        LogMsg(LOG_DEBUG, "Bag view: item %u to use is gone", itemId);
        BagReadItems(bag);
        for (uint32_t slot = 0; slot < bag->slotItem.Count(); ++slot)
            BagRefreshSlot(*bag, slot);
        return;
    }
    const uint32_t slot = BagFindSlot(*bag, itemId);
    // A use request is broadcast to the open bag views, so a valid item held by another bag is
    // normal here and is ignored.
    if (slot == UINT32_MAX)
        return;
    const FrameId frame = BagSlotFrame(*bag, slot);
    switch (ItemCliGetData(itemId)->type) {
        case ITEM_TYPE_UPGRADE:
            BagTarget(frame, INV_DRAG_UPGRADE, BagLoadArt(INV_BAG_ART_UPGRADE));
            break;
        case 9:
        case 31:
        case 33:
        case 34:
        case ITEM_TYPE_BOOK:
            ItemCliRequest126(itemId);
            break;
        case ITEM_TYPE_DYE:
            BagTarget(frame, INV_DRAG_DYE, BagDyeCursor(itemId));
            BagPlayFile(INV_BAG_SOUND_DYE);
            break;
        case ITEM_TYPE_21:
            BagTarget(frame, INV_DRAG_TYPE_21, BagLoadArt(INV_BAG_ART_DYE));
            break;
        case ITEM_TYPE_TOOL: {
            const uint32_t tool = ItemCliGetTool(itemId);
            ASSERT_TEXT(tool != ITEM_TOOLS_NONE, "itemTool != ITEM_TOOLS");
            switch (tool) {
                case 1:
                    BagTarget(frame, INV_DRAG_IDENTIFY, BagLoadArt(INV_BAG_ART_IDENTIFY));
                    break;
                case 2:
                case 3:
                case 6:
                    BagTarget(frame, INV_DRAG_SALVAGE, nullptr);
                    break;
                // Returns instead of breaking, so the tool sound below is not played for this one.
                case 7:
                    ItemCliRequest126(itemId);
                    return;
                default:
                    BagTarget(frame, INV_DRAG_IDENTIFY, BagLoadArt(INV_BAG_ART_UPGRADE));
                    break;
            }
            BagPlayFile(INV_BAG_SOUND_TOOL);
            break;
        }
        default:
            break;
    }
}

// The order of the tests matters: an item that is both usable and equippable is used, and a bag is
// placed only if it is neither.
void BagDoubleClick(InvBagRecord* bag, uint32_t slot) {
    ASSERT_TEXT(slot < bag->slotItem.Count(), "slot < m_slotItem.Count()");
    const uint32_t item = bag->slotItem[slot];
    if (!item || !ItemCliValidate(item)) {
        BagUseItem(bag, item);  // logs and re-reads
        return;
    }
    if (ItemCliGetData(item)->flags & ITEM_FLAG_USABLE) {
        BagUseItem(bag, item);
    } else if (ItemCliCanEquip(item)) {
        // The controlled agent is the default. A receiver of the broadcast can overwrite it
        // through the address, and with no answer the item goes to the controlled agent.
        uint32_t agent = CharCliAgentGetControlled();
        FrameBroadcastMsg(UI_MSG_INV_GET_SELECTED_AGENT, 0, reinterpret_cast<uintptr_t>(&agent));
        FrameBroadcastWords(UI_MSG_INV_EQUIP_REQUEST - FRAME_MSG_GAME, {item, agent});
    } else if (ItemCliGetData(item)->type == ITEM_TYPE_BAG) {
        uint32_t bagSlot = 0, count = 0;
        ItemCliGetBag(item, &bagSlot, &count);
        // A bag already in a bag slot is no loose bag to place.
        if (bagSlot == ITEM_BAG_SLOTS)
            ItemCliRequestUseBag(item, uint32_t(-1));
    }
}

// Sends a request and moves nothing itself; the array changes when the placed and removed messages
// arrive.
void BagMoveRequest(const InvBagRecord& bag, uint32_t itemId, uint32_t slot, uint32_t split) {
    if (!itemId || !ItemCliValidate(itemId))
        return;
    // A split needs at least two. Asked to split a stack of 1, the request carries 0 and the whole
    // item moves.
    const uint32_t splitNow = split && ItemCliGetQuantity(itemId) >= 2;
    FrameBroadcastWords(UI_MSG_INV_MOVE_REQUEST - FRAME_MSG_GAME,
                        {itemId, bag.bagSlot, slot, splitNow});
}

uint32_t BagSlotNotify(InvBagRecord* bag, const FrameMsgNotify& notify) {
    // Child codes below the first slot are not slots, and subtracting from them would wrap around.
    if (notify.childCode < INV_BAG_CHILD_FIRST_SLOT)
        return 0;
    const uint32_t slot = notify.childCode - INV_BAG_CHILD_FIRST_SLOT;
    switch (notify.notifyId) {
        case INV_SLOT_NOTIFY_PAGE: {
            const auto* page = reinterpret_cast<const uint32_t*>(notify.notifyData);
            if (page)
                ItemCliMoveBookPage(page[0], page[1], int(bag->bagSlot), slot);
            return 0;
        }
        case INV_SLOT_NOTIFY_DOUBLE:
            BagDoubleClick(bag, slot);
            return 0;
        case INV_SLOT_NOTIFY_STORE: {
            const auto* store = reinterpret_cast<const InvSlotStore*>(notify.notifyData);
            if (store)
                BagMoveRequest(*bag, store->itemId, slot, store->split);
            return 0;
        }
        case INV_SLOT_NOTIFY_DRAG_END:
            FrameNotifyParent(bag->frameId, INV_BAG_NOTIFY_DRAG_END, 0, 0);
            return 0;
        default:
            return 0;
    }
}

// Adds up the sizes of the lower bag slots: with sizes 20 and 5 in slots 0 and 1, slot 2 gets 25.
// A flowing bag uses this to find the column where the previous bag stopped.
uint32_t BagSlotsBefore(uint32_t bagSlot) {
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < bagSlot && ItemCliHasInventory(); ++slot)
        count += ItemCliGetBagSize(int(slot));
    return count;
}

// Where the centres of slots 0 and 1 show, in window pixels (y down),
// whenever that changes: the log tells a tester where to drag.
void BagLogPlace(InvBagRecord* bag, const float first[2], const float second[2]) {
    float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
    uint32_t width = 0, height = 0;
    FrameGetRects(bag->frameId, rect, client, clip);
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    // A view without area has no place worth logging, and a zero extent would divide by zero
    // below.
    if (client[2] <= client[0] || client[3] <= client[1] || extent[0] <= 0 || extent[1] <= 0)
        return;
    const auto x = [&](float at) { return int32_t((client[0] + at) * float(width) / extent[0]); };
    const auto y = [&](float at) {
        // Frame coordinates grow upward and window pixels downward, so y is taken from the height.
        // With height and extent both 600, a client bottom of 100 and a point at 50 give 450.
        return int32_t(float(height) - (client[1] + at) * float(height) / extent[1]);
    };
    const int32_t place[4] = {x(first[0]), y(first[1]), x(second[0]), y(second[1])};
    if (std::equal(place, place + 4, bag->loggedPlace))
        return;
    std::copy(place, place + 4, bag->loggedPlace);
    LogMsg(LOG_DEBUG, "Bag view: bag slot %u, slot 0 at %d,%d, slot 1 at %d,%d", bag->bagSlot,
           place[0], place[1], place[2], place[3]);
}

void BagLayout(InvBagRecord* bag, const FrameMsgLayout& layout) {
    const uint32_t styles = FrameTestStyles(bag->frameId, ~0u);
    const float width = layout.clientWidth, height = layout.clientHeight;
    float s = 1;
    // In the mobile layout the larger ratio wins: a natural size of 100 x 200 laid out in 150 x
    // 240 gives max(1.5, 1.2) = 1.5. A natural size of 0 leaves the scale at 1 and avoids the
    // division.
    if (GmViewIsMobileLayout() && bag->naturalSize[0] > 0 && bag->naturalSize[1] > 0)
        s = std::max(width / bag->naturalSize[0], height / bag->naturalSize[1]);
    bag->scale = s;
    FrameContentClear(bag->frameId);  // the background follows the size
    // The layout takes just the columns and the start column from the grid, so the mobile height
    // can be left out.
    const InvBagGrid grid =
        InvBagMeasure(styles, width, s, bag->slotItem.Count(), BagSlotsBefore(bag->bagSlot), false);
    uint32_t column = grid.startColumn;
    const float top = (styles & INV_BAG_STYLE_FLOW) ? (column ? 0 : BAG_TOP_FLOW) : BAG_TOP;
    // A flowing bag that starts mid-row puts its first slots at y = height, just above its own
    // area, where the previous bag's last row lies. With 5 columns and start column 3, two slots
    // go there and the third begins this bag's own first row. Starting at column 0, the first row
    // sits inside the area below the top margin.
    float y = height - top * s - (column ? 0 : INV_BAG_SLOT_SIZE[1] * s);
    const float size[2] = {INV_BAG_SLOT_SIZE[0] * s, INV_BAG_SLOT_SIZE[1] * s};
    float centres[2][2] = {};
    for (uint32_t slot = 0; slot < bag->slotItem.Count(); ++slot) {
        const float offset[2] = {BAG_LEFT + INV_BAG_PITCH[0] * s * float(column), y};
        if (const FrameId frame = BagSlotFrame(*bag, slot))
            FrameSetRect(frame, offset, size);
        if (slot < 2) {
            centres[slot][0] = offset[0] + size[0] / 2;
            centres[slot][1] = offset[1] + size[1] / 2;
        }
        if (++column >= grid.columns) {
            column = 0;
            y -= INV_BAG_PITCH[1] * s;
        }
    }
    // With fewer than two slots the second centre was never filled in.
    if (bag->slotItem.Count() >= 2)
        BagLogPlace(bag, centres[0], centres[1]);
}

// The array is read again first, because the new children are created from it.
void BagResized(InvBagRecord* bag) {
    BagReadItems(bag);
    FrameDestroyChildren(bag->frameId);
    BagCreateSlots(*bag);
    FrameRequestLayout(bag->frameId);
    // Comes last: the aggregate window answers by clearing its list, which may destroy this view,
    // so the record is not used afterwards.
    FrameNotifyParent(bag->frameId, INV_BAG_NOTIFY_RESIZED, 0, 0);
}

// Our own array's bound: an index from the item client beyond it breaks
// the mirror.
void BagSetSlotItem(InvBagRecord* bag, uint32_t slot, uint32_t itemId) {
    ASSERT_TEXT(slot < bag->slotItem.Count(), "slot < m_slotItem.Count()");
    bag->slotItem[slot] = itemId;
    BagRefreshSlot(*bag, slot);
}

// The game UI messages; false for one the view does not take.
bool BagGameMsg(InvBagRecord* bag, uint32_t msgId, uintptr_t p1) {
    const auto* w = reinterpret_cast<const uint32_t*>(p1);
    const FrameId frame = bag->frameId;
    // The cases below read the payload's words, so a game message without any is taken as handled.
    if (!w)
        return msgId >= FRAME_MSG_GAME;
    switch (msgId) {
        case FRAME_MSG_GAME + ITEM_UI_BAG_COMPACTED:
            if (BagIsPlayerInventory(w[0]) && w[1] == bag->bagSlot) {
                BagReadItems(bag);
                for (uint32_t slot = 0; slot < bag->slotItem.Count(); ++slot)
                    BagRefreshSlot(*bag, slot);
            }
            return true;
        // The view belongs to a bag slot that now holds another bag, so it goes away whichever
        // side of the swap it was on; its owner has to create a new one.
        case FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED:
            if (BagIsPlayerInventory(w[0]) && (w[1] == bag->bagSlot || w[2] == bag->bagSlot))
                FrameDestroy(frame);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED:
            if (BagIsPlayerInventory(w[0]) && w[1] == bag->bagSlot)
                FrameDestroy(frame);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_BAG_RESIZED:
            if (BagIsPlayerInventory(w[0]) && w[1] == bag->bagSlot)
                BagResized(bag);
            return true;
        // The words are inventory id, item id, bag slot and slot; the removal message below has
        // the same order.
        case FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED:
            if (BagIsPlayerInventory(w[0]) && w[2] == bag->bagSlot)
                BagSetSlotItem(bag, w[3], w[1]);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:
            if (BagIsPlayerInventory(w[0]) && w[2] == bag->bagSlot)
                BagSetSlotItem(bag, w[3], 0);
            return true;
        case FRAME_MSG_GAME + TRADE_UI_ITEM_ADDED:
        case FRAME_MSG_GAME + TRADE_UI_ITEM_REMOVED:
            BagMarkOffered(*bag, w[0], msgId == FRAME_MSG_GAME + TRADE_UI_ITEM_ADDED);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED:
            // The whole array is read again, but the slots showing the changed item are the ones
            // told about it.
            BagReadItems(bag);
            for (uint32_t slot = 0; slot < bag->slotItem.Count(); ++slot)
                if (bag->slotItem[slot] == w[0])
                    BagRefreshSlot(*bag, slot);
            return true;
        case BAG_UI_PREF_FLAG:
            // No item changed, so clearing the slots' drawn content is enough to have them drawn
            // again.
            if (w[0] == BAG_PREF_FLAG_RARITY)
                for (uint32_t slot = 0; slot < bag->slotItem.Count(); ++slot)
                    if (const FrameId child = BagSlotFrame(*bag, slot))
                        FrameContentClear(child);
            return true;
        case UI_MSG_INV_USE_REQUEST:
            if (GmViewIsMobileLayout())
                BagUseItem(bag, w[0]);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Keeps no state: the same arguments give the same grid, which lets the layout and the size
// request call it separately.
InvBagGrid InvBagMeasure(uint32_t styles, float width, float scale, uint32_t count,
                         uint32_t slotsBefore, bool mobile) {
    InvBagGrid grid{};
    const float s = scale;
    grid.columns = INV_BAG_COLUMNS;
    // A flexible bag takes as many whole pitches as fit, so a width of 6.8 pitches gives 6
    // columns, but never fewer than INV_BAG_COLUMNS. The scale test prevents a division by zero.
    if ((styles & INV_BAG_STYLE_FLEXIBLE) && s > 0)
        grid.columns = std::max(
            INV_BAG_COLUMNS, uint32_t(std::max(0.0f, std::floor(width / (INV_BAG_PITCH[0] * s)))));
    // With 23 slots before it and 5 columns, a flowing bag starts at column 3.
    grid.startColumn = (styles & INV_BAG_STYLE_FLOW) ? slotsBefore % grid.columns : 0;
    // Slots that fill up the previous bag's last row need no row here. With 5 columns and start
    // column 3, 20 slots leave 18, rounded up to 4 rows. A single slot gives 1 - 2 = -1, hence the
    // signed type and the test for 0 rows below.
    const int64_t own =
        int64_t(count) - (grid.startColumn ? int64_t(grid.columns - grid.startColumn) : 0);
    grid.rows = own > 0 ? uint32_t((own + grid.columns - 1) / grid.columns) : 0;
    grid.size[0] = s * (INV_BAG_PITCH[0] * float(grid.columns) + 6);
    // A bag whose slots all fit into the shared row, or one with no slots, still reports a height
    // of 1.
    if (!grid.rows)
        grid.size[1] = 1.0f;
    else if (styles & INV_BAG_STYLE_FLOW)
        grid.size[1] = s * INV_BAG_PITCH[1] * float(grid.rows);
    else
        grid.size[1] = s * (INV_BAG_PITCH[1] * float(grid.rows) + 6);
    if (mobile)
        grid.size[1] += BAG_MOBILE_EXTRA * s;
    return grid;
}

// Goes through a message because the view's record is reached from its frame procedure.
void InvBagUseItem(FrameId bag, uint32_t itemId) {
    FrameSendMsg(bag, INV_BAG_MSG_USE, itemId, 0);
}

uint32_t InvBagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bag = reinterpret_cast<InvBagRecord*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bag, "!obj");
            // Stored before BagCreate, whose size request comes back to this procedure and needs
            // the record.
            bag = new InvBagRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(bag);
            // p1 points at the create parameter: the bag slot.
            BagCreate(bag, frame, p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0);
            if (!FrameTestStyles(frame, INV_BAG_STYLE_OWN_FRAME))
                FramePushClass(frame, UiCtlTitlePanelProc, 0);
            for (uint32_t msg :
                 {FRAME_MSG_GAME + ITEM_UI_BAG_COMPACTED, FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED,
                  FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED, uint32_t(FRAME_MSG_KEY_BINDINGS)})
                FrameRegisterMsg(frame, msg);
            return 0;
        case FRAME_MSG_DESTROY:
            delete bag;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!bag)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
            // The background is added again only after the content was cleared, as BagLayout does.
            // Flowing bags have none, so that their rows join without a border.
            if (FrameContentIsRebuilding(frame, BAG_DRAW_LAYER) &&
                !FrameTestStyles(frame, INV_BAG_STYLE_FLOW)) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(INV_BAG_ART_BACKGROUND, path);
                const float rect[4] = {draw.frame[0], draw.frame[1], draw.frame[2], draw.frame[3]};
                FrameContentAddArtSlicedThirds(frame, rect, path, BAG_ART_DIMS, 7, 0,
                                               BAG_DRAW_LAYER, nullptr);
            }
            break;
        }
        case FRAME_MSG_GAMEPAD_TARGET:
            // The gamepad cursor lands on the first slot.
            if (p2)
                reinterpret_cast<FrameMsgGamepadTarget*>(p2)->redirect = BagSlotFrame(*bag, 0);
            return 0;
        case INV_BAG_MSG_USE:
            BagUseItem(bag, uint32_t(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            return BagSlotNotify(bag, *reinterpret_cast<const FrameMsgNotify*>(p1));
        case FRAME_MSG_LAYOUT:
            BagLayout(bag, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // Uses the scale of the last layout, so after a change of size the answer follows once
            // the view has been laid out again.
            const InvBagGrid grid = InvBagMeasure(
                FrameTestStyles(frame, ~0u), calc.availableWidth, bag->scale, bag->slotItem.Count(),
                BagSlotsBefore(bag->bagSlot), GmViewIsMobileLayout());
            calc.outSize[0] = grid.size[0];
            calc.outSize[1] = grid.size[1];
            return 0;
        }
        // Breaks instead of returning, so the default procedure sees the message too.
        case FRAME_MSG_KEY_BINDINGS:
            BagRefreshTitle(*bag);
            break;
        // A drop on the bag as a whole names no slot, so the request carries INV_SLOT_ANY in place
        // of an index.
        case INV_BAG_MSG_MOVE_IN: {
            const auto* move = reinterpret_cast<const InvBagMove*>(p1);
            if (move)
                BagMoveRequest(*bag, move->itemId, INV_SLOT_ANY, move->split);
            return 0;
        }
        default:
            // A game message that BagGameMsg does not take goes on to the default procedure.
            if (hdr->msgId >= FRAME_MSG_GAME && BagGameMsg(bag, hdr->msgId, p1))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
