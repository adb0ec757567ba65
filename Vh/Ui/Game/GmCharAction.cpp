// The character action button (see GmCharAction.h).
#include "Vh/Ui/Game/GmCharAction.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiArt.h"

#include <algorithm>
#include <cstring>

namespace {

// Two frame procedures cooperate here, one for the button and one for a menu entry.
// GmCharActionProc lets its base class handle a message first and then passes it to CaOnMessage,
// which opens or closes the menu on a press, follows a drag and reports the choice. A click on an
// entry travels as a notification from the entry to the list and from there to the button, while a
// drag is resolved by the button itself through CaHitEntry. Both routes end in CaChoose, which
// notifies the parent and then destroys the menu. Whether the menu is open is not stored: the
// existence of the child frame is the state.
constexpr uint32_t CA_BUTTON_STYLES = 0x70000;
constexpr uint32_t CA_MENU_STYLES = 0x4028;
constexpr uint32_t CA_TEXT_STYLES = 0x20280;
constexpr uint32_t CA_TEXT_LAYOUT = 16;
constexpr uint32_t CA_HIGHLIGHT_LAYER = 5;
constexpr uint32_t CA_HIGHLIGHT_LAYER_BIT = 1u << CA_HIGHLIGHT_LAYER;
constexpr uint32_t CA_FIRST_BUTTON = 0;

// The button's record, owned through the frame's param from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
// The press point is in the button's own coordinates.
struct CharActionButton {
    // The action whose entry a drag has highlighted, so that CaSetHovered can turn off the old
    // highlight without scanning the menu.
    uint32_t hovered = CHAR_ACTION_NONE;
    FrameId frameId = 0;
    uint32_t mask = 0;
    float press[2] = {0, 0};
    // Set once a held move has reached the drag distance with the menu open; a release chooses by
    // position only while this is set.
    bool dragging = false;
    // Zero-filled and one longer than the limit, so a name of 25 characters, copied as its first
    // 20, still ends in a terminator.
    char16_t name[CHAR_ACTION_NAME_CHARS + 1] = {};
};

struct CharActionEntry {
    FrameId frameId = 0;
    uint32_t flags = 0;  // bit 0 hovered
};

FrameId CaMenu(const CharActionButton& button) {
    return FrameGetChild(button.frameId, CHAR_ACTION_CHILD_MENU);
}

// Adds one entry per offered action, so a mask of 0x5 gives entries 0 and 2. The action index is
// passed as the item's code, and hit tests and click notifications later read it back as the child
// code.
void CaOpenMenu(CharActionButton& button) {
    const FrameId menu = FrameCreate(button.frameId, CA_MENU_STYLES, CHAR_ACTION_CHILD_MENU,
                                     CtlFrameListProc, 0, nullptr);
    FramePushClass(menu, UiCtlTipProc, 0);
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action) {
        if (!(button.mask & (1u << action)))
            continue;
        // Lives for one pass of the loop, so the entry has to read it while the item is being
        // added; its create handler formats the text there and keeps no pointer to this record.
        const GmCharActionEntryCreate create{action, button.name};
        const CtlFrameListItem item{0, action, GmCharActionEntryProc,
                                    reinterpret_cast<uintptr_t>(&create)};
        FrameSendMsg(menu, CTL_FRAME_LIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&item), 0);
    }
    // A new menu has no highlight. A value left from the last menu would make CaSetHovered skip
    // the first highlight of that same entry.
    button.hovered = CHAR_ACTION_NONE;
    // The menu gets its place from the FRAME_MSG_LAYOUT handler, so a layout pass has to follow
    // its creation.
    FrameInvalidateLayout(button.frameId);
}

// The entry of the menu under a point of the button, or CHAR_ACTION_NONE.
uint32_t CaHitEntry(const CharActionButton& button, float x, float y) {
    const FrameId menu = CaMenu(button);
    ASSERT_TEXT(menu, "menu");
    float point[2] = {x, y};
    // Entry placements are relative to the menu, while the mouse point is relative to the button.
    FrameMapPoint(button.frameId, point, menu);
    for (FrameId entry = FrameGetFirstChild(menu); entry; entry = FrameGetNextSibling(entry)) {
        float offset[2] = {}, size[2] = {};
        FrameGetPlacement(entry, offset, size, nullptr, nullptr);
        // The near edges are inside and the far edges outside, so a point on the border of two
        // touching entries hits one of them: an entry at 0 with size 20 takes 0 up to just below
        // 20, and the point 20 belongs to the next.
        if (offset[0] <= point[0] && point[0] < offset[0] + size[0] && offset[1] <= point[1] &&
            point[1] < offset[1] + size[1])
            return FrameGetChildCode(entry);
    }
    return CHAR_ACTION_NONE;
}

