// The item tooltips. See GmTipItem.h.
#include "Vh/Ui/Game/GmTipItem.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

constexpr uint32_t TIPITEM_TEXT_STYLES = 0x300;
constexpr int32_t TIPITEM_NAME_TEXT_STYLE = 7;
constexpr uint32_t TIPITEM_PLACE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t TIPITEM_NO_DESCRIPTION = 1;

// Which of the seven procedures a record belongs to.
enum ETipItemProc : uint32_t {
    // The first three values must keep the numbers of GM_TIP_ITEM_KIND_ITEM, _PVP and _UNLOCK (0,
    // 1, 2), because TipItemCompose casts the procedure straight to EGmTipItemKind. New procedures
    // go after them.
    TIPITEM_ITEM,
    TIPITEM_PVP,
    TIPITEM_UNLOCK,
    TIPITEM_ELEMENT,
    TIPITEM_COMPARE,
    TIPITEM_COUNT,
    TIPITEM_STACK,
};

// State of one tooltip frame. TipItemCreate allocates it and keeps the pointer in the frame's
// param slot; FRAME_MSG_DESTROY deletes it. Only ids are kept, not texts, so every refresh asks
// the item client again.
struct TipItemObject {
    FrameId frameId;
    ETipItemProc proc;
    uint32_t id;      // item, PvP item or unlock index, element; item A
    uint32_t second;  // item B, the count or the stack size
    uint32_t textFlags;
};

// Shared by all stack tooltips. GmTipItemStackLine returns a pointer into it, so a line has to
// reach its child before the next one is composed; TipItemSetStackLine does both in one statement.
TextBuffer s_tipItemStackLine;

// p1 points at the create message, whose first word is in turn the pointer to the create record.
// The record is read as plain 32-bit words, so its field order is a contract with TipItemCreate.
const uint32_t* TipItemRecord(uintptr_t p1) {
    ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
    return reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1));
}

// Returns 0 when the frame can't be created, and the mouse flags are then left alone. Only the
// stack line passes mouse as true and keeps the flags it was created with.
FrameId TipItemText(FrameId parent, uint32_t code, uint32_t styles, bool mouse) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextMlProc, 0, nullptr);
    if (text && !mouse)
        FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

// A child that does not exist is skipped silently, so the composing code need not know whether
// every FrameCreate succeeded.
void TipItemSetChild(FrameId frame, uint32_t code, const char16_t* coded) {
    if (const FrameId child = FrameGetChild(frame, code))
        CtlTextMlSetText(child, coded);
}

// Read from the frame's styles at each recomposition and not cached in the object.
bool TipItemOwner(FrameId frame) {
    return FrameTestStyles(frame, GM_TIP_ITEM_STYLE_OWNER) != 0;
}

void TipItemSetStackLine(const TipItemObject& obj) {
    TipItemSetChild(obj.frameId, GM_TIP_ITEM_CHILD_STACK,
                    GmTipItemStackLine(obj.id, obj.second, obj.textFlags));
}

void TipItemSetElement(const TipItemObject& obj) {
    // The low bit of kind picks the description: kind 3 gives 3 & 1 = 1 and the ALT text 2458,
    // kind 2 gives 0 and text 2457.
    const ConstElement* row = ConstItemGetElement(obj.id);
    TipItemSetChild(obj.frameId, GM_TIP_ITEM_CHILD_NAME, ItemCliGetElementName(obj.id));
    TipItemSetChild(
        obj.frameId, GM_TIP_ITEM_CHILD_DESCRIPTION,
        TextEncodeId((row->kind & 1) ? GM_TIP_ITEM_TEXT_ELEMENT_ALT : GM_TIP_ITEM_TEXT_ELEMENT));
}

