// Test helper of the recorded client run: a hit on the player's character.
//
// - MainRunDamageScript: the game server's part, sent with the next lines
//   it releases: the character's health range (value event 42 of message
//   160; event 41 would be the energy's) and a hit from the foe of a tenth
//   of it (float event 16 of message 163), which the game view shows as a
//   damage number rising over the character.
// - kMainRunDamageShown: the log line of that number once it shows.
#pragma once

#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <bit>
#include <cstdint>

constexpr uint32_t kMainRunDamageHealth = 500;
constexpr float kMainRunDamageFraction = -0.1f;  // -50 points
constexpr char kMainRunDamageShown[] = "Damage number: -50 over agent 5 shown";

inline void MainRunDamageScript(CNetPeerScript& game, uint32_t agent, uint32_t source) {
    game.Send(160, {42u, agent, 0u, kMainRunDamageHealth})
        .Send(163, {16u, agent, source, std::bit_cast<uint32_t>(kMainRunDamageFraction)});
}
