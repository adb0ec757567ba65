// The match team introduction: when a match between teams begins on a game
// map, one card per team (its emblem on the doll, its name, territory and
// standing) appears on a ring around the centre of the screen. The cards
// fade in one after another, stay ten seconds and fade out; the display
// removes itself with its last card.
//
// GmMatchCreate makes the display (child 0 of the game view, once per map
// the game view enters) from the mission client's team table; teams are
// ordered by rating, those without a rating last.
//
// Invariants:
// - Team tokens and party ids come from the server: a team whose party is
//   unknown gets no card (logged), and a match left with fewer than two
//   teams with cards shows nothing.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

void GmMatchCreate(FrameId parent);

// The display; create parameter a const GmMatchTeams* with at least one
// team, read during creation.
uint32_t GmMatchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A card, child code its team token; create parameter a const float* start
// delay in seconds.
uint32_t GmMatchTeamProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

struct GmMatchTeams {
    const uint32_t* tokens;
    uint32_t count;
};

constexpr uint32_t GM_MATCH_DISPLAY_STYLES = 0xA0;
constexpr uint32_t GM_MATCH_CHILD_NAME = 0;
constexpr uint32_t GM_MATCH_CHILD_TERRITORY = 1;
constexpr uint32_t GM_MATCH_CHILD_STANDING = 2;
constexpr uint32_t GM_MATCH_CHILD_EMBLEM = 3;
constexpr float GM_MATCH_FIRST_DELAY = 2.0f;
constexpr float GM_MATCH_NEXT_DELAY = 0.2f;  // from three teams
constexpr float GM_MATCH_FADE_IN = 1.0f;
constexpr float GM_MATCH_HOLD = 10.0f;
constexpr float GM_MATCH_FADE_OUT = 0.5f;
constexpr float GM_MATCH_CARD_WIDTH = 300;
constexpr float GM_MATCH_CARD_HEIGHT = 96;
constexpr float GM_MATCH_EMBLEM_SIZE = 96;
constexpr uint32_t GM_MATCH_TEXT_STANDING = 531;
constexpr uint32_t GM_MATCH_TEXT_STANDING_TYPE_16 = 61746;
constexpr uint32_t GM_MATCH_TEXT_RATING = 4;
constexpr uint32_t GM_MATCH_TEXT_NO_RATING = 537;
constexpr uint32_t GM_MATCH_RANK_NONE = 1000;  // shown for a team without a rank

// The ring's radius for a number of teams.
float GmMatchRingRadius(uint32_t teamCount);
