// The dye dialog. See GmDye.h.
//
// Owns: the dialog's record (dyes by slot, the item, the mixed colours),
// each slot's dye and the preview's item and mix.
// Invariants: a dye item fills no more slots than its stack holds; Apply is
// enabled exactly while the warning line shows no warning; the preview is
// dressed from the player's equipment and the item to dye only.
#include "Vh/Ui/Game/GmDye.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Color.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiTip.h"

namespace {

// Lets the player combine up to four dyes, see the result on a doll and send the request to dye an
// item. Slots and preview take drops, keep their own copy of the id and notify the dialog, which
// stores it and runs DyUpdate. That derives the mix from the dyes, sends it to the preview, and
// sets the warning and the Apply button. Traffic back to a slot is the empty message, which is not
// answered with a notification, so the two sides cannot loop. The exported colour, warning and
// placement functions work on plain values and need no frame.
constexpr uint32_t DY_TEXT_APPLY = 56283;
constexpr uint32_t DY_TEXT_CANCEL = 24;
constexpr uint32_t DY_TEXT_NAME_SEPARATOR = 9;
constexpr uint32_t DY_TEXT_NO_ITEM = 56451;
constexpr uint32_t DY_TEXT_NO_COLOR = 56450;
constexpr uint32_t DY_TEXT_MIXED_KINDS = 56400;
constexpr uint32_t DY_TEXT_ONE_COLOR = 56453;
constexpr uint32_t DY_TEXT_SAME_COLOR = 56452;
constexpr uint32_t DY_WARNING_COLOR = 0xFFFC423B;
constexpr uint32_t DY_SOUND_APPLY = 91632;
constexpr uint32_t DY_ITEM_FLAG_NOT_DYEABLE = 0x200;
constexpr uint32_t DY_ITEM_FLAG_DYED = 0x20000000;
constexpr uint32_t DY_SLOT_FLAGS = 0x400;
constexpr uint32_t DY_SLOT_FLAG_HOVER = 0x800;
constexpr uint32_t DY_DISPLAY_SLOT_7 = 0x20;
constexpr uint32_t DY_DISPLAY_SLOT_8 = 0x80;
constexpr uint32_t DY_UI_ITEM_REMOVED = FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;
constexpr uint32_t DY_DROP_ACCEPT = 3;
// Four codes of four bits each: the same limit as the 0xffff mask in GmDyeMix.
constexpr uint32_t DY_MIX_CODES = 4;

// The codes of a colour word in order, lowest nibble first; codes outside
// the colour table are left out (server data, logged).
template <class Visit>
void DyForEachCode(uint32_t colors, Visit visit) {
    for (; colors; colors >>= 4) {
        const uint32_t code = colors & 0xf;
        // A zero nibble ends the word even if higher ones are set: 0x302 yields 2 and stops.
        if (!code)
            break;
        if (code >= ITEM_COLORS) {
            LOG_THROTTLED(LOG_ERROR, "Dye: colour code %u outside the colour table left out", code);
            continue;
        }
        visit(code);
    }
}

// Counts what DyForEachCode visits, so repeated codes count again and codes outside the table do
// not: 0x33 gives 2 when 3 is in the table.
uint32_t DyCodeCount(uint32_t colors) {
    uint32_t n = 0;
    DyForEachCode(colors, [&](uint32_t) { ++n; });
    return n;
}

// The dye's colour word, 0 for none or an item not known in detail.
uint32_t DyComponents(uint32_t dyeId) {
    if (!dyeId || !ItemCliValidate(dyeId) || !ItemCliIsDetailed(dyeId))
        return 0;
    // Starts at 0, so the answer is "no colours" if the call writes nothing.
    uint32_t components = 0;
    ItemCliGetDyeComponents(dyeId, &components);
    return components;
}

// The controlled character's agent while it is a character of the
// character client (0 otherwise: nothing to dress).
uint32_t DyWearer() {
    return CharCliGetControlledChar() ? CharCliAgentGetControlled() : 0;
}

// Two steps of indirection: p1 points at the create parameter, and that parameter is itself a
// pointer to the caller's words. Null at either step gives null, which the create handlers read as
// "nothing preset".
const uint32_t* DyCreateWords(uintptr_t p1) {
    return p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
              : nullptr;
}

// ---------------------------------------------------------------------------
// The dye slot

struct DySlot {
    FrameId frameId;
    uint32_t flags;
    uint32_t dyeId;
};

// Brings the image and the tooltip in line with the record. Paths without colour names clear the
// tip, otherwise the names of the previous dye would stay.
void DySlotShow(DySlot* slot) {
    const GmCtlItemImageSetItem item{0, slot->dyeId, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMsg(slot->frameId, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item), 0);
    FrameSendMsg(slot->frameId, GM_ITEM_IMAGE_MSG_SET_FLAGS, slot->flags, 0);
    if (!slot->dyeId) {
        FrameClearTip(slot->frameId);
        return;
    }
    // The tooltip: the dye's colour names.
    TextBuffer names;
    bool first = true;
    DyForEachCode(DyComponents(slot->dyeId), [&](uint32_t code) {
        if (!first)
            TextConcatBuf(&names, TextEncodeId(DY_TEXT_NAME_SEPARATOR));
        TextConcatBuf(&names, TextEncodeId(ConstItemGetColorTextId(code)));
        first = false;
    });
    // The text belongs to the local buffer, so the tip has to be set before this function returns.
    const char16_t* text = names.Ptr();
    if (!text || !text[0]) {
        FrameClearTip(slot->frameId);
        return;
    }
    // The size is in bytes and includes the terminator: a text of 5 characters passes 12.
    FrameSetTip(slot->frameId, 0, UiTipTextProc, text,
                uint32_t((StrLen(text) + 1) * sizeof(char16_t)));
    const float offset[2] = {-20.0f, -20.0f};
    FrameSetTipPlacement(slot->frameId, 12, 3, offset);
}

// Stores before showing, because DySlotShow reads the record. The parent is not told; handlers
// that change the slot on the player's behalf notify it themselves.
void DySlotSet(DySlot* slot, uint32_t dyeId) {
    slot->dyeId = dyeId;
    DySlotShow(slot);
}

// A droppable dye: of the dye type with colour components.
uint32_t DyDroppedDye(const FrameMsgDrag* drag) {
    if (!drag || (drag->value != GM_DYE_DRAG_ITEM && drag->value != GM_DYE_DRAG_SLOT) ||
        !drag->data)
        return 0;
    const uint32_t item = *static_cast<const uint32_t*>(drag->data);
    // The validation has to come before ItemCliGetData, whose result is dereferenced at once.
    if (!item || !ItemCliValidate(item) || ItemCliGetData(item)->type != GM_DYE_ITEM_TYPE_DYE ||
        !DyComponents(item))
        return 0;
    return item;
}

// Drag-over can repeat while the pointer rests on the slot, so the image is sent a message only
// when the bit changes, for example from 0x400 to 0xC00.
void DySlotHover(DySlot* slot, bool on) {
    const uint32_t flags =
        on ? slot->flags | DY_SLOT_FLAG_HOVER : slot->flags & ~DY_SLOT_FLAG_HOVER;
    if (flags == slot->flags)
        return;
    slot->flags = flags;
    FrameSendMsg(slot->frameId, GM_ITEM_IMAGE_MSG_SET_FLAGS, slot->flags, 0);
}

// ---------------------------------------------------------------------------
// The preview

struct DyPreview {
    FrameId frameId;
    uint32_t mix;
    uint32_t itemId;
};

// Sends the worn equipment first, then the item to dye in its own slot with the mix as its dye
// word, and finally turns the camera to that slot. Safe to repeat: it runs after a change of item
// or mix and reads equipment and display flags afresh.
void DyDress(const DyPreview* preview) {
    const FrameId doll = preview->frameId;
    const uint32_t agent = DyWearer();
    const uint32_t display = CharCliGetDisplayFlags();
    // ITEM_EQUIP_SLOTS stands for "no slot": the loop below never reaches it, so no worn item is
    // held back for a missing or unknown item.
    uint32_t itemSlot = ITEM_EQUIP_SLOTS;
    if (preview->itemId && ItemCliValidate(preview->itemId)) {
        itemSlot = ItemCliTypeGetEquipSlot(ItemCliGetData(preview->itemId)->type);
        if (itemSlot >= ITEM_EQUIP_SLOTS)
            LOG_THROTTLED(LOG_ERROR, "Dye: item %u of type %u has no equipment slot; no view",
                          preview->itemId, ItemCliGetData(preview->itemId)->type);
    }
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        // Slots 7 and 8 need their display bit. The item's own slot is left to the code below,
        // which shows the item to dye whatever those bits say.
        if (slot == itemSlot || (slot == 7 && !(display & DY_DISPLAY_SLOT_7)) ||
            (slot == 8 && !(display & DY_DISPLAY_SLOT_8)))
            continue;
        // Without a wearer the slot is sent item 0.
        const GmDollItem worn{agent ? CharCliAgentGetEquipment(agent, slot) : 0, slot, 0};
        FrameSendMsg(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&worn), 0);
    }
    if (!preview->itemId || itemSlot >= ITEM_EQUIP_SLOTS)
        return;
    const GmDollItem dyed{preview->itemId, itemSlot, preview->mix};
    FrameSendMsg(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&dyed), 0);
    const uint32_t view = GmDyeViewOfSlot(itemSlot);
    // The camera gets the preset of the slot, and the framing message then moves to that same
    // preset; its snap argument is 0, so the view glides.
    const GmDollCamera camera{1, 1, view};
    FrameSendMsg(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
    FrameSendMsg(doll, DOLL_MSG_SET_FRAMING, view, 0);
}

