// The inventory window: the floating dialog "Inventory" of the game view.
// From top to bottom it shows the row of agent dolls (GmPosseRoster.h) that
// chooses whose equipment is shown, a divider, the equipment panel
// (InvEquipment.h), the bags bar (InvBags.h) and at most one open bag
// (InvBag.h, child code = bag slot) below it. It remembers the open bag
// across sessions (PREF_VALUE_INVENTORY_BAG: bag slot + 1; 0 and 22 none),
// opens bags by hotkey (keys 178-181) and by the bar's buttons, and asks its
// host (notify 9) before every bag change.
//
// Invariants:
// - m_openBag is a basic bag slot holding a bag, or ITEM_BAG_SLOTS for none;
//   only the open bag's view is shown (a drag-hover switch hides the view it
//   leaves, since a drag may have started there, and destroys it when the
//   drag ends).
// - In aggregate mode (create parameter non-zero) hotkeys and bar clicks do
//   not open bags here; a drag hover still does.
// - The doll row, divider, equipment panel and bags bar are never wider
//   than the widest of them but the roster; an open bag that is wider widens
//   the window and is centred in it.
// - Not built yet (later inventory work): the touch layout's panes.
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvBags.h"
#include "Vh/Ui/Game/Inventory/InvEquipment.h"

#include <algorithm>

