// The store root: navigation, pages, shop transactions and their errors
// (see Vh/Ui/Store/Store.h). The backdrop is in StoreBackdrop.cpp.
#include "Vh/Ui/Store/Store.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreFile.h"
#include "Vh/Ui/Store/StoreForms.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StorePages.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiRoot.h"

#include <cstring>

namespace {

// Shared by every store in the process: the flag is only stored and handed back by the two
// accessors below, so changing it neither opens nor closes a root that already exists.
bool s_enabled = false;
// The one live root. OnFrameCreate sets it and asserts that it was null; OnFrameDestroy and the
// destructor clear it, each only if it still points at their own object.
IUi::Store::CStore* s_root = nullptr;

constexpr char16_t kRootProcName[] = u"IUi::Store::CStore::FrameProc";
constexpr char16_t kRootNetName[] = u"IUi::Store::CStore::OnFrameNet";

// The store buttons: the game button with their text and style bit.
uint32_t StoreButton(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t style,
                     uint32_t text) {
    // The class step runs before there is a button, so it only adds the style bits and names the
    // base procedure. It returns without FrameDefProc.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->styles |= style | 0x40000;
        *create->baseProc = UiCtlBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The base create has to run first: the text message below goes to a button that must
        // already be set up. Its result is kept and returned, so a failure there is not hidden by
        // the caption step.
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        TextBuffer caption;
        FrameSendMsg(hdr->frameId, CTLBTN_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, text)), 0);
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}
uint32_t StoreBtnCancelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return StoreButton(hdr, p1, p2, 0x2000, STORE_TEXT_CANCEL);
}
uint32_t StoreBtnNextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return StoreButton(hdr, p1, p2, 0x4000, STORE_TEXT_NEXT);
}
uint32_t StoreBtnPrevProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return StoreButton(hdr, p1, p2, 0x2000, STORE_TEXT_PREV);
}
uint32_t StoreBtnCheckoutProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return StoreButton(hdr, p1, p2, 0x4000, STORE_TEXT_CHECKOUT_NEXT);
}

// The logo: its art, its text over the whole rect, a click notifies 7.
uint32_t StoreLogoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            TextBuffer text;
            FrameCreate(hdr->frameId, 0x4300, 0, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, STORE_TEXT_LOGO)),
                        nullptr);
            break;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Art is added only when bit 0 of the invalid layers is set. Other redraws keep the
            // content already there instead of stacking a second copy.
            if (draw->invalidLayers & 1) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(STORE_LOGO_ART, path);
                const float dims[2] = {512, 128};
                const float pos[2] = {0, 0};
                FrameContentAddArt(hdr->frameId, draw->frame, path, dims, pos, dims, 0, 0, 0,
                                   nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // The press is used up here and does not reach the base procedure. What it leads to
            // depends on the state and is decided in CStore::OnFrameNotify: back from the
            // promotion, to the start page from a category, otherwise nothing.
            StorePlayClickSound();
            FrameNotifyParent(hdr->frameId, STORE_NOTIFY_CLICK, 0, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The top bar: its 256 x 8 art stretched over the rect.
uint32_t StoreTopBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & 1) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(STORE_TOP_BAR_ART, path);
            const float dims[2] = {256, 8};
            const float pos[2] = {0, 0};
            FrameContentAddArt(hdr->frameId, draw->frame, path, dims, pos, dims, 0, 0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// The base control reads the text after this call has returned, so it comes from TextEncodeId and
// not from a TextBuffer on the stack as in the other procedures here.
uint32_t StoreWarningProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = CtlTextProc;
        *create->baseCreateParam = reinterpret_cast<uintptr_t>(TextEncodeId(STORE_TEXT_WARNING));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The child table: a row's index is its child code.
struct StoreRow {
    const char16_t* name;
    FrameProcFn proc;
    uint32_t states;  // bit n: shown in state n
    int32_t layer;
    // Takes the key focus when shown, unless the focus is already inside it.
    bool focus;
    // Enabled only while the state machine has a next state.
    bool needsNext;
    // Gets StorePanelProc pushed on top of its own procedure when it is created.
    bool panel;
};
// Turns a state number into its bit in StoreRow::states, so S(3) is 8. The state must be below 32,
// the width of the mask.
constexpr uint32_t S(uint32_t state) {
    return 1u << state;
}
constexpr uint32_t kCategoryStates = S(STORE_STATE_STORE_START) | S(STORE_STATE_STORE_LAST);
constexpr uint32_t kShopStates =
    S(STORE_STATE_PROMOTION) | S(STORE_STATE_START_PAGE) | kCategoryStates;
constexpr uint32_t kAllStates = (1u << STORE_STATES) - 1;
// The order is fixed by the STORE_CHILD_ codes, since RefreshRow passes the row index as the child
// code and the handlers look children up by those constants. A row added in the middle would shift
// all codes after it. A state collects its children from several rows: state 3 shows BtnNext,
// BtnPrev, CreateNew and Logo.
const StoreRow kRows[STORE_CHILD_TABLE_ROWS] = {
    {u"BtnCancel", StoreBtnCancelProc, S(4) | S(5), 1, false, false, false},
    {u"BtnNext", StoreBtnNextProc, S(3) | S(4), 1, false, true, false},
    {u"BtnPrev", StoreBtnPrevProc, S(0) | S(2) | S(3) | S(6), 1, false, false, false},
    {u"BtnShopPrev", StoreBtnPrevProc, kCategoryStates, 1, false, false, false},
    {u"Categories", StoreCategoryBarProc, S(7) | kCategoryStates, 2, false, false, false},
    {u"Checkout", StoreCheckoutPanelProc, S(0), 0, true, false, true},
    {u"CheckoutNext", StoreBtnCheckoutProc, S(0), 0, false, false, false},
    {u"Confirm", StoreConfirmPanelProc, S(1), 0, true, false, true},
    {u"CreateLogin", StoreLoginFormProc, S(2), 0, true, false, true},
    {u"CreateNew", StoreRegistrationFormProc, S(3), 0, true, false, true},
    {u"NewNext", StoreBtnNextProc, S(2), 0, false, true, false},
    {u"Logo", StoreLogoProc, kAllStates & ~S(STORE_STATE_START_PAGE), 5, false, false, false},
    {u"Promo", StorePromotionPageProc, S(7), 2, true, false, false},
    {u"NavBar", StoreNavBarProc, kShopStates, 4, false, false, false},
    {u"StartPage", StoreStartPageProc, S(8), 1, true, false, false},
    {u"Store", StoreItemPageProc, kCategoryStates, 0, false, false, false},
    {u"TopBar", StoreTopBarProc, kShopStates, -1, false, false, false},
    {u"Warning", StoreWarningProc, 0, 0, false, false, false},
};

// Indexed by state. Refresh applies the form named here after Store-Base, so the entries must stay
// in state order. Neighbouring states may share a form, as 2 and 3 do with Store-CreateNew and 4
// and 5 with Store-Link.
const char16_t* const kStateForms[STORE_STATES] = {
    u"Store-Checkout",
    u"",
    u"Store-CreateNew",
    u"Store-CreateNew",
    u"Store-Link",
    u"Store-Link",
    u"Store-PhonePay",
    u"",
    u"",
    u"",
    u"",
};

bool IsCategoryState(uint32_t state) {
    return state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST;
}

// Tells a state that can be entered from the values that only mark something, such as "no back
// state". Refresh indexes kStateForms with the state, so anything outside the range must be
// stopped before a move.
bool StateValid(uint32_t state) {
    return state < STORE_STATES;
}

FrameId Child(FrameId frame, uint32_t code) {
    return FrameGetChild(frame, code);
}

void DestroyChild(FrameId frame, uint32_t code) {
    if (const FrameId child = Child(frame, code))
        FrameDestroy(child);
}

// A message dialog with the game dialog's class; buttons are set after.
FrameId CreateMessageDialog(FrameId parent, uint32_t code, uint32_t styles, uint32_t text) {
    // An older dialog under the same code goes first, so asking twice leaves one box and the code
    // keeps naming a single child. OnFrameNotify uses that code to tell which question was
    // answered.
    DestroyChild(parent, code);
    TextBuffer coded;
    const FrameId box =
        FrameCreate(parent, styles, code, UiDlgMsgProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, text)), nullptr);
    if (box)
        FramePushClass(box, UiCtlDlgProc, 0);
    return box;
}

