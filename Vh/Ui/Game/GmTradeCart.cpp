// The trade cart and its slots (see GmTradeCart.h).
#include "Vh/Ui/Game/GmTradeCart.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmItemSplit.h"
#include "Vh/Ui/UiIcon.h"

#include <algorithm>

namespace {

// Draws a fixed row of item slots under a text summary and turns clicks, drags and drops on the
// slots into added and removed items. The slots hold the item ids and quantities; the cart record
// keeps the fill count and the flags, so lookups and the summary read back from the slot frames. A
// slot does not edit the cart: it sends a question through the list to the cart, which answers or
// changes the contents, then notifies its owner of the player's edits. The owner drives the same
// add and remove helpers with TRADE_CART_MSG messages, and item client messages drop or refresh
// entries. Filled slots must stay packed from 0, because the fill count is also the index of the
// next free slot.
constexpr uint32_t CART_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;  // 0x100000f1
constexpr uint32_t CART_UI_ITEM_CHANGED = FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED;  // 0x10000106
constexpr uint32_t CART_UI_ICON_READY = UI_MSG_ITEM_ICON_CHANGED;  // p1 the item id itself
constexpr uint32_t CART_CHILD_STYLES = 0x300;
constexpr int32_t CART_SUMMARY_LAYER = 21;
constexpr uint32_t CART_ITEM_MARGINS = 148;
constexpr uint32_t CART_SUMMARY_MARGINS = 0x130;
constexpr uint32_t CART_LIST_MARGINS = 0x30;
constexpr uint32_t CART_VEIL_LAYER = 8;
constexpr uint32_t CART_VEIL_COLOR = 0x80ffffff;
constexpr uint32_t CART_VEIL_TEX_OP = 7;
// Set when the player adds an item and cleared by TRADE_CART_MSG_KEEP on a cart that is not empty.
// Adds made by the owner's message leave it alone.
constexpr uint32_t CART_FLAG_PLAYER_ADDED = 0x1;
// Blocks removals, except the forced ones of TRADE_CART_MSG_EMPTY. Player adds are held back by
// the separate disabled state, not by this flag.
constexpr uint32_t CART_FLAG_LOCKED = 0x2;

// The slots' questions to the cart (their notifications, which reach it
// through the list).
constexpr uint32_t SLOT_ASK_DISABLED = 7;  // p2 uint32_t*
constexpr uint32_t SLOT_ASK_ABSENT = 8;    // p1 item, p2 uint32_t*: 1 when not in the cart
constexpr uint32_t SLOT_ASK_CHANGE = 9;    // p1 item to add (ask the amount), 0 remove this slot

constexpr uint32_t SLOT_FLAG_PRESSED = 0x1;
constexpr uint32_t SLOT_FLAG_DRAGGING = 0x2;
constexpr uint32_t SLOT_PICTURE_FLAGS = 0x20;
constexpr uint32_t SLOT_PICTURE_HIGHLIGHT = 0x800;
constexpr uint32_t SLOT_PICTURE_DRAGGED = 0x1000;
constexpr uint32_t SLOT_MOUSE_FLAGS = 8;
constexpr float SLOT_WIDTH = 52;
constexpr float SLOT_HEIGHT = 64;
// Compared with the squared distance from the press point, so no square root is needed: a move of
// (2, 2) gives 8 and is still a click, (3, 0) gives 9 and starts the drag.
constexpr float SLOT_DRAG_DISTANCE_SQ = 9;
constexpr uint32_t SLOT_DRAG_IMAGE_FLAGS = 42;
constexpr float SLOT_DRAG_SIZE[2] = {39, 48};
// The centre of the drag image, half of SLOT_DRAG_SIZE: 39 / 2 = 19.5 and 48 / 2 = 24. Change the
// two together.
constexpr float SLOT_DRAG_HOT_SPOT[2] = {19.5f, 24};
constexpr uint32_t SLOT_CURSOR_ACCEPT = 9075;
constexpr uint32_t SLOT_CURSOR_REFUSE = 8957;
constexpr uint32_t SLOT_CURSOR_REFUSE_IMAGE = 89820;

struct CartRecord {
    uint32_t flags = 0;
    // The cart's own frame, the parent through which the summary, list and split children are
    // looked up by code each time; no child frame ids are stored.
    FrameId frameId = 0;
    bool disabled = false;
    // The number of filled slots and also the code of the next free one. With 3 items the codes 0
    // to 2 are filled and the next add goes to 3.
    uint32_t used = 0;
};

struct SlotRecord {
    uint32_t flags = 0;
    float press[2] = {};
    // Mirrors the flags last sent to the item image, so that SlotSetPicture can change single bits
    // and skip a message that would change nothing.
    uint32_t pictureFlags = SLOT_PICTURE_FLAGS;
};

// List items are created with codes 0 to TRADE_CART_SLOTS - 1, so the slot index is the item code.
// Returns 0 when the list is missing, which SlotItem and SlotQuantity accept as an empty slot.
FrameId CartSlot(const CartRecord& cart, uint32_t code) {
    const FrameId list = FrameGetChild(cart.frameId, TRADE_CART_CHILD_LIST);
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

uint32_t SlotItem(FrameId slot) {
    // Stays 0 when there is no slot or the image does not answer, so callers can treat 0 as
    // "empty" in all these cases.
    uint32_t item = 0;
    if (slot)
        FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_GET_ITEM, 0, reinterpret_cast<uintptr_t>(&item));
    return item;
}

uint32_t SlotQuantity(FrameId slot) {
    uint32_t count = 0;
    if (slot)
        FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_GET_COUNT, 0, reinterpret_cast<uintptr_t>(&count));
    return count;
}

