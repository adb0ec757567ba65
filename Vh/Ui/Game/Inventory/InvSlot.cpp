// The item slot (see InvSlot.h).
#include "Vh/Ui/Game/Inventory/InvSlot.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDye.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiIcon.h"

namespace {

// Runs one item slot: it shows an item over the picture class below it, starts drags, judges what
// is dragged over it and reports or requests the result. The frame procedure keeps a record per
// slot and passes unhandled messages down to the picture. While something is dragged over the
// slot, SlotQuery works out the effect, and a drop asks it again before acting. Equipping, storing
// and clicks go to the parent as notifications, while tools and dyes go out as broadcasts or item
// client requests. The slots share one silhouette image list, which exists from the first slot's
// creation to the last one's end.
constexpr uint32_t SLOT_MOUSE_FLAGS = FRAME_MOUSE_DROP;
constexpr uint32_t SLOT_GAMEPAD_FLAGS = 0x38;
// Compared with the squared distance, so no root is needed: a move of (2, 2) gives 8 and is still
// a click, (3, 0) gives 9 and starts a drag.
constexpr float SLOT_DRAG_DISTANCE_SQ = 9;
constexpr float SLOT_HOVER_SECONDS = 0.5f;
constexpr uint32_t SLOT_HOVER_TIMER = 0;
constexpr uint32_t SLOT_HOVER_BAG_SLOT = 4;  // the bag button that opens only for equippables
constexpr uint32_t SLOT_PICTURE_DRAG_FLAGS = 42;
constexpr float SLOT_DRAG_SIZE[2] = {39, 48};
// Half of SLOT_DRAG_SIZE, so the pointer holds the dragged picture at its centre; change the two
// together.
constexpr float SLOT_DRAG_HOT_SPOT[2] = {19.5f, 24};
constexpr uint32_t SLOT_HAND_HOT_SPOT[2] = {7, 14};

constexpr uint32_t ART_HAND = 134684;
constexpr uint32_t ART_DRAG_ACCEPT = 9075;
constexpr uint32_t ART_DRAG_REFUSE = 8957;
constexpr uint32_t ART_REFUSAL = 89820;
constexpr uint32_t ART_TARGET_HAND = 9085;
constexpr uint32_t ART_SALVAGE = 265534;
constexpr uint32_t ART_TOOL = 111825;
constexpr uint32_t SOUND_DYE = 91632;
constexpr uint32_t SOUND_TOOL = 91622;
constexpr uint32_t SOUND_UPGRADE = 144762;

constexpr uint32_t ITEM_TYPE_NO_EQUIP_SLOT = 9;  // ItemCliTypeGetEquipSlot: none
// The mode bits are tested in the order 0, 1, 2 by InvSlotUpgradeMode, so the first one found
// wins.
constexpr uint32_t ITEM_FLAG_UPGRADE_MODE_0 = 0x10000;
constexpr uint32_t ITEM_FLAG_UPGRADE_MODE_1 = 0x100000;
constexpr uint32_t ITEM_FLAG_UPGRADE_MODE_2 = 0x4000000;
// Read from the target item: an upgrade with the mode 2 bit is accepted only where this one is
// set.
constexpr uint32_t ITEM_FLAG_UPGRADE_TAKES_ANY = 0x8000000;

// The picture's flags.
constexpr uint32_t PIC_SILHOUETTE = 1;
// This value and PIC_UNAVAILABLE share bits with the others (3 contains 1, and 3 | 6 would be 7),
// so InvSlotPictureFlags sets at most one of the three.
constexpr uint32_t PIC_OVER_ITEM = 3;
constexpr uint32_t PIC_UNAVAILABLE = 6;

// Made on create and deleted on destroy, with its pointer kept in the frame's parameter.
// INV_SLOT_MSG_INSPECT hands out that same pointer, so it is good only while the slot lives.
struct InvSlotRecord {
    uint32_t background = INV_SLOT_SILHOUETTE_NONE;
    // Where the left button last went down, in the slot's own coordinates; the start of the
    // distance that turns a press into a drag.
    float pressPos[2] = {};
    // The slot's own duplicate of the targeting texture, or null. SlotReleaseOverlay closes it, at
    // the end of a drag and on destroy.
    HGrTexture overlay = nullptr;
    // Bits of the equip positions this slot stands for; one bit in common with the item's mask is
    // enough.
    uint32_t equipMask = 0;
    FrameId frameId = 0;
    uint32_t itemId = 0;
    // INV_SLOT_MSG_FLAGS replaces the whole word, including the DRAGGED and SELECTED bits that the
    // slot sets itself.
    uint32_t flags = 0;
    uint32_t mouseState = 0;  // bit 0 pressed here, bit 1 a drag started from the press
    bool dropHover = false;
    bool offered = false;
    // The item of the last query that came as far as storing, else 0. The hover timer reads it to
    // decide whether the bag may open.
    uint32_t dropCandidate = 0;
    // The flags last sent to the picture, kept so that SlotUpdatePicture can skip a message that
    // would change nothing.
    uint32_t pictureFlags = 0;
};

// Counts the live slots: going from 0 to 1 creates the shared image list, going back to 0 closes
// it.
uint32_t s_slotCount = 0;
HFrameImageList s_backgroundImageList = nullptr;

void SlotPlayFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

void SlotSetCursorArt(FrameId frame, uint32_t fileId, const uint32_t hotSpot[2]) {
    static constexpr uint32_t ORIGIN[2] = {0, 0};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    // A null hot spot means the top left corner of the art.
    FrameSetCursorArt(frame, path, hotSpot ? hotSpot : ORIGIN);
}

// Adds to the cursor art that is already there, so callers set the base art first.
void SlotAddRefusal(FrameId frame) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_REFUSAL, path);
    FrameUpdateCursorArt(frame, path);
}

