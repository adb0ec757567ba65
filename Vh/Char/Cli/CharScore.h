// Morale, observer interest and the score chart of the character client.
//
// - Morale: one signed value per agent (receive 156).
// - Observer interest: while the player watches a match (receive 172, 173)
//   the teams are ranked every CHAR_OBSERVER_PERIOD_MS of the server
//   world's clock by how much of their activity lies near the observed
//   agent or map marker; the interface orders its team panels by that
//   ranking (game UI message CHAR_UI_OBSERVER_RANKING).
// - Scores: one series per side of samples of three values per time slice
//   (receive 191 accumulates the values, 193 replaces every series, 194
//   adds one slice).
//
// Invariants:
// - Every series holds at most CHAR_SCORE_SLICE_LIMIT samples and there are
//   at most CHAR_SCORE_SIDES series; the values accumulated for the next
//   score message stay within CHAR_SCORE_ACCUM_LIMIT. A score message whose
//   slice or value count does not match what it says is refused whole.
// - The observer's timer is queued only while a refresh is due.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CHAR_OBSERVER_PERIOD_MS = 5000;
constexpr uint32_t CHAR_SCORE_VALUES = 3;  // values per sample
constexpr uint32_t CHAR_SCORE_SIDES = 32;  // bits of a side mask
constexpr uint32_t CHAR_SCORE_SLICE_LIMIT = 1024;
// Values of one chart at once: four sides of every slice, or more sides of
// fewer slices.
constexpr uint32_t CHAR_SCORE_ACCUM_LIMIT = 16384;

enum ECharScoreUiMsg : uint32_t {
    CHAR_UI_MORALE = 0x47,             // CharUiMorale
    CHAR_UI_OBSERVER_RANKING = 0x10e,  // CharUiObserverRanking
    CHAR_UI_SCORES_SET = 0x15e,        // none
    CHAR_UI_SCORES_SLICE = 0x15f,      // const uint32_t*: the time slice count
};
struct CharUiMorale {
    uint32_t agent;
    int32_t value;
};
struct CharUiObserverRanking {
    uint32_t count;
    const uint32_t* teamTokens;  // highest interest first
};

int32_t CharCliMoraleGet(uint32_t agent);  // 0 when unknown
// Ranks the teams again now (and every period after while there is
// something to observe).
void CharCliObserverRefresh();
// The next side after *cursor whose series has samples (the cursor moves
// past it); 0 when none remains, the cursor then being the series count.
uint32_t CharCliScoreEnum(uint32_t* cursor);
uint32_t CharCliScoreSeriesCount();
uint32_t CharCliScoreSliceCount();
// Appends one value (column 0..2) of every sample of the side's series,
// oldest first; nothing for a side without a series.
void CharCliScoreGetColumn(uint32_t side, uint32_t column, TArray<int32_t>* out);
