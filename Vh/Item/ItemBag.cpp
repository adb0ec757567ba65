// Bags and inventories: attach, detach, place, remove, compact, resize and
// swap; the equip sets and the hand override; gold; the inventory and bag
// messages and the queries on them. See Vh/Item/ItemCli.h.
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstItem.h"

using namespace ItemClient;

namespace {

// Keeps the client's copy of which item sits in which bag slot, and which bag hangs on which
// inventory, in step with server records. BagRecv checks a record's ids and slots, then calls the
// bag and inventory functions, which change the links first and mostly broadcast to the UI
// afterwards. Links run both ways (slot and holdingBag, bagItem and providedBag, inventory slot
// and bag->inventory), so both ends must change together. Bags and inventories live in arrays of
// the shared context. The ItemCli queries at the end read this state, mostly through the player's
// inventory, which must exist by then.
constexpr uint32_t SPEC_VALID = ITEM_EQUIP_SPEC_WORDS;  // index of the valid flag

// A bag without an inventory is reported under id 0, so placing or removing items in a detached
// bag still has an id to broadcast.
uint32_t InventoryIdOf(const CBag* bag) {
    return bag->inventory ? bag->inventory->inventoryId : 0;
}

// Decides which bags report item placements and removals by bag slot. The equipped bag is not
// among them, as it has its own equip and unequip messages.
bool IsAnnouncedType(uint32_t type) {
    return type == ITEM_BAG_TYPE_BASIC || type == ITEM_BAG_TYPE_AUX ||
           type == ITEM_BAG_TYPE_STORAGE || type == ITEM_BAG_TYPE_SLOT5;
}

// The last basic slot is included. The argument is unsigned, so a signed caller must rule out
// negative numbers first, as ItemCliIsBasicBagSlot does.
bool IsBasicSlot(uint32_t bagSlot) {
    return bagSlot <= ITEM_BAG_SLOT_BASIC_LAST;
}

// Where a bag of the type goes: its bag slot, ITEM_BAG_SLOTS for none.
uint32_t SlotForType(uint32_t type, uint32_t given) {
    // For the aux and slot-5 types the slot sent by the server is ignored. A type that ends in the
    // default either goes to bagEquip or is left unattached by InventoryAttachBag, since
    // ITEM_BAG_SLOTS is no valid index.
    switch (type) {
        case ITEM_BAG_TYPE_BASIC:
        case ITEM_BAG_TYPE_STORAGE:
            return given;
        case ITEM_BAG_TYPE_AUX:
            return ITEM_BAG_SLOT_AUX;
        case ITEM_BAG_TYPE_SLOT5:
            return 5;
        default:
            return ITEM_BAG_SLOTS;
    }
}

// Visibility of an equipped item.
bool EquippedVisible(const CInventory* inventory, const CItem* item) {
    // A hand override hides both hands. Without one, slot 0 shows, and slot 1 shows unless slot 0
    // holds a two-handed item. Other equip slots depend on the inventory flag alone.
    if (!item->IsInInventory())
        return false;
    if (item->slot == 0)
        return !inventory->handOverride;
    if (item->slot == 1) {
        if (inventory->handOverride)
            return false;
        const CItem* first = inventory->bagEquip ? inventory->bagEquip->GetItem(0) : nullptr;
        return !first || !(first->data.flags & ITEM_FLAG_TWO_HANDED);
    }
    return true;
}

// Announces a hand again without changing it, because its visibility can depend on the other hand
// and on the override. An override of type 6 is then announced as the visible item of slot 0,
// after the real one, which was just reported hidden.
void RefreshHand(CInventory* inventory, uint32_t hand) {
    if (inventory->bagEquip) {
        if (CItem* item = inventory->bagEquip->GetItem(hand))
            FrameBroadcastWords(ITEM_UI_ITEM_EQUIPPED,
                                {inventory->inventoryId, item->itemId, hand,
                                 uint32_t(EquippedVisible(inventory, item))});
    }
    if (hand == 0 && inventory->handOverride && inventory->handOverride->data.type == 6)
        FrameBroadcastWords(ITEM_UI_ITEM_EQUIPPED,
                            {inventory->inventoryId, inventory->handOverride->itemId, 0, 1});
}

// Writes both positions of one equip set. A position that already holds the wanted item is
// skipped; otherwise the old item's bit for this set is cleared and the new item's bit is set, so
// for set 2 the bit is 1 << 2 = 4. Null empties a position. The closing broadcast goes out even
// when neither position changed.
void EquipSetWrite(CInventory* inventory, uint32_t set, CItem* first, CItem* second) {
    if (!inventory->IsPlayer())
        return;
    ASSERT_TEXT(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    CItem* wanted[2] = {first, second};
    for (unsigned pos = 0; pos < 2; ++pos) {
        CItem* old = inventory->sets[set][pos];
        if (old == wanted[pos])
            continue;
        if (old) {
            old->equipSetMask &= uint8_t(~(1u << set));
            FrameBroadcastWords(ITEM_UI_ITEM_SET_MASK,
                                {inventory->inventoryId, old->itemId, old->equipSetMask});
        }
        if (wanted[pos]) {
            wanted[pos]->equipSetMask |= uint8_t(1u << set);
            FrameBroadcastWords(ITEM_UI_ITEM_SET_MASK, {inventory->inventoryId, wanted[pos]->itemId,
                                                        wanted[pos]->equipSetMask});
        }
        inventory->sets[set][pos] = wanted[pos];
    }
    FrameBroadcastWords(ITEM_UI_EQUIP_SET_WRITTEN, {inventory->inventoryId, set});
}

// Takes an item out of the sets named in its mask, where bit n stands for set n. The position to
// empty follows from the equip slot of the item's type, and the other position is passed back
// unchanged. A null inventory, one that is not the player's, or a type outside the two hand slots
// leaves everything as it is.
void EquipSetsForget(CInventory* inventory, CItem* item) {
    if (!inventory || !inventory->IsPlayer())
        return;
    const uint32_t equipSlot = ItemTypeGetEquipSlot(item->data.type);
    if (equipSlot > 1)
        return;
    ASSERT_TEXT(!(item->equipSetMask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        // The mask is read afresh on each pass while EquipSetWrite clears bits in it. That works
        // because a write for one set touches only that set's bit.
        if (!(item->equipSetMask & (1u << set)))
            continue;
        if (equipSlot == 0)
            EquipSetWrite(inventory, set, nullptr, inventory->sets[set][1]);
        else
            EquipSetWrite(inventory, set, inventory->sets[set][0], nullptr);
    }
}

// After a change of equip slot 0 or 1 of the player's equipped bag: the
// current set becomes the pair in the hands.
void EquipSetFromHands(CBag* bag, uint32_t slot) {
    // Callers change the slot first, so an emptied hand reads as null here and is written into the
    // current set as null. A bag with fewer than two slots has no pair to read and is left out.
    CInventory* inventory = bag->inventory;
    if (!inventory || !inventory->IsPlayer() || slot > 1 || bag->slots.Count() < 2)
        return;
    EquipSetWrite(inventory, inventory->currentSet, bag->GetItem(0), bag->GetItem(1));
}

// Empties a slot without announcing it.
void SlotRelease(CBag* bag, uint32_t slot) {
    // The slot must hold an item, since the item is used without a check and occupied is lowered.
    // Afterwards the null holdingBag tells that the item is nowhere; slot 0 does not, being a
    // valid slot too. Callers that still need the old bag or slot must read them before this.
    CItem* item = bag->slots[slot];
    bag->slots[slot] = nullptr;
    --bag->occupied;
    item->holdingBag = nullptr;
    item->slot = 0;
    item->internalFlags &= uint8_t(~ITEM_FLAG_INTERNAL_INVENTORY);
}

// Drops every pointer of the inventory's sets and hand override at the item.
void ForgetInSets(CInventory* inventory, CItem* item) {
    // Clears the pointers without touching the item's mask or broadcasting; ItemUnlinkSilently
    // resets the mask itself once all inventories are done.
    if (inventory->handOverride == item)
        inventory->handOverride = nullptr;
    for (auto& pair : inventory->sets)
        for (CItem*& entry : pair)
            if (entry == item)
                entry = nullptr;
}

// Unlinks the bag from the inventory slot that holds it, if any.
void InventoryUnlinkBag(CBag* bag) {
    // Each inventory pointer is cleared only if it really points at this bag, so unlinking a bag
    // that never got its slot cannot evict another one. The storage count falls under the same
    // condition under which InventoryAttachBag raised it. The bag keeps its items and its bagSlot
    // number.
    CInventory* inventory = bag->inventory;
    if (!inventory)
        return;
    if (inventory->bagEquip == bag)
        inventory->bagEquip = nullptr;
    if (bag->bagSlot < ITEM_BAG_SLOTS && inventory->bag[bag->bagSlot] == bag) {
        inventory->bag[bag->bagSlot] = nullptr;
        if (bag->type == ITEM_BAG_TYPE_STORAGE)
            --inventory->storageCount;
    }
    bag->inventory = nullptr;
}

// A bag leaves its slot, detached or destroyed: every bag whose items are
// announced announces their removal and its own, while it still sits in its
// slot, so no window keeps showing a bag that is gone.
void AnnounceBagRemoval(const CInventory* inventory, const CBag* bag) {
    if (!IsAnnouncedType(bag->type))
        return;
    // Items are reported before the bag, the reverse of the order in InventoryAttachBag. The slots
    // must still be filled at this point, so this has to run before they are released.
    for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot)
        if (const CItem* item = bag->slots[slot])
            FrameBroadcastWords(ITEM_UI_ITEM_REMOVED,
                                {inventory->inventoryId, item->itemId, bag->bagSlot, slot});
    FrameBroadcastWords(ITEM_UI_BAG_DETACHED, {inventory->inventoryId, bag->bagSlot});
}

// Checks of a record's ids; each refusal logs.
CInventory* RecvInventory(uint32_t msgId, uint32_t inventoryId) {
    CInventory* inventory = InventoryFind(inventoryId);
    if (!inventory)
        Refuse(msgId, "unknown inventory", inventoryId);
    return inventory;
}
// Returns null after logging. Handlers chain these lookups so that a later id is not looked up
// once an earlier one has failed, which leaves one refusal per record.
CBag* RecvBag(uint32_t msgId, uint32_t bagId) {
    CBag* bag = BagFind(bagId);
    if (!bag)
        Refuse(msgId, "unknown bag", bagId);
    return bag;
}
bool RecvSlotFree(uint32_t msgId, const CBag* bag, uint32_t slot) {
    // The range comes first because the next test indexes the slots with a number from the server.
    if (slot >= bag->slots.Count()) {
        Refuse(msgId, "item slot beyond the bag", slot);
        return false;
    }
    if (bag->slots[slot]) {
        Refuse(msgId, "item slot taken", slot);
        return false;
    }
    return true;
}

// 319 and 326: whether the new bag may go to its slot (a bag with the same id
// is replaced, so its slot counts as free).
bool RecvBagSlotFree(uint32_t msgId, const CInventory* inventory, uint32_t type, uint32_t bagSlot,
                     uint32_t bagId) {
    // A slot number outside the array counts as free here, because InventoryAttachBag will not put
    // the bag into the array either. Passing this check also keeps that function's assertions from
    // failing on a taken slot.
    const CBag* there = nullptr;
    if (type == ITEM_BAG_TYPE_EQUIPPED)
        there = inventory->bagEquip;
    else if (bagSlot < ITEM_BAG_SLOTS)
        there = inventory->bag[bagSlot];
    if (there && there->bagId != bagId) {
        Refuse(msgId, "bag slot taken", bagSlot);
        return false;
    }
    return true;
}

// The bag item of a new bag: it provides this bag from now on.
void BagTakeItem(CBag* bag, CItem* bagItem) {
    if (!bagItem)
        return;
    // An item provides one bag at a time, so the bag it provided before loses its bagItem. Without
    // this, two bags would name the same item and destroying or detaching either would leave a
    // stale link.
    if (bagItem->providedBag && bagItem->providedBag != bag)
        bagItem->providedBag->bagItem = nullptr;
    bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bagItem->providedBag = bag;
    bag->bagItem = bagItem;
}

// Takes the new total, not the change; BagRecv works out the total from the amount in the record.
void Gold(CInventory* inventory, bool storage, uint32_t newValue) {
    if (storage) {
        inventory->storageGold = newValue;
        FrameBroadcastWords(ITEM_UI_GOLD_STORAGE, {inventory->inventoryId, newValue});
    } else {
        inventory->gold = newValue;
        FrameBroadcastWords(ITEM_UI_GOLD, {inventory->inventoryId, newValue});
    }
}

// Moves the items to the front and keeps their order: A, empty, B, empty becomes A, B, empty,
// empty. The number of occupied slots stays the same, and so does each item's holding bag; only
// the slot numbers change.
void Compact(CBag* bag) {
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->slots.Count(); ++from) {
        CItem* item = bag->slots[from];
        if (!item)
            continue;
        // The old slot is cleared before the new one is written. When both are the same slot, the
        // other order would erase the item.
        bag->slots[from] = nullptr;
        bag->slots[to] = item;
        item->slot = uint8_t(to);
        ++to;
    }
    if (bag->type == ITEM_BAG_TYPE_BASIC)
        FrameBroadcastWords(ITEM_UI_BAG_COMPACTED, {InventoryIdOf(bag), bag->bagSlot});
}

// Items in cut slots are let go without removal messages of their own; the resize broadcast with
// the new size covers them. Shrinking from 10 to 8 releases what lies in slots 8 and 9.
void Resize(CBag* bag, uint32_t size) {
    // Items in the cut slots are let go, so none keeps a holding bag that no
    // longer holds it.
    for (uint32_t slot = size; slot < bag->slots.Count(); ++slot)
        if (bag->slots[slot])
            SlotRelease(bag, slot);
    // The count is taken before the change so that just the added slots are set to null. Growing
    // from 5 to 8 zeroes three entries from index 5, which then read as empty.
    const unsigned old = bag->slots.Count();
    bag->slots.SetCountExact(size);
    if (size > old)
        bag->slots.Zero(old, size - old);
    FrameBroadcastWords(ITEM_UI_BAG_RESIZED, {InventoryIdOf(bag), bag->bagSlot, size});
}

// Either slot may be empty, in which case the other bag simply moves. The bagSlot inside each bag
// must follow the array, because unlinking and the broadcasts go by it.
void SwapBasicBags(CInventory* inventory, uint32_t slot1, uint32_t slot2) {
    CBag* bag1 = inventory->bag[slot1];
    CBag* bag2 = inventory->bag[slot2];
    inventory->bag[slot1] = bag2;
    inventory->bag[slot2] = bag1;
    if (bag1)
        bag1->bagSlot = slot2;
    if (bag2)
        bag2->bagSlot = slot1;
    FrameBroadcastWords(ITEM_UI_BAGS_SWAPPED, {inventory->inventoryId, slot1, slot2});
}

// Needs an allocated equipSpec block and entries whose value counts were already checked, as
// message 348 does. Word 0 of the block is the entry count, followed by 7 words per entry; in the
// record the entries start at field 3. Entry 2 is therefore read from field 3 + 14 = 17 and
// written from word 1 + 14 = 15.
void EquipSpecStore(CInventory* inventory, const void* record) {
    uint32_t count = CharMsgRecU32(record, 2);
    if (count > ITEM_EQUIP_SPEC_ENTRIES)
        count = ITEM_EQUIP_SPEC_ENTRIES;  // the message layer's bound; kept for safety
    uint32_t* spec = inventory->equipSpec;
    spec[0] = count;
    for (uint32_t e = 0; e < count; ++e) {
        const unsigned at = 3 + 7 * e;
        uint32_t* entry = spec + 1 + 7 * e;
        const uint32_t n = CharMsgRecU32(record, at + 2);
        entry[0] = CharMsgRecU32(record, at);
        entry[1] = CharMsgRecU32(record, at + 1);
        entry[2] = n;
        // Values past the entry's own count are stored as 0, so nothing from an earlier layout
        // shows through in them.
        for (uint32_t v = 0; v < ITEM_EQUIP_SPEC_VALUES; ++v)
            entry[3 + v] = v < n ? CharMsgRecU32(record, at + 3 + v) : 0;
        // The last value word is copied whatever n says, replacing the 0 that the loop writes
        // there when n is smaller.
        entry[3 + ITEM_EQUIP_SPEC_VALUES - 1] =
            CharMsgRecU32(record, at + 3 + ITEM_EQUIP_SPEC_VALUES - 1);
    }
    // The flag goes up after the words are complete and before the broadcast, so a listener that
    // asks then gets the new layout. Entries past the count keep their earlier words; readers must
    // go by word 0.
    spec[SPEC_VALID] = 1;
    FrameBroadcastWords(ITEM_UI_EQUIP_SPEC, {inventory->inventoryId});
}

// The sign is tested before the unsigned comparison, so a negative slot fails with its own
// message. The result is null when the slot is valid but holds no bag, and callers must check for
// that.
CBag* PlayerBag(int bagSlot) {
    ASSERT_TEXT(bagSlot >= 0, "bagSlot >= 0");
    ASSERT_TEXT(uint32_t(bagSlot) < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
    return PlayerInventory()->bag[bagSlot];
}

// For queries whose caller must already know the inventory. Code that handles ids from the server
// uses RecvInventory instead, which refuses and logs.
CInventory* InventoryAssert(uint32_t inventoryId) {
    CInventory* inventory = InventoryFind(inventoryId);
    ASSERT_TEXT(inventory, "inventory");
    return inventory;
}

}  // namespace

namespace ItemClient {

// The player's inventory exists from its creation by message 324 until its destruction, and the
// queries built on this must not be called outside that time.
CInventory* PlayerInventory() {
    CInventory* inventory = ItemCliGetContext()->playerInventory;
    ASSERT_TEXT(inventory, "inventory");
    return inventory;
}

// The list has no gaps, because InventoryDestroy takes its entry out. That is why entries are used
// here without a null test, unlike in BagFind.
CInventory* InventoryFind(uint32_t inventoryId) {
    ItemCliContext* context = ItemCliGetContext();
    for (unsigned i = 0; i < context->inventories.Count(); ++i)
        if (context->inventories[i]->inventoryId == inventoryId)
            return context->inventories[i];
    return nullptr;
}

CBag* BagFind(uint32_t bagId) {
    ItemCliContext* context = ItemCliGetContext();
    // Destroyed bags leave a null entry until its index is used again, so the null test is needed.
    for (unsigned i = 0; i < context->bagArray.Count(); ++i)
        if (CBag* bag = context->bagArray[i]; bag && bag->bagId == bagId)
            return bag;
    return nullptr;
}

// The zeroed block is the starting state: no bags, no gold, set 0 current and no equip spec. Flag
// 1 marks an inventory that is not the player's. The caller makes sure the id is new.
CInventory* InventoryCreate(uint32_t inventoryId, uint32_t notPlayer) {
    ItemCliContext* context = ItemCliGetContext();
    auto* inventory = static_cast<CInventory*>(MEM_ALLOC(sizeof(CInventory), MEM_FLAG_ZERO));
    inventory->inventoryId = inventoryId;
    inventory->flags = notPlayer ? 1 : 0;
    context->inventories.Add(inventory);
    if (!notPlayer)
        context->playerInventory = inventory;
    return inventory;
}

void InventoryDestroy(CInventory* inventory) {
    ItemCliContext* context = ItemCliGetContext();
    // Bags in numbered slots are destroyed with the inventory. Each BagDestroy clears the array
    // entry it came from, which does not disturb this walk over a fixed array.
    for (CBag* bag : inventory->bag)
        if (bag)
            BagDestroy(bag);
    // No bag keeps pointing at the inventory: the equipped bag and any bag
    // detached earlier stay in the bag array without it.
    for (unsigned i = 0; i < context->bagArray.Count(); ++i)
        if (CBag* bag = context->bagArray[i]; bag && bag->inventory == inventory)
            InventoryUnlinkBag(bag);
    MemFree(inventory->equipSpec);
    if (context->playerInventory == inventory)
        context->playerInventory = nullptr;
    for (unsigned i = 0; i < context->inventories.Count(); ++i)
        if (context->inventories[i] == inventory) {
            // The loop must end here, since deleting changes the array being walked.
            context->inventories.Delete(i);
            break;
        }
    MemFree(inventory);
}

// A new bag belongs to no inventory and has ITEM_BAG_SLOTS as its slot, meaning none, until
// BagInit and InventoryAttachBag give it a place.
CBag* BagCreate(uint32_t bagId) {
    ItemCliContext* context = ItemCliGetContext();
    auto* bag = static_cast<CBag*>(MEM_ALLOC(sizeof(CBag), MEM_FLAG_ZERO));
    new (bag) CBag();
    bag->type = ITEM_BAG_TYPE_NEW;
    bag->bagSlot = ITEM_BAG_SLOTS;
    bag->bagId = bagId;
    // Indexes of destroyed bags are used again, last freed first, so the array does not grow with
    // every replaced bag. The bag remembers its index so that BagDestroy can clear the entry
    // without a search.
    if (context->bagFree.Count()) {
        bag->index = context->bagFree[context->bagFree.Count() - 1];
        context->bagFree.Pop();
        context->bagArray[bag->index] = bag;
    } else {
        bag->index = context->bagArray.Add(bag);
    }
    return bag;
}

// The order matters: the removal is announced while the slots are still filled and the bag is
// still linked, then items, bag item and inventory let go of it, and only then is the memory
// freed. The items themselves live on, without a holding bag.
void BagDestroy(CBag* bag) {
    ItemCliContext* context = ItemCliGetContext();
    if (CInventory* inventory = bag->inventory;
        inventory && bag->bagSlot < ITEM_BAG_SLOTS && inventory->bag[bag->bagSlot] == bag)
        AnnounceBagRemoval(inventory, bag);
    for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot)
        if (bag->slots[slot])
            SlotRelease(bag, slot);
    if (bag->bagItem && bag->bagItem->providedBag == bag)
        bag->bagItem->providedBag = nullptr;
    InventoryUnlinkBag(bag);
    ASSERT_TEXT(context->bagArray[bag->index] == bag, "m_bagArray[index] == bag");
    context->bagArray[bag->index] = nullptr;
    context->bagFree.Add(bag->index);
    bag->~CBag();
    MemFree(bag);
}

// Meant for a bag fresh from BagCreate: slots and count are reset without releasing items. The bag
// is not attached yet, so nothing is broadcast.
void BagInit(CBag* bag, uint32_t type, uint32_t bagSlot, uint32_t size, CItem* bagItem) {
    bag->type = type;
    bag->bagSlot = bagSlot;
    bag->slots.SetCountExact(size);
    bag->slots.Zero(0, size);
    bag->occupied = 0;
    BagTakeItem(bag, bagItem);
}

// Links a filled or empty bag to its place, which must be free. The equipped bag goes to bagEquip;
// the others go to the numbered slot they carry.
void InventoryAttachBag(CInventory* inventory, CBag* bag) {
    if (bag->type == ITEM_BAG_TYPE_EQUIPPED) {
        ASSERT_TEXT(!inventory->bagEquip, "!m_bagEquip");
        inventory->bagEquip = bag;
    } else {
        // A bag without a numbered slot stays unattached. It can still be found by id, but has no
        // inventory and is not announced.
        if (bag->bagSlot >= ITEM_BAG_SLOTS)
            return;
        ASSERT_TEXT(!inventory->bag[bag->bagSlot], "!m_bag[bagSlot]");
        inventory->bag[bag->bagSlot] = bag;
    }
    if (bag->type == ITEM_BAG_TYPE_STORAGE)
        ++inventory->storageCount;
    // Detaching a bag clears this flag on its items while they stay inside, so attaching has to
    // set it again.
    for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot)
        if (CItem* item = bag->slots[slot])
            item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bag->inventory = inventory;
    // The bag is announced before its items, so a listener knows the bag by the time they arrive.
    if (bag->type == ITEM_BAG_TYPE_BASIC) {
        FrameBroadcastWords(ITEM_UI_BAG_ATTACHED, {inventory->inventoryId, bag->bagSlot,
                                                   bag->bagItem ? bag->bagItem->itemId : 0});
        for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot)
            if (CItem* item = bag->slots[slot])
                FrameBroadcastWords(ITEM_UI_ITEM_PLACED,
                                    {inventory->inventoryId, item->itemId, bag->bagSlot, slot});
    }
}

