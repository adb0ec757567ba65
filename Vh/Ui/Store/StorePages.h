// The store's pages and bars under the store root, in their first forms:
// each answers the class messages and sends the notifications the root
// relies on (Store.h); their full contents come later.
// - StoreCheckoutPanelProc ("Checkout", child 5): the cart in compact style
//   (child 0), the order summary (child 3) and a hint text (child 4).
//   STORE_CHECKOUT_MSG_GET fills the checkout record from the cart (asked
//   with STORE_MSG_GET_CART), disables the cart list and starts the 600-s
//   wait (frame timer 1), which notifies 8 when it runs out. The checkout
//   answer (network event 59) stops the wait and sets the answered flag on
//   success or cancel, clears it on "transaction in progress" and shows the
//   panel's own error box (child 6) for any other error; every change of
//   the flag notifies 7. STORE_MSG_CHECKOUT_COMPLETE enables the cart list
//   again; STORE_MSG_UPDATE_CART clears the flag.
// - StoreConfirmPanelProc ("Confirm", child 7): STORE_CONFIRM_MSG_SET shows
//   the finished purchase with the answer's number (child 2); button 0
//   notifies 8 (continue shopping), button 1 notifies 7 (leave).
// - StoreNavBarProc ("NavBar", child 13): the cart, checkout and leave
//   buttons (children 0 to 2); checkout notifies 86, leave 87; the checkout
//   button is enabled while the cart is ready (STORE_NAV_MSG_CART_READY).
// - StoreCategoryBarProc ("Categories", child 4): one button that sets
//   category 1.
// - StoreStartPageProc ("StartPage", child 14): a plain list of the offered
//   items in the store's sort order, each a name (children from
//   STORE_START_CHILD_FIRST, even) and its price text (odd) in the cart's
//   currency; rebuilt when the region changes.
// - StorePromotionPageProc, StoreItemPageProc and StoreFormProc: plain
//   pages.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t STORE_CHECKOUT_TIMER = 1;
constexpr uint32_t STORE_TEXT_CONFIRM_CONTINUE = 38394;
constexpr uint32_t STORE_TEXT_CONFIRM_LEAVE = 38393;
constexpr uint32_t STORE_TEXT_NAV_CART = 32947;
constexpr uint32_t STORE_TEXT_NAV_CHECKOUT = 38536;
constexpr uint32_t STORE_TEXT_NAV_LEAVE = 38551;
constexpr uint32_t STORE_TEXT_CATEGORY = 32944;

// Children of the navigation bar.
constexpr uint32_t STORE_NAV_CHILD_CART = 0;
constexpr uint32_t STORE_NAV_CHILD_CHECKOUT = 1;
constexpr uint32_t STORE_NAV_CHILD_LEAVE = 2;
// The start page's rows: name and price children, two codes per item.
constexpr uint32_t STORE_START_CHILD_FIRST = 100;
constexpr float STORE_START_ROW_HEIGHT = 24;
constexpr float STORE_START_NAME_WIDTH = 300;
// Children of the confirmation panel.
constexpr uint32_t STORE_CONFIRM_CHILD_CONTINUE = 0;
constexpr uint32_t STORE_CONFIRM_CHILD_LEAVE = 1;
constexpr uint32_t STORE_CONFIRM_CHILD_TEXT = 2;
constexpr uint32_t STORE_TEXT_CONFIRM_DONE = 34894;
// Children of the checkout panel.
constexpr uint32_t STORE_CHECKOUT_CHILD_CART = 0;
constexpr uint32_t STORE_CHECKOUT_CHILD_SUMMARY = 3;
constexpr uint32_t STORE_CHECKOUT_CHILD_TEXT = 4;
constexpr uint32_t STORE_CHECKOUT_CHILD_ERROR = 6;
constexpr uint32_t STORE_TEXT_CHECKOUT_INFO = 37711;
constexpr float STORE_CHECKOUT_LINE = 20;
// The checkout panel's answered flag changed.
constexpr uint32_t STORE_NOTIFY_CHECKOUT_ANSWERED = 7;
// The server's "another transaction is running" error, and the event the
// panel's own error box explains.
constexpr uint32_t STORE_NET_ERR_TRANSACTION_IN_PROGRESS = 34;
constexpr uint32_t STORE_CHECKOUT_ERROR_EVENT = 61;

uint32_t StoreCheckoutPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreConfirmPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreNavBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreCategoryBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreStartPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StorePromotionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
