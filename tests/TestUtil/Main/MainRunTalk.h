// Test helper of the recorded client run: talking to a character of the
// scripted game server once the chat line was shown. The speaker (the
// run's second character) says two lines, which show as dialogue bubbles
// one after the other and enter the chat log, then opens the dialogue
// window with one answer link; a click on its button sends the answer back.
//
// - MainRunTalkStrings: the archive's strings (the dialogue with its link,
//   the two spoken lines).
// - MainRunTalkScript: the game server's part after the chat's held step:
//   the speaker's look (159, a preview's appearance: the bubbles' portrait),
//   the two lines (158), the dialogue text and its speaker (128, 129), then
//   it waits for the answer (59) and holds.
// - MainRunTalkAnswerAt: where the client logged the answer button, in
//   window pixels.
// - MainRunTalkBubble: what a captured frame shows in the place the run's
//   game view form gives the "NpcDialogue2" queue (the chat block's section,
//   MainRunChat.h: 500 x 100, centred across, 20 below the top).
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/GmChat.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kMainRunTalkText = 61260, kMainRunTalkLine1 = 61261, kMainRunTalkLine2 = 61262;
constexpr uint32_t kMainRunTalkAnswer = 5;

inline void MainRunTalkStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    const std::map<uint32_t, std::u16string> strings = {
        {kMainRunTalkText, u"The ford is watched tonight. <a=5>Who watches it?</a>"},
        {kMainRunTalkLine1, u"Keep to the road, Iris."},
        {kMainRunTalkLine2, u"The river runs high."},
    };
    for (const auto& [id, text] : strings)
        (*files)[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
}

inline void MainRunTalkScript(CNetPeerScript& game, uint32_t speaker, uint32_t appearance) {
    const std::u16string name = TextEncodeFormat(GM_CHAT_TEXT_SPACE, {TextStr(7, u"Rook Ash")});
    const std::u16string line1 = TextEncodeId(kMainRunTalkLine1);
    const std::u16string line2 = TextEncodeId(kMainRunTalkLine2);
    const std::u16string text = TextEncodeId(kMainRunTalkText);
    game.Send(159, {0u, speaker, appearance})
        .Send(158, {speaker, name, 0u, line1})
        .Send(158, {speaker, name, 0u, line2})
        .Send(128, {text})
        .Send(129, {speaker})
        .SkipUntil(59)
        .Hold();
}

// The answer button's place from the client's log line "Dialogue window:
// answer 5 at X,Y"; false when there is none.
inline bool MainRunTalkAnswerAt(const std::string& log, int* x, int* y) {
    const std::string mark =
        "Dialogue window: answer " + std::to_string(kMainRunTalkAnswer) + " at ";
    const size_t at = log.rfind(mark);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + mark.size(), "%d,%d", x, y) == 2;
}

// A captured frame (640 x 480, bottom-up rows of blue, green, red) in the
// queue's place (x 70 to 570, y 20 to 120 from the top): the strongly
// coloured pixels of the bubble's background art and portrait frame (the
// world behind is grey-blue) and the near-white ones of its name and text.
struct MainRunTalkBubbleSeen {
    uint32_t art = 0;
    uint32_t text = 0;
};
inline MainRunTalkBubbleSeen MainRunTalkBubble(const std::vector<uint8_t>& frame) {
    MainRunTalkBubbleSeen seen;
    if (frame.size() != 640 * 480 * 3)
        return seen;
    for (uint32_t y = 20; y < 120; ++y)
        for (uint32_t x = 70; x < 570; ++x) {
            const uint8_t* p = &frame[((479 - y) * 640 + x) * 3];
            const int32_t high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
            seen.art += high - low > 80;
            seen.text += low > 200;
        }
    return seen;
}
