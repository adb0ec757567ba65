// The material storage page and its material slots (see InvElement.h).
#include "Vh/Ui/Game/Inventory/InvElement.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

// Shows one storage bag as a grid of material slots in which an item's element is also its index
// in the bag. The page reads the bag into slotItem, makes one slot frame per shown element and
// passes each its item; item client messages take the same path later. A drag over the page is
// resolved from item to element to slot, which lights up, and a drop broadcasts a move request
// whose result returns as item messages. The slots draw themselves from three icon lists, which
// they share and which live from the first slot to the last. As an element index, ELEMENT_NONE is
// one past the end, so the range checks reject it.
constexpr uint32_t ELEMENT_NONE = ITEM_ELEMENTS;
constexpr uint32_t ELEMENT_GROWTH = 64;
constexpr uint32_t ELEMENT_BAG_DRAW_LAYER = 1;  // as the bag view's background
constexpr float ELEMENT_BAG_ART_DIMS[2] = {32, 32};
constexpr uint32_t ELEMENT_TEXT_CHILD = 1;
constexpr uint32_t ELEMENT_TEXT_STYLES = CTLTEXT_STYLE_RIGHT | CTLTEXT_STYLE_VCENTER;
constexpr uint32_t ELEMENT_TEXT_NUMBER = 4;
constexpr float ELEMENT_TEXT_OFFSET_Y = -3;
// Taken off the slot's width, so the right-aligned quantity ends 23 before the slot's right edge.
constexpr float ELEMENT_TEXT_RIGHT_GAP = 23;
constexpr uint32_t ELEMENT_ICON_LAYER = 5;
constexpr uint32_t ELEMENT_ICON_DEFAULT = 15;
constexpr uint32_t ELEMENT_ICONS_PER_ROW = 8;
// Compared with the squared distance, so a drag starts at 3 units: a move by (2, 2) gives 8 and is
// still a click, one by (3, 0) gives 9 and drags.
constexpr float ELEMENT_DRAG_DISTANCE_SQ = 9;
constexpr float ELEMENT_DRAG_SIZE[2] = {39, 48};
// Half of the drag picture's 39 x 48, so the picture hangs centred on the cursor.
constexpr float ELEMENT_DRAG_HOT_SPOT[2] = {19.5f, 24};
constexpr uint32_t ELEMENT_DRAG_PICTURE_FLAGS = 42;
constexpr uint32_t ELEMENT_HAND_HOT_SPOT[2] = {7, 14};
constexpr uint32_t ELEMENT_TIP_PLACEMENT = 12, ELEMENT_TIP_ALIGNMENT = 3;
constexpr uint32_t ELEMENT_TIP_TEXT_FLAGS = 255;
constexpr uint32_t ELEMENT_ART_HAND = 134684;
constexpr uint32_t ELEMENT_ART_DRAG_ACCEPT = 9075;
constexpr uint32_t ELEMENT_ART_DRAG_REFUSE = 8957;
constexpr uint32_t ELEMENT_ART_REFUSAL = 89820;
constexpr uint32_t ELEMENT_LIST_TEX_OP = 7;
// Bits of mouseState. A press that may still become a click or a drag has the first set and the
// second clear.
constexpr uint32_t ELEMENT_MOUSE_PRESSED = 0x1, ELEMENT_MOUSE_DRAGGING = 0x4;

// The colour changes of the dimmed and the bright icons: brightness,
// contrast, hue, saturation, value.
constexpr float ELEMENT_ADJUST[3][5] = {
    {0, 1, 0, 1, 1}, {0, 1, 0, 0.3f, 0.8f}, {0, 1, 0, 1, 1.25f}};

// Registered when the page is created. Keep this list in step with the cases of ElementBagGameMsg.
const uint32_t ELEMENT_BAG_UI_MSGS[] = {
    FRAME_MSG_GAME + ITEM_UI_BAG_COMPACTED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED,
    FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED,
};

// ---------------------------------------------------------------------------
// The page

struct InvElementBagRecord {
    FrameId frameId = 0;
    uint32_t bagSlot = INV_ELEMENT_BAG_SLOT;
    // The bag's item ids, indexed by element and 0 for an empty place. Its count is the bag's size
    // at the last read and can be below ITEM_ELEMENTS, so check it before indexing.
    TArray<uint32_t> slotItem{ELEMENT_GROWTH};
    // Counts the slot frames that were really created, which sets the number of rows in CALC_SIZE.
    uint32_t slotCount = 0;
    uint32_t highlightElement = ELEMENT_NONE;
    uint32_t slotCode[ITEM_ELEMENTS] = {};  // the shown elements' child codes, 0 for none
};

