// The party mission panel (the game view's child 100, "PartyMission") and
// the redirect panel (child 101, "DlgRedirect").
//
// The mission panel holds the mission start panel while the player leads
// an outpost party that may start, and in the HUD layout the mode toggle.
// A tournament key from the mission status (PT_UI_TOURNAMENT_ENTER) is
// sent at once when the party has started, else kept pending while the
// start request runs: the party's start answer sends it, a refused start
// drops it. Refused party requests are shown as a message.
//
// The redirect panel offers the leader the move to the district the server
// names; others only read that the leader decides.
//
// Invariants: at most one pending tournament key, cleared by the start's
// answer or result; game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtMissionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtRedirectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum PtMissionChild : uint32_t {
    PT_MISSION_CHILD_START = 0,
    PT_MISSION_CHILD_MODE = 1,
    PT_MISSION_CHILD_MESSAGE = 2,
};
constexpr uint32_t PT_MISSION_START_STYLES = 0x300;
constexpr uint32_t PT_MISSION_MODE_STYLES = 0x2300;
constexpr float PT_MISSION_GAP = 4;
// The message child's confirm button.
constexpr uint32_t PT_MISSION_NOTIFY_MESSAGE_CONFIRM = 12;
// A refused request of this kind is not shown.
constexpr uint32_t PT_MISSION_NOTICE_KIND_QUIET = 8;

// Game UI messages (N) the panel takes or sends beside the party client's.
constexpr uint32_t PT_UI_TOURNAMENT_ENTER = 0x1b2;   // p1 const uint32_t* {key}
constexpr uint32_t PT_UI_PARTY_BATTLE_SHOW = 0x1b3;  // {show}
constexpr uint32_t PT_UI_MISSION_OFFER = 0x17b;      // p1 as PARTY_UI_TABLES

enum PtRedirectChild : uint32_t {
    PT_REDIRECT_CHILD_BUTTON = 0,
    PT_REDIRECT_CHILD_TEXT = 1,
};
constexpr uint32_t PT_REDIRECT_BUTTON_STYLES = 0x440000;
constexpr uint32_t PT_REDIRECT_TEXT_STYLES = 0x24000;
constexpr uint32_t PT_TEXT_REDIRECT_LEADER = 1224;
constexpr uint32_t PT_TEXT_REDIRECT_MEMBER = 1225;
constexpr uint32_t PT_TEXT_REDIRECT_BUTTON = 1226;