void SetDialogButton(FrameId box, uint32_t msg, uint32_t text) {
    // Creating the dialog may fail and give 0. Accepting that here lets callers set their buttons
    // without testing the box first.
    if (!box)
        return;
    TextBuffer coded;
    FrameSendMsg(box, msg, reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, text)), 0);
}

// A wait box: the engine text control in the floating dialog class.
void CreateWaitBox(FrameId parent, uint32_t code, uint32_t styles) {
    // No handle is returned: the code is what identifies the box, and the handler of the matching
    // answer removes it with DestroyChild.
    DestroyChild(parent, code);
    TextBuffer coded;
    const FrameId box =
        FrameCreate(parent, styles, code, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, STORE_TEXT_WAIT)), nullptr);
    if (box)
        FramePushClass(box, UiCtlDlgProc, 0);
}

}  // namespace

uint32_t StoreFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CStore>(hdr, p1, p2);
}

void StoreSetEnabled(bool enabled) {
    s_enabled = enabled;
}

bool StoreIsEnabled() {
    return s_enabled;
}

IUi::Store::CStore* StoreGetRoot() {
    return s_root;
}

namespace IUi::Store {

// Current and target start equal, so the background colour is at rest on the first frame and moves
// only once a new target is chosen.
CStore::CStore() {
    m_backgroundColour.smoothTime = STORE_COLOUR_SECONDS;
    m_backgroundColour.current = {1, 0, 0};
    m_backgroundColour.target = {1, 0, 0};
    for (CSmoothDamp& spring : m_backdropSprings)
        spring.smoothTime = STORE_BACKDROP_FADE_SECONDS;
}

CStore::~CStore() {
    // Covers an object that goes away without OnFrameDestroy. The comparison keeps it from
    // clearing the pointer of another root.
    if (s_root == this)
        s_root = nullptr;
}

bool CStore::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    // The class step comes before any object exists, so it is answered here without touching one.
    // The style makes the store fill its parent.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        LogMsg(LOG_PERF, u"%s FRAME_MSG_CLASS_CREATE", kRootProcName);
        *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_FILL_PARENT;
        *result = 0;
        return true;
    }
    // Without an object in the frame's parameter there is nothing to dispatch to, so the message
    // is reported as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    return Ptr<CStore>(*hdr)->OnMessage(hdr, p1, p2, result);
}

