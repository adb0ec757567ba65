// The mission status panel: the HUD block (item 0 of the game view's
// placement container "MissionStatus", child 91) that shows what the
// mission or the party waits for: the redirect line (the party is moved to
// another map, or follows its leader), the party-wait line and the game
// clock line, each with an optional countdown or mission clock and optional
// buttons; the score box (child 0) while neither notice line is up.
//
// Invariants:
// - Lines are children 1 (redirect), 2 (party wait) and 3 (game clock); a
//   new notice for a line replaces the whole line, so each line receives its
//   content once.
// - A countdown stops at 0 and stays; the clock text is rewritten only when
//   the shown whole second changes, and the line's timer re-arms every
//   0.25 s.
// - All three lines at once are laid out in the order redirect, game clock,
//   party wait (tall: stacked; wide: the third centred below the other two).
// - The tooltip look (line flag MISSION_STATUS_TIP_LOOK) pushes the tooltip
//   class on the line, tinted red with MISSION_STATUS_RED; the plain look
//   only has the margins 7, 9, 7, 9.
// - The panel's size is never below the size asked for; its own timer 0
//   (armed by no one here) fades the score box and the game clock line in.
// - Texts come from the server as coded strings: shown, never parsed.
// - What the panel reads and asks of the party and mission clients goes
//   through one GmMissionStatusHost (a test seam). Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmMissionStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMissionStatusLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Panel children.
constexpr uint32_t MISSION_STATUS_SCORE = 0;
constexpr uint32_t MISSION_STATUS_REDIRECT = 1;
constexpr uint32_t MISSION_STATUS_PARTY_WAIT = 2;
constexpr uint32_t MISSION_STATUS_GAME_CLOCK = 3;
// Line children.
constexpr uint32_t MISSION_STATUS_LINE_CLOCK = 3;
constexpr uint32_t MISSION_STATUS_LINE_TEXT = 4;

// Line flags.
constexpr uint32_t MISSION_STATUS_RED = 0x1;
constexpr uint32_t MISSION_STATUS_BUTTON_0 = 0x2;
constexpr uint32_t MISSION_STATUS_FLASH = 0x4;
constexpr uint32_t MISSION_STATUS_BUTTON_1 = 0x8;
constexpr uint32_t MISSION_STATUS_TIP_LOOK = 0x10;
constexpr uint32_t MISSION_STATUS_LEADER = 0x20;
constexpr uint32_t MISSION_STATUS_BUTTON_2 = 0x40;

constexpr uint32_t MISSION_STATUS_TIMER_NONE = 0;
constexpr uint32_t MISSION_STATUS_TIMER_COUNTDOWN = 1;
constexpr uint32_t MISSION_STATUS_TIMER_MISSION = 3;

// Message 86 to a line: its content.
struct GmMissionStatusContent {
    uint32_t clockSeconds;
    uint32_t zero;
    uint32_t flags;
    const char16_t* text;  // coded; null or empty: no message text
    uint32_t timerType;
    uint32_t extra;
};
constexpr uint32_t MISSION_STATUS_MSG_CONTENT = FRAME_MSG_EX;  // line: p1 content*; panel: p1 value

// The game UI messages the panel answers (FRAME_MSG_GAME + n) and their
// records.
constexpr uint32_t MISSION_STATUS_UI_CLOCK_REMOVED = 0x93;
constexpr uint32_t MISSION_STATUS_UI_CLOCK = 0x94;            // GmMissionStatusClock
constexpr uint32_t MISSION_STATUS_UI_LEADER = 0x118;          // {on}
constexpr uint32_t MISSION_STATUS_UI_REDIRECT = 0x12d;        // GmMissionStatusRedirect
constexpr uint32_t MISSION_STATUS_UI_REDIRECT_PHASE = 0x130;  // {active}
constexpr uint32_t MISSION_STATUS_UI_PARTY_WAIT = 0x13d;      // GmMissionStatusPartyWait
// The auto-tournament window: its open state (query: p2 uint32_t*, and
// broadcast with p1 the state).
constexpr uint32_t MISSION_STATUS_UI_TOURNAMENT_QUERY = 0x190;
constexpr uint32_t MISSION_STATUS_UI_TOURNAMENT_OPEN = 0x192;
// The buttons' broadcasts: {extra}.
constexpr uint32_t MISSION_STATUS_UI_BUTTON_0 = 0x1b2;
constexpr uint32_t MISSION_STATUS_UI_BUTTON_2 = 0x191;

struct GmMissionStatusRedirect {
    const char16_t* text;
    uint32_t button;
    uint32_t seconds;
};
struct GmMissionStatusPartyWait {
    const char16_t* text;
    uint32_t flags;  // bit 1: button 0 in red, bit 2: button 1, bit 4: button 2
    uint32_t extra;
    uint32_t seconds;
};
struct GmMissionStatusClock {
    uint32_t tip;
    uint32_t noClock;
    const char16_t* text;
};

struct GmMissionStatusHost {
    bool (*partyFlag6)();
    bool (*partyFlag7)();
    bool (*partyHasState)();
    void (*partyRequestEnter)();
    // The coded name of the own party's first player; null without one.
    const char16_t* (*leaderName)();
    uint32_t (*missionClockMs)();
    uint32_t (*mapKind)();
    uint32_t (*missionType)();
};
// Null restores the defaults.
void GmMissionStatusSetHost(const GmMissionStatusHost* host);
const GmMissionStatusHost& GmMissionStatusGetDefaultHost();
