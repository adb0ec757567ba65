// What every preview of a character outside the game world shares: a
// counted pair of directional lights in a light zone of their own that the
// previews' graphics models are drawn in, the idle stance that suits the
// weapon a character holds, and the rule that puts an equipment item on a
// player composite and restarts that stance when the weapon changes. The
// pre-game screen, the character preview model and the character windows
// call it.
//
// Invariants:
// - The zone and both lights exist exactly while the count is above 0; the
//   last release closes the lights, then the zone. A new first reference
//   builds them at the model layer's lighting mode of that moment (the
//   alternate materials halve both colours).
// - Item ids come from server records: one the item client does not know
//   counts as none, never an assertion.
// - Event thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Composite/Composite.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrLightZone);

constexpr uint32_t CHAR_LIGHTS = 2;
constexpr uint32_t CHAR_STANCE_CHARS = 12;
constexpr uint32_t CHAR_STANCE_ORDERS = 12;
// The stance key of a letter is this base plus its place in the alphabet
// (k counted as j, v as q, z as x); padding has CHAR_STANCE_KEY_NONE.
constexpr uint32_t CHAR_STANCE_KEY_BASE = 0x8985fc25;
constexpr uint32_t CHAR_STANCE_KEY_NONE = 0x33e46f23;
constexpr uint32_t CHAR_STANCE_KEY_UNARMED = 0x8985fc38;  // 'u'
// Play flags of an idle stance (CharModelPlayIdle's flag adds the second).
constexpr uint32_t CHAR_STANCE_PLAY_FLAGS = 16;
constexpr uint32_t CHAR_STANCE_PLAY_FLAGS_QUICK = 18;
// CharModelApplyItem flags.
constexpr uint32_t CHAR_APPLY_HIDE_SLOT_4 = 0x1;
constexpr uint32_t CHAR_APPLY_QUICK_STANCE = 0x2;
constexpr uint32_t CHAR_APPLY_HIDE_SLOT_7 = 0x4;
constexpr uint32_t CHAR_APPLY_HIDE_SLOT_8 = 0x8;

// The stance orders by the held weapon's item type: {types (0-ended), the
// seven letters and padding}; the last entry is every other type's.
struct CharStanceOrder {
    uint8_t types[5];
    char order[CHAR_STANCE_CHARS];
};
extern const CharStanceOrder STANCE_ORDERS[CHAR_STANCE_ORDERS];

void CharLightsAddRef();
void CharLightsRelease();  // asserts a reference
// Puts graphics models into the shared zone; asserts a reference and a
// non-empty array.
void CharLightsApply(uint32_t count, const HGrModel* models);
// Draws graphics models of previews in a viewport frame's 3-D pass, lit by
// the shared pair (a reference is needed), from a camera at eye looking at
// target with the vertical field of view fov (radians); nothing for none.
void CharModelRender(FrameId frame, const Coord3f& eye, const Coord3f& target, float fov,
                     uint32_t count, const HGrModel* models);
// For the tests: the count, the zone and a light (null without them).
uint32_t CharLightsRefCount();
HGrLightZone CharLightsZone();
HGrLight CharLightsLight(uint32_t index);

// The stance key of one character of an order.
uint32_t CharStanceKey(char c);
// The order for a held item (0: none).
const char* CharStanceOrderOf(uint32_t itemId);
// Plays the idle stance for the held item: the first key of its order the
// model has sequences of, else sequence 0 (asserts a model).
void CharModelPlayIdle(HModel model, uint32_t itemId, bool quick);
// Puts items[slot] (with colours[slot], or colour 0 when colours is null)
// into the composite's equip slot; the hands follow the two-handed rule and
// restart the idle stance. items and colours hold ITEM_EQUIP_SLOTS words.
void CharModelApplyItem(HCompositePlayer composite, HModel model, const uint32_t* items,
                        const uint32_t* colours, uint32_t slot, uint32_t flags);
