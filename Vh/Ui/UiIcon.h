// The pictures of items, PvP equipment, unlockable equipment and skills that
// many windows show, kept in four caches of textures with least-recently-used
// eviction (so that scrolling through an inventory does not reload them),
// and skill icons composed with their overlays (frame, elite marker, greyed
// state) in frame image lists.
//
// Caches: items (89, by item id, the composite's item picture), PvP items
// (89, by pvpIndex x UI_ICON_PVP_EXTRAS + extra, the PvP row's picture dyed
// by extra), unlocks (89, by unlock index, the unlock row's picture) and
// skills (64, by skill id, the skill's picture file). Indices from servers
// reach the constant tables' checked accessors, which give placeholder rows.
//
// Invariants:
// - A Get answers a new handle (the caller closes it); the cache keeps its
//   own until the entry is evicted or dropped.
// - Item, PvP and unlock index 0 are the callers' fault (asserted).
// - UiIconInitialize and UiIconShutdown pair (a second initialise asserts).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t UI_MSG_ITEM_ICON_CHANGED = FRAME_MSG_GAME + 0x177;  // p1 item id
constexpr uint32_t UI_ICON_PVP_EXTRAS = 343;
constexpr uint32_t UI_ICON_CACHE_CAPACITY = 89;
constexpr uint32_t UI_ICON_SKILL_CACHE_CAPACITY = 64;
constexpr uint32_t UI_ICON_ART_SKILL_OVERLAYS = 104946;
constexpr uint32_t UI_ICON_ART_EMPTY_SKILL = 122685;
constexpr uint32_t UI_ICON_SIZE = 56;

HGrTexture UiIconGetItem(uint32_t itemId);
HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t extra);
HGrTexture UiIconGetUnlock(uint32_t unlockIndex);
// Drops the item's picture and tells the windows (UI_MSG_ITEM_ICON_CHANGED).
void UiIconItemChanged(uint32_t itemId);
// Drops the item's picture quietly.
void UiIconRelease(uint32_t itemId);

void UiIconInitialize();
void UiIconShutdown();
// Frees the pictures the four caches hold (the game view's tear-down and
// creation); the caches fill again as windows ask.
void UiIconDestroyLists();

// Image list flags and skill image flags.
constexpr uint32_t UI_ICON_LIST_OPAQUE = 0x1;
constexpr uint32_t UI_ICON_SKILL_GREYED = 0x1;
constexpr uint32_t UI_ICON_SKILL_EMPTY = 0x4;
constexpr uint32_t UI_ICON_SKILL_MARK_3 = 0x8;
constexpr uint32_t UI_ICON_SKILL_MARK_4 = 0x10;
HFrameImageList UiIconImageListCreate(uint32_t imageCount, uint32_t flags);
void UiIconSetSkillImage(HFrameImageList imageList, uint32_t index, uint32_t skill, uint32_t flags);
void UiIconSetFileImage(HFrameImageList imageList, uint32_t index, const char16_t* fileName);

// The entries a cache holds (0 items, 1 PvP items, 2 unlocks, 3 skills; tests).
uint32_t UiIconCachedCount(uint32_t cache);
