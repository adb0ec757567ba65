// The communication client: chat channels and the texts shown on them. So
// far it shows the game modules' coded texts on a channel: a text is
// checked (TextValidateCoded), its player-id parameters are replaced by the
// players' coded names and the chat window receives it as game UI message
// COMM_UI_CHANNEL_TEXT. It also names the texts of the servers' error
// codes (CommCliGetCodeTextId).
//
// Invariants:
// - Runs on the game thread; a text is read during the call only.
// - A text that is not well formed is logged and not shown.
#pragma once

#include <cstdint>

constexpr uint32_t COMM_UI_CHANNEL_TEXT = 0x7f;  // FRAME_MSG_EX + N: CommUiChannelText

struct CommUiChannelText {
    uint32_t channel;
    const char16_t* text;  // coded
};

// The coded name of a player id (null: unknown), installed by the
// character client; without one the ids stay as they are.
using CommNameProc = const char16_t* (*)(uint32_t playerId);
void CommCliSetNameProc(CommNameProc proc);

void CommCliShowCodedText(uint32_t channel, const char16_t* coded);

// The text id of a server error code (the friend list's and the chat's
// error texts); 1272 for a code without a text of its own.
uint32_t CommCliGetCodeTextId(uint32_t code);