// The display position of a shown element, or ELEMENT_NONE.
uint32_t ElementPosition(uint32_t element) {
    // Checked before the constants are looked up, so callers may pass ELEMENT_NONE or an unchecked
    // index.
    if (element >= ITEM_ELEMENTS)
        return ELEMENT_NONE;
    const ConstElement* row = ConstItemGetElement(element);
    if (row->kind & INV_ELEMENT_FLAG_HIDDEN)
        return ELEMENT_NONE;
    return row->value;
}

// The page's test for whether an element can be shown or dropped on. It gives 0 for an index out
// of range, a hidden element and one that lost its place to another, so callers need no check of
// their own.
FrameId ElementBagSlot(const InvElementBagRecord& bag, uint32_t element) {
    if (element >= ITEM_ELEMENTS || !bag.slotCode[element])
        return 0;
    return FrameGetChild(bag.frameId, bag.slotCode[element]);
}

// Replaces the whole mirror. Without an inventory or with a bag of size 0 it is left empty, and no
// items are asked for.
void ElementBagRead(InvElementBagRecord* bag) {
    const uint32_t size = ItemCliHasInventory() ? ItemCliGetBagSize(int(bag->bagSlot)) : 0;
    bag->slotItem.SetCount(size);
    if (size)
        ItemCliGetBagItems(int(bag->bagSlot), bag->slotItem.Ptr(), size);
}

// An element beyond the bag's current size is sent as 0, which empties its slot if the bag has
// become smaller.
void ElementBagSendItem(const InvElementBagRecord& bag, uint32_t element) {
    if (const FrameId slot = ElementBagSlot(bag, element))
        FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_ITEM,
                     element < bag.slotItem.Count() ? bag.slotItem[element] : 0, 0);
}

// The one place where slot frames are made, for elements within the bag's size at this moment.
// Later messages fill these slots but add none.
void ElementBagCreate(InvElementBagRecord* bag, FrameId frame, uint32_t bagSlot) {
    bag->frameId = frame;
    bag->bagSlot = bagSlot;
    FrameSetMouseFlags(frame, FRAME_MOUSE_DROP, 0);
    // Must come before the loop, which takes its upper bound from the mirror.
    ElementBagRead(bag);
    uint32_t clashes = 0;
    for (uint32_t element = 0; element < bag->slotItem.Count() && element < ITEM_ELEMENTS;
         ++element) {
        const uint32_t position = ElementPosition(element);
        if (position == ELEMENT_NONE)
            continue;
        // Child codes start at 1 because 0 in slotCode means no slot: position 0 becomes child 1,
        // position 7 child 8.
        const uint32_t code = position + 1;
        // If two elements name the same position, the one with the lower index keeps it; the other
        // gets no slot and is counted for the log.
        if (FrameGetChild(frame, code)) {
            ++clashes;
            continue;
        }
        FrameCreate(frame, 0, code, InvElementSlotProc, element, nullptr);
        // A slot that could not be created gets no code, so later lookups treat its element as not
        // shown and the row count leaves it out.
        if (!FrameGetChild(frame, code))
            continue;
        // Must be set before the item is sent, since ElementBagSendItem finds the slot through it.
        bag->slotCode[element] = code;
        ElementBagSendItem(*bag, element);
        ++bag->slotCount;
    }
    if (clashes)
        LogMsg(LOG_ERROR, "Material storage: %u elements share a display position; not shown",
               clashes);
    for (uint32_t msg : ELEMENT_BAG_UI_MSGS)
        FrameRegisterMsg(frame, msg);
}

void ElementBagSetHighlight(InvElementBagRecord* bag, uint32_t element) {
    // Drag-over messages repeat for the same element; stopping here spares a redraw for each of
    // them.
    if (element == bag->highlightElement)
        return;
    // The old slot is switched off before its index is overwritten, so at most one slot is lit.
    // ELEMENT_NONE has no slot, which makes it the way to clear the highlight.
    if (const FrameId old = ElementBagSlot(*bag, bag->highlightElement))
        FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 0, 0);
    bag->highlightElement = element;
    if (const FrameId slot = ElementBagSlot(*bag, element))
        FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 1, 0);
    FrameContentClear(bag->frameId);
}

