// The drop menu: its button, the popup list it fills through its parent,
// and the re-open guard. See UiCtlDropMenu.h.
#include "Vh/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Joins a button to a popup list that exists only while the menu is open. The menu keeps no record
// of its own: whether it is open is told by the list child, and the re-open guard lives in the
// button's user word. A check notice from the button creates the list and asks the parent to fill
// it, which the parent does by sending messages back during that call. A click on an entry
// destroys the list and then reports the entry's id. However the list goes, its destroy notice
// resets the button and sets the guard.
constexpr uint32_t DROP_MENU_BUTTON_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t DROP_MENU_LIST_ANCHOR = FRAME_POS_LEFT | FRAME_POS_TOP;
constexpr uint32_t DROP_MENU_PRESS_GAMEPAD = 0x2;  // the press came from the pad
constexpr uint32_t DROP_MENU_LIST_GAMEPAD_FLAGS = 0x8;

FrameId DropMenuButton(FrameId menu) {
    return FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON);
}

FrameId DropMenuList(FrameId menu) {
    return FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
}

// Unchecks the toggle button without a notification.
void DropMenuUncheck(FrameId menu) {
    if (const FrameId button = DropMenuButton(menu))
        FrameSendMsg(button, UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED, 0, 0);
}

// Creates the list, dresses and anchors it, and only then asks the parent for entries, because the
// add messages look the list up as a child of the menu. The press may be null, and then no gamepad
// focus is requested.
void DropMenuOpen(FrameId menu, const FrameMsgMouse* press) {
    const FrameId button = DropMenuButton(menu);
    if (!button)
        return;
    // For example, a press on the button while the list is open first destroys the list, which
    // sets the guard; the click then checks the button and arrives here, where it is unchecked
    // again instead of opening a new list.
    if (FrameGetUserData(button)) {
        // The press that just closed the list by leaving it.
        DropMenuUncheck(menu);
        return;
    }
    ASSERT_TEXT(!DropMenuList(menu), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    const FrameId list = FrameCreate(menu, UI_CTL_DROP_MENU_LIST_STYLES,
                                     UI_CTL_DROP_MENU_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    if (!list || !FrameIsValid(list))
        return;
    FramePushClass(list, UiCtlTipProc, 0);
    const float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameSetRectAnchored(list, offset, size, DROP_MENU_LIST_ANCHOR);
    FrameNotifyParent(menu, UI_CTL_DROP_MENU_NOTIFY_FILL, 0, 0);
    // The parent's fill handler can close the list, for instance by disabling the menu, so the
    // list is checked again before it takes the focus.
    if (press && (press->flags & DROP_MENU_PRESS_GAMEPAD) && FrameIsValid(list)) {
        FrameSetGamepadFlags(list, DROP_MENU_LIST_GAMEPAD_FLAGS, 0);
        FrameGamepadRequestFocus(list);
    }
}

// Runs on the list's destroy notice, whatever closed it. When the menu itself is being destroyed
// there is nothing left to reset.
void DropMenuListGone(FrameId menu) {
    if (FrameIsDestroying(menu))
        return;
    const FrameId button = DropMenuButton(menu);
    if (!button)
        return;
    // Registering only when the guard goes from 0 to 1 keeps one registration for the single
    // unregister in FRAME_MSG_FRAME.
    if (!FrameGetUserData(button)) {
        FrameSetUserData(button, 1);
        FrameRegisterMsg(menu, FRAME_MSG_FRAME);
    }
    DropMenuUncheck(menu);
}

void DropMenuNotify(FrameId menu, const FrameMsgNotify& notify) {
    if (notify.childCode == UI_CTL_DROP_MENU_CHILD_BUTTON) {
        // From the button, 7 closes the list and 8 opens it. The menu's own notices to its parent
        // use the same numbers, so the child code has to be tested first.
        if (notify.notifyId == 7) {
            if (const FrameId list = DropMenuList(menu))
                FrameDestroy(list);
        } else if (notify.notifyId == 8) {
            DropMenuOpen(menu, reinterpret_cast<const FrameMsgMouse*>(notify.notifyData));
        }
        return;
    }
    if (notify.childCode != UI_CTL_DROP_MENU_CHILD_LIST)
        return;
    if (notify.notifyId == FRAME_NOTIFY_DESTROY) {
        DropMenuListGone(menu);
        return;
    }
    if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !notify.notifyData)
        return;
    // The list wraps the entry's notice inside its own: the outer one names the list frame, the
    // inner one the entry frame.
    const auto& item = *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
    if (item.notifyId != UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK || !FrameIsValid(item.childFrameId))
        return;
    // The id is stored on the entry frame, which goes away with the list, so it must be read
    // before the list is destroyed.
    const uint32_t id = uint32_t(FrameGetUserData(item.childFrameId));
    FrameDestroy(notify.childFrameId);
    // Destroying the list has already run DropMenuListGone, so the parent hears the choice with
    // the button unchecked and the guard set, and may safely be answered by destroying the menu.
    if (FrameIsValid(menu))
        FrameNotifyParent(menu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN, id, 0);
}

void DropMenuAddEntry(FrameId menu, uintptr_t p1, bool disabled) {
    const FrameId list = DropMenuList(menu);
    ASSERT_TEXT(list, "listFrame");
    const auto* entry = reinterpret_cast<const UiCtlDropMenuEntry*>(p1);
    ASSERT_TEXT(entry, "entry");
    if (!list || !entry)
        return;
    const FrameProcFn proc =
        entry->create.entryProc ? entry->create.entryProc : UiCtlDropMenuEntryProc;
    // The entry procedure receives a pointer into the caller's structure, so it must take what it
    // needs while it is being created. The id is attached only afterwards and cannot be read
    // during creation.
    const FrameId item = CtlFrameListAddItem(list, 0, UI_CTL_DROP_MENU_ITEM_ENTRY, proc,
                                             reinterpret_cast<uintptr_t>(&entry->create));
    if (!item || !FrameIsValid(item))
        return;
    FrameSetUserData(item, entry->id);
    if (disabled)
        FrameEnable(item, false);
}

}  // namespace

