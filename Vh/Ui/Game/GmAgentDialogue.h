// Dialogue bubbles: a line a non-player character speaks, shown as an item
// of the game view's frame queues "NpcDialogue1" and "NpcDialogue2" with
// the speaker's portrait (a character doll), name and text. The bubble
// waits hidden until its turn and until its text is laid out (the reading
// time needs the decoded text), fades in, stays for the reading time plus
// a second (4 s at most when another line waits behind it), and fades out;
// its start plays the bubble sound and copies the line into the chat log.
//
// Create parameter: a CharUiAgentSays (its zero word the duration in ms, 0
// to measure the text). Children: 0 the name, 1 the text, 2 the portrait
// (made once the agent's figure is known: a bubble for an agent whose model
// is not loaded yet shows without one and gets it on a later tick).
//
// Invariants:
// - The duration is 0 until known; the bubble starts only with one.
// - A bubble that goes (its timer, a hurry after 4 s, a double click) tells
//   its queue first, so that the next line starts.
// - The record is copied during creation (name and text are kept for the
//   chat log line).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmAgentDialogueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_AGENT_DIALOGUE_CHILD_NAME = 0;
constexpr uint32_t GM_AGENT_DIALOGUE_CHILD_TEXT = 1;
constexpr uint32_t GM_AGENT_DIALOGUE_CHILD_PORTRAIT = 2;
constexpr uint32_t GM_AGENT_DIALOGUE_SOUND = 175322;
constexpr float GM_AGENT_DIALOGUE_HURRY_SECONDS = 4.0f;

// What a bubble holds now, for tests and tools (false when the frame is
// not a bubble).
struct GmAgentDialogueState {
    uint32_t agent;
    uint32_t startMs;
    float duration;  // seconds; 0 while not known
    bool started;
};
bool GmAgentDialogueGetState(FrameId bubble, GmAgentDialogueState* state);