// Recomposes the blocks that show the item.
void TipItemCompose(const TipItemObject& obj, uint32_t changed, bool all) {
    // With all set, changed is ignored and every block is filled, which is how TipItemCreate calls
    // it. Otherwise only a block whose own id equals changed is composed again.
    const bool owner = TipItemOwner(obj.frameId);
    switch (obj.proc) {
        case TIPITEM_ITEM:
        case TIPITEM_PVP:
        case TIPITEM_UNLOCK:
            if (all || changed == obj.id)
                GmTipItemSetText(obj.frameId, obj.id, GM_TIP_ITEM_CHILD_NAME,
                                 GM_TIP_ITEM_CHILD_DESCRIPTION, 0, obj.textFlags, owner,
                                 EGmTipItemKind(obj.proc));
            break;
        case TIPITEM_COMPARE:
            if (all || changed == obj.id)
                GmTipItemSetText(obj.frameId, obj.id, GM_TIP_ITEM_CHILD_NAME,
                                 GM_TIP_ITEM_CHILD_DESCRIPTION, 0, obj.textFlags, owner,
                                 GM_TIP_ITEM_KIND_ITEM);
            // A second test and not an else, since both sides may show the same id and then both
            // need the refresh. With items 12 and 40, a change of 40 recomposes only this block.
            if (all || changed == obj.second)
                GmTipItemSetText(obj.frameId, obj.second, GM_TIP_ITEM_CHILD_NAME_B,
                                 GM_TIP_ITEM_CHILD_DESCRIPTION_B, 0, obj.textFlags, owner,
                                 GM_TIP_ITEM_KIND_ITEM);
            break;
        case TIPITEM_COUNT:
            if (all || changed == obj.id)
                GmTipItemSetText(obj.frameId, obj.id, GM_TIP_ITEM_CHILD_NAME,
                                 GM_TIP_ITEM_CHILD_DESCRIPTION, obj.second, obj.textFlags, owner,
                                 GM_TIP_ITEM_KIND_ITEM);
            break;
        case TIPITEM_STACK:
            if (all || changed == obj.id) {
                GmTipItemSetText(obj.frameId, obj.id, GM_TIP_ITEM_CHILD_NAME,
                                 GM_TIP_ITEM_CHILD_DESCRIPTION, 0, obj.textFlags, owner,
                                 GM_TIP_ITEM_KIND_ITEM);
                // The stack line contains the item's name and a figure worked out from its
                // quantity, so it goes stale together with the name and description.
                TipItemSetStackLine(obj);
            }
            break;
        // TipItemCreate neither calls this for an element nor registers one for
        // UI_MSG_ITEM_CHANGED. Its id is an element index, which must not be compared with item
        // ids.
        case TIPITEM_ELEMENT:
            break;
    }
}

void TipItemCreate(const FrameMsgHdr* hdr, uintptr_t p1, ETipItemProc proc) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    // Stored in the slot before the children are made and the texts composed, so TipItemDispatch
    // finds the object if a message reaches the frame meanwhile.
    auto* obj = new TipItemObject{hdr->frameId, proc, 0, 0, 0};
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    if (proc == TIPITEM_ELEMENT) {
        ASSERT_TEXT(p1, "msg");
        // For an element the create parameter is the index itself and not a pointer. TipItemRecord
        // can't be used here: it would reject element 0, which is valid, and treat any other index
        // as an address.
        obj->id = uint32_t(*reinterpret_cast<const uintptr_t*>(p1));
        ASSERT_TEXT(obj->id < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
    } else {
        const uint32_t* record = TipItemRecord(p1);
        obj->id = record[0];
        // Three-word records carry a second value before the flags, two-word records do not. A
        // comparison record {12, 40, 5} gives id 12, second 40, flags 5; a plain record {12, 5}
        // gives id 12, flags 5, and its second stays 0. Reading record[2] from a plain record
        // would run past its end.
        if (proc == TIPITEM_COMPARE || proc == TIPITEM_COUNT || proc == TIPITEM_STACK) {
            obj->second = record[1];
            obj->textFlags = record[2];
        } else {
            obj->textFlags = record[1];
        }
        // The stack size is a divisor in GmTipItemStackLine, so zero is stopped here. A count may
        // be zero, and a zero second item is caught by the assertion in GmTipItemSetText.
        ASSERT_TEXT(proc != TIPITEM_STACK || obj->second, "m_stackSize");
    }

    TipItemText(hdr->frameId, GM_TIP_ITEM_CHILD_NAME, TIPITEM_TEXT_STYLES, false);
    TipItemText(hdr->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, TIPITEM_TEXT_STYLES, false);
    // Child code 2 is the second description in a comparison and the stack line in a stack
    // tooltip, so one frame can have only one of these two sets.
    if (proc == TIPITEM_COMPARE) {
        TipItemText(hdr->frameId, GM_TIP_ITEM_CHILD_NAME_B, TIPITEM_TEXT_STYLES, false);
        TipItemText(hdr->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION_B, TIPITEM_TEXT_STYLES, false);
    } else if (proc == TIPITEM_STACK) {
        TipItemText(hdr->frameId, GM_TIP_ITEM_CHILD_STACK, 0, true);
    }

    if (proc == TIPITEM_ELEMENT) {
        // Other tooltips get the name style from GmTipItemSetText. The element's texts bypass that
        // function, so the style is set here.
        if (const FrameId name = FrameGetChild(hdr->frameId, GM_TIP_ITEM_CHILD_NAME))
            FrameSetTextStyle(name, TIPITEM_NAME_TEXT_STYLE);
        TipItemSetElement(*obj);
        // Leaves before the registration and the broadcast below: an element index is no item id,
        // and its texts are set just this once.
        return;
    }
    TipItemCompose(*obj, 0, true);
    FrameRegisterMsg(hdr->frameId, UI_MSG_ITEM_CHANGED);
    if (proc == TIPITEM_ITEM || proc == TIPITEM_PVP || proc == TIPITEM_UNLOCK) {
        // Receivers get a pointer to two words, the tooltip's frame and the id shown. The array
        // lives on this stack, so the pointer must not be kept after the broadcast returns.
        const uint32_t shown[2] = {hdr->frameId, obj->id};
        FrameBroadcastMsg(UI_MSG_ITEM_TIP_SHOWN, reinterpret_cast<uintptr_t>(shown), 0);
    }
}