// Also serves the move-in message. The element is sent as the target index in the bag, so the item
// goes to its own place wherever on the page it was dropped. Items without a shown element are
// ignored.
void ElementBagDrop(InvElementBagRecord* bag, uint32_t itemId, uint32_t split) {
    const uint32_t element = InvElementOfItem(itemId);
    if (!ElementBagSlot(*bag, element))
        return;
    // Done before the broadcast, because whoever handles the request may destroy the page and its
    // record.
    ElementBagSetHighlight(bag, ELEMENT_NONE);
    // A split needs at least 2 in the stack: with 5 the request carries 1, with a single item 0.
    const uint32_t splitNow = split && ItemCliGetQuantity(itemId) >= 2;
    FrameBroadcastWords(UI_MSG_INV_MOVE_REQUEST - FRAME_MSG_GAME,
                        {itemId, bag->bagSlot, element, splitNow});
}

// Answers whether a drag may be dropped and moves the highlight along. A dragged bag, or an item
// without a shown element, is refused and clears the highlight.
uint32_t ElementBagQuery(InvElementBagRecord* bag, const FrameMsgDrag& drag) {
    uint32_t element = ELEMENT_NONE;
    if (drag.value == INV_DRAG_ITEM && drag.data)
        element = InvElementOfItem(*static_cast<const uint32_t*>(drag.data));
    const bool shown = ElementBagSlot(*bag, element) != 0;
    ElementBagSetHighlight(bag, shown ? element : ELEMENT_NONE);
    return shown ? INV_EFFECT_STORE : INV_EFFECT_NONE;
}

void ElementBagLayout(const InvElementBagRecord& bag, float height) {
    // Counts shown slots only, so hidden elements leave no gaps in the grid.
    uint32_t index = 0;
    for (uint32_t element = 0; element < ITEM_ELEMENTS; ++element) {
        const FrameId slot = ElementBagSlot(bag, element);
        if (!slot)
            continue;
        // Three columns, with the offset falling by one pitch per row: slots 0 to 2 lie at height
        // - pitch, slot 4 in column 1 at height - 2 * pitch.
        const float offset[2] = {
            INV_ELEMENT_COLUMN_X[index % 3],
            height - INV_ELEMENT_ROW_PITCH - INV_ELEMENT_ROW_PITCH * float(index / 3)};
        FrameSetRect(slot, offset, INV_ELEMENT_SLOT_SIZE);
        ++index;
    }
}