// The bag survives with its contents: the items keep holdingBag and slot, but no longer count as
// being in an inventory and leave the equip sets. The bag item link is left to the caller.
void InventoryDetachBag(CInventory* inventory, CBag* bag) {
    for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot) {
        CItem* item = bag->slots[slot];
        if (!item)
            continue;
        item->internalFlags &= uint8_t(~ITEM_FLAG_INTERNAL_INVENTORY);
        if (item->equipSetMask)
            EquipSetsForget(inventory, item);
    }
    AnnounceBagRemoval(inventory, bag);
    InventoryUnlinkBag(bag);
}

// The slot must exist and be empty, and the item must already be out of its old slot, because
// nothing here clears the old place. All links are set before the first broadcast, since
// visibility and the current equip set are worked out from them.
void BagPlaceItem(CItem* item, CBag* bag, uint32_t slot) {
    ASSERT_TEXT(bag, "bagParent");
    ASSERT_TEXT(slot < bag->slots.Count() && !bag->slots[slot], "!bagParent->GetItem(slot)");
    bag->slots[slot] = item;
    ++bag->occupied;
    item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->holdingBag = bag;
    item->slot = uint8_t(slot);
    CInventory* inventory = bag->inventory;
    if (bag->type == ITEM_BAG_TYPE_EQUIPPED) {
        if (inventory) {
            FrameBroadcastWords(ITEM_UI_ITEM_EQUIPPED,
                                {inventory->inventoryId, item->itemId, slot,
                                 uint32_t(EquippedVisible(inventory, item))});
            // The other hand is announced again because this change can show or hide it: putting a
            // two-handed item into slot 0 hides the item in slot 1. For slot 0 the other hand is 1
            // - 0 = 1, for slot 1 it is 0.
            if (slot <= 1)
                RefreshHand(inventory, 1 - slot);
        }
        EquipSetFromHands(bag, slot);
    } else if (IsAnnouncedType(bag->type)) {
        FrameBroadcastWords(ITEM_UI_ITEM_PLACED,
                            {InventoryIdOf(bag), item->itemId, bag->bagSlot, slot});
    }
}