float TipItemFontHeight(FrameId frame) {
    return FrameTextGetFont(frame, FRAME_TEXT_STYLE_DEFAULT).height;
}

// margins is both input and output: it holds the space still free, and each step moves its top
// down. The caller passes the same array on to place whatever follows below this block.
void TipItemPlaceBlock(FrameId frame, uint32_t nameCode, uint32_t descriptionCode,
                       float margins[4]) {
    if (const FrameId name = FrameGetChild(frame, nameCode))
        FrameMarginsPlace(name, TIPITEM_PLACE, margins, nullptr);
    FrameMarginsInset(GM_TIP_ITEM_GAP, FRAME_MARGINS_TOP, margins);
    if (const FrameId description = FrameGetChild(frame, descriptionCode))
        FrameMarginsPlace(description, TIPITEM_PLACE, margins, nullptr);
}

void TipItemLayout(const TipItemObject& obj, const FrameMsgLayout& layout) {
    // Left, top, right and bottom of the free area. The spacings used below, half a line between
    // compared items and a whole line above the stack line, are the ones TipItemCalcSize adds to
    // the height. With a font height of 16 they are 8 and 16. Change both functions together, or
    // the contents no longer fit the measured size.
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    TipItemPlaceBlock(obj.frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, margins);
    if (obj.proc == TIPITEM_COMPARE) {
        FrameMarginsInset(TipItemFontHeight(obj.frameId) / 2, FRAME_MARGINS_TOP, margins);
        TipItemPlaceBlock(obj.frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B,
                          margins);
    } else if (obj.proc == TIPITEM_STACK) {
        FrameMarginsInset(TipItemFontHeight(obj.frameId), FRAME_MARGINS_TOP, margins);
        if (const FrameId line = FrameGetChild(obj.frameId, GM_TIP_ITEM_CHILD_STACK))
            FrameMarginsPlace(line, TIPITEM_PLACE, margins, nullptr);
    }
}

// One block measured in {width, height}: the name, then the description
// below a gap when it has any height.
void TipItemMeasureBlock(FrameId frame, uint32_t nameCode, uint32_t descriptionCode,
                         const float available[2], float out[2]) {
    // An available height of 0 or less stands for no limit, which is why each height is clamped
    // only after a test for a positive limit. The width is always clamped, so callers must pass a
    // positive one.
    out[0] = out[1] = 0;
    float size[2] = {0, 0};
    if (const FrameId name = FrameGetChild(frame, nameCode)) {
        FrameCalcSize(name, available, size);
        out[0] = std::min(size[0], available[0]);
        out[1] = available[1] > 0 ? std::min(size[1], available[1]) : size[1];
    }
    if (const FrameId description = FrameGetChild(frame, descriptionCode)) {
        // The description is offered what the name leaves, not counting the gap. With 100
        // available and a name of 30 it gets 70; if it still reports 80, the sum 30 + 5 + 80 = 115
        // is cut back to 100 below. That cut also covers a name that uses up the whole height,
        // since the remainder of 0 then reads as no limit.
        float rest[2] = {available[0],
                         available[1] > 0 ? std::max(available[1] - out[1], 0.0f) : 0.0f};
        float text[2] = {0, 0};
        FrameCalcSize(description, rest, text);
        if (text[1] != 0) {
            out[1] += GM_TIP_ITEM_GAP + text[1];
            if (available[1] > 0)
                out[1] = std::min(out[1], available[1]);
            // The block is as wide as the wider of its two texts. A description without height
            // adds neither width nor gap.
            out[0] = std::max(out[0], std::min(text[0], available[0]));
        }
    }
}

