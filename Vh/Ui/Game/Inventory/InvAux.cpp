// The auxiliary bag window (see InvAux.h).
#include "Vh/Ui/Game/Inventory/InvAux.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

namespace {

// Shows a copy of the auxiliary bag's items and closes the window once they are gone. AuxCreate
// takes the copy, makes one child per slot and counts the filled entries; after that the item
// client's removal, resize and detach notices drive every change. Both the removal and the resize
// path go through AuxEmptyEntry, which keeps the copy, the slot frame and the count in step. The
// record belongs to the frame and is deleted by its destroy message, so destroying the frame has
// to be the last step of a handler.
constexpr uint32_t AUX_GROWTH = 64;
constexpr uint32_t AUX_BUTTON_STYLES = 0x40000;
constexpr uint32_t AUX_BUTTON_CLASS_FLAGS = 1;

struct InvAux {
    uint32_t m_remaining = 0;
    FrameId m_frameId = 0;
    TArray<uint32_t> m_slotItem{AUX_GROWTH};
};

// The notices carry an inventory id, and those about other inventories must not touch this window.
bool AuxIsPlayerInventory(uint32_t inventoryId) {
    return ItemCliHasInventory() && inventoryId == ItemCliGetInventoryId();
}

// Item 0 is sent like any other, which is how a slot is shown empty. A slot frame that does not
// exist is skipped.
void AuxShowItem(FrameId slot, uint32_t itemId) {
    if (!slot)
        return;
    FrameSendMsg(slot, INV_SLOT_MSG_ITEM, itemId, 0);
    FrameSendMsg(slot, INV_SLOT_MSG_FLAGS, INV_AUX_SLOT_FLAGS, 0);
}

void AuxCreate(InvAux* aux, FrameId frame) {
    aux->m_frameId = frame;
    // Without an inventory the size is 0: the window has no slots, the count stays 0 and the
    // button sends nothing.
    const uint32_t size = ItemCliHasInventory() ? ItemCliGetBagSize(int(ITEM_BAG_SLOT_AUX)) : 0;
    aux->m_slotItem.SetCount(size);
    if (size)
        ItemCliGetBagItems(int(ITEM_BAG_SLOT_AUX), aux->m_slotItem.Ptr(), size);
    for (uint32_t i = 0; i < aux->m_slotItem.Count(); ++i) {
        // The comparison adds 1 for a filled entry and 0 for an empty one, so items 5, 0, 9 count
        // as 2.
        aux->m_remaining += aux->m_slotItem[i] != 0;
        AuxShowItem(FrameCreate(frame, 0, i + INV_AUX_CHILD_FIRST_SLOT, InvSlotProc, 0, nullptr),
                    aux->m_slotItem[i]);
    }
    if (const FrameId accept = FrameCreate(frame, AUX_BUTTON_STYLES, INV_AUX_CHILD_ACCEPT_ALL,
                                           UiCtlBtnProc, 0, u"AcceptAll")) {
        FrameSetClassFlags(accept, UiCtlBtnProc, AUX_BUTTON_CLASS_FLAGS, 0);
        CtlBtnSetText(accept, TextEncodeId(INV_AUX_TEXT_ACCEPT_ALL));
    }
    FrameApplyForm(frame, u"Inventory-Aux");
    FrameRegisterMsg(frame, FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED);
    FrameRegisterMsg(frame, FRAME_MSG_GAME + ITEM_UI_BAG_RESIZED);
    FrameRegisterMsg(frame, FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED);
}

// Four to a row from the top-left down.
void AuxLayout(const InvAux& aux, float height) {
    for (uint32_t i = 0; i < aux.m_slotItem.Count(); ++i) {
        const FrameId slot = FrameGetChild(aux.m_frameId, i + INV_AUX_CHILD_FIRST_SLOT);
        if (!slot)
            continue;
        // Offsets run from the bottom-left, so later rows get a smaller y. Index 5 is column 1,
        // row 1: x = 41 and y = height - 48 - 50. The pitch exceeds the slot size by 2 both ways,
        // which is the space between slots.
        const uint32_t column = i % INV_AUX_COLUMNS, row = i / INV_AUX_COLUMNS;
        const float offset[2] = {INV_AUX_PITCH[0] * float(column),
                                 height - INV_AUX_SLOT_SIZE[1] - INV_AUX_PITCH[1] * float(row)};
        FrameSetRect(slot, offset, INV_AUX_SLOT_SIZE);
    }
}

// The entry must be non-zero when this is called, since the count drops by one each time; both
// callers check that first.
void AuxEmptyEntry(InvAux* aux, uint32_t i) {
    aux->m_slotItem[i] = 0;
    AuxShowItem(FrameGetChild(aux->m_frameId, i + INV_AUX_CHILD_FIRST_SLOT), 0);
    ASSERT_TEXT(aux->m_remaining, "m_remaining counts the non-zero entries");
    --aux->m_remaining;
}

void AuxItemRemoved(InvAux* aux, uint32_t itemId) {
    // Item 0 would match the entries that are already empty and count them down a second time.
    if (!itemId)
        return;
    bool taken = false;
    for (uint32_t i = 0; i < aux->m_slotItem.Count(); ++i) {
        if (aux->m_slotItem[i] != itemId)
            continue;
        AuxEmptyEntry(aux, i);
        taken = true;
    }
    // Tested after the loop, because destroying the frame leads to the message that deletes aux,
    // and the loop still reads it.
    if (taken && !aux->m_remaining)
        FrameDestroy(aux->m_frameId);
}

// The item client lets the items of cut slots go without a removal notice,
// so a shrunk bag empties those entries here; a bag cut to nothing is gone.
void AuxBagResized(InvAux* aux, uint32_t size) {
    // The scan starts at the new size, so a bag that grew empties nothing and gets no further
    // slots. A bag of 10 with items at 2 and 7, cut to 5, loses entry 7 and stays open with one
    // item left.
    bool taken = false;
    for (uint32_t i = size; i < aux->m_slotItem.Count(); ++i)
        if (aux->m_slotItem[i]) {
            AuxEmptyEntry(aux, i);
            taken = true;
        }
    // With a size of 0 the window closes even if this resize found nothing to empty.
    if ((taken || !size) && !aux->m_remaining)
        FrameDestroy(aux->m_frameId);
}

}  // namespace

