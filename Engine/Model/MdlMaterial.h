// The rules of model material sets that stand on their own: the material
// flags a set is built with, the sort order of a layered material, the
// lighting-mode copy of texture flags taken by every layered material, a
// model's sorted list of effect ids, and the submodel colour of the flat
// view.
//
// Invariants:
// - An effect-id list holds at most four ids, largest first, 0 marking the
//   free places at its end; read as one little-endian word (the effect key)
//   the largest id is its lowest byte.
// - The lighting mode and the texture-wait counter are process-wide; tests
//   that change them put them back.
#pragma once

#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

constexpr uint32_t MDLTEX_MAX_LAYERS = 16;
constexpr uint32_t MDLTEX_EFFECT_IDS = 4;
constexpr uint32_t MDLTEX_NO_EFFECT_SORT_ORDER = 11;
constexpr uint32_t MDLTEX_KEY1_SORT_ORDER = 15;  // translucent variants drawn last

// Model state bits read when a set is built.
constexpr uint32_t MDL_STATE_NO_TEXTURE_WAIT = 0x20;
constexpr uint32_t MDL_STATE_CREATE_40 = 0x40;
constexpr uint32_t MDL_STATE_CREATE_80 = 0x80;
constexpr uint32_t MDL_STATE_CREATE_100 = 0x100;

// Material flags of a set for the model's state flags: 2 (wait for
// textures) unless the state says never to wait or waiting is disabled,
// with 0x1000, 0x100 and 0x800 for the creation flags 0x40, 0x80 and 0x100.
uint32_t MdlTexMaterialFlags(uint32_t stateFlags);

// 15 for a material that takes no effects or whose first texture
// operation blends (1, 2, 7, 8); 11 otherwise.
uint32_t MdlTexSortOrder(uint32_t sortOrder, uint32_t firstTexOp);

// In lighting mode 1 every texture-flag word with both bits 0x22 is
// written as (word & ~2) | 4 into out; true when any word changed. In mode
// 0 out is a plain copy and the answer false. count <= MDLTEX_MAX_LAYERS.
bool MdlTexLightingTexFlags(uint32_t count, const uint32_t* texFlags, uint32_t* out);

// GrMaterialCreate through the copy above (flags gain 0x2000 when a word
// changed); texFlags may be null.
HGrMaterial MdlTexMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* texOp,
                                 const uint32_t* texFlags, const int32_t* texArray,
                                 const uint32_t* texTransform, uint32_t flags, uint32_t sortOrder);

// Adds an id (1..255) to a list: the ids not greater than it move one
// place toward the end, the smallest of a full list falling out. False,
// the list unchanged, when the id is present or smaller than all four.
bool MdlTexAddEffectId(uint8_t ids[MDLTEX_EFFECT_IDS], uint8_t id);
// Removes an id: the later ones move forward. False when it is absent.
bool MdlTexRemoveEffectId(uint8_t ids[MDLTEX_EFFECT_IDS], uint8_t id);
uint32_t MdlTexEffectKey(const uint8_t ids[MDLTEX_EFFECT_IDS]);

// The flat view's ARGB colour for a geometry of n submodels (n capped at
// 15): white to green, green to yellow, yellow to red.
uint32_t MdlTexFlatViewColor(uint32_t submodelCount);

uint32_t ModelGetLightingMode();
// 0 or 1; a change purges the unused material sets.
void ModelSetLightingMode(uint32_t mode);
// +1 for true, -1 for false; materials wait for their textures only while
// the counter is 0.
void ModelDisableTextureWait(bool disable);
int32_t ModelTextureWaitCounter();
