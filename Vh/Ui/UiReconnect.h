// The reconnect dialog "DlgReconnect": the state machine shows it as its
// child 9 or 10 (style 0x20) when the connection to the game was lost and
// the player may reconnect. An icon, the coded message, Yes and No, and
// optionally a countdown during which Yes stays disabled (three seconds,
// shown as 00:03, 00:02, 00:01). The dialog only reports the answer: Yes
// notifies the parent 7, No 8 (p1 0); the state machine acts on it.
//
// Invariants:
// - The create parameter is required (asserted): a UiReconnectParams.
// - With a countdown, the timer text exists and Yes is disabled exactly
//   while the countdown's whole seconds are below 0; the dialog listens to
//   the tick only during that time.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct UiReconnectParams {
    int32_t withCountdown;
    const char16_t* codedText;
};

constexpr uint32_t UI_RECONNECT_CHILD_ICON = 0;
constexpr uint32_t UI_RECONNECT_CHILD_MESSAGE = 1;
constexpr uint32_t UI_RECONNECT_CHILD_TIMER = 2;
constexpr uint32_t UI_RECONNECT_CHILD_YES = 3;
constexpr uint32_t UI_RECONNECT_CHILD_NO = 4;

constexpr uint32_t UI_RECONNECT_NOTIFY_YES = 7;
constexpr uint32_t UI_RECONNECT_NOTIFY_NO = 8;

constexpr int32_t UI_RECONNECT_COUNTDOWN_SECONDS = 3;
constexpr uint32_t UI_RECONNECT_ART = 144535;

uint32_t UiReconnectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
