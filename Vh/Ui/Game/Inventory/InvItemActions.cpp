// The item action panel (see InvItemActions.h).
#include "Vh/Ui/Game/Inventory/InvItemActions.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ACTIONS_BASIC_BAGS = 5;
// Tool kinds as ItemCliGetTool reports them; they are not the indices of tools.tool, which are the
// ACTIONS_SLOT_ values below. Kind 3 goes to slot 1, kind 2 to slot 2 and up, one for each kit
// name, and kind 6 to slot 5.
constexpr uint32_t ACTIONS_TOOL_IDENTIFY = 1;
constexpr uint32_t ACTIONS_TOOL_SALVAGE = 2;
constexpr uint32_t ACTIONS_TOOL_SALVAGE_ALT = 3;
constexpr uint32_t ACTIONS_TOOL_SALVAGE_OTHER = 6;
constexpr uint32_t ACTIONS_TOOL_SLOTS = 6;
constexpr uint32_t ACTIONS_SLOT_IDENTIFY = 0;
constexpr uint32_t ACTIONS_SLOT_SALVAGE_ALT = 1;
constexpr uint32_t ACTIONS_SLOT_SALVAGE = 2;
constexpr uint32_t ACTIONS_SLOT_SALVAGE_OTHER = 5;
constexpr uint32_t ACTIONS_KIT_NAME_FLAGS = 0;
constexpr uint32_t ACTIONS_ITEM_USABLE = 0x1000000;
constexpr uint32_t ACTIONS_ITEM_UNIDENTIFIED = 0x800000;
constexpr uint32_t ACTIONS_BUTTON_CLASS_FLAGS = UI_CTL_BTN_SMALL;
constexpr float ACTIONS_INSET_FROM_WIDTH = 100;
constexpr float ACTIONS_INSET_SHARE = 0.02f;
constexpr float ACTIONS_GAP = 5;
constexpr float ACTIONS_GAP_DESTROY = 10;
constexpr float ACTIONS_MIN_BUTTON = 24;
constexpr float ACTIONS_MIN_EXTRA = 20;
constexpr float ACTIONS_ANY_HEIGHT = 1e6f;

// Made on FRAME_MSG_CREATE and deleted on FRAME_MSG_DESTROY. tools holds the kits found at the
// last refresh, so a press uses the same kit that the button's text was made from.
struct InvItemActions {
    FrameId frameId = 0;
    uint32_t itemId = INV_ACTIONS_NO_ITEM;
    InvItemActionsTools tools{};
};

// Must hold before ActionsShows dereferences the result of ItemCliGetData. Both 0 and
// INV_ACTIONS_NO_ITEM stand for no item.
bool ActionsKnown(uint32_t itemId) {
    return itemId != INV_ACTIONS_NO_ITEM && itemId && ItemCliValidate(itemId) &&
           ItemCliIsDetailed(itemId);
}

// Keeps the kit with the fewest charges (modifier 581); the later one on a
// tie.
void ActionsOffer(uint32_t* stored, uint32_t candidate) {
    // With 3 stored, a candidate with 5 is refused because 3 < 5, while one with 3 or 2 takes its
    // place.
    if (*stored == INV_ACTIONS_NO_ITEM ||
        !(ItemCliGetModifier581(*stored) < ItemCliGetModifier581(candidate)))
        *stored = candidate;
}

bool ActionsSalvageFits(uint32_t itemId, uint32_t kitId) {
    if (kitId == INV_ACTIONS_NO_ITEM)
        return false;
    const uint32_t use = GmItemGetToolUse(itemId, kitId);
    return use == GM_ITEM_TOOL_YES || use == GM_ITEM_TOOL_YES_ALT;
}

// Decides whether a button is offered for the item, from the item's flags, the drop and destroy
// rules and the kits in tools. An item that is not known shows none.
bool ActionsShows(uint32_t child, uint32_t itemId, const InvItemActionsTools& tools) {
    if (!ActionsKnown(itemId))
        return false;
    const ItemData& data = *ItemCliGetData(itemId);
    switch (child) {
        case INV_ACTIONS_CHILD_USE:
            return data.flags & ACTIONS_ITEM_USABLE;
        case INV_ACTIONS_CHILD_IDENTIFY:
            return (data.flags & ACTIONS_ITEM_UNIDENTIFIED) &&
                   tools.tool[ACTIONS_SLOT_IDENTIFY] != INV_ACTIONS_NO_ITEM;
        case INV_ACTIONS_CHILD_ACTION:
            return data.type == ITEM_TYPE_BAG ? GmItemCanDropBag(itemId) : GmItemCanDrop(itemId);
        case INV_ACTIONS_CHILD_DESTROY:
            return GmItemCanDestroy(itemId);
        default:
            return ActionsSalvageFits(itemId, InvItemActionsKit(tools, child));
    }
}