// The item client's messages; false for one the page does not take.
bool ElementBagGameMsg(InvElementBagRecord* bag, uint32_t msgId, const uint32_t* w) {
    if (!w)
        return msgId >= FRAME_MSG_GAME;
    // Means something only for messages that start with the inventory id; the item-changed message
    // starts with the item id.
    const bool player = ItemCliHasInventory() && w[0] == ItemCliGetInventoryId();
    switch (msgId) {
        case FRAME_MSG_GAME + ITEM_UI_BAG_COMPACTED:
            if (player && w[1] == bag->bagSlot) {
                // Compacting can move any item, so the mirror is read again as a whole instead of
                // being patched.
                ElementBagRead(bag);
                // Runs over all elements, not over the mirror's count, so that slots beyond a
                // smaller bag are emptied as well.
                for (uint32_t element = 0; element < ITEM_ELEMENTS; ++element)
                    ElementBagSendItem(*bag, element);
            }
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED:
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:
            // w[3] is the index in the bag and so the element. The bound protects the mirror if
            // the bag has grown since the last read.
            if (player && w[2] == bag->bagSlot && w[3] < bag->slotItem.Count()) {
                bag->slotItem[w[3]] = msgId == FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED ? w[1] : 0;
                ElementBagSendItem(*bag, w[3]);
            }
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED:
            // The message names just the item, so its places are searched for. Reading again first
            // keeps the search from using an old mirror; an item that is not in this bag matches
            // nothing.
            ElementBagRead(bag);
            for (uint32_t element = 0; element < bag->slotItem.Count(); ++element)
                if (bag->slotItem[element] == w[0])
                    ElementBagSendItem(*bag, element);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The material slot

struct InvElementSlotRecord {
    uint32_t icon = ELEMENT_ICON_DEFAULT;
    // Where the button went down; the drag distance is measured from here, not from the last move.
    float pressPos[2] = {};
    uint32_t mouseState = 0;
    FrameId frameId = 0;
    uint32_t element = 0;
    uint32_t itemId = 0;
    // Kept apart from mouseState because InvElementSlotGetState reports it to callers.
    uint32_t flags = 0;
    bool highlight = false;
};

// The number of live material slots over all pages. It decides when the shared icon lists are
// created and released, so create and destroy must change it in pairs.
uint32_t s_elementSlotCount = 0;
// Indexed by look. ElementSlotDraw uses the look as the index, so the rows of ELEMENT_ADJUST must
// stand in the order of EInvElementLook.
HFrameImageList s_elementIconLists[3] = {};

void ElementArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// A list of the material icons over the slot art, both recoloured.
HFrameImageList ElementCreateIconList(HGrTexture slotArt, HGrTexture iconArt,
                                      const float adjust[5]) {
    const Coord2u dims{INV_ELEMENT_ICON_SIZE, INV_ELEMENT_ICON_SIZE};
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, ELEMENT_LIST_TEX_OP, 0, dims);
    if (!list)
        return nullptr;
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, ELEMENT_LIST_TEX_OP, 0);
    // Copies are recoloured because the loaded art is used again for the other looks; changing it
    // directly would add one look's adjustment to the next.
    HGrTexture slot = slotArt ? GrTextureCopy(slotArt) : nullptr;
    HGrTexture icons = iconArt ? GrTextureCopy(iconArt) : nullptr;
    for (HGrTexture texture : {slot, icons})
        if (texture)
            GrTextureAdjustColor(texture, adjust[0], adjust[1], adjust[2], adjust[3], adjust[4]);
    for (uint32_t j = 0; j < INV_ELEMENT_ICONS; ++j) {
        // One image per icon, in icon order and even if the art did not load. ElementSlotDraw
        // passes the element as the image index and depends on this order.
        const uint32_t index = FrameImageListAllocImage(list);
        if (slot)
            FrameImageListSetImage(list, index, slot, Coord2u{0, 0}, 0, 0);
        // The icon is cut from a sheet of 8 per row and laid over the slot art: icon 10 comes from
        // column 2, row 1.
        if (icons)
            FrameImageListSetImage(list, index, icons,
                                   Coord2u{(j % ELEMENT_ICONS_PER_ROW) * INV_ELEMENT_ICON_SIZE,
                                           (j / ELEMENT_ICONS_PER_ROW) * INV_ELEMENT_ICON_SIZE},
                                   0, FRAME_IMAGE_SECOND_LAYER);
    }
    // The copies belong to this function and are closed here; the caller gets the list alone.
    for (HGrTexture texture : {slot, icons})
        if (texture)
            HandleClose(HandleFrom(texture));
    return list;
}

// Called for the first slot only, with the lists empty. The two pictures are loaded once and serve
// all three lists, so their handles are closed after the loop and not inside it.
void ElementCreateIconLists() {
    ASSERT_TEXT(!s_elementIconLists[0], "!s_backgroundImageList");
    char16_t path[FILE_ID_PATH_CHARS];
    ElementArtPath(INV_ELEMENT_ART_SLOT, path);
    HGrTexture slotArt = GrTextureLoad(path, FRAME_IMAGE_LIST_PAGE_FLAGS);
    ElementArtPath(INV_ELEMENT_ART_ICONS, path);
    HGrTexture iconArt = GrTextureLoad(path, FRAME_IMAGE_LIST_PAGE_FLAGS);
    for (uint32_t look = 0; look < 3; ++look)
        s_elementIconLists[look] = ElementCreateIconList(slotArt, iconArt, ELEMENT_ADJUST[look]);
    for (HGrTexture texture : {slotArt, iconArt})
        if (texture)
            HandleClose(HandleFrom(texture));
}

void ElementReleaseIconLists() {
    for (HFrameImageList& list : s_elementIconLists) {
        if (list)
            HandleClose(HandleFrom(list));
        // Cleared so that the next first slot passes the assertion in ElementCreateIconLists.
        list = nullptr;
    }
}

