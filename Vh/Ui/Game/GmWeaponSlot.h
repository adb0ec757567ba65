// The weapon slots: the weapon sets of the controlled character, a weapon
// and an off-hand item drawn together on one slot face. The weapon slot
// button (GmWeaponSlotProc) is one set on the HUD's weapon bar: it grows
// while its set is active, shows the key bound to the set, takes item drops
// (asking the parent to select an inactive set first) and selects its set
// on a click. The weapon set icon (GmWeaponSetIconProc) always shows the
// active set.
//
// Invariants:
// - The shared slot background is loaded by the first GmWeaponSlotStartup
//   and released by the last GmWeaponSlotShutdown (counted); the HUD holds
//   one reference while it shows slots.
// - A slot's scale lies in [GmWeaponSlotGetInactiveScale(), 1]; its model's
//   alpha is truncate((scale - 0.75) x 4 x 255), so an inactive set is
//   invisible and an active one opaque. The animation runs on FRAME_MSG_TICK
//   only while the scale moves.
// - A set index from a server message outside the player's sets is ignored
//   (never asserted).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t WEAPON_SLOT_CHILD_CODE_FIRST = 0x10000000;
constexpr uint32_t WEAPON_SLOT_NOTIFY_SELECT = 7;  // p1 the weapon set
constexpr float WEAPON_SLOT_FACE = 52;
constexpr float WEAPON_SLOT_INACTIVE_SCALE = 0.75f;
constexpr float WEAPON_SET_ICON_SCALE = 0.9f;
constexpr float WEAPON_SLOT_SCALE_RATE = 2;  // per second
constexpr uint32_t WEAPON_SLOT_CONTENT_LAYER = 4;
constexpr uint32_t WEAPON_SLOT_GLYPH_BLANK = 24;
constexpr uint32_t WEAPON_SLOT_KEY_REMAP_ENTRIES = 117;
constexpr uint32_t WEAPON_SLOT_ACTION_FIRST = 129;  // the key command of set 0
constexpr uint32_t WEAPON_SLOT_DRAG_ITEM = 5;
constexpr uint32_t WEAPON_SLOT_DROP_EQUIP = 6;
constexpr uint32_t WEAPON_SLOT_UI_EQUIP = 0x100001aa;  // {item, agent}: equip it
constexpr uint32_t WEAPON_SLOT_ART_BACKGROUND = 144758;
constexpr uint32_t WEAPON_SLOT_ART_GLYPHS = 143032;

uint32_t GmWeaponSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmWeaponSetIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void GmWeaponSlotStartup();
void GmWeaponSlotShutdown();
// The holders' names for the counted background: a window that shows slots
// takes a reference while it lives.
inline void GmWeaponSlotAddRef() {
    GmWeaponSlotStartup();
}
inline void GmWeaponSlotRelease() {
    GmWeaponSlotShutdown();
}
float GmWeaponSlotGetInactiveScale();
// How far apart neighbouring slots of a bar stand, in slots.
constexpr float WEAPON_SLOT_OVERLAP = 0.75f;
inline float GmWeaponSlotGetOverlap() {
    return WEAPON_SLOT_OVERLAP;
}
uint32_t GmWeaponSlotChildCode(uint32_t weaponSet);

// The glyph cell of a key remap index (the gamepad's 0 gives the blank).
uint32_t GmWeaponSlotGlyphCell(uint32_t keyIndex);

// Inspection (tests).
struct WeaponSlotState {
    uint32_t weaponSet;
    bool active;
    float scale;
    uint32_t items[2];  // weapon, off-hand
    uint32_t keyIndex;
    uint32_t glyphCell;
    HGrModel model;  // no new handle
};
bool GmWeaponSlotGetState(FrameId slot, WeaponSlotState* state);
