// The cart list: one row per entry of the store's cart (CShopCart), kept
// current from the cart broadcasts. Style STORE_CART_STYLE_COMPACT gives the
// compact list of the checkout panel; without it the list is the full cart
// panel with a checkout button (child 1) and a close button (child 2) below
// the rows.
//
// - The rows sit in a frame list, the page of a scrolling view (child 0).
//   Row child codes count up from 0 and are never reused, so a row fading
//   out never shares its code with a new one.
// - A row (StoreCartRowProc, create parameter the store item index) shows
//   the item's list name (child 2), its count in a labelled edit box
//   (child 1, markup filtered, at most four digits), its price (child 3),
//   a remove button (child 0) and a divider (child 4). Editing the count
//   sets it in the cart (the cart limits it); a count of 0 keeps the row
//   and shows the name in red. Removing disables the row, which fades out
//   (0.25 s) once the cart has dropped the entry. A region switch renames
//   a row in place and keeps its count.
// - The checkout button is enabled exactly while the cart is ready: at
//   least one entry and no count of 0.
//
// Notifications of the list: STORE_CART_NOTIFY_HAS_ENTRIES (p1 whether the
// cart has entries), STORE_CART_NOTIFY_CHECKOUT, STORE_CART_NOTIFY_CLOSE.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t STORE_CART_STYLE_COMPACT = 0x1000;

constexpr uint32_t STORE_CART_CHILD_VIEW = 0;
constexpr uint32_t STORE_CART_CHILD_CHECKOUT = 1;
constexpr uint32_t STORE_CART_CHILD_CLOSE = 2;

constexpr uint32_t STORE_CART_NOTIFY_HAS_ENTRIES = 86;
constexpr uint32_t STORE_CART_NOTIFY_CHECKOUT = 87;
constexpr uint32_t STORE_CART_NOTIFY_CLOSE = 88;

// Children of a row.
constexpr uint32_t STORE_ROW_CHILD_REMOVE = 0;
constexpr uint32_t STORE_ROW_CHILD_COUNT = 1;
constexpr uint32_t STORE_ROW_CHILD_NAME = 2;
constexpr uint32_t STORE_ROW_CHILD_PRICE = 3;
constexpr uint32_t STORE_ROW_CHILD_DIVIDER = 4;

// Row messages: p2 a uint32_t* receiving the row's item; p1 the count shown.
constexpr uint32_t STORE_ROW_MSG_GET_ITEM = FRAME_MSG_EX;
constexpr uint32_t STORE_ROW_MSG_SET_COUNT = FRAME_MSG_EX + 1;
// The row's entry left the cart: it fades out and answers no item.
constexpr uint32_t STORE_ROW_MSG_FADE_OUT = FRAME_MSG_EX + 2;
// List: p1 the item, p2 a FrameId* receiving its row (0 when none).
constexpr uint32_t STORE_CART_MSG_FIND_ROW = FRAME_MSG_EX;

constexpr uint32_t STORE_TEXT_CART_REMOVE = 40824;
constexpr uint32_t STORE_TEXT_CART_COUNT = 34888;
constexpr uint32_t STORE_TEXT_CART_CHECKOUT = 38536;
constexpr uint32_t STORE_TEXT_CART_CLOSE = 40;
constexpr uint32_t STORE_CART_NAME_ZERO = 0xFFFF0000;
constexpr uint32_t STORE_CART_NAME_NORMAL = 0xFFF0F0F0;
constexpr uint32_t STORE_CART_COUNT_CHARS = 4;
constexpr float STORE_CART_FADE_SECONDS = 0.25f;

uint32_t StoreCartListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreCartRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The row frame of the item (0 when none), and the frame list of the rows.
FrameId StoreCartListFindRow(FrameId list, uint32_t item);
FrameId StoreCartListRows(FrameId list);
