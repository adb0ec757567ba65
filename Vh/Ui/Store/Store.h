// The in-game store's root frame (child 4 of the game frame, laid out by
// the form "Store-Base"): its navigation state over eleven states, the
// shopping cart, the 3-D backdrop behind every page, the pages and buttons
// of the child table (made when a state first shows them), the shop
// transactions with the authentication server (open, catalogue, checkout,
// end) and the boxes of their errors. The game frame reaches the procedure
// and the store's switch through its window seam (UiGameWindows),
// installed from above.
//
// Invariants:
// - At most one store root lives at a time (StoreGetRoot answers it).
// - A table child, once made, is never destroyed by navigation: a state
//   change fades children in and out, enables and disables them, and pages
//   keep their contents.
// - Records of net events are server answers: a record shorter than its
//   layout, or outside the catalogue's limits, is refused with one Error
//   line and handled as that event's error; nothing past a record's arrays
//   is read.
// - The store frame is disabled while a checkout runs, from StartCheckout to
//   event 59, and while closing.
// - The pages talk to the root only through the store messages (StoreMsg.h)
//   and their notifications; the root talks to a page through its class
//   messages (the STORE_*_MSG_* below).
#pragma once

#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreShopCart.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiInterfaceState.h"

#include <cstdint>

uint32_t StoreFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The UI shell's switch of the store module.
void StoreSetEnabled(bool enabled);
bool StoreIsEnabled();

// Navigation states. The two category states show category state - 9.
enum EStoreState : uint32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK = 4,
    STORE_STATE_LINK_WAIT = 5,
    STORE_STATE_PHONE_PAY = 6,
    STORE_STATE_PROMOTION = 7,
    STORE_STATE_START_PAGE = 8,
    STORE_STATE_STORE_START = 9,
    STORE_STATE_STORE_LAST = 10,
};
constexpr uint32_t STORE_STATES = 11;
// The next state of the confirmation page: a marker one past the states,
// never entered.
constexpr uint32_t STORE_STATE_DONE_MARKER = STORE_STATES;

// Child codes of the root: the table's (0..17), then those made by code.
enum EStoreChild : uint32_t {
    STORE_CHILD_BTN_CANCEL = 0,
    STORE_CHILD_BTN_NEXT = 1,
    STORE_CHILD_BTN_PREV = 2,
    STORE_CHILD_BTN_SHOP_PREV = 3,
    STORE_CHILD_CATEGORIES = 4,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CHECKOUT_NEXT = 6,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_NEW_NEXT = 10,
    STORE_CHILD_LOGO = 11,
    STORE_CHILD_PROMO = 12,
    STORE_CHILD_NAV_BAR = 13,
    STORE_CHILD_START_PAGE = 14,
    STORE_CHILD_STORE = 15,
    STORE_CHILD_TOP_BAR = 16,
    STORE_CHILD_WARNING = 17,
    STORE_CHILD_TABLE_ROWS = 18,
    STORE_CHILD_LEAVE_QUESTION = 19,
    STORE_CHILD_CHECKOUT_WAIT = 20,
    STORE_CHILD_REGISTER_WAIT = 21,
    STORE_CHILD_NET_WAIT = 22,
    STORE_CHILD_TIMEOUT = 23,
    STORE_CHILD_ERROR_OPEN = 24,
    STORE_CHILD_ERROR_CATALOG = 25,
    STORE_CHILD_ERROR_CHECKOUT = 26,
    STORE_CHILD_ERROR_OPEN_11 = 27,
};
// The shop-open error that gets a box code of its own.
constexpr uint32_t STORE_OPEN_ERROR_11 = 11;

// The root's notification to the game frame: the store is leaving.
static_assert(STORE_NOTIFY_LEAVE == 7, "the game frame's store notification");