void SlotHandCursor(const InvSlotRecord& slot) {
    if (slot.itemId)
        SlotSetCursorArt(slot.frameId, ART_HAND, SLOT_HAND_HOT_SPOT);
    else
        FrameClearCursor(slot.frameId);
}

// The silhouettes follow the player's look: set 6 of the appearance picks
// the first art.
void SlotCreateImageList() {
    // The caller creates the list only for the first slot, so one that is still here would be
    // leaked by the assignment below.
    ASSERT_TEXT(!s_backgroundImageList, "!s_backgroundImageList");
    CompositeSummary summary{};
    // Without a summary of the player's look the alternative art is taken, as it is when set 6
    // unpacks to 0. The choice holds until the last slot is gone, so a new look does not change
    // open slots.
    const bool alt =
        !(CompositeGetSummary(nullptr, &summary) && CharCliAppearanceUnpack(6, summary.appearance));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(alt ? INV_SLOT_ART_SILHOUETTES_ALT : INV_SLOT_ART_SILHOUETTES, path);
    s_backgroundImageList = FrameImageListCreateFromArt(
        0, 7, 18, Coord2u{52, 64}, Coord2u{260, 256}, path, INV_SLOT_SILHOUETTES);
}

// Derives the flags from the record, so callers change the record first and then call this.
// Unchanged flags return early unless forced. The message goes to the slot's own frame, whose
// procedure lets it through to the picture below.
void SlotUpdatePicture(InvSlotRecord* slot, bool force) {
    const uint32_t flags = InvSlotPictureFlags(slot->flags, slot->background, slot->itemId,
                                               slot->dropHover, slot->offered);
    if (!force && flags == slot->pictureFlags)
        return;
    slot->pictureFlags = flags;
    FrameSendMsg(slot->frameId, GM_ITEM_IMAGE_MSG_SET_FLAGS, flags, 0);
    // The frame keeps its drawn content, and SlotDraw adds the silhouette only during a rebuild,
    // so the content has to be dropped for the change to show.
    FrameContentClear(slot->frameId);
}

void SlotSetDropHover(InvSlotRecord* slot, bool hover) {
    if (slot->dropHover == hover)
        return;
    slot->dropHover = hover;
    SlotUpdatePicture(slot, false);
}

bool SlotIsKnown(uint32_t itemId) {
    return itemId && ItemCliValidate(itemId);
}

// Known, equippable, at least one common position and a slot that is not fixed: a slot mask of 6
// takes an item with mask 4, but not one with mask 1.
bool SlotAcceptsEquip(const InvSlotRecord& slot, uint32_t itemId) {
    return SlotIsKnown(itemId) && ItemCliCanEquip(itemId) &&
           (ItemCliGetEquipMask(itemId) & slot.equipMask) && !(slot.flags & INV_SLOT_FLAG_FIXED);
}

// The slot shows the bag of bag slot 4, which opens on a hover only for
// items that can be equipped.
bool SlotIsHoverBag(const InvSlotRecord& slot) {
    // An empty slot is ruled out first, so a missing bag with id 0 cannot match it.
    return slot.itemId && ItemCliHasInventory() &&
           ItemCliGetBagItemId(int(SLOT_HOVER_BAG_SLOT)) == slot.itemId;
}

bool SlotCanEquipKnown(uint32_t itemId) {
    return SlotIsKnown(itemId) && ItemCliCanEquip(itemId);
}

// An item drag carries a pointer to the item id; without data the result is 0, which SlotIsKnown
// turns down.
uint32_t SlotDraggedItem(const FrameMsgDrag& drag) {
    return drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
}

