// The mission progress block: the HUD element (the game view's child 90,
// "MissionProgress") that shows the mission's progress bars. Each bar the
// mission client keeps (MissionCliProgressGet) is an entry of the block:
// a labelled meter with the bar's fraction, counting rate, colours, rate
// arrows, label and tooltip. Bars come and go with the mission client's
// broadcasts: an added bar fades in, a removed one fades out and is
// destroyed; adding a bar whose entry is still fading out only fades it in
// again.
//
// The block stacks its entries in a column when it is wider than tall
// (horizontal meters with their labels) and in a row otherwise (bare
// vertical meters), starting from the edge nearest the screen's edge it
// sits by (the quarter its centre lies in).
//
// One mission (GM_MISSION_PROGRESS_SMOOTH_MISSION) eases its meters towards
// each new fraction on a critically damped spring instead of jumping.
//
// Invariants:
// - Entries and meters read the bar again on every refresh; a bar the
//   server removed between the broadcast and the read leaves the entry as it
//   was (logged once per entry or meter), and a fraction or rate that is not
//   a number counts as 0.
// - The block's child codes are bar ids; entries hold a child 0 (meter) and
//   1 (label), the meter a child 0 (the marker bar control).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmMissionProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// An entry: create parameter a pointer to {u32 bar id}, read during creation.
uint32_t GmMissionProgressItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// An entry's meter: create parameter as the entry's.
uint32_t GmMissionProgressMeterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// An entry's label: a single-line text control with small margins.
uint32_t GmMissionProgressLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Control message of entries and meters: p1 the orientation.
constexpr uint32_t GM_MISSION_PROGRESS_MSG_ORIENTATION = 86;
constexpr uint32_t GM_MISSION_PROGRESS_HORIZONTAL = 0;  // meter with its label
constexpr uint32_t GM_MISSION_PROGRESS_VERTICAL = 1;    // bare meter
constexpr uint32_t MISSION_PROGRESS_ORIENTATIONS = 2;

constexpr uint32_t GM_MISSION_PROGRESS_CHILD_METER = 0;
constexpr uint32_t GM_MISSION_PROGRESS_CHILD_LABEL = 1;
constexpr uint32_t GM_MISSION_PROGRESS_CHILD_CONTROL = 0;  // of the meter

constexpr uint32_t GM_MISSION_PROGRESS_MAX = 2048;  // the meter control's maximum
constexpr uint32_t GM_MISSION_PROGRESS_SMOOTH_MISSION = 467;
constexpr float GM_MISSION_PROGRESS_SMOOTH_SECONDS = 0.5f;
constexpr float GM_MISSION_PROGRESS_FADE_IN = 0.2f;
constexpr float GM_MISSION_PROGRESS_FADE_OUT = 0.3f;
constexpr float GM_MISSION_PROGRESS_METER_LENGTH = 150;  // at least, along the meter
constexpr float GM_MISSION_PROGRESS_METER_THICKNESS = 16;
constexpr float GM_MISSION_PROGRESS_ROW_GAP = 3;     // between stacked horizontal entries
constexpr float GM_MISSION_PROGRESS_COLUMN_GAP = 2;  // between vertical entries
constexpr uint32_t GM_MISSION_PROGRESS_ART_BACKGROUND = 143005;  // 32 x 32

// The spring one tick moves the shown value by (smoothing time T): returns
// the new shown value and updates the velocity.
float GmMissionProgressSpring(float shown, float target, float* velocity, float dt,
                              float smoothingSeconds);