// Asks the item client each time and keeps no copy. An item id it no longer accepts counts as 0,
// so a stale slot looks empty.
uint32_t ElementSlotQuantity(const InvElementSlotRecord& slot) {
    return slot.itemId && ItemCliValidate(slot.itemId) ? ItemCliGetQuantity(slot.itemId) : 0;
}

// Called again when a drag ends, because ElementSlotDragFeedback replaces the cursor of this same
// frame.
void ElementSlotHandCursor(const InvElementSlotRecord& slot) {
    if (slot.itemId) {
        char16_t path[FILE_ID_PATH_CHARS];
        ElementArtPath(ELEMENT_ART_HAND, path);
        FrameSetCursorArt(slot.frameId, path, ELEMENT_HAND_HOT_SPOT);
    } else {
        FrameClearCursor(slot.frameId);
    }
}

// The quantity text and its colour follow the item and the highlight.
void ElementSlotRefresh(const InvElementSlotRecord& slot) {
    const uint32_t quantity = ElementSlotQuantity(slot);
    if (const FrameId text = FrameGetChild(slot.frameId, ELEMENT_TEXT_CHILD)) {
        // An empty slot is given the number 0, not an empty text.
        CtlTextSetText(text, TextEncodeFormat(ELEMENT_TEXT_NUMBER, {TextNum(1, quantity)}));
        // Uses the same look as the icon, so text and picture change together.
        CtlTextSetColor(text, InvElementSlotColor(InvElementSlotLook(slot.highlight, quantity)));
    }
    // Drops the drawn content, so the next draw picks the icon for the new look.
    FrameContentClear(slot.frameId);
}

// Also called with 0 at creation, which gives a new slot the tooltip of its element. The same item
// is not skipped: sending it again is how a changed quantity reaches the text.
void ElementSlotSetItem(InvElementSlotRecord* slot, uint32_t itemId) {
    slot->itemId = itemId;
    if (itemId) {
        const GmTipItemCreate tip{itemId, ELEMENT_TIP_TEXT_FLAGS};
        FrameSetTip(slot->frameId, 0, GmTipItemProc, &tip, sizeof(tip));
    } else {
        // The element tooltip's create parameter is the element itself.
        FrameSetTip(slot->frameId, 0, GmTipItemElementProc,
                    reinterpret_cast<const void*>(uintptr_t(slot->element)), 0);
    }
    FrameSetTipPlacement(slot->frameId, ELEMENT_TIP_PLACEMENT, ELEMENT_TIP_ALIGNMENT, nullptr);
    ElementSlotHandCursor(*slot);
    ElementSlotRefresh(*slot);
}

void ElementSlotDraw(const InvElementSlotRecord& slot, const FrameMsgDraw& draw) {
    // Images stay in the frame's content until it is cleared; adding one only during a rebuild
    // keeps them from piling up.
    if (!FrameContentIsRebuilding(slot.frameId, ELEMENT_ICON_LAYER))
        return;
    const EInvElementLook look = InvElementSlotLook(slot.highlight, ElementSlotQuantity(slot));
    const HFrameImageList list = s_elementIconLists[look];
    // The art holds fewer icons than there are elements.
    if (!list || !FrameImageListHasImage(list, slot.element))
        return;
    // The icon is a square as high as the slot, set at its left edge; width beyond that is left to
    // the quantity.
    const float side = draw.clientHeight;
    const float rect[4] = {0, 0, side, side};
    FrameContentAddImage(slot.frameId, rect, list, slot.element, ELEMENT_ICON_LAYER, nullptr);
}

void ElementSlotBeginDrag(InvElementSlotRecord* slot) {
    const uint32_t item = slot->itemId;
    const GmCtlItemImageCreate create{ELEMENT_DRAG_PICTURE_FLAGS, 0, item, 0};
    // The picture is optional: if its frame cannot be created, the drag still starts.
    if (const FrameId image =
            FrameCreateDragFrame(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                 ELEMENT_DRAG_HOT_SPOT, nullptr)) {
        float offset[2] = {0, 0};
        // Reads the picture's present offset so that the resize below does not move it.
        FrameGetPlacement(image, offset, nullptr, nullptr, nullptr);
        FrameSetRect(image, offset, ELEMENT_DRAG_SIZE);
    }
    const bool bag = ItemCliValidate(item) && ItemCliGetData(item)->type == ITEM_TYPE_BAG;
    // Set before the drag begins, so that mouse moves arriving meanwhile do not start a second
    // one.
    slot->mouseState |= ELEMENT_MOUSE_DRAGGING;
    slot->flags |= INV_ELEMENT_SLOT_FLAG_DRAGGED;
    FrameContentClear(slot->frameId);
    FrameBeginDrag(slot->frameId, 0, 0, bag ? INV_DRAG_BAG : INV_DRAG_ITEM, &item, sizeof(item));
}