bool CStore::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    *result = 0;
    // Messages from FRAME_MSG_GAME upwards are swallowed as handled with result 0. Lower,
    // engine-level messages still go through the switch.
    if (m_destroying && hdr->msgId >= FRAME_MSG_GAME)
        return true;  // nothing changes while the pages go
    switch (hdr->msgId) {
        case FRAME_MSG_RENDER_3D:
            OnFrameRender3d(p1);
            return true;
        case FRAME_MSG_PREPARE:
            OnFramePrepare(p1);
            return true;
        case UI_MSG_GAME_LEAVE:
            LogMsg(LOG_PERF, u"%s UI_MSG_GAME_LEAVE", kRootProcName);
            Close();
            return true;
        case STORE_MSG_ADD_TO_CART:
        case STORE_MSG_REMOVE_TO_CART:
        case STORE_MSG_UPDATE_TO_CART:
            LogMsg(LOG_PERF, u"%s STORE_MSG_ADD/Update/Remove_TO_CART", kRootProcName);
            // All three cart messages end here and their parameters are not read. The cart itself
            // is the source of truth, and CartCheck works out the rest from its present entries.
            CartCheck();
            return true;
        case STORE_MSG_GET_CART:
            LogMsg(LOG_PERF, u"%s STORE_MSG_GET_CART", kRootProcName);
            // The caller gets a pointer to the root's own cart, not a copy. It is valid only as
            // long as the root lives, and changes made through it are changes to the real cart.
            if (p2)
                *reinterpret_cast<CShopCart**>(p2) = &m_cart;
            return true;
        case STORE_MSG_GET_CATEGORY: {
            LogMsg(LOG_PERF, u"%s STORE_MSG_GET_CATEGORY", kRootProcName);
            // The category is the distance from the first category state, so
            // STORE_STATE_STORE_START + 1 answers 1. Callers may ask only while a category is
            // shown; the asserts state that rule.
            const uint32_t state = m_state.GetState();
            ASSERT_TEXT(state >= STORE_STATE_STORE_START,
                        "currentState >= STORE_STATE_STORE_START");
            ASSERT_TEXT(state <= STORE_STATE_STORE_LAST, "currentState <= STORE_STATE_STORE_LAST");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = state - STORE_STATE_STORE_START;
            return true;
        }
        case STORE_MSG_ITEM_SHOW_DETAILS:
            LogMsg(LOG_PERF, u"%s STORE_MSG_ITEM_SHOW_DETAILS", kRootProcName);
            // An index at or past STORE_ITEMS becomes STORE_NO_ITEM, so an out-of-range value
            // clears the details item. The backdrop is chosen again because the item has changed.
            m_detailsItem = uint32_t(p1) < STORE_ITEMS ? uint32_t(p1) : STORE_NO_ITEM;
            ChooseBackdrop();
            return true;
        case STORE_MSG_SET_CATEGORY:
            LogMsg(LOG_PERF, u"%s STORE_MSG_SET_CATEGORY", kRootProcName);
            SetCategory(uint32_t(p1));
            return true;
        case STORE_MSG_SHOW_PROMOTION:
            LogMsg(LOG_PERF, u"%s STORE_MSG_SHOW_PROMOTION", kRootProcName);
            ShowPromotion();
            return true;
        default:
            return false;
    }
}

void CStore::OnFrameCreate(uintptr_t p1) {
    ASSERT_TEXT(!s_root, "one store root");
    s_root = this;
    // The create parameter: {unused, promotion bits, show promotion}.
    const auto* words = p1 ? *reinterpret_cast<const uintptr_t* const*>(p1) : nullptr;
    // The parameter is optional. Without it the cart's promotion bits and m_showPromotion keep
    // their initial values.
    if (words) {
        m_cart.m_promotionBits = uint32_t(words[1]);
        m_showPromotion = uint32_t(words[2]);
    }
    LoadBackdrop();
    // Registering is how the frame gets messages that are broadcast and not sent to it directly,
    // including its own: OnCatalog broadcasts STORE_MSG_SHOW_PROMOTION and OnMessage picks it up.
    // A new broadcast message needs an entry here as well as a case there.
    for (uint32_t msg :
         {uint32_t(FRAME_MSG_TICK), uint32_t(FRAME_MSG_LANGUAGE), uint32_t(FRAME_MSG_POST),
          uint32_t(FRAME_MSG_PREPARE), uint32_t(UI_MSG_GAME_LEAVE), uint32_t(STORE_MSG_ADD_TO_CART),
          uint32_t(STORE_MSG_SET_CATEGORY), uint32_t(STORE_MSG_GET_CART),
          uint32_t(STORE_MSG_GET_CATEGORY), uint32_t(STORE_MSG_ITEM_SHOW_DETAILS),
          uint32_t(STORE_MSG_REMOVE_TO_CART), uint32_t(STORE_MSG_SHOW_PROMOTION),
          uint32_t(STORE_MSG_UPDATE_TO_CART)})
        FrameRegisterMsg(m_frameId, msg);
    // Comes after the registration because the answer arrives as a posted message, which the frame
    // must already be registered for.
    OpenShop();
    const uint32_t language = UiLanguageGet(UI_LANGUAGE_TEXT);
    uint32_t reason = UI_LANGUAGE_ALLOWED;
    if (language != UI_LANGUAGE_NONE && !UiLanguageCanUse(language, UI_LANGUAGE_TEXT, &reason)) {
        // The language was read before this call changes it, so the box below names the refused
        // language and not the one now in use. The box appears only when the store is the reason;
        // other refusals switch silently.
        UiLanguageApplyPreferred();
        if (reason == UI_LANGUAGE_REFUSED_STORE) {
            // The formatted text takes this coded name as a parameter, so both buffers have to
            // stay alive until the box is created.
            TextBuffer name;
            TextEncodeIdBuf(&name, LangGetNameTextId(language));
            TextBuffer text;
            UiErrorCreateBox(0, 0,
                             TextEncodeFormatBuf(&text, STORE_TEXT_LANGUAGE_REFUSED,
                                                 {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}),
                             false, false);
        }
    }
}