// Sends messages only when the entry changes, first to the old one and then to the new one.
// CHAR_ACTION_NONE equals CHAR_ACTIONS, a code no entry has, so its lookup finds no frame and only
// the other side is told.
void CaSetHovered(CharActionButton& button, uint32_t hovered) {
    const FrameId menu = CaMenu(button);
    if (button.hovered != hovered) {
        if (const FrameId old = FrameGetChild(menu, button.hovered))
            FrameSendMsg(old, CHAR_ACTION_ENTRY_MSG_HOVER, 0, 0);
        if (const FrameId now = FrameGetChild(menu, hovered))
            FrameSendMsg(now, CHAR_ACTION_ENTRY_MSG_HOVER, 1, 0);
        button.hovered = hovered;
    }
}

// The parent hears of the choice before the menu goes. The menu is looked up again afterwards,
// because the parent's handler may already have closed it.
void CaChoose(CharActionButton& button, uint32_t action) {
    FrameNotifyParent(button.frameId, CHAR_ACTION_NOTIFY_CHOSEN, action, 0);
    if (FrameIsValid(button.frameId))
        if (const FrameId menu = CaMenu(button))
            FrameDestroy(menu);
}

bool CaOnMessage(CharActionButton& button, const FrameMsgHdr* hdr, uintptr_t p1) {
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != CA_FIRST_BUTTON)
                return false;
            // A press toggles the menu. Only the six action bits count for opening, so a mask with
            // none of them set opens no empty menu.
            if (const FrameId menu = CaMenu(button))
                FrameDestroy(menu);
            else if (button.mask & CHAR_ACTION_MASK_ALL)
                CaOpenMenu(button);
            button.press[0] = mouse->x;
            button.press[1] = mouse->y;
            button.dragging = false;
            return false;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // A move matters only while the first button is held and the menu is open; CaHitEntry
            // asserts on a missing menu.
            if (!(mouse->buttons & 1) || !CaMenu(button))
                return false;
            const float dx = mouse->x - button.press[0], dy = mouse->y - button.press[1];
            // Squared lengths are compared: a move of (3, 2) gives 13, below 16, and is still a
            // click, while (4, 0) gives 16 and starts the drag. Once started, the drag goes on
            // even if the pointer returns to the press point.
            if (!button.dragging &&
                dx * dx + dy * dy < CHAR_ACTION_DRAG_UNITS * CHAR_ACTION_DRAG_UNITS)
                return false;
            CaSetHovered(button, CaHitEntry(button, mouse->x, mouse->y));
            button.dragging = true;
            return false;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // A release without a drag leaves the menu open, which is what lets the player click
            // an entry afterwards.
            if (mouse->button != CA_FIRST_BUTTON || !button.dragging || !CaMenu(button))
                return false;
            button.dragging = false;
            const uint32_t action = CaHitEntry(button, mouse->x, mouse->y);
            // Releasing outside the entries ends the drag but keeps the menu open.
            if (action != CHAR_ACTION_NONE)
                CaChoose(button, action);
            return false;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode != CHAR_ACTION_CHILD_MENU)
                return false;
            // The menu can go by a second press or by a choice, so the drag flag and the checked
            // look are reset here, where both routes arrive.
            if (notify->notifyId == FRAME_NOTIFY_DESTROY) {
                button.dragging = false;
                FrameSendMsg(button.frameId, CTLBTN_MSG_SET_CHECKED, 0, 0);
            } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
                // The list wraps the entry's notification: notifyData points to the inner record,
                // whose childCode is the action index.
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                if (item && item->notifyId == CHAR_ACTION_ENTRY_NOTIFY_CLICK &&
                    item->childCode < CHAR_ACTIONS)
                    CaChoose(button, item->childCode);
            }
            return true;
        }
        case FRAME_MSG_LAYOUT:
            if (const FrameId menu = CaMenu(button)) {
                float size[2] = {};
                FrameCalcNaturalSize(menu, size);
                // Puts the menu just outside the button, ending at its y 0: a natural size of 120
                // by 60 gives the offset (0, -60).
                const float offset[2] = {0, -size[1]};
                FrameSetRect(menu, offset, size);
            }
            return false;
        default:
            return false;
    }
}