uint32_t SlotStoreEffect(InvSlotRecord* slot, uint32_t dragged) {
    // Stored even when the answer is INV_EFFECT_NONE, because the hover timer needs the item to
    // refuse the same case.
    slot->dropCandidate = dragged;
    if (SlotIsHoverBag(*slot) && !SlotCanEquipKnown(dragged))
        return INV_EFFECT_NONE;
    return INV_EFFECT_STORE;
}

// Works out what a drop would do now, and also records the store candidate and sets the highlight.
// Both the drag-over message and the drop come through here, so the two follow the same rules.
uint32_t SlotQuery(InvSlotRecord* slot, const FrameMsgDrag& drag) {
    slot->dropCandidate = 0;
    const uint32_t dragged = SlotDraggedItem(drag);
    // A bag in use makes INV_EFFECT_BLOCKED the starting answer in most cases below; an effect
    // found afterwards overwrites it.
    const bool bagInUse = GmItemIsBagInUse(slot->itemId);
    // Rules out an empty slot and a tool or upgrade used on itself.
    const bool other = slot->itemId && slot->itemId != dragged;
    uint32_t effect = INV_EFFECT_NONE;
    switch (drag.value) {
        case INV_DRAG_BOOK_PAGE:
            if (!slot->itemId)
                effect = INV_EFFECT_STORE;
            break;
        case INV_DRAG_ITEM:
            if (bagInUse)
                effect = INV_EFFECT_BLOCKED;
            // Equipping is tried before storing, so an item that fits both ways is equipped.
            if (SlotAcceptsEquip(*slot, dragged)) {
                effect = INV_EFFECT_EQUIP;
            } else if (slot->flags & INV_SLOT_FLAG_TAKES_ITEMS) {
                const bool worn =
                    SlotIsKnown(dragged) && ItemCliGetEquipSlot(dragged) < ITEM_EQUIP_SLOTS;
                // The item's own slot refuses it. With INV_SLOT_FLAG_NO_WORN_SWAP an occupied slot
                // also refuses an item that is being worn, while an empty slot still takes it.
                if (dragged != slot->itemId &&
                    !(slot->itemId && (slot->flags & INV_SLOT_FLAG_NO_WORN_SWAP) && worn))
                    effect = SlotStoreEffect(slot, dragged);
            }
            break;
        case INV_DRAG_BAG: {
            if (bagInUse)
                effect = INV_EFFECT_BLOCKED;
            if (!SlotIsKnown(dragged) || dragged == slot->itemId)
                break;
            uint32_t bagSlot = 0, count = 0;
            ItemCliGetBag(dragged, &bagSlot, &count);
            // The bag's item count picks the flag that matters: a count of 0 needs
            // TAKES_EMPTY_BAG, any other TAKES_FULL_BAG. A slot with neither flag takes no bag.
            if (((slot->flags & INV_SLOT_FLAG_TAKES_EMPTY_BAG) && !count) ||
                ((slot->flags & INV_SLOT_FLAG_TAKES_FULL_BAG) && count))
                effect = SlotStoreEffect(slot, dragged);
            break;
        }
        case INV_DRAG_UPGRADE:
            if (bagInUse)
                effect = INV_EFFECT_BLOCKED;
            // Both items must have their details before the client is asked whether the upgrade
            // fits, so the order of the tests matters.
            if (other && SlotIsKnown(dragged) && ItemCliIsDetailed(dragged) &&
                ItemCliIsDetailed(slot->itemId) && ItemCliCanApplyUpgrade(slot->itemId, dragged)) {
                const uint32_t upgradeFlags = ItemCliGetData(dragged)->flags;
                const uint32_t targetFlags = ItemCliGetData(slot->itemId)->flags;
                // An upgrade without the mode 2 bit passes here at once; one that has it also
                // needs the target's TAKES_ANY bit.
                if (!(upgradeFlags & ITEM_FLAG_UPGRADE_MODE_2) ||
                    (targetFlags & ITEM_FLAG_UPGRADE_TAKES_ANY))
                    effect = INV_EFFECT_UPGRADE;
            }
            break;
        case INV_DRAG_DYE:
            if (bagInUse)
                effect = INV_EFFECT_BLOCKED;
            if (other && GmDyeCanDyeItem(slot->itemId))
                effect = INV_EFFECT_DYE;
            break;
        case INV_DRAG_IDENTIFY:
            if (bagInUse)
                effect = INV_EFFECT_BLOCKED;
            if (other)
                effect = INV_EFFECT_IDENTIFY;
            break;
        case INV_DRAG_SALVAGE:
            // The helper's answer is used as the effect directly, and SlotDragFeedback tells its
            // values apart for the cursor.
            effect = SlotIsKnown(slot->itemId) ? GmItemGetToolUse(slot->itemId, dragged) : 0;
            break;
        default:
            break;
    }
    // Any effect but NONE lights the slot, INV_EFFECT_BLOCKED included.
    SlotSetDropHover(slot, effect != INV_EFFECT_NONE);
    return effect;
}