void CStore::OnFrameDestroy() {
    // The cart's entries go with the object: emptying it here would
    // broadcast its changes to pages being destroyed.
    m_destroying = true;
    // m_destroying is already set at this point, so store messages caused by the shutdown calls
    // below are swallowed in OnMessage and cannot start a Refresh or CartCheck on a frame that is
    // going.
    CloseBackdrop();
    StoreFileShutdown();
    StoreHostShop(STORE_SHOP_END);
    SndSetMusicMode(STORE_MUSIC_MODE, int32_t(STORE_MUSIC_CLOSE_CUE));
    if (s_root == this)
        s_root = nullptr;
}

void CStore::OnFrameLanguage(uintptr_t /*p1*/) {
    m_cart.SwitchRegion();
}

void CStore::OnFramePrepare(uintptr_t /*p1*/) {
    const uint32_t state = m_state.GetState();
    const uint32_t categories = ConstStoreGetCategoryCount();
    // Skips an index past the category table, so ConstStoreGetCategory is asked only for rows that
    // exist.
    auto request = [categories](uint32_t category) {
        if (category < categories)
            StoreFileRequestCategory(*ConstStoreGetCategory(category));
    };
    // Files are requested for what the state shows: a category page needs its own category, the
    // start page needs both 0 and 1. Other states request nothing.
    if (IsCategoryState(state)) {
        request(state - STORE_STATE_STORE_START);
    } else if (state == STORE_STATE_START_PAGE) {
        request(0);
        request(1);
    }
}

// ---------------------------------------------------------------------------
// Navigation

void CStore::Refresh() {
    // Brings the children in line with the current state, and may be repeated in the same state,
    // for example when only the next state changed. The state must be valid because it indexes
    // kStateForms and is shifted into a row mask.
    const uint32_t state = m_state.GetState();
    ASSERT_TEXT(m_state.ValidateState(state), "m_state.ValidateState(state)");
    ChooseBackdrop();
    for (uint32_t row = 0; row < STORE_CHILD_TABLE_ROWS; ++row)
        RefreshRow(row, state);
    // Forms are applied after the rows, because RefreshRow may only just have created the children
    // they lay out. The state's own form follows the base form so that it has the last word.
    FrameApplyForm(m_frameId, u"Store-Base");
    if (*kStateForms[state])
        FrameApplyForm(m_frameId, kStateForms[state]);
    FrameContentClear(m_frameId);
}