// ---------------------------------------------------------------------------
// The dialog

struct DyDialog {
    FrameId frameId;
    uint32_t mix;
    uint32_t dyeId[GM_DYE_SLOTS];
    uint32_t itemId;
};

// Recomputes everything that depends on the dyes or the item. Call it after any change to them and
// once the children exist, since a child that is not found is skipped.
void DyUpdate(DyDialog* dialog) {
    GmDyeFacts facts{};
    for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s)
        facts.components[s] = DyComponents(dialog->dyeId[s]);
    dialog->mix = GmDyeMix(facts.components);
    if (const FrameId preview = FrameGetChild(dialog->frameId, GM_DYE_PREVIEW))
        FrameSendMsg(preview, GM_DYE_PREVIEW_MSG_MIX, dialog->mix, 0);
    facts.mix = dialog->mix;
    facts.hasItem = dialog->itemId && ItemCliValidate(dialog->itemId);
    // Item data is read only for a validated item; otherwise flags and colours keep the zeros of
    // the initialiser.
    if (facts.hasItem) {
        const ItemData* data = ItemCliGetData(dialog->itemId);
        facts.itemFlags = data->flags;
        facts.itemColors = data->dyeColor;
    }
    const uint32_t text = GmDyeWarning(facts);
    if (const FrameId warning = FrameGetChild(dialog->frameId, GM_DYE_WARNING))
        CtlTextSetText(warning, TextEncodeId(text));
    if (const FrameId apply = FrameGetChild(dialog->frameId, GM_DYE_APPLY))
        FrameEnable(apply, text == GM_DYE_TEXT_NONE);
}

