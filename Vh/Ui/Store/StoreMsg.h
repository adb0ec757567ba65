// The store's broadcast messages (FrameBroadcastMsg; second parameter 0
// unless said otherwise): the store's frames talk among themselves with
// these. The numbers are fixed; the store root adds the rest of the set.
#pragma once

#include <cstdint>

constexpr uint32_t STORE_MSG_BASE = 0x20000000;
// p1 the item index of a new cart entry.
constexpr uint32_t STORE_MSG_ADD_TO_CART = STORE_MSG_BASE + 0x0;
// Answered by the store root: p2 a CShopCart** to fill.
constexpr uint32_t STORE_MSG_GET_CART = STORE_MSG_BASE + 0x4;
// p1 the file id of a store picture that became ready.
constexpr uint32_t STORE_MSG_FILE_READY = STORE_MSG_BASE + 0x6;
// p1 the item index of a removed entry; (uintptr_t)-1 once the cart is empty.
constexpr uint32_t STORE_MSG_REMOVE_TO_CART = STORE_MSG_BASE + 0x8;
// p1 a StoreCartCount* {item index, new count}.
constexpr uint32_t STORE_MSG_UPDATE_TO_CART = STORE_MSG_BASE + 0x9;
// p1 a StoreCartReplace* {old item index, new item index}.
constexpr uint32_t STORE_MSG_CART_ITEM_REPLACED = STORE_MSG_BASE + 0xc;
// p1 0.
constexpr uint32_t STORE_MSG_CART_REGION_CHANGED = STORE_MSG_BASE + 0xd;

struct StoreCartCount {
    uint32_t index;
    uint32_t count;
};
struct StoreCartReplace {
    uint32_t oldIndex;
    uint32_t newIndex;
};
