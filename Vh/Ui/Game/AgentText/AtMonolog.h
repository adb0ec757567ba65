// The speech bubble's text cleaning (AtMonologProc in AgentText.h): link
// codes and paragraph marks taken out, the chat filter, and the cut of a
// short bubble. Each works in place on a zero-terminated text of the given
// length and returns the new length; a text never grows.
#pragma once

#include <cstdint>

// A short bubble's longest line, and where a longer one is cut ("...").
constexpr uint32_t AT_MONOLOG_SHORT_MAX = 31;
constexpr uint32_t AT_MONOLOG_SHORT_CUT = 28;

// Steps 1 and 2: "[name;code]" shows as "[name]" (the scan ends at the first
// bracket whose semicolon or closing bracket follows directly, or that has
// none), then "<p>" marks are removed (the scan ends at the first '<' not
// starting one).
uint32_t AtMonologStripCodes(char16_t* text, uint32_t length);
// Step 4: with shortBubble, a text longer than 31 characters keeps its
// first 28 followed by "...".
uint32_t AtMonologCut(char16_t* text, uint32_t length, bool shortBubble);
// The whole cleaning: codes, the chat filter at the level, the cut.
uint32_t AtMonologClean(char16_t* text, uint32_t length, uint32_t filterLevel, bool shortBubble);