// Handles a slot's report of its new dye, 0 for emptied. An unchanged id returns early, with no
// mix or warning recomputed.
void DyPlace(DyDialog* dialog, uint32_t slot, uint32_t dyeId) {
    ASSERT_TEXT(slot < GM_DYE_SLOTS, "slot < arrsize(m_dyeId)");
    if (slot >= GM_DYE_SLOTS || dialog->dyeId[slot] == dyeId)
        return;
    // An id that fails validation counts as quantity 0, which makes GmDyePlace clear the other
    // slots holding it.
    const uint32_t quantity = dyeId && ItemCliValidate(dyeId) ? ItemCliGetQuantity(dyeId) : 0;
    const uint32_t emptied = GmDyePlace(dialog->dyeId, slot, dyeId, quantity);
    // The record is already cleared for these slots; the message makes their frames follow.
    for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s)
        if (emptied & (1u << s))
            if (const FrameId other = FrameGetChild(dialog->frameId, GM_DYE_SLOT_FIRST + s))
                FrameSendMsg(other, GM_DYE_SLOT_MSG_EMPTY, 0, 0);
    DyUpdate(dialog);
}

// Tests only for an item here; the conditions on colours are enforced by DyUpdate, which keeps the
// Apply button disabled while a warning shows.
void DyApply(DyDialog* dialog) {
    ASSERT_TEXT(dialog->itemId, "m_itemId");
    if (!dialog->itemId)
        return;
    uint32_t ids[GM_DYE_SLOTS] = {};
    uint32_t count = 0;
    // Closes the gaps between filled slots: ids {A, 0, B, 0} are sent as {A, B} with count 2. A
    // stack used in two slots appears twice, one entry per use.
    for (const uint32_t id : dialog->dyeId)
        if (id)
            ids[count++] = id;
    ItemCliRequestDye(dialog->itemId, count, ids);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(DY_SOUND_APPLY, path);
    UiPlaySound(path, 0);
    // Comes last because the destroy message deletes the record; nothing may read dialog after
    // this, in the caller either.
    FrameDestroy(dialog->frameId);
}

}  // namespace

