// Proximity interactions: the agents close to the player that can be
// talked to, picked up or used, listed on the HUD while a gamepad drives the
// game (or in the touch layout). Two halves:
// - the tracker (one object for the whole run): decides which agents are
//   listed and announces each addition (UI 0x144 {agent, action}) and
//   removal (0x145); the game view ticks it while its list (child 103)
//   exists and empties it when the list goes;
// - the panel (GmProximityPanelProc, the game view's child 103) mirrors the
//   announced entries as rows, keeps one selected (0x146 {agent, action},
//   {0, 0} for none), cycles it (key 312), acts on it (key 311, or a click
//   on a row: notification 7 {agent, action} to the game view).
//
// Invariants:
// - An agent is listed at most once; an entry keeps the action it was added
//   with while it stays listed; entries stay in the order of addition.
// - A new agent is added only within 138 units of the focus (and only at a
//   rescan, every 0.2 s, never while observing); a listed one goes at the
//   first tick that finds it past 156 units or without a view.
// - The tracker is empty at shutdown (GmProximityTrackerDestroy asserts it).
// - A steady tick between rescans allocates nothing.
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_PROXIMITY_UI_ADDED = 0x144;
constexpr uint32_t GM_PROXIMITY_UI_REMOVED = 0x145;
constexpr uint32_t GM_PROXIMITY_UI_SELECTED = 0x146;
constexpr uint32_t GM_PROXIMITY_FILTER = 0x0301FEB1;
constexpr float GM_PROXIMITY_HALF_WIDTH = 156.0f;
constexpr float GM_PROXIMITY_KEEP_SQ = 24336.0f;  // 156 squared
constexpr float GM_PROXIMITY_ADD_SQ = 19044.0f;   // 138 squared
constexpr float GM_PROXIMITY_RESCAN = 0.2f;
constexpr uint32_t GM_PROXIMITY_KEY_ACTIVATE = 311;
constexpr uint32_t GM_PROXIMITY_KEY_CYCLE = 312;
constexpr uint32_t GM_PROXIMITY_NOTIFY_ACTIVATE = 7;

struct GmProximityEntry {
    uint32_t agent;
    uint32_t action;  // world action index (GmCoreAction.h)
    uint32_t mark;
};

// Talk, pick up and interact (world actions 2, 3 and 5).
bool GmProximityIsInteraction(uint32_t action);

void GmProximityTrackerInit();
void GmProximityTrackerDestroy();
// Drops entries gone or out of reach, then rescans when due.
void GmProximityTrackerUpdate(float seconds);
// Removes every entry from the last to the first, each announced.
void GmProximityTrackerClear();
void GmProximityTrackerRemove(unsigned index);
void GmProximityTrackerRescan();
// The agents within reach of the focus agent (in no particular order).
void GmProximityGatherCandidates(TArray<uint32_t>* candidates);
// The game view's calls: its frame tick while the list exists; the list's
// end (the tracker emptied, each entry announced, its rescan clock at 0).
void GmProximityTick(float seconds);
void GmProximityClear();
unsigned GmProximityTrackerCount();
const GmProximityEntry* GmProximityTrackerGet(unsigned index);
// Lists an agent as a rescan would (the game view's tests and the HUD's
// rebuild take records through it); false when it is listed already.
bool GmProximityTrackerAdopt(uint32_t agent, uint32_t action);

// What the tracker reads of the world. Every member is set;
// GmProximitySetHost(nullptr) restores the agent view's.
struct GmProximityHost {
    uint32_t (*focusAgent)();  // 0: none or not valid
    Coord3f (*focusPosition)();
    bool (*present)(uint32_t agent);
    Coord3f (*position)(uint32_t agent);  // the agent is present
    // Appends the agents matching mask in the square x0..x1, y0..y1.
    void (*query)(float x0, float y0, float x1, float y1, uint32_t mask, TArray<uint32_t>* out);
    uint32_t (*primaryAction)(uint32_t agent);
    bool (*observing)();
};
void GmProximitySetHost(const GmProximityHost* host);

uint32_t GmProximityPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmProximityRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
