// The element cache: the crafting materials the player carries, counted by
// element (0..ITEM_ELEMENTS-1), each element with the list of the material
// items that make up its count. The crafter page makes it when it opens,
// keeps it current from the item client's broadcasts (item put into or
// taken out of a basic bag, item changed) and reads it to limit what can be
// crafted and to choose the stacks a craft consumes.
//
// A material is a detailed item of type VN_ELEMENT_ITEM_TYPE with an
// element; one whose element is missing (the server's item data) is left
// out with one Debug line.
//
// Invariants:
// - One cache at a time (Create asserts that none exists; the other calls
//   assert that one does).
// - Each element's list holds the cached materials of that element in
//   ascending quantity, equal quantities in arrival order; its total is the
//   64-bit-safe sum of their quantities, kept in 32 bits saturated.
// - Node 0 of the pool is a sentinel, so index 0 means "none"; released
//   nodes are reused last in, first out before the pool grows.
#pragma once

#include <cstdint>

constexpr uint32_t VN_ELEMENT_ITEM_TYPE = 11;      // ItemData::type of a material
constexpr uint32_t VN_ELEMENT_FILL_ITEMS = 89;     // items read from the inventory at creation
constexpr uint32_t VN_ELEMENT_ITERATOR_END = ~0u;  // NextItem's iterator after the last node

// Makes the cache and fills it from the player's inventory (when there is
// one): basic bags first, then the equipped items, at most
// VN_ELEMENT_FILL_ITEMS.
void VnElementCacheCreate();
void VnElementCacheDestroy();
bool VnElementCacheExists();
// The element's total quantity; 0 for an element outside the table.
uint32_t VnElementCacheGetTotal(uint32_t element);
// True when the item is a material and was added (an item already cached is
// not added twice).
bool VnElementCacheAddItem(uint32_t itemId);
// True when the item was cached and is removed.
bool VnElementCacheRemoveItem(uint32_t itemId);
// For a material in a bag: true when its cached quantity differed from the
// item's and the node moved to its new place.
bool VnElementCacheUpdateItem(uint32_t itemId);
// Walks an element's list: start with *iterator = 0; returns the current
// node's item and advances, *iterator is VN_ELEMENT_ITERATOR_END after the
// last; returns 0 at the end or for an empty list.
uint32_t VnElementCacheNextItem(uint32_t element, uint32_t* iterator);
