// Test helper of the recorded client run: the HUD's mission progress bar,
// the experience bar with its level button, and the completion celebration
// with its reward written to the chat, all from the scripted game server's
// messages.
//
// - MainRunHudStrings: the bar's label, the experience bar's level text and
//   button, and the reward's text, added to the run's string files.
// - MainRunHudScript: the game server's part after its held step: a
//   progress bar (416), experience and a level gained (238), a completed
//   quest with its reward (108); then held again (the connection stays
//   open).
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/GmLevelProgress.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <cstdint>
#include <map>
#include <string>

constexpr uint32_t kMainRunHudBar = 3;
constexpr uint32_t kMainRunHudBarLabel = 79631;
constexpr uint32_t kMainRunHudRewardText = 1237;  // the simple reward of one value

inline void MainRunHudStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    const std::map<uint32_t, std::u16string> strings = {
        {kMainRunHudBarLabel, u"Beacons lit"},
        {GM_LEVEL_PROGRESS_TEXT_LEVEL, u"Level %num1%"},
        {GM_LEVEL_PROGRESS_TEXT_BUTTON, u"Spend your points"},
        {kMainRunHudRewardText, u"You gain %num1% experience"},
    };
    for (const auto& [id, text] : strings)
        (*files)[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
}

inline void MainRunHudScript(CNetPeerScript& game) {
    game.Hold()
        .Send(416,
              {kMainRunHudBar, std::u16string(TextEncodeId(kMainRunHudBarLabel)), std::u16string(),
               1u, AgentMsgBits(0.0f), AgentMsgBits(0.6f), 0xFF30A0FFu, 0xFFFFFFFFu})
        .Send(238, {0u, 1500u})
        .Send(238, {9u, 1u})
        .Send(108, {250u, 0u, 0u})
        .Hold();
}