// Accepts an item that is not flagged against dyeing, is not itself a dye and lies in an inventory
// of the controlled agent.
bool GmDyeCanDyeItem(uint32_t itemId) {
    if (!itemId || !ItemCliValidate(itemId))
        return false;
    const ItemData* data = ItemCliGetData(itemId);
    if ((data->flags & DY_ITEM_FLAG_NOT_DYEABLE) || data->type == GM_DYE_ITEM_TYPE_DYE)
        return false;
    const uint32_t inventory = ItemCliGetItemInventory(itemId);
    const uint32_t controlled = CharCliAgentGetControlled();
    // Both ids are tested for 0 first, so a missing agent on both sides does not pass as a match.
    return inventory && controlled && GmItemGetInventoryAgent(inventory) == controlled;
}

// Makes colour words comparable regardless of order by counting codes in two-bit fields, the field
// of code n at bit 2n. 0x242 and 0x224 both hold two 2s and one 4 and both give 0x120. The largest
// code, 15, lands at bit 30 and still fits the word.
uint32_t GmDyeColorSignature(uint32_t colors) {
    uint32_t signature = 0;
    for (; colors; colors >>= 4) {
        const uint32_t code = colors & 0xf;
        if (!code)
            break;
        const uint32_t shift = 2 * code;
        const uint32_t field = ((signature >> shift) & 0x3) + 1;
        // The field alone is incremented and shifted back: 4 carries a bit up.
        signature = (signature & ~(0x3u << shift)) + (field << shift);
    }
    return signature;
}

// Joins the codes of the slots in slot order, each pushing the earlier ones up a nibble:
// components 0x2 and 0x43 visit 2, 3, 4 and give 0x234. Empty slots add nothing, so no zero nibble
// splits the result and DyForEachCode can read it to its end.
uint32_t GmDyeMix(const uint32_t components[GM_DYE_SLOTS]) {
    uint32_t mix = 0;
    for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s)
        DyForEachCode(components[s], [&](uint32_t code) { mix = (mix << 4) + code; });
    // With more than four codes the earliest drop out: 0x23456 becomes 0x3456.
    return mix & 0xffff;
}