void TipItemCalcSize(const TipItemObject& obj, const FrameMsgCalcSize& calc) {
    // The wrap width is 400 unless a smaller positive width is offered: 300 stays 300, while 0 and
    // 900 both give 400.
    const float width = calc.availableWidth > 0 && calc.availableWidth < GM_TIP_ITEM_WIDTH
                            ? calc.availableWidth
                            : GM_TIP_ITEM_WIDTH;
    const float available[2] = {width, calc.availableHeight};
    float block[2];
    TipItemMeasureBlock(obj.frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION,
                        available, block);
    float outWidth = block[0], outHeight = block[1];
    if (obj.proc == TIPITEM_COMPARE) {
        const float half = TipItemFontHeight(obj.frameId) / 2;
        // The second block is measured in the height left after the first block and the half line.
        // With 200 available, a first block of 60 and a font height of 16, that is 200 - 60 - 8 =
        // 132. An unlimited height stays 0.
        const float left[2] = {
            width, available[1] > 0 ? std::max(available[1] - block[1] - half, 0.0f) : 0.0f};
        float second[2];
        TipItemMeasureBlock(obj.frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B,
                            left, second);
        outWidth = std::max(outWidth, second[0]);
        outHeight = block[1] + second[1] + half;
    } else if (obj.proc == TIPITEM_STACK) {
        const float line = TipItemFontHeight(obj.frameId);
        // The blank line is added before the remaining height is worked out, so the stack text is
        // not offered that space. With 100 available, a block of 60 and a line of 16, it gets 100
        // - 76 = 24; a text of 30 makes 106, which the last clamp cuts to 100.
        outHeight += line;
        if (const FrameId stack = FrameGetChild(obj.frameId, GM_TIP_ITEM_CHILD_STACK)) {
            const float left[2] = {
                width, available[1] > 0 ? std::max(available[1] - outHeight, 0.0f) : 0.0f};
            float size[2] = {0, 0};
            FrameCalcSize(stack, left, size);
            outWidth = std::min(std::max(outWidth, size[0]), width);
            outHeight += size[1];
        }
        if (available[1] > 0)
            outHeight = std::min(outHeight, available[1]);
    }
    calc.outSize[0] = outWidth;
    calc.outSize[1] = outHeight;
}