// Class messages of the pages the root addresses.
// Checkout panel (child 5): p2 a StoreCheckoutRecord* to fill from the cart.
constexpr uint32_t STORE_CHECKOUT_MSG_GET = FRAME_MSG_EX;
// Checkout panel: the cart changed.
constexpr uint32_t STORE_MSG_UPDATE_CART = FRAME_MSG_EX + 1;
// Confirmation panel (child 7): p1 the GcShopCheckoutResult* of the purchase.
constexpr uint32_t STORE_CONFIRM_MSG_SET = FRAME_MSG_EX;
// Item page (child 15): forget the item shown.
constexpr uint32_t STORE_PAGE_MSG_RESET = FRAME_MSG_EX;
// Navigation bar (child 13): p2 a float[4] receiving the cart button's rect
// in the bar's coordinates; press the leave button; p1 whether the cart is
// ready (its button pulses).
constexpr uint32_t STORE_NAV_MSG_GET_CART_RECT = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_NAV_MSG_PRESS_LEAVE = FRAME_MSG_EX + 2;
constexpr uint32_t STORE_NAV_MSG_CART_READY = FRAME_MSG_EX + 3;
// Registration and login forms (children 9, 8): p2 the 1428-byte record.
constexpr uint32_t STORE_FORM_MSG_COLLECT = FRAME_MSG_EX;
constexpr uint32_t STORE_REGISTRATION_BYTES = 1428;

// Notifications of the pages to the root.
constexpr uint32_t STORE_NOTIFY_CLICK = 7;             // buttons, logo, most pages
constexpr uint32_t STORE_NOTIFY_CHECKOUT_EXPIRED = 8;  // checkout panel: 600 s passed
constexpr uint32_t STORE_NOTIFY_CONFIRM_CONTINUE = 8;  // confirmation: shop on
constexpr uint32_t STORE_NOTIFY_NAV_CHECKOUT = 86;     // navigation bar
constexpr uint32_t STORE_NOTIFY_NAV_LEAVE = 87;
// The leave question's and the time-out message's buttons.
constexpr uint32_t STORE_NOTIFY_LEAVE_EMPTY = 12;  // text 25: empty the cart and leave
constexpr uint32_t STORE_NOTIFY_LEAVE_KEEP = 10;   // text 26: only close the question
constexpr uint32_t STORE_NOTIFY_TIMEOUT_OK = 11;

// The record the checkout panel fills for the checkout transaction.
struct StoreCheckoutRecord {
    uint32_t count;
    uint32_t productCodes[STORE_ITEMS];
    uint32_t counts[STORE_ITEMS];
};
static_assert(sizeof(StoreCheckoutRecord) == 812, "the checkout panel's record");

// The checkout answer's currency slot (its third word) and the number the
// confirmation shows (its fourth).
constexpr uint32_t STORE_CHECKOUT_CURRENCY_WORD = 2;
constexpr uint32_t STORE_CHECKOUT_NUMBER_WORD = 3;

// Texts.
constexpr uint32_t STORE_TEXT_CANCEL = 24;
constexpr uint32_t STORE_TEXT_NEXT = 28;
constexpr uint32_t STORE_TEXT_PREV = 27;
constexpr uint32_t STORE_TEXT_CHECKOUT_NEXT = 37736;
constexpr uint32_t STORE_TEXT_LOGO = 33141;
constexpr uint32_t STORE_TEXT_WARNING = 40542;
constexpr uint32_t STORE_TEXT_WAIT = 41250;
constexpr uint32_t STORE_TEXT_TIMEOUT = 41252;
constexpr uint32_t STORE_TEXT_OK = 23;
constexpr uint32_t STORE_TEXT_LEAVE_QUESTION = 38537;
constexpr uint32_t STORE_TEXT_LEAVE_EMPTY = 25;
constexpr uint32_t STORE_TEXT_LEAVE_KEEP = 26;
constexpr uint32_t STORE_TEXT_LANGUAGE_REFUSED = 40930;

// Timing.
constexpr float STORE_FADE_SECONDS = 0.25f;
constexpr float STORE_BACKDROP_FADE_SECONDS = 0.25f;
constexpr float STORE_COLOUR_SECONDS = 1.0f;
constexpr float STORE_CHECKOUT_WAIT_SECONDS = 600.0f;

