// The aggregate bags window (see InvAggregate.h).
#include "Vh/Ui/Game/Inventory/InvAggregate.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include <algorithm>

namespace {

// Shows the player's first bags stacked in one scrolling list, which is refilled from the item
// client and never patched in place. Creation puts a frame list inside a view, gives it AggArrange
// and AggMeasure, registers the game messages and fills the list once. After that OnOwnMessage
// (bag changes, the compact preference) and OnFrameNotify (a bag view that changed size) both end
// in Rebuild. Layout and size requests pass to the view, while the two list functions read each
// bag's flow style to decide on the gaps.
constexpr uint32_t AGG_VIEW_STYLES = 0x20000;
constexpr uint32_t AGG_INPUT_FLAGS = 8;
constexpr uint32_t AGG_PLACE = FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t AGG_DEF_SIZE[2] = {240, 200};
constexpr uint32_t AGG_MAX_SIZE[2] = {665, 765};
constexpr uint32_t AGG_UI_PREF_FLAG = FRAME_MSG_GAME + 0x141;  // {flag, value}
constexpr uint32_t AGG_UI_MSGS[] = {
    FRAME_MSG_GAME + ITEM_UI_BAG_ATTACHED,
    FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED,
    FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED,
    FRAME_MSG_GAME + INV_AGGREGATE_UI_REBUILD,
    AGG_UI_PREF_FLAG,
};

// False until the preferences are initialized, so a window built earlier shows titled bags.
bool AggCompact() {
    return PrefIsInitialized() && PrefGetFlag(PREF_FLAG_COMPACT_BAGS);
}

// A titled bag is followed by the gap; a flowing one continues the rows.
bool AggGapAfter(FrameId bag) {
    return !FrameTestStyles(bag, INV_BAG_STYLE_FLOW);
}

// The list's arrangement: the bags from the top down, the first (bag slot
// 0) highest.
void AggArrange(FrameId, const TArray<FrameId>& items, const FrameMsgLayout* layout) {
    // The rectangle still free. It is carried from bag to bag, so each one is placed under the bag
    // and gap before it.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    for (const FrameId bag : items) {
        FrameMarginsParams params{};
        FrameMarginsPlace(bag, AGG_PLACE, margins, &params);
        if (AggGapAfter(bag))
            FrameMarginsInset(INV_AGGREGATE_GAP, FRAME_MARGINS_TOP, margins);
    }
}

void AggMeasure(FrameId, const TArray<FrameId>& items, const FrameMsgCalcSize* calc) {
    // Each bag is offered the full width and a height of 0, and answers with the height it needs.
    const float available[2] = {calc->availableWidth, 0};
    float width = 0, height = 0, lastGap = 0;
    for (const FrameId bag : items) {
        float size[2] = {};
        FrameCalcSize(bag, available, size);
        width = std::max(width, size[0]);
        // The last gap is remembered so that it can be taken off again below the loop. Two titled
        // bags of heights 100 and 50 add up to 104 + 54 = 158, less the final 4, which gives 154.
        lastGap = AggGapAfter(bag) ? INV_AGGREGATE_GAP : 0;
        height += size[1] + lastGap;
    }
    calc->outSize[0] = width;
    calc->outSize[1] = std::max(0.0f, height - lastGap);
}