namespace {

constexpr uint32_t INV_CHILD_BAGS = 6;
constexpr uint32_t INV_CHILD_EQUIPMENT = 7;
constexpr uint32_t INV_CHILD_DIVIDER = 8;
constexpr uint32_t INV_CHILD_ROSTER = 9;
constexpr uint32_t INV_CHILD_STYLES = 0x300;
constexpr uint32_t INV_BAG_NONE = ITEM_BAG_SLOTS;
constexpr uint32_t INV_PREF_NONE = 22;
constexpr uint32_t INV_BASIC_BAGS = 5;
constexpr uint32_t INV_HOTKEY_BAGS = 4;
constexpr uint32_t INV_KEY_FLAGS = 4;
constexpr uint32_t INV_HOVER_QUIET_BAG = 4;  // a click on the fifth button asks nothing first
constexpr uint32_t INV_TITLE = 849;
constexpr uint32_t INV_TITLE_AGENT = 51772;  // {the title, the agent's name}
constexpr float INV_ROSTER_GAP = 2;
constexpr float INV_BARS_GAP = 5;
constexpr float INV_BAG_GAP = 8;
constexpr float INV_UNLIMITED = 1e6f;

struct InvWindow {
    bool aggregateMode = false;
    uint32_t openBag = INV_BAG_NONE;
    FrameId frameId = 0;
    float equipmentSize[2] = {};
    float bagsBarSize[2] = {};
};

uint32_t InvBagItem(uint32_t bagSlot) {
    return ItemCliHasInventory() && bagSlot < INV_BASIC_BAGS ? ItemCliGetBagItemId(int(bagSlot))
                                                             : 0;
}

// The stored bag slot + 1 (0: none; also before the preferences started).
uint32_t InvStoredBag() {
    return PrefIsInitialized() ? PrefGetValue(PREF_VALUE_INVENTORY_BAG) : 0;
}

// The host's word: non-zero refuses a bag change.
bool InvRefused(const InvWindow& window) {
    uint32_t refused = 0;
    FrameNotifyParent(window.frameId, INV_NOTIFY_ASK, 0, reinterpret_cast<uintptr_t>(&refused));
    return refused != 0;
}

void InvRelayout(const InvWindow& window) {
    FrameInvalidateLayout(window.frameId);
    FrameRequestLayout(window.frameId);
}

void InvSelect(InvWindow* window, uint32_t bagSlot) {
    const FrameId frame = window->frameId;
    if (window->openBag != INV_BAG_NONE)
        if (const FrameId open = FrameGetChild(frame, window->openBag))
            FrameDestroy(open);
    const FrameId bars = FrameGetChild(frame, INV_CHILD_BAGS);
    if (bagSlot != window->openBag && InvBagItem(bagSlot)) {
        window->openBag = bagSlot;
        if (bars)
            FrameSendMsg(bars, INV_BAGS_MSG_OPEN, bagSlot, 0);
        InvRelayout(*window);
        if (const FrameId hidden = FrameGetChild(frame, bagSlot))
            FrameShow(hidden, true);
        else
            FrameCreate(frame, INV_CHILD_STYLES, bagSlot, InvBagProc, bagSlot, nullptr);
        FrameNotifyParent(frame, INV_NOTIFY_BAG_OPENED, bagSlot, 0);
        if (PrefIsInitialized())
            PrefSetValue(PREF_VALUE_INVENTORY_BAG, bagSlot + 1);
        return;
    }
    window->openBag = INV_BAG_NONE;
    if (bars)
        FrameSendMsg(bars, INV_BAGS_MSG_OPEN, INV_BAG_NONE, 0);
    InvRelayout(*window);
}

// The equipment panel shows the agent; the title names it.
void InvSetAgent(const InvWindow& window, uint32_t agent) {
    if (const FrameId equipment = FrameGetChild(window.frameId, INV_CHILD_EQUIPMENT))
        FrameSendMsg(equipment, INV_EQUIP_MSG_SET_AGENT, agent, 0);
    const char16_t* name = agent ? CharCliAgentGetName(agent) : nullptr;
    FrameSetTitle(window.frameId,
                  name ? TextEncodeFormat(INV_TITLE_AGENT,
                                          {TextCoded(TEXT_PARAM_CODED1, TextEncodeId(INV_TITLE)),
                                           TextCoded(TEXT_PARAM_CODED1 + 1, name)})
                       : TextEncodeId(INV_TITLE));
}

void InvCreate(InvWindow* window, FrameId frame, uintptr_t param) {
    window->frameId = frame;
    window->aggregateMode = param != 0;
    FrameSetMouseFlags(frame, 8, 0);
    FrameSetGamepadFlags(frame, 8, 0);
    const FrameId bars =
        FrameCreate(frame, INV_CHILD_STYLES, INV_CHILD_BAGS, InvBagsProc, 0, u"InventoryBags");
    const float available[2] = {0, 0};
    if (const FrameId equipment = FrameCreate(frame, INV_CHILD_STYLES, INV_CHILD_EQUIPMENT,
                                              InvEquipmentProc, 0, u"InventoryEquipment"))
        FrameCalcSize(equipment, available, window->equipmentSize);
    FrameCreate(frame, INV_CHILD_STYLES, INV_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
    const FrameId roster =
        FrameCreate(frame, INV_CHILD_STYLES, INV_CHILD_ROSTER, GmPosseRosterProc, 0, u"Roster");
    const uint32_t stored = InvStoredBag();
    const bool refused = InvRefused(*window);
    if (stored && stored != INV_PREF_NONE && !refused && stored - 1 != window->openBag)
        InvSelect(window, stored - 1);
    FrameCalcSize(bars, available, window->bagsBarSize);
    // The window starts with the agent the doll row has chosen (the rows
    // share one choice), so the panel never opens empty.
    uint32_t selected = 0;
    if (roster)
        FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&selected));
    InvSetAgent(*window, selected);
    for (uint32_t bag = 0; bag < INV_HOTKEY_BAGS; ++bag)
        FrameRegisterKey(frame, INV_BAG_KEY_FIRST + bag, INV_KEY_FLAGS);
    for (uint32_t msg :
         {FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED, FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED})
        FrameRegisterMsg(frame, msg);
}

// Bag views that a drag-hover switch left hidden.
void InvDropHidden(const InvWindow& window) {
    for (uint32_t bag = 0; bag < INV_BASIC_BAGS; ++bag)
        if (bag != window.openBag)
            if (const FrameId hidden = FrameGetChild(window.frameId, bag))
                FrameDestroy(hidden);
}

