// The skill monitor: the HUD element (the game view's child 114,
// "SkillMonitor") that shows which skills the selected agent (the manual
// target) uses. Every agent that uses a skill gets a sub-monitor
// (GmSkMonitorAgentProc) at GM_SK_MONITOR_CHILD_FIRST + agent that keeps
// its icons whether it is seen or not, so an agent's recent history is
// there at once when the player selects it; only the selected agent's
// sub-monitor is opaque, and a change of selection fades the old one out
// and the new one in. A sub-monitor lives until its agent's view goes.
//
// A sub-monitor's icons are skill activation controls: an activation gets a
// warm-up icon (codes GM_SK_MONITOR_WARMUP_FIRST.., wrapping) that runs its
// time and is marked completed or stopped; a skill without activation time
// gets a fast icon (codes GM_SK_MONITOR_FAST_FIRST.., wrapping) half a size
// to the right and down. Each icon fades out 5 s after its time ran out;
// the fade ends it. A click on an icon with the party-callout modifier
// held calls the skill out to the party.
//
// Invariants:
// - Agent ids come from the server: an id of 0 or of
//   GM_SK_MONITOR_AGENTS or more is ignored with one Debug line (its child
//   code would leave the sub-monitor range); a selection of such an agent
//   shows no sub-monitor. Skill id 0 and activation times that are not
//   finite and non-negative are ignored the same way.
// - The current warm-up code names the newest activation not yet ended:
//   a completion or stop marks that icon and advances the code; a new
//   activation that finds an icon still there advances it first.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_SK_MONITOR_CHILD_FIRST = 0x1000000;  // + agent id
constexpr uint32_t GM_SK_MONITOR_AGENTS = 0xFFFFFF;        // agent ids below this
constexpr uint32_t GM_SK_MONITOR_FAST_FIRST = 0x1000000;
constexpr uint32_t GM_SK_MONITOR_FAST_LAST = 0x1FFFFFE;
constexpr uint32_t GM_SK_MONITOR_WARMUP_FIRST = 0x2000000;
constexpr uint32_t GM_SK_MONITOR_WARMUP_LAST = 0x2FFFFFE;
constexpr uint32_t GM_SK_MONITOR_ICON_STYLES = 0x100;
constexpr float GM_SK_MONITOR_FADE_SELECT = 0.1f;
constexpr float GM_SK_MONITOR_FADE_IN = 0.1f;
constexpr float GM_SK_MONITOR_FADE_OUT = 1;
constexpr float GM_SK_MONITOR_LINGER = 5;  // after the activation time
// The agent view's game UI messages: an agent's view removed (p1 the
// agent), the selection changed (p1 words, the fifth the manual target),
// an activation completed {agent, skill}, a skill used without activation
// {agent, skill}, an activation stopped early {agent, skill}, an
// activation begun {agent, skill, seconds as a float's bits}.
constexpr uint32_t GM_SK_MONITOR_UI_AGENT_REMOVED = FRAME_MSG_GAME + 0x08;
constexpr uint32_t GM_SK_MONITOR_UI_SELECTION = FRAME_MSG_GAME + 0x20;
constexpr uint32_t GM_SK_MONITOR_UI_COMPLETED = FRAME_MSG_GAME + 0x24;
constexpr uint32_t GM_SK_MONITOR_UI_FAST = FRAME_MSG_GAME + 0x25;
constexpr uint32_t GM_SK_MONITOR_UI_STOPPED = FRAME_MSG_GAME + 0x26;
constexpr uint32_t GM_SK_MONITOR_UI_BEGUN = FRAME_MSG_GAME + 0x27;

uint32_t GmSkMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// p1 at creation: the agent id (not 0, below GM_SK_MONITOR_AGENTS).
uint32_t GmSkMonitorAgentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The selected agent (tests).
uint32_t GmSkMonitorGetSelected(FrameId monitor);
