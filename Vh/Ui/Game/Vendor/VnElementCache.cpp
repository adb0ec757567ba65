// The element cache. See VnElementCache.h.
#include "Vh/Ui/Game/Vendor/VnElementCache.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"

#include <algorithm>

namespace {

// Keeps, for each element, the carried material stacks as a linked list sorted by quantity,
// smallest first, together with their total. All lists share one node array and link by index,
// where 0 means no node, and removed nodes are reused through a free list. Creation fills the
// table from the inventory; after that callers report added, removed and changed items, and read
// totals or walk a list. The table must be created before these calls and destroyed before it is
// created again.
struct VnElementSlot {
    uint32_t total;
    uint32_t first;
};

// An item has at most one node in the whole table, which the add function ensures by searching
// first. A next of 0 ends the list.
struct VnElementNode {
    uint32_t itemId;
    uint32_t quantity;
    uint32_t next;
};

struct VnElementTable {
    VnElementSlot m_elementCache[ITEM_ELEMENTS];
    TArray<VnElementNode> nodes;
    TArray<uint32_t> freeNodes;
};

VnElementTable* s_elementTable = nullptr;

// The assertion reports a missing table, but the pointer may still be null here, so callers that
// read it test it themselves.
VnElementTable* Table() {
    ASSERT_TEXT(s_elementTable, "s_elementTable");
    return s_elementTable;
}

// The item's element when it is a material, else ITEM_ELEMENTS.
uint32_t MaterialElement(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId) || !ItemCliIsDetailed(itemId))
        return ITEM_ELEMENTS;
    const ItemData* data = ItemCliGetData(itemId);
    if (!data || data->type != VN_ELEMENT_ITEM_TYPE)
        return ITEM_ELEMENTS;
    const uint32_t element = ItemCliGetElement(itemId);
    if (element >= ITEM_ELEMENTS)
        LogMsg(LOG_DEBUG, "Element cache: material item %u has no element; left out",
               unsigned(itemId));
    return element;
}

// Links a filled node that is in no list yet. The walk passes nodes of equal quantity, so a new
// stack of 20 put into 5, 20, 50 lands after the existing 20.
void Insert(VnElementTable* table, uint32_t element, uint32_t index) {
    VnElementSlot& slot = table->m_elementCache[element];
    const uint32_t quantity = table->nodes[index].quantity;
    uint32_t prev = 0;
    for (uint32_t at = slot.first; at && table->nodes[at].quantity <= quantity;
         at = table->nodes[at].next)
        prev = at;
    if (prev) {
        table->nodes[index].next = table->nodes[prev].next;
        table->nodes[prev].next = index;
    } else {
        table->nodes[index].next = slot.first;
        slot.first = index;
    }
    // Summed in 64 bits and capped at UINT32_MAX, so that a huge total cannot wrap around to a
    // small one.
    slot.total = uint32_t(std::min<uint64_t>(uint64_t(slot.total) + quantity, UINT32_MAX));
}

// Unlinks the item's node from the element's list; returns its index (0:
// not listed).
uint32_t Unlink(VnElementTable* table, uint32_t element, uint32_t itemId) {
    VnElementSlot& slot = table->m_elementCache[element];
    uint32_t prev = 0;
    for (uint32_t at = slot.first; at; prev = at, at = table->nodes[at].next) {
        if (table->nodes[at].itemId != itemId)
            continue;
        if (prev)
            table->nodes[prev].next = table->nodes[at].next;
        else
            slot.first = table->nodes[at].next;
        // Limited to the current total, so the unsigned subtraction cannot wrap below 0.
        slot.total -= std::min(slot.total, table->nodes[at].quantity);
        table->nodes[at].next = 0;
        return at;
    }
    return 0;
}

// The element whose list holds the item (ITEM_ELEMENTS: none); searched in
// every list, since the item may be gone from the item client already.
uint32_t FindElement(const VnElementTable* table, uint32_t itemId, uint32_t* index) {
    for (uint32_t element = 0; element < ITEM_ELEMENTS; ++element)
        for (uint32_t at = table->m_elementCache[element].first; at; at = table->nodes[at].next)
            if (table->nodes[at].itemId == itemId) {
                *index = at;
                return element;
            }
    return ITEM_ELEMENTS;
}

}  // namespace

