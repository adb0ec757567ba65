// The bundle indicator of the HUD (game view child 11, "Bundle"): while the
// controlled character carries a bundle (an item held in both hands) a
// button offers to drop it. The button fades in and out rather than
// appearing and vanishing; without a bundle it is disabled and fully
// transparent, so it is neither drawn nor hit.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_BUNDLE_BUTTON = 0;  // child code of the drop button
constexpr float GM_BUNDLE_FADE_SECONDS = 0.15f;

uint32_t GmBundleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