// The item must be in a slot. Bag and slot are read first because SlotRelease wipes them from the
// item. Taking an item from a hand also takes it out of the current equip set; other sets keep it
// until the caller uses EquipSetsForget.
void BagRemoveItem(CItem* item) {
    CBag* bag = item->holdingBag;
    ASSERT_TEXT(bag, "bag");
    const uint32_t slot = item->slot;
    ASSERT_TEXT(bag->GetItem(slot) == item, "bag->GetItem(slot) == item");
    SlotRelease(bag, slot);
    CInventory* inventory = bag->inventory;
    if (bag->type == ITEM_BAG_TYPE_EQUIPPED) {
        const uint32_t inventoryId = InventoryIdOf(bag);
        FrameBroadcastWords(ITEM_UI_ITEM_UNEQUIPPED, {inventoryId, item->itemId, slot});
        if (inventory && slot <= 1)
            RefreshHand(inventory, 1 - slot);
        // The equipped bag has no numbered slot, so ITEM_BAG_SLOTS stands in the place of the bag
        // slot.
        FrameBroadcastWords(ITEM_UI_ITEM_REMOVED,
                            {inventoryId, item->itemId, ITEM_BAG_SLOTS, slot});
        EquipSetFromHands(bag, slot);
    } else if (IsAnnouncedType(bag->type)) {
        FrameBroadcastWords(ITEM_UI_ITEM_REMOVED,
                            {InventoryIdOf(bag), item->itemId, bag->bagSlot, slot});
    }
}