// Common body of the seven procedures. Most messages are handled here and then passed on to
// FrameDefProc; class creation and an answered size request return 0 at once. The object is null
// until FRAME_MSG_CREATE and after FRAME_MSG_DESTROY, so the cases that use it test it first.
uint32_t TipItemDispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, ETipItemProc proc) {
    auto* obj = reinterpret_cast<TipItemObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlTipProc;
            return 0;
        case FRAME_MSG_CREATE:
            TipItemCreate(hdr, p1, proc);
            break;
        // The slot is cleared along with the delete, so a later message reads null and not a
        // dangling pointer.
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (obj && p1)
                TipItemLayout(*obj, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            // Returns without FrameDefProc, so the size just written is not handed on to the base
            // procedure.
            if (obj && p1) {
                TipItemCalcSize(*obj, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
                return 0;
            }
            break;
        case UI_MSG_ITEM_CHANGED:
            // p1 points at the id of the changed item. Passing false limits the work to the blocks
            // that show it.
            if (obj && p1)
                TipItemCompose(*obj, *reinterpret_cast<const uint32_t*>(p1), false);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

void GmTipItemSetText(FrameId frame, uint32_t id, uint32_t nameChild, uint32_t descriptionChild,
                      uint32_t count, uint32_t textFlags, bool owner, EGmTipItemKind kind) {
    // count and owner matter only for the item kind; the other two kinds ignore them.
    ASSERT_TEXT(id, "itemId");
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    // Kept apart from name and description because of ownership: the unlock texts are buffers this
    // function must free, while the texts of the other kinds are only borrowed.
    char16_t* unlockName = nullptr;
    char16_t* unlockDescription = nullptr;
    switch (kind) {
        case GM_TIP_ITEM_KIND_PVP:
            ItemCliGetPvpItemText(id, textFlags, &name, &description);
            break;
        case GM_TIP_ITEM_KIND_UNLOCK:
            AccountCliGetUnlockDesc(id, textFlags, &unlockName, &unlockDescription);
            name = unlockName;
            description = unlockDescription;
            break;
        case GM_TIP_ITEM_KIND_ITEM: {
            // An item may leave the item client while its tip is up.
            if (!ItemCliValidate(id))
                break;
            // Stays 0 unless the owner style is set and the chain from item to inventory to agent
            // ends in a character. In that case the character's own value is used and the caller's
            // count is dropped to 0. A count tooltip for 5 thus asks with count 5 and value 0
            // normally, and with count 0 and the character's value under the owner style.
            uint32_t value = 0;
            if (owner) {
                const uint32_t inventory = ItemCliGetItemInventory(id);
                const uint32_t agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
                if (agent && IAgentView::AvIsChar(agent)) {
                    value = IAgentView::AvGetItemTextValue(agent);
                    count = 0;
                }
            }
            ItemCliGetText(id, textFlags, count, value, &name, &description);
            break;
        }
    }
    // Reached with null texts when the item is gone. The name then becomes an empty string, which
    // also wipes the name shown before.
    if (const FrameId child = FrameGetChild(frame, nameChild)) {
        FrameSetTextStyle(child, TIPITEM_NAME_TEXT_STYLE);
        CtlTextMlSetText(child, name ? name : u"");
    }
    // A null and an empty description are treated alike: both are replaced by the coded text of id
    // 1.
    TipItemSetChild(
        frame, descriptionChild,
        description && *description ? description : TextEncodeId(TIPITEM_NO_DESCRIPTION));
    // Freed only after both children are set, since for an unlock name and description point into
    // these buffers. For the other kinds both pointers are still null.
    MemFree(unlockName);
    MemFree(unlockDescription);
}

const char16_t* GmTipItemStackLine(uint32_t itemId, uint32_t stackSize, uint32_t textFlags) {
    // Guards the division below.
    ASSERT_TEXT(stackSize, "m_stackSize");
    s_tipItemStackLine.SetCount(0);
    if (!ItemCliValidate(itemId)) {
        // The reset leaves the buffer without any characters, so the terminator is added by hand
        // to make the result a proper empty string.
        s_tipItemStackLine.Add(0);
        return s_tipItemStackLine.Ptr();
    }
    const uint32_t quantity = ItemCliGetQuantity(itemId);
    TextBuffer name;
    TextConcatBuf(&name, ItemCliGetName(itemId, textFlags, 0));
    // Whole stacks only, the remainder is dropped. A quantity of 250 with stack size 100 gives the
    // full text with the numbers 2 and 100, and exactly 100 gives 1 and 100. A quantity of 40
    // gives 0, so the other text is used with the stack size alone.
    if (quantity / stackSize >= 1)
        return TextEncodeFormatBuf(&s_tipItemStackLine, GM_TIP_ITEM_TEXT_STACK_FULL,
                                   {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                    TextNum(TEXT_PARAM_NUM1, quantity / stackSize),
                                    TextNum(TEXT_PARAM_NUM1 + 1, stackSize)});
    return TextEncodeFormatBuf(
        &s_tipItemStackLine, GM_TIP_ITEM_TEXT_STACK_PART,
        {TextCoded(TEXT_PARAM_CODED1, name.Ptr()), TextNum(TEXT_PARAM_NUM1, stackSize)});
}

// The entry points differ only in the ETipItemProc they pass on. That value decides how the create
// record is read, so a procedure must be paired with its own record type.
uint32_t GmTipItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_ITEM);
}
uint32_t GmTipItemPvpProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_PVP);
}
uint32_t GmTipItemUnlockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_UNLOCK);
}
// Takes the element index directly as its create parameter, not the address of a record.
uint32_t GmTipItemElementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_ELEMENT);
}
uint32_t GmTipItemCompareProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_COMPARE);
}
uint32_t GmTipItemCountProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_COUNT);
}
uint32_t GmTipItemStackProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return TipItemDispatch(hdr, p1, p2, TIPITEM_STACK);
}