void SlotSet(FrameId slot, uint32_t item, uint32_t quantity) {
    // The item goes in before its count. An item of 0 empties the slot, and the count is then sent
    // as -1 whatever quantity was passed.
    const GmCtlItemImageSetItem set{0, item, 0};
    FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&set), 0);
    FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_SET_COUNT, item ? quantity : uint32_t(-1), 0);
}

int32_t CartFind(const CartRecord& cart, uint32_t item) {
    // Empty slots report item 0, so without this test a search for 0 would match the first empty
    // slot instead of failing.
    if (!item)
        return -1;
    for (uint32_t code = 0; code < TRADE_CART_SLOTS; ++code)
        if (SlotItem(CartSlot(cart, code)) == item)
            return int32_t(code);
    return -1;
}

// Rebuilds the whole text from the slots, so it has to run after they change. Empty slots and
// items the item client does not know are left out.
void CartUpdateSummary(const CartRecord& cart) {
    const FrameId summary = FrameGetChild(cart.frameId, TRADE_CART_CHILD_SUMMARY);
    if (!summary)
        return;
    TextBuffer text;
    TextEncodeIdBuf(&text, TRADE_CART_TEXT_START);
    bool first = true;
    for (uint32_t code = 0; code < TRADE_CART_SLOTS; ++code) {
        const FrameId slot = CartSlot(cart, code);
        const uint32_t item = SlotItem(slot);
        if (!item || !ItemCliValidate(item))
            continue;
        const uint32_t quantity = SlotQuantity(slot);
        if (!first)
            TextAppendFormatBuf(&text, TRADE_CART_TEXT_SEPARATOR,
                                {TextStr(TEXT_PARAM_STR1, u". ")});
        first = false;
        // The quantity is passed to ItemCliGetText, so a name for several items is appended as
        // returned; a single item goes through its own format.
        const char16_t* name = nullptr;
        const char16_t* description = nullptr;
        ItemCliGetText(item, 255, quantity, 0, &name, &description);
        if (!name)
            continue;
        if (quantity == 1)
            TextAppendFormatBuf(&text, TRADE_CART_TEXT_ONE, {TextCoded(TEXT_PARAM_CODED1, name)});
        else
            TextConcatBuf(&text, name);
    }
    CtlTextMlSetText(summary, text.Ptr());
}

void CartOpenSplit(const CartRecord& cart, uint32_t item) {
    // The split dialog has one child code, so an earlier one is destroyed first; a second request
    // replaces the first.
    if (const FrameId old = FrameGetChild(cart.frameId, TRADE_CART_CHILD_SPLIT))
        FrameDestroy(old);
    // The amount does not come back from here. The dialog answers later with a notification, which
    // CartNotify turns into a second CartAdd with the chosen quantity.
    const GmItemSplitCreate record{item, TRADE_CART_TEXT_SPLIT_OK, TRADE_CART_TEXT_SPLIT_PROMPT};
    if (const FrameId split = FrameCreate(cart.frameId, 0, TRADE_CART_CHILD_SPLIT, GmItemSplitProc,
                                          reinterpret_cast<uintptr_t>(&record), nullptr);
        FrameIsValid(split))
        FramePushClass(split, UiCtlDlgProc, 0);
}

