// Test helper of the recorded client run: the quest log opened by its key
// command, a quest the scripted game server gave the character selected in
// it, and the HUD task tracker following that quest.
//
// - MainRunQuestBindKey: the account's key bindings with U bound to the
//   quest log's command (the default bindings leave U unbound); it keeps
//   every other binding as the preferences hold it.
// - MainRunQuestStrings: the quest's name, group, description and
//   objectives ("{s}" open steps, "{sc}" a completed one), added to the
//   run's string files.
// - MainRunQuestScript: the game server's part after the chat's hold: the
//   quest (80) and its details (76); it reads on until the client asks to
//   follow the quest (20), answers with the quest active at a marker (83)
//   and holds (the connection stays open).
// - MainRunQuestEntryCentre: the centre of the quest's list entry, in the
//   window's pixels (y down), from the place the quest log logged for it.
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kMainRunQuestCommand = 142;  // the game view's quest log toggle
constexpr uint32_t kMainRunQuestOsKey = 'U';    // unbound by default
constexpr uint32_t kMainRunQuestId = 7;
constexpr uint32_t kMainRunQuestOpenSteps = 2;
constexpr uint32_t kMainRunQuestSetActive = 20;  // the client's request to follow a quest
constexpr uint32_t kMainRunQuestName = 79601;
constexpr uint32_t kMainRunQuestGroup = 79602;
constexpr uint32_t kMainRunQuestDescription = 79603;
constexpr uint32_t kMainRunQuestObjectives = 79604;

// Called while the run's preferences are set up (before their flush).
inline void MainRunQuestBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunQuestOsKey] = kMainRunQuestCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunQuestStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    const std::map<uint32_t, std::u16string> strings = {
        {kMainRunQuestName, u"The Old Well"},
        {kMainRunQuestGroup, u"Ridge Farms"},
        {kMainRunQuestDescription, u"The well of the ridge farms ran dry."},
        {kMainRunQuestObjectives, u"{sc}Meet the farmer{s}Find the well{s}Light the lamp"},
    };
    for (const auto& [id, text] : strings)
        (*files)[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
}

inline void MainRunQuestScript(CNetPeerScript& game) {
    auto coded = [](uint32_t id) { return std::u16string(TextEncodeId(id)); };
    game.Send(80, {kMainRunQuestId, 0u, coded(kMainRunQuestName), coded(kMainRunQuestGroup),
                   std::u16string(), 9u})
        .Send(76,
              {kMainRunQuestId, coded(kMainRunQuestDescription), coded(kMainRunQuestObjectives)})
        .SkipUntil(kMainRunQuestSetActive)
        .Send(83, {kMainRunQuestId, AgentMsgVec(3.0f, 4.0f), 3u, 8u})
        .Hold();
}

// The logged rectangle is in the frames' units with y up, over a root of
// the logged size that fills the window of width x height pixels.
inline bool MainRunQuestEntryCentre(const std::string& log, int width, int height, int* x, int* y) {
    const std::string mark =
        "Quest log: entry of quest " + std::to_string(kMainRunQuestId) + " at ";
    const size_t at = log.rfind(mark);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + mark.size(), "%f,%f-%f,%f of the root (%f x %f)", &x0, &y0,
                    &x1, &y1, &w, &h) != 6 ||
        !(x1 > x0 && y1 > y0 && w > 0 && h > 0))
        return false;
    *x = int((x0 + x1) / 2 * float(width) / w);
    *y = int((h - (y0 + y1) / 2) * float(height) / h);
    return true;
}
