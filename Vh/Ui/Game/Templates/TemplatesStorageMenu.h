// The template storage menu: the small drop-down button through which a
// window that shows a build (the deck builder for skills, the equipment
// window for PvP equipment) reaches the template dialogs. Its owner tells
// it the template kind and the agent whose build it shows; the menu offers
// the build's code, loading, saving and managing templates, and a chosen
// entry asks the game view for that dialog (TEMPLATES_UI_OPEN_*). Entries
// of dialogs that are open are disabled.
//
// Child 0 is the drop menu (UiCtlDropMenuProc) whose button and entry icons
// TemplatesStorageMenuButtonProc draws.
//
// Invariants:
// - The entry list is filled afresh every time it opens and whenever a
//   template dialog of the menu's kind (or the manage dialog) is opened or
//   closed; a dialog being opened or closed by that very message counts as
//   open or closed whichever receiver the game view's broadcast reaches
//   first.
// - Load is never offered enabled on a battle map (map type 1).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum ETemplatesStorageMenuMsg : uint32_t {
    TEMPLATES_STORAGE_MENU_MSG_SET_AGENT = FRAME_MSG_EX,  // p1 agent id (0: none)
    TEMPLATES_STORAGE_MENU_MSG_SET_KIND,                  // p1 ACCOUNT_TEMPLATE_TYPE_*, 2: none
};
constexpr uint32_t TEMPLATES_STORAGE_MENU_CHILD_DROP = 0;
constexpr uint32_t TEMPLATES_STORAGE_MENU_KIND_NONE = 2;

// The entries: their values (the drop menu's entry ids), icons and texts.
enum ETemplatesStorageEntry : uint32_t {
    TEMPLATES_STORAGE_ENTRY_CODE = 0,
    TEMPLATES_STORAGE_ENTRY_LOAD = 1,
    TEMPLATES_STORAGE_ENTRY_MANAGE = 2,
    TEMPLATES_STORAGE_ENTRY_SAVE = 3,
    TEMPLATES_STORAGE_ENTRIES = 4,
};
struct TemplatesStorageEntryInfo {
    uint32_t icon;
    uint32_t textId;
    uint32_t dialog[2];  // the game view's template dialog index by kind (skill, equipment)
};
const TemplatesStorageEntryInfo& TemplatesStorageEntry(uint32_t entry);  // below ..._ENTRIES

constexpr uint32_t TEMPLATES_STORAGE_ICONS = 5;  // two images each: normal, pressed
constexpr float TEMPLATES_STORAGE_MENU_SIDE = 23;
constexpr uint32_t TEMPLATES_STORAGE_MENU_DROP_STYLES = 0x280;
// Our own art: a 64 x 32 background of two 24 x 24 images, a 128 x 64 sheet
// of the icons' 24 x 24 images, and a 32 x 32 highlight.
constexpr uint32_t TEMPLATES_STORAGE_ART_BACKGROUND = 391407;
constexpr uint32_t TEMPLATES_STORAGE_ART_ICONS = 391408;
constexpr uint32_t TEMPLATES_STORAGE_ART_HIGHLIGHT = 391409;

// The image a drawn element shows: {list, image}; list 0 background, 1
// icons, 2 highlight; ~0u as the image for an element it does not draw.
struct TemplatesStorageImage {
    uint32_t list;
    uint32_t image;
};
TemplatesStorageImage TemplatesStorageMenuImage(uint32_t element, uint32_t icon);

uint32_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Over the game's toggle button: the menu's button and its entries' icons
// (the face parameter, or the create parameter's first word, is the icon).
uint32_t TemplatesStorageMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
