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
// - Laid out top to bottom: the agent dolls (child 9), the divider (8), the
//   equipment panel (7), the bags bar (6), the open bag; none of the first
//   four wider than the widest of the window's children but the dolls and
//   the bags; an open bag wider than that widens the window and is centred
//   in it. In the touch layout side by side instead, with the item detail
//   pane (10), the item actions (11) and the gold (12) in the middle. A
//   missing child is skipped.
// - The title names the shown agent (InvSetAgent); agent 0 is the player's
//   own character.
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlView.h"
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
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvBags.h"
#include "Vh/Ui/Game/Inventory/InvEquipment.h"
#include "Vh/Ui/Game/Inventory/InvItemActions.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/UiIcon.h"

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
constexpr uint32_t INV_CHILD_DETAIL = 10;
constexpr uint32_t INV_CHILD_ACTIONS = 11;
constexpr uint32_t INV_CHILD_GOLD = 12;
constexpr uint32_t INV_DIVIDER_VERTICAL_STYLES = 0x4300;  // the touch layout's divider
constexpr uint32_t INV_DETAIL_STYLES = 0x100;
constexpr uint32_t INV_ACTIONS_VIEW_STYLES = 0x20000;
constexpr uint32_t INV_ACTIONS_PAGE_STYLES = 0x100;
constexpr uint32_t INV_GOLD_STYLES = 0x9000;
constexpr uint32_t INV_TIP_NAME_FLAGS = 255;
constexpr uint32_t INV_NO_ITEM = 0xffffffffu;
constexpr uint32_t INV_DRAG_WINDOW = 4;  // a window dragged over the inventory
constexpr float INV_TOUCH_GAP = 5;
constexpr float INV_TOUCH_GOLD_HEIGHT = 24;
constexpr float INV_TOUCH_SIDE_SHARE = 0.333f;
constexpr float INV_UNLIMITED = 1e6f;  // a size question's "any width / height"

