// The screen flash: a full-screen frame of one colour that the game view lays
// over the world for a moment (the agent view asks for a reddish one when the
// player's character is hit) and fades away with GM_OVERLAY_FADE_SECONDS.
//
// Invariants:
// - The frame holds one material of its colour from creation to destruction,
//   in its user data word; nothing else is allocated.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The request the game view passes as the create parameter (UI message
// 0x1000001F): the colour and a word the agent view sets to 1.
struct GmOverlayRequest {
    uint32_t argb;
    uint32_t reserved;
};

constexpr float GM_OVERLAY_START_OPACITY = 0.5f;
constexpr float GM_OVERLAY_FADE_SECONDS = 0.25f;
constexpr uint32_t GM_OVERLAY_LAYER = 8;

uint32_t GmOverlayProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