// False when nothing was added (now).
bool CartAdd(CartRecord* cart, uint32_t item, uint32_t quantity, bool byPlayer) {
    // Callers on the player's path must test the disabled state first, as CartAnswer and
    // CartNotify do. The owner may add to a disabled cart, as the partner's read-only cart needs.
    ASSERT_TEXT(!byPlayer || !cart->disabled, "!playerAdded || !m_isDisabled");
    if (cart->used >= TRADE_CART_SLOTS)
        return false;
    if (!item || !ItemCliValidate(item)) {
        LOG_THROTTLED(LOG_ERROR, "Trade cart: item %u is unknown; not offered.", item);
        return false;
    }
    // An item id may be in the cart once. A second add is refused and does not raise the quantity
    // already there.
    if (CartFind(*cart, item) >= 0)
        return false;
    // Zero from the player means "amount not chosen yet". For a stack of 20 the split dialog opens
    // and nothing is added now; its answer of 5 comes back as quantity 5 and passes this block. A
    // single item is taken as 1 at once. From the owner, zero is an error.
    if (!quantity) {
        if (!byPlayer) {
            LOG_THROTTLED(LOG_ERROR, "Trade cart: item %u offered without a quantity.", item);
            return false;
        }
        if (ItemCliGetQuantity(item) > 1) {
            CartOpenSplit(*cart, item);
            return false;
        }
        quantity = 1;
    }
    if (quantity > ITEM_STACK_SIZE_MAX) {
        LOG_THROTTLED(LOG_ERROR, "Trade cart: %u of item %u is more than a stack.", quantity, item);
        return false;
    }
    if (byPlayer)
        cart->flags |= CART_FLAG_PLAYER_ADDED;
    // Relies on the slots being packed: the slot at index used is the first empty one.
    const FrameId slot = CartSlot(*cart, cart->used);
    ASSERT_TEXT(slot, "slot");
    SlotSet(slot, item, quantity);
    ++cart->used;
    // Only the player's adds are reported. The owner asked for its own adds, and a notification
    // would make it handle them as new edits.
    if (byPlayer) {
        const TradeCartItem added{item, quantity};
        FrameNotifyParent(cart->frameId, TRADE_CART_NOTIFY_ADDED,
                          reinterpret_cast<uintptr_t>(&added), 0);
    }
    CartUpdateSummary(*cart);
    return true;
}

// The owner's empty goes past the lock; the player's removals do not.
void CartRemove(CartRecord* cart, uint32_t code, bool notify, bool force = false) {
    // Clears one slot and leaves a gap there. That is fine for the last item or when emptying
    // everything; other removals go through CartRemoveAndClose, which restores the packing.
    if ((cart->flags & CART_FLAG_LOCKED) && !force)
        return;
    const FrameId slot = CartSlot(*cart, code);
    const uint32_t item = SlotItem(slot);
    if (!item)
        return;
    // Read before the slot is cleared, since the slot is the only place that holds the item and
    // quantity the notification must carry.
    const TradeCartItem removed{item, SlotQuantity(slot)};
    SlotSet(slot, 0, 0);
    if (cart->used)
        --cart->used;
    if (notify)
        FrameNotifyParent(cart->frameId, TRADE_CART_NOTIFY_REMOVED,
                          reinterpret_cast<uintptr_t>(&removed), 0);
    CartUpdateSummary(*cart);
}

void CartRemoveAndClose(CartRecord* cart, uint32_t code) {
    if ((cart->flags & CART_FLAG_LOCKED) || code >= TRADE_CART_SLOTS)
        return;
    CartRemove(cart, code, true);
    // Moves each later item one slot down until the next slot is empty. With A, B, C and code 0,
    // CartRemove clears A, then B goes to 0, C to 1, and slot 2 is cleared because slot 3 is
    // empty. For the last slot, next is 0, which reads as empty and ends the loop the same way.
    for (uint32_t s = code; s < TRADE_CART_SLOTS; ++s) {
        const FrameId next = s + 1 < TRADE_CART_SLOTS ? CartSlot(*cart, s + 1) : 0;
        const uint32_t item = SlotItem(next);
        if (!item) {
            SlotSet(CartSlot(*cart, s), 0, 0);
            break;
        }
        const uint32_t stackCount = SlotQuantity(next);
        ASSERT_TEXT(stackCount, "stackCount");
        SlotSet(CartSlot(*cart, s), item, stackCount);
    }
    // CartRemove wrote the summary while the gap was still open; this rebuilds it from the final
    // slot order.
    CartUpdateSummary(*cart);
}

