// Guild tabard pictures: a guild's cape with its emblem in the interface.
// Pictures are shared: a registry keeps one entry per distinct description,
// counted by the frames that show it, with its material made once on first
// use. UiTabardProc shows a tabard handed to it (UI_TABARD_MSG_SHOW) or,
// with UI_TABARD_STYLE_OWN_GUILD, follows the player's own guild.
//
// Emblems come from servers: their parts reach the constant tables'
// checked accessors (entry 0 for a part out of range) when the picture is
// painted.
//
// Invariants:
// - Tabard ids start at 1; freed ids are reused last freed first.
// - An entry lives while references are counted on it; a reference is
//   released once (the callers' contract, asserted).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

constexpr uint32_t TABARD_FLAG_NO_EMBLEM = 0x1;
constexpr uint32_t TABARD_FLAG_FULL_RESOLUTION = 0x2;
constexpr uint32_t TABARD_FLAG_OVERLAY = 0x4;
constexpr uint32_t TABARD_ART_OVERLAY = 107270;

struct TabardDesc {
    uint32_t teamColorId;
    uint32_t flags;  // TABARD_FLAG_*
    uint32_t emblem[7];
};
static_assert(sizeof(TabardDesc) == 36);

uint32_t TabardAcquire(const TabardDesc& desc);
const TabardDesc* TabardGet(uint32_t tabardId);
void TabardRelease(uint32_t tabardId);
// A new reference to the tabard's material (made on first use).
HGrMaterial TabardGetMaterial(uint32_t tabardId);
// Entries alive (tests).
uint32_t TabardCount();

// The frame: styles and its message.
constexpr uint32_t UI_TABARD_STYLE_OWN_GUILD = 0x1000;
constexpr uint32_t UI_TABARD_STYLE_FULL_RESOLUTION = 0x2000;
constexpr uint32_t UI_TABARD_STYLE_OVERLAY = 0x4000;
struct UiTabardSource {
    uint32_t teamColorId;
    const uint32_t* emblem;  // seven words, or null: no emblem
};
constexpr uint32_t UI_TABARD_MSG_SHOW = FRAME_MSG_EX;  // p1 const UiTabardSource*
constexpr uint32_t UI_MSG_GUILD_CHANGED = FRAME_MSG_GAME + 0xe0;
// Create parameter: a pointer to a UiTabardSource, or null.
uint32_t UiTabardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The tabard a frame shows (0: none).
uint32_t UiTabardGetId(FrameId frameId);
