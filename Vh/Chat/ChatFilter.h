// The chat filter: censors or suppresses words in chat texts before they are
// shown, with the built-in word tables, then the player's own list
// ("ChatFilter.ini" in the user-data folder), then the data archive's list.
#pragma once

#include <cstdint>

// Filters the text in place at a chat filter level 0..3 (the preference's):
// a censored word becomes dashes, a suppressed one empties the text.
void ChatFilterText(char16_t* text, uint32_t level);