// Takes the item over, scans the bags for kits again, then sets visibility, texts and size anew.
// force lets the same item be refreshed when its data has changed.
void ActionsRefresh(InvItemActions* panel, uint32_t itemId, bool force) {
    if (itemId == panel->itemId && !force)
        return;
    panel->itemId = itemId;
    panel->tools = InvItemActionsScanTools();
    const FrameId self = panel->frameId;
    for (uint32_t child = 0; child < INV_ACTIONS_BUTTONS; ++child) {
        const FrameId button = FrameGetChild(self, child);
        if (!button)
            continue;
        const bool shown = ActionsShows(child, itemId, panel->tools);
        // ActionsShows has already refused a missing kit, so kit is a real item id here. It may
        // still have no name, and the text then gets an empty one.
        if (shown && child >= INV_ACTIONS_CHILD_SALVAGE && child < INV_ACTIONS_CHILD_ACTION) {
            const uint32_t kit = InvItemActionsKit(panel->tools, child);
            const char16_t* name = ItemCliGetName(kit, ACTIONS_KIT_NAME_FLAGS, 0);
            CtlBtnSetText(button, TextEncodeFormat(INV_ACTIONS_TEXT_SALVAGE,
                                                   {TextCoded(10, name ? name : u"")}));
        }
        FrameShow(button, shown);
    }
    float natural[2] = {}, offset[2] = {}, size[2] = {};
    // Has to follow the loop, because ActionsMeasure counts only the buttons shown. The panel
    // keeps its offset and takes the new natural size; the old size that FrameGetPlacement returns
    // is not used.
    FrameCalcNaturalSize(self, natural);
    FrameGetPlacement(self, offset, size, nullptr, nullptr);
    FrameSetRect(self, offset, natural);
    FrameInvalidateLayout(self);
    if (const FrameId parent = FrameGetParent(self))
        if (const FrameId grand = FrameGetParent(parent))
            FrameInvalidateLayout(grand);
}

void ActionsCreate(InvItemActions* panel, FrameId self) {
    panel->frameId = self;
    static constexpr uint32_t texts[INV_ACTIONS_BUTTONS] = {
        INV_ACTIONS_TEXT_USE,     INV_ACTIONS_TEXT_IDENTIFY, INV_ACTIONS_TEXT_SALVAGE,
        INV_ACTIONS_TEXT_SALVAGE, INV_ACTIONS_TEXT_SALVAGE,  INV_ACTIONS_TEXT_SALVAGE,
        INV_ACTIONS_TEXT_SALVAGE, INV_ACTIONS_TEXT_ACTION,   INV_ACTIONS_TEXT_DESTROY};
    for (uint32_t child = 0; child < INV_ACTIONS_BUTTONS; ++child) {
        const FrameId button =
            FrameCreate(self, INV_ACTIONS_BUTTON_STYLES, child, UiCtlBtnProc, 0, nullptr);
        if (!button)
            continue;
        FrameSetClassFlags(button, UiCtlBtnProc, ACTIONS_BUTTON_CLASS_FLAGS, 0);
        // A salvage button gets its text in ActionsRefresh, once the name of its kit is known.
        if (texts[child] != INV_ACTIONS_TEXT_SALVAGE)
            CtlBtnSetText(button, TextEncodeId(texts[child]));
        FrameShow(button, false);
    }
    FrameRegisterMsg(self, UI_MSG_ITEM_CHANGED);
    FrameRegisterMsg(self, UI_MSG_INV_ITEM_SELECTED);
    // force is needed: the record already holds INV_ACTIONS_NO_ITEM, so the call would otherwise
    // return at once without scanning or sizing.
    ActionsRefresh(panel, INV_ACTIONS_NO_ITEM, true);
}

