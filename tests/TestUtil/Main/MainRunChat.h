// Test helper of the recorded client run: a chat line from the scripted game
// server once the player has walked, shown by the HUD's chat window (its log
// shows a new line while the window is closed), and the check of that line
// in the replay's captured frames.
//
// - MainRunChatStrings: the archive's strings the line needs (the sender
//   line and the literal message), added to the run's string files.
// - MainRunChatScript: the game server's part after its held step: the
//   coded message (93) and the sender's speech (96) on channel 5, whose
//   cyan text no ground of the run has, then held again (the connection stays open).
// - MainRunChatPixels: how many pixels of a captured frame's chat window
//   carry the line's colour.
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kMainRunChatChannel = 5;  // text 0x50ffdf, never hidden by a filter
constexpr char16_t kMainRunChatSender[] = u"Bram Holt";
constexpr char16_t kMainRunChatText[] = u"well met at the crossing, Iris";

inline void MainRunChatStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    const std::map<uint32_t, std::u16string> strings = {
        {GM_CHAT_TEXT_SPACE, u"%str1%"},
        {GM_CHAT_TEXT_SENDER_LINE, u"<a=1>%str1%</a>: <quote>%str2%"},
    };
    for (const auto& [id, text] : strings)
        (*files)[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
}

// The forms of the run with the HUD's chat window placed at the bottom left
// of the game view (420 x 200, 40 above the bottom edge in design units)
// and its closed state's children in it: the log above the state button.
constexpr char kMainRunChatForms[] =
    "[GmView]\n"
    "DefSize=1024,768\n"
    "Chat=8,528,420,200,LB\n"
    "NpcDialogue1=0,125,500,100,HT\n"
    "NpcDialogue2=0,20,500,100,HT\n"
    "[GmChat]\n"
    "DefSize=420,200\n"
    "Log=0,0,420,168,LRTB\n"
    "BtnStateSwitch=0,172,28,28,LB\n";

// Writes the run's forms file again with the chat window's forms after the
// others.
template <class Archive>
void MainRunChatForms(Archive* archive, uint32_t file, const char* forms) {
    const std::string text = std::string(forms) + kMainRunChatForms;
    archive->Put(file, 0, std::vector<uint8_t>(text.begin(), text.end()));
}

inline void MainRunChatScript(CNetPeerScript& game) {
    const std::u16string coded =
        TextEncodeFormat(GM_CHAT_TEXT_SPACE, {TextStr(7, kMainRunChatText)});
    game.Send(93, {coded})
        .Send(96, {kMainRunChatChannel, std::u16string(kMainRunChatSender), std::u16string()})
        .Hold();
}

// A captured frame (640 x 480, bottom-up rows of blue, green, red): the
// pixels of the chat window's area (x 8 to 428, y 240 to 440 from the top:
// the design's bottom gap kept in the smaller view) near the channel's
// cyan.
inline uint32_t MainRunChatPixels(const std::vector<uint8_t>& frame) {
    if (frame.size() != 640 * 480 * 3)
        return 0;
    uint32_t count = 0;
    for (uint32_t y = 240; y < 440; ++y)
        for (uint32_t x = 8; x < 428; ++x) {
            const uint8_t* p = &frame[((479 - y) * 640 + x) * 3];
            const int32_t b = p[0], g = p[1], r = p[2];
            count += g > 180 && b > 160 && r < 150 && g - r > 60;
        }
    return count;
}