void SlotIdentify(const InvSlotRecord& slot, uint32_t kit) {
    // Checked here as well as in the query, because the touch layout's request reaches this
    // function without a drag.
    if (!slot.itemId || !kit || kit == slot.itemId)
        return;
    ItemCliRequest108(kit, slot.itemId);
    SlotPlayFile(SOUND_TOOL);
}

void SlotSalvage(const InvSlotRecord& slot, uint32_t kit) {
    if (!slot.itemId || !kit || kit == slot.itemId)
        return;
    // Goes out before the request, so that item and kit are announced by the time the server can
    // answer. The base FRAME_MSG_GAME is subtracted because the broadcast takes game message
    // numbers without it.
    FrameBroadcastWords(UI_MSG_INV_SALVAGE_STARTED - FRAME_MSG_GAME, {slot.itemId, kit});
    ItemCliRequest119(kit, ItemCliGetItemInventory(slot.itemId), slot.itemId);
    SlotPlayFile(SOUND_TOOL);
}

void SlotApplyUpgrade(uint32_t upgrade, uint32_t target) {
    if (!SlotIsKnown(upgrade))
        return;
    const uint32_t mode = InvSlotUpgradeMode(ItemCliGetData(upgrade)->flags);
    SlotPlayFile(InvSlotUpgradeSound(ItemCliGetUpgradeTargetType(upgrade), mode));
    // The slot does not apply the upgrade itself; the words are 0, the mode, the target and the
    // upgrade, in that order.
    FrameBroadcastWords(UI_MSG_INV_UPGRADE_REQUEST - FRAME_MSG_GAME, {0, mode, target, upgrade});
}

void SlotDrop(InvSlotRecord* slot, const FrameMsgDrag& drag) {
    // Asked anew rather than remembered, as the slot's item may have changed since the last
    // drag-over message.
    const uint32_t effect = SlotQuery(slot, drag);
    const uint32_t dragged = SlotDraggedItem(drag);
    // Copied out of the record, which may be freed by one of the notifications below; the test at
    // the end may use only this copy.
    const FrameId frame = slot->frameId;
    // The framework drops only where the query said yes.
    if (effect != INV_EFFECT_NONE && effect != INV_EFFECT_BLOCKED) {
        switch (drag.value) {
            case INV_DRAG_BOOK_PAGE:
                FrameNotifyParent(frame, INV_SLOT_NOTIFY_PAGE,
                                  reinterpret_cast<uintptr_t>(drag.data), 0);
                break;
            case INV_DRAG_ITEM:
            case INV_DRAG_BAG: {
                // The effect was only tested for being usable, so equipping and storing are told
                // apart here, again with equipping first.
                if (drag.value == INV_DRAG_ITEM && SlotAcceptsEquip(*slot, dragged)) {
                    FrameNotifyParent(frame, INV_SLOT_NOTIFY_EQUIP, dragged, 0);
                } else if (drag.value == INV_DRAG_BAG ||
                           (slot->flags & INV_SLOT_FLAG_TAKES_ITEMS)) {
                    // The record is a local, so the parent has to take what it needs during the
                    // notification. Its second word is 1 while Shift is held.
                    const InvSlotStore store{dragged,
                                             uint32_t((drag.modifiers & FRAME_MOD_SHIFT) != 0)};
                    FrameNotifyParent(frame, INV_SLOT_NOTIFY_STORE,
                                      reinterpret_cast<uintptr_t>(&store), 0);
                }
                break;
            }
            case INV_DRAG_UPGRADE:
                if (slot->itemId && slot->itemId != dragged)
                    SlotApplyUpgrade(dragged, slot->itemId);
                break;
            case INV_DRAG_DYE:
                if (slot->itemId && slot->itemId != dragged && SlotIsKnown(slot->itemId)) {
                    // An item type without an equip slot is dyed at once with this single dye. For
                    // equipment the request is broadcast as {dye, item} and left to a receiver.
                    if (ItemCliTypeGetEquipSlot(ItemCliGetData(slot->itemId)->type) ==
                        ITEM_TYPE_NO_EQUIP_SLOT) {
                        ItemCliRequestDye(slot->itemId, 1, &dragged);
                        SlotPlayFile(SOUND_DYE);
                    } else {
                        FrameBroadcastWords(UI_MSG_INV_DYE_REQUEST - FRAME_MSG_GAME,
                                            {dragged, slot->itemId});
                    }
                }
                break;
            case INV_DRAG_IDENTIFY:
                SlotIdentify(*slot, dragged);
                break;
            case INV_DRAG_SALVAGE:
                SlotSalvage(*slot, dragged);
                break;
            default:
                break;
        }
    }
    // A notification may have destroyed the slot.
    if (FrameIsValid(frame))
        SlotSetDropHover(slot, false);
}