void CartRecheck(CartRecord* cart, uint32_t item) {
    // The messages are broadcast for items in general, so an id that is not in this cart is normal
    // and ignored.
    const int32_t code = CartFind(*cart, item);
    if (code < 0)
        return;
    // An item the item client has let go of can no longer be offered.
    if (!ItemCliValidate(item))
        CartRemoveAndClose(cart, uint32_t(code));
    else
        FrameContentClear(CartSlot(*cart, uint32_t(code)));
    CartUpdateSummary(*cart);
}

// Places the slots one after another with the same margins array, which FrameMarginsPlace updates,
// so each slot gets the room the earlier ones left. CartMeasure must use the same margin flags or
// the measured size will not fit the arrangement.
void CartArrange(FrameId /*list*/, const TArray<FrameId>& items, const FrameMsgLayout* layout) {
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    for (const FrameId item : items) {
        FrameMarginsParams params{};
        FrameMarginsPlace(item, CART_ITEM_MARGINS, margins, &params);
    }
}

void CartMeasure(FrameId /*list*/, const TArray<FrameId>& items, const FrameMsgCalcSize* calc) {
    // Stands in for an available size of zero or less, which is read as "no limit"; otherwise the
    // slots would be measured against no room at all.
    const float unlimited = 1e6f;
    float margins[4] = {0, 0, calc->availableWidth > 0 ? calc->availableWidth : unlimited,
                        calc->availableHeight > 0 ? calc->availableHeight : unlimited};
    float occupied[2] = {0, 0};
    for (const FrameId item : items) {
        FrameMarginsParams params{};
        FrameMarginsMeasure(item, CART_ITEM_MARGINS, margins, occupied, &params);
    }
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

CartRecord* CartCreate(const FrameMsgHdr* hdr) {
    auto* cart = new CartRecord;
    cart->frameId = hdr->frameId;
    // The style gives only the starting state; TRADE_CART_MSG_SET_DISABLED changes it later.
    cart->disabled = (hdr->styles & TRADE_CART_STYLE_DISABLED) != 0;
    if (const FrameId summary = FrameCreate(hdr->frameId, CART_CHILD_STYLES,
                                            TRADE_CART_CHILD_SUMMARY, CtlTextMlProc, 0, nullptr))
        FrameSetLayer(summary, CART_SUMMARY_LAYER);
    if (const FrameId list = FrameCreate(hdr->frameId, CART_CHILD_STYLES, TRADE_CART_CHILD_LIST,
                                         CtlFrameListProc, 0, nullptr)) {
        CtlFrameListSetArrangeProc(list, CartArrange);
        CtlFrameListSetCalcSizeProc(list, CartMeasure);
        // The codes given here are what CartSlot looks up and what comes back as the child code in
        // a slot's notifications, so they must run from 0 without gaps.
        for (uint32_t code = 0; code < TRADE_CART_SLOTS; ++code)
            CtlFrameListAddItem(list, 0, code, GmTradeCartSlotProc, 0);
    }
    // The three item messages are dispatched in the default branch of GmTradeCartProc. A newly
    // registered message has to be added to that condition too, or it goes to the default
    // procedure.
    FrameRegisterMsg(hdr->frameId, CART_UI_ITEM_REMOVED);
    FrameRegisterMsg(hdr->frameId, CART_UI_ITEM_CHANGED);
    FrameRegisterMsg(hdr->frameId, CART_UI_ICON_READY);
    return cart;
}

// Half a line of the default text style, used for layout, measuring and the veil, so the spacing
// follows the font size and the three agree.
float CartGap(FrameId cart) {
    return FrameTextStyleGetHeight(cart, FRAME_TEXT_STYLE_DEFAULT) / 2;
}

void CartLayout(const CartRecord& cart, const FrameMsgLayout& layout) {
    const float d = CartGap(cart.frameId);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    // One gap on all edges, then the summary takes its height from the margins, then one more gap
    // at the top separates it from the list. These are the 2 gaps across and 3 down that
    // CartCalcSize adds.
    FrameMarginsInset(d, FRAME_MARGINS_EDGE_FLAGS & ~FRAME_MARGINS_CENTRE, margins);
    FrameMarginsParams params{};
    if (const FrameId summary = FrameGetChild(cart.frameId, TRADE_CART_CHILD_SUMMARY))
        FrameMarginsPlace(summary, CART_SUMMARY_MARGINS, margins, &params);
    FrameMarginsInset(d, FRAME_MARGINS_TOP, margins);
    params = {};
    if (const FrameId list = FrameGetChild(cart.frameId, TRADE_CART_CHILD_LIST))
        FrameMarginsPlace(list, CART_LIST_MARGINS, margins, &params);
}

float CartSummaryHeight(FrameId cart, float width) {
    float size[2] = {0, 0};
    if (const FrameId summary = FrameGetChild(cart, TRADE_CART_CHILD_SUMMARY)) {
        const float available[2] = {std::max(width, 0.0f), 0};
        FrameCalcSize(summary, available, size);
    }
    return size[1];
}

void CartCalcSize(const CartRecord& cart, const FrameMsgCalcSize& calc) {
    const float d = CartGap(cart.frameId);
    float list[2] = {0, 0};
    if (const FrameId frame = FrameGetChild(cart.frameId, TRADE_CART_CHILD_LIST)) {
        const float available[2] = {calc.availableWidth, calc.availableHeight};
        FrameCalcSize(frame, available, list);
    }
    calc.outSize[0] = list[0] + 2 * d;
    // The summary wraps at the list's width, so the list must be measured first. With a gap of 8,
    // a list of 200 by 64 and a summary 20 high, the cart is 216 wide and 20 + 64 + 24 = 108 high.
    calc.outSize[1] = CartSummaryHeight(cart.frameId, list[0]) + list[1] + 3 * d;
}

void CartDrawVeil(const CartRecord& cart) {
    float size[2] = {0, 0};
    FrameGetPlacement(cart.frameId, nullptr, size, nullptr, nullptr);
    const float d = CartGap(cart.frameId);
    // The veil leaves out the summary and one gap. For a cart 108 high with a summary of 20 and a
    // gap of 8 the quad is 108 - 28 = 80 high. The width without its two side gaps must be passed,
    // so that the summary wraps as it does in the layout.
    const float top = size[1] - (CartSummaryHeight(cart.frameId, size[0] - 2 * d) + d);
    if (!(top > 0) || !(size[0] > 0))
        return;
    // A single white texel stretched over the quad; the visible tint comes from the model colour
    // set below.
    uint32_t texel = 0xffffffff;
    void* bits[1] = {&texel};
    HGrTexture white = GrTextureCreate(bits, GR_FORMAT_ARGB8888, Coord2u{1, 1}, 1, 0);
    if (!white)
        return;
    const uint32_t texOp = CART_VEIL_TEX_OP, layerFlags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &white, &texOp, &layerFlags, nullptr, nullptr, FRAME_MATERIAL_FLAGS, 0);
    // Each local handle is closed once the next object has been built from it, so repeated drawing
    // does not pile up handles.
    HandleClose(HandleFrom(white));
    const float rect[4] = {0, 0, size[0], top};
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    HGrModel model = nullptr;
    FrameContentAddMaterialQuad(cart.frameId, rect, material, texPos, texDims, CART_VEIL_LAYER,
                                &model);
    HandleClose(HandleFrom(material));
    if (model) {
        GrModelSetColor(model, CART_VEIL_COLOR);
        HandleClose(HandleFrom(model));
    }
}

