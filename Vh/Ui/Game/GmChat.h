// The chat window's shared helpers: the colours of a chat channel's text
// and of the links in it, and the space above each chat line.
//
// Channels are the chat module's COMM_TYPES (0..14); any other number gets
// the neutral grey of both columns.
#pragma once

#include <cstdint>

// ARGB.
uint32_t GmChatGetChannelTextColor(uint32_t channel);
uint32_t GmChatGetChannelLinkColor(uint32_t channel);
// The top margin of a chat line: 6 for the text languages 1, 6, 7 and 8
// (their scripts reach higher), 2 for the others.
float GmChatGetLineSpacing(uint32_t language);