uint32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId menu = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message parameter points to a word that holds the create pointer, hence the two
            // steps. Without a button procedure no button is made, and the other handlers then
            // skip their button work.
            const auto* create =
                reinterpret_cast<const UiCtlDropMenuCreate*>(*reinterpret_cast<uintptr_t*>(p1));
            ASSERT_TEXT(create && create->buttonProc, "msg.createParam");
            if (create && create->buttonProc)
                FrameCreate(menu, DROP_MENU_BUTTON_STYLES, UI_CTL_DROP_MENU_CHILD_BUTTON,
                            create->buttonProc, create->buttonParam, nullptr);
            return 0;
        }
        case FRAME_MSG_ENABLE:
            // The list goes first, so a disabled menu cannot stay open. Its destruction sends
            // notices, so the menu is checked before the button is touched.
            if (!p1)
                if (const FrameId list = DropMenuList(menu))
                    FrameDestroy(list);
            if (FrameIsValid(menu))
                if (const FrameId button = DropMenuButton(menu))
                    FrameEnable(button, p1 != 0);
            break;
        case FRAME_MSG_NOTIFY:
            // Child notices stop here; the parent learns of them only as the fill and chosen
            // notices.
            DropMenuNotify(menu, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // The menu is as large as its button wants to be; without a button the output size is
            // left untouched.
            if (const FrameId button = DropMenuButton(menu)) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(button, available, calc->outSize);
            }
            return 0;
        case FRAME_MSG_FRAME:
            // Ends the guard on the first frame after the list closed, then unregisters so that
            // the menu is not called every frame.
            if (const FrameId button = DropMenuButton(menu))
                FrameSetUserData(button, 0);
            FrameUnregisterMsg(menu, FRAME_MSG_FRAME);
            return 0;
        case UI_CTL_DROP_MENU_MSG_ADD_ENTRY:
            DropMenuAddEntry(menu, p1, false);
            return 0;
        case UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY:
            DropMenuAddEntry(menu, p1, true);
            return 0;
        case UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR: {
            const FrameId list = DropMenuList(menu);
            ASSERT_TEXT(list, "listFrame");
            if (list)
                CtlFrameListAddItem(list, 0, UI_CTL_DROP_MENU_ITEM_SEPARATOR,
                                    p2 ? reinterpret_cast<FrameProcFn>(p2) : UiCtlDividerProc, 0);
            return 0;
        }
        case UI_CTL_DROP_MENU_MSG_GET_BUTTON:
            ASSERT_TEXT(p2, "buttonFrameId");
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = DropMenuButton(menu);
            return 0;
        case UI_CTL_DROP_MENU_MSG_REFILL:
            if (const FrameId list = DropMenuList(menu)) {
                // The list frame itself stays, so the button remains checked and the guard is not
                // set. On a closed menu the message does nothing.
                CtlFrameListClear(list);
                if (FrameIsValid(menu))
                    FrameNotifyParent(menu, UI_CTL_DROP_MENU_NOTIFY_FILL, 0, 0);
            }
            return 0;
        case UI_CTL_DROP_MENU_MSG_SET_BUTTON_FACE:
            if (const FrameId button = DropMenuButton(menu))
                FrameSendMsg(button, UI_CTL_TOGGLE_BTN_MSG_SET_FACE, p1, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