// Cuts each link between the item and bags, sets and hand overrides without a single broadcast, so
// a caller that wants the UI to know must tell it separately.
void ItemUnlinkSilently(CItem* item) {
    if (CBag* bag = item->holdingBag) {
        if (bag->GetItem(item->slot) == item)
            SlotRelease(bag, item->slot);
        item->holdingBag = nullptr;
    }
    if (CBag* bag = item->providedBag) {
        bag->bagItem = nullptr;
        item->providedBag = nullptr;
    }
    ItemCliContext* context = ItemCliGetContext();
    // The item does not record which inventories name it as a hand override, so all of them are
    // searched.
    for (unsigned i = 0; i < context->inventories.Count(); ++i)
        ForgetInSets(context->inventories[i], item);
    item->equipSetMask = 0;
}

// Field 0 of a record is the message id and field 1 the inventory id; the rest depends on the
// message. Ids and slots are checked before anything is changed, so a refused record leaves the
// state as it was. The result is 1 in every case, refusals and unknown ids included.
uint32_t BagRecv(const void* record) {
    const uint32_t msgId = CharMsgRecU32(record, 0);
    const uint32_t inventoryId = CharMsgRecU32(record, 1);
    switch (msgId) {
        case 318:
        case 331: {
            CItem* item = RecvItem(msgId, CharMsgRecU32(record, 2));
            CBag* bag = item ? RecvBag(msgId, CharMsgRecU32(record, 3)) : nullptr;
            CInventory* inventory = bag ? RecvInventory(msgId, inventoryId) : nullptr;
            const uint32_t slot = CharMsgRecU32(record, 4);
            // The target is checked before the item leaves its old slot. A record that places an
            // item where it already is gets refused as taken.
            if (!inventory || !RecvSlotFree(msgId, bag, slot))
                break;
            // An item is in one slot at a time: a stale place goes first.
            if (item->holdingBag)
                BagRemoveItem(item);
            BagPlaceItem(item, bag, slot);
            if (msgId == 318 && (item->data.flags & ITEM_FLAG_COMPOSITE) &&
                Services().fetchCompositeFiles)
                Services().fetchCompositeFiles(Services().user, item->itemId);
            // An item moved into storage by 331 leaves the equip sets; 318 does not do this.
            if (msgId == 331 && bag->type == ITEM_BAG_TYPE_STORAGE && item->equipSetMask)
                EquipSetsForget(bag->inventory, item);
            break;
        }
        case 319: {
            const uint32_t type = CharMsgRecU32(record, 2);
            const uint32_t bagId = CharMsgRecU32(record, 4);
            const uint32_t bagSlot = SlotForType(type, CharMsgRecU32(record, 3));
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            if (!inventory)
                break;
            // Basic bags must lie in the basic slots and storage bags from 7 up to the last slot.
            // The other types need no test, as SlotForType gives them a fixed slot or none.
            if ((type == ITEM_BAG_TYPE_BASIC && !IsBasicSlot(bagSlot)) ||
                (type == ITEM_BAG_TYPE_STORAGE && (bagSlot < 7 || bagSlot >= ITEM_BAG_SLOTS))) {
                Refuse(msgId, "bag slot outside the bag type's range", bagSlot);
                break;
            }
            if (!RecvBagSlotFree(msgId, inventory, type, bagSlot, bagId))
                break;
            // Destroying the old bag of this id also empties its slot, which the attachment below
            // needs. The items it held are left without a bag.
            if (CBag* old = BagFind(bagId))
                BagDestroy(old);
            // An unknown bag item id gives a null item, and the bag is then created without one.
            CBag* bag = BagCreate(bagId);
            BagInit(bag, type, bagSlot, CharMsgRecU32(record, 5),
                    ItemFind(CharMsgRecU32(record, 6)));
            InventoryAttachBag(inventory, bag);
            break;
        }
        case 320:
        case 321:
        case 335:
        case 336: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            if (!inventory)
                break;
            // 320 and 321 add, 335 and 336 subtract; 321 and 336 mean the storage gold. With 100
            // gold, an amount of 30 gives 130 by 320 and 70 by 335.
            const uint32_t amount = CharMsgRecU32(record, 2);
            const bool storage = msgId == 321 || msgId == 336;
            const uint32_t old = storage ? inventory->storageGold : inventory->gold;
            Gold(inventory, storage, msgId <= 321 ? old + amount : old - amount);
            break;
        }
        case 322:
        case 325:
            if (CInventory* inventory = RecvInventory(msgId, inventoryId))
                InventoryDestroy(inventory);
            break;
        case 323: {
            CBag* bag = RecvBag(msgId, CharMsgRecU32(record, 2));
            if (bag && RecvInventory(msgId, inventoryId))
                Compact(bag);
            break;
        }
        case 324:
            // Here a missing inventory is the normal case, so the lookup that does not log is
            // used.
            if (InventoryFind(inventoryId))
                Refuse(msgId, "inventory exists", inventoryId);
            else
                InventoryCreate(inventoryId, CharMsgRecU32(record, 2));
            break;
        case 326: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            const uint32_t bagSlot = CharMsgRecU32(record, 2);
            const uint32_t bagId = CharMsgRecU32(record, 3);
            if (!inventory)
                break;
            if (!IsBasicSlot(bagSlot)) {
                Refuse(msgId, "bag slot outside the basic bags", bagSlot);
                break;
            }
            if (!RecvBagSlotFree(msgId, inventory, ITEM_BAG_TYPE_BASIC, bagSlot, bagId))
                break;
            CItem* bagItem = ItemFind(CharMsgRecU32(record, 5));
            // The bag item leaves its slot before it starts to provide the bag. Its owner is read
            // first because the removal clears holdingBag. The removal also clears the item's
            // inventory flag, which BagInit sets again through BagTakeItem.
            if (bagItem && bagItem->holdingBag) {
                CInventory* owner = bagItem->holdingBag->inventory;
                BagRemoveItem(bagItem);
                if (bagItem->equipSetMask)
                    EquipSetsForget(owner, bagItem);
            }
            if (CBag* old = BagFind(bagId))
                BagDestroy(old);
            CBag* bag = BagCreate(bagId);
            BagInit(bag, ITEM_BAG_TYPE_BASIC, bagSlot, CharMsgRecU32(record, 4), bagItem);
            InventoryAttachBag(inventory, bag);
            break;
        }
        case 327: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            const uint32_t set = CharMsgRecU32(record, 2);
            if (!inventory)
                break;
            if (set >= ITEM_PLAYER_EQUIP_SETS) {
                Refuse(msgId, "equip set beyond the sets", set);
                break;
            }
            // Item ids that are not known become null and so empty their position of the set.
            EquipSetWrite(inventory, set, ItemFind(CharMsgRecU32(record, 3)),
                          ItemFind(CharMsgRecU32(record, 4)));
            break;
        }
        case 328: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            const uint32_t set = CharMsgRecU32(record, 2);
            // A record for an inventory that is not the player's is dropped without a further log
            // line, and one naming the set that is already current causes no broadcast.
            if (!inventory || !inventory->IsPlayer())
                break;
            if (set >= ITEM_PLAYER_EQUIP_SETS) {
                Refuse(msgId, "equip set beyond the sets", set);
                break;
            }
            if (set != inventory->currentSet) {
                inventory->currentSet = set;
                FrameBroadcastWords(ITEM_UI_EQUIP_SET_CURRENT, {inventory->inventoryId, set});
            }
            break;
        }
        case 329: {
            CBag* bag = RecvBag(msgId, CharMsgRecU32(record, 2));
            if (bag && RecvInventory(msgId, inventoryId))
                Resize(bag, CharMsgRecU32(record, 3));
            break;
        }
        case 332: {
            const uint32_t slot1 = CharMsgRecU32(record, 2);
            const uint32_t slot2 = CharMsgRecU32(record, 3);
            if (slot1 == slot2)
                break;
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            if (!inventory)
                break;
            if (!IsBasicSlot(slot1) || !IsBasicSlot(slot2)) {
                // Reports the slot that is out of range; when both are, the first one.
                Refuse(msgId, "bag slot outside the basic bags",
                       IsBasicSlot(slot1) ? slot2 : slot1);
                break;
            }
            SwapBasicBags(inventory, slot1, slot2);
            break;
        }
        case 333: {
            CItem* item = ItemFind(CharMsgRecU32(record, 2));
            if (!item)
                break;
            if (!item->IsInInventory() || !item->holdingBag) {
                Refuse(msgId, "item not in an inventory bag", item->itemId);
                break;
            }
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            if (!inventory)
                break;
            // The owner must be read before the removal. The mask is tested after it, because
            // taking an item from a hand may already have changed the mask through the current
            // set.
            CInventory* owner = item->holdingBag->inventory;
            BagRemoveItem(item);
            if (item->equipSetMask)
                EquipSetsForget(owner, item);
            break;
        }
        case 334: {
            CBag* bag = RecvBag(msgId, CharMsgRecU32(record, 2));
            CInventory* inventory = bag ? RecvInventory(msgId, inventoryId) : nullptr;
            if (!inventory)
                break;
            // Detaching works on the inventory passed in, so the bag must really belong to it;
            // otherwise the sets of the wrong inventory would be changed.
            if (bag->inventory != inventory) {
                Refuse(msgId, "bag not attached to the inventory", bag->bagId);
                break;
            }
            if (bag->bagItem) {
                bag->bagItem->providedBag = nullptr;
                bag->bagItem = nullptr;
            }
            InventoryDetachBag(inventory, bag);
            break;
        }
        case 337: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            if (!inventory)
                break;
            // An id that finds no item ends the override. Both hands are announced again since the
            // override hides both.
            inventory->handOverride = ItemFind(CharMsgRecU32(record, 2));
            RefreshHand(inventory, 0);
            RefreshHand(inventory, 1);
            break;
        }
        case 338: {
            CItem* item1 = RecvItem(msgId, CharMsgRecU32(record, 2));
            CItem* item2 = item1 ? RecvItem(msgId, CharMsgRecU32(record, 3)) : nullptr;
            CInventory* inventory = item2 ? RecvInventory(msgId, inventoryId) : nullptr;
            if (!inventory)
                break;
            if (item1 == item2 || !item1->holdingBag || !item2->holdingBag ||
                !item1->IsInInventory() || !item2->IsInInventory()) {
                Refuse(msgId, "items not both in inventory bags", item1->itemId);
                break;
            }
            // Both places are noted before the first removal, which wipes them from the item. Both
            // items are then taken out before either is placed, because BagPlaceItem demands an
            // empty slot. With item 1 in slot 2 of one bag and item 2 in slot 5 of another, the
            // places are simply exchanged; two slots of the same bag work too.
            CBag* bag1 = item1->holdingBag;
            CBag* bag2 = item2->holdingBag;
            const uint32_t slot1 = item1->slot;
            const uint32_t slot2 = item2->slot;
            BagRemoveItem(item1);
            BagRemoveItem(item2);
            // As with 331, an item that ends up in storage leaves the equip sets, here before it
            // is placed.
            if (bag2->type == ITEM_BAG_TYPE_STORAGE && item1->equipSetMask)
                EquipSetsForget(bag2->inventory, item1);
            BagPlaceItem(item1, bag2, slot2);
            if (bag1->type == ITEM_BAG_TYPE_STORAGE && item2->equipSetMask)
                EquipSetsForget(bag1->inventory, item2);
            BagPlaceItem(item2, bag1, slot1);
            break;
        }
        case 339: {
            CInventory* inventory = RecvInventory(msgId, inventoryId);
            CItem* bagItem = inventory ? RecvItem(msgId, CharMsgRecU32(record, 2)) : nullptr;
            CBag* target = bagItem ? RecvBag(msgId, CharMsgRecU32(record, 3)) : nullptr;
            const uint32_t slot = CharMsgRecU32(record, 4);
            if (!target)
                break;
            CBag* provided = bagItem->providedBag;
            // The bag item must provide a bag that is attached to this very inventory in a basic
            // slot, as that bag is about to be detached.
            if (!provided || provided->inventory != inventory || !IsBasicSlot(provided->bagSlot)) {
                Refuse(msgId, "bag item provides no basic bag", bagItem->itemId);
                break;
            }
            // Placing the item into the bag it provides would put it inside a bag that is being
            // taken off the inventory.
            if (target == provided) {
                Refuse(msgId, "bag item placed into its own bag", bagItem->itemId);
                break;
            }
            if (!RecvSlotFree(msgId, target, slot))
                break;
            // The bag comes off first, then both ends of the link are cut, and only then does its
            // item go into the target slot like an ordinary item. The detached bag remains in the
            // bag array with whatever it holds.
            InventoryDetachBag(inventory, provided);
            provided->bagItem = nullptr;
            bagItem->providedBag = nullptr;
            if (bagItem->holdingBag)
                BagRemoveItem(bagItem);
            BagPlaceItem(bagItem, target, slot);
            break;
        }
        case 348: {
            CInventory* inventory = InventoryFind(inventoryId);
            // The block exists only after InventoryResetEquipSpec has run for this inventory; a
            // layout that comes without it is dropped.
            if (!inventory || !inventory->equipSpec)
                break;
            const uint32_t count = CharMsgRecU32(record, 2);
            // All entries are checked before one is stored, so a refused record leaves the earlier
            // layout intact. The value count is the third field of an entry: field 5 for entry 0,
            // field 12 for entry 1.
            for (uint32_t e = 0; e < count && e < ITEM_EQUIP_SPEC_ENTRIES; ++e)
                if (CharMsgRecU32(record, 3 + 7 * e + 2) > ITEM_EQUIP_SPEC_VALUES) {
                    Refuse(msgId, "more values than an entry holds",
                           CharMsgRecU32(record, 3 + 7 * e + 2));
                    // A break would leave just the inner loop and go on to store the refused
                    // record.
                    return 1;
                }
            EquipSpecStore(inventory, record);
            break;
        }
        default:
            break;
    }
    return 1;
}

}  // namespace ItemClient

