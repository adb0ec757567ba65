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
// - StoreNavBarProc ("NavBar", child 13): the cart, checkout and leave tab
//   buttons (children 0 to 2) and the sliding cart panel (child 3, the cart
//   list in full style). Checkout notifies 86, leave 87. The panel opens on
//   a spring (0.25 s) when something is put into the cart, closes when the
//   cart empties, its close button is pressed or another item's details
//   show; the cart button toggles it. The cart button pulses while the cart
//   has entries and the checkout button is enabled exactly then.
// - StoreCategoryBarProc ("Categories", child 4): its art and one tab
//   button that sets category 1.
// - StoreStartPageProc ("StartPage", child 14): top down, its title (child
//   4), a note line on the arrow art (1, hidden), the promotion banner
//   (child 0, StoreBanner.h) of the kind the account's promotion bits
//   choose, whose click opens the promoted item in its category (nothing
//   without a promoted item), and the item view (child 2, a scrolling view
//   whose page is a frame list) holding the featured section: its header
//   on the arrow art leading into the featured category, and its tiles
//   (StoreFillStartList) from left to right, which lead to their category
//   and details. At the view's left a plain list of the offered items in
//   the store's sort order, each a name (children from
//   STORE_START_CHILD_FIRST, even) and its price text (odd) in the cart's
//   currency. Banner, list and tiles follow region changes.
// - StoreItemPageProc ("Store", child 15): the shown category's item list
//   (child 0, StoreItemList.h) sliding in from the left, and the details
//   card: two scrolling views of the details page (children 1 and 2,
//   StoreDetails.h) that swap, sliding and fading, when the item changes;
//   the add button (5) with the price (4) and a status line (3) below the
//   card. Opening a category shows its first offered featured item, or
//   slides the list out when none is offered. Adding flies the item's
//   picture (child 6) to the navigation bar's cart button; at the item's
//   limit the button is disabled and the price hidden. STORE_PAGE_MSG_RESET
//   (after a purchase) slides the list out and resets the bar.
// - StorePromotionPageProc ("Promo", child 12): the promotion on its banner
//   art with a picture (child 0), four bullets (1 to 4) and twelve texts
//   (5 to 16) whose wording follows the cart's currency slot
//   (StorePromotionText). Every left press clicks; one on the title link
//   (child 5) notifies the root STORE_NOTIFY_CLICK, which goes back.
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
constexpr uint32_t STORE_NAV_CHILD_PANEL = 3;
// The navigation bar's panel state (tests): p2 a float[2] receiving the
// panel's openness and its target.
constexpr uint32_t STORE_NAV_MSG_GET_PANEL = FRAME_MSG_EX + 4;
// The cart panel: its width, full height, the distance of its left edge
// from the bar's right edge and of its top below the bar's bottom; the
// openness at which it fades in or out, and the fade's time.
constexpr float STORE_NAV_PANEL_WIDTH = 375;
constexpr float STORE_NAV_PANEL_HEIGHT = 370;
constexpr float STORE_NAV_PANEL_RIGHT = 385;
constexpr float STORE_NAV_PANEL_BELOW = 61;
constexpr float STORE_NAV_PANEL_FADE_AT = 0.15f;
constexpr float STORE_NAV_PANEL_FADE_SECONDS = 0.125f;
constexpr float STORE_NAV_TAB_HEIGHT = 32;
// The category bar's art (256 x 64 of a 256 x 66 texel region, content
// layer 4) and its tab's inset from the right edge.
constexpr uint32_t STORE_CATEGORY_BAR_ART = 219519;
constexpr uint32_t STORE_CATEGORY_BAR_LAYER = 4;
constexpr float STORE_CATEGORY_TAB_INSET = 50;
// Children of the item page, its state (tests: p2 a StoreItemPageState*),
// the category it shows when none is (the list slid out).
constexpr uint32_t STORE_ITEM_PAGE_CHILD_LIST = 0;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_VIEW1 = 1;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_VIEW2 = 2;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_STATUS = 3;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_PRICE = 4;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_ADD = 5;
constexpr uint32_t STORE_ITEM_PAGE_CHILD_FLY = 6;
constexpr uint32_t STORE_ITEM_PAGE_MSG_GET_STATE = FRAME_MSG_EX + 1;
constexpr int32_t STORE_ITEM_PAGE_NO_CATEGORY = 2;
constexpr uint32_t STORE_TEXT_ITEM_PAGE_STATUS = 54242;
constexpr uint32_t STORE_TEXT_ITEM_PAGE_ADD = 32948;
constexpr uint32_t STORE_ITEM_PAGE_STATUS_COLOR = 0xFFFC423B;
constexpr float STORE_ITEM_PAGE_LIST_SECONDS = 0.125f;
// The item whose sale price may be half the full price.
constexpr uint32_t STORE_ITEM_PAGE_HALF_PRICE_ITEM = 64;
struct StoreItemPageState {
    int32_t category;
    int32_t item;
    uint32_t view;
    float list;
    float listTarget;
};
// The start page's rows: name and price children, two codes per item.
constexpr uint32_t STORE_START_CHILD_FIRST = 100;
constexpr float STORE_START_ROW_HEIGHT = 24;
constexpr float STORE_START_NAME_WIDTH = 240;
constexpr uint32_t STORE_START_CHILD_BANNER = 0;
constexpr uint32_t STORE_START_CHILD_NOTE = 1;
constexpr uint32_t STORE_START_CHILD_VIEW = 2;
// The item view's frame list holds the featured section under this code.
constexpr uint32_t STORE_START_SECTION_FEATURED = 1;
constexpr float STORE_START_PRICE_WIDTH = 160;
constexpr float STORE_START_VIEW_RAISE = 3;
constexpr uint32_t STORE_START_CHILD_TITLE = 4;
constexpr uint32_t STORE_TEXT_START_TITLE = 73491;
constexpr uint32_t STORE_TEXT_START_MORE = 73492;
constexpr uint32_t STORE_TEXT_START_NOTE = 73493;
constexpr uint32_t STORE_TEXT_START_ALL = 73494;
constexpr uint32_t STORE_TEXT_START_FEATURED = 73495;
constexpr float STORE_START_MORE_GAP = 50;
// The promotion page: its children, text rows and art (the banner 1024 x
// 256, the arrow strip 32 x 24 of a 32 x 32 art, the picture behind the body 256 x 256, the
// divider line 256 x 3 of 256 x 4, the picture child 256 x 256 and the bullets 32 x 32).
constexpr uint32_t STORE_PROMO_CHILD_PICTURE = 0;
constexpr uint32_t STORE_PROMO_CHILD_FIRST_TEXT = 5;
constexpr uint32_t STORE_PROMO_CHILD_TITLE_LINK = 5;
constexpr uint32_t STORE_PROMO_TEXTS = 12;
constexpr float STORE_PROMO_PICTURE = 256;
constexpr float STORE_PROMO_BULLET = 32;
constexpr uint32_t STORE_PROMO_PICTURE_ART = 219556;
constexpr uint32_t STORE_PROMO_BULLET_ART = 219557;
constexpr uint32_t STORE_PROMO_BANNER_ART = 219558;
constexpr uint32_t STORE_ARROW_ART = 219559;
constexpr uint32_t STORE_PROMO_LINE_ART = 219560;
constexpr uint32_t STORE_PROMO_BACK_ART = 219561;
// The text id of a promotion page text child in a currency slot (0 for
// another child or slot).
uint32_t StorePromotionText(uint32_t child, uint32_t currency);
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
// The start page's featured section (its header is child 0, its tiles'
// frame list child STORE_START_LIST_CHILD), or 0.
FrameId StoreStartPageSection(FrameId page);
uint32_t StorePromotionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreItemPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