void SlotDragFeedback(InvSlotRecord* slot, const FrameMsgDrag& drag) {
    const FrameId frame = slot->frameId;
    // Here result holds the effect itself, while in FRAME_MSG_DRAG_OVER it holds the address the
    // effect is written to.
    const uintptr_t effect = drag.result;
    switch (drag.value) {
        case INV_DRAG_ITEM:
        case INV_DRAG_BAG:
            SlotSetCursorArt(frame, effect ? ART_DRAG_ACCEPT : ART_DRAG_REFUSE, nullptr);
            if (!effect)
                SlotAddRefusal(frame);
            break;
        case INV_DRAG_UPGRADE:
        case INV_DRAG_DYE:
        case INV_DRAG_IDENTIFY:
        case INV_DRAG_TYPE_21:
            SlotSetCursorArt(frame, ART_TARGET_HAND, nullptr);
            // The order builds the cursor up: first the hand, then the texture of the targeting
            // tool, then the refusal mark if there is no effect.
            if (slot->overlay)
                FrameSetCursorTexture(frame, slot->overlay);
            if (!effect)
                SlotAddRefusal(frame);
            break;
        case INV_DRAG_SALVAGE:
            // Three effects go without the refusal mark, but only INV_EFFECT_SALVAGE gets the
            // salvage art; BLOCKED and SALVAGE_ALT show the plain tool.
            SlotSetCursorArt(frame, effect == INV_EFFECT_SALVAGE ? ART_SALVAGE : ART_TOOL, nullptr);
            if (effect != INV_EFFECT_SALVAGE && effect != INV_EFFECT_BLOCKED &&
                effect != INV_EFFECT_SALVAGE_ALT)
                SlotAddRefusal(frame);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'msg.code'");
            break;
    }
}

void SlotReleaseOverlay(InvSlotRecord* slot) {
    if (slot->overlay)
        HandleClose(HandleFrom(slot->overlay));
    // Cleared after the close, so that a second call, as on destroy after a finished drag, does
    // nothing.
    slot->overlay = nullptr;
}

// The drag from this slot is over (ended by the framework, or its item left).
void SlotEndDragState(InvSlotRecord* slot) {
    // Cleared before the picture is updated, because the update reads this flag to decide whether
    // the item is shown as taken away.
    slot->flags &= ~INV_SLOT_FLAG_DRAGGED;
    SlotUpdatePicture(slot, false);
    SlotReleaseOverlay(slot);
    FrameDestroyDragFrame();
    SlotHandCursor(*slot);
}

void SlotBeginItemDrag(InvSlotRecord* slot) {
    const uint32_t item = slot->itemId;
    const GmCtlItemImageCreate create{SLOT_PICTURE_DRAG_FLAGS, 0, item, 0};
    if (const FrameId image =
            FrameCreateDragFrame(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                 SLOT_DRAG_HOT_SPOT, nullptr)) {
        float offset[2] = {0, 0};
        FrameGetPlacement(image, offset, nullptr, nullptr, nullptr);
        // Keeps the position the drag frame was given and sets just its size.
        FrameSetRect(image, offset, SLOT_DRAG_SIZE);
    }
    // The drag kind decides which case of SlotQuery the target runs: a bag is judged by its
    // content, any other item by equip mask and flags.
    const bool bag = SlotIsKnown(item) && ItemCliGetData(item)->type == ITEM_TYPE_BAG;
    // With bit 1 set, further moves do not start a second drag and the release does not count as a
    // click.
    slot->mouseState |= 2;
    slot->flags |= INV_SLOT_FLAG_DRAGGED;
    SlotUpdatePicture(slot, false);
    FrameBeginDrag(slot->frameId, 0, 0, bag ? INV_DRAG_BAG : INV_DRAG_ITEM, &item, sizeof(item));
}

void SlotBeginTarget(InvSlotRecord* slot, const InvSlotTarget& target) {
    ASSERT_TEXT(!slot->overlay, "!m_dragOverlayTexture");
    // The slot holds a handle of its own, so the sender of the message stays free to close the one
    // it passed.
    slot->overlay = target.texture
                        ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(target.texture)))
                        : nullptr;
    slot->flags |= INV_SLOT_FLAG_DRAGGED;
    SlotUpdatePicture(slot, false);
    const uint32_t item = slot->itemId;
    // A message starts this drag, not a press, so mouseState stays as it is;
    // FRAME_DRAG_DROP_ON_PRESS lets the next press choose the target.
    FrameBeginDrag(slot->frameId, 0, FRAME_DRAG_DROP_ON_PRESS, target.mode, &item, sizeof(item));
}