void CStore::RefreshRow(uint32_t row, uint32_t state) {
    const StoreRow& r = kRows[row];
    FrameId child = Child(m_frameId, row);
    // A child that does not belong to the state is faded out and disabled but not destroyed, so it
    // keeps what it holds until the state comes back. Disabling matters because the invisible
    // child still exists and could otherwise take input.
    if (!(r.states & S(state))) {
        if (child) {
            FrameFadeOpacity(child, 1, 0, STORE_FADE_SECONDS, 0);
            FrameEnable(child, false);
        }
        return;
    }
    if (child) {
        FrameFadeOpacity(child, 0, 1, STORE_FADE_SECONDS, 0);
    } else {
        // Children are created the first time a state needs them, with the row index as their
        // code. Code that looks one up must therefore expect 0 if its state has never been shown.
        child = FrameCreate(m_frameId, 0, row, r.proc, 0, r.name);
        if (!child)
            return;
        FrameSetLayer(child, r.layer);
        FrameFadeOpacity(child, 0, 1, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        if (r.panel)
            FramePushClass(child, StorePanelProc, 0);
    }
    // Moves the focus only if it is outside this child. Refresh also runs while the user fills in
    // a form, when the next state changes, and an unconditional call would pull the focus out of
    // the field being edited.
    if (r.focus) {
        const FrameId focus = FrameGetKeyFocus();
        if (focus != child && !(focus && FrameIsAncestor(child, focus)))
            FrameSetKeyFocus(child);
    }
    // A row with needsNext is enabled only when there is somewhere to go; other rows are always
    // enabled once shown. This is how SetNextRefresh switches the next buttons on and off.
    FrameEnable(child, !r.needsNext || m_state.GetNextState() != UI_INTERFACE_STATE_NONE);
}

void CStore::GoToRefresh(uint32_t state) {
    // The children are rebuilt only when Replace reports true.
    if (m_state.Replace(state))
        Refresh();
}

void CStore::SetNextRefresh(uint32_t next) {
    // Forms and the cart report the same answer many times. Stopping here avoids restarting the
    // fades and reapplying the forms when nothing has changed.
    if (m_state.GetNextState() == next)
        return;
    m_state.SetNextState(next);
    Refresh();
}

void CStore::CartCheck() {
    const uint32_t state = m_state.GetState();
    // Ready means at least one entry and no entry with a count of 0. Counts of 2 and 1 are ready;
    // 2 and 0 are not, and neither is an empty cart.
    bool ready = m_cart.EntryCount() > 0;
    for (const ShopCartEntry& entry : m_cart)
        ready = ready && entry.count > 0;
    // A range test, so it relies on the states from the start page to the last category being
    // numbered without others in between.
    const bool shopping = state >= STORE_STATE_START_PAGE && state <= STORE_STATE_STORE_LAST;
    const FrameId navBar = Child(m_frameId, STORE_CHILD_NAV_BAR);
    if (ready) {
        if (state == STORE_STATE_CHECKOUT) {
            if (const FrameId checkout = Child(m_frameId, STORE_CHILD_CHECKOUT))
                FrameSendMsg(checkout, STORE_MSG_UPDATE_CART, 0, 0);
        } else if (shopping) {
            // From a shopping page a ready cart lights up the bar's checkout and makes checkout
            // the next state. At checkout itself only the panel needs to hear of the change.
            if (navBar)
                FrameSendMsg(navBar, STORE_NAV_MSG_CART_READY, 1, 0);
            SetNextRefresh(STORE_STATE_CHECKOUT);
        }
        return;
    }
    if (state == STORE_STATE_CHECKOUT) {
        // Only a cart without entries leaves checkout by itself. Entries with a count of 0 keep
        // the user there, with the panel updated and no next state.
        if (!m_cart.EntryCount() && StateValid(m_state.GetBackState())) {
            m_state.GoBack();
            Refresh();
            // The repeated call sees the category state that GoBack restored and takes the
            // shopping branch, so the recursion is one level deep.
            if (IsCategoryState(m_state.GetState())) {
                CartCheck();
                return;
            }
        }
        if (const FrameId checkout = Child(m_frameId, STORE_CHILD_CHECKOUT))
            FrameSendMsg(checkout, STORE_MSG_UPDATE_CART, 0, 0);
        SetNextRefresh(UI_INTERFACE_STATE_NONE);
        if (navBar)
            FrameSendMsg(navBar, STORE_NAV_MSG_CART_READY, 0, 0);
    } else if (shopping) {
        SetNextRefresh(UI_INTERFACE_STATE_NONE);
        if (navBar)
            FrameSendMsg(navBar, STORE_NAV_MSG_CART_READY, 0, 0);
    }
}

void CStore::BackToPrevious() {
    if (!StateValid(m_state.GetBackState())) {
        // Nothing to return to (the link page while the shop opens): leave.
        Close();
        return;
    }
    m_state.GoBack();
    Refresh();
    // A category page's next state depends on the cart, which may have changed since the page was
    // left, so it is worked out again.
    if (IsCategoryState(m_state.GetState()))
        CartCheck();
}

void CStore::SetCategory(uint32_t category) {
    if (category > 1) {
        LogMsg(LOG_ERROR, "Store: category %u refused", category);
        return;
    }
    // Steps out of the promotion first, so that the category replaces the page behind it and not
    // the promotion itself.
    if (m_state.GetState() == STORE_STATE_PROMOTION && StateValid(m_state.GetBackState()))
        m_state.GoBack();
    GoToRefresh(STORE_STATE_STORE_START + category);
    CartCheck();
    // Sent once the state has changed, so a listener that answers with STORE_MSG_GET_CATEGORY gets
    // the new category.
    FrameBroadcastMsg(STORE_MSG_CATEGORY_CHANGED, category, 0);
}

void CStore::ShowPromotion() {
    // The back state is set by hand to the start page, so leaving the promotion leads there
    // wherever it was opened from.
    m_state.SetState(STORE_STATE_PROMOTION);
    m_state.SetBack(STORE_STATE_PROMOTION, STORE_STATE_START_PAGE);
    Refresh();
}

void CStore::Close() {
    // Several paths can ask to close, such as a dialog and UI_MSG_GAME_LEAVE, but the parent must
    // be told only once. The frame is destroyed by the fade, so it still exists while it is
    // disabled and the parent is notified.
    if (m_closing)
        return;
    m_closing = true;
    FrameEnable(m_frameId, false);
    FrameFadeOpacity(m_frameId, 1, 0, STORE_FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotifyParent(m_frameId, STORE_NOTIFY_LEAVE, 0, 0);
}

void CStore::EnableStore(bool enable) {
    // An answer that arrives during the closing fade must not make the store usable again.
    if (!m_closing)
        FrameEnable(m_frameId, enable);
}

// ---------------------------------------------------------------------------
// Transactions

void CStore::OpenShop() {
    // The call is repeated when the user retries after a failed opening, so an earlier wait dialog
    // is removed first. Cancelling the new one closes the store; the answer removes it in
    // OnShopOpened.
    DestroyChild(m_frameId, STORE_CHILD_NET_WAIT);
    FrameCreate(m_frameId, 0, STORE_CHILD_NET_WAIT, DlgNetCancelProc, 0, u"DlgNetCancel");
    StoreHostShop(STORE_SHOP_OPEN);
}

void CStore::StartCheckout() {
    // The order is read from the checkout panel, not from m_cart, so without the panel there is
    // nothing to send.
    const FrameId checkout = Child(m_frameId, STORE_CHILD_CHECKOUT);
    if (!checkout) {
        LogMsg(LOG_ERROR, "Store: a checkout before the catalogue arrived is ignored");
        return;
    }
    // Keeps the user from changing the cart or ordering twice while the request runs. OnCheckout
    // enables the store again, or the error box does when it is dismissed.
    EnableStore(false);
    StoreCheckoutRecord record{};
    FrameSendMsg(checkout, STORE_CHECKOUT_MSG_GET, 0, reinterpret_cast<uintptr_t>(&record));
    // Limits the count to STORE_ITEMS before it is sent along with the two arrays. The arrays
    // belong to the local record, so the pointers are good only during the call.
    if (record.count > STORE_ITEMS)
        record.count = STORE_ITEMS;
    CreateWaitBox(m_frameId, STORE_CHILD_CHECKOUT_WAIT, 48);
    StoreHostShop(STORE_SHOP_CHECKOUT, record.count, record.productCodes, record.counts);
}

void CStore::CollectRegistration() {
    // The record is declared as words, which gives it their alignment, so its byte size has to
    // divide evenly.
    static_assert(STORE_REGISTRATION_BYTES % sizeof(uint32_t) == 0, "words");
    uint32_t record[STORE_REGISTRATION_BYTES / sizeof(uint32_t)] = {};
    // Both forms are asked to fill the same zeroed record. A form that has never been shown does
    // not exist and is passed over.
    for (uint32_t code : {uint32_t(STORE_CHILD_CREATE_NEW), uint32_t(STORE_CHILD_CREATE_LOGIN)})
        if (const FrameId form = Child(m_frameId, code))
            FrameSendMsg(form, STORE_FORM_MSG_COLLECT, 0, reinterpret_cast<uintptr_t>(record));
    // No request carries the record yet; it holds the password, so it is
    // wiped at once.
    static_assert(STORE_REGISTRATION_BYTES == STORE_RECORD_BYTES, "one record");
    StoreWipeRecord(reinterpret_cast<uint8_t*>(record));
    CreateWaitBox(m_frameId, STORE_CHILD_REGISTER_WAIT, 0x8030);
}

void CStore::ShowNetError(uint32_t childCode, uint32_t event, const void* record, uint32_t bytes) {
    // The child code does two jobs: it replaces an older box for the same failure, and it decides
    // in OnFrameNotify what the OK and retry buttons do.
    DestroyChild(m_frameId, childCode);
    UiErrorShowCode(m_frameId, childCode, event, record, bytes);
}

void CStore::OnShopOpened(const FrameMsgPost& post) {
    // Both wait boxes are removed before the result is looked at, so neither is left behind on a
    // failure. Whichever is not up is simply skipped.
    DestroyChild(m_frameId, STORE_CHILD_NET_WAIT);
    DestroyChild(m_frameId, STORE_CHILD_REGISTER_WAIT);
    // Starts as a failure, so an answer too short to hold a code is shown as a lost transaction.
    // Only a received 0 counts as success.
    uint32_t error = GC_TRANS_ERROR_LOST;
    if (post.bytes >= sizeof(uint32_t) && post.data)
        std::memcpy(&error, post.data, sizeof error);
    else
        LogMsg(LOG_ERROR, "Store: a shop-open answer of %u bytes refused", post.bytes);
    if (error) {
        // This one code gets a child code of its own because its box is handled differently:
        // OnFrameNotify knows only OK for it and no retry.
        ShowNetError(
            error == STORE_OPEN_ERROR_11 ? STORE_CHILD_ERROR_OPEN_11 : STORE_CHILD_ERROR_OPEN,
            GC_NET_SHOP_OPEN, &error, sizeof error);
        return;
    }
    StoreHostShop(STORE_SHOP_CATALOG);
}

void CStore::OnCatalog(const FrameMsgPost& post) {
    GcShopCatalog answer{};
    const char* refused = nullptr;
    // A longer record is accepted and only its leading part is read; a shorter one is refused
    // before the copy, so nothing is read past its end.
    if (post.bytes < sizeof answer || !post.data) {
        refused = "short record";
    } else {
        std::memcpy(&answer, post.data, sizeof answer);
        // The contents are checked only if the answer reports success. With an error set, the
        // record goes to the error box below as it came.
        if (!answer.error)
            refused = StoreCatalogCheck(answer);
    }
    if (refused) {
        LogMsg(LOG_ERROR, "Store: catalogue answer refused: %s", refused);
        // Shown as the catalogue transaction's own failure.
        const uint32_t error = GC_TRANS_ERROR_CATALOG;
        ShowNetError(STORE_CHILD_ERROR_CATALOG, GC_NET_SHOP_CATALOG, &error, sizeof error);
        return;
    }
    if (answer.error) {
        ShowNetError(STORE_CHILD_ERROR_CATALOG, GC_NET_SHOP_CATALOG, &answer, sizeof answer);
        return;
    }
    // The catalogue goes into the cart before the first Refresh, so the pages created there find
    // it in place.
    m_cart.SetCatalog(answer);
    // Passing through checkout creates its panel, which StartCheckout needs later. With an empty
    // cart, the CartCheck at the end then goes back to the start page set as the back state here;
    // with entries in the cart, checkout stays up.
    GoToRefresh(STORE_STATE_CHECKOUT);
    m_state.SetBack(STORE_STATE_CHECKOUT, STORE_STATE_START_PAGE);
    if (m_showPromotion == 1) {
        FrameBroadcastMsg(STORE_MSG_SHOW_PROMOTION, 0, 0);
        // Cleared so that a second catalogue answer, after a retry, does not bring the promotion
        // up again.
        m_showPromotion = 0;
    }
    EnableStore(true);
    CartCheck();
}

void CStore::OnCheckout(const FrameMsgPost& post) {
    // Every outcome below removes the wait box and ends with STORE_MSG_CHECKOUT_COMPLETE, carrying
    // 1 for success and 0 otherwise, so pages waiting for the result are always released.
    DestroyChild(m_frameId, STORE_CHILD_CHECKOUT_WAIT);
    GcShopCheckoutResult answer{};
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&answer);
    const char* refused = nullptr;
    if (post.bytes < sizeof answer || !post.data) {
        refused = "short record";
    } else {
        std::memcpy(&answer, post.data, sizeof answer);
        // The currency slot has to be a valid index before the answer is passed on, so a value of
        // STORE_CURRENCIES or more refuses the whole answer.
        if (words[STORE_CHECKOUT_CURRENCY_WORD] >= STORE_CURRENCIES)
            refused = "currency slot out of range";
    }
    if (refused) {
        LogMsg(LOG_ERROR, "Store: checkout answer refused: %s", refused);
        const uint32_t error = GC_TRANS_ERROR_LOST;
        ShowNetError(STORE_CHILD_ERROR_CHECKOUT, GC_NET_SHOP_CHECKOUT, &error, sizeof error);
        FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, 0, 0);
        return;
    }
    // Cancelling is the user's own choice, so there is no error box and the store is enabled at
    // once. After the other failures it stays disabled until the box is answered.
    if (answer.error == GC_TRANS_ERROR_CANCELLED) {
        EnableStore(true);
        FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, 0, 0);
        return;
    }
    if (answer.error) {
        ShowNetError(STORE_CHILD_ERROR_CHECKOUT, GC_NET_SHOP_CHECKOUT, &answer, sizeof answer);
        FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, 0, 0);
        return;
    }
    // Refresh creates the confirmation panel if needed, so the state changes before the result is
    // sent to it. The panel gets a pointer to the local answer, valid only during the message.
    GoToRefresh(STORE_STATE_CONFIRM);
    SetNextRefresh(STORE_STATE_DONE_MARKER);
    if (const FrameId confirm = Child(m_frameId, STORE_CHILD_CONFIRM))
        FrameSendMsg(confirm, STORE_CONFIRM_MSG_SET, reinterpret_cast<uintptr_t>(&answer), 0);
    m_cart.SetCheckoutResult(answer);
    MissionCliResetChapterMasks();
    EnableStore(true);
    FrameBroadcastMsg(STORE_MSG_CHECKOUT_COMPLETE, 1, 0);
}