void ActionsPress(const InvItemActions& panel, const FrameMsgNotify& notify) {
    const uint32_t child = notify.childCode;
    const uint32_t item = panel.itemId;
    const bool action = child == INV_ACTIONS_CHILD_ACTION;
    // The action button reacts as soon as the mouse goes down, the others to the button's clicked
    // notification.
    if (child >= INV_ACTIONS_BUTTONS ||
        notify.notifyId != (action ? uint32_t(FRAME_NOTIFY_MOUSE_DOWN) : CTLBTN_NOTIFY_CLICKED))
        return;
    // The item may have gone or lost its details since the buttons were last refreshed.
    if (!ActionsKnown(item))
        return;
    const auto request = [](uint32_t msg, std::initializer_list<uint32_t> words) {
        FrameBroadcastWords(msg - FRAME_MSG_GAME, words);
    };
    switch (child) {
        case INV_ACTIONS_CHILD_USE:
            request(UI_MSG_INV_USE_REQUEST, {item});
            break;
        case INV_ACTIONS_CHILD_IDENTIFY:
            request(UI_MSG_INV_IDENTIFY_REQUEST, {panel.tools.tool[ACTIONS_SLOT_IDENTIFY], item});
            break;
        case INV_ACTIONS_CHILD_ACTION:
            request(UI_MSG_INV_ACTION_8, {item});
            break;
        case INV_ACTIONS_CHILD_DESTROY:
            request(UI_MSG_INV_DESTROY_REQUEST, {item});
            break;
        default:
            request(UI_MSG_INV_SALVAGE_REQUEST, {InvItemActionsKit(panel.tools, child), item});
            break;
    }
}

// Top to bottom in child order, full width; a gap above every button but
// the first, a wider one above destroy. Returns the height used.
float ActionsStack(FrameId self, float width, float height, bool place, float* widest) {
    // The free rectangle; each gap and button takes its height from the top of it, so the next one
    // lands below.
    float margins[4] = {0, 0, width, height};
    // At a width of 300 the inset is 300 * 0.02 = 6; at 100 or less, the 0 of an open width
    // included, there is none.
    if (width > ACTIONS_INSET_FROM_WIDTH)
        FrameMarginsInset(width * ACTIONS_INSET_SHARE, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT,
                          margins);
    constexpr uint32_t flags =
        FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TAKE_HEIGHT;
    float used[2] = {0, 0};
    bool first = true;
    for (uint32_t child = 0; child < INV_ACTIONS_BUTTONS; ++child) {
        const FrameId button = FrameGetChild(self, child);
        if (!button || !FrameIsShown(button))
            continue;
        // With use, identify and destroy shown, the gaps are 5 and 10. If destroy is the first
        // button shown, it gets no gap.
        if (!first)
            FrameMarginsReserve(
                margins, used,
                child == INV_ACTIONS_CHILD_DESTROY ? ACTIONS_GAP_DESTROY : ACTIONS_GAP,
                FRAME_MARGINS_TOP);
        first = false;
        // One loop serves both layout and measuring, so the two cannot drift apart in order or
        // gaps. Only measuring updates widest.
        if (place) {
            FrameMarginsPlace(button, flags, margins, nullptr);
        } else {
            float own[2] = {0, 0};
            FrameMarginsMeasure(button, flags, margins, used, nullptr);
            FrameCalcNaturalSize(button, own);
            *widest = std::max(*widest, own[0]);
        }
    }
    return used[1];
}

// Answers a size question: a given width is kept, an open one becomes the widest button's, and the
// height is the greater of the stacked height and a minimum that grows with the number of buttons
// shown.
void ActionsMeasure(FrameId self, const FrameMsgCalcSize& calc) {
    ASSERT_TEXT(calc.outSize, "size");
    uint32_t shown = 0;
    for (uint32_t child = 0; child < INV_ACTIONS_BUTTONS; ++child)
        if (const FrameId button = FrameGetChild(self, child))
            shown += FrameIsShown(button) ? 1 : 0;
    float widest = 0;
    // A size question's 0 is "any height": the gaps need room to be counted.
    const float room = calc.availableHeight > 0 ? calc.availableHeight : ACTIONS_ANY_HEIGHT;
    const float height = ActionsStack(self, calc.availableWidth, room, false, &widest);
    // Kept as a float so that n - 2 can go below zero and be clamped, where an unsigned count
    // would wrap. Three buttons need at least 24 * 3 + 5 * 1 + 20 = 97, one needs 24 + 0 + 20 =
    // 44.
    const float n = float(shown);
    const float least =
        ACTIONS_MIN_BUTTON * n + ACTIONS_GAP * std::max(n - 2, 0.0f) + ACTIONS_MIN_EXTRA;
    calc.outSize[0] = calc.availableWidth > 0 ? calc.availableWidth : widest;
    calc.outSize[1] = std::max(height, least);
}

}  // namespace