void SlotSetItem(InvSlotRecord* slot, uint32_t itemId) {
    // Setting the same item again changes nothing, so an offered mark or drawn content survives a
    // repeated message.
    if (slot->itemId == itemId)
        return;
    slot->itemId = itemId;
    const GmCtlItemImageSetItem set{0, itemId, 0};
    FrameSendMsg(slot->frameId, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&set), 0);
    // The offered mark belonged to the item that has just left. It is cleared before the update,
    // which would otherwise keep the new item hidden.
    slot->offered = false;
    SlotUpdatePicture(slot, false);
    // Needed besides the update, which returns early when the new item leads to the same flags as
    // the old one.
    FrameContentClear(slot->frameId);
    SlotHandCursor(*slot);
}

// Without a parent the point stays in the slot's own coordinates.
void SlotMapToParent(FrameId frame, const float local[2], float out[2]) {
    out[0] = local[0];
    out[1] = local[1];
    if (const FrameId parent = FrameGetParent(frame))
        FrameMapPoint(frame, out, parent);
}

void SlotDraw(const InvSlotRecord& slot, const FrameMsgDraw& draw) {
    // Outside a rebuild the silhouette from the last one is still part of the kept content.
    if (!FrameContentIsRebuilding(slot.frameId, 0) || !s_backgroundImageList)
        return;
    if ((slot.flags & (INV_SLOT_FLAG_DRAGGED | INV_SLOT_FLAG_UNAVAILABLE)) || slot.offered)
        return;
    // The index comes unchecked from INV_SLOT_MSG_SILHOUETTE, so its range is tested here before
    // it reaches the image list.
    if (slot.background == INV_SLOT_SILHOUETTE_NONE || slot.background >= INV_SLOT_SILHOUETTES)
        return;
    // Silhouettes 13 and 16 are drawn with an item in the slot too, which matches PIC_OVER_ITEM;
    // the others are for empty slots.
    if (slot.itemId && slot.background != 13 && slot.background != 16)
        return;
    const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
    FrameContentAddImage(slot.frameId, rect, s_backgroundImageList, slot.background, 0, nullptr);
}

const uint32_t* SlotWords(uintptr_t p1) {
    return reinterpret_cast<const uint32_t*>(p1);
}