uint32_t InvAuxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* aux = reinterpret_cast<InvAux*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!aux, "!obj");
            // The record is stored in the frame before AuxCreate runs, so a message that reaches
            // the window during that call finds it.
            aux = new InvAux;
            *hdr->param = reinterpret_cast<uintptr_t>(aux);
            AuxCreate(aux, hdr->frameId);
            return 0;
        case FRAME_MSG_DESTROY:
            delete aux;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!aux)
        return FrameDefProc(hdr, p1, p2);
    const auto* w = reinterpret_cast<const uint32_t*>(p1);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The click changes no slot by itself; the entries go to 0 as the removal notices come
            // in.
            if (notify && notify->childCode == INV_AUX_CHILD_ACCEPT_ALL &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED && aux->m_remaining)
                ItemCliRequestAuxBag(int(ITEM_BAG_SLOT_AUX));
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            AuxLayout(*aux, reinterpret_cast<const FrameMsgLayout*>(p1)->clientHeight);
            return 0;
        // The words are inventory id, item id and bag slot.
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:
            if (w && AuxIsPlayerInventory(w[0]) && w[2] == ITEM_BAG_SLOT_AUX)
                AuxItemRemoved(aux, w[1]);
            return 0;
        // The words are inventory id, bag slot and new size.
        case FRAME_MSG_GAME + ITEM_UI_BAG_RESIZED:
            if (w && AuxIsPlayerInventory(w[0]) && w[1] == ITEM_BAG_SLOT_AUX)
                AuxBagResized(aux, w[2]);
            return 0;
        case FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED:
            // Detached or destroyed: an empty bag's window goes too.
            if (w && AuxIsPlayerInventory(w[0]) && w[1] == ITEM_BAG_SLOT_AUX)
                FrameDestroy(aux->m_frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