// The backdrop: five models of the archive, the overlay art and the bars'.
constexpr uint32_t STORE_BACKDROP_MODELS = 5;
constexpr uint32_t STORE_BACKDROP_MODEL_FIRST = 219510;  // + model index
constexpr uint32_t STORE_OVERLAY_ART = 219515;
constexpr uint32_t STORE_LOGO_ART = 219516;
constexpr uint32_t STORE_TOP_BAR_ART = 219517;
constexpr uint32_t STORE_BACKDROP_MODEL_FLAGS = 130;
// A shown backdrop model's opacity at its spring's full value.
constexpr float STORE_BACKDROP_OPACITY = 0.4f;
constexpr float STORE_VIEW_FOV = 1.3089970f;
constexpr float STORE_VIEW_FAR = 1000.0f;
// Music: the mode of a store cue and the cue played when the store closes.
constexpr int32_t STORE_MUSIC_MODE = 4;
constexpr uint32_t STORE_MUSIC_CLOSE_CUE = 0xf1145736u;

// A backdrop choice: model, clear colour (0..255 per channel), music cue
// (0: none).
struct StoreBackdrop {
    uint32_t model;
    uint8_t r, g, b;
    uint32_t musicCue;
};
// The backdrop of a navigation state (below STORE_STATES), and of the item
// shown in a state: the item's group when it has one outside the start
// page, else the state's.
const StoreBackdrop& StoreBackdropOfState(uint32_t state);
const StoreBackdrop& StoreBackdropChoose(uint32_t state, uint32_t detailsItem);

namespace IUi::Store {

// The store root's per-window object.
class CStore : public CUiCtlInstance {
public:
    CStore();
    ~CStore() override;

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameTick(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameLanguage(uintptr_t p1) override;
    void OnFrameNet(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFramePrepare(uintptr_t p1) override;
    void OnFrameRender3d(uintptr_t p1) override;

    // What tests and the recorded run look at.
    uint32_t State() const {
        return m_state.GetState();
    }
    uint32_t NextState() const {
        return m_state.GetNextState();
    }
    uint32_t BackState() const {
        return m_state.GetBackState();
    }
    const CShopCart& Cart() const {
        return m_cart;
    }
    CShopCart& Cart() {
        return m_cart;
    }
    const CSmoothDamp3& BackgroundColour() const {
        return m_backgroundColour;
    }
    const CSmoothDamp& BackdropSpring(uint32_t model) const;
    HModel BackdropModel(uint32_t model) const;
    uint32_t DetailsItem() const {
        return m_detailsItem;
    }
    bool HasVignette() const {
        return m_vignetteModel != nullptr;
    }

private:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    // Navigation.
    void Refresh();
    void RefreshRow(uint32_t row, uint32_t state);
    void CartCheck();
    void BackToPrevious();
    void GoToRefresh(uint32_t state);
    void SetNextRefresh(uint32_t next);
    void SetCategory(uint32_t category);
    void ShowPromotion();
    void Close();

    // Transactions.
    void OpenShop();
    void StartCheckout();
    void CollectRegistration();
    void OnShopOpened(const FrameMsgPost& post);
    void OnCatalog(const FrameMsgPost& post);
    void OnCheckout(const FrameMsgPost& post);
    void ShowNetError(uint32_t childCode, uint32_t event, const void* record, uint32_t bytes);
    void AskLeave();
    void ShowCheckoutTimeout();
    void NotifyOfNavBar(uint32_t notifyId, uintptr_t p2);
    void EnableStore(bool enable);

    // The backdrop.
    void LoadBackdrop();
    void ChooseBackdrop();
    void CloseBackdrop();

    HModel m_backdropModels[STORE_BACKDROP_MODELS] = {};
    CSmoothDamp3 m_backgroundColour;
    CShopCart m_cart;
    CSmoothDamp m_backdropSprings[STORE_BACKDROP_MODELS];
    uint32_t m_detailsItem = STORE_NO_ITEM;
    HGrModel m_vignetteModel = nullptr;
    uint32_t m_showPromotion = 0;
    UiInterfaceState m_state{STORE_STATES, STORE_STATE_LINK};
    bool m_closing = false;
    bool m_destroying = false;
};

}  // namespace IUi::Store

// The live store root's object, or null.
IUi::Store::CStore* StoreGetRoot();