// The game UI messages; true when handled.
bool SlotGameMsg(InvSlotRecord* slot, uint32_t msgId, uintptr_t p1) {
    const uint32_t* w = SlotWords(p1);
    switch (msgId) {
        case UI_MSG_ITEM_ICON_CHANGED:
            // For this message p1 is the item id itself, not a pointer to words as in the cases
            // below.
            if (p1 && uint32_t(p1) == slot->itemId && slot->itemId)
                FrameContentClear(slot->frameId);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:
            // Ends the drag on the slot's side when the dragged item goes away. The shown item id
            // is left alone and changes with INV_SLOT_MSG_ITEM.
            if (w && slot->itemId && w[1] == slot->itemId && (slot->flags & INV_SLOT_FLAG_DRAGGED))
                SlotEndDragState(slot);
            return true;
        case UI_MSG_INV_ITEM_SELECTED:
            if (w && GmViewIsMobileLayout()) {
                const uint32_t before = slot->flags;
                // The words are {frame, item} and the item is compared, so two slots that show the
                // same item are both marked. An empty slot loses its mark on each selection.
                if (slot->itemId && w[1] == slot->itemId)
                    slot->flags |= INV_SLOT_FLAG_SELECTED;
                else
                    slot->flags &= ~INV_SLOT_FLAG_SELECTED;
                if (before != slot->flags)
                    SlotUpdatePicture(slot, false);
            }
            return true;
        case UI_MSG_INV_IDENTIFY_REQUEST:
            // The words are {kit, item}: the slot that shows the item answers, and the others
            // ignore the request.
            if (w && GmViewIsMobileLayout() && slot->itemId && w[1] == slot->itemId)
                SlotIdentify(*slot, w[0]);
            return true;
        case UI_MSG_INV_SALVAGE_REQUEST:
            if (w && GmViewIsMobileLayout() && slot->itemId && w[1] == slot->itemId)
                SlotSalvage(*slot, w[0]);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Works from its arguments alone. An empty slot with silhouette 4 gives 1, and 0x801 while a drop
// hovers; with an item the hover leaves 0x800. A dragged item gives 0x1000 and none of the three
// low values.
uint32_t InvSlotPictureFlags(uint32_t slotFlags, uint32_t background, uint32_t itemId,
                             bool dropHover, bool offered) {
    uint32_t flags = 0;
    if (slotFlags & INV_SLOT_FLAG_MARKED)
        flags |= 0x40;
    if (slotFlags & INV_SLOT_FLAG_PICTURE_40)
        flags |= 0x80;
    if (slotFlags & INV_SLOT_FLAG_COUNT)
        flags |= 0x20;
    if (slotFlags & INV_SLOT_FLAG_TIP_ABOVE)
        flags |= 0x100;
    if (dropHover || (slotFlags & INV_SLOT_FLAG_SELECTED))
        flags |= 0x800;
    if ((slotFlags & INV_SLOT_FLAG_DRAGGED) || offered)
        flags |= 0x1000;
    if (!(flags & 0x1000)) {
        // Unavailable comes first, so it also wins over silhouettes 13 and 16.
        if (slotFlags & INV_SLOT_FLAG_UNAVAILABLE)
            flags |= PIC_UNAVAILABLE;
        else if (background == 13 || background == 16)
            flags |= PIC_OVER_ITEM;
        else if (!itemId && background != INV_SLOT_SILHOUETTE_NONE)
            flags |= PIC_SILHOUETTE;
    }
    return flags;
}

// Bits 0x4000000 and 0x100000 together give mode 1, since the lower mode is tested first; with
// none of the three bits the mode is 3.
uint32_t InvSlotUpgradeMode(uint32_t itemFlags) {
    if (itemFlags & ITEM_FLAG_UPGRADE_MODE_0)
        return 0;
    if (itemFlags & ITEM_FLAG_UPGRADE_MODE_1)
        return 1;
    if (itemFlags & ITEM_FLAG_UPGRADE_MODE_2)
        return 2;
    return 3;
}

uint32_t InvSlotUpgradeSound(uint32_t targetType, uint32_t mode) {
    // Modes 2 and 3 share one sound. Below this line mode is 0 or 1 and works as a switch: target
    // type 2 gives 144763 for mode 0 and 144764 for mode 1.
    if (mode > 1)
        return SOUND_UPGRADE;
    switch (targetType) {
        case 2:
            return mode ? 144764 : 144763;
        case 5:
            return mode ? 144766 : 144765;
        case 15:
            return mode ? 144768 : 144767;
        case 27:
        case 32:
            return mode ? 144772 : 144771;
        case 35:
        case 36:
            return 144770;
        case 26:
            return mode ? 144770 : 144769;
        default:
            return SOUND_UPGRADE;
    }
}

bool InvSlotGetState(FrameId slot, InvSlotState* state) {
    const InvSlotRecord* record = nullptr;
    // The pointer stays null if the frame does not answer the message, and that is how a frame
    // that is no slot is noticed. The caller gets a copy of the values, with the overlay reduced
    // to whether there is one.
    FrameSendMsg(slot, INV_SLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    if (!record)
        return false;
    *state = {
        record->itemId,       record->flags,     record->background, record->equipMask,
        record->pictureFlags, record->dropHover, record->offered,    record->overlay != nullptr};
    return true;
}

// The first switch handles the slot's beginning and end, when the record may not exist; the second
// needs it. A return of 0 ends a message here, while a break hands it on to the picture class.
uint32_t InvSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* slot = reinterpret_cast<InvSlotRecord*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The picture is the class below the slot: the slot sees every
            // message first and passes the picture's own on.
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmCtlItemImageProc;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!slot, "!obj");
            slot = new InvSlotRecord;
            slot->frameId = frame;
            *hdr->param = reinterpret_cast<uintptr_t>(slot);
            if (!s_slotCount++)
                SlotCreateImageList();
            FrameSetMouseFlags(frame, SLOT_MOUSE_FLAGS, 0);
            FrameSetGamepadFlags(frame, SLOT_GAMEPAD_FLAGS, 0);
            for (uint32_t msg : {UI_MSG_ITEM_ICON_CHANGED, FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED,
                                 UI_MSG_INV_IDENTIFY_REQUEST, UI_MSG_INV_ITEM_SELECTED,
                                 UI_MSG_INV_SALVAGE_REQUEST})
                FrameRegisterMsg(frame, msg);
            // Forced, because a new record's flags come out as 0, equal to the stored value, and
            // the picture would otherwise be told nothing.
            SlotUpdatePicture(slot, true);
            return 0;
        case FRAME_MSG_DESTROY:
            if (slot) {
                SlotReleaseOverlay(slot);
                delete slot;
                *hdr->param = 0;
                ASSERT_TEXT(s_slotCount, "s_slotCount");
                if (!--s_slotCount && s_backgroundImageList) {
                    HandleClose(HandleFrom(s_backgroundImageList));
                    // Set to null so that the next first slot passes the assertion in
                    // SlotCreateImageList and makes a new list.
                    s_backgroundImageList = nullptr;
                }
            }
            break;
        default:
            break;
    }
    if (!slot)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            SlotDraw(*slot, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case INV_SLOT_MSG_TARGET:
            // The picture below answers its own message of this number
            // (its look, asked with no record).
            if (!p1)
                break;
            SlotBeginTarget(slot, *reinterpret_cast<const InvSlotTarget*>(p1));
            return 0;
        case INV_SLOT_MSG_SILHOUETTE:
            slot->background = uint32_t(p1);
            SlotUpdatePicture(slot, false);
            // Changing from one silhouette to another can leave the flags the same, and then the
            // update alone would not redraw.
            FrameContentClear(frame);
            return 0;
        case INV_SLOT_MSG_EQUIP_MASK:
            slot->equipMask = uint32_t(p1);
            return 0;
        case INV_SLOT_MSG_FLAGS:
            slot->flags = uint32_t(p1);
            SlotUpdatePicture(slot, true);
            return 0;
        case INV_SLOT_MSG_HOTKEY:
            FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_GLYPH, p1, 0);
            return 0;
        case INV_SLOT_MSG_ITEM:
            SlotSetItem(slot, uint32_t(p1));
            return 0;
        case INV_SLOT_MSG_OFFERED:
            slot->offered = p1 != 0;
            SlotUpdatePicture(slot, false);
            FrameContentClear(frame);
            return 0;
        case INV_SLOT_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const InvSlotRecord**>(p2) = slot;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse.button != 0)
                break;
            if (mouse.flags & FRAME_MOUSE_DOUBLE) {
                // A double press on an empty slot is swallowed. It sets no pressed bit, so its
                // release does not add another click.
                if (slot->itemId) {
                    const float local[2] = {mouse.x, mouse.y};
                    float point[2];
                    SlotMapToParent(frame, local, point);
                    FrameNotifyParent(frame, INV_SLOT_NOTIFY_DOUBLE,
                                      reinterpret_cast<uintptr_t>(point), 0);
                }
                return 0;
            }
            slot->pressPos[0] = mouse.x;
            slot->pressPos[1] = mouse.y;
            slot->mouseState |= 1;
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
            // The low bits must be exactly 1: 0 means the press was not here, 3 that the drag is
            // already running. Empty and fixed slots start no drag.
            if ((slot->mouseState & 3) != 1 || !slot->itemId || (slot->flags & INV_SLOT_FLAG_FIXED))
                break;
            const float dx = mouse.x - slot->pressPos[0], dy = mouse.y - slot->pressPos[1];
            if (dx * dx + dy * dy >= SLOT_DRAG_DISTANCE_SQ)
                SlotBeginItemDrag(slot);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse.button != 0)
                break;
            // Read before the bits are cleared. A click needs a press on this slot, no drag since
            // then and a release inside it.
            const bool click = (slot->mouseState & 3) == 1 && mouse.inside;
            slot->mouseState &= ~3u;
            if (click) {
                const float local[2] = {mouse.x, mouse.y};
                float point[2];
                SlotMapToParent(frame, local, point);
                // Copied before the parent is notified, since its answer to the click may change
                // the slot's item or destroy the slot. The broadcast then uses only locals, and an
                // empty slot broadcasts nothing.
                const uint32_t item = slot->itemId;
                FrameNotifyParent(frame, INV_SLOT_NOTIFY_CLICK, reinterpret_cast<uintptr_t>(point),
                                  0);
                if (item)
                    FrameBroadcastWords(UI_MSG_INV_ITEM_SELECTED - FRAME_MSG_GAME,
                                        {uint32_t(frame), item});
            }
            return 0;
        }
        case FRAME_MSG_DRAG_END:
            // The slot is back to normal before the parent hears of it, so a new item set in
            // response is not shown as dragged.
            SlotEndDragState(slot);
            FrameNotifyParent(frame, INV_SLOT_NOTIFY_DRAG_END, 0, 0);
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            SlotDragFeedback(slot, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DROP:
            SlotDrop(slot, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_TARGET:
            // The old timer goes first in both cases: entering starts a fresh half second, leaving
            // must not report a hover later on.
            FrameKillTimer(frame, SLOT_HOVER_TIMER);
            if (p1) {
                FrameSetTimer(frame, SLOT_HOVER_TIMER, SLOT_HOVER_SECONDS);
            } else {
                SlotSetDropHover(slot, false);
            }
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            const uint32_t effect = SlotQuery(slot, drag);
            if (drag.result)
                *reinterpret_cast<uint32_t*>(drag.result) = effect;
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto& timer = *reinterpret_cast<const FrameMsgTimer*>(p1);
            if (timer.code != SLOT_HOVER_TIMER)
                break;
            // The bag of bag slot 4 stays shut for a candidate that cannot be equipped; with no
            // candidate, or for another bag, the hover is reported.
            if (SlotIsHoverBag(*slot) && slot->dropCandidate &&
                !SlotCanEquipKnown(slot->dropCandidate))
                return 0;
            // Names the item in this slot, such as the bag to open, not the item being dragged.
            FrameNotifyParent(frame, INV_SLOT_NOTIFY_HOVER, slot->itemId, 0);
            return 0;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_GAME && SlotGameMsg(slot, hdr->msgId, p1))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
