// Test helper of the recorded client run: a cinematic of the scripted game
// server after the dialogue. It begins an empty cinematic from black (257
// with flag 0: the letterbox's bars, the skip button, the standard caption
// over black), tells one of two party members voted to skip (255), waits
// for the player's own vote (99), tells both voted and ends it (261), then
// holds.
//
// - MainRunCineStrings: the archive's strings (the skip button, the vote
//   count and the standard caption).
// - MainRunCineScript: the game server's part after the dialogue's hold.
// - MainRunCineSkipAt: where the client logged the skip button, in window
//   pixels.
#pragma once

#include "Vh/Ui/Game/GmCinematic.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

constexpr uint32_t kMainRunCineVotesMsg = 255, kMainRunCineSkipMsg = 99;

inline void MainRunCineStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    const std::map<uint32_t, std::u16string> strings = {
        {GM_CINEMATIC_TEXT_SKIP, u"Skip"},
        {GM_CINEMATIC_TEXT_SKIP_COUNT, u"%num1% of %num2% want to skip"},
        {GM_CINEMATIC_TEXT_CAPTION, u"Meanwhile"},
        {GM_CINEMATIC_TEXT_CAPTION_SUB, u"at the ford"},
    };
    for (const auto& [id, text] : strings)
        (*files)[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
}

inline void MainRunCineScript(CNetPeerScript& game) {
    game.Send(257, {0u})
        .Send(kMainRunCineVotesMsg, {1u, 2u})
        .SkipUntil(kMainRunCineSkipMsg)
        .Send(kMainRunCineVotesMsg, {2u, 2u})
        .Send(261, {})
        .Hold();
}

// The skip button's place from the client's last log line "Cinematic
// letterbox: skip at X,Y"; false when there is none.
inline bool MainRunCineSkipAt(const std::string& log, int* x, int* y) {
    const std::string mark = "Cinematic letterbox: skip at ";
    const size_t at = log.rfind(mark);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + mark.size(), "%d,%d", x, y) == 2;
}
