// Game UI messages: the broadcast that tells the interface about changes of
// the game state.
//
// A game module announces a change as message FRAME_MSG_EX + N with two
// parameters (the first usually a pointer to a record that is valid only
// during the call, the second usually 0). Until the frame tree exists the
// receivers are plain procedures registered here; the frame tree becomes one
// of them.
//
// Invariants:
// - Everything runs on the game thread; receivers are called in the order
//   they were registered, and may neither register nor unregister during a
//   broadcast.
// - A receiver is registered at most once (same procedure and user).
//
// Game UI messages (FRAME_MSG_EX + N) go out through FrameBroadcastMsg (Engine/Frame/FrameMsg.h) to
// the receivers registered with FrameBroadcastRegister; the frame tree will be one of them. Tests
// record them with CBroadcastRecorder (tests/TestUtil/Frame), which keeps a word copy of each
// payload or, for a message registered with Typed, a deep copy as a typed record.
#pragma once

#include <cstdint>
#include <initializer_list>

constexpr uint32_t FRAME_MSG_EX = 0x10000000;  // first game UI message

using FrameBroadcastProc = void (*)(void* user, uint32_t msgId, uintptr_t p1, uintptr_t p2);

// Delivers a game UI message to every receiver; asserts msgId >= FRAME_MSG_EX.
void FrameBroadcastMsg(uint32_t msgId, uintptr_t p1, uintptr_t p2);
// Broadcasts FRAME_MSG_EX + n with a copy of up to 8 payload words as the
// first parameter (0 when there are none) and 0 as the second.
constexpr unsigned FRAME_MSG_PAYLOAD_WORDS = 8;
void FrameBroadcastWords(uint32_t n, const uint32_t* words, unsigned count);
inline void FrameBroadcastWords(uint32_t n, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(n, words.begin(), unsigned(words.size()));
}
void FrameBroadcastRegister(FrameBroadcastProc proc, void* user);
// Nothing when the receiver is not registered.
void FrameBroadcastUnregister(FrameBroadcastProc proc, void* user);