// ---------------------------------------------------------------------------
// Queries

uint32_t ItemCliGetInventoryId() {
    return PlayerInventory()->inventoryId;
}

uint32_t ItemCliGetGold() {
    return PlayerInventory()->gold;
}

uint32_t ItemCliGetGoldStorage() {
    return PlayerInventory()->storageGold;
}

uint32_t ItemCliGetStoragePaneCount() {
    return PlayerInventory()->storageCount;
}

uint32_t ItemCliGetCurrentEquipSet() {
    return PlayerInventory()->currentSet;
}

// Gives the pair as it would be worn: when the first item is two-handed, the second is reported as
// 0 although the set still holds it.
void ItemCliGetEquipSetItems(uint32_t set, uint32_t items[2]) {
    ASSERT_TEXT(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    CInventory* inventory = PlayerInventory();
    const CItem* first = inventory->sets[set][0];
    const CItem* second = inventory->sets[set][1];
    items[0] = first ? first->itemId : 0;
    items[1] =
        second && !(first && (first->data.flags & ITEM_FLAG_TWO_HANDED)) ? second->itemId : 0;
}

uint32_t ItemCliGetBagId(int bagSlot) {
    // -1 is accepted as no bag; passed on, it would fail the assertion in PlayerBag.
    if (bagSlot == -1)
        return 0;
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->bagId : 0;
}

uint32_t ItemCliGetBagItemCount(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->occupied : 0;
}

uint32_t ItemCliGetBagItemId(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag && bag->bagItem ? bag->bagItem->itemId : 0;
}

uint32_t ItemCliGetBagSize(int bagSlot) {
    const CBag* bag = PlayerBag(bagSlot);
    return bag ? bag->slots.Count() : 0;
}

// The output index is the slot number, with 0 for an empty slot, so the array needs room for all
// slots and not just for the occupied ones. The result is the number of slots.
uint32_t ItemCliGetBagItems(int bagSlot, uint32_t* items, uint32_t room) {
    const CBag* bag = PlayerBag(bagSlot);
    if (!bag)
        return 0;
    ASSERT_TEXT(room >= bag->slots.Count(), "room for the bag's slots");
    for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot)
        items[slot] = bag->slots[slot] ? bag->slots[slot]->itemId : 0;
    return bag->slots.Count();
}

