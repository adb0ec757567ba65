// The performance overlay: a developer readout on the HUD, made only with
// the "perf" switch. One line of numbers refreshed every second (triangles
// of the last frame, the frame rate over the last second and the network
// message rate) and the graphics core's graph "Sounds" with five series of
// the sound system, sampled every frame.
//
// Invariants:
// - The graph and the refresh timer exist exactly while at least one
//   overlay frame exists: the first frame makes them, the last one's
//   destruction removes them.
// - Each frame's record lives in its class data word from create to
//   destroy and sits in the module's list of frames meanwhile.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The line's text: %num1% triangles, %num2% frames, %num3% messages.
constexpr uint32_t GM_PERF_TEXT = 1115;
constexpr float GM_PERF_REFRESH_SECONDS = 1.0f;
constexpr uint32_t GM_PERF_SERIES = 5;

uint32_t GmPerfProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// For tests: whether the graph and the timer exist, and the overlay frames.
bool GmPerfHasGraph();
uint32_t GmPerfFrameCount();
// The last decoded line of an overlay frame (empty before the first refresh).
const char16_t* GmPerfGetText(FrameId frameId);