void CStore::OnFrameNet(uintptr_t p1) {
    const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
    // A post that names its own handler is not meant for the root.
    if (!post || post->handler)
        return;
    switch (post->code) {
        case GC_NET_SHOP_OPEN:
            LogMsg(LOG_PERF, u"%s NET_SHOP_OPEN", kRootNetName);
            OnShopOpened(*post);
            return;
        case GC_NET_SHOP_CATALOG:
            LogMsg(LOG_PERF, u"%s NET_SHOP_CATALOG", kRootNetName);
            OnCatalog(*post);
            return;
        case GC_NET_SHOP_CHECKOUT:
            LogMsg(LOG_PERF, u"%s NET_SHOP_CHECKOUT", kRootNetName);
            OnCheckout(*post);
            return;
        default:
            return;
    }
}

void CStore::AskLeave() {
    // With nothing in the cart there is nothing to lose, so the store closes without asking.
    // Otherwise the answer comes back through OnFrameNotify: one button empties the cart and
    // leaves, the other keeps everything as it is.
    if (!m_cart.EntryCount()) {
        Close();
        return;
    }
    const FrameId box = CreateMessageDialog(m_frameId, STORE_CHILD_LEAVE_QUESTION, 0x254030,
                                            STORE_TEXT_LEAVE_QUESTION);
    SetDialogButton(box, DLG_MSG_MSG_SET_BTN_6_TEXT, STORE_TEXT_LEAVE_EMPTY);
    SetDialogButton(box, DLG_MSG_MSG_SET_BTN_4_TEXT, STORE_TEXT_LEAVE_KEEP);
}