struct InvWindow {
    bool aggregateMode = false;
    uint32_t openBag = INV_BAG_NONE;
    FrameId frameId = 0;
    float equipmentSize[2] = {};
    float bagsBarSize[2] = {};
    bool makingDetail = false;  // a tooltip made in the pane announces its own item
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

// The touch layout's panes: the item detail (an empty tip until an item is
// chosen), the item actions in a view, the gold.
void InvCreateTouchPanes(FrameId frame) {
    FrameCreate(frame, INV_DETAIL_STYLES, INV_CHILD_DETAIL, UiCtlTipProc, 0, nullptr);
    const CtlViewChild page{INV_ACTIONS_PAGE_STYLES, InvItemActionsProc, 0};
    FrameCreate(frame, INV_ACTIONS_VIEW_STYLES, INV_CHILD_ACTIONS, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    if (const FrameId gold =
            FrameCreate(frame, INV_GOLD_STYLES, INV_CHILD_GOLD, GmGoldProc, 0, nullptr))
        FramePushClass(gold, UiCtlBackgroundProc, 0);
}

// The detail pane anew: `proc` with its create parameter, or an empty tip.
void InvShowDetail(InvWindow* window, FrameProcFn proc, uintptr_t detailParam) {
    const FrameId frame = window->frameId;
    if (const FrameId detail = FrameGetChild(frame, INV_CHILD_DETAIL))
        FrameDestroy(detail);
    window->makingDetail = true;
    FrameCreate(frame, INV_DETAIL_STYLES, INV_CHILD_DETAIL, proc ? proc : UiCtlTipProc, detailParam,
                nullptr);
    window->makingDetail = false;
    FrameInvalidateLayout(frame);
    FrameRequestLayout(frame);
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
    FrameCreate(frame, GmViewIsMobileLayout() ? INV_DIVIDER_VERTICAL_STYLES : INV_CHILD_STYLES,
                INV_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
    const FrameId roster =
        FrameCreate(frame, INV_CHILD_STYLES, INV_CHILD_ROSTER, GmPosseRosterProc, 0, u"Roster");
    if (GmViewIsMobileLayout())
        InvCreateTouchPanes(frame);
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
         {FRAME_MSG_GAME + ITEM_UI_BAGS_SWAPPED, FRAME_MSG_GAME + ITEM_UI_BAG_DETACHED,
          FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED, uint32_t(FRAME_MSG_TIP_SHOW),
          UI_MSG_INV_ITEM_SELECTED})
        FrameRegisterMsg(frame, msg);
    LogMsg(LOG_DEBUG, "Inventory window: shown, bag slot %u open", window->openBag);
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

constexpr uint32_t INV_TOP_CENTRED =
    FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_TAKE_HEIGHT;  // 0x112
constexpr uint32_t INV_TOP_FULL =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT;  // 0x130
constexpr uint32_t INV_TOP_LEFT =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_HEIGHT;  // 0x114

// One step of the top-to-bottom stack: placed, or measured into `used`.
struct InvStack {
    FrameId frame;
    bool place;
    float margins[4];
    float used[2];

    void Child(uint32_t code, uint32_t flags) {
        const FrameId child = FrameGetChild(frame, code);
        if (!child)
            return;
        if (place)
            FrameMarginsPlace(child, flags, margins, nullptr);
        else
            FrameMarginsMeasure(child, flags, margins, used, nullptr);
    }
    void Gap(float amount) {
        if (place)
            FrameMarginsInset(amount, FRAME_MARGINS_TOP, margins);
        else
            FrameMarginsReserve(margins, used, amount, FRAME_MARGINS_TOP);
    }
};

// Desktop: the dolls, the divider, the equipment panel and the bags bar no
// wider than the widest of the window's children (InvWidest); the open bag
// below, centred in the whole width. Measuring runs the same steps (the
// dolls full width, the bag from the left edge).
void InvStackChildren(const InvWindow& window, InvStack* stack, float width) {
    stack->margins[2] = std::min(width, InvWidest(window));
    stack->Child(INV_CHILD_ROSTER, stack->place ? INV_TOP_CENTRED : INV_TOP_FULL);
    stack->Gap(INV_ROSTER_GAP);
    stack->Child(INV_CHILD_DIVIDER, INV_TOP_FULL);
    stack->Child(INV_CHILD_EQUIPMENT, INV_TOP_FULL);
    stack->Gap(INV_BARS_GAP);
    stack->Child(INV_CHILD_BAGS, INV_TOP_FULL);
    stack->margins[0] = 0;
    stack->margins[2] = width;
    if (InvOpenView(window)) {
        stack->Gap(INV_BAG_GAP);
        stack->Child(window.openBag, stack->place ? INV_TOP_CENTRED : INV_TOP_LEFT);
    }
}

// Touch: left to right the dolls, the divider, the equipment panel scaled
// to the window's height (at most a third of the width), the middle column
// (detail pane, item actions, gold) and the right column (bags bar scaled
// likewise, the open bag below it).
void InvLayoutTouch(InvWindow* window, float width, float height) {
    const FrameId frame = window->frameId;
    if (window->equipmentSize[1] <= 0)
        if (const FrameId equipment = FrameGetChild(frame, INV_CHILD_EQUIPMENT))
            FrameCalcNaturalSize(equipment, window->equipmentSize);
    const float k = window->equipmentSize[1] > 0 ? height / window->equipmentSize[1] : 1;
    const auto place = [&](uint32_t code, uint32_t flags, float* m, FrameMarginsParams* params) {
        if (const FrameId child = FrameGetChild(frame, code))
            FrameMarginsPlace(child, flags, m, params);
    };
    constexpr uint32_t leftColumn =
        FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_TAKE_WIDTH;  // 0xc4
    constexpr uint32_t fill = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
    float m[4] = {0, 0, width, height};
    place(INV_CHILD_ROSTER, leftColumn, m, nullptr);
    FrameMarginsInset(INV_ROSTER_GAP, FRAME_MARGINS_LEFT, m);
    place(INV_CHILD_DIVIDER, leftColumn, m, nullptr);
    FrameMarginsInset(INV_ROSTER_GAP, FRAME_MARGINS_LEFT, m);
    const float left = m[0];
    const float limit = std::max(0.0f, (width - left - 2 * INV_TOUCH_GAP) * INV_TOUCH_SIDE_SHARE);
    const float equipmentRight =
        std::min(width, left + std::min(k * window->equipmentSize[0], limit));
    float equipment[4] = {left, 0, equipmentRight, height};
    place(INV_CHILD_EQUIPMENT, fill, equipment, nullptr);

    const float columnLeft =
        std::clamp(width - std::min(k * window->bagsBarSize[0], limit), equipmentRight, width);
    const float barsBottom = std::clamp(height - k * window->bagsBarSize[1], 0.0f, height);
    float column[4] = {std::min(columnLeft + INV_TOUCH_GAP, width), barsBottom, width, height};
    place(INV_CHILD_BAGS, fill, column, nullptr);
    if (InvOpenView(*window)) {
        float below[4] = {column[0], 0, width, barsBottom};
        FrameMarginsInset(INV_BAG_GAP, FRAME_MARGINS_TOP, below);
        place(window->openBag, INV_TOP_FULL, below, nullptr);
    }

    float middle[4] = {std::min(equipmentRight + INV_TOUCH_GAP, columnLeft), 0, columnLeft, height};
    const auto shown = [&](uint32_t code) {
        const FrameId child = FrameGetChild(frame, code);
        return child && FrameIsShown(child);
    };
    if (shown(INV_CHILD_DETAIL)) {
        FrameMarginsParams half{FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, height / 2, 0, 0, 0, 0};
        place(INV_CHILD_DETAIL, INV_TOP_FULL, middle, &half);
        FrameMarginsInset(INV_TOUCH_GAP, FRAME_MARGINS_TOP, middle);
    }
    if (shown(INV_CHILD_GOLD)) {
        FrameMarginsParams low{
            FrameMarginsParams::INPUT_HEIGHT_MAX, 0, INV_TOUCH_GOLD_HEIGHT, 0, 0, 0, 0};
        place(INV_CHILD_GOLD,
              FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT, middle,
              &low);
        FrameMarginsInset(INV_TOUCH_GAP, FRAME_MARGINS_BOTTOM, middle);
    }
    if (shown(INV_CHILD_ACTIONS))
        place(INV_CHILD_ACTIONS, fill, middle, nullptr);
}

void InvLayout(InvWindow* window, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    if (GmViewIsMobileLayout()) {
        InvLayoutTouch(window, width, height);
        return;
    }
    InvStack stack{window->frameId, true, {0, 0, width, height}, {0, 0}};
    InvStackChildren(*window, &stack, width);
}

void InvMeasure(const InvWindow& window, const FrameMsgCalcSize& calc) {
    if (GmViewIsMobileLayout() && calc.availableWidth > 0 && calc.availableHeight > 0) {
        calc.outSize[0] = calc.availableWidth;
        calc.outSize[1] = calc.availableHeight;
        return;
    }
    const float width = calc.availableWidth > 0 ? calc.availableWidth : INV_UNLIMITED;
    const float height = calc.availableHeight > 0 ? calc.availableHeight : INV_UNLIMITED;
    InvStack stack{window.frameId, false, {0, 0, width, height}, {0, 0}};
    InvStackChildren(window, &stack, width);
    calc.outSize[0] = stack.used[0];
    calc.outSize[1] = stack.used[1];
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
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:
            // The pane may describe the item that left.
            if (GmViewIsMobileLayout() && FrameGetChild(window->frameId, INV_CHILD_DETAIL)) {
                if (const FrameId detail = FrameGetChild(window->frameId, INV_CHILD_DETAIL))
                    FrameDestroy(detail);
                FrameBroadcastWords(UI_MSG_INV_ITEM_SELECTED - FRAME_MSG_GAME,
                                    {uint32_t(window->frameId), INV_NO_ITEM});
                InvShowDetail(window, nullptr, 0);
            }
            UiIconRelease(w[1]);
            return true;
        case UI_MSG_INV_ITEM_SELECTED: {
            // A tooltip announces its item with the same message: the one
            // in the pane (while it is made, too) is left alone.
            const auto from = FrameId(w[0]);
            const uint32_t item = w[1];
            const FrameId detail = FrameGetChild(window->frameId, INV_CHILD_DETAIL);
            if (GmViewIsMobileLayout() && !window->makingDetail && from != window->frameId &&
                item && item != INV_NO_ITEM &&
                !(from && detail && FrameIsValid(from) && FrameIsAncestor(detail, from))) {
                const GmTipItemCreate tip{item, INV_TIP_NAME_FLAGS};
                InvShowDetail(window, GmTipItemProc, reinterpret_cast<uintptr_t>(&tip));
            }
            return true;
        }
        default:
            return false;
    }
}

// Touch layout: an item's tooltip shows in the detail pane instead of a
// popup when its owner lies in this window's parent.
void InvTipShow(InvWindow* window, const FrameMsgTipShow& show) {
    if (!GmViewIsMobileLayout() || !show.createParam || !show.tipProc)
        return;
    const FrameId parent = FrameGetParent(window->frameId);
    if (parent && !FrameIsAncestor(parent, show.frameId))
        return;
    FrameBroadcastWords(UI_MSG_INV_ITEM_SELECTED - FRAME_MSG_GAME,
                        {uint32_t(window->frameId), INV_NO_ITEM});
    InvShowDetail(window, reinterpret_cast<FrameProcFn>(show.tipProc), show.createParam);
    if (show.handled)
        *show.handled = 1;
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
            if (window)
                LogMsg(LOG_DEBUG, "Inventory window: closed");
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
        case FRAME_MSG_DRAG_OVER: {
            const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
            if (drag.value == INV_DRAG_WINDOW && drag.result)
                *reinterpret_cast<uint32_t*>(drag.result) = INV_EFFECT_MOVE;
            return 0;
        }
        case FRAME_MSG_TIP_SHOW:
            if (p1)
                InvTipShow(window, *reinterpret_cast<const FrameMsgTipShow*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            InvLayout(window, layout.clientWidth, layout.clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            InvMeasure(*window, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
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