void InvNotify(InvWindow* window, const FrameMsgNotify& notify) {
    const FrameId frame = window->frameId;
    if (notify.childCode == INV_CHILD_EQUIPMENT) {
        if (notify.notifyId == INV_EQUIP_NOTIFY_CONFIG)
            FrameNotifyParent(frame, INV_NOTIFY_EQUIP_SETS, 0, 0);
        else if (notify.notifyId == INV_EQUIP_NOTIFY_PVP_ITEM)
            FrameNotifyParent(frame, INV_NOTIFY_PVP_ITEM, 0, 0);
        return;
    }
    if (notify.childCode == INV_CHILD_ROSTER) {
        if (notify.notifyId == POSSE_NOTIFY_SELECTED)
            InvSetAgent(*window, uint32_t(notify.notifyData));
        return;
    }
    if (notify.childCode < INV_BASIC_BAGS) {
        if (notify.notifyId == INV_BAG_NOTIFY_DRAG_END)
            InvDropHidden(*window);
        else if (notify.notifyId == INV_BAG_NOTIFY_RESIZED)
            FrameRequestLayout(frame);
        return;
    }
    if (notify.childCode != INV_CHILD_BAGS)
        return;
    const uint32_t bag = uint32_t(notify.notifyData);
    if (notify.notifyId == INV_BAGS_NOTIFY_CLICK) {
        if (window->aggregateMode)
            return;
        if (bag != INV_HOVER_QUIET_BAG)
            FrameNotifyParent(frame, INV_NOTIFY_BEFORE_OPEN, 0, 0);
        if (bag != window->openBag)
            InvSelect(window, bag);
    } else if (notify.notifyId == INV_BAGS_NOTIFY_HOVER) {
        if (bag == window->openBag || !InvBagItem(bag) || InvRefused(*window))
            return;
        if (window->openBag != INV_BAG_NONE)
            if (const FrameId open = FrameGetChild(frame, window->openBag))
                FrameShow(open, false);
        window->openBag = INV_BAG_NONE;
        InvRelayout(*window);
        InvSelect(window, bag);
    }
}

void InvKey(InvWindow* window, uint32_t key) {
    if (window->aggregateMode || key < INV_BAG_KEY_FIRST ||
        key >= INV_BAG_KEY_FIRST + INV_HOTKEY_BAGS)
        return;
    const uint32_t bag = key - INV_BAG_KEY_FIRST;
    if (!InvBagItem(bag))
        return;
    FrameNotifyParent(window->frameId, INV_NOTIFY_BEFORE_OPEN, 0, 0);
    if (bag != window->openBag)
        InvSelect(window, bag);
}

FrameId InvOpenView(const InvWindow& window) {
    return window.openBag == INV_BAG_NONE ? 0 : FrameGetChild(window.frameId, window.openBag);
}

// The widest natural width among the roster's neighbours (the roster is
// not counted).
float InvWidest(const InvWindow& window) {
    float widest = 0;
    const float available[2] = {0, 0};
    for (FrameId child = FrameGetFirstChild(window.frameId); child;
         child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        if (code < INV_BASIC_BAGS || code == INV_CHILD_ROSTER)
            continue;
        float size[2] = {};
        FrameCalcSize(child, available, size);
        widest = std::max(widest, size[0]);
    }
    return widest;
}

// Top to bottom: the doll row (centred), the divider, the equipment panel,
// the bags bar, then the open bag centred in the full width.
void InvLayout(const InvWindow& window, float width, float height) {
    const FrameId frame = window.frameId;
    float rect[4] = {0, 0, std::min(width, InvWidest(window)), height};
    if (const FrameId roster = FrameGetChild(frame, INV_CHILD_ROSTER))
        FrameMarginsPlace(roster, 0x112, rect, nullptr);
    FrameMarginsInset(INV_ROSTER_GAP, FRAME_MARGINS_TOP, rect);
    for (const uint32_t code : {INV_CHILD_DIVIDER, INV_CHILD_EQUIPMENT}) {
        if (const FrameId child = FrameGetChild(frame, code))
            FrameMarginsPlace(child, 0x130, rect, nullptr);
    }
    FrameMarginsInset(INV_BARS_GAP, FRAME_MARGINS_TOP, rect);
    if (const FrameId bars = FrameGetChild(frame, INV_CHILD_BAGS))
        FrameMarginsPlace(bars, 0x130, rect, nullptr);
    rect[0] = 0;
    rect[2] = width;
    if (const FrameId bag = InvOpenView(window)) {
        FrameMarginsInset(INV_BAG_GAP, FRAME_MARGINS_TOP, rect);
        FrameMarginsPlace(bag, 0x112, rect, nullptr);
    }
}