// Here notifyData is the item, notifyParam points to the slot's answer variable, and childCode is
// the code of the slot that asked.
void CartAnswer(CartRecord* cart, const FrameMsgNotify& inner) {
    switch (inner.notifyId) {
        case SLOT_ASK_DISABLED:
            if (inner.notifyParam)
                *reinterpret_cast<uint32_t*>(inner.notifyParam) = cart->disabled;
            break;
        case SLOT_ASK_ABSENT:
            if (inner.notifyParam)
                *reinterpret_cast<uint32_t*>(inner.notifyParam) =
                    CartFind(*cart, uint32_t(inner.notifyData)) < 0;
            break;
        case SLOT_ASK_CHANGE:
            // Checked again although the slots ask first: CartAdd asserts that the player does not
            // add to a disabled cart.
            if (cart->disabled)
                break;
            if (inner.notifyData)
                CartAdd(cart, uint32_t(inner.notifyData), 0, true);
            else
                CartRemoveAndClose(cart, inner.childCode);
            break;
        default:
            break;
    }
}

void CartNotify(CartRecord* cart, const FrameMsgNotify& notify) {
    // The list wraps a slot's notification in its own, with notifyData pointing to the inner
    // record, so the slot's question has to be unpacked before it can be answered.
    if (notify.childCode == TRADE_CART_CHILD_LIST &&
        notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.notifyData) {
        CartAnswer(cart, *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData));
        return;
    }
    // The split dialog may still be open when the cart becomes disabled; its answer is then
    // dropped, which also keeps the assertion in CartAdd true.
    if (notify.childCode == TRADE_CART_CHILD_SPLIT && notify.notifyId == ITEM_SPLIT_NOTIFY_DONE &&
        notify.notifyData && !cart->disabled) {
        const auto* answer = reinterpret_cast<const uint32_t*>(notify.notifyData);
        // An amount of 0 must not reach CartAdd, where it would mean "ask for the amount" and open
        // the split dialog again.
        if (answer[1])
            CartAdd(cart, answer[0], answer[1], true);
    }
}

