// The visibility toggles of the equipment panel: four small drop-down menus
// that choose when the cape, the headgear and the two costume pieces of the
// player's character are shown. Each owns two bits of the character
// client's display flags (INV_VIS_PART_MASK), shows the icon of its current
// mode, offers its part's modes as a menu, asks the server for the chosen
// mode's bits and follows the display-flag changes of its part; its button
// has a tooltip naming the part and the current mode.
//
// Invariants:
// - A toggle sends only its part's two bits, and nothing for the mode that
//   is current already.
// - The kind (create parameter) is below INV_VIS_KINDS: a larger one is our
//   caller's fault (asserted).
// - The element pictures are three image lists shared by every toggle,
//   made once for the element procedure and released at its shutdown.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EInvVisKind : uint32_t {
    INV_VIS_CAPE = 0,
    INV_VIS_HELM = 1,
    INV_VIS_COSTUME1 = 2,
    INV_VIS_COSTUME2 = 3,
    INV_VIS_KINDS = 4,
};
constexpr uint32_t INV_VIS_PART_MASK[INV_VIS_KINDS] = {0x3, 0xc, 0x30, 0xc0};
// The mode of flags that match no entry of the part's table.
constexpr uint32_t INV_VIS_MODE_NONE = 7;
constexpr uint32_t INV_VIS_CHILD_MENU = 0;
constexpr uint32_t INV_VIS_MENU_STYLES = 0x280;
constexpr float INV_VIS_ELEMENT_SIDE = 24;

// Art (archive files): the icons (eight 24 x 24 of a 128 x 64 sheet), the
// two backgrounds (24 x 24 of 64 x 32) and the highlight (32 x 32).
constexpr uint32_t INV_VIS_ART_ICONS = 157730;
constexpr uint32_t INV_VIS_ART_BACKGROUND = 157732;
constexpr uint32_t INV_VIS_ART_HIGHLIGHT = 152636;

// The current mode of a part for the display flags: the first entry of its
// table whose bits equal the flags within the part's mask.
uint32_t InvVisMode(uint32_t kind, uint32_t flags);
// The part's bits of a mode (within its mask); false for a mode the part
// does not offer.
bool InvVisModeBits(uint32_t kind, uint32_t mode, uint32_t* bits);
// Text ids: the name of a mode (100298, no text, for an unknown one) and of
// a part.
uint32_t InvVisModeText(uint32_t mode);
uint32_t InvVisPartText(uint32_t kind);

// The picture an element of the menu's button or entry shows for a mode:
// {list, image}, list 0 backgrounds, 1 icons, 2 highlight; image ~0u for
// nothing.
struct InvVisImage {
    uint32_t list;
    uint32_t image;
};
InvVisImage InvVisElementImage(uint32_t element, uint32_t mode);

// The toggle (create parameter: the kind).
uint32_t InvVisibilityStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The face of the menu's button and entries (over the game's toggle button;
// the face parameter is the mode).
uint32_t InvVisElementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The mode a toggle shows (INV_VIS_MODE_NONE for a frame that is no toggle;
// tests).
uint32_t InvVisibilityStatusGetMode(FrameId toggle);