// Converts each code's table entry to RGB and averages the channels, so a repeated code weighs
// more.
uint32_t GmDyeMixColor(uint32_t mix) {
    float sum[3] = {0, 0, 0};
    uint32_t count = 0;
    DyForEachCode(mix, [&](uint32_t code) {
        ASSERT_TEXT(count < DY_MIX_CODES, "rgbCount < arrsize(rgbColor)");
        if (count >= DY_MIX_CODES)
            return;
        const uint8_t* entry = ConstItemColorGetEntry(0, code);
        // Saturation reaches 1 at a byte of 64 and is capped there; the lightness byte maps 0..255
        // to 0.25..0.75.
        const float saturation = float(entry[3]) / 64.0f;
        float rgb[3];
        ColorHslToRgb(float(entry[2]) / 255.0f, saturation < 1.0f ? saturation : 1.0f,
                      float(entry[4]) / 510.0f + 0.25f, &rgb[0], &rgb[1], &rgb[2]);
        for (int c = 0; c < 3; ++c)
            sum[c] += rgb[c];
        ++count;
    });
    // Also keeps the division below from running with a count of 0.
    if (!count)
        return GM_DYE_NO_MIX_COLOR;
    uint32_t argb = 0xFF000000;
    for (int c = 0; c < 3; ++c) {
        // Adding 0.5 before the truncation rounds to nearest: an average of 0.5 becomes 128, and
        // 1.0 becomes 255.5, which the next line limits to 255.
        const float mean = sum[c] / float(count) * 255.0f + 0.5f;
        const uint32_t byte = mean >= 255.0f ? 255u : mean <= 0.0f ? 0u : uint32_t(mean);
        argb |= byte << (16 - 8 * c);
    }
    return argb;
}

// The tests run in order and the first that applies decides the text, so a missing item hides any
// complaint about the colours. GM_DYE_TEXT_NONE is the result that enables Apply.
uint32_t GmDyeWarning(const GmDyeFacts& f) {
    if (!f.hasItem)
        return DY_TEXT_NO_ITEM;
    if (!f.mix)
        return DY_TEXT_NO_COLOR;
    // Dyes of one colour and dyes of several may not be combined: components 0x3 and 0x42 set both
    // flags. Empty slots set neither.
    bool single = false, several = false;
    for (const uint32_t components : f.components) {
        const uint32_t n = DyCodeCount(components);
        single |= n == 1;
        several |= n > 1;
    }
    if (single && several)
        return DY_TEXT_MIXED_KINDS;
    uint32_t first = 0, codes = 0;
    bool same = true;
    DyForEachCode(f.mix, [&](uint32_t code) {
        if (!codes++)
            first = code;
        else if (code != first)
            same = false;
    });
    // 0x33 is refused as one colour used twice, while a lone 0x3 passes.
    if (codes > 1 && same)
        return DY_TEXT_ONE_COLOR;
    // Compared by signature, so an item dyed 0x24 counts as the same colours as a mix of 0x42.
    if ((f.itemFlags & DY_ITEM_FLAG_DYED) &&
        GmDyeColorSignature(f.itemColors) == GmDyeColorSignature(f.mix))
        return DY_TEXT_SAME_COLOR;
    return GM_DYE_TEXT_NONE;
}

// Puts the dye into the slot and clears other uses the stack cannot cover, returning them as a bit
// mask by slot. With ids {7, 7, 0, 0} and a quantity of 2, placing 7 in slot 2 keeps slot 0,
// clears slot 1 and returns 0x2. A dyeId of 0 just empties the slot and returns 0.
uint32_t GmDyePlace(uint32_t dyeIds[GM_DYE_SLOTS], uint32_t slot, uint32_t dyeId,
                    uint32_t quantity) {
    uint32_t emptied = 0;
    if (dyeId) {
        uint32_t uses = 1;  // the new placement counts first
        for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
            if (s == slot || dyeIds[s] != dyeId)
                continue;
            if (uses < quantity) {
                ++uses;
            } else {
                dyeIds[s] = 0;
                emptied |= 1u << s;
            }
        }
    }
    dyeIds[slot] = dyeId;
    return emptied;
}

// Gives the index of the camera preset for an equipment slot. Slots 2 and 7 share a view, as do 4
// and 8. The fallback 0 is itself a preset index, not DOLL_PRESET_NONE.
uint32_t GmDyeViewOfSlot(uint32_t slot) {
    switch (slot) {
        case 0:
            return 7;
        case 1:
            return 8;
        case 2:
        case 7:
            return 9;
        case 3:
            return 10;
        case 4:
        case 8:
            return 11;
        case 5:
            return 12;
        case 6:
            return 13;
        default:
            return 0;
    }
}