uint32_t InvItemActionsKit(const InvItemActionsTools& tools, uint32_t child) {
    ASSERT_TEXT(child >= INV_ACTIONS_CHILD_SALVAGE && child < INV_ACTIONS_CHILD_ACTION,
                "a salvage button");
    // The first salvage button maps to slot 1, the one after it to slot 2; slot 0 is the identify
    // kit, which has no salvage button.
    return tools.tool[child - INV_ACTIONS_CHILD_SALVAGE + 1];
}

// Walks the basic bags and picks one kit for each slot; slots with no kit keep
// INV_ACTIONS_NO_ITEM, as they all do when there is no inventory. Kits of kind
// ACTIONS_TOOL_SALVAGE are grouped by name, in the order the names are first met.
InvItemActionsTools InvItemActionsScanTools() {
    InvItemActionsTools tools;
    std::fill(std::begin(tools.tool), std::end(tools.tool), INV_ACTIONS_NO_ITEM);
    if (!ItemCliHasInventory())
        return tools;
    std::u16string names[INV_ACTIONS_SALVAGE_NAMES];
    uint32_t named = 0;
    bool leftOut = false;
    for (uint32_t bag = 0; bag < ACTIONS_BASIC_BAGS; ++bag) {
        if (!ItemCliGetBagItemId(int(bag)))
            continue;
        const uint32_t size = ItemCliGetBagSize(int(bag));
        std::vector<uint32_t> items(size, 0);
        const uint32_t count = ItemCliGetBagItems(int(bag), items.data(), size);
        for (uint32_t i = 0; i < std::min(count, size); ++i) {
            const uint32_t item = items[i];
            if (!item || !ItemCliValidate(item) || !ItemCliIsDetailed(item))
                continue;
            switch (ItemCliGetTool(item)) {
                case ACTIONS_TOOL_IDENTIFY:
                    ActionsOffer(&tools.tool[ACTIONS_SLOT_IDENTIFY], item);
                    break;
                case ACTIONS_TOOL_SALVAGE_ALT:
                    ActionsOffer(&tools.tool[ACTIONS_SLOT_SALVAGE_ALT], item);
                    break;
                case ACTIONS_TOOL_SALVAGE_OTHER:
                    ActionsOffer(&tools.tool[ACTIONS_SLOT_SALVAGE_OTHER], item);
                    break;
                case ACTIONS_TOOL_SALVAGE: {
                    const char16_t* name = ItemCliGetName(item, ACTIONS_KIT_NAME_FLAGS, 0);
                    const std::u16string kitName = name ? name : u"";
                    const auto end = names + named;
                    // Finds the name among those seen so far; index equals named for a new one.
                    // With kits named A, B and A again, A takes slot 2, B slot 3, and the second A
                    // competes with the first through ActionsOffer.
                    const uint32_t index = uint32_t(std::find(names, end, kitName) - names);
                    if (index == named) {
                        if (named == INV_ACTIONS_SALVAGE_NAMES) {
                            leftOut = true;
                            // Leaves the switch, so this kit is not offered and the scan goes on;
                            // kits with a name already listed are still compared.
                            break;
                        }
                        names[named++] = kitName;
                    }
                    ActionsOffer(&tools.tool[ACTIONS_SLOT_SALVAGE + index], item);
                    break;
                }
                default:
                    break;
            }
        }
    }
    if (leftOut)
        LogMsg(LOG_DEBUG, "Item actions: salvage kits of more than %u names, the rest not offered",
               INV_ACTIONS_SALVAGE_NAMES);
    return tools;
}

uint32_t InvItemActionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* panel = reinterpret_cast<InvItemActions*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Needs no record: it only names UiCtlTipProc as the proc this class is based on.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlTipProc;
            return 0;
        }
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!panel, "!obj");
            panel = new InvItemActions;
            *hdr->param = reinterpret_cast<uintptr_t>(panel);
            ActionsCreate(panel, self);
            return 0;
        case FRAME_MSG_DESTROY:
            delete panel;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!panel)
        return FrameDefProc(hdr, p1, p2);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            ActionsPress(*panel, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
            float widest = 0;
            ActionsStack(self, layout.clientWidth, layout.clientHeight, true, &widest);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            ActionsMeasure(self, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case UI_MSG_INV_ITEM_SELECTED:
            // Word 1 is the item. force makes a second selection of the same item scan the bags
            // again, so kits gained or used up since then are noticed.
            if (words)
                ActionsRefresh(panel, words[1], true);
            return 0;
        case UI_MSG_ITEM_CHANGED:
            // Only a change to the item shown refreshes the panel; a change to a kit is picked up
            // at the next refresh.
            if (words && words[0] == panel->itemId)
                ActionsRefresh(panel, panel->itemId, true);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