void CartMessage(CartRecord* cart, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    switch (msgId) {
        case TRADE_CART_MSG_ADD:
            if (const auto* item = reinterpret_cast<const TradeCartItem*>(p1))
                CartAdd(cart, item->itemId, item->quantity, false);
            break;
        case TRADE_CART_MSG_KEEP:
            if (cart->used)
                cart->flags &= ~CART_FLAG_PLAYER_ADDED;
            break;
        case TRADE_CART_MSG_EMPTY:
            // Forced, so it works on a locked cart, and each removed item is notified in slot
            // order from 0 up. Gaps do not matter because every slot ends empty.
            for (uint32_t code = 0; code < TRADE_CART_SLOTS; ++code)
                CartRemove(cart, code, true, true);
            cart->used = 0;
            break;
        case TRADE_CART_MSG_REMOVE_LAST:
            // Takes the last filled slot, so no gap appears, and sends no notification: the owner
            // asked for it. Unlike the emptying above, it respects the lock.
            if (cart->used)
                CartRemove(cart, cart->used - 1, false);
            break;
        case TRADE_CART_MSG_SET_DISABLED:
            if (cart->disabled != (p1 != 0)) {
                cart->disabled = p1 != 0;
                // The veil depends on the disabled state, so the content is discarded on a real
                // change and drawn again.
                FrameContentClear(cart->frameId);
            }
            break;
        case TRADE_CART_MSG_SET_LOCKED:
            if (p1)
                cart->flags |= CART_FLAG_LOCKED;
            else
                cart->flags &= ~CART_FLAG_LOCKED;
            break;
        case TRADE_CART_MSG_INSPECT:
            if (auto* state = reinterpret_cast<TradeCartState*>(p2)) {
                *state = {};
                state->used = cart->used;
                state->playerAdded = cart->flags & CART_FLAG_PLAYER_ADDED;
                state->locked = cart->flags & CART_FLAG_LOCKED;
                state->disabled = cart->disabled;
                for (uint32_t code = 0; code < TRADE_CART_SLOTS; ++code) {
                    const FrameId slot = CartSlot(*cart, code);
                    state->items[code] = {SlotItem(slot), SlotQuantity(slot)};
                }
            }
            break;
        case CART_UI_ITEM_REMOVED:
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1)) {
                // The removal record has the item id in its second word, while the change record
                // below has it in the first, and the icon message passes the id as p1 itself.
                const int32_t code = CartFind(*cart, words[1]);
                if (code >= 0)
                    CartRemoveAndClose(cart, uint32_t(code));
            }
            break;
        case CART_UI_ITEM_CHANGED:
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                CartRecheck(cart, words[0]);
            break;
        case CART_UI_ICON_READY:
            CartRecheck(cart, uint32_t(p1));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Slots

uint32_t SlotAsk(FrameId slot, uint32_t question, uint32_t item) {
    // The answer is written through the pointer during the call. Without one it stays 0, which
    // means "enabled" for SLOT_ASK_DISABLED but "already in the cart" for SLOT_ASK_ABSENT, so an
    // unanswered drop is refused.
    uint32_t answer = 0;
    FrameNotifyParent(slot, question, item, reinterpret_cast<uintptr_t>(&answer));
    return answer;
}

bool SlotCartEnabled(FrameId slot) {
    return !SlotAsk(slot, SLOT_ASK_DISABLED, 0);
}

void SlotSetPicture(FrameId slot, SlotRecord* record, uint32_t set, uint32_t clear) {
    const uint32_t flags = (record->pictureFlags & ~clear) | set;
    if (flags == record->pictureFlags)
        return;
    record->pictureFlags = flags;
    FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_SET_FLAGS, flags, 0);
}

