// The completion celebration: the window (the game view's child 8, made on
// the first completion notice) that celebrates a completed quest or mission.
// A model chosen by the kind of completion (a medal, a trophy) plays its
// sequence once in the middle of the view under a light of its own, while a
// title and a text listing the rewards fade in at fixed distances from the
// cinematic bars; both texts also go to the chat (channel 10). Each part
// ends on its own timer (the texts after GM_QUEST_COMPLETE_TEXT_LIFE), and
// the window removes itself within GM_QUEST_COMPLETE_CHECK seconds once
// nothing is left. A new notice replaces model, title and rewards at once.
//
// Notices are the character client's records: 0x155, 0x156, 0x158 and
// 0x159 a CharUiNotice (no title; 0x158 with the completion flags held
// before and gained), 0x157 a CharUiReport (title, records, medal).
//
// Invariants:
// - The model and its light exist together, from a notice to the end of the
//   model's sequence; a model file without the sequence shows no model
//   (logged).
// - The rewards text stays within GM_QUEST_COMPLETE_REWARD_WORDS words:
//   records beyond are neither shown nor copied to the chat (logged once).
// - Notices outside what the table provides for (a medal outside 1..3, an
//   unlisted mission kind, a flags notice gaining neither flag, a simple
//   reward among others) take the fallback choices of GmQuestComplete.cpp,
//   each logged once.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmQuestCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_QUEST_COMPLETE_CHILD_TITLE = 0;
constexpr uint32_t GM_QUEST_COMPLETE_CHILD_REWARDS = 1;
constexpr uint32_t GM_QUEST_COMPLETE_TIMER_MODEL = 0;
constexpr uint32_t GM_QUEST_COMPLETE_TIMER_TITLE = 1;
constexpr uint32_t GM_QUEST_COMPLETE_TIMER_REWARDS = 2;
constexpr uint32_t GM_QUEST_COMPLETE_TIMER_CHECK = 3;
constexpr float GM_QUEST_COMPLETE_TEXT_LIFE = 7.0f;
constexpr float GM_QUEST_COMPLETE_TEXT_FADE = 1.0f;
constexpr float GM_QUEST_COMPLETE_CHECK = 1.0f;
constexpr uint32_t GM_QUEST_COMPLETE_REWARD_WORDS = 128;
constexpr uint32_t GM_QUEST_COMPLETE_CHAT_CHANNEL = 10;
constexpr uint32_t GM_QUEST_COMPLETE_MODEL_FLAGS = 18;
constexpr uint32_t GM_QUEST_COMPLETE_SEQUENCE_MODE = 4;
constexpr float GM_QUEST_COMPLETE_FOV = 1.3089970f;  // 75 degrees
constexpr float GM_QUEST_COMPLETE_FAR = 1000;
constexpr float GM_QUEST_COMPLETE_TITLE_GAP = 70;    // below the top bar
constexpr float GM_QUEST_COMPLETE_REWARDS_GAP = 60;  // above the bottom bar

// Texts.
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_PRIMARY = 1235;
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_SECONDARY = 1236;
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_REWARDS = 33631;
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_REWARD_LINE = 33630;
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_REWARD_CHAT = 33632;
constexpr uint32_t GM_QUEST_COMPLETE_TEXT_SEPARATOR = 2;

// What a notice shows: the model file (0: none) and its sequence.
struct GmQuestCompleteChoice {
    uint32_t modelFile;
    uint32_t sequence;
};
// The fallbacks a choice took (bits), each logged once per window.
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_MEDAL = 0x1;      // medal 1's sequence
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_KIND = 0x2;       // model 293044
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_FLAGS = 0x4;      // no model
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_SIMPLE = 0x8;     // medal texts for all
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_REWARDS = 0x10;   // rewards cut at the buffer
constexpr uint32_t GM_QUEST_COMPLETE_FALLBACK_SEQUENCE = 0x20;  // the model lacks it
// The choice for a notice (n = the message id less FRAME_MSG_GAME) with the
// party's flag 4, the mission's kind (word 1 of its row), the medal (0x157)
// and the completion flags held before and gained (0x158); the fallbacks
// taken are or-ed into *fallbacks.
GmQuestCompleteChoice GmQuestCompleteChoose(uint32_t n, bool partyFlag4, uint32_t missionKind,
                                            uint32_t medal, uint32_t flagsBefore,
                                            uint32_t flagsGained, uint32_t* fallbacks);