bool ItemCliIsBasicBagSlot(int bagSlot) {
    return bagSlot >= 0 && IsBasicSlot(uint32_t(bagSlot));
}

// Walks the player's basic bags for items whose defValue equals the key. Start with 0 and pass
// back the last result; 0 means there are no more. After an item in bag slot 1, slot 4, the search
// goes on at bag slot 1, slot 5.
uint32_t ItemCliFindNextItem(uint32_t key, uint32_t prevItemId) {
    CInventory* inventory = PlayerInventory();
    uint32_t bagSlot = 0;
    uint32_t slot = 0;
    if (prevItemId) {
        const CItem* prev = ItemFind(prevItemId);
        ASSERT_TEXT(prev, "prevItem");
        const CBag* bag = prev->holdingBag;
        // The previous item must still lie in a basic bag of the player. If it was moved or
        // removed between two calls, the search ends early with 0.
        if (!bag || bag->type != ITEM_BAG_TYPE_BASIC || bag->inventory != inventory)
            return 0;
        bagSlot = bag->bagSlot;
        slot = prev->slot + 1u;
    }
    // The slot goes back to 0 with each step to the next bag, also when a bag is skipped, so the
    // starting slot applies to the first bag alone.
    for (; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot, slot = 0) {
        const CBag* bag = inventory->bag[bagSlot];
        if (!bag || bag->type != ITEM_BAG_TYPE_BASIC)
            continue;
        for (; slot < bag->slots.Count(); ++slot)
            if (const CItem* item = bag->slots[slot]; item && item->defValue == key)
                return item->itemId;
    }
    return 0;
}