void InvMeasure(const InvWindow& window, float availWidth, float availHeight, float out[2]) {
    const FrameId frame = window.frameId;
    const float width = availWidth > 0 ? availWidth : INV_UNLIMITED;
    float rect[4] = {0, 0, std::min(width, InvWidest(window)),
                     availHeight > 0 ? availHeight : INV_UNLIMITED};
    out[0] = out[1] = 0;
    if (const FrameId roster = FrameGetChild(frame, INV_CHILD_ROSTER))
        FrameMarginsMeasure(roster, 0x130, rect, out, nullptr);
    FrameMarginsReserve(rect, out, INV_ROSTER_GAP, FRAME_MARGINS_TOP);
    for (const uint32_t code : {INV_CHILD_DIVIDER, INV_CHILD_EQUIPMENT}) {
        if (const FrameId child = FrameGetChild(frame, code))
            FrameMarginsMeasure(child, 0x130, rect, out, nullptr);
    }
    FrameMarginsReserve(rect, out, INV_BARS_GAP, FRAME_MARGINS_TOP);
    if (const FrameId bars = FrameGetChild(frame, INV_CHILD_BAGS))
        FrameMarginsMeasure(bars, 0x130, rect, out, nullptr);
    if (const FrameId bag = InvOpenView(window)) {
        rect[2] = width;
        FrameMarginsReserve(rect, out, INV_BAG_GAP, FRAME_MARGINS_TOP);
        FrameMarginsMeasure(bag, 0x114, rect, out, nullptr);
    }
}

bool InvGameMsg(InvWindow* window, uint32_t msgId, const uint32_t* w) {
    if (!w)
        return msgId >= FRAME_MSG_GAME;
    const bool player = ItemCliHasInventory() && w[0] == ItemCliGetInventoryId();
    switch (msgId) {
        case FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED:
            if (player && window->openBag != INV_BAG_NONE &&
                (w[1] == window->openBag || w[2] == window->openBag))
                InvSelect(window, window->openBag);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED:
            if (player && window->openBag != INV_BAG_NONE && w[1] == window->openBag)
                InvSelect(window, window->openBag);
            return true;
        default:
            return false;
    }
}

}  // namespace

uint32_t InvProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* window = reinterpret_cast<InvWindow*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!window, "!obj");
            window = new InvWindow;
            *hdr->param = reinterpret_cast<uintptr_t>(window);
            InvCreate(window, frame, p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            return 0;
        case FRAME_MSG_DESTROY:
            delete window;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!window)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_TARGET:
            if (p2) {
                const FrameId open = InvOpenView(*window);
                reinterpret_cast<FrameMsgGamepadTarget*>(p2)->redirect =
                    open ? open : FrameGetChild(frame, INV_CHILD_BAGS);
            }
            return 0;
        case FRAME_MSG_KEY_DOWN:
            InvKey(window, reinterpret_cast<const FrameMsgKey*>(p1)->key);
            return 0;
        case FRAME_MSG_NOTIFY:
            InvNotify(window, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            InvLayout(*window, layout.clientWidth, layout.clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            InvMeasure(*window, calc->availableWidth, calc->availableHeight, calc->outSize);
            return 0;
        }
        case INV_MSG_OPEN_LAST_BAG:
            if (window->openBag != INV_HOVER_QUIET_BAG)
                InvSelect(window, INV_HOVER_QUIET_BAG);
            return 0;
        case INV_MSG_REOPEN: {
            const uint32_t stored = InvStoredBag();
            if (stored && stored != INV_PREF_NONE && stored - 1 != window->openBag)
                InvSelect(window, stored - 1);
            return 0;
        }
        case INV_MSG_OPEN_BAG:
            if (!InvRefused(*window) && p1 != window->openBag)
                InvSelect(window, uint32_t(p1));
            return 0;
        case INV_MSG_TOGGLE_BAG:
            if (!InvRefused(*window))
                InvSelect(window, uint32_t(p1));
            return 0;
        case INV_MSG_GET_OPEN_BAG:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = window->openBag;
            return 0;
        default:
            if (hdr->msgId >= FRAME_MSG_GAME &&
                InvGameMsg(window, hdr->msgId, reinterpret_cast<const uint32_t*>(p1)))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