// The item a drag offers when the cart takes it, else 0.
uint32_t SlotAccepts(FrameId slot, const FrameMsgDrag& drag) {
    // Used for both hovering and dropping, so the cursor and the drop follow the same rules. The
    // payload is an item id, and is read only after the drag kind has been recognised.
    if ((drag.value != TRADE_CART_DRAG_ITEM && drag.value != TRADE_CART_DRAG_ITEM_BAG) ||
        !drag.data)
        return 0;
    const uint32_t item = *static_cast<const uint32_t*>(drag.data);
    if (!item || !ItemCliValidate(item) || !SlotCartEnabled(slot))
        return 0;
    if (!ItemCliIsBasicBagSlot(int(ItemCliGetBagSlot(item))))
        return 0;
    const ItemData* data = ItemCliGetData(item);
    if (!data || (data->flags & TRADE_CART_ITEM_FLAG_NO_TRADE))
        return 0;
    if (drag.value == TRADE_CART_DRAG_ITEM_BAG) {
        // Starts at 0, so a bag passes only if the item client reports ITEM_BAG_SLOTS for it.
        uint32_t bagSlot = 0, count = 0;
        ItemCliGetBag(item, &bagSlot, &count);
        if (bagSlot != ITEM_BAG_SLOTS)
            return 0;
    }
    return SlotAsk(slot, SLOT_ASK_ABSENT, item) ? item : 0;
}

void SlotBeginDrag(FrameId slot, SlotRecord* record) {
    // Pressing on an empty slot and moving starts nothing; the dragging flag stays clear.
    const uint32_t item = SlotItem(slot);
    if (!item)
        return;
    const GmCtlItemImageCreate create{SLOT_DRAG_IMAGE_FLAGS, 0, item, 0};
    if (const FrameId image =
            FrameCreateDragFrame(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                 SLOT_DRAG_HOT_SPOT, nullptr)) {
        // The image keeps the offset it was created at; only its size is set to the drag size.
        float offset[2] = {0, 0};
        FrameGetPlacement(image, offset, nullptr, nullptr, nullptr);
        FrameSetRect(image, offset, SLOT_DRAG_SIZE);
        FrameSendMsg(image, GM_ITEM_IMAGE_MSG_SET_COUNT, SlotQuantity(slot), 0);
    }
    FrameBeginDrag(slot, 0, 0, TRADE_CART_DRAG_OUT, &item, sizeof(item));
    SlotSetPicture(slot, record, SLOT_PICTURE_DRAGGED, 0);
    record->flags |= SLOT_FLAG_DRAGGING;
}

void SlotDragFeedback(FrameId slot, const FrameMsgDrag& drag) {
    static constexpr uint32_t HOT_SPOT[2] = {0, 0};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(drag.result ? SLOT_CURSOR_ACCEPT : SLOT_CURSOR_REFUSE, path);
    FrameSetCursorArt(slot, path, HOT_SPOT);
    if (!drag.result) {
        FileIdToPath(SLOT_CURSOR_REFUSE_IMAGE, path);
        FrameUpdateCursorArt(slot, path);
    }
}

}  // namespace