uint32_t ItemCliFindFreeBasicBag() {
    CInventory* inventory = PlayerInventory();
    // An empty basic bag slot has no room: it is skipped.
    for (uint32_t bagSlot = 0; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot)
        if (const CBag* bag = inventory->bag[bagSlot]; bag && bag->occupied < bag->slots.Count())
            return bagSlot;
    return ITEM_BAG_SLOTS;
}

// The id is returned even when the item is hidden, for example by a hand override; a caller that
// draws it must look at visible, which may be null if not wanted.
uint32_t ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t slot, bool* visible) {
    CInventory* inventory = InventoryAssert(inventoryId);
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    const CItem* item = inventory->bagEquip ? inventory->bagEquip->GetItem(slot) : nullptr;
    if (visible)
        *visible = item && EquippedVisible(inventory, item);
    return item ? item->itemId : 0;
}

uint32_t ItemCliGetInventoryItems(uint32_t inventoryId, uint32_t maximum, uint32_t* items) {
    CInventory* inventory = InventoryAssert(inventoryId);
    uint32_t count = 0;
    // Stops at the maximum without telling the caller, so a result equal to the maximum may be
    // incomplete. Empty slots are left out, and the ids follow each other without gaps.
    auto take = [&](const CBag* bag) {
        if (!bag)
            return;
        for (uint32_t slot = 0; slot < bag->slots.Count() && count < maximum; ++slot)
            if (bag->slots[slot])
                items[count++] = bag->slots[slot]->itemId;
    };
    // Basic bags come first and the equipped bag last. Storage and the other numbered bags are not
    // part of the result.
    for (uint32_t bagSlot = 0; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot)
        take(inventory->bag[bagSlot]);
    take(inventory->bagEquip);
    return count;
}