class CInvAggregate : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // The object pointer sits in the frame's parameter and is null outside the object's life,
        // so a message arriving then is left alone before Ptr would use it.
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        const auto* w = reinterpret_cast<const uint32_t*>(p1);
        // Keeps the value for none unless a detach names the player's own inventory. A detach from
        // another inventory still rebuilds the list, but holds no bag back.
        uint32_t leaving = ITEM_BAG_SLOTS;
        switch (hdr->msgId) {
            case AGG_UI_PREF_FLAG:
                // The message reports any preference flag, so the others are passed on unhandled.
                if (!w || w[0] != PREF_FLAG_COMPACT_BAGS)
                    return false;
                break;
            case FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED:
                // Announced while the bag still sits in its slot.
                if (w && ItemCliHasInventory() && w[0] == ItemCliGetInventoryId())
                    leaving = w[1];
                break;
            case FRAME_MSG_GAME + ITEM_UI_BAG_ATTACHED:
            case FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED:
            case FRAME_MSG_GAME + INV_AGGREGATE_UI_REBUILD:
                break;
            default:
                return false;
        }
        Ptr<CInvAggregate>(*hdr)->Rebuild(leaving);
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        FrameSetMouseFlags(m_frameId, AGG_INPUT_FLAGS, 0);
        FrameSetGamepadFlags(m_frameId, AGG_INPUT_FLAGS, 0);
        // This record lives on the stack, so its address is good only until the method returns.
        const CtlViewChild page{0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, AGG_VIEW_STYLES, INV_AGGREGATE_CHILD_VIEW, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), nullptr);
        // The list gets its arrange and measure functions before the first Rebuild, so no bag is
        // added without them.
        if (const FrameId list = InvAggregateGetList(m_frameId)) {
            CtlFrameListSetArrangeProc(list, AggArrange);
            CtlFrameListSetCalcSizeProc(list, AggMeasure);
        }
        FrameSetDefSize(m_frameId, AGG_DEF_SIZE);
        FrameSetMaxSize(m_frameId, AGG_MAX_SIZE);
        for (const uint32_t msg : AGG_UI_MSGS)
            FrameRegisterMsg(m_frameId, msg);
        Rebuild();
    }

    // The view relays its list's item notifications (the item's own record).
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != INV_AGGREGATE_CHILD_VIEW ||
            notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
            return;
        // The notification is nested: the outer record comes from the view, and its data is the
        // record the bag view sent to the list.
        const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
        if (item && item->notifyId == INV_BAG_NOTIFY_RESIZED)
            Rebuild();
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (const FrameId view = FrameGetChild(m_frameId, INV_AGGREGATE_CHILD_VIEW)) {
            const float offset[2] = {0, 0};
            const float size[2] = {layout->clientWidth, layout->clientHeight};
            FrameSetRect(view, offset, size);
        }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (const FrameId view = FrameGetChild(m_frameId, INV_AGGREGATE_CHILD_VIEW)) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(view, available, calc->outSize);
        }
    }

private:
    // leaving: a bag slot whose bag is on its way out (ITEM_BAG_SLOTS: none).
    void Rebuild(uint32_t leaving = ITEM_BAG_SLOTS) {
        const FrameId list = InvAggregateGetList(m_frameId);
        if (!list)
            return;
        // Cleared before the inventory check, so that losing the inventory leaves an empty list
        // and not stale bags.
        CtlFrameListClear(list);
        if (!ItemCliHasInventory())
            return;
        const uint32_t styles =
            AggCompact() ? INV_AGGREGATE_STYLES_COMPACT : INV_AGGREGATE_STYLES_TITLED;
        // The bag slot serves both as item code and as InvBagProc's create parameter. With bags in
        // slots 0, 1 and 3 and slot 1 leaving, views for 0 and 3 are added, in that order.
        for (uint32_t bagSlot = 0; bagSlot < INV_AGGREGATE_BAGS; ++bagSlot)
            if (bagSlot != leaving && ItemCliGetBagId(int(bagSlot)))
                CtlFrameListAddItem(list, styles, bagSlot, InvBagProc, bagSlot);
    }
};

}  // namespace

FrameId InvAggregateGetList(FrameId window) {
    const FrameId view = FrameGetChild(window, INV_AGGREGATE_CHILD_VIEW);
    // The view writes its page through this address; 0 remains when there is no view or it gives
    // no answer.
    FrameId page = 0;
    if (view)
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

uint32_t InvAggregateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CInvAggregate>(hdr, p1, p2);
}
