// The store's broadcast messages (FrameRegisterMsg / FrameBroadcastMsg):
// the store's frames hold no pointers to each other and exchange state only
// through these and through the class messages (FRAME_MSG_EX and up) of the
// one child they address. Only the store's frames register for this range;
// character creation numbers its own messages in the same range, and no
// frame registers for both.
//
// p1 and p2 are the message's two parameters (0 unless said otherwise); a
// query is answered by the listener through p2, and its caller sets the
// answer's word to 0 first, so that a query while no store root exists
// leaves 0 there.
#pragma once

#include <cstdint>

constexpr uint32_t STORE_MSG_BASE = 0x20000000;

enum EStoreMsg : uint32_t {
    // p1 the item index of a new cart entry (CShopCart::Add).
    STORE_MSG_ADD_TO_CART = STORE_MSG_BASE + 0x0,
    // p1 the category shown (0 or 1), after STORE_MSG_SET_CATEGORY.
    STORE_MSG_CATEGORY_CHANGED = STORE_MSG_BASE + 0x1,
    // p1 1 when the purchase went through, 0 on a failure or cancel; sent by
    // the store root at the end of every checkout transaction.
    STORE_MSG_CHECKOUT_COMPLETE = STORE_MSG_BASE + 0x2,
    // The item page forgot its item.
    STORE_MSG_PAGE_RESET = STORE_MSG_BASE + 0x3,
    // Answered by the store root: p2 a CShopCart** to fill.
    STORE_MSG_GET_CART = STORE_MSG_BASE + 0x4,
    // Answered by the store root in the two category states: p2 a uint32_t*
    // receiving the category shown.
    STORE_MSG_GET_CATEGORY = STORE_MSG_BASE + 0x5,
    // p1 the file id of a store picture that became ready.
    STORE_MSG_FILE_READY = STORE_MSG_BASE + 0x6,
    // p1 the item index whose details are shown, (uintptr_t)-1 for none.
    STORE_MSG_ITEM_SHOW_DETAILS = STORE_MSG_BASE + 0x7,
    // p1 the item index of a removed entry; (uintptr_t)-1 once the cart is
    // empty.
    STORE_MSG_REMOVE_TO_CART = STORE_MSG_BASE + 0x8,
    // p1 a StoreCartCount* {item index, new count}.
    STORE_MSG_UPDATE_TO_CART = STORE_MSG_BASE + 0x9,
    // p1 the category to show (0 or 1); the store root enters its state.
    STORE_MSG_SET_CATEGORY = STORE_MSG_BASE + 0xa,
    // The store root enters the promotion page.
    STORE_MSG_SHOW_PROMOTION = STORE_MSG_BASE + 0xb,
    // p1 a StoreCartReplace* {old item index, new item index}.
    STORE_MSG_CART_ITEM_REPLACED = STORE_MSG_BASE + 0xc,
    // After the replacements of a region switch.
    STORE_MSG_CART_REGION_CHANGED = STORE_MSG_BASE + 0xd,
};

struct StoreCartCount {
    uint32_t index;
    uint32_t count;
};
struct StoreCartReplace {
    uint32_t oldIndex;
    uint32_t newIndex;
};