// Copies the layout words, 4 bytes each, without the valid flag, which lies one word past them.
// Without a valid layout the output is all zero, so the caller never sees old contents.
bool ItemCliGetEquipSpec(uint32_t inventoryId, uint32_t spec[ITEM_EQUIP_SPEC_WORDS]) {
    CInventory* inventory = InventoryAssert(inventoryId);
    if (!inventory->equipSpec || !inventory->equipSpec[SPEC_VALID]) {
        memset(spec, 0, 4 * ITEM_EQUIP_SPEC_WORDS);
        return false;
    }
    memcpy(spec, inventory->equipSpec, 4 * ITEM_EQUIP_SPEC_WORDS);
    return true;
}

bool ItemCliHasEquipSpec(uint32_t inventoryId) {
    // An unknown inventory gives false here, where ItemCliGetEquipSpec would fail its assertion.
    CInventory* inventory = InventoryFind(inventoryId);
    return inventory && inventory->equipSpec && inventory->equipSpec[SPEC_VALID];
}

namespace ItemClient {

// The equipment layout block of an inventory, made invalid (request 133).
void InventoryResetEquipSpec(CInventory* inventory) {
    // The block is allocated once, with one extra word for the valid flag, and kept until
    // InventoryDestroy frees it. Later resets lower just the flag: the old words remain but are
    // not handed out until message 348 stores a new layout.
    if (!inventory->equipSpec)
        inventory->equipSpec =
            static_cast<uint32_t*>(MEM_ALLOC(4 * (ITEM_EQUIP_SPEC_WORDS + 1), MEM_FLAG_ZERO));
    inventory->equipSpec[SPEC_VALID] = 0;
}

}  // namespace ItemClient
