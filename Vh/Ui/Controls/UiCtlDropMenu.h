// The drop menu: a button (child 0, filling the menu) that opens a popup
// list of entries (child 1, UI_CTL_DROP_MENU_CHILD_LIST) hanging from the
// menu's top edge. The parent fills the list every time it opens: it hears
// UI_CTL_DROP_MENU_NOTIFY_FILL and adds entries, disabled entries and
// separators with the messages below, and it hears
// UI_CTL_DROP_MENU_NOTIFY_CHOSEN with the entry id when the player picks
// one (the list closes first). The list is an engine frame list dressed as
// the game's tooltip frame; it is ephemeral, so a press anywhere else closes
// it without a choice.
//
// The button is normally the game's toggle button (UiCtlToggleBtnProc): a
// click that checks it opens the list, one that unchecks it closes the
// list, and the menu unchecks it silently whenever the list goes away.
//
// Invariants:
// - The list exists only between an opening and the next closing; entries
//   are added only while it exists (adding to a closed menu is our
//   caller's fault, asserted "listFrame").
// - The re-open guard (the button's user word) is 1 from the moment the
//   list is destroyed until the next frame message (FRAME_MSG_FRAME), for
//   which the menu is registered exactly while the guard is 1: the press
//   that closed the list by leaving it does not open it again.
// - A disabled menu has no list and a disabled button.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t UI_CTL_DROP_MENU_CHILD_BUTTON = 0;
constexpr uint32_t UI_CTL_DROP_MENU_CHILD_LIST = 1;
// The list's item codes.
constexpr uint32_t UI_CTL_DROP_MENU_ITEM_ENTRY = 0;
constexpr uint32_t UI_CTL_DROP_MENU_ITEM_SEPARATOR = 1;
constexpr uint32_t UI_CTL_DROP_MENU_LIST_STYLES = 0x4028;  // widest item, popup, ephemeral

// The menu's create parameter (required).
struct UiCtlDropMenuCreate {
    FrameProcFn buttonProc;
    uintptr_t buttonParam;
};

// What an entry frame is created with (a pointer to it, valid during the
// creation only).
struct UiCtlDropMenuEntryCreate {
    FrameProcFn entryProc;  // null: UiCtlDropMenuEntryProc
    FrameProcFn iconProc;   // null: no icon
    uintptr_t iconParam;
    const char16_t* text;  // coded; null: no text
};
// An entry as the parent adds it.
struct UiCtlDropMenuEntry {
    uint32_t id;  // kept as the entry frame's user word
    UiCtlDropMenuEntryCreate create;
};

enum UiCtlDropMenuMsg : uint32_t {
    UI_CTL_DROP_MENU_MSG_ADD_ENTRY = FRAME_MSG_EX,  // p1 const UiCtlDropMenuEntry*
    UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY,        // p1 const UiCtlDropMenuEntry*
    UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR,             // p2 FrameProcFn or 0 (the divider)
    UI_CTL_DROP_MENU_MSG_GET_BUTTON,                // p2 FrameId*
    UI_CTL_DROP_MENU_MSG_REFILL,                    // empties an open list and asks again
    UI_CTL_DROP_MENU_MSG_SET_BUTTON_FACE,           // p1 the toggle button's face parameter
};
constexpr uint32_t UI_CTL_DROP_MENU_NOTIFY_FILL = 7;
constexpr uint32_t UI_CTL_DROP_MENU_NOTIFY_CHOSEN = 8;  // p1 entry id

uint32_t UiCtlDropMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The entry: an optional icon (child 0) and a text line (child 1) in the
// normal, hover or disabled colour, over the standard highlight while the
// pointer is on it; a left release inside notifies the list
// UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK. The icon hears
// UI_CTL_DROP_MENU_ENTRY_ICON_MSG_LIT (p1 1 while the entry is enabled and
// hovered, else 0). An entry without icon and text is an empty row that
// still highlights.
uint32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_CHILD_ICON = 0;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT = 1;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK = 7;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_ICON_MSG_LIT = FRAME_MSG_EX;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_COLOR = 0xFFF0F0F0;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_COLOR_HOVER = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_DROP_MENU_ENTRY_COLOR_DISABLED = 0xFFA0A0A0;
