// The item requests to the game server: one function per request, which
// checks its ids against the client's tables and sends the record. None of
// them changes the item client's state (except the equipment layout,
// made invalid until the answer arrives). See Vh/Item/ItemCli.h.
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstItem.h"

using namespace ItemClient;

namespace {

// The byte count comes from the record's type, so a request must be passed as its full CharMsgUp
// struct; a pointer would send only the pointer's own bytes. Each record here starts with its
// request number.
template <class T>
void Send(const T& record) {
    CharMsgSendRecord(&record, sizeof(record));
}

// The text is the caller's own expression, so a failed lookup reports which argument of which
// request was wrong instead of this helper's parameter.
void AssertItem(uint32_t itemId, const char* text) {
    ASSERT_TEXT(ItemFind(itemId), text);
}

// A bag item for the bag requests; asserts that it is one.
const CItem* BagItemAssert(uint32_t bagItemId) {
    // The lookup is asserted before the type because the second check reads through the pointer.
    const CItem* item = ItemFind(bagItemId);
    ASSERT_TEXT(item, "item");
    ASSERT_TEXT(item->data.type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    return item;
}

// The player's bag at a bag slot (-1: the first basic bag with room);
// null when there is none.
CBag* TargetBag(int bagSlot) {
    CInventory* inventory = PlayerInventory();
    // The search runs before the range check, so its result passes the same check as a slot given
    // by the caller. A negative or too large value ends as null and never indexes the array.
    if (bagSlot == -1)
        bagSlot = int(ItemCliFindFreeBasicBag());
    if (bagSlot < 0 || uint32_t(bagSlot) >= ITEM_BAG_SLOTS)
        return nullptr;
    // An in-range slot can still hold no bag, so callers have to test the result even after
    // passing a valid slot.
    return inventory->bag[bagSlot];
}

}  // namespace

void ItemCliRequest101(uint32_t itemId) {
    AssertItem(itemId, "context->itemTable.Get(itemId)");
    Send(CharMsgUp101{101, itemId});
}

void ItemCliRequest102(uint32_t sourceItemId, uint32_t targetItemId, uint32_t a) {
    AssertItem(sourceItemId, "context->itemTable.Get(sourceItemId)");
    AssertItem(targetItemId, "context->itemTable.Get(targetItemId)");
    Send(CharMsgUp102{102, sourceItemId, targetItemId, a});
}

// Both -1 and ITEM_BAG_SLOTS mean that no bag is named, and the request then goes out with bag id
// 0. Other values must be real bag slots. A real slot without a bag drops the request silently, so
// the caller gets no sign that nothing was sent.
void ItemCliMoveBookPage(uint32_t itemId, uint32_t page, int bagSlot, uint32_t slot) {
    AssertItem(itemId, "context->itemTable.Get(sourceItemId)");
    // Pages count from zero, so 17 is the last one accepted.
    ASSERT_TEXT(page < 18, "page < 18");
    CInventory* inventory = PlayerInventory();
    uint32_t bagId = 0;
    if (bagSlot != -1 && uint32_t(bagSlot) != ITEM_BAG_SLOTS) {
        ASSERT_TEXT(bagSlot >= 0 && uint32_t(bagSlot) < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        const CBag* bag = inventory->bag[bagSlot];
        if (!bag)
            return;
        bagId = bag->bagId;
    }
    Send(CharMsgUp103{103, itemId, page, bagId, slot});
}

void ItemCliRequestDestroy(uint32_t itemId) {
    AssertItem(itemId, "context->itemTable.Get(itemId)");
    Send(CharMsgUp105{105, itemId});
}

// The record has a fixed array of dye ids and is sent whole whatever the count. With two dyes, f2
// is 2, the first two places of f3 hold their ids and the others stay 0.
void ItemCliRequestDye(uint32_t dstItemId, uint32_t dyeItemCount, const uint32_t* dyeItemIds) {
    AssertItem(dstItemId, "context->itemTable.Get(dstItemId)");
    ASSERT_TEXT(dyeItemCount > 0, "dyeItemCount > 0");
    // This has to hold before the loop, since the loop index writes straight into the record's
    // array.
    ASSERT_TEXT(dyeItemCount <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    CharMsgUp106 record{106, dstItemId, dyeItemCount, {}};
    for (uint32_t i = 0; i < dyeItemCount; ++i) {
        // Each dye is checked as it is copied, and the send comes after the loop, so a partly
        // filled record is never sent.
        AssertItem(dyeItemIds[i], "context->itemTable.Get(dyeItemId[index])");
        record.f3[i] = dyeItemIds[i];
    }
    Send(record);
}

// For a bag item that does not provide a bag yet; ItemCliRequestMoveBag is the counterpart and
// demands the opposite.
void ItemCliRequestUseBag(uint32_t bagItemId, uint32_t a) {
    const CItem* item = BagItemAssert(bagItemId);
    ASSERT_TEXT(!item->providedBag, "!item->GetBag()");
    // The record carries the value one higher than the caller's: an argument of 0 goes out as 1.
    // ItemCliRequestMoveBag shifts its last argument the same way.
    Send(CharMsgUp107{107, bagItemId, a + 1});
}

void ItemCliRequest108(uint32_t srcItemId, uint32_t dstItemId) {
    AssertItem(srcItemId, "context->itemTable.Get(srcItemId)");
    AssertItem(dstItemId, "context->itemTable.Get(dstItemId)");
    Send(CharMsgUp108{108, srcItemId, dstItemId});
}

void ItemCliRequest109(uint32_t itemId, uint32_t a) {
    AssertItem(itemId, "context->itemTable.Get(itemId)");
    Send(CharMsgUp109{109, itemId, a});
}

void ItemCliRequest112(uint32_t itemId) {
    AssertItem(itemId, "context->itemTable.Get(itemId)");
    Send(CharMsgUp112{112, itemId});
}

// True means only that the request was sent; the item keeps its old bag and slot here until the
// server answers. False means there was no target bag, or the item already lies in that very
// place.
bool ItemCliRequestMove(uint32_t itemId, int bagSlot, uint32_t slot) {
    const CItem* item = ItemFind(itemId);
    ASSERT_TEXT(item, "item");
    const CBag* bag = TargetBag(bagSlot);
    // The bag is tested first because the record below reads its id. Bag and slot must both match
    // to count as no move: slot 3 of another bag is still a move for an item in slot 3.
    if (!bag || (item->holdingBag == bag && item->slot == slot))
        return false;
    Send(CharMsgUp114{114, itemId, bag->bagId, slot});
    return true;
}

// Works as ItemCliRequestMove does, for part of a stack. With 10 in the stack, a quantity of 10 is
// sent and 11 returns false without a request.
bool ItemCliRequestMoveQuantity(uint32_t itemId, uint32_t quantity, int bagSlot, uint32_t slot) {
    const CItem* item = ItemFind(itemId);
    ASSERT_TEXT(item, "item");
    const CBag* bag = TargetBag(bagSlot);
    if (!bag || (item->holdingBag == bag && item->slot == slot) || quantity > item->quantity)
        return false;
    Send(CharMsgUp117{117, itemId, quantity, bag->bagId, slot});
    return true;
}

// Accepts the auxiliary bag slot alone and ignores other slots. The record names the bag by its
// id, not by the slot.
void ItemCliRequestAuxBag(int bagSlot) {
    if (bagSlot != int(ITEM_BAG_SLOT_AUX))
        return;
    if (const CBag* bag = PlayerInventory()->bag[ITEM_BAG_SLOT_AUX])
        Send(CharMsgUp115{115, bag->bagId});
}

void ItemCliRequest116(int bagSlot, int a) {
    // Negative values are dropped before the casts below, which would turn -1 into 4294967295.
    if (bagSlot < 0 || a < 0)
        return;
    CInventory* inventory = PlayerInventory();
    // The slot index itself is sent here, unlike request 115, which sends the bag's id. The bag is
    // looked up only to make sure that the slot is occupied.
    if (uint32_t(bagSlot) < ITEM_BAG_SLOTS && inventory->bag[bagSlot])
        Send(CharMsgUp116{116, uint32_t(bagSlot), uint32_t(a)});
}

// The record puts the inventory first, then the source and the target item, while the parameters
// begin with the source. All three are plain 32-bit ids, so the compiler would not notice a swap.
void ItemCliRequest119(uint32_t sourceItemId, uint32_t targetInventoryId, uint32_t targetItemId) {
    // Zero ids are asserted before the table lookups, so an id that was never set is reported
    // apart from one that is set but unknown.
    ASSERT_TEXT(targetInventoryId, "targetInventoryId");
    ASSERT_TEXT(sourceItemId, "sourceItemId");
    ASSERT_TEXT(targetItemId, "targetItemId");
    ASSERT_TEXT(InventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    AssertItem(sourceItemId, "context->itemTable.Get(sourceItemId)");
    AssertItem(targetItemId, "context->itemTable.Get(targetItemId)");
    Send(CharMsgUp119{119, targetInventoryId, sourceItemId, targetItemId});
}

void ItemCliRequest120() {
    Send(CharMsgUp120{120});
}

void ItemCliRequest121() {
    Send(CharMsgUp121{121});
}

void ItemCliRequest122() {
    Send(CharMsgUp122{122});
}

void ItemCliRequest123(uint32_t a) {
    Send(CharMsgUp123{123, a});
}

void ItemCliRequest124(uint32_t a, uint32_t b) {
    Send(CharMsgUp124{124, a, b});
}

// Request 124 with named amounts. They are passed on unchanged, the carried amount first.
void ItemCliTransferGold(uint32_t newCarried, uint32_t newStorage) {
    ItemCliRequest124(newCarried, newStorage);
}

// The item must already provide a bag. Here -1 does not start a search for a free bag as it does
// in the item moves.
void ItemCliRequestMoveBag(uint32_t bagItemId, int bagSlot, uint32_t a) {
    const CItem* item = BagItemAssert(bagItemId);
    ASSERT_TEXT(item->providedBag, "item->GetBag()");
    CInventory* inventory = PlayerInventory();
    // An out-of-range or empty slot gives bag id 0 and the request is still sent, whereas
    // ItemCliRequestMove would return false.
    const CBag* bag =
        bagSlot >= 0 && uint32_t(bagSlot) < ITEM_BAG_SLOTS ? inventory->bag[bagSlot] : nullptr;
    Send(CharMsgUp125{125, bagItemId, bag ? bag->bagId : 0, a + 1});
}

void ItemCliRequest126(uint32_t itemId) {
    ASSERT_TEXT(itemId, "itemId");
    AssertItem(itemId, "context->itemTable.Get(itemId)");
    Send(CharMsgUp126{126, itemId});
}

void ItemCliRequestUpgrade(uint32_t a, uint32_t upgradeItemId) {
    ASSERT_TEXT(upgradeItemId, "upgradeItemId");
    AssertItem(upgradeItemId, "context->itemTable.Get(upgradeItemId)");
    Send(CharMsgUp127{127, a, upgradeItemId});
}

void ItemCliRequest128(uint32_t targetInventoryId, uint32_t targetItemId) {
    ASSERT_TEXT(targetInventoryId, "targetInventoryId");
    ASSERT_TEXT(InventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    ASSERT_TEXT(targetItemId, "targetItemId");
    AssertItem(targetItemId, "context->itemTable.Get(targetItemId)");
    Send(CharMsgUp128{128, targetInventoryId, targetItemId});
}

void ItemCliRequest129() {
    Send(CharMsgUp129{129});
}

void ItemCliRequest130() {
    Send(CharMsgUp130{130});
}

void ItemCliRequestEquipColor(uint32_t equipSlot, uint32_t color) {
    ASSERT_TEXT(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERT_TEXT(color < ITEM_COLORS, "color < ITEM_COLORS");
    Send(CharMsgUp132{132, equipSlot, color});
}

void ItemCliRequestEquipSpec(uint32_t inventoryId) {
    CInventory* inventory = InventoryFind(inventoryId);
    ASSERT_TEXT(inventory, "inventory");
    // The reset needs the inventory found above and comes before the send, so the old layout is
    // already invalid when the request leaves.
    InventoryResetEquipSpec(inventory);
    Send(CharMsgUp133{133, inventoryId});
}

// The unlock ids are read only up to unlockCount, so the pointer is not used when the count is 0.
// The count must fit the record's array, which is why it is asserted before the copy.
void ItemCliCreatePvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                          const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot,
                          uint32_t c) {
    ASSERT_TEXT(InventoryFind(inventoryId), "context->inventoryTable.Get(inventoryId)");
    ASSERT_TEXT(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERT_TEXT(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // The bound is inclusive, unlike in ItemCliRequestEquipColor: ITEM_EQUIP_SLOTS itself is
    // accepted here as well as the real slots.
    ASSERT_TEXT(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    // Starting from zeros keeps the unused places of f4 defined, as the record is sent whole and
    // f3 tells how many of them count.
    CharMsgUp134 record{};
    record.id = 134;
    record.f1 = inventoryId;
    record.f2 = pvpItemIndex;
    record.f3 = unlockCount;
    for (uint32_t i = 0; i < unlockCount; ++i) {
        ASSERT_TEXT(unlockIds[i] < ITEM_PVP_UNLOCK_COUNT,
                    "unlockId[index] < ITEM_PVP_UNLOCK_COUNT");
        // The ids shrink to 16 bits in the record. The assertion above keeps this lossless as long
        // as ITEM_PVP_UNLOCK_COUNT is at most 65536; an id of 65536 would go out as 0.
        record.f4[i] = uint16_t(unlockIds[i]);
    }
    record.f5 = color;
    record.f6 = equipSlot;
    record.f7 = c;
    Send(record);
}