void VnElementCacheCreate() {
    ASSERT_TEXT(!s_elementTable, "!s_elementTable");
    if (s_elementTable)
        return;
    s_elementTable = new VnElementTable{};
    // Node 0 is a placeholder that is never linked. Real nodes therefore start at index 1, which
    // leaves 0 free to mean "none".
    s_elementTable->nodes.Add(VnElementNode{});
    // Without an inventory the table still exists, only empty, and can be filled by later adds.
    if (!ItemCliHasInventory())
        return;
    uint32_t items[VN_ELEMENT_FILL_ITEMS];
    const uint32_t count =
        ItemCliGetInventoryItems(ItemCliGetInventoryId(), VN_ELEMENT_FILL_ITEMS, items);
    // The add function does the filtering: items that are no materials or are already listed are
    // turned away.
    for (uint32_t i = 0; i < count; ++i)
        VnElementCacheAddItem(items[i]);
}

void VnElementCacheDestroy() {
    delete Table();
    s_elementTable = nullptr;
}

bool VnElementCacheExists() {
    return s_elementTable != nullptr;
}

uint32_t VnElementCacheGetTotal(uint32_t element) {
    const VnElementTable* table = Table();
    return table && element < ITEM_ELEMENTS ? table->m_elementCache[element].total : 0;
}

// Returns true only if a node was added; a repeated add of the same item returns false and does
// not count it twice.
bool VnElementCacheAddItem(uint32_t itemId) {
    VnElementTable* table = Table();
    if (!table)
        return false;
    const uint32_t element = MaterialElement(itemId);
    uint32_t index = 0;
    if (element >= ITEM_ELEMENTS || FindElement(table, itemId, &index) < ITEM_ELEMENTS)
        return false;
    if (table->freeNodes.Count()) {
        index = table->freeNodes.Top();
        table->freeNodes.Pop();
    } else {
        index = table->nodes.Add(VnElementNode{});
    }
    table->nodes[index] = VnElementNode{itemId, ItemCliGetQuantity(itemId), 0};
    Insert(table, element, index);
    return true;
}

// Finds the node by searching the lists instead of asking for the item's element, so it also works
// once the item itself is gone.
bool VnElementCacheRemoveItem(uint32_t itemId) {
    VnElementTable* table = Table();
    uint32_t index = 0;
    if (!table || !itemId)
        return false;
    const uint32_t element = FindElement(table, itemId, &index);
    if (element >= ITEM_ELEMENTS)
        return false;
    Unlink(table, element, itemId);
    // Cleared before it goes on the free list, so the unused node keeps no item id or quantity.
    table->nodes[index] = VnElementNode{};
    table->freeNodes.Add(index);
    return true;
}

// Moves a listed item to its new place after its quantity or element changed. If 20 becomes 60 in
// 5, 20, 50, the list turns into 5, 50, 60 and the total goes from 75 to 115. An item that is not
// listed is not added here, and an unchanged one returns false.
bool VnElementCacheUpdateItem(uint32_t itemId) {
    VnElementTable* table = Table();
    if (!table)
        return false;
    const uint32_t element = MaterialElement(itemId);
    if (element >= ITEM_ELEMENTS || ItemCliGetBagSlot(itemId) >= ITEM_BAG_SLOTS)
        return false;
    uint32_t index = 0;
    const uint32_t listed = FindElement(table, itemId, &index);
    const uint32_t quantity = ItemCliGetQuantity(itemId);
    if (listed >= ITEM_ELEMENTS || (listed == element && table->nodes[index].quantity == quantity))
        return false;
    // Must come before the quantity is overwritten, because unlinking subtracts the quantity
    // stored in the node. With 60 already stored, the example would take 60 off the total instead
    // of 20.
    Unlink(table, listed, itemId);
    table->nodes[index].quantity = quantity;
    Insert(table, element, index);
    return true;
}

// Start with an iterator of 0 and call until 0 comes back. Between calls the iterator holds the
// index of the next node, so the lists must not change during a walk.
uint32_t VnElementCacheNextItem(uint32_t element, uint32_t* iterator) {
    const VnElementTable* table = Table();
    if (!table || !iterator || element >= ITEM_ELEMENTS || *iterator == VN_ELEMENT_ITERATOR_END)
        return 0;
    const uint32_t at = *iterator ? *iterator : table->m_elementCache[element].first;
    if (!at || at >= table->nodes.Count()) {
        *iterator = VN_ELEMENT_ITERATOR_END;
        return 0;
    }
    // The last node sets the end mark instead of 0, since an iterator of 0 would start the walk
    // again from the first stack.
    const VnElementNode& node = table->nodes[at];
    *iterator = node.next ? node.next : VN_ELEMENT_ITERATOR_END;
    return node.itemId;
}