void CaEntrySetHovered(CharActionEntry& entry, bool hovered) {
    // Works out the new flags first, so that an unchanged state costs no recolouring and no
    // redraw.
    const uint32_t flags = hovered ? entry.flags | 1 : entry.flags & ~1u;
    // The pointer leaves an entry whose menu is being destroyed too.
    if (flags == entry.flags || FrameIsDestroying(entry.frameId))
        return;
    entry.flags = flags;
    CtlTextSetColor(FrameGetChild(entry.frameId, 0),
                    hovered ? CHAR_ACTION_COLOR_HOVER : CHAR_ACTION_COLOR);
    // Clearing the layer invalidates it, and the FRAME_MSG_DRAW handler then draws the highlight
    // from the new flag.
    FrameContentClearLayers(entry.frameId, CA_HIGHLIGHT_LAYER_BIT);
}

}  // namespace

uint32_t GmCharActionEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* entry = reinterpret_cast<CharActionEntry*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!entry, "!*hdr.param");
            // p1 points to a slot that holds the create parameter, hence the two steps to reach
            // the record.
            const auto* create = reinterpret_cast<const GmCharActionEntryCreate*>(
                *reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(create && create->action < CHAR_ACTIONS,
                        "createParam.action < CHAR_ACTIONS");
            entry = new CharActionEntry{hdr->frameId, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(entry);
            const char16_t* text =
                TextEncodeFormat(CHAR_ACTION_TEXT[create->action], {TextStr(7, create->name)});
            const FrameId label = FrameCreate(hdr->frameId, CA_TEXT_STYLES, 0, CtlTextProc,
                                              reinterpret_cast<uintptr_t>(text), nullptr);
            CtlTextSetLayoutFlags(label, CA_TEXT_LAYOUT);
            CtlTextSetColor(label, CHAR_ACTION_COLOR);
            FrameSetMouseFlags(label, 0, ~0u);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete entry;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (entry && (draw->invalidLayers & CA_HIGHLIGHT_LAYER_BIT))
                UiArtDrawHighlight(hdr->frameId, draw->frame, CA_HIGHLIGHT_LAYER, false,
                                   entry->flags & 1, nullptr);
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {1, 0, 1, 2};
            return 0;
        // Hover has two sources that share one handler: the pointer itself and, during a drag, the
        // button's own hit test.
        case FRAME_MSG_MOUSE_FOCUS:
        case CHAR_ACTION_ENTRY_MSG_HOVER:
            if (entry)
                CaEntrySetHovered(*entry, p1 != 0);
            return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // A press that began on the entry but is released outside it chooses nothing.
            if (mouse->button == CA_FIRST_BUTTON && mouse->inside)
                FrameNotifyParent(hdr->frameId, CHAR_ACTION_ENTRY_NOTIFY_CLICK, 0, 0);
            return 0;
        }
        // An entry is as large as its label, its only child.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(FrameGetChild(hdr->frameId, 0), available, calc->outSize);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCharActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* button = reinterpret_cast<CharActionButton*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->styles |= CA_BUTTON_STYLES | (create->createParam ? 0 : FRAME_STYLE_DISABLED);
            return 0;
        }
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!button, "!*hdr.param");
            button = new CharActionButton;
            button->frameId = hdr->frameId;
            if (const auto* create = reinterpret_cast<const GmCharActionCreate*>(
                    *reinterpret_cast<const uintptr_t*>(p1))) {
                button->mask = create->mask;
                if (create->name) {
                    const size_t length = std::min<size_t>(
                        std::char_traits<char16_t>::length(create->name), CHAR_ACTION_NAME_CHARS);
                    std::memcpy(button->name, create->name, length * sizeof(char16_t));
                }
            }
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            // The record goes and the param is cleared before the base class tears down, so a
            // message sent here during teardown finds no record and gets base handling alone.
            delete button;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // The base handling may end with this frame gone, and its record with it, so the frame is
    // checked before the record is used. The base's result is what the caller receives.
    const uint32_t result = FrameDefProc(hdr, p1, p2);
    if (button && FrameIsValid(hdr->frameId))
        CaOnMessage(*button, hdr, p1);
    return result;
}
