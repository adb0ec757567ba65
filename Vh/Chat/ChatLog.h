// The chat log: the last 512 chat lines (coded text, channel, time), chat
// dumps to numbered files in the user-data folder, and the whisper and
// chat-service notices of the network client. Everything runs on the game
// thread.
#pragma once

#include <cstdint>

// Chat channels (comm types) 0..COMM_TYPES-1; COMM_TYPES is "none".
constexpr uint32_t COMM_TYPES = 15;

void ChatInitialize();
void ChatShutdown();

void ChatLogAdd(const char16_t* text, uint32_t commType);
// From the oldest line: the next stored line at or after *position (which is
// moved past it), with its channel and time; null, COMM_TYPES and 0 at the
// end.
const char16_t* ChatLogEnum(uint32_t* position, uint32_t* commType, uint64_t* time);
bool ChatLogIsChannelHidden(uint32_t commType);
uint32_t ChatLogGetChannelPref(uint32_t commType);
void ChatLogDump();
void ChatLogSetReady();
void ChatLogHold();