uint32_t GmTradeCartSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<SlotRecord*>(*hdr->param);
    const FrameId slot = hdr->frameId;
    switch (hdr->msgId) {
        // Puts the slot on top of the item image control, so messages passed to FrameDefProc,
        // including the item and count ones, are handled by that control.
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmCtlItemImageProc;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!obj");
            record = new SlotRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(slot, SLOT_MOUSE_FLAGS, 0);
            FrameSendMsg(slot, GM_ITEM_IMAGE_MSG_SET_FLAGS, record->pictureFlags, 0);
            break;
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_CALC_SIZE: {
            // The base procedure runs first, then its size is replaced: every slot is 52 by 64
            // whatever picture it shows.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = SLOT_WIDTH;
                calc->outSize[1] = SLOT_HEIGHT;
            }
            return result;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // In this message result holds the address for the answer, whereas in the move and end
            // messages it is the answer itself. Leaving it unwritten refuses the drop.
            if (drag && drag->result && SlotAccepts(slot, *drag))
                *reinterpret_cast<uint32_t*>(drag->result) = TRADE_CART_DROP_ACCEPT;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            if (record && drag) {
                const uint32_t item = SlotAccepts(slot, *drag);
                // The item is appended at the first free slot, not at the slot it was dropped on,
                // since CartAdd ignores which slot asked.
                if (item && item != SlotItem(slot) && item != uint32_t(-1))
                    SlotAsk(slot, SLOT_ASK_CHANGE, item);
                // The notification may have led the owner to destroy the cart, and the record with
                // it, so the slot is checked before the record is used.
                if (FrameIsValid(slot))
                    SlotSetPicture(slot, record, 0, SLOT_PICTURE_HIGHLIGHT);
            }
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (record) {
                // The highlight is shown only while the cart is enabled, but clearing it needs no
                // such test, so it cannot stick if the cart is disabled during a drag.
                if (p1 && SlotCartEnabled(slot))
                    SlotSetPicture(slot, record, SLOT_PICTURE_HIGHLIGHT, 0);
                else
                    SlotSetPicture(slot, record, 0, SLOT_PICTURE_HIGHLIGHT);
            }
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (!record || !mouse || mouse->button != 0 || !SlotCartEnabled(slot))
                break;
            // With this flag set the press removes the item at once and is not recorded, so no
            // drag can follow from it.
            if (mouse->flags & 1) {
                SlotAsk(slot, SLOT_ASK_CHANGE, 0);
                return 0;
            }
            record->press[0] = mouse->x;
            record->press[1] = mouse->y;
            record->flags |= SLOT_FLAG_PRESSED;
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Once a drag has started, further moves must not start another one.
            if (!record || !mouse || !(record->flags & SLOT_FLAG_PRESSED) ||
                (record->flags & SLOT_FLAG_DRAGGING))
                break;
            const float dx = mouse->x - record->press[0], dy = mouse->y - record->press[1];
            if (dx * dx + dy * dy >= SLOT_DRAG_DISTANCE_SQ)
                SlotBeginDrag(slot, record);
            break;
        }
        case FRAME_MSG_MOUSE_UP:
            if (record)
                record->flags &= ~(SLOT_FLAG_PRESSED | SLOT_FLAG_DRAGGING);
            break;
        case FRAME_MSG_DRAG_MOVE:
            if (p1)
                SlotDragFeedback(slot, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_END: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            FrameDestroyDragFrame();
            FrameClearCursor(slot);
            if (!record)
                return 0;
            // The picture and flags are reset before the removal is asked for, because the slot
            // frame stays and may then show the next item moved down into it.
            SlotSetPicture(slot, record, 0, SLOT_PICTURE_DRAGGED);
            record->flags &= ~(SLOT_FLAG_DRAGGING | SLOT_FLAG_PRESSED);
            if (drag && drag->result == TRADE_CART_DROP_REMOVE)
                SlotAsk(slot, SLOT_ASK_CHANGE, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

bool GmTradeCartGetState(FrameId cart, TradeCartState* state) {
    *state = {};
    // A cart can never report this count, as used stops at TRADE_CART_SLOTS, so finding it
    // unchanged means that the frame did not answer as a cart.
    state->used = UINT32_MAX;
    FrameSendMsg(cart, TRADE_CART_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(state));
    return state->used != UINT32_MAX;
}

uint32_t GmTradeCartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* cart = reinterpret_cast<CartRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!cart, "!obj");
            // The record is stored only after the children exist, so messages that reach the cart
            // while they are created find a null record; the handlers below test for that.
            cart = CartCreate(hdr);
            *hdr->param = reinterpret_cast<uintptr_t>(cart);
            CartUpdateSummary(*cart);
            break;
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(cart, "obj");
            delete cart;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (cart && p1)
                CartLayout(*cart, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (cart && p1) {
                CartCalcSize(*cart, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
                return 0;
            }
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The shift binds before the &, so this tests bit 8 (0x100), the veil's own layer. The
            // veil is rebuilt only when that layer has to be drawn.
            if (cart && cart->disabled && draw && (draw->invalidLayers & 1u << CART_VEIL_LAYER))
                CartDrawVeil(*cart);
            break;
        }
        case FRAME_MSG_NOTIFY:
            if (cart && p1)
                CartNotify(cart, *reinterpret_cast<const FrameMsgNotify*>(p1));
            break;
        default:
            // The cart messages are accepted as one range, so a new one must lie between
            // TRADE_CART_MSG_ADD and TRADE_CART_MSG_INSPECT to reach CartMessage.
            if (cart &&
                ((hdr->msgId >= TRADE_CART_MSG_ADD && hdr->msgId <= TRADE_CART_MSG_INSPECT) ||
                 hdr->msgId == CART_UI_ITEM_REMOVED || hdr->msgId == CART_UI_ITEM_CHANGED ||
                 hdr->msgId == CART_UI_ICON_READY)) {
                CartMessage(cart, hdr->msgId, p1, p2);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
