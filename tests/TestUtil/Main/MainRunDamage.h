// Test helper of the recorded client run: a hit on the player's character.
//
// - MainRunDamageScript: the game server's part, sent with the next lines
//   it releases: the character's health range (value event 42 of message
//   160; event 41 would be the energy's) and a hit from the foe of a tenth
//   of it (float event 16 of message 163), which the game view shows as a
//   damage number rising over the character.
// - kMainRunDamageShown: the log line of that number once it shows.
// - MainRunPutDamageArt: the number glyphs' art (all five slots), every
//   glyph cell one saturated red, so that a captured frame shows the number.
// - MainRunDamagePixels: that red's pixels above the character in a
//   captured frame (640 x 480, bottom-up rows of blue, green, red).
#pragma once

#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <bit>
#include <cstdint>
#include <vector>

constexpr uint32_t kMainRunDamageHealth = 500;
constexpr float kMainRunDamageFraction = -0.1f;  // -50 points
constexpr char kMainRunDamageShown[] = "Damage number: -50 over agent 5 shown";
constexpr uint32_t kMainRunDamageArt[] = {265565, 265566, 265567, 265568, 265569};

inline void MainRunDamageScript(CNetPeerScript& game, uint32_t agent, uint32_t source) {
    game.Send(160, {42u, agent, 0u, kMainRunDamageHealth})
        .Send(163, {16u, agent, source, std::bit_cast<uint32_t>(kMainRunDamageFraction)});
}

inline void MainRunPutDamageArt(CUiModelArchive* archive) {
    for (uint32_t art : kMainRunDamageArt)
        archive->Put(art, 0, TgaFile(64, 64, std::vector<uint32_t>(64 * 64, 0xffff0000)));
}

inline uint32_t MainRunDamagePixels(const std::vector<uint8_t>& frame) {
    if (frame.size() != 640 * 480 * 3)
        return 0;
    uint32_t count = 0;
    for (uint32_t y = 40; y < 320; ++y)
        for (uint32_t x = 120; x < 520; ++x) {
            const uint8_t* p = &frame[((479 - y) * 640 + x) * 3];
            count += p[2] > 200 && p[1] < 60 && p[0] < 60;
        }
    return count;
}