void ElementSlotDragFeedback(const InvElementSlotRecord& slot, const FrameMsgDrag& drag) {
    // Only items and bags leave a material slot.
    ASSERT_TEXT(drag.value == INV_DRAG_ITEM || drag.value == INV_DRAG_BAG,
                "No valid case for switch variable 'msg.code'");
    char16_t path[FILE_ID_PATH_CHARS];
    ElementArtPath(drag.result ? ELEMENT_ART_DRAG_ACCEPT : ELEMENT_ART_DRAG_REFUSE, path);
    static constexpr uint32_t ORIGIN[2] = {0, 0};
    FrameSetCursorArt(slot.frameId, path, ORIGIN);
    // A refused target gets a second picture after the first, so the order of the two cursor calls
    // matters.
    if (!drag.result) {
        ElementArtPath(ELEMENT_ART_REFUSAL, path);
        FrameUpdateCursorArt(slot.frameId, path);
    }
}

void ElementSlotMouse(InvElementSlotRecord* slot, uint32_t msgId, const FrameMsgMouse& mouse) {
    const FrameId frame = slot->frameId;
    switch (msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            // The second press of a double click is not recorded, so it leads neither to a click
            // nor to a drag.
            if (mouse.button != 0 || (mouse.flags & FRAME_MOUSE_DOUBLE))
                return;
            slot->pressPos[0] = mouse.x;
            slot->pressPos[1] = mouse.y;
            slot->mouseState |= ELEMENT_MOUSE_PRESSED;
            return;
        case FRAME_MSG_MOUSE_MOVE: {
            // Needs a press on this slot, no drag under way and an item the item client still
            // knows; the drag reads that item's data.
            if ((slot->mouseState & (ELEMENT_MOUSE_PRESSED | ELEMENT_MOUSE_DRAGGING)) !=
                    ELEMENT_MOUSE_PRESSED ||
                !slot->itemId || !ItemCliValidate(slot->itemId))
                return;
            const float dx = mouse.x - slot->pressPos[0], dy = mouse.y - slot->pressPos[1];
            if (dx * dx + dy * dy >= ELEMENT_DRAG_DISTANCE_SQ)
                ElementSlotBeginDrag(slot);
            return;
        }
        case FRAME_MSG_MOUSE_UP: {
            if (mouse.button != 0)
                return;
            // Read before the bits are cleared below. A click needs a press that began on this
            // slot, no drag under way and a release inside it.
            const bool click =
                (slot->mouseState & (ELEMENT_MOUSE_PRESSED | ELEMENT_MOUSE_DRAGGING)) ==
                    ELEMENT_MOUSE_PRESSED &&
                mouse.inside;
            // Cleared before the parent is told, so the slot is already idle if the handler sends
            // it messages. The record is not touched after the notice.
            slot->mouseState &= ~(ELEMENT_MOUSE_PRESSED | ELEMENT_MOUSE_DRAGGING);
            if (click) {
                // The parent gets the point in its own coordinates. It lives on the stack, so a
                // handler that needs it later must copy it.
                float point[2] = {mouse.x, mouse.y};
                if (const FrameId parent = FrameGetParent(frame))
                    FrameMapPoint(frame, point, parent);
                FrameNotifyParent(frame, INV_ELEMENT_SLOT_NOTIFY_CLICK,
                                  reinterpret_cast<uintptr_t>(point), 0);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t InvElementOfItem(uint32_t itemId) {
    // An item without details yet cannot be asked for its element, so it has no place on the page
    // for now.
    if (!itemId || !ItemCliIsDetailed(itemId))
        return ELEMENT_NONE;
    const uint32_t element = ItemCliGetElement(itemId);
    // Brings results out of range down to the one value callers compare with.
    return element < ITEM_ELEMENTS ? element : ELEMENT_NONE;
}

// Asks the item constants alone. On a real page the element can still lack a slot, if the bag is
// too small or another element took its position; use InvElementBagGetSlot to find that out.
bool InvElementIsShown(uint32_t element) {
    return ElementPosition(element) != ELEMENT_NONE;
}

// The highlight wins over the quantity, so an empty slot under a fitting drag is bright and not
// dimmed. Otherwise 12 gives the normal look and 0 the dimmed one.
EInvElementLook InvElementSlotLook(bool highlight, uint32_t quantity) {
    if (highlight)
        return INV_ELEMENT_LOOK_BRIGHT;
    return quantity ? INV_ELEMENT_LOOK_NORMAL : INV_ELEMENT_LOOK_DIMMED;
}

uint32_t InvElementSlotColor(EInvElementLook look) {
    switch (look) {
        case INV_ELEMENT_LOOK_BRIGHT:
            return INV_ELEMENT_COLOR_HIGHLIGHT;
        case INV_ELEMENT_LOOK_NORMAL:
            return INV_ELEMENT_COLOR_STORED;
        default:
            return INV_ELEMENT_COLOR_EMPTY;
    }
}

// Goes through a message because the record is private to the page's procedure. The result stays 0
// if the element has no slot or the frame does not answer.
FrameId InvElementBagGetSlot(FrameId page, uint32_t element) {
    FrameId slot = 0;
    FrameSendMsg(page, INV_ELEMENT_BAG_MSG_GET_SLOT, element, reinterpret_cast<uintptr_t>(&slot));
    return slot;
}

uint32_t InvElementBagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bag = reinterpret_cast<InvElementBagRecord*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bag, "!obj");
            bag = new InvElementBagRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(bag);
            // p1 points to the create parameter. The default bag slot stands in for a missing
            // pointer only; a parameter of 0 is taken as bag slot 0.
            ElementBagCreate(
                bag, frame,
                p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : INV_ELEMENT_BAG_SLOT);
            if (!FrameTestStyles(frame, INV_BAG_STYLE_OWN_FRAME))
                FramePushClass(frame, UiCtlTitlePanelProc, 0);
            return 0;
        case FRAME_MSG_DESTROY:
            delete bag;
            // Makes the test below pass the destroy message to the default handler without
            // touching the deleted record.
            bag = nullptr;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!bag)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
            if (FrameContentIsRebuilding(frame, ELEMENT_BAG_DRAW_LAYER)) {
                char16_t path[FILE_ID_PATH_CHARS];
                ElementArtPath(INV_BAG_ART_BACKGROUND, path);
                FrameContentAddArtSlicedThirds(frame, draw.frame, path, ELEMENT_BAG_ART_DIMS, 7, 0,
                                               ELEMENT_BAG_DRAW_LAYER, nullptr);
            }
            break;
        }
        case FRAME_MSG_DROP: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            // The framework drops only what the query took: items.
            if (drag.value == INV_DRAG_ITEM && drag.data)
                ElementBagDrop(bag, *static_cast<const uint32_t*>(drag.data),
                               (drag.modifiers & FRAME_MOD_SHIFT) != 0);
            // The drop has broadcast a request, and its handlers may have destroyed the page. The
            // record may be used again only if the frame still exists.
            if (FrameIsValid(frame))
                ElementBagSetHighlight(bag, ELEMENT_NONE);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            // The drag has left the page, so no slot may stay lit.
            if (!p1)
                ElementBagSetHighlight(bag, ELEMENT_NONE);
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            const uint32_t effect = ElementBagQuery(bag, drag);
            if (drag.result)
                *reinterpret_cast<uint32_t*>(drag.result) = effect;
            return 0;
        }
        case INV_BAG_MSG_MOVE_IN: {
            const auto* move = reinterpret_cast<const InvBagMove*>(p1);
            if (move)
                ElementBagDrop(bag, move->itemId, move->split);
            return 0;
        }
        case INV_ELEMENT_BAG_MSG_GET_SLOT:
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = ElementBagSlot(*bag, uint32_t(p1));
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
            // Other notices from the slots, clicks among them, end at the page and are not passed
            // on.
            if (notify.notifyId == INV_ELEMENT_SLOT_NOTIFY_DRAG_END)
                FrameNotifyParent(frame, INV_BAG_NOTIFY_DRAG_END, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            ElementBagLayout(*bag, reinterpret_cast<const FrameMsgLayout*>(p1)->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc.outSize[0] = INV_ELEMENT_PAGE_WIDTH;
            // Rounds up to whole rows: 7 slots give (7 + 2) / 3 = 3 rows, and 0 slots give none,
            // leaving a height of 4.
            calc.outSize[1] = INV_ELEMENT_ROW_PITCH * float((bag->slotCount + 2) / 3) + 4;
            return 0;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_GAME &&
                ElementBagGameMsg(bag, hdr->msgId, reinterpret_cast<const uint32_t*>(p1)))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Fetches the live record by message and copies from it. Returns false and leaves the state as it
// was if the frame does not answer as a material slot.
bool InvElementSlotGetState(FrameId slot, InvElementSlotState* state) {
    const InvElementSlotRecord* record = nullptr;
    FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    if (!record)
        return false;
    const uint32_t quantity = ElementSlotQuantity(*record);
    const EInvElementLook look = InvElementSlotLook(record->highlight, quantity);
    uint32_t color = 0;
    // The colour is read from the text itself and not worked out from the look, so the caller sees
    // what is really set; without a text frame it is 0.
    if (const FrameId text = FrameGetChild(slot, ELEMENT_TEXT_CHILD))
        color = CtlTextGetColor(text);
    *state = {record->element,   record->itemId, quantity, color, look,
              record->highlight, record->flags};
    return true;
}

uint32_t InvElementSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* slot = reinterpret_cast<InvElementSlotRecord*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!slot, "!obj");
            slot = new InvElementSlotRecord;
            slot->frameId = frame;
            slot->element = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            *hdr->param = reinterpret_cast<uintptr_t>(slot);
            // The first slot builds the shared lists, before anything can be drawn from them.
            if (!s_elementSlotCount++)
                ElementCreateIconLists();
            // Must exist before ElementSlotSetItem, which writes the quantity into it.
            FrameCreate(frame, ELEMENT_TEXT_STYLES, ELEMENT_TEXT_CHILD, CtlTextProc, 0, nullptr);
            ElementSlotSetItem(slot, 0);
            return 0;
        case FRAME_MSG_DESTROY:
            if (slot) {
                delete slot;
                slot = nullptr;
                *hdr->param = 0;
                ASSERT_TEXT(s_elementSlotCount, "s_slotCount");
                // The last slot to go releases the lists; the next one created builds them afresh.
                if (!--s_elementSlotCount)
                    ElementReleaseIconLists();
            }
            break;
        default:
            break;
    }
    if (!slot)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            ElementSlotDraw(*slot, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
            ElementSlotMouse(slot, hdr->msgId, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_DRAG_END:
            // Undoes what ElementSlotBeginDrag set, whether or not the drop was taken; a change of
            // item arrives on its own through the page.
            slot->flags &= ~INV_ELEMENT_SLOT_FLAG_DRAGGED;
            slot->mouseState &= ~ELEMENT_MOUSE_DRAGGING;
            FrameContentClear(frame);
            FrameDestroyDragFrame();
            ElementSlotHandCursor(*slot);
            FrameNotifyParent(frame, INV_ELEMENT_SLOT_NOTIFY_DRAG_END, 0, 0);
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            ElementSlotDragFeedback(*slot, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId text = FrameGetChild(frame, ELEMENT_TEXT_CHILD)) {
                const float offset[2] = {0, ELEMENT_TEXT_OFFSET_Y};
                const float size[2] = {layout.clientWidth - ELEMENT_TEXT_RIGHT_GAP,
                                       layout.clientHeight};
                FrameSetRect(text, offset, size);
            }
            return 0;
        }
        case INV_ELEMENT_SLOT_MSG_ICON:
            slot->icon = uint32_t(p1);
            return 0;
        case INV_ELEMENT_SLOT_MSG_HIGHLIGHT:
            slot->highlight = p1 != 0;
            ElementSlotRefresh(*slot);
            return 0;
        case INV_ELEMENT_SLOT_MSG_ITEM:
            ElementSlotSetItem(slot, uint32_t(p1));
            return 0;
        // Hands out a pointer to the live record. It is valid only while the slot exists, so read
        // it at once and do not keep it.
        case INV_ELEMENT_SLOT_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const InvElementSlotRecord**>(p2) = slot;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