void CStore::ShowCheckoutTimeout() {
    // The panel is only faded out and still exists behind the message. OK on the message closes
    // the whole store.
    if (const FrameId checkout = Child(m_frameId, STORE_CHILD_CHECKOUT))
        FrameFadeOpacity(checkout, 1, 0, STORE_FADE_SECONDS, 0);
    const FrameId box =
        CreateMessageDialog(m_frameId, STORE_CHILD_TIMEOUT, 0x88030, STORE_TEXT_TIMEOUT);
    SetDialogButton(box, DLG_MSG_MSG_SET_BTN_5_TEXT, STORE_TEXT_OK);
}

void CStore::NotifyOfNavBar(uint32_t notifyId, uintptr_t p2) {
    if (notifyId == STORE_NOTIFY_NAV_CHECKOUT) {
        StartCheckout();
    } else if (notifyId == STORE_NOTIFY_NAV_LEAVE) {
        AskLeave();
    } else if (notifyId == STORE_NOTIFY_CLICK) {
        (void)p2;
        StorePlayClickSound();
    }
}

void CStore::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t id = notify->notifyId;
    const uint32_t state = m_state.GetState();
    // Within a case, return means the notification is dealt with, while break passes it on to the
    // click sound at the end. A new case has to choose between the two on purpose.
    switch (notify->childCode) {
        case STORE_CHILD_BTN_CANCEL:
        case STORE_CHILD_BTN_PREV:
            if (id == STORE_NOTIFY_CLICK)
                return BackToPrevious();
            break;
        case STORE_CHILD_BTN_NEXT:
            if (id == STORE_NOTIFY_CLICK) {
                // The next state can be a marker such as STORE_STATE_DONE_MARKER, which enables a
                // next button but is no page to move to.
                if (StateValid(m_state.GetNextState())) {
                    m_state.GoNext();
                    Refresh();
                }
                return;
            }
            break;
        case STORE_CHILD_BTN_SHOP_PREV:
            if (id == STORE_NOTIFY_CLICK)
                return GoToRefresh(STORE_STATE_START_PAGE);
            break;
        case STORE_CHILD_CHECKOUT:
            // A hidden panel is only faded and can still notify, so its notifications count only
            // while checkout is the current state.
            if (state != STORE_STATE_CHECKOUT)
                break;
            if (id == STORE_NOTIFY_CHECKOUT_EXPIRED)
                return ShowCheckoutTimeout();
            if (id == STORE_NOTIFY_CLICK)
                return SetNextRefresh(UI_INTERFACE_STATE_NONE);
            break;
        case STORE_CHILD_CHECKOUT_NEXT:
            if (id == STORE_NOTIFY_CLICK)
                return StartCheckout();
            break;
        case STORE_CHILD_CONFIRM:
            if (id == STORE_NOTIFY_CLICK)
                return Close();
            if (id == STORE_NOTIFY_CONFIRM_CONTINUE) {
                m_cart.Clear();
                m_state.SetState(STORE_STATE_START_PAGE);
                // SetNextRefresh does nothing if there is already no next state, so the Refresh
                // after it is what guarantees that the start page appears.
                SetNextRefresh(UI_INTERFACE_STATE_NONE);
                Refresh();
                if (const FrameId page = Child(m_frameId, STORE_CHILD_STORE))
                    FrameSendMsg(page, STORE_PAGE_MSG_RESET, 0, 0);
                return;
            }
            break;
        case STORE_CHILD_CREATE_LOGIN:
        case STORE_CHILD_CREATE_NEW:
            // Each form is heard only in its own state, because both exist once they have been
            // shown and one of them may be hidden.
            if (id == STORE_NOTIFY_CLICK &&
                state == (notify->childCode == STORE_CHILD_CREATE_LOGIN ? STORE_STATE_CREATE_LOGIN
                                                                        : STORE_STATE_CREATE_NEW)) {
                // The new-account form leads on to the login form. The login form has no page
                // after it, so the marker only enables its next button, whose click goes to
                // CollectRegistration.
                const uint32_t next = notify->childCode == STORE_CHILD_CREATE_LOGIN
                                          ? STORE_STATE_DONE_MARKER
                                          : uint32_t(STORE_STATE_CREATE_LOGIN);
                // Non-zero data means the form is complete. Zero takes the next state away again,
                // which disables the button.
                return SetNextRefresh(notify->notifyData ? next : UI_INTERFACE_STATE_NONE);
            }
            break;
        case STORE_CHILD_NEW_NEXT:
            if (id == STORE_NOTIFY_CLICK)
                return CollectRegistration();
            break;
        case STORE_CHILD_LOGO:
        case STORE_CHILD_PROMO:
            if (id == STORE_NOTIFY_CLICK) {
                if (state == STORE_STATE_PROMOTION)
                    return BackToPrevious();
                if (IsCategoryState(state))
                    return GoToRefresh(STORE_STATE_START_PAGE);
                return;
            }
            break;
        case STORE_CHILD_NAV_BAR:
            if (id == STORE_NOTIFY_NAV_CHECKOUT || id == STORE_NOTIFY_NAV_LEAVE)
                return NotifyOfNavBar(id, notify->notifyParam);
            break;
        case STORE_CHILD_STORE:
            if (id == STORE_NOTIFY_CLICK && notify->notifyParam) {
                // The page asks where the cart is on the navigation bar, and the answer is written
                // through its own pointer. The rectangle is two points, at floats 0 and 2, each
                // mapped from the bar to the page. Without a bar the page gets four zeros.
                auto* rect = reinterpret_cast<float*>(notify->notifyParam);
                const FrameId navBar = Child(m_frameId, STORE_CHILD_NAV_BAR);
                float barRect[4] = {0, 0, 0, 0};
                if (navBar)
                    FrameSendMsg(navBar, STORE_NAV_MSG_GET_CART_RECT, 0,
                                 reinterpret_cast<uintptr_t>(barRect));
                if (navBar) {
                    FrameMapPoint(navBar, barRect, notify->childFrameId);
                    FrameMapPoint(navBar, barRect + 2, notify->childFrameId);
                }
                std::memcpy(rect, barRect, sizeof barRect);
                return;
            }
            break;
        case STORE_CHILD_LEAVE_QUESTION:
            if (id == STORE_NOTIFY_LEAVE_EMPTY) {
                // The cart is emptied first, so if the bar answers the press with its leave
                // notification, AskLeave finds no entries and closes without asking again.
                m_cart.Clear();
                if (const FrameId navBar = Child(m_frameId, STORE_CHILD_NAV_BAR))
                    FrameSendMsg(navBar, STORE_NAV_MSG_PRESS_LEAVE, 0, 0);
                else
                    Close();
                return;
            }
            if (id == STORE_NOTIFY_LEAVE_KEEP)
                return;
            break;
        case STORE_CHILD_NET_WAIT:
            if (id == DLG_NET_CANCEL_NOTIFY_CANCEL)
                return Close();
            break;
        case STORE_CHILD_TIMEOUT:
            if (id == STORE_NOTIFY_TIMEOUT_OK)
                return Close();
            break;
        case STORE_CHILD_ERROR_OPEN:
            if (id == UI_ERROR_NOTIFY_OK) {
                // On the link pages the shop has not opened yet, so dismissing the error leaves
                // the store. In other states there is a page to return to.
                if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_WAIT)
                    return Close();
                return EnableStore(true);
            }
            if (id == UI_ERROR_NOTIFY_OTHER) {
                // Retry repeats the request that failed: the registration from the login form, or
                // the opening from the link page. In other states it does nothing.
                if (state == STORE_STATE_CREATE_LOGIN)
                    return CollectRegistration();
                if (state == STORE_STATE_LINK)
                    return OpenShop();
                return;
            }
            break;
        case STORE_CHILD_ERROR_CATALOG:
            // The store cannot go on without a catalogue, so OK leaves. The other button asks for
            // the catalogue alone, as the shop is already open by then.
            if (id == UI_ERROR_NOTIFY_OK)
                return Close();
            if (id == UI_ERROR_NOTIFY_OTHER)
                return StoreHostShop(STORE_SHOP_CATALOG);
            break;
        case STORE_CHILD_ERROR_CHECKOUT:
            if (id == UI_ERROR_NOTIFY_OK)
                return EnableStore(true);
            if (id == UI_ERROR_NOTIFY_OTHER)
                return StartCheckout();
            break;
        case STORE_CHILD_ERROR_OPEN_11:
            if (id == UI_ERROR_NOTIFY_OK) {
                // Dismissed while the store is still opening, it leaves.
                if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_WAIT)
                    return Close();
                return EnableStore(true);
            }
            break;
        default:
            break;
    }
    // Reached only by notifications that no case returned from. The engine's own ids below
    // FRAME_NOTIFY_EX stay silent.
    if (id >= FRAME_NOTIFY_EX)
        StorePlayClickSound();
}

}  // namespace IUi::Store