uint32_t GmDyeSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* slot = reinterpret_cast<DySlot*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const uint32_t* dye = DyCreateWords(p1);
            slot = new DySlot{hdr->frameId, DY_SLOT_FLAGS, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(slot);
            // The item image class has to be in place before DySlotSet, which sends it messages.
            FramePushClass(hdr->frameId, GmCtlItemImageProc, 0);
            FrameSetMouseFlags(hdr->frameId, 25, 0);
            FrameRegisterMsg(hdr->frameId, DY_UI_ITEM_REMOVED);
            // The starting dye is not reported to the parent; the dialog records it itself while
            // creating the slots.
            DySlotSet(slot, dye ? *dye : 0);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete slot;
            *hdr->param = 0;
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (!slot || !mouse || mouse->button != 0 || !slot->dyeId)
                break;
            // Copied because DySlotSet zeroes the record below. The slot empties and reports as
            // the drag starts, so dropping on another slot moves the dye instead of using it
            // twice.
            const uint32_t dye = slot->dyeId;
            FrameBeginDrag(hdr->frameId, 0, 0, GM_DYE_DRAG_SLOT, &dye, sizeof(dye));
            DySlotSet(slot, 0);
            FrameNotifyParent(hdr->frameId, GM_DYE_NOTIFY_SLOT, 0, 0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // Hover follows the same test as the drop, so the slot lights up just for a dye it
            // would take.
            const bool accept = slot && DyDroppedDye(drag);
            if (accept && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = DY_DROP_ACCEPT;
            if (slot)
                DySlotHover(slot, accept);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (slot && !p1)  // the drag moved on
                DySlotHover(slot, false);
            return 0;
        case FRAME_MSG_DROP: {
            const uint32_t dye = DyDroppedDye(reinterpret_cast<const FrameMsgDrag*>(p1));
            if (!slot || !dye)
                return 0;
            DySlotHover(slot, false);
            DySlotSet(slot, dye);
            // Notified last, when the slot already shows the dye, since the dialog may answer by
            // emptying other slots.
            FrameNotifyParent(hdr->frameId, GM_DYE_NOTIFY_SLOT, dye, 0);
            return 0;
        }
        // Sent by DyPlace after it has cleared its record, hence no notification back.
        case GM_DYE_SLOT_MSG_EMPTY:
            if (slot)
                DySlotSet(slot, 0);
            return 0;
        case DY_UI_ITEM_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // A stack can sit in several slots; each one holding the removed id clears itself and
            // reports separately.
            if (!slot || !words || !slot->dyeId || words[1] != slot->dyeId)
                return 0;
            DySlotSet(slot, 0);
            FrameNotifyParent(hdr->frameId, GM_DYE_NOTIFY_SLOT, 0, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmDyePreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* preview = reinterpret_cast<DyPreview*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const uint32_t* item = DyCreateWords(p1);
            preview = new DyPreview{hdr->frameId, 0, item ? *item : 0};
            *hdr->param = reinterpret_cast<uintptr_t>(preview);
            FramePushClass(hdr->frameId, UiCtlBackgroundProc, 1);
            // The doll class comes before the messages below, which it handles.
            FramePushClass(hdr->frameId, GmDollProc, 0);
            if (const uint32_t agent = DyWearer())
                FrameSendMsg(hdr->frameId, DOLL_MSG_SET_APPEARANCE, CharCliAgentGetComposite(agent),
                             0);
            DyDress(preview);
            FrameSetMouseFlags(hdr->frameId, 9, 0);
            FrameRegisterMsg(hdr->frameId, DY_UI_ITEM_REMOVED);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete preview;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // Takes inventory drags only; a dye dragged out of a slot has another drag value and
            // is refused.
            if (drag && drag->result && drag->value == GM_DYE_DRAG_ITEM && drag->data &&
                GmDyeCanDyeItem(*static_cast<const uint32_t*>(drag->data)))
                *reinterpret_cast<uint32_t*>(drag->result) = DY_DROP_ACCEPT;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            if (!preview || !drag || drag->value != GM_DYE_DRAG_ITEM || !drag->data)
                return 0;
            const uint32_t item = *static_cast<const uint32_t*>(drag->data);
            if (!GmDyeCanDyeItem(item))
                return 0;
            preview->itemId = item;
            DyDress(preview);
            // The dialog answers by running DyUpdate, which sends the mix back and so dresses the
            // doll again.
            FrameNotifyParent(hdr->frameId, GM_DYE_NOTIFY_ITEM, item, 0);
            return 0;
        }
        case GM_DYE_PREVIEW_MSG_MIX: {
            if (!preview)
                return 0;
            preview->mix = uint32_t(p1);
            DyDress(preview);
            const uint32_t argb = GmDyeMixColor(preview->mix);
            // The panel is fully opaque and glides to the mixed colour, since snap is 0.
            const GmDollColor color{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), 255, 0};
            FrameSendMsg(hdr->frameId, DOLL_MSG_SET_BACKGROUND_COLOR,
                         reinterpret_cast<uintptr_t>(&color), 0);
            return 0;
        }
        case DY_UI_ITEM_REMOVED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (!preview || !words || !preview->itemId || words[1] != preview->itemId)
                return 0;
            // With no item left, DyDress treats its slot like the others and the worn piece can
            // return there.
            preview->itemId = 0;
            DyDress(preview);
            FrameNotifyParent(hdr->frameId, GM_DYE_NOTIFY_ITEM, 0, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t DyeDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* dialog = reinterpret_cast<DyDialog*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const auto* create = reinterpret_cast<const GmDyeCreate*>(DyCreateWords(p1));
            dialog = new DyDialog{hdr->frameId, 0, {}, create ? create->itemId : 0};
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            const FrameId self = hdr->frameId;
            FrameCreate(self, 0x40000, GM_DYE_APPLY, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(DY_TEXT_APPLY)), u"Apply");
            FrameCreate(self, 0x40000, GM_DYE_CANCEL, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(DY_TEXT_CANCEL)), u"Cancel");
            const char16_t* names[GM_DYE_SLOTS] = {u"Dye1", u"Dye2", u"Dye3", u"Dye4"};
            for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
                // A preset dye goes into the first slot. The address of this local is enough, as
                // the slot copies the id in its create message.
                const uint32_t dye = s == 0 && create ? create->dyeId : 0;
                FrameCreate(self, 0, GM_DYE_SLOT_FIRST + s, GmDyeSlotProc,
                            reinterpret_cast<uintptr_t>(&dye), names[s]);
                dialog->dyeId[s] = dye;
            }
            FrameCreate(self, 0x1040, GM_DYE_PREVIEW, GmDyePreviewProc,
                        reinterpret_cast<uintptr_t>(&dialog->itemId), u"Preview");
            if (const FrameId warning =
                    FrameCreate(self, 0, GM_DYE_WARNING, CtlTextProc, 0, u"MixWarning"))
                CtlTextSetColor(warning, DY_WARNING_COLOR);
            FrameApplyForm(self, u"GmView-Dye");
            // Last, because it looks up the preview, the warning and the Apply button; it gives
            // them their first state.
            DyUpdate(dialog);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete dialog;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!dialog || !notify)
                return 0;
            if (notify->childCode == GM_DYE_APPLY && notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                DyApply(dialog);
            } else if (notify->childCode == GM_DYE_CANCEL &&
                       notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                FrameDestroy(hdr->frameId);
            } else if (notify->childCode >= GM_DYE_SLOT_FIRST &&
                       notify->childCode < GM_DYE_SLOT_FIRST + GM_DYE_SLOTS &&
                       notify->notifyId == GM_DYE_NOTIFY_SLOT) {
                DyPlace(dialog, notify->childCode - GM_DYE_SLOT_FIRST,
                        uint32_t(notify->notifyData));
            } else if (notify->childCode == GM_DYE_PREVIEW &&
                       notify->notifyId == GM_DYE_NOTIFY_ITEM) {
                // The id is 0 when the preview lost its item; DyUpdate then shows the missing-item
                // warning and disables Apply.
                dialog->itemId = uint32_t(notify->notifyData);
                DyUpdate(dialog);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
